// The desktop window's keyboard. A desktop key (an X keysym) is either one of the
// device's hardware keys or a control: an action on the device's fakes (card, power,
// MTP service, shell) that a person would otherwise write as a script command. The
// table is plain data, so tests drive it without a display.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "kernel/types.h"
#include "runner/script.h"

namespace plat::runner {

enum class Control {
  DeviceKey,    // not a control: one of the device's keys
  KeyMap,       // the key map on standard error
  Card,         // insert or remove, whichever changes it
  Ac,           // on or off, whichever changes it
  BatteryDown,  // by kBatteryStep percent
  BatteryUp,
  PowerResume,
  MtpStart,  // the MTP service's two events
  MtpEnd,
  ShellPlay,  // the shell's play and stop commands to the program's main window
  ShellStop,
  Quit,  // the window was closed
};

constexpr int kBatteryStep = 10;

struct DesktopKey {
  unsigned long keysym;
  const char* name;  // as the key map shows it
  UINT vk;           // the device key; 0 for a control
  Control control;
  const char* what;  // the device key's or the control's meaning
};

const std::vector<DesktopKey>& DesktopKeys();
const DesktopKey* FindDesktopKey(unsigned long keysym);

// Every key and what it does, one a line.
std::string KeyMapText();

// The script command that carries out a control now: toggles and steps follow the
// device's current state; the shell's messages go to `mainWindow` by its title. An
// empty op when there is nothing to do (no main window, or the key map).
Command ControlCommand(Control control, HWND mainWindow);

// One key event of the window as the X server reports it: the key's code and symbol,
// press or release, the server's time in milliseconds, and whether another client sent
// it (XSendEvent) rather than the server.
struct WindowKeyEvent {
  unsigned keycode = 0;
  unsigned long keysym = 0;
  bool press = false;
  unsigned long time = 0;
  bool sent = false;
};

// What a key event of the window is to the device: a key's press, a repeat while it is
// held, its release, or nothing.
enum class KeyGesture { Nothing, Press, Repeat, Release };

// The window's key events as the device's keyboard gives keys: a held key is one press,
// repeated presses, then one release. X repeats a held key itself: as presses alone
// where the server can (detectable auto-repeat, asked for as the window opens), else as
// a release followed at once by a press of the same key at the same time, which is no
// release. A release of a key the window did not see pressed is nothing.
class HeldKeys {
 public:
  // `next`: the event queued right after `event`, when there is one already.
  KeyGesture Take(const WindowKeyEvent& event, const WindowKeyEvent* next);
  // The window lost the keyboard, so the releases of the keys held go elsewhere: they
  // are let go now. Their symbols, each to be released.
  std::vector<unsigned long> LetGo();

 private:
  std::vector<std::pair<unsigned, unsigned long>> held_;  // key code, symbol
};

// One key gesture: a device key goes to the device as pressed (a repeat is a further
// press, which the device marks as one) or released; a control acts once, at its press
// (the runner carries it out, see RequestControl).
void HandleDesktopKey(unsigned long keysym, KeyGesture gesture);

}  // namespace plat::runner
