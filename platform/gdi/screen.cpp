// The device screen: one RGB 565 frame buffer per device.
#include <png.h>

#include <vector>

#include "gdi/gdi_internal.h"
#include "kernel/debug.h"
#include "kernel/journal.h"
#include "kernel/text.h"

namespace plat::gdi {

// The surface is created before Resize, which fills it in. Its back pointer lets Surface::Touch
// advance this screen's generation.
Screen::Screen() : surface_(std::make_unique<Surface>()) {
  surface_->screen = this;
  Resize(480, 272);
}

Screen::~Screen() = default;

int Screen::width() const { return surface_->width; }
int Screen::height() const { return surface_->height; }

// The generation is advanced before the pointer is handed out, because writes made through it
// cannot be seen here.
std::uint16_t* Screen::pixels() {
  Touch();  // the caller may write through the pointer
  return reinterpret_cast<std::uint16_t*>(surface_->bits);
}

// A size out of range is ignored and the old buffer stays. InitSurface reallocates a zeroed 16-bit
// buffer with a stride of exactly width * 2 bytes. The back pointer is set again, and the
// generation is advanced so viewers redraw.
void Screen::Resize(int width, int height) {
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return;
  InitSurface(*surface_, width, height, 16, PixKind::Rgb565, width * 2, false);
  surface_->screen = this;
  Touch();
}

std::uint64_t Screen::generation() const { return generation_.load(std::memory_order_relaxed); }

COLORREF Screen::GetPixel(int x, int y) const {
  if (!surface_->Contains(x, y)) return CLR_INVALID;
  return PixelToColor(*surface_, ReadPixel(*surface_, x, y));
}

bool Screen::WritePng(const std::string& path) const {
  const Surface& s = *surface_;
  std::vector<std::uint8_t> rgb(static_cast<size_t>(s.width) * s.height * 3);
  size_t k = 0;
  for (int y = 0; y < s.height; ++y) {
    const std::uint16_t* row = reinterpret_cast<const std::uint16_t*>(s.Row(y));
    for (int x = 0; x < s.width; ++x) {
      std::uint32_t v = row[x];
      // Each channel is widened by repeating its top bits. For red 31 that is (31 << 3) | (31 >>
      // 2) = 248 | 7 = 255, and 0 stays 0.
      std::uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
      rgb[k++] = static_cast<std::uint8_t>((r << 3) | (r >> 2));
      rgb[k++] = static_cast<std::uint8_t>((g << 2) | (g >> 4));
      rgb[k++] = static_cast<std::uint8_t>((b << 3) | (b >> 2));
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(s.width);
  image.height = static_cast<png_uint_32>(s.height);
  image.format = PNG_FORMAT_RGB;
  // On failure the libpng message goes to the journal, and the image is freed before returning
  // false.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr)) {
    plat::Log("trace", {{"text", std::string("screen: cannot write ") + path + ": " + image.message}});
    png_image_free(&image);
    return false;
  }
  return true;
}

// The per-device screen is fetched under the GDI state lock.
Screen& Screen::Current() {
  GdiState& g = State();
  std::lock_guard<std::recursive_mutex> lock(g.mu);
  return g.screen();
}

}  // namespace plat::gdi
