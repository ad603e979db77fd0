// The device file system: Win32-style files, folders, searches and change
// notifications over a host folder that stands for the device's volumes.
//
// A device path such as \DataStorage\Music\a.mp3 names a file below the device folder.
// Each component is matched without regard to case, as on the device's FAT volumes;
// '/' and '\' both separate; a relative path starts at the device root (the device has
// no current directory). Nothing leaves the device folder: ".." stops at the root and a
// symbolic link that resolves outside it is refused with ERROR_ACCESS_DENIED. The
// platform's own folder ".device" in the device root is invisible to the device.
//
// Attributes: FILE_ATTRIBUTE_READONLY of a file is its owner-write bit, so it survives
// the device; HIDDEN, SYSTEM and ARCHIVE (and READONLY of a folder) live in a table of
// the device, keyed by the file's identity, and end with it. Read-only is enforced from
// the mode bits even for a privileged user, as FAT would.
// File times are the host's times of the file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/handles.h"
#include "kernel/types.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u
#define FILE_ATTRIBUTE_REPARSE_POINT 0x00000400u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

#define FILE_FLAG_WRITE_THROUGH 0x80000000u
// With it a folder opens too, so that FlushFileBuffers can flush its entries.
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

#define FILE_NOTIFY_CHANGE_FILE_NAME 0x00000001u
#define FILE_NOTIFY_CHANGE_DIR_NAME 0x00000002u
#define FILE_NOTIFY_CHANGE_ATTRIBUTES 0x00000004u
#define FILE_NOTIFY_CHANGE_SIZE 0x00000008u
#define FILE_NOTIFY_CHANGE_LAST_WRITE 0x00000010u

#ifndef ERROR_NEGATIVE_SEEK
#define ERROR_NEGATIVE_SEEK 131L
#endif
#ifndef ERROR_NOT_SAME_DEVICE
#define ERROR_NOT_SAME_DEVICE 17L
#endif
#ifndef ERROR_FILENAME_EXCED_RANGE
#define ERROR_FILENAME_EXCED_RANGE 206L
#endif

struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED*;

union ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
};
using PULARGE_INTEGER = ULARGE_INTEGER*;

// The device's layout: the object-store id before the name, no short name.
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[MAX_PATH];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;
using WIN32_FIND_DATA = WIN32_FIND_DATAW;
using LPWIN32_FIND_DATA = WIN32_FIND_DATAW*;

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
// Driver requests on a stream device's handle; files refuse them (ERROR_INVALID_FUNCTION).
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize,
                     LPDWORD returned, LPOVERLAPPED overlapped);
DWORD SetFilePointer(HANDLE file, LONG distance, PLONG distanceHigh, DWORD method);
BOOL SetEndOfFile(HANDLE file);
DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
BOOL DeleteFileW(LPCWSTR name);
BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES);
BOOL RemoveDirectoryW(LPCWSTR name);
BOOL MoveFileW(LPCWSTR from, LPCWSTR to);
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists);
DWORD GetFileAttributesW(LPCWSTR name);
BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes);
BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree);
HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data);
BOOL FindClose(HANDLE find);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

HANDLE FindFirstChangeNotificationW(LPCWSTR path, BOOL watchSubtree, DWORD filter);
BOOL FindNextChangeNotification(HANDLE change);
BOOL FindCloseChangeNotification(HANDLE change);

#define CreateFile CreateFileW
#define DeleteFile DeleteFileW
#define CreateDirectory CreateDirectoryW
#define RemoveDirectory RemoveDirectoryW
#define MoveFile MoveFileW
#define CopyFile CopyFileW
#define GetFileAttributes GetFileAttributesW
#define SetFileAttributes SetFileAttributesW
#define GetDiskFreeSpaceEx GetDiskFreeSpaceExW
#define FindFirstFile FindFirstFileW
#define FindNextFile FindNextFileW
#define GetModuleFileName GetModuleFileNameW
#define FindFirstChangeNotification FindFirstChangeNotificationW

namespace plat {

// Host path of a device path, or nothing (with the Win32 error in last-error) when it
// does not exist, would leave the device folder or is malformed. forCreate: the last
// component may be missing; existing parents are matched without case and a new name
// is kept as given.
std::optional<std::string> HostPath(std::u16string_view devicePath, bool forCreate);
// Whether a file or folder could be made at a device path as far as its names go,
// touching nothing: 0; ERROR_INVALID_NAME for a name of more than 255 characters or with
// a character names may not hold; ERROR_FILENAME_EXCED_RANGE for a name longer in bytes
// than the host folder takes, or a whole path past the host's limit.
DWORD CheckPathFits(std::u16string_view devicePath);
// Device path (\A\b.txt, "\" for the root) of a host path inside the device folder.
std::optional<std::u16string> DevicePath(const std::string& hostPath);

// C library files on device paths (the programs open some files with _wfopen).
std::FILE* DeviceFopen(const WCHAR* path, const WCHAR* mode);

// Tests and fuzzers: while a MemoryFile lives, opening its device path for reading
// (CreateFileW, DeviceFopen) gives a read-only file whose contents are the caller's
// bytes, not copied, so that a fuzzer can feed an input to a reader without a disk
// write per run. The path is matched like any other and need not exist on the disk;
// searches, attributes, deletes and opens for writing still see only the disk. The
// bytes must outlive the MemoryFile and every handle or stream opened on it. A second
// MemoryFile on the same path stands in for the first until it ends.
class MemoryFile {
 public:
  MemoryFile(std::u16string_view devicePath, const void* data, size_t size);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

