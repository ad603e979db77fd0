/*
 * Reads BMP data into a parsed view and turns it, or any header plus pixel rows, into a GDI DIB
 * section owned by CDibImage, which it then blits to device contexts. ParseBmp checks the file
 * header, the 40-byte info header, the colour table and the pixel byte count against the buffer
 * before LoadBmpFromMemory hands the result to Create; LoadBmpFile reads a whole file into memory
 * and takes that path. Create starts from Destroy, so a refused call leaves the object empty.
 * Draw, StretchDraw and DrawPart select the section into a memory DC from GetMemoryDC and release
 * it before returning.
 */
#include "dib_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Larger pictures than this are no skin bitmap or cover; refusing them keeps every
// size product far from overflowing.
constexpr int64_t kMaxDimension = 32767;

DWORD ReadLe32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}
WORD ReadLe16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }

// Rounds the row's bit count up to a multiple of 32 before turning it into bytes: 13 pixels at 24
// bits are 312 bits, rounded to 320, so 40 bytes. The 64-bit math keeps width times bitCount
// exact.
int64_t RowBytes64(int64_t width, int64_t bitCount) { return ((width * bitCount + 31) & ~int64_t{31}) / 8; }

}  // namespace

// Each side must be at most kMaxDimension, and the product is taken in 64 bits. So 4096 x 1024
// passes at exactly kMaxBmpPixels, while 4097 x 1024 and 16384 x 8192 fail. A zero or negative
// height, as a top-down BMP declares, fails too.
BOOL IsLoadableBmpSize(LONG width, LONG height) {
  return width > 0 && width <= kMaxDimension && height > 0 && height <= kMaxDimension &&
         int64_t{width} * height <= kMaxBmpPixels;
}

int GetRowBytes(int width, int bitCount) { return static_cast<int>(RowBytes64(width, bitCount)); }

int GetPaletteEntryCount(int bitCount, int /*width*/, DWORD clrUsed) {
  int n;
  switch (bitCount) {
    case 1: n = 2; break;
    case 2: n = 4; break;
    case 4: n = 16; break;
    case 8: n = 256; break;
    case 16:
    case 32: n = 3; break;
    default: n = 0; break;
  }
  // clrUsed can only lower the count: 16 at 8 bits gives 16, 300 at 8 bits stays 256, and at 24
  // bits the count stays 0 whatever clrUsed holds.
  if (clrUsed != 0 && clrUsed < static_cast<DWORD>(n)) n = static_cast<int>(clrUsed);
  return n;
}

BOOL ParseBmp(const BYTE* data, size_t size, BmpView* out, BmpPixelBytes rule) {
  // 54 bytes are the 14-byte file header plus the 40-byte info header; every header field read
  // below lies inside them.
  if (!data || !out || size < 14 + 40) return FALSE;
  if (ReadLe16(data) != 0x4D42) return FALSE;
  const DWORD bfSize = ReadLe32(data + 2);
  const DWORD bfOffBits = ReadLe32(data + 10);
  const BYTE* ih = data + 14;
  BITMAPINFOHEADER h = {};
  h.biSize = ReadLe32(ih);
  if (h.biSize != 40) return FALSE;
  h.biWidth = static_cast<LONG>(ReadLe32(ih + 4));
  h.biHeight = static_cast<LONG>(ReadLe32(ih + 8));
  h.biPlanes = ReadLe16(ih + 12);
  h.biBitCount = ReadLe16(ih + 14);
  h.biCompression = ReadLe32(ih + 16);
  h.biSizeImage = ReadLe32(ih + 20);
  h.biXPelsPerMeter = static_cast<LONG>(ReadLe32(ih + 24));
  h.biYPelsPerMeter = static_cast<LONG>(ReadLe32(ih + 28));
  h.biClrUsed = ReadLe32(ih + 32);
  h.biClrImportant = ReadLe32(ih + 36);

  // The table length is known before the bit count is validated, so the size check that follows
  // already covers the entries memcpy copies at the end.
  const int palette = GetPaletteEntryCount(h.biBitCount, h.biWidth, h.biClrUsed);
  if (size < 14 + 40 + static_cast<size_t>(palette) * 4) return FALSE;
  // Only the layouts a DIB section holds, bottom-up and of a sane size.
  switch (h.biBitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return FALSE;
  }
  if (!IsLoadableBmpSize(h.biWidth, h.biHeight)) return FALSE;

  int64_t count = RowBytes64(h.biWidth, h.biBitCount) * h.biHeight;
  // kFromFileSize caps the count at bfSize - bfOffBits: 4x3 at 24 bits needs 36 bytes, but bfSize
  // 74 with bfOffBits 54 leaves 20. A bfOffBits at or above bfSize gives zero or less, which is
  // refused below. kFromSizeImage caps by a non-zero biSizeImage and ignores bfSize.
  if (rule == BmpPixelBytes::kFromFileSize)
    count = std::min<int64_t>(count, static_cast<int64_t>(bfSize) - static_cast<int64_t>(bfOffBits));
  else if (h.biSizeImage != 0)
    count = std::min<int64_t>(count, h.biSizeImage);
  if (count <= 0) return FALSE;
  if (static_cast<uint64_t>(bfOffBits) + static_cast<uint64_t>(count) > size) return FALSE;

  // From here biSizeImage carries the available pixel bytes, which is how many Create copies.
  h.biSizeImage = static_cast<DWORD>(count);
  out->header = h;
  std::memset(out->colors, 0, sizeof out->colors);
  std::memcpy(out->colors, data + 14 + 40, static_cast<size_t>(palette) * 4);
  out->paletteCount = palette;
  out->bits = data + bfOffBits;
  return TRUE;
}

