// How threads, synchronisation objects, waits and the device clock behave.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/sched.h"
#include "kernel/sync.h"
#include "kernel/time.h"
#include "testing/device_test.h"

namespace {

using plat::testing::DeviceTest;

// Tests on this fixture run on the virtual clock. Ticks move only while every thread is blocked,
// so the tests can assert exact GetTickCount values and sleep for seconds without waiting in real
// time.
class SyncTest : public DeviceTest {};

// Records events from several threads in the order they happen.
struct Timeline {
  // Add is called from several test threads at once. The lock keeps items in the order the threads
  // took it.
  std::mutex m;
  std::vector<std::string> items;
  void Add(std::string s) {
    std::lock_guard<std::mutex> l(m);
    items.push_back(std::move(s));
  }
};

// All three events are manual-reset, so a zero-timeout wait reports on them without consuming
// them. With 1 and 2 set it returns index 1, and after 1 is reset it returns 2. Wait-all succeeds
// only once 0, 1 and 2 are all set.
TEST_F(SyncTest, WaitForMultipleObjectsReturnsLowestSignalledIndex) {
  HANDLE events[3];
  for (auto& e : events) e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetEvent(events[2]);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
  ResetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(events[0]);
  SetEvent(events[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, events, TRUE, 0), WAIT_OBJECT_0);
  for (auto e : events) CloseHandle(e);
}

struct Waiters {
  HANDLE event;
  std::atomic<int> released{0};
};

DWORD WaitOnce(LPVOID p) {
  auto* w = static_cast<Waiters*>(p);
  // Only a successful wait counts. A waiter that is never released times out after 10000 virtual
  // ms and leaves the count short.
  if (WaitForSingleObject(w->event, 10000) == WAIT_OBJECT_0) ++w->released;
  return 0;
}

TEST_F(SyncTest, AutoResetEventReleasesExactlyOneWaiterPerSet) {
  Waiters w;
  w.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE threads[3];
  for (auto& t : threads) t = CreateThread(nullptr, 0, WaitOnce, &w, 0, nullptr);
  Sleep(10);  // every waiter is blocked now (virtual time only moves when they are)
  // The event is auto-reset, so each set wakes one blocked waiter and clears itself again. The
  // Sleep that follows lets that waiter run and count before released is read.
  SetEvent(w.event);
  Sleep(10);
  EXPECT_EQ(w.released.load(), 1);
  SetEvent(w.event);
  Sleep(10);
  EXPECT_EQ(w.released.load(), 2);
  SetEvent(w.event);
  // The third set frees the last waiter. Waiting on all three thread handles proves each thread
  // has ended before the count is read.
  EXPECT_EQ(WaitForMultipleObjects(3, threads, TRUE, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(w.released.load(), 3);
  for (auto t : threads) CloseHandle(t);
  CloseHandle(w.event);
}

TEST_F(SyncTest, PulseEventReleasesTheWaitersOfTheMomentAndLeavesTheEventReset) {
  Waiters w;
  w.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE threads[2];
  for (auto& t : threads) t = CreateThread(nullptr, 0, WaitOnce, &w, 0, nullptr);
  Sleep(10);
  // Both threads are already blocked, so the pulse releases the two of them and then leaves the
  // manual-reset event unsignalled.
  PulseEvent(w.event);
  EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, 1000), WAIT_OBJECT_0);
  EXPECT_EQ(w.released.load(), 2);
  EXPECT_EQ(WaitForSingleObject(w.event, 0), WAIT_TIMEOUT);
  for (auto t : threads) CloseHandle(t);
  CloseHandle(w.event);
}

TEST_F(SyncTest, NamedObjectsAreSharedAndReportThatTheyExisted) {
  HANDLE a = CreateEventW(nullptr, FALSE, FALSE, u"MTP_ACTIVATED");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE b = CreateEventW(nullptr, FALSE, FALSE, u"MTP_ACTIVATED");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  // a and b are distinct handles to one object, so setting through b makes a signalled.
  SetEvent(b);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);  // auto-reset: consumed through a

