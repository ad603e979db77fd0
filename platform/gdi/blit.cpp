// Blits: BitBlt, StretchBlt, PatBlt, MaskBlt, transparent blits, DIB transfers, pixels.
//
// Windows' conversion rules between DCs of different formats:
// - colour to monochrome: a source pixel equal to the SOURCE DC's background colour
//   becomes 1 (white), every other pixel 0;
// - monochrome to colour: 1 takes the DESTINATION DC's background colour, 0 its text colour;
// - palette sources draw through their colour tables.
// Raster operations then work bitwise on pixel values in the destination's format.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gdi/gdi_internal.h"
#include "gdi/rows565.h"
#include "kernel/errors.h"
#include "kernel/sync.h"

namespace plat::gdi {
// Fills s's format from a BITMAPINFO and hands back width, height and row order through the out
// parameters; false refuses the header.
bool FormatFromInfo(const BITMAPINFO* info, UINT usage, Surface& s, int& width, int& height, bool& bottomUp);

namespace {

// Converts rows of raw pixel values from one surface's format into another's. Init picks one mode
// per blit from the two formats and the DC colours, and Run is then called once per row on the
// same object.
struct Conv {
  enum Mode { Same, Lut, ToMono, From888To565, From565To888, Generic } mode = Same;
  // Lut mode's table, indexed by source pixel value. For a monochrome source it holds {text,
  // background}, so 0 draws the text colour and 1 the background. For a palette source it holds
  // one entry per possible index.
  std::vector<std::uint32_t> lut;
  // The source DC's background colour as a source pixel value; ToMono turns exactly the pixels
  // equal to it into 1.
  std::uint32_t srcBkPix = 0;
  const Surface* src = nullptr;
  const Surface* dst = nullptr;
  // Generic mode's one-entry cache of the last input and its result. It is mutable so the const
  // Run can update it, and a run of one colour converts only once.
  mutable std::uint32_t memoIn = 0, memoOut = 0;
  mutable bool memo = false;

  void Init(const Surface& s, COLORREF srcBk, const Surface& d, COLORREF dstText, COLORREF dstBk) {
    src = &s;
    dst = &d;
    // A monochrome destination takes a monochrome source unchanged, and any other source by the
    // background-colour rule.
    if (d.kind == PixKind::Mono) {
      if (s.kind == PixKind::Mono) {
        mode = Same;
      } else {
        mode = ToMono;
        srcBkPix = ColorToPixel(s, srcBk);
      }
      return;
    }
    if (s.kind == PixKind::Mono) {
      mode = Lut;
      lut = {ColorToPixel(d, dstText), ColorToPixel(d, dstBk)};
      return;
    }
    if (s.kind == PixKind::Palette) {
      // The same depth and identical colour table bytes mean equal indices draw equal colours, so
      // indices are copied; any difference converts through a table.
      if (d.kind == PixKind::Palette && d.bpp == s.bpp && d.palette.size() == s.palette.size() &&
          std::memcmp(d.palette.data(), s.palette.data(), s.palette.size() * sizeof(RGBQUAD)) == 0) {
        mode = Same;
        return;
      }
      mode = Lut;
      // One entry per index the depth can hold, e.g. 16 for 4 bits, each being the palette colour
      // converted to a destination pixel, so the work per pixel is a lookup.
      lut.resize(size_t{1} << s.bpp);
      for (size_t i = 0; i < lut.size(); ++i) lut[i] = ColorToPixel(d, PixelToColor(s, static_cast<std::uint32_t>(i)));
      return;
    }
    // The same kind, depth and channel masks mean the values already mean the same, e.g. two 5-6-5
    // surfaces; 5-5-5 and 5-6-5 differ in their masks and are not Same.
    if (s.kind == d.kind && s.bpp == d.bpp && std::memcmp(s.masks, d.masks, sizeof(s.masks)) == 0) {
      mode = Same;
      return;
    }
    // The two pairs that have bit formulas in Run; every other pair goes through a COLORREF per
    // pixel.
    if (s.kind == PixKind::Rgb888 && d.kind == PixKind::Rgb565) mode = From888To565;
    else if (s.kind == PixKind::Rgb565 && d.kind == PixKind::Rgb888) mode = From565To888;
    else mode = Generic;
  }

