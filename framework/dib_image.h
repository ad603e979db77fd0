// CDibImage: the players' device-independent bitmap, held as a DIB section with its
// header and a colour table of 256 entries; loaded from BMP files or memory, built from
// a header and pixel rows (the JPEG and PNG cover decoders fill it that way), copied
// whole or as a rectangle, and drawn plainly, stretched, keyed or as a part.
#pragma once

#include <cstddef>

#include "win32.h"
#include "mfc.h"

#ifndef SKIN_COLOR_KEY
#define SKIN_COLOR_KEY 0xFF00FFu
#endif

// Bytes of one row of `width` pixels at `bitCount` bits, padded to 4 bytes.
int GetRowBytes(int width, int bitCount);
// Colour-table entries of a bitmap: 2, 4, 16, 256 for 1, 2, 4, 8 bits, the 3 masks for
// 16 and 32 bits, none otherwise; capped by a non-zero `clrUsed`. The width is unused.
int GetPaletteEntryCount(int bitCount, int width, DWORD clrUsed);

// The most pixels a BMP may declare. Skin pictures are a few 480x272 screens at most, and
// a file may hold fewer pixel bytes than its size needs (the rest of the section stays
// blank), so the declared size alone decides the memory taken: 4 M pixels is 16 MB at
// 32 bits, thirty screens.
constexpr long long kMaxBmpPixels = 4LL * 1024 * 1024;
// TRUE for the size of a bottom-up BMP the loaders take: positive, at most 32767 a side
// and kMaxBmpPixels in all.
BOOL IsLoadableBmpSize(LONG width, LONG height);

// A BMP file ("BM", 40-byte info header, bottom-up) parsed over a byte buffer. The
// pixel bytes point into that buffer.
struct BmpView {
  BITMAPINFOHEADER header;  // biSizeImage = the number of pixel bytes available
  RGBQUAD colors[256];
  int paletteCount;
  const BYTE* bits;
};
// FALSE for anything that is not such a BMP, whose sizes do not fit the data, or whose
// size is not loadable.
// How many pixel bytes a BMP holds beside row size x height, whichever is smaller: what
// its file size leaves after bfOffBits (BMP files), or its biSizeImage, 0 meaning all
// the rows (BMPs stored in a skin package).
enum class BmpPixelBytes { kFromFileSize, kFromSizeImage };
BOOL ParseBmp(const BYTE* data, size_t size, BmpView* out, BmpPixelBytes rule = BmpPixelBytes::kFromFileSize);

class CDibImage : public CObject {
 public:
  CDibImage();
  ~CDibImage() override;
  CDibImage(const CDibImage&) = delete;
  CDibImage& operator=(const CDibImage&) = delete;

  void Destroy();
  // bits: pixels of the header's layout (biSizeImage bytes, or row size x height when
  // 0), or NULL to keep the new section's own content. crop: a rectangle of the given
  // picture, rows counted from its top; it must lie inside the picture.
  BOOL Create(const BITMAPINFO* info, const void* bits, const RECT* crop);
  BOOL CopyFrom(const CDibImage& source, const RECT* crop);
  BOOL SetPalette(int count, const RGBQUAD* colors);
  BOOL LoadBmpFile(LPCWSTR path);
  BOOL LoadBmpFromMemory(const void* data, size_t size);
  // Cover pictures (cover_art.cpp). targetWidth 0: no reduction.
  BOOL LoadJpegFromMemory(const void* data, int size, int targetWidth);
  BOOL LoadPngFromMemory(const void* data, int size);

  HDC GetMemoryDC(HDC compatible);
  void ReleaseMemoryDC();

  BOOL Draw(HDC hdc, int x, int y);
  BOOL StretchDraw(HDC hdc, int x, int y, int width, int height);
  BOOL DrawPart(HDC hdc, int left, int top, int right, int bottom);
  // Copies the source rectangle to (x, y) of dst, leaving pixels of the key colour out.
  BOOL DrawTransparent(CDC* dst, int x, int y, int width, int height, CDC* src, int srcX, int srcY, COLORREF key);
  BOOL DrawTransparent(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, COLORREF key);

  int GetWidth() const { return m_bmi.bmiHeader.biWidth; }
  int GetHeight() const { return m_bmi.bmiHeader.biHeight; }

  struct Info {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[256];
  };

  BOOL m_bColorKey = FALSE;
  HBITMAP m_hBitmap = nullptr;
  Info m_bmi = {};
  void* m_pBits = nullptr;
  UINT m_nUsage = DIB_RGB_COLORS;
  int m_nPaletteCount = 0;
  HDC m_hMemDC = nullptr;
  HGDIOBJ m_hOldBitmap = nullptr;
};
