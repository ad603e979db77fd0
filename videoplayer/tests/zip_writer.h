// Builds ZIP archives in memory for tests and fuzz seeds: stored and deflated members,
// names with "/", and the damaged shapes a skin package may arrive in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <zlib.h>

namespace zipfx {

constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr uint32_t kCentralSignature = 0x02014B50;

struct Member {
  std::string name;
  std::string data;            // the member's real bytes
  uint16_t method = 0;         // 0 stored, 8 deflated (through zlib); others store the bytes as they are
  bool dataDescriptor = false;  // sizes only after the data, as streaming writers do (local sizes 0)
  std::optional<uint32_t> declaredSize;  // uncompressed size written in both headers instead of the real one
  uint32_t missingBytes = 0;   // the headers claim this many more bytes than the file holds (a cut member)
  uint32_t localSignature = kLocalSignature;
  uint32_t centralSignature = kCentralSignature;
};

inline Member Stored(std::string name, std::string data) {
  Member m;
  m.name = std::move(name);
  m.data = std::move(data);
  return m;
}
inline Member Deflated(std::string name, std::string data) {
  Member m = Stored(std::move(name), std::move(data));
  m.method = 8;
  return m;
}

struct Archive {
  std::vector<Member> members;
  std::string comment;              // archive comment after the end record
  int64_t directorySizeDelta = 0;   // added to the directory size in the end record
  std::optional<uint16_t> declaredCount;  // entry count in the end record instead of the real one
};

namespace detail {

inline void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8 & 0xFF));
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// Raw deflate (no zlib header), as ZIP members hold it.
inline std::string RawDeflate(const std::string& data) {
  z_stream s{};
  deflateInit2(&s, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&s, data.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = reinterpret_cast<Bytef*>(&out[0]);
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

struct Sizes {
  uint32_t crc, compressed, size;
};

// Header fields from version needed to the name and extra lengths, shared by both headers.
inline void PutCommonFields(std::string& out, const Member& m, const Sizes& s, bool local) {
  Put16(out, 20);                             // version needed
  Put16(out, m.dataDescriptor ? 0x0008 : 0);  // flags
  Put16(out, m.method);
  Put32(out, 0x5A210000);                     // time and date
  const bool hidden = local && m.dataDescriptor;
  Put32(out, hidden ? 0 : s.crc);
  Put32(out, hidden ? 0 : s.compressed);
  Put32(out, hidden ? 0 : s.size);
  Put16(out, static_cast<uint32_t>(m.name.size()));
  Put16(out, 0);                              // extra field length
}

}  // namespace detail

inline std::string Build(const Archive& a) {
  using namespace detail;
  std::string out, directory;
  for (const Member& m : a.members) {
    const std::string payload = m.method == 8 ? RawDeflate(m.data) : m.data;
    Sizes s{static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), static_cast<uInt>(m.data.size()))),
            static_cast<uint32_t>(payload.size()) + m.missingBytes, static_cast<uint32_t>(m.data.size())};
    if (m.method != 8) s.size += m.missingBytes;
    if (m.declaredSize) s.size = *m.declaredSize;
    if (m.declaredSize && m.method != 8) s.compressed = *m.declaredSize;
    const uint32_t localAt = static_cast<uint32_t>(out.size());

    Put32(out, m.localSignature);
    PutCommonFields(out, m, s, true);
    out += m.name + payload;
    if (m.dataDescriptor) {
      Put32(out, 0x08074B50);
      Put32(out, s.crc);
      Put32(out, s.compressed);
      Put32(out, s.size);
    }

    Put32(directory, m.centralSignature);
    Put16(directory, 20);  // version made by
    PutCommonFields(directory, m, s, false);
    Put16(directory, 0);   // comment length
    Put16(directory, 0);   // disk
    Put16(directory, 0);   // internal attributes
    Put32(directory, 0);   // external attributes
    Put32(directory, localAt);
    directory += m.name;
  }
  const uint32_t directoryAt = static_cast<uint32_t>(out.size());
  out += directory;
  const uint16_t count = a.declaredCount ? *a.declaredCount : static_cast<uint16_t>(a.members.size());
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, count);
  Put16(out, count);
  Put32(out, static_cast<uint32_t>(static_cast<int64_t>(directory.size()) + a.directorySizeDelta));
  Put32(out, directoryAt);
  Put16(out, static_cast<uint32_t>(a.comment.size()));
  out += a.comment;
  return out;
}

inline std::string Build(std::vector<Member> members) {
  Archive a;
  a.members = std::move(members);
  return Build(a);
}

}  // namespace zipfx
