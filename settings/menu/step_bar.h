// A column of six steps lit from the bottom up (the volume bars, the brightness scale):
// each step has its rectangle and its lit picture. Levels that come from the registry
// or from another program may be anything; only steps 1-6 are ever touched.
#pragma once

#include "mfc.h"

class CStepBar {
 public:
  static constexpr int kSteps = 6;

  ~CStepBar();
  void SetRects(const RECT (&rects)[kSteps]);
  // Takes the lit pictures anew from the library: `firstId` is step 1's.
  void LoadLitPictures(int firstId);
  // Copies the lit pictures of the steps above `from` up to `to` over their rectangles.
  void Light(HDC dc, int from, int to) const;
  // Lights the steps above `from` up to `to` on the window at once.
  void LightNow(CWnd* wnd, int from, int to) const;
  // Leaves the steps above `to` up to `from` to the next paint, which draws them unlit.
  void InvalidateAbove(CWnd* wnd, int to, int from) const;

 private:
  RECT m_rects[kSteps] = {};
  HBITMAP m_lit[kSteps] = {};
};

// A level as the bar can show it: 0 (nothing lit) up to the top step.
int ShownSteps(long long level);
