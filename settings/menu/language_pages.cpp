/*
 * Provides two language pages. CLanguagePage shows three fixed rows. CLanguageListPage pages
 * through six entries starting at language kFirstLanguage. A tap updates g_nLanguage, then
 * AnnounceLanguage stores it, broadcasts it and repaints the title band and Back. The tapped row
 * and the preview are invalidated too. The list page shares g_nLanguageListTop, the first entry
 * shown, and g_bLanguageListSync, which is clear when a paint must redraw everything, background
 * included. The arrow control moves the top through StepListPage.
 */
#include "language_pages.h"

#include "settings_messages.h"
#include "settings_state.h"
#include "settings_tables.h"

namespace {

constexpr int kTitleIndex = 3;
// Same place as the preview DrawPicture draws on the three-row page.
const RECT kThreeRowPicture = {270, 40, 460, 232};
// Same place as the preview drawn by the list page's callback.
const RECT kListPicture = {284, 42, 474, 234};

bool IsLanguage(int value) { return value >= 0 && value < kLanguageCount; }

// Stores and announces the new language; the band and the Back caption change language.
void AnnounceLanguage(CWnd& page, HKEY key, int language) {
  RegWriteDword(key, u"Language", static_cast<DWORD>(language));
  ::PostMessageW(HWND_BROADCAST, WM_TESSEL_SET_LANGUAGE, static_cast<WPARAM>(language), 0);
  page.InvalidateRect(&kTitleBand, FALSE);
  // A page without a Back control skips this.
  if (CWnd* back = page.GetDlgItem(kBackButtonId)) back->Invalidate(FALSE);
}

}  // namespace

// ---- CLanguagePage ----------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLanguagePage, CSettingsPage)
ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

// A stored value no row stands for selects nothing; it is never used as an index.
CLanguagePage::CLanguagePage(HKEY key, int language, CWnd* parent)
    : CSettingsPage(132, parent), m_hKey(key), m_nSelected(language >= 0 && language < 3 ? language : kNoRow) {}

BOOL CLanguagePage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  SetWindowText(u"LanguageDlg");
  return TRUE;
}

void CLanguagePage::PaintPage(CDC& dc) {
  m_pictures.DrawBackground(dc);
  m_pictures.DrawBars(dc);
  // Row captions come from GetLanguageName by row index, that is, languages 0 to 2.
  DrawThreeRows(dc, m_pictures, m_nSelected, [](int row) { return GetLanguageName(row); });
  DrawPicture(dc, g_LanguagePictureIds, kLanguageCount, m_nSelected, 270, 40);
  DrawTitle(dc, kTitleIndex);
}

void CLanguagePage::OnLButtonDown(UINT flags, CPoint point) {
  const int row = HitThreeRows(point);
  // A tap on the row already chosen only reaches the base handler.
  if (row != kNoRow && row != m_nSelected) {
    // With no row selected, there is no old highlight to clear.
    if (m_nSelected != kNoRow) InvalidateRect(&kThreeRowRects[m_nSelected], FALSE);
    m_nSelected = row;
    g_nLanguage = row;
    PlayClickSound(0);
    InvalidateRect(&kThreeRowRects[row], FALSE);
    InvalidateRect(&kThreeRowPicture, FALSE);
    AnnounceLanguage(*this, m_hKey, row);
  }
  CSettingsPage::OnLButtonDown(flags, point);
}

// ---- CLanguageListPage ------------------------------------------------------------

BEGIN_MESSAGE_MAP(CLanguageListPage, CSettingsPage)
ON_WM_LBUTTONDOWN()
ON_NOTIFY(UDN_DELTAPOS, kListArrowsId, &CLanguageListPage::OnPageStep)
END_MESSAGE_MAP()

