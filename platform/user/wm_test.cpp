// Windows, message order, timers, cross-thread sends, input routing and painting.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>

#include "gdi/screen.h"
#include "kernel/sched.h"
#include "user/wm_test_util.h"

using namespace wmtest;
using plat::user::InjectKey;
using plat::user::InjectTouch;
using plat::user::PumpMessages;
using plat::user::Touch;

namespace {

// Each window is painted in a distinct colour so that a screen pixel shows which window drew it.
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGrey = RGB(128, 128, 128);

using Messages = WmTest;

// GetMessage's documented order: sent, posted, input, WM_PAINT, then WM_TIMER.
TEST_F(Messages, RetrievalOrderIsPostedInputPaintTimer) {
  HWND w = Top({0, 0, 100, 100}, kRed);
  // Drains the creation and first-paint messages so that the invalidation below is the only paint
  // left to retrieve.
  PumpMessages();
  SetTimer(w, 7, 10, nullptr);
  // The 20 ms sleep exceeds the 10 ms interval, so the timer is due before anything is retrieved.
  Sleep(20);  // the timer is due
  InvalidateRect(w, nullptr, TRUE);
  InjectTouch(Touch::Down, 10, 10);
  PostMessageW(w, WM_USER + 1, 0, 0);
  Clear();
  PumpMessages();
  std::vector<UINT> order;
  for (const Seen& s : seen) order.push_back(s.msg);
  // The items were queued as timer, paint, input and posted message, but retrieval must reverse
  // that to posted, input, paint, timer.
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_LBUTTONDOWN, WM_PAINT, WM_TIMER}));
}

TEST_F(Messages, WmQuitEndsGetMessageAfterPostedMessages) {
  HWND w = Top({0, 0, 10, 10}, kRed);
  // WM_QUIT is posted before the user message, yet the user message must still come out first.
  PostQuitMessage(3);
  PostMessageW(w, WM_USER + 2, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
  while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);  // paint etc. wait behind WM_QUIT
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  // The exit code given to PostQuitMessage arrives in wParam.
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(Messages, TimersFireAtTheirDeviceTimesAndDoNotPileUp) {
  HWND w = Top({0, 0, 10, 10}, kRed);
  PumpMessages();
  std::uint64_t start = plat::NowMs();
  SetTimer(w, 1, 1500, nullptr);
  std::vector<std::uint64_t> at;
  MSG m;
  while (at.size() < 3 && GetMessageW(&m, nullptr, 0, 0))
    if (m.message == WM_TIMER) at.push_back(plat::NowMs() - start);
  // Times are compared exactly, so the timer is expected at each multiple of 1500 ms from
  // SetTimer.
  EXPECT_EQ(at, (std::vector<std::uint64_t>{1500, 3000, 4500}));

  // Busy for five intervals: one WM_TIMER, then the next an interval after it.
  Sleep(7500);
  Clear();
  PumpMessages();
  // Five intervals passed while nothing was retrieved, yet only one WM_TIMER is pending.
  EXPECT_EQ(Of(WM_TIMER).size(), 1u);
  std::uint64_t t0 = plat::NowMs();
  ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  // The next timer comes a full interval after the pending one was retrieved, not at the old
  // schedule.
  EXPECT_EQ(plat::NowMs() - t0, 1500u);
  EXPECT_TRUE(KillTimer(w, 1));
  // The second kill fails because the timer no longer exists.
  EXPECT_FALSE(KillTimer(w, 1));
}

// A thread's own window answers sends directly; a window of another thread answers when
// its thread retrieves messages, and the blocked sender still answers sends to it.
struct CrossThread {
  HWND uiWindow = nullptr;
  std::atomic<HWND> workerWindow{nullptr};
  std::vector<std::string> events;  // written under the message protocol's ordering
  // The worker's SendMessageW result, expected to be 43: the worker's answer of 42 plus one.
  LRESULT workerResult = 0;
};
CrossThread* gCross = nullptr;

LRESULT CALLBACK UiProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Runs on the UI thread while the worker is blocked in its send, and sends back to the worker's
  // window, whose handle arrives in wParam.
  if (m == WM_USER + 5) {
    gCross->events.push_back("ui got send");
    LRESULT back = SendMessageW(reinterpret_cast<HWND>(w), WM_USER + 6, 0, 0);
    gCross->events.push_back("ui got answer " + std::to_string(back));
    return back + 1;
  }
  return DefWindowProcW(h, m, w, l);
}

