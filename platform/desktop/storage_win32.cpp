// The Win32 faces of the desktop's storage: disk interfaces, storage queries, drives,
// volumes, and the path mapping that sends "E:\..." through the drive table.
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "desktop/desktop.h"
#include "desktop/storage_internal.h"
#include "desktop/win32_desktop.h"
#include "kernel/errors.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "kernel/text.h"

const GUID GUID_DEVINTERFACE_DISK = {0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

namespace plat::desktop {
namespace {

// The disks present when the set was made.
class DiskSet : public KObject {
 public:
  // The list is taken once, when SetupDiGetClassDevsW makes the set. Indices that enumeration
  // hands out therefore stay valid against this same vector, even if disks appear or go away
  // later.
  explicit DiskSet(std::vector<Disk> disks) : disks(std::move(disks)) {}
  const char* KindName() const override { return "device information set"; }
  const std::vector<Disk> disks;
};

// An open disk ("\\?\usbstor#...", partition 0) or volume ("\\.\E:").
BOOL StorageControl(const Volume& v, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD* returned);

// An open volume ("\\.\E:") or disk interface: answers the storage requests through the
// kernel's DeviceIoControl like any stream device.
class StorageHandle : public StreamObject {
 public:
  // A partition of 0 stands for the whole disk. That is what an interface-path open produces.
  explicit StorageHandle(Volume volume) : volume(std::move(volume)) {}
  const char* KindName() const override { return "storage"; }
  DWORD IoControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) override {
    // StorageControl reports its errors through the last-error value, and this turns them into the
    // return code, with 0 meaning success.
    return StorageControl(volume, code, in, inSize, out, outSize, returned) ? 0 : GetLastError();
  }
  const Volume volume;
};

// A null class pointer never matches, so a call that passes no class takes the failure path.
bool SameGuid(const GUID* a, const GUID& b) { return a && std::memcmp(a, &b, sizeof b) == 0; }

std::u16string Folded(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return out;
}

// Each step can come up empty: the letter may have no folder, the folder may lie under no known
// mount, or the mount's device may resolve to no disk. Any of these gives nothing.
std::optional<Volume> VolumeOfDrive(char letter) {
  auto folder = DriveFolder(letter);
  if (!folder) return std::nullopt;
  auto mount = MountOf(*folder);
  if (!mount) return std::nullopt;
  return VolumeOfDevice(mount->device);
}

// Two name forms are accepted. "\\.\" followed by exactly two characters ("E:") opens that drive's
// volume. "\\?\" followed by anything is compared with the interface path of each disk listed now
// and opens the whole disk; when several match, the last one wins. Anything else fails with
// ERROR_FILE_NOT_FOUND. The access and share arguments are ignored.
HANDLE OpenStorage(std::u16string_view name, DWORD, DWORD) {
  std::optional<Volume> volume;
  std::u16string_view rest = name.substr(4);
  if (name.substr(0, 4) == u"\\\\.\\" && rest.size() == 2) {
    if (auto letter = DriveLetterOf(rest)) volume = VolumeOfDrive(*letter);
  } else if (name.substr(0, 4) == u"\\\\?\\") {
    for (auto& d : ListDisks())  // interface paths are matched without case, as names are
      if (Folded(FromUtf8(d.interfacePath)) == Folded(name)) volume = Volume{d, 0};
  }
  if (!volume) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  return NewHandle(std::make_shared<StorageHandle>(std::move(*volume)));
}

// There are three cases. "E:\x" maps to the drive's folder, labelled "E:", with the rest "\x". A
// rooted "\x" or "/x" maps to the host root labelled "C:" and keeps the whole path. Anything else
// is taken relative to the working directory, labelled ".". A drive letter with no folder fails
// outright instead of falling through to the other cases.
std::optional<VolumePath> MapPath(std::u16string_view path) {
  if (auto letter = DriveLetterOf(path)) {
    auto folder = DriveFolder(*letter);
    if (!folder) return std::nullopt;
    return VolumePath{*folder, std::u16string(1, static_cast<char16_t>(*letter)) + u":",
                      std::u16string(path.substr(2))};
  }
  if (!path.empty() && (path[0] == u'\\' || path[0] == u'/')) return VolumePath{"/", u"C:", std::u16string(path)};
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return std::nullopt;
  return VolumePath{cwd, u".", std::u16string(path)};
}

template <class T>
BOOL Reply(const T& value, LPVOID out, DWORD outSize, LPDWORD returned) {
  // The whole caller buffer is zeroed before the struct is copied in, and the reported count is
  // the struct's size. For example, with a 64-byte buffer and a 12-byte reply, 64 bytes are
  // cleared, 12 are filled and 12 is returned.
  if (!out || outSize < sizeof(T)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memset(out, 0, outSize);
  std::memcpy(out, &value, sizeof(T));
  if (returned) *returned = sizeof(T);
  return TRUE;
}

BOOL QueryProperty(const Volume& v, const STORAGE_PROPERTY_QUERY& q, LPVOID out, DWORD outSize, LPDWORD returned) {
  // The adapter query always succeeds. Only the bus type is filled in; every other field stays
  // zero.
  if (q.QueryType == PropertyStandardQuery && q.PropertyId == StorageAdapterProperty) {
    STORAGE_ADAPTER_DESCRIPTOR a{};
    a.Version = a.Size = sizeof a;
    a.BusType = v.disk.usb ? BusTypeUsb : BusTypeUnknown;
    return Reply(a, out, outSize, returned);
  }
  // The device descriptor is given only when the disk's SCSI type is known (0 or more). Its low
  // byte becomes DeviceType.
  if (q.QueryType == PropertyStandardQuery && q.PropertyId == StorageDeviceProperty && v.disk.scsiType >= 0) {
    STORAGE_DEVICE_DESCRIPTOR d{};
    d.Version = d.Size = sizeof d;
    d.DeviceType = static_cast<BYTE>(v.disk.scsiType);
    d.BusType = v.disk.usb ? BusTypeUsb : BusTypeUnknown;
    return Reply(d, out, outSize, returned);
  }
  SetLastError(ERROR_NOT_SUPPORTED);  // e.g. no SCSI type to report
  return FALSE;
}

// Calls `apply` with the drive root and the number of every "E:=NUMBER" entry of the
// variable (';' or ',' between entries); malformed entries are passed over.
template <class Apply>
void ForEachDriveNumber(const char* variable, Apply apply) {
  const char* value = std::getenv(variable);
  for (std::string_view text = value ? value : ""; !text.empty();) {
    // When no separator is left, find_first_of gives npos, and the min clamps it so the last entry
    // runs to the end.
    size_t end = std::min(text.find_first_of(";,"), text.size());
    std::string entry(text.substr(0, end));
    // The min keeps the final entry, which has no separator after it, from stepping past the end
    // of the text.
    text.remove_prefix(std::min(end + 1, text.size()));
    char* last = nullptr;
    // Here is a trace with "E:=100;F:=x,G:=7". "E:=100" passes (E:\, 100). For "F:=x", strtoull
    // stops at 'x', so *last is not zero and the entry is skipped. "G:=7" passes. An entry such as
    // "E:=" is too short and is skipped. The letter's case is kept as written.
    if (entry.size() < 4 || entry[1] != ':' || entry[2] != '=') continue;
    ULONGLONG bytes = std::strtoull(entry.c_str() + 3, &last, 10);
    if (*last) continue;
    apply(std::u16string{static_cast<char16_t>(entry[0]), u':', u'\\'}, bytes);
  }
}

// A run with a plain folder as the card can stand in for the storage it describes:
// DESKTOP_SYS, DESKTOP_MOUNTINFO and DESKTOP_BY_UUID name fixture trees, DESKTOP_FREE_SPACE
// ("E:=100000000;F:=...") the exact free space of drives, DESKTOP_WRITE_LIMIT
// ("E:=12288") the bytes a drive really takes before it is full, DESKTOP_POWER_CUT ("E:=40")
// the change to a drive before which the power fails, DESKTOP_FAIL_AT ("E:=40") the change
// to a drive that fails once.
void ApplyStorageEnvironment() {
  // Only the roots that are named in the environment replace the current ones, and SetStorageRoots
  // is called only when at least one of them is named.
  StorageRoots roots = CurrentStorageRoots();
  const char* sys = std::getenv("DESKTOP_SYS");
  const char* mountinfo = std::getenv("DESKTOP_MOUNTINFO");
  const char* byUuid = std::getenv("DESKTOP_BY_UUID");
  if (sys) roots.sys = sys;
  if (mountinfo) roots.mountinfo = mountinfo;
  if (byUuid) roots.byUuid = byUuid;
  if (sys || mountinfo || byUuid) SetStorageRoots(roots);
  ForEachDriveNumber("DESKTOP_FREE_SPACE",
                     [](const std::u16string& root, ULONGLONG bytes) { InjectDiskSpace(root, bytes, bytes); });
  ForEachDriveNumber("DESKTOP_WRITE_LIMIT", InjectWriteLimit);
  ForEachDriveNumber("DESKTOP_POWER_CUT", CutPowerBeforeChange);
  ForEachDriveNumber("DESKTOP_FAIL_AT", FailChangeOnce);
}

}  // namespace

void UseDesktopPaths() {
  // The environment is applied before the mapper and the stream opener are installed, so paths
  // that go through them see the fixture roots and the injected limits.
  ApplyStorageEnvironment();
  SetVolumeMapper(MapPath);
  AddStreamOpener(OpenStorage);
  KeepAttributesWithFiles();
}

}  // namespace plat::desktop

using plat::desktop::Disk;
using plat::desktop::DiskSet;
using plat::desktop::StorageHandle;

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, LPCWSTR, HWND, DWORD flags) {
  // Only the present disk interfaces are known here.
  if (!plat::desktop::SameGuid(classGuid, GUID_DEVINTERFACE_DISK) || !(flags & DIGCF_DEVICEINTERFACE)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return plat::NewHandle(std::make_shared<DiskSet>(plat::desktop::ListDisks()));
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, void*, const GUID* classGuid, DWORD index,
                                 PSP_DEVICE_INTERFACE_DATA data) {
  auto disks = plat::HandleAs<DiskSet>(set);
  // cbSize has to match exactly. A valid set with a bad buffer gives ERROR_INVALID_USER_BUFFER,
  // and anything else gives ERROR_INVALID_HANDLE.
  if (!disks || !data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
    SetLastError(disks ? ERROR_INVALID_USER_BUFFER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!plat::desktop::SameGuid(classGuid, GUID_DEVINTERFACE_DISK) || index >= disks->disks.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  data->InterfaceClassGuid = GUID_DEVINTERFACE_DISK;
  data->Flags = 1;  // active
  // Reserved carries the index into the set's vector, and SetupDiGetDeviceInterfaceDetailW reads
  // it back to find the disk.
  data->Reserved = index;
  return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                      PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD detailSize, LPDWORD requiredSize,
                                      void*) {
  auto disks = plat::HandleAs<DiskSet>(set);
  if (!disks || !data || data->Reserved >= disks->disks.size()) {
    SetLastError(disks ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::u16string path = plat::FromUtf8(disks->disks[data->Reserved].interfacePath);
  const DWORD offset = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath);
  // The size is the offset of DevicePath plus the characters and their terminator. A 40-character
  // path needs that offset plus 41 * sizeof(WCHAR), and the required size is reported even when
  // the call fails.
  const DWORD needed = static_cast<DWORD>(offset + (path.size() + 1) * sizeof(WCHAR));
  if (requiredSize) *requiredSize = needed;
  if (!detail || detailSize < needed) {
    // When the buffer is too small, a wrong cbSize is reported in preference to the size error.
    SetLastError(detail && detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) ? ERROR_INVALID_USER_BUFFER
                                                                                       : ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (detail->cbSize != sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  std::memcpy(reinterpret_cast<char*>(detail) + offset, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
  // Only disk sets are closed here. Any other kind of handle is refused with ERROR_INVALID_HANDLE
  // and left open.
  if (!plat::HandleAs<DiskSet>(set)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return plat::CloseHandleEntry(set) ? TRUE : FALSE;
}

namespace plat::desktop {
namespace {

BOOL StorageControl(const Volume& v, DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD* returned) {
  if (code == IOCTL_STORAGE_GET_DEVICE_NUMBER) {
    // The device number is answered only when the disk's number is known. The partition comes from
    // the volume, so it is 0 for an interface-path open.
    if (!v.disk.number) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
    return plat::desktop::Reply(STORAGE_DEVICE_NUMBER{FILE_DEVICE_DISK, *v.disk.number, v.partition}, out, outSize,
                                returned);
  }
  if (code == IOCTL_STORAGE_QUERY_PROPERTY) {
    STORAGE_PROPERTY_QUERY q{};
    // Only the fields before AdditionalParameters are needed and copied. An input exactly that
    // long is therefore enough.
    if (!in || inSize < offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::memcpy(&q, in, offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters));
    return plat::desktop::QueryProperty(v, q, out, outSize, returned);
  }
  SetLastError(ERROR_INVALID_FUNCTION);
  return FALSE;
}

}  // namespace
}  // namespace plat::desktop

DWORD GetLogicalDriveStringsW(DWORD size, LPWSTR buffer) {
  std::u16string all;
  // Each drive adds four characters ("E:\" and a NUL). With drives E and F the list is 8
  // characters long.
  for (auto& [letter, folder] : plat::desktop::DriveTable()) {
    all += static_cast<char16_t>(letter);
    all += u":\\";
    all += u'\0';
  }
  // Needed length without the final terminator; the list is copied only when it fits.
  DWORD length = static_cast<DWORD>(all.size());
  // Continuing that example, a buffer under 9 characters gets 9, the size including the closing
  // NUL. Otherwise the 8 characters are copied, a ninth NUL ends the list, and 8 is returned.
  if (!buffer || size < length + 1) return length + 1;
  std::memcpy(buffer, all.data(), all.size() * sizeof(WCHAR));
  buffer[length] = 0;
  return length;
}

namespace {

std::optional<std::u16string> FileSystemName(const std::string& fsType) {
  if (fsType == "vfat") return u"FAT32";
  if (fsType == "msdos") return u"FAT";
  if (fsType == "exfat") return u"exFAT";
  if (fsType == "ntfs" || fsType == "ntfs3") return u"NTFS";
  // A missing or unknown type gives nothing, which makes GetVolumeInformationW fail with
  // ERROR_UNRECOGNIZED_VOLUME.
  if (fsType == "fuseblk" || fsType.empty()) return std::nullopt;  // the real type is not told
  return plat::FromUtf8(fsType);
}

bool CopyOut(const std::u16string& s, LPWSTR buffer, DWORD size) {
  // A null buffer means the caller does not want this string, so the call counts as success and
  // nothing is copied. The size is counted in characters, terminator included.
  if (!buffer) return true;
  if (size < s.size() + 1) return false;
  std::memcpy(buffer, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
  return true;
}

}  // namespace

BOOL GetVolumeInformationW(LPCWSTR root, LPWSTR volumeName, DWORD volumeNameSize, LPDWORD serial,
                           LPDWORD maxComponentLength, LPDWORD flags, LPWSTR fileSystemName, DWORD fileSystemNameSize) {
  auto letter = root ? plat::desktop::DriveLetterOf(root) : std::nullopt;
  auto folder = letter ? plat::desktop::DriveFolder(*letter) : std::nullopt;
  auto mount = folder ? plat::desktop::MountOf(*folder) : std::nullopt;
  auto name = mount ? FileSystemName(mount->fsType) : std::nullopt;
  if (!name) {
    // A drive whose folder exists but whose mount or file system is unknown fails with
    // ERROR_UNRECOGNIZED_VOLUME. A missing letter or folder fails with ERROR_PATH_NOT_FOUND
    // instead.
    SetLastError(folder ? ERROR_UNRECOGNIZED_VOLUME : ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // The label is the mount point's last component: "/media/u/CARD" gives "CARD". For "/",
  // find_last_of gives 0, so the label is empty.
  std::u16string label = plat::FromUtf8(mount->mountPoint.substr(mount->mountPoint.find_last_of('/') + 1));
  if (!CopyOut(label, volumeName, volumeNameSize) || !CopyOut(*name, fileSystemName, fileSystemNameSize)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  // The serial is worked out only when the caller asks for it.
  if (serial) *serial = plat::desktop::VolumeSerialOf(*folder, *mount);
  if (maxComponentLength) *maxComponentLength = 255;
  if (flags) *flags = 0;
  return TRUE;
}
