// MFC-style GDI classes: CPoint, CSize, CRect, the GDI object wrappers and CDC with
// its paint and client DCs.
#pragma once

#include <utility>

#include "gdi/gdi.h"

// The window manager's DC functions (also declared by user/user.h).
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
// Used by CPaintDC, which pairs it with EndPaint in its destructor.
HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);

class CSize;
class CRect;

// Adds no data members to POINT, so a CPoint goes wherever a POINT does. CRect::TopLeft relies on
// this same layout.
class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x_, int y_) : POINT{x_, y_} {}
  CPoint(POINT p) : POINT(p) {}
  explicit CPoint(SIZE s) : POINT{s.cx, s.cy} {}
  // Low word is x and high word is y, each sign-extended through SHORT. For example, 0xFFFF0005
  // gives (5,-1).
  explicit CPoint(DWORD packed)
      : POINT{static_cast<SHORT>(LOWORD(packed)), static_cast<SHORT>(HIWORD(packed))} {}
  void Offset(int dx, int dy) {
    x += dx;
    y += dy;
  }
  void Offset(POINT p) { Offset(p.x, p.y); }
  void SetPoint(int x_, int y_) {
    x = x_;
    y = y_;
  }
  bool operator==(POINT p) const { return x == p.x && y == p.y; }
  bool operator!=(POINT p) const { return !(*this == p); }
  CPoint& operator+=(POINT p) {
    Offset(p);
    return *this;
  }
  CPoint& operator-=(POINT p) {
    Offset(-p.x, -p.y);
    return *this;
  }
  // Adding a POINT or a SIZE offsets the point. Subtracting a POINT gives a CPoint, not a CSize.
  CPoint operator+(POINT p) const { return CPoint(x + p.x, y + p.y); }
  CPoint operator-(POINT p) const { return CPoint(x - p.x, y - p.y); }
  CPoint operator-() const { return CPoint(-x, -y); }
  CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
  CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
};

// Like CPoint, it adds nothing to SIZE, so it passes wherever a SIZE is expected.
class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int cx_, int cy_) : SIZE{cx_, cy_} {}
  CSize(SIZE s) : SIZE(s) {}
  // Explicit, so a point never turns into a size by accident. The x and y become cx and cy.
  explicit CSize(POINT p) : SIZE{p.x, p.y} {}
  bool operator==(SIZE s) const { return cx == s.cx && cy == s.cy; }
  bool operator!=(SIZE s) const { return !(*this == s); }
  CSize operator+(SIZE s) const { return CSize(cx + s.cx, cy + s.cy); }
  CSize operator-(SIZE s) const { return CSize(cx - s.cx, cy - s.cy); }
  CSize operator-() const { return CSize(-cx, -cy); }
  CSize& operator+=(SIZE s) {
    cx += s.cx;
    cy += s.cy;
    return *this;
  }
  CSize& operator-=(SIZE s) {
    cx -= s.cx;
    cy -= s.cy;
    return *this;
  }
};

