// The version the program is told, the private temporary folder and the per-user mutex.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "desktop/desktop.h"
#include "desktop/win32_desktop.h"
#include "kernel/errors.h"
#include "kernel/handles.h"
#include "kernel/sync.h"
#include "kernel/text.h"

namespace plat::desktop {
namespace {

struct SystemState {
  std::mutex mutex;
  // The mutex guards both the version and the base. By default the version is major 5, minor 1,
  // build 2600, on the NT platform, with an empty CSD string.
  OSVERSIONINFOW version{sizeof(OSVERSIONINFOW), 5, 1, 2600, VER_PLATFORM_WIN32_NT, {}};
  std::string privateBase;
};
SystemState& S() {
  // The state is built on first use and shared by every caller.
  static SystemState s;
  return s;
}

std::string DefaultBase() {
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    // The lock is released before the environment is read. A base that was set explicitly wins,
    // then XDG_RUNTIME_DIR, then TMPDIR, each used only when it is an absolute path, and "/tmp"
    // comes last.
    if (!S().privateBase.empty()) return S().privateBase;
  }
  for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"})
    if (const char* v = std::getenv(var); v && v[0] == '/') return v;
  return "/tmp";
}

// Holds the lock file; closing the last handle releases the lock.
class UserMutex : public KObject {
 public:
  explicit UserMutex(int fd) : fd_(fd) {}
  ~UserMutex() override {
    // Closing the descriptor releases the flock. fd_ is -1 when the lock was not taken, so there
    // is nothing to close.
    if (fd_ >= 0) ::close(fd_);
  }
  const char* KindName() const override { return "user mutex"; }

 private:
  int fd_;
};

// Lock file names keep letters and digits; anything else becomes its hex code.
std::string LockName(std::u16string_view name) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "mutex-";
  for (char16_t c : name) {
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) {
      out += static_cast<char>(c);
    } else {
      out += '_';
      // Each other character becomes '_' plus four hex digits, so "a.b" becomes "mutex-a_002eb". A
      // raw '_' never survives, so different names always give different files.
      for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
    }
  }
  return out;
}

}  // namespace

void SetReportedVersion(DWORD platformId, DWORD major, DWORD minor, DWORD build) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().version.dwPlatformId = platformId;
  S().version.dwMajorVersion = major;
  S().version.dwMinorVersion = minor;
  S().version.dwBuildNumber = build;
}

void SetPrivateBase(std::string base) {
  std::lock_guard<std::mutex> lock(S().mutex);
  S().privateBase = std::move(base);
}

DWORD PrivateFolder(const std::string& base, std::string& folder) {
  std::string path = base + "/pcdesktop-" + std::to_string(geteuid());
  // An existing folder (EEXIST) is accepted here and then checked below. Any other mkdir failure
  // gives ERROR_PATH_NOT_FOUND.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return ERROR_PATH_NOT_FOUND;
  // Someone else may have made the name first: it must be our own real folder, and
  // nobody else may reach into it.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return ERROR_ACCESS_DENIED;  // a link, or not a folder
  struct stat st;
  bool ours = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
  // Any group or other bits are cleared. If that fails, the folder counts as not ours.
  if (ours && (st.st_mode & 077) != 0) ours = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  if (!ours) return ERROR_ACCESS_DENIED;
  // The folder is written only on success.
  folder = path;
  return 0;
}

}  // namespace plat::desktop

BOOL GetVersionExW(OSVERSIONINFOW* info) {
  if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(plat::desktop::S().mutex);
  *info = plat::desktop::S().version;
  return TRUE;
}

DWORD GetTempPathW(DWORD size, LPWSTR buffer) {
  std::string folder;
  if (DWORD e = plat::desktop::PrivateFolder(plat::desktop::DefaultBase(), folder)) {
    SetLastError(e);
    return 0;
  }
  std::u16string path = u"C:" + plat::FromUtf8(folder) + u"/";
  for (auto& c : path)
    if (c == u'/') c = u'\\';
  // As an example, "/tmp/pcdesktop-1000" becomes "C:\tmp\pcdesktop-1000\". A buffer that is too
  // small gets the length including the terminator, and success returns the length without it.
  if (!buffer || size < path.size() + 1) return static_cast<DWORD>(path.size() + 1);
  std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(path.size());
}

HANDLE CreateUserMutexW(LPCWSTR name) {
  std::string folder;
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (DWORD e = plat::desktop::PrivateFolder(plat::desktop::DefaultBase(), folder)) {
    SetLastError(e);
    return nullptr;
  }
  std::string file = folder + "/" + plat::desktop::LockName(name);
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  DWORD error = 0;
  // The lock is tried without waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    // The descriptor is already closed, and -1 keeps UserMutex's destructor from closing it again.
    fd = -1;
    error = ERROR_ALREADY_EXISTS;
  }
  // A handle is returned even when the lock is held elsewhere. The caller tells the two cases
  // apart by the last-error value, which is set to 0 on success.
  HANDLE h = plat::NewHandle(std::make_shared<plat::desktop::UserMutex>(fd));
  SetLastError(error);
  return h;
}
