// The handle table, stock objects, device contexts, selection, saved states, clipping
// and bitmap creation.
#include <algorithm>
#include <cstring>

#include "gdi/fonts.h"
#include "gdi/gdi_internal.h"
#include "kernel/errors.h"
#include "kernel/sync.h"

namespace plat::gdi {

HBITMAP (*LoadBitmapHook)(HINSTANCE module, LPCWSTR name) = nullptr;

namespace {
// Handle layout: the low 20 bits are the slot index and the bits above hold the slot's generation
// (1 to 0xFFF); generation 0 is never issued, so null and any value below 1 << 20 never resolve to
// an object.
constexpr std::uintptr_t kIndexBits = 20;
constexpr std::uintptr_t kIndexMask = (1u << kIndexBits) - 1;
constexpr std::uint32_t kGenMask = 0xFFF;

// Copies at most LF_FACESIZE - 1 characters; the zero-initialised LOGFONTW supplies the
// terminator.
LOGFONTW MakeLogFont(LONG height, const char16_t* face, LONG weight = FW_NORMAL) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = DEFAULT_CHARSET;
  for (int i = 0; face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return lf;
}
}  // namespace

// Every stock object is marked stock, so DeleteObject leaves it alive and its handle stays valid
// while the device lives; the device argument is not used.
GdiState::GdiState(plat::Device&) {
  auto brush = [&](int index, UINT style, COLORREF c) {
    auto b = std::make_shared<BrushObj>();
    b->style = style;
    b->color = c;
    b->stock = true;
    stockObjects[index] = Add(b);
  };
  brush(WHITE_BRUSH, BS_SOLID, RGB(255, 255, 255));
  brush(LTGRAY_BRUSH, BS_SOLID, RGB(192, 192, 192));
  brush(GRAY_BRUSH, BS_SOLID, RGB(128, 128, 128));
  brush(DKGRAY_BRUSH, BS_SOLID, RGB(64, 64, 64));
  brush(BLACK_BRUSH, BS_SOLID, RGB(0, 0, 0));
  brush(NULL_BRUSH, BS_NULL, 0);
  auto pen = [&](int index, int style, COLORREF c) {
    auto p = std::make_shared<PenObj>();
    p->style = style;
    p->color = c;
    p->stock = true;
    stockObjects[index] = Add(p);
  };
  pen(WHITE_PEN, PS_SOLID, RGB(255, 255, 255));
  pen(BLACK_PEN, PS_SOLID, RGB(0, 0, 0));
  pen(NULL_PEN, PS_NULL, 0);
  auto font = [&](int index, const LOGFONTW& lf) {
    auto f = std::make_shared<FontObj>();
    f->lf = lf;
    f->stock = true;
    stockObjects[index] = Add(f);
  };
  // The four variable fonts share one LOGFONTW but each gets its own object and handle, and
  // likewise the three fixed fonts.
  LOGFONTW sys = MakeLogFont(-12, u"Tahoma");
  LOGFONTW fixed = MakeLogFont(-12, u"Courier New");
  font(SYSTEM_FONT, sys);
  font(DEFAULT_GUI_FONT, sys);
  font(DEVICE_DEFAULT_FONT, sys);
  font(ANSI_VAR_FONT, sys);
  font(OEM_FIXED_FONT, fixed);
  font(ANSI_FIXED_FONT, fixed);
  font(SYSTEM_FIXED_FONT, fixed);
  // The default bitmap goes into the table so Find resolves its handle, but not into stockObjects,
  // so GetStockObject never hands it out.
  defaultBitmap = std::make_shared<BitmapObj>();
  InitSurface(defaultBitmap->surface, 1, 1, 1, PixKind::Mono, 0, false);
  defaultBitmap->stock = true;
  Add(defaultBitmap);
}

GdiState::~GdiState() {
  // Objects first: fonts refer to the engine's faces.
  slots_.clear();
  // The member still holds a reference after the slots are cleared; dropping it here keeps it
  // ahead of the engine and screen too.
  defaultBitmap.reset();
  fonts_.reset();
  screen_.reset();
}

// Created on first use; later calls return the same object until the destructor resets it.
Screen& GdiState::screen() {
  if (!screen_) screen_ = std::make_unique<Screen>();
  return *screen_;
}

FontEngine& GdiState::fonts() {
  if (!fonts_) fonts_ = std::make_unique<FontEngine>();
  return *fonts_;
}

// Freed slots are reused oldest first; Remove already bumped a freed slot's generation, so the new
// handle differs from any stale one. Fresh slots start at generation 1.
HGDIOBJ GdiState::Add(std::shared_ptr<GdiObject> obj) {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.front();
    free_.erase(free_.begin());
  } else {
    // The index must fit in 20 bits; when the table is full, null is returned and the object is
    // not stored.
    if (slots_.size() >= kIndexMask) return nullptr;
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back(Slot{nullptr, 1});
  }
  Slot& s = slots_[index];
  s.obj = std::move(obj);
  // Example: slot 5 with generation 3 gives (3 << 20) | 5 = 0x300005.
  auto h = reinterpret_cast<HGDIOBJ>((static_cast<std::uintptr_t>(s.gen) << kIndexBits) | index);
  // The object keeps its own handle so Release and RestoreDC can check, through Find, that it
  // still owns its slot.
  s.obj->handle = h;
  return h;
}

