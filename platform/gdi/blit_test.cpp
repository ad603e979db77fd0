// Bitmaps, blits and raster operations as Windows defines them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gdi/gdi.h"
#include "gdi/screen.h"
#include "testing/device_test.h"

namespace {

constexpr COLORREF kMagenta = RGB(255, 0, 255);

// Owns one DIB section selected into its own memory DC; GdiBlit::MakeDib fills in the fields.
struct Dib {
  HBITMAP bitmap = nullptr;
  void* bits = nullptr;
  HDC dc = nullptr;
  HGDIOBJ old = nullptr;
  int stride = 0;
  // The original bitmap goes back into the DC before the DC is deleted, and only then is the DIB
  // deleted, because a bitmap cannot be deleted while it is selected.
  ~Dib() {
    if (dc) {
      SelectObject(dc, old);
      DeleteDC(dc);
    }
    if (bitmap) DeleteObject(bitmap);
  }
};

class GdiBlit : public plat::testing::DeviceTest {
 protected:
  // A DIB section in a memory DC. Palette for up to 8 bits; height < 0 is top-down.
  void MakeDib(Dib& d, int w, int h, int bpp, const std::vector<RGBQUAD>& palette = {}, DWORD compression = BI_RGB,
               const DWORD* masks = nullptr) {
    // Room for a header and a full 256-entry table. BI_BITFIELDS masks are written where the table
    // starts, so a palette and masks are not given together.
    std::vector<std::uint8_t> buf(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* info = reinterpret_cast<BITMAPINFO*>(buf.data());
    info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->bmiHeader.biWidth = w;
    info->bmiHeader.biHeight = h;
    info->bmiHeader.biPlanes = 1;
    info->bmiHeader.biBitCount = static_cast<WORD>(bpp);
    info->bmiHeader.biCompression = compression;
    // biClrUsed tells how many table entries follow; it is 0 when no palette is given.
    info->bmiHeader.biClrUsed = static_cast<DWORD>(palette.size());
    if (!palette.empty()) std::memcpy(buf.data() + sizeof(BITMAPINFOHEADER), palette.data(), palette.size() * 4);
    if (masks) std::memcpy(buf.data() + sizeof(BITMAPINFOHEADER), masks, 12);
    d.bitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &d.bits, nullptr, 0);
    ASSERT_NE(d.bitmap, nullptr);
    d.dc = CreateCompatibleDC(nullptr);
    d.old = SelectObject(d.dc, d.bitmap);
    // The same 4-byte row padding as the library, kept for tests that address the bits directly.
    d.stride = ((w * bpp + 31) / 32) * 4;
  }
  static std::uint8_t* Row24(Dib& d, int h, int y) {  // bottom-up
    // Bottom-up DIBs store the last row first: h = 2, y = 0 is memory row 1.
    return static_cast<std::uint8_t*>(d.bits) + static_cast<size_t>(h - 1 - y) * d.stride;
  }
};

TEST_F(GdiBlit, DibSectionLayoutFollowsTheHeader) {
  // Bottom-up: the first row in memory is the bottom row; rows padded to 4 bytes; zeroed.
  Dib up;
  MakeDib(up, 3, 2, 24);
  // 3 pixels × 3 bytes = 9 bytes, padded to 12.
  EXPECT_EQ(up.stride, 12);
  for (int i = 0; i < up.stride * 2; ++i) ASSERT_EQ(static_cast<std::uint8_t*>(up.bits)[i], 0);
  // 24-bit DIB pixels are stored as blue, green, red, so byte 2 is red.
  static_cast<std::uint8_t*>(up.bits)[2] = 0xFF;  // red of the first pixel in memory
  // Memory row 0 of a 2-row bottom-up DIB is display row 1.
  EXPECT_EQ(GetPixel(up.dc, 0, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(up.dc, 0, 0), RGB(0, 0, 0));

  Dib down;
  MakeDib(down, 3, -2, 24);
  static_cast<std::uint8_t*>(down.bits)[2] = 0xFF;
  // Top-down, memory row 0 is display row 0.
  EXPECT_EQ(GetPixel(down.dc, 0, 0), RGB(255, 0, 0));

  // 16 bits with BI_RGB are 5-5-5; BI_BITFIELDS can make them 5-6-5.
  Dib d555;
  MakeDib(d555, 2, 1, 16);
  // Bits 10 to 14 hold red in 5-5-5, and all of them are set here.
  static_cast<std::uint16_t*>(d555.bits)[0] = 0x7C00;
  EXPECT_EQ(GetPixel(d555.dc, 0, 0), RGB(255, 0, 0));
  const DWORD m565[3] = {0xF800, 0x07E0, 0x001F};
  Dib d565;
  MakeDib(d565, 2, 1, 16, {}, BI_BITFIELDS, m565);
  // Green's six bits, all set, expand to 255.
  static_cast<std::uint16_t*>(d565.bits)[0] = 0x07E0;
  EXPECT_EQ(GetPixel(d565.dc, 0, 0), RGB(0, 255, 0));

  DIBSECTION ds{};
  // GetObject on a DIB section fills the whole DIBSECTION and returns its size.
  ASSERT_EQ(GetObject(up.bitmap, sizeof(ds), &ds), static_cast<int>(sizeof(DIBSECTION)));
  EXPECT_EQ(ds.dsBm.bmBits, up.bits);
  EXPECT_EQ(ds.dsBm.bmWidthBytes, 12);
  EXPECT_EQ(ds.dsBmih.biBitCount, 24);
}

TEST_F(GdiBlit, DamagedBitmapInfoIsRefused) {
  struct Case {
    const char* what;
    LONG w, h;
    WORD bpp;
    DWORD compression;
    DWORD size;
  } cases[] = {
      {"zero width", 0, 4, 24, BI_RGB, 40},       {"negative width", -4, 4, 24, BI_RGB, 40},
      {"zero height", 4, 0, 24, BI_RGB, 40},      {"odd depth", 4, 4, 7, BI_RGB, 40},
      {"compressed", 4, 4, 8, BI_RLE8, 40},       {"24-bit fields", 4, 4, 24, BI_BITFIELDS, 40},
      {"short header", 4, 4, 24, BI_RGB, 12},     {"huge", 60000, 60000, 32, BI_RGB, 40},
      {"zero masks", 4, 4, 16, BI_BITFIELDS, 40},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> buf(sizeof(BITMAPINFOHEADER) + 1024, 0);
    auto* info = reinterpret_cast<BITMAPINFO*>(buf.data());
    // Each header differs from a good one in a single field. The area after the header stays zero,
    // which is what makes the last case's masks zero. "huge" asks for 60000 × 60000 × 4 bytes,
    // about 14.4 billion.
    info->bmiHeader = BITMAPINFOHEADER{c.size, c.w, c.h, 1, c.bpp, c.compression, 0, 0, 0, 0, 0};
    // A non-null sentinel, so the test can see the call clear the bits pointer on refusal.
    void* bits = reinterpret_cast<void*>(1);
    EXPECT_EQ(CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr) << c.what;
    EXPECT_EQ(bits, nullptr) << c.what;
  }
  // A null header is refused too.
  EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, nullptr, nullptr, 0), nullptr);
}