// Adds no data members to RECT. The right and bottom edges are exclusive, as PtInRect shows.
class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}
  // A null pointer yields the empty rect (0,0,0,0).
  CRect(const RECT* r) : RECT(r ? *r : RECT{0, 0, 0, 0}) {}
  // The size is added to the corner: (2,3) with size (4,5) gives (2,3,6,8).
  CRect(POINT p, SIZE s) : RECT{p.x, p.y, p.x + s.cx, p.y + s.cy} {}
  CRect(POINT tl, POINT br) : RECT{tl.x, tl.y, br.x, br.y} {}

  // Goes negative for a rect that has not been normalized.
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  // Treats left/top, and likewise right/bottom, as a POINT laid over the RECT. The returned
  // reference moves that corner when written.
  CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
  CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
  const CPoint& TopLeft() const { return *reinterpret_cast<const CPoint*>(&left); }
  const CPoint& BottomRight() const { return *reinterpret_cast<const CPoint*>(&right); }
  // Integer division truncates: (0,0,5,5) centres at (2,2).
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }

  // A rect with zero or negative extent is empty. (5,0,5,10) is empty but not null, and only
  // all-zero edges make IsRectNull true.
  bool IsRectEmpty() const { return right <= left || bottom <= top; }
  bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  // Right and bottom are excluded: (0,0,10,10) contains (9,9) but not (10,5).
  bool PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  void SetRect(int l, int t, int r, int b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  void SetRectEmpty() { SetRect(0, 0, 0, 0); }
  // The source must be non-null. EqualRect below has the same precondition.
  void CopyRect(LPCRECT r) { *static_cast<RECT*>(this) = *r; }
  bool EqualRect(LPCRECT r) const {
    return left == r->left && top == r->top && right == r->right && bottom == r->bottom;
  }
  void OffsetRect(int dx, int dy) {
    left += dx;
    right += dx;
    top += dy;
    bottom += dy;
  }
  void OffsetRect(POINT p) { OffsetRect(p.x, p.y); }
  void OffsetRect(SIZE s) { OffsetRect(s.cx, s.cy); }
  // Moves the top-left corner to (x,y) and keeps width and height.
  void MoveToXY(int x, int y) { OffsetRect(x - left, y - top); }
  void MoveToX(int x) { OffsetRect(x - left, 0); }
  void MoveToY(int y) { OffsetRect(0, y - top); }
  // Grows each side outward. (10,10,20,20) inflated by (2,3) becomes (8,7,22,23), and negative
  // values shrink it.
  void InflateRect(int dx, int dy) {
    left -= dx;
    right += dx;
    top -= dy;
    bottom += dy;
  }
  void InflateRect(SIZE s) { InflateRect(s.cx, s.cy); }
  // Each side moves by its own amount, outward for positive values.
  void InflateRect(int l, int t, int r, int b) {
    left -= l;
    top -= t;
    right += r;
    bottom += b;
  }
  void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
  void DeflateRect(SIZE s) { InflateRect(-s.cx, -s.cy); }
  void DeflateRect(int l, int t, int r, int b) { InflateRect(-l, -t, -r, -b); }
  // Swaps reversed edges, so (10,0,0,5) becomes (0,0,10,5).
  void NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  // Windows semantics: an empty result is (0,0,0,0) and returns false.
  bool IntersectRect(LPCRECT a, LPCRECT b);
  bool UnionRect(LPCRECT a, LPCRECT b);
  bool SubtractRect(LPCRECT a, LPCRECT b);

  bool operator==(const RECT& r) const { return EqualRect(&r); }
  bool operator!=(const RECT& r) const { return !EqualRect(&r); }
  CRect& operator+=(POINT p) {
    OffsetRect(p);
    return *this;
  }
  CRect& operator-=(POINT p) {
    OffsetRect(-p.x, -p.y);
    return *this;
  }
  // A copy of this rect is the first operand. With no overlap this rect becomes (0,0,0,0).
  CRect& operator&=(const RECT& r) {
    CRect a(*this);
    IntersectRect(&a, &r);
    return *this;
  }
  // Takes the union in place. An empty operand is skipped, as UnionRect does.
  CRect& operator|=(const RECT& r) {
    CRect a(*this);
    UnionRect(&a, &r);
    return *this;
  }
  CRect operator+(POINT p) const {
    CRect r(*this);
    r.OffsetRect(p);
    return r;
  }
  CRect operator-(POINT p) const {
    CRect r(*this);
    r.OffsetRect(-p.x, -p.y);
    return r;
  }
  // Returns the intersection and leaves both operands as they are. The result is (0,0,0,0) when
  // they don't overlap.
  CRect operator&(const RECT& o) const {
    CRect r;
    r.IntersectRect(this, &o);
    return r;
  }
  CRect operator|(const RECT& o) const {
    CRect r;
    r.UnionRect(this, &o);
    return r;
  }
};

// ---- GDI objects ---------------------------------------------------------------------------------
class CGdiObject {
 public:
  CGdiObject() = default;
  virtual ~CGdiObject();
  // Copies are deleted because each object deletes its handle in the destructor. Two copies would
  // delete the same handle twice.
  CGdiObject(const CGdiObject&) = delete;
  CGdiObject& operator=(const CGdiObject&) = delete;

  // The destructor deletes whatever handle is here through DeleteObject. Detach hands ownership
  // away first.
  HGDIOBJ m_hObject = nullptr;
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  operator HGDIOBJ() const { return m_hObject; }
  BOOL Attach(HGDIOBJ h);
  HGDIOBJ Detach();
  BOOL DeleteObject();
  int GetObject(int size, LPVOID out) const { return ::GetObjectW(m_hObject, size, out); }
  // Stock handles bypass Attach and the handle map.
  BOOL CreateStockObject(int index);
  // The wrapper of a handle: the attached object if there is one, else a temporary
  // wrapper that lives until DeleteTempMap.
  static CGdiObject* FromHandle(HGDIOBJ h);
  static void DeleteTempMap();
};

