// The shape of a strip: the region of its opaque pixels, compared with adding the runs
// one by one, and a checkerboard strip, the costliest shape per pixel.
#include "bitmap_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "testing/device_test.h"

namespace {

class BitmapHelpersTest : public plat::testing::DeviceTest {};

using Opaque = std::function<bool(int x, int y)>;

// A 1-bit picture, bottom-up: colour 0 black, colour 1 the key.
CDibImage::Info OneBitHeader(int width, int height) {
  // Zero-initialised, so colour 0 is black and the compression is BI_RGB, which sends GetDibPixel
  // down its palette path for 1-bit pixels.
  CDibImage::Info info = {};
  // 40 is the size of BITMAPINFOHEADER; the checkerboard test writes these same 40 bytes into its
  // file.
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 1;
  // RGBQUAD's order is blue, green, red, so colour 1 has red 0xFF, green 0 and blue 0xFF.
  info.bmiColors[1] = RGBQUAD{0xFF, 0x00, 0xFF, 0};
  return info;
}

// Packs the shape into 1-bit rows padded as GetRowBytes pads them. A pixel that is not opaque gets
// bit 1 (the key), most significant bit first, the order GetDibPixel reads in. Picture row y goes
// to memory row height-1-y. Example: x = 10 sets 0x20 in byte 1 of its row.
std::vector<BYTE> OneBitPixels(int width, int height, const Opaque& opaque) {
  const int row = GetRowBytes(width, 1);
  std::vector<BYTE> bits(static_cast<size_t>(row) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (!opaque(x, y)) bits[static_cast<size_t>(height - 1 - y) * row + x / 8] |= 0x80 >> (x % 8);
  return bits;
}

// Builds the bottom-up 1-bit picture of `opaque` into `image`; returns false when Create fails.
bool MakePicture(CDibImage& image, int width, int height, const Opaque& opaque) {
  const CDibImage::Info info = OneBitHeader(width, height);
  const std::vector<BYTE> bits = OneBitPixels(width, height, opaque);
  return image.Create(reinterpret_cast<const BITMAPINFO*>(&info), bits.data(), nullptr) != FALSE;
}

// The shape as it used to be made: every run added to the region on its own.
HRGN RegionRunByRun(const CDibImage& image, COLORREF key, const RECT& area) {
  // Starts from an empty region and ORs in one single-row rectangle per run, in the area's own
  // coordinates. Its result is what CreateRegionFromBitmap must match.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right;) {
      if (GetDibPixel(image, x, y) == key) {
        ++x;
        continue;
      }
      const int start = x;
      while (x < area.right && GetDibPixel(image, x, y) != key) ++x;
      HRGN run = CreateRectRgn(start - area.left, y - area.top, x - area.left, y - area.top + 1);
      CombineRgn(region, region, run, RGN_OR);
      DeleteObject(run);
    }
  }
  return region;
}

// Opaque where x + y is even: (0,0) is opaque and (1,0) keyed, and each row is the inverse of the
// one above it.
bool Checker(int x, int y) { return (x + y) % 2 == 0; }

