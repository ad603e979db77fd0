// Rectangle lists: the window manager's regions (visible, update, shapes).
#include <algorithm>

#include "user/wm_internal.h"

namespace plat::user {

// A zero or negative width or height counts as empty, so right and bottom are exclusive.
bool RectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT RectIntersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
         std::min(a.bottom, b.bottom)};
  // Every empty intersection becomes the same all-zero rect.
  if (RectEmpty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

namespace {
// Pieces of `a` outside `b` (at most four).
void SubtractOne(const RECT& a, const RECT& b, std::vector<RECT>& out) {
  RECT i = RectIntersect(a, b);
  if (RectEmpty(i)) {
    out.push_back(a);
    return;
  }
  // The top and bottom bands span a's full width, while the left and right pieces span only the
  // overlap's height, so the pieces never overlap. For example, a (0,0,10,10) minus b (3,3,6,6)
  // gives (0,0,10,3), (0,6,10,10), (0,3,3,6) and (6,3,10,6).
  if (a.top < i.top) out.push_back(RECT{a.left, a.top, a.right, i.top});
  if (i.bottom < a.bottom) out.push_back(RECT{a.left, i.bottom, a.right, a.bottom});
  if (a.left < i.left) out.push_back(RECT{a.left, i.top, i.left, i.bottom});
  if (i.right < a.right) out.push_back(RECT{i.right, i.top, a.right, i.bottom});
}
}  // namespace

RectList::RectList(std::vector<RECT> rects) {
  for (const RECT& r : rects) Add(r);
}

// Keeps rects_ pairwise disjoint: the new rect is cut by each existing rect and only the leftover
// pieces are appended. A rect that is fully covered already returns early.
void RectList::Add(const RECT& r) {
  if (RectEmpty(r)) return;
  std::vector<RECT> pieces{r};
  for (const RECT& e : rects_) {
    std::vector<RECT> next;
    for (const RECT& p : pieces) SubtractOne(p, e, next);
    pieces.swap(next);
    if (pieces.empty()) return;
  }
  rects_.insert(rects_.end(), pieces.begin(), pieces.end());
}

// Disjointness holds because the pieces SubtractOne cuts from one rect are themselves disjoint.
void RectList::Subtract(const RECT& r) {
  if (RectEmpty(r)) return;
  std::vector<RECT> next;
  for (const RECT& e : rects_) SubtractOne(e, r, next);
  rects_.swap(next);
}

// There is no empty-rect shortcut; intersecting with an empty rect clears the list.
void RectList::Intersect(const RECT& r) {
  std::vector<RECT> next;
  for (const RECT& e : rects_) {
    RECT i = RectIntersect(e, r);
    if (!RectEmpty(i)) next.push_back(i);
  }
  rects_.swap(next);
}

void RectList::Intersect(const RectList& o) {
  std::vector<RECT> next;
  for (const RECT& e : rects_)
    for (const RECT& r : o.rects_) {
      RECT i = RectIntersect(e, r);
      if (!RectEmpty(i)) next.push_back(i);
    }
  rects_.swap(next);  // pieces of disjoint sets stay disjoint
}

void RectList::Offset(int dx, int dy) {
  for (RECT& r : rects_) {
    r.left += dx;
    r.right += dx;
    r.top += dy;
    r.bottom += dy;
  }
}

bool RectList::Contains(POINT p) const {
  for (const RECT& r : rects_)
    if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) return true;
  return false;
}

RECT RectList::Bounds() const {
  // An empty list yields the all-zero rect, not a rect at the origin of any window.
  if (rects_.empty()) return RECT{0, 0, 0, 0};
  RECT b = rects_[0];
  for (const RECT& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

}  // namespace plat::user
