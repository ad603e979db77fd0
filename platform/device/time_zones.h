// The device's time-zone database: HKLM "Time Zones\<zone> Standard Time" with the
// names (Std, Dlt) and the TZI record (bias, standard bias, daylight bias, then the
// standard and daylight dates in day-of-week form), and the clock's AutoDST setting.
// The zone installed on the device is kept beside them, under HKLM "Time":
// TimeZoneInformation, the zone's record as its 172 bytes (REG_BINARY), and
// DaylightSaving, 0 when AutoDST was 0 as the zone was set (standard time all year).
#pragma once

namespace plat::device {

// Writes the ten zones the device knows into the registry of this device, and lets the
// clock read its AutoDST switch there and keep the device's installed zone there.
void SeedTimeZones();

}  // namespace plat::device
