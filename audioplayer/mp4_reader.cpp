/*
 * Reads title, artist, album, genre and cover from an M4A file by walking its atoms. The file must
 * start with ftyp; the walk then goes through top-level siblings to moov, to udta, takes udta's
 * first child as meta, and finds ilst. ParseItem handles each item until one fails, runs out of
 * budget or is "free". Text fields are converted as ANSI during the walk, and their raw bytes are
 * passed to ConvertUtf8Fields afterwards. A missing or damaged structure still returns TRUE with
 * whatever was found.
 */
#include "audioplayer/mp4_reader.h"

#include <cstring>

namespace {

enum Field { kTitle = 0, kArtist = 1, kAlbum = 2, kGenre = 3 };

// Four bytes read most significant first, e.g. 00 00 01 00 gives 256.
DWORD BigEndian32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) << 24 | static_cast<DWORD>(p[1]) << 16 | static_cast<DWORD>(p[2]) << 8 | p[3];
}

// Item and atom names match as written or with a..z in capitals.
bool NameIs(const BYTE* name, const char* want) {
  // Mixed case matches neither way: "\xA9NAM" matches "\xA9nam" through capitals, "\xA9Nam" does
  // not. Non-letters such as 0xA9 compare unchanged.
  bool same = true, capitals = true;
  for (int i = 0; i < 4; ++i) {
    BYTE w = static_cast<BYTE>(want[i]);
    BYTE upper = w >= 'a' && w <= 'z' ? static_cast<BYTE>(w - 'a' + 'A') : w;
    same = same && name[i] == w;
    capitals = capitals && name[i] == upper;
  }
  return same || capitals;
}

bool TypeIs(const BYTE* type, const char* want) { return std::memcmp(type, want, 4) == 0; }

}  // namespace

BOOL CM4aTagReader::ReadAtom(CTagFile& file, ULONGLONG pos, Atom* atom) {
  BYTE b[8];
  // Positions beyond 32 bits fail because ReadAt takes a DWORD offset.
  if (pos > 0xFFFFFFFFull || file.ReadAt(static_cast<DWORD>(pos), b, 8) != 8) return FALSE;
  atom->size = BigEndian32(b);
  std::memcpy(atom->type, b + 4, 4);
  return TRUE;
}

BOOL CM4aTagReader::FindChild(CTagFile& file, ULONGLONG& pos, LONGLONG& budget, const char* want, Atom* found) {
  while (budget > 0) {
    // A size under 8 ends the walk; a size of 0 would otherwise leave pos unchanged and loop
    // forever.
    if (!ReadAtom(file, pos, found) || found->size < 8) return FALSE;
    if (TypeIs(found->type, want)) return TRUE;
    pos += found->size;
    // On success the budget is not reduced by the found child, so it still includes that child.
    budget -= found->size;
  }
  return FALSE;
}