// Rejects generation 0 (null and small integers), indices past the table, stale handles whose slot
// generation has moved on, and empty slots.
std::shared_ptr<GdiObject> GdiState::Find(HGDIOBJ h) {
  auto v = reinterpret_cast<std::uintptr_t>(h);
  std::uintptr_t index = v & kIndexMask;
  std::uintptr_t gen = v >> kIndexBits;
  if (gen == 0 || index >= slots_.size() || slots_[index].gen != gen || !slots_[index].obj) return nullptr;
  return slots_[index].obj;
}

// Keyed by index alone; the callers shown first confirm the handle through Find or GetDC_, or pass
// the object's own handle after checking it.
void GdiState::Remove(HGDIOBJ h) {
  auto v = reinterpret_cast<std::uintptr_t>(h);
  std::uintptr_t index = v & kIndexMask;
  if (index >= slots_.size() || !slots_[index].obj) return;
  Slot& s = slots_[index];
  s.obj.reset();
  // Example: generation 0xFFF becomes 0x1000, which is past kGenMask, so it wraps to 1; 0 is
  // skipped so a live handle never has generation 0.
  s.gen = (s.gen & kGenMask) + 1;
  if (s.gen > kGenMask) s.gen = 1;
  free_.push_back(static_cast<std::uint32_t>(index));
}

// Counterpart of Retain. A bitmap loses its owning DC here, since it sits in at most one. A
// deferred DeleteObject completes when the last selection goes, but only while the handle still
// maps to this very object, so a slot reused since is never freed by mistake.
void GdiState::Release(const std::shared_ptr<GdiObject>& o) {
  if (!o) return;
  if (o->selectCount > 0) --o->selectCount;
  if (o->kind == Kind::Bitmap) static_cast<BitmapObj*>(o.get())->selectedIn = nullptr;
  if (o->deletePending && o->selectCount == 0 && Find(o->handle) == o) Remove(o->handle);
}

// One GdiState per current device, held in the device's typed storage.
GdiState& State() { return CurrentDevice().Get<GdiState>(); }

// Null for a stale handle or one naming an object that is not a DC.
std::shared_ptr<DcObj> GetDC_(GdiState& g, HDC hdc) { return g.As<DcObj>(hdc, Kind::DC); }

// Screen DCs draw into the screen's frame buffer and memory DCs into their selected bitmap; null
// when there is neither.
Surface* DcObj::surface() {
  if (isScreen) return screen ? &screen->surface() : nullptr;
  return st.bitmap ? &st.bitmap->surface : nullptr;
}

