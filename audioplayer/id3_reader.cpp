/*
 * Reads the title, artist, album, genre and the place of a cover picture from an MP3 file. Open
 * first looks for an ID3v2 header. If it finds one, it walks the frames one header after another
 * until a header can't be read or names an id outside that version's table. It sends the four text
 * frames to ReadTextFrame and the picture frame to ReadPictureFrame. Without the header it reads
 * the ID3v1 tag at the end of the file. Both paths keep the raw bytes of 8-bit texts in m_raw, and
 * FinalDecode passes them all to DecodeTagText once the whole tag is read, so the file-wide guess
 * sees every field together.
 */
#include "audioplayer/id3_reader.h"

#include <cstring>

namespace {

// Positions of the fields in the fields and flags arrays below and in m_raw and m_rawLength; the
// order must match those arrays.
enum Field { kTitle = 0, kArtist = 1, kAlbum = 2, kGenre = 3 };

// The v2.3 and v2.4 frame ids the walk accepts; a header whose first four bytes match none of them
// ends the walk, and the same test stops it at zero padding after the last frame.
const char g_Id3FrameIds[][5] = {
    "AENC", "APIC", "COMM", "COMR", "ENCR", "EQUA", "ETCO", "GEOB", "GRID", "IPLS", "LINK", "MCDI", "MLLT",
    "OWNE", "PRIV", "PCNT", "POPM", "POSS", "RBUF", "RVAD", "RVRB", "SYLT", "SYTC", "TALB", "TBPM", "TCOM",
    "TCON", "TCOP", "TDAT", "TDLY", "TENC", "TEXT", "TFLT", "TIME", "TIT1", "TIT2", "TIT3", "TKEY", "TLAN",
    "TLEN", "TMED", "TOAL", "TOFN", "TOLY", "TOPE", "TORY", "TOWN", "TPE1", "TPE2", "TPE3", "TPE4", "TPOS",
    "TPUB", "TRCK", "TRDA", "TRSN", "TRSO", "TSIZ", "TSRC", "TSSE", "TYER", "TDRC", "TXXX", "UFID", "USER",
    "USLT", "WCOM", "WCOP", "WOAF", "WOAR", "WOAS", "WORS", "WPAY", "WPUB", "WXXX", "NCON", "PRI ",
};
static_assert(sizeof g_Id3FrameIds / sizeof g_Id3FrameIds[0] == 77, "ID3v2.3 frame ids");

// The v2.2 ids, three letters each; ReadFrameHeaderV22 stores them with a trailing space so they
// fit the four-byte id.
const char g_Id3V22FrameIds[][4] = {
    "CRA", "PIC", "COM", "EQU", "ETC", "GEO", "IPL", "LNK", "MCI", "MLL", "CNT", "POP", "BUF", "RVA",
    "REV", "SLT", "STC", "TAL", "TBP", "TCM", "TCO", "TCR", "TDA", "TDY", "TEN", "TXT", "TFT", "TIM",
    "TT1", "TT2", "TT3", "TKE", "TLA", "TLE", "TMT", "TOT", "TOF", "TOL", "TOA", "TOR", "TP1", "TP2",
    "TP3", "TP4", "TPA", "TPB", "TRK", "TRD", "TRN", "TRO", "TSI", "TRC", "TSS", "TXX", "TYE", "UFI",
    "ULT", "WCM", "WCP", "WAF", "WAR", "WAS", "WRA", "WPY", "WPB", "WXX", "CRM", "CDM", "PRI", "CM1",
};
static_assert(sizeof g_Id3V22FrameIds / sizeof g_Id3V22FrameIds[0] == 70, "ID3v2.2 frame ids");

bool Is(const BYTE* id, const char* name, size_t n) { return std::memcmp(id, name, n) == 0; }

// Index after a text's terminator: one zero byte, or for UTF-16 (encodings 1 and 2)
// two zero bytes at an even distance from `from`. -1 when it is not inside `n`.
long SkipTerminated(const BYTE* p, long from, long n, BYTE encoding) {
  // Example: scanning from 5 over 41 00 00 00 as UTF-16 skips the pair at 5 and 6 and returns 9,
  // while the byte scan below would stop at 6 and return 7.
  if (encoding == 1 || encoding == 2) {
    for (long i = from; i + 1 < n; i += 2)
      if (p[i] == 0 && p[i + 1] == 0) return i + 2;
    return -1;
  }
  for (long i = from; i < n; ++i)
    if (p[i] == 0) return i + 1;
  return -1;
}

// Lowers only ASCII letters of a, so b must already be lower case; the length test comes first, so
// "jpeg" never matches "jpg".
bool EqualNoCase(const char* a, size_t n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

}  // namespace

// Swaps from both ends toward the middle; a count of 0 or 1 leaves the bytes unchanged.
void ReverseBytes(BYTE* bytes, int count) {
  for (int i = 0, j = count - 1; i < j; ++i, --j) {
    BYTE t = bytes[i];
    bytes[i] = bytes[j];
    bytes[j] = t;
  }
}

BOOL CId3TagReader::IsKnownFrameId(const BYTE* id) {
  for (const auto& known : g_Id3FrameIds)
    if (Is(id, known, 4)) return TRUE;
  return FALSE;
}

BOOL CId3TagReader::IsKnownFrameIdV22(const BYTE* id) {
  for (const auto& known : g_Id3V22FrameIds)
    if (Is(id, known, 3)) return TRUE;
  return FALSE;
}

CId3TagReader::TextKind CId3TagReader::ConvertId3Text(const BYTE* data, DWORD size, WCHAR* field) {
  // Zeroing the whole field first leaves every conversion below terminated, however much it
  // writes.
  std::memset(field, 0, TAG_TEXT_UNITS * sizeof(WCHAR));
  // An empty frame has no encoding byte and gives an empty field counted as 8-bit.
  if (size == 0) return kTextEightBit;
  BYTE encoding = data[0];
  const BYTE* text = data + 1;
  DWORD bytes = size - 1;
  bool bigEndian = false;
  // Encoding 1 with a mark: the mark is dropped and its byte order is used.
  if (encoding == 1 && bytes >= 2 && text[0] == 0xFF && text[1] == 0xFE) {
    text += 2;
    bytes -= 2;
  } else if (encoding == 1 && bytes >= 2 && text[0] == 0xFE && text[1] == 0xFF) {
    // Big-endian text is turned around unit by unit, whatever its characters.
    text += 2;
    bytes -= 2;
    bigEndian = true;
  } else if (encoding == 2) {
    bigEndian = true;
  } else if (encoding == 3) {
    // UTF-8 input is capped at 255 bytes, the room the field has beside its terminator.
    Utf8ToUtf16(text, field, bytes < TAG_TEXT_UNITS - 1 ? bytes : TAG_TEXT_UNITS - 1);
    return kTextUnicode;
  } else {
    // 8-bit text; also UTF-16 without a mark, which the file-wide guess then judges.
    return AnsiToUtf16(text, bytes, field, TAG_TEXT_UNITS - 1) ? kTextEightBit : kTextFailed;
  }
  // Example: big-endian bytes 00 C9 00 74 give the units 0x00C9 and 0x0074; halving drops an odd
  // trailing byte, and a zero unit stops the copy early.
  DWORD units = bytes / 2;
  if (units > TAG_TEXT_UNITS - 1) units = TAG_TEXT_UNITS - 1;
  for (DWORD u = 0; u < units; ++u) {
    WCHAR c = bigEndian ? static_cast<WCHAR>(text[2 * u] << 8 | text[2 * u + 1])
                        : static_cast<WCHAR>(text[2 * u] | text[2 * u + 1] << 8);
    if (c == 0) break;
    field[u] = c;
  }
  return kTextUnicode;
}

BOOL CId3TagReader::ReadFrameHeader(CTagFile& file, ULONGLONG pos, int version, FrameHeader* h) {
  BYTE b[10];
  // A position past 32 bits or a short read ends the walk the same way an unknown id does.
  if (pos > 0xFFFFFFFFull || file.ReadAt(static_cast<DWORD>(pos), b, 10) != 10 || !IsKnownFrameId(b)) return FALSE;
  std::memcpy(h->id, b, 4);
  // Example: the size bytes 00 00 02 2C give 2 << 7 | 0x2C = 300 in v2.4, while v2.3 reads the
  // same bytes as 556.
  if (version == 4) {
    // ID3v2.4 frame sizes are sync-safe: seven bits a byte.
    h->size = (b[4] & 0x7Fu) << 21 | (b[5] & 0x7Fu) << 14 | (b[6] & 0x7Fu) << 7 | (b[7] & 0x7Fu);
  } else {
    ReverseBytes(b + 4, 4);
    std::memcpy(&h->size, b + 4, 4);
  }
  return TRUE;
}

BOOL CId3TagReader::ReadFrameHeaderV22(CTagFile& file, ULONGLONG pos, FrameHeader* h) {
  BYTE b[6];
  if (pos > 0xFFFFFFFFull || file.ReadAt(static_cast<DWORD>(pos), b, 6) != 6 || !IsKnownFrameIdV22(b)) return FALSE;
  std::memcpy(h->id, b, 3);
  h->id[3] = ' ';
  // Three-byte big-endian size: the bytes 00 01 2C give 300.
  h->size = static_cast<DWORD>(b[3]) << 16 | static_cast<DWORD>(b[4]) << 8 | b[5];
  return TRUE;
}

void CId3TagReader::ReadTextFrame(CTagFile& file, ULONGLONG data, DWORD size, int field) {
  // Two spare zero bytes end a UTF-16 text that fills the buffer.
  BYTE buffer[TAG_RAW_SLOT + 2];
  std::memset(buffer, 0, sizeof buffer);
  // At most 255 bytes are read, encoding byte included, so a Latin title keeps 254 characters; the
  // walk still moves on by the full frame size.
  DWORD want = size > 255 ? 255 : size;
  DWORD got = data > 0xFFFFFFFFull ? 0 : file.ReadAt(static_cast<DWORD>(data), buffer, want);
  WCHAR* fields[] = {m_szTitle, m_szArtist, m_szAlbum, m_szGenre};
  BYTE* flags[] = {&m_bTitle, &m_bArtist, &m_bAlbum, &m_bGenre};
  TextKind kind = ConvertId3Text(buffer, got, fields[field]);
  *flags[field] = kind != kTextFailed;
  std::memset(m_raw[field], 0, TAG_RAW_SLOT);
  m_rawLength[field] = 0;
  // Only 8-bit texts keep their raw bytes, less the encoding byte, for FinalDecode; texts in a
  // declared encoding leave the slot empty.
  if (kind == kTextEightBit && got > 0) {
    std::memcpy(m_raw[field], buffer + 1, got - 1);
    m_rawLength[field] = got;
  }
  // A genre that ApplyGenreNumber rewrites counts as read, and its raw length is cleared so no raw
  // bytes stand for it; the tests show "(13)" becoming a name while "(17)Rock" and "(148)" stay as
  // written.
  if (field == kGenre && ApplyGenreNumber(m_szGenre)) {
    m_bGenre = 1;
    m_rawLength[kGenre] = 0;
  }
}

void CId3TagReader::ReadPictureFrame(CTagFile& file, ULONGLONG data, DWORD size, bool v22) {
  // Only the head of the frame is read: the picture bytes stay in the file.
  BYTE head[512];
  // A frame shorter than the buffer reads only its own bytes, so n bounds every scan below.
  DWORD want = size < sizeof head ? size : static_cast<DWORD>(sizeof head);
  long n = data > 0xFFFFFFFFull ? 0 : static_cast<long>(file.ReadAt(static_cast<DWORD>(data), head, want));
  DWORD type = TAG_PICTURE_NONE;
  long picture = -1;
  if (n >= 1) {
    BYTE encoding = head[0];
    long afterType = -1;
    if (v22) {
      // v2.2: the three-letter format starts at byte 1 and only its first letter is checked; byte
      // 4 is the picture type, and the description starts at 5.
      if (n >= 5) {
        BYTE letter = head[1];
        if (letter == 'J' || letter == 'j') type = TAG_PICTURE_JPEG;
        if (letter == 'P' || letter == 'p') type = TAG_PICTURE_PNG;
        afterType = 5;
      }
    } else {
      // Example: "image/png" and its zero put the zero at 10, so mimeEnd is 11, mimeLen 9 and the
      // subtype "png"; afterType 12 skips the picture-type byte at 11, which mimeEnd < n
      // guarantees is there.
      long mimeEnd = SkipTerminated(head, 1, n, 0);
      if (mimeEnd > 0 && mimeEnd < n) {
        const char* mime = reinterpret_cast<const char*>(head + 1);
        size_t mimeLen = static_cast<size_t>(mimeEnd - 2);
        const char* slash = static_cast<const char*>(std::memchr(mime, '/', mimeLen));
        // A MIME type without a slash is compared whole.
        const char* subtype = slash ? slash + 1 : mime;
        size_t subLen = mimeLen - static_cast<size_t>(subtype - mime);
        if (EqualNoCase(subtype, subLen, "jpeg") || EqualNoCase(subtype, subLen, "jpg")) type = TAG_PICTURE_JPEG;
        if (EqualNoCase(subtype, subLen, "png")) type = TAG_PICTURE_PNG;
        afterType = mimeEnd + 1;
      }
    }
    // The description ends by the frame's own encoding; picture becomes the offset of the image
    // bytes inside the frame data.
    if (afterType > 0) picture = SkipTerminated(head, afterType, n, encoding);
  }
  // If no image start was found, no type is offered; only jpeg and png are offered at all.
  if (picture < 0) type = TAG_PICTURE_NONE;
  SetPicture(type, static_cast<LONGLONG>(data) + picture, static_cast<LONGLONG>(size) - picture, file.Size());
}

void CId3TagReader::ReadId3v1(CTagFile& file) {
  BYTE tag[128];
  // A file under 128 bytes or without the marker leaves every field unset.
  if (file.Size() < 128 || file.ReadAt(file.Size() - 128, tag, 128) != 128 || !Is(tag, "TAG", 3)) return;
  WCHAR* fields[] = {m_szTitle, m_szArtist, m_szAlbum};
  BYTE* flags[] = {&m_bTitle, &m_bArtist, &m_bAlbum};
  for (int i = 0; i < 3; ++i) {
    BYTE text[31];
    // Title, artist and album are 30-byte slots at 3, 33 and 63; the extra zero byte keeps each
    // one terminated.
    std::memcpy(text, tag + 3 + 30 * i, 30);
    text[30] = 0;
    std::memset(fields[i], 0, TAG_TEXT_UNITS * sizeof(WCHAR));
    *flags[i] = AnsiToUtf16(text, 31, fields[i], TAG_TEXT_UNITS - 1) ? 1 : 0;
    std::memcpy(m_raw[i], text, 30);
    m_rawLength[i] = 30;
  }
  // Byte 127 is the genre number; the tests map 0 to Blues and 17 to Rock, and 255 leaves the
  // genre unset.
  if (tag[127] < GENRE_COUNT) {
    wcscpy(m_szGenre, g_GenreNames[tag[127]]);
    m_bGenre = 1;
  }
}

void CId3TagReader::FinalDecode() {
  WCHAR* fields[] = {m_szTitle, m_szArtist, m_szAlbum, m_szGenre};
  DecodeTagText(&m_raw[0][0], TAG_FIELD_COUNT, m_rawLength, fields);
}

BOOL CId3TagReader::Open(LPCWSTR path) {
  Reset();
  if (!OpenFile(path)) return FALSE;
  // The raw slots are cleared for each file, so neither tag path can pass on bytes left from an
  // earlier file.
  std::memset(m_raw, 0, sizeof m_raw);
  std::memset(m_rawLength, 0, sizeof m_rawLength);
  CTagFile file(m_hFile);

  BYTE magic[4];
  const DWORD got = file.ReadAt(0, magic, 4);
  // Fewer than three bytes or no ID3 marker sends the file down the ID3v1 path; an empty file
  // takes this path too.
  if (got < 3 || !Is(magic, "ID3", 3)) {
    ReadId3v1(file);
    FinalDecode();
    return TRUE;
  }
  if (got < 4) return FALSE;  // shorter than four bytes
  // The major version byte picks the layout: 2 means six-byte v2.2 headers, any other value
  // ten-byte headers, and only 4 uses sync-safe sizes.
  int version = magic[3];
  bool v22 = version == 2;
  // Frames start right after the 10-byte tag header; the tag's own size is never read, so the walk
  // ends only when a header fails.
  ULONGLONG pos = 10;
  FrameHeader h;
  while (v22 ? ReadFrameHeaderV22(file, pos, &h) : ReadFrameHeader(file, pos, version, &h)) {
    ULONGLONG data = pos + (v22 ? 6 : 10);
    if (v22 ? Is(h.id, "TT2", 3) : Is(h.id, "TIT2", 4)) {
      ReadTextFrame(file, data, h.size, kTitle);
    } else if (v22 ? Is(h.id, "TP1", 3) : Is(h.id, "TPE1", 4)) {
      ReadTextFrame(file, data, h.size, kArtist);
    } else if (v22 ? Is(h.id, "TAL", 3) : Is(h.id, "TALB", 4)) {
      ReadTextFrame(file, data, h.size, kAlbum);
    } else if (v22 ? Is(h.id, "TCO", 3) : Is(h.id, "TCON", 4)) {
      ReadTextFrame(file, data, h.size, kGenre);
    } else if (v22 ? Is(h.id, "PIC", 3) : Is(h.id, "APIC", 4)) {
      ReadPictureFrame(file, data, h.size, v22);
    }
    // Each frame is skipped by its stated size, however much of it was read; a later frame of the
    // same kind overwrites the earlier one.
    pos = data + h.size;
  }
  FinalDecode();
  return TRUE;
}
