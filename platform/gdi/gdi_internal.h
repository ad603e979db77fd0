// GDI's own data: pixel surfaces, the objects behind the handles, and the per-device
// state (handle table, stock objects, fonts, the screen). One lock per device guards it
// all; it is a leaf lock (nothing inside takes the kernel lock), so callers may hold
// the kernel lock when they draw.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "gdi/gdi.h"
#include "gdi/screen.h"
#include "kernel/device.h"

namespace plat::gdi {

class FontEngine;
struct FontInstance;

// ---- Pixels --------------------------------------------------------------------------------
// Pixel values are handled as uint32 in the surface's own format: a palette index for
// 1/4/8 bits, the raw 16-bit word, or 0x00RRGGBB-ordered bytes (B lowest) for 24/32.
enum class PixKind : std::uint8_t { Mono, Palette, Rgb565, Rgb555, Masks16, Rgb888, Masks32 };

struct Surface {
  int width = 0;
  int height = 0;
  int bpp = 1;
  int stride = 0;  // bytes a row
  bool bottomUp = false;
  PixKind kind = PixKind::Mono;
  std::uint8_t* bits = nullptr;
  std::vector<std::uint8_t> storage;  // owned pixels (empty for the screen's)
  std::vector<RGBQUAD> palette;       // 1/4/8 bits (black/white for monochrome)
  DWORD masks[3] = {0, 0, 0};         // red, green, blue for 16/32 bits
  int shift[3] = {0, 0, 0};
  int width3[3] = {0, 0, 0};
  Screen* screen = nullptr;  // set when this is a screen's frame buffer
  std::uint64_t paletteSerial = 0;

  std::uint8_t* Row(int y) { return bits + static_cast<std::ptrdiff_t>(bottomUp ? height - 1 - y : y) * stride; }
  const std::uint8_t* Row(int y) const {
    return bits + static_cast<std::ptrdiff_t>(bottomUp ? height - 1 - y : y) * stride;
  }
  std::uint32_t PixMask() const { return bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1u); }
  bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  void Touch();  // the pixels changed
};

// Sets up format fields; false for an unsupported format. Allocates zeroed storage.
bool InitSurface(Surface& s, int width, int height, int bpp, PixKind kind, int stride, bool bottomUp);
void SetMasks(Surface& s, DWORD r, DWORD g, DWORD b);
std::vector<RGBQUAD> DefaultPalette(int bpp);

std::uint32_t ReadPixel(const Surface& s, int x, int y);
void WritePixel(Surface& s, int x, int y, std::uint32_t v);
void ReadRow(const Surface& s, int x, int y, int n, std::uint32_t* out);
void WriteRow(Surface& s, int x, int y, int n, const std::uint32_t* in);
COLORREF PixelToColor(const Surface& s, std::uint32_t v);
std::uint32_t ColorToPixel(const Surface& s, COLORREF c);

// ---- Regions ----------------------------------------------------------------------------------
// A region is a list of non-overlapping rectangles in y-x bands (sorted by top, then
// left; bands that touch and match are merged), so equal regions have equal lists.
struct Rgn {
  std::vector<RECT> rects;
  RECT Box() const;
  int Complexity() const { return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION; }
  bool Contains(int x, int y) const;
  bool Intersects(const RECT& r) const;
  void Offset(int dx, int dy);
  static Rgn FromRect(const RECT& r);
  static Rgn FromRects(const std::vector<RECT>& rects);
};
Rgn CombineRegions(const Rgn& a, const Rgn& b, int mode);
bool EmptyRect(const RECT& r);
RECT Intersect(const RECT& a, const RECT& b);

// ---- Objects ----------------------------------------------------------------------------------
enum class Kind : std::uint8_t { DC, Bitmap, Brush, Pen, Font, Region };

struct DcObj;

struct GdiObject {
  explicit GdiObject(Kind k) : kind(k) {}
  virtual ~GdiObject() = default;
  Kind kind;
  HGDIOBJ handle = nullptr;
  bool stock = false;
  bool deletePending = false;  // DeleteObject while selected: freed when deselected
  int selectCount = 0;         // DCs that have it selected
};

struct BitmapObj : GdiObject {
  BitmapObj() : GdiObject(Kind::Bitmap) {}
  Surface surface;
  bool dib = false;  // a DIB section (its bits are the caller's to touch)
  DcObj* selectedIn = nullptr;
};

struct BrushObj : GdiObject {
  BrushObj() : GdiObject(Kind::Brush) {}
  UINT style = BS_SOLID;
  COLORREF color = 0;
  ULONG_PTR hatch = 0;
  std::shared_ptr<Surface> pattern;  // copied at creation, as Windows does
};

