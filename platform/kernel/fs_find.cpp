// FindFirstFileW / FindNextFileW: folder listings in a stable order.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/errors.h"
#include "kernel/fs_internal.h"
#include "kernel/sync.h"
#include "kernel/text.h"

namespace plat::fs {
namespace {

struct Entry {
  std::u16string name;
  std::u16string folded;
  struct stat st;
  bool isLink = false;
  std::string host;  // for the attributes kept with the file
};

// A search: the entries were listed when it began; each step checks for faults again
// so that a card pulled mid-scan shows.
class FindObject : public KObject {
 public:
  const char* KindName() const override { return "find"; }
  std::u16string device;  // the searched folder, for injected faults
  std::vector<Entry> entries;
  size_t next = 0;
};

bool HasWildcard(std::u16string_view s) { return s.find_first_of(u"*?") != std::u16string_view::npos; }

// Case-insensitive match of a folded name against a folded pattern. '*' takes any run,
// '?' one unit; a trailing ".*" also matches a name without extension, so "*.*"
// matches everything, as on Windows.
bool Match(std::u16string_view p, std::u16string_view n) {
  size_t pi = 0, ni = 0, star = std::u16string_view::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == u'?' || p[pi] == n[ni])) {
      ++pi, ++ni;
    } else if (pi < p.size() && p[pi] == u'*') {
      star = pi++;
      mark = ni;
    } else if (star != std::u16string_view::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == u'*') ++pi;
  if (p.substr(pi) == u".*") return true;
  return pi == p.size();
}

void Fill(const Entry& e, WIN32_FIND_DATAW* data) {
  std::memset(data, 0, sizeof *data);
  // A link is listed as a plain file, marked as a link, so that a scan never walks through
  // it and a program that removes or moves entries can take it as itself.
  data->dwFileAttributes =
      e.isLink ? (IsReadOnlyMode(e.st) ? FILE_ATTRIBUTE_READONLY : 0) | FILE_ATTRIBUTE_REPARSE_POINT
               : Attributes(e.st, e.host);
  data->ftCreationTime = ToFileTime(e.st.st_mtim);
  data->ftLastAccessTime = ToFileTime(e.st.st_atim);
  data->ftLastWriteTime = ToFileTime(e.st.st_mtim);
  if (!S_ISDIR(e.st.st_mode)) {
    auto size = static_cast<ULONGLONG>(e.st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size);
  }
  data->dwOID = static_cast<DWORD>(e.st.st_ino);
  size_t n = std::min<size_t>(e.name.size(), MAX_PATH - 1);
  std::memcpy(data->cFileName, e.name.data(), n * sizeof(WCHAR));
}

// A link is listed as a file: with the size of the file it names, if it names one (`name`
// relative to the open folder `dir`, or AT_FDCWD and a whole path).
void MarkLink(Entry& e, int dir, const char* name) {
  e.isLink = true;
  struct stat target;
  if (fstatat(dir, name, &target, 0) == 0 && S_ISREG(target.st_mode)) e.st = target;
  e.st.st_mode = (e.st.st_mode & 07777) | S_IFREG;
}

bool List(const std::string& dir, const std::u16string& pattern, int depth, std::vector<Entry>& out) {
  bool dots = depth >= 2;
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  out.reserve(64);  // most folders: no growing on the way
  while (dirent* de = readdir(d)) {
    std::string n = de->d_name;
    if (n == "." || n == "..") continue;
    Entry e;
    e.name = FromUtf8(n);
    if (e.name.size() >= MAX_PATH) continue;  // cannot be named on the device
    e.folded = Fold(e.name);
    if (depth == 0 && IsPrivateName(e.name)) continue;
    if (!Match(pattern, e.folded)) continue;
    e.host = dir + "/" + n;
    // Relative to the open folder: the host need not walk the whole path again.
    if (fstatat(dirfd(d), n.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // vanished meanwhile
    if (S_ISLNK(e.st.st_mode)) MarkLink(e, dirfd(d), n.c_str());
    out.push_back(std::move(e));
  }
  closedir(d);
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
    return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
  });
  if (dots) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
      std::vector<Entry> front;
      for (const char16_t* n : {u".", u".."})
        if (Match(pattern, n)) front.push_back(Entry{n, n, st, false, dir});
      out.insert(out.begin(), front.begin(), front.end());
    }
  }
  return true;
}

HANDLE FailFind(DWORD e) {
  SetLastError(e);
  return INVALID_HANDLE_VALUE;
}

}  // namespace
}  // namespace plat::fs

using namespace plat::fs;

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern || !data) return FailFind(ERROR_INVALID_PARAMETER);
  std::u16string_view path(pattern);
  size_t cut = path.find_last_of(u"\\/");
  std::u16string_view folder = cut == std::u16string_view::npos ? std::u16string_view() : path.substr(0, cut);
  std::u16string_view name = cut == std::u16string_view::npos ? path : path.substr(cut + 1);
  if (name.empty()) return FailFind(ERROR_FILE_NOT_FOUND);

  auto find = std::make_shared<FindObject>();
  if (!HasWildcard(name)) {
    // The file or folder itself, told as its folder's listing tells it: a link as a link,
    // never followed, so that asking one entry costs no listing of the folder around it.
    auto r = Resolve(path, false, true, false);
    if (!r) return INVALID_HANDLE_VALUE;
    if (DWORD e = InjectedError(r->device)) return FailFind(e);
    if (r->depth == 0) return FailFind(ERROR_FILE_NOT_FOUND);
    find->device = r->device;
    Entry e;
    e.name = r->device.substr(r->device.find_last_of(u'\\') + 1);
    // Report the name as stored, not as asked.
    if (!r->entry.empty()) {
      auto stored = plat::FromUtf8(r->entry.substr(r->entry.find_last_of('/') + 1));
      if (Fold(stored) == Fold(e.name)) e.name = stored;
    }
    e.st = r->st;
    e.host = r->entry;
    if (S_ISLNK(e.st.st_mode)) MarkLink(e, AT_FDCWD, e.host.c_str());
    find->entries.push_back(std::move(e));
  } else {
    auto r = Resolve(folder, false);
    if (!r) return FailFind(GetLastError() == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : GetLastError());
    if (!S_ISDIR(r->st.st_mode)) return FailFind(ERROR_PATH_NOT_FOUND);
    if (DWORD e = InjectedError(r->device)) return FailFind(e);
    find->device = r->device;
    // The root and the volume folders (\SDMMC, \DataStorage) have no "." and "..".
    if (!List(r->host, Fold(name), r->depth, find->entries)) return FailFind(FromErrno(errno));
  }
  if (find->entries.empty()) return FailFind(ERROR_FILE_NOT_FOUND);
  Fill(find->entries[0], data);
  find->next = 1;
  return plat::NewHandle(find);
}

BOOL FindNextFileW(HANDLE h, LPWIN32_FIND_DATAW data) {
  auto find = plat::HandleAs<FindObject>(h);
  if (!find) return Fail(ERROR_INVALID_HANDLE);
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  if (DWORD e = InjectedError(find->device)) return Fail(e);
  auto lock = plat::LockKernel();  // a search handle may be shared between threads
  if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES);
  Fill(find->entries[find->next++], data);
  return TRUE;
}

BOOL FindClose(HANDLE h) {
  if (!plat::HandleAs<FindObject>(h)) return Fail(ERROR_INVALID_HANDLE);
  return plat::CloseHandleEntry(h) ? TRUE : FALSE;
}
