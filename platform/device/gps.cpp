/*
 * Installs, once per device, a stream opener that accepts the name COM<n>:, with n read from the
 * registry at every open, and hands each match its own GpsPort. The port answers the status
 * request by copying the word SetGpsStatus last stored, and journals every request with its code
 * and result, and its close in its destructor. The installed flag and the status word live in the
 * current device's GpsState and are read and written only under the kernel lock.
 */
#include "device/gps.h"

#include <cstring>
#include <string>

#include "kernel/device.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/journal.h"
#include "kernel/sched.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "registry/registry.h"

namespace plat::device {
namespace {

const DWORD kStatusRequest = 0x1B2068;
const DWORD kDefaultPort = 7;

struct GpsState {
  explicit GpsState(Device&) {}
  bool installed = false;
  DWORD status = 0;
};

GpsState& State() { return CurrentDevice().Get<GpsState>(); }

std::u16string PortName() {
  // The index is 7 unless the key opens and Index is a REG_DWORD; size is in/out for the query.
  DWORD index = kDefaultPort, size = sizeof index, type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\BuiltIn\\GPS", 0, 0, &key) == ERROR_SUCCESS) {
    DWORD value = 0;
    if (RegQueryValueExW(key, u"Index", nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD)
      index = value;
    RegCloseKey(key);
  }
  // For example, Index 3 gives u"COM3:" and no value gives u"COM7:".
  return u"COM" + FromUtf8(std::to_string(index)) + u":";
}

class GpsPort : public StreamObject {
 public:
  explicit GpsPort(std::u16string name) : name_(std::move(name)) {}
  ~GpsPort() override { Log("stream", {{"op", "close"}, {"name", name_}}); }
  const char* KindName() const override { return "gps port"; }

  DWORD IoControl(DWORD code, const void*, DWORD, void* out, DWORD outSize, DWORD* returned) override {
    DWORD error = 0;
    // Any other code writes nothing and succeeds, with error left at 0.
    if (code == kStatusRequest) {
      if (outSize < sizeof(DWORD)) {
        error = ERROR_INSUFFICIENT_BUFFER;
      } else {
        DWORD status = GpsStatus();
        std::memcpy(out, &status, sizeof status);
        *returned = sizeof status;
      }
    }
    // Journaled whether the request succeeded or not, with ok telling which.
    Log("ioctl", {{"name", name_}, {"code", code}, {"ok", error == 0}});
    return error;
  }

 private:
  std::u16string name_;
};

}  // namespace

void InstallGpsDriver() {
  // Looked up before the lock is taken; the flag itself is checked and set under it.
  GpsState& state = State();
  {
    auto lock = LockKernel();
    if (state.installed) return;
    state.installed = true;
  }
  // The port's name is looked up at each open, as the program reads it at its start.
  AddStreamOpener([](std::u16string_view name, DWORD, DWORD) -> HANDLE {
    if (name != PortName()) return nullptr;
    return NewHandle(std::make_shared<GpsPort>(std::u16string(name)));
  });
}

void SetGpsStatus(DWORD status) {
  {
    auto lock = LockKernel();
    State().status = status;
  }
  Log("gps", {{"status", status}});
}

DWORD GpsStatus() {
  auto lock = LockKernel();
  return State().status;
}

}  // namespace plat::device