// Rebuilt only after InvalidateClip or a change of surface size. The base is the whole surface for
// memory DCs, or the visible rects cut to the surface for screen DCs; a DC clip is then shifted
// from device units by origin (not by the viewport) and intersected.
const std::vector<RECT>& DcObj::Clip() {
  Surface* s = surface();
  int w = s ? s->width : 0, h = s ? s->height : 0;
  // A surface of a new size rebuilds the cache even without an InvalidateClip call.
  if (!clipDirty && w == clipW && h == clipH) return clipCache;
  clipW = w;
  clipH = h;
  clipDirty = false;
  RECT bounds{0, 0, w, h};
  Rgn base;
  if (isScreen) {
    base = Rgn::FromRects(visible);
    base = CombineRegions(base, Rgn::FromRect(bounds), RGN_AND);
  } else {
    base = Rgn::FromRect(bounds);
  }
  if (st.hasClip) {
    Rgn c = st.clip;
    // Example: origin (100, 50) moves a clip rect (0, 0, 10, 10) to (100, 50, 110, 60) on the
    // surface.
    c.Offset(origin.x, origin.y);
    base = CombineRegions(base, c, RGN_AND);
  }
  // The cache keeps the region's band order; moving out leaves base empty, which is fine since it
  // is not used again.
  clipCache = std::move(base.rects);
  return clipCache;
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {

// Fetches the current device's state and holds its lock for the scope; the mutex is recursive, so
// a locked call may enter another locked call, as SelectObject does with SelectClipRgn.
struct Locked {
  GdiState& g;
  std::lock_guard<std::recursive_mutex> lock;
  Locked() : g(State()), lock(g.mu) {}
};

// Precondition: o is non-null. Releases the DC's old object of the same kind before retaining the
// new one, keeping selectCount equal to the number of DCs holding it; regions and DCs are ignored.
void SelectInto(GdiState& g, DcState& st, const std::shared_ptr<GdiObject>& o, DcObj* dc) {
  switch (o->kind) {
    case Kind::Bitmap: {
      auto b = std::static_pointer_cast<BitmapObj>(o);
      g.Release(st.bitmap);
      st.bitmap = b;
      g.Retain(b);
      // The stock 1x1 bitmap is shared by every new memory DC, so it never records an owner and
      // may be in many DCs at once.
      if (!b->stock) b->selectedIn = dc;
      break;
    }
    case Kind::Brush:
      g.Release(st.brush);
      st.brush = std::static_pointer_cast<BrushObj>(o);
      g.Retain(o);
      break;
    case Kind::Pen:
      g.Release(st.pen);
      st.pen = std::static_pointer_cast<PenObj>(o);
      g.Retain(o);
      break;
    case Kind::Font:
      g.Release(st.font);
      st.font = std::static_pointer_cast<FontObj>(o);
      g.Retain(o);
      break;
    default: break;
  }
}

// Each new DC starts with the white brush, black pen and system font, retained like any selection;
// the stock objects must already exist.
std::shared_ptr<DcObj> NewDc(GdiState& g) {
  auto dc = std::make_shared<DcObj>();
  SelectInto(g, dc->st, g.Find(g.stockObjects[WHITE_BRUSH]), dc.get());
  SelectInto(g, dc->st, g.Find(g.stockObjects[BLACK_PEN]), dc.get());
  SelectInto(g, dc->st, g.Find(g.stockObjects[SYSTEM_FONT]), dc.get());
  return dc;
}

// Drops each current selection's count, which may finish deferred deletes, then resets the state.
// Saved states are cleared without Release because SaveDC copies them without retaining.
void ReleaseAll(GdiState& g, DcObj& dc) {
  g.Release(dc.st.bitmap);
  g.Release(dc.st.brush);
  g.Release(dc.st.pen);
  g.Release(dc.st.font);
  dc.st = DcState();
  dc.saved.clear();
}

// The same classification as Rgn::Complexity, applied to the surface-space clip.
int ClipKind(DcObj& dc) {
  const auto& c = dc.Clip();
  return c.empty() ? NULLREGION : c.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The clip region in device units when the DC has none: the whole surface.
Rgn DeviceBounds(DcObj& dc) {
  Surface* s = dc.surface();
  // Example: origin (10, 20) on a 100x50 surface gives (-10, -20, 90, 30) in device units.
  RECT r{-dc.origin.x, -dc.origin.y, (s ? s->width : 0) - dc.origin.x, (s ? s->height : 0) - dc.origin.y};
  // Screen DCs use a very large rectangle instead, since Clip later cuts it to the visible rects
  // and the surface.
  if (dc.isScreen) r = RECT{-100000, -100000, 100000, 100000};
  return Rgn::FromRect(r);
}

std::shared_ptr<BitmapObj> NewBitmap() { return std::make_shared<BitmapObj>(); }

}  // namespace

namespace plat::gdi {

// A screen DC gets the default selections but no bitmap; its origin and visible rects are in
// surface coordinates and feed Clip.
HDC CreateScreenDC(POINT origin, const std::vector<RECT>& visible) {
  Locked l;
  auto dc = NewDc(l.g);
  dc->isScreen = true;
  dc->screen = &l.g.screen();
  dc->origin = origin;
  dc->visible = visible;
  return static_cast<HDC>(l.g.Add(dc));
}

// Non-screen DCs and bad handles are ignored silently; both fields feed Clip, so the cache is
// invalidated.
void SetScreenDCGeometry(HDC hdc, POINT origin, const std::vector<RECT>& visible) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc || !dc->isScreen) return;
  dc->origin = origin;
  dc->visible = visible;
  dc->InvalidateClip();
}

void DeleteScreenDC(HDC hdc) { DeleteDC(hdc); }

}  // namespace plat::gdi

// The hdc argument is not used. The stock bitmap is set without Retain; it never counts
// selections, and Release leaves a zero count at zero.
HDC CreateCompatibleDC(HDC hdc) {
  Locked l;
  auto dc = NewDc(l.g);
  dc->st.bitmap = l.g.defaultBitmap;
  return static_cast<HDC>(l.g.Add(dc));
}

// All selections are released before the slot is freed, so objects pending deletion whose last DC
// this was are freed too.
BOOL DeleteDC(HDC hdc) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  ReleaseAll(l.g, *dc);
  l.g.Remove(hdc);
  return TRUE;
}

// Returns the handle previously selected of the same kind, or null with ERROR_INVALID_HANDLE for a
// bad handle; a region goes through SelectClipRgn and its complexity comes back cast to a handle.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  auto o = l.g.Find(object);
  if (!dc || !o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  switch (o->kind) {
    case Kind::Bitmap: {
      auto b = std::static_pointer_cast<BitmapObj>(o);
      if (dc->isScreen) return nullptr;  // only memory DCs hold bitmaps
      // A non-stock bitmap sits in one DC at a time; selecting it into a second DC fails with null
      // and sets no error code.
      if (b->selectedIn && b->selectedIn != dc.get()) return nullptr;  // one DC at a time
      HGDIOBJ old = dc->st.bitmap ? dc->st.bitmap->handle : nullptr;
      // Reselecting the current bitmap returns early, skipping the Release and Retain pair.
      if (dc->st.bitmap == b) return old;
      SelectInto(l.g, dc->st, o, dc.get());
      // The new bitmap may differ in size, so the cached clip is rebuilt.
      dc->InvalidateClip();
      return old;
    }
    case Kind::Brush: {
      HGDIOBJ old = dc->st.brush ? dc->st.brush->handle : nullptr;
      // For brushes, pens and fonts, reselecting the current object still goes through Release
      // then Retain.
      SelectInto(l.g, dc->st, o, dc.get());
      return old;
    }
    case Kind::Pen: {
      HGDIOBJ old = dc->st.pen ? dc->st.pen->handle : nullptr;
      SelectInto(l.g, dc->st, o, dc.get());
      return old;
    }
    case Kind::Font: {
      HGDIOBJ old = dc->st.font ? dc->st.font->handle : nullptr;
      SelectInto(l.g, dc->st, o, dc.get());
      return old;
    }
    case Kind::Region: {
      // The lock is recursive, so SelectClipRgn can take it again.
      int kind = SelectClipRgn(hdc, static_cast<HRGN>(object));
      return reinterpret_cast<HGDIOBJ>(static_cast<std::intptr_t>(kind));
    }
    default: return nullptr;
  }
}

