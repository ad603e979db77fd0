// The backlight driver stand-in: "bkl1:" takes its level with I/O control 0x220004 (a
// 4-byte level). Every level set is journaled ("backlight" {level}).
#pragma once

#include "kernel/types.h"

namespace plat::device {

// Installs the driver for this device (once; later calls do nothing).
void InstallBacklightDriver();
// The level last set; 0 before any.
DWORD BacklightLevel();

}  // namespace plat::device