BOOL CM4aTagReader::ParseItem(CTagFile& file, ULONGLONG& pos, LONGLONG& budget) {
  if (budget <= 0) return FALSE;
  BYTE head[24];
  if (pos > 0xFFFFFFFFull || file.ReadAt(static_cast<DWORD>(pos), head, 24) != 24) {
    budget = 0;
    return FALSE;
  }
  DWORD itemSize = BigEndian32(head);
  const BYTE* name = head + 4;
  // Header layout: item size at 0, item name at 4, inner data size at 8, type code at 16. The
  // payload is the inner size minus its 16-byte header, e.g. an inner size of 21 leaves 5 bytes.
  LONGLONG payload = static_cast<LONGLONG>(BigEndian32(head + 8)) - 16;
  DWORD dataType = BigEndian32(head + 16);
  // The item must fit the remaining budget and hold its 24 header bytes; otherwise budget 0 ends
  // the whole walk.
  if (itemSize > budget || itemSize < 24) {
    budget = 0;
    return FALSE;
  }
  ULONGLONG data = pos + 24;
  BOOL result = TRUE;
  if (NameIs(name, "covr")) {
    // Type codes 13, 14 and 0 map to JPEG, PNG and other; any other code gives NONE. SetPicture
    // receives the payload's offset and length plus the file size.
    DWORD type = dataType == 13 ? TAG_PICTURE_JPEG
                 : dataType == 14 ? TAG_PICTURE_PNG
                 : dataType == 0 ? TAG_PICTURE_OTHER
                                 : TAG_PICTURE_NONE;
    SetPicture(type, static_cast<LONGLONG>(data), payload, file.Size());
  } else if (payload > 0) {
    BYTE bytes[TAG_RAW_SLOT];
    // Text is capped at 255 bytes, so a 280-byte title keeps its first 255.
    DWORD n = payload > 255 ? 255 : static_cast<DWORD>(payload);
    if (data <= 0xFFFFFFFFull && file.ReadAt(static_cast<DWORD>(data), bytes, n) == n) {
      bytes[n] = 0;
      int field = -1;
      if (NameIs(name, "\xA9nam")) field = kTitle;
      if (NameIs(name, "\xA9" "ART")) field = kArtist;
      if (NameIs(name, "\xA9" "alb")) field = kAlbum;
      if (NameIs(name, "\xA9gen")) field = kGenre;
      if (field >= 0) {
        WCHAR* fields[] = {m_szTitle, m_szArtist, m_szAlbum, m_szGenre};
        BYTE* flags[] = {&m_bTitle, &m_bArtist, &m_bAlbum, &m_bGenre};
        // The old text is cleared before conversion. The raw bytes are stored so ConvertUtf8Fields
        // can redo the field after the walk, and a later item with the same name overwrites both.
        std::memset(fields[field], 0, TAG_TEXT_UNITS * sizeof(WCHAR));
        AnsiToUtf16(bytes, n, fields[field], TAG_TEXT_UNITS - 1);
        *flags[field] = 1;
        std::memset(m_raw[field], 0, TAG_RAW_SLOT);
        std::memcpy(m_raw[field], bytes, n);
        m_rawLength[field] = n;
      } else if (NameIs(name, "gnre")) {
        m_bGenre = 0;
        if (n == 2) {
          // The genre number is 1-based in the second byte, so 0x12 gives index 17. A 0 byte wraps
          // to 255 through the BYTE cast.
          unsigned index = static_cast<BYTE>(bytes[1] - 1);
          if (index < GENRE_COUNT) {
            std::memset(m_szGenre, 0, sizeof m_szGenre);
            wcscpy(m_szGenre, g_GenreNames[index]);
            m_bGenre = 1;
          }
        }
      } else if (NameIs(name, "free")) {
        // A "free" item still advances pos, but returning FALSE ends the walk.
        result = FALSE;
      }
    }
  }
  // The item's own size moves to the next item, whatever the payload was.
  pos += itemSize;
  budget -= itemSize;
  return result;
}

BOOL CM4aTagReader::Open(LPCWSTR path) {
  Reset();
  std::memset(m_raw, 0, sizeof m_raw);
  std::memset(m_rawLength, 0, sizeof m_rawLength);
  if (!OpenFile(path)) return FALSE;
  CTagFile file(m_hFile);

  Atom atom;
  // A file not starting with a valid ftyp opens with no tags.
  if (!ReadAtom(file, 0, &atom) || !TypeIs(atom.type, "ftyp") || atom.size < 8) return TRUE;
  // Top-level atoms up to moov (the file's size bounds the walk).
  ULONGLONG pos = atom.size;
  // The file size bounds the top-level walk.
  LONGLONG budget = static_cast<LONGLONG>(file.Size()) - static_cast<LONGLONG>(pos);
  if (!FindChild(file, pos, budget, "moov", &atom)) return TRUE;

  // moov's children are searched within its size minus its 8-byte header.
  budget = static_cast<LONGLONG>(atom.size) - 8;
  pos += 8;
  if (!FindChild(file, pos, budget, "udta", &atom)) return TRUE;

  // udta must be larger than 16 bytes to hold its header and a meta header. Its first child is
  // checked directly, with no search.
  if (atom.size <= 16) return TRUE;
  pos += 8;
  if (!ReadAtom(file, pos, &atom) || !TypeIs(atom.type, "meta")) return TRUE;

  // meta carries 4 version/flag bytes after its 8-byte header, so 12 bytes are excluded.
  budget = static_cast<LONGLONG>(atom.size) - 12;
  BYTE versionFlags[4];
  // Besides a failed OpenFile, this short read is the only FALSE result.
  if (file.ReadAt(static_cast<DWORD>(pos + 8), versionFlags, 4) != 4) return FALSE;
  pos += 12;
  if (!FindChild(file, pos, budget, "ilst", &atom)) return TRUE;

  // The budget still counts ilst itself, so after its header the items are bounded by the rest of
  // meta, not by ilst's own size.
  budget -= 8;
  pos += 8;
  std::memset(m_raw, 0, sizeof m_raw);
  while (budget > 0 && ParseItem(file, pos, budget)) {
  }
  WCHAR* fields[] = {m_szTitle, m_szArtist, m_szAlbum, m_szGenre};
  ConvertUtf8Fields(&m_raw[0][0], TAG_FIELD_COUNT, m_rawLength, fields);
  return TRUE;
}
