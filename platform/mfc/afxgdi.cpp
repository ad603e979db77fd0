// MFC-style GDI wrappers: handle maps (attached objects and temporary wrappers) and the
// members that are more than one call.
#include "mfc/afxgdi.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "kernel/device.h"

namespace {

// Per device: which wrapper object stands for a handle. Attached objects are
// "permanent"; FromHandle makes temporary wrappers for the rest, freed by DeleteTempMap.
struct WrapperMaps {
  explicit WrapperMaps(plat::Device&) {}
  // Runs when the device's maps are destroyed. With handles cleared, the wrappers' destructors
  // reach DeleteObject or ~CDC with nothing to delete.
  ~WrapperMaps() {
    // Temporary wrappers must not delete the objects they wrap.
    for (auto& t : tempObjects) t.second->m_hObject = nullptr;
    for (auto& t : tempDcs) t.second->m_hDC = nullptr;
  }
  // Guards all four maps. Every member that reads or changes them takes it.
  std::mutex mu;
  // Non-owning. Attach adds entries and Detach removes them, one wrapper per handle.
  std::unordered_map<void*, CGdiObject*> objects;
  // Owns the wrappers that FromHandle makes for handles no object has attached. DeleteTempMap
  // destroys them.
  std::unordered_map<void*, std::unique_ptr<CGdiObject>> tempObjects;
  std::unordered_map<void*, CDC*> dcs;
  std::unordered_map<void*, std::unique_ptr<CDC>> tempDcs;
};

// Needs a current device, which is why Detach and DeleteObject check HasDevice before reaching it.
WrapperMaps& Maps() { return plat::CurrentDevice().Get<WrapperMaps>(); }

}  // namespace

// ---- CRect --------------------------------------------------------------------------------------------
bool CRect::IntersectRect(LPCRECT a, LPCRECT b) {
  // For a = (0,0,10,10) and b = (5,5,20,20) this gives (5,5,10,10). Edge-touching or separate
  // rects make right <= left or bottom <= top and end empty. The result is built in a local first,
  // so this may be a or b.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  if (r.right <= r.left || r.bottom <= r.top) {
    SetRectEmpty();
    return false;
  }
  *static_cast<RECT*>(this) = r;
  return true;
}

// Empty inputs are skipped, not stretched over. For example, the union of (0,0,0,0) and (5,5,8,8)
// is (5,5,8,8), not (0,0,8,8).
bool CRect::UnionRect(LPCRECT a, LPCRECT b) {
  bool ea = a->right <= a->left || a->bottom <= a->top;
  bool eb = b->right <= b->left || b->bottom <= b->top;
  if (ea && eb) {
    SetRectEmpty();
    return false;
  }
  if (ea) {
    *static_cast<RECT*>(this) = *b;
    return true;
  }
  if (eb) {
    *static_cast<RECT*>(this) = *a;
    return true;
  }
  RECT r{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
         std::max(a->bottom, b->bottom)};
  *static_cast<RECT*>(this) = r;
  return true;
}

bool CRect::SubtractRect(LPCRECT a, LPCRECT b) {
  // Only when b covers a whole side of a does the result shrink, as in Windows.
  RECT r = *a;
  CRect i;
  // With no overlap, a comes back unchanged, and the return value tells whether a itself is
  // non-empty.
  if (!i.IntersectRect(a, b)) {
    *static_cast<RECT*>(this) = r;
    return !(r.right <= r.left || r.bottom <= r.top);
  }
  // For a = (0,0,10,10) and b = (0,0,10,4), b spans a's full width at the top, so the top moves to
  // 4, giving (0,4,10,10). If b covers all of a, the result empties and returns false. If b sits
  // inside a touching no full side, a is left whole.
  if (i.left == a->left && i.right == a->right) {
    if (i.top == a->top) r.top = i.bottom;
    else if (i.bottom == a->bottom) r.bottom = i.top;
  } else if (i.top == a->top && i.bottom == a->bottom) {
    if (i.left == a->left) r.left = i.right;
    else if (i.right == a->right) r.right = i.left;
  }
  if (r.right <= r.left || r.bottom <= r.top) {
    SetRectEmpty();
    return false;
  }
  *static_cast<RECT*>(this) = r;
  return true;
}

