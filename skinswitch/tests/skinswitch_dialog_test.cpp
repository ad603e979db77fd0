// The skin switch's dialog on virtual time, with a window titled "DUX" in the same
// process standing in for the video player: it records each message it receives, when,
// and the skin id the registry held at that moment.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "skin_package.h"
#include "skin_package.h"
#include "skinswitch_dlg.h"
#include "skinswitch_resource.h"
#include "testing/device_test.h"
#include "testing/message_loop.h"
#include "user/input.h"
#include "user/user.h"

namespace {

const WCHAR kKey[] = u"Software\\DUX";
const WCHAR kValue[] = u"CurrentSkinID";
const DWORD kMissing = 0xDEADBEEF;

struct Received {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  DWORD at;      // tick count
  DWORD skinId;  // the registry's value when it arrived
};
std::vector<Received>* gReceived = nullptr;

LRESULT CALLBACK PlayerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Only registered window messages (0xC000 and up) are recorded, so the window's own creation and
  // paint traffic stays out and only the set-skin posts count.
  if (m >= 0xC000 && gReceived) gReceived->push_back({m, w, l, GetTickCount(), ReadHkcuDword(kKey, kValue, kMissing)});
  return DefWindowProcW(h, m, w, l);
}

// Interval box items "10s", "5s", "1s", "0.5s"; count box "100000", "1000", "100", "10".
const int kHalfSecond = 3;
const int kTen = 3;