LRESULT CALLBACK WorkerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 6) {
    gCross->events.push_back("worker answers");
    return 42;
  }
  return DefWindowProcW(h, m, w, l);
}

// The worker creates its own window so that WorkerProc runs on this thread, which must answer the
// nested send while blocked.
DWORD Worker(LPVOID) {
  HWND mine = CreateWindowExW(0, u"Worker", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  gCross->workerResult = SendMessageW(gCross->uiWindow, WM_USER + 5, reinterpret_cast<WPARAM>(mine), 0);
  gCross->events.push_back("worker send returned");
  // Posted only after the send has returned; the UI loop waits for it before checking the results.
  PostMessageW(gCross->uiWindow, WM_USER + 7, 0, 0);
  DestroyWindow(mine);
  return 0;
}

TEST_F(Messages, CrossThreadSendBlocksAndSenderAnswersSendsMeanwhile) {
  CrossThread ct;
  gCross = &ct;
  WNDCLASSW wc{};
  wc.lpfnWndProc = UiProc;
  wc.lpszClassName = u"Ui";
  ASSERT_NE(RegisterClassW(&wc), 0);
  wc.lpfnWndProc = WorkerProc;
  wc.lpszClassName = u"Worker";
  ASSERT_NE(RegisterClassW(&wc), 0);
  ct.uiWindow = CreateWindowExW(0, u"Ui", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  HANDLE t = CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
  ASSERT_NE(t, nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) && m.message != WM_USER + 7) DispatchMessageW(&m);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  CloseHandle(t);
  EXPECT_EQ(ct.workerResult, 43);
  // This order shows the nested send was answered while the worker was still waiting for its own
  // send to return.
  EXPECT_EQ(ct.events, (std::vector<std::string>{"ui got send", "worker answers", "ui got answer 42",
                                                  "worker send returned"}));
  gCross = nullptr;
}

// A journaled window on another thread journals each message it handles.
LRESULT CALLBACK HandlerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Each handled message is journaled with its wParam as n, so it can be matched to the message's
  // own journal entry.
  if (m == WM_USER + 1 || m == WM_USER + 2) {
    plat::CurrentDevice().journal().Write("handled", {{"n", static_cast<long long>(w)}});
    return 0;
  }
  // WM_USER+3 ends the handler thread's loop.
  if (m == WM_USER + 3) PostQuitMessage(0);
  return DefWindowProcW(h, m, w, l);
}

DWORD HandlerThread(LPVOID ready) {
  HWND h = CreateWindowExW(0, u"Handler", u"Handler", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  plat::user::SetJournalMessages(h, true);
  // The ready event is set only after journaling is on, so nothing is sent to the window before it
  // is journaled.
  SetEvent(static_cast<HANDLE>(ready));
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
  DestroyWindow(h);
  return 0;
}

// The journal is the order things happened in: a message is journaled before the
// window's thread can act on it, however busy the machine.
TEST_F(Messages, AMessageToAnotherThreadIsJournaledBeforeItsWindowActs) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HandlerProc;
  wc.lpszClassName = u"Handler";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE t = CreateThread(nullptr, 0, HandlerThread, ready, 0, nullptr);
  ASSERT_EQ(WaitForSingleObject(ready, INFINITE), WAIT_OBJECT_0);
  HWND h = FindWindowW(nullptr, u"Handler");
  ASSERT_TRUE(h);
  // 200 posted and 200 notify messages carry distinct wParams: even numbers for posts and odd
  // numbers for notifies.
  constexpr int kEach = 200;
  for (int i = 0; i < kEach; ++i) {
    PostMessageW(h, WM_USER + 1, static_cast<WPARAM>(2 * i), 0);
    SendNotifyMessageW(h, WM_USER + 2, static_cast<WPARAM>(2 * i + 1), 0);
  }
  PostMessageW(h, WM_USER + 3, 0, 0);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  CloseHandle(t);
  CloseHandle(ready);
  std::map<long long, size_t> journaledAt;
  size_t handled = 0, index = 0;
  // Walks the journal in order, recording each message entry by wparam; every handled entry must
  // find its message recorded earlier.
  for (const auto& e : journal().Entries()) {
    ++index;
    // WM_USER+3 is left out because its wParam of 0 would collide with the first post's.
    if (e.kind == "msg" && e.Str("to") == "Handler" && e.Int("msg") != WM_USER + 3)
      journaledAt[e.Int("wparam")] = index;
    if (e.kind != "handled") continue;
    ++handled;
    auto it = journaledAt.find(e.Int("n"));
    EXPECT_TRUE(it != journaledAt.end()) << "message " << e.Int("n") << " acted on before it was journaled";
  }
  // All 400 messages must have been handled, none lost.
  EXPECT_EQ(handled, 2u * kEach);
}