// ---- CGdiObject ---------------------------------------------------------------------------------------
CGdiObject::~CGdiObject() { DeleteObject(); }

// Registers this object as the handle's permanent wrapper, so FromHandle returns it. A later
// Attach of the same handle by another object replaces the entry. A null handle, as from a failed
// Create call, returns FALSE.
BOOL CGdiObject::Attach(HGDIOBJ h) {
  if (!h) return FALSE;
  m_hObject = h;
  auto& m = Maps();
  std::lock_guard<std::mutex> lock(m.mu);
  m.objects[h] = this;
  return TRUE;
}

// Removes the map entry only if it still points at this object, so another object that attached
// the same handle keeps its entry. With no current device the maps are not touched.
HGDIOBJ CGdiObject::Detach() {
  HGDIOBJ h = m_hObject;
  if (h && plat::HasDevice()) {
    auto& m = Maps();
    std::lock_guard<std::mutex> lock(m.mu);
    auto it = m.objects.find(h);
    if (it != m.objects.end() && it->second == this) m.objects.erase(it);
  }
  m_hObject = nullptr;
  return h;
}

// Detaches before deleting so the map never holds a deleted handle. Without a current device the
// handle is only dropped.
BOOL CGdiObject::DeleteObject() {
  if (!m_hObject) return FALSE;
  HGDIOBJ h = Detach();
  return plat::HasDevice() ? ::DeleteObject(h) : FALSE;
}

// Sets the handle without Attach, so a stock object is not in the map, and FromHandle of it yields
// a temporary wrapper.
BOOL CGdiObject::CreateStockObject(int index) {
  m_hObject = ::GetStockObject(index);
  return m_hObject != nullptr;
}

CGdiObject* CGdiObject::FromHandle(HGDIOBJ h) {
  if (!h) return nullptr;
  auto& m = Maps();
  std::lock_guard<std::mutex> lock(m.mu);
  auto it = m.objects.find(h);
  if (it != m.objects.end()) return it->second;
  // operator[] inserts an empty slot on first use, which the branch below fills.
  auto& t = m.tempObjects[h];
  if (!t) {
    // A wrapper of the handle's own class, so the typed FromHandle casts hold.
    switch (::GetObjectType(h)) {
      case OBJ_BITMAP: t = std::make_unique<CBitmap>(); break;
      case OBJ_BRUSH: t = std::make_unique<CBrush>(); break;
      case OBJ_PEN: t = std::make_unique<CPen>(); break;
      case OBJ_FONT: t = std::make_unique<CFont>(); break;
      case OBJ_REGION: t = std::make_unique<CRgn>(); break;
      default: t = std::make_unique<CGdiObject>(); break;
    }
    t->m_hObject = h;
  }
  return t.get();
}

// Handles are cleared before the wrappers are destroyed, so the GDI objects survive. Any pointer
// FromHandle returned for an unattached handle becomes invalid here.
void CGdiObject::DeleteTempMap() {
  auto& m = Maps();
  std::lock_guard<std::mutex> lock(m.mu);
  for (auto& t : m.tempObjects) t.second->m_hObject = nullptr;
  m.tempObjects.clear();
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* dc, int w, int h) {
  return Attach(::CreateCompatibleBitmap(dc ? dc->m_hDC : nullptr, w, h));
}

BOOL CBitmap::LoadBitmap(LPCWSTR name) {
  // Without a hook installed, no bitmap can be loaded. The first argument to the hook is always
  // null here.
  if (!plat::gdi::LoadBitmapHook) return FALSE;
  return Attach(plat::gdi::LoadBitmapHook(nullptr, name));
}

