// Internals shared by the kernel's own files (threads need to reach the scheduler).
#pragma once

#include <cstdint>

#include "kernel/sched.h"
#include "kernel/types.h"

namespace plat {

// Thrown from a wait in a thread that TerminateThread or ExitThread ended; caught by
// the thread's entry. Not an std::exception, so nothing catches it by accident.
struct ThreadExitUnwind {
  DWORD exitCode;
};

// Per-thread flags the scheduler checks on every wait.
struct ThreadControl {
  std::atomic<bool> terminate{false};
  DWORD exitCode = 0;
};
void SetCurrentThreadControl(ThreadControl* control);

// A thread about to start is counted by its creator, so the clock cannot move between
// creation and the thread's first instruction.
void CountThreadOnBehalf();
// The end of a counted thread (from the thread itself, as its last act).
void EndCountedThread();

}  // namespace plat

namespace plat {
// Marks the calling thread as counted without touching the running count (its
// creator already counted it).
void MarkCurrentThreadCounted();
}  // namespace plat
