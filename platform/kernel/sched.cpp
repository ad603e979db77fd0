#include "kernel/sched.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <vector>

#include "kernel/device.h"
#include "kernel/sched_internal.h"

namespace plat {
namespace {

std::uint64_t RealNowNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

struct Waiter {
  std::condition_variable cv;
  std::uint64_t deadline = kNever;
  bool woken = false;
  bool counted = false;
  bool idleOnly = false;  // WaitForIdle: woken when every other counted thread waits
};

thread_local bool tlsCounted = false;
thread_local ThreadControl* tlsControl = nullptr;

}  // namespace

struct SchedulerAccess {
  static std::mutex& Inner(KernelMutex& m) { return m.mutex_; }
  static int& Depth(KernelMutex& m) { return m.depth_; }
  static std::atomic<std::thread::id>& Owner(KernelMutex& m) { return m.owner_; }
  static std::uint64_t& VirtualNow(Clock& c) { return c.virtualNow_; }
  // Runs the clock's mark when it falls at or before `until`, with the clock set to the
  // mark's moment (never back); the mark may set the next one.
  static bool RunMark(Clock& c, std::uint64_t until) {
    if (!c.markDue_ || c.markMs_ > until) return false;
    if (c.markMs_ > c.virtualNow_) __atomic_store_n(&c.virtualNow_, c.markMs_, __ATOMIC_RELEASE);
    c.markMs_ = kNever;
    std::function<void()> due = std::move(c.markDue_);
    c.markDue_ = nullptr;
    due();
    return true;
  }
};

namespace {

struct Scheduler {
  KernelMutex mutex;
  std::vector<Waiter*> waiters;
  int running = 0;  // counted threads that are not blocked in a wait

  void Wake(Waiter* w) {
    if (w->woken) return;
    w->woken = true;
    if (w->counted) ++running;
    w->cv.notify_one();
  }

