/*
 * Exercises CDibImage and ParseBmp against BMP files built byte by byte and against raw headers,
 * on a device test fixture. MakeBmp writes a little-endian file from a BmpSpec with recognisable
 * palette and pixel bytes. Parameterised tables edit single header fields to check which files
 * load and that a refused load leaves the image empty. Crop tests fill a picture whose pixels
 * encode their own coordinates and compare each copied pixel back. Drawing tests blit a 4x2 strip
 * onto Canvas memory DCs and read the pixels back.
 */
#include "dib_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "testing/device_test.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Le16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Le32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A BMP file: file header, 40-byte info header, `palette` colour entries (colour i is
// (i, 2i, 3i)), pixels whose byte k is k * 7 + 1.
struct BmpSpec {
  // Brace lists below give these in order: width, height, bpp, clrUsed, palette.
  int width = 4, height = 3, bpp = 24;
  uint32_t clrUsed = 0;
  int palette = -1;  // entries written; -1: GetPaletteEntryCount's number
};
Bytes MakeBmp(const BmpSpec& s) {
  // A negative palette takes the parser's own count, so the written table is exactly as long as
  // ParseBmp expects.
  const int palette = s.palette >= 0 ? s.palette : GetPaletteEntryCount(s.bpp, s.width, s.clrUsed);
  // The absolute height keeps the pixel size right for a top-down spec.
  const uint32_t pixels = static_cast<uint32_t>(GetRowBytes(s.width, s.bpp) * (s.height < 0 ? -s.height : s.height));
  // Pixels follow the table directly: a 4x3 24-bit spec gives off 54 and 36 pixel bytes, 90 in
  // all.
  const uint32_t off = 14 + 40 + 4 * palette;
  Bytes b(off + pixels);
  Le16(b, 0, 0x4D42);
  // Offsets follow the two headers: 2 bfSize, 10 bfOffBits, 14 biSize, 18 width, 22 height, 26
  // planes, 28 bit count, 46 clrUsed; biSizeImage at 34 is left 0.
  Le32(b, 2, off + pixels);
  Le32(b, 10, off);
  Le32(b, 14, 40);
  Le32(b, 18, static_cast<uint32_t>(s.width));
  Le32(b, 22, static_cast<uint32_t>(s.height));
  Le16(b, 26, 1);
  Le16(b, 28, static_cast<uint32_t>(s.bpp));
  Le32(b, 46, s.clrUsed);
  for (int i = 0; i < palette; ++i) {
    // RGBQUAD stores blue, green, red, so entry i reads back as rgbBlue i, rgbGreen 2i, rgbRed 3i.
    b[54 + 4 * i] = static_cast<uint8_t>(i);
    b[55 + 4 * i] = static_cast<uint8_t>(2 * i);
    b[56 + 4 * i] = static_cast<uint8_t>(3 * i);
  }
  // Values wrap at 256; byte 19 holds 134.
  for (uint32_t k = 0; k < pixels; ++k) b[off + k] = static_cast<uint8_t>(k * 7 + 1);
  return b;
}

class DibImageTest : public plat::testing::DeviceTest {};

// ---- BMP headers ------------------------------------------------------------------------------

struct BmpCase {
  const char* name;
  std::function<Bytes()> make;
  bool loads;
  int paletteCount;  // when it loads
};

class BmpHeaders : public DibImageTest, public ::testing::WithParamInterface<BmpCase> {};

TEST_P(BmpHeaders, LoadOrFailCleanly) {
  const Bytes bmp = GetParam().make();
  CDibImage image;
  const BOOL ok = image.LoadBmpFromMemory(bmp.data(), bmp.size());
  EXPECT_EQ(ok != FALSE, GetParam().loads);
  if (ok) {
    EXPECT_NE(image.m_hBitmap, nullptr);
    EXPECT_EQ(image.m_nPaletteCount, GetParam().paletteCount);
  } else {
    // A failed load leaves the image empty.
    EXPECT_EQ(image.m_hBitmap, nullptr);
    EXPECT_EQ(image.m_pBits, nullptr);
    EXPECT_EQ(image.m_bmi.bmiHeader.biWidth, 0);
  }
}

