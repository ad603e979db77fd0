/*
 * Shows the wizard's zone step, picked by region in RunZonePage: for region 0 a list of zones four
 * rows a page with arrows, otherwise three fixed rows for zones 7 to 9. A tap writes the DWORD
 * "Zone" and marks a choice pending; the next paint draws the new selection and only then calls
 * ApplyTimeZone. On the list, a zone name flagged long is wrapped into lines that a 1500 ms timer
 * shows one at a time in the selected row. Next runs the clock page modally and ends with IDOK
 * only when that page did.
 */
#include "zone_pages.h"

#include <cstring>

#include "clock_page.h"
#include "settings_state.h"
#include "settings_tables.h"
#include "wizard_resource.h"

namespace {

constexpr int kTitleText = 2;
constexpr UINT_PTR kScrollTimer = 1;
constexpr UINT kScrollMs = 1500;
constexpr unsigned kFirstLineTicks = 2;
constexpr DWORD kFirstEuropeanZone = 7;

// The first-start program's own long-name flags, fourteen a language row; the table
// stops after row 2's seventh flag, so a row or zone beyond it reads as short.
constexpr int kLongZoneNameFlags[] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
    0, 0, 0, 1, 0, 0, 0,
};

INT_PTR RunClockPage(HKEY key) {
  CWizardClockPage page(key, nullptr);
  return page.DoModal();
}

}  // namespace

// Negative or too large arguments, and indexes past the table, read as short. Worked, with
// fourteen flags a row: language 2 and zone 3 give 2 × 14 + 3 = 31, the one set flag; zone 9 gives
// 37, past the 35 entries.
int WizardLongZoneName(int row, int zone) {
  if (row < 0 || zone < 0 || zone >= kLongZoneNameFlagCount) return 0;
  const size_t at = static_cast<size_t>(row) * kLongZoneNameFlagCount + static_cast<size_t>(zone);
  return at < sizeof kLongZoneNameFlags / sizeof kLongZoneNameFlags[0] ? kLongZoneNameFlags[at] : 0;
}

INT_PTR RunZonePage(HKEY key) {
  if (g_nRegion == 0) {
    CWizardTimeZoneListPage page(key, nullptr);
    return page.DoModal();
  }
  CWizardTimeZonePage page(key, nullptr);
  return page.DoModal();
}

// ---- CWizardTimeZoneListPage --------------------------------------------------------

BEGIN_MESSAGE_MAP(CWizardTimeZoneListPage, CWizardPage)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_NOTIFY(UDN_DELTAPOS, kListArrowsId, &CWizardTimeZoneListPage::OnPageStep)
ON_BN_CLICKED(kNavNextId, &CWizardTimeZoneListPage::OnNext)
ON_BN_CLICKED(kNavBackId, &CWizardTimeZoneListPage::OnBack)
ON_WM_TIMER()
END_MESSAGE_MAP()

CWizardTimeZoneListPage::CWizardTimeZoneListPage(HKEY key, CWnd* parent) : CWizardPage(IDD_ZONE_PAGE, key, parent) {
  // Corrected for this page only; the stored value changes when the user taps a zone.
  if (!RegReadDword(m_hKey, u"Zone", &m_dwZone) || m_dwZone >= kItemCount) m_dwZone = 0;
  // Top and row come from the zone, and m_nSelectionTop keeps that page so the timer scrolls only
  // while it is shown.
  SyncTopToSelection();
  m_nSelectionTop = g_nZoneListTop;
  ApplyTimeZone(static_cast<int>(m_dwZone));
}

CWizardTimeZoneListPage::~CWizardTimeZoneListPage() { FreeRows(m_bmpRows, 8); }

void CWizardTimeZoneListPage::SyncTopToSelection() {
  m_nRowPos = static_cast<int>(m_dwZone % kListPageRows);
  g_nZoneListTop = static_cast<int>(m_dwZone - m_dwZone % kListPageRows);
}

bool CWizardTimeZoneListPage::NameIsLong() const {
  return WizardLongZoneName(g_nLanguage, static_cast<int>(m_dwZone)) == 1;
}

