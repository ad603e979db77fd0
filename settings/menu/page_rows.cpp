/*
 * Hit tests, drawing and list paging shared by the row pages. A page loads a RowPictures from the
 * skin library, asks HitThreeRows or HitListRow which row a tap falls on, and paints through
 * DrawThreeRows or DrawListRows using the ink PageInk picks from the current colours. List pages
 * create their arrows with CreateListArrows, filter messages through ListPageMessage and move
 * their first shown row with StepListPage. LineCycle keeps a wrapped name and a tick count that
 * the page's timer advances.
 */
#include "page_rows.h"

#include <algorithm>

#include "settings_messages.h"
#include "settings_state.h"
#include "settings_tables.h"

const RECT kListRowRects[kListPageRows] = {
    {64, 32, 280, 84}, {64, 84, 280, 136}, {64, 136, 280, 188}, {64, 188, 280, 240}};
const RECT kListTextRects[kListPageRows] = {
    {75, 41, 270, 73}, {75, 94, 270, 126}, {75, 145, 270, 177}, {75, 198, 270, 230}};
const RECT kTitleBand = {0, 0, 480, 32};

namespace {

const RECT kThreeRowTextRects[3] = {{13, 42, 214, 92}, {13, 111, 214, 156}, {13, 183, 214, 227}};
const RECT kTitleRect = {19, 2, 459, 28};
constexpr COLORREF kWhite = RGB(255, 255, 255);

const RECT kArrowsRect = {0, 32, 64, 240};

}  // namespace

// The mask is loaded for this one test and freed at once, so no mask handle is held between taps.
bool OnMask(int maskId, CPoint point) {
  HBITMAP mask = LoadSkinBitmap(maskId);
  bool black = MaskPixelIsBlack(mask, point);
  if (mask) ::DeleteObject(mask);
  return black;
}

// The mask is tested before the zones. Rows are 64 pixels tall with five-pixel gaps that hit
// nothing, and row 1 reaches x 245 where the others stop at 234: (240, 120) is row 1, while (240,
// 50) is no row.
int HitThreeRows(CPoint p) {
  if (!OnMask(kThreeRowMaskId, p) || p.x < 4) return kNoRow;
  if (p.x <= 234 && p.y >= 33 && p.y <= 97) return 0;
  if (p.x <= 245 && p.y >= 103 && p.y <= 167) return 1;
  if (p.x <= 234 && p.y >= 173 && p.y <= 237) return 2;
  return kNoRow;
}

int HitListRow(CPoint p) {
  // The column test runs first, so a tap outside x 64-280 never loads the mask.
  if (p.x < 64 || p.x > 280 || !OnMask(kListMaskId, p)) return kNoRow;
  if (p.y >= 32 && p.y <= 83) return 0;
  if (p.y >= 84 && p.y <= 135) return 1;
  if (p.y >= 137 && p.y <= 187) return 2;  // the seam at 136 belongs to no row
  if (p.y >= 188 && p.y <= 240) return 3;
  return kNoRow;
}

// Only the day and night values give ink, black by day and white by night; for any other colour
// value this returns false and callers skip their text.
bool PageInk(COLORREF& ink) {
  if (g_nCurrentColor != kColorDay && g_nCurrentColor != kColorNight) return false;
  ink = g_nCurrentColor == kColorDay ? RGB(0, 0, 0) : kWhite;
  return true;
}

void DrawPicture(HDC dc, const int* ids, int count, int index, int x, int y) {
  if (index < 0 || index >= count) return;
  HBITMAP picture = LoadSkinBitmap(ids[index]);
  BlitBitmap(dc, picture, x, y, 190, 192);
  if (picture) ::DeleteObject(picture);
}

void DrawTitle(HDC dc, int textIndex) {
  COLORREF ink;
  if (PageInk(ink))
    DrawTextInRect(dc, GetUiText(g_nLanguage, textIndex), kTitleRect, u"Arial Bold", 23, DT_CENTER | DT_VCENTER, ink);
}

// ---- RowPictures ------------------------------------------------------------------

RowPictures::RowPictures(int normalFirst, int selectedFirst, int rows)
    : normalFirst(normalFirst), selectedFirst(selectedFirst), rows(std::min(rows, 4)) {}

RowPictures::~RowPictures() {
  for (HBITMAP b : {background, bar})
    if (b) ::DeleteObject(b);
  for (int i = 0; i < 4; ++i) {
    if (normal[i]) ::DeleteObject(normal[i]);
    if (selected[i]) ::DeleteObject(selected[i]);
  }
}

void RowPictures::Load() {
  // Reloading replaces earlier pictures, so Load can run again after the library changes; only the
  // first `rows` entries are filled.
  ReloadSkinBitmap(background, 190);
  ReloadSkinBitmap(bar, 193);
  for (int i = 0; i < rows; ++i) {
    ReloadSkinBitmap(normal[i], normalFirst + i);
    ReloadSkinBitmap(selected[i], selectedFirst + i);
  }
}

