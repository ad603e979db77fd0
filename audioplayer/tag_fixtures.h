// Byte builders for tag fixtures: small ID3, MP4 and ASF files written byte by byte, so
// that a test shows the exact bytes it feeds a reader. Shared by the tests and by the
// fuzzers' seed writer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace tagfx {

using Bytes = std::string;

// Most significant byte first, e.g. 0x00000108 becomes 00 00 01 08.
inline Bytes Be32(uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}
// The low three bytes of the big-endian form, as ID3 version 2 frame sizes use.
inline Bytes Be24(uint32_t n) { return Be32(n).substr(1); }
// Seven bits per byte with the top bit clear, e.g. 200 becomes 00 00 01 48.
inline Bytes SyncSafe(uint32_t n) {
  return {static_cast<char>((n >> 21) & 0x7F), static_cast<char>((n >> 14) & 0x7F), static_cast<char>((n >> 7) & 0x7F),
          static_cast<char>(n & 0x7F)};
}
// Least significant byte first; Le32 and Le64 stack two halves of the next smaller width.
inline Bytes Le16(uint32_t n) { return {static_cast<char>(n), static_cast<char>(n >> 8)}; }
inline Bytes Le32(uint32_t n) { return Le16(n & 0xFFFF) + Le16(n >> 16); }
inline Bytes Le64(uint64_t n) { return Le32(static_cast<uint32_t>(n)) + Le32(static_cast<uint32_t>(n >> 32)); }
inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out += p;
  return out;
}
// The terminator is two zero bytes, one full UTF-16 unit.
inline Bytes Utf16Le(const std::u16string& s, bool terminator = true) {
  Bytes out;
  for (char16_t c : s) out += Le16(c);
  return terminator ? out + Bytes(2, '\0') : out;
}
// Each unit's low two bytes of its big-endian 32-bit form, i.e. two bytes with the high byte
// first.
inline Bytes Utf16Be(const std::u16string& s) {
  Bytes out;
  for (char16_t c : s) out += Be32(c).substr(2);
  return out;
}
inline Bytes Filler(size_t n, char c = 'x') { return Bytes(n, c); }

// ---- ID3 -------------------------------------------------------------------------------
// A frame of version 2 (3-letter id), 3 (plain size) or 4 (sync-safe size).
inline Bytes Id3Frame(int version, const Bytes& id, const Bytes& data) {
  // Version 2: a 3-letter id and a 24-bit size, with no flag bytes.
  if (version == 2) return id + Be24(static_cast<uint32_t>(data.size())) + data;
  uint32_t n = static_cast<uint32_t>(data.size());
  // Versions 3 and 4 differ only in how the size is coded; two zero flag bytes follow it.
  return id + (version == 4 ? SyncSafe(n) : Be32(n)) + Bytes(2, '\0') + data;
}
inline Bytes Id3Tag(int version, const Bytes& frames, size_t padding = 16) {
  Bytes body = frames + Bytes(padding, '\0');
  // After "ID3" come the version byte, two zero bytes, and the sync-safe size of the frames plus
  // padding, excluding the 10-byte header.
  return Bytes("ID3") + static_cast<char>(version) + Bytes(2, '\0') + SyncSafe(static_cast<uint32_t>(body.size())) +
         body;
}
// Text frame data: encoding byte, then the text as given.
inline Bytes Id3Text(int encoding, const Bytes& text) { return static_cast<char>(encoding) + text; }
inline Bytes Latin(const Bytes& text) { return Id3Text(0, text); }
// Encoding 1 with a little-endian byte order mark and no terminator of its own.
inline Bytes Utf16LeBom(const std::u16string& s) { return Id3Text(1, "\xFF\xFE" + Utf16Le(s, false)); }
inline Bytes Apic(const Bytes& mime, const Bytes& description, const Bytes& picture, int encoding = 0) {
  // Encodings 1 and 2 end the description with a two-byte zero, the others with one byte.
  Bytes terminator = encoding == 1 || encoding == 2 ? Bytes(2, '\0') : Bytes(1, '\0');
  // Encoding byte, MIME type with its NUL, picture type 3, description, then the picture bytes.
  return static_cast<char>(encoding) + mime + Bytes(1, '\0') + Bytes(1, '\x03') + description + terminator + picture;
}
inline Bytes Pic(const Bytes& format, const Bytes& description, const Bytes& picture) {
  // The version 2 form: the format is written without a terminator, so it must be exactly 3
  // characters.
  return Bytes(1, '\0') + format + Bytes(1, '\x03') + description + Bytes(1, '\0') + picture;
}
inline Bytes Id3v1(const Bytes& title, const Bytes& artist, const Bytes& album, int genre) {
  // Each text field is cut or padded with zeros to 30 bytes.
  auto field = [](Bytes s) {
    s.resize(30, '\0');
    return s;
  };
  // 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes: title, artist, album, a zeroed 4-byte field, a
  // zeroed 30-byte field, and the genre byte.
  return Bytes("TAG") + field(title) + field(artist) + field(album) + Bytes(4, '\0') + Bytes(30, '\0') +
         static_cast<char>(genre);
}
// Stand-in audio: frame-sync bytes that no frame id matches.
inline Bytes Audio(size_t n = 64) { return Bytes(n, '\xFF'); }

