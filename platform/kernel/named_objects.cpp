#include "kernel/named_objects.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "kernel/device.h"
#include "kernel/text.h"

namespace plat {
namespace {

std::string ObjectsDir() {
  std::string dev = CurrentDevice().root() + "/.device";
  ::mkdir(dev.c_str(), 0700);
  std::string dir = dev + "/objects";
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

// A file name for any object name: safe characters as they are, the rest as %XX of
// their UTF-8 bytes; very long names end in a hash so that they stay within NAME_MAX.
std::string FileName(const std::u16string& name) {
  std::string utf8 = ToUtf8(name), out;
  for (unsigned char c : utf8) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  if (out.size() > 200) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a: the same in every process
    for (unsigned char c : utf8) h = (h ^ c) * 1099511628211ull;
    char buf[24];
    std::snprintf(buf, sizeof buf, "#%016llx", static_cast<unsigned long long>(h));
    out = out.substr(0, 180) + buf;
  }
  return "n_" + out;
}

// Claims and checks happen under one exclusive lock of the folder, so that turning a
// first claimer's exclusive lock into a shared one is never seen half-done.
class FolderGuard {
 public:
  explicit FolderGuard(const std::string& dir) {
    fd_ = ::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FolderGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::string ReadKind(int fd) {
  char buf[64];
  ssize_t n = ::pread(fd, buf, sizeof buf, 0);
  if (n <= 0) return std::string();
  std::string s(buf, static_cast<size_t>(n));
  size_t eol = s.find('\n');
  return eol == std::string::npos ? std::string() : s.substr(0, eol);
}

struct Claim {
  explicit Claim(int f) : fd(f) {}
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;
  ~Claim() { ::close(fd); }
  int fd;
};

}  // namespace

std::string KindWord(const std::string& kind) { return kind.substr(0, kind.find(' ')); }

DeviceName ClaimDeviceName(const std::u16string& name, const std::string& kind) {
  DeviceName result;
  result.kind = kind;
  std::string dir = ObjectsDir();
  FolderGuard guard(dir);
  if (!guard.ok()) return result;
  int fd = ::open((dir + "/" + FileName(name)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return result;
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    // Nobody else holds it: record our kind, then keep a shared lock like everyone.
    std::string line = kind + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
      ::close(fd);
      return result;
    }
    ::flock(fd, LOCK_SH);
  } else {
    result.elsewhere = true;
    result.kind = ReadKind(fd);
    ::flock(fd, LOCK_SH);
  }
  result.hold = std::make_shared<Claim>(fd);
  return result;
}

bool DeviceNameHeldElsewhere(const std::u16string& name, std::string* kind) {
  std::string dir = ObjectsDir();
  FolderGuard guard(dir);
  if (!guard.ok()) return false;
  int fd = ::open((dir + "/" + FileName(name)).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (held && kind) *kind = ReadKind(fd);
  ::close(fd);  // also drops the probe's lock
  return held;
}

}  // namespace plat
