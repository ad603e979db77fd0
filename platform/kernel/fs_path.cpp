// Mapping device paths to the host, and the file system's per-device tables.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>

#include "kernel/device.h"
#include "kernel/errors.h"
#include "kernel/fs_internal.h"
#include "kernel/sync.h"
#include "kernel/text.h"

namespace plat::fs {
namespace {

struct Injection {
  std::u16string prefix;  // normalized and folded
  bool failing = false;   // opens, attribute reads and searches fail with `error`
  DWORD error = 0;
  bool space = false;
  ULONGLONG freeBytes = 0, totalBytes = 0;
  bool limit = false;
  ULONGLONG room = 0;  // bytes the write limit still lets through
};

// Per-device tables. Their own mutex guards them: it is never held across a wait.
struct FileTables {
  explicit FileTables(Device&) {}
  std::mutex mutex;
  std::vector<Injection> injections;
  std::map<std::pair<dev_t, ino_t>, DWORD> extra;
  std::vector<std::weak_ptr<FileObject>> open;
  std::string canonicalRoot;  // resolved once: every path lookup starts from it
};

FileTables& Tables() { return CurrentDevice().Get<FileTables>(); }

// The process's path mapping (see SetVolumeMapper); empty while paths name the device.
std::mutex g_mapperMutex;
VolumeMapper g_mapper;

VolumeMapper CurrentMapper() {
  std::lock_guard<std::mutex> lock(g_mapperMutex);
  return g_mapper;
}

AttributeStore g_store;  // guarded by g_mapperMutex too
FileEventObserver g_observer;  // guarded by g_mapperMutex too
std::atomic<bool> g_observed{false};
FileChangeGate g_gate;  // guarded by g_mapperMutex too
std::atomic<bool> g_gated{false};

AttributeStore CurrentStore() {
  std::lock_guard<std::mutex> lock(g_mapperMutex);
  return g_store;
}

std::optional<std::string> CanonicalRoot() {
  FileTables& t = Tables();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    if (!t.canonicalRoot.empty()) return t.canonicalRoot;
  }
  char buf[PATH_MAX];
  if (!realpath(CurrentDevice().root().c_str(), buf)) return std::nullopt;
  std::lock_guard<std::mutex> lock(t.mutex);
  t.canonicalRoot = buf;
  return t.canonicalRoot;
}

// A volume's folder as the host resolves it, found once: every path on the volume starts
// from it, and resolving it anew costs a readlink a level on every lookup. As with the
// device's folder, a lookup still finds it gone.
std::optional<std::string> CanonicalVolumeRoot(const std::string& hostRoot) {
  static std::mutex mutex;
  static std::map<std::string, std::string> roots;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = roots.find(hostRoot);
    if (it != roots.end()) return it->second;
  }
  char buf[PATH_MAX];
  if (!realpath(hostRoot.c_str(), buf)) return std::nullopt;
  std::lock_guard<std::mutex> lock(mutex);
  return roots[hostRoot] = buf;
}

