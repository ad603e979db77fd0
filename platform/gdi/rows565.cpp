// Source rows as 5-6-5 pixels (see rows565.h).
#include "gdi/rows565.h"

#include <cstring>

#include "gdi/gdi_internal.h"

// The 8-8-8 conversion gathers bytes three or four apart: with 256- or 512-bit vector
// units it runs several times faster, so where the processor has them the loader picks
// that build of it.
#if defined(__x86_64__) && defined(__clang__)
#define NAV_WIDE_VECTORS __attribute__((target_clones("avx512bw", "avx2", "default")))
#else
#define NAV_WIDE_VECTORS
#endif

namespace plat::gdi {

namespace rows565 {
// Bytes B, G, R every `Step` bytes; the top bits of each channel make the 5-6-5 pixel.
template <int Step>
inline void Rgb888To565(const std::uint8_t* p, int n, std::uint16_t* out) {
  for (int i = 0; i < n; ++i)
    out[i] = static_cast<std::uint16_t>(((p[Step * i + 2] & 0xF8) << 8) | ((p[Step * i + 1] & 0xFC) << 3) |
                                        (p[Step * i] >> 3));
}
NAV_WIDE_VECTORS void Rgb24To565(const std::uint8_t* p, int n, std::uint16_t* out) { Rgb888To565<3>(p, n, out); }
NAV_WIDE_VECTORS void Rgb32To565(const std::uint8_t* p, int n, std::uint16_t* out) { Rgb888To565<4>(p, n, out); }

// Bits from the most significant down, pixel x at bit 7 - x % 8 of byte x / 8.
void BitsTo565(const std::uint8_t* row, int x, int n, std::uint16_t zero, std::uint16_t one, std::uint16_t* out) {
  auto pixel = [&](int i) {
    int b = x + i;
    return ((row[b >> 3] >> (7 - (b & 7))) & 1) ? one : zero;
  };
  int i = 0;
  for (; i < n && ((x + i) & 7) != 0; ++i) out[i] = pixel(i);
  // Whole bytes, eight pixels each.
  for (const std::uint8_t* p = row + ((x + i) >> 3); i + 8 <= n; i += 8, ++p) {
    unsigned bits = *p;
    for (int k = 0; k < 8; ++k) out[i + k] = ((bits >> (7 - k)) & 1) ? one : zero;
  }
  for (; i < n; ++i) out[i] = pixel(i);
}

}  // namespace rows565

bool ConvertsToRow565(const Surface& src) {
  switch (src.bpp) {
    case 1: return true;
    case 16: return src.kind == PixKind::Rgb565;
    case 24:
    case 32: return src.kind == PixKind::Rgb888;
    default: return false;
  }
}

void ReadRow565(const Surface& src, const std::uint32_t* twoColours, int x, int y, int n, std::uint16_t* out) {
  const std::uint8_t* row = src.Row(y);
  switch (src.bpp) {
    case 1:
      rows565::BitsTo565(row, x, n, static_cast<std::uint16_t>(twoColours[0]), static_cast<std::uint16_t>(twoColours[1]),
                         out);
      return;
    case 16: std::memcpy(out, row + static_cast<size_t>(x) * 2, static_cast<size_t>(n) * 2); return;
    case 24: rows565::Rgb24To565(row + static_cast<size_t>(x) * 3, n, out); return;
    default: rows565::Rgb32To565(row + static_cast<size_t>(x) * 4, n, out); return;
  }
}

}  // namespace plat::gdi