// ---- CDibImage ----------------------------------------------------------------------------

CDibImage::CDibImage() = default;

CDibImage::~CDibImage() { Destroy(); }

void CDibImage::Destroy() {
  // The memory DC goes first so the bitmap is no longer selected into it when DeleteObject runs.
  // m_bColorKey survives Destroy.
  ReleaseMemoryDC();
  if (m_hBitmap) DeleteObject(m_hBitmap);
  m_hBitmap = nullptr;
  m_pBits = nullptr;
  std::memset(&m_bmi, 0, sizeof m_bmi);
  m_nUsage = 0;
  m_nPaletteCount = 0;
}

BOOL CDibImage::Create(const BITMAPINFO* info, const void* bits, const RECT* crop) {
  Destroy();
  if (!info) return FALSE;
  const BITMAPINFOHEADER& src = info->bmiHeader;
  const int bpp = src.biBitCount;
  // left * bpp must be a multiple of 8: at 4 bits a left of 2 starts at byte 1, while a left of 1
  // would start mid-byte.
  if (crop) {
    // Only a rectangle inside the picture, starting on a whole byte, can be copied out
    // of it without reading past its rows.
    if (crop->left < 0 || crop->top < 0 || crop->right <= crop->left || crop->bottom <= crop->top ||
        crop->right > src.biWidth || crop->bottom > src.biHeight || (static_cast<int64_t>(crop->left) * bpp) % 8 != 0)
      return FALSE;
  }

  m_nPaletteCount = GetPaletteEntryCount(bpp, src.biWidth, src.biClrUsed);
  m_bmi.bmiHeader = src;
  std::memcpy(m_bmi.bmiColors, info->bmiColors, static_cast<size_t>(m_nPaletteCount) * sizeof(RGBQUAD));
  if (crop) {
    m_bmi.bmiHeader.biWidth = crop->right - crop->left;
    m_bmi.bmiHeader.biHeight = crop->bottom - crop->top;
    // The header now describes the crop alone, with its own padded rows: 3 pixels at 24 bits are 9
    // bytes, padded to 12, so 12 x height.
    m_bmi.bmiHeader.biSizeImage =
        static_cast<DWORD>(m_bmi.bmiHeader.biHeight * RowBytes64(m_bmi.bmiHeader.biWidth, bpp));
  }

  HDC screen = nullptr;
  TRY {
    screen = GetDC(nullptr);
    if (!screen) AfxThrowResourceException();
    m_hBitmap = CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&m_bmi), m_nUsage, &m_pBits, nullptr, 0);
    if (!m_hBitmap || !m_pBits) AfxThrowResourceException();
    ReleaseDC(nullptr, screen);
    screen = nullptr;
  }
  CATCH(CResourceException, e) {
    if (screen) ReleaseDC(nullptr, screen);
    Destroy();
    return FALSE;
  }
  END_CATCH

  const int64_t absHeight = m_bmi.bmiHeader.biHeight < 0 ? -int64_t{m_bmi.bmiHeader.biHeight} : m_bmi.bmiHeader.biHeight;
  const int64_t sectionBytes = RowBytes64(m_bmi.bmiHeader.biWidth, bpp) * absHeight;
  // Zero means all rows of the source. With a crop it is already non-zero here, so without one src
  // and m_bmi sizes agree.
  if (m_bmi.bmiHeader.biSizeImage == 0)
    m_bmi.bmiHeader.biSizeImage = static_cast<DWORD>(RowBytes64(src.biWidth, bpp) * src.biHeight);
  if (!bits) return TRUE;

  BYTE* dst = static_cast<BYTE*>(m_pBits);
  if (!crop) {
    // Never more than the section holds.
    const int64_t n = std::min<int64_t>(m_bmi.bmiHeader.biSizeImage, sectionBytes);
    if (n > 0) std::memcpy(dst, bits, static_cast<size_t>(n));
    return TRUE;
  }
  const int64_t srcRow = RowBytes64(src.biWidth, bpp);
  const int64_t dstRow = RowBytes64(m_bmi.bmiHeader.biWidth, bpp);
  // The meaningful bytes of a cropped row; its padding would reach past the source row
  // at the right edge.
  const int64_t copy = (static_cast<int64_t>(m_bmi.bmiHeader.biWidth) * bpp + 7) / 8;
  // Source bytes skipped at the left of each row. A 10-pixel 24-bit row is 32 bytes; a crop from 7
  // to 10 starts at byte 21 and copies 9 bytes, ending at 30, where a padded 12-byte copy would
  // end at 33.
  const int64_t offset = static_cast<int64_t>(crop->left) * bpp / 8;
  const BYTE* from = static_cast<const BYTE*>(bits);
  // y counts source rows from the top. Source row y sits at memory row height-1-y and goes to crop
  // memory row bottom-1-y: cropping rows 0 to 50 of 272, row 0 comes from memory row 271 and lands
  // in row 49, the crop's top.
  for (int64_t y = crop->top; y < src.biHeight && y < crop->bottom; ++y) {
    std::memcpy(dst + (crop->bottom - 1 - y) * dstRow, from + (src.biHeight - 1 - y) * srcRow + offset,
                static_cast<size_t>(copy));
  }
  return TRUE;
}

