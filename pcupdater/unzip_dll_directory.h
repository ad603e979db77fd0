// The archive's own account of its entries, read from its central directory before a pass
// touches any entry: where each entry lies and how much it claims to unpack to. A pass
// believes nothing else about the archive's structure: libarchive is shown the directory
// through end records written from this account (EndRecords), so both read the same one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace unzdll {

struct DirectoryEntry {
  uint64_t headerOffset = 0;  // of its local header, from the archive's start
  uint64_t compressedSize = 0;
  uint64_t size = 0;  // unpacked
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
// overlapping kind of zip bomb) or running past the directory is damage. False with the
// reason in `error` when the archive has no sound directory.
bool ReadCentralDirectory(int fd, CentralDirectory* directory, std::string* error);

// The end-of-directory records that state `directory` plainly (the zip64 ones only where the
// plain record cannot hold a value), to follow the directory in the view given to libarchive.
std::string EndRecords(const CentralDirectory& directory);

}  // namespace unzdll
