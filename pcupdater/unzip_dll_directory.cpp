#include "unzip_dll_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace unzdll {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr uint32_t kDirectoryHeaderSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kDirectoryHeaderSize = 46;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kMaxCommentSize = 0xFFFF;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kNo16 = 0xFFFF;      // "see the zip64 record"
constexpr uint32_t kNo32 = 0xFFFFFFFF;  // "see the zip64 extra field"

uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const unsigned char* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }
uint64_t Le64(const unsigned char* p) { return Le32(p) | static_cast<uint64_t>(Le32(p + 4)) << 32; }

void Put16(std::string* out, uint16_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>(v >> 8));
}
void Put32(std::string* out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}
void Put64(std::string* out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v & kNo32));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

// Exactly `size` bytes at `offset`; false when the file holds fewer.
bool ReadAt(int fd, uint64_t offset, size_t size, Bytes* out) {
  out->resize(size);
  size_t done = 0;
  while (done < size) {
    if (offset + done > static_cast<uint64_t>(LLONG_MAX)) return false;
    ssize_t got = pread(fd, out->data() + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// The end-of-directory figures, from the plain end record or, where there is one, the zip64
// end record.
struct EndFigures {
  uint64_t position = 0;  // of the record that follows the directory
  uint64_t entries = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
  bool zip64 = false;
};

class DirectoryReader {
 public:
  DirectoryReader(int fd, std::string* error) : fd_(fd), error_(*error) {}

  bool Read(CentralDirectory* directory) {
    struct stat st;
    if (fstat(fd_, &st) != 0 || st.st_size < 0) return Fail("cannot read the archive");
    fileSize_ = static_cast<uint64_t>(st.st_size);
    EndFigures end;
    if (!FindEnd(&end)) return false;
    // The directory ends where the end records begin; whatever its stated offset falls short
    // of that place is a prefix (a self-extractor's program, say) and offsets count past it.
    if (end.size > end.position || end.offset > end.position - end.size)
      return Fail("the central directory is not where the archive says");
    directory->size = end.size;
    directory->offset = end.offset;
    directory->start = end.position - end.size - end.offset;
    if (!ReadEntries(*directory, &directory->entries)) return false;
    // A count that wrapped in a plain record (more than 65535 entries without zip64) is no damage.
    uint64_t held = directory->entries.size();
    if (held != end.entries && (end.zip64 || (held & kNo16) != end.entries))
      return Fail("the central directory holds " + std::to_string(held) + " of the " + std::to_string(end.entries) +
                  " entries it lists");
    std::sort(directory->entries.begin(), directory->entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.headerOffset < b.headerOffset; });
    return CheckLayout(*directory);
  }

 private:
  bool Fail(const std::string& why) {
    error_ = why;
    return false;
  }

  bool FindEnd(EndFigures* end) {
    if (fileSize_ < kEndSize) return Fail("no central directory: not a ZIP archive, or cut short");
    size_t tailSize = static_cast<size_t>(std::min<uint64_t>(fileSize_, kEndSize + kMaxCommentSize));
    uint64_t tailStart = fileSize_ - tailSize;
    Bytes tail;
    if (!ReadAt(fd_, tailStart, tailSize, &tail)) return Fail("cannot read the archive");
    // The last end record whose comment fits in the file.
    for (size_t i = tailSize - kEndSize + 1; i-- > 0;) {
      const unsigned char* p = tail.data() + i;
      if (Le32(p) != kEndSignature || i + kEndSize + Le16(p + 20) > tailSize) continue;
      end->position = tailStart + i;
      end->entries = Le16(p + 10);
      end->size = Le32(p + 12);
      end->offset = Le32(p + 16);
      if (end->position >= kZip64LocatorSize && FindZip64End(end->position - kZip64LocatorSize, end)) return true;
      if (!error_.empty()) return false;
      if (Le16(p + 4) != 0 || Le16(p + 6) != 0 || Le16(p + 8) != Le16(p + 10))
        return Fail("the archive spans several disks");
      return true;
    }
    return Fail("no central directory: not a ZIP archive, or cut short");
  }

  // True when a zip64 locator sits at `locator` and its end record was read into `end`.
  bool FindZip64End(uint64_t locator, EndFigures* end) {
    Bytes l;
    if (!ReadAt(fd_, locator, kZip64LocatorSize, &l) || Le32(l.data()) != kZip64LocatorSignature) return false;
    if (Le32(l.data() + 4) != 0 || Le32(l.data() + 16) > 1) return Fail("the archive spans several disks");
    // The record normally lies just before its locator (also behind a prefix, which shifts
    // the locator's own figure); one with an extensible data sector lies where it says.
    Bytes r;
    uint64_t before = locator >= kZip64EndSize ? locator - kZip64EndSize : 0;
    uint64_t stated = Le64(l.data() + 8);
    bool found = false;
    for (uint64_t at : {before, stated}) {
      if (at > locator || locator - at < kZip64EndSize) continue;
      if (ReadAt(fd_, at, kZip64EndSize, &r) && Le32(r.data()) == kZip64EndSignature) {
        end->position = at;
        found = true;
        break;
      }
    }
    if (!found) return Fail("the zip64 end record is missing");
    if (Le32(r.data() + 16) != 0 || Le32(r.data() + 20) != 0 || Le64(r.data() + 24) != Le64(r.data() + 32))
      return Fail("the archive spans several disks");
    end->entries = Le64(r.data() + 32);
    end->size = Le64(r.data() + 40);
    end->offset = Le64(r.data() + 48);
    end->zip64 = true;
    return true;
  }

  bool ReadEntries(const CentralDirectory& d, std::vector<DirectoryEntry>* entries) {
    if (d.size > fileSize_) return Fail("cannot read the central directory");
    Bytes all;
    if (!ReadAt(fd_, d.start + d.offset, static_cast<size_t>(d.size), &all))
      return Fail("cannot read the central directory");
    for (size_t at = 0; at < all.size();) {
      const unsigned char* p = all.data() + at;
      if (all.size() - at < kDirectoryHeaderSize || Le32(p) != kDirectoryHeaderSignature)
        return Fail("bad central directory signature");
      size_t nameSize = Le16(p + 28), extraSize = Le16(p + 30), commentSize = Le16(p + 32);
      size_t recordSize = kDirectoryHeaderSize + nameSize + extraSize + commentSize;
      if (all.size() - at < recordSize) return Fail("a central directory entry runs past the directory");
      DirectoryEntry e;
      e.compressedSize = Le32(p + 20);
      e.size = Le32(p + 24);
      e.headerOffset = Le32(p + 42);
      if (!ReadZip64Extra(p + kDirectoryHeaderSize + nameSize, extraSize, &e)) return false;
      entries->push_back(e);
      at += recordSize;
    }
    return true;
  }

  // Takes the figures that the entry's plain fields leave to its zip64 extra field, which
  // holds them in this order, each only when its plain field says so.
  bool ReadZip64Extra(const unsigned char* extra, size_t size, DirectoryEntry* e) {
    for (size_t at = 0; size - at >= 4;) {
      uint16_t id = Le16(extra + at), fieldSize = Le16(extra + at + 2);
      if (size - at - 4 < fieldSize) break;
      if (id == kZip64ExtraId) {
        const unsigned char* p = extra + at + 4;
        size_t left = fieldSize;
        for (uint64_t* figure : {&e->size, &e->compressedSize, &e->headerOffset}) {
          if (*figure != kNo32) continue;
          if (left < 8) return Fail("an entry's zip64 figures are missing");
          *figure = Le64(p);
          p += 8;
          left -= 8;
        }
        return true;
      }
      at += 4 + fieldSize;
    }
    return true;
  }

  // Each entry (its local header and data) must end before the next begins, and the last
  // before the directory: entries sharing bytes are how a small archive claims a huge size.
  bool CheckLayout(const CentralDirectory& d) {
    const std::vector<DirectoryEntry>& byPlace = d.entries;
    Bytes header;
    for (size_t i = 0; i < byPlace.size(); ++i) {
      const DirectoryEntry& e = byPlace[i];
      uint64_t limit = i + 1 < byPlace.size() ? byPlace[i + 1].headerOffset : d.offset;
      if (e.headerOffset > d.offset || !ReadAt(fd_, d.start + e.headerOffset, kLocalHeaderSize, &header) ||
          Le32(header.data()) != kLocalHeaderSignature)
        return Fail("an entry's local header is missing");
      uint64_t dataStart = e.headerOffset + kLocalHeaderSize + Le16(header.data() + 26) + Le16(header.data() + 28);
      uint64_t dataEnd;
      if (__builtin_add_overflow(dataStart, e.compressedSize, &dataEnd) || dataEnd > limit)
        return Fail(i + 1 < byPlace.size() ? "entries overlap (a zip bomb)" : "an entry runs into the central directory");
    }
    return true;
  }

  int fd_;
  std::string& error_;
  uint64_t fileSize_ = 0;
};

}  // namespace

uint64_t CentralDirectory::UnpackedSize() const {
  uint64_t total = 0;
  for (const DirectoryEntry& e : entries)
    if (__builtin_add_overflow(total, e.size, &total)) return UINT64_MAX;
  return total;
}

bool ReadCentralDirectory(int fd, CentralDirectory* directory, std::string* error) {
  error->clear();
  *directory = CentralDirectory{};
  return DirectoryReader(fd, error).Read(directory);
}

std::string EndRecords(const CentralDirectory& d) {
  const uint64_t entries = d.entries.size();
  const bool zip64 = entries >= kNo16 || d.size >= kNo32 || d.offset >= kNo32;
  std::string out;
  if (zip64) {
    Put32(&out, kZip64EndSignature);
    Put64(&out, kZip64EndSize - 12);  // the record's size after this field
    Put16(&out, 45);                  // made by and needed: zip64
    Put16(&out, 45);
    Put32(&out, 0);  // this disk, the directory's disk
    Put32(&out, 0);
    Put64(&out, entries);
    Put64(&out, entries);
    Put64(&out, d.size);
    Put64(&out, d.offset);
    Put32(&out, kZip64LocatorSignature);
    Put32(&out, 0);
    Put64(&out, d.End());
    Put32(&out, 1);  // disks
  }
  Put32(&out, kEndSignature);
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, static_cast<uint16_t>(std::min<uint64_t>(entries, kNo16)));
  Put16(&out, static_cast<uint16_t>(std::min<uint64_t>(entries, kNo16)));
  Put32(&out, static_cast<uint32_t>(std::min<uint64_t>(d.size, kNo32)));
  Put32(&out, static_cast<uint32_t>(std::min<uint64_t>(d.offset, kNo32)));
  Put16(&out, 0);  // no comment
  return out;
}

}  // namespace unzdll
