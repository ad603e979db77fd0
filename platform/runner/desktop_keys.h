// The desktop window's keyboard. A desktop key (an X keysym) is either one of the
// device's hardware keys or a control: an action on the device's fakes (card, power,
// MTP service, shell) that a person would otherwise write as a script command. The
// table is plain data, so tests drive it without a display.
#pragma once

#include <string>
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

// One desktop key event: a device key goes to the device as pressed or released; a
// control acts once, when pressed (the runner carries it out, see RequestControl).
void HandleDesktopKey(unsigned long keysym, bool down);

}  // namespace plat::runner
