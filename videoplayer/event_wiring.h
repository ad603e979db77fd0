// The video player's behaviour in one table: every event name the program posts, bound
// to the ordered actions that answer it, and the few small actions that exist only for
// the table. Page building runs it once, after the pages and their controls exist and
// before the volumes are added.
#pragma once

#include "event_router.h"
#include "page_build.h"

class CPlayer;
class CSkinPage;
class CWnd;

// The "delay" after a video's first frame: the player, the control page and the play
// page, filled in by page building.
struct DelayRecord {
  CPlayer* player = nullptr;
  CSkinPage* controlPage = nullptr;
  CSkinPage* playPage = nullptr;

  // Taps on the play page count from now on; the control page comes up on the first
  // one unless the start failed; the video may be paused.
  void OnDelayEvent(DWORD repeat, EventArg argument);
};

// Creates the router, binds the table in order, then shows the browser with the mtp
// page above it and gives the screen back to the shell.
void BuildEventWiring(PageBuildContext& context);

// Show or hide a window; none (a window nobody bound) is left alone.
void ShowBoundWindow(CWnd* window);
void HideBoundWindow(CWnd* window);
