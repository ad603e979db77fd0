// Win32-style calls that only programs of the computer use: disk interfaces, storage
// queries, volumes, the version, the temporary folder, a per-user mutex and the shell's
// move. Our own declarations, shaped after what the updater calls.
#pragma once

#include "kernel/files.h"
#include "kernel/types.h"

// ---- Disk interfaces -------------------------------------------------------------------
using HDEVINFO = HANDLE;
#define DIGCF_PRESENT 0x00000002u
#define DIGCF_DEVICEINTERFACE 0x00000010u
#ifndef ERROR_INVALID_USER_BUFFER
#define ERROR_INVALID_USER_BUFFER 1784L
#endif

// {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}
extern const GUID GUID_DEVINTERFACE_DISK;

struct SP_DEVICE_INTERFACE_DATA {
  DWORD cbSize;
  GUID InterfaceClassGuid;
  DWORD Flags;
  ULONG_PTR Reserved;
};
struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
  DWORD cbSize;
  WCHAR DevicePath[1];  // as long as the size query said
};
using PSP_DEVICE_INTERFACE_DATA = SP_DEVICE_INTERFACE_DATA*;
using PSP_DEVICE_INTERFACE_DETAIL_DATA_W = SP_DEVICE_INTERFACE_DETAIL_DATA_W*;

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR enumerator, HWND parent, DWORD flags);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, void* deviceInfo, const GUID* classGuid, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA data);
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize, LPDWORD requiredSize,
                                      void* deviceInfo);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

// ---- Storage queries on "\\.\X:" and disk interface handles ----------------------------
#define IOCTL_STORAGE_GET_DEVICE_NUMBER 0x002D1080u
#define IOCTL_STORAGE_QUERY_PROPERTY 0x002D1400u
#define FILE_DEVICE_DISK 0x00000007u
enum STORAGE_PROPERTY_ID { StorageDeviceProperty = 0, StorageAdapterProperty = 1 };
enum STORAGE_QUERY_TYPE { PropertyStandardQuery = 0 };
#define BusTypeUnknown 0
#define BusTypeUsb 7

struct STORAGE_DEVICE_NUMBER {
  DWORD DeviceType;
  DWORD DeviceNumber;
  DWORD PartitionNumber;
};
struct STORAGE_PROPERTY_QUERY {
  STORAGE_PROPERTY_ID PropertyId;
  STORAGE_QUERY_TYPE QueryType;
  BYTE AdditionalParameters[1];
};
struct STORAGE_ADAPTER_DESCRIPTOR {
  DWORD Version;
  DWORD Size;
  DWORD MaximumTransferLength;
  DWORD MaximumPhysicalPages;
  DWORD AlignmentMask;
  BOOLEAN AdapterUsesPio;
  BOOLEAN AdapterScansDown;
  BOOLEAN CommandQueueing;
  BOOLEAN AcceleratedTransfer;
  BYTE BusType;
  WORD BusMajorVersion;
  WORD BusMinorVersion;
};
struct STORAGE_DEVICE_DESCRIPTOR {
  DWORD Version;
  DWORD Size;
  BYTE DeviceType;  // SCSI peripheral type: 0 direct access, 5 CD-ROM
  BYTE DeviceTypeModifier;
  BOOLEAN RemovableMedia;
  BOOLEAN CommandQueueing;
  DWORD VendorIdOffset;
  DWORD ProductIdOffset;
  DWORD ProductRevisionOffset;
  DWORD SerialNumberOffset;
  DWORD BusType;
  DWORD RawPropertiesLength;
  BYTE RawDeviceProperties[1];
};

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     LPOVERLAPPED overlapped);

// ---- Drives and volumes ------------------------------------------------------------------
DWORD GetLogicalDriveStringsW(DWORD size, LPWSTR buffer);
// The file system's name: "FAT" (msdos), "FAT32" (vfat), "exFAT", "NTFS", else the
// mount's own type; fails (ERROR_UNRECOGNIZED_VOLUME) where the type is not known
// (fuseblk, no mount).
#ifndef ERROR_UNRECOGNIZED_VOLUME
#define ERROR_UNRECOGNIZED_VOLUME 1005L
#endif
BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                           LPDWORD maxComponentLength, LPDWORD flags, LPWSTR fileSystemName, DWORD fileSystemNameSize);
#define GetLogicalDriveStrings GetLogicalDriveStringsW
#define GetVolumeInformation GetVolumeInformationW

// ---- Version -----------------------------------------------------------------------------
#define VER_PLATFORM_WIN32s 0u
#define VER_PLATFORM_WIN32_WINDOWS 1u
#define VER_PLATFORM_WIN32_NT 2u
struct OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
};
using OSVERSIONINFO = OSVERSIONINFOW;
BOOL GetVersionExW(OSVERSIONINFOW* info);
#define GetVersionEx GetVersionExW

// ---- Temporary folder and the per-user mutex ------------------------------------------
// The user's private folder ("C:\...\" form, trailing backslash); 0 on failure.
DWORD GetTempPathW(DWORD size, LPWSTR buffer);
#define GetTempPath GetTempPathW
// A mutex shared by this user's processes (a lock file in the private folder, held
// while the handle is open). When another holder has it, last-error is
// ERROR_ALREADY_EXISTS and the handle holds nothing.
HANDLE CreateUserMutexW(LPCWSTR name);

// ---- The shell's file operation ----------------------------------------------------------
#define FO_MOVE 0x0001u
#define FOF_MULTIDESTFILES 0x0001u
#define FOF_SILENT 0x0004u
#define FOF_NOCONFIRMATION 0x0010u
#define FOF_NOCONFIRMMKDIR 0x0200u
using FILEOP_FLAGS = WORD;
struct SHFILEOPSTRUCTW {
  HWND hwnd;
  UINT wFunc;
  LPCWSTR pFrom;  // NUL-separated, ended by an empty string
  LPCWSTR pTo;
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted;
  LPVOID hNameMappings;
  LPCWSTR lpszProgressTitle;
};
// FO_MOVE with FOF_MULTIDESTFILES: each source to its destination, folders made on the
// way, an existing destination replaced; across file systems the file is copied, synced
// and renamed into place before the source goes. Stops at the first failure: returns its
// Win32 error and sets fAnyOperationsAborted. 0 when everything moved.
int SHFileOperationW(SHFILEOPSTRUCTW* op);
#define SHFileOperation SHFileOperationW
#define SHFILEOPSTRUCT SHFILEOPSTRUCTW
