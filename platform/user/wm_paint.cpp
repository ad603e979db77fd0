// Visible regions, update regions, device contexts on the screen, and the desktop.
#include <algorithm>

#include "gdi/gdi.h"
#include "gdi/screen.h"
#include "kernel/errors.h"
#include "kernel/sync.h"
#include "user/wm_internal.h"

namespace plat::user {

// Walks from w up through every ancestor; any window on that chain that is hidden, minimized or
// destroyed makes w count as off screen. A null w returns true because the loop never runs.
bool WindowManager::ShownOnScreen(const Wnd* w) const {
  for (; w; w = w->parent)
    if (!(w->style & WS_VISIBLE) || (w->style & WS_MINIMIZE) || w->destroyed) return false;
  return true;
}

// Starts from the window's screen rectangle and, when a window region is set, keeps only its
// overlap with that region. The region's rects are relative to the window's top-left, so they are
// shifted by r.left and r.top first. For example, a window at (100,100)-(300,200) with region
// (0,0,100,100) gives (100,100)-(200,200).
RectList WindowManager::Shape(const Wnd* w) const {
  RECT r = ScreenRect(w);
  RectList shape(r);
  if (w->hasRegion) {
    RectList region(w->regionRects);
    region.Offset(r.left, r.top);
    shape.Intersect(region);
  }
  return shape;
}

RectList WindowManager::VisibleRegion(const Wnd* w) const {
  // PaintRegion already removes shown children for WS_CLIPCHILDREN windows, so only the opposite
  // case subtracts them here. Either way the result never includes a shown child's shape, which is
  // what a GetDC drawing clip needs.
  RectList vis = PaintRegion(w);
  if (!(w->style & WS_CLIPCHILDREN))
    for (const Wnd* ch : w->children)
      if (ShownOnScreen(ch)) vis.Subtract(Shape(ch));
  return vis;
}

// Climbs from w to the root. Every ancestor's shape clips the result, and at each level the
// siblings listed before the current window are subtracted as lying above it in z-order. Without
// WS_CLIPCHILDREN the children are left in, so the parent paints beneath them. The result is in
// screen coordinates and is empty for a window that is not shown.
RectList WindowManager::PaintRegion(const Wnd* w) const {
  if (!ShownOnScreen(w)) return RectList();
  RectList vis = Shape(w);
  for (const Wnd* c = w; c; c = c->parent) {
    if (c != w) vis.Intersect(Shape(c));
    // Top-level windows have no parent, so their siblings are the manager's topLevel list, in the
    // same top-first order.
    const std::vector<Wnd*>& sib = c->parent ? c->parent->children : topLevel;
    for (const Wnd* s : sib) {
      if (s == c) break;
      if (ShownOnScreen(s)) vis.Subtract(Shape(s));
    }
    // Stops early once nothing is left; skipping the child subtraction below changes nothing for
    // an empty list.
    if (vis.Empty()) return vis;
  }
  if (w->style & WS_CLIPCHILDREN)
    for (const Wnd* ch : w->children)
      if (ShownOnScreen(ch)) vis.Subtract(Shape(ch));
  return vis;
}

// The desktop is the whole screen minus the shape of each shown top-level window; children are not
// subtracted separately.
RectList WindowManager::DesktopVisible() const {
  gdi::Screen& screen = gdi::Screen::Current();
  RectList vis(RECT{0, 0, screen.width(), screen.height()});
  for (const Wnd* t : topLevel)
    if (ShownOnScreen(t)) vis.Subtract(Shape(t));
  return vis;
}

namespace {
// Depth-first and pre-order: a parent is handled before its children, and a window that is not
// shown is skipped together with all its descendants.
void ForEachShown(const std::vector<Wnd*>& list, const WindowManager& wm, const std::function<void(Wnd*)>& fn) {
  for (Wnd* w : list) {
    if (!wm.ShownOnScreen(w)) continue;
    fn(w);
    ForEachShown(w->children, wm, fn);
  }
}

// What the window's paint covers of a screen area becomes part of its update region.
void AddToUpdate(const WindowManager& wm, Wnd* w, const RectList& area) {
  RectList part = wm.PaintRegion(w);
  part.Intersect(area);
  if (part.Empty()) return;
  // The overlap is computed in screen coordinates and moved to client coordinates before it joins
  // the update region, which BeginPaint and InvalidateArea keep in client coordinates.
  POINT o = wm.ClientOrigin(w);
  part.Offset(-o.x, -o.y);
  w->update.Add(part);
  w->erase = true;
}
}  // namespace

void WindowManager::InvalidateScreenArea(const RectList& area) {
  if (area.Empty()) return;
  // area is in screen coordinates; each shown window in the tree gets only the part it paints
  // itself.
  ForEachShown(topLevel, *this, [&](Wnd* w) { AddToUpdate(*this, w, area); });
  // The desktop has no thread of its own: its part is painted (black) at once.
  gdi::Screen& screen = gdi::Screen::Current();
  RectList desk = DesktopVisible();
  desk.Intersect(area);
  if (!desk.Empty()) {
    // Pixels are 16-bit, row-major with a stride of the screen width; each row of each rect is
    // zeroed from left up to, but not including, right.
    std::uint16_t* px = screen.pixels();
    int width = screen.width();
    for (const RECT& r : desk.rects())
      for (int y = r.top; y < r.bottom; ++y) std::fill(px + y * width + r.left, px + y * width + r.right, 0);
  }
  // Notify runs once after every window's update region has changed.
  Notify();
}

void WindowManager::InvalidateChildrenUnder(Wnd* w, const RectList& area) {
  // Only descendants of w receive the area, not w itself; BeginPaint uses this for what a parent
  // without WS_CLIPCHILDREN paints over.
  ForEachShown(w->children, *this, [&](Wnd* c) { AddToUpdate(*this, c, area); });
  Notify();
}

// Replaces the update region with the whole client area, sized from the window rect with origin
// (0,0). The erase flag is only ever turned on here, never cleared. Recursion reaches every child,
// but hidden ones return at the top, and Notify runs once per shown window visited.
void WindowManager::InvalidateTree(Wnd* w, bool erase) {
  if (!ShownOnScreen(w)) return;
  w->update.Clear();
  w->update.Add(RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top});
  w->erase = w->erase || erase;
  for (Wnd* c : w->children) InvalidateTree(c, erase);
  Notify();
}

