// pcupdater-probe: shows what the updater would find on this computer.
//
//   pcupdater-probe [--text PRODUCT] [--drives E:=DIR;...] [--sys DIR] [--mountinfo FILE]
//
// Prints the system name, the drive table, the disk interfaces, the device identifier
// and the device's drives. Exit status 2 for a bad option.
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/desktop.h"
#include "desktop/win32_desktop.h"
#include "device_locator.h"
#include "kernel/device.h"
#include "kernel/text.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: pcupdater-probe [--text PRODUCT] [--drives E:=DIR;...] [--sys DIR] [--mountinfo FILE]\n");
  return 2;
}

std::string Utf8(const CString& s) { return plat::ToUtf8(s.GetString()); }

// Prints each present disk interface's device path. The first detail call has no buffer and only
// reports the size needed. The buffer is sized to that, and its cbSize is set to the fixed struct
// size rather than the buffer size, as SetupAPI expects, before the second call fills it.
void PrintInterfaces() {
  HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return;
  SP_DEVICE_INTERFACE_DATA data{};
  data.cbSize = sizeof data;
  // The loop stops at the first index that SetupDiEnumDeviceInterfaces has no interface for.
  for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_DISK, i, &data); ++i) {
    DWORD size = 0;
    SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr);
    std::string buffer(size, '\0');
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, size, nullptr, nullptr))
      std::printf("Disk interface: %s\n", plat::ToUtf8(static_cast<const WCHAR*>(detail->DevicePath)).c_str());
  }
  SetupDiDestroyDeviceInfoList(set);
}

}  // namespace

int main(int argc, char** argv) {
  // Product text searched for when --text is not given.
  std::string text = "roams+tune_rvn-750";
  plat::desktop::StorageRoots roots;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Every option takes a value, so an option in last place is a usage error with status 2.
    if (i + 1 >= argc) return Usage();
    std::string value = argv[++i];
    if (arg == "--text") {
      text = value;
    } else if (arg == "--drives") {
      // A drive table that SetDriveOverrides rejects also ends with status 2, before anything is
      // printed.
      if (!plat::desktop::SetDriveOverrides(value)) return Usage();
    } else if (arg == "--sys") {
      roots.sys = value;
    } else if (arg == "--mountinfo") {
      roots.mountinfo = value;
    } else {
      return Usage();
    }
  }
  plat::DeviceOptions options;  // no device folder: every path goes through the drive table
  options.program = "pcupdater-probe";
  plat::DeviceScope scope(options);
  plat::desktop::SetStorageRoots(roots);
  plat::desktop::UseDesktopPaths();

  std::printf("System: %s\n", Utf8(GetOsName()).c_str());
  for (auto& [letter, folder] : plat::desktop::DriveTable()) std::printf("Drive %c: %s\n", letter, folder.c_str());
  PrintInterfaces();
  // An empty identifier means no device matched; the drive list is then left empty and the line
  // prints no drives.
  CString id = FindDeviceDiskNumber(plat::FromUtf8(text).c_str());
  std::printf("Device: %s\n", id.IsEmpty() ? "(none)" : Utf8(id).c_str());
  CStringList drives;
  if (!id.IsEmpty()) GetDeviceDrives(id, drives);
  std::printf("Device drives:");
  // GetNext returns the string at pos and moves pos on, to null after the tail.
  for (POSITION pos = drives.GetHeadPosition(); pos;) std::printf(" %s", Utf8(drives.GetNext(pos)).c_str());
  std::printf("\n");
  return 0;
}