// OBJ_REGION is not answered: the clip is stored as a copy of rects, not as a handle.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_BITMAP: return dc->st.bitmap ? dc->st.bitmap->handle : nullptr;
    case OBJ_BRUSH: return dc->st.brush ? dc->st.brush->handle : nullptr;
    case OBJ_PEN: return dc->st.pen ? dc->st.pen->handle : nullptr;
    case OBJ_FONT: return dc->st.font ? dc->st.font->handle : nullptr;
    default: return nullptr;
  }
}

HGDIOBJ GetStockObject(int index) {
  Locked l;
  // Bounds-checked against the array's 18 entries; entries the constructor never filled read as
  // null.
  if (index < 0 || index >= static_cast<int>(sizeof(l.g.stockObjects) / sizeof(l.g.stockObjects[0]))) return nullptr;
  return l.g.stockObjects[index];
}

// Stock objects and small system-colour values are never freed, and DCs must go through DeleteDC.
// A selected brush, pen or font is only marked and is freed by Release once the last DC drops it;
// a selected bitmap is refused.
BOOL DeleteObject(HGDIOBJ object) {
  auto v = reinterpret_cast<std::uintptr_t>(object);
  // Values up to 64 lie below 1 << 20, so Find would reject them; answering TRUE first skips the
  // lock.
  if (v > 0 && v <= 64) return TRUE;  // a system colour "brush"
  Locked l;
  auto o = l.g.Find(object);
  if (!o || o->kind == Kind::DC) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (o->stock) return TRUE;
  if (o->selectCount > 0) {
    // Returns FALSE without setting an error code.
    if (o->kind == Kind::Bitmap) return FALSE;  // still selected into a DC
    o->deletePending = true;
    return TRUE;
  }
  l.g.Remove(object);
  return TRUE;
}

// Screen DCs report OBJ_DC and memory DCs OBJ_MEMDC.
DWORD GetObjectType(HGDIOBJ object) {
  Locked l;
  auto o = l.g.Find(object);
  if (!o) return 0;
  switch (o->kind) {
    case Kind::DC: return static_cast<DcObj*>(o.get())->isScreen ? OBJ_DC : OBJ_MEMDC;
    case Kind::Bitmap: return OBJ_BITMAP;
    case Kind::Brush: return OBJ_BRUSH;
    case Kind::Pen: return OBJ_PEN;
    case Kind::Font: return OBJ_FONT;
    case Kind::Region: return OBJ_REGION;
  }
  return 0;
}

namespace {
// With no buffer it reports the full size; otherwise it copies min(have, size) bytes and returns
// that count, or 0 for a non-positive size. Example: size 20 for a 24-byte record copies 20.
int CopyOut(const void* src, int have, int size, LPVOID out) {
  if (!out) return have;
  int n = std::min(have, size);
  if (n <= 0) return 0;
  std::memcpy(out, src, static_cast<size_t>(n));
  return n;
}
}  // namespace

// Bitmaps fill a DIBSECTION; a device bitmap reports only its BITMAP part, with no bits pointer.
int GetObjectW(HGDIOBJ object, int size, LPVOID out) {
  Locked l;
  auto o = l.g.Find(object);
  if (!o) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  switch (o->kind) {
    case Kind::Bitmap: {
      auto* b = static_cast<BitmapObj*>(o.get());
      const Surface& s = b->surface;
      DIBSECTION ds{};
      ds.dsBm.bmType = 0;
      ds.dsBm.bmWidth = s.width;
      ds.dsBm.bmHeight = s.height;
      // Device bitmaps report word-aligned rows: width 10 at 4 bpp gives (40 + 15) / 16 * 2 = 6
      // bytes. DIB sections report their real stride.
      ds.dsBm.bmWidthBytes = b->dib ? s.stride : ((s.width * s.bpp + 15) / 16) * 2;
      ds.dsBm.bmPlanes = 1;
      ds.dsBm.bmBitsPixel = static_cast<WORD>(s.bpp);
      ds.dsBm.bmBits = b->dib ? s.bits : nullptr;
      if (!b->dib) return CopyOut(&ds.dsBm, sizeof(BITMAP), size, out);
      ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
      ds.dsBmih.biWidth = s.width;
      // A negative height marks top-down rows.
      ds.dsBmih.biHeight = s.bottomUp ? s.height : -s.height;
      ds.dsBmih.biPlanes = 1;
      ds.dsBmih.biBitCount = static_cast<WORD>(s.bpp);
      // Rgb555 at 16 bits and Rgb888 at 32 are the default layouts, so they are reported as
      // BI_RGB.
      bool fields = s.kind == PixKind::Rgb565 || s.kind == PixKind::Masks16 || s.kind == PixKind::Masks32;
      ds.dsBmih.biCompression = fields ? BI_BITFIELDS : BI_RGB;
      ds.dsBmih.biSizeImage = static_cast<DWORD>(s.stride) * s.height;
      ds.dsBmih.biClrUsed = s.bpp <= 8 ? static_cast<DWORD>(s.palette.size()) : 0;
      if (s.bpp == 16 || s.bpp == 32)
        for (int i = 0; i < 3; ++i) ds.dsBitfields[i] = s.masks[i];
      // The full DIBSECTION is copied only when the buffer can hold it; a smaller one gets the
      // BITMAP, truncated if need be.
      if (out && size >= static_cast<int>(sizeof(DIBSECTION))) return CopyOut(&ds, sizeof(DIBSECTION), size, out);
      return CopyOut(&ds.dsBm, sizeof(BITMAP), size, out);
    }
    case Kind::Brush: {
      auto* b = static_cast<BrushObj*>(o.get());
      // For a pattern brush, hatch holds the handle of the bitmap it was made from.
      LOGBRUSH lb{b->style, b->color, b->hatch};
      return CopyOut(&lb, sizeof(lb), size, out);
    }
    case Kind::Pen: {
      auto* p = static_cast<PenObj*>(o.get());
      // The pen width travels in x; y stays 0.
      LOGPEN lp{static_cast<UINT>(p->style), POINT{p->width, 0}, p->color};
      return CopyOut(&lp, sizeof(lp), size, out);
    }
    case Kind::Font: return CopyOut(&static_cast<FontObj*>(o.get())->lf, sizeof(LOGFONTW), size, out);
    default: return 0;
  }
}

