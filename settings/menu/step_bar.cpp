/*
 * Lights a six-step bar by copying stored pictures over stored rectangles; ShownSteps clamps every
 * level, so only steps 1-6 are reached.
 */
#include "step_bar.h"

#include <algorithm>

#include "settings_state.h"

int ShownSteps(long long level) { return static_cast<int>(std::clamp<long long>(level, 0, CStepBar::kSteps)); }

CStepBar::~CStepBar() {
  for (HBITMAP& b : m_lit)
    if (b) ::DeleteObject(b);
}

void CStepBar::SetRects(const RECT (&rects)[kSteps]) { std::copy(rects, rects + kSteps, m_rects); }

void CStepBar::LoadLitPictures(int firstId) {
  for (int i = 0; i < kSteps; ++i) ReloadSkinBitmap(m_lit[i], firstId + i);
}

void CStepBar::Light(HDC dc, int from, int to) const {
  // From 2 to 5 lights steps 3, 4 and 5; when `from` is not below `to` nothing is drawn.
  for (int step = ShownSteps(from) + 1; step <= ShownSteps(to); ++step) {
    const RECT& r = m_rects[step - 1];
    BlitBitmap(dc, m_lit[step - 1], r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
}

void CStepBar::LightNow(CWnd* wnd, int from, int to) const {
  CClientDC dc(wnd);
  Light(dc, from, to);
}

void CStepBar::InvalidateAbove(CWnd* wnd, int to, int from) const {
  for (int step = ShownSteps(to) + 1; step <= ShownSteps(from); ++step) wnd->InvalidateRect(&m_rects[step - 1], FALSE);
}