  // Converts n values from in to out; Same copies unless in and out are one buffer.
  void Run(const std::uint32_t* in, std::uint32_t* out, int n) const {
    switch (mode) {
      case Same:
        if (in != out) std::memcpy(out, in, n * sizeof(std::uint32_t));
        return;
      case Lut: {
        std::uint32_t last = static_cast<std::uint32_t>(lut.size() - 1);
        // Indices beyond the table clamp to the last entry, e.g. a monochrome value of 5 reads
        // lut[1], so no value reads past the table.
        for (int i = 0; i < n; ++i) out[i] = lut[std::min(in[i], last)];
        return;
      }
      case ToMono:
        for (int i = 0; i < n; ++i) out[i] = in[i] == srcBkPix ? 1u : 0u;
        return;
      case From888To565:
        for (int i = 0; i < n; ++i) {
          std::uint32_t v = in[i];
          // Keeps the top 5, 6 and 5 bits of red, green and blue: 0xFF8040 gives 0xF800 | 0x0400 |
          // 0x0008 = 0xFC08.
          out[i] = ((v >> 8) & 0xF800) | ((v >> 5) & 0x07E0) | ((v >> 3) & 0x001F);
        }
        return;
      case From565To888:
        for (int i = 0; i < n; ++i) {
          std::uint32_t v = in[i];
          std::uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
          // Replicates each channel's top bits into its low bits so full scale stays full scale:
          // red 31 gives 248 | 7 = 255, and red 16 gives 128 | 4 = 132.
          out[i] = (((r << 3) | (r >> 2)) << 16) | (((g << 2) | (g >> 4)) << 8) | ((b << 3) | (b >> 2));
        }
        return;
      case Generic:
        for (int i = 0; i < n; ++i) {
          // A run of equal inputs converts once; a changed input recomputes through a COLORREF.
          if (!memo || in[i] != memoIn) {
            memoIn = in[i];
            memoOut = ColorToPixel(*dst, PixelToColor(*src, in[i]));
            memo = true;
          }
          out[i] = memoOut;
        }
        return;
    }
  }
};

// Nearest-neighbour mapping of n destination pixels onto m source pixels starting at
// `start`; -1 where the source pixel lies outside [0, limit).
void MapAxis(int n, int m, int start, bool mirror, int limit, std::vector<int>& out) {
  out.resize(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Samples the source pixel under each destination pixel's centre: n = 125, m = 50, i = 2 gives
    // (5 × 50) / 250 = 1. Equal sizes map i to i with no rounding.
    long long k = n == m ? i : ((2LL * i + 1) * m) / (2LL * n);  // unscaled: the same pixel
    // Mirroring reverses the pick within the m-pixel run, so i = 0 takes k = m − 1.
    if (mirror) k = m - 1 - k;
    long long v = start + k;
    // Columns or rows that fall off the source are marked −1, so DoBlit trims or skips them
    // instead of reading them.
    out[static_cast<size_t>(i)] = (v >= 0 && v < limit) ? static_cast<int>(v) : -1;
  }
}

// One blit's inputs after handle lookup; the public entry points fill it in and DoBlit does all
// the drawing.
struct BlitArgs {
  int x, y, w, h;                // destination, logical units
  const Surface* src = nullptr;  // null when the ROP has no source
  COLORREF srcBk = RGB(255, 255, 255);
  int sx = 0, sy = 0, sw = 0, sh = 0;  // source, surface units
  DWORD rop = SRCCOPY;
  bool useKey = false;
  COLORREF key = 0;
  const Surface* mask = nullptr;  // MaskBlt: 1 selects the foreground ROP
  // The mask pixel that lies under the destination rectangle's top-left corner.
  int mx = 0, my = 0;
};

// Draws one blit into dc's surface. It normalises negative extents, builds the nearest-neighbour
// maps and chooses a conversion. Then, for each clip rectangle and row, it reads source, pattern
// and destination, combines them and writes them back. An empty area returns true; a needed source
// that is missing returns false with ERROR_INVALID_HANDLE.
bool DoBlit(DcObj& dc, const BlitArgs& a) {
  Surface* ds = dc.surface();
  if (!ds) return false;
  std::uint8_t fore = static_cast<std::uint8_t>((a.rop >> 16) & 0xFF);
  // Without a mask, both halves use the foreground ROP, the ROP3 byte in bits 16 to 23; a mask
  // adds the background ROP from bits 24 to 31.
  std::uint8_t back = a.mask ? static_cast<std::uint8_t>((a.rop >> 24) & 0xFF) : fore;
  // A ROP3 bit index is P·4 + S·2 + D. Shifting by 2 lines up the S = 1 entries with the S = 0
  // ones, and any difference means the source matters. For SRCCOPY 0xCC, (0x33 ^ 0xCC) & 0x33 =
  // 0x33, so it uses S.
  auto usesS = [](std::uint8_t r) { return (((r >> 2) ^ r) & 0x33) != 0; };
  // The same test for the pattern, with a shift of 4: PATCOPY 0xF0 gives (0x0F ^ 0xF0) & 0x0F =
  // 0x0F.
  auto usesP = [](std::uint8_t r) { return (((r >> 4) ^ r) & 0x0F) != 0; };
  // A colour key compares source pixels, so it needs the source whatever the ROP.
  bool needS = usesS(fore) || usesS(back) || a.useKey;
  bool needP = usesP(fore) || usesP(back);
  if (needS && !a.src) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  int x = a.x, y = a.y, w = a.w, h = a.h;
  // Without a source, the source extents follow the destination, so the zero-size and identity
  // checks below hold.
  int sx = a.sx, sy = a.sy, sw = needS ? a.sw : w, sh = needS ? a.sh : h;
  bool mirrorX = false, mirrorY = false;
  // A negative extent runs leftwards (upwards) from its origin pixel: (x + w, x].
  if (w < 0) { x += w + 1; w = -w; mirrorX = !mirrorX; }
  if (h < 0) { y += h + 1; h = -h; mirrorY = !mirrorY; }
  if (sw < 0) { sx += sw + 1; sw = -sw; mirrorX = !mirrorX; }
  if (sh < 0) { sy += sh + 1; sh = -sh; mirrorY = !mirrorY; }
  // Empty areas succeed without drawing.
  if (w == 0 || h == 0 || (needS && (sw == 0 || sh == 0))) return true;
  // The destination corner in surface pixels; the caller has already added the DC offsets to the
  // source coordinates.
  int dx0 = x + dc.offX(), dy0 = y + dc.offY();
  RECT dest{dx0, dy0, dx0 + w, dy0 + h};

  std::vector<int> mapX, mapY;
  // Unscaled and unmirrored: source columns follow destination columns one to one, which lets
  // whole rows be read or copied at once.
  bool identity = !needS || (sw == w && sh == h && !mirrorX && !mirrorY);
  int srcW = needS ? a.src->width : w, srcH = needS ? a.src->height : h;
  if (needS) {
    MapAxis(w, sw, sx, mirrorX, srcW, mapX);
    MapAxis(h, sh, sy, mirrorY, srcH, mapY);
  }
  Conv conv;
  if (needS) conv.Init(*a.src, a.srcBk, *ds, dc.st.text, dc.st.bk);
  // The key is held as a source pixel value and compared with the unconverted source row, so it
  // matches before any colour conversion.
  std::uint32_t keyPix = a.useKey ? (a.src->kind == PixKind::Mono ? SolidPixel(*a.src, a.key) : ColorToPixel(*a.src, a.key)) : 0;
  BrushPainter brush;
  if (needP) {
    brush.Init(dc.st.brush.get(), dc, *ds);
    // With a null brush, a pattern ROP draws nothing, yet the call still succeeds.
    if (brush.null) return true;  // nothing to paint with
  }
  // Each ROP result is ANDed with this mask, because inverting a 32-bit value also sets bits above
  // the pixel's width, e.g. the 16 high bits for 5-6-5.
  std::uint32_t pmask = ds->PixMask();
  // Plain SRCCOPY with no mask and no key: the destination need not be read.
  bool plainCopy = fore == 0xCC && back == 0xCC && !a.useKey;
  bool sameSurface = needS && a.src == ds;
  // When copying within one surface with the source above the destination, the bottom row must go
  // first. Otherwise, e.g. with sy = 0 and dy0 = 1, row 1 would be overwritten before it is read
  // for row 2.
  bool bottomFirst = sameSurface && identity && sy < dy0;
  // The screen's own case, most of every repaint: an unscaled picture, mask or
  // screen-format bitmap copied, ANDed, ORed or XORed onto 5-6-5.
  bool rows565 = identity && needS && !a.mask && !a.useKey && ds->kind == PixKind::Rgb565 && IsSourceCombine(fore) &&
                 ConvertsToRow565(*a.src);

  std::vector<std::uint32_t> raw, sbuf, dbuf, pbuf, spanBuf;
  std::vector<std::uint16_t> row565;
  // Each clip rectangle is drawn on its own, in surface coordinates.
  for (const RECT& c : dc.Clip()) {
    RECT r = Intersect(dest, c);
    if (EmptyRect(r)) continue;
    // Columns whose source is inside the source bitmap (a contiguous run).
    int i0 = r.left - dx0, i1 = r.right - dx0;
    // mapX is monotonic, so trimming the −1 entries from both ends leaves the run of columns whose
    // source exists; interior columns never map off the source.
    if (needS) {
      while (i0 < i1 && mapX[static_cast<size_t>(i0)] < 0) ++i0;
      while (i1 > i0 && mapX[static_cast<size_t>(i1 - 1)] < 0) --i1;
    }
    int n = i1 - i0;
    if (n <= 0) continue;
    int xd = dx0 + i0;
    raw.resize(static_cast<size_t>(n));
    sbuf.resize(static_cast<size_t>(n));
    dbuf.resize(static_cast<size_t>(n));
    pbuf.resize(static_cast<size_t>(n));
    if (rows565) row565.resize(static_cast<size_t>(n));
    for (int k = 0; k < r.bottom - r.top; ++k) {
      // j indexes mapY and the mask from the destination rectangle's top, whatever order the rows
      // are visited in.
      int yd = bottomFirst ? r.bottom - 1 - k : r.top + k;
      int j = yd - dy0;
      int ys = needS ? mapY[static_cast<size_t>(j)] : 0;
      // Rows whose source row lies off the source bitmap are left untouched.
      if (needS && ys < 0) continue;
      if (needS) {
        int xs = mapX[static_cast<size_t>(i0)];
        if (identity) {
          // A same-format byte copy, where memmove keeps overlapping spans on one surface correct.
          // Depths below 8 bits don't give whole bytes per pixel and take the row path.
          if (plainCopy && conv.mode == Conv::Same && ds->bpp >= 8) {
            int bytes = ds->bpp / 8;
            std::memmove(ds->Row(yd) + static_cast<size_t>(xd) * bytes,
                         a.src->Row(ys) + static_cast<size_t>(xs) * bytes, static_cast<size_t>(n) * bytes);
            continue;
          }
          if (rows565) {
            // A copy converts straight into the destination (a 5-6-5 source on the same
            // surface took the memmove above); the others combine a converted row.
            std::uint16_t* to = reinterpret_cast<std::uint16_t*>(ds->Row(yd)) + xd;
            // conv.lut carries the Lut table of a monochrome or palette source into the 5-6-5 row
            // reader.
            ReadRow565(*a.src, conv.lut.data(), xs, ys, n, plainCopy ? to : row565.data());
            if (!plainCopy) CombineSourceRow(fore, row565.data(), to, n);
            continue;
          }
          ReadRow(*a.src, xs, ys, n, raw.data());
        } else {
          // Read the span the row samples, then pick.
          int lo = mapX[static_cast<size_t>(i0)], hi = lo;
          // Only the span of source columns this row samples is read, once; each destination
          // column then picks from it.
          for (int i = i0; i < i1; ++i) {
            lo = std::min(lo, mapX[static_cast<size_t>(i)]);
            hi = std::max(hi, mapX[static_cast<size_t>(i)]);
          }
          std::vector<std::uint32_t>& span = spanBuf;
          // The buffer is at least n long, and grows further when shrinking makes the span wider
          // than the row, e.g. 10 columns sampling 40.
          span.resize(static_cast<size_t>(std::max(n, hi - lo + 1)));
          ReadRow(*a.src, lo, ys, hi - lo + 1, span.data());
          for (int i = 0; i < n; ++i) raw[static_cast<size_t>(i)] = span[static_cast<size_t>(mapX[static_cast<size_t>(i0 + i)] - lo)];
        }
        // raw stays unconverted for the key test, while sbuf holds the source in the destination's
        // format.
        conv.Run(raw.data(), sbuf.data(), n);
      }
      if (plainCopy) {
        WriteRow(*ds, xd, yd, n, sbuf.data());
        continue;
      }
      ReadRow(*ds, xd, yd, n, dbuf.data());
      if (needP) brush.Row(xd, yd, n, pbuf.data());
      // A keyed blit ignores the ROP: non-key pixels take the converted source, and key pixels
      // keep the destination.
      if (a.useKey) {
        for (int i = 0; i < n; ++i)
          if (raw[static_cast<size_t>(i)] != keyPix) dbuf[static_cast<size_t>(i)] = sbuf[static_cast<size_t>(i)];
      } else if (a.mask) {
        for (int i = 0; i < n; ++i) {
          // The mask is addressed relative to the destination rectangle, not the source, so
          // mirroring the source does not move it. Pixels outside the mask bitmap count as 0 and
          // take the background ROP.
          int mxp = a.mx + i0 + i, myp = a.my + j;
          bool m = a.mask->Contains(mxp, myp) && ReadPixel(*a.mask, mxp, myp);
          dbuf[static_cast<size_t>(i)] = ApplyRop(m ? fore : back, needP ? pbuf[static_cast<size_t>(i)] : 0,
                                                  needS ? sbuf[static_cast<size_t>(i)] : 0, dbuf[static_cast<size_t>(i)]) &
                                         pmask;
        }
      } else {
        ApplyRopRow(fore, needP ? pbuf.data() : nullptr, 0, false, needS ? sbuf.data() : nullptr, dbuf.data(), n,
                    pmask);
      }
      WriteRow(*ds, xd, yd, n, dbuf.data());
    }
  }
  // The surface is marked changed once, after every clip rectangle, even when all of them were
  // empty.
  ds->Touch();
  return true;
}

// Holds the GDI state's mutex for a whole call. It is recursive because TransparentImage still
// holds it when it falls back to TransparentBlt, which locks again.
struct Locked {
  GdiState& g;
  std::lock_guard<std::recursive_mutex> lock;
  Locked() : g(State()), lock(g.mu) {}
};

// Looks up both DCs under the lock. A null src is allowed and leaves s empty for source-less ROPs;
// a bad handle fails with ERROR_INVALID_HANDLE.
bool FromDcs(Locked& l, HDC dst, HDC src, std::shared_ptr<DcObj>& d, std::shared_ptr<DcObj>& s) {
  d = GetDC_(l.g, dst);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (src) {
    s = GetDC_(l.g, src);
    if (!s) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
  }
  return true;
}

// With no source DC, the args keep a null source and DoBlit fails if the ROP needs one. The
// source's background colour is kept for the colour-to-monochrome rule, and its position is moved
// into surface pixels.
void SetSource(BlitArgs& a, DcObj* s, int xSrc, int ySrc, int wSrc, int hSrc) {
  if (!s) return;
  a.src = s->surface();
  a.srcBk = s->st.bk;
  a.sx = xSrc + s->offX();
  a.sy = ySrc + s->offY();
  a.sw = wSrc;
  a.sh = hSrc;
}

}  // namespace
}  // namespace plat::gdi