TEST_F(GdiBlit, PaletteDibsDrawThroughTheirColourTables) {
  // RGBQUAD order is blue, green, red, reserved, so entry 0 is red; want lists the same colours as
  // COLORREFs.
  const std::vector<RGBQUAD> pal = {{0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}, {0, 255, 255, 0}};
  const COLORREF want[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 0)};
  Dib dst;
  MakeDib(dst, 8, 1, 24);
  for (int bpp : {1, 4, 8}) {
    SCOPED_TRACE(bpp);
    Dib src;
    // A 1-bit DIB gets the first two colours, and 4 and 8 bits get all four.
    std::vector<RGBQUAD> p(pal.begin(), pal.begin() + (bpp == 1 ? 2 : 4));
    MakeDib(src, 8, 1, bpp, p);
    int n = bpp == 1 ? 2 : 4;
    auto* row = static_cast<std::uint8_t*>(src.bits);
    for (int x = 0; x < 8; ++x) {
      int v = x % n;
      // 1-bit rows are most significant bit first: x = 0 is bit 7.
      if (bpp == 1) row[0] |= static_cast<std::uint8_t>(v << (7 - x));
      // 4-bit rows hold even x in the high nibble and odd x in the low nibble.
      if (bpp == 4) row[x / 2] |= static_cast<std::uint8_t>(v << ((x & 1) ? 0 : 4));
      if (bpp == 8) row[x] = static_cast<std::uint8_t>(v);
    }
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 8, 1, src.dc, 0, 0, SRCCOPY));
    for (int x = 0; x < 8; ++x) EXPECT_EQ(GetPixel(dst.dc, x, 0), want[x % n]) << "x=" << x;
    // The table was copied at creation: the caller's copy no longer matters, SetDIBColorTable does.
    RGBQUAD white{255, 255, 255, 0};
    // Entry 0 becomes white, so pixels with index 0, including x = 0, now draw white.
    EXPECT_EQ(SetDIBColorTable(src.dc, 0, 1, &white), 1u);
    BitBlt(dst.dc, 0, 0, 8, 1, src.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(255, 255, 255));
  }
}