// Pushes a copy of the current state without retaining its objects and returns the new depth, 1
// for the first save.
int SaveDC(HDC hdc) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc) return 0;
  dc->saved.push_back(dc->st);
  return static_cast<int>(dc->saved.size());
}

// A positive level is absolute and 1-based, a negative one counts back from the newest; with 3
// saves, -1 gives target 2 and 1 gives target 0. That level and all above it are dropped.
BOOL RestoreDC(HDC hdc, int saved) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc || saved == 0) return FALSE;
  int n = static_cast<int>(dc->saved.size());
  int target = saved < 0 ? n + saved : saved - 1;
  if (target < 0 || target >= n) return FALSE;
  DcState next = dc->saved[static_cast<size_t>(target)];
  dc->saved.resize(static_cast<size_t>(target));
  // Objects deleted since the save stay as they are now.
  auto alive = [&](const std::shared_ptr<GdiObject>& o) { return o && l.g.Find(o->handle) == o; };
  // Start from the saved attributes but keep the current selections, then reselect each saved
  // object through SelectInto so the counts stay balanced. A saved object deleted since, or a
  // bitmap now owned by another DC, is skipped and the current one stays.
  DcState cur = dc->st;
  dc->st = next;
  dc->st.bitmap = cur.bitmap;
  dc->st.brush = cur.brush;
  dc->st.pen = cur.pen;
  dc->st.font = cur.font;
  if (alive(next.bitmap) && next.bitmap != cur.bitmap &&
      (!next.bitmap->selectedIn || next.bitmap->selectedIn == dc.get()))
    SelectInto(l.g, dc->st, next.bitmap, dc.get());
  if (alive(next.brush) && next.brush != cur.brush) SelectInto(l.g, dc->st, next.brush, dc.get());
  if (alive(next.pen) && next.pen != cur.pen) SelectInto(l.g, dc->st, next.pen, dc.get());
  if (alive(next.font) && next.font != cur.font) SelectInto(l.g, dc->st, next.font, dc.get());
  // The bitmap and clip may both have changed.
  dc->InvalidateClip();
  return TRUE;
}

// Expands to a setter that returns the old value and a getter; both return fail for a bad DC, and
// the new value is stored unchecked.
#define DC_ATTR(getter, setter, field, type, fail)  \
  type setter(HDC hdc, type value) {                \
    Locked l;                                       \
    auto dc = GetDC_(l.g, hdc);                     \
    if (!dc) return fail;                           \
    type old = dc->st.field;                        \
    dc->st.field = value;                           \
    return old;                                     \
  }                                                 \
  type getter(HDC hdc) {                            \
    Locked l;                                       \
    auto dc = GetDC_(l.g, hdc);                     \
    return dc ? dc->st.field : fail;                \
  }

DC_ATTR(GetBkColor, SetBkColor, bk, COLORREF, CLR_INVALID)
DC_ATTR(GetTextColor, SetTextColor, text, COLORREF, CLR_INVALID)
DC_ATTR(GetTextAlign, SetTextAlign, align, UINT, GDI_ERROR)
DC_ATTR(GetStretchBltMode, SetStretchBltMode, stretchMode, int, 0)
DC_ATTR(GetROP2, SetROP2, rop2, int, 0)

int SetBkMode(HDC hdc, int mode) {
  // Only the two modes are accepted; any other leaves the DC unchanged and returns 0.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc) return 0;
  int old = dc->st.bkMode;
  dc->st.bkMode = mode;
  return old;
}

int GetBkMode(HDC hdc) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  return dc ? dc->st.bkMode : 0;
}

// The member pointer picks which POINT of the state is changed; old is optional.
BOOL plat::gdi::SetDcPoint(HDC hdc, POINT DcState::*member, POINT value, LPPOINT old) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.*member;
  dc->st.*member = value;
  return TRUE;
}