TEST_F(Messages, BroadcastReachesEveryTopLevelWindowAndIsJournaled) {
  HWND a = Top({0, 0, 10, 10}, kRed, u"A");
  HWND b = Top({0, 0, 10, 10}, kRed, u"B", WS_POPUP);  // hidden windows get broadcasts too
  // A popup owned by a still counts as top-level and receives the broadcast, while a child of a
  // does not.
  HWND c = Top({0, 0, 10, 10}, kRed, u"C", WS_POPUP | WS_VISIBLE, a);
  HWND child = Child(a, 1, {0, 0, 5, 5}, kRed);
  UINT msg = RegisterWindowMessageW(u"WM_TEST_PING");
  PumpMessages();
  Clear();
  EXPECT_TRUE(PostMessageW(HWND_BROADCAST, msg, 1, 2));
  PumpMessages();
  std::vector<HWND> got;
  for (const Seen& s : Of(msg)) got.push_back(s.hwnd);
  std::sort(got.begin(), got.end());
  std::vector<HWND> want{a, b, c};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  EXPECT_EQ(std::count(got.begin(), got.end(), child), 0);
  auto lines = journal().Entries("msg");
  // The broadcast is journaled once, not once per receiving window.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Str("how"), "broadcast");
  // The journal records a registered message under its registered name.
  EXPECT_EQ(lines[0].Str("msg"), "WM_TEST_PING");
  EXPECT_EQ(lines[0].Int("wparam"), 1);
  EXPECT_EQ(lines[0].Int("lparam"), 2);
}

TEST_F(Messages, MessagesToAJournaledWindowAreJournaled) {
  HWND shell = Top({0, 0, 10, 10}, kRed, u"Tessel");
  plat::user::SetJournalMessages(shell, true);
  Top({0, 0, 10, 10}, kRed, u"Quiet");
  // Posting to the window that is not journaled adds no journal line.
  PostMessageW(FindWindowW(nullptr, u"Quiet"), WM_USER, 0, 0);
  PostMessageW(FindWindowW(nullptr, u"Tessel"), 0x60B, 5, 0);
  SendMessageW(shell, WM_USER + 3, 0, 7);
  auto lines = journal().Entries("msg");
  ASSERT_EQ(lines.size(), 2u);
  // Posts are journaled as "post" and SendMessageW calls as "send".
  EXPECT_EQ(lines[0].Str("how"), "post");
  EXPECT_EQ(lines[0].Str("to"), "Tessel");
  EXPECT_EQ(lines[0].Int("msg"), 0x60B);
  EXPECT_EQ(lines[1].Str("how"), "send");
  EXPECT_EQ(lines[1].Int("lparam"), 7);
}

TEST_F(Messages, RegisteredMessagesAreSharedByEveryProgramOfTheDevice) {
  UINT a = RegisterWindowMessageW(u"WM_TESSEL_SET_SKIN");
  // Registered message numbers start at 0xC000.
  EXPECT_GE(a, 0xC000u);
  EXPECT_EQ(RegisterWindowMessageW(u"wm_tessel_set_skin"), a);  // names compare without case
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The forked child registers one new name and one existing name and writes both numbers back
  // through the pipe.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    UINT got[2] = {RegisterWindowMessageW(u"WM_TESSEL_ACK_APP"), RegisterWindowMessageW(u"WM_TESSEL_SET_SKIN")};
    ssize_t n = write(fds[1], got, sizeof got);
    _exit(n == sizeof got ? 0 : 1);
  }
  UINT child[2] = {};
  ASSERT_EQ(read(fds[0], child, sizeof child), static_cast<ssize_t>(sizeof child));
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[0]);
  close(fds[1]);
  // The child gets the same number for the name the parent registered.
  EXPECT_EQ(child[1], a);
  // The name first registered in the child now gives the parent the same number, so the table is
  // shared across processes.
  EXPECT_EQ(RegisterWindowMessageW(u"WM_TESSEL_ACK_APP"), child[0]);
  EXPECT_NE(child[0], a);
  // MessageName maps the number back to the name as it was registered.
  EXPECT_EQ(plat::user::MessageName(child[0]), "WM_TESSEL_ACK_APP");
}

