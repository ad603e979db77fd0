/*
 * Holds the layout and drawing the wizard pages share on the 480 by 272 screen, and CWizardPage,
 * the dialog they derive from. A page calls SetUpPage from OnInitDialog and, in OnPaint, draws
 * background, bars and title before DrawThreeRows or DrawListRows. Taps are matched by ThreeRowAt
 * or ListRowAt, each checking a mask bitmap before the row bands. List arrows go through StepList,
 * which only moves the page's top and invalidates rows for the next paint.
 */
#include "wizard_page.h"

#include <algorithm>

#include "settings_helpers.h"
#include "settings_state.h"
#include "settings_tables.h"

const RECT kPictureRect = {270, 40, 460, 232};
// Four bands of 52 pixels from y 32 to 240, between the two bars, right of the arrow strip at x 0
// to 64.
const RECT kListRowRects[kListPageRows] = {
    {64, 32, 280, 84}, {64, 84, 280, 136}, {64, 136, 280, 188}, {64, 188, 280, 240}};
const RECT kListTextRects[kListPageRows] = {
    {75, 41, 270, 73}, {75, 94, 270, 126}, {75, 145, 270, 177}, {75, 198, 270, 230}};
const RECT kListArrowsRect = {0, 32, 64, 240};
const RECT kListPictureRect = {284, 42, 474, 234};
const RECT kTitleRect = {0, 0, 480, 32};

namespace {

constexpr int kNextNormalId = 185;
constexpr int kNextPressedId = 186;
const RECT kBackRect = {2, 242, 98, 268};
const RECT kNextRect = {382, 242, 478, 268};
const RECT kTitleTextRect = {19, 2, 459, 28};
const RECT kThreeRowTextRects[3] = {{13, 42, 214, 92}, {13, 111, 214, 156}, {13, 183, 214, 227}};

struct HotZone {
  int right, top, bottom;
};
// The middle row reaches further right than the other two.
constexpr HotZone kThreeRowZones[3] = {{234, 33, 97}, {245, 103, 167}, {234, 173, 237}};

// The mask is loaded for each test and deleted after it; a point off black matches no row.
bool OnMask(int maskId, CPoint point) {
  HBITMAP mask = LoadSkinBitmap(maskId);
  bool black = MaskPixelIsBlack(mask, point);
  if (mask) ::DeleteObject(mask);
  return black;
}

}  // namespace

int ThreeRowAt(int maskId, CPoint point) {
  // Bands are tested in order and leave gaps: y 100 lies between row 0 (to 97) and row 1 (from
  // 103) and gives -1.
  if (!OnMask(maskId, point) || point.x < 4) return -1;
  for (int row = 0; row < 3; ++row) {
    const HotZone& z = kThreeRowZones[row];
    if (point.x <= z.right && point.y >= z.top && point.y <= z.bottom) return row;
  }
  return -1;
}

int ListRowAt(CPoint point) {
  if (point.x < 64 || point.x > 280 || !OnMask(kListMaskId, point)) return -1;
  if (point.y >= 32 && point.y <= 83) return 0;
  if (point.y >= 84 && point.y <= 135) return 1;
  if (point.y >= 137 && point.y <= 187) return 2;
  if (point.y >= 188 && point.y <= 240) return 3;
  return -1;
}

void DrawPicture(HDC dc, int id, int x, int y) {
  HBITMAP picture = LoadSkinBitmap(id);
  BlitBitmap(dc, picture, x, y, 190, 192);
  if (picture) ::DeleteObject(picture);
}

BEGIN_MESSAGE_MAP(CWizardPage, CDialog)
ON_WM_CTLCOLOR()
ON_COMMAND(IDOK, &CWizardPage::ClosePage)
ON_COMMAND(IDCANCEL, &CWizardPage::ClosePage)
END_MESSAGE_MAP()

CWizardPage::CWizardPage(UINT templateId, HKEY key, CWnd* parent)
    : CDialog(templateId, parent), m_hKey(key), m_brush(::CreateSolidBrush(RGB(0xDE, 0xDE, 0xDE))) {}

// The row bitmaps are the derived pages', freed by their own FreeRows calls; only background, bar
// and brush go here.
CWizardPage::~CWizardPage() {
  for (HGDIOBJ o :
       {static_cast<HGDIOBJ>(m_bmpBackground), static_cast<HGDIOBJ>(m_bmpBar), static_cast<HGDIOBJ>(m_brush)})
    if (o) ::DeleteObject(o);
}

LRESULT CWizardPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_HSCROLL || message == WM_VSCROLL) return 0;
  return CDialog::WindowProc(message, wParam, lParam);
}

HBRUSH CWizardPage::OnCtlColor(CDC*, CWnd*, UINT) { return m_brush; }

