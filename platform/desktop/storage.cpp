// Disks from sysfs, mounts from mountinfo, and the drive table built from both.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "desktop/desktop.h"
#include "desktop/storage_internal.h"

namespace plat::desktop {
namespace {

// Shared settings behind one mutex: the roots to read from, the letters given by hand, whether
// DESKTOP_DRIVES has been read, and the drive table, which is dropped whenever roots or overrides
// change so that the next DriveTable call builds it again.
struct State {
  std::mutex mutex;
  StorageRoots roots;
  std::map<char, std::string> overrides;
  bool envRead = false;
  std::optional<std::map<char, std::string>> table;  // built on first use
};
// A function-local static, so it is built on first use.
State& S() {
  static State s;
  return s;
}

// Gives only the first line, and an empty string when the file is missing or cannot be read.
std::string ReadLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string Trim(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// An empty string counts as all digits, so callers test for emptiness first.
bool AllDigits(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Names beginning with a dot, "." and ".." among them, are left out; the sort makes the order
// stable. A folder that cannot be opened gives an empty list.
std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Empty when the path does not resolve, for example when it does not exist.
std::string RealPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

// mountinfo escapes blanks and backslashes in octal ("\040").
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Takes three digits after the backslash: "\040" gives 0*64 + 4*8 + 0 = 32, a blank; the mask
    // keeps larger values to one byte.
    if (s[i] == '\\' && i + 3 < s.size() && std::isdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(s[i + 2])) && std::isdigit(static_cast<unsigned char>(s[i + 3]))) {
      out += static_cast<char>(((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')) & 0xFF);
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Blanks inside names are escaped, so splitting on whitespace is enough. Fields 2, 3 and 4 are the
// device number, root and mount point, and the first field after the "-" separator is the file
// system type; a line without at least five fields before the separator and one after it is
// rejected.
std::optional<MountEntry> ParseMountLine(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> f;
  for (std::string w; in >> w;) f.push_back(w);
  auto dash = std::find(f.begin(), f.end(), "-");
  if (f.size() < 5 || dash == f.end() || dash + 1 == f.end() || dash - f.begin() < 5) return std::nullopt;
  return MountEntry{f[2], Unescape(f[3]), Unescape(f[4]), *(dash + 1)};
}

// Trims and turns blanks into underscores, so sysfs text fits one segment of an interface path.
std::string Component(std::string s) {
  s = Trim(std::move(s));
  std::replace(s.begin(), s.end(), ' ', '_');
  return s;
}

// Names with these prefixes are left out of disk listings and volume lookups.
bool Skipped(const std::string& disk) {
  for (const char* p : {"loop", "ram", "zram", "dm-"})
    if (disk.rfind(p, 0) == 0) return true;
  return false;
}

// The "major:minor" of a block device or partition by its name ("sdb1"); empty when
// sysfs does not list it.
std::string DevOfBlock(const std::string& sys, const std::string& name) {
  // A dot-leading name is refused, so ".." cannot lead outside the block folder.
  if (name.empty() || name[0] == '.') return {};
  std::string dev = Trim(ReadLine(sys + "/block/" + name + "/dev"));
  // When the name is not a whole disk, each disk's folder is tried for a partition of that name,
  // stopping at the first found.
  for (auto& disk : ListDir(sys + "/block")) {
    if (!dev.empty()) break;
    dev = Trim(ReadLine(sys + "/block/" + disk + "/" + name + "/dev"));
  }
  return dev;
}

// "ABCD-1234", a FAT or exFAT volume's serial as by-uuid names it.
std::optional<DWORD> ParseFatUuid(const std::string& uuid) {
  // Needs eight hex digits with a dash between the two halves of four.
  if (uuid.size() != 9 || uuid[4] != '-') return std::nullopt;
  DWORD serial = 0;
  for (char c : uuid.substr(0, 4) + uuid.substr(5)) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    // Each hex digit shifts in four bits, so "ABCD-1234" gives 0xABCD1234.
    serial = (serial << 4) | static_cast<DWORD>(std::isdigit(static_cast<unsigned char>(c))
                                                    ? c - '0'
                                                    : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
  }
  return serial;
}

// 32-bit FNV-1a over the folder's device and inode numbers.
DWORD IdentitySerial(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) return 0;
  // FNV offset basis and prime; each number is fed as eight bytes, lowest first. A folder that
  // cannot be stat'ed gives 0.
  std::uint32_t hash = 2166136261u;
  for (std::uint64_t part : {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)})
    for (int i = 0; i < 8; ++i) hash = (hash ^ static_cast<std::uint8_t>(part >> (8 * i))) * 16777619u;
  return hash;
}

}  // namespace

// A FAT or exFAT mount of a file system's own root, asked for at its mount point, takes the serial
// from the by-uuid link whose device matches; any other folder gets a hash of its real path's
// identity.
DWORD VolumeSerialOf(const std::string& folder, const MountEntry& mount) {
  const bool fat = mount.fsType == "vfat" || mount.fsType == "msdos" || mount.fsType == "exfat";
  const std::string real = RealPath(folder);
  if (fat && mount.root == "/" && (folder == mount.mountPoint || real == mount.mountPoint)) {
    StorageRoots roots = CurrentStorageRoots();
    for (auto& uuid : ListDir(roots.byUuid)) {
      auto serial = ParseFatUuid(uuid);
      if (!serial) continue;
      // Each link ("../../sdb1") names its device last; sysfs tells that device's number.
      char target[PATH_MAX];
      ssize_t n = ::readlink((roots.byUuid + "/" + uuid).c_str(), target, sizeof target);
      if (n <= 0 || static_cast<size_t>(n) >= sizeof target) continue;
      std::string name(target, static_cast<size_t>(n));
      // Matches the sysfs "major:minor" text against the mount's device field.
      if (DevOfBlock(roots.sys, name.substr(name.find_last_of('/') + 1)) == mount.device) return *serial;
    }
  }
  return IdentitySerial(real.empty() ? folder : real);
}

// Packs "8:17" as (8 << 20) | 17 = 8388625; majors above 12 bits, minors above 20 bits, or any
// trailing text are refused.
std::optional<DWORD> PackDev(const std::string& text) {
  unsigned major = 0, minor = 0;
  char colon = 0, extra = 0;
  std::istringstream in(text);
  if (!(in >> major >> colon >> minor) || colon != ':' || (in >> extra) || major > 0xFFF || minor > 0xFFFFF)
    return std::nullopt;
  return (major << 20) | minor;
}

namespace {

// The USB device above a disk: the nearest ancestor whose subsystem is the USB bus.
std::optional<std::string> UsbAncestor(const std::string& sys, const std::string& diskDir) {
  // Walks up the device's real sysfs path, never above the sysfs root, and stops at the first
  // folder whose subsystem link resolves to the USB bus.
  std::string dir = RealPath(diskDir + "/device");
  std::string sysReal = RealPath(sys);
  std::string usbBus = RealPath(sys + "/bus/usb");
  while (!dir.empty() && dir.size() > sysReal.size() && dir.rfind(sysReal, 0) == 0) {
    if (!usbBus.empty() && RealPath(dir + "/subsystem") == usbBus) return dir;
    dir = dir.substr(0, dir.find_last_of('/'));
  }
  return std::nullopt;
}

Disk DiskFrom(const std::string& sys, const std::string& name) {
  std::string dir = sys + "/block/" + name;
  Disk d;
  d.name = name;
  auto usb = UsbAncestor(sys, dir);
  d.usb = usb.has_value();
  std::string type = Trim(ReadLine(dir + "/device/type"));
  // At most three digits, so the conversion cannot overflow.
  if (!type.empty() && AllDigits(type) && type.size() < 4) d.scsiType = std::stoi(type);
  d.number = PackDev(Trim(ReadLine(dir + "/dev")));
  // Only a USB disk has a serial here; other disks leave that part of the path empty.
  std::string serial = usb ? Component(ReadLine(*usb + "/serial")) : std::string();
  d.interfacePath = std::string("\\\\?\\") + (d.usb ? "usbstor" : "scsi") + "#disk&ven_" +
                    Component(ReadLine(dir + "/device/vendor")) + "&prod_" +
                    Component(ReadLine(dir + "/device/model")) + "&rev_" + Component(ReadLine(dir + "/device/rev")) +
                    "#" + serial + "&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
  return d;
}

// True when sysfs lists the number as a disk or one of its partitions.
bool IsBlockDevice(const std::string& majorMinor) { return VolumeOfDevice(majorMinor).has_value(); }

// C is always "/"; letters from D onward go, in mountinfo order, to mounts of a block device's
// root, one letter per device, ending after Z; overrides are applied last, replacing or adding
// letters.
std::map<char, std::string> BuildTable(const std::map<char, std::string>& overrides) {
  std::map<char, std::string> table{{'C', "/"}};
  std::vector<std::string> given;
  char next = 'D';
  for (auto& m : ReadMounts()) {
    if (next > 'Z') break;
    // Skips the root mount, mounts of a subfolder (bind mounts) and devices sysfs does not list.
    if (m.mountPoint == "/" || m.root != "/" || !IsBlockDevice(m.device)) continue;
    if (std::find(given.begin(), given.end(), m.device) != given.end()) continue;
    given.push_back(m.device);
    table[next++] = m.mountPoint;
  }
  for (auto& [letter, folder] : overrides) table[letter] = folder;
  return table;
}

// Entries split on ';' or ',', each "X:=/path", letter uppercased: "e:=/media/card,F:=/mnt" gives
// E and F. Empty entries are skipped and a later duplicate letter wins; any malformed entry
// rejects the whole text and leaves out untouched.
bool ParseOverrides(std::string_view text, std::map<char, std::string>& out) {
  std::map<char, std::string> parsed;
  size_t i = 0;
  // "<=" lets the last entry, which has no separator after it, be read.
  while (i <= text.size()) {
    size_t j = text.find_first_of(";,", i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view entry = text.substr(i, j - i);
    i = j + 1;
    if (entry.empty()) continue;
    if (entry.size() < 4 || !std::isalpha(static_cast<unsigned char>(entry[0])) || entry[1] != ':' || entry[2] != '=' ||
        entry[3] != '/')
      return false;
    parsed[static_cast<char>(std::toupper(static_cast<unsigned char>(entry[0])))] = std::string(entry.substr(3));
  }
  out = std::move(parsed);
  return true;
}

}  // namespace

// Drops the cached table, so the next lookup reads the new roots.
void SetStorageRoots(StorageRoots roots) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().roots = std::move(roots);
  S().table.reset();
}

StorageRoots CurrentStorageRoots() {
  std::lock_guard<std::mutex> lock(S().mutex);
  return S().roots;
}

// Malformed text returns false and keeps the previous overrides.
bool SetDriveOverrides(std::string_view text) {
  std::map<char, std::string> parsed;
  if (!ParseOverrides(text, parsed)) return false;
  std::lock_guard<std::mutex> lock(S().mutex);
  S().overrides = std::move(parsed);
  S().envRead = true;  // an explicit choice wins over the environment
  S().table.reset();
  return true;
}

std::map<char, std::string> DriveTable() {
  std::map<char, std::string> overrides;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (S().table) return *S().table;
    if (!S().envRead) {
      S().envRead = true;
      // A malformed variable leaves the overrides empty, since parsing touches them only on
      // success.
      if (const char* env = std::getenv("DESKTOP_DRIVES")) ParseOverrides(env, S().overrides);
    }
    overrides = S().overrides;
  }
  auto table = BuildTable(overrides);  // reads files: not under the lock
  std::lock_guard<std::mutex> lock(S().mutex);
  // Later calls return this copy until roots or overrides change.
  S().table = table;
  return table;
}

// The letter is matched in either case.
std::optional<std::string> DriveFolder(char letter) {
  auto table = DriveTable();
  auto it = table.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Lines that do not parse are skipped; an unreadable file gives an empty list.
std::vector<MountEntry> ReadMounts() {
  std::ifstream in(CurrentStorageRoots().mountinfo);
  std::vector<MountEntry> out;
  for (std::string line; std::getline(in, line);)
    if (auto m = ParseMountLine(line)) out.push_back(std::move(*m));
  return out;
}

std::optional<MountEntry> MountOf(const std::string& folder) {
  // mountinfo names mount points by their real paths; a folder reached through a link
  // lies on the mount that holds its real path.
  std::string real = RealPath(folder);
  // "/" holds every path; otherwise the prefix must end at a separator, so "/media/card2" is not
  // under "/media/card".
  auto under = [](const std::string& path, const std::string& p) {
    return p == "/" || path == p ||
           (path.size() > p.size() && path.compare(0, p.size(), p) == 0 && path[p.size()] == '/');
  };
  std::optional<MountEntry> best;
  for (auto& m : ReadMounts()) {
    const std::string& p = m.mountPoint;
    bool holds = under(folder, p) || (!real.empty() && under(real, p));
    // Later mounts over the same point hide earlier ones, so ">=".
    if (holds && (!best || p.size() >= best->mountPoint.size())) best = m;
  }
  return best;
}

// Entries with a "partition" file are partitions and are left out.
std::vector<Disk> ListDisks() {
  std::string sys = CurrentStorageRoots().sys;
  std::vector<Disk> out;
  for (auto& name : ListDir(sys + "/block"))
    if (!Skipped(name) && !IsFile(sys + "/block/" + name + "/partition")) out.push_back(DiskFrom(sys, name));
  return out;
}

// A whole disk gives partition number 0; a partition gives the number in its "partition" file, or
// 0 when that is not one to five digits.
std::optional<Volume> VolumeOfDevice(const std::string& majorMinor) {
  std::string sys = CurrentStorageRoots().sys;
  for (auto& name : ListDir(sys + "/block")) {
    if (Skipped(name)) continue;
    std::string dir = sys + "/block/" + name;
    if (Trim(ReadLine(dir + "/dev")) == majorMinor) return Volume{DiskFrom(sys, name), 0};
    for (auto& part : ListDir(dir)) {
      std::string pdir = dir + "/" + part;
      if (IsFile(pdir + "/partition") && Trim(ReadLine(pdir + "/dev")) == majorMinor) {
        std::string number = Trim(ReadLine(pdir + "/partition"));
        DWORD n =
            !number.empty() && number.size() < 6 && AllDigits(number) ? static_cast<DWORD>(std::stoul(number)) : 0;
        return Volume{DiskFrom(sys, name), n};
      }
    }
  }
  return std::nullopt;
}

// "e:\x" gives 'E'; anything without a letter and a colon in front gives nothing.
std::optional<char> DriveLetterOf(std::u16string_view path) {
  if (path.size() < 2 || path[1] != u':') return std::nullopt;
  char16_t c = path[0];
  if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  if (c < u'A' || c > u'Z') return std::nullopt;
  return static_cast<char>(c);
}

}  // namespace plat::desktop