// Colour -> monochrome by the source DC's background colour; monochrome -> colour by the
// destination DC's text (0) and background (1) colours.
TEST_F(GdiBlit, ColourAndMonochromeConversions) {
  Dib colour;
  MakeDib(colour, 4, 1, 24);
  HDC monoDc = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateBitmap(4, 1, 1, 1, nullptr);
  HGDIOBJ oldMono = SelectObject(monoDc, mono);
  // The last colour is one step of red away from magenta, so the match must be exact.
  const COLORREF px[4] = {kMagenta, RGB(0, 0, 0), RGB(255, 255, 255), RGB(254, 0, 255)};
  for (int x = 0; x < 4; ++x) SetPixel(colour.dc, x, 0, px[x]);

  struct Case {
    COLORREF srcBk;
    int want[4];
  } cases[] = {
      {kMagenta, {1, 0, 0, 0}},
      {RGB(255, 255, 255), {0, 0, 1, 0}},
      {RGB(0, 0, 0), {0, 1, 0, 0}},
  };
  // Only pixels equal to the source DC's background colour become white (1).
  for (const Case& c : cases) {
    SetBkColor(colour.dc, c.srcBk);
    ASSERT_TRUE(BitBlt(monoDc, 0, 0, 4, 1, colour.dc, 0, 0, SRCCOPY));
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(GetPixel(monoDc, x, 0), c.want[x] ? RGB(255, 255, 255) : RGB(0, 0, 0))
          << "bk " << std::hex << c.srcBk << " x " << x;
  }
  // Back to colour: the destination's colours decide, the source DC's do not.
  SetBkColor(colour.dc, kMagenta);
  // The magenta rule leaves the mono bitmap as 1 0 0 0 again.
  BitBlt(monoDc, 0, 0, 4, 1, colour.dc, 0, 0, SRCCOPY);  // 1 0 0 0
  SetTextColor(colour.dc, RGB(0, 0, 255));
  SetBkColor(colour.dc, RGB(0, 255, 0));
  SetTextColor(monoDc, RGB(255, 0, 0));
  // The colour DC is now the destination: its background (green) is used for 1 and its text colour
  // (blue) for 0; monoDc's red text colour plays no part.
  ASSERT_TRUE(BitBlt(colour.dc, 0, 0, 4, 1, monoDc, 0, 0, SRCCOPY));
  EXPECT_EQ(GetPixel(colour.dc, 0, 0), RGB(0, 255, 0));
  EXPECT_EQ(GetPixel(colour.dc, 1, 0), RGB(0, 0, 255));
  SelectObject(monoDc, oldMono);
  DeleteObject(mono);
  DeleteDC(monoDc);
}

