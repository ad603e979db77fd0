/*
 * Shows the first wizard page in one of two forms: three fixed language rows, or a six-item list
 * shown four rows a page with arrows, where list index k stands for language k + 3. Both write a
 * tapped language to the DWORD "Language" and to g_nLanguage at once, so the title, names and Next
 * button repaint in it. Next on either runs the distance page modally and ends the first page with
 * IDOK only when that chain did.
 */
#include "language_pages.h"

#include <algorithm>

#include "distance_page.h"
#include "settings_helpers.h"
#include "settings_state.h"
#include "settings_tables.h"
#include "wizard_resource.h"

namespace {

constexpr int kTitleText = 0;
constexpr int kThreeRowFirstId = 106;
constexpr int kListRowFirstId = 117;
constexpr unsigned kFirstListLanguage = 3;
constexpr unsigned kListDefaultLanguage = 4;  // English in the European list

// The picture of a language, or none for a value outside the table.
int LanguagePicture(unsigned language) { return language < kLanguageCount ? g_LanguagePictureIds[language] : 0; }

}  // namespace

INT_PTR RunDistancePage(HKEY key) {
  CWizardDistancePage page(key, nullptr);
  return page.DoModal();
}

// ---- CWizardLanguagePage ------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWizardLanguagePage, CWizardPage)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_BN_CLICKED(kNavNextId, &CWizardLanguagePage::OnNext)
END_MESSAGE_MAP()

CWizardLanguagePage::CWizardLanguagePage(HKEY key, CWnd* parent) : CWizardPage(IDD_LANGUAGE_PAGE, key, parent) {
  DWORD language = 0;
  // Shown as English until a row is tapped; the stored value stays.
  if (!RegReadDword(m_hKey, u"Language", &language) || language > 2) language = 0;
  // After the fallback m_nSelected is 0 to 2, as are the rows ThreeRowAt returns, so it can always
  // index kThreeRowRects on a tap.
  m_nSelected = static_cast<int>(language);
  g_nLanguage = m_nSelected;
  m_hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

CWizardLanguagePage::~CWizardLanguagePage() { FreeRows(m_bmpRows, 6); }

BOOL CWizardLanguagePage::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  SetWindowText(u"WizardLanguage");
  SetUpPage(false);
  LoadRows(m_bmpRows, kThreeRowFirstId, 6);
  return TRUE;
}

void CWizardLanguagePage::OnPaint() {
  CPaintDC dc(this);
  DrawBackground(dc);
  DrawBars(dc);
  DrawTitle(dc, kTitleText);
  const LPCWSTR names[3] = {GetLanguageName(0), GetLanguageName(1), GetLanguageName(2)};
  DrawThreeRows(dc, m_bmpRows, m_nSelected, names, LanguagePicture(static_cast<unsigned>(m_nSelected)));
}

void CWizardLanguagePage::OnLButtonDown(UINT flags, CPoint point) {
  int row = ThreeRowAt(kThreeRowMaskId, point);
  if (row >= 0 && row != m_nSelected) {
    InvalidateRect(&kThreeRowRects[m_nSelected], FALSE);
    m_nSelected = row;
    g_nLanguage = row;
    Click();
    RegWriteDword(m_hKey, u"Language", static_cast<DWORD>(row));
    // The title, the picture and Next's caption change with the language.
    InvalidateRect(&kThreeRowRects[row], FALSE);
    InvalidateRect(&kPictureRect, FALSE);
    m_btnNext.Invalidate(FALSE);
    InvalidateRect(&kTitleRect, FALSE);
  }
  CDialog::OnLButtonDown(flags, point);
}

void CWizardLanguagePage::OnNext() {
  if (!m_btnNext.m_bNextPressed) return;
  if (RunDistancePage(m_hKey) == IDOK) OnOK();
}

// ---- CWizardLanguageListPage --------------------------------------------------------

BEGIN_MESSAGE_MAP(CWizardLanguageListPage, CWizardPage)
ON_WM_PAINT()
ON_WM_LBUTTONDOWN()
ON_NOTIFY(UDN_DELTAPOS, kListArrowsId, &CWizardLanguageListPage::OnPageStep)
ON_BN_CLICKED(kNavNextId, &CWizardLanguageListPage::OnNext)
END_MESSAGE_MAP()

