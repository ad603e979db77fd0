/*
 * Checks the cover decoders against fixture files. JPEGs go through LoadJpegFromMemory for the
 * reduced size, the bottom-up row order, the 0x00RRGGBB pixel form, grey, progressive and failing
 * input. PNGs go through LoadPngFromMemory and DecodePngFromMemory for each colour type and depth,
 * gamma, failures and the size-only pass. JPEG pixels are compared with the test utility's Decode
 * of the same file, and PNG pixels with the fixture generator's formulas. Pixel32 and Pixel24 read
 * a pixel by its row from the top, undoing the bottom-up layout.
 */
#include "cover_art.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "jpeg_test_util.h"
#include "testing/device_test.h"

using namespace jpeg_test;

namespace {

class CoverArtTest : public plat::testing::DeviceTest {};

// Reads all four bytes, the reserved one included, so a nonzero top byte makes a comparison fail.
uint32_t Pixel32(const CDibImage& image, int x, int yFromTop) {
  const int h = image.GetHeight();
  const uint8_t* bits = static_cast<const uint8_t*>(image.m_pBits);
  const uint8_t* p = bits + static_cast<size_t>(h - 1 - yFromTop) * GetRowBytes(image.GetWidth(), 32) + x * 4;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

BOOL LoadJpeg(CDibImage& image, const Bytes& data, int target) {
  return image.LoadJpegFromMemory(data.data(), static_cast<int>(data.size()), target);
}

// ---- JPEG -------------------------------------------------------------------------------------

struct SizeCase {
  const char* file;
  int target, width, height;
};

class JpegCoverSizes : public CoverArtTest, public ::testing::WithParamInterface<SizeCase> {};

// Only the width decides the factor, and only 4:2:2 and 4:2:0 pictures are reduced.
TEST_P(JpegCoverSizes, GiveA32BitBottomUpDibOfTheReducedSize) {
  CDibImage image;
  ASSERT_TRUE(LoadJpeg(image, ReadFixture(GetParam().file), GetParam().target));
  const BITMAPINFOHEADER& h = image.m_bmi.bmiHeader;
  EXPECT_EQ(h.biWidth, GetParam().width);
  EXPECT_EQ(h.biHeight, GetParam().height);
  EXPECT_EQ(h.biBitCount, 32);
  EXPECT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
  EXPECT_EQ(h.biSizeImage, static_cast<DWORD>(GetRowBytes(h.biWidth, 32) * h.biHeight));
}

// How the factors come out: 600 at 120 gives 4 (150 wide), s420's 200 at 120 gives 1, s422 at 50
// gives 4 (50 wide), and a target of 0 gives 1. s440 at 25 would get 8, but it is neither 4:2:2
// nor 4:2:0, so it stays 200; cover600_444 likewise stays 600.
INSTANTIATE_TEST_SUITE_P(Covers, JpegCoverSizes,
                         ::testing::Values(SizeCase{"cover600.jpg", 120, 150, 150},
                                           SizeCase{"wide960.jpg", 120, 120, 67},
                                           SizeCase{"cover600_444.jpg", 120, 600, 600},
                                           SizeCase{"s420.jpg", 120, 200, 200},
                                           SizeCase{"s422.jpg", 50, 50, 50},
                                           SizeCase{"s420.jpg", 0, 200, 200},
                                           SizeCase{"s440.jpg", 25, 200, 200}));

// The top row of the picture is the last row in memory; pixels are 0x00RRGGBB.
TEST_F(CoverArtTest, JpegRowsGoBottomUpAsRgbWords) {
  const Bytes jpg = ReadFixture("cover600.jpg");
  // Decoded at factor 4, the factor a 600-wide picture shown 120 wide gets, so its rows line up
  // with the bitmap pixel for pixel.
  const Decoded reduced = Decode(jpg, 4);
  ASSERT_EQ(reduced.error, 0);
  CDibImage image;
  ASSERT_TRUE(LoadJpeg(image, jpg, 120));
  for (int y : {0, 1, 77, 149})
    for (int x : {0, 5, 149}) {
      // The reference rows are read as 4 bytes a pixel, red, green and blue first.
      const uint8_t* rgb = &reduced.rows[y][x * 4];
      EXPECT_EQ(Pixel32(image, x, y), static_cast<uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2])) << x << "," << y;
    }
}

TEST_F(CoverArtTest, GreyJpegGivesGreyPixels) {
  const Bytes jpg = ReadFixture("grey.jpg");
  const Decoded d = Decode(jpg);
  CDibImage image;
  ASSERT_TRUE(LoadJpeg(image, jpg, 120));
  // 200 shown at 120 gives factor 1, so the grey picture keeps its width.
  ASSERT_EQ(image.GetWidth(), 200);
  // The reference row has one byte a pixel, which must be replicated into all three channels.
  for (int x : {0, 100, 199}) EXPECT_EQ(Pixel32(image, x, 10), d.rows[10][x] * 0x010101u);
}

