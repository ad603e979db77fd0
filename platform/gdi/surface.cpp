// Pixel formats: reading and writing pixels and rows, colour conversion, raster operations.
#include <cstring>

#include "gdi/gdi_internal.h"

namespace plat::gdi {

namespace {
// Returns 0 for an empty mask, because the builtin is undefined on zero.
int Ctz(DWORD v) { return v ? __builtin_ctz(v) : 0; }
int Pop(DWORD v) { return __builtin_popcount(v); }
// Scales an n-bit field to 8 bits by repeating its high bits (31 -> 255, 0 -> 0).
inline std::uint32_t Expand(std::uint32_t v, int bits) {
  // Fields of 8 bits or more keep their top 8 bits. Smaller fields are shifted up and their bits
  // repeated. For 5 bits and 31: 31 << 3 = 248, then 248 | (248 >> 5) = 255. For 6 bits and 63:
  // 252 | 63 = 255.
  if (bits >= 8) return v >> (bits - 8);
  if (bits <= 0) return 0;
  std::uint32_t r = v << (8 - bits);
  for (int have = bits; have < 8; have += bits) r |= r >> bits;
  return r & 0xFF;
}
}  // namespace

void Surface::Touch() {
  if (screen) screen->Touch();
}

// Stores each channel's mask with its shift (its lowest set bit) and its width (its bit count).
// PixelToColor and Field use them for formats that have no fixed layout.
void SetMasks(Surface& s, DWORD r, DWORD g, DWORD b) {
  DWORD m[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    s.masks[i] = m[i];
    s.shift[i] = Ctz(m[i]);
    s.width3[i] = Pop(m[i]);
  }
}

// A 1-bit surface gets black and white. Other depths get the 16 VGA colours, and 8 bits adds a
// 6x6x6 cube and greys up to 256 entries.
std::vector<RGBQUAD> DefaultPalette(int bpp) {
  std::vector<RGBQUAD> p;
  if (bpp == 1) return {{0, 0, 0, 0}, {255, 255, 255, 0}};
  // The 16 VGA colours, then (8 bits) a 6x6x6 cube and greys.
  static const BYTE vga[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                  {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                  {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                  {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  // RGBQUAD holds blue, green and red in that order, hence the reversed indices.
  for (auto& c : vga) p.push_back({c[2], c[1], c[0], 0});
  // 16 VGA entries plus 216 cube entries make 232. The remaining 24 are greys.
  if (bpp == 8) {
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b)
          p.push_back({static_cast<BYTE>(b * 51), static_cast<BYTE>(g * 51), static_cast<BYTE>(r * 51), 0});
    while (p.size() < 256) {
      // The first grey, at index 232, is 8 and the last, at 255, is 238, in steps of 10.
      BYTE v = static_cast<BYTE>((p.size() - 232) * 10 + 8);
      p.push_back({v, v, v, 0});
    }
  }
  return p;
}

// Rejects zero or oversized dimensions, depths other than 1, 4, 8, 16, 24 and 32, and strides too
// short for a row. A stride of 0 means rows padded to 4 bytes. For example, width 10 at 24 bits is
// 240 bits, which gives (240 + 31) / 32 * 4 = 32 bytes against a minimum of 30. Buffers above 512
// MiB are refused. The pixels start zeroed.
bool InitSurface(Surface& s, int width, int height, int bpp, PixKind kind, int stride, bool bottomUp) {
  if (width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  std::int64_t minStride = (static_cast<std::int64_t>(width) * bpp + 7) / 8;
  if (stride == 0) stride = static_cast<int>(((static_cast<std::int64_t>(width) * bpp + 31) / 32) * 4);
  if (stride < minStride) return false;
  std::int64_t total = static_cast<std::int64_t>(stride) * height;
  if (total > (512ll << 20)) return false;
  s.width = width;
  s.height = height;
  s.bpp = bpp;
  s.stride = stride;
  s.bottomUp = bottomUp;
  s.kind = kind;
  s.storage.assign(static_cast<size_t>(total), 0);
  s.bits = s.storage.data();
  switch (kind) {
    case PixKind::Rgb565: SetMasks(s, 0xF800, 0x07E0, 0x001F); break;
    case PixKind::Rgb555: SetMasks(s, 0x7C00, 0x03E0, 0x001F); break;
    case PixKind::Rgb888: SetMasks(s, 0xFF0000, 0xFF00, 0xFF); break;
    case PixKind::Mono: s.palette = DefaultPalette(1); break;
    default: break;
  }
  return true;
}

// x and y must lie inside the surface, since nothing here checks them. 1-bit pixels run from the
// most significant bit down, and 4-bit pixels put even x in the high nibble. 24-bit pixels are
// stored as bytes B, G, R, which gives a value of 0xRRGGBB.
std::uint32_t ReadPixel(const Surface& s, int x, int y) {
  const std::uint8_t* row = s.Row(y);
  switch (s.bpp) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0xF) : (row[x >> 1] >> 4);
    case 8: return row[x];
    case 16: return reinterpret_cast<const std::uint16_t*>(row)[x];
    case 24: {
      const std::uint8_t* p = row + x * 3;
      return p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
    }
    default: return reinterpret_cast<const std::uint32_t*>(row)[x];
  }
}

// Writes use the same layouts as ReadPixel. 1-bit and 4-bit writes keep the neighbouring pixels in
// the same byte.
void WritePixel(Surface& s, int x, int y, std::uint32_t v) {
  std::uint8_t* row = s.Row(y);
  switch (s.bpp) {
    case 1: {
      std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
      if (v & 1) row[x >> 3] |= bit;
      else row[x >> 3] &= static_cast<std::uint8_t>(~bit);
      break;
    }
    case 4:
      if (x & 1) row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0xF0) | (v & 0xF));
      else row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0x0F) | ((v & 0xF) << 4));
      break;
    case 8: row[x] = static_cast<std::uint8_t>(v); break;
    case 16: reinterpret_cast<std::uint16_t*>(row)[x] = static_cast<std::uint16_t>(v); break;
    case 24: {
      std::uint8_t* p = row + x * 3;
      p[0] = static_cast<std::uint8_t>(v);
      p[1] = static_cast<std::uint8_t>(v >> 8);
      p[2] = static_cast<std::uint8_t>(v >> 16);
      break;
    }
    default: reinterpret_cast<std::uint32_t*>(row)[x] = v; break;
  }
}

