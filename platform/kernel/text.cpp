// The C library's wide string functions for UTF-16 (char16_t) strings, with the
// Windows C library's behaviour where it differs from glibc's wchar_t ones.
#include "kernel/text.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

size_t wcslen(const WCHAR* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

WCHAR* wcscpy(WCHAR* dst, const WCHAR* src) {
  WCHAR* d = dst;
  // The assignment's value is the unit just copied, so the loop stops only after it has written
  // the terminator.
  while ((*d++ = *src++)) {
  }
  return dst;
}

WCHAR* wcsncpy(WCHAR* dst, const WCHAR* src, size_t n) {
  size_t i = 0;
  for (; i < n && src[i]; ++i) dst[i] = src[i];
  for (; i < n; ++i) dst[i] = 0;  // pads with zeros, as the C function does
  return dst;
}

WCHAR* wcscat(WCHAR* dst, const WCHAR* src) {
  wcscpy(dst + wcslen(dst), src);
  return dst;
}

WCHAR* wcsncat(WCHAR* dst, const WCHAR* src, size_t n) {
  WCHAR* d = dst + wcslen(dst);
  size_t i = 0;
  for (; i < n && src[i]; ++i) d[i] = src[i];
  // At most n units are appended after dst's end, and a terminator is always written, so up to n +
  // 1 units may be stored.
  d[i] = 0;
  return dst;
}

int wcscmp(const WCHAR* a, const WCHAR* b) {
  for (;; ++a, ++b) {
    // Units compare as unsigned char16_t values, so order is by code unit. A prefix sorts first
    // because its 0 is below the other string's unit.
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

int wcsncmp(const WCHAR* a, const WCHAR* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (!a[i]) return 0;
  }
  return 0;
}

// Simple one-to-one case mapping for the scripts the device shows: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic. Everything else maps to itself.
WCHAR towlower16(WCHAR c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c;
  // Latin-1 capitals 0xC0 to 0xDE lie 32 below their small forms. 0xD7 is left alone.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<WCHAR>(c + 32);
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return u'i';
    if (c == 0x178) return 0xFF;
    // In these two ranges the pairs start on an odd unit, so 0x139 gives 0x13A. Elsewhere in the
    // block an even unit maps to the odd unit after it, for example 0x100 gives 0x101.
    bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddPairs) return (c & 1) ? static_cast<WCHAR>(c + 1) : c;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? c : static_cast<WCHAR>(c + 1);
  }
  // Greek 0x391 to 0x3AB gains 32, except 0x3A2, which maps to itself.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<WCHAR>(c + 32);
  // The accented Greek capitals do not follow a fixed offset, so they are mapped one by one, and
  // the gaps in the range map to themselves.
  if (c >= 0x386 && c <= 0x38F) {
    switch (c) {
      case 0x386: return 0x3AC;
      case 0x388: return 0x3AD;
      case 0x389: return 0x3AE;
      case 0x38A: return 0x3AF;
      case 0x38C: return 0x3CC;
      case 0x38E: return 0x3CD;
      case 0x38F: return 0x3CE;
      default: return c;
    }
  }
  if (c >= 0x410 && c <= 0x42F) return static_cast<WCHAR>(c + 32);
  // Cyrillic 0x410 to 0x42F differs from its small letters by 32, and 0x400 to 0x40F by 80, so
  // 0x401 gives 0x451.
  if (c >= 0x400 && c <= 0x40F) return static_cast<WCHAR>(c + 80);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<WCHAR>(c + 32);  // full-width Latin
  return c;
}