TEST_F(BitmapHelpersTest, ShapeEqualsTheRunByRunRegion) {
  // With a fixed seed the noise, and any failure, repeat from run to run; about two pixels in
  // three are opaque.
  std::mt19937 random(7);
  std::vector<bool> noise(24 * 10);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = random() % 3 != 0;
  struct Case {
    const char* what;
    int width, height;
    Opaque opaque;
    RECT part;
  } cases[] = {
      {"solid", 24, 10, [](int, int) { return true; }, {0, 0, 24, 10}},
      {"all key", 24, 10, [](int, int) { return false; }, {0, 0, 24, 10}},
      {"checkerboard", 24, 10, Checker, {0, 0, 24, 10}},
      {"corners keyed", 24, 10, [](int x, int y) { return !((x < 2 && y < 2) || (x >= 20 && y >= 7)); }, {0, 0, 24, 10}},
      {"columns", 24, 10, [](int x, int) { return x % 3 != 0; }, {0, 0, 24, 10}},
      {"bands of rows", 24, 10, [](int, int y) { return y / 3 % 2 == 0; }, {0, 0, 24, 10}},
      {"diagonal", 24, 10, [](int x, int y) { return x >= 2 * y; }, {0, 0, 24, 10}},
      {"ring", 24, 10, [](int x, int y) { return (x - 12) * (x - 12) + 4 * (y - 5) * (y - 5) < 80 &&
                                                 (x - 12) * (x - 12) + 4 * (y - 5) * (y - 5) > 20; }, {0, 0, 24, 10}},
      {"noise", 24, 10, [&noise](int x, int y) { return noise[y * 24 + x]; }, {0, 0, 24, 10}},
      {"fourth quarter", 24, 10, [&noise](int x, int y) { return noise[y * 24 + x]; }, {18, 0, 24, 10}},
      {"part reaching outside", 24, 10, Checker, {20, 6, 40, 30}},
  };
  for (const Case& c : cases) {
    CDibImage image;
    ASSERT_TRUE(MakePicture(image, c.width, c.height, c.opaque)) << c.what;
    HRGN shape = CreateRegionFromBitmap(image, SKIN_COLOR_KEY, &c.part);
    // CreateRegionFromBitmap clips the part to the picture itself, but the reference does not, so
    // the reference gets the clipped area. Only right and bottom are clipped, since every case's
    // left and top lie inside. Example: {20, 6, 40, 30} becomes {20, 6, 24, 10}.
    const RECT clipped{c.part.left, c.part.top, std::min<LONG>(c.part.right, c.width),
                       std::min<LONG>(c.part.bottom, c.height)};
    HRGN reference = RegionRunByRun(image, SKIN_COLOR_KEY, clipped);
    // Even the all-key case, whose region is empty, must give a handle.
    ASSERT_NE(shape, nullptr) << c.what;
    EXPECT_TRUE(EqualRgn(shape, reference)) << c.what;
    DeleteObject(shape);
    DeleteObject(reference);
  }
}

// A 512x128 1-bit checkerboard strip, an 8 KB file: one rectangle per opaque pixel, and
// no row like the next. Its shape is made in one pass over the pixels.
TEST_F(BitmapHelpersTest, CheckerboardStripShape) {
  const CDibImage::Info info = OneBitHeader(512, 128);
  const std::vector<BYTE> bits = OneBitPixels(512, 128, Checker);
  std::string file = "BM";
  // A 14-byte file header, a 40-byte info header and two 4-byte palette entries: the pixels start
  // at byte 62.
  const uint32_t offBits = 14 + 40 + 2 * 4;
  const uint32_t fileSize = offBits + static_cast<uint32_t>(bits.size());
  auto put32 = [&file](uint32_t v) {
    for (int i = 0; i < 4; ++i) file += static_cast<char>(v >> (8 * i));
  };
  // After "BM" come the file size, a zero for the two reserved words and the pixel offset, each
  // little-endian.
  put32(fileSize);
  put32(0);
  put32(offBits);
  file.append(reinterpret_cast<const char*>(&info.bmiHeader), 40);
  file.append(reinterpret_cast<const char*>(info.bmiColors), 2 * 4);
  file.append(bits.begin(), bits.end());
  // 62 header bytes plus 128 rows of 64 bytes (512 bits each) make 8254.
  ASSERT_EQ(file.size(), 8254u);
  WriteHostFile("ResidentFlash/skin/checker.bmp", file);

  CDibImage strip;
  ASSERT_TRUE(strip.LoadBmpFile(u"\\ResidentFlash\\skin\\checker.bmp"));
  const RECT quarter{384, 0, 512, 128};
  for (const RECT* part : {static_cast<const RECT*>(nullptr), &quarter}) {
    HRGN shape = CreateRegionFromBitmap(strip, SKIN_COLOR_KEY, part);
    ASSERT_NE(shape, nullptr);
    const int width = part ? 128 : 512;
    // No two rows can be merged, so the region data holds one rectangle per opaque pixel. That is
    // half of each row, 256 for the whole strip and 64 for the 128-wide quarter, times 128 rows.
    EXPECT_EQ(GetRegionData(shape, 0, nullptr), sizeof(RGNDATAHEADER) + width / 2 * 128 * sizeof(RECT));
    for (int y : {0, 1, 64, 127})
      for (int x : {0, 1, 2, 101, width - 1})
        EXPECT_EQ(PtInRegion(shape, x, y) != FALSE, Checker(x + (part ? 384 : 0), y)) << x << "," << y;
    DeleteObject(shape);
  }
}

}  // namespace
