// Rows into the 5-6-5 screen format: the blits a repaint is made of (pictures, masks
// and screen-format bitmaps under copy, AND, OR and XOR), done on 16-bit pixels without
// the general path's per-pixel format switch. They give exactly what the general path
// of reading, converting and combining 32-bit pixel values gives.
#pragma once

#include <cstdint>

namespace plat::gdi {

struct Surface;

// Whether a source of this format converts here: 1 bit a pixel, 5-6-5, or 8-8-8 in
// 24 or 32 bits.
bool ConvertsToRow565(const Surface& src);
// n pixels of source row y from x, as 5-6-5. `twoColours` holds the 5-6-5 pixels a
// 1-bit source's 0 and 1 become (unused for other sources).
void ReadRow565(const Surface& src, const std::uint32_t* twoColours, int x, int y, int n, std::uint16_t* out);

// Whether the ternary ROP is one of copy, AND, OR and XOR of source and destination.
bool CombinesRow565(std::uint8_t rop3);
// d = rop3(s, d) over n pixels (s and d do not overlap).
void CombineRow565(std::uint8_t rop3, const std::uint16_t* s, std::uint16_t* d, int n);

}  // namespace plat::gdi