void CWizardPage::SetUpPage(bool withBack, int backgroundId) {
  SetWindowPos(&CWnd::wndTopMost, 0, 0, 480, 272, SWP_SHOWWINDOW);
  ReloadSkinBitmap(m_bmpBackground, backgroundId);
  ReloadSkinBitmap(m_bmpBar, kBarId);
  const DWORD style = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
  if (withBack) {
    m_btnBack.Create(u"", style, kBackRect, this, kNavBackId);
    m_btnBack.SetBackBitmap(1, LoadSkinBitmap(kNextNormalId));
    m_btnBack.SetBackBitmap(0, LoadSkinBitmap(kNextPressedId));
  }
  m_btnNext.Create(u"", style, kNextRect, this, kNavNextId);
  m_btnNext.SetNextBitmap(0, LoadSkinBitmap(kNextNormalId));
  m_btnNext.SetNextBitmap(1, LoadSkinBitmap(kNextPressedId));
}

void CWizardPage::DrawBackground(HDC dc) { BlitBitmap(dc, m_bmpBackground, 0, 0, 480, 272); }

void CWizardPage::DrawBars(HDC dc) {
  BlitBitmap(dc, m_bmpBar, 0, 0, 480, 32);
  // One bar bitmap serves the top and, at y 240, the bottom bar where Back and Next sit.
  BlitBitmap(dc, m_bmpBar, 0, 240, 480, 32);
}

void CWizardPage::DrawTitle(HDC dc, int textIndex) {
  // Reads g_nLanguage at each paint, so a language tap only needs the title rect invalidated.
  DrawTextInRect(dc, GetUiText(g_nLanguage, textIndex), kTitleTextRect, u"Arial Bold", 23, DT_CENTER | DT_VCENTER,
                 RGB(0, 0, 0));
}

void CWizardPage::DrawThreeRows(HDC dc, const HBITMAP (&rows)[6], int selected, const LPCWSTR (&names)[3],
                                int pictureId) {
  // Row r uses rows[r], or rows[3 + r] when selected: with selected 1 the pictures are 0, 4 and 2.
  for (int r = 0; r < 3; ++r) BlitBitmap(dc, rows[r == selected ? 3 + r : r], 0, kThreeRowTops[r], 254, 70);
  DrawPicture(dc, pictureId, kPictureRect.left, kPictureRect.top);
  for (int r = 0; r < 3; ++r)
    DrawTextInRect(dc, names[r], kThreeRowTextRects[r], u"Arial", 23, DT_CENTER | DT_VCENTER,
                   r == selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
}

void CWizardPage::DrawListRows(HDC dc, const HBITMAP (&rows)[8], const ListView& view, LPCWSTR (*nameOf)(unsigned)) {
  if (view.top >= view.count) return;
  // Top 4 of count 6 gives two normal pictures, leaving the last two bands to the background.
  const unsigned shown = std::min(view.count - view.top, unsigned{kListPageRows});
  for (unsigned i = 0; i < shown; ++i) BlitBitmap(dc, rows[i], 64, kListRowRects[i].top, 216, 52);
  for (unsigned i = 0; i < kListPageRows; ++i) {
    const unsigned k = view.top + i;
    // The selection is tested before the list's end and drawn over its normal picture with rows[4
    // + i] and a white name.
    if (k == view.selected) {
      BlitBitmap(dc, rows[4 + i], 64, kListRowRects[i].top, 216, 52);
      DrawTextInRect(dc, view.selectedName, kListTextRects[i], u"Arial", 23, DT_VCENTER | DT_LEFT, RGB(255, 255, 255));
      DrawPicture(dc, view.pictureId, kListPictureRect.left, kListPictureRect.top);
    } else if (k >= view.count) {
      break;
    } else {
      DrawTextInRect(dc, nameOf(k), kListTextRects[i], u"Arial", 23, DT_VCENTER | DT_LEFT, RGB(0, 0, 0));
    }
  }
}

void CWizardPage::StepList(int& top, unsigned count, const CListScrollArrows& arrows, NMHDR* header, LRESULT* result) {
  *result = 0;
  if (!arrows.m_bUpPressed && !arrows.m_bDownPressed) return;
  const int delta = reinterpret_cast<NMUPDOWN*>(header)->iDelta;
  if (delta == 0) return;
  // Worked for count 6: from top 0 a step down gives 4 as 0 + 4 < 6, another stays as 8 is not
  // below 6, and a step up returns to 0.
  if (delta < 0 && top > 0) top -= kListPageRows;
  if (delta > 0 && static_cast<unsigned>(top + kListPageRows) < count) top += kListPageRows;
  for (const RECT& r : kListRowRects) InvalidateRect(&r, FALSE);
}

void CWizardPage::LoadRows(HBITMAP* rows, int first, int count) {
  for (int i = 0; i < count; ++i) rows[i] = LoadSkinBitmap(first + i);
}

void CWizardPage::FreeRows(HBITMAP* rows, int count) {
  for (int i = 0; i < count; ++i)
    if (rows[i]) ::DeleteObject(rows[i]);
}

// With flags 0 the sound plays synchronously, so the tap handler goes on only after the click.
void CWizardPage::Click() { ::PlaySoundW(u"Qbutton.wav", nullptr, 0); }
