// Internals of the desktop area shared by its .cpp files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kernel/types.h"

namespace plat::desktop {

struct MountEntry {
  std::string device;  // "major:minor"
  std::string root;    // the mounted subtree ("/" unless a bind mount)
  std::string mountPoint;
  std::string fsType;
};
std::vector<MountEntry> ReadMounts();
// The mount holding a host folder (the longest mount point that is a prefix of it).
std::optional<MountEntry> MountOf(const std::string& folder);

struct Disk {
  std::string name;           // "sdb"
  std::string interfacePath;  // see desktop.h
  bool usb = false;
  int scsiType = -1;            // -1: unknown
  std::optional<DWORD> number;  // storage device number
};
std::vector<Disk> ListDisks();

// The disk and partition number under a mount's "major:minor".
struct Volume {
  Disk disk;
  DWORD partition = 0;
};
std::optional<Volume> VolumeOfDevice(const std::string& majorMinor);

// The serial number of the volume a drive's folder stands for: a FAT or exFAT volume's
// own, from its uuid ("ABCD-1234" -> 0xABCD1234) below the by-uuid root, where the folder
// is where that volume is mounted; else one made from the folder's identity (its
// device and inode), which tells two folders standing in for cards apart.
DWORD VolumeSerialOf(const std::string& folder, const MountEntry& mount);

// "8:16" -> (8 << 20) | 16, the kernel's own packing; nothing when malformed.
std::optional<DWORD> PackDev(const std::string& majorMinor);

// A drive letter's host folder from a "X:" path prefix, upper-cased letter.
std::optional<char> DriveLetterOf(std::u16string_view path);

}  // namespace plat::desktop
