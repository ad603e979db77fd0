// Fills, shapes and lines with the DC's pen and brush.
#include <algorithm>
#include <cmath>

#include "gdi/gdi_internal.h"
#include "kernel/errors.h"
#include "kernel/sync.h"

using namespace plat::gdi;

namespace {

// Takes the shared GDI state's recursive mutex for the scope of one call. g is declared before
// lock, so the reference is already bound when lock(g.mu) runs.
struct Locked {
  GdiState& g;
  std::lock_guard<std::recursive_mutex> lock;
  Locked() : g(State()), lock(g.mu) {}
};

// A brush handle may be a system colour index + 1 (Windows allows this in FillRect).
std::shared_ptr<BrushObj> BrushFor(GdiState& g, HBRUSH h) {
  // Values 1 to 64 are system colour indices plus one, so (HBRUSH)(COLOR_WINDOW + 1), value 6,
  // yields a new brush of GetSysColor(5) on every call. Zero and larger values are looked up as
  // brush handles, and FillRect treats a null result as failure.
  auto v = reinterpret_cast<std::uintptr_t>(h);
  if (v > 0 && v <= 64) {
    auto b = std::make_shared<BrushObj>();
    b->color = GetSysColor(static_cast<int>(v - 1));
    return b;
  }
  return g.As<BrushObj>(h, Kind::Brush);
}

// r is in surface coordinates and is cut against every clip rectangle, so a DC with no clip
// rectangles paints nothing. A null painter returns at once.
void FillSurfaceSpan(DcObj& dc, Surface& s, const RECT& r, const BrushPainter& p, std::uint8_t rop) {
  if (p.null) return;
  for (const RECT& c : dc.Clip()) {
    RECT q = Intersect(r, c);
    if (!EmptyRect(q)) FillSurfaceRect(s, q, p, rop);
  }
}

// Logical rectangle -> surface rectangle.
RECT ToSurface(DcObj& dc, const RECT& r) {
  return RECT{r.left + dc.offX(), r.top + dc.offY(), r.right + dc.offX(), r.bottom + dc.offY()};
}

BrushPainter SolidPainter(const Surface& s, COLORREF c) {
  BrushPainter p;
  p.null = false;
  p.solid = true;
  p.pix = SolidPixel(s, c);
  p.dst = &s;
  return p;
}

// R2_BLACK, R2_WHITE, R2_NOT and R2_XORPEN become the ternary codes for black, white, inverted
// destination and pen XOR destination. Every other mode, R2_COPYPEN included, becomes 0xF0, a
// plain copy of the pen or brush.
std::uint8_t Rop2To3(int rop2) {
  switch (rop2) {
    case R2_BLACK: return 0x00;
    case R2_WHITE: return 0xFF;
    case R2_NOT: return 0x55;
    case R2_XORPEN: return 0x5A;
    default: return 0xF0;
  }
}

// Rows of a shape inside [l, r) x [t, b): ellipse (corner ew x eh) spans; ew = r - l
// and eh = b - t give an ellipse, 0 a rectangle.
bool SpanAt(int l, int t, int r, int b, int ew, int eh, int y, int& x0, int& x1) {
  // Rows outside [t, b) and boxes with no width give no span. A zero corner size keeps the full
  // width, which is a plain rectangle row.
  if (y < t || y >= b || r <= l) return false;
  x0 = l;
  x1 = r;
  if (ew <= 0 || eh <= 0) return true;
  double rx = ew / 2.0, ry = eh / 2.0;
  double yc = y + 0.5;
  double dy = 0;
  // Rows in the straight middle band keep the full width; inside a corner, dy is the row centre's
  // distance from the corner centre. Example for a 10x10 ellipse at the origin: row 0 has dy 4.5,
  // f 0.19 and dx about 2.18, so the inset is lround(2.82) = 3 and the span is [3, 7). Row 4 has
  // dy 0.5 and inset 0, giving [0, 10).
  if (yc < t + ry) dy = t + ry - yc;
  else if (yc > b - ry) dy = yc - (b - ry);
  else return true;
  double f = 1.0 - (dy * dy) / (ry * ry);
  if (f <= 0) return false;
  double dx = rx * std::sqrt(f);
  int in = static_cast<int>(std::lround(rx - dx));
  x0 = l + in;
  x1 = r - in;
  // Very small corners can round inward until the span is empty.
  return x1 > x0;
}

// Each row gets an outer span from the full shape and an inner span from the shape shrunk by the
// pen width on every side. The pen paints outer minus inner and the brush paints inner, so the two
// never overlap. Rows with no inner span, near the top and bottom, are pen only.
BOOL DrawShape(HDC hdc, int left, int top, int right, int bottom, int ew, int eh, bool ellipse) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc) return FALSE;
  Surface* s = dc->surface();
  if (!s) return FALSE;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  RECT r = ToSurface(*dc, RECT{left, top, right, bottom});
  bool nullPen = !dc->st.pen || dc->st.pen->style == PS_NULL;
  int pw = nullPen ? 0 : std::max(1, dc->st.pen->width);
  if (nullPen) {
    // Without a pen the figure is one pixel smaller, as in Windows.
    r.right -= 1;
    r.bottom -= 1;
  }
  // This is set after the null-pen shrink, so the ellipse fits the reduced box. A corner as large
  // as the box makes every row in SpanAt curved.
  if (ellipse) {
    ew = r.right - r.left;
    eh = r.bottom - r.top;
  }
  BrushPainter brush;
  brush.Init(dc->st.brush.get(), *dc, *s);
  std::uint8_t rop = Rop2To3(dc->st.rop2);
  BrushPainter pen = nullPen ? BrushPainter() : SolidPainter(*s, dc->st.pen->color);
  RECT in{r.left + pw, r.top + pw, r.right - pw, r.bottom - pw};
  // Example: a 20-pixel ellipse with pen width 2 has inner box 2..18 and inner corner 16. With a
  // null pen pw is 0, so inner equals outer and the brush covers every span.
  int iew = std::max(0, ew - 2 * pw), ieh = std::max(0, eh - 2 * pw);
  for (int y = r.top; y < r.bottom; ++y) {
    int o0, o1;
    if (!SpanAt(r.left, r.top, r.right, r.bottom, ew, eh, y, o0, o1)) continue;
    int i0 = 0, i1 = 0;
    bool inner = SpanAt(in.left, in.top, in.right, in.bottom, iew, ieh, y, i0, i1);
    if (!inner) {
      if (!nullPen) FillSurfaceSpan(*dc, *s, RECT{o0, y, o1, y + 1}, pen, rop);
      continue;
    }
    if (!nullPen) {
      FillSurfaceSpan(*dc, *s, RECT{o0, y, i0, y + 1}, pen, rop);
      FillSurfaceSpan(*dc, *s, RECT{i1, y, o1, y + 1}, pen, rop);
    }
    FillSurfaceSpan(*dc, *s, RECT{i0, y, i1, y + 1}, brush, rop);
  }
  return TRUE;
}

