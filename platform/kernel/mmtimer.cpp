#include "kernel/mmtimer.h"

#include <map>
#include <memory>
#include <mutex>

#include "kernel/sync.h"

namespace {

struct MmTimer {
  UINT id = 0;
  UINT delay = 0;
  bool periodic = false;
  LPTIMECALLBACK callback = nullptr;
  DWORD_PTR user = 0;
  HANDLE stop = nullptr;
  HANDLE thread = nullptr;
  DWORD threadId = 0;
  bool killedFromInside = false;  // written and read on the timer's own thread only
};

// The table is only touched under its own lock, never across a wait or a callback.
std::mutex g_lock;
std::map<UINT, std::shared_ptr<MmTimer>> g_timers;
UINT g_nextId = 1;

DWORD RunTimer(LPVOID param) {
  std::shared_ptr<MmTimer> timer = *static_cast<std::shared_ptr<MmTimer>*>(param);
  delete static_cast<std::shared_ptr<MmTimer>*>(param);
  while (::WaitForSingleObject(timer->stop, timer->delay) == WAIT_TIMEOUT) {
    timer->callback(timer->id, 0, timer->user, 0, 0);
    if (!timer->periodic) break;
  }
  if (timer->killedFromInside) ::CloseHandle(timer->stop);
  return 0;
}

std::shared_ptr<MmTimer> Take(UINT id) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_timers.find(id);
  if (it == g_timers.end()) return nullptr;
  auto timer = it->second;
  g_timers.erase(it);
  return timer;
}

}  // namespace

MMRESULT timeSetEvent(UINT delayMs, UINT, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags) {
  if (!callback || delayMs == 0) return 0;
  auto timer = std::make_shared<MmTimer>();
  timer->delay = delayMs;
  timer->periodic = (flags & TIME_PERIODIC) != 0;
  timer->callback = callback;
  timer->user = user;
  timer->stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!timer->stop) return 0;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    timer->id = g_nextId++;
    g_timers[timer->id] = timer;
  }
  auto* param = new std::shared_ptr<MmTimer>(timer);
  timer->thread = ::CreateThread(nullptr, 0, RunTimer, param, 0, &timer->threadId);
  if (!timer->thread) {
    delete param;
    Take(timer->id);
    ::CloseHandle(timer->stop);
    return 0;
  }
  return timer->id;
}

MMRESULT timeKillEvent(UINT timerId) {
  std::shared_ptr<MmTimer> timer = Take(timerId);
  if (!timer) return TIMERR_NOCANDO;
  ::SetEvent(timer->stop);
  // From the timer's own callback the loop still has to see the stop event: the thread
  // closes it as it ends.
  if (timer->threadId == ::GetCurrentThreadId()) {
    timer->killedFromInside = true;
  } else {
    ::WaitForSingleObject(timer->thread, INFINITE);
    ::CloseHandle(timer->stop);
  }
  ::CloseHandle(timer->thread);
  return TIMERR_NOERROR;
}
