// The standard controls as the programs see them from their parent window: the
// notifications, owner-draw requests and capture that taps on them produce.
#include "user/controls.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kernel/sched.h"
#include "testing/device_test.h"
#include "user/input.h"
#include "user/resource.h"
#include "win32.h"

namespace {

using plat::user::InjectTouch;
using plat::user::Touch;

// What the parent heard, in order.
struct Heard {
  // Each record keeps the parent message plus up to three values whose meaning depends on it:
  // WM_DRAWITEM fills action, state and item, WM_MEASUREITEM only the control type, WM_COMMAND the
  // code and control id, and WM_NOTIFY whatever its branch in ParentProc reads.
  UINT msg;
  UINT code = 0;    // notification code, or the WM_DRAWITEM action
  UINT state = 0;   // WM_DRAWITEM item state, LVN_ITEMCHANGED new state
  int item = 0;     // item id, up-down delta
  bool capturedBy = false;  // the control held the capture at the time
  // Only WM_DRAWITEM fills the rectangle; it stays empty for every other message.
  RECT rc{};
};

// The fixture gives each test a popup parent whose window procedure appends what it receives to
// heard. Tests then create children with Make, act through Touch, Advance or messages, and filter
// heard with Of.
class ControlsTest : public plat::testing::DeviceTest {
 protected:
  // A window procedure is a static callback with no this pointer, so it reaches the running
  // fixture through this function-local static. SetUp sets it and TearDown clears it.
  static ControlsTest*& Current() {
    static ControlsTest* current = nullptr;
    return current;
  }

  static LRESULT CALLBACK ParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    ControlsTest* t = Current();
    // Messages that arrive while no fixture is current get default handling and are not recorded.
    if (!t) return DefWindowProcW(h, m, w, l);
    switch (m) {
      case WM_DRAWITEM: {
        auto* dis = reinterpret_cast<DRAWITEMSTRUCT*>(l);
        // capturedBy compares the capture at the moment of the draw with the drawn control, so a
        // test can see whether a draw came before or after the release.
        Heard e{m, dis->itemAction, dis->itemState, static_cast<int>(dis->itemID), GetCapture() == dis->hwndItem,
                dis->rcItem};
        // The control type is packed into the upper 16 bits of state. Tests read it back with
        // state >> 16 and test the ODS_ flags in the low bits.
        e.state |= dis->CtlType << 16;
        t->heard.push_back(e);
        return TRUE;
      }
      case WM_MEASUREITEM: {
        auto* mis = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
        // A nonzero rowHeight overrides the control's own row height. ListTest sets 30 before
        // creating its list.
        if (t->rowHeight) mis->itemHeight = static_cast<UINT>(t->rowHeight);
        t->heard.push_back(Heard{m, mis->CtlType});
        return TRUE;
      }
      case WM_COMMAND:
        // For WM_COMMAND the high word of wParam is the notification code, the low word is the
        // control id, and lParam is the control's window.
        t->heard.push_back(Heard{m, HIWORD(w), 0, LOWORD(w), GetCapture() == reinterpret_cast<HWND>(l)});
        return 0;
      case WM_NOTIFY: {
        auto* hdr = reinterpret_cast<NMHDR*>(l);
        Heard e{m, hdr->code};
        // For an up-down step, item holds the proposed delta. The capture check shows whether the
        // step was sent during the press.
        if (hdr->code == UDN_DELTAPOS) {
          e.item = reinterpret_cast<NMUPDOWN*>(l)->iDelta;
          e.capturedBy = GetCapture() == hdr->hwndFrom;
        } else if (hdr->code == LVN_GETDISPINFOW) {
          auto* di = reinterpret_cast<NMLVDISPINFOW*>(l);
          e.item = di->item.iItem;
          e.state = static_cast<UINT>(di->item.iSubItem);
          if (t->dispInfo) t->dispInfo(di);
        } else if (hdr->code == LVN_ITEMCHANGED || hdr->code == NM_CLICK) {
          auto* nm = reinterpret_cast<NMLISTVIEW*>(l);
          e.item = nm->iItem;
          e.state = nm->uNewState;
        } else if (hdr->code == LVN_ODCACHEHINT) {
          return 0;
        }
        t->heard.push_back(e);
        // A nonzero reply is how the parent refuses an up-down step. While refuseSteps is set,
        // every recorded notification gets that reply.
        return t->refuseSteps ? 1 : 0;
      }
      default:
        return DefWindowProcW(h, m, w, l);
    }
  }

