// msctls_updown32: two arrow halves (upper/lower, or right/left with UDS_HORZ). A press
// captures the pointer and steps at once, then repeats while held over the same half.
// A step first asks the parent with UDN_DELTAPOS; the up (or right) arrow moves towards
// the upper end of the range, so with the default range (lower 100, upper 0) it
// proposes -1 and the other arrow +1.
#include <algorithm>
#include <string>
#include <vector>

#include "kernel/sched.h"
#include "kernel/text.h"
#include "user/controls_internal.h"

namespace plat::user::ctl {
namespace {

// Id of the repeat timer. WM_TIMER messages with other ids go to default handling.
constexpr UINT_PTR kRepeatTimer = 0x7DD0;

// Per-window state. The default range has lower 100 and upper 0. The single default acceleration
// entry gives steps of 1 from the start. pressed records which half the press began on; over
// records whether the pointer is still on it.
struct UpDownData : ControlData {
  int lower = 100;
  int upper = 0;
  int pos = 0;
  HWND buddy = nullptr;
  int base = 10;
  std::vector<UDACCEL> accel{{0, 1}};
  int pressed = 0;  // +1 up/right half, -1 down/left half, 0 none
  bool over = false;
  std::uint64_t pressedAt = 0;
};

bool Horizontal(HWND h) { return (Style(h) & UDS_HORZ) != 0; }

// +1 for the up (or right) half at p, -1 for the other.
int HalfAt(HWND h, POINT p) {
  RECT rc = Client(h);
  if (Horizontal(h)) return p.x >= rc.right / 2 ? 1 : -1;
  return p.y < rc.bottom / 2 ? 1 : -1;
}

// Splits the client at the same integer halves as HalfAt.
RECT HalfRect(HWND h, int half) {
  RECT rc = Client(h);
  if (Horizontal(h)) return half > 0 ? RECT{rc.right / 2, 0, rc.right, rc.bottom} : RECT{0, 0, rc.right / 2, rc.bottom};
  return half > 0 ? RECT{0, 0, rc.right, rc.bottom / 2} : RECT{0, rc.bottom / 2, rc.right, rc.bottom};
}

void UpdateBuddy(HWND h, UpDownData& d) {
  // The buddy's text is written only when a buddy is set and UDS_SETBUDDYINT is on. Base 16 writes
  // 0x plus four hex digits.
  if (!d.buddy || !(Style(h) & UDS_SETBUDDYINT)) return;
  std::u16string text = d.base == 16 ? FormatW(u"0x%04X", d.pos) : FormatW(u"%d", d.pos);
  SetWindowTextW(d.buddy, text.c_str());
}

void Step(HWND h, UpDownData& d, int half) {
  int inc = 1;
  std::uint64_t held = NowMs() - d.pressedAt;
  for (const auto& a : d.accel)
    if (static_cast<std::uint64_t>(a.nSec) * 1000 <= held) inc = static_cast<int>(a.nInc);
  // The up or right half moves towards upper. When upper is the smaller number, as in the default
  // 100/0 range, the sign is flipped: half +1 proposes -1.
  int delta = (d.upper < d.lower ? -half : half) * inc;
  NMUPDOWN nm{};
  nm.iPos = d.pos;
  nm.iDelta = delta;
  // A nonzero reply cancels the step. The parent may also rewrite nm.iDelta, which the next lines
  // use in place of delta.
  if (NotifyParent(h, &nm.hdr, UDN_DELTAPOS)) return;  // the parent refused the step
  int lo = std::min(d.lower, d.upper), hi = std::max(d.lower, d.upper);
  int next = d.pos + nm.iDelta;
  // Out of range, UDS_WRAP jumps to the opposite end; otherwise the value is clamped. With range
  // 0..2, position 2 and +1, the result is 2 again.
  if (next < lo || next > hi) {
    if (Style(h) & UDS_WRAP) next = next < lo ? hi : lo;
    else next = std::clamp(next, lo, hi);
  }
  // An unchanged position updates nothing and sends no scroll message.
  if (next == d.pos) return;
  d.pos = next;
  UpdateBuddy(h, d);
  HWND parent = GetParent(h);
  // The new position travels in the high word of wParam with SB_THUMBPOSITION.
  if (parent)
    SendMessageW(parent, Horizontal(h) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, d.pos),
                 reinterpret_cast<LPARAM>(h));
}

void EndPress(HWND h, UpDownData& d, bool release) {
  if (!d.pressed) return;
  // pressed is cleared before the capture is released. Any re-entry through WM_CAPTURECHANGED then
  // stops at the guard above, so SB_ENDSCROLL is sent once.
  d.pressed = 0;
  KillTimer(h, kRepeatTimer);
  if (release && GetCapture() == h) ReleaseCapture();
  InvalidateRect(h, nullptr, FALSE);
  HWND parent = GetParent(h);
  if (parent)
    SendMessageW(parent, Horizontal(h) ? WM_HSCROLL : WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, d.pos),
                 reinterpret_cast<LPARAM>(h));
}

