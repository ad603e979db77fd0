// One printf engine for both text widths, with the Windows C library's conventions
// (see text.h). Floating-point digits come from the host snprintf so that they are
// exact; everything else is done here because glibc's wide printf differs from the
// Windows one in exactly the places the programs rely on (%s, %S, l, I64).
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/text.h"

namespace {

// Widths and precisions above this come only from damaged formats; clamping them
// keeps a bad "%999999999d" from asking for gigabytes.
constexpr int kMaxField = 1 << 20;

enum class Size { None, H, HH, L, LL, Ptr, Z, J, T, LongDouble };

void Append(std::u16string& out, std::u16string_view s) { out.append(s); }
void Append(std::string& out, std::u16string_view s) { out += plat::ToUtf8(s); }
void Append(std::u16string& out, std::string_view s) { out += plat::FromUtf8(s); }
void Append(std::string& out, std::string_view s) { out.append(s); }

template <class C>
void Pad(std::basic_string<C>& out, size_t n, C c) {
  out.append(n, c);
}

// Text already in the output width, placed in its field.
template <class C>
void Field(std::basic_string<C>& out, const std::basic_string<C>& text, int width, bool left, C padChar = C(' ')) {
  // A width of -1 means none was given, so it becomes 0 and no fill is added. For example, "ab" in
  // a width of 5 gets 3 fill units.
  size_t w = width > 0 ? static_cast<size_t>(width) : 0;
  size_t fill = w > text.size() ? w - text.size() : 0;
  if (left) {
    out += text;
    // Left-justified text is always filled with spaces on the right; padChar (the '0' of the zero
    // flag) applies only when padding on the left.
    Pad(out, fill, C(' '));
  } else {
    Pad(out, fill, padChar);
    out += text;
  }
}

template <class C>
std::basic_string<C> Widen(std::string_view ascii) {
  // Copies each byte into one unit of C, so it is only used for ASCII text: digits, prefixes and
  // snprintf output.
  return std::basic_string<C>(ascii.begin(), ascii.end());
}

template <class C>
void Engine(std::basic_string<C>& out, const C* f, va_list args) {
  constexpr bool kWideFormat = sizeof(C) == 2;
  va_list ap;
  // Works on a copy, so the caller's va_list is not advanced; the copy is closed on every exit
  // path, including the null-format one.
  va_copy(ap, args);
  if (!f) {
    va_end(ap);
    return;
  }
  while (*f) {
    if (*f != C('%')) {
      out.push_back(*f++);
      continue;
    }
    // The position of '%' is kept so an incomplete or unknown conversion can be copied back
    // verbatim.
    const C* start = f++;
    bool left = false, plus = false, space = false, alt = false, zero = false;
    for (;; ++f) {
      if (*f == C('-')) left = true;
      else if (*f == C('+')) plus = true;
      else if (*f == C(' ')) space = true;
      else if (*f == C('#')) alt = true;
      else if (*f == C('0')) zero = true;
      else break;
    }
    int width = -1;
    if (*f == C('*')) {
      width = va_arg(ap, int);
      if (width < 0) {
        left = true;
        // Negating INT32_MIN would overflow int, so that value maps straight to the clamp.
        width = width == INT32_MIN ? kMaxField : -width;
      }
      ++f;
    } else {
      for (; *f >= C('0') && *f <= C('9'); ++f) {
        // Digits accumulate from -1 treated as 0. For example, "%12d" gives 1, then 12. Clamping
        // inside the loop keeps width*10 from overflowing.
        width = (width < 0 ? 0 : width) * 10 + (*f - C('0'));
        if (width > kMaxField) width = kMaxField;
      }
    }
    int prec = -1;
    if (*f == C('.')) {
      ++f;
      prec = 0;
      if (*f == C('*')) {
        prec = va_arg(ap, int);
        // A negative precision from '*' counts as no precision at all.
        if (prec < 0) prec = -1;
        ++f;
      } else {
        for (; *f >= C('0') && *f <= C('9'); ++f) {
          prec = prec * 10 + (*f - C('0'));
          if (prec > kMaxField) prec = kMaxField;
        }
      }
    }
    if (prec > kMaxField) prec = kMaxField;

    Size size = Size::None;
    // Only a single l sets wideMod; ll clears it again because it is an integer size only.
    bool wideMod = false;  // l or w on c/s
    switch (*f) {
      case C('h'):
        ++f;
        size = Size::H;
        if (*f == C('h')) {
          ++f;
          size = Size::HH;
        }
        break;
      case C('l'):
        ++f;
        size = Size::L;
        wideMod = true;
        if (*f == C('l')) {
          ++f;
          size = Size::LL;
          wideMod = false;
        }
        break;
      case C('w'):
        ++f;
        wideMod = true;
        break;
      case C('L'):
        ++f;
        size = Size::LongDouble;
        break;
      case C('I'):
        ++f;
        if (f[0] == C('6') && f[1] == C('4')) {
          f += 2;
          size = Size::LL;
        } else if (f[0] == C('3') && f[1] == C('2')) {
          f += 2;
          size = Size::L;
        } else {
          size = Size::Ptr;
        }
        break;
      case C('z'):
        ++f;
        size = Size::Z;
        break;
      case C('j'):
        ++f;
        size = Size::J;
        break;
      case C('t'):
        ++f;
        size = Size::T;
        break;
      default:
        break;
    }

    C conv = *f;
    // For example, "abc%5" ends mid-conversion and yields "abc%5".
    if (!conv) {  // a format that ends inside a conversion: keep its text
      out.append(start, f);
      break;
    }
    ++f;

    switch (conv) {
      case C('%'):
        out.push_back(C('%'));
        break;

      case C('d'):
      case C('i'):
      case C('u'):
      case C('x'):
      case C('X'):
      case C('o'): {
        // Sign flags apply only to d and i. For u, x, X and o, '+' and ' ' are ignored.
        bool isSigned = conv == C('d') || conv == C('i');
        std::uint64_t mag = 0;
        bool negative = false;
        if (isSigned) {
          std::int64_t v;
          switch (size) {
            case Size::LL: v = va_arg(ap, long long); break;
            case Size::Ptr: v = va_arg(ap, std::intptr_t); break;
            case Size::Z: v = static_cast<std::int64_t>(va_arg(ap, size_t)); break;
            case Size::J: v = va_arg(ap, std::intmax_t); break;
            case Size::T: v = va_arg(ap, std::ptrdiff_t); break;
            case Size::H: v = static_cast<short>(va_arg(ap, int)); break;
            case Size::HH: v = static_cast<signed char>(va_arg(ap, int)); break;
            // Plain and l both read an int, because long is 32 bits in the Windows convention.
            default: v = va_arg(ap, int); break;  // none and l: 32 bits
          }
          negative = v < 0;
          // Subtracting in unsigned arithmetic gives the magnitude even for INT64_MIN (2^63)
          // without signed overflow.
          mag = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        } else {
          switch (size) {
            case Size::LL: mag = va_arg(ap, unsigned long long); break;
            case Size::Ptr: mag = va_arg(ap, std::uintptr_t); break;
            case Size::Z: mag = va_arg(ap, size_t); break;
            case Size::J: mag = static_cast<std::uint64_t>(va_arg(ap, std::uintmax_t)); break;
            case Size::T: mag = static_cast<std::uint64_t>(va_arg(ap, std::ptrdiff_t)); break;
            // Short arguments arrive promoted to int, so they are read as unsigned and then
            // truncated. For example, 65537 under %hu prints 1.
            case Size::H: mag = static_cast<unsigned short>(va_arg(ap, unsigned)); break;
            case Size::HH: mag = static_cast<unsigned char>(va_arg(ap, unsigned)); break;
            default: mag = va_arg(ap, unsigned); break;
          }
        }
        unsigned base = (conv == C('x') || conv == C('X')) ? 16 : conv == C('o') ? 8 : 10;
        const char* digitSet = conv == C('X') ? "0123456789ABCDEF" : "0123456789abcdef";
        std::string digits;
        // Digits are built from the lowest upward. For example, 255 in base 16 gives "ff". A zero
        // magnitude leaves the string empty.
        for (std::uint64_t m = mag; m; m /= base) digits.insert(digits.begin(), digitSet[m % base]);
        // With an explicit precision, zero stays empty: "%.0d" of 0 prints nothing but any sign or
        // padding.
        if (prec < 0 && digits.empty()) digits = "0";
        if (prec >= 0 && digits.size() < static_cast<size_t>(prec)) digits.insert(0, prec - digits.size(), '0');
        std::string prefix;
        if (isSigned) {
          if (negative) prefix = "-";
          else if (plus) prefix = "+";
          else if (space) prefix = " ";
        }
        if (alt && base == 16 && mag != 0) prefix = conv == C('X') ? "0X" : "0x";
        // Alternate octal guarantees a leading 0. This also covers a zero value cut to no digits
        // by ".0".
        if (alt && base == 8 && (digits.empty() || digits[0] != '0')) digits.insert(digits.begin(), '0');
        // Zeros go between the prefix and the digits. For example, "%05d" of -42: have is 3, so 2
        // zeros are inserted, giving "-0042". A precision disables this.
        if (zero && !left && prec < 0 && width > 0) {
          size_t have = prefix.size() + digits.size();
          if (have < static_cast<size_t>(width)) digits.insert(0, width - have, '0');
        }
        Field(out, Widen<C>(prefix + digits), width, left);
        break;
      }

      case C('p'): {
        // The pointer is printed as 2*sizeof(void*) uppercase hex digits with no "0x", which is 16
        // digits on a 64-bit host. The flags and precision are not used.
        auto v = reinterpret_cast<std::uintptr_t>(va_arg(ap, void*));
        char digits[2 * sizeof(void*) + 1];
        std::snprintf(digits, sizeof digits, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                      static_cast<unsigned long long>(v));
        Field(out, Widen<C>(digits), width, left);
        break;
      }

      case C('c'):
      case C('C'): {
        // The other width: %C, %hc; in a narrow format also %lc and %wc.
        bool otherWidth = conv == C('C') || size == Size::H || (!kWideFormat && wideMod);
        if (kWideFormat && wideMod) otherWidth = false;
        // The argument is wide exactly when the format width and "other width" disagree. For
        // example, %C in a narrow format makes argWide true, and %c in a wide format makes it true
        // as well.
        bool argWide = kWideFormat != otherWidth;
        std::basic_string<C> text;
        // A char or char16_t argument is promoted to int through the varargs, so one int read
        // serves both widths.
        int c = va_arg(ap, int);
        if (argWide) Append(text, std::u16string(1, static_cast<char16_t>(c)));
        else Append(text, std::string(1, static_cast<char>(c)));
        Field(out, text, width, left, zero ? C('0') : C(' '));
        break;
      }

      case C('s'):
      case C('S'): {
        bool otherWidth = conv == C('S');
        // For example, %hs in a wide format sets otherWidth to true, so argWide becomes false. In
        // a narrow format it sets false, with the same result.
        if (size == Size::H) otherWidth = kWideFormat;        // %hs: always narrow
        else if (wideMod) otherWidth = !kWideFormat;          // %ls, %ws: always wide
        bool argWide = kWideFormat != otherWidth;
        std::basic_string<C> text;
        if (argWide) {
          const char16_t* s = va_arg(ap, const char16_t*);
          if (!s) s = u"(null)";
          size_t n = 0;
          while ((prec < 0 || n < static_cast<size_t>(prec)) && s[n]) ++n;
          Append(text, std::u16string_view(s, n));
        } else {
          const char* s = va_arg(ap, const char*);
          if (!s) s = "(null)";
          size_t n = 0;
          while ((prec < 0 || n < static_cast<size_t>(prec)) && s[n]) ++n;
          Append(text, std::string_view(s, n));
        }
        // The Windows library pads strings with zeros too when asked.
        Field(out, text, width, left, zero ? C('0') : C(' '));
        break;
      }

      case C('f'):
      case C('F'):
      case C('e'):
      case C('E'):
      case C('g'):
      case C('G'):
      case C('a'):
      case C('A'): {
        // The printf spec is rebuilt from the parsed fields. A '*' width is already a number here,
        // and a negative one has become the '-' flag with its absolute value.
        std::string spec = "%";
        if (left) spec += '-';
        if (plus) spec += '+';
        if (space) spec += ' ';
        if (alt) spec += '#';
        if (zero) spec += '0';
        if (width >= 0) spec += std::to_string(width);
        if (prec >= 0) spec += "." + std::to_string(prec);
        int n;
        std::string text;
        if (size == Size::LongDouble) {
          long double v = va_arg(ap, long double);
          spec += 'L';
          spec += static_cast<char>(conv);
          // First pass measures; the second writes into n+1 units so snprintf has room for its
          // terminator.
          n = std::snprintf(nullptr, 0, spec.c_str(), v);
          if (n > 0) {
            text.resize(static_cast<size_t>(n) + 1);
            std::snprintf(&text[0], text.size(), spec.c_str(), v);
          }
        } else {
          double v = va_arg(ap, double);
          spec += static_cast<char>(conv);
          n = std::snprintf(nullptr, 0, spec.c_str(), v);
          if (n > 0) {
            text.resize(static_cast<size_t>(n) + 1);
            std::snprintf(&text[0], text.size(), spec.c_str(), v);
          }
        }
        // Drops that terminator. If snprintf returned 0 or an error, text stays empty and nothing
        // is appended.
        if (n > 0) text.resize(static_cast<size_t>(n));
        // snprintf has already applied the width and flags, so the text goes out without Field.
        out += Widen<C>(text);
        break;
      }

      case C('n'):
        (void)va_arg(ap, void*);  // refused, as by default on Windows
        break;

      default:  // unknown: copy the conversion as written
        // The text from '%' through the conversion letter is copied back. Any argument taken by
        // '*' stays consumed.
        out.append(start, f);
        break;
    }
  }
  va_end(ap);
}

// Copies a formatted text into a counted buffer, always terminating: the text length,
// or -1 when it was cut.
template <class C>
int CopyTerminated(const std::basic_string<C>& s, C* buf, size_t count) {
  // With no buffer or a zero count, nothing is written.
  if (!buf || count == 0) return -1;
  if (s.size() >= count) {
    // For example, count 4 and "hello": "hel" plus a terminator is written, and the result is -1.
    // Text exactly count units long is also cut, since the terminator needs room.
    std::memcpy(buf, s.data(), (count - 1) * sizeof(C));
    buf[count - 1] = 0;
    return -1;
  }
  std::memcpy(buf, s.data(), s.size() * sizeof(C));
  buf[s.size()] = 0;
  return static_cast<int>(s.size());
}

}  // namespace