BOOL CDibImage::CopyFrom(const CDibImage& source, const RECT* crop) {
  // Copying onto itself is refused before Create, whose Destroy would free the pixels it is about
  // to read. An empty source empties this object.
  if (&source == this || !source.m_hBitmap) {
    if (&source != this) Destroy();
    return FALSE;
  }
  if (!Create(reinterpret_cast<const BITMAPINFO*>(&source.m_bmi), source.m_pBits, crop)) return FALSE;
  if (m_nPaletteCount) SetPalette(m_nPaletteCount, source.m_bmi.bmiColors);
  return TRUE;
}

BOOL CDibImage::SetPalette(int count, const RGBQUAD* colors) {
  if (!m_hBitmap || !colors || count == 0 || m_nPaletteCount == 0 || count > 256 || count < 0) return FALSE;
  std::memset(m_bmi.bmiColors, 0, static_cast<size_t>(m_nPaletteCount) * sizeof(RGBQUAD));
  // The whole counted table is cleared, then min(count, m_nPaletteCount) entries are copied: 4
  // colours in a 256-entry table leave entries 4 to 255 zero. Only m_bmi changes; no GDI call is
  // made here.
  std::memcpy(m_bmi.bmiColors, colors, static_cast<size_t>(std::min(count, m_nPaletteCount)) * sizeof(RGBQUAD));
  return TRUE;
}

BOOL CDibImage::LoadBmpFromMemory(const void* data, size_t size) {
  Destroy();
  BmpView view;
  if (!ParseBmp(static_cast<const BYTE*>(data), size, &view)) return FALSE;
  Info info = {};
  info.bmiHeader = view.header;
  std::memcpy(info.bmiColors, view.colors, sizeof info.bmiColors);
  // view.bits points into data, which only has to outlive this Create call.
  return Create(reinterpret_cast<const BITMAPINFO*>(&info), view.bits, nullptr);
}

BOOL CDibImage::LoadBmpFile(LPCWSTR path) {
  Destroy();
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE || !file) return FALSE;
  BOOL ok = FALSE;
  DWORD high = 0;
  // 0xFFFFFFFF with no high part is GetFileSize's failure value. A file shorter than the two
  // headers is refused before any read.
  const DWORD size = GetFileSize(file, &high);
  // A bitmap of the largest accepted size fits well below 4 GB.
  if (size != 0xFFFFFFFFu && high == 0 && size >= 14 + 40) {
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
    DWORD got = 0;
    if (buffer && ReadFile(file, buffer.get(), size, &got, nullptr) && got == size)
      ok = LoadBmpFromMemory(buffer.get(), size);
  }
  CloseHandle(file);
  return ok;
}

// ---- Drawing -------------------------------------------------------------------------------

HDC CDibImage::GetMemoryDC(HDC compatible) {
  ReleaseMemoryDC();
  m_hMemDC = CreateCompatibleDC(compatible);
  if (!m_hMemDC) return nullptr;
  m_hOldBitmap = SelectObject(m_hMemDC, m_hBitmap);
  return m_hMemDC;
}