TEST_F(CoverArtTest, ProgressiveCoverEqualsItsBaseline) {
  CDibImage a, b;
  // The same 4:2:0 picture in progressive form must give a byte-identical bitmap.
  ASSERT_TRUE(LoadJpeg(a, ReadFixture("tran_prog420.jpg"), 120));
  ASSERT_TRUE(LoadJpeg(b, ReadFixture("s420.jpg"), 120));
  ASSERT_EQ(a.m_bmi.bmiHeader.biSizeImage, b.m_bmi.bmiHeader.biSizeImage);
  EXPECT_EQ(std::memcmp(a.m_pBits, b.m_pBits, a.m_bmi.bmiHeader.biSizeImage), 0);
}

// Renumbers every restart marker by one, so the first restart fails.
Bytes WithShiftedRestarts(const char* file) {
  Bytes d = ReadFixture(file);
  const long sos = FindSegment(d, 0xDA);
  // From just after the start-of-scan marker, each FF Dn becomes FF D(n+1 mod 8), e.g. D7 becomes
  // D0, so the decoder meets a restart number out of sequence.
  for (size_t i = static_cast<size_t>(sos) + 2; i + 1 < d.size(); ++i)
    if (d[i] == 0xFF && d[i + 1] >= 0xD0 && d[i + 1] <= 0xD7) d[i + 1] = static_cast<uint8_t>(0xD0 + ((d[i + 1] - 0xD0 + 1) & 7));
  return d;
}

TEST_F(CoverArtTest, JpegFailures) {
  const struct {
    const char* name;
    Bytes data;
  } cases[] = {
      {"ten bytes", Bytes(10, 0x41)},
      {"arithmetic", ReadFixture("arith.jpg")},
      {"truncated headers", [] {
         Bytes d = ReadFixture("s420.jpg");
         d.resize(100);
         return d;
       }()},
      // The first MCU row already fails: nothing of the picture could be shown.
      {"first row fails", WithShiftedRestarts("rst1_420.jpg")},
  };
  for (const auto& c : cases) {
    CDibImage image;
    EXPECT_FALSE(LoadJpeg(image, c.data, 120)) << c.name;
    // A failed load must leave no bitmap behind.
    EXPECT_EQ(image.m_hBitmap, nullptr) << c.name;
  }
  CDibImage image;
  // No data at all must fail too.
  EXPECT_FALSE(image.LoadJpegFromMemory(nullptr, 0, 120));
}

// An error after the first rows keeps what was decoded.
TEST_F(CoverArtTest, JpegErrorAfterFirstRowsGivesPartialPicture) {
  CDibImage image;
  // A target of 0 keeps the full 203 by 101 size. The shifted restarts fail only after the first
  // rows, so the load still succeeds.
  ASSERT_TRUE(LoadJpeg(image, WithShiftedRestarts("rst2_422.jpg"), 0));
  EXPECT_EQ(image.GetWidth(), 203);
  EXPECT_EQ(image.GetHeight(), 101);
  const Decoded good = Decode(ReadFixture("rst2_422.jpg"));
  const uint8_t* rgb = &good.rows[0][0];
  EXPECT_EQ(Pixel32(image, 0, 0), static_cast<uint32_t>(rgb[0] << 16 | rgb[1] << 8 | rgb[2]));
  // The bottom row lies past where decoding stopped, so it keeps the bitmap's initial content,
  // expected to be zero.
  EXPECT_EQ(Pixel32(image, 0, 100), 0u);  // never written
}

// ---- PNG -----------------------------------------------------------------------------------------

// The generator's pixel formulas (testdata/fixture_gen.cpp).
unsigned Sample16(int x, int y, int c) {
  switch (c) {
    case 0: return static_cast<unsigned>((x * 2039 + y * 13) & 0xFFFF);
    case 1: return static_cast<unsigned>((y * 3001 + 0x1234) & 0xFFFF);
    case 2: return static_cast<unsigned>(((x ^ y) * 977) & 0xFFFF);
    default: return static_cast<unsigned>((x * 500) & 0xFFFF);
  }
}
// Each channel is the high byte of the generator's 16-bit sample, the byte png_set_strip_16 keeps;
// red sits in bits 16 to 23.
uint32_t RgbPixel(int x, int y) { return (Sample16(x, y, 0) >> 8) << 16 | (Sample16(x, y, 1) >> 8) << 8 | Sample16(x, y, 2) >> 8; }
uint32_t PalettePixel(int x, int y) {
  const unsigned i = static_cast<unsigned>((x + y) % 16);
  return (i * 16) << 16 | (255 - i * 8) << 8 | i * 5;
}
// 1-bit grey expands to 0 or 255 in every channel.
uint32_t Grey1Pixel(int x, int y) { return (x + y) % 3 == 0 ? 0xFFFFFF : 0; }
uint32_t Grey8Pixel(int x, int y) { return (Sample16(x, y, 0) >> 8) * 0x010101u; }

uint32_t Pixel24(const CDibImage& image, int x, int yFromTop) {
  const uint8_t* bits = static_cast<const uint8_t*>(image.m_pBits);
  const uint8_t* p =
      bits + static_cast<size_t>(image.GetHeight() - 1 - yFromTop) * GetRowBytes(image.GetWidth(), 24) + x * 3;
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];  // stored blue, green, red
}

