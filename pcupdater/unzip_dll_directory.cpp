#include "unzip_dll_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <utility>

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

// Takes the figures that a header's plain fields leave to its zip64 extra field, which holds
// them in this order, each only when its plain field says so. False when a wanted figure is
// missing from the field; `present` tells whether there was a zip64 field at all.
bool Zip64Figures(const unsigned char* extra, size_t size, std::initializer_list<uint64_t*> figures, bool* present) {
  *present = false;
  for (size_t at = 0; size - at >= 4;) {
    uint16_t id = Le16(extra + at), fieldSize = Le16(extra + at + 2);
    if (size - at - 4 < fieldSize) break;
    if (id == kZip64ExtraId) {
      *present = true;
      const unsigned char* p = extra + at + 4;
      size_t left = fieldSize;
      for (uint64_t* figure : figures) {
        if (*figure != kNo32) continue;
        if (left < 8) return false;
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
    return CheckLayout(directory);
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
      const uint16_t disk = Le16(p + 4), directoryDisk = Le16(p + 6), diskEntries = Le16(p + 8);
      end->entries = Le16(p + 10);
      end->size = Le32(p + 12);
      end->offset = Le32(p + 16);
      EndFigures zip64;
      const char* unsound =
          end->position >= kZip64LocatorSize ? ReadZip64End(end->position - kZip64LocatorSize, &zip64) : kNoLocator;
      const bool marked = disk == kNo16 || directoryDisk == kNo16 || diskEntries == kNo16 || end->entries == kNo16 ||
                          end->size == kNo32 || end->offset == kNo32;
      // A figure at its mark is the zip64 record's to give; marked figures without a
      // locator stand as they are (exactly 65535 entries, say).
      if (marked && unsound != kNoLocator) {
        if (unsound) return Fail(unsound);
        *end = zip64;
        return true;
      }
      if (disk != 0 || directoryDisk != 0 || diskEntries != end->entries)
        return Fail("the archive spans several disks");
      // A plain record that needs no zip64 one still follows it where its writer wrote both:
      // then the directory ends at the zip64 record. Locator bytes without such a record,
      // or with other figures, are the directory's own (an entry's comment, say).
      if (!unsound && (zip64.entries & kNo16) == end->entries && (zip64.size & kNo32) == end->size &&
          (zip64.offset & kNo32) == end->offset)
        *end = zip64;
      return true;
    }
    return Fail("no central directory: not a ZIP archive, or cut short");
  }

  static constexpr const char* kNoLocator = "no zip64 end locator";

  // Reads into `end` the zip64 end record of the locator at `locator`: null when both are
  // sound, else why not. The record must lie right before its locator, and the locator must
  // place it right after the directory it describes (counting from the archive's start, as
  // the directory's offsets do). A record found only by the locator's figure could lie in an
  // entry's data, describing a directory hidden there. (Only strong encryption, which is not
  // unpacked, puts data between the record and its locator.)
  const char* ReadZip64End(uint64_t locator, EndFigures* end) {
    Bytes l, r;
    if (!ReadAt(fd_, locator, kZip64LocatorSize, &l) || Le32(l.data()) != kZip64LocatorSignature) return kNoLocator;
    if (Le32(l.data() + 4) != 0 || Le32(l.data() + 16) > 1) return "the archive spans several disks";
    if (locator < kZip64EndSize || !ReadAt(fd_, locator - kZip64EndSize, kZip64EndSize, &r) ||
        Le32(r.data()) != kZip64EndSignature)
      return "the zip64 end record is missing";
    if (Le32(r.data() + 16) != 0 || Le32(r.data() + 20) != 0 || Le64(r.data() + 24) != Le64(r.data() + 32))
      return "the archive spans several disks";
    end->position = locator - kZip64EndSize;
    end->entries = Le64(r.data() + 32);
    end->size = Le64(r.data() + 40);
    end->offset = Le64(r.data() + 48);
    end->zip64 = true;
    uint64_t recordOffset;
    if (__builtin_add_overflow(end->offset, end->size, &recordOffset) || recordOffset != Le64(l.data() + 8))
      return "the zip64 end record is not where its locator says";
    return nullptr;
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
      e.host = p[5];
      e.flags = Le16(p + 8);
      e.method = Le16(p + 10);
      e.crc = Le32(p + 16);
      e.compressedSize = Le32(p + 20);
      e.size = Le32(p + 24);
      e.headerOffset = Le32(p + 42);
      e.rawName.assign(reinterpret_cast<const char*>(p) + kDirectoryHeaderSize, nameSize);
      bool zip64;
      if (!Zip64Figures(p + kDirectoryHeaderSize + nameSize, extraSize, {&e.size, &e.compressedSize, &e.headerOffset},
                        &zip64))
        return Fail("an entry's zip64 figures are missing");
      entries->push_back(std::move(e));
      at += recordSize;
    }
    return true;
  }

  // Each entry (its local header and data) must end before the next begins, and the last
  // before the directory: entries sharing bytes are how a small archive claims a huge size.
  // Each local header must agree with the directory (LocalHeaderAgrees).
  bool CheckLayout(CentralDirectory* directory) {
    const CentralDirectory& d = *directory;
    std::vector<DirectoryEntry>& byPlace = directory->entries;
    Bytes header, nameAndExtra;
    for (size_t i = 0; i < byPlace.size(); ++i) {
      DirectoryEntry& e = byPlace[i];
      uint64_t limit = i + 1 < byPlace.size() ? byPlace[i + 1].headerOffset : d.offset;
      if (e.headerOffset > d.offset || !ReadAt(fd_, d.start + e.headerOffset, kLocalHeaderSize, &header) ||
          Le32(header.data()) != kLocalHeaderSignature)
        return Fail("an entry's local header is missing");
      size_t nameSize = Le16(header.data() + 26), extraSize = Le16(header.data() + 28);
      uint64_t dataStart = e.headerOffset + kLocalHeaderSize + nameSize + extraSize;
      uint64_t dataEnd;
      if (__builtin_add_overflow(dataStart, e.compressedSize, &dataEnd) || dataEnd > limit)
        return Fail(i + 1 < byPlace.size() ? "entries overlap (a zip bomb)"
                                           : "an entry runs into the central directory");
      e.dataOffset = dataStart;
      if (!ReadAt(fd_, d.start + e.headerOffset + kLocalHeaderSize, nameSize + extraSize, &nameAndExtra))
        return Fail("an entry's local header is missing");
      if (!LocalHeaderAgrees(e, header.data(), nameAndExtra, nameSize)) return false;
    }
    return true;
  }

  // The local header must name the entry's name, method, CRC and sizes as the directory does:
  // libarchive would unpack under the local name and extend the file to the local size.
  // With the data descriptor flag the local header may leave CRC and sizes out (0, or the
  // zip64 mark without zip64 figures); the pass then holds the data to the directory's.
  bool LocalHeaderAgrees(const DirectoryEntry& e, const unsigned char* header, const Bytes& nameAndExtra,
                         size_t nameSize) {
    const bool descriptor = Le16(header + 6) & kFlagDataDescriptor;
    uint64_t size = Le32(header + 22), compressedSize = Le32(header + 18);
    const bool sizeMarked = size == kNo32, compressedSizeMarked = compressedSize == kNo32;
    bool zip64;
    const bool figuresRead = Zip64Figures(nameAndExtra.data() + nameSize, nameAndExtra.size() - nameSize,
                                          {&size, &compressedSize}, &zip64) &&
                             zip64;
    auto agrees = [&](uint64_t local, bool missing, uint64_t listed) {
      return (!missing && local == listed) || (descriptor && (missing || local == 0));
    };
    const char* what = nullptr;
    if (nameSize != e.rawName.size() || (nameSize && std::memcmp(e.rawName.data(), nameAndExtra.data(), nameSize)))
      what = "name";
    else if (Le16(header + 8) != e.method)
      what = "compression method";
    else if (!agrees(Le32(header + 14), false, e.crc))
      what = "CRC";
    else if (!agrees(size, sizeMarked && !figuresRead, e.size) ||
             !agrees(compressedSize, compressedSizeMarked && !figuresRead, e.compressedSize))
      what = "sizes";
    if (!what) return true;
    std::string name;
    if (!DecodeName(e, &name)) name = "an entry";
    return Fail("the local header of " + name + " disagrees with the central directory on its " + what);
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

namespace {

// The characters of CP437's upper half, 0x80 to 0xFF; the lower half is ASCII.
constexpr char16_t kCp437Upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string Cp437ToUtf8(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    char16_t u = kCp437Upper[c - 0x80];
    if (u < 0x800) {
      out.push_back(static_cast<char>(0xC0 | u >> 6));
    } else {
      out.push_back(static_cast<char>(0xE0 | u >> 12));
      out.push_back(static_cast<char>(0x80 | (u >> 6 & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
  return out;
}

}  // namespace

bool IsUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned lead = *p++;
    if (lead < 0x80) continue;
    int more = lead >= 0xF5 ? -1 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : -1;
    if (more < 0 || end - p < more) return false;
    uint32_t code = lead & (0x3F >> more);
    for (int i = 0; i < more; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      code = code << 6 | (*p & 0x3F);
    }
    if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
  }
  return true;
}

bool DecodeName(const DirectoryEntry& entry, std::string* name) {
  const std::string& raw = entry.rawName;
  if (raw.find('\0') != std::string::npos) return false;
  if (entry.flags & kFlagUtf8Name) {
    if (!IsUtf8(raw)) return false;
    *name = raw;
  } else if ((entry.host == kHostUnix || entry.host == kHostOsX) && IsUtf8(raw)) {
    *name = raw;
  } else {
    *name = Cp437ToUtf8(raw);
  }
  return true;
}

bool ReadCentralDirectory(int fd, CentralDirectory* directory, std::string* error) {
  error->clear();
  *directory = CentralDirectory{};
  return DirectoryReader(fd, error).Read(directory);
}

std::string EndRecords(const CentralDirectory& d) {
  const uint64_t entries = d.entries.size();
  std::string out;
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
