// The event router: binding order, the three dispatchers, the queue rules (front insert,
// coalescing), the hand-off to the user-interface thread and the thread base.
#include "event_router.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "testing/device_test.h"

namespace {

struct ActionRun {
  std::u16string name;
  DWORD repeat;
  EventArg argument;
  DWORD thread = 0;
  bool operator==(const ActionRun& o) const {
    return name == o.name && repeat == o.repeat && argument == o.argument;
  }
};

// Every action run, in order, with the thread it ran on.
class Recorder {
 public:
  CEventDelegate* Action(const std::u16string& label) {
    return new CFunctionDelegate([this, label](DWORD repeat, EventArg argument) {
      std::lock_guard<std::mutex> lock(mutex_);
      runs_.push_back({label, repeat, argument, ::GetCurrentThreadId()});
    });
  }
  std::vector<ActionRun> Runs() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return runs_;
  }
  size_t Count() const { return Runs().size(); }

 private:
  mutable std::mutex mutex_;
  std::vector<ActionRun> runs_;
};

std::string Describe(const std::vector<ActionRun>& runs) {
  std::string s;
  for (const auto& r : runs) {
    for (char16_t c : r.name) s += static_cast<char>(c);
    s += "(" + std::to_string(r.repeat) + "," + std::to_string(r.argument) + ") ";
  }
  return s;
}

CEventRouter* g_testRouter = nullptr;

LRESULT CALLBACK UiProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_FIRE_EVENT) {
    if (g_testRouter) g_testRouter->RunQueuedOnUiThread(wParam);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The test's thread is the user-interface thread: it owns the window that receives
// WM_FIRE_EVENT and pumps it only when the test says so.
class EventRouterTest : public plat::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = UiProc;
    wc.lpszClassName = u"RouterUi";
    RegisterClassW(&wc);
    ui_ = CreateWindowExW(0, u"RouterUi", u"ui", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    router_ = std::make_unique<CEventRouter>();
    router_->SetUiWindow(ui_);
    g_testRouter = router_.get();
  }
  void TearDown() override {
    g_testRouter = nullptr;
    router_.reset();
    DestroyWindow(ui_);
    DeviceTest::TearDown();
  }

  // Pumps the user-interface thread until `count` actions have run (or a long while).
  void PumpUntil(size_t count) {
    for (int i = 0; i < 500 && recorder_.Count() < count; ++i) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
      if (recorder_.Count() < count) Sleep(10);
    }
  }
  // Lets the workers reach their hand-off without pumping.
  void Settle() { Sleep(50); }

  HWND ui_ = nullptr;
  std::unique_ptr<CEventRouter> router_;
  Recorder recorder_;
};

TEST_F(EventRouterTest, SynchronousActionsRunAtOnceInBindingOrderWithTheArgument) {
  const struct {
    const char16_t* name;
    DWORD flags;
    const char16_t* label;
  } bindings[] = {
      {u"go", 0, u"a1"}, {u"go", 0, u"a2"}, {u"other", 0, u"o1"}, {u"go", 0, u"a3"},
      {u"go", 0, u"a4"}, {u"go", 0, u"a5"},
      // Bound synchronously and to the user-interface queue: never queued.
      {u"both", 0, u"b-sync"}, {u"both", 3, u"b-async"},
  };
  for (const auto& b : bindings) router_->Register(b.name, b.flags, recorder_.Action(b.label));

  const DWORD me = ::GetCurrentThreadId();
  const struct {
    const char16_t* name;
    EventArg argument;
    BOOL result;
    std::vector<ActionRun> runs;
  } posts[] = {
      {u"go", 42, TRUE, {{u"a1", 1, 42}, {u"a2", 1, 42}, {u"a3", 1, 42}, {u"a4", 1, 42}, {u"a5", 1, 42}}},
      {u"other", 7, TRUE, {{u"o1", 1, 7}}},
      {u"both", 9, TRUE, {{u"b-sync", 1, 9}}},
      {u"Go", 1, FALSE, {}},  // names match exactly
      {u"unbound", 1, FALSE, {}},
      {u"", 0, FALSE, {}},
  };
  size_t seen = 0;
  for (const auto& p : posts) {
    EXPECT_EQ(router_->Post(p.name, p.argument), p.result);
    std::vector<ActionRun> all = recorder_.Runs();
    std::vector<ActionRun> ran(all.begin() + static_cast<long>(seen), all.end());
    seen = all.size();
    EXPECT_EQ(ran, p.runs) << Describe(ran);
    for (const auto& r : ran) EXPECT_EQ(r.thread, me);
  }
  // Nothing was queued behind the synchronous run.
  Settle();
  PumpUntil(seen + 1);
  EXPECT_EQ(recorder_.Count(), seen);
}

