/*
 * Decodes cover pictures held in memory into bottom-up DIB sections. JPEG goes through a
 * CJpegDecoder that pulls rows from a stream; a reduction factor is chosen from the picture's
 * width and the target width, and the 32-bit bitmap is created before the first row is decoded.
 * PNG goes through libpng in two calls of DecodePngFromMemory: the first reads only the header to
 * learn the size, and the second writes 24-bit BGR rows straight into the created bitmap's pixel
 * memory. libpng's errors reach DecodePngFromMemory's setjmp through PngError's longjmp. The read
 * position and the error flag sit in a PngReadState that the read and error callbacks share.
 */
#include "cover_art.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

// ---- JPEG -----------------------------------------------------------------------------------

int JpegReductionFactor(int width, int targetWidth) {
  // A target of zero or less means no reduction.
  if (targetWidth <= 0) return 1;
  // Example: a picture 600 wide shown 120 wide gives n = 5, so factor 4 and a 150-pixel result;
  // 960 shown at 120 gives exactly 8.
  const int n = width / targetWidth;
  if (n >= 8) return 8;
  if (n >= 4) return 4;
  if (n >= 2) return 2;
  return 1;
}

BOOL CDibImage::LoadJpegFromMemory(const void* data, int size, int targetWidth) {
  CJpegMemoryStream stream(data, size);
  return DecodeJpegToDib(this, &stream, targetWidth);
}

BOOL DecodeJpegToDib(CDibImage* bitmap, CJpegInputStream* stream, int targetWidth) {
  if (!bitmap) return FALSE;
  // With nothrow new, a failed allocation returns FALSE instead of throwing.
  CJpegDecoder* decoder = new (std::nothrow) CJpegDecoder(stream);
  if (!decoder) return FALSE;
  // From here on, every exit calls Release and then deletes the decoder.
  if (decoder->GetErrorCode() != 0 || decoder->BeginDecoding() != 0) {
    decoder->Release();
    delete decoder;
    return FALSE;
  }
  // Only the chroma layouts subsampled across can deliver reduced rows.
  int factor = JpegReductionFactor(decoder->GetWidth(), targetWidth);
  const int kind = decoder->GetSamplingKind();
  // A 4:4:4 or 4:4:0 picture therefore keeps its full size whatever the target.
  if (kind != JPEG_KIND_H2V1 && kind != JPEG_KIND_H2V2) factor = 1;
  decoder->SetReductionFactor(factor);

  CDibImage::Info info = {};
  BITMAPINFOHEADER& h = info.bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  // Integer division rounds the size down, and the bitmap is created at exactly this size; the row
  // loop below clips to it.
  h.biWidth = decoder->GetWidth() / factor;
  h.biHeight = decoder->GetHeight() / factor;
  h.biPlanes = 1;
  h.biBitCount = 32;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(GetRowBytes(h.biWidth, 32) * h.biHeight);
  // Created without pixels; the decoded rows are written straight into m_pBits below.
  if (!bitmap->Create(reinterpret_cast<const BITMAPINFO*>(&info), nullptr, nullptr)) {
    decoder->Release();
    delete decoder;
    return FALSE;
  }

  const BYTE* row = nullptr;
  int bytes = 0;
  // A picture whose first row cannot be made shows nothing of itself: that is a failure
  // (the caller then shows its default cover), not an empty success.
  if (decoder->DecodeRow(&row, &bytes) != 0) {
    decoder->Release();
    delete decoder;
    bitmap->Destroy();
    return FALSE;
  }
  const int rowBytes = GetRowBytes(h.biWidth, 32);
  BYTE* bits = static_cast<BYTE*>(bitmap->m_pBits);
  const bool grey = decoder->GetBytesPerPixel() == 1;
  // Rows come from the top of the picture; the bitmap is bottom-up. Rows beyond its
  // height (a height that is not a multiple of the factor) are dropped.
  int target = h.biHeight;
  do {
    --target;
    if (target < 0) continue;
    uint32_t* dst = reinterpret_cast<uint32_t*>(bits + static_cast<size_t>(target) * rowBytes);
    if (grey) {
      const int n = bytes < h.biWidth ? bytes : h.biWidth;
      // Multiplying by 0x010101 copies the grey level into red, green and blue: 0x80 becomes
      // 0x808080.
      for (int i = 0; i < n; ++i) dst[i] = row[i] * 0x010101u;
    } else {
      // Colour rows have 4 bytes a pixel, red first. At most biWidth pixels are copied, so a row
      // longer than the bitmap's is cut to fit.
      int n = bytes / 4;
      if (n > h.biWidth) n = h.biWidth;
      for (int i = 0; i < n; ++i, row += 4)
        dst[i] = static_cast<uint32_t>(row[0]) << 16 | static_cast<uint32_t>(row[1]) << 8 | row[2];
    }
  } while (decoder->DecodeRow(&row, &bytes) == 0);
  decoder->Release();
  delete decoder;
  return TRUE;
}

// ---- PNG ---------------------------------------------------------------------------------------

