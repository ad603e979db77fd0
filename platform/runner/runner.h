// The program runner: the main() of every program. It builds the device from its
// options, runs the program's entry (InitInstance and what follows) on a
// user-interface thread, and plays a script on the driver thread.
//
//   PROGRAM [--device DIR] [--virtual-time] [--journal FILE] [--script FILE]
//           [--shots DIR] [--window] [--seed FILE] [--trace]
//
// Exit status: 0 when the program ended normally or the script ran through, 2 for a
// bad option or script line (its number on standard error), 1 when the program failed.
#pragma once

#include <string>

namespace plat::runner {

// The program's entry, run on its user-interface thread; returns the exit code.
using EntryFn = int (*)();
// Programs register their entry once, from a static initializer (the application
// object does it for MFC-style programs).
void SetProgramEntry(EntryFn entry);

int Main(int argc, char** argv);

// The desktop window showing the device screen (when --window is given and a display
// is there): mouse clicks are taps, keyboard keys are the device's hardware keys.
// Returns false when no display can be opened.
bool StartViewer(int scale);

}  // namespace plat::runner