class CBitmap : public CGdiObject {
 public:
  // The cast holds for temporary wrappers, which FromHandle builds of the handle's own class. For
  // attached handles it depends on the attached object being a CBitmap.
  static CBitmap* FromHandle(HBITMAP h) { return static_cast<CBitmap*>(CGdiObject::FromHandle(h)); }
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
  // A null dc passes a null HDC. As with every Create member, a null result makes Attach return
  // FALSE.
  BOOL CreateCompatibleBitmap(class CDC* dc, int w, int h);
  BOOL CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
    return Attach(::CreateBitmap(w, h, planes, bpp, bits));
  }
  BOOL CreateBitmapIndirect(const BITMAP* bm) { return Attach(::CreateBitmapIndirect(bm)); }
  // Through plat::gdi::LoadBitmapHook, which the resource code installs.
  BOOL LoadBitmap(LPCWSTR name);
  // Carries a numeric resource ID inside the pointer value, and the hook receives it as the name.
  BOOL LoadBitmap(UINT id) { return LoadBitmap(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(id))); }
  int GetBitmap(BITMAP* bm) const { return ::GetObjectW(m_hObject, sizeof(BITMAP), bm); }
};

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  // The result of CreateSolidBrush is dropped. A failed brush shows as a null m_hObject.
  explicit CBrush(COLORREF c) { CreateSolidBrush(c); }
  static CBrush* FromHandle(HBRUSH h) { return static_cast<CBrush*>(CGdiObject::FromHandle(h)); }
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
  BOOL CreateSolidBrush(COLORREF c) { return Attach(::CreateSolidBrush(c)); }
  // bm must be non-null, since its handle is read without a check.
  BOOL CreatePatternBrush(CBitmap* bm) { return Attach(::CreatePatternBrush(static_cast<HBITMAP>(bm->m_hObject))); }
  // Makes a new solid brush of the system colour as it is now. A later change to that colour does
  // not reach this brush.
  BOOL CreateSysColorBrush(int index) { return Attach(::CreateSolidBrush(::GetSysColor(index))); }
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  CPen(int style, int width, COLORREF c) { CreatePen(style, width, c); }
  static CPen* FromHandle(HPEN h) { return static_cast<CPen*>(CGdiObject::FromHandle(h)); }
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }
  BOOL CreatePen(int style, int width, COLORREF c) { return Attach(::CreatePen(style, width, c)); }
};

class CFont : public CGdiObject {
 public:
  static CFont* FromHandle(HFONT h) { return static_cast<CFont*>(CGdiObject::FromHandle(h)); }
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
  BOOL CreateFontIndirect(const LOGFONTW* lf) { return Attach(::CreateFontIndirectW(lf)); }
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic, BYTE underline,
                  BYTE strikeOut, BYTE charSet, BYTE outPrecision, BYTE clipPrecision, BYTE quality,
                  BYTE pitchAndFamily, LPCWSTR face) {
    return Attach(::CreateFontW(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                                outPrecision, clipPrecision, quality, pitchAndFamily, face));
  }
  // Size in tenths of a point at the screen's 96 dpi.
  BOOL CreatePointFont(int tenthsOfPoint, LPCWSTR face, class CDC* dc = nullptr);
  int GetLogFont(LOGFONTW* lf) const { return ::GetObjectW(m_hObject, sizeof(LOGFONTW), lf); }
};

