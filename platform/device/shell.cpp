#include "device/shell.h"

#include "kernel/device.h"
#include "kernel/sched.h"
#include "kernel/sync.h"
#include "user/user.h"

namespace plat::device {
namespace {

struct ShellState {
  explicit ShellState(Device&) {}
  HWND window = nullptr;
  HANDLE ready = nullptr;
};

LRESULT CALLBACK ShellProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

DWORD ShellThread(LPVOID param) {
  auto* state = static_cast<ShellState*>(param);
  WNDCLASSW wc{};
  wc.lpfnWndProc = ShellProc;
  wc.lpszClassName = u"TesselShell";
  RegisterClassW(&wc);
  // Off screen and never shown: the shell's own screens are not part of this system.
  // A program that hides and shows it again (as the settings program does around a
  // colour change) keeps the activation and its keys: nothing of the shell is there
  // for the person to use.
  HWND hwnd = CreateWindowExW(WS_EX_NOACTIVATE, u"TesselShell", u"Tessel", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              nullptr, nullptr);
  user::SetJournalMessages(hwnd, true);
  {
    auto lock = LockKernel();
    state->window = hwnd;
  }
  SetEvent(state->ready);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

}  // namespace

HWND StartShell() {
  ShellState& state = CurrentDevice().Get<ShellState>();
  if (state.window) return state.window;
  state.ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = CreateThread(nullptr, 0, ShellThread, &state, 0, nullptr);
  WaitForSingleObject(state.ready, INFINITE);
  CloseHandle(thread);
  CloseHandle(state.ready);
  state.ready = nullptr;
  return state.window;
}

HWND ShellWindow() {
  ShellState* state = CurrentDevice().Find<ShellState>();
  return state ? state->window : nullptr;
}

}  // namespace plat::device
