// Internals of the device file system shared by files.cpp and its fs_*.cpp helpers.
#pragma once

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/files.h"

namespace plat::fs {

// A device path mapped to the host.
struct Resolved {
  std::string host;        // host path; every component but a missing last one exists
  std::u16string device;   // normalized device path: "\A\b", "\" for the root
  int depth = 0;           // components below the root (1 = a volume folder)
  std::string entry;        // host path of the entry itself: differs from host for a link
  bool exists = false;
  struct stat st {};       // when it exists (links already resolved)
  bool statted = true;     // false: st gives only the kind (a listed file not yet opened)
};

// The one path-mapping routine. On failure sets last-error and returns nothing. Without
// `statLast`, an existing file may come back not statted (see Resolved::statted). Without
// `followLast`, a link at the end is the entry itself (host and st are the link's, even one
// that points nowhere): what deletes or renames an entry acts on the link, never on what
// it points at.
std::optional<Resolved> Resolve(std::u16string_view devicePath, bool forCreate, bool statLast = true,
                                bool followLast = true);

// The kept listings of host folders (for the lookup of a component without case).
struct CachedEntry {
  std::string name;                  // as the host has it
  unsigned char type = DT_UNKNOWN;   // as the listing gave it (DT_DIR, DT_REG, DT_LNK...)
};
enum class Lookup { kUnknown, kAbsent, kFound };
class FolderListings;
// The device's listings with the changes made until now applied; a lookup starts here.
FolderListings& SyncedListings();
// The entry of host folder `dir` equal to `name` without case (an exact match first,
// else the first in byte order); kUnknown when no listing can be kept for the folder.
Lookup FindListed(FolderListings& listings, const std::string& dir, std::u16string_view name, CachedEntry& out);

// Tells the process's file event observer (SetFileEventObserver), when there is one.
void NoteFileEvent(FileEvent event, const char* op, const std::u16string& device, dev_t dev = 0, ino_t ino = 0);
// A change about to be made: 0 when it may go on (the observer told), else the error
// the call fails with (SetFileChangeGate).
DWORD NoteFileChange(const char* op, const std::u16string& device);

// Last-error from errno; returns FALSE for convenience.
DWORD FromErrno(int e);
BOOL FailErrno(int e);
BOOL Fail(DWORD error);

std::u16string Fold(std::u16string_view s);  // lower case, for comparisons
std::u16string Fold(std::u16string&& s);      // the same, in place
// The platform's own folder in the device root (journal, a removed card): the device
// never sees it.
constexpr char kPrivateFolder[] = ".device";
bool IsPrivateName(std::u16string_view rootEntry);
bool IsReadOnlyMode(const struct stat& st);
// ERROR_ACCESS_DENIED when the folder that would hold a new or removed entry is read-only.
DWORD CheckFolderWritable(const std::string& hostChild);
DWORD Attributes(const struct stat& st, const std::string& host = std::string());
FILETIME ToFileTime(const struct timespec& ts);

// Faults injected by tests; 0 when none applies to this normalized device path.
DWORD InjectedError(const std::u16string& device);
bool InjectedSpace(const std::u16string& device, ULONGLONG& freeBytes, ULONGLONG& totalBytes);
// How many of `size` bytes that a write adds to the volume it may store under an injected
// write limit (all of them without one); those are taken from the limit.
ULONGLONG AllowedWrite(const std::u16string& device, ULONGLONG size);

// Side table of attributes the mode bits cannot carry; with the host path, the
// process's attribute store (SetAttributeStore) is asked and kept up to date too: setting
// gives the Win32 error of a store that failed to keep them (nothing changed then), else 0.
DWORD ExtraAttributes(const struct stat& st, const std::string& host = std::string());
DWORD SetExtraAttributes(const struct stat& st, DWORD attributes, const std::string& host = std::string());
void ForgetExtraAttributes(const struct stat& st);

// Sharing: ERROR_SHARING_VIOLATION when an open handle of that file forbids it.
class FileObject : public KObject {
 public:
  FileObject(int fd, DWORD access, DWORD share, const struct stat& st, std::u16string device)
      : fd(fd), access(access), share(share), dev(st.st_dev), ino(st.st_ino), device(std::move(device)) {}
  ~FileObject() override;
  const char* KindName() const override { return "file"; }
  const int fd;
  const DWORD access;
  const DWORD share;
  const dev_t dev;
  const ino_t ino;
  const std::u16string device;  // the normalized path it was opened by, for injected limits
};
DWORD CheckSharing(const struct stat& st, DWORD access, DWORD share);
DWORD CheckNotOpen(const struct stat& st);  // for deleting and renaming
void RegisterOpen(const std::shared_ptr<FileObject>& file);

// An open MemoryFile: a read-only stream over the caller's bytes that seeks like a file.
class MemoryFileObject : public StreamObject {
 public:
  MemoryFileObject(const void* data, size_t size) : data_(static_cast<const BYTE*>(data)), size_(size) {}
  const char* KindName() const override { return "file"; }
  DWORD Read(void* buffer, DWORD size, DWORD* done) override;
  DWORD Write(const void*, DWORD, DWORD* done) override;
  // The pointer moved from 0, the current place or the end (SEEK_SET, SEEK_CUR,
  // SEEK_END); 0 or ERROR_NEGATIVE_SEEK, which leaves it where it was.
  DWORD Seek(LONGLONG move, int whence, LONGLONG* position);
  ULONGLONG Size() const { return size_; }

 private:
  const BYTE* const data_;
  const size_t size_;
  std::mutex mutex_;
  ULONGLONG position_ = 0;  // may lie past the end, as a file's may
};
// The memory file standing at a device path, or nothing: data and size.
struct MemoryBytes {
  const void* data;
  size_t size;
};
std::optional<MemoryBytes> FindMemoryFile(std::u16string_view devicePath);

// Lexical normalization: "\A" with "." and ".." applied (".." stops at the root).
std::u16string Normalized(std::u16string_view path);

// Delivers pending change notifications (after the device's own changes).
void DeliverChanges();

// Hands every event waiting on the non-blocking inotify descriptor `fd` to `handle`.
template <typename Handle>
void ReadInotifyEvents(int fd, Handle&& handle) {
  alignas(inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (char* p = buf; p < buf + n;) {
      auto* ev = reinterpret_cast<inotify_event*>(p);
      p += sizeof(inotify_event) + ev->len;
      handle(*ev);
    }
  }
}

}  // namespace plat::fs
