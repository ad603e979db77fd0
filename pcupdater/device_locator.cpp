// The device locator over the disk interfaces and storage queries.
#include "device_locator.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "desktop/win32_desktop.h"

int g_nLogLevel = 1;

void LogMessage(int level, const char* format, ...) {
  // With the default level 1, a level-2 note such as "No more interfaces" returns here before any
  // formatting is done.
  if (level > g_nLogLevel) return;
  // Messages are formatted into a fixed 512-byte buffer, so a 2000-character message comes out as
  // its first 511 characters plus the terminator.
  char line[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);  // cut to the buffer, never past it
  va_end(args);
  // fputs adds no newline, so callers put their own "\n" in the format; the flush makes each
  // message appear as soon as it is logged.
  std::fputs(line, stdout);
  std::fflush(stdout);
}

namespace {

// Both opens, the disk interface in DeviceIdOfDisk and the volume in GetDriveUsbDiskNumber, ask
// for read and write access and let other handles keep reading and writing.
constexpr DWORD kStorageAccess = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD kStorageShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Closes a device-information set or a handle when the scope ends.
struct SetCloser {
  // unique_ptr calls this only for a non-null pointer; FindDeviceDiskNumber releases an
  // INVALID_HANDLE_VALUE set, so it never reaches here.
  void operator()(void* set) const { SetupDiDestroyDeviceInfoList(set); }
};
using DiskSetPtr = std::unique_ptr<void, SetCloser>;

// The detail buffer comes from calloc in ReadInterfaceDetail, so it is released with free.
struct DetailFree {
  void operator()(SP_DEVICE_INTERFACE_DETAIL_DATA_W* p) const { std::free(p); }
};
using DetailPtr = std::unique_ptr<SP_DEVICE_INTERFACE_DETAIL_DATA_W, DetailFree>;

// The interface detail of one index, or nothing (the reason already logged).
DetailPtr ReadInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA& data) {
  // The first call has no buffer and only reports the needed size; ERROR_INSUFFICIENT_BUFFER is
  // its expected failure, and any other error ends the read.
  DWORD size = 0;
  if (!SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &size, nullptr) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    LogMessage(1, "SetupDiGetDeviceInterfaceDetail failed with error: %d\n", static_cast<int>(GetLastError()));
    return nullptr;
  }
  DetailPtr detail(static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(std::calloc(1, size)));
  // The size check keeps the cbSize write below inside the allocation when the reported size is
  // smaller than the structure's fixed part.
  if (!detail || size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
    LogMessage(1, "Unable to allocate memory to get the interface detail data.\n");
    return nullptr;
  }
  // cbSize takes the structure's own size, not the allocated size; the variable-length DevicePath
  // fills the rest of the buffer.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, &data, detail.get(), size, nullptr, nullptr)) {
    LogMessage(1, "Error in SetupDiGetDeviceInterfaceDetail failed with error: %d\n", static_cast<int>(GetLastError()));
    return nullptr;
  }
  return detail;
}

// The storage device number behind an open disk or volume, or "" when the query fails:
// a guessed number could name another attached disk, whose card would then be written.
bool QueryDeviceNumber(HANDLE h, STORAGE_DEVICE_NUMBER& number) {
  DWORD returned = 0;
  if (DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof number, &returned, nullptr))
    return true;
  LogMessage(1, "DeviceIoControl failed with error: %d\n", static_cast<int>(GetLastError()));
  return false;
}

// A standard query for one property, written into the caller's 512-byte buffer; false when the
// request fails.
bool QueryProperty(HANDLE h, STORAGE_PROPERTY_ID id, BYTE (&out)[512]) {
  STORAGE_PROPERTY_QUERY query{};
  query.PropertyId = id;
  query.QueryType = PropertyStandardQuery;
  DWORD returned = 0;
  return DeviceIoControl(h, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof query, out, sizeof out, &returned, nullptr) !=
         FALSE;
}

bool IsUsbDirectAccess(HANDLE h) {
  // alignas(8) lets the bytes be read as the descriptor structures; the buffer is reused for the
  // second query once the bus is known to be USB.
  alignas(8) BYTE buffer[512];
  if (!QueryProperty(h, StorageAdapterProperty, buffer) ||
      reinterpret_cast<const STORAGE_ADAPTER_DESCRIPTOR*>(buffer)->BusType != BusTypeUsb)
    return false;
  // DeviceType 0 is the direct-access peripheral type, so a USB CD-ROM (type 5) gives false.
  return QueryProperty(h, StorageDeviceProperty, buffer) &&
         reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(buffer)->DeviceType == 0;
}

CString DeviceIdOfDisk(const WCHAR* devicePath) {
  // The handle serves only the number query and is closed whatever that query returns.
  HANDLE disk = CreateFileW(devicePath, kStorageAccess, kStorageShare, nullptr, OPEN_EXISTING, 0, nullptr);
  if (disk == INVALID_HANDLE_VALUE) {
    LogMessage(1, "CreateFile failed with error: %d\n", static_cast<int>(GetLastError()));
    return CString();
  }
  STORAGE_DEVICE_NUMBER number{};
  bool known = QueryDeviceNumber(disk, number);
  if (!CloseHandle(disk)) LogMessage(2, "Failed to close device.\n");
  CString id;
  // Device number 3 gives "USB3", the same form GetDriveDeviceId builds from a drive, so
  // GetDeviceDrives can compare the two strings directly.
  if (known) id.Format(u"USB%u", static_cast<unsigned>(number.DeviceNumber));  // as the drives' side prints it
  return id;
}

