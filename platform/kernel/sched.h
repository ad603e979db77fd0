// The kernel's one lock, its waits and the device clock.
//
// Every waitable thing of the platform (events, semaphores, mutexes, threads, message
// queues, window message queues, change notifications, critical sections) keeps its
// state under the kernel lock and is waited for through Wait(). A wait is the only
// place a device thread blocks; that is what makes virtual time possible:
//
// Threads the device runs are "counted". A counted thread blocked in Wait() is idle.
// With virtual time, when no counted thread is running the clock jumps to the earliest
// deadline any waiter registered and those waiters wake. Nothing else moves the clock,
// so 50-second timers and 1,000 ms debounces run at once and in a fixed order.
//
// Rules for code that uses it:
// - change waitable state only while holding the kernel lock, then call Notify();
// - never block on anything but Wait() while counted (no std::mutex held across a
//   Wait, no std::condition_variable of your own).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace plat {

constexpr std::uint64_t kNever = UINT64_MAX;

// The kernel lock: recursive, so platform code may nest it, and a Wait() releases it
// completely however deep the nesting, restoring the depth when it returns.
class KernelMutex {
 public:
  void lock();
  void unlock();
  bool try_lock();

 private:
  friend struct SchedulerAccess;
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;
};
using KernelLock = std::unique_lock<KernelMutex>;

// Takes the kernel lock.
KernelLock LockKernel();

// Wakes every waiter so it re-evaluates its condition. Call with the lock held after
// changing state a waiter may be looking at.
void Notify();

enum class WaitResult { Ready, Timeout };

// Blocks until ready() returns true or the device clock reaches deadline() (device ms,
// kNever for none). Both are evaluated with the lock held, again after every Notify()
// and clock step; deadline() may change between rounds (window timers). `lock` must
// hold the kernel lock (at any depth).
// A thread that TerminateThread asked to end unwinds from here (see sync.h).
WaitResult Wait(KernelLock& lock, const std::function<bool()>& ready,
                const std::function<std::uint64_t()>& deadline);
WaitResult WaitUntil(KernelLock& lock, const std::function<bool()>& ready, std::uint64_t deadline);

// Deadline for a time-out in milliseconds from now (INFINITE gives kNever).
std::uint64_t DeadlineAfter(std::uint32_t timeoutMs);

// Counted threads. Threads made by CreateThread are counted from creation to end; the
// runner counts its user-interface and script threads; a virtual-time test counts its
// main thread through its device.
void CountCurrentThread();
void UncountCurrentThread();
bool IsCurrentThreadCounted();

// Blocks the calling (counted) thread until every other counted thread is idle,
// without moving the clock. The runner's "idle" command.
void WaitForIdle();

// The device clock, in milliseconds since the device started.
class Clock {
 public:
  explicit Clock(bool virtualTime);
  bool isVirtual() const { return virtual_; }
  std::uint64_t Now() const;  // lock-free read
  // Virtual time only, for tests and the runner: move the clock forward by ms as if
  // the device had been idle that long (waking every waiter due on the way, in order).
  void Advance(std::uint64_t ms);
  // Virtual time: a moment at which the device has something to do that no thread waits
  // for (a daylight-saving change-over to journal). The clock stops there on its way to
  // a later deadline and calls `due` with the kernel lock held; a mark alone never moves
  // the clock. One mark: setting one replaces the last (kNever clears it). Call with the
  // kernel lock held.
  void SetMark(std::uint64_t ms, std::function<void()> due);

 private:
  friend struct SchedulerAccess;
  bool virtual_;
  std::uint64_t startRealNs_;
  std::uint64_t virtualNow_ = 0;
  std::uint64_t markMs_ = kNever;
  std::function<void()> markDue_;
};

std::uint64_t NowMs();  // CurrentDevice().clock().Now()

}  // namespace plat