using namespace plat::gdi;

// The source extent equals the destination's, so BitBlt never scales; a negative w or h flips both
// sides, and the two mirrors cancel.
BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, DWORD rop) {
  Locked l;
  std::shared_ptr<DcObj> d, s;
  if (!FromDcs(l, dst, src, d, s)) return FALSE;
  BlitArgs a{x, y, w, h};
  a.rop = rop;
  SetSource(a, s.get(), xSrc, ySrc, w, h);
  return DoBlit(*d, a);
}

BOOL StretchBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc, DWORD rop) {
  Locked l;
  std::shared_ptr<DcObj> d, s;
  if (!FromDcs(l, dst, src, d, s)) return FALSE;
  BlitArgs a{x, y, w, h};
  a.rop = rop;
  SetSource(a, s.get(), xSrc, ySrc, wSrc, hSrc);
  return DoBlit(*d, a);
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  std::uint8_t r = static_cast<std::uint8_t>((rop >> 16) & 0xFF);
  // The same source test as in DoBlit: a ROP that reads a source is refused, with no last error
  // set.
  if ((((r >> 2) ^ r) & 0x33) != 0) return FALSE;  // PatBlt has no source
  Locked l;
  std::shared_ptr<DcObj> d, s;
  if (!FromDcs(l, hdc, nullptr, d, s)) return FALSE;
  BlitArgs a{x, y, w, h};
  a.rop = rop;
  return DoBlit(*d, a);
}

