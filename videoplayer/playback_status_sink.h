// Where playback reports what happens to it: the graph's events (code and first
// parameter) and the player's own codes (254 loading or resuming, 2 failed to open).
// The player implements it and owns the title and loading bar it drives.
#pragma once

#include "media.h"

class CPlaybackStatusSink {
 public:
  virtual ~CPlaybackStatusSink() = default;
  virtual void OnStatus(LONG code, LONG_PTR param) = 0;
};
