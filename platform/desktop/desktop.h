// The computer's side of the platform, for programs that run on the user's desktop
// rather than on the device (the desktop updater and its probe).
//
// Paths. The device programs' file calls (CreateFile, FindFirstFile, DeleteFile,
// CreateDirectory, Get/SetFileAttributes, MoveFile, GetDiskFreeSpaceEx...) are reused
// unchanged: UseDesktopPaths() only swaps the kernel's path mapping for this process.
// On the device every path lies below the device folder; here "E:\a\b" goes through the
// drive table to <E:'s folder>/a/b, a rooted path without a letter ("\tmp\x", "/tmp/x")
// lies on C: (the host's "/"), and a relative path starts at the current directory.
// Names still match without case, so "UNZIP.DLL" finds "UNZIP.dll", and fault
// injection works per drive (InjectDiskSpace(u"E:\\", ...) for exact free space).
//
// Drive table. C: is "/". D: to Z: are the mounts of real block devices (those sysfs
// lists) in the order of mountinfo; a device mounted twice gets its first mount only,
// and bind mounts (root other than "/") are skipped. Overrides ("E:=DIR;F:=DIR", from
// SetDriveOverrides, the --drives option of the desktop programs or the environment
// variable DESKTOP_DRIVES) let a plain folder be a drive.
//
// Storage. Disks are the whole disks of <sys>/block (loop, ram, zram and dm devices
// left out), sorted by name. A disk's interface path is made up like a Windows disk
// interface: "\\?\usbstor#disk&ven_<vendor>&prod_<model>&rev_<rev>#<serial>&0#{guid}"
// for a disk below a USB device (else "\\?\scsi#disk&..."), with vendor, model and
// revision from the SCSI inquiry files, blanks turned to "_", and the model's case kept.
// The storage device number is the disk's dev_t ((major << 20) | minor), equal on both
// sides for one disk; a partition's number comes from its "partition" file (0 for a
// card without a partition table). A drive's disk is found from the mount that holds
// the drive's folder. No block device is ever opened, so no privilege is needed.
// Tests point the sysfs and mountinfo roots at fixture trees (SetStorageRoots).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/types.h"

namespace plat::desktop {

// Maps drive letters through the drive table for every file call of this process, and
// opens raw device names ("\\.\E:", disk interface paths) as storage handles.
// Call once a device (the program's context) exists. Runs with a plain folder as the
// card may describe their storage in the environment: DESKTOP_SYS, DESKTOP_MOUNTINFO and
// DESKTOP_BY_UUID (the roots of SetStorageRoots), DESKTOP_FREE_SPACE ("E:=100000000;F:=..."), the
// exact free space of drives, and DESKTOP_WRITE_LIMIT ("E:=12288"), the bytes writes to a
// drive may add before it reports itself full (InjectWriteLimit), DESKTOP_POWER_CUT
// ("E:=N"), the change to the drive before which the power fails (CutPowerBeforeChange),
// and DESKTOP_FAIL_AT ("E:=N"), the change to the drive that fails once (FailChangeOnce).
void UseDesktopPaths();

// The exit status of a process whose power was cut.
inline constexpr int kPowerCutExitStatus = 99;
// From now on every change the process's file calls make to the drive ("E:") is counted
// and journaled (kind "card": "change", "op", "path"); just before the change numbered
// `change` (from 1; 0: none) the process ends with kPowerCutExitStatus, after the drive's
// files written and not flushed since lost their bytes. Empty root: no more counting.
void CutPowerBeforeChange(const std::u16string& driveRoot, ULONGLONG change);
// Counts the drive's changes as CutPowerBeforeChange does, the same count for both, and
// makes the change numbered `change` (0: none) fail with ERROR_IO_DEVICE, nothing
// changed; its journal line says "failed": true. The changes after it go on as usual.
// Empty root: no more counting.
void FailChangeOnce(const std::u16string& driveRoot, ULONGLONG change);
// Keeps hidden, system and archive marks with the files (UseDesktopPaths does this):
// in a FAT volume's attribute byte, elsewhere in the extended attribute
// "user.nav.attributes"; where the file system keeps neither they last as long as the
// process. Where it keeps them and refuses (no room, an immutable file, a FAT volume's
// error) the call that sets them fails with that error and no mark is set.
void KeepAttributesWithFiles();

struct StorageRoots {
  std::string sys = "/sys";
  std::string mountinfo = "/proc/self/mountinfo";
  std::string byUuid = "/dev/disk/by-uuid";  // links named by volume uuid to block devices
};
// Also forgets the drive table, which is rebuilt on next use.
void SetStorageRoots(StorageRoots roots);
StorageRoots CurrentStorageRoots();

// "E:=DIR;F:=DIR" (';' or ',' between entries). False, and nothing changed, when the
// text is malformed or a folder is not absolute.
bool SetDriveOverrides(std::string_view text);
// Letter (upper case) -> host folder.
std::map<char, std::string> DriveTable();
std::optional<std::string> DriveFolder(char letter);

// The host path of an existing file or folder named the programs' way ("C:\tmp\x\",
// "E:\a"), for the few calls that take host paths (dlopen, chdir); nothing, with the
// Win32 error in last-error, when it does not exist. No trailing "/" except for "/".
std::optional<std::string> HostPathOf(std::u16string_view drivePath);
// The programs' name of a host path: the drive whose folder holds it most closely
// ("/home/ann/x" -> "C:\home\ann\x").
std::u16string DrivePathOf(const std::string& hostPath);

// What the version query reports (default: NT platform 5.1, build 2600).
void SetReportedVersion(DWORD platformId, DWORD major, DWORD minor, DWORD build);

// The base under which the private temporary folder is made; empty: $XDG_RUNTIME_DIR,
// else $TMPDIR, else /tmp.
void SetPrivateBase(std::string base);
// The user's private folder below `base` (made 0700 when missing): its host path, or
// the Win32 error when it is a link, not a folder, or not owned by this user.
DWORD PrivateFolder(const std::string& base, std::string& folder);

}  // namespace plat::desktop
