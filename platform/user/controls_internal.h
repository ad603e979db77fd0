// Shared by the standard controls' window procedures.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "gdi/gdi.h"
#include "kernel/device.h"
#include "kernel/sched.h"
#include "user/controls.h"
#include "user/user.h"

namespace plat::user::ctl {

// What a control remembers beyond its window: one object per window, kept by the
// device and dropped at WM_NCDESTROY (or with the device).
struct ControlData {
  virtual ~ControlData() = default;
  HFONT font = nullptr;
};

class ControlsState {
 public:
  explicit ControlsState(Device&) {}
  std::map<HWND, std::shared_ptr<ControlData>> data;
};

template <class T>
std::shared_ptr<T> Data(HWND h) {
  auto lock = LockKernel();
  auto& slot = CurrentDevice().Get<ControlsState>().data[h];
  auto p = std::dynamic_pointer_cast<T>(slot);
  if (!p) {
    p = std::make_shared<T>();
    slot = p;
  }
  return p;
}
void Forget(HWND h);

inline DWORD Style(HWND h) { return static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)); }
inline int CtrlId(HWND h) { return static_cast<int>(GetWindowLongW(h, GWL_ID)); }
inline RECT Client(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  return r;
}
inline POINT PointOf(LPARAM lp) {
  return POINT{static_cast<SHORT>(LOWORD(lp)), static_cast<SHORT>(HIWORD(lp))};
}
// A key message as the window's procedure got it: for the record of held keys, through
// which a control acts on a key only where the key's press acted.
inline bool TakeKeyIn(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  MSG m{};
  m.hwnd = h;
  m.message = msg;
  m.wParam = wp;
  m.lParam = lp;
  return TakeKey(h, m);
}
inline bool Inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// WM_COMMAND (id, code) to the parent.
void NotifyCommand(HWND h, WORD code);
// WM_NOTIFY to the parent; fills the header's window, id and code.
LRESULT NotifyParent(HWND h, NMHDR* hdr, UINT code);
// WM_DRAWITEM to the parent with the item's state.
void SendDrawItem(HWND h, HDC dc, UINT ctlType, UINT itemId, UINT action, UINT state, const RECT& rc,
                  ULONG_PTR itemData);

// Messages every control answers the same way (fonts, destruction). True when handled.
bool CommonMessage(HWND h, ControlData& d, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);

// Draws text in the control's font: selects it for the duration.
class FontScope {
 public:
  FontScope(HDC dc, HFONT font) : dc_(dc), old_(font ? SelectObject(dc, font) : nullptr) {}
  ~FontScope() {
    if (old_) SelectObject(dc_, old_);
  }

 private:
  HDC dc_;
  HGDIOBJ old_;
};

void Draw3dRect(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight);
void FillSolid(HDC dc, const RECT& r, COLORREF c);

LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK ComboProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK ComboListProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK ListViewProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK UpDownProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace plat::user::ctl
