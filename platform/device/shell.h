// The device shell stand-in: a top-level window titled "Tessel" that the programs find
// by title and exchange messages with. Everything it receives is journaled; tests and
// scripts make it post the shell's messages.
#pragma once

#include "kernel/types.h"

namespace plat::device {

// Starts the shell on its own device thread (once per device) and returns its window.
HWND StartShell();
HWND ShellWindow();

}  // namespace plat::device