TEST_F(EventRouterTest, UserInterfaceEventsPostedFromTwoThreadsRunInPostingOrderOnTheUiThread) {
  router_->Register(u"async", 3, recorder_.Action(u"async"));
  // The two posters take turns, so the posting order across threads is known.
  struct Turns {
    HANDLE mine, theirs;
    EventArg base;
  };
  HANDLE a = CreateEventW(nullptr, FALSE, TRUE, nullptr), b = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  Turns first{a, b, 100}, second{b, a, 200};
  auto poster = [](LPVOID p) -> DWORD {
    auto* t = static_cast<Turns*>(p);
    for (EventArg i = 0; i < 5; ++i) {
      WaitForSingleObject(t->mine, INFINITE);
      g_testRouter->Post(u"async", t->base + i);
      SetEvent(t->theirs);
    }
    return 0;
  };
  HANDLE threads[2] = {CreateThread(nullptr, 0, poster, &first, 0, nullptr),
                       CreateThread(nullptr, 0, poster, &second, 0, nullptr)};
  // The posters never wait for the user-interface thread, which is not pumping yet.
  ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(recorder_.Count(), 0u);

  PumpUntil(10);
  std::vector<ActionRun> runs = recorder_.Runs();
  ASSERT_EQ(runs.size(), 10u) << Describe(runs);
  for (size_t i = 0; i < runs.size(); ++i) {
    EventArg expected = (i % 2 == 0 ? 100 : 200) + i / 2;
    EXPECT_EQ(runs[i], (ActionRun{u"async", 1, expected, 0})) << i << ": " << Describe(runs);
    EXPECT_EQ(runs[i].thread, ::GetCurrentThreadId());
  }
  for (HANDLE h : {threads[0], threads[1], a, b}) CloseHandle(h);
}

// While the worker waits for the user-interface thread to run "hold", later posts queue
// up behind it; the table gives the posts and the runs that follow "hold".
TEST_F(EventRouterTest, QueueRulesFrontInsertAndCoalescing) {
  router_->Register(u"hold", 3, recorder_.Action(u"hold"));
  router_->Register(u"x", 3, recorder_.Action(u"x"));
  router_->Register(u"c", 3 | EVENT_COALESCE, recorder_.Action(u"c"));
  router_->Register(u"f", 3 | EVENT_FRONT, recorder_.Action(u"f"));
  router_->Register(u"c", 3 | EVENT_COALESCE, recorder_.Action(u"c2"));  // a second action, same record
  const struct {
    const char* what;
    std::vector<std::pair<const char16_t*, EventArg>> posts;
    std::vector<ActionRun> runs;
  } cases[] = {
      {"own arguments, posting order", {{u"x", 1}, {u"x", 2}, {u"x", 3}},
       {{u"x", 1, 1}, {u"x", 1, 2}, {u"x", 1, 3}}},
      {"three repeats run once with the first argument",
       {{u"c", 10}, {u"c", 20}, {u"c", 30}},
       {{u"c", 3, 10}, {u"c2", 3, 10}}},
      {"another name in between breaks the run",
       {{u"c", 10}, {u"x", 1}, {u"c", 20}},
       {{u"c", 1, 10}, {u"c2", 1, 10}, {u"x", 1, 1}, {u"c", 1, 20}, {u"c2", 1, 20}}},
      {"front insert overtakes what is queued",
       {{u"x", 1}, {u"x", 2}, {u"f", 9}},
       {{u"f", 1, 9}, {u"x", 1, 1}, {u"x", 1, 2}}},
      {"front insert keeps the coalescing run at the back",
       {{u"c", 10}, {u"f", 5}, {u"c", 20}},
       {{u"f", 1, 5}, {u"c", 2, 10}, {u"c2", 2, 10}}},
  };
  for (const auto& c : cases) {
    size_t before = recorder_.Count();
    ASSERT_TRUE(router_->Post(u"hold", 0));
    Settle();  // the worker now waits on the user-interface thread with "hold"
    for (const auto& p : c.posts) EXPECT_TRUE(router_->Post(p.first, p.second));
    PumpUntil(before + 1 + c.runs.size());
    Settle();
    PumpUntil(before + 2 + c.runs.size());  // nothing more comes
    std::vector<ActionRun> all = recorder_.Runs();
    std::vector<ActionRun> ran(all.begin() + static_cast<long>(before), all.end());
    std::vector<ActionRun> expected{{u"hold", 1, 0}};
    expected.insert(expected.end(), c.runs.begin(), c.runs.end());
    EXPECT_EQ(ran, expected) << c.what << ": " << Describe(ran);
  }
}