Bytes Edit(BmpSpec spec, const std::function<void(Bytes&)>& edit) {
  Bytes b = MakeBmp(spec);
  edit(b);
  return b;
}

// Each case is the default 4x3 24-bit file or a spec, with at most one field edited. Rgb24ClrUsed5
// loads with no table, since clrUsed only lowers a count. TopDown fails by its negative height.
// OffBitsAboveSize and SizeEqualsOffBits leave no pixel bytes after bfOffBits. PaletteCutShort
// keeps 154 of the 1078 bytes a 256-entry table needs. AtThePixelBudget declares 4096 x 1024,
// exactly kMaxBmpPixels, while its file holds only 4 pixel bytes.
const BmpCase kBmpCases[] = {
    {"Rgb24ClrUsed5", [] { return MakeBmp({5, 3, 24, 5, 0}); }, true, 0},
    {"Pal8ClrUsed0", [] { return MakeBmp({5, 3, 8, 0}); }, true, 256},
    {"Pal8ClrUsed16", [] { return MakeBmp({5, 3, 8, 16}); }, true, 16},
    {"Pal4", [] { return MakeBmp({7, 2, 4, 0}); }, true, 16},
    {"Pal1", [] { return MakeBmp({9, 2, 1, 0}); }, true, 2},
    {"Rgb16Masks", [] { return MakeBmp({3, 3, 16, 0}); }, true, 3},
    {"Rgb32Masks", [] { return MakeBmp({3, 3, 32, 0}); }, true, 3},
    {"OddWidth24", [] { return MakeBmp({13, 5, 24, 0}); }, true, 0},
    {"CoreHeader", [] { return Edit({}, [](Bytes& b) { Le32(b, 14, 12); }); }, false, 0},
    {"TopDown", [] { return MakeBmp({4, -3, 24, 0}); }, false, 0},
    {"BadMagic", [] { return Edit({}, [](Bytes& b) { b[0] = 'X'; }); }, false, 0},
    {"OffBitsAboveSize", [] { return Edit({}, [](Bytes& b) { Le32(b, 10, 5000); }); }, false, 0},
    {"SizeEqualsOffBits", [] { return Edit({}, [](Bytes& b) { Le32(b, 2, 54); }); }, false, 0},
    {"PixelsPastTheFile", [] { return Edit({}, [](Bytes& b) { b.resize(b.size() - 1); }); }, false, 0},
    {"PaletteCutShort", [] { return Edit({5, 3, 8, 0}, [](Bytes& b) { b.resize(14 + 40 + 100); }); }, false, 0},
    {"BitCount3", [] { return Edit({}, [](Bytes& b) { Le16(b, 28, 3); }); }, false, 0},
    {"Width0", [] { return Edit({}, [](Bytes& b) { Le32(b, 18, 0); }); }, false, 0},
    {"AbsurdSize", [] { return Edit({}, [](Bytes& b) { Le32(b, 18, 0x7FFFFFFF); Le32(b, 22, 0x7FFFFFFF); }); }, false, 0},
    {"HeaderOnly", [] { return Edit({}, [](Bytes& b) { b.resize(30); }); }, false, 0},
    // The declared size decides the section's memory, however few bytes the file holds.
    {"HugeDeclaredTinyFile", [] { return Edit({1, 1, 32}, [](Bytes& b) { Le32(b, 18, 16384); Le32(b, 22, 8192); }); },
     false, 0},
    {"AtThePixelBudget", [] { return Edit({1, 1, 1}, [](Bytes& b) { Le32(b, 18, 4096); Le32(b, 22, 1024); }); }, true, 2},
    {"PastThePixelBudget", [] { return Edit({1, 1, 1}, [](Bytes& b) { Le32(b, 18, 4097); Le32(b, 22, 1024); }); },
     false, 0},
};

