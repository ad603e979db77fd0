// A picture object over JPEG bytes, standing in for the system's OLE picture loader on
// the desktop: sizes in HIMETRIC (0.01 mm at 96 pixels per inch), rendering of a
// HIMETRIC source rectangle into a device context.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gdi/gdi.h"
#include "kernel/types.h"

#ifndef S_OK
#define S_OK static_cast<HRESULT>(0x00000000L)
#endif
#ifndef E_FAIL
#define E_FAIL static_cast<HRESULT>(0x80004005u)
#endif
#ifndef E_INVALIDARG
#define E_INVALIDARG static_cast<HRESULT>(0x80070057u)
#endif
#ifndef E_POINTER
#define E_POINTER static_cast<HRESULT>(0x80004003u)
#endif
// What the loader answers for bytes that are not a picture it can decode.
#define CTL_E_INVALIDPICTURE static_cast<HRESULT>(0x800A01E1u)

using OLE_XSIZE_HIMETRIC = LONG;
using OLE_YSIZE_HIMETRIC = LONG;
using OLE_XPOS_HIMETRIC = LONG;
using OLE_YPOS_HIMETRIC = LONG;

class IPicture {
 public:
  IPicture(int width, int height, std::vector<std::uint32_t> pixels);
  IPicture(const IPicture&) = delete;
  IPicture& operator=(const IPicture&) = delete;

  HRESULT get_Width(OLE_XSIZE_HIMETRIC* width) const;
  HRESULT get_Height(OLE_YSIZE_HIMETRIC* height) const;
  // Draws the HIMETRIC source rectangle into (x, y, cx, cy). HIMETRIC grows upwards, so
  // the upright picture is (0, height, width, -height); a positive source height, which
  // would turn the picture upside down, is not supported.
  HRESULT Render(HDC dc, LONG x, LONG y, LONG cx, LONG cy, OLE_XPOS_HIMETRIC xSrc, OLE_YPOS_HIMETRIC ySrc,
                 OLE_XSIZE_HIMETRIC cxSrc, OLE_YSIZE_HIMETRIC cySrc, const RECT* bounds) const;
  // Frees the picture; the pointer is gone afterwards.
  ULONG Release();

  int PixelWidth() const { return width_; }
  int PixelHeight() const { return height_; }

 private:
  int width_;
  int height_;
  std::vector<std::uint32_t> pixels_;  // top-down 0x00RRGGBB
};

// Decodes a JPEG image of `size` bytes into a new picture (*picture, released by the
// caller). CTL_E_INVALIDPICTURE for damaged or truncated data or a picture of more than
// kMaxPicturePixels; E_POINTER without somewhere to put it.
inline constexpr long kMaxPicturePixels = 16L * 1024 * 1024;
HRESULT OleLoadPicture(const BYTE* data, DWORD size, BOOL runMode, IPicture** picture);
