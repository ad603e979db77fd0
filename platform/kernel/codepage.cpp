// Code-page conversion with the Win32 results. UTF-8 and Windows-1252 (the default
// ANSI code page) are converted here; every other code page (936, 950, ...) goes
// through iconv, whose descriptors are cached per thread because opening one is slow.
#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "kernel/device.h"
#include "kernel/errors.h"
#include "kernel/sync.h"
#include "kernel/text.h"

namespace {

// Substituted for ill-formed input whenever a conversion is not strict.
constexpr char16_t kReplacement = 0xFFFD;

// ---- UTF-8 ---------------------------------------------------------------------------
// Ill-formed input is replaced one maximal subpart at a time (the Unicode practice
// Windows follows): "\xE4\xB8" followed by 'A' gives U+FFFD 'A'.
bool DecodeUtf8(const unsigned char* s, size_t n, std::u16string& out, bool strict) {
  // Each pass consumes one code point or one ill-formed subpart and appends one or two UTF-16
  // units. Strict mode returns false at the first error; otherwise the result is always true.
  size_t i = 0;
  while (i < n) {
    unsigned c = s[i];
    if (c < 0x80) {
      out.push_back(static_cast<char16_t>(c));
      ++i;
      continue;
    }
    int need;
    // Narrowed for the lead bytes E0, ED, F0 and F4 so that overlong forms, surrogates and values
    // above U+10FFFF are refused. For example, E0 followed by 80 would be overlong, and lo = 0xA0
    // rejects it.
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
    char32_t cp;
    // C0 and C1 are left out because they could only start overlong two-byte forms.
    if (c >= 0xC2 && c <= 0xDF) {
      need = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      need = 2;
      cp = c & 0x0F;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      need = 3;
      cp = c & 0x07;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      if (strict) return false;
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool ok = true;
    // When the loop ends, j stands at the byte that broke the sequence, or one past the last
    // continuation byte.
    for (int k = 0; k < need; ++k, ++j) {
      // A sequence cut off by the end of input collapses to a single U+FFFD.
      if (j >= n) {
        ok = false;
        break;
      }
      unsigned b = s[j];
      unsigned l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
      if (b < l || b > h) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    // Example: E4 B8 41. k=0 accepts B8, and k=1 rejects 41 with j at 41. One U+FFFD replaces E4
    // B8, and 41 is decoded on the next pass.
    if (!ok) {
      if (strict) return false;
      out.push_back(kReplacement);
      i = j;  // the bytes up to the one that broke the sequence
      continue;
    }
    // Supplementary code points become a surrogate pair. For U+1F600: 0x1F600 - 0x10000 = 0xF600.
    // The high unit is 0xD800 + 0x3D = 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i = j;
  }
  return true;
}

// Picks one to four bytes by range. EncodeUtf8 has already turned every lone surrogate into
// U+FFFD, so none reaches here.
void PutUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // Example: U+1F600 gives F0 9F 98 80.
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// A lone surrogate becomes U+FFFD unless strict.
bool EncodeUtf8(const char16_t* s, size_t n, std::string& out, bool strict) {
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    // A high surrogate followed by a low one is combined and both units are consumed. D83D DE00
    // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      if (strict) return false;
      c = kReplacement;
    }
    PutUtf8(out, c);
  }
  return true;
}

// ---- Windows-1252 --------------------------------------------------------------------
// 0x80-0x9F; the five bytes 1252 leaves undefined map to the C1 controls, as Windows does.
const char16_t k1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Inverse of the 1252 table. ASCII and A0-FF map to themselves, and 80-9F are found by a linear
// search of k1252High. U+20AC gives 0x80. Anything the code page cannot hold, surrogate halves
// included, gives -1.
int From1252(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  for (int i = 0; i < 32; ++i)
    if (k1252High[i] == c) return 0x80 + i;
  return -1;
}

// ---- iconv ---------------------------------------------------------------------------
class IconvCache {
 public:
  // Failed opens are cached as (iconv_t)-1 and skipped here.
  ~IconvCache() {
    for (auto& [key, cd] : descriptors_)
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  // (iconv_t)-1 when iconv does not know the code page.
  iconv_t Get(const std::string& from, const std::string& to) {
    // For example, "CP936>UTF-16LE"; the direction is part of the key.
    std::string key = from + ">" + to;
    auto it = descriptors_.find(key);
    // A failed open is cached as well, so an unknown code page is not opened again on each call.
    // Note that iconv_open takes the target first.
    if (it == descriptors_.end()) it = descriptors_.emplace(key, iconv_open(to.c_str(), from.c_str())).first;
    iconv_t cd = it->second;
    // Clears any shift state a previous conversion on this thread left behind, so it cannot affect
    // the next one.
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv(cd, nullptr, nullptr, nullptr, nullptr);  // reset shift state
    return cd;
  }

 private:
  std::map<std::string, iconv_t> descriptors_;
};

// One cache per thread, so descriptors are never shared between threads and need no lock. They are
// closed when the thread ends.
thread_local IconvCache t_iconv;

// 20127 maps to ASCII and 28591-28599 to ISO-8859-1 through -9. Any other number becomes "CP" plus
// the number, e.g. 936 gives "CP936". Whether iconv knows the name decides UnknownCodePage.
std::string IconvName(UINT cp) {
  if (cp == 20127) return "ASCII";
  if (cp >= 28591 && cp <= 28599) return "ISO-8859-" + std::to_string(cp - 28590);
  if (cp == 65000) return "UTF-7";
  return "CP" + std::to_string(cp);
}

// Invalid comes only from strict decoding. The callers report UnknownCodePage as
// ERROR_INVALID_PARAMETER.
enum class Result { Ok, Invalid, UnknownCodePage };

// Multi-byte to UTF-16 through iconv. A byte iconv rejects becomes '?'.
Result DecodeIconv(UINT cp, const char* s, size_t n, std::u16string& out, bool strict) {
  iconv_t cd = t_iconv.Get(IconvName(cp), "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return Result::UnknownCodePage;
  // iconv takes a non-const input pointer and only advances it.
  char* in = const_cast<char*>(s);
  size_t inLeft = n;
  char16_t chunk[512];
  while (inLeft > 0) {
    char* outp = reinterpret_cast<char*>(chunk);
    size_t outLeft = sizeof chunk;
    size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
    // errno is saved at once, before out.append can change it.
    int err = errno;
    // Units converted before a stop are kept, whatever the stop was.
    out.append(chunk, (sizeof chunk - outLeft) / sizeof(char16_t));
    if (r != static_cast<size_t>(-1)) continue;
    // E2BIG only means the chunk is full; the next pass starts with it empty.
    if (err == E2BIG) continue;
    // Any other stop means the byte at in was rejected, whether ill-formed or an incomplete
    // sequence at the end. One '?' stands for exactly that byte, which is skipped; the state is
    // then reset and the next byte is tried.
    if (strict) return Result::Invalid;
    out.push_back(u'?');
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return Result::Ok;
}

// UTF-16 to a multi-byte code page through iconv. What the code page lacks becomes
// the default character.
Result EncodeIconv(UINT cp, const char16_t* s, size_t n, std::string& out, const std::string& defaultChar,
                   bool& usedDefault) {
  iconv_t cd = t_iconv.Get("UTF-16LE", IconvName(cp));
  if (cd == reinterpret_cast<iconv_t>(-1)) return Result::UnknownCodePage;
  // p counts consumed input in UTF-16 units and is recomputed from iconv's byte pointer after
  // every call.
  const char16_t* p = s;
  const char16_t* end = s + n;
  char chunk[1024];
  while (p < end) {
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(p));
    size_t inLeft = static_cast<size_t>(end - p) * sizeof(char16_t);
    char* outp = chunk;
    size_t outLeft = sizeof chunk;
    size_t r = iconv(cd, &in, &inLeft, &outp, &outLeft);
    int err = errno;
    out.append(chunk, sizeof chunk - outLeft);
    p = reinterpret_cast<const char16_t*>(in);
    // Success or a full chunk means continue. Any other stop means the unit at p cannot be
    // encoded.
    if (r != static_cast<size_t>(-1) || err == E2BIG) continue;
    usedDefault = true;
    out += defaultChar;
    // A whole surrogate pair is skipped, so one unencodable supplementary character yields one
    // default character, not two.
    bool pair = p + 1 < end && p[0] >= 0xD800 && p[0] <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF;
    p += pair ? 2 : 1;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return Result::Ok;
}

// Per-device ANSI code page, 1252 until SetAnsiCodePage changes it. It is atomic because
// conversions on any thread read it.
struct AnsiCodePageService {
  explicit AnsiCodePageService(plat::Device&) {}
  std::atomic<UINT> codePage{1252};
};

// Pseudo code pages become real ones: ACP and thread ACP become the device's ANSI code page, OEM
// becomes 437 and Mac becomes 10000. Every other value passes through unchanged.
UINT Resolve(UINT cp) {
  switch (cp) {
    case CP_ACP:
    case 3:  // CP_THREAD_ACP
      return plat::AnsiCodePage();
    case CP_OEMCP:
      return 437;
    case 2:  // CP_MACCP
      return 10000;
    default:
      return cp;
  }
}

// The Win32 failure shape: sets the thread's last error and returns 0, which the converters return
// as their count.
int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

}  // namespace

namespace plat {

// CP_ACP given here means the default, 1252, so Resolve never meets a pseudo value stored as the
// ANSI code page.
void SetAnsiCodePage(UINT codePage) {
  CurrentDevice().Get<AnsiCodePageService>().codePage = codePage == CP_ACP ? 1252 : codePage;
}

// Without a device the answer is 1252, so a conversion never creates the default device.
UINT AnsiCodePage() {
  return HasDevice() ? CurrentDevice().Get<AnsiCodePageService>().codePage.load() : 1252;
}

// Non-strict, so lone surrogates become U+FFFD and the call always succeeds. Every unit gives at
// least one byte, so the reserve is a lower bound.
std::string ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  EncodeUtf8(s.data(), s.size(), out, false);
  return out;
}

// Non-strict. The reserve is an upper bound, because every UTF-16 unit needs at least one input
// byte.
std::u16string FromUtf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  DecodeUtf8(reinterpret_cast<const unsigned char*>(s.data()), s.size(), out, false);
  return out;
}

}  // namespace plat

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR src, int srcLen, LPWSTR dst, int dstLen) {
  // Rejects a null source, srcLen of 0 or below -1, a non-zero dstLen with no buffer, and a buffer
  // that is the source itself.
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst) ||
      (dst && static_cast<const void*>(src) == static_cast<const void*>(dst)))
    return Fail(ERROR_INVALID_PARAMETER);
  UINT cp = Resolve(codePage);
  bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  // UTF-8 accepts no flag except MB_ERR_INVALID_CHARS. Other code pages ignore every flag except
  // that one.
  if (cp == CP_UTF8 && (flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS))) return Fail(ERROR_INVALID_FLAGS);
  // With srcLen -1 the terminator is converted too, so it appears in the output and in the
  // returned count.
  size_t n = srcLen == -1 ? std::strlen(src) + 1 : static_cast<size_t>(srcLen);

  std::u16string out;
  out.reserve(n);
  if (cp == CP_UTF8) {
    if (!DecodeUtf8(reinterpret_cast<const unsigned char*>(src), n, out, strict))
      return Fail(ERROR_NO_UNICODE_TRANSLATION);
  } else if (cp == 1252) {
    // Never fails: every byte maps to some unit, and 81, 8D, 8F, 90 and 9D map to C1 controls.
    for (size_t i = 0; i < n; ++i) {
      auto b = static_cast<unsigned char>(src[i]);
      out.push_back(b >= 0x80 && b < 0xA0 ? k1252High[b - 0x80] : static_cast<char16_t>(b));
    }
  } else {
    Result r = DecodeIconv(cp, src, n, out, strict);
    if (r == Result::UnknownCodePage) return Fail(ERROR_INVALID_PARAMETER);
    if (r == Result::Invalid) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  }
  // The count must fit in the int result.
  if (out.size() > 0x7FFFFFFF) return Fail(ERROR_INSUFFICIENT_BUFFER);
  // dstLen 0 only asks for the size, and dst is not touched.
  if (dstLen == 0) return static_cast<int>(out.size());
  // The whole result is copied or nothing is; a short buffer receives no partial output.
  if (out.size() > static_cast<size_t>(dstLen)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(dst, out.data(), out.size() * sizeof(WCHAR));
  return static_cast<int>(out.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR src, int srcLen, LPSTR dst, int dstLen,
                        LPCSTR defaultChar, LPBOOL usedDefault) {
  if (!src || srcLen == 0 || srcLen < -1 || dstLen < 0 || (dstLen > 0 && !dst) ||
      (dst && static_cast<const void*>(src) == static_cast<const void*>(dst)))
    return Fail(ERROR_INVALID_PARAMETER);
  UINT cp = Resolve(codePage);
  size_t n = srcLen == -1 ? wcslen(src) + 1 : static_cast<size_t>(srcLen);
  // Cleared first, so it reads FALSE after every failure that comes later.
  if (usedDefault) *usedDefault = FALSE;

  std::string out;
  out.reserve(n);
  if (cp == CP_UTF8) {
    // UTF-8 has no default character: Windows refuses these arguments.
    if (defaultChar || usedDefault) return Fail(ERROR_INVALID_PARAMETER);
    if (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) return Fail(ERROR_INVALID_FLAGS);
    if (!EncodeUtf8(src, n, out, (flags & WC_ERR_INVALID_CHARS) != 0)) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  } else {
    // "?" unless a default is given. Only the first one or two bytes are used, two when the second
    // byte is non-zero, as a double-byte default needs.
    std::string def = "?";
    if (defaultChar && *defaultChar) def.assign(defaultChar, defaultChar[1] ? 2 : 1);
    bool used = false;
    if (cp == 1252) {
      for (size_t i = 0; i < n; ++i) {
        int b = From1252(src[i]);
        if (b >= 0) {
          out.push_back(static_cast<char>(b));
          continue;
        }
        used = true;
        out += def;
        // A surrogate pair takes one default character, and its low half is skipped with it.
        if (src[i] >= 0xD800 && src[i] <= 0xDBFF && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] <= 0xDFFF) ++i;
      }
    } else {
      // EncodeIconv never reports Invalid here: every unencodable unit takes the default instead.
      if (EncodeIconv(cp, src, n, out, def, used) == Result::UnknownCodePage) return Fail(ERROR_INVALID_PARAMETER);
    }
    if (usedDefault) *usedDefault = used ? TRUE : FALSE;
  }
  if (out.size() > 0x7FFFFFFF) return Fail(ERROR_INSUFFICIENT_BUFFER);
  if (dstLen == 0) return static_cast<int>(out.size());
  if (out.size() > static_cast<size_t>(dstLen)) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(dst, out.data(), out.size());
  return static_cast<int>(out.size());
}
