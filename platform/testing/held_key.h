// A key held down in the desktop window, as the X server reports it, and what the window
// makes of it for the device: for tests of the window's keys without a display.
#pragma once

#include <string>
#include <vector>

#include "runner/desktop_keys.h"

namespace plat::testing {

// The server's repeat as X servers make it by default: after 660 ms, 25 a second.
constexpr unsigned long kRepeatDelayMs = 660, kRepeatIntervalMs = 40;

// A key pressed at `start` and released `holdMs` later, repeated by the server meanwhile:
// as presses alone when it repeats detectably, else each repeat a release and a press at
// the same time.
inline std::vector<runner::WindowKeyEvent> HeldKeyEvents(unsigned keycode, unsigned long keysym, unsigned long start,
                                                         unsigned long holdMs, bool detectable) {
  std::vector<runner::WindowKeyEvent> events;
  auto add = [&](bool press, unsigned long time) { events.push_back({keycode, keysym, press, time, false}); };
  add(true, start);
  for (unsigned long t = start + kRepeatDelayMs; t < start + holdMs; t += kRepeatIntervalMs) {
    if (!detectable) add(false, t);
    add(true, t);
  }
  add(false, start + holdMs);
  return events;
}

// The window's device keys for `events`, each with the one after it already queued, as
// script lines: `key VK down` for a press or a repeat, `key VK up` for a release, and
// `wait` for the time between them.
inline std::string WindowKeyScript(const std::vector<runner::WindowKeyEvent>& events) {
  runner::HeldKeys keys;
  std::string script;
  for (size_t i = 0; i < events.size(); ++i) {
    const runner::WindowKeyEvent& e = events[i];
    if (i > 0 && e.time > events[i - 1].time) script += "wait " + std::to_string(e.time - events[i - 1].time) + "\n";
    const runner::KeyGesture gesture = keys.Take(e, i + 1 < events.size() ? &events[i + 1] : nullptr);
    const runner::DesktopKey* key = runner::FindDesktopKey(e.keysym);
    if (!key || !key->vk || gesture == runner::KeyGesture::Nothing) continue;
    script += "key " + std::to_string(key->vk) + (gesture == runner::KeyGesture::Release ? " up\n" : " down\n");
  }
  return script;
}

}  // namespace plat::testing