BOOL CFont::CreatePointFont(int tenthsOfPoint, LPCWSTR face, CDC* dc) {
  LOGFONTW lf{};
  int dpi = ::GetDeviceCaps(dc ? dc->m_hDC : nullptr, LOGPIXELSY);
  // Converts tenths of a point to pixels, rounding to nearest with the +360 (half of 720). For 120
  // at 96 dpi this is (11520+360)/720 = 16, giving -16. A negative LOGFONT height asks for
  // character height rather than cell height. The dpi is read from the given DC, or from a null DC
  // when none is passed.
  lf.lfHeight = -((tenthsOfPoint * dpi + 360) / 720);
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  // Copies at most LF_FACESIZE-1 characters. The zeroed LOGFONTW supplies the terminator.
  for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirect(&lf);
}

// ---- CDC ----------------------------------------------------------------------------------------------
CDC::~CDC() {
  // Temporary wrappers reach here with m_hDC already cleared by DeleteTempMap, so they skip
  // DeleteDC.
  if (m_hDC) DeleteDC();
}

CDC* CDC::FromHandle(HDC h) {
  if (!h) return nullptr;
  auto& m = Maps();
  std::lock_guard<std::mutex> lock(m.mu);
  auto it = m.dcs.find(h);
  if (it != m.dcs.end()) return it->second;
  auto& t = m.tempDcs[h];
  if (!t) {
    t = std::make_unique<CDC>();
    // Both handles point to the same DC, as Attach sets them.
    t->m_hDC = t->m_hAttribDC = h;
  }
  return t.get();
}

// Clears m_hDC before destroying, so ~CDC does not delete DCs it does not own.
void CDC::DeleteTempMap() {
  auto& m = Maps();
  std::lock_guard<std::mutex> lock(m.mu);
  for (auto& t : m.tempDcs) t.second->m_hDC = nullptr;
  m.tempDcs.clear();
}

// Registers the permanent wrapper and sets both DC handles. The destructor will then DeleteDC it
// unless it is detached first.
BOOL CDC::Attach(HDC h) {
  if (!h) return FALSE;
  m_hDC = m_hAttribDC = h;
  auto& m = Maps();
  std::lock_guard<std::mutex> lock(m.mu);
  m.dcs[h] = this;
  return TRUE;
}

HDC CDC::Detach() {
  HDC h = m_hDC;
  if (h && plat::HasDevice()) {
    auto& m = Maps();
    std::lock_guard<std::mutex> lock(m.mu);
    auto it = m.dcs.find(h);
    if (it != m.dcs.end() && it->second == this) m.dcs.erase(it);
  }
  m_hDC = m_hAttribDC = nullptr;
  return h;
}

BOOL CDC::DeleteDC() {
  if (!m_hDC) return FALSE;
  HDC h = Detach();
  return plat::HasDevice() ? ::DeleteDC(h) : FALSE;
}

CGdiObject* CDC::SelectObject(CGdiObject* o) {
  if (!o || !m_hDC) return nullptr;
  // Wraps the previous selection through FromHandle. That wrapper is temporary unless some object
  // attached the handle.
  HGDIOBJ old = ::SelectObject(m_hDC, o->m_hObject);
  return old ? CGdiObject::FromHandle(old) : nullptr;
}

CGdiObject* CDC::SelectStockObject(int index) {
  // Unlike SelectObject, this does not check m_hDC first.
  HGDIOBJ old = ::SelectObject(m_hDC, ::GetStockObject(index));
  return old ? CGdiObject::FromHandle(old) : nullptr;
}

void CDC::FillSolidRect(LPCRECT r, COLORREF c) {
  // As MFC does it: an opaque ExtTextOut with no text, the background colour kept.
  COLORREF old = ::SetBkColor(m_hDC, c);
  ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
  ::SetBkColor(m_hDC, old);
}

// For x=0, y=0, w=10, h=5, the top-left colour fills (0,0)-(9,1) and (0,0)-(1,4). The other two
// calls run one pixel back from x+w=10 and y+h=5 across the full height and width. The shortened
// first strips leave the top-right and bottom-left corners to the bottom-right colour.
void CDC::Draw3dRect(int x, int y, int w, int h, COLORREF topLeft, COLORREF bottomRight) {
  FillSolidRect(x, y, w - 1, 1, topLeft);
  FillSolidRect(x, y, 1, h - 1, topLeft);
  FillSolidRect(x + w, y, -1, h, bottomRight);
  FillSolidRect(x, y + h, w, -1, bottomRight);
}
