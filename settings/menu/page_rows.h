// Pieces the language and time-zone pages share: the three fixed rows of a region's
// short choice, the four-row list beside the page arrows, their pictures, and the
// line-by-line showing of a name too wide for its field.
#pragma once

#include <functional>

#include "page_layout.h"
#include "settings_controls.h"
#include "settings_helpers.h"

constexpr int kThreeRowMaskId = 112;
constexpr int kListMaskId = 126;
constexpr int kNoRow = -1;

extern const RECT kListRowRects[kListPageRows];
extern const RECT kListTextRects[kListPageRows];
extern const RECT kTitleBand;

// The mask hit rule with the page's mask taken from the library for this one test.
bool OnMask(int maskId, CPoint point);
// The row of a counted press, or kNoRow (outside the hot zones or off the mask's black).
int HitThreeRows(CPoint point);
int HitListRow(CPoint point);

// The text colour of the colours in use; false when there are none (no text is drawn).
bool PageInk(COLORREF& ink);
// A 190x192 picture of the library at (x, y); nothing for an id outside `ids`.
void DrawPicture(HDC dc, const int* ids, int count, int index, int x, int y);
void DrawTitle(HDC dc, int textIndex);

// Background, bar and the rows' normal and selected pictures of one page.
struct RowPictures {
  RowPictures(int normalFirst, int selectedFirst, int rows);
  ~RowPictures();
  void Load();
  void DrawBackground(HDC dc) const;
  void DrawBars(HDC dc) const;

  int normalFirst, selectedFirst, rows;
  HBITMAP background = nullptr;
  HBITMAP bar = nullptr;
  HBITMAP normal[4] = {};
  HBITMAP selected[4] = {};
};

// The three rows with their names; the selected one (or none) white on its picture.
void DrawThreeRows(HDC dc, const RowPictures& pictures, int selectedRow, const std::function<LPCWSTR(int)>& name);

// The list rows from `top`: normal pictures, names, and the selected item with its text
// and picture. `selectedText` is the selected item's text as it is shown now.
struct ListView {
  int top, count, selected;
  std::function<LPCWSTR(int)> name;
  LPCWSTR selectedText;
  std::function<void(HDC)> drawPicture;
};
void DrawListRows(HDC dc, const RowPictures& pictures, const ListView& view);

// The page arrows of a list page, over the strip left of its rows.
void CreateListArrows(CListScrollArrows& arrows, CWnd* page);
// What a list page takes before its frame: the arrows' scroll report is consumed (true),
// and a day/night change makes the next paint redraw the page with its background.
bool ListPageMessage(UINT message, WPARAM wParam, CListScrollArrows& arrows, int& sync);
// A page step of the arrows: moves `top` by a page when one of the halves was pressed
// and the list has rows there, then redraws the rows.
void StepListPage(NMHDR* header, const CListScrollArrows& arrows, int& top, int count, CWnd& page);

// A name wrapped into lines and shown one line at a time: the first line for three
// ticks, every further line for one tick, then again from the first.
struct LineCycle {
  void Wrap(HDC dc, LPCWSTR text, const RECT& rect);
  // One tick; true when the line shown changed and its field must be redrawn.
  bool Tick();
  LPCWSTR Current() const;

  unsigned tick = 0;
  unsigned line = 0;
  int breaks = 0;
  WrapLine lines[kWrapLineCount] = {};
};
