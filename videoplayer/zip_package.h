// Reads a skin package: a ZIP archive holding a skin set's descriptions and bitmaps.
// The central directory is read once; members are found by their backslash names and
// extracted one at a time into a buffer of the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

class CZipPackageReader {
 public:
  CZipPackageReader() = default;
  ~CZipPackageReader();
  CZipPackageReader(const CZipPackageReader&) = delete;
  CZipPackageReader& operator=(const CZipPackageReader&) = delete;

  // Closes whatever was open, then opens and indexes the archive at `path` (a device
  // path in the ANSI code page). 0 on success, 1 on failure (the reader is then closed).
  // The end record must be the file's last 22 bytes, so an archive comment fails.
  int Open(const char* path);
  // Frees the directory and closes the file; safe on a closed reader.
  void Close();

  int GetEntryCount() const { return m_nEntryCount; }
  // The member's uncompressed size, or -1 when the index is out of range or the size
  // cannot be true (2 GB or more, or more than its compressed data can give).
  int GetUncompressedSize(int index) const;
  // The first entry whose name has the same length and equals `name` ignoring case
  // ("/" in stored names reads as "\"); -1 when none does.
  int FindEntry(const char* name) const;
  // Writes the member's bytes into `buffer`, which holds `capacity` bytes. 0 on
  // success; 1 when the member is damaged, unsupported or does not fit the buffer.
  int Extract(int index, void* buffer, size_t capacity);

 private:
  struct LocalMember;
  bool ReadDirectory();
  bool IndexEntries();
  bool ReadLocalHeader(int index, LocalMember* member);
  bool ReadAt(uint64_t offset, void* buffer, size_t size);
  static bool Inflate(const std::vector<uint8_t>& input, void* output, uint32_t size);

  std::FILE* m_pFile = nullptr;
  uint64_t m_nFileSize = 0;
  std::vector<uint8_t> m_directory;        // the central directory as read
  int m_nEntryCount = 0;
  std::vector<const uint8_t*> m_entries;   // each entry's header inside m_directory
};