class CRgn : public CGdiObject {
 public:
  static CRgn* FromHandle(HRGN h) { return static_cast<CRgn*>(CGdiObject::FromHandle(h)); }
  operator HRGN() const { return static_cast<HRGN>(m_hObject); }
  BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
  BOOL CreateRectRgnIndirect(LPCRECT r) { return Attach(::CreateRectRgnIndirect(r)); }
  BOOL CreateFromData(const void* xform, int size, const RGNDATA* data) {
    return Attach(::ExtCreateRegion(xform, static_cast<DWORD>(size), data));
  }
  // This object must already hold a region, which receives the result. A null operand passes a
  // null HRGN.
  int CombineRgn(const CRgn* a, const CRgn* b, int mode) {
    return ::CombineRgn(static_cast<HRGN>(m_hObject), a ? static_cast<HRGN>(a->m_hObject) : nullptr,
                        b ? static_cast<HRGN>(b->m_hObject) : nullptr, mode);
  }
  // RGN_COPY reads only the first source, so no second region is needed.
  int CopyRgn(const CRgn* src) { return CombineRgn(src, nullptr, RGN_COPY); }
  // o must be non-null.
  BOOL EqualRgn(const CRgn* o) const {
    return ::EqualRgn(static_cast<HRGN>(m_hObject), static_cast<HRGN>(o->m_hObject));
  }
  int OffsetRgn(int dx, int dy) { return ::OffsetRgn(static_cast<HRGN>(m_hObject), dx, dy); }
  int OffsetRgn(POINT p) { return OffsetRgn(p.x, p.y); }
  int GetRgnBox(LPRECT r) const { return ::GetRgnBox(static_cast<HRGN>(m_hObject), r); }
  BOOL PtInRegion(int x, int y) const { return ::PtInRegion(static_cast<HRGN>(m_hObject), x, y); }
  BOOL PtInRegion(POINT p) const { return PtInRegion(p.x, p.y); }
  BOOL RectInRegion(LPCRECT r) const { return ::RectInRegion(static_cast<HRGN>(m_hObject), r); }
  void SetRectRgn(int l, int t, int r, int b) { ::SetRectRgn(static_cast<HRGN>(m_hObject), l, t, r, b); }
  // The return value is the byte count GetRegionData reports, narrowed to int.
  int GetRegionData(LPRGNDATA data, int size) const {
    return static_cast<int>(::GetRegionData(static_cast<HRGN>(m_hObject), static_cast<DWORD>(size), data));
  }
};

// ---- Device contexts -----------------------------------------------------------------------------
namespace plat::mfc_detail {
// Accepts any string class with GetString()/GetLength() (CString), without naming it here.
template <class S>
using IfString = decltype(std::declval<const S&>().GetString(), std::declval<const S&>().GetLength(), 0);
}  // namespace plat::mfc_detail

