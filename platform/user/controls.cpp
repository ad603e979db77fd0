// Registration of the standard controls, what they share, and the button and static
// controls.
#include "user/controls.h"

#include <algorithm>

#include "kernel/text.h"
#include "user/controls_internal.h"
#include "user/resource.h"

namespace plat::user {

// Registers each standard control's procedure as a system class. CS_GLOBALCLASS is added to every
// entry's own style.
void RegisterControlClasses() {
  using namespace ctl;
  // One row per class: the name it is created by, its procedure and its class style.
  struct {
    const char16_t* name;
    WNDPROC proc;
    UINT style;
  } const classes[] = {
      {WC_BUTTONW, ButtonProc, CS_HREDRAW | CS_VREDRAW | CS_PARENTDC},
      {WC_STATICW, StaticProc, CS_PARENTDC},
      {WC_COMBOBOXW, ComboProc, CS_HREDRAW | CS_VREDRAW | CS_PARENTDC},
      {u"ComboLBox", ComboListProc, CS_SAVEBITS},
      {WC_LISTVIEWW, ListViewProc, CS_HREDRAW | CS_VREDRAW},
      {UPDOWN_CLASSW, UpDownProc, CS_HREDRAW | CS_VREDRAW},
  };
  for (const auto& c : classes) {
    WNDCLASSW wc{};
    wc.style = c.style | CS_GLOBALCLASS;
    wc.lpfnWndProc = c.proc;
    wc.lpszClassName = c.name;
    RegisterSystemClass(wc);
  }
}

}  // namespace plat::user

// These do nothing; the list view and up-down classes are in the table registered by
// RegisterControlClasses. The Ex form returns TRUE for any argument.
void InitCommonControls() {}
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX*) { return TRUE; }

namespace plat::user::ctl {

// Takes the control's data out of the device's map under the kernel lock. `dropped` is declared
// before the lock, so it is destroyed after the lock is released, and ControlData's destruction
// runs outside the lock. A handle with no entry changes nothing.
void Forget(HWND h) {
  std::shared_ptr<ControlData> dropped;  // destroyed after the lock is released
  auto lock = LockKernel();
  auto& map = CurrentDevice().Get<ControlsState>().data;
  auto it = map.find(h);
  if (it != map.end()) {
    dropped = std::move(it->second);
    map.erase(it);
  }
}

// Sends WM_COMMAND with the control id in the low word and the notification code in the high word,
// and the control's handle as lParam. A control without a parent notifies no one.
void NotifyCommand(HWND h, WORD code) {
  HWND parent = GetParent(h);
  if (parent) SendMessageW(parent, WM_COMMAND, MAKEWPARAM(CtrlId(h), code), reinterpret_cast<LPARAM>(h));
}

// Fills the caller's header and returns the parent's answer, or 0 when there is no parent. The
// header must stay valid through the send.
LRESULT NotifyParent(HWND h, NMHDR* hdr, UINT code) {
  hdr->hwndFrom = h;
  hdr->idFrom = static_cast<UINT_PTR>(CtrlId(h));
  hdr->code = code;
  HWND parent = GetParent(h);
  return parent ? SendMessageW(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr)) : 0;
}