void WindowManager::RefreshDcs() {
  // Only GetDC-style records are refreshed with the current origin and visible region; records
  // whose window no longer exists are skipped and left in the map.
  for (auto& [dc, rec] : dcs) {
    if (rec.paint) continue;  // a paint DC keeps its update clip until EndPaint
    Wnd* w = Find(rec.hwnd);
    if (!w) continue;
    gdi::SetScreenDCGeometry(dc, ClientOrigin(w), VisibleRegion(w).rects());
  }
}

// Pre-order search over shown windows for the first window of thread tid that has a nonempty
// update region or a pending internal paint. With a filter, it must also be the filter window or
// pass IsDescendant against it. The search descends into any shown window's children whatever its
// thread, and a matching parent is found before its children.
Wnd* WindowManager::FindPaintWindow(DWORD tid, HWND filter) const {
  Wnd* found = nullptr;
  std::function<bool(const std::vector<Wnd*>&)> walk = [&](const std::vector<Wnd*>& list) {
    for (Wnd* w : list) {
      if (!ShownOnScreen(w)) continue;
      if (w->tid == tid && (!w->update.Empty() || w->internalPaint) &&
          (!filter || w->h == filter || IsDescendant(Find(filter), w))) {
        found = w;
        return true;
      }
      if (walk(w->children)) return true;
    }
    return false;
  };
  walk(topLevel);
  return found;
}

bool WindowManager::ThreadNeedsPaint(DWORD tid, HWND filter) const { return FindPaintWindow(tid, filter) != nullptr; }

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

HDC GetDC(HWND hwnd) {
  WindowManager& wm = WM();
  POINT origin{0, 0};
  std::vector<RECT> visible;
  {
    auto lock = LockKernel();
    // A null handle or the desktop gets the whole screen at origin (0,0). It is not recorded in
    // dcs, so RefreshDcs never changes its geometry.
    if (!hwnd || hwnd == GetDesktopWindow()) {
      gdi::Screen& s = gdi::Screen::Current();
      visible.push_back(RECT{0, 0, s.width(), s.height()});
    } else {
      Wnd* w = wm.Find(hwnd);
      if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      origin = wm.ClientOrigin(w);
      visible = wm.VisibleRegion(w).rects();
    }
  }
  // The DC is created with no kernel lock held; the lock is taken again only to record it.
  HDC dc = gdi::CreateScreenDC(origin, visible);
  if (dc && hwnd && hwnd != GetDesktopWindow()) {
    auto lock = LockKernel();
    // Recorded as a non-paint DC with no painted rects, so RefreshDcs keeps its clip in step with
    // window changes until ReleaseDC.
    wm.dcs[dc] = DcRecord{hwnd, false, {}};
  }
  return dc;
}

// Returns the same client-origin DC as GetDC.
HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }

// The window argument is ignored; erasing the record does nothing for unrecorded desktop DCs. Only
// a null DC returns 0.
int ReleaseDC(HWND, HDC dc) {
  if (!dc) return 0;
  {
    auto lock = LockKernel();
    WM().dcs.erase(dc);
  }
  gdi::DeleteScreenDC(dc);
  return 1;
}

// Under the lock, it takes the update region, clipped to the client size, and clears it along with
// the erase and internal-paint flags. A second BeginPaint with no new invalidation therefore gets
// an empty clip. The clip is the paint region intersected with the update region moved to screen
// coordinates; for example, origin (20,20) and update (0,0,50,50) give (20,20)-(70,70).
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  WindowManager& wm = WM();
  if (!ps) return nullptr;
  *ps = PAINTSTRUCT{};
  RectList update;
  bool erase;
  POINT origin;
  RectList clip;
  RECT client;
  {
    auto lock = LockKernel();
    Wnd* w = wm.Find(hwnd);
    if (!w) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    client = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    update = w->update;
    update.Intersect(client);
    erase = w->erase;
    w->update.Clear();
    w->erase = false;
    w->internalPaint = false;
    w->paintedSinceDispatch = true;
    origin = wm.ClientOrigin(w);
    RectList screenUpdate = update;
    screenUpdate.Offset(origin.x, origin.y);
    clip = wm.PaintRegion(w);
    clip.Intersect(screenUpdate);
    // What this paint covers of the children they paint again, after it and above it.
    if (!(w->style & WS_CLIPCHILDREN)) wm.InvalidateChildrenUnder(w, clip);
  }
  HDC dc = gdi::CreateScreenDC(origin, clip.rects());
  if (!dc) return nullptr;
  {
    auto lock = LockKernel();
    // A paint record keeps its clip rects as the painted area, which EndPaint hands to the paint
    // observer; RefreshDcs never changes it.
    wm.dcs[dc] = DcRecord{hwnd, true, clip.rects()};
  }
  ps->hdc = dc;
  ps->rcPaint = update.Bounds();
  ps->fErase = FALSE;
  // WM_ERASEBKGND is sent with no lock held. fErase is TRUE only when an erase was pending and the
  // procedure returned zero.
  if (erase) ps->fErase = SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps) {
  // painted stays empty when the DC has no record or is not a paint DC, and then the observer is
  // not called.
  if (!ps || !ps->hdc) return FALSE;
  PaintObserver observer;
  std::vector<RECT> painted;
  {
    WindowManager& wm = WM();
    auto lock = LockKernel();
    auto it = wm.dcs.find(ps->hdc);
    if (it != wm.dcs.end() && it->second.paint) painted = it->second.painted;
    observer = wm.paintObserver;
  }
  ReleaseDC(hwnd, ps->hdc);
  // The observer is copied under the lock and called after ReleaseDC with no lock held.
  if (observer && !painted.empty()) observer(hwnd, painted);
  return TRUE;
}

void plat::user::SetPaintObserver(PaintObserver observer) {
  WindowManager& wm = WM();
  auto lock = LockKernel();
  // Stored under the kernel lock, which is the same lock EndPaint holds when it copies the
  // observer.
  wm.paintObserver = std::move(observer);
}

namespace {
BOOL InvalidateArea(HWND hwnd, const RectList* area, BOOL erase) {
  WindowManager& wm = WM();
  auto lock = LockKernel();
  // A null handle invalidates the whole screen through InvalidateScreenArea; the erase argument is
  // not used on this path.
  if (!hwnd) {  // every window
    gdi::Screen& s = gdi::Screen::Current();
    wm.InvalidateScreenArea(RectList(RECT{0, 0, s.width(), s.height()}));
    return TRUE;
  }
  Wnd* w = wm.Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!wm.ShownOnScreen(w)) return TRUE;  // nothing to paint until it is shown (then all of it)
  RECT client{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  // A null area means the whole client area; any given area is clipped to the client rect in
  // client coordinates.
  RectList add = area ? *area : RectList(client);
  add.Intersect(client);
  if (add.Empty()) return TRUE;
  w->update.Add(add);
  // erase is only ever set here, never cleared, so a pending erase survives later invalidations
  // made with FALSE.
  if (erase) w->erase = true;
  Notify();
  return TRUE;
}
}  // namespace

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  if (!rect) return InvalidateArea(hwnd, nullptr, erase);
  RectList area(*rect);
  return InvalidateArea(hwnd, &area, erase);
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
  if (!region) return InvalidateArea(hwnd, nullptr, erase);
  RectList area(gdi::RegionRects(region));
  return InvalidateArea(hwnd, &area, erase);
}