void RowPictures::DrawBackground(HDC dc) const { BlitBitmap(dc, background, 0, 0, 480, 272); }

void RowPictures::DrawBars(HDC dc) const {
  BlitBitmap(dc, bar, 0, 0, 480, 32);
  BlitBitmap(dc, bar, 0, 240, 480, 32);
}

// ---- Rows -------------------------------------------------------------------------

void DrawThreeRows(HDC dc, const RowPictures& pictures, int selectedRow, const std::function<LPCWSTR(int)>& name) {
  // All three pictures go down before any text, so names lie over them; without ink the pictures
  // still show, with no names.
  for (int r = 0; r < 3; ++r)
    BlitBitmap(dc, r == selectedRow ? pictures.selected[r] : pictures.normal[r], 0, kThreeRowTops[r], 254, 70);
  COLORREF ink;
  if (!PageInk(ink)) return;
  for (int r = 0; r < 3; ++r)
    DrawTextInRect(dc, name(r), kThreeRowTextRects[r], u"Arial", 23, DT_CENTER | DT_VCENTER,
                   r == selectedRow ? kWhite : ink);
}

void DrawListRows(HDC dc, const RowPictures& pictures, const ListView& view) {
  // Rows past the list's end get no picture: count 10 with top 8 gives two.
  const int shown = std::min(view.count - view.top, kListPageRows);
  for (int i = 0; i < shown; ++i) {
    const RECT& r = kListRowRects[i];
    BlitBitmap(dc, pictures.normal[i], r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  COLORREF ink;
  const bool texts = PageInk(ink);
  ::SetBkMode(dc, TRANSPARENT);
  for (int i = 0; i < kListPageRows; ++i) {
    const int k = view.top + i;
    const RECT& r = kListRowRects[i];
    // The selected row is tested first, so its picture, white text and drawPicture output appear
    // even when names have no ink; the loop stops at the first row past the end of the list.
    if (k == view.selected) {
      BlitBitmap(dc, pictures.selected[i], r.left, r.top, r.right - r.left, r.bottom - r.top);
      DrawTextInRect(dc, view.selectedText, kListTextRects[i], u"Arial", 23, DT_LEFT | DT_VCENTER, kWhite);
      view.drawPicture(dc);
    } else if (k >= view.count) {
      break;
    } else if (texts) {
      DrawTextInRect(dc, view.name(k), kListTextRects[i], u"Arial", 23, DT_LEFT | DT_VCENTER, ink);
    }
  }
}

// ---- List pages -------------------------------------------------------------------

void CreateListArrows(CListScrollArrows& arrows, CWnd* page) {
  arrows.Create(WS_CHILD | WS_VISIBLE, kArrowsRect, page, kListArrowsId);
  arrows.SetRange(100, 0);  // the upper arrow steps back
}

bool ListPageMessage(UINT message, WPARAM wParam, CListScrollArrows& arrows, int& sync) {
  // The list steps on the arrows' delta; their position report carries nothing it uses,
  // and the frame's scroll handling would take the arrows for a scroll bar.
  if (message == WM_VSCROLL) return true;
  // Only colour mode 0 with a day or night value resets the sync and repaints the arrows;
  // returning false lets the frame handle the message as well.
  if (IsMessage(message, WM_TESSEL_SET_DAYNIGHTMODE) && g_nColorMode == 0 && (wParam == 0 || wParam == 1)) {
    sync = 0;
    if (arrows.m_hWnd) arrows.Invalidate(FALSE);
  }
  return false;
}

void StepListPage(NMHDR* header, const CListScrollArrows& arrows, int& top, int count, CWnd& page) {
  if (!arrows.m_bUpPressed && !arrows.m_bDownPressed) return;
  const int delta = reinterpret_cast<NMUPDOWN*>(header)->iDelta;
  // Steps are whole pages: with count 10 a forward step moves top from 4 to 8, and from 8 it
  // stays, since 12 is not below 10.
  if (delta < 0 && top > 0) top -= kListPageRows;
  if (delta > 0 && top + kListPageRows < count) top += kListPageRows;
  for (const RECT& r : kListRowRects) page.InvalidateRect(&r, FALSE);
}

// ---- LineCycle --------------------------------------------------------------------

void LineCycle::Wrap(HDC dc, LPCWSTR text, const RECT& rect) {
  tick = 0;
  line = 0;
  for (auto& l : lines) std::fill(std::begin(l), std::end(l), 0);
  breaks = WrapTextLines(dc, text, rect, u"Arial", 23, lines, kWrapLineCount);
}

bool LineCycle::Tick() {
  if (tick < 2) {
    ++tick;
    line = 0;
    return false;
  }
  ++tick;
  ++line;
  if (line > static_cast<unsigned>(breaks)) tick = line = 0;
  return true;
}

LPCWSTR LineCycle::Current() const { return lines[std::min<unsigned>(line, kWrapLineCount - 1)]; }
