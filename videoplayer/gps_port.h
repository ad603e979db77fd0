// The GPS receiver's serial port, opened only to read its status word (bit 0 holds
// playback back) and to send two commands. Every function gives 0 while no port is open.
#pragma once

#include "mfc.h"

BOOL StartGpsApi();
DWORD GetTemperature();
BOOL GpsPortCommandB8();
BOOL GpsPortCommandA8();
BOOL CloseGpsPort();

#define GPS_STATUS_HOLD 0x1u
