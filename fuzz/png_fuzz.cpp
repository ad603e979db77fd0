// libFuzzer target: PNG cover pictures through libpng, as CDibImage::LoadPngFromMemory
// does it: the size first, then the pixels into a bottom-up 24-bit buffer of exactly
// the DIB's size (so an overrun shows).
//
// Caps: inputs above 1 MiB and pictures above 2^22 pixels are skipped (the decoder
// itself refuses sides above 8192).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cover_art.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  int width = 0, height = 0;
  if (DecodePngFromMemory(data, size, nullptr, &width, &height, FALSE) != PNG_DECODE_OK) return 0;
  if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > (int64_t{1} << 22)) return 0;
  std::vector<BYTE> pixels(static_cast<size_t>(GetRowBytes(width, 24)) * height);
  int w2 = 0, h2 = 0;
  DecodePngFromMemory(data, size, pixels.data(), &w2, &h2, TRUE);
  return 0;
}
