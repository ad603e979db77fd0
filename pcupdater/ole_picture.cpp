#include "ole_picture.h"

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on
#include <csetjmp>

#include "user/user.h"

namespace {

constexpr int kPixelsPerInch = 96;
constexpr int kHimetricPerInch = 2540;

// libjpeg reports fatal errors by calling error_exit, which must not return.
struct DecodeError {
  jpeg_error_mgr mgr{};
  std::jmp_buf jump{};
};

void OnFatal(j_common_ptr info) { std::longjmp(reinterpret_cast<DecodeError*>(info->err)->jump, 1); }
// Warnings (level -1) are kept count of: libjpeg patches over damaged or missing data and
// carries on, and such a picture is refused rather than shown half grey.
void CountWarnings(j_common_ptr info, int level) {
  if (level < 0) ++info->err->num_warnings;
}

// Decodes to top-down 0x00RRGGBB pixels; false for anything libjpeg refuses or a
// picture too large to hold in proportion to a step illustration.
bool Decode(const BYTE* data, DWORD size, int& width, int& height, std::vector<std::uint32_t>& pixels) {
  jpeg_decompress_struct info{};
  DecodeError error;
  info.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = OnFatal;
  error.mgr.emit_message = CountWarnings;
  // A longjmp skips destructors, so every object that owns memory is made before it.
  std::vector<JSAMPLE> row;
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    pixels.clear();
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, size);
  jpeg_read_header(&info, TRUE);
  if (static_cast<long>(info.image_width) * info.image_height > kMaxPicturePixels) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  pixels.assign(static_cast<size_t>(width) * height, 0);
  row.assign(static_cast<size_t>(width) * 3, 0);
  while (info.output_scanline < info.output_height) {
    JSAMPROW rows[1] = {row.data()};
    size_t y = info.output_scanline;
    jpeg_read_scanlines(&info, rows, 1);
    for (int x = 0; x < width; ++x)
      pixels[y * width + x] = static_cast<std::uint32_t>(row[x * 3]) << 16 |
                              static_cast<std::uint32_t>(row[x * 3 + 1]) << 8 | row[x * 3 + 2];
  }
  jpeg_finish_decompress(&info);
  bool whole = error.mgr.num_warnings == 0;
  jpeg_destroy_decompress(&info);
  if (!whole) pixels.clear();
  return whole && width > 0 && height > 0;
}

int ToPixels(LONG himetric) { return MulDiv(himetric, kPixelsPerInch, kHimetricPerInch); }

}  // namespace

IPicture::IPicture(int width, int height, std::vector<std::uint32_t> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {}

HRESULT IPicture::get_Width(OLE_XSIZE_HIMETRIC* width) const {
  if (!width) return E_POINTER;
  *width = MulDiv(width_, kHimetricPerInch, kPixelsPerInch);
  return S_OK;
}

HRESULT IPicture::get_Height(OLE_YSIZE_HIMETRIC* height) const {
  if (!height) return E_POINTER;
  *height = MulDiv(height_, kHimetricPerInch, kPixelsPerInch);
  return S_OK;
}

HRESULT IPicture::Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                         OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, const RECT*) const {
  if (cx <= 0 || cy <= 0 || cxSrc <= 0 || cySrc >= 0) return E_INVALIDARG;
  // The source's top edge in HIMETRIC is ySrc + cySrc above the bottom; in pixel rows
  // from the top that is height - its pixel position.
  int left = ToPixels(xSrc);
  int top = height_ - ToPixels(ySrc);
  int w = ToPixels(cxSrc);
  int h = ToPixels(-cySrc);
  if (left < 0 || top < 0 || w <= 0 || h <= 0 || left + w > width_ || top + h > height_) return E_INVALIDARG;
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width_;
  bmi.bmiHeader.biHeight = -height_;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  int rows = StretchDIBits(dc, x, y, cx, cy, left, top, w, h, pixels_.data(), &bmi, DIB_RGB_COLORS, SRCCOPY);
  return rows > 0 ? S_OK : E_FAIL;
}

ULONG IPicture::Release() {
  delete this;
  return 0;
}

HRESULT OleLoadPicture(const BYTE* data, DWORD size, BOOL, IPicture** picture) {
  if (!picture) return E_POINTER;
  *picture = nullptr;
  if (!data || size == 0) return CTL_E_INVALIDPICTURE;
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  if (!Decode(data, size, width, height, pixels)) return CTL_E_INVALIDPICTURE;
  *picture = new IPicture(width, height, std::move(pixels));
  return S_OK;
}