TEST_F(EventRouterTest, WorkerEventsRunOnTheRoutersOwnThread) {
  router_->Register(u"bg", EVENT_ASYNC_WORKER, recorder_.Action(u"bg"));
  EXPECT_TRUE(router_->Post(u"bg", 5));
  for (int i = 0; i < 50 && recorder_.Count() == 0; ++i) Sleep(10);
  std::vector<ActionRun> runs = recorder_.Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (ActionRun{u"bg", 1, 5, 0}));
  EXPECT_NE(runs[0].thread, ::GetCurrentThreadId());
}

// A WM_FIRE_EVENT that is not the worker's pending hand-off runs nothing and takes
// nothing away from the queue; the real hand-off still runs its own record.
TEST_F(EventRouterTest, AStrayFireEventRunsNothing) {
  router_->Register(u"async", 3, recorder_.Action(u"async"));
  std::u16string name = u"async";
  SendMessageW(ui_, WM_FIRE_EVENT, reinterpret_cast<WPARAM>(&name), 0);  // nothing pending
  SendMessageW(ui_, WM_FIRE_EVENT, 0x1234, 0);
  EXPECT_EQ(recorder_.Count(), 0u);

  ASSERT_TRUE(router_->Post(u"async", 77));
  Settle();
  SendMessageW(ui_, WM_FIRE_EVENT, reinterpret_cast<WPARAM>(&name), 0);  // pending, but not this one
  EXPECT_EQ(recorder_.Count(), 0u);
  PumpUntil(1);
  EXPECT_EQ(recorder_.Runs(), (std::vector<ActionRun>{{u"async", 1, 77, 0}}));
}

// The router goes while its worker waits for the user-interface thread (which is the
// one deleting it): the destructor returns, nothing queued runs, and the late message
// finds no router.
TEST_F(EventRouterTest, DeletingTheRouterWithEventsInFlightRunsNoneOfThem) {
  router_->Register(u"async", 3, recorder_.Action(u"async"));
  router_->Post(u"async", 1);
  router_->Post(u"async", 2);
  Settle();
  g_testRouter = nullptr;
  router_.reset();
  PumpUntil(1);
  EXPECT_EQ(recorder_.Count(), 0u);
}

class WorkerThreadTest : public plat::testing::DeviceTest {};

class Waiter : public CWorkerThread {
 public:
  using CWorkerThread::CWorkerThread;
  ~Waiter() override { StopThread(); }
  HANDLE signal = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  LONG handleSeen = 0;
  LONG polls = 0;

 protected:
  DWORD Run() override {
    while (Wait()) {  // a poll: TRUE until the exit event is set
      InterlockedIncrement(&polls);
      if (Wait(signal)) InterlockedIncrement(&handleSeen);
      ResetEvent(signal);
    }
    return 0;
  }
};

TEST_F(WorkerThreadTest, WaitTellsTheHandleFromTheExitEventAndStopsCooperatively) {
  HANDLE exit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    Waiter worker(exit);
    EXPECT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Start());  // already running
    SetEvent(worker.signal);
    Sleep(50);
    SetEvent(worker.signal);
    Sleep(50);
    EXPECT_EQ(worker.handleSeen, 2);
    SetEvent(exit);  // ends the wait with FALSE and the poll loop
    Sleep(50);
    EXPECT_EQ(worker.polls, 3);
    EXPECT_EQ(WaitForSingleObject(worker.ThreadHandle(), 0), WAIT_OBJECT_0);
    CloseHandle(worker.signal);
  }
  // It ended on its own: no thread was asked to end.
  EXPECT_TRUE(journal().Entries("thread").empty());
  CloseHandle(exit);
}

TEST_F(WorkerThreadTest, ASinkReceivesRaiseAndClearOnlyWhenSet) {
  struct Sink : CWatcherSink {
    std::vector<std::pair<char, DWORD>> calls;
    void OnRaise(DWORD code) override { calls.push_back({'r', code}); }
    void OnClear(DWORD code) override { calls.push_back({'c', code}); }
  } sink;
  Waiter worker(nullptr);
  worker.Raise(1);  // no sink yet: nothing
  worker.SetSink(&sink);
  worker.Raise(8);
  worker.Clear(8);
  EXPECT_EQ(sink.calls, (std::vector<std::pair<char, DWORD>>{{'r', 8}, {'c', 8}}));
  EXPECT_FALSE(worker.Wait());  // no exit event: the test fails
  CloseHandle(worker.signal);
}

}  // namespace