// A language of the other region is shown as British English, but the texts keep
// their language until a row is tapped: nothing was chosen or stored. A value past the
// table selects no row and leaves the language of the texts as it was too.
CLanguageListPage::CLanguageListPage(HKEY key, int language, CWnd* parent) : CSettingsPage(132, parent), m_hKey(key) {
  // Only a language the list holds becomes the text language here; values below the list, or past
  // the tables, leave g_nLanguage as it was.
  if (language >= kFirstLanguage && IsLanguage(language)) g_nLanguage = language;
  // Any value below the list is shown as language 4, list entry 1, without storing it.
  if (language < kFirstLanguage) language = 4;
  m_nSelected = language - kFirstLanguage;
  m_nRowOnPage = m_nSelected % kListPageRows;
  // The top is the first entry of the page holding the selection: the index rounded down to a
  // multiple of kListPageRows.
  g_nLanguageListTop = m_nSelected - m_nRowOnPage;
  // A selection past the list (language 9 and up) starts at the top, and no row is highlighted.
  if (m_nSelected >= kItemCount) g_nLanguageListTop = 0;
  g_bLanguageListSync = 0;  // the first paint draws the whole page, background included
}

BOOL CLanguageListPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  SetWindowText(u"LanguageDlg");
  CreateListArrows(m_arrows, this);
  m_pszSelectedName = GetLanguageName(m_nSelected + kFirstLanguage);
  return TRUE;
}

LRESULT CLanguageListPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages that ListPageMessage handles stop here with 0.
  if (ListPageMessage(message, wParam, m_arrows, g_bLanguageListSync)) return 0;
  return CSettingsPage::WindowProc(message, wParam, lParam);
}

void CLanguageListPage::PaintPage(CDC& dc) {
  // The background is drawn only on a full redraw.
  if (!g_bLanguageListSync) m_pictures.DrawBackground(dc);
  m_pictures.DrawBars(dc);
  if (m_bNameRefresh) {
    // After a tap, the caption is read in the newly chosen language.
    m_pszSelectedName = GetLanguageName(g_nLanguage);
    m_bNameRefresh = 0;
  }
  DrawTitle(dc, kTitleIndex);
  // On a paint with the flag set, the top moves back to the page holding the selection; a full
  // redraw keeps the top that was set elsewhere.
  if (g_bLanguageListSync && m_nSelected < kItemCount) {
    m_nRowOnPage = m_nSelected % kListPageRows;
    g_nLanguageListTop = m_nSelected - m_nRowOnPage;
  }
  g_bLanguageListSync = 1;
  // A top past the list leaves only the background, bars and title.
  if (g_nLanguageListTop >= kItemCount) return;
  const int selected = m_nSelected;
  DrawListRows(dc, m_pictures,
               {g_nLanguageListTop, kItemCount, selected, [](int k) { return GetLanguageName(k + kFirstLanguage); },
                m_pszSelectedName,
                [selected](HDC d) {
                  // Shows the preview for the selected entry, converted back to a language number.
                  DrawPicture(d, g_LanguagePictureIds, kLanguageCount, selected + kFirstLanguage, 284, 42);
                }});
}

void CLanguageListPage::OnLButtonDown(UINT flags, CPoint point) {
  const int row = HitListRow(point);
  // k past kItemCount is a row beyond the last entry on the final page and is ignored.
  const int k = g_nLanguageListTop + row;
  if (row != kNoRow && k < kItemCount && k != m_nSelected) {
    InvalidateRect(&kListRowRects[m_nRowOnPage], FALSE);
    ::PlaySoundW(u"Qbutton.wav", nullptr, 0);
    m_nSelected = k;
    m_nRowOnPage = row;
    g_nLanguage = k + kFirstLanguage;
    m_bNameRefresh = 1;
    // Forces the next paint to redraw everything and to keep the current top.
    g_bLanguageListSync = 0;
    InvalidateRect(&kListRowRects[row], FALSE);
    InvalidateRect(&kListPicture, FALSE);
    AnnounceLanguage(*this, m_hKey, g_nLanguage);
  }
  CSettingsPage::OnLButtonDown(flags, point);
}

void CLanguageListPage::OnPageStep(NMHDR* header, LRESULT* result) {
  *result = 0;
  // StepListPage moves the shared top for the arrow pressed, within kItemCount.
  StepListPage(header, m_arrows, g_nLanguageListTop, kItemCount, *this);
}