  // Virtual time: when no counted thread runs, let idle-watchers run first, else jump
  // the clock to the earliest deadline and wake whoever is due.
  void MaybeAdvance() {
    Clock& clock = CurrentDevice().clock();
    if (!clock.isVirtual() || running > 0) return;
    bool idleWoken = false;
    for (Waiter* w : waiters)
      if (w->idleOnly && !w->woken) {
        Wake(w);
        idleWoken = true;
      }
    if (idleWoken) return;
    std::uint64_t earliest = kNever;
    for (Waiter* w : waiters)
      if (!w->woken) earliest = std::min(earliest, w->deadline);
    if (earliest == kNever) return;
    while (SchedulerAccess::RunMark(clock, earliest)) continue;
    auto& now = SchedulerAccess::VirtualNow(clock);
    if (earliest > now) __atomic_store_n(&now, earliest, __ATOMIC_RELEASE);
    for (Waiter* w : waiters)
      if (!w->woken && w->deadline <= now) Wake(w);
  }
};

Scheduler& Sched() {
  static Scheduler* s = new Scheduler;  // never destroyed: threads may outlive statics
  return *s;
}

void BlockOn(KernelLock& lock, Waiter& w) {
  KernelMutex& km = *lock.mutex();
  // Release the kernel lock completely, whatever the nesting depth.
  int depth = SchedulerAccess::Depth(km);
  SchedulerAccess::Depth(km) = 0;
  SchedulerAccess::Owner(km).store(std::thread::id());
  std::unique_lock<std::mutex> inner(SchedulerAccess::Inner(km), std::adopt_lock);
  bool realDeadline = w.deadline != kNever && !CurrentDevice().clock().isVirtual();
  if (realDeadline) {
    Clock& clock = CurrentDevice().clock();
    while (!w.woken) {
      std::uint64_t now = clock.Now();
      if (now >= w.deadline) {
        Sched().Wake(&w);
        break;
      }
      w.cv.wait_for(inner, std::chrono::milliseconds(w.deadline - now));
    }
  } else {
    w.cv.wait(inner, [&] { return w.woken; });
  }
  inner.release();
  SchedulerAccess::Owner(km).store(std::this_thread::get_id());
  SchedulerAccess::Depth(km) = depth;
}

void CheckTermination() {
  if (tlsControl && tlsControl->terminate.load() && std::uncaught_exceptions() == 0) {
    tlsControl->terminate = false;  // unwind once; waits in destructors on the way work normally
    throw ThreadExitUnwind{tlsControl->exitCode};
  }
}

}  // namespace

void KernelMutex::lock() {
  auto me = std::this_thread::get_id();
  if (owner_.load() == me) {
    ++depth_;
    return;
  }
  mutex_.lock();
  owner_.store(me);
  depth_ = 1;
}

void KernelMutex::unlock() {
  if (--depth_ == 0) {
    owner_.store(std::thread::id());
    mutex_.unlock();
  }
}

bool KernelMutex::try_lock() {
  auto me = std::this_thread::get_id();
  if (owner_.load() == me) {
    ++depth_;
    return true;
  }
  if (!mutex_.try_lock()) return false;
  owner_.store(me);
  depth_ = 1;
  return true;
}

KernelLock LockKernel() { return KernelLock(Sched().mutex); }

void Notify() {
  auto lock = LockKernel();
  Scheduler& s = Sched();
  for (Waiter* w : s.waiters)
    if (!w->idleOnly) s.Wake(w);
}

WaitResult Wait(KernelLock& lock, const std::function<bool()>& ready,
                const std::function<std::uint64_t()>& deadline) {
  Scheduler& s = Sched();
  for (;;) {
    CheckTermination();
    if (ready && ready()) return WaitResult::Ready;
    std::uint64_t dl = deadline ? deadline() : kNever;
    if (dl != kNever && NowMs() >= dl) return WaitResult::Timeout;
    Waiter w;
    w.deadline = dl;
    w.counted = tlsCounted;
    s.waiters.push_back(&w);
    if (w.counted) --s.running;
    s.MaybeAdvance();
    BlockOn(lock, w);
    s.waiters.erase(std::find(s.waiters.begin(), s.waiters.end(), &w));
  }
}

WaitResult WaitUntil(KernelLock& lock, const std::function<bool()>& ready, std::uint64_t deadline) {
  return Wait(lock, ready, [deadline] { return deadline; });
}

std::uint64_t DeadlineAfter(std::uint32_t timeoutMs) {
  if (timeoutMs == 0xFFFFFFFFu) return kNever;
  return NowMs() + timeoutMs;
}

void CountCurrentThread() {
  auto lock = LockKernel();
  if (tlsCounted) return;
  tlsCounted = true;
  ++Sched().running;
}

void UncountCurrentThread() {
  auto lock = LockKernel();
  if (!tlsCounted) return;
  tlsCounted = false;
  --Sched().running;
  Sched().MaybeAdvance();
}

bool IsCurrentThreadCounted() { return tlsCounted; }

void CountThreadOnBehalf() {
  auto lock = LockKernel();
  ++Sched().running;
}

void EndCountedThread() {
  auto lock = LockKernel();
  tlsCounted = false;
  --Sched().running;
  Sched().MaybeAdvance();
}

void SetCurrentThreadControl(ThreadControl* control) { tlsControl = control; }

void WaitForIdle() {
  auto lock = LockKernel();
  Scheduler& s = Sched();
  if (!CurrentDevice().clock().isVirtual()) {
    // Real time: idle means nothing is queued or running; approximate by letting
    // every other counted thread reach a wait.
    if (s.running <= (tlsCounted ? 1 : 0)) return;
  }
  Waiter w;
  w.idleOnly = true;
  w.counted = tlsCounted;
  s.waiters.push_back(&w);
  if (w.counted) --s.running;
  if (s.running == 0) {
    s.Wake(&w);
  } else {
    s.MaybeAdvance();
  }
  if (!w.woken) {
    if (!CurrentDevice().clock().isVirtual()) {
      // In real time nobody advances; poll the running count.
      while (!w.woken) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        lock.lock();
        if (s.running == 0) s.Wake(&w);
      }
    } else {
      BlockOn(lock, w);
    }
  }
  s.waiters.erase(std::find(s.waiters.begin(), s.waiters.end(), &w));
}

Clock::Clock(bool virtualTime) : virtual_(virtualTime), startRealNs_(RealNowNs()) {}

std::uint64_t Clock::Now() const {
  if (virtual_) return __atomic_load_n(&virtualNow_, __ATOMIC_ACQUIRE);
  return (RealNowNs() - startRealNs_) / 1000000u;
}

void Clock::Advance(std::uint64_t ms) {
  auto lock = LockKernel();
  if (!virtual_) return;
  std::uint64_t target = virtualNow_ + ms;
  // Sleep as a waiter with that deadline: every earlier deadline fires in order first.
  WaitUntil(lock, nullptr, target);
}

void Clock::SetMark(std::uint64_t ms, std::function<void()> due) {
  markMs_ = ms;
  markDue_ = std::move(due);
}

std::uint64_t NowMs() { return CurrentDevice().clock().Now(); }

}  // namespace plat

namespace plat {
void MarkCurrentThreadCounted() { tlsCounted = true; }
}  // namespace plat
