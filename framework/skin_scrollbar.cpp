/*
 * Draws a skinned vertical scroll bar for a list. ComputeScrollThumb turns the item count, visible
 * rows and selected index into a thumb top and length in pixels. DrawThumb paints the track, then
 * the thumb's top cap, stretched middle, bottom cap and an optional grip, using bitmaps loaded by
 * LoadSkin and LoadThumbSkin. Draw reads the counts from m_pList, and both WM_PAINT and Redraw go
 * through it. LoadSkin hides the window, and PlaceBesideList shows it again.
 */
#include <algorithm>

#include "skin_controls.h"

BOOL ComputeScrollThumb(int height, int items, int rows, int selected, int gripHeight, ScrollThumb* out) {
  // Zero items is rejected before the divisions below can divide by it.
  if (!out || items <= 0) return FALSE;
  ScrollThumb t;
  // The thumb length is the visible share of the track less 6 pixels of ends, with at least 16.
  // For example, height 106, 10 items and 5 rows give 5/10*100 = 50.
  t.length = static_cast<int>(static_cast<double>(rows) / items * (height - 6));
  if (t.length < 16) t.length = 16;
  // With the same numbers and selected 9, top = (106-50-6)/10*9+3 = 48.
  t.top = static_cast<int>(static_cast<double>(height - t.length - 6) / items * selected + 3.0);
  // The last item stretches the thumb to 3 pixels above the bottom, which gives 106-48-3 = 55 in
  // the example.
  if (selected == items - 1) t.length = height - t.top - 3;
  // The grip is drawn only when the thumb has 10 pixels more than the grip bitmap's height.
  t.grip = t.length >= gripHeight + 10;
  t.gripTop = t.top + (t.length - 16) / 2;
  *out = t;
  return TRUE;
}

BEGIN_MESSAGE_MAP(CSkinScrollBar, CSkinStaticBase)
  ON_WM_PAINT()
END_MESSAGE_MAP()

CSkinScrollBar::CSkinScrollBar() = default;
CSkinScrollBar::~CSkinScrollBar() = default;

void CSkinScrollBar::LoadSkin(const CSkinSliderElement* element) {
  if (!element) return;
  // The fill image is loaded into m_dibUnused, and nothing in this code draws it.
  m_dibTrack.LoadBmpFile(element->m_szBarImage);
  m_dibThumbMiddle.LoadBmpFile(element->m_szThumbImage);
  m_dibUnused.LoadBmpFile(element->m_szFillImage);
  if (m_hWnd) {
    const RECT& r = element->m_rcPosition;
    SetWindowPos(nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_HIDEWINDOW);
  }
}

void CSkinScrollBar::LoadThumbSkin(const CSkinSliderElement* element) {
  if (!element) return;
  // The thumb caps are read from the element's bar and thumb image fields, and the grip from its
  // fill field.
  m_dibThumbTop.LoadBmpFile(element->m_szBarImage);
  m_dibThumbBottom.LoadBmpFile(element->m_szThumbImage);
  m_dibThumbTop.m_bColorKey = TRUE;
  m_dibThumbBottom.m_bColorKey = TRUE;
  m_dibThumbGrip.LoadBmpFile(element->m_szFillImage);
}

void CSkinScrollBar::Draw(HDC hdc) {
  if (!m_pList) return;
  // Each list-driven draw uses a 5-pixel inset for the stretched middle, which leaves room for the
  // caps.
  DrawThumb(hdc, m_pList->GetItemCount(), m_pList->m_nVisibleRows, m_pList->m_nSelected, 5);
}

void CSkinScrollBar::DrawThumb(HDC hdc, int items, int rows, int selected, int middleInset) {
  if (!m_hWnd || !hdc) return;
  RECT rc;
  GetClientRect(&rc);
  if (items <= 0 || rc.right - rc.left <= 0) return;
  ScrollThumb t;
  if (!ComputeScrollThumb(rc.bottom - rc.top, items, rows, selected, m_dibThumbGrip.GetHeight(), &t)) return;
  const int x = rc.left + 1;
  m_dibTrack.Draw(hdc, rc.left, rc.top);
  // The top cap starts one pixel above t.top, and the bottom cap sits 5 pixels above the thumb's
  // end.
  m_dibThumbTop.Draw(hdc, x, t.top - 1);
  if (t.length - 2 * middleInset > 0)
    m_dibThumbMiddle.StretchDraw(hdc, x, t.top + middleInset, m_dibThumbMiddle.GetWidth(), t.length - 2 * middleInset);
  m_dibThumbBottom.Draw(hdc, x, t.top + t.length - 5);
  if (t.grip) m_dibThumbGrip.Draw(hdc, x, t.gripTop);
}

void CSkinScrollBar::PlaceBesideList(const RECT& list, int dx, int dy, BOOL overflow) {
  if (!m_hWnd) return;
  if (overflow) {
    SetWindowPos(nullptr, list.right + dx, list.top + dy, m_dibTrack.GetWidth(), m_dibTrack.GetHeight(),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    Redraw();
  } else {
    // Without overflow the window is shown at 0×0 size. SWP_NOMOVE keeps its place, and SWP_NOSIZE
    // is not passed, so it takes no room.
    SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_SHOWWINDOW);
  }
}

void CSkinScrollBar::Redraw() {
  if (!m_hWnd) return;
  // Paints through a window DC so the thumb follows selection changes without waiting for
  // WM_PAINT.
  HDC dc = ::GetDC(m_hWnd);
  Draw(dc);
  ::ReleaseDC(m_hWnd, dc);
}

void CSkinScrollBar::OnPaint() {
  CPaintDC dc(m_hWnd);
  Draw(dc.m_hDC);
}