std::u16string VFormatW(const WCHAR* format, va_list args) {
  std::u16string out;
  // A null format yields an empty string.
  Engine(out, format, args);
  return out;
}

std::u16string FormatW(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string out = VFormatW(format, args);
  va_end(args);
  return out;
}

std::string VFormatA(const char* format, va_list args) {
  std::string out;
  Engine(out, format, args);
  return out;
}

std::string FormatA(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = VFormatA(format, args);
  va_end(args);
  return out;
}

int vswprintf(WCHAR* buf, size_t count, const WCHAR* format, va_list args) {
  // Formats the full text first, then copies it with truncation; see CopyTerminated for the return
  // value.
  return CopyTerminated(VFormatW(format, args), buf, count);
}

int swprintf(WCHAR* buf, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int r = vswprintf(buf, count, format, args);
  va_end(args);
  return r;
}

int _vsnwprintf(WCHAR* buf, size_t count, const WCHAR* format, va_list args) {
  std::u16string s = VFormatW(format, args);
  // A null buffer with count 0 is a size query that returns the full length. A null buffer with
  // any other count returns -1.
  if (!buf) return count == 0 ? static_cast<int>(s.size()) : -1;
  size_t n = s.size() < count ? s.size() : count;
  std::memcpy(buf, s.data(), n * sizeof(WCHAR));
  // The terminator is written only if it fits. Text exactly count units long is copied without one
  // and still returns its length, not -1.
  if (s.size() < count) buf[s.size()] = 0;
  return s.size() <= count ? static_cast<int>(s.size()) : -1;
}

int _snwprintf(WCHAR* buf, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  int r = _vsnwprintf(buf, count, format, args);
  va_end(args);
  return r;
}

int wsprintfW(WCHAR* buf, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string s = VFormatW(format, args);
  va_end(args);
  constexpr size_t kLimit = 1024;  // wsprintf never writes more than 1,024 units
  // The result is cut to 1,023 units plus the terminator, so buf must hold 1,024 units whatever
  // the format produces.
  if (s.size() >= kLimit) s.resize(kLimit - 1);
  std::memcpy(buf, s.data(), s.size() * sizeof(WCHAR));
  buf[s.size()] = 0;
  return static_cast<int>(s.size());
}

int vsprintf_win(char* buf, size_t count, const char* format, va_list args) {
  // Same contract as vswprintf for narrow text: always terminated, with -1 on truncation or a
  // missing buffer.
  return CopyTerminated(VFormatA(format, args), buf, count);
}

int sprintf_win(char* buf, size_t count, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The variadic form only brackets vsprintf_win with va_start and va_end; the count and return
  // rules are those of CopyTerminated.
  int r = vsprintf_win(buf, count, format, args);
  va_end(args);
  return r;
}