// Case names become test names, so each must be a unique identifier.
INSTANTIATE_TEST_SUITE_P(Files, BmpHeaders, ::testing::ValuesIn(kBmpCases),
                         [](const ::testing::TestParamInfo<BmpCase>& info) { return std::string(info.param.name); });

TEST_F(DibImageTest, PaletteEntriesAreRead) {
  const Bytes bmp = MakeBmp({5, 3, 8, 16});
  CDibImage image;
  ASSERT_TRUE(image.LoadBmpFromMemory(bmp.data(), bmp.size()));
  // Entry 15 is the last of the 16 the file declares, green 2 x 15; entry 16 lies outside the
  // table and stays zero.
  EXPECT_EQ(image.m_bmi.bmiColors[15].rgbGreen, 30);
  EXPECT_EQ(image.m_bmi.bmiColors[16].rgbGreen, 0);
}

// bfSize - bfOffBits below row size x height: only that many bytes are loaded.
TEST_F(DibImageTest, ShortPixelCountLoadsOnlyThoseBytes) {
  // 36 pixel bytes in all; bfSize 74 leaves 20 after the 54-byte headers.
  Bytes bmp = MakeBmp({4, 3, 24, 0});  // rows of 12 bytes
  Le32(bmp, 2, 54 + 20);
  CDibImage image;
  ASSERT_TRUE(image.LoadBmpFromMemory(bmp.data(), bmp.size()));
  EXPECT_EQ(image.m_bmi.bmiHeader.biSizeImage, 20u);
  const uint8_t* bits = static_cast<const uint8_t*>(image.m_pBits);
  // Byte 19 is the last copied; bytes 20 to 35, up to the end of the 36-byte section, stay zero.
  EXPECT_EQ(bits[19], static_cast<uint8_t>(19 * 7 + 1));
  EXPECT_EQ(bits[20], 0);
  EXPECT_EQ(bits[35], 0);
}

// A BMP kept in a skin package counts its pixel bytes by biSizeImage (0: all rows), and
// the same size limit holds.
TEST_F(DibImageTest, PackagedBmpCountsPixelsBySizeImage) {
  struct Case {
    uint32_t sizeImage, bfSize;
    bool ok;
    DWORD pixelBytes;
  } cases[] = {
      {0, 1, true, 36},     // all rows, whatever bfSize says
      {20, 1, true, 20},
      {1000, 1, true, 36},  // never more than the rows
      {0, 54 + 36, true, 36},
  };
  // bfSize 1 would leave no bytes under kFromFileSize. With kFromSizeImage it is ignored, and the
  // count is min(36, biSizeImage), or 36 for 0.
  for (const Case& c : cases) {
    Bytes bmp = MakeBmp({4, 3, 24, 0});  // rows of 12 bytes
    // Offset 34 is biSizeImage.
    Le32(bmp, 34, c.sizeImage);
    Le32(bmp, 2, c.bfSize);
    BmpView view;
    ASSERT_EQ(ParseBmp(bmp.data(), bmp.size(), &view, BmpPixelBytes::kFromSizeImage) != FALSE, c.ok) << c.sizeImage;
    EXPECT_EQ(view.header.biSizeImage, c.pixelBytes) << c.sizeImage;
    // A 24-bit file has no table, so the pixels start right after the 54 header bytes.
    EXPECT_EQ(view.bits, bmp.data() + 54);
  }
  // One byte short: 54 + 36 exceeds the 89 bytes held.
  Bytes cut = MakeBmp({4, 3, 24, 0});
  cut.resize(cut.size() - 1);
  BmpView view;
  EXPECT_FALSE(ParseBmp(cut.data(), cut.size(), &view, BmpPixelBytes::kFromSizeImage));
  Bytes huge = MakeBmp({1, 1, 32});
  Le32(huge, 18, 16384);
  Le32(huge, 22, 8192);
  // A biSizeImage of 4 would keep the copy tiny, yet the declared 16384 x 8192 still exceeds
  // kMaxBmpPixels.
  Le32(huge, 34, 4);
  EXPECT_FALSE(ParseBmp(huge.data(), huge.size(), &view, BmpPixelBytes::kFromSizeImage));
}