// The transparent-picture idiom: a mask from a magenta-keyed strip, SRCAND of the mask
// into the destination, the strip with its key blacked out SRCPAINTed over it.
TEST_F(GdiBlit, MaskPairShowsTheDestinationExactlyWhereTheStripIsMagenta) {
  const int w = 16, h = 8;
  Dib strip;
  MakeDib(strip, w, h, 24);
  // Magenta wherever x + y is a multiple of 3 and in the two leftmost columns; elsewhere a colour
  // that varies with position.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      SetPixel(strip.dc, x, y, ((x + y) % 3 == 0 || x < 2) ? kMagenta : RGB(10 * x, 20 * y, 200));
  // The screen-format destination with a pattern to see through.
  HDC screen = plat::gdi::CreateScreenDC(POINT{0, 0}, {RECT{0, 0, 480, 272}});
  HDC dst = CreateCompatibleDC(screen);
  HBITMAP dstBm = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ oldDst = SelectObject(dst, dstBm);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) SetPixel(dst, x, y, (x ^ y) & 1 ? RGB(0, 128, 0) : RGB(255, 255, 0));
  std::vector<COLORREF> before;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) before.push_back(GetPixel(dst, x, y));

  HDC maskDc = CreateCompatibleDC(nullptr);
  HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
  HGDIOBJ oldMask = SelectObject(maskDc, mask);
  SetBkColor(strip.dc, kMagenta);
  // With the source background magenta, the mask has 1 exactly at the key pixels.
  BitBlt(maskDc, 0, 0, w, h, strip.dc, 0, 0, SRCCOPY);
  // Black out the key in the strip: mask 1 -> background (black), 0 -> text (white).
  SetBkColor(strip.dc, RGB(0, 0, 0));
  SetTextColor(strip.dc, RGB(255, 255, 255));
  // The mask goes into colour by the strip DC's colours, 1 as black and 0 as white; ANDing leaves
  // key pixels black and the others unchanged.
  BitBlt(strip.dc, 0, 0, w, h, maskDc, 0, 0, SRCAND);
  // dst keeps the default colours, black text and a white background: mask 1 becomes white and
  // keeps the destination, mask 0 becomes black and clears it.
  ASSERT_TRUE(BitBlt(dst, 0, 0, w, h, maskDc, 0, 0, SRCAND));
  // ORing the blacked-out strip leaves key pixels as they were and puts the strip's colours onto
  // the cleared ones.
  ASSERT_TRUE(BitBlt(dst, 0, 0, w, h, strip.dc, 0, 0, SRCPAINT));

  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      bool key = (x + y) % 3 == 0 || x < 2;
      COLORREF want = key ? before[static_cast<size_t>(y * w + x)] : GetPixel(strip.dc, x, y);
      // The strip's colours arrive in 5-6-5.
      COLORREF got = GetPixel(dst, x, y);
      if (key) {
        EXPECT_EQ(got, want) << x << "," << y;
      } else {
        // 5-6-5 keeps 5, 6 and 5 bits, so red and blue can lose up to 7 and green up to 3; the
        // tolerances of 8 and 4 cover that.
        EXPECT_NEAR(GetRValue(got), GetRValue(want), 8) << x << "," << y;
        EXPECT_NEAR(GetGValue(got), GetGValue(want), 4) << x << "," << y;
        EXPECT_NEAR(GetBValue(got), GetBValue(want), 8) << x << "," << y;
      }
    }
  SelectObject(maskDc, oldMask);
  DeleteObject(mask);
  DeleteDC(maskDc);
  SelectObject(dst, oldDst);
  DeleteObject(dstBm);
  DeleteDC(dst);
  plat::gdi::DeleteScreenDC(screen);
}