BOOL plat::gdi::GetDcPoint(HDC hdc, POINT DcState::*member, LPPOINT out) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  // Fails when out is null.
  if (!dc || !out) return FALSE;
  *out = dc->st.*member;
  return TRUE;
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetDcPoint(hdc, &DcState::viewport, {x, y}, old); }

BOOL GetViewportOrgEx(HDC hdc, LPPOINT out) { return GetDcPoint(hdc, &DcState::viewport, out); }

// Shifts the viewport, which moves later drawing and the rects given to IntersectClipRect and
// ExcludeClipRect, but not a clip already set.
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.viewport;
  dc->st.viewport.x += dx;
  dc->st.viewport.y += dy;
  return TRUE;
}

// Stored as given; BrushPainter takes its pattern origin from the DC.
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetDcPoint(hdc, &DcState::brushOrg, {x, y}, old); }

// ---- Clipping ---------------------------------------------------------------------------------------
int GetClipBox(HDC hdc, LPRECT rect) {
  // The surface clip's bounding box is moved back to logical units by subtracting viewport plus
  // origin; an empty clip keeps the box as Box gives it, unshifted. Returns the clip's complexity.
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc || !rect) return ERROR;
  const auto& c = dc->Clip();
  Rgn r;
  r.rects = c;
  RECT b = r.Box();
  if (!c.empty()) {
    b.left -= dc->offX();
    b.right -= dc->offX();
    b.top -= dc->offY();
    b.bottom -= dc->offY();
  }
  *rect = b;
  return ClipKind(*dc);
}

namespace {
// Adds the viewport to move the logical rect into device units; with no clip yet it starts from
// DeviceBounds, so ExcludeClipRect on a fresh DC cuts a hole out of the whole surface. Example:
// viewport (5, 5) turns (0, 0, 10, 10) into (5, 5, 15, 15).
int CombineClip(HDC hdc, int left, int top, int right, int bottom, int mode) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc) return ERROR;
  Rgn r = Rgn::FromRect(RECT{left + dc->st.viewport.x, top + dc->st.viewport.y, right + dc->st.viewport.x,
                             bottom + dc->st.viewport.y});
  Rgn cur = dc->st.hasClip ? dc->st.clip : DeviceBounds(*dc);
  dc->st.clip = CombineRegions(cur, r, mode);
  dc->st.hasClip = true;
  dc->InvalidateClip();
  return ClipKind(*dc);
}
}  // namespace

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return CombineClip(hdc, left, top, right, bottom, RGN_AND);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
  return CombineClip(hdc, left, top, right, bottom, RGN_DIFF);
}

// A null region clears the clip; otherwise the region's rects are copied, in device units, so
// later edits to the region object leave the DC alone.
int SelectClipRgn(HDC hdc, HRGN region) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc) return ERROR;
  if (!region) {
    dc->st.hasClip = false;
    dc->st.clip = Rgn();
  } else {
    auto r = l.g.As<RegionObj>(region, Kind::Region);
    if (!r) return ERROR;
    dc->st.hasClip = true;
    dc->st.clip = r->rgn;
  }
  dc->InvalidateClip();
  return ClipKind(*dc);
}

// Returns 0 with the region untouched when the DC has no clip, 1 after copying it, and -1 for a
// bad handle.
int GetClipRgn(HDC hdc, HRGN region) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  auto r = l.g.As<RegionObj>(region, Kind::Region);
  if (!dc || !r) return -1;
  if (!dc->st.hasClip) return 0;
  r->rgn = dc->st.clip;
  return 1;
}

// Moves the logical point to surface coordinates and tests it against the cached clip.
BOOL PtVisible(HDC hdc, int x, int y) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc) return FALSE;
  Rgn r;
  r.rects = dc->Clip();
  return r.Contains(x + dc->offX(), y + dc->offY());
}

BOOL RectVisible(HDC hdc, LPCRECT rect) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc || !rect) return FALSE;
  Rgn r;
  r.rects = dc->Clip();
  // The rect is moved to surface coordinates the same way before the test.
  RECT q{rect->left + dc->offX(), rect->top + dc->offY(), rect->right + dc->offX(), rect->bottom + dc->offY()};
  return r.Intersects(q);
}

