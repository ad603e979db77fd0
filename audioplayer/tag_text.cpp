/*
 * Decodes tag field bytes into UTF-16. GuessTagEncoding reads the bytes as little-endian 16-bit
 * units and weighs their ranges and high bytes to choose ANSI, UTF-16, GB2312 or Big5.
 * DecodeTagText joins all fields into one buffer for a single guess, then converts each field with
 * the chosen converter; ConvertUtf8Fields skips the guess. Big5ToUtf16 indexes g_Big5Table
 * straight from a lead and trail byte, while Gb2312ToUtf16 binary-searches the sorted
 * g_Gb2312Codes and takes the matching g_Gb2312Values entry.
 */
#include "audioplayer/tag_text.h"

#include <cstring>

int GuessTagEncoding(const BYTE* b, DWORD n) {
  if (!b) return TAG_ENCODING_ANSI;
  // The mark is only looked at inside the bytes given.
  if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return TAG_ENCODING_UTF16;
  if (n <= 1) return TAG_ENCODING_ANSI;
  DWORD cjk = 0, doubleByte = 0, highCount = 0, highSum = 0;
  // Pairs are read as little-endian units; an odd last byte is never looked at, and a zero unit
  // ends the walk.
  for (DWORD i = 0; i + 1 < n; i += 2) {
    unsigned u = b[i] | b[i + 1] << 8;
    if (u == 0) break;
    // Units in the CJK ideograph block favour unmarked UTF-16; units in the double-byte range
    // favour GB2312 or Big5, e.g. D6 D0 gives 0xD0D6.
    if (u >= 0x4E00 && u <= 0x9FBF) {
      ++cjk;
    } else if (u >= 0xA140 && u <= 0xFEFE) {
      ++doubleByte;
    }
    // Only bytes at even offsets count, i.e. the first byte of each pair.
    if (b[i] >= 0x80) {
      highSum += b[i];
      ++highCount;
    }
  }
  if (highCount == 0) return TAG_ENCODING_ANSI;
  if (cjk > doubleByte) return TAG_ENCODING_UTF16;
  float mean = static_cast<float>(highSum) / static_cast<float>(highCount);
  // Worked: D6 D0 CE C4 has first bytes 214 and 206, mean 210, so GB2312; A4 A4 A4 E5 has mean
  // 164, so Big5; B8 41 has mean exactly 184, which is not above it, so Big5.
  return mean > 184.0f ? TAG_ENCODING_GB2312 : TAG_ENCODING_BIG5;
}

namespace {

void AnsiField(const BYTE* bytes, DWORD length, WCHAR* d) {
  MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, reinterpret_cast<LPCSTR>(bytes), static_cast<int>(length), d,
                      static_cast<int>(TAG_TEXT_UNITS - 1));
}

}  // namespace

BOOL DecodeTagText(const BYTE* slots, int count, const DWORD* lengths, WCHAR* const* destinations) {
  // Zero after the data ends the guess's unit walk.
  BYTE work[2551];
  std::memset(work, 0, sizeof work);
  DWORD total = 0;
  for (int i = 0; i < count; ++i) {
    // A field is capped at 255 bytes; one that would pass 2550 bytes in all is left out of the
    // guess but still converted below.
    DWORD len = lengths[i] < TAG_RAW_SLOT ? lengths[i] : TAG_RAW_SLOT - 1;
    if (len == 0 || total + len > sizeof work - 1) continue;
    std::memcpy(work + total, slots + i * TAG_RAW_SLOT, len);
    total += len;
  }
  if (total == 0) return FALSE;
  int encoding = GuessTagEncoding(work, total);
  for (int i = 0; i < count; ++i) {
    DWORD len = lengths[i] < TAG_RAW_SLOT ? lengths[i] : TAG_RAW_SLOT - 1;
    if (len == 0) continue;
    const BYTE* raw = slots + i * TAG_RAW_SLOT;
    WCHAR* d = destinations[i];
    switch (encoding) {
      case TAG_ENCODING_GB2312:
        Gb2312ToUtf16(raw, len, d);
        break;
      case TAG_ENCODING_BIG5:
        Big5ToUtf16(raw, len, d);
        break;
      case TAG_ENCODING_UTF16:
        // len + 2 bytes are zeroed so the copied units end with a terminator.
        std::memset(d, 0, len + 2);
        if (len >= 2 && raw[0] == 0xFF && raw[1] == 0xFE) {
          // The bytes after the mark are little-endian units already.
          std::memcpy(d, raw + 2, len - 2);
        } else {
          AnsiField(raw, len, d);
          d[len] = 0;
        }
        break;
      default:
        // The whole destination is zeroed and AnsiField writes at most 255 units, so the last unit
        // stays a terminator.
        std::memset(d, 0, TAG_TEXT_UNITS * sizeof(WCHAR));
        AnsiField(raw, len, d);
        break;
    }
  }
  return TRUE;
}

BOOL ConvertUtf8Fields(const BYTE* slots, int count, const DWORD* lengths, WCHAR* const* destinations) {
  for (int i = 0; i < count; ++i) {
    if (lengths[i] == 0) continue;
    const BYTE* raw = slots + i * TAG_RAW_SLOT;
    const void* nul = std::memchr(raw, 0, TAG_RAW_SLOT);
    // The slot's own NUL, not lengths[i], bounds the text; with no NUL all 255 usable bytes are
    // taken.
    DWORD len = nul ? static_cast<DWORD>(static_cast<const BYTE*>(nul) - raw) : TAG_RAW_SLOT - 1;
    Utf8ToUtf16(raw, destinations[i], len);
  }
  return TRUE;
}

