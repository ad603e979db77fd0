// Message maps, reflection, subclassing and modal dialogs as MFC programs use them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mfc.h"
#include "testing/device_test.h"

namespace {

// Each handler appends one line here. SetUp points it at the fixture's calls_ and TearDown sets it
// back to null, so a handler must only run while a test is in progress.
std::vector<std::string>* g_calls = nullptr;  // reset by each test
void Call(const std::string& s) { g_calls->push_back(s); }

// ON_REGISTERED_MESSAGE refers to this variable rather than copying a number, so the value that
// SetUp assigns is the one the map matches against when a message arrives.
UINT g_wmPing = 0;

// A window whose handlers each log their name and the arguments the message map unpacked. The
// handlers that return an LRESULT give distinct values, so a test can see that the map passed the
// handler's result back to SendMessage.
class CProbe : public CWnd {
 public:
  afx_msg void OnPaint() {
    CPaintDC dc(m_hWnd);
    Call("paint");
  }
  afx_msg void OnTimer(UINT_PTR id) { Call("timer " + std::to_string(id)); }
  // The point comes from the low and high words of lParam, read as signed, so MAKELPARAM(-3, 40)
  // arrives here as -3,40.
  afx_msg void OnLButtonDown(UINT flags, CPoint p) {
    Call("down " + std::to_string(flags) + " " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  afx_msg void OnKeyDown(UINT ch, UINT rep, UINT flags) {
    Call("key " + std::to_string(ch) + " " + std::to_string(rep) + " " + std::to_string(flags));
  }
  afx_msg void OnSize(UINT type, int cx, int cy) {
    Call("size " + std::to_string(type) + " " + std::to_string(cx) + "x" + std::to_string(cy));
  }
  afx_msg LRESULT OnUser(WPARAM w, LPARAM l) {
    Call("user " + std::to_string(w) + " " + std::to_string(l));
    return 42;
  }
  afx_msg LRESULT OnPing(WPARAM w, LPARAM) {
    Call("ping " + std::to_string(w));
    return 7;
  }
  // bar is non-null only when the sender is a scroll bar. The test sends a button handle and
  // expects "other".
  afx_msg void OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
    Call("vscroll " + std::to_string(code) + " " + std::to_string(pos) + (bar ? " bar" : " other"));
  }
  // Reached through ON_BN_CLICKED(11), which needs a WM_COMMAND whose low word is 11 and whose
  // high word is BN_CLICKED.
  afx_msg void OnClicked() { Call("clicked 11"); }
  // Gets the command id from ON_COMMAND_RANGE(20, 29). Id 23 lands here; id 30 falls outside the
  // range and reaches no handler.
  afx_msg void OnRange(UINT id) { Call("range " + std::to_string(id)); }
  // ON_NOTIFY passes the header at the start of the sender's structure. Casting it back is valid
  // only because the test sends an NMUPDOWN, whose first member is that header. Writing *result
  // makes SendMessage return 1.
  afx_msg void OnDelta(NMHDR* hdr, LRESULT* result) {
    auto* ud = reinterpret_cast<NMUPDOWN*>(hdr);
    Call("delta " + std::to_string(hdr->idFrom) + " " + std::to_string(ud->iDelta));
    *result = 1;
  }
  // type is the CTLCOLOR code that the map derives from the message: 6 for WM_CTLCOLORSTATIC and 3
  // for WM_CTLCOLORBTN. The fixed brush value lets the test check that the map returns the
  // handler's brush as the result.
  afx_msg HBRUSH OnCtlColor(CDC*, CWnd*, UINT type) {
    Call("ctlcolor " + std::to_string(type));
    return reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(0x77));
  }
  DECLARE_MESSAGE_MAP()
};

// Only the messages listed here reach CProbe's handlers. Any other message goes to CWnd's default
// handling, which records nothing.
BEGIN_MESSAGE_MAP(CProbe, CWnd)
  ON_WM_TIMER()
  ON_WM_LBUTTONDOWN()
  ON_WM_KEYDOWN()
  ON_WM_SIZE()
  ON_WM_CTLCOLOR()
  ON_WM_VSCROLL()
  ON_MESSAGE(WM_USER + 5, &CProbe::OnUser)
  ON_REGISTERED_MESSAGE(g_wmPing, &CProbe::OnPing)
  ON_BN_CLICKED(11, &CProbe::OnClicked)
  ON_COMMAND_RANGE(20, 29, &CProbe::OnRange)
  ON_NOTIFY(UDN_DELTAPOS, 31, &CProbe::OnDelta)
END_MESSAGE_MAP()

class MfcWindowTest : public plat::testing::DeviceTest {
 protected:
  // g_calls and g_wmPing are both set before any window exists, so a handler can record from the
  // very first message.
  void SetUp() override {
    DeviceTest::SetUp();
    g_calls = &calls_;
    // Registering the same name again in a later test gives the same number, so the message map
    // stays consistent across tests.
    g_wmPing = ::RegisterWindowMessageW(u"NAV_TEST_PING");
  }
  // The global is cleared before the base fixture tears down, so no handler can write into calls_
  // after the fixture has gone.
  void TearDown() override {
    g_calls = nullptr;
    DeviceTest::TearDown();
  }
  std::vector<std::string> calls_;
};

TEST_F(MfcWindowTest, MessageMapCallsTheHandlerWithUnpackedArguments) {
  CProbe w;
  // CreateEx attaches the new HWND to w; the next line checks this through the permanent window
  // map.
  ASSERT_TRUE(w.CreateEx(0, nullptr, u"probe", WS_POPUP, 0, 0, 100, 50, nullptr, nullptr));
  ASSERT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);
  // A real child window, created with id 11, serves as the sender for the control-color, scroll
  // and notify cases; its id is later set to 31.
  HWND child = ::CreateWindowExW(0, u"BUTTON", u"b", WS_CHILD, 0, 0, 10, 10, w.m_hWnd,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(11)), nullptr, nullptr);
  ASSERT_NE(child, nullptr);
  // The up-down notification is sent by pointer in lParam. idFrom 31 and code UDN_DELTAPOS match
  // ON_NOTIFY(UDN_DELTAPOS, 31).
  NMUPDOWN ud{};
  ud.hdr.hwndFrom = child;
  ud.hdr.idFrom = 31;
  ud.hdr.code = UDN_DELTAPOS;
  ud.iDelta = -1;
  ::SetWindowLongW(child, GWL_ID, 31);  // the notification names the control by its id

  // Each row is one message to send, the single log line it must produce, and the value
  // SendMessage must return.
  struct Case {
    UINT msg;
    WPARAM w;
    LPARAM l;
    const char* expect;  // nullptr: not handled by the map
    // The result is 1 where the map consumed a WM_COMMAND or WM_NOTIFY; otherwise it is the
    // handler's own return value.
    LRESULT result;
  };
  // Worked example: WM_KEYDOWN with wParam VK_UP (38) and lParam MAKELPARAM(2, 0x48) yields repeat
  // count 2 from the low word and flags 72 from the high word, giving "key 38 2 72".
  const Case cases[] = {
      {WM_TIMER, 9, 0, "timer 9", 0},
      {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-3, 40), "down 1 -3,40", 0},
      {WM_KEYDOWN, VK_UP, MAKELPARAM(2, 0x48), "key 38 2 72", 0},
      {WM_SIZE, SIZE_RESTORED, MAKELPARAM(100, 50), "size 0 100x50", 0},
      {WM_USER + 5, 3, 4, "user 3 4", 42},
      {g_wmPing, 8, 0, "ping 8", 7},
      {WM_COMMAND, MAKEWPARAM(11, BN_CLICKED), 0, "clicked 11", 1},
      {WM_COMMAND, MAKEWPARAM(23, 0), 0, "range 23", 1},
      {WM_COMMAND, MAKEWPARAM(30, 0), 0, nullptr, 0},
      {WM_NOTIFY, 31, reinterpret_cast<LPARAM>(&ud), "delta 31 -1", 1},
      {WM_CTLCOLORSTATIC, 0, reinterpret_cast<LPARAM>(child), "ctlcolor 6", 0x77},
      {WM_CTLCOLORBTN, 0, reinterpret_cast<LPARAM>(child), "ctlcolor 3", 0x77},
      // An up-down control (or any sender that is not a scroll bar) is not passed as one.
      {WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 7), reinterpret_cast<LPARAM>(child), "vscroll 4 7 other", 0},
  };
  // The log is emptied before each message, so exactly one line is expected for each handled case.
  for (const auto& c : cases) {
    calls_.clear();
    // SendMessage runs the window procedure synchronously, so the handler has already recorded its
    // line when the call returns.
    LRESULT r = ::SendMessageW(w.m_hWnd, c.msg, c.w, c.l);
    if (c.expect) {
      // The hex message number in the failure output identifies which case ran no handler or more
      // than one.
      ASSERT_EQ(calls_.size(), 1u) << "message 0x" << std::hex << c.msg;
      EXPECT_EQ(calls_[0], c.expect);
      EXPECT_EQ(r, c.result) << c.expect;
    } else {
      EXPECT_TRUE(calls_.empty());
    }
  }
  // DestroyWindow also detaches the CWnd, which leaves m_hWnd null.
  w.DestroyWindow();
  EXPECT_EQ(w.m_hWnd, nullptr);
}

