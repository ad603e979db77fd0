// Hidden, system and archive marks kept with the file, so that they outlive the process
// as on the card's own file system: a FAT volume's attribute byte where the file lies
// on one (vfat, msdos), else an extended attribute "user.nav.attributes" in decimal.
// Marks the file system would keep and refuses fail the call that sets them: a mark
// reported as set and then lost would let a later copy treat the folder as unmarked.
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "desktop/desktop.h"
#include "kernel/files.h"

namespace plat::desktop {
namespace {

constexpr char kXattr[] = "user.nav.attributes";
constexpr DWORD kMarks = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
static_assert(ATTR_HIDDEN == FILE_ATTRIBUTE_HIDDEN && ATTR_SYS == FILE_ATTRIBUTE_SYSTEM &&
                  ATTR_ARCH == FILE_ATTRIBUTE_ARCHIVE,
              "FAT keeps the marks in the same bits");

// Opened without following a link and without blocking on a pipe.
int OpenEntry(const std::string& host) { return ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC); }

bool OnFat(int fd) {
  struct statfs fs;
  return ::fstatfs(fd, &fs) == 0 && fs.f_type == MSDOS_SUPER_MAGIC;
}

// A file system that keeps no extended attributes, such as FAT.
bool NoXattrs() { return errno == ENOTSUP || errno == EOPNOTSUPP; }

std::optional<DWORD> Parse(const char* text, ssize_t n) {
  if (n <= 0) return std::nullopt;
  DWORD value = 0;
  for (ssize_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;  // not ours: ignored
    value = value * 10 + static_cast<DWORD>(text[i] - '0');
    if (value > 0xFFFF) return std::nullopt;
  }
  return value & kMarks;
}

// 0, or the errno of a FAT volume that would not take them; elsewhere none are kept.
int WriteMarks(int fd, DWORD attributes) {
  if (!OnFat(fd)) return 0;
  std::uint32_t fat = 0;
  if (::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) != 0) return errno;
  fat = (fat & ~kMarks) | (attributes & kMarks);  // read-only and the folder bit stay
  return ::ioctl(fd, FAT_IOCTL_SET_ATTRIBUTES, &fat) == 0 ? 0 : errno;
}

// The marks in one call where the file system keeps extended attributes (a link's own
// are none); a FAT volume keeps none and answers through its attribute byte.
std::optional<DWORD> Read(const std::string& host) {
  char text[16] = {};
  ssize_t n = ::lgetxattr(host.c_str(), kXattr, text, sizeof text - 1);
  if (n >= 0 || !NoXattrs()) return Parse(text, n);
  int fd = OpenEntry(host);
  if (fd < 0) return std::nullopt;
  std::optional<DWORD> marks;
  std::uint32_t fat = 0;
  if (OnFat(fd) && ::ioctl(fd, FAT_IOCTL_GET_ATTRIBUTES, &fat) == 0) marks = fat & kMarks;
  ::close(fd);
  return marks;
}

// 0 once stored, or where the file system keeps marks nowhere (the process's table still
// has them then); else the errno that kept them from the file.
int Write(const std::string& host, DWORD attributes) {
  const std::string text = std::to_string(attributes & kMarks);
  int done = attributes & kMarks ? ::lsetxattr(host.c_str(), kXattr, text.data(), text.size(), 0)
                                 : ::lremovexattr(host.c_str(), kXattr);
  if (done == 0 || (!(attributes & kMarks) && errno == ENODATA)) return 0;  // none to remove
  if (!NoXattrs()) return errno;
  int fd = OpenEntry(host);
  if (fd < 0) return errno;
  int error = WriteMarks(fd, attributes);
  ::close(fd);
  return error;
}

}  // namespace

void KeepAttributesWithFiles() { SetAttributeStore(AttributeStore{Read, Write}); }

}  // namespace plat::desktop
