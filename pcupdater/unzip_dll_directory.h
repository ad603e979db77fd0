// The archive's own account of its entries, read from its central directory before a pass
// touches any entry: where each entry lies, its name, method, CRC and sizes. A pass believes
// nothing else about the archive's structure: libarchive is shown the directory through end
// records written from this account (EndRecords), so both read the same one, and an entry's
// local header must say what the directory says, or the archive is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace unzdll {

// General-purpose flag bits.
enum : uint16_t {
  kFlagEncrypted = 1 << 0,
  kFlagDataDescriptor = 1 << 3,  // the local header may leave CRC and sizes 0: they follow the data
  kFlagUtf8Name = 1 << 11,
};

// Hosts of "version made by" (its high byte) that tell how an unflagged name is read.
enum : uint8_t { kHostMsDos = 0, kHostUnix = 3, kHostOsX = 19 };

struct DirectoryEntry {
  uint64_t headerOffset = 0;  // of its local header, from the archive's start
  uint64_t dataOffset = 0;    // of its data, past the local header (ReadCentralDirectory)
  uint64_t compressedSize = 0;
  uint64_t size = 0;  // unpacked
  uint32_t crc = 0;
  uint16_t method = 0;
  uint16_t flags = 0;
  uint8_t host = kHostMsDos;
  std::string rawName;  // the name's bytes as stored
};

struct CentralDirectory {
  uint64_t start = 0;   // the archive's first byte in the file: bytes before it are a prefix
  uint64_t offset = 0;  // of the directory, from the archive's start
  uint64_t size = 0;    // of the directory
  std::vector<DirectoryEntry> entries;  // in the order they lie in the archive, as libarchive gives them

  uint64_t End() const { return offset + size; }
  uint64_t UnpackedSize() const;
};

// Reads the directory of the archive open as `fd` and checks that its entries lie one after
// another between the archive's start and the directory: an entry overlapping another (the
// overlapping kind of zip bomb) or running past the directory is damage, and so is a local
// header that disagrees with the directory on the name, method, CRC or sizes (readers that
// follow local headers would unpack another file than the directory lists). A zip64 end
// record counts only right before its locator and where the locator places it, and stands
// for the plain end record only where that leaves a figure to it (0xFFFF, 0xFFFFFFFF) or
// repeats its figures. False with the reason in `error` when the archive has no sound
// directory.
bool ReadCentralDirectory(int fd, CentralDirectory* directory, std::string* error);

// The entry's name in UTF-8: as UTF-8 when flagged so; unflagged names from Unix and macOS
// hosts as UTF-8 too when their bytes are valid UTF-8 (archivers there write the system's
// UTF-8 names without the flag), everything else as CP437, the DOS code page the format
// names. False when a name flagged UTF-8 is no valid UTF-8, or any name holds a NUL.
bool DecodeName(const DirectoryEntry& entry, std::string* name);

// Well-formed UTF-8: no stray continuation byte, overlong form, surrogate or value past
// U+10FFFF.
bool IsUtf8(const std::string& text);

// The end-of-directory records that state `directory` plainly, to follow the directory in the
// view given to libarchive: always a zip64 record and its locator before the plain record
// (which holds what fits), since libarchive takes whatever bytes stand before the plain
// record in a locator's place for one, and the directory's last bytes (an entry's comment)
// may look like one.
std::string EndRecords(const CentralDirectory& directory);

}  // namespace unzdll