CWizardLanguageListPage::CWizardLanguageListPage(HKEY key, CWnd* parent) : CWizardPage(IDD_LANGUAGE_PAGE, key, parent) {
  DWORD language = 0;
  // Values 0 to 2 belong to the three-row page, so here they fall back to language 4, like a
  // missing value.
  if (!RegReadDword(m_hKey, u"Language", &language) || language < kFirstListLanguage) language = kListDefaultLanguage;
  // A value beyond the list is kept as the list keeps it, but never reaches a table:
  // it selects no row and shows no name or picture, on the list's first page.
  g_nLanguage = static_cast<int>(language < kLanguageCount ? language : kListDefaultLanguage);
  // Worked: stored 5 gives index 2, top 0, row 2; stored 7 gives index 4, top 4, row 0; stored 9
  // gives index 6, past the list.
  m_nSelected = language - kFirstListLanguage;
  // Reset first because SyncTopToSelection leaves the top alone for an index past the list, which
  // so starts on the first page.
  g_nLanguageListTop = 0;
  SyncTopToSelection();
}

CWizardLanguageListPage::~CWizardLanguageListPage() { FreeRows(m_bmpRows, 8); }

// With no row selected the list keeps its page, the first one at the start.
void CWizardLanguageListPage::SyncTopToSelection() {
  if (m_nSelected >= kItemCount) return;
  m_nRowPos = static_cast<int>(m_nSelected % kListPageRows);
  g_nLanguageListTop = static_cast<int>(m_nSelected - m_nSelected % kListPageRows);
}

BOOL CWizardLanguageListPage::OnInitDialog() {
  CDialog::OnInitDialog();
  SetWindowText(u"WizardLanguageList");
  SetUpPage(false);
  LoadRows(m_bmpRows, kListRowFirstId, 8);
  m_arrows.Create(WS_CHILD | WS_VISIBLE, kListArrowsRect, this, kListArrowsId);
  m_pszSelectedName = GetLanguageName(g_nLanguage);
  return TRUE;
}

void CWizardLanguageListPage::OnPaint() {
  CPaintDC dc(this);
  // A tap leaves the flag at 0, so that paint draws the background and keeps the list's top; the
  // paint then sets the flag to 1.
  if (g_bLanguageListSync == 0) DrawBackground(dc);
  DrawBars(dc);
  if (m_bNameRefresh) {
    m_pszSelectedName = GetLanguageName(g_nLanguage);
    m_bNameRefresh = 0;
  }
  DrawTitle(dc, 0);
  // With the flag at 1 the top returns to the selection's page before the rows are drawn.
  if (g_bLanguageListSync == 1) SyncTopToSelection();
  g_bLanguageListSync = 1;
  const ListView view = {static_cast<unsigned>(g_nLanguageListTop), kItemCount, m_nSelected, m_pszSelectedName,
                         LanguagePicture(m_nSelected + kFirstListLanguage)};
  DrawListRows(dc, m_bmpRows, view,
               [](unsigned k) { return GetLanguageName(static_cast<int>(k + kFirstListLanguage)); });
}

void CWizardLanguageListPage::OnLButtonDown(UINT flags, CPoint point) {
  const int previous = m_nRowPos;
  const int row = ListRowAt(point);
  // A miss maps to kItemCount so the test below fails; top 4 with row 1 gives index 5, language 8,
  // while row 2 gives 6 and is refused.
  const unsigned k = row < 0 ? kItemCount : static_cast<unsigned>(g_nLanguageListTop) + static_cast<unsigned>(row);
  if (k < kItemCount && k != m_nSelected) {
    // The previous row is invalidated before m_nRowPos changes, so its highlight is cleared.
    InvalidateRect(&kListRowRects[previous], FALSE);
    Click();
    m_nSelected = k;
    m_nRowPos = row;
    g_nLanguage = static_cast<int>(k + kFirstListLanguage);
    RegWriteDword(m_hKey, u"Language", k + kFirstListLanguage);
    // Makes the next paint fetch the name in the new language.
    m_bNameRefresh = 1;
    g_bLanguageListSync = 0;
    InvalidateRect(&kListRowRects[row], FALSE);
    InvalidateRect(&kListPictureRect, FALSE);
    m_btnNext.Invalidate(FALSE);
    InvalidateRect(&kTitleRect, FALSE);
  }
  CDialog::OnLButtonDown(flags, point);
}

void CWizardLanguageListPage::OnPageStep(NMHDR* header, LRESULT* result) {
  StepList(g_nLanguageListTop, kItemCount, m_arrows, header, result);
}

void CWizardLanguageListPage::OnNext() {
  // Set before the press test, so even an ignored click makes the next paint return the list to
  // the selection's page.
  g_bLanguageListSync = 1;
  if (!m_btnNext.m_bNextPressed) return;
  if (RunDistancePage(m_hKey) == IDOK) OnOK();
}