  // The parent is a borderless popup at the screen origin, 480 x 272. Child rectangles and touch
  // points can therefore be written in the same coordinates.
  void SetUp() override {
    DeviceTest::SetUp();
    // Current is set before the parent exists, so messages sent during its creation already reach
    // the recording branch.
    Current() = this;
    WNDCLASSW wc{};
    wc.lpfnWndProc = ParentProc;
    wc.lpszClassName = u"CtlParent";
    ASSERT_NE(RegisterClassW(&wc), 0);
    parent = CreateWindowExW(0, u"CtlParent", u"parent", WS_POPUP | WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    Pump();
  }
  void TearDown() override {
    // Destroying the parent also destroys any children a test left behind. It happens before
    // Current is cleared, so the final messages still find the fixture.
    if (IsWindow(parent)) DestroyWindow(parent);
    Current() = nullptr;
    DeviceTest::TearDown();
  }

  // The id travels in the menu-handle parameter, as Win32 does for child windows. After creation
  // the queue is pumped and heard is emptied, so a test sees only what follows its own actions.
  HWND Make(const char16_t* cls, DWORD style, RECT r, int id, const char16_t* text = u"") {
    HWND h = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, parent, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr,
                             nullptr);
    EXPECT_NE(h, nullptr);
    Pump();
    heard.clear();
    return h;
  }
  void Pump() { plat::user::PumpMessages(); }
  // Each injection is followed by a pump, so the control's full reaction, including notifications
  // to the parent, has run before the next check.
  void Touch(Touch what, int x, int y) {
    InjectTouch(what, x, y);
    Pump();
  }
  // Timers are driven by the device clock. Advancing it and pumping lets every timer that became
  // due fire.
  void Advance(std::uint64_t ms) {
    device().clock().Advance(ms);
    Pump();
  }
  // Matches on both message and code, keeping arrival order. For WM_DRAWITEM the code is the draw
  // action, for example ODA_SELECT.
  std::vector<Heard> Of(UINT msg, UINT code) const {
    std::vector<Heard> out;
    for (const auto& e : heard)
      if (e.msg == msg && e.code == code) out.push_back(e);
    return out;
  }

  HWND parent = nullptr;
  std::vector<Heard> heard;
  // Zero leaves the control's own measured row height in place.
  int rowHeight = 0;
  // Read by ParentProc as its WM_NOTIFY reply.
  bool refuseSteps = false;
  // Called for each LVN_GETDISPINFOW, after the request is recorded.
  std::function<void(NMLVDISPINFOW*)> dispInfo;
};

// ---- Buttons ---------------------------------------------------------------------------

TEST_F(ControlsTest, OwnerDrawPressAndReleaseDrawSelectedThenUnselectedThenClick) {
  // The tap at (50, 30) lies inside the button's rectangle (10, 10)-(110, 50).
  HWND b = Make(WC_BUTTON, BS_OWNERDRAW, RECT{10, 10, 110, 50}, 1011);
  Touch(Touch::Down, 50, 30);
  EXPECT_EQ(GetCapture(), b);
  EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
  Touch(Touch::Up, 50, 30);
  EXPECT_EQ(GetCapture(), nullptr);

  // Focus draws aside, the state draws and the click, in order.
  std::vector<std::string> seq;
  // Only state draws and commands are collected; focus draws in between are skipped.
  for (const auto& e : heard) {
    if (e.msg == WM_DRAWITEM && e.code == ODA_SELECT) {
      EXPECT_EQ(e.state >> 16, static_cast<UINT>(ODT_BUTTON));
      // The +capture suffix shows the button still held the capture when it drew. Both state draws
      // therefore come before the release, and the click comes after them.
      seq.push_back(std::string((e.state & ODS_SELECTED) ? "selected" : "unselected") + (e.capturedBy ? "+capture" : ""));
    } else if (e.msg == WM_COMMAND) {
      seq.push_back(e.code == BN_CLICKED && e.item == 1011 ? "clicked" : "command");
    }
  }
  EXPECT_EQ(seq, (std::vector<std::string>{"selected+capture", "unselected+capture", "clicked"}));
}