 private:
  std::u16string key_;
};

// Test faults: opens, attribute reads and searches at or below the prefix fail with
// `error` (1609 and 4319 are what a card pulled mid-scan gives); a search already open
// there fails at its next step. Error 0 removes the fault.
void InjectFileError(std::u16string devicePathPrefix, DWORD error);
// Exact free and total space reported for volumes at or below the prefix.
void InjectDiskSpace(std::u16string devicePathPrefix, ULONGLONG freeBytes, ULONGLONG totalBytes);
// Files at or below the prefix may grow by only this many more bytes between them (a
// write over a file's own bytes takes no room); a write beyond that stores what still
// fits and fails with ERROR_DISK_FULL, as on a card fuller than its reported free space
// (the two are independent).
void InjectWriteLimit(std::u16string devicePathPrefix, ULONGLONG bytes);

// Test faults: a power cut. The observer hears of every change a file call is about to
// make (kChange: a file or folder created, truncated, written, renamed or removed, or its
// attributes set; `op` names the call) and, once done, of bytes written to a file
// (kWritten) and of a file's or folder's bytes flushed to the disk (kFlushed), the last
// two with the file's identity. Called on the calling thread with no lock held;
// process-wide; empty: none.
enum class FileEvent { kChange, kWritten, kFlushed };
using FileEventObserver = std::function<void(FileEvent event, const char* op, std::u16string_view devicePath,
                                             std::uint64_t dev, std::uint64_t ino)>;
void SetFileEventObserver(FileEventObserver observer);
// Test faults: a change that fails. Asked first of every change a file call is about to
// make (what kChange tells, with the same `op`): a nonzero Win32 error makes the call fail
// with it, the change not made and the observer not told, as a bad sector or a file held
// by another program would; 0 lets it go on. Called on the calling thread with no lock
// held; process-wide; empty: none.
using FileChangeGate = std::function<DWORD(const char* op, std::u16string_view devicePath)>;
void SetFileChangeGate(FileChangeGate gate);

// How a path names a host file. The device maps every path below its own folder; a
// program of the computer maps "E:\..." through its drive table instead, so both share
// the file calls above. A mapper gives the host folder of the volume a path names, the
// volume's name for fault injection (e.g. u"E:") and the path left below the volume;
// nothing means the path names no volume (ERROR_PATH_NOT_FOUND). Process-wide; an empty
// mapper restores the device folder. HostPath, attributes and faults follow it.
struct VolumePath {
  std::string hostRoot;
  std::u16string volume;
  std::u16string rest;
};
using VolumeMapper = std::function<std::optional<VolumePath>(std::u16string_view path)>;
void SetVolumeMapper(VolumeMapper mapper);

// Where HIDDEN, SYSTEM and ARCHIVE are kept beyond the device's table, for a process
// whose files outlive it (the desktop keeps them with the file). `read` gives nothing
// for a file that carries none; the table still answers for what this process set.
// `write` gives 0 once the marks are stored, or where the file system keeps none (the
// table alone has them then), else the errno of the failure: the call that sets them
// fails with it, and the table keeps what it had.
struct AttributeStore {
  std::function<std::optional<DWORD>(const std::string& host)> read;
  std::function<int(const std::string& host, DWORD attributes)> write;
};
void SetAttributeStore(AttributeStore store);

// Delivers file-system changes made outside the device's own calls (a script that
// inserts the card, a test's host-side mkdir) to change notifications now, so that
// virtual time cannot move past them. The device's own calls do this themselves.
void SyncFileChanges();

// Stream devices ("COM7:", "bkl1:") and raw device names ("\\.\E:", "\\?\usbstor#...")
// go to the device's drivers (the fakes), each asked in turn until one opens the name;
// an opener returns nullptr for names that are not its own. Every open is journaled as
// `stream`.
using StreamOpener = std::function<HANDLE(std::u16string_view name, DWORD access, DWORD share)>;
void AddStreamOpener(StreamOpener opener);

// A handle object that ReadFile/WriteFile accept besides files (stream devices).
class StreamObject : public KObject {
 public:
  // Return 0 or a Win32 error.
  virtual DWORD Read(void* buffer, DWORD size, DWORD* done) { return 1 /*ERROR_INVALID_FUNCTION*/; }
  virtual DWORD Write(const void* buffer, DWORD size, DWORD* done) { return 1; }
  virtual DWORD IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    return 1;
  }
};

// The file name GetModuleFileNameW gives for a module other than the program (loaded
// libraries); nothing means "the program itself".
using ModuleNamer = std::function<std::optional<std::u16string>(HMODULE)>;
void SetModuleNamer(ModuleNamer namer);

}  // namespace plat
