// Checks of what the pages show: two screens alike, and the texts the pages draw over
// the library's pictures each whole in its place and none over an icon. A text's ink
// is where the screen differs clearly from the picture drawn under it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kernel/types.h"
#include "settings_run.h"

namespace settingstest {

// A picture of the day or night library, as the skin generator drew it.
inline Picture LibraryPicture(int id, const std::string& variant = "day") {
  return plat::testing::ReadBmp(std::string(SETTINGS_WINDOWS_DIR) + "/../skin-" + variant + "/" + std::to_string(id) +
                                ".bmp");
}

// Two screenshots pixel for pixel; the first difference is named.
inline ::testing::AssertionResult SameScreen(const Picture& a, const Picture& b) {
  if (!a.ok() || a.width != b.width || a.height != b.height) return ::testing::AssertionFailure() << "sizes differ";
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const Rgb p = a.At(x, y), q = b.At(x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b)
        return ::testing::AssertionFailure() << "(" << x << ", " << y << ") differs";
    }
  return ::testing::AssertionSuccess();
}

// A library picture as the page placed it on the screen.
struct Placed {
  const Picture& picture;
  int left, top;
};

// The screen keeps fewer bits of each colour than the pictures: a text differs by far more.
inline bool IsInk(const Picture& shot, const Placed& under, int x, int y) {
  const Rgb a = shot.At(x, y), b = under.picture.At(x - under.left, y - under.top);
  return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 96;
}

enum class Align { Left, Centre, Right };

// A text drawn whole in its rectangle: ink in it, and none on the edge columns where a
// text too wide for it would be cut (the side it grows towards; both sides if centred).
inline ::testing::AssertionResult Whole(const Picture& shot, const Placed& under, const RECT& r, Align align) {
  int ink = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) {
      if (!IsInk(shot, under, x, y)) continue;
      ++ink;
      const bool cutLeft = x == r.left && align != Align::Left;
      const bool cutRight = x == r.right - 1 && align != Align::Right;
      if (cutLeft || cutRight) return ::testing::AssertionFailure() << "text cut at (" << x << ", " << y << ")";
    }
  if (ink == 0) return ::testing::AssertionFailure() << "no text in (" << r.left << ", " << r.top << ")";
  return ::testing::AssertionSuccess();
}

// No text on an icon of the picture or within `margin` pixels of one; the icons are the
// picture's clearly blue pixels.
inline ::testing::AssertionResult OffIcons(const Picture& shot, const Placed& under, int margin = 2) {
  const Picture& p = under.picture;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const Rgb c = p.At(x, y);
      if (c.b - c.r < 80) continue;
      for (int dy = -margin; dy <= margin; ++dy)
        for (int dx = -margin; dx <= margin; ++dx) {
          const int sx = under.left + x + dx, sy = under.top + y + dy;
          if (sx < under.left || sy < under.top || sx >= under.left + p.width || sy >= under.top + p.height) continue;
          if (IsInk(shot, under, sx, sy))
            return ::testing::AssertionFailure() << "text over the icon at (" << sx << ", " << sy << ")";
        }
    }
  return ::testing::AssertionSuccess();
}

}  // namespace settingstest