void PaintArrow(HDC dc, const RECT& r, int half, bool horizontal, bool enabled) {
  COLORREF c = GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  // The arrow size is a quarter of the smaller side, but at least 2. A 64 x 104 half gives 16
  // lines.
  int size = std::max<int>(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
  for (int i = 0; i < size; ++i) {
    if (horizontal) {
      // Each column is 2 * (size - i) - 1 pixels tall, shrinking as i grows. Walking right for the
      // right half puts the apex at the right.
      int x = half > 0 ? cx - size / 2 + i : cx + size / 2 - i;
      FillSolid(dc, RECT{x, cy - (size - 1 - i), x + 1, cy + (size - i)}, c);
    } else {
      int y = half > 0 ? cy - size / 2 + i : cy + size / 2 - i;
      // Each row is 2i + 1 pixels wide. Walking down for the upper half puts the point at the top.
      FillSolid(dc, RECT{cx - i, y, cx + i + 1, y + 1}, c);
    }
  }
}

}  // namespace

LRESULT CALLBACK UpDownProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto d = Data<UpDownData>(h);
  LRESULT r = 0;
  // Shared control messages are handled first; if CommonMessage takes one, its result is returned
  // as is.
  if (CommonMessage(h, *d, msg, wp, lp, r)) return r;
  switch (msg) {
    case UDM_SETRANGE:
      // The low word is upper and the high word is lower, each sign-extended from 16 bits. The
      // current position is not re-clamped here.
      d->upper = static_cast<SHORT>(LOWORD(lp));
      d->lower = static_cast<SHORT>(HIWORD(lp));
      return 0;
    case UDM_GETRANGE:
      return static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(static_cast<WORD>(d->upper), static_cast<WORD>(d->lower))));
    case UDM_SETRANGE32:
      // wParam is lower and lParam is upper, unlike the 16-bit form's order.
      d->lower = static_cast<int>(static_cast<INT_PTR>(wp));
      d->upper = static_cast<int>(lp);
      return 0;
    case UDM_GETRANGE32:
      if (wp) *reinterpret_cast<int*>(wp) = d->lower;
      if (lp) *reinterpret_cast<int*>(lp) = d->upper;
      return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
      int old = d->pos;
      // The 16-bit form takes a signed low word. Either form is clamped to the range, returns the
      // old position and sends nothing to the parent.
      int want = msg == UDM_SETPOS ? static_cast<SHORT>(LOWORD(lp)) : static_cast<int>(lp);
      d->pos = std::clamp(want, std::min(d->lower, d->upper), std::max(d->lower, d->upper));
      UpdateBuddy(h, *d);
      return old;
    }
    case UDM_GETPOS:
      return static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(static_cast<WORD>(d->pos), 0)));
    case UDM_GETPOS32:
      if (lp) *reinterpret_cast<BOOL*>(lp) = FALSE;
      return d->pos;
    case UDM_SETBUDDY: {
      HWND old = d->buddy;
      d->buddy = reinterpret_cast<HWND>(wp);
      UpdateBuddy(h, *d);
      return reinterpret_cast<LRESULT>(old);
    }
    case UDM_GETBUDDY:
      return reinterpret_cast<LRESULT>(d->buddy);
    case UDM_SETACCEL: {
      auto* a = reinterpret_cast<const UDACCEL*>(lp);
      // A null table or zero count is rejected, leaving the old table in place.
      if (!a || wp == 0) return FALSE;
      d->accel.assign(a, a + wp);
      return TRUE;
    }
    case UDM_GETACCEL: {
      auto* a = reinterpret_cast<UDACCEL*>(lp);
      // At most wParam entries are copied; the return is always the full table size.
      size_t n = std::min(static_cast<size_t>(wp), d->accel.size());
      if (a) std::copy(d->accel.begin(), d->accel.begin() + static_cast<std::ptrdiff_t>(n), a);
      return static_cast<LRESULT>(d->accel.size());
    }
    case UDM_SETBASE: {
      // Only bases 10 and 16 are accepted; anything else returns 0 and keeps the base.
      if (wp != 10 && wp != 16) return 0;
      int old = d->base;
      d->base = static_cast<int>(wp);
      UpdateBuddy(h, *d);
      return old;
    }
    case UDM_GETBASE:
      return d->base;

    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (d->pressed) return 0;
      int half = HalfAt(h, PointOf(lp));
      // Capture and press state are set before the first step, so the parent receives UDN_DELTAPOS
      // while the control holds the capture.
      SetCapture(h);
      d->pressed = half;
      d->over = true;
      d->pressedAt = NowMs();
      InvalidateRect(h, nullptr, FALSE);
      UpdateWindow(h);
      Step(h, *d, half);
      // The parent may end the press while it handles the step. The repeat timer starts only if
      // the press is still on.
      if (d->pressed) SetTimer(h, kRepeatTimer, kUpDownFirstRepeatMs, nullptr);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (d->pressed) {
        // Only the half where the press began counts. Moving onto the other half stops the steps
        // without ending the press.
        bool over = Inside(HalfRect(h, d->pressed), PointOf(lp));
        if (over != d->over) {
          d->over = over;
          InvalidateRect(h, nullptr, FALSE);
        }
      }
      return 0;
    case WM_TIMER:
      if (wp != kRepeatTimer) return DefWindowProcW(h, msg, wp, lp);
      // A tick after the press ended only kills the timer.
      if (!d->pressed) {
        KillTimer(h, kRepeatTimer);
        return 0;
      }
      if (d->over) Step(h, *d, d->pressed);
      // Re-arming after the first tick switches from the first-repeat delay to the repeat
      // interval.
      if (d->pressed) SetTimer(h, kRepeatTimer, kUpDownRepeatMs, nullptr);
      return 0;
    case WM_LBUTTONUP:
      EndPress(h, *d, true);
      return 0;
    case WM_CAPTURECHANGED:
      // lParam is the window now gaining the capture. If another window took it, the press ends
      // without releasing anything.
      if (reinterpret_cast<HWND>(lp) != h) EndPress(h, *d, false);
      return 0;
    case WM_CANCELMODE:
      EndPress(h, *d, true);
      return 0;
    case WM_ENABLE:
      if (!wp) EndPress(h, *d, true);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_DESTROY:
      KillTimer(h, kRepeatTimer);
      return 0;
    case WM_ERASEBKGND:
      // Nothing is erased, because WM_PAINT fills both halves completely.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (dc) {
        bool enabled = IsWindowEnabled(h) != FALSE;
        for (int half : {1, -1}) {
          RECT r2 = HalfRect(h, half);
          // A half is drawn sunken only while it is the pressed half and the pointer is over it.
          bool down = d->pressed == half && d->over;
          FillSolid(dc, r2, GetSysColor(COLOR_BTNFACE));
          if (down) Draw3dRect(dc, r2, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
          else Draw3dRect(dc, r2, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
          PaintArrow(dc, r2, half, Horizontal(h), enabled);
        }
      }
      EndPaint(h, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace plat::user::ctl
