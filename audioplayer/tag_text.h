// Tag text decoding: turns the bytes of MP3 and M4A tag fields, whose encoding the file
// often does not state, into UTF-16. One guess decides the encoding of all text fields
// of a file together; GB2312 and Big5 go through the device's own tables.
#pragma once

#include "win32.h"

enum TagEncoding {
  TAG_ENCODING_ANSI = 0,
  TAG_ENCODING_GB2312 = 1,
  TAG_ENCODING_BIG5 = 2,
  TAG_ENCODING_UTF16 = 3,
};

// A raw field set: `count` slots of TAG_RAW_SLOT bytes one after another, a byte count
// per slot (0: the field is absent) and a destination of TAG_TEXT_UNITS units per slot.
constexpr DWORD TAG_RAW_SLOT = 256;
constexpr DWORD TAG_TEXT_UNITS = 256;
constexpr int TAG_FIELD_COUNT = 4;  // title, artist, album, genre

constexpr unsigned BIG5_TABLE_SIZE = 13932;
constexpr unsigned GB2312_TABLE_SIZE = 7480;
extern const WORD g_Big5Table[BIG5_TABLE_SIZE];
extern const WORD g_Gb2312Codes[GB2312_TABLE_SIZE];
extern const WORD g_Gb2312Values[GB2312_TABLE_SIZE];

int GuessTagEncoding(const BYTE* bytes, DWORD count);

// One guess over all fields with bytes, then each of them rewritten by that encoding.
// FALSE when no field has bytes (nothing is written).
BOOL DecodeTagText(const BYTE* slots, int count, const DWORD* lengths, WCHAR* const* destinations);
// Each field with bytes rewritten from UTF-8 (up to its slot's first NUL). TRUE.
BOOL ConvertUtf8Fields(const BYTE* slots, int count, const DWORD* lengths, WCHAR* const* destinations);

// Characters of the valid UTF-8 prefix of `text` (1 to 3 byte forms; the prefix also
// ends at a NUL byte and at `length` bytes). With a destination and a length, that
// many characters are written followed by a NUL; the destination must hold one unit
// more than `length`. With length 0 the text must be NUL-terminated.
int Utf8ToUtf16(const BYTE* text, WCHAR* destination, DWORD length);
// Destination of count + 1 units. Unmapped pairs become their code as one unit.
BOOL Big5ToUtf16(const BYTE* bytes, DWORD count, WCHAR* destination);
BOOL Gb2312ToUtf16(const BYTE* bytes, DWORD count, WCHAR* destination);
BOOL IsBig5LeadByte(BYTE b);
int Gb2312CharCount(const BYTE* bytes, DWORD count);
WORD Gb2312LookupCode(WORD code);
int FindCodeInTable(WORD code);
// Through the system ANSI code page; writes no terminator of its own.
BOOL AnsiToUtf16(const BYTE* bytes, DWORD count, WCHAR* destination, DWORD capacity);
