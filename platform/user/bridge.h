// Windows of the other processes of the device.
//
// A top-level window of another process is known here through a proxy: an entry in this
// process's window handles that names (process, window id there). The proxy's HWND is a
// plain handle of this process, so programs keep passing HWNDs around; the window
// manager's functions that make sense across processes (FindWindowW, PostMessageW,
// SendMessageW, HWND_BROADCAST, SetForegroundWindow, IsWindow, GetWindowTextW,
// GetWindowThreadProcessId) turn to this bridge for a handle that is not one of their
// own windows. Everything else treats a proxy as no window at all.
//
// Messages cross as numbers: wParam and lParam arrive as sent, and only messages whose
// parameters are plain numbers are delivered (WM_USER and above, WM_NULL, WM_CLOSE,
// WM_COMMAND, WM_SYSCOMMAND, key and hot-key messages); others are refused, since a
// pointer of another process means nothing here.
#pragma once

#include <cstdint>
#include <string>

#include "user/user.h"

namespace plat::user::bridge {

// Makes this process reachable (a top-level window was created).
void Attach();

// Under the kernel lock: whether h is a proxy, and its window's title (journal).
bool IsProxyLocked(HWND h);
std::string ProxyTitleLocked(HWND h);

// A top-level window of another process matching class and/or title, as a proxy;
// nullptr when none.
HWND FindRemote(LPCWSTR className, LPCWSTR windowName);

// For a proxy (false / 0 for anything else, with ERROR_INVALID_WINDOW_HANDLE).
bool IsRemoteWindow(HWND h);
BOOL Post(HWND h, UINT msg, WPARAM wParam, LPARAM lParam);
// Blocks until the other process answered, handling messages sent to this thread
// meanwhile; 0 when the window or its process went away.
LRESULT Send(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, std::uint64_t deadline, bool* timedOut, bool reply);
BOOL SetForeground(HWND h);
int GetText(HWND h, LPWSTR buffer, int count);
DWORD ThreadProcessId(HWND h, LPDWORD processId);

// The other processes' share of an HWND_BROADCAST (this process's windows are served
// by the caller).
void Broadcast(bool send, UINT msg, WPARAM wParam, LPARAM lParam);

// Whether a message may cross between processes.
bool CrossesProcesses(UINT msg);

}  // namespace plat::user::bridge
