// Multimedia timers: a callback on a thread of its own after a delay, once or every
// period, on the device clock (so virtual time runs them at once and in order).
#pragma once

#include "kernel/types.h"

using MMRESULT = UINT;
using LPTIMECALLBACK = void (*)(UINT timerId, UINT message, DWORD_PTR user, DWORD_PTR reserved1, DWORD_PTR reserved2);

#define TIME_ONESHOT 0x0000
#define TIME_PERIODIC 0x0001
#define TIMERR_NOERROR 0
#define TIMERR_NOCANDO 97

// The timer's id, 0 when it cannot be started (no callback, a delay of 0).
MMRESULT timeSetEvent(UINT delayMs, UINT resolutionMs, LPTIMECALLBACK callback, DWORD_PTR user, UINT flags);
// Stops the timer. Called from any thread but the timer's own, it returns only when no
// callback of that timer runs any more, so what the callback reaches may be freed after.
MMRESULT timeKillEvent(UINT timerId);