// ---- Bitmaps ----------------------------------------------------------------------------------------
namespace plat::gdi {
// Reads a BITMAPINFO into a surface's format (no pixels). False for what Windows rejects.
bool FormatFromInfo(const BITMAPINFO* info, UINT usage, Surface& s, int& width, int& height, bool& bottomUp) {
  // Fills bpp, kind, palette and masks of s; the caller allocates the pixels. A biSize above 4096
  // is refused before the colour table is read past it.
  if (!info) return false;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biSize > 4096) return false;
  // INT32_MIN is refused because it cannot be negated.
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
  width = h.biWidth;
  height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  bottomUp = h.biHeight > 0;
  int bpp = h.biBitCount;
  const auto* base = reinterpret_cast<const BYTE*>(info);
  s.bpp = bpp;
  switch (bpp) {
    case 1:
    case 4:
    case 8: {
      if (h.biCompression != BI_RGB) return false;
      size_t max = size_t{1} << bpp;
      // Example: biClrUsed 300 at 8 bpp is cut to 256; 0 means the full table.
      size_t n = h.biClrUsed ? std::min<size_t>(h.biClrUsed, max) : max;
      s.kind = PixKind::Palette;
      s.palette.assign(max, RGBQUAD{0, 0, 0, 0});
      // With DIB_PAL_COLORS the table holds WORD indices, and the low byte picks an entry of the
      // 256-entry default palette.
      if (usage == DIB_PAL_COLORS) {
        auto def = DefaultPalette(8);
        const auto* idx = reinterpret_cast<const WORD*>(base + h.biSize);
        for (size_t i = 0; i < n; ++i) s.palette[i] = def[idx[i] & 0xFF];
      } else {
        // Entries past n stay black.
        std::memcpy(s.palette.data(), base + h.biSize, n * sizeof(RGBQUAD));
      }
      for (auto& q : s.palette) q.rgbReserved = 0;
      return true;
    }
    case 16:
    case 32: {
      if (h.biCompression == BI_RGB) {
        s.kind = bpp == 16 ? PixKind::Rgb555 : PixKind::Rgb888;
        if (bpp == 16) SetMasks(s, 0x7C00, 0x03E0, 0x001F);
        else SetMasks(s, 0xFF0000, 0xFF00, 0xFF);
        return true;
      }
      if (h.biCompression != BI_BITFIELDS) return false;
      DWORD m[3];
      // The three masks are read right after the 40-byte header, whatever biSize says.
      std::memcpy(m, base + sizeof(BITMAPINFOHEADER), sizeof(m));
      DWORD limit = bpp == 16 ? 0xFFFFu : 0xFFFFFFFFu;
      for (DWORD v : m) {
        if (v == 0 || (v & ~limit)) return false;
        // v is non-zero here, so the count of trailing zeros is defined; shifting them out leaves
        // 2^k - 1 for one run. Example: 0x07E0 gives 0x3F and 0x3F & 0x40 = 0; 0x5 gives 5 & 6 =
        // 4, refused.
        DWORD low = v >> __builtin_ctz(v);
        if ((low & (low + 1)) != 0) return false;  // not one run of bits
      }
      SetMasks(s, m[0], m[1], m[2]);
      // The common layouts get their own kinds; any other valid mask set falls back to Masks16 or
      // Masks32.
      if (bpp == 16 && m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) s.kind = PixKind::Rgb565;
      else if (bpp == 16 && m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) s.kind = PixKind::Rgb555;
      else if (bpp == 32 && m[0] == 0xFF0000 && m[1] == 0xFF00 && m[2] == 0xFF) s.kind = PixKind::Rgb888;
      else s.kind = bpp == 16 ? PixKind::Masks16 : PixKind::Masks32;
      return true;
    }
    case 24:
      if (h.biCompression != BI_RGB) return false;
      s.kind = PixKind::Rgb888;
      SetMasks(s, 0xFF0000, 0xFF00, 0xFF);
      return true;
    default: return false;
  }
}
}  // namespace plat::gdi

