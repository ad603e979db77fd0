// The USB OTG driver stand-in "OTG1:" and the USB function bus behind it. The device
// manager names the bus of the OTG handle; the bus keeps a current and a default client
// (class names such as "Mass_Storage_Class" and "MTP_Class"):
//   0x22000C  reads the current client's 756-byte record (its name first, UTF-16);
//   0x220010  makes the 128-character name in its input the current client;
//   0x220018  makes it the default client.
// Changes are journaled ("usb" {op, client}), and every request to the bus ("ioctl"
// {name, code, ok}).
#pragma once

#include <string>

#include "kernel/types.h"

// What the device manager tells of an open driver handle.
struct DEVMGR_DEVICE_INFORMATION {
  DWORD dwSize;  // set by the caller to sizeof(DEVMGR_DEVICE_INFORMATION)
  HANDLE hDevice;
  HANDLE hParentDevice;
  WCHAR szLegacyName[6];
  WCHAR szDeviceKey[260];
  WCHAR szDeviceName[260];
  WCHAR szBusName[260];
};
// ERROR_INVALID_PARAMETER for a wrong size, ERROR_INVALID_HANDLE for a handle that is
// not a driver the device manager knows.
BOOL GetDeviceInformationByFileHandle(HANDLE device, DEVMGR_DEVICE_INFORMATION* info);

namespace plat::device {

constexpr DWORD kUsbClientRecordBytes = 756;

// Installs "OTG1:" and its bus "UFN1:" (once), with mass storage current and default.
void InstallUsbOtgDriver();
// The bus's clients, set by scripts and tests as a cable's host would see them.
void SetUsbClient(const std::u16string& name);
std::u16string UsbCurrentClient();
std::u16string UsbDefaultClient();
// Takes the OTG driver away (false) or back, for the failure paths.
void SetUsbOtgPresent(bool present);

}  // namespace plat::device