TEST_F(Messages, DestroyingAWindowDestroysChildrenAndOwnedWindowsInOrder) {
  HWND parent = Top({0, 0, 100, 100}, kRed);
  HWND child = Child(parent, 1, {0, 0, 10, 10}, kRed);
  HWND grandChild = Child(child, 2, {0, 0, 5, 5}, kRed);
  HWND owned = Top({0, 0, 10, 10}, kRed, u"", WS_POPUP, parent);
  Clear();
  ASSERT_TRUE(DestroyWindow(parent));
  std::vector<std::pair<HWND, UINT>> order;
  for (const Seen& s : seen)
    if (s.msg == WM_DESTROY || s.msg == WM_NCDESTROY) order.push_back({s.hwnd, s.msg});
  // The owned popup is destroyed first; then WM_DESTROY runs parent-first down the tree and
  // WM_NCDESTROY runs child-first back up.
  std::vector<std::pair<HWND, UINT>> want{{owned, WM_DESTROY},     {owned, WM_NCDESTROY},     {parent, WM_DESTROY},
                                          {child, WM_DESTROY},     {grandChild, WM_DESTROY}, {grandChild, WM_NCDESTROY},
                                          {child, WM_NCDESTROY},   {parent, WM_NCDESTROY}};
  EXPECT_EQ(order, want);
  for (HWND h : {parent, child, grandChild, owned}) EXPECT_FALSE(IsWindow(h));
  // Posting to a destroyed handle fails.
  EXPECT_FALSE(PostMessageW(parent, WM_USER, 0, 0));
}

TEST_F(Messages, WindowStateQueries) {
  HWND top = Top({10, 20, 110, 120}, kRed, u"Main");
  HWND hidden = Top({0, 0, 10, 10}, kRed, u"Hidden", WS_POPUP);
  HWND child = Child(top, 5, {5, 5, 25, 25}, kRed);
  HWND same = Child(top, 5, {0, 0, 1, 1}, kRed);
  HWND inner = Child(hidden, 6, {0, 0, 1, 1}, kRed);
  // Two children share id 5, and the lookup returns the one created first.
  EXPECT_EQ(GetDlgItem(top, 5), child);  // the first-created of equal ids
  EXPECT_EQ(GetDlgCtrlID(same), 5);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_TRUE(IsChild(top, child));
  EXPECT_FALSE(IsChild(child, top));
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_FALSE(IsWindowVisible(inner));  // its parent is hidden
  EXPECT_EQ(FindWindowW(nullptr, u"Main"), top);
  // FindWindowW can match by class and title together or by either one alone.
  EXPECT_EQ(FindWindowW(u"Rec", u"Hidden"), hidden);
  EXPECT_EQ(FindWindowW(u"NoSuchClass", nullptr), nullptr);
  POINT p{1, 2};
  ClientToScreen(child, &p);
  // The child's client point (1,2) maps to 10+5+1 and 20+5+2, so neither window adds a border
  // offset.
  EXPECT_EQ(p.x, 16);
  EXPECT_EQ(p.y, 27);
  ScreenToClient(top, &p);
  // Mapping (16,27) into top's client area subtracts top's origin of (10,20).
  EXPECT_EQ(p.x, 6);
  RECT r;
  GetWindowRect(child, &r);
  EXPECT_EQ(r.left, 15);
  // The child rect's bottom is 20+25 in screen coordinates.
  EXPECT_EQ(r.bottom, 45);
  GetClientRect(child, &r);
  EXPECT_EQ(r.right, 20);
  EXPECT_EQ(r.left, 0);
  SetWindowTextW(top, u"Renamed");
  WCHAR buf[4];
  // A 4-character buffer holds 3 characters and the terminator; the return value counts only the
  // copied characters.
  EXPECT_EQ(GetWindowTextW(top, buf, 4), 3);  // truncated, terminated
  EXPECT_EQ(std::u16string(buf), u"Ren");
  EXPECT_EQ(GetWindowTextLengthW(top), 7);
  EXPECT_EQ(GetWindowThreadProcessId(top, nullptr), GetCurrentThreadId());
  // New children join at the bottom of the z-order; popups know their owner.
  EXPECT_EQ(GetWindow(top, GW_CHILD), child);
  EXPECT_EQ(GetWindow(child, GW_HWNDNEXT), same);
  EXPECT_EQ(GetWindow(same, GW_HWNDNEXT), nullptr);
  HWND popup = Top({0, 0, 5, 5}, kRed, u"Popup", WS_POPUP, top);
  EXPECT_EQ(GetWindow(popup, GW_OWNER), top);
  // For a popup, GetParent returns the owner.
  EXPECT_EQ(GetParent(popup), top);
  // SetParent returns the previous parent, and the hidden new parent makes the child count as
  // invisible.
  EXPECT_EQ(SetParent(same, hidden), top);
  EXPECT_FALSE(IsWindowVisible(same));
  // With same moved away, top's only child with id 5 is still child.
  EXPECT_EQ(GetDlgItem(top, 5), child);
}