BOOL MaskBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, HBITMAP mask, int xMask, int yMask,
             DWORD rop) {
  Locked l;
  std::shared_ptr<DcObj> d, s;
  if (!FromDcs(l, dst, src, d, s)) return FALSE;
  BlitArgs a{x, y, w, h};
  a.rop = rop;
  SetSource(a, s.get(), xSrc, ySrc, w, h);
  // A mask must be a 1-bit bitmap; a mask bit of 1 selects the foreground ROP.
  if (mask) {
    auto m = l.g.As<BitmapObj>(mask, Kind::Bitmap);
    if (!m || m->surface.bpp != 1) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    a.mask = &m->surface;
    a.mx = xMask;
    a.my = yMask;
  } else {
    // With no mask, only the foreground ROP byte remains.
    a.rop &= 0x00FFFFFF;
  }
  return DoBlit(*d, a);
}

BOOL TransparentBlt(HDC dst, int x, int y, int w, int h, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                    UINT transparent) {
  // Negative extents, which would mirror, are refused here.
  if (w < 0 || h < 0 || wSrc < 0 || hSrc < 0) return FALSE;
  Locked l;
  std::shared_ptr<DcObj> d, s;
  // A source DC is required, and the keyed copy uses BlitArgs' default SRCCOPY ROP.
  if (!src || !FromDcs(l, dst, src, d, s)) return FALSE;
  BlitArgs a{x, y, w, h};
  SetSource(a, s.get(), xSrc, ySrc, wSrc, hSrc);
  a.useKey = true;
  a.key = transparent;
  return DoBlit(*d, a);
}

