/*
 * Reads a ZIP archive by loading its central directory once, from just before a 22-byte end record
 * that must end the file, and keeping a pointer to each entry header inside that buffer. Names are
 * rewritten in place from '/' to '\\', so lookups compare backslash names while ignoring case.
 * Extraction rereads the member's local header and checks that its size agrees with the directory
 * and that its data lies inside the file. It then copies stored data, or inflates raw deflate
 * data, straight into the caller's buffer. A failed Open leaves the count at zero, so the lookups
 * then find nothing.
 */
#include "zip_package.h"

#include <strings.h>
#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <new>

#include <zlib.h>

#include "win32.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kEndRecordSize = 22;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kLocalHeaderSize = 30;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// Deflate cannot expand data by more than this factor; a member that claims more is
// lying about its size, and its buffer would be out of proportion to the archive.
constexpr uint64_t kMaxDeflateRatio = 1032;
// The largest value an int can hold, so GetUncompressedSize never returns a negative size for a
// real member.
constexpr uint64_t kMaxMemberSize = 0x7FFFFFFF;

// ZIP fields are little-endian.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Central directory header fields.
uint32_t CentralCompressedSize(const uint8_t* e) { return Le32(e + 20); }
uint32_t CentralSize(const uint8_t* e) { return Le32(e + 24); }
uint16_t CentralNameLength(const uint8_t* e) { return Le16(e + 28); }
uint32_t CentralLocalOffset(const uint8_t* e) { return Le32(e + 42); }
char* CentralName(const uint8_t* e) { return reinterpret_cast<char*>(const_cast<uint8_t*>(e) + kCentralHeaderSize); }
size_t CentralEntryLength(const uint8_t* e) {
  // A central entry is its fixed header followed by the name, the extra field and the comment,
  // whose lengths sit at offsets 28, 30 and 32.
  return kCentralHeaderSize + Le16(e + 28) + Le16(e + 30) + Le16(e + 32);
}

std::FILE* OpenAnsiPath(const char* path) {
  WCHAR wide[MAX_PATH] = {};
  // A path too long for MAX_PATH wide characters fails the conversion, and with it the open.
  if (!MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH)) return nullptr;
  return plat::DeviceFopen(wide, u"rb");
}

}  // namespace

struct CZipPackageReader::LocalMember {
  uint16_t method = 0;
  uint32_t compressedSize = 0;
  uint32_t size = 0;
  uint64_t dataOffset = 0;
};

CZipPackageReader::~CZipPackageReader() { Close(); }

void CZipPackageReader::Close() {
  if (m_pFile) std::fclose(m_pFile);
  m_pFile = nullptr;
  m_nFileSize = 0;
  m_directory.clear();
  m_directory.shrink_to_fit();
  m_entries.clear();
  m_entries.shrink_to_fit();
  m_nEntryCount = 0;
}

int CZipPackageReader::Open(const char* path) {
  Close();
  if (!path) return 1;
  m_pFile = OpenAnsiPath(path);
  if (!m_pFile) return 1;
  bool ok = false;
  // The directory and index are sized from values the file declares, so an allocation failure
  // becomes an ordinary open failure.
  try {
    ok = ReadDirectory() && IndexEntries();
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    Close();
    return 1;
  }
  return 0;
}

bool CZipPackageReader::ReadDirectory() {
  if (fseeko(m_pFile, 0, SEEK_END) != 0) return false;
  off_t end = ftello(m_pFile);
  if (end < static_cast<off_t>(kEndRecordSize)) return false;
  m_nFileSize = static_cast<uint64_t>(end);
  const uint64_t endRecordAt = m_nFileSize - kEndRecordSize;
  uint8_t record[kEndRecordSize];
  if (!ReadAt(endRecordAt, record, sizeof record) || Le32(record) != kEndSignature) return false;
  m_nEntryCount = Le16(record + 8);
  const uint32_t directorySize = Le32(record + 12);
  // The directory lies before the end record; checked before anything is allocated.
  if (directorySize > endRecordAt) return false;
  // Each entry takes at least 46 bytes, so a count the directory cannot hold is refused before the
  // index is reserved. Example: 0xFFFF entries would need 3014610 bytes.
  if (static_cast<uint64_t>(m_nEntryCount) * kCentralHeaderSize > directorySize) return false;
  m_directory.assign(directorySize, 0);
  // The directory is taken to end where the end record begins; the stored directory offset is not
  // read.
  return ReadAt(endRecordAt - directorySize, m_directory.data(), directorySize);
}