// Every blit a repaint is made of lands on a 5-6-5 bitmap as the pixel rule says: the
// source pixel in 5-6-5 (a monochrome one as the destination's text or background
// colour), combined bit by bit with the destination by the ROP. Odd widths, source
// columns off a byte boundary and a clip that splits each row in two reach every part
// of a row; two ROPs outside copy, AND, OR and XOR check the rule itself.
TEST_F(GdiBlit, BlitsOntoTheScreenFormatFollowThePixelRule) {
  const int sw = 48, sh = 6, dw = 64, dh = 8;
  const DWORD masks565[3] = {0xF800, 0x07E0, 0x001F};
  // Truncates each channel, just as the 888 to 5-6-5 conversion does.
  auto to565 = [](COLORREF c) {
    return static_cast<std::uint16_t>(((GetRValue(c) >> 3) << 11) | ((GetGValue(c) >> 2) << 5) | (GetBValue(c) >> 3));
  };
  std::uint32_t seed = 12345;
  // A fixed-seed linear congruential generator: the same pseudo-random bytes on every run, taken
  // from bits 16 to 23 of the state.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<std::uint8_t>(seed >> 16); };

  Dib rgb24, rgb32, rgb565, bits1, dst;
  MakeDib(rgb24, sw, sh, 24);
  MakeDib(rgb32, sw, sh, 32);  // the unused top byte is filled too
  MakeDib(rgb565, sw, sh, 16, {}, BI_BITFIELDS, masks565);
  // Two palette colours unlike the DC colours, so a 1-bit palette source must draw through its
  // table and not by the monochrome rule.
  MakeDib(bits1, sw, sh, 1, {{30, 10, 200, 0}, {90, 250, 5, 0}});
  for (Dib* d : {&rgb24, &rgb32, &rgb565, &bits1})
    for (int i = 0; i < d->stride * sh; ++i) static_cast<std::uint8_t*>(d->bits)[i] = next();
  HDC monoDc = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateBitmap(sw, sh, 1, 1, nullptr);
  HGDIOBJ oldMono = SelectObject(monoDc, mono);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) SetPixel(monoDc, x, y, next() & 1 ? RGB(255, 255, 255) : RGB(0, 0, 0));

  MakeDib(dst, dw, dh, 16, {}, BI_BITFIELDS, masks565);
  const COLORREF text = RGB(18, 200, 77), back = RGB(240, 33, 129);
  SetTextColor(dst.dc, text);
  SetBkColor(dst.dc, back);
  // Excluding columns 20..22 leaves two clip rectangles, and each blit row is split across them.
  ASSERT_EQ(ExcludeClipRect(dst.dc, 20, 0, 23, dh), COMPLEXREGION);
  // Pixel (x, y) of the bottom-up destination, read directly so the check does not rest on
  // GetPixel for dst.
  auto dstPixel = [&](int x, int y) -> std::uint16_t& {
    return reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(dst.bits) + (dh - 1 - y) * dst.stride)[x];
  };

  struct Source {
    const char* name;
    HDC dc;
  } sources[] = {{"24-bit", rgb24.dc}, {"32-bit", rgb32.dc}, {"5-6-5", rgb565.dc}, {"monochrome", monoDc},
                 {"1-bit palette", bits1.dc}};
  const DWORD rops[] = {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT, MERGEPAINT, NOTSRCCOPY};
  // w = 37 is odd and, starting at x = 2, runs across the excluded columns; sx values of 3 and 11
  // start off byte boundaries for 1-bit sources.
  const int x = 2, y = 2, w = 37, h = 4, sy = 1;
  for (const Source& src : sources)
    for (DWORD rop : rops)
      for (int sx : {0, 3, 8, 11}) {
        for (int yy = 0; yy < dh; ++yy)
          for (int xx = 0; xx < dw; ++xx) dstPixel(xx, yy) = static_cast<std::uint16_t>(next() << 8 | next());
        std::vector<std::uint16_t> before;
        for (int yy = 0; yy < dh; ++yy)
          for (int xx = 0; xx < dw; ++xx) before.push_back(dstPixel(xx, yy));
        ASSERT_TRUE(BitBlt(dst.dc, x, y, w, h, src.dc, sx, sy, rop));
        for (int yy = 0; yy < dh; ++yy)
          for (int xx = 0; xx < dw; ++xx) {
            // Pixels outside the rectangle or in the excluded columns must stay exactly as they
            // were.
            std::uint16_t d = before[static_cast<size_t>(yy * dw + xx)], want = d;
            bool drawn = xx >= x && xx < x + w && yy >= y && yy < y + h && !(xx >= 20 && xx < 23);
            if (drawn) {
              COLORREF c = GetPixel(src.dc, sx + xx - x, sy + yy - y);
              if (src.dc == monoDc) c = c == RGB(255, 255, 255) ? back : text;
              std::uint16_t s = to565(c);
              want = 0;
              for (int bit = 0; bit < 16; ++bit) {
                // Only S and D form the index: none of these six ROPs depends on the pattern, so
                // the P = 0 half of the ROP byte, bits 16 to 19, is used.
                int idx = (((s >> bit) & 1) << 1) | ((d >> bit) & 1);
                want |= static_cast<std::uint16_t>(((rop >> (16 + idx)) & 1) << bit);
              }
            }
            ASSERT_EQ(dstPixel(xx, yy), want) << src.name << " rop " << std::hex << rop << std::dec << " from column "
                                              << sx << " at " << xx << "," << yy;
          }
      }
  SelectObject(monoDc, oldMono);
  DeleteObject(mono);
  DeleteDC(monoDc);
}