bool RootExists(const std::string& root) {
  struct stat st;
  return stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Inside(const std::string& path, const std::string& root) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

bool IsSep(char16_t c) { return c == u'\\' || c == u'/'; }

bool ValidName(std::u16string_view name) {
  if (name.size() > 255) return false;
  for (char16_t c : name)
    if (c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*')
      return false;
  return true;
}

// The entry of `dir` whose name equals `name` without case, and its lstat; an exact
// match first, then the first of several in byte order, so the choice is stable.
std::optional<std::string> FindChildOnHost(const std::string& dir, std::u16string_view name, struct stat& st) {
  std::string exact = ToUtf8(name);
  if (lstat((dir + "/" + exact).c_str(), &st) == 0) return exact;
  DIR* d = opendir(dir.c_str());
  if (!d) return std::nullopt;
  std::u16string want = Fold(name);
  std::optional<std::string> best;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    if (Fold(FromUtf8(n)) == want && (!best || n < *best)) best = n;
  }
  closedir(d);
  if (best && lstat((dir + "/" + *best).c_str(), &st) != 0) return std::nullopt;
  return best;
}

// The same, from the folder's kept listing where there is one (`fromListing` tells).
// An entry of the kind `enough` (a folder passed on the way, a file to be opened)
// needs no lstat: `st` then tells only its kind and `statted` is false.
std::optional<std::string> FindChild(FolderListings* listings, const std::string& dir, std::u16string_view name,
                                     unsigned char enough, struct stat& st, bool& statted, bool& fromListing) {
  CachedEntry listed;
  statted = true;
  fromListing = true;
  switch (listings ? FindListed(*listings, dir, name, listed) : Lookup::kUnknown) {
    case Lookup::kAbsent:
      return std::nullopt;
    case Lookup::kFound:
      if (listed.type != DT_UNKNOWN && listed.type == enough) {
        st = {};
        st.st_mode = DTTOIF(listed.type);
        statted = false;
        return listed.name;
      }
      if (lstat((dir + "/" + listed.name).c_str(), &st) == 0) return listed.name;
      break;  // gone this instant, or not to be seen: the host says which
    case Lookup::kUnknown:
      break;
  }
  fromListing = false;
  return FindChildOnHost(dir, name, st);
}

bool Covers(const std::u16string& prefix, const std::u16string& path) {
  if (prefix == u"\\") return true;
  return path == prefix || (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                            path[prefix.size()] == u'\\');
}

// Lexical normalization: components without "." and with ".." applied (clamped).
std::vector<std::u16string> Components(std::u16string_view path) {
  std::vector<std::u16string> out;
  size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && IsSep(path[i])) ++i;
    size_t j = i;
    while (j < path.size() && !IsSep(path[j])) ++j;
    std::u16string c(path.substr(i, j - i));
    i = j;
    if (c.empty() || c == u".") continue;
    if (c == u"..") {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

std::u16string Normalized(std::u16string_view path) {
  std::u16string out;
  for (auto& c : Components(path)) out += u"\\" + c;
  return out.empty() ? u"\\" : out;
}

bool IsPrivateName(std::u16string_view rootEntry) { return Fold(rootEntry) == u".device"; }

std::u16string Fold(std::u16string_view s) { return Fold(std::u16string(s)); }

std::u16string Fold(std::u16string&& s) {
  for (auto& c : s) c = towlower16(c);
  return std::move(s);
}

void NoteFileEvent(FileEvent event, const char* op, const std::u16string& device, dev_t dev, ino_t ino) {
  if (!g_observed.load(std::memory_order_relaxed)) return;
  FileEventObserver observer;
  {
    std::lock_guard<std::mutex> lock(g_mapperMutex);
    observer = g_observer;
  }
  if (!observer) return;
  DWORD error = GetLastError();  // a caller may read it after the event
  observer(event, op, device, static_cast<std::uint64_t>(dev), static_cast<std::uint64_t>(ino));
  SetLastError(error);
}

DWORD NoteFileChange(const char* op, const std::u16string& device) {
  if (g_gated.load(std::memory_order_relaxed)) {
    FileChangeGate gate;
    {
      std::lock_guard<std::mutex> lock(g_mapperMutex);
      gate = g_gate;
    }
    DWORD error = GetLastError();
    DWORD refused = gate ? gate(op, device) : 0;
    SetLastError(error);
    if (refused) return refused;
  }
  NoteFileEvent(FileEvent::kChange, op, device);
  return 0;
}

DWORD FromErrno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ELOOP: return ERROR_ACCESS_DENIED;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBUSY: return ERROR_BUSY;
    case EIO: return ERROR_IO_DEVICE;
    default: return ERROR_GEN_FAILURE;
  }
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

BOOL FailErrno(int e) { return Fail(FromErrno(e)); }

namespace {

// The host folder a path starts from, the volume's or the device's; `devicePath` becomes
// the rest of the path below it, viewing `volume`.
std::optional<std::string> RootOf(std::u16string_view& devicePath, std::optional<VolumePath>& volume) {
  VolumeMapper mapper = CurrentMapper();
  if (!mapper) return CanonicalRoot();
  volume = mapper(devicePath);
  if (!volume) return std::nullopt;
  devicePath = volume->rest;
  return CanonicalVolumeRoot(volume->hostRoot);
}

}  // namespace

std::optional<Resolved> Resolve(std::u16string_view devicePath, bool forCreate, bool statLast, bool followLast) {
  std::optional<VolumePath> volume;
  std::optional<std::string> root = RootOf(devicePath, volume);
  if (!root) {  // the device folder or the volume's folder is missing
    SetLastError(ERROR_PATH_NOT_FOUND);
    return std::nullopt;
  }
  const bool onDevice = !volume;
  Resolved r;
  r.host = *root;
  auto comps = Components(devicePath);
  r.depth = static_cast<int>(comps.size());
  if (volume) r.device = u"\\" + volume->volume;
  for (auto& c : comps) r.device += u"\\" + c;
  if (r.device.empty()) r.device.push_back(u'\\');

  auto fail = [](DWORD e) -> std::optional<Resolved> {
    SetLastError(e);
    return std::nullopt;
  };
  FolderListings& listings = SyncedListings();
  // Listings serve a walk only while every folder on it came from one (not through a link).
  bool listed = true;
  for (size_t i = 0; i < comps.size(); ++i) {
    bool last = i + 1 == comps.size();
    if (!ValidName(comps[i])) return fail(ERROR_INVALID_NAME);
    if (onDevice && i == 0 && IsPrivateName(comps[i])) return fail(last ? ERROR_ACCESS_DENIED : ERROR_PATH_NOT_FOUND);
    struct stat lst;
    const unsigned char enough = !last ? DT_DIR : statLast ? DT_UNKNOWN : DT_REG;
    auto child = FindChild(listed ? &listings : nullptr, r.host, comps[i], enough, lst, r.statted, listed);
    if (!child) {
      if (i == 0 && !RootExists(*root)) return fail(ERROR_PATH_NOT_FOUND);
      if (last && forCreate) {
        r.host += "/" + ToUtf8(comps[i]);
        r.entry = r.host;
        return r;
      }
      return fail(last ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    }
    std::string next = r.host + "/" + *child;
    r.entry = next;
    if (S_ISLNK(lst.st_mode) && last && !followLast) {
      r.st = lst;
    } else if (S_ISLNK(lst.st_mode)) {
      listed = false;
      // A link may point anywhere inside the device folder, never out of it. A link
      // that resolves nowhere is refused too: creating through it could escape.
      char buf[PATH_MAX];
      if (!realpath(next.c_str(), buf) || !Inside(buf, *root)) return fail(ERROR_ACCESS_DENIED);
      next = buf;
      if (stat(next.c_str(), &r.st) != 0) return fail(FromErrno(errno));
    } else {
      r.st = lst;  // not a link: lstat and stat agree
    }
    r.host = std::move(next);
    if (!last && !S_ISDIR(r.st.st_mode)) return fail(ERROR_PATH_NOT_FOUND);
  }
  if (comps.empty() && stat(r.host.c_str(), &r.st) != 0) return fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : FromErrno(errno));
  if (comps.empty()) r.entry = r.host;
  r.exists = true;
  return r;
}

bool IsReadOnlyMode(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

DWORD CheckFolderWritable(const std::string& hostChild) {
  std::string parent = hostChild.substr(0, hostChild.find_last_of('/'));
  if (parent.empty()) parent = "/";
  struct stat st;
  if (stat(parent.c_str(), &st) != 0) return FromErrno(errno);
  return IsReadOnlyMode(st) ? ERROR_ACCESS_DENIED : 0;
}

DWORD Attributes(const struct stat& st, const std::string& host) {
  DWORD a = ExtraAttributes(st, host);
  if (S_ISDIR(st.st_mode)) {
    a |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (IsReadOnlyMode(st)) {
    a |= FILE_ATTRIBUTE_READONLY;
  }
  return a ? a : FILE_ATTRIBUTE_NORMAL;
}

FILETIME ToFileTime(const struct timespec& ts) {
  // 100-ns intervals since 1601-01-01.
  constexpr ULONGLONG kEpochDelta = 11644473600ULL;
  ULONGLONG v = ts.tv_sec < 0 ? 0 : (static_cast<ULONGLONG>(ts.tv_sec) + kEpochDelta) * 10000000ULL + ts.tv_nsec / 100;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

DWORD InjectedError(const std::u16string& device) {
  FileTables& t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::u16string path = Fold(device);
  for (auto& i : t.injections)
    if (i.failing && Covers(i.prefix, path)) return i.error;
  return 0;
}

ULONGLONG AllowedWrite(const std::u16string& device, ULONGLONG size) {
  if (device.empty()) return size;
  FileTables& t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::u16string path = Fold(device);
  for (auto& i : t.injections)
    if (i.limit && Covers(i.prefix, path)) {
      size = std::min(size, i.room);
      i.room -= size;
      return size;
    }
  return size;
}

bool InjectedSpace(const std::u16string& device, ULONGLONG& freeBytes, ULONGLONG& totalBytes) {
  FileTables& t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::u16string path = Fold(device);
  for (auto& i : t.injections)
    if (i.space && Covers(i.prefix, path)) {
      freeBytes = i.freeBytes;
      totalBytes = i.totalBytes;
      return true;
    }
  return false;
}

DWORD ExtraAttributes(const struct stat& st, const std::string& host) {
  {
    FileTables& t = Tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.extra.find({st.st_dev, st.st_ino});
    if (it != t.extra.end()) return it->second;
  }
  AttributeStore store = CurrentStore();
  if (host.empty() || !store.read) return 0;
  return store.read(host).value_or(0);
}

DWORD SetExtraAttributes(const struct stat& st, DWORD attributes, const std::string& host) {
  // The file's own store first: the table must not claim marks the file lacks.
  AttributeStore store = CurrentStore();
  if (!host.empty() && store.write)
    if (int e = store.write(host, attributes)) return FromErrno(e);
  {
    FileTables& t = Tables();
    std::lock_guard<std::mutex> lock(t.mutex);
    if (attributes)
      t.extra[{st.st_dev, st.st_ino}] = attributes;
    else
      t.extra.erase({st.st_dev, st.st_ino});
  }
  return 0;
}

void ForgetExtraAttributes(const struct stat& st) { SetExtraAttributes(st, 0); }

DWORD CheckSharing(const struct stat& st, DWORD access, DWORD share) {
  FileTables& t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (auto& w : t.open) {
    auto f = w.lock();
    if (!f || f->dev != st.st_dev || f->ino != st.st_ino) continue;
    bool clash = ((access & GENERIC_READ) && !(f->share & FILE_SHARE_READ)) ||
                 ((access & GENERIC_WRITE) && !(f->share & FILE_SHARE_WRITE)) ||
                 ((f->access & GENERIC_READ) && !(share & FILE_SHARE_READ)) ||
                 ((f->access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE));
    if (clash) return ERROR_SHARING_VIOLATION;
  }
  return 0;
}

DWORD CheckNotOpen(const struct stat& st) {
  FileTables& t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (auto& w : t.open) {
    auto f = w.lock();
    if (f && f->dev == st.st_dev && f->ino == st.st_ino && !(f->share & FILE_SHARE_DELETE))
      return ERROR_SHARING_VIOLATION;
  }
  return 0;
}

void RegisterOpen(const std::shared_ptr<FileObject>& file) {
  FileTables& t = Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.open.erase(std::remove_if(t.open.begin(), t.open.end(), [](auto& w) { return w.expired(); }), t.open.end());
  t.open.push_back(file);
}

FileObject::~FileObject() { ::close(fd); }

}  // namespace plat::fs

namespace plat {

std::optional<std::string> HostPath(std::u16string_view devicePath, bool forCreate) {
  auto r = fs::Resolve(devicePath, forCreate);
  if (!r) return std::nullopt;
  return r->host;
}

DWORD CheckPathFits(std::u16string_view devicePath) {
  std::optional<VolumePath> volume;
  std::optional<std::string> root = fs::RootOf(devicePath, volume);
  if (!root) return ERROR_PATH_NOT_FOUND;
  // The host's limits are in bytes of the names as it stores them.
  long nameMax = pathconf(root->c_str(), _PC_NAME_MAX), pathMax = pathconf(root->c_str(), _PC_PATH_MAX);
  if (nameMax <= 0) nameMax = NAME_MAX;
  if (pathMax <= 0) pathMax = PATH_MAX;
  size_t length = root->size();
  for (const auto& name : fs::Components(devicePath)) {
    if (!fs::ValidName(name)) return ERROR_INVALID_NAME;
    size_t bytes = ToUtf8(name).size();
    if (bytes > static_cast<size_t>(nameMax)) return ERROR_FILENAME_EXCED_RANGE;
    length += 1 + bytes;
  }
  return length < static_cast<size_t>(pathMax) ? 0 : ERROR_FILENAME_EXCED_RANGE;
}

std::optional<std::u16string> DevicePath(const std::string& hostPath) {
  char buf[PATH_MAX];
  std::string path = hostPath;
  std::string tail;
  if (!realpath(path.c_str(), buf)) {  // a file not made yet: resolve its folder
    size_t slash = path.find_last_of('/');
    tail = slash == std::string::npos ? path : path.substr(slash + 1);
    path = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (!realpath(path.c_str(), buf)) return std::nullopt;
  }
  auto root = fs::CanonicalRoot();
  if (!root || !fs::Inside(buf, *root)) return std::nullopt;
  std::string rel = std::string(buf).substr(root->size());
  if (!tail.empty()) rel += "/" + tail;
  std::u16string out = FromUtf8(rel);
  for (auto& c : out)
    if (c == u'/') c = u'\\';
  if (out.empty() || out[0] != u'\\') out.insert(out.begin(), u'\\');
  return out;
}

void SetAttributeStore(AttributeStore store) {
  std::lock_guard<std::mutex> lock(fs::g_mapperMutex);
  fs::g_store = std::move(store);
}

void SetFileEventObserver(FileEventObserver observer) {
  std::lock_guard<std::mutex> lock(fs::g_mapperMutex);
  fs::g_observed = static_cast<bool>(observer);
  fs::g_observer = std::move(observer);
}

void SetFileChangeGate(FileChangeGate gate) {
  std::lock_guard<std::mutex> lock(fs::g_mapperMutex);
  fs::g_gated = static_cast<bool>(gate);
  fs::g_gate = std::move(gate);
}

void SetVolumeMapper(VolumeMapper mapper) {
  std::lock_guard<std::mutex> lock(fs::g_mapperMutex);
  fs::g_mapper = std::move(mapper);
}

namespace {

// Sets the prefix's injection of one kind (error, space or write limit): the one of that
// kind already there goes, and `set` fills in the new one (returning false: none).
template <class Set>
void Inject(std::u16string_view devicePathPrefix, bool fs::Injection::*kind, Set set) {
  auto& t = fs::Tables();
  std::lock_guard<std::mutex> lock(t.mutex);
  fs::Injection injection{fs::Fold(fs::Normalized(devicePathPrefix))};
  auto& v = t.injections;
  v.erase(std::remove_if(v.begin(), v.end(), [&](auto& i) { return i.*kind && i.prefix == injection.prefix; }),
          v.end());
  injection.*kind = true;
  if (set(injection)) v.insert(v.begin(), injection);
}

}  // namespace

void InjectFileError(std::u16string devicePathPrefix, DWORD error) {
  Inject(devicePathPrefix, &fs::Injection::failing, [&](fs::Injection& i) {
    i.error = error;
    return error != 0;
  });
}

void InjectDiskSpace(std::u16string devicePathPrefix, ULONGLONG freeBytes, ULONGLONG totalBytes) {
  Inject(devicePathPrefix, &fs::Injection::space, [&](fs::Injection& i) {
    i.freeBytes = freeBytes;
    i.totalBytes = totalBytes;
    return true;
  });
}

void InjectWriteLimit(std::u16string devicePathPrefix, ULONGLONG bytes) {
  Inject(devicePathPrefix, &fs::Injection::limit, [&](fs::Injection& i) {
    i.room = bytes;
    return true;
  });
}

}  // namespace plat