// Points at the test's local vector only while that test runs.
std::vector<std::uint64_t>* gTicks = nullptr;
void CALLBACK Tick(HWND, UINT msg, UINT_PTR, DWORD) { gTicks->push_back(plat::NowMs()); }

TEST_F(Messages, ThreadTimersCallTheirTimerProc) {
  std::vector<std::uint64_t> ticks;
  gTicks = &ticks;
  std::uint64_t start = plat::NowMs();
  // With no window, SetTimer returns the timer id it made up, and DispatchMessageW calls Tick for
  // each WM_TIMER.
  UINT_PTR id = SetTimer(nullptr, 0, 250, Tick);
  ASSERT_NE(id, 0u);
  MSG m;
  while (ticks.size() < 2 && GetMessageW(&m, nullptr, 0, 0)) DispatchMessageW(&m);
  EXPECT_TRUE(KillTimer(nullptr, id));
  // Both ticks are expected exactly one and two intervals after the start.
  EXPECT_EQ(ticks, (std::vector<std::uint64_t>{start + 250, start + 500}));
  gTicks = nullptr;
}

// ---- Input -----------------------------------------------------------------------------
class Input : public WmTest {
 protected:
  void SetUp() override {
    WmTest::SetUp();
    // The layout is a full-screen bottom window, a disabled child at top right, a hidden child
    // below it, a shaped window whose region is its left half, a button inside that, and a
    // disabled popup at bottom left.
    bottom = Top({0, 0, 480, 272}, kGrey, u"Bottom");
    disabledChild = Child(bottom, 10, {400, 0, 480, 50}, kBlue, WS_CHILD | WS_VISIBLE | WS_DISABLED);
    hiddenChild = Child(bottom, 11, {400, 100, 480, 150}, kBlue, WS_CHILD);
    shaped = Top({100, 100, 300, 200}, kGreen, u"Shaped");
    // Only the left half is part of the window.
    SetWindowRgn(shaped, CreateRectRgn(0, 0, 100, 100), TRUE);
    button = Child(shaped, 12, {10, 10, 50, 50}, kRed);
    locked = Top({0, 220, 100, 272}, kRed, u"Locked", WS_POPUP | WS_VISIBLE | WS_DISABLED);
    PumpMessages();
    // Messages from building the layout are drained and cleared, so each test sees only its own
    // input.
    Clear();
  }

 public:
  HWND bottom, disabledChild, hiddenChild, shaped, button, locked;
};

TEST_F(Input, TapsGoToTheTopmostEnabledVisibleWindowUnderThePoint) {
  struct Case {
    const char* what;
    int x, y;
    // Pointers to members are used because the handles exist only after SetUp.
    HWND Input::*target;  // nullptr: nobody
    POINT client;
  };
  // The shaped window is at (100,100), so (150,150) maps to (50,50), while (250,150) lies outside
  // its region's x range of 100 to 200 and falls through to bottom. The button is at (110,110), so
  // (120,120) maps to (10,10), and (50,250) is inside the disabled popup.
  const Case cases[] = {
      {"plain area of the bottom window", 50, 50, &Input::bottom, {50, 50}},
      {"inside the region of the shaped window", 150, 150, &Input::shaped, {50, 50}},
      {"transparent part of the shaped window", 250, 150, &Input::bottom, {250, 150}},
      {"child of the shaped window", 120, 120, &Input::button, {10, 10}},
      {"disabled child: its parent gets it", 420, 20, &Input::bottom, {420, 20}},
      {"hidden child: its parent gets it", 420, 120, &Input::bottom, {420, 120}},
      {"disabled top-level window swallows it", 50, 250, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Clear();
    InjectTouch(Touch::Down, c.x, c.y);
    InjectTouch(Touch::Up, c.x, c.y);
    PumpMessages();
    auto downs = Of(WM_LBUTTONDOWN);
    if (!c.target) {
      EXPECT_TRUE(downs.empty());
      continue;
    }
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].hwnd, this->*c.target);
    // lParam carries signed 16-bit client coordinates: x in the low word and y in the high word.
    EXPECT_EQ(static_cast<SHORT>(LOWORD(downs[0].lParam)), c.client.x);
    EXPECT_EQ(static_cast<SHORT>(HIWORD(downs[0].lParam)), c.client.y);
    EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
    ASSERT_EQ(Of(WM_LBUTTONUP).size(), 1u);
    // No button is held at release, so WM_LBUTTONUP carries a wParam of 0.
    EXPECT_EQ(Of(WM_LBUTTONUP)[0].wParam, 0u);
  }
}