BOOL TransparentImage(HDC dst, int x, int y, int w, int h, HANDLE src, int xSrc, int ySrc, int wSrc, int hSrc,
                      COLORREF transparent) {
  Locked l;
  // A bitmap handle is drawn straight from its surface, with no DC offsets and the default white
  // source background; any other handle is treated as a DC.
  if (auto b = l.g.As<BitmapObj>(src, Kind::Bitmap)) {
    auto d = GetDC_(l.g, dst);
    if (!d) return FALSE;
    BlitArgs a{x, y, w, h};
    a.src = &b->surface;
    a.sx = xSrc;
    a.sy = ySrc;
    a.sw = wSrc;
    a.sh = hSrc;
    a.useKey = true;
    a.key = transparent;
    return DoBlit(*d, a);
  }
  return TransparentBlt(dst, x, y, w, h, static_cast<HDC>(src), xSrc, ySrc, wSrc, hSrc, transparent);
}

namespace {
// A memory DC that still holds its default bitmap has nothing to read; screen DCs never count as
// such.
bool IsDefaultBitmap(GdiState& g, DcObj& dc) { return !dc.isScreen && dc.st.bitmap == g.defaultBitmap; }
// A point-in-clip test on surface coordinates, with the right and bottom edges exclusive.
bool Visible(DcObj& dc, int sx, int sy) {
  for (const RECT& r : dc.Clip())
    if (sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom) return true;
  return false;
}
}  // namespace

