/*
 * Emulates a USB OTG driver and a USB function bus as stream devices. InstallUsbOtgDriver
 * registers an opener that returns OtgDriver handles for "OTG1:" while the OTG device is marked
 * present, and FunctionBus handles for "UFN1:". Bus ioctls read the current client name or replace
 * the current or default name. All names live in the per-device UsbState and are touched under
 * LockKernel. GetDeviceInformationByFileHandle reports fixed names for OTG handles.
 */
#include "device/usb_otg.h"

#include <algorithm>
#include <cstring>

#include "kernel/device.h"
#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/journal.h"
#include "kernel/sched.h"
#include "kernel/sync.h"
#include "kernel/text.h"

namespace plat::device {
namespace {

// The only control codes Control accepts; any other code fails with ERROR_INVALID_PARAMETER.
constexpr DWORD kGetCurrentClient = 0x22000C;
constexpr DWORD kChangeCurrentClient = 0x220010;
constexpr DWORD kChangeDefaultClient = 0x220018;
// At most this many characters are read from a request. A reply copies at most one fewer.
constexpr size_t kClientNameChars = 128;
const char16_t kBusName[] = u"UFN1:";

// Per-device state. Because present starts true, "OTG1:" opens until SetUsbOtgPresent(false) is
// called.
struct UsbState {
  explicit UsbState(Device&) {}
  bool installed = false;
  bool present = true;
  std::u16string current = u"Mass_Storage_Class";
  std::u16string defaultClient = u"Mass_Storage_Class";
};

UsbState& State() { return CurrentDevice().Get<UsbState>(); }

// The name in a request: at most 128 characters, ended by the first zero.
std::u16string NameOf(const void* in, DWORD inSize) {
  std::u16string name;
  const auto* p = static_cast<const unsigned char*>(in);
  // Each character is two little-endian bytes, and an odd trailing byte is ignored. For example,
  // with inSize 5 only bytes 0–1 and 2–3 are read.
  for (DWORD i = 0; i + 1 < inSize && name.size() < kClientNameChars; i += 2) {
    char16_t c = static_cast<char16_t>(p[i] | p[i + 1] << 8);
    if (!c) break;
    name.push_back(c);
  }
  return name;
}

class OtgDriver : public StreamObject {
 public:
  const char* KindName() const override { return "usb otg"; }
};

class FunctionBus : public StreamObject {
 public:
  const char* KindName() const override { return "usb function bus"; }
  DWORD IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    DWORD error = Control(code, in, inSize, out, outSize, returned);
    Log("ioctl", {{"name", "UFN1:"}, {"code", code}, {"ok", error == 0}});
    return error;
  }

 private:
  DWORD Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    if (code == kGetCurrentClient) {
      if (!out || outSize < kUsbClientRecordBytes) return ERROR_INSUFFICIENT_BUFFER;
      // Zeroing the whole record first leaves every byte after the copied name zero.
      std::memset(out, 0, kUsbClientRecordBytes);
      std::u16string name = UsbCurrentClient();
      std::memcpy(out, name.data(), std::min(name.size(), kClientNameChars - 1) * sizeof(char16_t));
      if (returned) *returned = kUsbClientRecordBytes;
      return 0;
    }
    if (code != kChangeCurrentClient && code != kChangeDefaultClient) return ERROR_INVALID_PARAMETER;
    // At least one character is required, but a leading zero still yields an empty name, which is
    // stored as is.
    if (!in || inSize < 2) return ERROR_INVALID_PARAMETER;
    std::u16string name = NameOf(in, inSize);
    bool current = code == kChangeCurrentClient;
    {
      // The lock covers only the store, so Log runs unlocked.
      auto lock = LockKernel();
      (current ? State().current : State().defaultClient) = name;
    }
    Log("usb", {{"op", current ? "current" : "default"}, {"client", name}});
    return 0;
  }
};

}  // namespace

void InstallUsbOtgDriver() {
  {
    auto lock = LockKernel();
    // The flag is tested and set under one lock, so concurrent calls register the opener only
    // once.
    if (State().installed) return;
    State().installed = true;
  }
  AddStreamOpener([](std::u16string_view name, DWORD, DWORD) -> HANDLE {
    bool present;
    {
      auto lock = LockKernel();
      // Presence is read on every open, so a change affects later opens only. The bus opens
      // regardless of presence.
      present = State().present;
    }
    if (name == u"OTG1:" && present) return NewHandle(std::make_shared<OtgDriver>());
    if (name == kBusName) return NewHandle(std::make_shared<FunctionBus>());
    return nullptr;
  });
}

// Changes only the current client; the default is left as it was.
void SetUsbClient(const std::u16string& name) {
  {
    auto lock = LockKernel();
    State().current = name;
  }
  Log("usb", {{"op", "set"}, {"client", name}});
}

std::u16string UsbCurrentClient() {
  auto lock = LockKernel();
  return State().current;
}

std::u16string UsbDefaultClient() {
  auto lock = LockKernel();
  return State().defaultClient;
}

void SetUsbOtgPresent(bool present) {
  auto lock = LockKernel();
  State().present = present;
}

}  // namespace plat::device

BOOL GetDeviceInformationByFileHandle(HANDLE device, DEVMGR_DEVICE_INFORMATION* info) {
  // dwSize must equal the structure size exactly.
  if (!info || info->dwSize != sizeof(DEVMGR_DEVICE_INFORMATION)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only OTG handles qualify; bus handles get ERROR_INVALID_HANDLE.
  if (!plat::HandleAs<plat::device::OtgDriver>(device)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Everything after dwSize is cleared. Each sizeof on a string literal includes its terminating
  // zero.
  std::memset(reinterpret_cast<char*>(info) + sizeof info->dwSize, 0, sizeof *info - sizeof info->dwSize);
  info->hDevice = device;
  std::memcpy(info->szLegacyName, u"OTG1:", sizeof u"OTG1:");
  std::memcpy(info->szDeviceName, u"$bus\\OTG1", sizeof u"$bus\\OTG1");
  std::memcpy(info->szBusName, plat::device::kBusName, sizeof plat::device::kBusName);
  return TRUE;
}