namespace {
BOOL ValidateArea(HWND hwnd, const RectList* area) {
  auto lock = LockKernel();
  Wnd* w = WM().Find(hwnd);
  // An unknown window returns FALSE without setting a last-error code.
  if (!w) return FALSE;
  if (!area) {
    w->update.Clear();
  } else {
    w->update.Subtract(*area);
  }
  // The flags are reset only when the update region ends up empty; a partial validation keeps a
  // pending erase.
  if (w->update.Empty()) {
    w->erase = false;
    w->internalPaint = false;
  }
  return TRUE;
}
}  // namespace

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  if (!rect) return ValidateArea(hwnd, nullptr);
  RectList area(*rect);
  return ValidateArea(hwnd, &area);
}

BOOL ValidateRgn(HWND hwnd, HRGN region) {
  if (!region) return ValidateArea(hwnd, nullptr);
  RectList area(gdi::RegionRects(region));
  return ValidateArea(hwnd, &area);
}

BOOL UpdateWindow(HWND hwnd) {
  bool needs;
  {
    auto lock = LockKernel();
    WindowManager& wm = WM();
    Wnd* w = wm.Find(hwnd);
    if (!w) return FALSE;
    // The check is made under the lock, and the dispatch happens after the lock is released.
    needs = wm.ShownOnScreen(w) && (!w->update.Empty() || w->internalPaint);
  }
  if (needs) {
    MSG m{hwnd, WM_PAINT, 0, 0, 0, {}};
    DispatchMessageW(&m);  // sent directly, with the same clean-up as a retrieved WM_PAINT
  }
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  auto lock = LockKernel();
  Wnd* w = WM().Find(hwnd);
  if (!w) return FALSE;
  // The bounds are in client coordinates and are all zero when the region is empty; the third
  // argument is ignored. The return value says whether anything is pending.
  RECT b = w->update.Bounds();
  if (rect) *rect = b;
  return !w->update.Empty();
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
  WindowManager& wm = WM();
  std::vector<HWND> targets;
  {
    auto lock = LockKernel();
    Wnd* w = wm.Find(hwnd);
    if (!w) {
      if (hwnd) return FALSE;
    } else {
      targets.push_back(hwnd);
      // Targets are collected first: hwnd, then with RDW_ALLCHILDREN every descendant in
      // pre-order, hidden ones included.
      if (flags & RDW_ALLCHILDREN) {
        std::function<void(Wnd*)> walk = [&](Wnd* p) {
          for (Wnd* c : p->children) {
            targets.push_back(c->h);
            walk(c);
          }
        };
        walk(w);
      }
    }
  }
  // With a null handle only RDW_INVALIDATE acts, covering the whole screen.
  if (!hwnd) {
    if (flags & RDW_INVALIDATE) InvalidateRect(nullptr, nullptr, (flags & RDW_ERASE) != 0);
    return TRUE;
  }
  RectList area;
  // Both rect and region may be given, and area is their union in hwnd's client coordinates; all
  // selects whole-client handling.
  bool all = !rect && !region;
  if (rect) area.Add(*rect);
  if (region) area.Add(RectList(gdi::RegionRects(region)));
  POINT base{};
  {
    auto lock = LockKernel();
    base = wm.ClientOrigin(wm.Find(hwnd));
  }
  for (HWND t : targets) {
    RectList local = area;
    if (t != hwnd) {  // the area is in the first window's client coordinates
      auto lock = LockKernel();
      Wnd* tw = wm.Find(t);
      if (!tw) continue;
      POINT o = wm.ClientOrigin(tw);
      // Moves the area from hwnd's client coordinates to the target's. For example, base (20,20)
      // and a child origin (40,40) give an offset of (-20,-20), so (30,30) becomes (10,10).
      local.Offset(base.x - o.x, base.y - o.y);
    }
    // Both helpers take the kernel lock themselves, so they are called outside any lock held here.
    if (flags & RDW_INVALIDATE) InvalidateArea(t, all ? nullptr : &local, (flags & RDW_ERASE) != 0);
    if (flags & RDW_VALIDATE) ValidateArea(t, all ? nullptr : &local);
    if (flags & RDW_INTERNALPAINT) {
      auto lock = LockKernel();
      if (Wnd* tw = wm.Find(t)) tw->internalPaint = true;
      Notify();
    }
  }
  // Immediate painting runs only after every target has been invalidated or validated, in the
  // order the targets were collected.
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
    for (HWND t : targets) UpdateWindow(t);
  return TRUE;
}