  // A name belongs to one kind of object.
  EXPECT_EQ(CreateSemaphoreW(nullptr, 1, 1, u"MTP_ACTIVATED"), nullptr);
  // A second create of the same kind under a taken name returns a new handle to that object and
  // sets ERROR_ALREADY_EXISTS. A create of another kind under the name returned null.
  HANDLE s1 = CreateSemaphoreW(nullptr, 1, 1, u"ORB");
  HANDLE s2 = CreateSemaphoreW(nullptr, 1, 1, u"ORB");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  for (HANDLE h : {a, b, s1, s2}) EXPECT_TRUE(CloseHandle(h));

  // Once every handle is closed the name is free again.
  HANDLE c = CreateEventW(nullptr, FALSE, FALSE, u"MTP_ACTIVATED");
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(c);
  // Of everything done with the name, only the SetEvent through b leaves an event journal entry,
  // and that entry carries the name and the operation.
  auto events = journal().Entries("event");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Str("name"), "MTP_ACTIVATED");
  EXPECT_EQ(events[0].Str("op"), "set");
}

TEST_F(SyncTest, ClosedAndBogusHandlesAreRefused) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_TRUE(CloseHandle(e));
  // The second close fails with ERROR_INVALID_HANDLE, and later uses of the handle fail just as a
  // value that was never a handle does.
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(0x12345), 0), WAIT_FAILED);
}

