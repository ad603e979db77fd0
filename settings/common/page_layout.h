// Where the rows of the settings pages lie. The row pictures are a few pixels wider and
// taller than the rows' own rectangles; a row is repainted over both, so that a redraw
// after a choice leaves no edge of the old selection behind.
#pragma once

#include <algorithm>

#include "mfc.h"

// A row's rectangle joined with where its picture is drawn (x, y, w x h).
constexpr RECT RowWithPicture(const RECT& row, LONG x, LONG y, LONG w, LONG h) {
  return {std::min(row.left, x), std::min(row.top, y), std::max(row.right, x + w), std::max(row.bottom, y + h)};
}

// The three-row pages: 254x70 pictures at these tops, beside the page's picture.
inline constexpr int kThreeRowTops[3] = {32, 101, 170};
inline constexpr RECT kThreeRowRects[3] = {
    RowWithPicture({0, 31, 249, 101}, 0, kThreeRowTops[0], 254, 70),
    RowWithPicture({0, 101, 249, 171}, 0, kThreeRowTops[1], 254, 70),
    RowWithPicture({0, 171, 249, 241}, 0, kThreeRowTops[2], 254, 70),
};