// Formats whose pixels are whole bytes copy the row in one pass. 1-bit and 4-bit rows fall back to
// ReadPixel for each pixel.
void ReadRow(const Surface& s, int x, int y, int n, std::uint32_t* out) {
  const std::uint8_t* row = s.Row(y);
  switch (s.bpp) {
    case 8:
      for (int i = 0; i < n; ++i) out[i] = row[x + i];
      return;
    case 16: {
      const std::uint16_t* p = reinterpret_cast<const std::uint16_t*>(row) + x;
      for (int i = 0; i < n; ++i) out[i] = p[i];
      return;
    }
    case 24: {
      const std::uint8_t* p = row + x * 3;
      for (int i = 0; i < n; ++i, p += 3) out[i] = p[0] | (p[1] << 8) | (static_cast<std::uint32_t>(p[2]) << 16);
      return;
    }
    case 32: std::memcpy(out, reinterpret_cast<const std::uint32_t*>(row) + x, n * sizeof(std::uint32_t)); return;
    default:
      for (int i = 0; i < n; ++i) out[i] = ReadPixel(s, x + i, y);
  }
}

void WriteRow(Surface& s, int x, int y, int n, const std::uint32_t* in) {
  std::uint8_t* row = s.Row(y);
  switch (s.bpp) {
    case 8:
      for (int i = 0; i < n; ++i) row[x + i] = static_cast<std::uint8_t>(in[i]);
      return;
    case 16: {
      std::uint16_t* p = reinterpret_cast<std::uint16_t*>(row) + x;
      for (int i = 0; i < n; ++i) p[i] = static_cast<std::uint16_t>(in[i]);
      return;
    }
    case 24: {
      std::uint8_t* p = row + x * 3;
      for (int i = 0; i < n; ++i, p += 3) {
        p[0] = static_cast<std::uint8_t>(in[i]);
        p[1] = static_cast<std::uint8_t>(in[i] >> 8);
        p[2] = static_cast<std::uint8_t>(in[i] >> 16);
      }
      return;
    }
    case 32: std::memcpy(reinterpret_cast<std::uint32_t*>(row) + x, in, n * sizeof(std::uint32_t)); return;
    default:
      for (int i = 0; i < n; ++i) WritePixel(s, x + i, y, in[i]);
  }
}