// Stamps a pw by pw square around the point. With pw 3 it covers x-1..x+1; with an even pw 4 it
// covers x-2..x+1, one pixel more toward the top-left.
void PlotPen(DcObj& dc, Surface& s, int x, int y, const BrushPainter& pen, int pw, std::uint8_t rop) {
  int h = pw / 2;
  RECT r{x - h, y - h, x - h + pw, y - h + pw};
  FillSurfaceSpan(dc, s, r, pen, rop);
}

}  // namespace

// rect is logical and is offset to the surface. The fill ignores the DC's ROP2 and always copies
// the brush.
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  if (!rect) return FALSE;
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  auto b = BrushFor(l.g, brush);
  if (!dc || !b) return FALSE;
  Surface* s = dc->surface();
  if (!s) return FALSE;
  BrushPainter p;
  p.Init(b.get(), *dc, *s);
  FillSurfaceSpan(*dc, *s, ToSurface(*dc, *rect), p, 0xF0);
  return TRUE;
}

// Each side is one pixel thick and is drawn through its own FillRect, so the corners are painted
// twice. A zero or negative width or height returns TRUE with nothing drawn.
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  if (!rect) return FALSE;
  const RECT& r = *rect;
  if (r.right <= r.left || r.bottom <= r.top) return TRUE;
  RECT sides[4] = {{r.left, r.top, r.right, r.top + 1},
                   {r.left, r.bottom - 1, r.right, r.bottom},
                   {r.left, r.top, r.left + 1, r.bottom},
                   {r.right - 1, r.top, r.right, r.bottom}};
  for (const RECT& s : sides) FillRect(hdc, &s, brush);
  return TRUE;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
  if (!rect) return FALSE;
  return PatBlt(hdc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush) {
  // Each rectangle goes through FillRect and is offset like a logical rect. Failures of individual
  // fills are not reported.
  auto rects = RegionRects(region);
  for (const RECT& r : rects) FillRect(hdc, &r, brush);
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return DrawShape(hdc, left, top, right, bottom, 0, 0, false);
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return DrawShape(hdc, left, top, right, bottom, 0, 0, true);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int w, int h) {
  // Corner sizes are made positive and clamped to the box: w 50 on a box 30 wide gives a corner 30
  // wide.
  return DrawShape(hdc, left, top, right, bottom, std::min(std::abs(w), std::abs(right - left)),
                   std::min(std::abs(h), std::abs(bottom - top)), false);
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) { return SetDcPoint(hdc, &DcState::pos, {x, y}, old); }

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT out) { return GetDcPoint(hdc, &DcState::pos, out); }

