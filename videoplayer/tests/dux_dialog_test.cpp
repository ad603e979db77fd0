// The main dialog in-process: which of the shell's messages it consumes and what each
// sets off, with the play page shown and hidden.
#include <gtest/gtest.h>

#include "dux_app.h"
#include "dux_in_process.h"
#include "dux_dlg.h"
#include "dux_messages.h"
#include "dux_resource.h"
#include "skin_page.h"
#include "testing/device_test.h"
#include "user/user.h"

namespace {

// Fixture for the main dialog: a popup named "Tessel" stands in as the shell's window, and DUX is
// started in-process on the same thread. A counter hooked to "control_back" lets each case see how
// many times the dialog fired that event.
class DuxDialogTest : public plat::testing::DeviceTest {
 protected:
  DuxDialogTest() : DeviceTest(true, "DUX") {}
  void SetUp() override {
    DeviceTest::SetUp();
    // The shell's window on this thread: what it is sent is journaled.
    shell_ = CreateWindowExW(0, u"STATIC", u"Tessel", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Journaling this window's messages is what lets ToShell count the acknowledgements the dialog
    // sends back.
    plat::user::SetJournalMessages(shell_, true);
    ASSERT_TRUE(dux_.Start());
    ASSERT_NE(g_pEventRouter, nullptr);
    // Each firing of "control_back" adds one to backs_. The cases below compare this count before
    // and after a message.
    g_pEventRouter->Register(u"control_back", 0, new CFunctionDelegate([this](DWORD, EventArg) { ++backs_; }));
  }
  void TearDown() override {
    // DUX is stopped while the shell window still exists; only then is that window destroyed.
    dux_.Stop();
    DestroyWindow(shell_);
    DeviceTest::TearDown();
  }

  // Counts journaled messages with this name addressed to the window titled "Tessel". The count
  // only grows across a test, so callers take differences.
  size_t ToShell(const std::string& name) {
    size_t n = 0;
    for (const auto& e : journal().Entries("msg"))
      if (e.Str("msg") == name && e.Str("to") == "Tessel") ++n;
    return n;
  }

  HWND shell_ = nullptr;
  duxtest::InProcessDux dux_;
  int backs_ = 0;
};

// Each case shows or hides the play page, passes one message through PreTranslateMessage, and
// checks three things: the return value, the rise in control_back firings, and the rise in
// acknowledgements. For example, "switching out during playback" is consumed, fires one back and
// sends no ack. Over the browser, the same message is not consumed.
TEST_F(DuxDialogTest, TheShellsMessagesAreConsumedAsThePlayPageAllows) {
  const struct {
    const char* what;
    const char16_t* message;  // registered name; nullptr: a plain WM_NULL
    WPARAM wParam;
    bool playShown;
    BOOL consumed;
    int backs;
    size_t acks;
  } cases[] = {
      {"switching out over the browser", TESSEL_DUX_SWITCHINGOUT, 0, false, FALSE, 0, 0},
      {"switching out during playback", TESSEL_DUX_SWITCHINGOUT, 0, true, TRUE, 1, 0},
      {"play command", TESSEL_COMMAND_APP, 1, false, TRUE, 1, 1},
      {"stop command", TESSEL_COMMAND_APP, 0, true, TRUE, 1, 1},
      {"unknown command", TESSEL_COMMAND_APP, 9, false, TRUE, 1, 1},
      {"skin change", TESSEL_SET_SKIN, 0, true, TRUE, 0, 0},
      {"the player's own acknowledgement", TESSEL_ACK_APP, 1, false, FALSE, 0, 0},
      {"no message", nullptr, 0, true, FALSE, 0, 0},
  };
  CWnd* play = dux_.app->Pages()[u"play"].get();
  ASSERT_NE(play, nullptr);
  for (const auto& c : cases) {
    play->ShowWindow(c.playShown ? SW_SHOW : SW_HIDE);
    int backsBefore = backs_;
    size_t acksBefore = ToShell("WM_TESSEL_ACK_APP");
    MSG msg{};
    msg.hwnd = dux_.dialog->m_hWnd;
    // A registered name is resolved to its session-wide message id, so it matches the id the
    // dialog compares against. A null name leaves message 0, WM_NULL.
    msg.message = c.message ? RegisterWindowMessageW(c.message) : 0;
    msg.wParam = c.wParam;
    EXPECT_EQ(dux_.dialog->PreTranslateMessage(&msg), c.consumed) << c.what;
    EXPECT_EQ(backs_ - backsBefore, c.backs) << c.what;
    EXPECT_EQ(ToShell("WM_TESSEL_ACK_APP") - acksBefore, c.acks) << c.what;
  }
}

// An event handed to the router before Cleanup must not run once the global router is gone. That
// holds whether the delivery comes from the queue or from a direct WM_FIRE_EVENT.
TEST_F(DuxDialogTest, FireEventsRunNothingOnceTheRouterIsGone) {
  int runs = 0;
  g_pEventRouter->Register(u"late", 3, new CFunctionDelegate([&runs](DWORD, EventArg) { ++runs; }));
  g_pEventRouter->Post(u"late", 0);
  Sleep(50);  // handed off: the worker waits for this thread
  dux_.app->Cleanup();
  // Cleanup has cleared the global router pointer.
  ASSERT_EQ(g_pEventRouter, nullptr);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  dux_.dialog->SendMessage(WM_FIRE_EVENT, 0x1234, 0);
  // The delegate ran neither from the pumped queue nor from the direct send.
  EXPECT_EQ(runs, 0);
}

}  // namespace