TEST_F(DibImageTest, LoadsBmpFileFromTheDevice) {
  const Bytes bmp = MakeBmp({6, 4, 24, 0});
  WriteHostFile("ResidentFlash/skin/a.bmp", std::string(bmp.begin(), bmp.end()));
  CDibImage image;
  ASSERT_TRUE(image.LoadBmpFile(u"\\ResidentFlash\\skin\\a.bmp"));
  EXPECT_EQ(image.GetWidth(), 6);
  EXPECT_EQ(image.GetHeight(), 4);
  // 6 pixels at 24 bits are 18 bytes padded to 20, so the file's 80 pixel bytes fill the section
  // exactly.
  EXPECT_EQ(std::memcmp(image.m_pBits, bmp.data() + 54, bmp.size() - 54), 0);
  EXPECT_FALSE(image.LoadBmpFile(u"\\ResidentFlash\\skin\\missing.bmp"));
  // The failed open still empties the image, because LoadBmpFile destroys first.
  EXPECT_EQ(image.m_hBitmap, nullptr);

  // 70 bytes declaring 16384x8192 at 32 bits: refused, not made into a 512 MB section.
  Bytes huge = MakeBmp({1, 1, 32});
  Le32(huge, 18, 16384);
  Le32(huge, 22, 8192);
  // 1x1 at 32 bits: 54 header bytes, 3 mask entries of 4 bytes, 4 pixel bytes.
  ASSERT_EQ(huge.size(), 70u);
  WriteHostFile("ResidentFlash/skin/huge.bmp", std::string(huge.begin(), huge.end()));
  EXPECT_FALSE(image.LoadBmpFile(u"\\ResidentFlash\\skin\\huge.bmp"));
  EXPECT_EQ(image.m_hBitmap, nullptr);
}

// ---- Crops ------------------------------------------------------------------------------------

// A 480x272 24-bit picture whose pixel (x, y from the top) is (x & 255, y, x >> 8).
CDibImage::Info Header(int width, int height, int bpp) {
  // All other fields stay zero: no compression, no colour entries, and biSizeImage 0, so Create
  // sizes the pixels from the rows.
  CDibImage::Info info = {};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bpp);
  return info;
}
Bytes Screen(int width, int height) {
  const int row = GetRowBytes(width, 24);
  Bytes px(static_cast<size_t>(row) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Row y from the top sits at memory row height-1-y, with bytes blue, green, red: blue holds
      // x's low byte, green y, red x >> 8.
      uint8_t* p = &px[static_cast<size_t>(height - 1 - y) * row + x * 3];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x >> 8);
    }
  return px;
}

struct CropCase {
  const char* name;
  int width, height;
  RECT crop;
  bool ok;
};

class Crops : public DibImageTest, public ::testing::WithParamInterface<CropCase> {};

