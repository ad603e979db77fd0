// Regions as banded rectangle lists, and the region functions.
#include <algorithm>
#include <cstring>

#include "gdi/gdi_internal.h"
#include "kernel/errors.h"
#include "kernel/sync.h"

namespace plat::gdi {

// Edges are half-open, so a rectangle whose right is at or left of its left, or whose bottom is at
// or above its top, covers no pixel and counts as empty.
bool EmptyRect(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

// The overlap of two rectangles. When there is none, the result is replaced by the all-zero
// rectangle so that every empty result looks the same.
RECT Intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (EmptyRect(r)) r = RECT{0, 0, 0, 0};
  return r;
}

// Starts from the first rectangle rather than from zero, so a region far from the origin is not
// stretched to include 0,0. A region with no rectangles gives the all-zero box.
RECT Rgn::Box() const {
  if (rects.empty()) return RECT{0, 0, 0, 0};
  RECT b = rects[0];
  for (const RECT& r : rects) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

// Uses the same half-open test as the rectangles. For {0,0,10,10}, (9,9) is inside but (10,5) is
// not.
bool Rgn::Contains(int x, int y) const {
  for (const RECT& r : rects)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

bool Rgn::Intersects(const RECT& q) const {
  for (const RECT& r : rects)
    if (!EmptyRect(Intersect(r, q))) return true;
  return false;
}

// Moving every rectangle by the same amount keeps their order and band layout, so the list stays
// in region form.
void Rgn::Offset(int dx, int dy) {
  for (RECT& r : rects) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
}

namespace {
// A rectangle given by any two opposite corners, as left-top to right-bottom.
RECT Ordered(const RECT& in) {
  return RECT{std::min(in.left, in.right), std::min(in.top, in.bottom), std::max(in.left, in.right),
              std::max(in.top, in.bottom)};
}
}  // namespace

// The corners are put in order first, so {10,10,0,0} becomes {0,0,10,10}. A zero-width or
// zero-height rectangle gives a region with no rectangles.
Rgn Rgn::FromRect(const RECT& in) {
  const RECT r = Ordered(in);
  Rgn g;
  if (!EmptyRect(r)) g.rects.push_back(r);
  return g;
}

namespace {
using Spans = std::vector<std::pair<LONG, LONG>>;

// Rectangles already laid out in bands: a band's rectangles share top and bottom and run
// left to right without overlapping, and each band lies below the one before. A shape
// traced row by row comes this way.
bool IsBanded(const std::vector<RECT>& rects) {
  // An empty list passes. Any empty rectangle fails, which sends the input through CombineRegions,
  // where it is dropped.
  for (size_t i = 0; i < rects.size(); ++i) {
    const RECT& r = rects[i];
    if (EmptyRect(r)) return false;
    if (i == 0) continue;
    const RECT& p = rects[i - 1];
    const bool sameBand = r.top == p.top && r.bottom == p.bottom;
    // Within a band, touching (left equal to the previous right) is allowed but overlap is not. A
    // new band may touch the previous one or leave a gap below it.
    if (sameBand ? r.left < p.right : r.top < p.bottom) return false;
  }
  return true;
}

// Banded rectangles in the region's own form, in one pass: touching rectangles of a band
// joined, and a band that touches and matches the one above merged into it, as
// CombineRegions leaves them.
Rgn FromBanded(const std::vector<RECT>& rects) {
  Rgn out;
  Spans band, prev;
  size_t prevStart = 0;
  bool havePrev = false;
  // Each outer pass consumes one band, meaning the run of rectangles sharing the same top and
  // bottom.
  for (size_t i = 0; i < rects.size();) {
    const LONG top = rects[i].top, bottom = rects[i].bottom;
    band.clear();
    for (; i < rects.size() && rects[i].top == top && rects[i].bottom == bottom; ++i) {
      // IsBanded rules out overlap, so only exact touching needs joining. For example, {0,0,5,2}
      // and {5,0,9,2} become the single span 0..9.
      if (!band.empty() && band.back().second == rects[i].left) band.back().second = rects[i].right;
      else band.emplace_back(rects[i].left, rects[i].right);
    }
    // After a merge, prev is unchanged and the last rectangle's bottom has moved down. A third
    // matching band therefore merges as well: {0,0,4,1}, {0,1,4,2} and {0,2,4,3} end as {0,0,4,3}.
    if (havePrev && out.rects.back().bottom == top && band == prev) {
      for (size_t k = prevStart; k < out.rects.size(); ++k) out.rects[k].bottom = bottom;
      continue;
    }
    prevStart = out.rects.size();
    for (const auto& span : band) out.rects.push_back(RECT{span.first, top, span.second, bottom});
    // Swapping avoids a copy. The old contents left in band are cleared at the top of the next
    // pass.
    prev.swap(band);
    havePrev = true;
  }
  return out;
}
}  // namespace

Rgn Rgn::FromRects(const std::vector<RECT>& rects) {
  if (IsBanded(rects)) return FromBanded(rects);
  Rgn a;
  a.rects = rects;
  // A union with an empty region sorts overlapping or unordered rectangles into bands and drops
  // the empty ones.
  return CombineRegions(a, Rgn(), RGN_OR);
}

namespace {

// The x spans of `rects` covering band [y0, y1), merged. Every rectangle edge is a band
// edge, so a rectangle either covers the whole band or none of it.
void BandSpans(const std::vector<RECT>& rects, LONG y0, LONG y1, Spans& out) {
  out.clear();
  for (const RECT& r : rects)
    if (r.top <= y0 && r.bottom >= y1 && r.right > r.left) out.emplace_back(r.left, r.right);
  if (out.size() < 2) return;
  std::sort(out.begin(), out.end());
  size_t k = 0;
  for (size_t i = 1; i < out.size(); ++i) {
    // Sorted spans that overlap or touch are merged. For example, (0,5), (3,8) and (8,10) become
    // (0,10).
    if (out[i].first <= out[k].second) out[k].second = std::max(out[k].second, out[i].second);
    else out[++k] = out[i];
  }
  out.resize(k + 1);
}

bool Inside(const Spans& s, LONG x) {
  for (const auto& p : s)
    if (x >= p.first && x < p.second) return true;
  return false;
}
}  // namespace

// The result is always built fresh, so a or b may be the same object that the caller later assigns
// it to.
Rgn CombineRegions(const Rgn& a, const Rgn& b, int mode) {
  std::vector<LONG> ys;
  for (const RECT& r : a.rects)
    if (!EmptyRect(r)) ys.insert(ys.end(), {r.top, r.bottom});
  for (const RECT& r : b.rects)
    if (!EmptyRect(r)) ys.insert(ys.end(), {r.top, r.bottom});
  std::sort(ys.begin(), ys.end());
  // Each pair of neighbouring distinct edges bounds a band in which neither input changes along y.
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  Rgn out;
  Spans sa, sb, res, prev;
  size_t prevStart = 0;
  LONG prevBottom = 0;
  bool havePrev = false;
  std::vector<LONG> xs;
  for (size_t i = 0; i + 1 < ys.size(); ++i) {
    LONG y0 = ys[i], y1 = ys[i + 1];
    BandSpans(a.rects, y0, y1, sa);
    BandSpans(b.rects, y0, y1, sb);
    xs.clear();
    for (auto& p : sa) xs.insert(xs.end(), {p.first, p.second});
    for (auto& p : sb) xs.insert(xs.end(), {p.first, p.second});
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    res.clear();
    // Between neighbouring x edges, coverage is constant, so testing the left end decides the
    // whole interval. For a={0,0,10,10} and b={5,5,15,15} with AND, band [5,10) has xs 0,5,10,15,
    // and only [5,10) is in both, giving {5,5,10,10}.
    for (size_t j = 0; j + 1 < xs.size(); ++j) {
      bool ia = Inside(sa, xs[j]), ib = Inside(sb, xs[j]);
      bool in = false;
      switch (mode) {
        case RGN_AND: in = ia && ib; break;
        case RGN_OR: in = ia || ib; break;
        case RGN_XOR: in = ia != ib; break;
        case RGN_DIFF: in = ia && !ib; break;
        // Any mode that is not one of the four listed keeps a as it is.
        default: in = ia; break;  // RGN_COPY
      }
      if (!in) continue;
      // Neighbouring kept intervals are joined, so output spans never touch one another.
      if (!res.empty() && res.back().second == xs[j]) res.back().second = xs[j + 1];
      else res.emplace_back(xs[j], xs[j + 1]);
    }
    if (res.empty()) {
      // An empty band breaks the run, so bands above and below a gap are never merged across it.
      havePrev = false;
      continue;
    }
    // prevBottom holds the bottom of the last emitted or extended band, so only a band starting
    // exactly there can merge into it.
    if (havePrev && prevBottom == y0 && res == prev) {
      for (size_t k = prevStart; k < out.rects.size(); ++k) out.rects[k].bottom = y1;
    } else {
      prevStart = out.rects.size();
      for (auto& p : res) out.rects.push_back(RECT{p.first, y0, p.second, y1});
      prev = res;
    }
    prevBottom = y1;
    havePrev = true;
  }
  return out;
}

}  // namespace plat::gdi

using namespace plat::gdi;

namespace {
// Looks up a handle as a region. Callers treat an empty pointer as a bad handle. It takes no lock,
// so every caller holds g.mu first.
std::shared_ptr<RegionObj> Region(GdiState& g, HRGN h) { return g.As<RegionObj>(h, Kind::Region); }
// Takes the lock itself, so the Create functions can call it without holding g.mu.
HRGN NewRegion(Rgn rgn) {
  auto& g = State();
  std::lock_guard<std::recursive_mutex> lock(g.mu);
  auto o = std::make_shared<RegionObj>();
  o->rgn = std::move(rgn);
  return static_cast<HRGN>(g.Add(o));
}
}  // namespace

namespace plat::gdi {
// Returns a copy made under the lock. An unknown handle gives an empty list, the same as an empty
// region.
std::vector<RECT> RegionRects(HRGN region) {
  auto& g = State();
  std::lock_guard<std::recursive_mutex> lock(g.mu);
  auto r = Region(g, region);
  return r ? r->rgn.rects : std::vector<RECT>();
}
HRGN RegionFromRects(const std::vector<RECT>& rects) { return NewRegion(Rgn::FromRects(rects)); }
}  // namespace plat::gdi

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return NewRegion(Rgn::FromRect(RECT{left, top, right, bottom}));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
  auto& g = State();
  std::lock_guard<std::recursive_mutex> lock(g.mu);
  auto r = Region(g, region);
  if (!r) return FALSE;
  // Replaces the contents in place, so the handle stays the same. The corners are ordered by
  // FromRect.
  r->rgn = Rgn::FromRect(RECT{left, top, right, bottom});
  return TRUE;
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  auto& g = State();
  std::lock_guard<std::recursive_mutex> lock(g.mu);
  auto d = Region(g, dst);
  auto ra = Region(g, a);
  // b is looked up only after this point, so RGN_COPY never needs a valid b handle.
  if (!d || !ra || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  if (mode == RGN_COPY) {
    d->rgn = ra->rgn;
    return d->rgn.Complexity();
  }
  auto rb = Region(g, b);
  if (!rb) return ERROR;
  d->rgn = CombineRegions(ra->rgn, rb->rgn, mode);
  return d->rgn.Complexity();
}

BOOL PtInRegion(HRGN region, int x, int y) {
  auto& g = State();
  std::lock_guard<std::recursive_mutex> lock(g.mu);
  auto r = Region(g, region);
  return r && r->rgn.Contains(x, y);
}

BOOL RectInRegion(HRGN region, const RECT* rect) {
  auto& g = State();
  std::lock_guard<std::recursive_mutex> lock(g.mu);
  auto r = Region(g, region);
  if (!r || !rect) return FALSE;
  // Corners are put in order as Ordered does. A zero-area query never intersects, because
  // Intersect returns an empty rectangle for it.
  RECT q{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom), std::max(rect->left, rect->right),
         std::max(rect->top, rect->bottom)};
  return r->rgn.Intersects(q);
}

int GetRgnBox(HRGN region, LPRECT rect) {
  auto& g = State();
  std::lock_guard<std::recursive_mutex> lock(g.mu);
  auto r = Region(g, region);
  if (!r || !rect) return ERROR;
  *rect = r->rgn.Box();
  return r->rgn.Complexity();
}

int OffsetRgn(HRGN region, int dx, int dy) {
  auto& g = State();
  std::lock_guard<std::recursive_mutex> lock(g.mu);
  auto r = Region(g, region);
  if (!r) return ERROR;
  r->rgn.Offset(dx, dy);
  return r->rgn.Complexity();
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto& g = State();
  std::lock_guard<std::recursive_mutex> lock(g.mu);
  auto ra = Region(g, a), rb = Region(g, b);
  if (!ra || !rb) return ERROR;
  // The comparison is by rectangle list, which gives the right answer because every stored region
  // keeps one banded form.
  if (ra->rgn.rects.size() != rb->rgn.rects.size()) return FALSE;
  // Two empty regions hold no rectangles to compare (and no storage to point at).
  if (ra->rgn.rects.empty()) return TRUE;
  return std::memcmp(ra->rgn.rects.data(), rb->rgn.rects.data(), ra->rgn.rects.size() * sizeof(RECT)) == 0;
}

HRGN ExtCreateRegion(const void* xform, DWORD size, const RGNDATA* data) {
  // The header must fit within size, and nCount rectangles must fit in the bytes after dwSize. The
  // division avoids computing nCount times sizeof(RECT), which could overflow.
  if (!data || size < sizeof(RGNDATAHEADER) || data->rdh.dwSize < sizeof(RGNDATAHEADER) ||
      data->rdh.iType != RDH_RECTANGLES || data->rdh.dwSize > size ||
      (size - data->rdh.dwSize) / sizeof(RECT) < data->rdh.nCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::vector<RECT> rects(data->rdh.nCount);
  // Rectangles are read from dwSize bytes in, so any header bytes beyond RGNDATAHEADER are
  // skipped.
  if (!rects.empty())
    std::memcpy(rects.data(), reinterpret_cast<const char*>(data) + data->rdh.dwSize, rects.size() * sizeof(RECT));
  // A zeroed empty rectangle fails IsBanded, so any input containing one goes through
  // CombineRegions, which drops it.
  for (RECT& r : rects) {
    r = Ordered(r);
    if (EmptyRect(r)) r = RECT{0, 0, 0, 0};
  }
  return NewRegion(Rgn::FromRects(rects));
}

DWORD GetRegionData(HRGN region, DWORD size, LPRGNDATA data) {
  auto& g = State();
  std::lock_guard<std::recursive_mutex> lock(g.mu);
  auto r = Region(g, region);
  if (!r) return 0;
  DWORD need = static_cast<DWORD>(sizeof(RGNDATAHEADER) + r->rgn.rects.size() * sizeof(RECT));
  // A null buffer is a size query: the call returns the bytes needed and copies nothing.
  if (!data) return need;
  if (size < need) {
    SetLastError(ERROR_MORE_DATA);
    return 0;
  }
  // Setting dwSize to exactly the header size puts the rectangles where ExtCreateRegion reads
  // them, so the output can be fed back in.
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = static_cast<DWORD>(r->rgn.rects.size());
  data->rdh.nRgnSize = static_cast<DWORD>(r->rgn.rects.size() * sizeof(RECT));
  data->rdh.rcBound = r->rgn.Box();
  if (!r->rgn.rects.empty())
    std::memcpy(reinterpret_cast<char*>(data) + sizeof(RGNDATAHEADER), r->rgn.rects.data(), data->rdh.nRgnSize);
  // On success the call returns the caller's size, not need.
  return size;
}
