// Helpers for the window manager's tests: a window class that records the messages it
// gets and paints itself in one colour.
#pragma once

#include <string>
#include <vector>

#include "testing/device_test.h"
#include "win32.h"
#include "user/input.h"

namespace wmtest {

struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  std::uint64_t t;
};

// Messages worth recording (the rest is creation and activation noise).
inline bool Interesting(UINT m) {
  return m == WM_PAINT || m == WM_TIMER || m == WM_HOTKEY || m == WM_KEYDOWN || m == WM_KEYUP ||
         (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || m >= WM_USER || m == WM_DESTROY || m == WM_NCDESTROY ||
         m == WM_CAPTURECHANGED;
}

inline std::vector<Seen>*& Log() {
  static std::vector<Seen>* log = nullptr;
  return log;
}

// GWL_USERDATA holds the colour the window paints itself with.
inline LRESULT CALLBACK RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (Log() && Interesting(m)) Log()->push_back(Seen{h, m, w, l, plat::NowMs()});
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT rc;
    GetClientRect(h, &rc);
    HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(GetWindowLongW(h, GWL_USERDATA)));
    FillRect(dc, &rc, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    return 0;
  }
  if (m == WM_LBUTTONDOWN && (GetWindowLongW(h, GWL_STYLE) & 0x0001)) SetCapture(h);  // style bit 0: capture on press
  if (m == WM_LBUTTONUP && GetCapture() == h) ReleaseCapture();
  return DefWindowProcW(h, m, w, l);
}

class WmTest : public plat::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    Log() = &seen;
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"Rec";
    ASSERT_NE(RegisterClassW(&wc), 0);
  }
  void TearDown() override {
    Log() = nullptr;
    DeviceTest::TearDown();
  }
  HWND Top(RECT r, COLORREF colour, const char16_t* title = u"", DWORD style = WS_POPUP | WS_VISIBLE,
           HWND owner = nullptr) {
    HWND h = CreateWindowExW(0, u"Rec", title, style, r.left, r.top, r.right - r.left, r.bottom - r.top, owner,
                             nullptr, nullptr, nullptr);
    SetWindowLongW(h, GWL_USERDATA, static_cast<LONG_PTR>(colour));
    InvalidateRect(h, nullptr, TRUE);
    return h;
  }
  HWND Child(HWND parent, int id, RECT r, COLORREF colour, DWORD style = WS_CHILD | WS_VISIBLE) {
    HWND h = CreateWindowExW(0, u"Rec", u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr, nullptr);
    SetWindowLongW(h, GWL_USERDATA, static_cast<LONG_PTR>(colour));
    InvalidateRect(h, nullptr, TRUE);
    return h;
  }
  // Messages recorded so far of one kind, and the whole record as "msg@hwnd" names.
  std::vector<Seen> Of(UINT msg) const {
    std::vector<Seen> out;
    for (const Seen& s : seen)
      if (s.msg == msg) out.push_back(s);
    return out;
  }
  void Clear() { seen.clear(); }

  std::vector<Seen> seen;
};

}  // namespace wmtest
