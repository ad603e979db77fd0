#include "bitmap_helpers.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// A channel under `mask` widened to 8 bits (bit replication, so full scale stays 255).
BYTE Channel(DWORD pixel, DWORD mask) {
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  DWORD v = (pixel & mask) >> shift;
  DWORD max = mask >> shift;
  return static_cast<BYTE>(v * 255u / max);
}

// One region from rectangles, through the region data the platform builds regions from.
HRGN CreateRegionFromRects(const std::vector<RECT>& rects) {
  const size_t bytes = sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT);
  if (bytes > 0xFFFFFFFFu) return nullptr;
  std::vector<BYTE> buffer(bytes);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = static_cast<DWORD>(rects.size());
  data->rdh.nRgnSize = static_cast<DWORD>(rects.size() * sizeof(RECT));
  if (!rects.empty()) std::memcpy(buffer.data() + sizeof(RGNDATAHEADER), rects.data(), data->rdh.nRgnSize);
  return ExtCreateRegion(nullptr, static_cast<DWORD>(bytes), data);
}

}  // namespace

COLORREF GetDibPixel(const CDibImage& image, int x, int y) {
  const BITMAPINFOHEADER& h = image.m_bmi.bmiHeader;
  if (!image.m_pBits || x < 0 || y < 0 || x >= h.biWidth || y >= h.biHeight) return CLR_INVALID;
  const int bpp = h.biBitCount;
  const int rowBytes = GetRowBytes(h.biWidth, bpp);
  // Bottom-up: the top row is the last in memory.
  const BYTE* row = static_cast<const BYTE*>(image.m_pBits) + static_cast<size_t>(h.biHeight - 1 - y) * rowBytes;
  auto palette = [&](int index) -> COLORREF {
    if (index >= image.m_nPaletteCount) return 0;
    const RGBQUAD& q = image.m_bmi.bmiColors[index];
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
  };
  auto masks = [&](DWORD defR, DWORD defG, DWORD defB, DWORD* m) {
    m[0] = defR;
    m[1] = defG;
    m[2] = defB;
    if (h.biCompression == BI_BITFIELDS) {
      for (int i = 0; i < 3; ++i) {
        const RGBQUAD& q = image.m_bmi.bmiColors[i];
        m[i] = static_cast<DWORD>(q.rgbBlue) | (static_cast<DWORD>(q.rgbGreen) << 8) |
               (static_cast<DWORD>(q.rgbRed) << 16) | (static_cast<DWORD>(q.rgbReserved) << 24);
      }
    }
  };
  switch (bpp) {
    case 1:
      return palette((row[x / 8] >> (7 - x % 8)) & 1);
    case 2:
      return palette((row[x / 4] >> (6 - 2 * (x % 4))) & 3);
    case 4:
      return palette((row[x / 2] >> (x % 2 ? 0 : 4)) & 15);
    case 8:
      return palette(row[x]);
    case 16: {
      DWORD m[3];
      masks(0x7C00, 0x03E0, 0x001F, m);
      DWORD p = row[2 * x] | (row[2 * x + 1] << 8);
      return RGB(Channel(p, m[0]), Channel(p, m[1]), Channel(p, m[2]));
    }
    case 24:
      return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case 32: {
      DWORD m[3];
      masks(0x00FF0000, 0x0000FF00, 0x000000FF, m);
      const BYTE* q = row + 4 * x;
      DWORD p = q[0] | (q[1] << 8) | (q[2] << 16) | (static_cast<DWORD>(q[3]) << 24);
      return RGB(Channel(p, m[0]), Channel(p, m[1]), Channel(p, m[2]));
    }
    default:
      return CLR_INVALID;
  }
}

HRGN CreateRegionFromBitmap(const CDibImage& image, COLORREF key, const RECT* part) {
  if (!image.m_hBitmap || !image.m_pBits) return nullptr;
  RECT area{0, 0, image.GetWidth(), image.GetHeight()};
  if (part) {
    area.left = std::max<LONG>(part->left, 0);
    area.top = std::max<LONG>(part->top, 0);
    area.right = std::min<LONG>(part->right, area.right);
    area.bottom = std::min<LONG>(part->bottom, area.bottom);
  }
  // Every run of the part's rows as a one-row rectangle, in rows from the top and runs
  // from the left: the banded form a region is made from in one pass (rows that repeat
  // the one above are joined there). Adding the runs to a region one by one would cost
  // more with every run already in it.
  std::vector<RECT> runs;
  for (int y = area.top; y < area.bottom; ++y) {
    int x = area.left;
    while (x < area.right) {
      while (x < area.right && GetDibPixel(image, x, y) == key) ++x;
      if (x >= area.right) break;
      const int start = x;
      while (x < area.right && GetDibPixel(image, x, y) != key) ++x;
      runs.push_back(RECT{start - area.left, y - area.top, x - area.left, y - area.top + 1});
    }
  }
  return CreateRegionFromRects(runs);
}

BOOL CropDib(CDibImage& dest, const CDibImage& source, const RECT& rect) {
  dest.Destroy();
  if (!source.m_hBitmap) return FALSE;
  // The crop must lie inside the picture: parts of a skin rectangle beyond the bitmap
  // are left out.
  RECT r{std::max<LONG>(rect.left, 0), std::max<LONG>(rect.top, 0), std::min<LONG>(rect.right, source.GetWidth()),
         std::min<LONG>(rect.bottom, source.GetHeight())};
  if (r.right <= r.left || r.bottom <= r.top) return FALSE;
  return dest.CopyFrom(source, &r);
}