void CDibImage::ReleaseMemoryDC() {
  if (!m_hMemDC) return;
  if (m_hOldBitmap) SelectObject(m_hMemDC, m_hOldBitmap);
  DeleteDC(m_hMemDC);
  m_hMemDC = nullptr;
  m_hOldBitmap = nullptr;
}

BOOL CDibImage::Draw(HDC hdc, int x, int y) {
  if (!m_hBitmap) return FALSE;
  HDC mem = GetMemoryDC(hdc);
  if (!mem) return FALSE;
  const int w = m_bmi.bmiHeader.biWidth, h = m_bmi.bmiHeader.biHeight;
  BOOL ok = m_bColorKey ? DrawTransparent(hdc, x, y, w, h, mem, 0, 0, SKIN_COLOR_KEY)
                        : BitBlt(hdc, x, y, w, h, mem, 0, 0, SRCCOPY);
  ReleaseMemoryDC();
  return ok;
}

BOOL CDibImage::StretchDraw(HDC hdc, int x, int y, int width, int height) {
  if (!m_hBitmap) return FALSE;
  HDC mem = GetMemoryDC(hdc);
  if (!mem) return FALSE;
  BOOL ok = StretchBlt(hdc, x, y, width, height, mem, 0, 0, m_bmi.bmiHeader.biWidth, m_bmi.bmiHeader.biHeight, SRCCOPY);
  ReleaseMemoryDC();
  return ok;
}

BOOL CDibImage::DrawPart(HDC hdc, int left, int top, int right, int bottom) {
  if (!m_hBitmap) return FALSE;
  HDC mem = GetMemoryDC(hdc);
  if (!mem) return FALSE;
  // The source rectangle lands at (0, 0) of hdc, not at (left, top); right and bottom are
  // exclusive.
  BOOL ok = BitBlt(hdc, 0, 0, right - left, bottom - top, mem, left, top, SRCCOPY);
  ReleaseMemoryDC();
  return ok;
}

BOOL CDibImage::DrawTransparent(CDC* dst, int x, int y, int width, int height, CDC* src, int srcX, int srcY,
                                COLORREF key) {
  if (!dst || !src) return FALSE;
  return DrawTransparent(dst->GetSafeHdc(), x, y, width, height, src->GetSafeHdc(), srcX, srcY, key);
}

BOOL CDibImage::DrawTransparent(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY,
                                COLORREF key) {
  // The colour copy matches the destination's format for the final SRCAND and SRCPAINT. The mask
  // is 1 bit deep so GDI's colour-to-monochrome rule can pick out the key by the background
  // colour.
  HDC colorDC = CreateCompatibleDC(dst);
  HDC maskDC = CreateCompatibleDC(src);
  HBITMAP color = CreateCompatibleBitmap(dst, width, height);
  HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
  BOOL ok = colorDC && maskDC && color && mask;
  HGDIOBJ oldColor = nullptr, oldMask = nullptr;
  if (ok) {
    oldColor = SelectObject(colorDC, color);
    oldMask = SelectObject(maskDC, mask);
    // Each later BitBlt is evaluated before && ok, so every step still runs after a failure, and
    // ok ends FALSE if any step failed.
    ok = BitBlt(colorDC, 0, 0, width, height, src, srcX, srcY, SRCCOPY);
    // Key pixels become 1 in the mask, all others 0.
    SetBkColor(colorDC, key);
    ok = BitBlt(maskDC, 0, 0, width, height, colorDC, 0, 0, SRCCOPY) && ok;
    // Key pixels of the colour copy become black.
    SetBkColor(colorDC, RGB(0, 0, 0));
    SetTextColor(colorDC, RGB(255, 255, 255));
    ok = BitBlt(colorDC, 0, 0, width, height, maskDC, 0, 0, SRCAND) && ok;
    // Opaque pixels of the destination become black, then the colour copy fills them.
    SetBkColor(dst, RGB(255, 255, 255));
    SetTextColor(dst, RGB(0, 0, 0));
    ok = BitBlt(dst, x, y, width, height, maskDC, 0, 0, SRCAND) && ok;
    ok = BitBlt(dst, x, y, width, height, colorDC, 0, 0, SRCPAINT) && ok;
  }
  if (oldColor) SelectObject(colorDC, oldColor);
  if (oldMask) SelectObject(maskDC, oldMask);
  if (color) DeleteObject(color);
  if (mask) DeleteObject(mask);
  if (colorDC) DeleteDC(colorDC);
  if (maskDC) DeleteDC(maskDC);
  return ok;
}