// The structure lives on this stack frame and the send is synchronous, so the parent may only use
// the pointer while handling WM_DRAWITEM.
void SendDrawItem(HWND h, HDC dc, UINT ctlType, UINT itemId, UINT action, UINT state, const RECT& rc,
                  ULONG_PTR itemData) {
  HWND parent = GetParent(h);
  if (!parent) return;
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ctlType;
  dis.CtlID = static_cast<UINT>(CtrlId(h));
  dis.itemID = itemId;
  dis.itemAction = action;
  dis.itemState = state;
  dis.hwndItem = h;
  dis.hDC = dc;
  dis.rcItem = rc;
  dis.itemData = itemData;
  SendMessageW(parent, WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
}

// Handles the messages every control treats alike. It returns true with result set when it handled
// one, and false so the control's own switch runs. WM_SETFONT repaints only when the low word of
// lp is nonzero. WM_NCDESTROY drops the control's data before the default handling.
bool CommonMessage(HWND h, ControlData& d, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  switch (msg) {
    case WM_SETFONT:
      d.font = reinterpret_cast<HFONT>(wp);
      if (LOWORD(lp)) InvalidateRect(h, nullptr, TRUE);
      result = 0;
      return true;
    case WM_GETFONT:
      result = reinterpret_cast<LRESULT>(d.font);
      return true;
    case WM_NCDESTROY:
      Forget(h);
      result = DefWindowProcW(h, msg, wp, lp);
      return true;
    default:
      return false;
  }
}

// A brush is created and deleted for each fill.
void FillSolid(HDC dc, const RECT& r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// Draws one-pixel edges, and an empty or inverted rectangle draws nothing. The top and left edges
// stop one pixel short, so both far corners take the bottom-right colour. For {0,0,10,5}: top row
// x 0..8 at y 0, left column y 0..3 at x 0, bottom row x 0..9 at y 4, right column y 0..4 at x 9.
void Draw3dRect(HDC dc, const RECT& r, COLORREF topLeft, COLORREF bottomRight) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  FillSolid(dc, RECT{r.left, r.top, r.right - 1, r.top + 1}, topLeft);
  FillSolid(dc, RECT{r.left, r.top, r.left + 1, r.bottom - 1}, topLeft);
  FillSolid(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
  FillSolid(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, bottomRight);
}

namespace {

// ---- BUTTON ---------------------------------------------------------------------------
// A push button follows the pointer while it holds the capture: pushed while the
// pointer is over it, and it clicks on release only if it still holds the capture and
// the pointer is over it. Owner-drawn buttons ask their parent to draw every state.

struct ButtonData : ControlData {
  // Drawn sunken; changed only through SetPushed, which redraws on change.
  bool pushed = false;
  bool tracking = false;  // pressed with the mouse and holding the capture
  bool focus = false;
  // BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE after BM_SETCHECK's normalisation.
  UINT check = BST_UNCHECKED;
  // Set by BM_SETIMAGE; the face draws it only when imageType is IMAGE_BITMAP.
  HANDLE image = nullptr;
  int imageType = 0;
};

UINT ButtonType(HWND h) { return Style(h) & BS_TYPEMASK; }

// Turns the button's flags into the ODS_ bits an owner-drawn parent receives; an indeterminate
// check sets no ODS_CHECKED.
UINT OwnerDrawState(HWND h, const ButtonData& d) {
  UINT s = 0;
  if (d.pushed) s |= ODS_SELECTED;
  if (d.focus) s |= ODS_FOCUS;
  if (!IsWindowEnabled(h)) s |= ODS_DISABLED;
  if (d.check == BST_CHECKED) s |= ODS_CHECKED;
  return s;
}

// Fills the face with the parent's WM_CTLCOLORBTN brush or the face colour. It then draws one of
// three shapes: a check or radio box with text, a group box frame with its caption, or a framed
// push button.
void PaintButtonFace(HWND h, HDC dc, const ButtonData& d) {
  RECT rc = Client(h);
  UINT type = ButtonType(h);
  HWND parent = GetParent(h);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  HBRUSH brush = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc),
                                                                reinterpret_cast<LPARAM>(h)))
                        : nullptr;
  if (brush) FillRect(dc, &rc, brush);
  else FillSolid(dc, rc, GetSysColor(COLOR_BTNFACE));
  // Set after the parent's WM_CTLCOLORBTN, so a disabled button stays grey whatever colour the
  // parent chose.
  if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  FontScope font(dc, d.font);
  WCHAR text[256];
  int n = GetWindowTextW(h, text, 256);
  SetBkMode(dc, TRANSPARENT);

  if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE ||
      type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
    // A 13-pixel box centred vertically: a client height of 20 gives top (20-13)/2 = 3. The mark
    // is inset by 3 on each side, leaving a 7-pixel square.
    int box = 13;
    int top = (rc.bottom - box) / 2;
    RECT b{rc.left, top, rc.left + box, top + box};
    // While pushed, the box shows the face colour instead of the window colour.
    FillSolid(dc, b, d.pushed ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW));
    Draw3dRect(dc, b, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    // Nonzero means checked or indeterminate; indeterminate draws the mark grey.
    if (d.check) {
      RECT mark{b.left + 3, b.top + 3, b.right - 3, b.bottom - 3};
      FillSolid(dc, mark, d.check == BST_INDETERMINATE ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_WINDOWTEXT));
    }
    // The text starts 4 pixels after the box.
    RECT t{rc.left + box + 4, rc.top, rc.right, rc.bottom};
    DrawTextW(dc, text, n, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    return;
  }
  if (type == BS_GROUPBOX) {
    SIZE ext{};
    GetTextExtentPoint32W(dc, text, n, &ext);
    // The frame starts half a text height down, so the caption sits across its top edge.
    RECT frame{rc.left, rc.top + ext.cy / 2, rc.right, rc.bottom};
    Draw3dRect(dc, frame, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    // The caption area starts 8 pixels in and is 4 pixels wider than the text. It is filled with
    // the face colour to blank the frame line behind the caption.
    RECT t{rc.left + 8, rc.top, rc.left + 8 + ext.cx + 4, rc.top + ext.cy};
    FillSolid(dc, t, GetSysColor(COLOR_BTNFACE));
    DrawTextW(dc, text, n, &t, DT_CENTER | DT_SINGLELINE);
    return;
  }
  // A push button: raised, sunken while pushed, its text or picture in the middle.
  FrameRect(dc, &rc, GetSysColorBrush(COLOR_WINDOWFRAME));
  // One pixel inside the outer frame; the raised or sunken edges and the focus rectangle are
  // measured from here.
  RECT inner{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
  if (d.pushed) Draw3dRect(dc, inner, GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNFACE));
  else Draw3dRect(dc, inner, GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
  RECT t = inner;
  // The content moves one pixel right and down while pushed.
  if (d.pushed) {
    ++t.left, ++t.top, ++t.right, ++t.bottom;
  }
  // The bitmap is centred in the content area: a width of 40 and a bitmap 16 wide give an x offset
  // of 12. When GetObjectW fails, the middle stays empty.
  if (d.image && d.imageType == IMAGE_BITMAP) {
    BITMAP bm{};
    if (GetObjectW(d.image, sizeof bm, &bm)) {
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, d.image);
      BitBlt(dc, t.left + (t.right - t.left - bm.bmWidth) / 2, t.top + (t.bottom - t.top - bm.bmHeight) / 2,
             bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
  } else {
    DrawTextW(dc, text, n, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  if (d.focus) {
    // The focus frame sits 2 pixels inside the edges.
    RECT f{inner.left + 2, inner.top + 2, inner.right - 2, inner.bottom - 2};
    FrameRect(dc, &f, GetSysColorBrush(COLOR_BTNSHADOW));
  }
}

// Shows a state change at once, as the real control does (not at the next paint).
void RedrawButton(HWND h, ButtonData& d, UINT action) {
  // Hidden buttons draw nothing now and are left to their next paint. Owner-drawn buttons get a
  // WM_DRAWITEM with the given action on a window DC. Others are invalidated and painted at once
  // by UpdateWindow.
  if (!IsWindowVisible(h)) return;
  if (ButtonType(h) == BS_OWNERDRAW) {
    HDC dc = GetDC(h);
    SendDrawItem(h, dc, ODT_BUTTON, 0, action, OwnerDrawState(h, d), Client(h), 0);
    ReleaseDC(h, dc);
  } else {
    InvalidateRect(h, nullptr, FALSE);
    UpdateWindow(h);
  }
}

// Repaints only on an actual change, so repeated mouse moves over the same side cost nothing.
void SetPushed(HWND h, ButtonData& d, bool pushed) {
  if (d.pushed == pushed) return;
  d.pushed = pushed;
  RedrawButton(h, d, ODA_SELECT);
}

// What a completed click does to the button itself before the parent hears of it.
void AutoCheck(HWND h, ButtonData& d) {
  // Goes through BM_SETCHECK, so its normalisation and redraw apply. The 3-state value cycles:
  // (0+1)%3 = 1, (1+1)%3 = 2, (2+1)%3 = 0.
  switch (ButtonType(h)) {
    case BS_AUTOCHECKBOX:
      SendMessageW(h, BM_SETCHECK, d.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
      break;
    case BS_AUTO3STATE:
      SendMessageW(h, BM_SETCHECK, (d.check + 1) % 3, 0);
      break;
    case BS_AUTORADIOBUTTON: {
      // The radio buttons of its group: from the previous WS_GROUP window to the next.
      HWND parent = GetParent(h);
      if (parent) {
        // Walks back to the nearest earlier sibling with WS_GROUP, or to the first sibling when
        // none has it.
        HWND first = h;
        while (!(Style(first) & WS_GROUP)) {
          HWND prev = GetWindow(first, GW_HWNDPREV);
          if (!prev) break;
          first = prev;
        }
        // Walks forward from the group's first window and stops at the next window that starts a
        // group.
        for (HWND w = first; w; w = GetWindow(w, GW_HWNDNEXT)) {
          if (w != first && (Style(w) & WS_GROUP)) break;
          // Only the auto radio buttons of the group are cleared, and the class check keeps other
          // controls whose style bits happen to match from receiving BM_SETCHECK.
          if (w != h && (Style(w) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
            WCHAR cls[16];
            if (GetClassNameW(w, cls, 16) && _wcsicmp(cls, WC_BUTTONW) == 0) SendMessageW(w, BM_SETCHECK, BST_UNCHECKED, 0);
          }
        }
      }
      // Checked after the others were cleared, so the group ends with this one checked even if it
      // was already checked.
      SendMessageW(h, BM_SETCHECK, BST_CHECKED, 0);
      break;
    }
    default:
      break;
  }
}

// The check changes before BN_CLICKED, so a parent that reads the state on the notification sees
// the new value.
void Click(HWND h, ButtonData& d) {
  AutoCheck(h, d);
  NotifyCommand(h, BN_CLICKED);
}

}  // namespace

// Common messages are handled first. A mouse press captures the pointer and tracks it. A Space
// press is followed through its release. Both end in Click only when completed over the button.
LRESULT CALLBACK ButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto d = Data<ButtonData>(h);
  LRESULT r = 0;
  if (CommonMessage(h, *d, msg, wp, lp, r)) return r;
  switch (msg) {
    case WM_CREATE:
      return 0;
    // Tells the dialog manager whether this is the default push button, a plain push button or
    // owner-drawn button, a radio button, or a group box that takes no input.
    case WM_GETDLGCODE: {
      UINT type = ButtonType(h);
      if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (type == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    }
    // Group boxes ignore the press. Other buttons take the focus, capture the pointer and show
    // pushed until the release.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (ButtonType(h) == BS_GROUPBOX) return 0;
      if (GetFocus() != h) SetFocus(h);
      SetCapture(h);
      d->tracking = true;
      SetPushed(h, *d, true);
      return 0;
    case WM_MOUSEMOVE:
      // Pushed only while the pointer is inside the client area, so dragging off shows the button
      // raised.
      if (d->tracking && GetCapture() == h) SetPushed(h, *d, Inside(Client(h), PointOf(lp)));
      return 0;
    case WM_LBUTTONUP: {
      // A release with no press tracked here, or after the capture was lost, only clears the flag.
      if (!d->tracking || GetCapture() != h) {
        d->tracking = false;
        return 0;
      }
      d->tracking = false;
      // Measured before the capture is released. tracking was already cleared, so a
      // WM_CAPTURECHANGED from ReleaseCapture finds no press to end.
      bool inside = Inside(Client(h), PointOf(lp));
      SetPushed(h, *d, false);
      ReleaseCapture();
      if (inside) Click(h, *d);
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Losing the capture while pressed ends the press without a click.
      if (d->tracking) {
        d->tracking = false;
        SetPushed(h, *d, false);
      }
      return 0;
    case WM_CANCELMODE:
      // Gives up the capture; WM_CAPTURECHANGED then ends the press without a click.
      if (d->tracking && GetCapture() == h) ReleaseCapture();
      return 0;
    // Space presses and its release clicks, only for a press made here: Space held as a
    // box comes up (or as the focus comes here) clicks nothing.
    case WM_KEYDOWN:
      // Pushed only while no mouse press is tracked and TakeKeyIn returns true.
      if (wp == VK_SPACE && !d->tracking && TakeKeyIn(h, msg, wp, lp)) SetPushed(h, *d, true);
      return 0;
    case WM_KEYUP:
      if (wp == VK_SPACE && d->pushed && !d->tracking) {
        // The button comes up whether or not TakeKeyIn agrees; only the click depends on it.
        const bool pressedHere = TakeKeyIn(h, msg, wp, lp);
        SetPushed(h, *d, false);
        if (pressedHere) Click(h, *d);
      }
      return 0;
    case WM_SETFOCUS:
      // BN_SETFOCUS and BN_KILLFOCUS reach the parent only with BS_NOTIFY.
      d->focus = true;
      RedrawButton(h, *d, ODA_FOCUS);
      if (Style(h) & BS_NOTIFY) NotifyCommand(h, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      d->focus = false;
      // Losing the focus also ends a mouse press, through the capture release.
      if (d->tracking && GetCapture() == h) ReleaseCapture();
      RedrawButton(h, *d, ODA_FOCUS);
      if (Style(h) & BS_NOTIFY) NotifyCommand(h, BN_KILLFOCUS);
      return 0;
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_SETTEXT:
      // The default handling stores the text and its result is returned; the repaint shows the new
      // caption.
      r = DefWindowProcW(h, msg, wp, lp);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    case WM_ERASEBKGND:
      return 1;  // the paint covers the whole face
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (dc) {
        if (ButtonType(h) == BS_OWNERDRAW) SendDrawItem(h, dc, ODT_BUTTON, 0, ODA_DRAWENTIRE, OwnerDrawState(h, *d), Client(h), 0);
        else PaintButtonFace(h, dc, *d);
      }
      EndPaint(h, &ps);
      return 0;
    }
    case BM_GETSTATE:
      // The check bits combined with BST_PUSHED and BST_FOCUS.
      return static_cast<LRESULT>(d->check | (d->pushed ? BST_PUSHED : 0) | (d->focus ? BST_FOCUS : 0));
    case BM_SETSTATE:
      // Changes only the pushed look; it never clicks.
      SetPushed(h, *d, wp != 0);
      return 0;
    case BM_GETCHECK:
      return static_cast<LRESULT>(d->check);
    case BM_SETCHECK: {
      UINT type = ButtonType(h);
      UINT check = static_cast<UINT>(wp);
      // Indeterminate is kept only for 3-state types and becomes checked elsewhere; any value
      // above it also becomes checked. For example, 2 sent to an auto check box stores 1.
      if (check == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) check = BST_CHECKED;
      if (check > BST_INDETERMINATE) check = BST_CHECKED;
      // Push buttons and group boxes keep no check.
      if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_GROUPBOX) return 0;
      if (d->check != check) {
        d->check = check;
        RedrawButton(h, *d, ODA_SELECT);
      }
      return 0;
    }
    case BM_SETSTYLE: {
      // Replaces only the low 16 style bits, which hold the button style, and keeps the window
      // bits: style 0x50000001 with wp 0x0B gives 0x5000000B.
      DWORD style = (Style(h) & ~0xFFFFu) | (static_cast<DWORD>(wp) & 0xFFFFu);
      SetWindowLongW(h, GWL_STYLE, static_cast<LONG_PTR>(style));
      if (LOWORD(lp)) InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case BM_CLICK:
      // As a tap on the button: a press and a release at its origin.
      if (!IsWindowEnabled(h)) return 0;
      // The down message captures the pointer, so the following up finds the capture it needs to
      // complete.
      SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, 0);
      SendMessageW(h, WM_LBUTTONUP, 0, 0);
      return 0;
    case BM_GETIMAGE:
      return reinterpret_cast<LRESULT>(d->image);
    case BM_SETIMAGE: {
      // Stores the handle and its type and returns the previous handle; the old image is not freed
      // here.
      HANDLE old = d->image;
      d->image = reinterpret_cast<HANDLE>(lp);
      d->imageType = static_cast<int>(wp);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

// ---- STATIC ---------------------------------------------------------------------------

namespace {

struct StaticData : ControlData {
  // One slot for the handle set by STM_SETIMAGE or STM_SETICON; only bitmaps are drawn.
  HANDLE image = nullptr;
};

// Owner-drawn, filled-rectangle and frame types draw and return early. The rest fill with the
// parent's WM_CTLCOLORSTATIC brush or the face colour, then draw a bitmap or text.
void PaintStatic(HWND h, HDC dc, StaticData& d) {
  RECT rc = Client(h);
  DWORD style = Style(h);
  DWORD type = style & SS_TYPEMASK;
  if (type == SS_OWNERDRAW) {
    // The only state an owner-drawn static passes on is ODS_DISABLED.
    SendDrawItem(h, dc, ODT_STATIC, 0, ODA_DRAWENTIRE, IsWindowEnabled(h) ? 0 : ODS_DISABLED, rc, 0);
    return;
  }
  if (type == SS_BLACKRECT || type == SS_GRAYRECT || type == SS_WHITERECT) {
    // Black uses the window frame colour, grey the shadow colour, and white the window colour.
    int c = type == SS_BLACKRECT ? COLOR_WINDOWFRAME : type == SS_GRAYRECT ? COLOR_BTNSHADOW : COLOR_WINDOW;
    FillSolid(dc, rc, GetSysColor(c));
    return;
  }
  if (type == SS_BLACKFRAME || type == SS_GRAYFRAME || type == SS_WHITEFRAME) {
    int c = type == SS_BLACKFRAME ? COLOR_WINDOWFRAME : type == SS_GRAYFRAME ? COLOR_BTNSHADOW : COLOR_WINDOW;
    FrameRect(dc, &rc, GetSysColorBrush(c));
    return;
  }
  // The parent chooses the colours (and may leave the background alone).
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  HWND parent = GetParent(h);
  HBRUSH brush = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                                                reinterpret_cast<LPARAM>(h)))
                        : nullptr;
  if (brush) FillRect(dc, &rc, brush);
  else FillSolid(dc, rc, GetSysColor(COLOR_BTNFACE));

  // Drawn at the top-left, or centred with SS_CENTERIMAGE: a client 100 wide and a bitmap 32 wide
  // give x = 34.
  if (type == SS_BITMAP) {
    BITMAP bm{};
    if (d.image && GetObjectW(d.image, sizeof bm, &bm)) {
      HDC mem = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(mem, d.image);
      int x = 0, y = 0;
      if (style & SS_CENTERIMAGE) {
        x = (rc.right - bm.bmWidth) / 2;
        y = (rc.bottom - bm.bmHeight) / 2;
      }
      BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
      SelectObject(mem, old);
      DeleteDC(mem);
    }
    return;
  }
  if (type == SS_ICON) return;  // icons are not drawn by this layer

  if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  FontScope font(dc, d.font);
  // One extra unit for the terminator; len is then replaced by the count actually copied.
  int len = GetWindowTextLengthW(h);
  std::u16string text(static_cast<size_t>(len) + 1, u'\0');
  len = GetWindowTextW(h, text.data(), len + 1);
  // Tabs are always expanded. Centre and right alignment wrap words. SS_SIMPLE and
  // SS_LEFTNOWORDWRAP stay on one line. Other text types wrap and align left.
  UINT fmt = DT_EXPANDTABS;
  if (style & SS_NOPREFIX) fmt |= DT_NOPREFIX;
  switch (type) {
    case SS_CENTER:
      fmt |= DT_CENTER | DT_WORDBREAK;
      break;
    case SS_RIGHT:
      fmt |= DT_RIGHT | DT_WORDBREAK;
      break;
    case SS_SIMPLE:
    case SS_LEFTNOWORDWRAP:
      fmt |= DT_LEFT | DT_SINGLELINE;
      break;
    default:
      fmt |= DT_LEFT | DT_WORDBREAK;
      break;
  }
  // SS_CENTERIMAGE turns text into a single line centred vertically, without wrapping.
  if (style & SS_CENTERIMAGE) fmt = (fmt & ~DT_WORDBREAK) | DT_SINGLELINE | DT_VCENTER;
  DrawTextW(dc, text.data(), len, &rc, fmt);
}

}  // namespace

// Clicks, double clicks and enabling reach the parent only with SS_NOTIFY. Painting goes through
// PaintStatic, and both image messages share one handle slot.
LRESULT CALLBACK StaticProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  auto d = Data<StaticData>(h);
  LRESULT r = 0;
  if (CommonMessage(h, *d, msg, wp, lp, r)) return r;
  switch (msg) {
    case WM_LBUTTONDOWN:
      if (Style(h) & SS_NOTIFY) NotifyCommand(h, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (Style(h) & SS_NOTIFY) NotifyCommand(h, STN_DBLCLK);
      return 0;
    case WM_ENABLE:
      // The notification follows the new state: a nonzero wp means enabled.
      if (Style(h) & SS_NOTIFY) NotifyCommand(h, wp ? STN_ENABLE : STN_DISABLE);
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_SETTEXT:
      r = DefWindowProcW(h, msg, wp, lp);
      InvalidateRect(h, nullptr, TRUE);
      return r;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_ERASEBKGND:
      return 1;  // the paint fills the background with the parent's brush
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      if (dc) PaintStatic(h, dc, *d);
      EndPaint(h, &ps);
      return 0;
    }
    case STM_SETIMAGE:
    case STM_SETICON: {
      HANDLE old = d->image;
      // STM_SETICON carries its handle in wParam and STM_SETIMAGE in lParam. Either replaces the
      // one slot and returns the previous handle.
      d->image = reinterpret_cast<HANDLE>(msg == STM_SETICON ? wp : lp);
      InvalidateRect(h, nullptr, TRUE);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETIMAGE:
    case STM_GETICON:
      // Both getters return the same slot, whichever message set it.
      return reinterpret_cast<LRESULT>(d->image);
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace plat::user::ctl