TEST_F(GdiBlit, StretchBltSamplesTheNearestSourcePixel) {
  const int sw = 50, sh = 40, dw = 125, dh = 125;
  Dib src, dst;
  MakeDib(src, sw, sh, 24);
  MakeDib(dst, dw, dh, 24);
  for (int y = 0; y < sh; ++y)
    for (int x = 0; x < sw; ++x) SetPixel(src.dc, x, y, RGB(x * 5, y * 6, 77));
  // The copy is 2.5 times wider and 3.125 times taller, so most source pixels appear two or three
  // times.
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, dw, dh, src.dc, 0, 0, sw, sh, SRCCOPY));
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      // The source pixel under the destination pixel's centre.
      int sx = static_cast<int>((x + 0.5) * sw / dw), sy = static_cast<int>((y + 0.5) * sh / dh);
      ASSERT_EQ(GetPixel(dst.dc, x, y), RGB(sx * 5, sy * 6, 77)) << x << "," << y;
    }
  // A negative source width mirrors.
  ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, sw, 1, src.dc, sw - 1, 0, -sw, 1, SRCCOPY));
  // Origin sw − 1 with extent −sw covers columns 0..49 mirrored, so destination column 0 takes
  // source column 49.
  EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB((sw - 1) * 5, 0, 77));
}

// Every ternary ROP against its truth table, on 32-bit pixels, with a brush, source and
// destination whose bits cover all eight combinations.
TEST_F(GdiBlit, AllTernaryRopsFollowTheirTruthTables) {
  Dib src, dst;
  MakeDib(src, 4, 1, 32);
  MakeDib(dst, 4, 1, 32);
  // Per byte, P = 0xF0, S = 0xCC and D = 0xAA place each combination of the three bits at the bit
  // index equal to that combination, so pixel 0 comes out as the ROP byte in every channel. The
  // other pixels add irregular, all-ones and all-zeros values.
  const std::uint32_t p = 0xF0F0F0, s[4] = {0xCCCCCC, 0x123456, 0xFFFFFF, 0x000000},
                      d[4] = {0xAAAAAA, 0x654321, 0x00FF00, 0xFFFFFF};
  // The same byte in every channel, so the brush pixel is 0xF0F0F0 in either channel order.
  HBRUSH brush = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
  HGDIOBJ oldBrush = SelectObject(dst.dc, brush);
  for (int rop = 0; rop < 256; ++rop) {
    auto* sp = static_cast<std::uint32_t*>(src.bits);
    auto* dp = static_cast<std::uint32_t*>(dst.bits);
    for (int i = 0; i < 4; ++i) {
      sp[i] = s[i];
      dp[i] = d[i];
    }
    // The ROP3 byte sits in bits 16 to 23, and the low word stays 0.
    DWORD code = static_cast<DWORD>(rop) << 16;
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 1, src.dc, 0, 0, code));
    for (int i = 0; i < 4; ++i) {
      std::uint32_t want = 0;
      for (int bit = 0; bit < 24; ++bit) {
        int idx = (((p >> bit) & 1) << 2) | (((s[i] >> bit) & 1) << 1) | ((d[i] >> bit) & 1);
        want |= static_cast<std::uint32_t>((rop >> idx) & 1) << bit;
      }
      // Only 24 bits carry colour, so the top byte is not compared.
      ASSERT_EQ(dp[i] & 0xFFFFFF, want) << "rop " << std::hex << rop << " pixel " << i;
    }
  }
  SelectObject(dst.dc, oldBrush);
  DeleteObject(brush);
}

