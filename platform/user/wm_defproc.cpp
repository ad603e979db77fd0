// Default window processing.
#include <algorithm>
#include <cstring>

#include "gdi/gdi.h"
#include "kernel/sync.h"
#include "user/wm_internal.h"

using namespace plat;
using namespace plat::user;

namespace {
// Maps a class background brush given as a small integer in 1..32 to the system brush for that
// value minus one. For example, 6 becomes GetSysColorBrush(5). Any other value, null included,
// comes back unchanged.
HBRUSH ClassBrush(HBRUSH b) {
  auto v = reinterpret_cast<std::uintptr_t>(b);
  if (v > 0 && v <= 32) return GetSysColorBrush(static_cast<int>(v - 1));  // (HBRUSH)(COLOR_xxx + 1)
  return b;
}
}  // namespace

// Messages not listed here return 0. Each case that touches the window record holds the kernel
// lock only around the lookup and the field access.
LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowManager& wm = WM();
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      auto lock = LockKernel();
      // The title is set only when the window record exists and a name was supplied. TRUE lets
      // creation go on either way.
      if (Wnd* w = wm.Find(hwnd); w && cs && cs->lpszName) w->title = cs->lpszName;
      return TRUE;
    }
    case WM_SETTEXT: {
      auto lock = LockKernel();
      Wnd* w = wm.Find(hwnd);
      if (!w) return FALSE;
      auto* text = reinterpret_cast<LPCWSTR>(lParam);
      w->title = text ? std::u16string(text) : std::u16string();
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<LPWSTR>(lParam);
      if (!buf || wParam == 0) return 0;
      auto lock = LockKernel();
      Wnd* w = wm.Find(hwnd);
      if (!w) return 0;
      // wParam counts the buffer in characters, terminator included, so at most wParam-1 are
      // copied. A 10-character title in a 5-character buffer copies 4, writes the terminator at
      // index 4 and returns 4.
      size_t n = std::min(w->title.size(), static_cast<size_t>(wParam) - 1);
      std::memcpy(buf, w->title.data(), n * sizeof(WCHAR));
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      auto lock = LockKernel();
      Wnd* w = wm.Find(hwnd);
      return w ? static_cast<LRESULT>(w->title.size()) : 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      if (BeginPaint(hwnd, &ps)) EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH brush;
      {
        // The brush is read in this inner scope, so the lock is released before GetClientRect and
        // FillRect run.
        auto lock = LockKernel();
        Wnd* w = wm.Find(hwnd);
        if (!w) return 0;
        brush = ClassBrush(w->cls->wc.hbrBackground);
      }
      if (!brush) return 0;
      RECT rc;
      GetClientRect(hwnd, &rc);
      FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
      return 1;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND f = GetFocus();
        // Focus moves here only when nothing has it, or when it lies outside this window and its
        // descendants. A focused child keeps the focus.
        if (!f || (f != hwnd && !IsChild(hwnd, f))) SetFocus(hwnd);
      }
      return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      // Edit and list boxes get the window color as background, and every other control kind gets
      // the button face color. The returned brush is the system brush of that same color.
      int back = (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX) ? COLOR_WINDOW : COLOR_BTNFACE;
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(back));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(back));
    }
    case WM_SETICON: {
      auto lock = LockKernel();
      Wnd* w = wm.Find(hwnd);
      if (!w) return 0;
      // Any wParam other than ICON_BIG selects the small-icon slot, and the icon it held before is
      // returned.
      HICON& slot = wParam == ICON_BIG ? w->iconBig : w->iconSmall;
      HICON old = slot;
      slot = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
      auto lock = LockKernel();
      Wnd* w = wm.Find(hwnd);
      if (!w) return 0;
      return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->iconBig : w->iconSmall);
    }
    case WM_WINDOWPOSCHANGED: {
      // As on Windows, WM_SIZE and WM_MOVE come from here.
      auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!wp) return 0;
      RECT r;
      {
        auto lock = LockKernel();
        Wnd* w = wm.Find(hwnd);
        if (!w) return 0;
        // The sizes come from the window record, not from the WINDOWPOS, and the messages are sent
        // after the lock is released. A rect {10,20,110,70} gives WM_SIZE 100x50 and WM_MOVE
        // (10,20).
        r = w->rect;
      }
      if (!(wp->flags & SWP_NOSIZE))
        SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right - r.left, r.bottom - r.top));
      if (!(wp->flags & SWP_NOMOVE)) SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
      return 0;
    }
    case WM_CANCELMODE:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of the command are masked off before it is compared with SC_CLOSE.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_NCHITTEST: return HTCLIENT;
    case WM_MOUSEACTIVATE: return MA_ACTIVATE;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_NCACTIVATE: return TRUE;
    default: return 0;
  }
}
