// Memory files: device paths whose opens read a caller's bytes instead of the disk.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "kernel/device.h"
#include "kernel/errors.h"
#include "kernel/fs_internal.h"

namespace plat::fs {
namespace {

// One table per device; each path keeps a vector of entries so several memory files can share it,
// the latest registered answering opens.
struct MemoryFiles {
  explicit MemoryFiles(Device&) {}
  std::mutex mutex;
  struct Entry {
    const MemoryFile* owner;
    MemoryBytes bytes;
  };
  std::map<std::u16string, std::vector<Entry>> byPath;  // folded normalized path; the last one stands
};

MemoryFiles& Table() { return CurrentDevice().Get<MemoryFiles>(); }

// Normalizing and then folding makes paths that differ in case or spelling share one key.
std::u16string Key(std::u16string_view devicePath) { return Fold(Normalized(devicePath)); }

}  // namespace

std::optional<MemoryBytes> FindMemoryFile(std::u16string_view devicePath) {
  MemoryFiles& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (t.byPath.empty()) return std::nullopt;  // every open asks: no normalizing when there are none
  auto it = t.byPath.find(Key(devicePath));
  if (it == t.byPath.end()) return std::nullopt;
  // The last entry is the one registered most recently and still alive.
  return it->second.back().bytes;
}

DWORD MemoryFileObject::Read(void* buffer, DWORD size, DWORD* done) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A seek may leave the position past the end; a read there succeeds with zero bytes. Size 10,
  // position 8, asking for 5 gives 2 and position 10.
  ULONGLONG available = position_ < size_ ? size_ - position_ : 0;
  DWORD n = static_cast<DWORD>(std::min<ULONGLONG>(size, available));
  if (n) std::memcpy(buffer, data_ + position_, n);
  position_ += n;
  *done = n;
  return 0;
}

DWORD MemoryFileObject::Write(const void*, DWORD, DWORD* done) {
  *done = 0;
  return ERROR_ACCESS_DENIED;
}

DWORD MemoryFileObject::Seek(LONGLONG move, int whence, LONGLONG* position) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Any whence other than SEEK_SET or SEEK_CUR counts from the end.
  LONGLONG base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<LONGLONG>(position_)
                                                              : static_cast<LONGLONG>(size_);
  // A failed seek leaves the position as it was: position 3 moved by -5 from SEEK_CUR is refused.
  if (move < 0 && base + move < 0) return ERROR_NEGATIVE_SEEK;
  // A move past what a 64-bit position holds is as invalid as one before the start.
  if (move > 0 && base > INT64_MAX - move) return ERROR_NEGATIVE_SEEK;
  position_ = static_cast<ULONGLONG>(base + move);
  *position = base + move;
  return 0;
}

}  // namespace plat::fs

namespace plat {

// The key is kept so the destructor finds the entry even if normalizing would differ later.
MemoryFile::MemoryFile(std::u16string_view devicePath, const void* data, size_t size) : key_(fs::Key(devicePath)) {
  fs::MemoryFiles& t = fs::Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.byPath[key_].push_back({this, fs::MemoryBytes{data, size}});
}

MemoryFile::~MemoryFile() {
  fs::MemoryFiles& t = fs::Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.byPath.find(key_);
  if (it == t.byPath.end()) return;
  auto& entries = it->second;
  // Only this object's entry is removed, so an earlier memory file for the same path answers
  // again; an emptied path is erased so FindMemoryFile's empty check stays right.
  entries.erase(std::remove_if(entries.begin(), entries.end(), [this](auto& e) { return e.owner == this; }),
                entries.end());
  if (entries.empty()) t.byPath.erase(it);
}

}  // namespace plat