int Utf8ToUtf16(const BYTE* s, WCHAR* d, DWORD n) {
  if (!s) return 0;
  // The walk never goes past `n` bytes when a length is given.
  auto within = [n](DWORD i) { return n == 0 || i < n; };
  auto cont = [&](DWORD i) { return within(i) && (s[i] & 0xC0) == 0x80; };
  int count = 0;
  DWORD i = 0;
  // First pass: counts characters up to a NUL, the length, or the first malformed or 4-byte form,
  // e.g. "ab" then E4 B8 at the end stops at 2.
  while (within(i) && s[i] != 0) {
    BYTE c = s[i];
    if (c < 0x80) {
      i += 1;
    } else if ((c & 0xE0) == 0xC0 && cont(i + 1)) {
      i += 2;
    } else if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
      i += 3;
    } else {
      break;
    }
    ++count;
  }
  // With length 0 only the count is returned; a slot starting with NUL therefore leaves its
  // destination untouched.
  if (!d || n == 0) return count;
  int todo = static_cast<DWORD>(count) < n ? count : static_cast<int>(n);
  i = 0;
  for (int k = 0; k < todo; ++k) {
    BYTE c = s[i];
    if (c < 0x80) {
      d[k] = c;
      i += 1;
    } else if ((c & 0xE0) == 0xC0) {
      d[k] = static_cast<WCHAR>((c & 0x1F) << 6 | (s[i + 1] & 0x3F));
      i += 2;
    } else {
      // Truncation to 16 bits drops the lead's marker bits, e.g. E4 B8 AD gives 0x4E2D.
      d[k] = static_cast<WCHAR>(c << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F));
      i += 3;
    }
  }
  d[todo] = 0;
  return todo;
}

BOOL IsBig5LeadByte(BYTE b) { return b >= 0xA1 && b <= 0xF9; }

BOOL Big5ToUtf16(const BYTE* b, DWORD n, WCHAR* d) {
  DWORD p = 0, out = 0;
  while (p < n) {
    BYTE c = b[p];
    if (!IsBig5LeadByte(c) || p + 1 >= n) {
      // A lead byte without its trail inside the field stands for itself.
      d[out++] = c;
      p += 1;
      continue;
    }
    BYTE t = b[p + 1];
    p += 2;
    unsigned code = c << 8 | t;
    WCHAR value = 0;
    if ((t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE)) {
      // 157 positions per lead: 63 trails 0x40–0x7E, then 94 trails 0xA1–0xFE. A1 40 gives 0, A1
      // A1 gives 63, A4 A4 gives 537, and F9 D6 gives 13932, just past the table.
      unsigned index = t <= 0x7E ? c * 157u + t - 25341u : c * 157u + t - 25375u;
      if (index < BIG5_TABLE_SIZE) value = g_Big5Table[index];
    }
    d[out++] = value ? value : static_cast<WCHAR>(code);
  }
  d[out] = 0;
  return TRUE;
}

int FindCodeInTable(WORD code) {
  // Codes outside the first and last entries return -1 with no search; the search needs
  // g_Gb2312Codes in ascending order.
  if (code < g_Gb2312Codes[0] || code > g_Gb2312Codes[GB2312_TABLE_SIZE - 1]) return -1;
  int low = 0, high = GB2312_TABLE_SIZE - 1;
  while (low <= high) {
    int middle = (low + high) / 2;
    if (g_Gb2312Codes[middle] == code) return middle;
    if (code < g_Gb2312Codes[middle]) {
      high = middle - 1;
    } else {
      low = middle + 1;
    }
  }
  return -1;
}

WORD Gb2312LookupCode(WORD code) {
  int index = FindCodeInTable(code);
  // An unfound code stands for itself, e.g. 0xA1A1 yields 0xA1A1.
  return index < 0 ? code : g_Gb2312Values[index];
}

int Gb2312CharCount(const BYTE* b, DWORD n) {
  int count = 0;
  // Steps 2 bytes for any byte of 0x80 or more, so a lead at the end still counts as one
  // character.
  for (DWORD p = 0; p < n && b[p] != 0; p += b[p] < 0x80 ? 1 : 2) ++count;
  return count;
}

BOOL Gb2312ToUtf16(const BYTE* b, DWORD n, WCHAR* d) {
  int chars = Gb2312CharCount(b, n);
  DWORD p = 0;
  for (int k = 0; k < chars; ++k) {
    BYTE c = b[p];
    if (c < 0x80) {
      d[k] = c;
      p += 1;
    } else if (p + 1 < n) {
      d[k] = Gb2312LookupCode(static_cast<WORD>(c << 8 | b[p + 1]));
      p += 2;
    } else {
      // A lead byte that ends the field stands for itself.
      d[k] = c;
      p += 1;
    }
  }
  d[chars] = 0;
  return TRUE;
}

BOOL AnsiToUtf16(const BYTE* bytes, DWORD count, WCHAR* destination, DWORD capacity) {
  if (!bytes || !destination) return FALSE;
  // An empty input succeeds without writing anything, not even a terminator.
  if (count == 0) return TRUE;
  return MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, reinterpret_cast<LPCSTR>(bytes), static_cast<int>(count),
                             destination, static_cast<int>(capacity)) != 0
             ? TRUE
             : FALSE;
}
