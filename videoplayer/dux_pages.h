// The video player's pages as the application and the main dialog use them: building
// them at start, the skin switch, the clock and the battery icon, and stopping the
// timers at shutdown.
#pragma once

#include "page_build.h"

class CSkinLabelEx;
class CSkinProgressEx;

// Every 50 s the clock label is refreshed.
#define CLOCK_TIMER_MS 50000

// Creates the four pages, loads their skins, binds the router and starts the clock.
void BuildPages(PageBuildContext& context);
// The skin switch: the registry's current skin set onto the existing pages.
void ReloadAllSkins(PageBuildContext& context);
// Kills the timers page building started and returns when none of their callbacks
// runs any more; shutdown calls it before anything a callback reaches is freed.
void StopPageTimers(CVideoPlayerApp& app);

// The multimedia timers' callback: fires the event whose name (a wide string that
// outlives the timer) it was given.
void CALLBACK OnClockTimer(UINT timerId, UINT message, DWORD_PTR name, DWORD_PTR, DWORD_PTR);

// The clock label, when there is one, shows the local time as "HH:MM".
void UpdateClockLabel(CSkinLabelEx* clock);
// The battery icon, when there is one, shows the battery level, or its charging picture
// (255) on AC power or while charging; no reading changes nothing.
void UpdateBatteryIcon(CSkinProgressEx* battery);
