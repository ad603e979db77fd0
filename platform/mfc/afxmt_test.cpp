// Synchronisation classes and worker threads on a virtual-time device.
#include <gtest/gtest.h>

#include <atomic>

#include "kernel/time.h"
#include "mfc/afxbase.h"
#include "mfc/afxmt.h"
#include "testing/device_test.h"

namespace {

class AfxThreadTest : public plat::testing::DeviceTest {};

// State that both threads see. go is auto-reset, so one successful wait consumes it. done is
// manual-reset, so it stays signalled for the test's wait.
struct Shared {
  CEvent go;  // auto reset
  CEvent done{FALSE, TRUE};
  CCriticalSection lock;
  int counter = 0;
  DWORD wokeAt = 0;
  DWORD timedOutAt = 0;
};

UINT Worker(LPVOID p) {
  auto* s = static_cast<Shared*>(p);
  CSingleLock wait(&s->go);
  // Returns 2 after a 5000 ms timeout, or 7 after counting under the lock.
  if (!wait.Lock(5000)) {
    s->timedOutAt = GetTickCount();
    s->done.SetEvent();
    return 2;
  }
  s->wokeAt = GetTickCount();
  {
    CSingleLock guard(&s->lock, TRUE);
    // The same thread enters the critical section twice; both guards leave it at the end of the
    // block.
    CSingleLock again(&s->lock, TRUE);  // recursive
    ++s->counter;
  }
  s->done.SetEvent();
  return 7;
}

TEST_F(AfxThreadTest, WorkerWaitsForTheEventOnTheDeviceClock) {
  Shared s;
  CWinThread* t = AfxBeginThread(Worker, &s, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(t, nullptr);
  // Cleared so the test can read the exit code and then delete t itself.
  t->m_bAutoDelete = FALSE;
  // The thread was left suspended once, so the previous count reported is 1.
  EXPECT_EQ(t->ResumeThread(), 1u);
  DWORD start = GetTickCount();
  Sleep(1000);  // virtual time: the worker is idle in its wait meanwhile
  s.go.SetEvent();
  EXPECT_EQ(WaitForSingleObject(s.done, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(t->m_hThread, 10000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(t->m_hThread, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(s.counter, 1);
  // The clock is virtual, so the worker wakes exactly 1000 ms after start.
  EXPECT_EQ(s.wokeAt - start, 1000u);
  delete t;
}

TEST_F(AfxThreadTest, LockTimesOutOnTheDeviceClockAndTheThreadDeletesItself) {
  Shared s;
  DWORD start = GetTickCount();
  ASSERT_NE(AfxBeginThread(Worker, &s), nullptr);
  // Nobody sets the event: the worker gives up after 5 s of device time.
  EXPECT_EQ(WaitForSingleObject(s.done, 60000), WAIT_OBJECT_0);
  // The 5000 ms timeout elapses exactly on the device clock.
  EXPECT_EQ(s.timedOutAt - start, 5000u);
  EXPECT_EQ(s.counter, 0);
  Sleep(10);  // let it finish; the leak checker sees the object go
}

TEST_F(AfxThreadTest, SemaphoreAndMultiLock) {
  CSemaphore sem(0, 2);
  CEvent ev(FALSE, TRUE);
  CSyncObject* objs[] = {&sem, &ev};
  CMultiLock multi(objs, 2);
  // The semaphore count is 0 and the event is unset, so waiting for any object times out after 100
  // ms.
  EXPECT_EQ(multi.Lock(100, FALSE), static_cast<DWORD>(WAIT_TIMEOUT));
  ev.SetEvent();
  // Index 1 in objs is the event.
  EXPECT_EQ(multi.Lock(100, FALSE), WAIT_OBJECT_0 + 1);
  EXPECT_TRUE(multi.IsLocked(1));
  // Raises the semaphore count from 0 to its maximum of 2.
  EXPECT_TRUE(sem.Unlock(2));
  CSingleLock one(&sem);
  // Lock(0) takes one count without waiting.
  EXPECT_TRUE(one.Lock(0));
  EXPECT_TRUE(one.IsLocked());
}

TEST_F(AfxThreadTest, NamedEventsAreShared) {
  // Both names open the same kernel event, so setting a is seen through b.
  CEvent a(FALSE, TRUE, _T("_APP_SYNC_EVENT_NAME_"));
  CEvent b(FALSE, TRUE, _T("_APP_SYNC_EVENT_NAME_"));
  a.SetEvent();
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
}

TEST(AfxExceptions, CatchDeletesTheExceptionAndRuntimeClassesWork) {
  bool caught = false;
  TRY { AfxThrowResourceException(); }
  CATCH(CResourceException, e) {
    caught = e->IsKindOf(RUNTIME_CLASS(CException));
  }
  END_CATCH
  EXPECT_TRUE(caught);

  int which = 0;
  TRY {
    TRY { AfxThrowMemoryException(); }
    CATCH(CResourceException, e) { which = 1; }
    END_CATCH
  }
  // The inner CATCH of CResourceException does not match a memory exception, so it reaches this
  // outer handler and which becomes 2.
  CATCH_ALL(e) {
    which = e->IsKindOf(RUNTIME_CLASS(CMemoryException)) ? 2 : 3;
  }
  END_CATCH_ALL
  EXPECT_EQ(which, 2);

  TRY {
    TRY { AfxThrowUserException(); }
    CATCH_ALL(e) { THROW_LAST(); }
    END_CATCH_ALL
  }
  // THROW_LAST rethrows the user exception from the inner CATCH_ALL to this handler.
  CATCH(CUserException, e) { which = 4; }
  END_CATCH
  EXPECT_EQ(which, 4);
  // Derivation runs one way only: the base is not derived from its subclass.
  EXPECT_FALSE(RUNTIME_CLASS(CException)->IsDerivedFrom(RUNTIME_CLASS(CResourceException)));
  EXPECT_EQ(CRuntimeClass::FromName("CResourceException"), RUNTIME_CLASS(CResourceException));
}

}  // namespace