TEST_F(Input, CaptureRoutesEveryTouchToTheCaptureWindow) {
  // Style bit 0 of the recording class captures on press; the whole gesture is queued
  // before anything runs, so routing must follow capture as the messages are retrieved.
  SetWindowLongW(button, GWL_STYLE, GetWindowLongW(button, GWL_STYLE) | 1);
  // The first press at (120,120) hits the button, which then captures.
  InjectTouch(Touch::Down, 120, 120);
  InjectTouch(Touch::Move, 10, 10);
  InjectTouch(Touch::Up, 20, 30);
  InjectTouch(Touch::Down, 20, 30);
  PumpMessages();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].hwnd, button);
  EXPECT_EQ(seen[1].msg, static_cast<UINT>(WM_MOUSEMOVE));
  EXPECT_EQ(seen[1].hwnd, button);
  // The button's client origin is at screen (110,110), so a move to x 10 arrives as -100.
  EXPECT_EQ(static_cast<SHORT>(LOWORD(seen[1].lParam)), 10 - 110);  // client coordinates, outside
  EXPECT_EQ(seen[1].wParam, static_cast<WPARAM>(MK_LBUTTON));
  EXPECT_EQ(seen[2].msg, static_cast<UINT>(WM_LBUTTONUP));
  EXPECT_EQ(seen[2].hwnd, button);
  EXPECT_EQ(seen[3].msg, static_cast<UINT>(WM_CAPTURECHANGED));
  // Release ends the capture, so the next press is hit-tested again and lands on bottom.
  EXPECT_EQ(seen[4].msg, static_cast<UINT>(WM_LBUTTONDOWN));  // capture released: hit testing again
  EXPECT_EQ(seen[4].hwnd, bottom);
}

TEST_F(Input, KeysGoToTheFocusWindowOrAsHotKeyToItsWindow) {
  SetFocus(button);
  // Registers hot key id 0xC2 for virtual key 0xC2 with no modifiers.
  ASSERT_TRUE(RegisterHotKey(bottom, 0xC2, 0, 0xC2));
  EXPECT_FALSE(RegisterHotKey(shaped, 1, 0, 0xC2));  // one owner per key
  InjectKey(VK_UP, true);
  InjectKey(0xC2, true);
  InjectKey(VK_UP, false);
  PumpMessages();
  std::vector<std::pair<HWND, UINT>> got;
  for (const Seen& s : seen) got.push_back({s.hwnd, s.msg});
  // The hot key goes to its owner, bottom, while the key messages around it go to the focused
  // button, in input order.
  std::vector<std::pair<HWND, UINT>> want{{button, WM_KEYDOWN}, {bottom, WM_HOTKEY}, {button, WM_KEYUP}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(seen[1].wParam, 0xC2u);
  // The hot key's virtual key is in the high word of lParam.
  EXPECT_EQ(HIWORD(seen[1].lParam), 0xC2);
  // After the up event the key's high state bit is clear; a pressed key has it set.
  EXPECT_EQ(GetKeyState(VK_UP) & 0x8000, 0);
  InjectKey(VK_TAB, true);
  PumpMessages();
  EXPECT_NE(GetKeyState(VK_TAB) & 0x8000, 0);
}

// A window whose procedure takes the activation without handing the focus on leaves it
// in the window before; keys still go to the active window, not to that one.
TEST_F(Messages, KeysGoToTheActiveWindowWhenTheFocusWasLeftInAnother) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    // Answering WM_ACTIVATE without DefWindowProc leaves the focus where it was.
    return m == WM_ACTIVATE ? 0 : RecordingProc(h, m, w, l);
  };
  wc.lpszClassName = u"KeepsNoFocus";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND before = Top({0, 0, 100, 100}, kRed, u"Before");
  ASSERT_EQ(GetFocus(), before);
  // Creating a visible popup makes it the active window.
  HWND active = CreateWindowExW(0, u"KeepsNoFocus", u"Active", WS_POPUP | WS_VISIBLE, 100, 0, 100, 100, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_EQ(GetActiveWindow(), active);
  ASSERT_EQ(GetFocus(), before);
  PumpMessages();
  Clear();
  InjectKey(VK_ESCAPE, true);
  InjectKey(VK_ESCAPE, false);
  PumpMessages();
  ASSERT_EQ(Of(WM_KEYDOWN).size(), 1u);
  // Both key messages go to the active window, not to the window still holding the focus.
  EXPECT_EQ(Of(WM_KEYDOWN)[0].hwnd, active);
  EXPECT_EQ(Of(WM_KEYUP)[0].hwnd, active);
}

