// Named kernel objects shared by the processes of one device.
//
// Each process keeps its own copy of a named event, semaphore or mutex; what the
// processes share is the name. A process holding an object of that name holds a shared
// flock on <root>/.device/objects/<name>, so "does it exist elsewhere?" is "does anyone
// else hold that lock?", and the kernel drops the lock when a process ends however it
// ends. The file records the kind (and, for events, the reset mode) so that a second
// process can tell a clash of kinds and open an event it never created.
#pragma once

#include <memory>
#include <string>

#include "kernel/types.h"

namespace plat {

struct DeviceName {
  std::shared_ptr<void> hold;  // keeps the name claimed; release by dropping it
  bool elsewhere = false;      // another process of the device holds the name
  std::string kind;            // the kind recorded by whoever claimed it first
};

// Claims `name` for this process. `kind` is a short word with an optional detail
// ("event manual", "semaphore"). When another process holds the name, `kind` of the
// result is theirs and the caller decides about a clash. An empty hold means the device
// folder is not usable (the object then stays private to the process).
DeviceName ClaimDeviceName(const std::u16string& name, const std::string& kind);

// Whether another process of the device holds `name`, and its recorded kind.
bool DeviceNameHeldElsewhere(const std::u16string& name, std::string* kind);

// The first word of a kind ("event" of "event manual").
std::string KindWord(const std::string& kind);

// Applies a set, reset or pulse that another process made on its copy of a named
// event to this process's copy, if it has one (not journaled again, not forwarded).
bool ApplyEventFromPeer(const std::u16string& name, DWORD func);

}  // namespace plat