TEST_F(GdiBlit, SourceAndDestinationAreClipped) {
  Dib src, dst;
  MakeDib(src, 4, 4, 24);
  MakeDib(dst, 10, 10, 24);
  RECT all{0, 0, 10, 10};
  HBRUSH grey = CreateSolidBrush(RGB(50, 50, 50));
  FillRect(dst.dc, &all, grey);
  RECT s{0, 0, 4, 4};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(src.dc, &s, red);
  // Source columns -2..5 of a 4-wide picture: only 0..3 arrive, at 2..5.
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 8, 1, src.dc, -2, 0, SRCCOPY));
  // Columns 0 and 1 map to source −2 and −1 and are trimmed; columns 6 and 7 map past the 4-wide
  // source.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(GetPixel(dst.dc, x, 0), x >= 2 && x < 6 ? RGB(255, 0, 0) : RGB(50, 50, 50)) << x;
  // Destination clip in logical units.
  EXPECT_EQ(IntersectClipRect(dst.dc, 3, 3, 5, 5), SIMPLEREGION);
  RECT box;
  // The clip box is in logical units, with the right and bottom edges exclusive.
  EXPECT_EQ(GetClipBox(dst.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 3);
  EXPECT_EQ(box.bottom, 5);
  // Of the 4 × 4 destination at (2, 2), only (3..4, 3..4) lies inside the clip.
  BitBlt(dst.dc, 2, 2, 4, 4, src.dc, 0, 0, SRCCOPY);
  SelectClipRgn(dst.dc, nullptr);
  EXPECT_EQ(GetPixel(dst.dc, 2, 2), RGB(50, 50, 50));
  EXPECT_EQ(GetPixel(dst.dc, 3, 3), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dst.dc, 5, 5), RGB(50, 50, 50));
  // Excluding everything leaves an empty clip, and GetPixel then fails as well, because it reads
  // only visible pixels.
  EXPECT_EQ(ExcludeClipRect(dst.dc, 0, 0, 10, 10), NULLREGION);
  EXPECT_EQ(GetClipBox(dst.dc, &box), NULLREGION);
  EXPECT_EQ(GetPixel(dst.dc, 3, 3), CLR_INVALID);
  DeleteObject(grey);
  DeleteObject(red);
}

TEST_F(GdiBlit, GetPixelAnswersOnlyInsideASelectedBitmap) {
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);  // nothing but the default bitmap
  HBITMAP bm = CreateCompatibleBitmap(dc, 4, 4);  // monochrome, like the DC's bitmap
  BITMAP info{};
  GetObject(bm, sizeof(info), &info);
  EXPECT_EQ(info.bmBitsPixel, 1);
  HGDIOBJ old = SelectObject(dc, bm);
  // A new bitmap starts out all zero, which is black.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
  // Column 4 is one past the 4-pixel width.
  EXPECT_EQ(GetPixel(dc, 4, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(dc, -1, 0), CLR_INVALID);
  // A bitmap is in one DC at a time, and is not deleted while selected.
  HDC other = CreateCompatibleDC(nullptr);
  // Selecting a bitmap that is already selected in dc fails and returns null.
  EXPECT_EQ(SelectObject(other, bm), nullptr);
  EXPECT_FALSE(DeleteObject(bm));
  EXPECT_EQ(SelectObject(dc, old), bm);
  // Once deselected, the bitmap can be deleted, and its handle then has no type.
  EXPECT_TRUE(DeleteObject(bm));
  EXPECT_EQ(GetObjectType(bm), 0u);
  DeleteDC(other);
  DeleteDC(dc);
}