TEST_F(ControlsTest, ClickOnlyWhenReleasedInsideWhileHoldingCapture) {
  struct Case {
    const char* what;
    std::vector<POINT> moves;
    POINT up;
    bool releaseCaptureFirst;
    bool clicks;
  };
  const Case cases[] = {
      {"release inside", {}, {50, 30}, false, true},
      {"release outside", {{200, 200}}, {200, 200}, false, false},
      {"leave and come back", {{200, 200}, {60, 30}}, {60, 30}, false, true},
      {"capture released before the button-up", {}, {50, 30}, true, false},
  };
  for (const auto& c : cases) {
    // Each case builds a fresh button, and Make empties heard, so the click count is per case.
    SCOPED_TRACE(c.what);
    HWND b = Make(WC_BUTTON, BS_OWNERDRAW, RECT{10, 10, 110, 50}, 1012);
    Touch(Touch::Down, 50, 30);
    for (POINT p : c.moves) {
      Touch(Touch::Move, p.x, p.y);
      // The half-open test matches the button's rectangle (10, 10)-(110, 50) in parent
      // coordinates. (60, 30) is inside; (200, 200) is not.
      bool inside = p.x >= 10 && p.x < 110 && p.y >= 10 && p.y < 50;
      EXPECT_EQ((SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0, inside) << "follows the pointer";
    }
    if (c.releaseCaptureFirst) {
      // Taking the capture away while the finger is still down must end the press, so the later Up
      // at (50, 30) gives no click.
      ReleaseCapture();
      EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0) << "losing the capture ends the press";
    }
    Touch(Touch::Up, c.up.x, c.up.y);
    EXPECT_EQ(Of(WM_COMMAND, BN_CLICKED).size(), c.clicks ? 1u : 0u);
    EXPECT_EQ(SendMessageW(b, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    // Removing the button keeps the next case's button the only window at that spot.
    DestroyWindow(b);
  }
}

TEST_F(ControlsTest, DisabledOwnerDrawButtonIsDrawnDisabled) {
  HWND b = Make(WC_BUTTON, BS_OWNERDRAW, RECT{10, 10, 110, 50}, 1013);
  EnableWindow(b, FALSE);
  // UpdateWindow forces the repaint that disabling queued, so the last full draw reflects the
  // disabled state.
  UpdateWindow(b);
  Pump();
  auto draws = Of(WM_DRAWITEM, ODA_DRAWENTIRE);
  ASSERT_FALSE(draws.empty()) << "WM_ENABLE repaints";
  EXPECT_TRUE(draws.back().state & ODS_DISABLED);
}

// The click count is 4: two BM_CLICKs on the check box, one on r1 and the tap on r2. All three
// controls exist before any click, so Make's clearing loses none of them.
TEST_F(ControlsTest, CheckBoxesAndRadioButtonsCheckThemselves) {
  HWND check = Make(WC_BUTTON, BS_AUTOCHECKBOX, RECT{10, 10, 110, 30}, 1);
  // WS_GROUP starts the group that r2 joins, so checking r2 unchecks r1.
  HWND r1 = Make(WC_BUTTON, BS_AUTORADIOBUTTON | WS_GROUP, RECT{10, 40, 110, 60}, 2);
  HWND r2 = Make(WC_BUTTON, BS_AUTORADIOBUTTON, RECT{10, 70, 110, 90}, 3);
  SendMessageW(check, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_CHECKED);
  SendMessageW(check, BM_CLICK, 0, 0);
  EXPECT_EQ(SendMessageW(check, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  SendMessageW(r1, BM_CLICK, 0, 0);
  // (50, 80) is inside r2's rectangle (10, 70)-(110, 90).
  Touch(Touch::Down, 50, 80);
  Touch(Touch::Up, 50, 80);
  EXPECT_EQ(SendMessageW(r1, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageW(r2, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(Of(WM_COMMAND, BN_CLICKED).size(), 4u);
}

// ---- Static ----------------------------------------------------------------------------

TEST_F(ControlsTest, StaticTellsItsParentOfTapsOnlyWithNotify) {
  // Both statics are tapped. Only the SS_NOTIFY one, id 1001, may report STN_CLICKED.
  Make(WC_STATIC, SS_LEFT, RECT{0, 0, 100, 20}, 1000, u"plain");
  Make(WC_STATIC, SS_NOTIFY, RECT{0, 30, 100, 50}, 1001, u"notify");
  Touch(Touch::Down, 10, 10);
  Touch(Touch::Up, 10, 10);
  Touch(Touch::Down, 10, 40);
  Touch(Touch::Up, 10, 40);
  auto clicks = Of(WM_COMMAND, STN_CLICKED);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].item, 1001);
}

// ---- Up-down ---------------------------------------------------------------------------

TEST_F(ControlsTest, UpDownStepSignFollowsTheHalfAndTheRange) {
  struct Case {
    const char* what;
    DWORD style;
    LPARAM range;  // UDM_SETRANGE lParam, 0: the default range (lower 100, upper 0)
    POINT tap;     // in a 64 x 208 (vertical) or 154 x 48 (horizontal) control at (100, 20)
    int delta;
  };
  // Vertical control: 208 high, split at client y 104. A tap at y 50 is client 30, the upper half;
  // y 200 is client 180, the lower. Horizontal: 154 wide, split at client x 77, so x 240 (client
  // 140) is the right half. With the default range upper 0 is below lower 100, so the up or right
  // half proposes -1. MAKELPARAM(10, 0) sets upper 10 and lower 0, which flips that to +1.
  const Case cases[] = {
      {"upper half, default range", 0, 0, {132, 50}, -1},
      {"lower half, default range", 0, 0, {132, 200}, +1},
      {"right half, horizontal", UDS_HORZ, 0, {240, 40}, -1},
      {"left half, horizontal", UDS_HORZ, 0, {110, 40}, +1},
      {"upper half, range 0..10", 0, MAKELPARAM(10, 0), {132, 50}, +1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RECT r = (c.style & UDS_HORZ) ? RECT{100, 20, 254, 68} : RECT{100, 20, 164, 228};
    HWND ud = Make(UPDOWN_CLASS, c.style, r, 1009);
    // A zero range field means the case keeps the control's default range.
    if (c.range) SendMessageW(ud, UDM_SETRANGE, 0, c.range);
    Touch(Touch::Down, c.tap.x, c.tap.y);
    EXPECT_EQ(GetCapture(), ud);
    Touch(Touch::Up, c.tap.x, c.tap.y);
    auto steps = Of(WM_NOTIFY, UDN_DELTAPOS);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].item, c.delta);
    // The control sets the capture before it steps, so the notification is sent while the capture
    // is held.
    EXPECT_TRUE(steps[0].capturedBy) << "the step is sent while the control holds the capture";
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(ud);
    heard.clear();
  }
}

TEST_F(ControlsTest, UpDownRepeatsWhileHeldOverItsHalfOnTheDeviceClock) {
  HWND ud = Make(UPDOWN_CLASS, 0, RECT{100, 20, 164, 228}, 1009);
  // wParam 0 is the lower end and lParam 1000 the upper, so the upper half steps by +1.
  SendMessageW(ud, UDM_SETRANGE32, 0, 1000);
  // The press steps once at once; repeats wait for the first-repeat delay.
  Touch(Touch::Down, 132, 50);
  EXPECT_EQ(Of(WM_NOTIFY, UDN_DELTAPOS).size(), 1u);
  Advance(plat::user::kUpDownFirstRepeatMs - 1);
  EXPECT_EQ(Of(WM_NOTIFY, UDN_DELTAPOS).size(), 1u);
  // The first repeat fires exactly at kUpDownFirstRepeatMs. After it, each kUpDownRepeatMs adds
  // one step.
  Advance(1);
  EXPECT_EQ(Of(WM_NOTIFY, UDN_DELTAPOS).size(), 2u);
  Advance(plat::user::kUpDownRepeatMs);
  Advance(plat::user::kUpDownRepeatMs);
  EXPECT_EQ(Of(WM_NOTIFY, UDN_DELTAPOS).size(), 4u);
  // Four +1 steps from 0 with the default one-entry acceleration table give position 4.
  EXPECT_EQ(SendMessageW(ud, UDM_GETPOS32, 0, 0), 4);
  // The repeat timer keeps running, but steps are taken only while the pointer is over the pressed
  // half.
  Touch(Touch::Move, 132, 200);  // over the other half: no steps
  Advance(plat::user::kUpDownRepeatMs * 3);
  EXPECT_EQ(Of(WM_NOTIFY, UDN_DELTAPOS).size(), 4u);
  Touch(Touch::Up, 132, 200);
  // Lifting the finger kills the timer, so further time adds no steps.
  Advance(plat::user::kUpDownRepeatMs * 3);
  EXPECT_EQ(Of(WM_NOTIFY, UDN_DELTAPOS).size(), 4u);
}

TEST_F(ControlsTest, UpDownPositionStaysInRangeAndParentMayRefuse) {
  HWND ud = Make(UPDOWN_CLASS, 0, RECT{100, 20, 164, 228}, 1009);
  // The low word is upper 2 and the high word is lower 0.
  SendMessageW(ud, UDM_SETRANGE, 0, MAKELPARAM(2, 0));  // upper 2, lower 0
  for (int i = 0; i < 4; ++i) {
    Touch(Touch::Down, 132, 50);
    Touch(Touch::Up, 132, 50);
  }
  EXPECT_EQ(LOWORD(SendMessageW(ud, UDM_GETPOS, 0, 0)), 2);
  // The control notifies before it limits the position. The third and fourth taps are therefore
  // still proposed, and then clamped back to 2.
  EXPECT_EQ(Of(WM_NOTIFY, UDN_DELTAPOS).size(), 4u) << "a step is proposed even at the end of the range";
  refuseSteps = true;
  // The lower half proposes -1. The parent replies nonzero, so the position is left at 2.
  Touch(Touch::Down, 132, 200);
  Touch(Touch::Up, 132, 200);
  EXPECT_EQ(LOWORD(SendMessageW(ud, UDM_GETPOS, 0, 0)), 2);
}

// ---- Combo box -------------------------------------------------------------------------

TEST_F(ControlsTest, ComboBoxSelectionAndItems) {
  HWND cb = Make(WC_COMBOBOX, CBS_DROPDOWNLIST, RECT{10, 10, 150, 34}, 1002);
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), CB_ERR) << "nothing selected yet";
  for (const char16_t* s : {u"Alpha", u"Beta", u"Gamma"})
    SendMessageW(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  EXPECT_EQ(SendMessageW(cb, CB_GETCOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageW(cb, CB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(SendMessageW(cb, CB_SETITEMDATA, 2, 0x1234), CB_OKAY);
  EXPECT_EQ(SendMessageW(cb, CB_GETITEMDATA, 2, 0), 0x1234);
  // A start index of -1 searches the whole list. The match ignores case ("gamma" finds "Gamma")
  // but must cover the whole string ("Gam" does not).
  EXPECT_EQ(SendMessageW(cb, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"gamma")), 2);
  EXPECT_EQ(SendMessageW(cb, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"Gam")), CB_ERR);
  WCHAR buf[16];
  // The length excludes the terminator; "Beta" is 4.
  EXPECT_EQ(SendMessageW(cb, CB_GETLBTEXTLEN, 1, 0), 4);
  EXPECT_EQ(SendMessageW(cb, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buf)), 4);
  EXPECT_EQ(std::u16string(buf), u"Beta");
  EXPECT_EQ(SendMessageW(cb, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(buf)), CB_ERR);
  // Inserting at 0 shifts Beta from 1 to 2.
  SendMessageW(cb, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"Zero"));
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), 2) << "the selection moves with its item";
  // Index 2 is now the selected Beta.
  SendMessageW(cb, CB_DELETESTRING, 2, 0);
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), CB_ERR) << "deleting the selected item clears the selection";
  SendMessageW(cb, CB_SETCURSEL, 0, 0);
  // Index 7 is past the end; the call fails and also drops the current selection.
  EXPECT_EQ(SendMessageW(cb, CB_SETCURSEL, 7, 0), CB_ERR);
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), CB_ERR) << "an index out of range clears the selection";
  EXPECT_TRUE(Of(WM_COMMAND, CBN_SELCHANGE).empty()) << "selection by message is not notified";
}

