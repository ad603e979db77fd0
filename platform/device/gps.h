// The GPS receiver's serial-port driver stand-in: "COM<n>:", where n is the port the
// registry names (HKLM Drivers\BuiltIn\GPS, Index; 7 without it), opens a port whose
// status word scripts and tests set. Opens, requests and closes are journaled
// ("stream" and "ioctl", with the device time).
#pragma once

#include "kernel/types.h"

namespace plat::device {

// Installs the driver for this device's stream names (once; later calls do nothing).
void InstallGpsDriver();

// The word the status request (0x1B2068) returns; bit 0 holds playback back.
void SetGpsStatus(DWORD status);
DWORD GpsStatus();

}  // namespace plat::device
