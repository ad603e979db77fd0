// The BMPs the generators write must read back as drawn: rows bottom-up, each padded to
// four bytes, whatever the width.
#include "canvas.h"

#include <gtest/gtest.h>

#include "testing/device_test.h"
#include "testing/program_run.h"

namespace {

TEST(SkinCanvas, BmpsReadBackPixelForPixelAtEveryRowPadding) {
  for (int w : {1, 2, 3, 4, 7}) {
    SCOPED_TRACE(w);
    const int h = 3;
    canvas::Canvas c(w, h);
    c.Fill([](int x, int y) { return canvas::Rgb{x * 30, y * 80, 255 - x * 10}; });
    std::string path = plat::testing::ScratchDir("/" + std::to_string(w)) + "/picture.bmp";
    c.SaveBmp(path);
    plat::testing::Picture p = plat::testing::ReadBmp(path);
    ASSERT_EQ(p.width, w);
    ASSERT_EQ(p.height, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        canvas::Rgb want = c.Get(x, y);
        plat::testing::Rgb got = p.At(x, y);
        EXPECT_EQ(got.r << 16 | got.g << 8 | got.b, want.r << 16 | want.g << 8 | want.b) << x << "," << y;
      }
  }
}

// Edges are smooth: a shape covering half of a pixel mixes half of its colour in, and the
// pixels outside keep theirs.
TEST(SkinCanvas, PaintMixesByTheCoveredShareOfEachPixel) {
  canvas::Canvas c(4, 1);
  c.Fill([](int, int) { return canvas::Rgb{0, 0, 0}; });
  c.Paint(canvas::Box(0, 0, 1.5, 1), canvas::Rgb{200, 100, 40});
  EXPECT_EQ(c.Get(0, 0).r, 200);
  EXPECT_EQ(c.Get(1, 0).r, 100);
  EXPECT_EQ(c.Get(1, 0).g, 50);
  EXPECT_EQ(c.Get(2, 0).r, 0);
}

}  // namespace