// A palette index past the end of the palette reads as black. 5-6-5 and other mask formats are
// widened to 8 bits a channel with Expand.
COLORREF PixelToColor(const Surface& s, std::uint32_t v) {
  switch (s.kind) {
    case PixKind::Mono:
    case PixKind::Palette: {
      if (v >= s.palette.size()) return 0;
      const RGBQUAD& q = s.palette[v];
      return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    case PixKind::Rgb565:
      return RGB(Expand((v >> 11) & 31, 5), Expand((v >> 5) & 63, 6), Expand(v & 31, 5));
    case PixKind::Rgb888: return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    default:
      return RGB(Expand((v & s.masks[0]) >> s.shift[0], s.width3[0]), Expand((v & s.masks[1]) >> s.shift[1], s.width3[1]),
                 Expand((v & s.masks[2]) >> s.shift[2], s.width3[2]));
  }
}

namespace {
// Picks the palette entry at the smallest squared RGB distance. On a tie the earlier entry wins,
// and an exact match stops the search.
std::uint32_t Nearest(const std::vector<RGBQUAD>& pal, COLORREF c) {
  int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  std::uint32_t best = 0;
  int bestD = 1 << 30;
  for (size_t i = 0; i < pal.size(); ++i) {
    int dr = pal[i].rgbRed - r, dg = pal[i].rgbGreen - g, db = pal[i].rgbBlue - b;
    int d = dr * dr + dg * dg + db * db;
    if (d < bestD) {
      bestD = d;
      best = static_cast<std::uint32_t>(i);
      if (d == 0) break;
    }
  }
  return best;
}
// Scales an 8-bit channel to the field's width, for example 200 >> 3 = 25 for 5 bits, then moves
// it to the field's position.
inline std::uint32_t Field(std::uint32_t c8, const Surface& s, int i) {
  int w = s.width3[i];
  std::uint32_t v = w >= 8 ? (c8 << (w - 8)) : (c8 >> (8 - w));
  return (v << s.shift[i]) & s.masks[i];
}
}  // namespace

// Clears the top byte, which carries the palette-relative flags.
COLORREF ResolveColor(COLORREF c) {
  // PALETTERGB and PALETTEINDEX forms: the device has no palette, keep the RGB part.
  return c & 0x00FFFFFFu;
}

std::uint32_t ColorToPixel(const Surface& s, COLORREF c) {
  c = ResolveColor(c);
  switch (s.kind) {
    case PixKind::Mono:
    case PixKind::Palette: return Nearest(s.palette, c);
    case PixKind::Rgb565:
      return ((GetRValue(c) >> 3) << 11) | ((GetGValue(c) >> 2) << 5) | (GetBValue(c) >> 3);
    case PixKind::Rgb888:
      return (static_cast<std::uint32_t>(GetRValue(c)) << 16) | (GetGValue(c) << 8) | GetBValue(c);
    default: return Field(GetRValue(c), s, 0) | Field(GetGValue(c), s, 1) | Field(GetBValue(c), s, 2);
  }
}

// A mono surface gets 1 (white) when the channel sum reaches 384, an average of 128. RGB(128, 128,
// 128) becomes 1 and RGB(127, 127, 127) becomes 0.
std::uint32_t SolidPixel(const Surface& s, COLORREF c) {
  if (s.kind == PixKind::Mono) {
    c = ResolveColor(c);
    return (GetRValue(c) + GetGValue(c) + GetBValue(c)) >= 384 ? 1u : 0u;
  }
  return ColorToPixel(s, c);
}

// ---- Raster operations --------------------------------------------------------------------------
// A ternary ROP's index byte is its truth table: bit (P<<2 | S<<1 | D) of the byte
// gives the result for that combination, evaluated on each bit of the pixel values.
std::uint32_t ApplyRop(std::uint8_t rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  // The common codes return directly. Any other code is built from its truth table in the loop
  // below.
  switch (rop) {
    case 0x00: return 0;
    case 0xFF: return ~0u;
    case 0xCC: return s;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x44: return s & ~d;
    case 0x33: return ~s;
    case 0x11: return ~(s | d);
    case 0xBB: return ~s | d;
    case 0xC0: return p & s;
    case 0xF0: return p;
    case 0x5A: return p ^ d;
    case 0x55: return ~d;
    case 0xAA: return d;
    case 0xFB: return p | ~s | d;
    default: break;
  }
  std::uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if (!(rop & (1 << i))) continue;
    // Each set bit i adds the minterm where P, S and D match bits 2, 1 and 0 of i. For 0x88, bits
    // 3 and 7 are set, which gives (~P & S & D) | (P & S & D) = S & D.
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

// When there is a source, CombineSourceRow gets the first chance to do the whole row. Otherwise
// each pixel is combined here. mask cuts results such as ~s down to the bits of one pixel.
void ApplyRopRow(std::uint8_t rop, const std::uint32_t* p, std::uint32_t pSolid, bool pIsSolid,
                 const std::uint32_t* s, std::uint32_t* d, int n, std::uint32_t mask) {
  if (s && CombineSourceRow(rop, s, d, n)) return;
  for (int i = 0; i < n; ++i) {
    std::uint32_t pv = pIsSolid ? pSolid : (p ? p[i] : 0);
    std::uint32_t sv = s ? s[i] : 0;
    d[i] = ApplyRop(rop, pv, sv, d[i]) & mask;
  }
}

// ---- Brushes ----------------------------------------------------------------------------------------
void BrushPainter::Init(const BrushObj* brush, DcObj& dc, const Surface& d) {
  // A null brush paints nothing. A pattern brush's origin is moved into surface coordinates. A
  // mono pattern on a colour surface maps its bit 0 to the DC's text colour and bit 1 to its
  // background colour.
  dst = &d;
  null = !brush || brush->style == BS_NULL;
  if (null) return;
  if (brush->pattern) {
    solid = false;
    pattern = brush->pattern.get();
    // Brush origin in surface coordinates.
    orgX = dc.st.brushOrg.x + dc.origin.x;
    orgY = dc.st.brushOrg.y + dc.origin.y;
    if (pattern->kind == PixKind::Mono && d.kind != PixKind::Mono) {
      lut[0] = ColorToPixel(d, dc.st.text);
      lut[1] = ColorToPixel(d, dc.st.bk);
    }
    return;
  }
  solid = true;
  pix = SolidPixel(d, brush->color);
}

void BrushPainter::Row(int x, int y, int n, std::uint32_t* out) const {
  if (solid) {
    for (int i = 0; i < n; ++i) out[i] = pix;
    return;
  }
  const Surface& p = *pattern;
  // The modulo is corrected for negative offsets. x - orgX = -1 with a width of 8 gives ((-1 % 8)
  // + 8) % 8 = 7.
  int py = ((y - orgY) % p.height + p.height) % p.height;
  int px = ((x - orgX) % p.width + p.width) % p.width;
  bool monoToColor = p.kind == PixKind::Mono && dst->kind != PixKind::Mono;
  for (int i = 0; i < n; ++i) {
    std::uint32_t v = ReadPixel(p, px, py);
    // Pixels of the same format are copied as they are. Palette patterns are always converted
    // through COLORREF because the two palettes may differ.
    if (monoToColor) out[i] = lut[v & 1];
    else if (p.kind == dst->kind && p.bpp == dst->bpp && p.kind != PixKind::Palette) out[i] = v;
    else out[i] = SolidPixel(*dst, PixelToColor(p, v));
    if (++px == p.width) px = 0;
  }
}

// Empty rectangles draw nothing. A solid PATCOPY (0xF0) on 16 bits writes the pixel straight into
// memory. Other PATCOPY fills write the brush row. Every other ROP reads the destination, combines
// it and writes it back. With a null brush the pattern row stays zero.
void FillSurfaceRect(Surface& s, const RECT& r, const BrushPainter& brush, std::uint8_t rop) {
  int w = r.right - r.left;
  if (w <= 0 || r.bottom <= r.top) return;
  std::vector<std::uint32_t> prow(w), drow(w);
  std::uint32_t mask = s.PixMask();
  bool solidCopy = rop == 0xF0 && brush.solid;
  for (int y = r.top; y < r.bottom; ++y) {
    if (solidCopy && s.bpp == 16) {
      std::uint16_t* p = reinterpret_cast<std::uint16_t*>(s.Row(y)) + r.left;
      std::uint16_t v = static_cast<std::uint16_t>(brush.pix);
      for (int i = 0; i < w; ++i) p[i] = v;
      continue;
    }
    if (!brush.null) brush.Row(r.left, y, w, prow.data());
    if (rop == 0xF0) {
      WriteRow(s, r.left, y, w, prow.data());
      continue;
    }
    ReadRow(s, r.left, y, w, drow.data());
    ApplyRopRow(rop, prow.data(), 0, false, nullptr, drow.data(), w, mask);
    WriteRow(s, r.left, y, w, drow.data());
  }
  // Called once after all rows, so a screen surface's generation changes once for each fill.
  s.Touch();
}

}  // namespace plat::gdi