// Mirrors towlower16 over the same ranges. 0xFF and 0x131 leave their blocks, going to 0x178 and
// 'I'.
WCHAR towupper16(WCHAR c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<WCHAR>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x131) return u'I';
    bool oddPairs = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddPairs) return (c & 1) ? c : static_cast<WCHAR>(c - 1);
    if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    return (c & 1) ? static_cast<WCHAR>(c - 1) : c;
  }
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return static_cast<WCHAR>(c - 32);
  switch (c) {
    case 0x3AC: return 0x386;
    case 0x3AD: return 0x388;
    case 0x3AE: return 0x389;
    case 0x3AF: return 0x38A;
    case 0x3CC: return 0x38C;
    case 0x3CD: return 0x38E;
    case 0x3CE: return 0x38F;
    default: break;
  }
  if (c >= 0x430 && c <= 0x44F) return static_cast<WCHAR>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<WCHAR>(c - 80);
  if (c >= 0xFF41 && c <= 0xFF5A) return static_cast<WCHAR>(c - 32);
  return c;
}

namespace {
// towlower16 for the common case of ASCII without the call; sorting long lists leans on it.
inline WCHAR Lower(WCHAR c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c;
  return towlower16(c);
}
}  // namespace

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
  for (;; ++a, ++b) {
    // Equal units skip the mapping, and only differing ones are lowered. "A_" therefore sorts
    // before "AB", because '_' (0x5F) is below 'b' (0x62).
    if (*a == *b) {
      if (!*a) return 0;
      continue;
    }
    WCHAR x = Lower(*a), y = Lower(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

int _wcsnicmp(const WCHAR* a, const WCHAR* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // Unlike _wcsicmp, this lowers every unit through towlower16 and stops after n units or at a
    // terminator both strings reach together.
    WCHAR x = towlower16(a[i]), y = towlower16(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
  return 0;
}

const WCHAR* wcschr(const WCHAR* s, WCHAR c) {
  for (;; ++s) {
    // The match test comes before the end test, so searching for 0 returns the terminator rather
    // than null. wcsrchr below works the same way.
    if (*s == c) return s;
    if (!*s) return nullptr;
  }
}
WCHAR* wcschr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcschr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsrchr(const WCHAR* s, WCHAR c) {
  const WCHAR* found = nullptr;
  for (;; ++s) {
    if (*s == c) found = s;
    if (!*s) return found;
  }
}
WCHAR* wcsrchr(WCHAR* s, WCHAR c) { return const_cast<WCHAR*>(wcsrchr(static_cast<const WCHAR*>(s), c)); }

const WCHAR* wcsstr(const WCHAR* s, const WCHAR* sub) {
  // An empty sub matches at s. Otherwise the first unit is checked before the full wcsncmp.
  if (!*sub) return s;
  size_t n = wcslen(sub);
  for (; *s; ++s)
    if (*s == *sub && wcsncmp(s, sub, n) == 0) return s;
  return nullptr;
}
WCHAR* wcsstr(WCHAR* s, const WCHAR* sub) { return const_cast<WCHAR*>(wcsstr(static_cast<const WCHAR*>(s), sub)); }

WCHAR* _wcslwr(WCHAR* s) {
  for (WCHAR* p = s; *p; ++p) *p = towlower16(*p);
  return s;
}

WCHAR* _wcsupr(WCHAR* s) {
  for (WCHAR* p = s; *p; ++p) *p = towupper16(*p);
  return s;
}

namespace {

bool IsSpace16(WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

int DigitValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  // 99 exceeds every accepted base, so any non-digit ends the digit loop.
  return 99;
}

// The common part of wcstoul/wcstol. On Windows `long` is 32 bits, so the value
// range (and the overflow result) is that of a 32-bit number.
std::uint64_t ParseMagnitude(const WCHAR* s, WCHAR** end, int base, bool& negative, bool& overflow,
                             std::uint64_t limit) {
  negative = false;
  overflow = false;
  const WCHAR* p = s;
  while (IsSpace16(*p)) ++p;
  // The sign is consumed before the base is checked, so negative can be set even when an invalid
  // base leaves the result at 0.
  if (*p == u'+' || *p == u'-') negative = (*p++ == u'-');
  if (base < 0 || base == 1 || base > 36) {
    if (end) *end = const_cast<WCHAR*>(s);
    return 0;
  }
  // The prefix is taken only when a hex digit follows it. With base 0, "0xg" gets base 8 from the
  // leading 0, reads just "0" and leaves end at the x.
  if ((base == 0 || base == 16) && p[0] == u'0' && (p[1] == u'x' || p[1] == u'X') && DigitValue(p[2]) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = (p[0] == u'0') ? 8 : 10;
  }
  const WCHAR* digits = p;
  std::uint64_t value = 0;
  for (; DigitValue(*p) < base; ++p) {
    // Once past limit the value stops growing, but the loop still consumes the remaining digits so
    // end lands after them. The value stays below limit times 36 plus 35, well within 64 bits.
    if (!overflow) {
      value = value * static_cast<unsigned>(base) + static_cast<unsigned>(DigitValue(*p));
      if (value > limit) overflow = true;
    }
  }
  // If no digit was read, end goes back to s, before any spaces or sign, so " -x" reports nothing
  // consumed.
  if (end) *end = const_cast<WCHAR*>(p == digits ? s : p);
  return value;
}

}  // namespace

unsigned long wcstoul(const WCHAR* s, WCHAR** end, int base) {
  bool negative, overflow;
  std::uint64_t v = ParseMagnitude(s, end, base, negative, overflow, 0xFFFFFFFFu);
  if (overflow) {
    errno = ERANGE;
    return 0xFFFFFFFFul;
  }
  std::uint32_t r = static_cast<std::uint32_t>(v);
  if (negative) r = static_cast<std::uint32_t>(0u - r);  // "-1" gives 0xFFFFFFFF, as on Windows
  return r;
}

long wcstol(const WCHAR* s, WCHAR** end, int base) {
  bool negative, overflow;
  // The limit is 0x80000000 so that INT32_MIN's magnitude still parses, and a positive value that
  // large is flagged on the next line. "-2147483648" gives INT32_MIN, while "2147483648" gives
  // INT32_MAX with ERANGE.
  std::uint64_t v = ParseMagnitude(s, end, base, negative, overflow, 0x80000000u);
  if (!negative && v > 0x7FFFFFFFu) overflow = true;
  if (overflow) {
    errno = ERANGE;
    return negative ? INT32_MIN : INT32_MAX;
  }
  return negative ? -static_cast<long>(v) : static_cast<long>(v);
}

int _wtoi(const WCHAR* s) { return static_cast<int>(wcstol(s, nullptr, 10)); }
long _wtol(const WCHAR* s) { return wcstol(s, nullptr, 10); }

double _wtof(const WCHAR* s) {
  std::string narrow;
  // Only the leading ASCII units are narrowed. The first non-ASCII unit ends the text that strtod
  // sees.
  for (; *s && *s < 0x80; ++s) narrow.push_back(static_cast<char>(*s));
  return std::strtod(narrow.c_str(), nullptr);
}

namespace {
// Digits are gathered least significant first in tmp, which holds more than the 64 binary digits
// of a 64-bit value. They are then written in reverse after an optional '-', with digits above 9
// as lower-case letters. A radix outside 2 to 36 gives an empty string.
WCHAR* IntToText(std::uint64_t magnitude, bool negative, WCHAR* buf, int radix) {
  if (radix < 2 || radix > 36) {
    buf[0] = 0;
    return buf;
  }
  WCHAR tmp[72];
  int n = 0;
  do {
    unsigned d = static_cast<unsigned>(magnitude % static_cast<unsigned>(radix));
    tmp[n++] = static_cast<WCHAR>(d < 10 ? u'0' + d : u'a' + d - 10);
    magnitude /= static_cast<unsigned>(radix);
  } while (magnitude);
  WCHAR* p = buf;
  if (negative) *p++ = u'-';
  while (n) *p++ = tmp[--n];
  *p = 0;
  return buf;
}
}  // namespace

// Only radix 10 shows a sign; other radixes print the 32-bit two's complement.
WCHAR* _itow(int value, WCHAR* buf, int radix) {
  if (radix == 10 && value < 0)
    return IntToText(static_cast<std::uint64_t>(-static_cast<std::int64_t>(value)), true, buf, radix);
  return IntToText(static_cast<std::uint32_t>(value), false, buf, radix);
}

WCHAR* _ltow(long value, WCHAR* buf, int radix) { return _itow(static_cast<std::int32_t>(value), buf, radix); }

LPWSTR lstrcpynW(LPWSTR dst, LPCWSTR src, int maxChars) {
  // Null pointers or a maxChars of 0 or less return null without writing. A maxChars of 1 writes
  // only the terminator.
  if (!dst || !src || maxChars <= 0) return nullptr;
  int i = 0;
  for (; i < maxChars - 1 && src[i]; ++i) dst[i] = src[i];
  dst[i] = 0;
  return dst;
}

size_t wcsnlen(const WCHAR* s, size_t max) {
  size_t n = 0;
  while (n < max && s[n]) ++n;
  return n;
}

WCHAR* wcsdup16(const WCHAR* s) {
  size_t n = wcslen(s) + 1;
  auto* copy = static_cast<WCHAR*>(std::malloc(n * sizeof(WCHAR)));
  if (copy) std::memcpy(copy, s, n * sizeof(WCHAR));
  return copy;
}

// The safe copies follow the documented results, except that where the Windows C
// library would call its invalid-parameter handler they just return the error.
int wcscpy_s(WCHAR* dst, size_t dstCount, const WCHAR* src) {
  if (!dst || dstCount == 0) return EINVAL;
  if (!src) {
    dst[0] = 0;
    return EINVAL;
  }
  size_t n = wcslen(src);
  // The text needs n + 1 units with its terminator. With dstCount 4, the text "abcd" (n = 4) is
  // refused and dst is emptied.
  if (n >= dstCount) {
    dst[0] = 0;
    return ERANGE;
  }
  std::memcpy(dst, src, (n + 1) * sizeof(WCHAR));
  return 0;
}

int wcsncpy_s(WCHAR* dst, size_t dstCount, const WCHAR* src, size_t count) {
  if (!dst || dstCount == 0) return EINVAL;
  if (!src) {
    dst[0] = 0;
    // With no source, a zero count still succeeds, though dst is emptied either way.
    return count == 0 ? 0 : EINVAL;
  }
  size_t n = 0;
  while (n < count && src[n]) ++n;
  if (n >= dstCount) {
    // Only _TRUNCATE turns a text that does not fit into a cut copy of dstCount - 1 units. Any
    // other count that does not fit empties dst.
    if (count == _TRUNCATE) {
      std::memcpy(dst, src, (dstCount - 1) * sizeof(WCHAR));
      dst[dstCount - 1] = 0;
      return STRUNCATE;
    }
    dst[0] = 0;
    return ERANGE;
  }
  std::memcpy(dst, src, n * sizeof(WCHAR));
  dst[n] = 0;
  return 0;
}

int wcscat_s(WCHAR* dst, size_t dstCount, const WCHAR* src) {
  if (!dst || dstCount == 0) return EINVAL;
  size_t len = 0;
  while (len < dstCount && dst[len]) ++len;
  if (len == dstCount) {  // dst is not terminated within its buffer
    dst[0] = 0;
    return EINVAL;
  }
  if (!src) {
    dst[0] = 0;
    return EINVAL;
  }
  size_t n = wcslen(src);
  // With dstCount 8 and dst "abc", appending "defg" uses 7 units plus the terminator. Appending
  // "defgh" (3 + 5 = 8) is refused and empties dst.
  if (len + n >= dstCount) {
    dst[0] = 0;
    return ERANGE;
  }
  std::memcpy(dst + len, src, (n + 1) * sizeof(WCHAR));
  return 0;
}
