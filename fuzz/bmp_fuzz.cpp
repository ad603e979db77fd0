// libFuzzer target: BMP files over a byte buffer, as the skins' bitmaps are loaded. The
// parsed view must lie inside the buffer; a bitmap it accepts is made a DIB section.
//
// Cap: bitmaps above 2^20 pixels are parsed but not made sections (the parser accepts
// sides up to its maximum, which would allocate hundreds of megabytes a run).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "dib_image.h"
#include "fuzz_device.h"

namespace {
constexpr int64_t kMaxPixels = int64_t{1} << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BmpView view;
  if (!ParseBmp(data, size, &view)) return 0;
  const BITMAPINFOHEADER& h = view.header;
  if (view.bits < data || view.bits > data + size || h.biSizeImage > static_cast<size_t>(data + size - view.bits))
    std::abort();
  if (view.paletteCount < 0 || view.paletteCount > 256) std::abort();
  if (static_cast<int64_t>(h.biWidth) * h.biHeight > kMaxPixels) return 0;
  fuzzdev::Device();
  CDibImage image;
  if (image.LoadBmpFromMemory(data, size) && (image.GetWidth() != h.biWidth || image.GetHeight() != h.biHeight))
    std::abort();
  return 0;
}