void CWizardTimeZoneListPage::WrapName(HDC dc) {
  std::memset(m_lines, 0, sizeof m_lines);
  // Each list text rect is 195 pixels wide, so the first one gives the width for any row; the
  // memset clears lines left from an earlier, longer name.
  m_nLineBreaks = WrapTextLines(dc, GetZoneName(g_nLanguage, static_cast<int>(m_dwZone)), kListTextRects[0], u"Arial",
                                23, m_lines, kWrapLineCount);
}

BOOL CWizardTimeZoneListPage::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(u"WizardTimeZoneList");
  SetUpPage(true);
  LoadRows(m_bmpRows, 117, 8);
  m_arrows.Create(WS_CHILD | WS_VISIBLE, kListArrowsRect, this, kListArrowsId);
  if (NameIsLong()) {
    CClientDC dc(this);
    WrapName(dc);
  } else {
    m_pszName = GetZoneName(g_nLanguage, static_cast<int>(m_dwZone));
  }
  SetTimer(kScrollTimer, kScrollMs, nullptr);
  return TRUE;
}

void CWizardTimeZoneListPage::OnPaint() {
  CPaintDC dc(this);
  if (g_bZoneListSync == 0) DrawBackground(dc);
  DrawBars(dc);
  // A pending choice restarts the scroll at the first line and rewraps the name, or fetches a
  // short one.
  if (m_bChoicePending) {
    if (NameIsLong()) {
      m_nTicks = 0;
      m_nLine = 0;
      WrapName(dc);
    } else {
      m_pszName = GetZoneName(g_nLanguage, static_cast<int>(m_dwZone));
    }
  }
  DrawTitle(dc, kTitleText);
  // A paint with the flag at 1 moves the list back to the selection's page; after a tap it is 0,
  // so that paint draws the background and keeps the top.
  if (g_bZoneListSync == 1) SyncTopToSelection();
  g_bZoneListSync = 1;
  // The line index wraps at the buffer's size, so a name never reads past it.
  const ListView view = {static_cast<unsigned>(g_nZoneListTop), kItemCount, m_dwZone,
                         NameIsLong() ? m_lines[m_nLine % kWrapLineCount] : m_pszName, g_ZoneTable[m_dwZone]};
  DrawListRows(dc, m_bmpRows, view, [](unsigned z) { return GetZoneName(g_nLanguage, static_cast<int>(z)); });
  if (m_bChoicePending) {
    ApplyTimeZone(static_cast<int>(m_dwZone));
    m_bChoicePending = 0;
  }
}

void CWizardTimeZoneListPage::OnLButtonDown(UINT flags, CPoint point) {
  const int previous = m_nRowPos;
  const int row = ListRowAt(point);
  // A miss maps to kItemCount so the test fails, as does a row past the list's end on its last
  // page.
  const unsigned z = row < 0 ? kItemCount : static_cast<unsigned>(g_nZoneListTop) + static_cast<unsigned>(row);
  if (z < kItemCount && z != m_dwZone) {
    InvalidateRect(&kListRowRects[previous], FALSE);
    Click();
    m_dwZone = z;
    m_nRowPos = row;
    m_nSelectionTop = g_nZoneListTop;
    RegWriteDword(m_hKey, u"Zone", z);
    m_bChoicePending = 1;
    g_bZoneListSync = 0;
    InvalidateRect(&kListRowRects[row], FALSE);
    InvalidateRect(&kListPictureRect, FALSE);
  }
  CDialog::OnLButtonDown(flags, point);
}

void CWizardTimeZoneListPage::OnPageStep(NMHDR* header, LRESULT* result) {
  StepList(g_nZoneListTop, kItemCount, m_arrows, header, result);
}

// The first line stays three ticks, each further line one, then the first returns.
void CWizardTimeZoneListPage::OnTimer(UINT_PTR id) {
  // The timer does nothing while the arrows show a page without the selected row.
  if (id == kScrollTimer && NameIsLong() && g_nZoneListTop == m_nSelectionTop) {
    if (m_nTicks < kFirstLineTicks) {
      ++m_nTicks;
      m_nLine = 0;
    } else {
      ++m_nTicks;
      ++m_nLine;
      if (m_nLine > static_cast<unsigned>(m_nLineBreaks)) m_nTicks = m_nLine = 0;
      // Only the selected row's text is repainted.
      InvalidateRect(&kListTextRects[m_nRowPos], FALSE);
    }
  }
  CDialog::OnTimer(id);
}