TEST_F(ControlsTest, ComboBoxPickedFromItsDropDownList) {
  HWND cb = Make(WC_COMBOBOX, CBS_DROPDOWNLIST, RECT{10, 10, 150, 34}, 1002);
  for (const char16_t* s : {u"Alpha", u"Beta", u"Gamma"})
    SendMessageW(cb, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  // A tap on the closed box drops its list.
  Touch(Touch::Down, 50, 20);
  Touch(Touch::Up, 50, 20);
  ASSERT_TRUE(SendMessageW(cb, CB_GETDROPPEDSTATE, 0, 0));
  int rowH = static_cast<int>(SendMessageW(cb, CB_GETITEMHEIGHT, 0, 0));
  // The list is taken to begin one pixel below the box bottom at 34. One row down plus half a row
  // is the middle of the second item. With a 16-pixel row that is y = 59.
  int y = 34 + 1 + rowH + rowH / 2;  // the second row of the list below the box
  Touch(Touch::Down, 50, y);
  Touch(Touch::Up, 50, y);
  EXPECT_FALSE(SendMessageW(cb, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(Of(WM_COMMAND, CBN_SELCHANGE).size(), 1u);
  WCHAR text[16];
  // In a drop-down-list combo, the box text shows the picked item.
  GetWindowTextW(cb, text, 16);
  EXPECT_EQ(std::u16string(text), u"Beta");
}

TEST_F(ControlsTest, ComboBoxOfADialogKeepsItsInitData) {
  // The procedure returns 1 only for WM_INITDIALOG and 0 for everything else.
  static const DLGPROC proc = [](HWND, UINT m, WPARAM, LPARAM) -> INT_PTR { return m == WM_INITDIALOG; };
  HWND dlg = CreateDialogParamW(nullptr, MAKEINTRESOURCE(101), parent, proc, 0);
  ASSERT_NE(dlg, nullptr);
  HWND cb = GetDlgItem(dlg, 1002);
  ASSERT_NE(cb, nullptr);
  // The two items come from the template's init data for control 1002. None of them is selected.
  EXPECT_EQ(SendMessageW(cb, CB_GETCOUNT, 0, 0), 2);
  WCHAR buf[16];
  SendMessageW(cb, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(buf));
  EXPECT_EQ(std::u16string(buf), u"Beta");
  EXPECT_EQ(SendMessageW(cb, CB_GETCURSEL, 0, 0), CB_ERR);
  // Its template height (60 units) is the list's reach: the box is one row tall.
  RECT box{};
  GetWindowRect(cb, &box);
  const int rowHeight = static_cast<int>(SendMessageW(cb, CB_GETITEMHEIGHT, 0, 0));
  // The box is sized to one row plus 4 pixels, not to the template's height.
  EXPECT_EQ(box.bottom - box.top, rowHeight + 4);
  EXPECT_LT(box.bottom - box.top, 40);
  DestroyWindow(dlg);
}

// ---- Owner-data report list ------------------------------------------------------------

class ListTest : public ControlsTest {
 protected:
  HWND MakeList(DWORD extra = 0) {
    // Set before creation, so the WM_MEASUREITEM sent while the list is built gets 30.
    rowHeight = 30;
    // With no header the rows start at client y 0. The 200 x 120 client then shows rows of 30 at
    // 0, 30, 60 and 90.
    HWND lv = Make(WC_LISTVIEW, LVS_REPORT | LVS_OWNERDATA | LVS_OWNERDRAWFIXED | LVS_NOCOLUMNHEADER | extra,
                   RECT{0, 0, 200, 120}, 1017);
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH;
    col.pszText = const_cast<LPWSTR>(u"Song Name");
    col.cx = 150;
    SendMessageW(lv, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
    col.pszText = const_cast<LPWSTR>(u"Song PATH");
    // The second column has zero width.
    col.cx = 0;
    SendMessageW(lv, LVM_INSERTCOLUMNW, 1, reinterpret_cast<LPARAM>(&col));
    // wParam is the row count; with LVS_OWNERDATA the list holds only the count and asks the
    // parent for texts.
    SendMessageW(lv, LVM_SETITEMCOUNT, 10, 0);
    return lv;
  }
  std::u16string Text(HWND lv, int item, int sub, int cch = 64) {
    // The buffer is pre-filled with '#' so the check below shows that the control wrote its
    // terminator right after the returned length.
    std::u16string buf(static_cast<size_t>(cch), u'#');
    LVITEMW it{};
    it.iSubItem = sub;
    it.pszText = buf.data();
    it.cchTextMax = cch;
    int n = static_cast<int>(SendMessageW(lv, LVM_GETITEMTEXTW, item, reinterpret_cast<LPARAM>(&it)));
    EXPECT_EQ(buf[n], 0);
    return buf.substr(0, n);
  }
};

TEST_F(ListTest, OwnerDataTextsComeFromTheOwner) {
  HWND lv = MakeList();
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0), 10);
  // Builds "row R col S" with single-digit numbers and copies it with truncation into the
  // control's buffer.
  dispInfo = [](NMLVDISPINFOW* di) {
    if (!(di->item.mask & LVIF_TEXT)) return;
    std::u16string s = u"row " + std::u16string(1, u'0' + di->item.iItem) + u" col " +
                       std::u16string(1, u'0' + di->item.iSubItem);
    wcsncpy_s(di->item.pszText, static_cast<size_t>(di->item.cchTextMax), s.c_str(), _TRUNCATE);
  };
  // Row 3, column 1 is asked for once, and the text arrives unchanged.
  EXPECT_EQ(Text(lv, 3, 1), u"row 3 col 1");
  auto asks = Of(WM_NOTIFY, LVN_GETDISPINFOW);
  ASSERT_EQ(asks.size(), 1u);
  EXPECT_EQ(asks[0].item, 3);
  EXPECT_EQ(asks[0].state, 1u);
  // A 5-character buffer holds "row " plus the terminator.
  EXPECT_EQ(Text(lv, 3, 0, 5), u"row ") << "cut to the caller's buffer, terminator included";

  // An owner that writes nothing gives an empty text, one that points at its own text
  // is copied from there, and one that fills the buffer to the end is cut.
  dispInfo = [](NMLVDISPINFOW*) {};
  EXPECT_EQ(Text(lv, 1, 0), u"");
  static const char16_t kOwn[] = u"owner's own";
  // The owner redirects pszText to its own static string, and the control copies from there.
  dispInfo = [](NMLVDISPINFOW* di) { di->item.pszText = const_cast<LPWSTR>(kOwn); };
  EXPECT_EQ(Text(lv, 1, 0), u"owner's own");
  dispInfo = [](NMLVDISPINFOW* di) {
    for (int i = 0; i < di->item.cchTextMax; ++i) di->item.pszText[i] = u'x';
  };
  // The owner fills all 8 characters without a terminator; the control keeps 7 and terminates.
  EXPECT_EQ(Text(lv, 1, 0, 8), u"xxxxxxx");
  // Row 10 is one past the last of the 10 rows.
  EXPECT_EQ(Text(lv, 10, 0), u"") << "beyond the count";
}

TEST_F(ListTest, RowsHaveTheMeasuredHeightAndHitTestByIt) {
  HWND lv = MakeList();
  RECT rc{};
  rc.left = LVIR_BOUNDS;
  ASSERT_TRUE(SendMessageW(lv, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&rc)));
  // Row 1 spans 30 to 60 because rows are 30 high and there is no header.
  EXPECT_EQ(rc.top, 30);
  EXPECT_EQ(rc.bottom, 60);
  // 120 / 30 gives 4 full rows per page.
  EXPECT_EQ(SendMessageW(lv, LVM_GETCOUNTPERPAGE, 0, 0), 4);

  // y 29 and y 30 straddle the row 0 / row 1 border. (190, 95) is row 3 near the right edge. y 120
  // and x -1 lie outside the client. With top 6, y 119 is 6 + 119 / 30 = row 9.
  struct {
    int top;  // scrolled to this row first
    POINT pt;
    int item;
  } const cases[] = {
      {0, {10, 0}, 0},   {0, {10, 29}, 0},  {0, {10, 30}, 1},  {0, {190, 95}, 3},
      {0, {10, 120}, -1}, {0, {-1, 10}, -1}, {2, {10, 5}, 2},   {6, {10, 119}, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "top " << c.top << " at " << c.pt.x << "," << c.pt.y);
    int now = static_cast<int>(SendMessageW(lv, LVM_GETTOPINDEX, 0, 0));
    // In report view LVM_SCROLL takes pixels, so a difference in rows times 30 moves the top row.
    SendMessageW(lv, LVM_SCROLL, 0, (c.top - now) * 30);
    EXPECT_EQ(SendMessageW(lv, LVM_GETTOPINDEX, 0, 0), c.top);
    LVHITTESTINFO hit{};
    hit.pt = c.pt;
    EXPECT_EQ(SendMessageW(lv, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)), c.item);
    EXPECT_EQ(hit.iItem, c.item);
    EXPECT_EQ((hit.flags & LVHT_ONITEM) != 0, c.item >= 0);
  }
  // Scrolling past the start stops at row 0.
  SendMessageW(lv, LVM_SCROLL, 0, -1000);
  EXPECT_EQ(SendMessageW(lv, LVM_GETTOPINDEX, 0, 0), 0);
  // Showing row 9 with 4 rows per page puts row 6 at the top.
  SendMessageW(lv, LVM_ENSUREVISIBLE, 9, FALSE);
  EXPECT_EQ(SendMessageW(lv, LVM_GETTOPINDEX, 0, 0), 6);
}