// PreSubclassWindow runs when DDX_Control attaches the dialog's button. It switches the button to
// owner-draw, so the dialog's WM_DRAWITEM for id 11 is handed to this object's DrawItem.
class COwnerButton : public CButton {
 public:
  void PreSubclassWindow() override {
    CButton::PreSubclassWindow();
    Call("presubclass");
    ModifyStyle(0, BS_OWNERDRAW);
  }
  void DrawItem(LPDRAWITEMSTRUCT dis) override { Call("drawitem " + std::to_string(dis->CtlID)); }
  // Default() passes the message on to the button's previous window procedure, so the normal
  // button behaviour still takes place.
  afx_msg void OnLButtonUp(UINT, CPoint p) {
    Call("button up " + std::to_string(p.x));
    Default();
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(COwnerButton, CButton)
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

// A dialog template in memory: a popup with one push button (id 11).
struct Template {
  // The template is stored as 16-bit words. get() points into this vector, so the Template must
  // outlive every dialog built from it and must not grow after that.
  std::vector<WORD> words;
  // The words follow DLGTEMPLATE: style, extended style, item count, x, y, cx and cy, then menu,
  // class and title (0 means none). Because DS_SETFONT is set, a point size and a face name
  // follow.
  Template(bool withButton = true) {
    auto dword = [&](DWORD d) {
      words.push_back(LOWORD(d));
      words.push_back(HIWORD(d));
    };
    dword(WS_POPUP | DS_SETFONT);
    dword(0);
    // Passing false gives zero items, so there is no control 11 for DDX_Control to find.
    words.push_back(withButton ? 1 : 0);
    // Sets x=0, y=0, cx=100 and cy=100, in dialog units.
    for (int i = 0; i < 4; ++i) words.push_back(i < 2 ? 0 : 100);
    words.push_back(0);  // menu
    words.push_back(0);  // class
    words.push_back(0);  // title
    words.push_back(8);  // font size
    for (char16_t c : std::u16string(u"System")) words.push_back(c);
    words.push_back(0);
    if (withButton) {
      // An item template must start on a DWORD boundary. Here the header is 20 words (40 bytes),
      // so no padding word is added.
      if (words.size() % 2) words.push_back(0);  // DWORD alignment
      dword(WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON);
      dword(0);
      // The button sits at x 5, y 5 and is 40 by 14 units, followed by id 11. That id is the one
      // DDX_Control and DrawItem use.
      words.push_back(5);
      words.push_back(5);
      words.push_back(40);
      words.push_back(14);
      words.push_back(11);
      // 0xFFFF followed by an ordinal names a predefined window class instead of a class-name
      // string.
      words.push_back(0xFFFF);
      words.push_back(0x0080);  // BUTTON
      for (char16_t c : std::u16string(u"OK")) words.push_back(c);
      words.push_back(0);
      words.push_back(0);  // creation data
    }
  }
  LPCDLGTEMPLATE get() const { return reinterpret_cast<LPCDLGTEMPLATE>(words.data()); }
};

class CTestApp : public CWinApp {};

// A test dialog built from an in-memory template. Its PreTranslateMessage ends the dialog on
// WM_APP+8 or WM_APP+9, and before ending on WM_APP+9 it first reflects a draw request and
// optionally runs a nested modal dialog.
class CProbeDlg : public CDialog {
 public:
  // InitModalIndirect keeps the template pointer, so t must stay alive until DoModal returns.
  CProbeDlg(const Template& t, CWnd* parent = nullptr) { InitModalIndirect(t.get(), parent); }
  COwnerButton m_button;
  // endWith is the value this dialog passes to EndDialog, and it becomes the return value of
  // DoModal.
  int endWith = IDOK;
  // When set, seen records every message at or above WM_APP that passes through the modal loop,
  // whichever window it targets.
  std::vector<UINT>* seen = nullptr;
  // The dialog that is run modally from inside this dialog's handling of WM_APP+9.
  CProbeDlg* nested = nullptr;
  INT_PTR nestedResult = 0;
  // When true, OnInitDialog posts WM_APP+8 to this dialog, so the dialog ends as soon as its own
  // loop runs.
  bool endItselfOnStart = false;

  // DDX_Control attaches m_button to control 11 during the UpdateData call that
  // CDialog::OnInitDialog makes. When the template has no such control, DoModal returns -1.
  void DoDataExchange(CDataExchange* dx) override {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, 11, m_button);
  }
  BOOL OnInitDialog() override {
    // The base call comes first because it runs DoDataExchange, which is why "presubclass" is
    // logged before "init".
    CDialog::OnInitDialog();
    Call("init");
    // The message is posted, not sent, so it reaches PreTranslateMessage only once this dialog's
    // own modal loop is pumping.
    if (endItselfOnStart) PostMessage(WM_APP + 8);
    return TRUE;
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    // Thread messages with no hwnd are recorded too; the nesting test expects WM_APP+2 among them.
    if (seen && msg->message >= WM_APP) seen->push_back(msg->message);
    // The hwnd check makes each dialog react only to the WM_APP+8 it posted to itself.
    if (msg->message == WM_APP + 8 && msg->hwnd == m_hWnd) {
      EndDialog(endWith);
      return TRUE;
    }
    // WM_APP+9 is posted to an unrelated window, so any dialog whose loop sees it reacts to it,
    // and no hwnd check is made.
    if (msg->message == WM_APP + 9) {
      // An owner-drawn control's WM_DRAWITEM to the dialog reaches the control's DrawItem.
      DRAWITEMSTRUCT dis{};
      dis.CtlType = ODT_BUTTON;
      dis.CtlID = 11;
      dis.hwndItem = m_button.m_hWnd;
      // The nested DoModal starts a second modal loop inside this PreTranslateMessage; this dialog
      // ends only after that loop has finished.
      SendMessage(WM_DRAWITEM, 11, reinterpret_cast<LPARAM>(&dis));
      if (nested) nestedResult = nested->DoModal();
      EndDialog(endWith);
      return TRUE;
    }
    return CDialog::PreTranslateMessage(msg);
  }
  // OnOK only logs and does not call the base class, so an IDOK command does not end the dialog.
  // Only the EndDialog calls in PreTranslateMessage end it.
  void OnOK() override { Call("ok"); }
};

TEST_F(MfcWindowTest, DdxControlSubclassesAndReflectsDrawItem) {
  Template t;
  CProbeDlg dlg(t);
  // A separate window receives WM_APP+9, so the message reaches the dialog only through its modal
  // loop's PreTranslateMessage.
  HWND other = ::CreateWindowExW(0, u"STATIC", u"x", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  ::PostMessageW(other, WM_APP + 9, 0, 0);
  CTestApp app;
  app.m_pMainWnd = &dlg;
  // DoModal returns IDOK because endWith keeps its default value.
  EXPECT_EQ(dlg.DoModal(), IDOK);
  ASSERT_GE(calls_.size(), 2u);
  EXPECT_EQ(calls_[0], "presubclass");  // DDX_Control in OnInitDialog's UpdateData
  EXPECT_EQ(calls_[1], "init");
  ASSERT_GE(calls_.size(), 3u);
  EXPECT_EQ(calls_[2], "drawitem 11");
  // After DoModal returns, the dialog window has been destroyed and m_button no longer holds a
  // handle.
  EXPECT_TRUE(dlg.m_button.GetSafeHwnd() == nullptr);
  EXPECT_EQ(dlg.m_button.m_hWnd, nullptr);  // detached when the dialog went
  ::DestroyWindow(other);
}

TEST_F(MfcWindowTest, ModalLoopShowsEveryPostedMessageToTheMainDialogAndNests) {
  Template t;
  CTestApp app;
  // inner is owned by outer; outer runs it from its WM_APP+9 handling.
  CProbeDlg outer(t), inner(t, &outer);
  std::vector<UINT> seen;
  outer.seen = &seen;
  outer.nested = &inner;
  outer.endWith = 5;
  inner.endWith = 9;
  // inner posts WM_APP+8 to itself from OnInitDialog and ends with 9, which outer stores in
  // nestedResult before ending with 5.
  inner.endItselfOnStart = true;
  app.m_pMainWnd = &outer;
  HWND other = ::CreateWindowExW(0, u"STATIC", u"x", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, nullptr, nullptr);
  ::PostMessageW(other, WM_APP + 1, 0, 0);         // another window
  ::PostThreadMessageW(::GetCurrentThreadId(), WM_APP + 2, 0, 0);  // the thread itself
  ::PostMessageW(other, WM_APP + 9, 0, 0);         // opens the inner dialog, then ends
  // The inner dialog ends itself from its own loop; then the outer one ends.
  EXPECT_EQ(outer.DoModal(), 5);
  EXPECT_EQ(outer.nestedResult, 9);
  // The seen messages arrive in the order they were posted: first the one for another window, then
  // the thread message, then WM_APP+9.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], WM_APP + 1u);
  EXPECT_EQ(seen[1], WM_APP + 2u);
  EXPECT_EQ(seen[2], WM_APP + 9u);
  ::DestroyWindow(other);
}

TEST_F(MfcWindowTest, MissingControlMakesDoModalFailCleanly) {
  Template noButton(false);
  CTestApp app;
  CProbeDlg dlg(noButton);
  // Because control 11 is missing from the template, DoModal reports -1 and leaves no window
  // attached to the dialog.
  EXPECT_EQ(dlg.DoModal(), -1);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
}

TEST_F(MfcWindowTest, AppNameIsTheProgramNameAndCaptionsMessageBoxes) {
  CTestApp app;
  EXPECT_EQ(std::u16string(AfxGetAppName()), u"test");
  // The queued answer is what the next message box returns, so AfxMessageBox returns IDNO without
  // waiting for input. The journal then records the box's caption and text.
  plat::user::QueueMessageBoxAnswer(IDNO);
  EXPECT_EQ(AfxMessageBox(u"Sure?", MB_YESNO), IDNO);
  auto boxes = journal().Entries("msgbox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Str("caption"), "test");
  EXPECT_EQ(boxes[0].Str("text"), "Sure?");
}

}  // namespace