// Rows are counted from the top of the picture; a crop must lie inside it.
TEST_P(Crops, CopyTheRectangleOrRefuse) {
  const CropCase& c = GetParam();
  const CDibImage::Info info = Header(c.width, c.height, 24);
  const Bytes px = Screen(c.width, c.height);
  CDibImage image;
  // Create both validates and copies; a refused crop leaves no section.
  const BOOL ok = image.Create(reinterpret_cast<const BITMAPINFO*>(&info), px.data(), &c.crop);
  ASSERT_EQ(ok != FALSE, c.ok);
  if (!ok) {
    EXPECT_EQ(image.m_hBitmap, nullptr);
    return;
  }
  const int w = c.crop.right - c.crop.left, h = c.crop.bottom - c.crop.top;
  ASSERT_EQ(image.GetWidth(), w);
  ASSERT_EQ(image.GetHeight(), h);
  // The crop's own padded row: 100 pixels give 300 bytes, 80 give 240.
  const int row = GetRowBytes(w, 24);
  const uint8_t* bits = static_cast<const uint8_t*>(image.m_pBits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The result is read bottom-up as well, so crop pixel (x, y) must match picture pixel (x +
      // left, y + top).
      const uint8_t* p = bits + static_cast<size_t>(h - 1 - y) * row + x * 3;
      const int sx = x + c.crop.left, sy = y + c.crop.top;
      ASSERT_EQ(p[0], static_cast<uint8_t>(sx));
      ASSERT_EQ(p[1], static_cast<uint8_t>(sy));
      ASSERT_EQ(p[2], static_cast<uint8_t>(sx >> 8));
    }
}

// RightEdgeOfPaddedRows takes the last 3 pixels of 32-byte rows. Whole uses 33-pixel rows of 99
// bytes padded to 100. Empty and Inverted have right at or below left.
const CropCase kCropCases[] = {
    {"Middle", 480, 272, {100, 0, 200, 50}, true},
    {"BottomRightCorner", 480, 272, {400, 200, 480, 272}, true},
    {"RightEdgeOfPaddedRows", 10, 4, {7, 1, 10, 4}, true},
    {"FullWidth", 480, 272, {0, 10, 480, 20}, true},
    {"Whole", 33, 7, {0, 0, 33, 7}, true},
    {"PastTheRight", 480, 272, {400, 0, 481, 10}, false},
    {"PastTheBottom", 480, 272, {0, 200, 10, 273}, false},
    {"NegativeLeft", 480, 272, {-1, 0, 10, 10}, false},
    {"NegativeTop", 480, 272, {0, -5, 10, 10}, false},
    {"Empty", 480, 272, {10, 10, 10, 20}, false},
    {"Inverted", 480, 272, {20, 10, 10, 20}, false},
};

INSTANTIATE_TEST_SUITE_P(Rectangles, Crops, ::testing::ValuesIn(kCropCases),
                         [](const ::testing::TestParamInfo<CropCase>& info) { return std::string(info.param.name); });

// Sub-byte pixels: only crops that start on a byte boundary can be copied.
TEST_F(DibImageTest, CropOfFourBitPictureNeedsByteAlignedLeft) {
  CDibImage::Info info = Header(16, 4, 4);
  // 16 pixels at 4 bits make 8-byte rows, every byte 0x12.
  Bytes px(static_cast<size_t>(GetRowBytes(16, 4)) * 4, 0x12);
  CDibImage image;
  RECT odd = {1, 0, 5, 4};
  // A left of 1 starts at bit 4 of byte 0; a left of 2 starts at byte 1.
  EXPECT_FALSE(image.Create(reinterpret_cast<const BITMAPINFO*>(&info), px.data(), &odd));
  RECT even = {2, 0, 6, 4};
  ASSERT_TRUE(image.Create(reinterpret_cast<const BITMAPINFO*>(&info), px.data(), &even));
  EXPECT_EQ(static_cast<const uint8_t*>(image.m_pBits)[0], 0x12);
}

// ---- Palette and copies ---------------------------------------------------------------------------

TEST_F(DibImageTest, SetPaletteRules) {
  const Bytes bmp = MakeBmp({4, 2, 8, 0});
  CDibImage image;
  ASSERT_TRUE(image.LoadBmpFromMemory(bmp.data(), bmp.size()));
  // 257 entries, so a count past 256 can be offered.
  std::vector<RGBQUAD> colours(257, RGBQUAD{9, 9, 9, 0});
  EXPECT_FALSE(image.SetPalette(257, colours.data()));
  // Refused calls leave the table as loaded: entry 1 green is 2 x 1.
  EXPECT_EQ(image.m_bmi.bmiColors[1].rgbGreen, 2);  // unchanged
  EXPECT_FALSE(image.SetPalette(0, colours.data()));
  EXPECT_FALSE(image.SetPalette(4, nullptr));
  // Four entries replace 0 to 3, and entries 4 to 255 are cleared.
  EXPECT_TRUE(image.SetPalette(4, colours.data()));
  EXPECT_EQ(image.m_bmi.bmiColors[3].rgbGreen, 9);
  EXPECT_EQ(image.m_bmi.bmiColors[4].rgbGreen, 0);  // the rest cleared

  const Bytes rgb = MakeBmp({4, 2, 24, 0});
  CDibImage noTable;
  ASSERT_TRUE(noTable.LoadBmpFromMemory(rgb.data(), rgb.size()));
  // A 24-bit picture has no table, and an empty image has no section.
  EXPECT_FALSE(noTable.SetPalette(4, colours.data()));
  CDibImage empty;
  EXPECT_FALSE(empty.SetPalette(4, colours.data()));
}

TEST_F(DibImageTest, CopyFromTakesPixelsAndPalette) {
  // 8x4 at 8 bits with clrUsed 16: 16 entries and 32 pixel bytes.
  const Bytes bmp = MakeBmp({8, 4, 8, 16});
  CDibImage source, copy;
  ASSERT_TRUE(source.LoadBmpFromMemory(bmp.data(), bmp.size()));
  ASSERT_TRUE(copy.CopyFrom(source, nullptr));
  EXPECT_EQ(copy.m_nPaletteCount, 16);
  // Entry 5 red is 3 x 5.
  EXPECT_EQ(copy.m_bmi.bmiColors[5].rgbRed, 15);
  EXPECT_EQ(std::memcmp(copy.m_pBits, source.m_pBits, source.m_bmi.bmiHeader.biSizeImage), 0);
  CDibImage empty;
  // An empty source fails and clears the copy as well.
  EXPECT_FALSE(copy.CopyFrom(empty, nullptr));
  EXPECT_EQ(copy.m_hBitmap, nullptr);
}

// ---- Drawing ------------------------------------------------------------------------------------------

// A 32-bit destination in a memory DC, filled with one colour.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
  int width, height;
  Canvas(int w, int h, uint32_t fill) : width(w), height(h) {
    CDibImage::Info info = Header(w, h, 32);
    void* p = nullptr;
    // A DC made from nullptr matches the screen; the DIB section gives At direct access to the
    // pixels.
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    old = SelectObject(dc, bitmap);
    for (int i = 0; i < w * h; ++i) bits[i] = fill;
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  // Bottom-up row lookup; the top byte is masked off so the result compares as 0xRRGGBB.
  uint32_t At(int x, int y) const { return bits[(height - 1 - y) * width + x] & 0xFFFFFF; }
};

// A 4x2 32-bit strip: top row red, magenta, red, magenta; bottom row all blue.
void MakeStrip(CDibImage& image) {
  CDibImage::Info info = Header(4, 2, 32);
  // Little-endian 32-bit pixels hold blue, green, red bytes, so 0xFF0000 is red and 0x0000FF blue.
  // Magenta has equal red and blue, so it also equals SKIN_COLOR_KEY read as a COLORREF.
  const uint32_t px[8] = {0x0000FF, 0x0000FF, 0x0000FF, 0x0000FF,   // bottom row (memory row 0)
                          0xFF0000, 0xFF00FF, 0xFF0000, 0xFF00FF};  // top row
  ASSERT_TRUE(image.Create(reinterpret_cast<const BITMAPINFO*>(&info), px, nullptr));
}

TEST_F(DibImageTest, KeyedDrawLeavesKeyPixelsTransparent) {
  CDibImage strip;
  MakeStrip(strip);
  strip.m_bColorKey = TRUE;
  Canvas canvas(8, 4, 0x00FF00);
  // The strip's top row lands on canvas row 1 from column 2, and its bottom row on row 2.
  ASSERT_TRUE(strip.Draw(canvas.dc, 2, 1));
  EXPECT_EQ(canvas.At(2, 1), 0xFF0000u);
  EXPECT_EQ(canvas.At(3, 1), 0x00FF00u);  // magenta: the destination shows through
  EXPECT_EQ(canvas.At(4, 1), 0xFF0000u);
  EXPECT_EQ(canvas.At(5, 1), 0x00FF00u);
  EXPECT_EQ(canvas.At(3, 2), 0x0000FFu);
  EXPECT_EQ(canvas.At(1, 1), 0x00FF00u);
  EXPECT_EQ(strip.m_hMemDC, nullptr);  // the memory DC lives for one call only
}

// The MFC form: key pixels of the source rectangle keep the destination.
TEST_F(DibImageTest, DrawTransparentThroughDeviceContextObjects) {
  CDibImage strip;
  MakeStrip(strip);
  Canvas canvas(8, 4, 0x00FF00);
  HDC mem = strip.GetMemoryDC(canvas.dc);
  ASSERT_NE(mem, nullptr);
  CDC* dst = CDC::FromHandle(canvas.dc);
  CDC* src = CDC::FromHandle(mem);
  // Only the first two pixels of the strip's top row are copied: red, then magenta.
  EXPECT_TRUE(strip.DrawTransparent(dst, 0, 0, 2, 1, src, 0, 0, SKIN_COLOR_KEY));
  strip.ReleaseMemoryDC();
  EXPECT_EQ(canvas.At(0, 0), 0xFF0000u);
  EXPECT_EQ(canvas.At(1, 0), 0x00FF00u);
  EXPECT_EQ(canvas.At(0, 1), 0x00FF00u);  // outside the rectangle
  EXPECT_FALSE(strip.DrawTransparent(static_cast<CDC*>(nullptr), 0, 0, 2, 1, src, 0, 0, SKIN_COLOR_KEY));
}

TEST_F(DibImageTest, PlainStretchedAndPartDraws) {
  CDibImage strip;
  MakeStrip(strip);
  Canvas plain(8, 4, 0);
  ASSERT_TRUE(strip.Draw(plain.dc, 0, 0));
  EXPECT_EQ(plain.At(1, 0), 0xFF00FFu);  // not keyed: magenta is drawn

  Canvas stretched(8, 4, 0);
  // Doubling both sides maps canvas (x, y) to strip (x / 2, y / 2): (3, 1) reads strip (1, 0),
  // magenta, and (7, 3) reads strip (3, 1), blue.
  ASSERT_TRUE(strip.StretchDraw(stretched.dc, 0, 0, 8, 4));
  EXPECT_EQ(stretched.At(0, 0), 0xFF0000u);
  EXPECT_EQ(stretched.At(3, 1), 0xFF00FFu);
  EXPECT_EQ(stretched.At(7, 3), 0x0000FFu);

  Canvas part(8, 4, 0x123456);
  // Strip columns 1 and 2, rows 0 and 1; canvas column 2 onward is untouched.
  ASSERT_TRUE(strip.DrawPart(part.dc, 1, 0, 3, 2));  // to (0, 0) of the destination
  EXPECT_EQ(part.At(0, 0), 0xFF00FFu);
  EXPECT_EQ(part.At(1, 0), 0xFF0000u);
  EXPECT_EQ(part.At(1, 1), 0x0000FFu);
  EXPECT_EQ(part.At(2, 0), 0x123456u);

  CDibImage empty;
  EXPECT_FALSE(empty.Draw(plain.dc, 0, 0));
  EXPECT_FALSE(empty.StretchDraw(plain.dc, 0, 0, 2, 2));
  EXPECT_FALSE(empty.DrawPart(plain.dc, 0, 0, 2, 2));
}

}  // namespace