// m_hDC is the handle every drawing member uses. m_hAttribDC is only set and cleared alongside it
// here.
class CDC {
 public:
  CDC() = default;
  virtual ~CDC();
  // Non-copyable for the same reason as CGdiObject: the destructor deletes the DC.
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  HDC m_hDC = nullptr;
  HDC m_hAttribDC = nullptr;
  HDC GetSafeHdc() const { return m_hDC; }
  operator HDC() const { return m_hDC; }
  // Returns the attached CDC if one exists, or a temporary one that DeleteTempMap frees later.
  static CDC* FromHandle(HDC h);
  static void DeleteTempMap();
  BOOL Attach(HDC h);
  HDC Detach();
  // The new DC is attached and registered, and the destructor deletes it. A null dc makes one
  // compatible with the screen, as CreateCompatibleDC does.
  BOOL CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }
  BOOL DeleteDC();

  CGdiObject* SelectObject(CGdiObject* o);
  // The typed forms cast what the base SelectObject returns. This holds because the old handle is
  // of the same GDI type as the new one and its wrapper is of the matching class.
  CBitmap* SelectObject(CBitmap* o) { return static_cast<CBitmap*>(SelectObject(static_cast<CGdiObject*>(o))); }
  CFont* SelectObject(CFont* o) { return static_cast<CFont*>(SelectObject(static_cast<CGdiObject*>(o))); }
  CBrush* SelectObject(CBrush* o) { return static_cast<CBrush*>(SelectObject(static_cast<CGdiObject*>(o))); }
  CPen* SelectObject(CPen* o) { return static_cast<CPen*>(SelectObject(static_cast<CGdiObject*>(o))); }
  // Selects a clipping region and returns its region type, not the previous wrapper.
  int SelectObject(CRgn* r) { return SelectClipRgn(r); }
  CGdiObject* SelectStockObject(int index);
  // Each getter may return a temporary wrapper, valid only until DeleteTempMap runs.
  CBitmap* GetCurrentBitmap() const { return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP))); }
  CFont* GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }
  CBrush* GetCurrentBrush() const { return CBrush::FromHandle(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH))); }
  CPen* GetCurrentPen() const { return CPen::FromHandle(static_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN))); }

  // A null src passes a null HDC. This is meant for raster operations that read no source.
  BOOL BitBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, rop);
  }
  BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, rop);
  }
  BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
  BOOL TransparentBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, UINT key) {
    return ::TransparentBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, key);
  }
  void FillRect(LPCRECT r, CBrush* b) { ::FillRect(m_hDC, r, b ? static_cast<HBRUSH>(b->m_hObject) : nullptr); }
  void FrameRect(LPCRECT r, CBrush* b) { ::FrameRect(m_hDC, r, b ? static_cast<HBRUSH>(b->m_hObject) : nullptr); }
  void InvertRect(LPCRECT r) { ::InvertRect(m_hDC, r); }
  void FillSolidRect(LPCRECT r, COLORREF c);
  // Width and height are added to the corner to form the rect: (2,3,4,5) fills (2,3)-(6,8).
  void FillSolidRect(int x, int y, int w, int h, COLORREF c) {
    RECT r{x, y, x + w, y + h};
    FillSolidRect(&r, c);
  }
  // Turns the corners into a width and height for the integer form.
  void Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight) {
    Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, topLeft, bottomRight);
  }
  void Draw3dRect(int x, int y, int w, int h, COLORREF topLeft, COLORREF bottomRight);
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  BOOL Rectangle(LPCRECT r) { return Rectangle(r->left, r->top, r->right, r->bottom); }
  BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
  BOOL Ellipse(LPCRECT r) { return Ellipse(r->left, r->top, r->right, r->bottom); }
  BOOL RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }
  // Returns the previous current position. Because old starts at (0,0), a failed call returns
  // (0,0).
  CPoint MoveTo(int x, int y) {
    POINT old{0, 0};
    ::MoveToEx(m_hDC, x, y, &old);
    return CPoint(old);
  }
  CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL LineTo(POINT p) { return LineTo(p.x, p.y); }
  BOOL Polyline(const POINT* p, int n) { return ::Polyline(m_hDC, p, n); }
  BOOL Polygon(const POINT* p, int n) { return ::Polygon(m_hDC, p, n); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  COLORREF GetPixel(POINT p) const { return GetPixel(p.x, p.y); }
  COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
  COLORREF SetPixel(POINT p, COLORREF c) { return SetPixel(p.x, p.y, c); }

  BOOL TextOut(int x, int y, LPCWSTR s, int n) { return ::TextOutW(m_hDC, x, y, s, n); }
  // Enabled only for types with GetString and GetLength. Passing the length means the text needs
  // no terminator search.
  template <class S, plat::mfc_detail::IfString<S> = 0>
  BOOL TextOut(int x, int y, const S& s) {
    return TextOut(x, y, s.GetString(), s.GetLength());
  }
  BOOL ExtTextOut(int x, int y, UINT opts, LPCRECT r, LPCWSTR s, UINT n, const INT* dx) {
    return ::ExtTextOutW(m_hDC, x, y, opts, r, s, n, dx);
  }
  template <class S, plat::mfc_detail::IfString<S> = 0>
  BOOL ExtTextOut(int x, int y, UINT opts, LPCRECT r, const S& s, const INT* dx) {
    // The string's length is converted to UINT to match the counted form.
    return ExtTextOut(x, y, opts, r, s.GetString(), static_cast<UINT>(s.GetLength()), dx);
  }
  int DrawText(LPCWSTR s, int n, LPRECT r, UINT format) { return ::DrawTextW(m_hDC, s, n, r, format); }
  template <class S, plat::mfc_detail::IfString<S> = 0>
  int DrawText(const S& s, LPRECT r, UINT format) {
    return DrawText(s.GetString(), s.GetLength(), r, format);
  }
  // Returns (0,0) when the call fails, since sz starts zeroed.
  CSize GetTextExtent(LPCWSTR s, int n) const {
    SIZE sz{0, 0};
    ::GetTextExtentPoint32W(m_hDC, s, n, &sz);
    return CSize(sz);
  }
  template <class S, plat::mfc_detail::IfString<S> = 0>
  CSize GetTextExtent(const S& s) const {
    return GetTextExtent(s.GetString(), s.GetLength());
  }
  BOOL GetTextExtentExPoint(LPCWSTR s, int n, int maxExtent, LPINT fit, LPINT dx, LPSIZE size) const {
    return ::GetTextExtentExPointW(m_hDC, s, n, maxExtent, fit, dx, size);
  }
  BOOL GetTextMetrics(TEXTMETRICW* tm) const { return ::GetTextMetricsW(m_hDC, tm); }
  COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
  int SetBkMode(int m) { return ::SetBkMode(m_hDC, m); }
  int GetBkMode() const { return ::GetBkMode(m_hDC); }
  UINT SetTextAlign(UINT a) { return ::SetTextAlign(m_hDC, a); }
  UINT GetTextAlign() const { return ::GetTextAlign(m_hDC); }
  int SetStretchBltMode(int m) { return ::SetStretchBltMode(m_hDC, m); }
  int SetROP2(int r) { return ::SetROP2(m_hDC, r); }
  // Virtual, so derived DCs can change how state is saved and restored.
  virtual int SaveDC() { return ::SaveDC(m_hDC); }
  virtual BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
  int GetClipBox(LPRECT r) const { return ::GetClipBox(m_hDC, r); }
  int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
  int IntersectClipRect(LPCRECT r) { return IntersectClipRect(r->left, r->top, r->right, r->bottom); }
  int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
  int ExcludeClipRect(LPCRECT r) { return ExcludeClipRect(r->left, r->top, r->right, r->bottom); }
  // A null region passes a null HRGN, which removes the DC's clipping region.
  int SelectClipRgn(CRgn* r) { return ::SelectClipRgn(m_hDC, r ? static_cast<HRGN>(r->m_hObject) : nullptr); }
  BOOL PtVisible(int x, int y) const { return ::PtVisible(m_hDC, x, y); }
  BOOL RectVisible(LPCRECT r) const { return ::RectVisible(m_hDC, r); }
  // Returns the previous viewport origin, which can be passed back later to restore it.
  CPoint SetViewportOrg(int x, int y) {
    POINT old{0, 0};
    ::SetViewportOrgEx(m_hDC, x, y, &old);
    return CPoint(old);
  }
  CPoint SetViewportOrg(POINT p) { return SetViewportOrg(p.x, p.y); }
  CPoint GetViewportOrg() const {
    POINT p{0, 0};
    ::GetViewportOrgEx(m_hDC, &p);
    return CPoint(p);
  }
  // Shifts the origin by (dx,dy) and returns the origin it had before.
  CPoint OffsetViewportOrg(int dx, int dy) {
    POINT old{0, 0};
    ::OffsetViewportOrgEx(m_hDC, dx, dy, &old);
    return CPoint(old);
  }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
};

