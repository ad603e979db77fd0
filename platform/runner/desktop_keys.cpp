/*
 * Maps X keysyms on the desktop window to the device's keys or to controls, and turns the window's
 * raw key events into device key gestures. DesktopKeys holds one static table that FindDesktopKey
 * searches and KeyMapText prints. HeldKeys::Take turns each X event into a gesture by tracking
 * which key codes are down. HandleDesktopKey then either injects the device key or, on a press
 * only, acts on a control. ControlCommand builds a control's script command from the card and
 * power state the fakes report at that moment, so a toggle flips the current state.
 */
#include "runner/desktop_keys.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "kernel/device.h"
#include "kernel/power.h"
#include "kernel/text.h"
#include "runner/runner.h"
#include "user/input.h"
#include "user/user.h"

namespace plat::runner {

const std::vector<DesktopKey>& DesktopKeys() {
  // Built once on the first call and shared after that. Several keysyms may map to one device key,
  // such as the main and keypad arrows, or Escape and BackSpace for back. Each keysym appears
  // once, so a lookup has a single answer. Entries with vk 0 are controls, and their control field
  // picks the action.
  static const std::vector<DesktopKey> keys = {
      {XK_Up, "Up", VK_UP, Control::DeviceKey, "up"},
      {XK_KP_Up, "Keypad Up", VK_UP, Control::DeviceKey, "up"},
      {XK_Down, "Down", VK_DOWN, Control::DeviceKey, "down"},
      {XK_KP_Down, "Keypad Down", VK_DOWN, Control::DeviceKey, "down"},
      {XK_Left, "Left", VK_LEFT, Control::DeviceKey, "left"},
      {XK_KP_Left, "Keypad Left", VK_LEFT, Control::DeviceKey, "left"},
      {XK_Right, "Right", VK_RIGHT, Control::DeviceKey, "right"},
      {XK_KP_Right, "Keypad Right", VK_RIGHT, Control::DeviceKey, "right"},
      {XK_Return, "Enter", VK_RETURN, Control::DeviceKey, "enter"},
      {XK_KP_Enter, "Keypad Enter", VK_RETURN, Control::DeviceKey, "enter"},
      {XK_Escape, "Escape", VK_ESCAPE, Control::DeviceKey, "back"},
      {XK_BackSpace, "BackSpace", VK_ESCAPE, Control::DeviceKey, "back"},
      {XK_Prior, "Page Up", VK_PRIOR, Control::DeviceKey, "page up"},
      {XK_KP_Prior, "Keypad Page Up", VK_PRIOR, Control::DeviceKey, "page up"},
      {XK_Next, "Page Down", VK_NEXT, Control::DeviceKey, "page down"},
      {XK_KP_Next, "Keypad Page Down", VK_NEXT, Control::DeviceKey, "page down"},
      {XF86XK_AudioNext, "Media Next", VK_MEDIA_NEXT_TRACK, Control::DeviceKey, "next track"},
      {XK_period, ".", VK_MEDIA_NEXT_TRACK, Control::DeviceKey, "next track"},
      {XF86XK_AudioPrev, "Media Previous", VK_MEDIA_PREV_TRACK, Control::DeviceKey, "previous track"},
      {XK_comma, ",", VK_MEDIA_PREV_TRACK, Control::DeviceKey, "previous track"},
      {XF86XK_AudioStop, "Media Stop", VK_MEDIA_STOP, Control::DeviceKey, "stop"},
      {XK_s, "s", VK_MEDIA_STOP, Control::DeviceKey, "stop"},
      {XF86XK_AudioPlay, "Media Play", VK_MEDIA_PLAY_PAUSE, Control::DeviceKey, "play/pause"},
      {XF86XK_AudioPause, "Media Pause", VK_MEDIA_PLAY_PAUSE, Control::DeviceKey, "play/pause"},
      {XK_space, "Space", VK_MEDIA_PLAY_PAUSE, Control::DeviceKey, "play/pause"},
      {XK_F1, "F1", 0, Control::KeyMap, "this key map on standard error"},
      {XK_F2, "F2", 0, Control::Card, "card insert / remove"},
      {XK_F3, "F3", 0, Control::Ac, "power ac on / off"},
      {XK_F4, "F4", 0, Control::BatteryDown, "battery -10 %"},
      {XK_F5, "F5", 0, Control::BatteryUp, "battery +10 %"},
      {XK_F6, "F6", 0, Control::PowerResume, "power resume"},
      {XK_F7, "F7", 0, Control::MtpStart, "MTP mode starts"},
      {XK_F8, "F8", 0, Control::MtpEnd, "MTP mode ends"},
      {XK_F9, "F9", 0, Control::ShellPlay, "the shell's play command"},
      {XK_F10, "F10", 0, Control::ShellStop, "the shell's stop command"},
  };
  return keys;
}

const DesktopKey* FindDesktopKey(unsigned long keysym) {
  const auto& keys = DesktopKeys();
  // Linear scan of a few dozen entries where the first entry with the keysym wins; a keysym not in
  // the table, including 0, yields nullptr.
  auto it = std::find_if(keys.begin(), keys.end(), [&](const DesktopKey& k) { return k.keysym == keysym; });
  return it == keys.end() ? nullptr : &*it;
}

std::string KeyMapText() {
  std::string text = "desktop key -> device\n";
  char line[96];
  for (const DesktopKey& k : DesktopKeys()) {
    // A device key shows its virtual-key number and a control only its meaning. %-18s pads the
    // name so the meanings line up, e.g. "  F2                 card insert / remove". snprintf
    // truncates a line longer than the 96-byte buffer.
    if (k.vk)
      std::snprintf(line, sizeof line, "  %-18s key %u (%s)\n", k.name, k.vk, k.what);
    else
      std::snprintf(line, sizeof line, "  %-18s %s\n", k.name, k.what);
    text += line;
  }
  // The touch screen comes from the mouse rather than from a table entry, so its line is appended
  // after the loop as the last one.
  return text + "  mouse button 1     the touch screen\n";
}

namespace {

// Splits a word list into op and arguments; front() needs at least one word, which every caller
// here passes.
Command Make(std::vector<std::string> words) {
  Command c;
  c.op = words.front();
  c.args.assign(words.begin() + 1, words.end());
  return c;
}

bool CardInserted() {
  std::error_code ec;
  // A card counts as inserted when an SDMMC entry exists under the device root. The error_code
  // overload returns false on a filesystem error instead of throwing, so an unreadable root reads
  // as no card.
  return std::filesystem::exists(std::filesystem::path(CurrentDevice().root()) / "SDMMC", ec);
}

int SteppedBattery(int step) {
  int percent = CurrentDevice().Get<PowerFake>().Status().BatteryLifePercent;
  if (percent > 100) percent = 50;  // no reading yet: start from the middle
  // Clamped to 0..100: from 5, a step of -10 gives 0; from 100, +10 stays 100; with no reading, 50
  // gives 40 or 60.
  return std::clamp(percent + step, 0, 100);
}

Command ShellCommandApp(HWND mainWindow, const char* command) {
  WCHAR title[256] = {0};
  // No main window, or no text from GetWindowTextW (empty title or failure), gives an empty
  // Command, which callers take as nothing to do. The buffer holds up to 255 characters plus the
  // terminator.
  if (!mainWindow || GetWindowTextW(mainWindow, title, 256) <= 0) return {};
  // The window is addressed by its title, converted to UTF-8; `command` and a trailing 0 follow
  // the message name, e.g. "post <title> WM_TESSEL_COMMAND_APP 1 0" for play.
  return Make({"post", ToUtf8(title), "WM_TESSEL_COMMAND_APP", command, "0"});
}

}  // namespace

Command ControlCommand(Control control, HWND mainWindow) {
  switch (control) {
    // Card and Ac read the current state and ask for its opposite, so one key both inserts and
    // removes.
    case Control::Card: return Make({"card", CardInserted() ? "remove" : "insert"});
    case Control::Ac: {
      bool online = CurrentDevice().Get<PowerFake>().Status().ACLineStatus == AC_LINE_ONLINE;
      return Make({"power", "ac", online ? "off" : "on"});
    }
    // Battery keys send an absolute percent computed from the present reading, e.g. 80 becomes 70
    // or 90.
    case Control::BatteryDown: return Make({"power", "battery", std::to_string(SteppedBattery(-kBatteryStep))});
    case Control::BatteryUp: return Make({"power", "battery", std::to_string(SteppedBattery(kBatteryStep))});
    case Control::PowerResume: return Make({"power", "resume"});
    case Control::MtpStart: return Make({"event", "MTP_ACTIVATED", "set"});
    case Control::MtpEnd: return Make({"event", "MTP_DEACTIVATED", "set"});
    case Control::ShellPlay: return ShellCommandApp(mainWindow, "1");
    case Control::ShellStop: return ShellCommandApp(mainWindow, "0");
    case Control::Quit: return Make({"quit"});
    // KeyMap is printed by HandleDesktopKey itself and DeviceKey is no control, so both fall
    // through to the empty Command.
    case Control::KeyMap:
    case Control::DeviceKey: break;
  }
  return {};
}

KeyGesture HeldKeys::Take(const WindowKeyEvent& event, const WindowKeyEvent* next) {
  // Held keys are matched by key code rather than symbol, so a release finds its press by the key
  // that made it.
  auto held = std::find_if(held_.begin(), held_.end(), [&](const auto& k) { return k.first == event.keycode; });
  if (event.press) {
    // A press of a key already held is either the server's detectable auto-repeat or the press
    // half of a release-press pair whose release was turned into Nothing below.
    if (held != held_.end()) return KeyGesture::Repeat;
    held_.emplace_back(event.keycode, event.keysym);
    return KeyGesture::Press;
  }
  // Releases of keys pressed while another window had the keyboard are ignored, so no key up
  // reaches the device without its key down.
  if (held == held_.end()) return KeyGesture::Nothing;
  // The server's repeat: only it makes a release and a press at the same moment.
  const bool repeat =
      next && next->press && next->keycode == event.keycode && next->time == event.time && !event.sent && !next->sent;
  // The key stays in held_, so the press that follows comes back as Repeat. When `next` is null
  // the pair cannot be seen yet and the release counts.
  if (repeat) return KeyGesture::Nothing;
  held_.erase(held);
  return KeyGesture::Release;
}

// Symbols come back in press order and the list is emptied, so the next press of any of these keys
// is a Press again rather than a Repeat.
std::vector<unsigned long> HeldKeys::LetGo() {
  std::vector<unsigned long> released;
  for (const auto& k : held_) released.push_back(k.second);
  held_.clear();
  return released;
}

void HandleDesktopKey(unsigned long keysym, KeyGesture gesture) {
  const DesktopKey* key = FindDesktopKey(keysym);
  // Unknown keysyms and Nothing gestures stop here, before any device key or control is touched.
  if (!key || gesture == KeyGesture::Nothing) return;
  if (key->vk) {
    // Press and Repeat both send key down; only Release sends key up.
    user::InjectKey(key->vk, gesture != KeyGesture::Release);
  } else if (gesture != KeyGesture::Press) {
    return;
  } else if (key->control == Control::KeyMap) {
    std::cerr << KeyMapText();
  } else {
    // Every control other than the key map is handed to RequestControl rather than run here.
    RequestControl(key->control);
  }
}

}  // namespace plat::runner
