// The shell's move: pairs of files, folders made on the way, replacing, and a copy that
// is synced before it takes the destination's name when the two lie on different file
// systems (a card must never hold half a file under the real name).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/win32_desktop.h"
#include "kernel/errors.h"
#include "kernel/fs_internal.h"
#include "kernel/sync.h"

namespace {

std::vector<std::u16string> SplitList(LPCWSTR list) {
  std::vector<std::u16string> out;
  if (!list) return out;
  for (const WCHAR* p = list; *p;) {
    std::u16string item(p);
    p += item.size() + 1;
    out.push_back(std::move(item));
  }
  return out;
}

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

// Makes every missing folder above a file's path.
DWORD MakeFolders(const std::u16string& file) {
  for (size_t i = 1; i < file.size(); ++i) {
    if (!IsSep(file[i]) || IsSep(file[i - 1])) continue;
    std::u16string folder = file.substr(0, i);
    if (folder.size() == 2 && folder[1] == u':') continue;  // a drive root
    DWORD a = GetFileAttributesW(folder.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
      if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return GetLastError();
    } else if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
      return ERROR_PATH_NOT_FOUND;
    }
  }
  return 0;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies src to a hidden name beside dst, syncs it and renames it over dst.
int CopyAcross(const std::string& src, const std::string& dst) {
  int in = ::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return EISDIR;  // only files cross file systems here
  }
  std::string tmp = dst.substr(0, dst.find_last_of('/') + 1) + ".moving-XXXXXX";
  int out = ::mkstemp(tmp.data());
  if (out < 0) {
    int e = errno;
    ::close(in);
    return e;
  }
  int error = 0;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    if (!WriteAll(out, buf, static_cast<size_t>(n))) {
      error = errno ? errno : EIO;
      break;
    }
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (!error && (::fchmod(out, st.st_mode & 07777) != 0 || ::futimens(out, times) != 0 || ::fsync(out) != 0))
    error = errno;
  if (::close(out) != 0 && !error) error = errno;
  ::close(in);
  if (!error && ::rename(tmp.c_str(), dst.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(tmp.c_str());
    return error;
  }
  return ::unlink(src.c_str()) == 0 ? 0 : errno;
}

DWORD MoveOne(const std::u16string& from, const std::u16string& to) {
  DWORD attributes = GetFileAttributesW(from.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError();
  if (DWORD e = MakeFolders(to)) return e;
  // Links are moved (or replaced) themselves, never what they point at.
  auto src = plat::fs::Resolve(from, false);
  if (!src) return GetLastError();
  auto dst = plat::fs::Resolve(to, true);
  if (!dst) return GetLastError();
  if (::rename(src->entry.c_str(), dst->entry.c_str()) == 0) return 0;
  if (errno != EXDEV) return plat::fs::FromErrno(errno);
  // The copy is a new file: it takes over the hidden and system marks.
  if (int e = CopyAcross(src->entry, dst->entry)) return plat::fs::FromErrno(e);
  SetFileAttributesW(to.c_str(), attributes);
  return 0;
}

}  // namespace

int SHFileOperationW(SHFILEOPSTRUCTW* op) {
  if (!op) return ERROR_INVALID_PARAMETER;
  op->fAnyOperationsAborted = FALSE;
  auto from = SplitList(op->pFrom);
  auto to = SplitList(op->pTo);
  // Only the pairwise move is made here.
  if (op->wFunc != FO_MOVE || !(op->fFlags & FOF_MULTIDESTFILES) || from.size() != to.size()) {
    op->fAnyOperationsAborted = TRUE;
    return ERROR_INVALID_PARAMETER;
  }
  for (size_t i = 0; i < from.size(); ++i) {
    if (DWORD e = MoveOne(from[i], to[i])) {
      op->fAnyOperationsAborted = TRUE;
      return static_cast<int>(e);
    }
  }
  return 0;
}