// ---- Painting --------------------------------------------------------------------------
using Painting = WmTest;

TEST_F(Painting, OverlappingWindowsPaintOnlyTheirVisibleParts) {
  plat::gdi::Screen& screen = plat::gdi::Screen::Current();
  HWND a = Top({20, 20, 300, 200}, kRed, u"A");
  HWND child = Child(a, 1, {20, 20, 80, 80}, kBlue);
  HWND b = Top({150, 100, 400, 250}, kGreen, u"B");
  // Screen geometry: B's top band is (150,100)-(400,160), its column is (150,100)-(210,250), and
  // A's child is at (40,40)-(100,100). A's lower edge is at 200.
  HRGN rgn = CreateRectRgn(0, 0, 250, 60);  // B is an L: a top band and a left column
  HRGN col = CreateRectRgn(0, 0, 60, 150);
  CombineRgn(rgn, rgn, col, RGN_OR);
  DeleteObject(col);
  SetWindowRgn(b, rgn, TRUE);
  PumpMessages();
  ASSERT_TRUE(screen.WritePng(plat::testing::OutputDir() + "/user_overlapping_windows.png"));
  struct Case {
    const char* what;
    int x, y;
    COLORREF colour;
  };
  const Case visible[] = {
      {"desktop", 5, 5, RGB(0, 0, 0)},
      {"A alone", 100, 150, kRed},
      {"A's child", 60, 60, kBlue},
      {"B over A", 200, 120, kGreen},
      {"B's column below A", 160, 240, kGreen},
      {"A through B's cut-out", 250, 180, kRed},
      {"desktop through B's cut-out", 350, 230, RGB(0, 0, 0)},
  };
  for (const Case& c : visible) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(screen.GetPixel(c.x, c.y), c.colour);
  }
  // What B covered is painted again by A once B is gone.
  ShowWindow(b, SW_HIDE);
  PumpMessages();
  // After B is hidden, its band area shows A again, and its column below A shows the desktop,
  // which is filled black at once.
  EXPECT_EQ(screen.GetPixel(200, 120), kRed);
  EXPECT_EQ(screen.GetPixel(160, 240), RGB(0, 0, 0));
  // The child moves to client (200,100) with size 30x30, which is (220,120)-(250,150) on screen;
  // its old place shows A.
  MoveWindow(child, 200, 100, 30, 30, TRUE);
  PumpMessages();
  EXPECT_EQ(screen.GetPixel(60, 60), kRed);
  EXPECT_EQ(screen.GetPixel(230, 130), kBlue);
  DestroyWindow(a);
  PumpMessages();
  // With A gone, the desktop shows black there.
  EXPECT_EQ(screen.GetPixel(100, 150), RGB(0, 0, 0));
}

// A child that draws nothing (a skinned label while its program's main window is
// disabled) paints no colour of its own.
LRESULT CALLBACK PaintsNothing(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    // The pair only validates the window and draws nothing.
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    return 0;
  }
  // Reporting the background as erased makes BeginPaint leave fErase FALSE.
  if (m == WM_ERASEBKGND) return 1;
  return DefWindowProcW(h, m, w, l);
}

