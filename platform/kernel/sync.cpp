/*
 * Provides Win32-style threads, events, semaphores, mutexes, critical sections and the per-thread
 * last error, all built on the kernel lock and Wait(). Each waitable object keeps its state under
 * the kernel lock and reports readiness per thread id through IsSignaled. A wait adds the caller's
 * id to each object's waiting list, blocks in WaitUntil on a predicate over IsSignaled, then calls
 * Acquire to take the signal. Every state change calls Notify so waiters re-check. Named objects
 * go through CreateNamed, which checks this process's name table and a device-wide name claim;
 * named events forward their changes to other processes and take theirs through
 * ApplyEventFromPeer.
 */
#include "kernel/sync.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>

#include "kernel/device.h"
#include "kernel/errors.h"
#include "kernel/handles.h"
#include "kernel/journal.h"
#include "kernel/named_channel.h"
#include "kernel/named_objects.h"
#include "kernel/sched_internal.h"
#include "kernel/text.h"

using namespace plat;

namespace {

// Per-thread error slot read by GetLastError and written by SetLastError.
thread_local DWORD tlsLastError = 0;
// Zero means no id yet; GetCurrentThreadId assigns one on first use for threads not made by
// CreateThread.
thread_local DWORD tlsThreadId = 0;
thread_local int tlsPriority = THREAD_PRIORITY_NORMAL;
// Ids are drawn by fetch_add(4): 0x100, 0x104, 0x108 and so on. GetCurrentThreadId and
// CreateThread share this counter, so the ids they hand out never collide.
std::atomic<DWORD> gNextThreadId{0x100};

// Pseudo handles are compared by value in the priority calls and TerminateProcess; they are never
// looked up in the handle table.
#define CURRENT_THREAD_PSEUDO (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)))
#define CURRENT_PROCESS_PSEUDO (reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)))

// A thread object becomes signaled once its thread has ended. `control` carries the terminate
// request that the scheduler checks in each wait of that thread.
class ThreadObject : public KObject {
 public:
  const char* KindName() const override { return "thread"; }
  bool Waitable() const override { return true; }
  bool IsSignaled(DWORD) const override { return ended; }

  DWORD tid = 0;
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
  int priority = THREAD_PRIORITY_NORMAL;
  // Only checked before the start routine runs; SuspendThread on a running thread has no effect on
  // it.
  int suspendCount = 0;
  ThreadControl control;
};

class EventObject : public KObject {
 public:
  EventObject(bool manual, bool initial) : manual_(manual), signaled_(initial) {}
  const char* KindName() const override { return "event"; }
  bool Waitable() const override { return true; }
  bool IsSignaled(DWORD tid) const override {
    // A thread sees the event as signaled if it is set, or if a pulse left this thread's id in
    // pulsed_.
    return signaled_ || std::find(pulsed_.begin(), pulsed_.end(), tid) != pulsed_.end();
  }
  // A pending pulse is used up first and leaves signaled_ alone. For example, an auto-reset event
  // pulsed while A and B wait gets pulsed_=[A]; only A sees it signaled, and A's Acquire removes
  // the entry.
  void Acquire(DWORD tid) override {
    auto it = std::find(pulsed_.begin(), pulsed_.end(), tid);
    if (it != pulsed_.end()) {
      pulsed_.erase(it);
      return;
    }
    if (!manual_) signaled_ = false;
  }
  bool Modify(DWORD func) override {
    switch (func) {
      case EVENT_SET: signaled_ = true; break;
      case EVENT_RESET: signaled_ = false; break;
      case EVENT_PULSE:
        // Releases the threads waiting now (one of them for an auto-reset event) and
        // leaves the event reset.
        signaled_ = false;
        // A manual event releases every thread waiting now, an auto-reset event only the first;
        // with nobody waiting, a pulse is just a reset.
        if (manual_)
          pulsed_.insert(pulsed_.end(), waiting.begin(), waiting.end());
        else if (!waiting.empty())
          pulsed_.push_back(waiting.front());
        break;
      default: return false;
    }
    // Only named events are journaled, and not while applying a change that came from another
    // process.
    if (!name().empty() && !quiet)
      Log("event", {{"name", name()}, {"op", func == EVENT_SET ? "set" : func == EVENT_RESET ? "reset" : "pulse"}});
    Notify();
    return true;
  }

