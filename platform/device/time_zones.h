// The device's time-zone database: HKLM "Time Zones\<zone> Standard Time" with the
// names (Std, Dlt) and the TZI record (bias, standard bias, daylight bias, then the
// standard and daylight dates in day-of-week form), and the clock's AutoDST setting.
#pragma once

namespace plat::device {

// Writes the ten zones the device knows into the registry of this device, and lets the
// clock read its AutoDST switch there.
void SeedTimeZones();

}  // namespace plat::device