TEST_F(SyncTest, SemaphoreCountsAndRefusesToPassItsMaximum) {
  HANDLE s = CreateSemaphoreW(nullptr, 2, 2, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // Both units were taken, so the release moves the count from 0 back to 2 and previous reports 0.
  // One more unit would make 3, past the maximum of 2, so it is refused.
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  CloseHandle(s);
}

// Returns the wait result as the thread's exit code, so the test can read another thread's attempt
// on the mutex through GetExitCodeThread.
DWORD TryMutex(LPVOID p) { return WaitForSingleObject(static_cast<HANDLE>(p), 0); }

TEST_F(SyncTest, MutexIsRecursiveForItsOwnerOnly) {
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // owner re-enters
  HANDLE t = CreateThread(nullptr, 0, TryMutex, m, 0, nullptr);
  WaitForSingleObject(t, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, WAIT_TIMEOUT);
  CloseHandle(t);
  // The creator holds the mutex twice, once from initialOwner and once from the re-entering wait.
  // Two releases free it, and the third fails with ERROR_NOT_OWNER.
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  CloseHandle(m);
}

struct Sleeper {
  DWORD ms;
  Timeline* timeline;
};

DWORD SleepThenRecord(LPVOID p) {
  auto* s = static_cast<Sleeper*>(p);
  Sleep(s->ms);
  // Records the sleep length together with the tick at which the thread woke, as "ms@tick".
  s->timeline->Add(std::to_string(s->ms) + "@" + std::to_string(GetTickCount()));
  return s->ms;
}

TEST_F(SyncTest, VirtualTimeWakesSleepersInDeadlineOrderWithoutRealWaiting) {
  Timeline timeline;
  Sleeper late{1200, &timeline}, early{1000, &timeline}, long_{50000, &timeline};
  HANDLE threads[3] = {CreateThread(nullptr, 0, SleepThenRecord, &late, 0, nullptr),
                       CreateThread(nullptr, 0, SleepThenRecord, &early, 0, nullptr),
                       CreateThread(nullptr, 0, SleepThenRecord, &long_, 0, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(3, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  // The threads start in the order 1200, 1000, 50000 but wake in deadline order. Each records a
  // tick equal to its own sleep because all three began at tick 0.
  EXPECT_EQ(timeline.items, (std::vector<std::string>{"1000@1000", "1200@1200", "50000@50000"}));
  EXPECT_EQ(GetTickCount(), 50000u);
  for (auto t : threads) CloseHandle(t);
}

TEST_F(SyncTest, WaitTimesOutAtItsDeadline) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD start = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(e, 200), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount() - start, 200u);
  CloseHandle(e);
}

DWORD Suspended(LPVOID p) {
  static_cast<Timeline*>(p)->Add("ran@" + std::to_string(GetTickCount()));
  return 7;
}

TEST_F(SyncTest, SuspendedThreadRunsOnlyAfterResume) {
  Timeline timeline;
  HANDLE t = CreateThread(nullptr, 0, Suspended, &timeline, CREATE_SUSPENDED, nullptr);
  // A suspended thread never runs, so its handle stays unsignalled. This wait moves the clock to
  // 500, which is the tick the thread later records.
  EXPECT_EQ(WaitForSingleObject(t, 500), WAIT_TIMEOUT);
  EXPECT_TRUE(timeline.items.empty());
  // ResumeThread returns the suspend count before the call, here 1 from CREATE_SUSPENDED, and the
  // thread may then run.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(timeline.items, std::vector<std::string>{"ran@500"});
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  CloseHandle(t);
}

struct Guarded {
  std::atomic<bool> destroyed{false};
  ~Guarded() { destroyed = true; }
};

DWORD WaitForever(LPVOID p) {
  auto* flag = static_cast<std::atomic<bool>*>(p);
  // Its destructor sets the flag, which happens only if the stack is unwound out of the endless
  // wait below.
  struct Marker {
    std::atomic<bool>* f;
    ~Marker() { *f = true; }
  } marker{flag};
  HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  WaitForSingleObject(never, INFINITE);
  CloseHandle(never);
  return 0;
}

TEST_F(SyncTest, TerminateThreadUnwindsTheThreadAtItsWaitAndSignalsIt) {
  std::atomic<bool> unwound{false};
  HANDLE t = CreateThread(nullptr, 0, WaitForever, &unwound, 0, nullptr);
  // The timed-out wait shows the thread is alive and blocked in its wait before the terminate
  // request arrives.
  EXPECT_EQ(WaitForSingleObject(t, 200), WAIT_TIMEOUT);
  EXPECT_TRUE(TerminateThread(t, 99));
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(unwound.load());  // its destructors ran: nothing is left half-done
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  // The exit code is the one passed to TerminateThread, not WaitForever's return value.
  EXPECT_EQ(code, 99u);
  CloseHandle(t);
}

struct Shared {
  CRITICAL_SECTION cs;
  int counter = 0;
};

DWORD Increment(LPVOID p) {
  auto* s = static_cast<Shared*>(p);
  for (int i = 0; i < 1000; ++i) {
    EnterCriticalSection(&s->cs);
    EnterCriticalSection(&s->cs);  // recursive
    // The read and the write are split around an occasional Sleep(1). Without exclusion, another
    // thread could run in that gap and updates would be lost.
    int v = s->counter;
    if (i % 100 == 0) Sleep(1);  // hold it across a wait now and then
    s->counter = v + 1;
    // Two leaves match the two enters, so the section is fully released at the end of every
    // iteration.
    LeaveCriticalSection(&s->cs);
    LeaveCriticalSection(&s->cs);
  }
  return 0;
}

TEST_F(SyncTest, CriticalSectionExcludesOtherThreads) {
  Shared s;
  InitializeCriticalSection(&s.cs);
  HANDLE threads[4];
  for (auto& t : threads) t = CreateThread(nullptr, 0, Increment, &s, 0, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  // Four threads each add 1000, so any lost update leaves the counter below 4000.
  EXPECT_EQ(s.counter, 4000);
  for (auto t : threads) CloseHandle(t);
  DeleteCriticalSection(&s.cs);
}

class RealTimeSyncTest : public DeviceTest {
 protected:
  // Passing false to DeviceTest is what sets this fixture apart, and its test measures a wait
  // against real time.
  RealTimeSyncTest() : DeviceTest(false) {}
};

TEST_F(RealTimeSyncTest, RealTimeWaitsTimeOut) {
  HANDLE e = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD start = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(e, 30), WAIT_TIMEOUT);
  // The check is at least, not exactly, because a real timed wait may overrun its 30 ms.
  EXPECT_GE(GetTickCount() - start, 30u);
  CloseHandle(e);
}

}  // namespace