 private:
  bool manual_;
  bool signaled_;
  std::vector<DWORD> pulsed_;

 public:
  bool manual() const { return manual_; }
  bool quiet = false;  // applying another process's change: journaled there, not here
};

class SemaphoreObject : public KObject {
 public:
  SemaphoreObject(LONG count, LONG max) : count(count), max(max) {}
  const char* KindName() const override { return "semaphore"; }
  bool Waitable() const override { return true; }
  // Each Acquire takes one unit of the count, so the semaphore stays signaled while the count is
  // positive.
  bool IsSignaled(DWORD) const override { return count > 0; }
  void Acquire(DWORD) override { --count; }
  LONG count;
  LONG max;
};

class MutexObject : public KObject {
 public:
  const char* KindName() const override { return "mutex"; }
  bool Waitable() const override { return true; }
  // The mutex is recursive: its owner still sees it signaled, and each Acquire adds depth. Two
  // waits by the owner give depth 2, which takes two ReleaseMutex calls to free.
  bool IsSignaled(DWORD tid) const override { return owner == 0 || owner == tid; }
  void Acquire(DWORD tid) override {
    owner = tid;
    ++depth;
  }
  DWORD owner = 0;
  int depth = 0;
};

struct CriticalSectionImpl {
  DWORD owner = 0;
  int depth = 0;
  // Counts threads blocked in EnterCriticalSection, so LeaveCriticalSection calls Notify only when
  // someone is waiting.
  int waiters = 0;
};

// When set, TerminateProcess calls this hook instead of exiting the process.
std::function<void(UINT)>& TerminateHook() {
  static std::function<void(UINT)> hook;
  return hook;
}

// Creates or opens a named object of kind T. Sets ERROR_ALREADY_EXISTS when it existed,
// in this process or in another process of the device (whose copy stays its own; only
// the name, and for events their changes, are shared).
template <class T, class Make>
HANDLE CreateNamed(LPCWSTR name, const std::string& kind, Make make) {
  // A null or empty name makes an anonymous object, which always reports ERROR_SUCCESS.
  if (name && *name) {
    std::u16string n(name);
    auto lock = LockKernel();
    if (auto existing = FindNamedObject(n)) {
      // A name taken by an object of another kind fails with ERROR_INVALID_HANDLE and returns a
      // null handle.
      if (!std::dynamic_pointer_cast<T>(existing)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      HANDLE h = NewHandle(existing);
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
    lock.unlock();
    DeviceName claim = ClaimDeviceName(n, kind);  // file locks: not under the kernel lock
    lock.lock();
    // Starts over, and normally opens the object the other thread added while the lock was
    // released.
    if (auto existing = FindNamedObject(n)) {  // another thread of ours made it meanwhile
      lock.unlock();
      return CreateNamed<T>(name, kind, make);
    }
    if (claim.elsewhere && KindWord(claim.kind) != KindWord(kind)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return nullptr;
    }
    // `make` is told whether another process already holds the name; CreateMutexW uses this to
    // decide on initial ownership.
    auto object = make(claim.elsewhere);
    object->setName(n);
    object->deviceClaim = claim.hold;
    AddNamedObject(object);
    HANDLE h = NewHandle(object);
    // The object is new to this process, but the name already existed on the device, so the caller
    // sees ERROR_ALREADY_EXISTS.
    SetLastError(claim.elsewhere ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
  }
  HANDLE h = NewHandle(make(false));
  SetLastError(ERROR_SUCCESS);
  return h;
}

}  // namespace

DWORD GetLastError() { return tlsLastError; }
void SetLastError(DWORD error) { tlsLastError = error; }

BOOL CloseHandle(HANDLE h) { return CloseHandleEntry(h) ? TRUE : FALSE; }

DWORD GetCurrentThreadId() {
  if (tlsThreadId == 0) tlsThreadId = gNextThreadId.fetch_add(4);
  return tlsThreadId;
}
HANDLE GetCurrentThread() { return CURRENT_THREAD_PSEUDO; }
HANDLE GetCurrentProcess() { return CURRENT_PROCESS_PSEUDO; }
DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto thread = std::make_shared<ThreadObject>();
  // Ids come from the same counter as GetCurrentThreadId.
  thread->tid = gNextThreadId.fetch_add(4);
  thread->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
  HANDLE h = NewHandle(thread);
  if (threadId) *threadId = thread->tid;
  // Balanced by EndCountedThread, either at the end of the thread or on the failure path below.
  CountThreadOnBehalf();
  try {
    std::thread([thread, start, param] {
      tlsThreadId = thread->tid;
      // The running count was already raised by the creator, so only the thread-local flag is set
      // here.
      MarkCurrentThreadCounted();
      SetCurrentThreadControl(&thread->control);
      DWORD code = 0;
      try {
        {
          auto lock = LockKernel();
          // Holds a CREATE_SUSPENDED thread until ResumeThread brings the count to zero. A
          // terminate request made before the thread starts unwinds from this wait, so the start
          // routine never runs.
          Wait(lock, [&] { return thread->suspendCount == 0; }, nullptr);
        }
        code = start(param);
      } catch (const ThreadExitUnwind& e) {
        code = e.exitCode;
      }
      SetCurrentThreadControl(nullptr);
      // Signal the end and leave the count in one hold of the kernel lock: whoever waits
      // for this thread may tear the device down as soon as it can look, and this thread
      // touches nothing of the device after that.
      auto lock = LockKernel();
      thread->exitCode = code;
      thread->ended = true;
      Notify();
      EndCountedThread();
    }).detach();
  } catch (const std::system_error&) {
    EndCountedThread();
    CloseHandleEntry(h);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return h;
}

DWORD ResumeThread(HANDLE h) {
  auto thread = HandleAs<ThreadObject>(h);
  if (!thread) return static_cast<DWORD>(-1);
  auto lock = LockKernel();
  DWORD previous = static_cast<DWORD>(thread->suspendCount);
  // Returns the count before the call; it wakes waiters only when the count reaches zero, which
  // releases a suspended thread that has not yet started.
  if (thread->suspendCount > 0 && --thread->suspendCount == 0) Notify();
  return previous;
}

// A running thread cannot be stopped safely from outside; only the count is kept, and
// a thread created suspended stays held until resumed.
DWORD SuspendThread(HANDLE h) {
  auto thread = HandleAs<ThreadObject>(h);
  if (!thread) return static_cast<DWORD>(-1);
  auto lock = LockKernel();
  // Returns the count before the call, then raises it.
  return static_cast<DWORD>(thread->suspendCount++);
}

BOOL SetThreadPriority(HANDLE h, int priority) {
  if (h == CURRENT_THREAD_PSEUDO) {
    tlsPriority = priority;
    return TRUE;
  }
  auto thread = HandleAs<ThreadObject>(h);
  if (!thread) return FALSE;
  auto lock = LockKernel();
  thread->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE h) {
  if (h == CURRENT_THREAD_PSEUDO) return tlsPriority;
  auto thread = HandleAs<ThreadObject>(h);
  if (!thread) return 0x7FFFFFFF;  // THREAD_PRIORITY_ERROR_RETURN
  auto lock = LockKernel();
  return thread->priority;
}

// Windows CE's 256-level priorities; 248..255 are the eight classic levels.
BOOL CeSetThreadPriority(HANDLE h, int priority) { return SetThreadPriority(h, priority >= 248 ? priority - 248 : 0); }
int CeGetThreadPriority(HANDLE h) { return GetThreadPriority(h) + 248; }

// Only sets the request and wakes waiters. The target unwinds when it next reaches a wait, so a
// thread that never waits keeps running. A thread that has already ended gives TRUE with no
// change.
BOOL TerminateThread(HANDLE h, DWORD exitCode) {
  auto thread = HandleAs<ThreadObject>(h);
  if (!thread) return FALSE;
  auto lock = LockKernel();
  Log("thread", {{"op", "terminate"}, {"id", thread->tid}, {"ended", thread->ended}});
  if (thread->ended) return TRUE;
  thread->control.exitCode = exitCode;
  thread->control.terminate = true;
  Notify();
  return TRUE;
}

BOOL GetExitCodeThread(HANDLE h, LPDWORD exitCode) {
  auto thread = HandleAs<ThreadObject>(h);
  if (!thread || !exitCode) return FALSE;
  auto lock = LockKernel();
  *exitCode = thread->exitCode;
  return TRUE;
}

// Unwinds to the CreateThread entry, which records the exit code.
void ExitThread(DWORD exitCode) { throw ThreadExitUnwind{exitCode}; }

BOOL TerminateProcess(HANDLE process, UINT exitCode) {
  // Only the current process's pseudo handle can be terminated.
  if (process != CURRENT_PROCESS_PSEUDO) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (TerminateHook()) {
    TerminateHook()(exitCode);
    return TRUE;
  }
  Log("exit", {{"code", exitCode}});
  std::fflush(nullptr);
  std::_Exit(static_cast<int>(exitCode));
}

void plat::SetTerminateProcessHook(std::function<void(UINT)> hook) { TerminateHook() = std::move(hook); }

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  // A named event hears the changes other processes make to theirs.
  if (name && *name) channel::EnsureListening();
  return CreateNamed<EventObject>(name, manualReset ? "event manual" : "event auto",
                                  [&](bool) { return std::make_shared<EventObject>(manualReset, initialState); });
}

HANDLE OpenEventW(DWORD, BOOL, LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto lock = LockKernel();
  auto object = FindNamedObject(name);
  auto event = std::dynamic_pointer_cast<EventObject>(object);
  if (!event) {
    std::string kind;
    lock.unlock();
    // Falls back to another process's event only when no local object of any kind has the name and
    // the device claim is of kind event.
    if (!object && DeviceNameHeldElsewhere(name, &kind) && KindWord(kind) == "event") {
      // Another process's event: this process gets its own copy, joined to theirs.
      HANDLE h = CreateEventW(nullptr, kind == "event manual", FALSE, name);
      if (h) SetLastError(ERROR_SUCCESS);
      return h;
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return NewHandle(event);
}

BOOL EventModify(HANDLE h, DWORD func) {
  auto object = ObjectFromHandle(h);
  if (!object) return FALSE;
  // Modify is called under the kernel lock, but forwarding happens after the lock is released.
  auto lock = LockKernel();
  if (!object->Modify(func)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Only named events that hold a device claim are forwarded to other processes.
  bool shared = !object->name().empty() && object->deviceClaim && std::dynamic_pointer_cast<EventObject>(object);
  lock.unlock();
  if (shared) channel::ForwardEvent(object->name(), func);
  return TRUE;
}

// Calls Modify directly, not EventModify, so a change from a peer is neither forwarded back nor
// journaled, because quiet is set.
bool plat::ApplyEventFromPeer(const std::u16string& name, DWORD func) {
  auto lock = LockKernel();
  auto event = std::dynamic_pointer_cast<EventObject>(FindNamedObject(name));
  if (!event) return false;
  event->quiet = true;
  bool ok = event->Modify(func);
  event->quiet = false;
  return ok;
}
BOOL SetEvent(HANDLE h) { return EventModify(h, EVENT_SET); }
BOOL ResetEvent(HANDLE h) { return EventModify(h, EVENT_RESET); }
BOOL PulseEvent(HANDLE h) { return EventModify(h, EVENT_PULSE); }

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  // The maximum must be positive and the initial count must lie between 0 and the maximum.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateNamed<SemaphoreObject>(
      name, "semaphore", [&](bool) { return std::make_shared<SemaphoreObject>(initialCount, maximumCount); });
}

BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LPLONG previousCount) {
  auto sem = HandleAs<SemaphoreObject>(h);
  if (!sem) return FALSE;
  auto lock = LockKernel();
  // Compares against max - releaseCount so the sum is never computed and cannot overflow. For
  // example, max 5, count 4, release 2 gives 4 > 3, so ERROR_TOO_MANY_POSTS.
  if (releaseCount <= 0 || sem->count > sem->max - releaseCount) {
    SetLastError(releaseCount <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (previousCount) *previousCount = sem->count;
  sem->count += releaseCount;
  Notify();
  return TRUE;
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  DWORD me = GetCurrentThreadId();
  bool created = false;
  // Stays false when an object of this process is opened, because the lambda is not called then,
  // so initialOwner is ignored for any existing mutex.
  HANDLE h = CreateNamed<MutexObject>(name, "mutex", [&](bool elsewhere) {
    created = !elsewhere;  // like an existing mutex, one of another process is not owned at once
    return std::make_shared<MutexObject>();
  });
  if (h && created && initialOwner) {
    auto lock = LockKernel();
    HandleAs<MutexObject>(h)->Acquire(me);
    SetLastError(ERROR_SUCCESS);
  }
  return h;
}

BOOL ReleaseMutex(HANDLE h) {
  auto mutex = HandleAs<MutexObject>(h);
  if (!mutex) return FALSE;
  auto lock = LockKernel();
  // Only the owning thread, and only while it holds at least one level, may release the mutex.
  if (mutex->owner != GetCurrentThreadId() || mutex->depth == 0) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--mutex->depth == 0) {
    mutex->owner = 0;
    Notify();
  }
  return TRUE;
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<KObject>> objects;
  objects.reserve(count);
  // Every handle is resolved before the lock is taken; a single bad or non-waitable handle fails
  // the whole call.
  for (DWORD i = 0; i < count; ++i) {
    auto object = ObjectFromHandle(handles[i]);
    if (!object || !object->Waitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  const DWORD me = GetCurrentThreadId();
  const std::uint64_t deadline = DeadlineAfter(timeoutMs);
  auto lock = LockKernel();
  // Registering in `waiting` is what lets PulseEvent see this thread as a current waiter.
  for (auto& o : objects) o->waiting.push_back(me);
  DWORD index = 0;
  WaitResult result = WaitResult::Timeout;
  try {
    result = WaitUntil(
        lock,
        [&] {
          // Wait-all needs every object signaled at the same check, and nothing is acquired until
          // then.
          if (waitAll) {
            for (auto& o : objects)
              if (!o->IsSignaled(me)) return false;
            return true;
          }
          // With several objects signaled, the lowest index wins.
          for (DWORD i = 0; i < count; ++i)
            if (objects[i]->IsSignaled(me)) {
              index = i;
              return true;
            }
          return false;
        },
        deadline);
  } catch (...) {
    for (auto& o : objects) o->waiting.erase(std::find(o->waiting.begin(), o->waiting.end(), me));
    throw;
  }
  for (auto& o : objects) o->waiting.erase(std::find(o->waiting.begin(), o->waiting.end(), me));
  if (result == WaitResult::Timeout) return WAIT_TIMEOUT;
  // Acquisition happens under the same lock hold as the successful check, so no other thread can
  // take the signal in between.
  if (waitAll) {
    for (auto& o : objects) o->Acquire(me);
    return WAIT_OBJECT_0;
  }
  objects[index]->Acquire(me);
  return WAIT_OBJECT_0 + index;
}

DWORD WaitForSingleObject(HANDLE h, DWORD timeoutMs) { return WaitForMultipleObjects(1, &h, FALSE, timeoutMs); }

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  if (cs) cs->impl = new CriticalSectionImpl;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  if (!cs || !cs->impl) return;
  delete static_cast<CriticalSectionImpl*>(cs->impl);
  cs->impl = nullptr;
}

// The section must have been set up by InitializeCriticalSection, because impl is used without a
// check.
void EnterCriticalSection(LPCRITICAL_SECTION cs) {
  auto* impl = static_cast<CriticalSectionImpl*>(cs->impl);
  const DWORD me = GetCurrentThreadId();
  auto lock = LockKernel();
  if (impl->owner != 0 && impl->owner != me) {
    ++impl->waiters;
    try {
      // Wait may throw to end the thread, so waiters is restored on that path too.
      Wait(lock, [&] { return impl->owner == 0; }, nullptr);
    } catch (...) {
      --impl->waiters;
      throw;
    }
    --impl->waiters;
  }
  impl->owner = me;
  ++impl->depth;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  auto* impl = static_cast<CriticalSectionImpl*>(cs->impl);
  const DWORD me = GetCurrentThreadId();
  auto lock = LockKernel();
  if (impl->owner != 0 && impl->owner != me) return FALSE;
  impl->owner = me;
  ++impl->depth;
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
  auto* impl = static_cast<CriticalSectionImpl*>(cs->impl);
  auto lock = LockKernel();
  // A call from a thread that does not own the section is ignored.
  if (impl->owner != GetCurrentThreadId() || impl->depth == 0) return;
  if (--impl->depth == 0) {
    impl->owner = 0;
    if (impl->waiters > 0) Notify();
  }
}

// These use sequentially consistent builtins; increment and decrement return the new value, and
// exchange returns the previous one.
LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }
LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