BOOL LineTo(HDC hdc, int x, int y) {
  Locked l;
  auto dc = GetDC_(l.g, hdc);
  if (!dc) return FALSE;
  Surface* s = dc->surface();
  POINT from = dc->st.pos;
  // The position moves before the surface or pen is checked, so a call that draws nothing still
  // advances it and returns TRUE.
  dc->st.pos = POINT{x, y};
  if (!s || !dc->st.pen || dc->st.pen->style == PS_NULL) return TRUE;
  BrushPainter pen = SolidPainter(*s, dc->st.pen->color);
  int pw = std::max(1, dc->st.pen->width);
  std::uint8_t rop = Rop2To3(dc->st.rop2);
  // Bresenham; the end point is not drawn, as in Windows.
  int x0 = from.x + dc->offX(), y0 = from.y + dc->offY(), x1 = x + dc->offX(), y1 = y + dc->offY();
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int stepX = x0 < x1 ? 1 : -1, stepY = y0 < y1 ? 1 : -1;
  // This is an error-term line walk whose loop stops on reaching (x1, y1) before plotting it.
  // Example from (0,0) to (3,1): dx 3, dy -1, err 2. It plots (0,0), then (1,0); err then reaches
  // 0 and y steps, so it plots (2,1). The next step lands on (3,1) and ends. A zero-length line
  // plots nothing.
  int err = dx + dy;
  while (x0 != x1 || y0 != y1) {
    PlotPen(*dc, *s, x0, y0, pen, pw, rop);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += stepX;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += stepY;
    }
  }
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  POINT saved;
  // The current position is saved here and restored at the end. Polyline therefore leaves it where
  // it was, although each LineTo moves it.
  if (!MoveToEx(hdc, points[0].x, points[0].y, &saved)) return FALSE;
  for (int i = 1; i < count; ++i) LineTo(hdc, points[i].x, points[i].y);
  MoveToEx(hdc, saved.x, saved.y, nullptr);
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  {
    // Even-odd scanline fill with the brush.
    Locked l;
    // The lock covers only the fill and is released before the outline. Each LineTo takes it
    // again.
    auto dc = GetDC_(l.g, hdc);
    if (!dc) return FALSE;
    Surface* s = dc->surface();
    if (!s) return FALSE;
    BrushPainter brush;
    brush.Init(dc->st.brush.get(), *dc, *s);
    int ymin = points[0].y, ymax = points[0].y;
    for (int i = 0; i < count; ++i) {
      ymin = std::min<int>(ymin, points[i].y);
      ymax = std::max<int>(ymax, points[i].y);
    }
    std::vector<int> xs;
    // Fills rows ymin to ymax - 1. A null brush skips the whole fill.
    for (int y = ymin; y < ymax && !brush.null; ++y) {
      xs.clear();
      double yc = y + 0.5;
      for (int i = 0; i < count; ++i) {
        POINT a = points[i], b = points[(i + 1) % count];
        // An edge counts only when its endpoints lie on opposite sides of the row centre. So
        // horizontal edges never count, and a vertex shared by two edges counts once. Example:
        // edge (0,0)-(10,10) on row 4 crosses at x 4.5, rounded to 5.
        if ((a.y <= yc) == (b.y <= yc)) continue;
        xs.push_back(static_cast<int>(std::lround(a.x + (yc - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y))));
      }
      std::sort(xs.begin(), xs.end());
      // Sorted crossings pair up into filled spans [x0, x1), [x2, x3), and so on. An odd last
      // crossing stays unpaired.
      for (size_t i = 0; i + 1 < xs.size(); i += 2)
        FillSurfaceSpan(*dc, *s, ToSurface(*dc, RECT{xs[i], y, xs[i + 1], y + 1}), brush, 0xF0);
    }
  }
  Polyline(hdc, points, count);
  // Polyline does not close the figure, so the last edge is drawn separately. Because each segment
  // skips its end point, this segment is also what draws the last vertex.
  POINT close[2] = {points[count - 1], points[0]};
  Polyline(hdc, close, 2);
  return TRUE;
}