// ---- MP4 -------------------------------------------------------------------------------
inline Bytes Atom(const Bytes& type, const Bytes& payload) {
  // The 32-bit size counts the 8 header bytes, so an empty payload gives a size of 8.
  return Be32(static_cast<uint32_t>(8 + payload.size())) + type + payload;
}
inline Bytes Item(const Bytes& name, uint32_t dataType, const Bytes& payload) {
  // The data atom holds a 32-bit type, 4 zero bytes, then the payload.
  return Atom(name, Atom("data", Be32(dataType) + Be32(0) + payload));
}
inline Bytes Ilst(const Bytes& items) { return Atom("ilst", items); }
inline Bytes Moov(const Bytes& ilst) {
  // The meta atom starts with 4 zero bytes before the item list.
  return Atom("moov", Atom("mvhd", Filler(12, '\0')) + Atom("udta", Atom("meta", Bytes(4, '\0') + ilst)));
}
inline Bytes M4a(const Bytes& moov, bool mdatFirst = false) {
  Bytes ftyp = Atom("ftyp", "M4A " + Be32(0));
  Bytes mdat = Atom("mdat", Audio(32));
  // mdatFirst places the audio ahead of the metadata, so readers must look past it.
  return mdatFirst ? ftyp + mdat + moov : ftyp + moov + mdat;
}

// ---- ASF -------------------------------------------------------------------------------
inline const Bytes kAsfHeader{"\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16};
inline const Bytes kAsfContent{"\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16};
inline const Bytes kAsfExtended{"\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16};
inline const Bytes kAsfExtension{"\xB5\x03\xBF\x5F\x2E\xA9\xCF\x11\x8E\xE3\x00\xC0\x0C\x20\x53\x65", 16};
inline const Bytes kAsfExtensionReserved{"\x11\xD2\xD3\xAB\xBA\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65", 16};
inline const Bytes kAsfMetadataLibrary{"\x94\x1C\x23\x44\x98\x94\xD1\x49\xA1\x41\x1D\x13\x4E\x45\x70\x54", 16};
inline const Bytes kAsfOther{"\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16};

// The 64-bit size counts the 16-byte GUID and the 8-byte size itself, hence 24 + payload.
inline Bytes AsfObject(const Bytes& guid, const Bytes& payload) { return guid + Le64(24 + payload.size()) + payload; }
// sizeDelta shifts the header size the Header Object states.
inline Bytes AsfFile(const Bytes& objects, int count, int64_t sizeDelta = 0) {
  // 30 = 16-byte GUID + 8-byte size + 4-byte object count + 2 more bytes; count is written as
  // given and need not match the objects.
  return kAsfHeader + Le64(static_cast<uint64_t>(30 + static_cast<int64_t>(objects.size()) + sizeDelta)) +
         Le32(static_cast<uint32_t>(count)) + "\x01\x02" + objects + Audio(64);
}
inline Bytes AsfContent(const std::u16string& title, const std::u16string& author) {
  // An empty string contributes length 0 and no bytes, not even a terminator.
  Bytes t = title.empty() ? Bytes() : Utf16Le(title), a = author.empty() ? Bytes() : Utf16Le(author);
  // Five 16-bit lengths, the last three 0, then only the title and author bytes.
  return AsfObject(kAsfContent, Le16(t.size()) + Le16(a.size()) + Le16(0) + Le16(0) + Le16(0) + t + a);
}
struct Descriptor {
  std::u16string name;
  int type;
  Bytes value;
};
inline Bytes AsfExtended(std::initializer_list<Descriptor> descriptors) {
  Bytes body = Le16(static_cast<uint32_t>(descriptors.size()));
  for (const Descriptor& d : descriptors) {
    Bytes name = Utf16Le(d.name);
    // Per descriptor: name length including terminator, name, 16-bit type, 16-bit value length,
    // value.
    body += Le16(name.size()) + name + Le16(d.type) + Le16(d.value.size()) + d.value;
  }
  return AsfObject(kAsfExtended, body);
}
inline Bytes AsfMetadataLibrary(std::initializer_list<Descriptor> records) {
  Bytes body = Le16(static_cast<uint32_t>(records.size()));
  for (const Descriptor& r : records) {
    Bytes name = Utf16Le(r.name);
    // Per record: two zero 16-bit fields, name length, type, a 32-bit value length, then name and
    // value.
    body += Le16(0) + Le16(0) + Le16(name.size()) + Le16(r.type) + Le32(r.value.size()) + name + r.value;
  }
  return AsfObject(kAsfMetadataLibrary, body);
}
inline Bytes AsfExtension(const Bytes& inner) {
  // Inside come a second GUID, the 16-bit field 6, and the 32-bit size of the inner objects.
  return AsfObject(kAsfExtension, kAsfExtensionReserved + Le16(6) + Le32(inner.size()) + inner);
}
inline Bytes WmPicture(const std::u16string& mime, const std::u16string& description, const Bytes& picture) {
  // Picture type 3, the 32-bit picture size, then terminated MIME and description before the
  // bytes.
  return Bytes(1, '\x03') + Le32(picture.size()) + Utf16Le(mime) + Utf16Le(description) + picture;
}
inline Bytes AsfText(const std::u16string& s) { return Utf16Le(s); }

}  // namespace tagfx
