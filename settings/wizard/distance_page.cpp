/*
 * Shows the distance-unit page: three rows, one per unit, whose chosen index is read from and
 * written to the DWORD "Distance" under the page's key. OnPaint turns that index into the
 * highlighted row and the picture from kUnitPictureIds. A tap on another row stores the index at
 * once and invalidates just the rows and picture that change. Next runs the zone page modally on
 * top and ends this page with IDOK only when that chain finished; Back cancels back to the
 * language page.
 */
#include "distance_page.h"

#include "settings_helpers.h"
#include "settings_state.h"
#include "settings_tables.h"
#include "wizard_resource.h"
#include "zone_pages.h"

namespace {

constexpr int kTitleText = 1;
constexpr int kFirstUnitText = 4;
constexpr int kUnitPictureIds[3] = {267, 268, 269};
constexpr DWORD kUnitCount = 3;

}  // namespace

BEGIN_MESSAGE_MAP(CWizardDistancePage, CWizardPage)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_BN_CLICKED(kNavBackId, &CWizardDistancePage::OnBack)
ON_BN_CLICKED(kNavNextId, &CWizardDistancePage::OnNext)
END_MESSAGE_MAP()

CWizardDistancePage::CWizardDistancePage(HKEY key, CWnd* parent) : CWizardPage(IDD_DISTANCE_PAGE, key, parent) {
  // An unreadable or unknown value selects no row until the user taps one.
  if (!RegReadDword(m_hKey, u"Distance", &m_dwSelected)) m_dwSelected = kUnitCount;
}

CWizardDistancePage::~CWizardDistancePage() { FreeRows(m_bmpRows, 6); }

BOOL CWizardDistancePage::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(u"WizardDistance");
  SetUpPage(true);
  LoadRows(m_bmpRows, 106, 6);
  return TRUE;
}

void CWizardDistancePage::OnPaint() {
  CPaintDC dc(this);
  DrawBackground(dc);
  DrawBars(dc);
  DrawTitle(dc, kTitleText);
  const LPCWSTR names[3] = {GetUiText(g_nLanguage, kFirstUnitText), GetUiText(g_nLanguage, kFirstUnitText + 1),
                            GetUiText(g_nLanguage, kFirstUnitText + 2)};
  // A stored value outside the three units selects no row and shows no picture until
  // the user taps one; it indexes nothing.
  const bool chosen = m_dwSelected < kUnitCount;
  DrawThreeRows(dc, m_bmpRows, chosen ? static_cast<int>(m_dwSelected) : -1, names,
                chosen ? kUnitPictureIds[m_dwSelected] : 0);
}

void CWizardDistancePage::OnLButtonDown(UINT flags, CPoint point) {
  const int row = ThreeRowAt(kThreeRowMaskId, point);
  if (row >= 0 && static_cast<DWORD>(row) != m_dwSelected) {
    // The old row is repainted only when it was a unit; a stored value of 3 or more has no
    // rectangle to refresh.
    if (m_dwSelected < kUnitCount) InvalidateRect(&kThreeRowRects[m_dwSelected], FALSE);
    m_dwSelected = static_cast<DWORD>(row);
    Click();
    RegWriteDword(m_hKey, u"Distance", m_dwSelected);
    InvalidateRect(&kThreeRowRects[row], FALSE);
    InvalidateRect(&kPictureRect, FALSE);
  }
  CDialog::OnLButtonDown(flags, point);
}

void CWizardDistancePage::OnBack() {
  if (m_btnBack.m_bBackPressed) OnCancel();
}

void CWizardDistancePage::OnNext() {
  if (!m_btnNext.m_bNextPressed) return;
  m_btnNext.m_bNextPressed = 0;
  // The nested IDOK ends this page too, so a finished chain unwinds page by page to the first.
  if (RunZonePage(m_hKey) == IDOK) OnOK();
}