// A section handle is refused with ERROR_INVALID_PARAMETER. On success bits receives the bitmap's
// own storage, usable while the bitmap lives.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset) {
  if (bits) *bits = nullptr;
  auto b = NewBitmap();
  Surface fmt;
  int w = 0, h = 0;
  bool bottomUp = true;
  if (section || !FormatFromInfo(info, usage, fmt, w, h, bottomUp)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Surface& s = b->surface;
  if (!InitSurface(s, w, h, fmt.bpp, fmt.kind, 0, bottomUp)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  s.palette = fmt.palette;
  // The palette and masks parsed into fmt are copied onto the initialised surface.
  SetMasks(s, fmt.masks[0], fmt.masks[1], fmt.masks[2]);
  b->dib = true;
  if (bits) *bits = s.bits;
  Locked l;
  return static_cast<HBITMAP>(l.g.Add(b));
}

namespace {
// Makes a device bitmap, not a DIB section; a format InitSurface refuses gives null with
// ERROR_INVALID_PARAMETER.
HBITMAP NewPlainBitmap(int w, int h, int bpp, PixKind kind, const std::vector<RGBQUAD>* palette, const DWORD* masks) {
  auto b = NewBitmap();
  if (!InitSurface(b->surface, w, h, bpp, kind, 0, false)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (palette) b->surface.palette = *palette;
  if (masks) SetMasks(b->surface, masks[0], masks[1], masks[2]);
  Locked l;
  return static_cast<HBITMAP>(l.g.Add(b));
}
}  // namespace

// A zero size gives a 1x1 monochrome bitmap. A memory DC holding a monochrome bitmap gives
// monochrome; one holding a DIB gives a DIB-flagged bitmap of the same format; anything else,
// including a screen DC or a bad handle, gives 16-bit Rgb565.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (width == 0 || height == 0) return NewPlainBitmap(1, 1, 1, PixKind::Mono, nullptr, nullptr);
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (dc && !dc->isScreen && dc->st.bitmap) {
    const Surface& s = dc->st.bitmap->surface;
    if (s.kind == PixKind::Mono) return NewPlainBitmap(width, height, 1, PixKind::Mono, nullptr, nullptr);
    if (dc->st.bitmap->dib) {
      HBITMAP h = NewPlainBitmap(width, height, s.bpp, s.kind, &s.palette, s.masks);
      if (auto b = l.g.As<BitmapObj>(h, Kind::Bitmap)) {
        b->dib = true;
        // Row reads this flag, so setting it after allocation only changes row order; stride and
        // storage are unaffected.
        b->surface.bottomUp = s.bottomUp;
      }
      return h;
    }
  }
  return NewPlainBitmap(width, height, 16, PixKind::Rgb565, nullptr, nullptr);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
  // The planes multiply the bit count, so 1 plane of 4 bits gives 4 bpp.
  UINT bpp = planes * bitsPerPixel;
  if (width == 0 || height == 0) return NewPlainBitmap(1, 1, 1, PixKind::Mono, nullptr, nullptr);
  PixKind kind;
  switch (bpp) {
    case 1: kind = PixKind::Mono; break;
    case 4:
    case 8: kind = PixKind::Palette; break;
    case 16: kind = PixKind::Rgb565; break;
    case 24:
    case 32: kind = PixKind::Rgb888; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
  // The default palette is attached only to palette kinds.
  auto pal = DefaultPalette(static_cast<int>(bpp));
  HBITMAP h = NewPlainBitmap(width, height, static_cast<int>(bpp), kind,
                             kind == PixKind::Palette ? &pal : nullptr, nullptr);
  if (!h || !bits) return h;
  Locked l;
  auto b = l.g.As<BitmapObj>(h, Kind::Bitmap);
  Surface& s = b->surface;
  // The caller's rows are word aligned, top row first.
  size_t srcStride = ((static_cast<size_t>(width) * bpp + 15) / 16) * 2;
  // Example: width 10 at 4 bpp reads rows 6 bytes apart and copies 5 bytes of each.
  size_t rowBytes = (static_cast<size_t>(width) * bpp + 7) / 8;
  // The bitmap was made top-down, so Row(0) is the caller's first row.
  for (int y = 0; y < height; ++y)
    std::memcpy(s.Row(y), static_cast<const BYTE*>(bits) + srcStride * y, rowBytes);
  return h;
}

HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
  if (!bm) return nullptr;
  return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

namespace {
// Only palette-format DIB sections selected into memory DCs have a colour table to read or change.
Surface* PaletteSurface(GdiState& g, HDC hdc) {
  auto dc = GetDC_(g, hdc);
  if (!dc || dc->isScreen || !dc->st.bitmap || !dc->st.bitmap->dib) return nullptr;
  Surface& s = dc->st.bitmap->surface;
  return s.kind == PixKind::Palette ? &s : nullptr;
}
}  // namespace

UINT GetDIBColorTable(HDC hdc, UINT start, UINT count, RGBQUAD* colors) {
  Locked l;
  Surface* s = PaletteSurface(l.g, hdc);
  if (!s || !colors || start >= s->palette.size()) return 0;
  // Example: a 16-entry palette with start 10 and count 20 copies 6 entries.
  UINT n = std::min<UINT>(count, static_cast<UINT>(s->palette.size()) - start);
  std::memcpy(colors, s->palette.data() + start, n * sizeof(RGBQUAD));
  return n;
}

UINT SetDIBColorTable(HDC hdc, UINT start, UINT count, const RGBQUAD* colors) {
  Locked l;
  Surface* s = PaletteSurface(l.g, hdc);
  if (!s || !colors || start >= s->palette.size()) return 0;
  UINT n = std::min<UINT>(count, static_cast<UINT>(s->palette.size()) - start);
  std::memcpy(s->palette.data() + start, colors, n * sizeof(RGBQUAD));
  // Bumps paletteSerial so anything comparing it sees that the table changed.
  ++s->paletteSerial;
  return n;
}

// ---- Pens and brushes -----------------------------------------------------------------------------
HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_shared<BrushObj>();
  b->style = BS_SOLID;
  b->color = color;
  Locked l;
  return static_cast<HBRUSH>(l.g.Add(b));
}

HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  Locked l;
  auto bm = l.g.As<BitmapObj>(bitmap, Kind::Bitmap);
  if (!bm) return nullptr;
  auto b = std::make_shared<BrushObj>();
  b->style = BS_PATTERN;
  // Keeps the source bitmap's handle for GetObject's LOGBRUSH.
  b->hatch = reinterpret_cast<ULONG_PTR>(bitmap);
  // The surface is copied with its storage, so later changes to the bitmap do not alter the brush.
  b->pattern = std::make_shared<Surface>(bm->surface);
  // The copied bits pointer still points into the source, so it is moved to the copy's own
  // storage; a surface with no owned storage keeps the source's pixels.
  b->pattern->bits = b->pattern->storage.empty() ? bm->surface.bits : b->pattern->storage.data();
  b->pattern->screen = nullptr;
  return static_cast<HBRUSH>(l.g.Add(b));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  if (lb->lbStyle == BS_NULL) {
    auto b = std::make_shared<BrushObj>();
    b->style = BS_NULL;
    Locked l;
    return static_cast<HBRUSH>(l.g.Add(b));
  }
  if (lb->lbStyle == BS_PATTERN) return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
  return CreateSolidBrush(lb->lbColor);  // hatches are drawn solid
}

HPEN CreatePen(int style, int width, COLORREF color) {
  auto p = std::make_shared<PenObj>();
  // The low 4 bits keep the base style and the higher flag bits are dropped; widths below 1 become
  // 1.
  p->style = style & 0xF;
  p->width = width < 1 ? 1 : width;
  p->color = color;
  Locked l;
  return static_cast<HPEN>(l.g.Add(p));
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  if (!lp) return nullptr;
  return CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}
