// The Win32 rectangle helpers.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "user/user.h"

namespace {
// Zero or negative width or height counts as empty, so {5,5,5,10} and an inverted {10,0,0,10} are
// both empty.
bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }
}  // namespace

BOOL SetRect(LPRECT r, int left, int top, int right, int bottom) {
  if (!r) return FALSE;
  *r = RECT{left, top, right, bottom};
  return TRUE;
}

BOOL SetRectEmpty(LPRECT r) { return SetRect(r, 0, 0, 0, 0); }

BOOL CopyRect(LPRECT dst, const RECT* src) {
  if (!dst || !src) return FALSE;
  *dst = *src;
  return TRUE;
}

// A null pointer counts as empty and gives TRUE.
BOOL IsRectEmpty(const RECT* r) { return !r || Empty(*r); }

BOOL EqualRect(const RECT* a, const RECT* b) {
  return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}

// Left and top are inclusive, right and bottom exclusive: {0,0,10,10} holds (0,9) but not (10,0).
BOOL PtInRect(const RECT* r, POINT p) {
  return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

BOOL OffsetRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left += dx;
  r->right += dx;
  r->top += dy;
  r->bottom += dy;
  return TRUE;
}

// Each side moves outward, so width grows by 2*dx and height by 2*dy: {0,0,10,10} with (2,1)
// becomes {-2,-1,12,11}. Negative values shrink it, and the result is not normalised.
BOOL InflateRect(LPRECT r, int dx, int dy) {
  if (!r) return FALSE;
  r->left -= dx;
  r->right += dx;
  r->top -= dy;
  r->bottom += dy;
  return TRUE;
}

// The overlap takes the larger near edges and the smaller far edges. For {0,0,10,10} and
// {5,5,20,20} that is {5,5,10,10}; with {30,30,40,40} it is {30,30,10,10}, which is empty, so dst
// is zeroed and FALSE returned.
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (Empty(r)) {
    SetRectEmpty(dst);
    return FALSE;
  }
  *dst = r;
  return TRUE;
}

BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  // An empty side adds nothing, so the result is the other rectangle. It is TRUE only when that
  // one is not empty.
  if (Empty(*a)) return CopyRect(dst, b) && !Empty(*b);
  if (Empty(*b)) return CopyRect(dst, a);
  *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  return TRUE;
}

// What is left of a when b is taken away, where that is still a rectangle; else a itself.
BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b) {
  if (!dst || !a || !b) return FALSE;
  RECT r = *a, i;
  // Only an overlap that spans a's full width or height and touches one of its edges leaves a
  // rectangle. Any other overlap, such as an interior hole, returns a unchanged. For a={0,0,10,10}
  // and b={0,0,10,4} the overlap spans the width at the top, so r becomes {0,4,10,10}.
  if (IntersectRect(&i, a, b)) {
    bool fullWidth = i.left == a->left && i.right == a->right;
    bool fullHeight = i.top == a->top && i.bottom == a->bottom;
    if (fullWidth && i.top == a->top) r.top = i.bottom;
    else if (fullWidth && i.bottom == a->bottom) r.bottom = i.top;
    else if (fullHeight && i.left == a->left) r.left = i.right;
    else if (fullHeight && i.right == a->right) r.right = i.left;
  }
  *dst = r;
  // When b covers a completely, r.top moves to a.bottom, the result is empty, and FALSE is
  // returned.
  return !Empty(r);
}

// The product is formed in 64 bits so a*b cannot overflow. The code adds |c|/2 to |a*b| before
// dividing, which rounds halves away from zero, then restores the sign. Worked values: 3*1/2 gives
// (3+1)/2=2, and -3*1/2 gives -2. A zero divisor or an int-range result returns -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long n = static_cast<long long>(a) * b;
  long long q = (std::llabs(n) + std::llabs(static_cast<long long>(c)) / 2) / std::llabs(static_cast<long long>(c));
  if ((n < 0) != (c < 0)) q = -q;
  if (q > std::numeric_limits<int>::max() || q < std::numeric_limits<int>::min()) return -1;
  return static_cast<int>(q);
}