namespace {

// PngRead and PngError share this through libpng's io and error pointers: the unread rest of the
// data, and whether an error was raised.
struct PngReadState {
  const BYTE* next;
  const BYTE* end;
  bool error;
};

void PngRead(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
  // A request for more bytes than remain raises a libpng error, which ends in PngError's longjmp,
  // so a truncated file fails instead of being read past its end.
  if (length > static_cast<png_size_t>(state->end - state->next) || state->next == state->end) {
    png_error(png, "Read Error");
  }
  std::memcpy(out, state->next, length);
  state->next += length;
}

// Replaces libpng's default error handling: it records the failure and jumps back to the setjmp in
// DecodePngFromMemory, whose branch frees the row table and returns PNG_DECODE_FAILED.
void PngError(png_structp png, png_const_charp /*message*/) {
  auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
  state->error = true;
  png_longjmp(png, 1);
}

}  // namespace

int DecodePngFromMemory(const void* data, size_t size, BYTE* rows, int* width, int* height, BOOL bottomUp) {
  PngReadState state;
  state.next = static_cast<const BYTE*>(data);
  // With no data the end equals the start, which avoids arithmetic on a null pointer.
  state.end = state.next + (data ? size : 0);
  state.error = false;
  // The signature check reads 8 bytes; shorter data is no PNG.
  if (!data || size < 8 || png_sig_cmp(static_cast<png_const_bytep>(data), 0, 8) != 0) return PNG_DECODE_NOT_PNG;

  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngError, nullptr);
  if (!png) return PNG_DECODE_FAILED;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return PNG_DECODE_FAILED;
  }
  // volatile, so the value malloc gives it is still seen after libpng longjmps back to the setjmp
  // below.
  png_bytep* volatile table = nullptr;
  // This is set before the first libpng call that can fail, so every later error lands here.
  if (setjmp(png_jmpbuf(png))) {
    std::free(table);
    png_destroy_read_struct(&png, &info, nullptr);
    return PNG_DECODE_FAILED;
  }
  // The same bound as for JPEG keeps the 32-bit sizes of the bitmap far from overflowing.
  png_set_user_limits(png, kMaxPngDimension, kMaxPngDimension);
  png_set_read_fn(png, &state, PngRead);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colorType, nullptr, nullptr, nullptr);
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  // The size-only pass returns right after the header, so errors later in the file go unnoticed on
  // this pass.
  if (!rows) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PNG_DECODE_OK;
  }

  // The transforms below bring every colour type and depth to 8-bit samples in three channels,
  // blue first. 16-bit samples keep their high byte, palette and grey become RGB, and any alpha is
  // removed.
  if (depth == 16) png_set_strip_16(png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if ((colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS)) png_set_strip_alpha(png);
  double fileGamma = 0;
  // Applied only when the file states a gamma; the screen gamma is taken to be 2.2.
  if (png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, 2.2, fileGamma);
  // Makes png_read_image run every interlace pass, so interlaced files fill the same rows.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  // Read again after the transforms. LoadPngFromMemory compares these with the size-only pass.
  w = png_get_image_width(png, info);
  h = png_get_image_height(png, info);
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  // The row size of a 24-bit DIB, padded to 4 bytes: 33 pixels give 99 bytes, padded to 100.
  const size_t rowSize = (static_cast<size_t>(w) * 3 + 3) & ~static_cast<size_t>(3);
  // The rows go into a 24-bit bitmap; anything wider would write past its rows.
  if (png_get_rowbytes(png, info) > rowSize || png_get_channels(png, info) != 3 || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PNG_DECODE_FAILED;
  }
  // The table has at least one entry, so a zero height still gets a non-NULL table.
  table = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * (h ? h : 1)));
  if (!table) {
    png_destroy_read_struct(&png, &info, nullptr);
    return PNG_DECODE_NO_MEMORY;
  }
  for (png_uint_32 i = 0; i < h; ++i) {
    // With bottomUp, PNG row 0, the top of the picture, goes to the last DIB row.
    const size_t r = bottomUp ? h - 1 - i : i;
    table[i] = rows + r * rowSize;
  }
  png_read_image(png, table);
  png_read_end(png, nullptr);
  std::free(table);
  table = nullptr;
  png_destroy_read_struct(&png, &info, nullptr);
  return state.error ? PNG_DECODE_FAILED : PNG_DECODE_OK;
}

// Decodes the same bytes twice. The first pass learns the size so the DIB can be created; the
// second writes into its pixels. Any failure, or a size that differs between the passes, leaves no
// bitmap.
BOOL CDibImage::LoadPngFromMemory(const void* data, int size) {
  Destroy();
  // A size of zero or less fails here, before the cast to size_t could turn it into a huge length.
  if (size <= 0) return FALSE;
  int width = 0, height = 0;
  if (DecodePngFromMemory(data, static_cast<size_t>(size), nullptr, &width, &height, FALSE) != PNG_DECODE_OK)
    return FALSE;
  Info info = {};
  BITMAPINFOHEADER& h = info.bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = 24;
  h.biCompression = BI_RGB;
  h.biSizeImage = static_cast<DWORD>(GetRowBytes(width, 24) * height);
  if (!Create(reinterpret_cast<const BITMAPINFO*>(&info), nullptr, nullptr)) return FALSE;
  int width2 = 0, height2 = 0;
  if (DecodePngFromMemory(data, static_cast<size_t>(size), static_cast<BYTE*>(m_pBits), &width2, &height2, TRUE) !=
          PNG_DECODE_OK ||
      width2 != width || height2 != height) {
    Destroy();
    return FALSE;
  }
  return TRUE;
}