struct PenObj : GdiObject {
  PenObj() : GdiObject(Kind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct FontObj : GdiObject {
  FontObj() : GdiObject(Kind::Font) {}
  LOGFONTW lf{};
  std::shared_ptr<FontInstance> instance;  // realized on first use
};

struct RegionObj : GdiObject {
  RegionObj() : GdiObject(Kind::Region) {}
  Rgn rgn;
};

struct DcState {
  std::shared_ptr<BitmapObj> bitmap;  // memory DCs
  std::shared_ptr<BrushObj> brush;
  std::shared_ptr<PenObj> pen;
  std::shared_ptr<FontObj> font;
  COLORREF bk = RGB(255, 255, 255);
  COLORREF text = RGB(0, 0, 0);
  int bkMode = OPAQUE;
  UINT align = 0;
  int stretchMode = BLACKONWHITE;
  int rop2 = R2_COPYPEN;
  POINT viewport{0, 0};
  POINT pos{0, 0};
  POINT brushOrg{0, 0};
  bool hasClip = false;
  Rgn clip;  // device units
};

struct DcObj : GdiObject {
  DcObj() : GdiObject(Kind::DC) {}
  bool isScreen = false;
  Screen* screen = nullptr;
  POINT origin{0, 0};          // device (0,0) on the surface
  std::vector<RECT> visible;   // screen DCs: surface coordinates
  DcState st;
  std::vector<DcState> saved;
  // Derived: the clip in surface coordinates.
  std::vector<RECT> clipCache;
  bool clipDirty = true;
  int clipW = -1, clipH = -1;

  Surface* surface();
  // Logical -> surface offset.
  int offX() const { return st.viewport.x + origin.x; }
  int offY() const { return st.viewport.y + origin.y; }
  const std::vector<RECT>& Clip();
  void InvalidateClip() { clipDirty = true; }
};

// ---- Per-device state ---------------------------------------------------------------------------
class GdiState {
 public:
  explicit GdiState(plat::Device& device);
  ~GdiState();

  std::recursive_mutex mu;

  HGDIOBJ Add(std::shared_ptr<GdiObject> obj);
  std::shared_ptr<GdiObject> Find(HGDIOBJ h);
  template <class T>
  std::shared_ptr<T> As(HGDIOBJ h, Kind k) {
    auto o = Find(h);
    if (!o || o->kind != k) return nullptr;
    return std::static_pointer_cast<T>(o);
  }
  void Remove(HGDIOBJ h);
  // Selection bookkeeping (deferred deletion).
  void Retain(const std::shared_ptr<GdiObject>& o) {
    if (o) ++o->selectCount;
  }
  void Release(const std::shared_ptr<GdiObject>& o);

  HGDIOBJ stockObjects[18] = {};
  std::shared_ptr<BitmapObj> defaultBitmap;  // the 1x1 monochrome bitmap of a new memory DC
  HBRUSH sysBrushes[32] = {};

  Screen& screen();
  FontEngine& fonts();

 private:
  struct Slot {
    std::shared_ptr<GdiObject> obj;
    std::uint32_t gen = 0;
  };
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
  std::unique_ptr<Screen> screen_;
  std::unique_ptr<FontEngine> fonts_;
};

GdiState& State();

// Helpers shared by the drawing files (lock held).
std::shared_ptr<DcObj> GetDC_(GdiState& g, HDC hdc);
// The point-valued parts of a DC's state (position, viewport and brush origins): set one,
// handing back the old value, or read it. FALSE for a bad DC.
BOOL SetDcPoint(HDC hdc, POINT DcState::*member, POINT value, LPPOINT old);
BOOL GetDcPoint(HDC hdc, POINT DcState::*member, LPPOINT out);
// Brush pixel for (x, y) on the surface, in the surface's format; false for a null brush.
struct BrushPainter {
  bool null = true;
  bool solid = true;
  std::uint32_t pix = 0;
  const Surface* pattern = nullptr;
  int orgX = 0, orgY = 0;
  std::uint32_t lut[2] = {0, 0};  // monochrome pattern: 0 -> text colour, 1 -> background
  const Surface* dst = nullptr;
  void Init(const BrushObj* brush, DcObj& dc, const Surface& dst);
  void Row(int x, int y, int n, std::uint32_t* out) const;
};
// Fills rectangles (surface coordinates, already clipped) with a ROP3 of pattern and destination.
void FillSurfaceRect(Surface& s, const RECT& r, const BrushPainter& brush, std::uint8_t rop3);
std::uint32_t ApplyRop(std::uint8_t rop3, std::uint32_t p, std::uint32_t s, std::uint32_t d);
void ApplyRopRow(std::uint8_t rop3, const std::uint32_t* p, std::uint32_t pSolid, bool pIsSolid,
                 const std::uint32_t* s, std::uint32_t* d, int n, std::uint32_t mask);
// The ROPs of source and destination that blits use most: copy, AND, OR and XOR.
inline bool IsSourceCombine(std::uint8_t rop3) { return rop3 == 0xCC || rop3 == 0x88 || rop3 == 0xEE || rop3 == 0x66; }
// d = rop3(s, d) for those (s and d do not overlap). False, and nothing done, for others.
template <class Pixel>
bool CombineSourceRow(std::uint8_t rop3, const Pixel* s, Pixel* d, int n) {
  switch (rop3) {
    case 0xCC: std::copy(s, s + n, d); return true;
    case 0x88:
      for (int i = 0; i < n; ++i) d[i] &= s[i];
      return true;
    case 0xEE:
      for (int i = 0; i < n; ++i) d[i] |= s[i];
      return true;
    case 0x66:
      for (int i = 0; i < n; ++i) d[i] ^= s[i];
      return true;
    default: return false;
  }
}
// Solid colour into the surface's format for drawing (monochrome: nearest of black/white).
std::uint32_t SolidPixel(const Surface& s, COLORREF c);
COLORREF ResolveColor(COLORREF c);

}  // namespace plat::gdi
