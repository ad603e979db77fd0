// Win32-style files and folders on the device file system.
#include "kernel/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "kernel/device.h"
#include "kernel/errors.h"
#include "kernel/fs_internal.h"
#include "kernel/journal.h"
#include "kernel/sync.h"
#include "kernel/text.h"

using plat::fs::Fail;
using plat::fs::FailErrno;
using plat::fs::FileObject;
using plat::fs::NoteFileChange;
using plat::fs::NoteFileEvent;
using plat::fs::Resolve;

namespace {

// Per-device registry of stream-driver openers and the module namer, guarded by its own mutex.
struct StreamHooks {
  explicit StreamHooks(plat::Device&) {}
  std::mutex mutex;
  std::vector<plat::StreamOpener> openers;
  plat::ModuleNamer namer;
};
StreamHooks& Hooks() { return plat::CurrentDevice().Get<StreamHooks>(); }

// "COM7:" or "bkl1:": a driver name, not a path.
bool IsStreamName(std::u16string_view name) {
  if (name.substr(0, 4) == u"\\\\.\\" || name.substr(0, 4) == u"\\\\?\\") return true;  // raw device names
  // "COM7:" ends in a colon and has no separator, so it counts; "\\Temp\\a:" does not.
  return !name.empty() && name.back() == u':' && name.find_first_of(u"\\/") == std::u16string_view::npos;
}

// Null unless the handle is a file. ERROR_INVALID_HANDLE is set only when the handle names some
// other kind of object.
std::shared_ptr<FileObject> FileFromHandle(HANDLE h) {
  auto object = plat::ObjectFromHandle(h);
  auto file = std::dynamic_pointer_cast<FileObject>(object);
  if (object && !file) SetLastError(ERROR_INVALID_HANDLE);
  return file;
}

// Sets no error, so callers can fall back to FileFromHandle.
std::shared_ptr<plat::fs::MemoryFileObject> MemoryFileFromHandle(HANDLE h) {
  return std::dynamic_pointer_cast<plat::fs::MemoryFileObject>(plat::ObjectFromHandle(h));
}

// GENERIC_ALL is widened to read and write, and every other bit is dropped, so later checks see
// only those two.
DWORD AccessOf(DWORD access) {
  if (access & GENERIC_ALL) access |= GENERIC_READ | GENERIC_WRITE;
  return access & (GENERIC_READ | GENERIC_WRITE);
}

// A descriptor closed unless released.
struct UniqueFd {
  explicit UniqueFd(int fd) : fd(fd) {}
  ~UniqueFd() {
    if (fd >= 0) ::close(fd);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  // The caller takes ownership, and the destructor then closes nothing.
  int Release() { return std::exchange(fd, -1); }
  int fd;
};

// Opens for reading a file the folder listing named and fills in its stat; -1 when it
// is not a plain file there now.
int OpenListedFile(plat::fs::Resolved& r) {
  // With O_NOFOLLOW a symbolic link fails to open, and the caller resolves again in full.
  int fd = ::open(r.host.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return -1;
  if (::fstat(fd, &r.st) != 0 || !S_ISREG(r.st.st_mode)) {
    ::close(fd);
    return -1;
  }
  r.statted = true;
  return fd;
}

// The checks every operation that adds or removes an entry makes.
DWORD CheckMayChange(const plat::fs::Resolved& r) {
  // An injected error is checked first, so a faked fault takes precedence over the real checks.
  if (DWORD e = plat::fs::InjectedError(r.device)) return e;
  if (r.depth == 0) return ERROR_ACCESS_DENIED;  // the root itself
  return plat::fs::CheckFolderWritable(r.entry);  // the folder holding the entry itself
}

}  // namespace

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flagsAndAttributes, HANDLE) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string_view path(name);
  // Stream names bypass the file system. Registered openers are asked in order, and the first
  // non-null handle wins.
  if (IsStreamName(path)) {
    std::vector<plat::StreamOpener> openers;
    {
      StreamHooks& hooks = Hooks();  // fetched before locking: the device's own lock is not nested in ours
      std::lock_guard<std::mutex> lock(hooks.mutex);
      // Copied under the lock and called outside it, so an opener may itself call AddStreamOpener
      // without deadlocking.
      openers = hooks.openers;
    }
    HANDLE opened = nullptr;
    for (const auto& opener : openers)
      if ((opened = opener(path, access, share))) break;
    plat::Log("stream", {{"op", "open"}, {"name", std::u16string(path)}, {"ok", opened != nullptr}});
    if (opened) return opened;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  access = AccessOf(access);
  auto fail = [](DWORD e) {
    SetLastError(e);
    return INVALID_HANDLE_VALUE;
  };
  // Relies on the disposition constants running contiguously from CREATE_NEW to TRUNCATE_EXISTING.
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) return fail(ERROR_INVALID_PARAMETER);
  if (disposition == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)) return fail(ERROR_INVALID_PARAMETER);
  // Memory files can only be opened for reading; each open gets its own object over the same
  // bytes.
  if (auto memory = plat::fs::FindMemoryFile(path)) {
    // An existing file that nobody may change.
    if (disposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
    if (access & GENERIC_WRITE || disposition == CREATE_ALWAYS) return fail(ERROR_ACCESS_DENIED);
    // The last error is set on success too: ERROR_ALREADY_EXISTS for OPEN_ALWAYS, 0 otherwise.
    SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : 0);
    return plat::NewHandle(std::make_shared<plat::fs::MemoryFileObject>(memory->data, memory->size));
  }
  bool mayCreate = disposition == CREATE_NEW || disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
  // Only reading an existing file: opening it tells all the checks need.
  bool readsExisting = !(access & GENERIC_WRITE) && (disposition == OPEN_EXISTING || disposition == OPEN_ALWAYS);
  auto r = Resolve(path, mayCreate, !readsExisting);
  if (!r) return INVALID_HANDLE_VALUE;
  if (DWORD e = plat::fs::InjectedError(r->device)) return fail(e);
  // Opened early only when the entry exists but r->st was not filled. UniqueFd closes it on any
  // return before it is released below.
  UniqueFd early(r->exists && !r->statted ? OpenListedFile(*r) : -1);
  if (r->exists && !r->statted) {  // not a plain file there after all: look again in full
    r = Resolve(path, mayCreate);
    if (!r) return INVALID_HANDLE_VALUE;
  }
  // True only when the early open succeeded, in which case r->st came from its fstat.
  const bool statted = early.fd >= 0;  // by opening it
  if (r->exists && S_ISDIR(r->st.st_mode)) {
    // Only to flush its entries or read its times: nothing is read from it or written to it.
    bool opens = (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) &&
                 (disposition == OPEN_EXISTING || disposition == OPEN_ALWAYS);
    if (!opens) return fail(ERROR_ACCESS_DENIED);
    // Opened read-only whatever access was asked for, and not registered as an open file.
    int fd = ::open(r->host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(plat::fs::FromErrno(errno));
    HANDLE h = plat::NewHandle(std::make_shared<FileObject>(fd, access, share, r->st, r->device));
    SetLastError(disposition == OPEN_ALWAYS ? ERROR_ALREADY_EXISTS : 0);
    return h;
  }
  // For an existing file, CREATE_NEW fails and writing or truncating a read-only file is denied.
  // Sharing is then checked against the handles already open.
  if (r->exists) {
    if (disposition == CREATE_NEW) return fail(ERROR_FILE_EXISTS);
    bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
    if ((access & GENERIC_WRITE || truncates) && plat::fs::IsReadOnlyMode(r->st)) return fail(ERROR_ACCESS_DENIED);
    if (DWORD e = plat::fs::CheckSharing(r->st, access, share)) return fail(e);
  } else {
    // A missing file with OPEN_EXISTING or TRUNCATE_EXISTING.
    if (!mayCreate) return fail(ERROR_FILE_NOT_FOUND);
    if (DWORD e = CheckMayChange(*r)) return fail(e);
  }

  int flags = O_CLOEXEC | O_NOFOLLOW;
  flags |= (access & GENERIC_WRITE) ? ((access & GENERIC_READ) ? O_RDWR : O_WRONLY) : O_RDONLY;
  // O_EXCL makes the open fail if the file appeared after the resolve, rather than taking it over.
  if (!r->exists) flags |= O_CREAT | O_EXCL;
  bool existed = r->exists;
  if (!existed || disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) {
    // Noted only when the entry is created or emptied; a plain open for writing notes nothing
    // until WriteFile.
    if (DWORD e = NoteFileChange("CreateFile", r->device)) return fail(e);
  }
  int fd = statted ? early.Release() : ::open(r->host.c_str(), flags, 0666);
  if (fd < 0) return fail(plat::fs::FromErrno(errno));
  if (existed && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
    int rc = (access & GENERIC_WRITE) ? ::ftruncate(fd, 0) : ::truncate(r->host.c_str(), 0);
    if (rc != 0) {
      int e = errno;
      ::close(fd);
      return fail(plat::fs::FromErrno(e));
    }
  }
  struct stat st = r->st;
  if (!statted) ::fstat(fd, &st);
  if (!existed) {
    // The marks before read-only, which may keep them from being stored; a new file
    // whose marks cannot be stored is not made.
    if (DWORD e = plat::fs::SetExtraAttributes(
            st, flagsAndAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE),
            r->host)) {
      ::close(fd);
      ::unlink(r->host.c_str());
      // Delivered even though the failed file was removed again.
      plat::fs::DeliverChanges();
      return fail(e);
    }
    // Applied through the open descriptor, so this handle keeps the write access it asked for
    // while the file becomes read-only.
    if (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) ::fchmod(fd, st.st_mode & ~(S_IWUSR | S_IWGRP | S_IWOTH));
  }
  auto file = std::make_shared<FileObject>(fd, access, share, st, r->device);
  plat::fs::RegisterOpen(file);
  HANDLE h = plat::NewHandle(file);
  if (!existed) plat::fs::DeliverChanges();
  // ERROR_ALREADY_EXISTS when CREATE_ALWAYS or OPEN_ALWAYS found the file already there; 0
  // otherwise.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS : 0);
  return h;
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped) {
  // Cleared first, so every failure before the copy-out reports 0 bytes.
  if (read) *read = 0;
  if (overlapped) return Fail(ERROR_NOT_SUPPORTED);
  if (!buffer && toRead) return Fail(ERROR_INVALID_PARAMETER);
  auto object = plat::ObjectFromHandle(h);
  if (!object) return FALSE;
  // Stream handles go to their driver, whose non-zero code becomes the last error.
  if (auto stream = std::dynamic_pointer_cast<plat::StreamObject>(object)) {
    DWORD done = 0;
    DWORD e = stream->Read(buffer, toRead, &done);
    if (read) *read = done;
    return e ? Fail(e) : TRUE;
  }
  auto file = std::dynamic_pointer_cast<FileObject>(object);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  if (!(file->access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED);
  DWORD total = 0;
  auto* p = static_cast<char*>(buffer);
  // Reads until toRead bytes arrive or end of file, retrying on EINTR, so a short host read does
  // not end the call early.
  while (total < toRead) {
    ssize_t n = ::read(file->fd, p + total, toRead - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FailErrno(errno);
    if (n == 0) break;  // end of file: success with fewer bytes
    total += static_cast<DWORD>(n);
  }
  if (read) *read = total;
  return TRUE;
}

BOOL DeviceIoControl(HANDLE h, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     LPOVERLAPPED overlapped) {
  if (returned) *returned = 0;
  if (overlapped) return Fail(ERROR_NOT_SUPPORTED);
  if ((!in && inSize) || (!out && outSize)) return Fail(ERROR_INVALID_PARAMETER);
  auto object = plat::ObjectFromHandle(h);
  if (!object) return FALSE;
  auto stream = std::dynamic_pointer_cast<plat::StreamObject>(object);
  // Only stream handles take control codes; file handles get ERROR_INVALID_FUNCTION.
  if (!stream) return Fail(ERROR_INVALID_FUNCTION);
  DWORD done = 0;
  DWORD e = stream->IoControl(code, in, inSize, out, outSize, &done);
  if (returned) *returned = done;
  return e ? Fail(e) : TRUE;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped) {
  if (written) *written = 0;
  if (overlapped) return Fail(ERROR_NOT_SUPPORTED);
  if (!buffer && toWrite) return Fail(ERROR_INVALID_PARAMETER);
  auto object = plat::ObjectFromHandle(h);
  if (!object) return FALSE;
  if (auto stream = std::dynamic_pointer_cast<plat::StreamObject>(object)) {
    DWORD done = 0;
    DWORD e = stream->Write(buffer, toWrite, &done);
    if (written) *written = done;
    return e ? Fail(e) : TRUE;
  }
  auto file = std::dynamic_pointer_cast<FileObject>(object);
  if (!file) return Fail(ERROR_INVALID_HANDLE);
  if (!(file->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  DWORD total = 0;
  auto* p = static_cast<const char*>(buffer);
  // Noted before anything is written; if this fails, nothing is written.
  if (DWORD e = NoteFileChange("WriteFile", file->device)) return Fail(e);
  // Bytes written over the file's own take no room: only what it grows by counts.
  DWORD over = 0;
  struct stat st;
  off_t at = ::lseek(file->fd, 0, SEEK_CUR);
  // Example: size 100, position 90 and toWrite 30 give over = 10, so AllowedWrite is asked only
  // about the 20 new bytes.
  if (at >= 0 && ::fstat(file->fd, &st) == 0 && st.st_size > at)
    over = static_cast<DWORD>(std::min<off_t>(toWrite, st.st_size - at));
  // When space runs short, allowed < toWrite. The bytes that fit are written and counted, and the
  // call then fails with ENOSPC.
  const auto allowed = over + static_cast<DWORD>(plat::fs::AllowedWrite(file->device, toWrite - over));
  while (total < allowed) {
    ssize_t n = ::write(file->fd, p + total, allowed - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      if (written) *written = total;
      return FailErrno(errno);
    }
    total += static_cast<DWORD>(n);
  }
  if (written) *written = total;
  NoteFileEvent(plat::FileEvent::kWritten, "WriteFile", file->device, file->dev, file->ino);
  plat::fs::DeliverChanges();
  return allowed < toWrite ? FailErrno(ENOSPC) : TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
  // Memory files seek within their own bytes; every other handle must be a file.
  auto memory = MemoryFileFromHandle(h);
  auto file = memory ? nullptr : FileFromHandle(h);
  if (!file && !memory) return INVALID_SET_FILE_POINTER;
  // Without the high part the distance is a signed 32-bit value.
  LONGLONG move = distanceHigh ? static_cast<LONGLONG>((static_cast<ULONGLONG>(static_cast<DWORD>(*distanceHigh)) << 32) |
                                                       static_cast<DWORD>(distance))
                               : distance;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  LONGLONG pos = 0;
  if (memory) {
    if (DWORD e = memory->Seek(move, whence, &pos)) {
      SetLastError(e);
      return INVALID_SET_FILE_POINTER;
    }
  } else {
    // For SEEK_CUR and SEEK_END, lseek with offset 0 yields the current position or the size. move
    // is signed: distance 0xFFFFFFFF is -1 without distanceHigh, but 4294967295 with *distanceHigh
    // 0.
    off_t base = whence == SEEK_SET ? 0 : ::lseek(file->fd, 0, whence);
    // Landing before byte 0 fails with ERROR_NEGATIVE_SEEK.
    if (base < 0 || (move < 0 && base + move < 0)) {
      SetLastError(ERROR_NEGATIVE_SEEK);
      return INVALID_SET_FILE_POINTER;
    }
    pos = ::lseek(file->fd, base + move, SEEK_SET);
    if (pos < 0) {
      SetLastError(plat::fs::FromErrno(errno));
      return INVALID_SET_FILE_POINTER;
    }
  }
  // The high half of the new position goes back through distanceHigh.
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<ULONGLONG>(pos) >> 32);
  SetLastError(NO_ERROR);  // lets a caller tell a position of 0xFFFFFFFF from a failure
  return static_cast<DWORD>(pos);
}

BOOL SetEndOfFile(HANDLE h) {
  auto file = FileFromHandle(h);
  if (!file) return FALSE;
  if (!(file->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  if (DWORD e = NoteFileChange("SetEndOfFile", file->device)) return Fail(e);
  off_t pos = ::lseek(file->fd, 0, SEEK_CUR);
  // Cuts or extends the file to the current position.
  if (pos < 0 || ::ftruncate(file->fd, pos) != 0) return FailErrno(errno);
  plat::fs::DeliverChanges();
  return TRUE;
}

DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
  ULONGLONG size = 0;
  if (auto memory = MemoryFileFromHandle(h)) {
    size = memory->Size();
  } else {
    auto file = FileFromHandle(h);
    struct stat st;
    if (!file || ::fstat(file->fd, &st) != 0) {
      // Sets an error only when fstat fails on a real file; a bad handle keeps FileFromHandle's
      // error.
      if (file) SetLastError(plat::fs::FromErrno(errno));
      return INVALID_FILE_SIZE;
    }
    size = static_cast<ULONGLONG>(st.st_size);
  }
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  // Cleared so a low part of 0xFFFFFFFF can be told apart from INVALID_FILE_SIZE.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(size);
}

BOOL FlushFileBuffers(HANDLE h) {
  auto file = FileFromHandle(h);
  if (!file) return FALSE;
  // A handle opened without write access cannot flush.
  if (!(file->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED);
  if (::fsync(file->fd) != 0) return FailErrno(errno);
  NoteFileEvent(plat::FileEvent::kFlushed, "FlushFileBuffers", file->device, file->dev, file->ino);
  return TRUE;
}

BOOL GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite) {
  auto file = FileFromHandle(h);
  struct stat st;
  if (!file) return FALSE;
  if (::fstat(file->fd, &st) != 0) return FailErrno(errno);
  // The host keeps no creation time we can rely on; the last write stands in for it.
  if (creation) *creation = plat::fs::ToFileTime(st.st_mtim);
  if (lastAccess) *lastAccess = plat::fs::ToFileTime(st.st_atim);
  if (lastWrite) *lastWrite = plat::fs::ToFileTime(st.st_mtim);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  // A link goes itself, whatever it points at (if anything); that stays untouched.
  auto r = Resolve(name, false, true, false);
  if (!r) return FALSE;
  // A link skips the folder and read-only checks, which describe its target.
  const bool link = S_ISLNK(r->st.st_mode);
  if (!link && S_ISDIR(r->st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (!link && plat::fs::IsReadOnlyMode(r->st)) return Fail(ERROR_ACCESS_DENIED);
  if (DWORD e = CheckMayChange(*r)) return Fail(e);
  if (DWORD e = plat::fs::CheckNotOpen(r->st)) return Fail(e);
  // Noted only after every check passes, so a refused delete records no change.
  if (DWORD e = NoteFileChange("DeleteFile", r->device)) return Fail(e);
  // Unlinks r->entry; for a link, unlink removes the link itself.
  if (::unlink(r->entry.c_str()) != 0) return FailErrno(errno);
  if (!link) plat::fs::ForgetExtraAttributes(r->st);
  plat::fs::DeliverChanges();
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  auto r = Resolve(name, true);
  if (!r) return FALSE;
  // An existing entry of either kind, file or folder, gives ERROR_ALREADY_EXISTS.
  if (r->exists) return Fail(ERROR_ALREADY_EXISTS);
  if (DWORD e = CheckMayChange(*r)) return Fail(e);
  if (DWORD e = NoteFileChange("CreateDirectory", r->device)) return Fail(e);
  if (::mkdir(r->host.c_str(), 0777) != 0) return FailErrno(errno);
  plat::fs::DeliverChanges();
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  auto r = Resolve(name, false);
  if (!r) return FALSE;
  if (!S_ISDIR(r->st.st_mode)) return Fail(ERROR_DIRECTORY);
  if (DWORD e = CheckMayChange(*r)) return Fail(e);
  if (DWORD e = NoteFileChange("RemoveDirectory", r->device)) return Fail(e);
  // rmdir may report a non-empty folder as EEXIST or ENOTEMPTY; both map to the ENOTEMPTY error.
  if (::rmdir(r->host.c_str()) != 0) return FailErrno(errno == EEXIST ? ENOTEMPTY : errno);
  plat::fs::ForgetExtraAttributes(r->st);
  plat::fs::DeliverChanges();
  return TRUE;
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  // A link moves itself, never what it points at; one standing at the new name is a clash.
  auto src = Resolve(from, false, true, false);
  if (!src) return FALSE;
  auto dst = Resolve(to, true, true, false);
  if (!dst) return FALSE;
  // The same entry under another case is a rename, not a clash.
  bool sameEntry = dst->exists && dst->st.st_dev == src->st.st_dev && dst->st.st_ino == src->st.st_ino;
  if (dst->exists && !sameEntry) return Fail(ERROR_ALREADY_EXISTS);
  if (DWORD e = CheckMayChange(*src)) return Fail(e);
  // Both the source folder and the target folder must allow changes.
  if (DWORD e = CheckMayChange(*dst)) return Fail(e);
  if (DWORD e = plat::fs::CheckNotOpen(src->st)) return Fail(e);
  std::string target = dst->host;
  // For a rename to another case, the target is the host folder of dst plus the last component of
  // to exactly as given. Moving "a.txt" to "A.TXT" therefore keeps the new case.
  if (sameEntry) target = dst->host.substr(0, dst->host.find_last_of('/') + 1) + plat::ToUtf8(
      std::u16string_view(to).substr(std::u16string_view(to).find_last_of(u"\\/") + 1));
  if (DWORD e = NoteFileChange("MoveFile", src->device)) return Fail(e);
  if (::rename(src->host.c_str(), target.c_str()) != 0) return FailErrno(errno);
  plat::fs::DeliverChanges();
  return TRUE;
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  auto src = Resolve(from, false);
  if (!src) return FALSE;
  if (DWORD e = plat::fs::InjectedError(src->device)) return Fail(e);
  // Folders cannot be copied.
  if (S_ISDIR(src->st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  auto dst = Resolve(to, true);
  if (!dst) return FALSE;
  if (dst->exists) {
    if (failIfExists) return Fail(ERROR_FILE_EXISTS);
    if (S_ISDIR(dst->st.st_mode) || plat::fs::IsReadOnlyMode(dst->st)) return Fail(ERROR_ACCESS_DENIED);
    // Copying a file onto itself is refused before O_TRUNC below could empty the source.
    if (dst->st.st_dev == src->st.st_dev && dst->st.st_ino == src->st.st_ino) return Fail(ERROR_SHARING_VIOLATION);
    // The destination must be open to a writer that shares nothing.
    if (DWORD e = plat::fs::CheckSharing(dst->st, GENERIC_WRITE, 0)) return Fail(e);
  } else if (DWORD e = CheckMayChange(*dst)) {
    return Fail(e);
  }
  // The source must be readable alongside readers.
  if (DWORD e = plat::fs::CheckSharing(src->st, GENERIC_READ, FILE_SHARE_READ)) return Fail(e);
  int in = ::open(src->host.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return FailErrno(errno);
  if (DWORD e = NoteFileChange("CopyFile", dst->device)) {
    ::close(in);
    return Fail(e);
  }
  // O_TRUNC empties an existing destination first, so a copy that fails part-way leaves a partial
  // file.
  int out = ::open(dst->host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (out < 0) {
    int e = errno;
    ::close(in);
    return FailErrno(e);
  }
  char buf[65536];
  int err = 0;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) err = errno;
      break;
    }
    // Each chunk is cut to what AllowedWrite permits. When a chunk is cut, the part that fits is
    // written and the copy stops with ENOSPC.
    const auto allowed = static_cast<ssize_t>(plat::fs::AllowedWrite(dst->device, static_cast<ULONGLONG>(n)));
    for (ssize_t off = 0; off < allowed && !err;) {
      ssize_t w = ::write(out, buf + off, allowed - off);
      // EINTR is retried; any other write error stops the copy.
      if (w < 0 && errno != EINTR) err = errno;
      if (w > 0) off += w;
    }
    if (!err && allowed < n) err = ENOSPC;
    if (err) break;
  }
  // Attributes travel with the copy, read-only included (last: it may keep the marks
  // from being stored).
  DWORD marksError = 0;
  struct stat st;
  if (::fstat(out, &st) == 0) {
    // Marks are copied only when every byte was.
    if (!err) marksError = plat::fs::SetExtraAttributes(st, plat::fs::ExtraAttributes(src->st, src->host), dst->host);
    // Noted whenever the destination can be stat'ed, even after a failed copy.
    NoteFileEvent(plat::FileEvent::kWritten, "CopyFile", dst->device, st.st_dev, st.st_ino);
  }
  // Mode bits, read-only included, are applied only on full success and after the marks.
  if (!err && !marksError) ::fchmod(out, src->st.st_mode & 07777);
  ::close(in);
  ::close(out);
  plat::fs::DeliverChanges();
  // marksError can only be set when err is 0, so the two never compete.
  if (marksError) return Fail(marksError);
  return err ? FailErrno(err) : TRUE;
}

DWORD GetFileAttributesW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  auto r = Resolve(name, false);
  if (!r) return INVALID_FILE_ATTRIBUTES;
  if (DWORD e = plat::fs::InjectedError(r->device)) {
    SetLastError(e);
    return INVALID_FILE_ATTRIBUTES;
  }
  return plat::fs::Attributes(r->st, r->host);
}

BOOL SetFileAttributesW(LPCWSTR name, DWORD attributes) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  auto r = Resolve(name, false);
  if (!r) return FALSE;
  if (DWORD e = plat::fs::InjectedError(r->device)) return Fail(e);
  // Hidden, system and archive are stored as marks. For files, read-only goes into the mode bits.
  DWORD extra = attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  if (DWORD e = NoteFileChange("SetFileAttributes", r->device)) return Fail(e);
  const bool folder = S_ISDIR(r->st.st_mode);
  // A read-only folder still takes new entries on the device; only remember it.
  if (folder) extra |= attributes & FILE_ATTRIBUTE_READONLY;
  const mode_t was = r->st.st_mode & 07777;
  // Example: with was = 0644, READONLY gives 0444; clearing it on 0444 adds owner write, giving
  // 0644.
  mode_t mode = (attributes & FILE_ATTRIBUTE_READONLY) ? was & ~(S_IWUSR | S_IWGRP | S_IWOTH) : was | S_IWUSR;
  // A read-only file may not take marks: it is made writable for them, and read-only
  // again, if it is to stay so, once they are stored.
  const bool madeWritable = !folder && plat::fs::IsReadOnlyMode(r->st);
  if (madeWritable && ::chmod(r->host.c_str(), was | S_IWUSR) != 0) return FailErrno(errno);
  if (DWORD e = plat::fs::SetExtraAttributes(r->st, extra, r->host)) {
    // The original mode is put back when the marks cannot be stored.
    if (madeWritable) ::chmod(r->host.c_str(), was);
    return Fail(e);
  }
  // A folder's mode never changes; its read-only flag lives only in the marks.
  if (!folder && ::chmod(r->host.c_str(), mode) != 0) return FailErrno(errno);
  plat::fs::DeliverChanges();
  return TRUE;
}

BOOL GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeToCaller, PULARGE_INTEGER total,
                         PULARGE_INTEGER totalFree) {
  // A null directory means the device root.
  auto r = Resolve(directory ? directory : u"\\", false);
  if (!r) return FALSE;
  ULONGLONG freeBytes = 0, totalBytes = 0;
  // Injected figures replace the statvfs figures entirely.
  if (!plat::fs::InjectedSpace(r->device, freeBytes, totalBytes)) {
    struct statvfs vfs;
    if (::statvfs(r->host.c_str(), &vfs) != 0) return FailErrno(errno);
    // f_bavail is space available to unprivileged users; freeToCaller and totalFree both get this
    // value.
    freeBytes = static_cast<ULONGLONG>(vfs.f_bavail) * vfs.f_frsize;
    totalBytes = static_cast<ULONGLONG>(vfs.f_blocks) * vfs.f_frsize;
  }
  if (freeToCaller) freeToCaller->QuadPart = freeBytes;
  if (total) total->QuadPart = totalBytes;
  if (totalFree) totalFree->QuadPart = freeBytes;
  return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  std::optional<std::u16string> name;
  // A null module always names the program. A namer that returns no name also falls back to it.
  if (module) {
    plat::ModuleNamer namer;
    {
      StreamHooks& hooks = Hooks();
      std::lock_guard<std::mutex> lock(hooks.mutex);
      namer = hooks.namer;
    }
    if (namer) name = namer(module);
  }
  if (!name) {
    auto& device = plat::CurrentDevice();
    // Example: program "ORB" in the default folder gives "\ResidentFlash\ORB\ORB.exe".
    name = device.programFolder() + u"\\" + plat::FromUtf8(device.program()) + u".exe";
  }
  // With no buffer the result is 0, not the length the name needs.
  if (!buffer || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Too small: cut and terminated, the size returned, as Windows does.
  DWORD n = static_cast<DWORD>(std::min<size_t>(name->size(), size - 1));
  std::memcpy(buffer, name->data(), n * sizeof(WCHAR));
  buffer[n] = 0;
  // Example: size 10 and a 26-character name give 9 characters, a terminator and a return value of
  // 10.
  if (n < name->size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  return n;
}

namespace plat {
namespace {

std::FILE* OpenMemoryStream(const fs::MemoryBytes& memory) {
  // The C library reads the bytes in place; a null buffer would make it allocate one.
  static char empty = 0;
  // A zero-size memory file still reads from &empty.
  void* bytes = memory.data ? const_cast<void*>(memory.data) : &empty;
  return ::fmemopen(bytes, memory.size, "r");
}

}  // namespace

std::FILE* DeviceFopen(const WCHAR* path, const WCHAR* mode) {
  if (!path || !mode) {
    errno = EINVAL;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string m;
  for (const WCHAR* p = mode; *p && *p != u','; ++p)  // ",ccs=..." is not ours to honour
    if (std::strchr("rwa+bx", static_cast<char>(*p)) && *p < 0x80) m += static_cast<char>(*p);
  // The first kept letter must be r, w or a; a mode of just L"t" fails here.
  if (m.empty() || !std::strchr("rwa", m[0])) {
    errno = EINVAL;
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Every mode except plain reading ("r", "rb") counts as writing.
  bool writes = m[0] != 'r' || m.find('+') != std::string::npos;
  auto fail = [](DWORD e, int err) -> std::FILE* {
    SetLastError(e);
    errno = err;
    return nullptr;
  };
  if (auto memory = fs::FindMemoryFile(path)) {
    if (writes) return fail(ERROR_ACCESS_DENIED, EACCES);
    return OpenMemoryStream(*memory);
  }
  // Creation is allowed for w and a, but not for r.
  auto r = fs::Resolve(path, m[0] != 'r');
  // errno is ENOENT whatever Resolve's reason was; Resolve's last error is kept.
  if (!r) return fail(GetLastError(), ENOENT);
  if (DWORD e = fs::InjectedError(r->device)) return fail(e, EIO);
  if (r->exists) {
    if (S_ISDIR(r->st.st_mode)) return fail(ERROR_ACCESS_DENIED, EISDIR);
    if (writes && fs::IsReadOnlyMode(r->st)) return fail(ERROR_ACCESS_DENIED, EACCES);
  } else if (DWORD e = CheckMayChange(*r)) {
    return fail(e, EACCES);
  }
  std::FILE* f = std::fopen(r->host.c_str(), m.c_str());
  if (!f) return fail(fs::FromErrno(errno), errno);
  // Only a newly created file delivers changes.
  if (!r->exists) fs::DeliverChanges();
  return f;
}

void AddStreamOpener(StreamOpener opener) {
  StreamHooks& hooks = Hooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  // Appended, so earlier openers are asked first.
  hooks.openers.push_back(std::move(opener));
}

void SetModuleNamer(ModuleNamer namer) {
  StreamHooks& hooks = Hooks();
  std::lock_guard<std::mutex> lock(hooks.mutex);
  // Replaces any previous namer; an empty one makes GetModuleFileNameW use the program's default
  // name.
  hooks.namer = std::move(namer);
}

}  // namespace plat
