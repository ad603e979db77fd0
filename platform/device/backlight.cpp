/*
 * Installs, once per device, a stream opener that hands a Backlight object to exactly the name
 * "bkl1:". Its one I/O control copies a 4-byte level into per-device state under the kernel lock
 * and journals it, and BacklightLevel reads that level back under the same lock. Both the
 * installed flag and the level live in the current device's BacklightState, so each device keeps
 * its own.
 */
#include "device/backlight.h"

#include <cstring>
#include <string>

#include "kernel/device.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/journal.h"
#include "kernel/sched.h"

namespace plat::device {
namespace {

constexpr DWORD kSetLevel = 0x220004;

struct BacklightState {
  explicit BacklightState(Device&) {}
  bool installed = false;
  DWORD level = 0;
};

BacklightState& State() { return CurrentDevice().Get<BacklightState>(); }

class Backlight : public StreamObject {
 public:
  const char* KindName() const override { return "backlight"; }
  DWORD IoControl(DWORD code, const void* in, DWORD inSize, void*, DWORD, DWORD*) override {
    if (code != kSetLevel) return ERROR_INVALID_PARAMETER;
    if (!in || inSize < sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
    DWORD level;
    // Copied byte-wise because the caller's buffer need not be aligned for a DWORD.
    std::memcpy(&level, in, sizeof level);
    {
      auto lock = LockKernel();
      State().level = level;
    }
    Log("backlight", {{"level", level}});
    return 0;
  }
};

}  // namespace

void InstallBacklightDriver() {
  {
    auto lock = LockKernel();
    // Checked and set under one lock, so a second call returns before adding a second opener.
    if (State().installed) return;
    State().installed = true;
  }
  AddStreamOpener([](std::u16string_view name, DWORD, DWORD) -> HANDLE {
    if (name != u"bkl1:") return nullptr;
    return NewHandle(std::make_shared<Backlight>());
  });
}

DWORD BacklightLevel() {
  auto lock = LockKernel();
  return State().level;
}

}  // namespace plat::device