class SkinSwitchDialog : public plat::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    gReceived = &received;
    // The values live in a function-local static that outlives each test, so a previous test's
    // count, interval or player handle would otherwise carry over.
    SkinSwitchProgramValues() = SkinSwitchValues();
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlayerProc;
    wc.lpszClassName = u"FakePlayer";
    ASSERT_NE(RegisterClassW(&wc), 0);
    setSkin = RegisterWindowMessageW(u"WM_TESSEL_SET_SKIN");
    app = std::make_unique<CWinApp>(u"skinswitch");
    dialog = std::make_unique<CSkinSwitchDlg>();
    app->m_pMainWnd = dialog.get();
    // Created modeless so the test drives the message loop itself through Run.
    ASSERT_TRUE(dialog->Create(IDD_SKINSWITCH_DIALOG));
    dialog->ShowWindow(SW_SHOW);  // modal, the program shows it
    Run(0);
  }
  // The window goes before the object, and m_pMainWnd is cleared before the dialog object is freed
  // so the app never points at a deleted window.
  void TearDown() override {
    if (dialog && dialog->m_hWnd) dialog->DestroyWindow();
    if (player) DestroyWindow(player);
    if (app) app->m_pMainWnd = nullptr;
    dialog.reset();
    app.reset();
    gReceived = nullptr;
    DeviceTest::TearDown();
  }

  void StartPlayer() {
    // The title matches the FindWindowW lookup in the dialog's timer, which is what lets the
    // dialog start stepping.
    player = CreateWindowExW(0, u"FakePlayer", u"DUX", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(player, nullptr);
  }
  void Run(DWORD ms) { plat::testing::RunMessages(ms); }
  HWND Item(int id) const { return GetDlgItem(dialog->m_hWnd, id); }
  // A tap in the middle of a control, as a person presses it.
  void Tap(int id) {
    RECT r{};
    GetWindowRect(Item(id), &r);
    int x = (r.left + r.right) / 2, y = r.top + 6;
    plat::user::InjectTouch(plat::user::Touch::Down, x, y);
    plat::user::InjectTouch(plat::user::Touch::Up, x, y);
    Run(0);
  }
  void Choose(int interval, int count) {
    // CB_SETCURSEL sends no notification; the choice is only read when Start runs and calls
    // GetCurSel.
    SendMessageW(Item(IDC_INTERVAL), CB_SETCURSEL, interval, 0);
    SendMessageW(Item(IDC_COUNT), CB_SETCURSEL, count, 0);
  }
  void Press(int id) {
    // A WM_COMMAND sent straight to the dialog reaches OnStart even while the button is disabled,
    // unlike Tap.
    SendMessageW(dialog->m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
    Run(0);
  }
  std::u16string Text(HWND h) const {
    WCHAR buffer[64] = {};
    GetWindowTextW(h, buffer, 64);
    return buffer;
  }
  bool StartEnabled() const { return IsWindowEnabled(Item(IDC_START)) != FALSE; }
  static void SetSkinId(DWORD id) { WriteHkcuDword(kKey, kValue, id); }
  static DWORD SkinId() { return ReadHkcuDword(kKey, kValue, kMissing); }
  static DWORD SkinIdType() {
    HKEY key = nullptr;
    DWORD type = 0;
    // 0 stands for a missing key; a missing value also leaves the type at 0.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return 0;
    RegQueryValueExW(key, kValue, nullptr, &type, nullptr, nullptr);
    RegCloseKey(key);
    return type;
  }
  std::vector<DWORD> ReceivedIds() const {
    std::vector<DWORD> ids;
    for (const Received& r : received) ids.push_back(r.skinId);
    return ids;
  }

  std::vector<Received> received;
  UINT setSkin = 0;
  HWND player = nullptr;
  std::unique_ptr<CWinApp> app;
  std::unique_ptr<CSkinSwitchDlg> dialog;
};

TEST_F(SkinSwitchDialog, OpensOnFiveSecondsAndAHundredThousandWithStartEnabled) {
  EXPECT_EQ(Text(dialog->m_hWnd), u"skinswitch");
  EXPECT_EQ(Text(Item(IDC_INTERVAL)), u"5s");
  EXPECT_EQ(Text(Item(IDC_COUNT)), u"100000");
  EXPECT_TRUE(StartEnabled());
  // The items come from the dialog's init data, in order.
  const std::vector<std::u16string> intervals{u"10s", u"5s", u"1s", u"0.5s"}, counts{u"100000", u"1000", u"100", u"10"};
  for (auto [id, items] : {std::pair{IDC_INTERVAL, intervals}, std::pair{IDC_COUNT, counts}}) {
    ASSERT_EQ(SendMessageW(Item(id), CB_GETCOUNT, 0, 0), 4);
    for (int i = 0; i < 4; ++i) {
      WCHAR text[16] = {};
      SendMessageW(Item(id), CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      EXPECT_EQ(std::u16string(text), items[i]) << id << " item " << i;
    }
  }
}

// One step on the default "5s": the first tick comes 5 s after Start.
TEST_F(SkinSwitchDialog, OneStepWritesTheNextIdAsADwordAndPostsOnce) {
  struct Case {
    const char* what;
    bool key;
    bool value;
    DWORD before;
    DWORD after;
  };
  // 11 + 1 = 12 is past the last id, so it becomes 0; 0xFFFFFFFF + 1 overflows to 0 in the DWORD,
  // which is not past 11 and is kept.
  const Case cases[] = {
      {"the last id wraps", true, true, 11, 0},       {"an id out of range wraps", true, true, 0xFFFFFFFF, 0},
      {"a middle id steps", true, true, 4, 5},        {"the first id steps", true, true, 0, 1},
      {"a missing value is made", true, false, 0, 1}, {"a missing key is made", false, false, 0, 1},
  };
  StartPlayer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from an empty key; only the first and last steps below set it up.
    RegDeleteKeyW(HKEY_CURRENT_USER, kKey);
    if (c.key && c.value)
      SetSkinId(c.before);
    else if (c.key) {
      // The key exists but holds only another value, so CurrentSkinID is missing.
      WriteHkcuDword(kKey, u"Other", 7);
    }
    received.clear();
    Press(IDC_START);
    // The box still says "5s", so the first tick comes at 5000 ms, past the one-second quiet
    // start, and makes exactly one step before Stop.
    Run(5000);
    Press(IDC_STOP);
    EXPECT_EQ(SkinId(), c.after);
    EXPECT_EQ(SkinIdType(), static_cast<DWORD>(REG_DWORD));
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].msg, setSkin);
    EXPECT_EQ(received[0].wParam, 0u);
    EXPECT_EQ(received[0].lParam, 0);
  }
}

