// The program runner: the main() of every program. It builds the device from its
// options, runs the program's entry (InitInstance and what follows) on a
// user-interface thread, and plays a script on the driver thread.
//
//   PROGRAM [--device DIR] [--virtual-time] [--journal FILE] [--script FILE]
//           [--shots DIR] [--window] [--seed FILE] [--trace]
//           [--local-time "YYYY-MM-DD HH:MM:SS"]
//
// Exit status: 0 when the program ended normally or the script ran through, 2 for a
// bad option or script line (its number on standard error), 1 when the program failed
// or did not end within kQuitBoundMs of device time after `quit`.
#pragma once

#include <string>

#include "kernel/types.h"

namespace plat::runner {

enum class Control;  // runner/desktop_keys.h

// How long `quit` (and closing the desktop window) waits for the program to end, in
// device time: first for its main window to close, then for its thread to quit.
constexpr DWORD kCloseGraceMs = 1000;
constexpr DWORD kQuitBoundMs = 10000;

// The program's entry, run on its user-interface thread; returns the exit code.
using EntryFn = int (*)();
// Programs register their entry once, from a static initializer (the application
// object does it for MFC-style programs).
void SetProgramEntry(EntryFn entry);
// A program of the computer shows a window of its own size instead of the device's
// screen; it declares that size beside its entry.
void SetProgramScreen(int width, int height);

int Main(int argc, char** argv);

// The desktop window showing the screen (when --window is given and a display is
// there), titled `title`: mouse clicks are taps, keyboard keys are the device's hardware
// keys or controls of its fakes (runner/desktop_keys.h); closing it ends the program as
// `quit`. `magnify`: the device's small screen, shown larger where the display has room
// (ViewerScale). Returns false when no display can be opened.
bool StartViewer(const std::string& title, bool magnify);

// Room the desktop keeps around a window (its title bar, the desktop's panels), in
// display pixels, and how many display pixels a screen pixel takes in the window: 2 for
// a magnified screen when the window then fits the display, else 1.
constexpr int kDesktopFurniture = 80;
int ViewerScale(int screenWidth, int screenHeight, int displayWidth, int displayHeight, bool magnify);

// The running program's main window: the earliest created of its user-interface
// thread's visible top-level windows. NULL when it shows none.
HWND ProgramMainWindow();

// Carries out a control of the desktop window on the runner's own device thread, as
// the script command it stands for (journaled as that command, marked as from the
// window). Callable from any thread.
void RequestControl(Control control);

}  // namespace plat::runner