// A window paints beneath its children unless it has WS_CLIPCHILDREN, as a dialog's
// background lies beneath its controls: where a child draws nothing the parent shows,
// not what the screen held before. A child that draws stays above its parent's paint,
// even one made after the child painted.
TEST_F(Painting, AWindowPaintsBeneathItsChildrenUnlessItClipsThem) {
  plat::gdi::Screen& screen = plat::gdi::Screen::Current();
  WNDCLASSW wc{};
  wc.lpfnWndProc = PaintsNothing;
  wc.lpszClassName = u"Blank";
  ASSERT_NE(RegisterClassW(&wc), 0);
  // The same scene runs twice, once without and once with WS_CLIPCHILDREN.
  for (DWORD clip : {DWORD{0}, DWORD{WS_CLIPCHILDREN}}) {
    SCOPED_TRACE(clip ? "WS_CLIPCHILDREN" : "children not clipped");
    // What the screen held before: another window, green.
    HWND before = Top({0, 0, 200, 200}, kGreen);
    PumpMessages();
    // The parent starts hidden, so both children exist before its first paint.
    HWND parent = Top({0, 0, 200, 200}, kRed, u"", WS_POPUP | clip);
    HWND blank =
        CreateWindowExW(0, u"Blank", u"", WS_CHILD | WS_VISIBLE, 20, 20, 60, 60, parent, nullptr, nullptr, nullptr);
    HWND drawn = Child(parent, 2, {100, 20, 160, 80}, kBlue);
    ASSERT_TRUE(blank && drawn);
    ShowWindow(parent, SW_SHOW);
    PumpMessages();
    EXPECT_EQ(screen.GetPixel(10, 10), kRed);
    // The blank child covers (20,20)-(80,80). Without clipping, the parent's red lies beneath it;
    // with WS_CLIPCHILDREN the parent leaves that area out, so the earlier green remains.
    EXPECT_EQ(screen.GetPixel(50, 50), clip ? kGreen : kRed);
    EXPECT_EQ(screen.GetPixel(130, 50), kBlue);
    // The child painted first, the parent after: the child is painted again above it.
    InvalidateRect(drawn, nullptr, TRUE);
    UpdateWindow(drawn);
    // Without clipping, the parent's repaint covers the drawn child, and BeginPaint invalidates
    // the child so that it paints blue again afterwards.
    InvalidateRect(parent, nullptr, TRUE);
    PumpMessages();
    EXPECT_EQ(screen.GetPixel(130, 50), kBlue);
    // Both windows are destroyed so that the next pass starts from an empty screen.
    DestroyWindow(parent);
    DestroyWindow(before);
    PumpMessages();
  }
}

TEST_F(Painting, BeginPaintClipsToTheUpdateRegionAndErasesWhenAsked) {
  plat::gdi::Screen& screen = plat::gdi::Screen::Current();
  HWND a = Top({0, 0, 100, 100}, kRed);
  PumpMessages();
  // The repaint is expected to show blue, the value stored here.
  SetWindowLongW(a, GWL_USERDATA, kBlue);
  RECT part{0, 0, 50, 50};
  // Only the top-left quarter is invalidated, with no erase.
  InvalidateRect(a, &part, FALSE);
  Clear();
  PumpMessages();
  EXPECT_EQ(Of(WM_PAINT).size(), 1u);
  EXPECT_EQ(screen.GetPixel(10, 10), kBlue);
  EXPECT_EQ(screen.GetPixel(70, 70), kRed);  // outside the update region: untouched
  ValidateRect(a, nullptr);
  InvalidateRect(a, &part, FALSE);
  // Validating exactly the rect that was invalidated leaves the update region empty, so no
  // WM_PAINT follows.
  ValidateRect(a, &part);
  Clear();
  PumpMessages();
  EXPECT_TRUE(Of(WM_PAINT).empty());
}

}  // namespace

namespace {

DWORD RenameFromWorker(LPVOID param) {
  SetWindowTextW(static_cast<HWND>(param), u"From worker");
  // The post comes after SetWindowTextW returns, so the UI loop stops only after the rename has
  // been handled.
  PostMessageW(static_cast<HWND>(param), WM_USER + 9, 0, 0);
  return 0;
}

LRESULT CALLBACK CountingSetText(HWND h, UINT m, WPARAM w, LPARAM l) {
  // Counts WM_SETTEXT in GWL_USERDATA; exactly one is expected, from the worker's call.
  if (m == WM_SETTEXT) SetWindowLongW(h, GWL_USERDATA, GetWindowLongW(h, GWL_USERDATA) + 1);
  return DefWindowProcW(h, m, w, l);
}

// Window functions called from another thread become messages handled on the window's
// own thread, as on Windows.
TEST_F(Messages, SetWindowTextFromAnotherThreadRunsOnTheWindowsThread) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = CountingSetText;
  wc.lpszClassName = u"Counting";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND w = CreateWindowExW(0, u"Counting", u"Before", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  HANDLE t = CreateThread(nullptr, 0, RenameFromWorker, w, 0, nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) && m.message != WM_USER + 9) DispatchMessageW(&m);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  // WM_SETTEXT ran once, and it ran on this thread through CountingSetText.
  EXPECT_EQ(GetWindowLongW(w, GWL_USERDATA), 1);
  WCHAR buf[32];
  GetWindowTextW(w, buf, 32);
  EXPECT_EQ(std::u16string(buf), u"From worker");
}

}  // namespace