bool CZipPackageReader::IndexEntries() {
  m_entries.reserve(static_cast<size_t>(m_nEntryCount));
  size_t at = 0;
  for (int i = 0; i < m_nEntryCount; ++i) {
    // at never passes the directory size, so these subtractions cannot wrap.
    if (m_directory.size() - at < kCentralHeaderSize) return false;
    uint8_t* entry = m_directory.data() + at;
    if (Le32(entry) != kCentralSignature) return false;
    const size_t length = CentralEntryLength(entry);
    if (m_directory.size() - at < length) return false;
    char* name = CentralName(entry);
    // Rewrites the name inside m_directory itself, so every later lookup sees backslashes.
    std::replace(name, name + CentralNameLength(entry), '/', '\\');
    m_entries.push_back(entry);
    at += length;
  }
  return true;
}

int CZipPackageReader::GetUncompressedSize(int index) const {
  if (index < 0 || index >= m_nEntryCount) return -1;
  const uint8_t* entry = m_entries[static_cast<size_t>(index)];
  const uint64_t size = CentralSize(entry);
  const uint64_t compressed = CentralCompressedSize(entry);
  if (size > kMaxMemberSize || compressed > m_nFileSize) return -1;
  // Example: 300 compressed bytes allow at most 300 * 1032 + 64 = 309664 bytes of output.
  if (size > compressed * kMaxDeflateRatio + 64) return -1;
  return static_cast<int>(size);
}

int CZipPackageReader::FindEntry(const char* name) const {
  if (!name) return -1;
  const size_t length = std::strlen(name);
  for (int i = 0; i < m_nEntryCount; ++i) {
    const uint8_t* entry = m_entries[static_cast<size_t>(i)];
    if (CentralNameLength(entry) == length && strncasecmp(CentralName(entry), name, length) == 0) return i;
  }
  return -1;
}

bool CZipPackageReader::ReadAt(uint64_t offset, void* buffer, size_t size) {
  // The offset is checked first and the size is then compared with what remains, so neither test
  // can overflow.
  if (offset > m_nFileSize || size > m_nFileSize - offset) return false;
  if (fseeko(m_pFile, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
  return std::fread(buffer, 1, size, m_pFile) == size;
}

bool CZipPackageReader::ReadLocalHeader(int index, LocalMember* member) {
  const uint8_t* entry = m_entries[static_cast<size_t>(index)];
  const uint64_t headerAt = CentralLocalOffset(entry);
  uint8_t header[kLocalHeaderSize];
  if (!ReadAt(headerAt, header, sizeof header) || Le32(header) != kLocalSignature) return false;
  // A data descriptor leaves the local sizes zero, so it fails here as well.
  if (Le32(header + 22) != CentralSize(entry)) return false;
  member->method = Le16(header + 8);
  member->compressedSize = Le32(header + 18);
  member->size = Le32(header + 22);
  // Uses the local header's own name and extra lengths, since the data follows them.
  member->dataOffset = headerAt + kLocalHeaderSize + Le16(header + 26) + Le16(header + 28);
  // The member's data must lie inside the file.
  return member->dataOffset <= m_nFileSize && member->compressedSize <= m_nFileSize - member->dataOffset;
}

int CZipPackageReader::Extract(int index, void* buffer, size_t capacity) {
  if (!buffer || GetUncompressedSize(index) < 0) return 1;
  LocalMember member;
  // After ReadLocalHeader the local size equals the directory size, and it must fit the capacity
  // before anything is written.
  if (!ReadLocalHeader(index, &member) || member.size > capacity) return 1;
  switch (member.method) {
    case kStored:
      // Stored data must be exactly its declared size, so one read fills the output.
      if (member.compressedSize != member.size) return 1;
      return ReadAt(member.dataOffset, buffer, member.size) ? 0 : 1;
    case kDeflated:
      try {
        // The compressed bytes are read whole into a temporary buffer, whose size ReadLocalHeader
        // has bounded by the file size.
        std::vector<uint8_t> input(member.compressedSize, 0);
        if (!ReadAt(member.dataOffset, input.data(), input.size())) return 1;
        return Inflate(input, buffer, member.size) ? 0 : 1;
      } catch (const std::bad_alloc&) {
        return 1;
      }
    default:
      return 1;
  }
}

// Raw deflate data (no zlib header) in one call, straight into the caller's buffer. Only
// a complete stream that gives exactly the declared size counts.
bool CZipPackageReader::Inflate(const std::vector<uint8_t>& input, void* output, uint32_t size) {
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(input.data());
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = static_cast<Bytef*>(output);
  stream.avail_out = size;
  // Negative window bits select raw deflate, since ZIP members carry no zlib header.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return false;
  const int result = inflate(&stream, Z_FINISH);
  // Both fail: a stream that ends with less output than declared, and an output buffer that fills
  // before the stream ends.
  const bool complete = result == Z_STREAM_END && stream.total_out == size;
  // Called whatever the result, to free zlib's state.
  inflateEnd(&stream);
  return complete;
}