TEST_F(ListTest, OwnerDrawsTheVisibleRows) {
  HWND lv = MakeList();
  // 60 pixels is two rows, so rows 2 to 5 fill the page.
  SendMessageW(lv, LVM_SCROLL, 0, 60);
  InvalidateRect(lv, nullptr, TRUE);
  UpdateWindow(lv);
  std::vector<int> rows;
  for (const auto& e : Of(WM_DRAWITEM, ODA_DRAWENTIRE)) {
    EXPECT_EQ(e.state >> 16, static_cast<UINT>(ODT_LISTVIEW));
    EXPECT_EQ(e.rc.bottom - e.rc.top, 30);
    rows.push_back(e.item);
  }
  EXPECT_EQ(rows, (std::vector<int>{2, 3, 4, 5}));
}

TEST_F(ListTest, SingleSelectionAndTaps) {
  HWND lv = MakeList(LVS_SINGLESEL);
  LVITEMW st{};
  st.stateMask = LVIS_SELECTED;
  st.state = LVIS_SELECTED;
  SendMessageW(lv, LVM_SETITEMSTATE, 2, reinterpret_cast<LPARAM>(&st));
  // With LVS_SINGLESEL, selecting row 5 deselects row 2. That yields three changes: 2 on, 2 off, 5
  // on.
  SendMessageW(lv, LVM_SETITEMSTATE, 5, reinterpret_cast<LPARAM>(&st));
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 5);
  EXPECT_EQ(SendMessageW(lv, LVM_GETITEMSTATE, 2, LVIS_SELECTED), 0);
  std::vector<std::pair<int, bool>> changes;
  for (const auto& e : Of(WM_NOTIFY, LVN_ITEMCHANGED)) changes.emplace_back(e.item, (e.state & LVIS_SELECTED) != 0);
  EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{2, true}, {2, false}, {5, true}}));

  heard.clear();
  // (20, 45) falls in row 1 (30 to 60).
  Touch(Touch::Down, 20, 45);
  Touch(Touch::Up, 20, 45);
  auto clicks = Of(WM_NOTIFY, NM_CLICK);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].item, 1);
  EXPECT_EQ(SendMessageW(lv, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 1);
}

TEST_F(ListTest, ColoursAreKept) {
  HWND lv = MakeList();
  struct {
    UINT set, get;
    COLORREF c;
  } const cases[] = {{LVM_SETTEXTCOLOR, LVM_GETTEXTCOLOR, 0x804000},
                     {LVM_SETTEXTBKCOLOR, LVM_GETTEXTBKCOLOR, 0xDEC4B0},
                     {LVM_SETBKCOLOR, LVM_GETBKCOLOR, 0xDEC4B1}};
  // Each setter must report success, and the matching getter must return the same value.
  for (const auto& c : cases) {
    EXPECT_TRUE(SendMessageW(lv, c.set, 0, static_cast<LPARAM>(c.c)));
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(lv, c.get, 0, 0)), c.c);
  }
}

}  // namespace