// Window DCs: the handle comes from the window manager. The MFC classes add CWnd* forms.
class CWnd;
namespace plat::mfc {
HWND SafeHwnd(const CWnd* wnd);  // the window of a CWnd, or none for a null pointer
}  // namespace plat::mfc

// If GetDC returns null, Attach fails and m_hDC stays null. The destructor detaches before
// releasing, so ~CDC does not call DeleteDC on a DC that must go back through ReleaseDC.
class CClientDC : public CDC {
 public:
  explicit CClientDC(HWND hwnd) : m_hWnd(hwnd) { Attach(::GetDC(hwnd)); }
  // A null CWnd becomes a null window through SafeHwnd before GetDC is called.
  explicit CClientDC(const CWnd* wnd) : CClientDC(plat::mfc::SafeHwnd(wnd)) {}
  ~CClientDC() override {
    HDC h = Detach();
    if (h) ::ReleaseDC(m_hWnd, h);
  }
  HWND m_hWnd;
};

// Same pattern as CClientDC, but the DC covers the whole window.
class CWindowDC : public CDC {
 public:
  explicit CWindowDC(HWND hwnd) : m_hWnd(hwnd) { Attach(::GetWindowDC(hwnd)); }
  explicit CWindowDC(const CWnd* wnd) : CWindowDC(plat::mfc::SafeHwnd(wnd)) {}
  ~CWindowDC() override {
    HDC h = Detach();
    if (h) ::ReleaseDC(m_hWnd, h);
  }
  HWND m_hWnd;
};

// m_hWnd and m_ps are set before the body runs BeginPaint, which fills m_ps. The destructor
// detaches, then calls EndPaint even when BeginPaint returned no DC.
class CPaintDC : public CDC {
 public:
  explicit CPaintDC(HWND hwnd) : m_hWnd(hwnd), m_ps{} { Attach(::BeginPaint(hwnd, &m_ps)); }
  explicit CPaintDC(const CWnd* wnd) : CPaintDC(plat::mfc::SafeHwnd(wnd)) {}
  ~CPaintDC() override {
    Detach();
    ::EndPaint(m_hWnd, &m_ps);
  }
  HWND m_hWnd;
  // Filled by BeginPaint. The same structure must be passed to EndPaint.
  PAINTSTRUCT m_ps;
};
