// Source rows as 5-6-5 pixels: the pictures, masks and screen-format bitmaps a repaint
// blits onto the screen, read as 16-bit pixels for CombineSourceRow without the general
// path's per-pixel format switch. They give exactly the pixels the general path of
// reading and converting 32-bit values gives.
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

}  // namespace plat::gdi