// Answers only for a point inside both the surface and the DC's clip, and CLR_INVALID otherwise.
COLORREF GetPixel(HDC hdc, int x, int y) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc || IsDefaultBitmap(l.g, *dc)) return CLR_INVALID;
  Surface* s = dc->surface();
  int sx = x + dc->offX(), sy = y + dc->offY();
  if (!s || !s->Contains(sx, sy) || !Visible(*dc, sx, sy)) return CLR_INVALID;
  return PixelToColor(*s, ReadPixel(*s, sx, sy));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc) return CLR_INVALID;
  Surface* s = dc->surface();
  int sx = x + dc->offX(), sy = y + dc->offY();
  if (!s || !s->Contains(sx, sy) || !Visible(*dc, sx, sy)) return CLR_INVALID;
  // SolidPixel picks the stored value; the return value is the colour that pixel actually shows,
  // which on a 5-6-5 surface may differ from color.
  std::uint32_t v = SolidPixel(*s, color);
  WritePixel(*s, sx, sy, v);
  s->Touch();
  return PixelToColor(*s, v);
}

// ---- DIB transfers ---------------------------------------------------------------------------------
namespace {
// A surface over the caller's DIB bits (not owned).
bool WrapDib(const BITMAPINFO* info, UINT usage, const void* bits, Surface& s) {
  int w = 0, h = 0;
  bool bottomUp = true;
  if (!bits || !FormatFromInfo(info, usage, s, w, h, bottomUp)) return false;
  s.width = w;
  s.height = h;
  s.bottomUp = bottomUp;
  // Rows are padded to 32 bits: w = 3 at 24 bits is 72 bits, (72 + 31) / 32 = 3 words, or 12
  // bytes. The product is computed in 64 bits so a wide row cannot overflow before the division.
  s.stride = static_cast<int>(((static_cast<long long>(w) * s.bpp + 31) / 32) * 4);
  // The surface points into the caller's bits without copying or owning them.
  s.bits = static_cast<std::uint8_t*>(const_cast<void*>(bits));
  return true;
}
}  // namespace

