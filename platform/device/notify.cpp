/*
 * Keeps one registered window and message per device: registering replaces the previous pair, and
 * deregistering clears it only when the same non-null window asks. DeliverNotification copies the
 * pair under the kernel lock, journals the delivery, then posts outside the lock, with the code in
 * the low word of lParam and the detail in the high word. Each call writes exactly one "notify"
 * entry, whatever its result.
 */
#include "device/notify.h"

#include "kernel/device.h"
#include "kernel/journal.h"
#include "kernel/sched.h"
#include "user/user.h"

namespace {

struct NotifyState {
  explicit NotifyState(plat::Device&) {}
  HWND window = nullptr;
  UINT message = 0;
};

NotifyState& State() { return plat::CurrentDevice().Get<NotifyState>(); }

// Turns a window handle into an integer the journal can record.
long long Handle(HWND window) { return static_cast<long long>(reinterpret_cast<UINT_PTR>(window)); }

}  // namespace

BOOL OrvelNotifyRegister(HWND window, DWORD client, DWORD options, UINT message) {
  NotifyState& state = State();
  {
    auto lock = plat::LockKernel();
    state.window = window;
    state.message = message;
  }
  plat::Log("notify", {{"op", "register"}, {"hwnd", Handle(window)}, {"client", client}, {"options", options},
                       {"message", message}});
  return TRUE;
}

BOOL OrvelNotifyRespond(HWND window, DWORD what, DWORD answer) {
  plat::Log("notify", {{"op", "respond"}, {"hwnd", Handle(window)}, {"what", what}, {"answer", answer}});
  return TRUE;
}

BOOL OrvelNotifyDeregister(HWND window, DWORD client, DWORD options) {
  NotifyState& state = State();
  bool registered;
  {
    auto lock = plat::LockKernel();
    // A null window never matches, so deregistering null fails even when nothing is registered.
    registered = window && state.window == window;
    // Only the window is cleared; the message stays until the next registration replaces it.
    if (registered) state.window = nullptr;
  }
  plat::Log("notify", {{"op", "deregister"}, {"hwnd", Handle(window)}, {"client", client}, {"options", options},
                       {"registered", registered}});
  return registered;
}

namespace plat::device {

BOOL DeliverNotification(WORD code, WORD detail) {
  NotifyState& state = State();
  HWND window;
  UINT message;
  {
    auto lock = LockKernel();
    window = state.window;
    message = state.message;
  }
  // Journaled before the post, so that the program's reaction follows it.
  Log("notify", {{"op", "deliver"}, {"code", code}, {"detail", detail}, {"registered", window != nullptr}});
  // For example, code 4 and detail 3 give 0x30004.
  LPARAM lParam = static_cast<LPARAM>(code | static_cast<DWORD>(detail) << 16);
  // FALSE without a window; otherwise PostMessageW's own result.
  return window && PostMessageW(window, message, 0, lParam);
}

}  // namespace plat::device
