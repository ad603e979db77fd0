// Finding the drive of the attached device's card: the disk whose interface path holds
// the device's product text, then every FAT drive on that same USB disk.
#pragma once

#include "mfc.h"

// "USB<n>" with the storage device number of the first present disk whose interface
// path contains `productText` (case-sensitive), or "" when there is none or its number
// cannot be read.
CString FindDeviceDiskNumber(const CString& productText);
// Fills `drives` with the roots ("E:\") of the device's FAT volumes, in drive order.
void GetDeviceDrives(const CString& deviceId, CStringList& drives);
// "USB<n>" for the disk under a drive root, or "".
CString GetDriveDeviceId(const CString& driveRoot);
// The drive's storage device number in decimal when its disk is a direct-access disk on
// USB, else ""; the partition number goes to `partition` when found.
CString GetDriveUsbDiskNumber(TCHAR driveLetter, DWORD* partition);
// "Windows XP", "Windows 2000", "Windows NT 4.0", "Windows 95", "Windows 98",
// "Windows 98 SE", "Windows ME" or "".
CString GetOsName();

// Level 1: errors, 2: notes. Lines above the log level are dropped.
extern int g_nLogLevel;
void LogMessage(int level, const char* format, ...);