// At 0.5 s the tick at 500 ms falls inside the quiet second, so steps come at 1000, 1500, and so
// on up to 5500 ms; the tick at 6000 ms finds the count at zero and stops.
TEST_F(SkinSwitchDialog, HalfSecondTimesTenStepsTenTimesThenEnds) {
  StartPlayer();
  SetSkinId(3);
  Choose(kHalfSecond, kTen);
  Press(IDC_START);
  const DWORD start = GetTickCount();
  EXPECT_FALSE(StartEnabled());
  Run(8000);
  ASSERT_EQ(received.size(), 10u);
  // From 3 the ids run up to 11, then wrap to 0 and 1.
  EXPECT_EQ(ReceivedIds(), (std::vector<DWORD>{4, 5, 6, 7, 8, 9, 10, 11, 0, 1}));
  EXPECT_GE(received[0].at - start, 1000u);
  EXPECT_LE(received[0].at - start, 1100u);
  for (size_t i = 1; i < received.size(); ++i) {
    EXPECT_GE(received[i].at - received[i - 1].at, 450u) << i;
    EXPECT_LE(received[i].at - received[i - 1].at, 550u) << i;
  }
  for (const Received& r : received) EXPECT_TRUE(r.msg == setSkin && r.wParam == 0 && r.lParam == 0);
  EXPECT_TRUE(StartEnabled());
  // The timer is gone after the stop, so three more seconds bring nothing.
  Run(3000);
  EXPECT_EQ(received.size(), 10u);
  EXPECT_EQ(SkinId(), 1u);
}

// Without the player each tick returns before touching the count, so all ten steps are still left
// when it appears, and they finish inside the six seconds.
TEST_F(SkinSwitchDialog, WaitsForThePlayerWithoutUsingUpTheCount) {
  SetSkinId(0);
  Choose(kHalfSecond, kTen);
  Press(IDC_START);
  Run(5000);
  EXPECT_EQ(SkinId(), 0u);
  EXPECT_FALSE(StartEnabled());
  StartPlayer();
  Run(6000);
  EXPECT_EQ(ReceivedIds(), (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_TRUE(StartEnabled());
}

TEST_F(SkinSwitchDialog, StopKeepsTheRestAndTheNextStartCountsAgain) {
  StartPlayer();
  SetSkinId(0);
  Choose(kHalfSecond, kTen);
  Press(IDC_START);
  while (received.size() < 3) Run(10);
  Press(IDC_STOP);
  EXPECT_TRUE(StartEnabled());
  // Ten chosen minus three made gives seven.
  EXPECT_EQ(SkinSwitchProgramValues().remaining, 7u);
  Run(3000);
  EXPECT_EQ(received.size(), 3u);
  // Start again: the boxes still say "0.5s" and "10".
  Press(IDC_START);
  Run(8000);
  EXPECT_EQ(received.size(), 13u);
  // Thirteen steps from 0 pass 11 once: 13 mod 12 gives 1.
  EXPECT_EQ(SkinId(), 1u);  // 13 steps from 0
  EXPECT_TRUE(StartEnabled());
}

// A Start command while cycling (the button is disabled, but the command may come from
// elsewhere) restarts with the new choices; the count is set, not added.
TEST_F(SkinSwitchDialog, StartWhileCyclingRestartsWithTheNewChoices) {
  StartPlayer();
  SetSkinId(0);
  Choose(kHalfSecond, kTen);
  Press(IDC_START);
  while (received.size() < 3) Run(10);
  // Index 2 of the interval box is "1s".
  const int kOneSecond = 2;
  Choose(kOneSecond, kTen);
  // SetTimer with the same id replaces the running timer and the start tick is reset, so the first
  // step after it comes one second later, not inside a quiet second.
  Press(IDC_START);
  Run(15000);
  ASSERT_EQ(received.size(), 13u);
  // The gap before the fourth post spans the restart, so exact one-second spacing is checked only
  // from the fifth post on.
  for (size_t i = 4; i < received.size(); ++i) EXPECT_EQ(received[i].at - received[i - 1].at, 1000u) << i;
  EXPECT_TRUE(StartEnabled());
}

// Taps go through injected touch input, so here the buttons' enabled state decides what is
// pressed; no player runs, so nothing is posted.
TEST_F(SkinSwitchDialog, AStartTapDisablesItAndAStopTapEnablesIt) {
  Tap(IDC_START);
  EXPECT_FALSE(StartEnabled());
  Tap(IDC_STOP);
  EXPECT_TRUE(StartEnabled());
}

}  // namespace