TEST_F(GdiBlit, TransparentBltSkipsTheKeyColour) {
  Dib src, dst;
  MakeDib(src, 4, 1, 24);
  MakeDib(dst, 8, 2, 24);
  SetPixel(src.dc, 0, 0, kMagenta);
  SetPixel(src.dc, 1, 0, RGB(1, 2, 3));
  SetPixel(src.dc, 2, 0, kMagenta);
  SetPixel(src.dc, 3, 0, RGB(255, 0, 254));
  RECT all{0, 0, 8, 2};
  HBRUSH bg = CreateSolidBrush(RGB(9, 9, 9));
  FillRect(dst.dc, &all, bg);
  // 4 × 1 is stretched to 8 × 2, so each source pixel covers a 2 × 2 block.
  ASSERT_TRUE(TransparentBlt(dst.dc, 0, 0, 8, 2, src.dc, 0, 0, 4, 1, kMagenta));
  // Magenta columns show the 9, 9, 9 fill; RGB(255, 0, 254) is not the key, so it is drawn.
  const COLORREF want[8] = {RGB(9, 9, 9), RGB(9, 9, 9), RGB(1, 2, 3),   RGB(1, 2, 3),
                            RGB(9, 9, 9), RGB(9, 9, 9), RGB(255, 0, 254), RGB(255, 0, 254)};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(GetPixel(dst.dc, x, y), want[x]) << x << "," << y;
  DeleteObject(bg);
}

TEST_F(GdiBlit, SelectionAndSavedStates) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBRUSH a = CreateSolidBrush(RGB(1, 1, 1)), b = CreateSolidBrush(RGB(2, 2, 2));
  HGDIOBJ stock = SelectObject(dc, a);
  // A new DC's brush is the white stock brush, which the first selection returns.
  EXPECT_EQ(stock, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), a);
  int level = SaveDC(dc);
  EXPECT_EQ(level, 1);
  SetTextColor(dc, RGB(9, 9, 9));
  SelectObject(dc, b);
  EXPECT_EQ(SaveDC(dc), 2);
  SetBkMode(dc, TRANSPARENT);
  // With two saves, −2 restores the first one: brush a, the default text colour and the default
  // background mode.
  EXPECT_TRUE(RestoreDC(dc, -2));  // relative: back to the first save
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BRUSH), a);
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkMode(dc), OPAQUE);
  // Restoring to save 1 removed that save as well, so no saved state remains.
  EXPECT_FALSE(RestoreDC(dc, -1));  // nothing saved any more
  // A selected brush may be deleted; it goes when deselected.
  EXPECT_TRUE(DeleteObject(a));
  // Deselecting the deleted brush returns its handle and then destroys it.
  EXPECT_EQ(SelectObject(dc, stock), a);
  EXPECT_EQ(GetObjectType(a), 0u);
  EXPECT_TRUE(DeleteObject(b));
  // Deleting a stock object reports success but leaves the object alive.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));  // stock objects stay
  EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
  DeleteDC(dc);
  EXPECT_FALSE(DeleteDC(dc));
}

TEST_F(GdiBlit, ScreenDcsDrawOnlyInTheirVisibleRegion) {
  auto& screen = plat::gdi::Screen::Current();
  EXPECT_EQ(screen.width(), 480);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 480);
  EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 96);
  auto gen = screen.generation();
  // A window at (100, 50) whose right half is covered.
  HDC dc = plat::gdi::CreateScreenDC(POINT{100, 50}, {RECT{100, 50, 120, 70}});
  RECT r{0, 0, 40, 20};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  // The 40 × 20 fill meets a visible region only 20 pixels wide, so columns 120 and beyond stay
  // black.
  FillRect(dc, &r, red);
  EXPECT_GT(screen.generation(), gen);
  EXPECT_EQ(screen.GetPixel(100, 50), RGB(255, 0, 0));
  EXPECT_EQ(screen.GetPixel(119, 69), RGB(255, 0, 0));
  EXPECT_EQ(screen.GetPixel(120, 50), RGB(0, 0, 0));
  RECT box;
  EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
  // The clip box is in window coordinates: 120 − 100 = 20.
  EXPECT_EQ(box.right, 20);
  // Window point (0, 0) is screen point (100, 50).
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  plat::gdi::DeleteScreenDC(dc);
  DeleteObject(red);
  EXPECT_TRUE(screen.WritePng(plat::testing::OutputDir() + "/gdi_screen_clip.png"));
  // A path into a missing folder makes WritePng fail.
  EXPECT_FALSE(screen.WritePng("/nonexistent-folder/x.png"));
}

}  // namespace