struct PngCase {
  const char* file;
  int width, height;
  uint32_t (*pixel)(int x, int y);  // NULL: not checked
};

class PngCovers : public CoverArtTest, public ::testing::WithParamInterface<PngCase> {};

// Every colour type and depth becomes 24-bit BGR, bottom-up, alpha and transparency
// dropped, 16-bit samples cut to their high byte.
TEST_P(PngCovers, Give24BitBgrDibs) {
  const PngCase& c = GetParam();
  const Bytes png = ReadFixture(c.file);
  ASSERT_FALSE(png.empty());
  CDibImage image;
  ASSERT_TRUE(image.LoadPngFromMemory(png.data(), static_cast<int>(png.size())));
  const BITMAPINFOHEADER& h = image.m_bmi.bmiHeader;
  EXPECT_EQ(h.biWidth, c.width);
  EXPECT_EQ(h.biHeight, c.height);
  EXPECT_EQ(h.biBitCount, 24);
  EXPECT_EQ(h.biSizeImage, static_cast<DWORD>(GetRowBytes(c.width, 24) * c.height));
  if (!c.pixel) return;
  for (int y = 0; y < c.height; ++y)
    for (int x = 0; x < c.width; ++x) ASSERT_EQ(Pixel24(image, x, y), c.pixel(x, y)) << c.file << " " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Files, PngCovers,
                         ::testing::Values(PngCase{"rgb8.png", 33, 21, RgbPixel},
                                           PngCase{"rgba16.png", 19, 7, RgbPixel},
                                           PngCase{"palette_trns.png", 23, 9, PalettePixel},
                                           PngCase{"grey1.png", 29, 5, Grey1Pixel},
                                           PngCase{"grey8.png", 15, 11, Grey8Pixel},
                                           PngCase{"greyalpha.png", 13, 6, Grey8Pixel},
                                           PngCase{"interlaced.png", 33, 21, RgbPixel},
                                           PngCase{"gamma.png", 33, 21, nullptr}),
                         [](const ::testing::TestParamInfo<PngCase>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

// A file gamma of 1.0 shown at 2.2 brightens the mid-tones.
TEST_F(CoverArtTest, PngGammaIsApplied) {
  const Bytes png = ReadFixture("gamma.png");
  CDibImage image;
  ASSERT_TRUE(image.LoadPngFromMemory(png.data(), static_cast<int>(png.size())));
  const uint32_t plain = RgbPixel(3, 2);
  const uint32_t corrected = Pixel24(image, 3, 2);
  // Compares green only: a file gamma of 1.0 shown at 2.2 must raise this mid-tone value.
  EXPECT_GT(corrected >> 8 & 0xFF, plain >> 8 & 0xFF);
}

TEST_F(CoverArtTest, PngFailures) {
  const Bytes good = ReadFixture("rgb8.png");
  Bytes badCrc = good;
  // An 8-byte signature, then IHDR's length and type (8 bytes) and its 13 data bytes: this index
  // is the first byte of IHDR's CRC.
  badCrc[8 + 8 + 13] ^= 0xFF;  // IHDR's CRC
  const struct {
    const char* name;
    Bytes data;
    int result;
  } cases[] = {
      {"ten bytes", Bytes(good.begin(), good.begin() + 10), PNG_DECODE_FAILED},
      {"ten bytes of text", Bytes(10, 'x'), PNG_DECODE_NOT_PNG},
      {"shorter than the signature", Bytes(good.begin(), good.begin() + 5), PNG_DECODE_NOT_PNG},
      {"truncated", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)), PNG_DECODE_FAILED},
      {"without its end", Bytes(good.begin(), good.end() - 12), PNG_DECODE_FAILED},
      {"absurd size", ReadFixture("huge.png"), PNG_DECODE_FAILED},
      {"bad CRC", badCrc, PNG_DECODE_FAILED},
  };
  for (const auto& c : cases) {
    // Room for rgb8.png's 33 by 21 pixels, so a decode that goes on to write rows stays inside the
    // buffer.
    Bytes pixels(static_cast<size_t>(GetRowBytes(33, 24)) * 21);
    int w = 0, h = 0;
    EXPECT_EQ(DecodePngFromMemory(c.data.data(), c.data.size(), pixels.data(), &w, &h, TRUE), c.result) << c.name;
    CDibImage image;
    // The two-pass loader must also fail on the same bytes and leave no bitmap.
    EXPECT_FALSE(image.LoadPngFromMemory(c.data.data(), static_cast<int>(c.data.size()))) << c.name;
    EXPECT_EQ(image.m_hBitmap, nullptr) << c.name;
  }
}

TEST_F(CoverArtTest, PngSizeOnlyPass) {
  const Bytes png = ReadFixture("palette_trns.png");
  int w = 0, h = 0;
  // NULL rows ask only for the size, which the palette file's header gives as 23 by 9.
  EXPECT_EQ(DecodePngFromMemory(png.data(), png.size(), nullptr, &w, &h, FALSE), PNG_DECODE_OK);
  EXPECT_EQ(w, 23);
  EXPECT_EQ(h, 9);
}

}  // namespace
