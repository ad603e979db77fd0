// The touch rule the pages share: a tap counts on a black pixel of the page's mask and
// then in the first of its zones (bounds inclusive) that holds it.
#pragma once

#include "mfc.h"

bool TouchOnMask(int maskId, POINT point);

// The index of the first zone holding the point; -1 for none.
template <size_t N>
int ZoneAt(const RECT (&zones)[N], POINT p) {
  for (size_t i = 0; i < N; ++i)
    if (p.x >= zones[i].left && p.x <= zones[i].right && p.y >= zones[i].top && p.y <= zones[i].bottom)
      return static_cast<int>(i);
  return -1;
}
