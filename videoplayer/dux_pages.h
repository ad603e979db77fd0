// Page building and skin reloading of the video player.
#pragma once

class CVideoPlayerApp;
class CVideoPlayerDlg;

struct PageBuildContext {
  CVideoPlayerApp* app = nullptr;
  CVideoPlayerDlg* dialog = nullptr;
};

// Creates the pages, the router and its bindings; ends with the shell told that the
// player shows nothing of its own yet.
void BuildPages(PageBuildContext& context);
// Kills the timers page building started and returns when none of their callbacks
// runs any more; shutdown calls it before anything a callback reaches is freed.
void StopPageTimers(PageBuildContext& context);
// Reskins the existing pages from the current skin set.
void ReloadAllSkins(PageBuildContext& context);