void CWizardTimeZoneListPage::OnBack() {
  if (m_btnBack.m_bBackPressed) ClosePage();
}

// Enter, Escape and Back all end here, so each stops the timer and clears the sync flag before
// cancelling.
void CWizardTimeZoneListPage::ClosePage() {
  KillTimer(kScrollTimer);
  g_bZoneListSync = 0;
  OnCancel();
}

void CWizardTimeZoneListPage::OnNext() {
  if (!m_btnNext.m_bNextPressed) return;
  // Set before the clock page runs, so on return the next paint puts the list back on the
  // selection's page.
  g_bZoneListSync = 1;
  m_btnNext.m_bNextPressed = 0;
  if (RunClockPage(m_hKey) != IDOK) return;
  KillTimer(kScrollTimer);
  OnOK();
}

// ---- CWizardTimeZonePage ------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWizardTimeZonePage, CWizardPage)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_BN_CLICKED(kNavNextId, &CWizardTimeZonePage::OnNext)
ON_BN_CLICKED(kNavBackId, &CWizardTimeZonePage::OnBack)
END_MESSAGE_MAP()

CWizardTimeZonePage::CWizardTimeZonePage(HKEY key, CWnd* parent) : CWizardPage(IDD_ZONE_PAGE, key, parent) {
  DWORD zone = 0;
  // A stored zone beyond the last one is treated like one below the first: it must
  // not reach the zone tables.
  if (!RegReadDword(m_hKey, u"Zone", &zone) || zone < kFirstEuropeanZone || zone >= kZoneCount)
    zone = kFirstEuropeanZone;
  // Rows 0 to 2 stand for zones 7 to 9: stored 8 selects row 1, and a stored 3 or 12 falls back to
  // zone 7, row 0.
  m_nSelected = static_cast<int>(zone - kFirstEuropeanZone);
  ApplyTimeZone(static_cast<int>(zone));
}

CWizardTimeZonePage::~CWizardTimeZonePage() { FreeRows(m_bmpRows, 6); }

BOOL CWizardTimeZonePage::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(u"WizardTimeZone");
  SetUpPage(true);
  LoadRows(m_bmpRows, 106, 6);
  return TRUE;
}

void CWizardTimeZonePage::OnPaint() {
  CPaintDC dc(this);
  DrawBackground(dc);
  DrawBars(dc);
  DrawTitle(dc, kTitleText);
  const LPCWSTR names[3] = {GetZoneName(g_nLanguage, 7), GetZoneName(g_nLanguage, 8), GetZoneName(g_nLanguage, 9)};
  const int zone = m_nSelected + static_cast<int>(kFirstEuropeanZone);
  DrawThreeRows(dc, m_bmpRows, m_nSelected, names, g_ZoneTable[zone]);
  if (m_bChoicePending) {
    ApplyTimeZone(zone);
    m_bChoicePending = 0;
  }
}

void CWizardTimeZonePage::OnLButtonDown(UINT flags, CPoint point) {
  const int row = ThreeRowAt(kThreeRowMaskId, point);
  if (row >= 0 && row != m_nSelected) {
    InvalidateRect(&kThreeRowRects[m_nSelected], FALSE);
    m_nSelected = row;
    Click();
    // The row is stored as its zone, row 1 as 8, the numbering the constructor reads back.
    RegWriteDword(m_hKey, u"Zone", static_cast<DWORD>(row) + kFirstEuropeanZone);
    InvalidateRect(&kThreeRowRects[row], FALSE);
    InvalidateRect(&kPictureRect, FALSE);
    m_bChoicePending = 1;
  }
  CDialog::OnLButtonDown(flags, point);
}

void CWizardTimeZonePage::OnBack() {
  if (m_btnBack.m_bBackPressed) OnCancel();
}

void CWizardTimeZonePage::OnNext() {
  if (!m_btnNext.m_bNextPressed) return;
  m_btnNext.m_bNextPressed = 0;
  if (RunClockPage(m_hKey) == IDOK) OnOK();
}