int StretchDIBits(HDC hdc, int x, int y, int w, int h, int xSrc, int ySrc, int wSrc, int hSrc, const void* bits,
                  const BITMAPINFO* info, UINT usage, DWORD rop) {
  Surface s;
  if (!WrapDib(info, usage, bits, s)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Locked l;
  auto d = GetDC_(l.g, hdc);
  if (!d) return 0;
  BlitArgs a{x, y, w, h};
  a.rop = rop;
  a.src = &s;
  a.sx = xSrc;
  // For a bottom-up DIB the source y counts from the bottom row.
  a.sy = s.bottomUp ? s.height - ySrc - hSrc : ySrc;
  a.sw = wSrc;
  a.sh = hSrc;
  // Success reports the destination height in scan lines.
  return DoBlit(*d, a) ? std::abs(h) : 0;
}

int SetDIBitsToDevice(HDC hdc, int x, int y, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage) {
  // Only transfers that start at scan 0 are drawn; any other returns 0.
  if (startScan != 0) return 0;  // banded transfers are not used by the programs
  int r = StretchDIBits(hdc, x, y, static_cast<int>(w), static_cast<int>(h), xSrc, ySrc, static_cast<int>(w),
                        static_cast<int>(h), bits, info, usage, SRCCOPY);
  // Reports the number of lines asked for, not how many were drawn.
  return r ? static_cast<int>(lines) : 0;
}

int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage) {
  Locked l;
  auto b = l.g.As<BitmapObj>(bitmap, Kind::Bitmap);
  // A header shorter than BITMAPINFOHEADER is refused.
  if (!b || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  const Surface& bs = b->surface;
  BITMAPINFOHEADER& hd = info->bmiHeader;
  if (!bits) {
    // No bits and no depth: fill in the bitmap's own format. A 16-bit 5-6-5 bitmap is described as
    // BI_BITFIELDS, with its three masks stored right after the header.
    if (hd.biBitCount == 0) {
      hd.biWidth = bs.width;
      hd.biHeight = bs.height;
      hd.biPlanes = 1;
      hd.biBitCount = static_cast<WORD>(bs.bpp);
      hd.biCompression = (bs.bpp == 16 && bs.kind == PixKind::Rgb565) ? BI_BITFIELDS : BI_RGB;
      // The size of all padded rows: width 3, 24 bits and height 2 give 12 × 2 = 24 bytes.
      hd.biSizeImage = static_cast<DWORD>(((bs.width * bs.bpp + 31) / 32) * 4 * bs.height);
      hd.biClrUsed = 0;
      if (hd.biCompression == BI_BITFIELDS) {
        DWORD* m = reinterpret_cast<DWORD*>(reinterpret_cast<BYTE*>(info) + sizeof(BITMAPINFOHEADER));
        for (int i = 0; i < 3; ++i) m[i] = bs.masks[i];
      }
      return 1;
    }
    // Caller asks for the colour table of the given format.
    if (hd.biBitCount <= 8 && bs.bpp == hd.biBitCount && !bs.palette.empty())
      std::memcpy(reinterpret_cast<BYTE*>(info) + hd.biSize, bs.palette.data(), bs.palette.size() * sizeof(RGBQUAD));
    return 1;
  }
  // Rows are always written at the bitmap's width, so the header is corrected before WrapDib
  // computes the stride from it.
  if (hd.biWidth != bs.width) hd.biWidth = bs.width;
  Surface out;
  // For a palette bitmap of the same depth, the colour table is written into info before WrapDib
  // reads the header.
  if (hd.biBitCount <= 8 && (hd.biCompression == BI_RGB) && bs.bpp == hd.biBitCount && !bs.palette.empty())
    std::memcpy(reinterpret_cast<BYTE*>(info) + hd.biSize, bs.palette.data(), bs.palette.size() * sizeof(RGBQUAD));
  if (!WrapDib(info, usage, bits, out)) return 0;
  Conv conv;
  // Fixed colours take the place of DC colours: a monochrome bitmap comes out with 0 as black and
  // 1 as white, and a colour bitmap read into a monochrome DIB turns its white pixels into 1.
  conv.Init(bs, RGB(255, 255, 255), out, RGB(0, 0, 0), RGB(255, 255, 255));
  std::vector<std::uint32_t> in(static_cast<size_t>(bs.width)), cv(static_cast<size_t>(bs.width));
  UINT done = 0;
  for (UINT i = 0; i < lines; ++i) {
    // Scan line `start + i` counts from the bottom for a bottom-up DIB.
    long long scan = static_cast<long long>(start) + i;
    // Stops at the shorter of the two heights; the count returned is the number of rows copied.
    if (scan >= out.height || scan >= bs.height) break;
    // For bottom-up output, scan 0 is the last row from the top in both images, so the two stay
    // aligned at their bottom rows.
    int yOut = out.bottomUp ? out.height - 1 - static_cast<int>(scan) : static_cast<int>(scan);
    int yBm = out.bottomUp ? bs.height - 1 - static_cast<int>(scan) : static_cast<int>(scan);
    ReadRow(bs, 0, yBm, bs.width, in.data());
    conv.Run(in.data(), cv.data(), bs.width);
    // Writes only as many pixels as both widths hold.
    WriteRow(out, 0, yOut, std::min(bs.width, out.width), cv.data());
    ++done;
  }
  return static_cast<int>(done);
}

int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage) {
  Surface in;
  if (!WrapDib(info, usage, bits, in)) return 0;
  Locked l;
  auto b = l.g.As<BitmapObj>(bitmap, Kind::Bitmap);
  if (!b) return 0;
  Surface& bs = b->surface;
  Conv conv;
  // The same fixed colours as in GetDIBits, with the DIB as source and the bitmap as destination.
  conv.Init(in, RGB(255, 255, 255), bs, RGB(0, 0, 0), RGB(255, 255, 255));
  int n = std::min(in.width, bs.width);
  std::vector<std::uint32_t> row(static_cast<size_t>(in.width)), cv(static_cast<size_t>(in.width));
  UINT done = 0;
  for (UINT i = 0; i < lines; ++i) {
    long long scan = static_cast<long long>(start) + i;
    // Rows past either height end the copy; start counts from the bottom for a bottom-up DIB, and
    // both images are aligned at their last rows.
    if (scan >= in.height || scan >= bs.height) break;
    int yIn = in.bottomUp ? in.height - 1 - static_cast<int>(scan) : static_cast<int>(scan);
    int yBm = in.bottomUp ? bs.height - 1 - static_cast<int>(scan) : static_cast<int>(scan);
    ReadRow(in, 0, yIn, in.width, row.data());
    conv.Run(row.data(), cv.data(), in.width);
    WriteRow(bs, 0, yBm, n, cv.data());
    ++done;
  }
  bs.Touch();
  return static_cast<int>(done);
}