bool IsFatVolume(const CString& root) {
  WCHAR fileSystem[MAX_PATH] = {};
  if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH))
    return true;  // unreadable information: the disk already matched
  // Only the first three letters are compared, ignoring case: "FAT32" and "FAT" pass, "NTFS" and
  // "exFAT" do not.
  return CString(fileSystem).Left(3).CompareNoCase(u"FAT") == 0;
}

}  // namespace

CString FindDeviceDiskNumber(const CString& productText) {
  DiskSetPtr set(
      SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (set.get() == INVALID_HANDLE_VALUE) {
    // release() drops the invalid value without running SetCloser on a set that was never created.
    set.release();
    return CString();
  }
  // Interfaces are taken in enumeration order and the first matching path ends the search; any
  // enumeration or detail failure ends it with "" instead of skipping that index.
  for (DWORD index = 0;; ++index) {
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set.get(), nullptr, &GUID_DEVINTERFACE_DISK, index, &data)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS)
        LogMessage(2, "No more interfaces\n");
      else
        LogMessage(1, "SetupDiEnumDeviceInterfaces failed with error: %d\n", static_cast<int>(GetLastError()));
      return CString();
    }
    DetailPtr detail = ReadInterfaceDetail(set.get(), data);
    if (!detail) return CString();
    const WCHAR* path = detail->DevicePath;
    if (CString(path).Find(productText) < 0) {
      std::this_thread::yield();
      continue;
    }
    return DeviceIdOfDisk(path);
  }
}

CString GetDriveUsbDiskNumber(TCHAR driveLetter, DWORD* partition) {
  // Index 4 is the '?' replaced by the letter, so 'E' opens the volume device \\.\E: rather than a
  // folder.
  WCHAR name[] = u"\\\\.\\?:";
  name[4] = driveLetter;
  HANDLE volume = CreateFileW(name, kStorageAccess, kStorageShare, nullptr, OPEN_EXISTING, 0, nullptr);
  if (volume == INVALID_HANDLE_VALUE) return CString();
  CString result;
  STORAGE_DEVICE_NUMBER number{};
  // When either check fails, *partition is left as the caller set it: a SATA disk leaves a preset
  // 99 unchanged.
  if (IsUsbDirectAccess(volume) && QueryDeviceNumber(volume, number)) {
    result.Format(u"%u", static_cast<unsigned>(number.DeviceNumber));
    if (partition) *partition = number.PartitionNumber;
  }
  CloseHandle(volume);
  return result;
}

CString GetDriveDeviceId(const CString& driveRoot) {
  // Windows ME gave a form of its own that never matched; the version check in
  // GetDeviceDrives keeps it out anyway.
  if (driveRoot.IsEmpty() || GetOsName() == u"Windows ME") return CString();
  CString number = GetDriveUsbDiskNumber(driveRoot[0], nullptr);
  return number.IsEmpty() ? CString() : u"USB" + number;
}

void GetDeviceDrives(const CString& deviceId, CStringList& drives) {
  // Emptied first, so every early return below leaves an empty list.
  drives.RemoveAll();
  CString os = GetOsName();
  // GetOsName reports every NT build above 2195 as "Windows XP", so later NT systems pass too; 95,
  // 98, ME and NT 4.0 get no drives.
  if (os != u"Windows XP" && os != u"Windows 2000") return;
  WCHAR list[1024] = {};
  DWORD length = GetLogicalDriveStringsW(1024, list);
  // 0 means the call failed, and 1024 or more means the roots did not fit the buffer; either way
  // no drives are listed.
  if (length == 0 || length >= 1024) return;
  // The buffer is a run of NUL-terminated roots such as "E:\" ending in an empty string; each step
  // skips one root and its terminator.
  for (const WCHAR* drive = list; *drive; drive += CString(drive).GetLength() + 1) {
    TCHAR letter = drive[0];
    if (letter == u'A' || letter == u'a' || letter == u'C' || letter == u'c') continue;
    CString root;
    root.Format(u"%c:\\", letter);
    // IsFatVolume is asked only about drives whose disk already matched the identifier.
    if (GetDriveDeviceId(root) == deviceId && IsFatVolume(root)) drives.AddTail(root);
  }
}

CString GetOsName() {
  OSVERSIONINFO info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionEx(&info)) return CString();
  if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
    if (info.dwMajorVersion < 5) return u"Windows NT 4.0";
    // Build 2195 gives "Windows 2000", and 2196 or any later build, such as 7601, gives "Windows
    // XP".
    return info.dwBuildNumber > 2195 ? u"Windows XP" : u"Windows 2000";
  }
  if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
    // Minor 0–9 is 95, 10–89 is 98 (SE above build 2222), and 90 or more is ME.
    if (info.dwMinorVersion <= 9) return u"Windows 95";
    if (info.dwMinorVersion <= 89) return info.dwBuildNumber > 2222 ? u"Windows 98 SE" : u"Windows 98";
    return u"Windows ME";
  }
  return CString();
}
