// Wide strings, the Windows printf conventions and code-page conversion.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>

#include "kernel/errors.h"
#include "kernel/sync.h"
#include "kernel/text.h"
#include "testing/device_test.h"

namespace {

// Converts to UTF-8 so that a failing comparison prints readable text instead of char16_t code
// units; since a lone surrogate becomes U+FFFD (as the UTF-8 test checks), two strings that differ
// only in such units compare equal through it.
std::string Show(const std::u16string& s) { return plat::ToUtf8(s); }

// ---- Formatting ----------------------------------------------------------------------

struct FormatCase {
  // Shown as the parameter's name in test output and attached to each failure message.
  const char* what;
  // Deferred so that the formatting call runs inside the test body for its case, not while the
  // table is built.
  std::function<std::u16string()> run;
  const char16_t* expected;
};

// gtest finds this overload by argument-dependent lookup and prints the description instead of a
// byte dump of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.what; }

class WideFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(WideFormat, FollowsTheWindowsConventions) {
  const FormatCase& c = GetParam();
  // Both sides go through Show, so a mismatch prints as UTF-8 and is labelled with the case's
  // description.
  EXPECT_EQ(Show(c.run()), Show(c.expected)) << c.what;
}

// Cases that depend on the Windows size rules: l means 32 bits, so "%lx %d" must still read 7
// after 0xFFFFFFFF; %hd of 65535 keeps the low 16 bits 0xFFFF, read as signed -1; a width of -4
// from * acts as '-' with width 4. The %Iu and %p expectations (20 digits, 16 hex digits) hold
// only where size_t and pointers are 64 bits.
const FormatCase kWideCases[] = {
    {"%s is a wide string in a wide format", [] { return FormatW(u"[%s]", u"wide"); }, u"[wide]"},
    {"%S is a narrow string in a wide format", [] { return FormatW(u"[%S]", "narrow"); }, u"[narrow]"},
    {"%S narrow text is UTF-8", [] { return FormatW(u"%S", "\xE4\xB8\xAD"); }, u"\u4E2D"},
    {"%hs is always narrow", [] { return FormatW(u"%hs", "h"); }, u"h"},
    {"%ls and %ws are always wide", [] { return FormatW(u"%ls%ws", u"l", u"w"); }, u"lw"},
    {"a NULL string prints (null)", [] { return FormatW(u"%s|%S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)); }, u"(null)|(null)"},
    {"precision cuts a string", [] { return FormatW(u"%.3s", u"abcdef"); }, u"abc"},
    {"string width pads on the left", [] { return FormatW(u"%6s|", u"ab"); }, u"    ab|"},
    {"'-' pads a string on the right", [] { return FormatW(u"%-6s|", u"ab"); }, u"ab    |"},
    {"%c is a wide character", [] { return FormatW(u"%c%c", u'Z', 0x4E2D); }, u"Z\u4E2D"},
    {"%C is a narrow character", [] { return FormatW(u"%C", 'n'); }, u"n"},
    {"%08lx: l is 32 bits, zero-padded", [] { return FormatW(u"%08lx", 0xBEEFu); }, u"0000beef"},
    {"%lx reads 32 bits, so the next argument is intact",
     [] { return FormatW(u"%lx %d", static_cast<std::uint32_t>(0xFFFFFFFFu), 7); }, u"ffffffff 7"},
    {"%ld of a negative LONG reads 32 bits", [] { return FormatW(u"%ld|%li", LONG{-5}, LONG{-1}); }, u"-5|-1"},
    {"a trace text", [] { return FormatW(u"*** Failed(%08lx) in RenderFile(%s)!", 0x80040216u, u"a.mp3"); },
     u"*** Failed(80040216) in RenderFile(a.mp3)!"},
    {"%x of a negative number is its 32-bit pattern", [] { return FormatW(u"%x", -1); }, u"ffffffff"},
    {"%X is upper case", [] { return FormatW(u"%X", 0xABCu); }, u"ABC"},
    {"%I64d is 64 bits", [] { return FormatW(u"%I64d", std::int64_t{1} << 40); }, u"1099511627776"},
    {"%lld is 64 bits", [] { return FormatW(u"%lld", -(std::int64_t{1} << 40)); }, u"-1099511627776"},
    {"%I64x is 64 bits", [] { return FormatW(u"%I64x", std::uint64_t{0x123456789A}); }, u"123456789a"},
    {"%Iu is pointer-sized", [] { return FormatW(u"%Iu", SIZE_MAX); }, u"18446744073709551615"},
    {"%u of a large value", [] { return FormatW(u"%u", 3000000000u); }, u"3000000000"},
    {"%hd narrows to 16 bits", [] { return FormatW(u"%hd", 65535); }, u"-1"},
    {"%-5d| pads on the right", [] { return FormatW(u"%-5d|", 42); }, u"42   |"},
    {"%05d keeps the sign in front of the zeros", [] { return FormatW(u"%05d", -42); }, u"-0042"},
    {"%+d", [] { return FormatW(u"%+d", 5); }, u"+5"},
    {"% d", [] { return FormatW(u"% d", 5); }, u" 5"},
    {"%.3d is a minimum digit count", [] { return FormatW(u"%.3d", 7); }, u"007"},
    {"%.0d of zero prints nothing", [] { return FormatW(u"[%.0d]", 0); }, u"[]"},
    {"%*d takes the width from the arguments", [] { return FormatW(u"%*d", 6, 42); }, u"    42"},
    {"a negative * width pads on the right", [] { return FormatW(u"%*d|", -4, 1); }, u"1   |"},
    {"%.*s takes the precision from the arguments", [] { return FormatW(u"%.*s", 2, u"abcdef"); }, u"ab"},
    {"%#x adds 0x", [] { return FormatW(u"%#x", 255); }, u"0xff"},
    {"%#X adds 0X", [] { return FormatW(u"%#X", 255); }, u"0XFF"},
    {"%#x of zero adds nothing", [] { return FormatW(u"%#x", 0); }, u"0"},
    {"%#o adds a leading zero", [] { return FormatW(u"%#o", 8); }, u"010"},
    {"%.2f", [] { return FormatW(u"%.2f", 3.14159); }, u"3.14"},
    {"%5.1f", [] { return FormatW(u"%5.1f", 2.26); }, u"  2.3"},
    {"%f has six decimals", [] { return FormatW(u"%f", 1.5); }, u"1.500000"},
    {"%e", [] { return FormatW(u"%e", 12345.678); }, u"1.234568e+04"},
    {"%g", [] { return FormatW(u"%g", 0.0001); }, u"0.0001"},
    {"%p prints every digit of the pointer in upper case",
     [] { return FormatW(u"%p", reinterpret_cast<void*>(std::uintptr_t{0xABC})); }, u"0000000000000ABC"},
    {"%% is a percent sign", [] { return FormatW(u"100%%"); }, u"100%"},
    {"a lone % at the end stays", [] { return FormatW(u"50%"); }, u"50%"},
};
// ValuesIn makes one test per array entry, so each case passes or fails on its own.
INSTANTIATE_TEST_SUITE_P(Cases, WideFormat, ::testing::ValuesIn(kWideCases));

struct NarrowCase {
  const char* what;
  std::function<std::string()> run;
  // UTF-8 bytes, compared directly without Show.
  const char* expected;
};

void PrintTo(const NarrowCase& c, std::ostream* os) { *os << c.what; }

class NarrowFormat : public ::testing::TestWithParam<NarrowCase> {};

TEST_P(NarrowFormat, MirrorsTheWideConventions) {
  const NarrowCase& c = GetParam();
  EXPECT_EQ(c.run(), c.expected) << c.what;
}

// In a narrow format %s and %S swap roles: %s is narrow and %S, like %C, is wide; wide text comes
// out as UTF-8, so U+4E2D becomes E4 B8 AD and U+00E9 becomes C3 A9.
const NarrowCase kNarrowCases[] = {
    {"%s is narrow in a narrow format", [] { return FormatA("[%s]", "n"); }, "[n]"},
    {"%S is wide in a narrow format", [] { return FormatA("[%S]", u"\u4E2Dw"); }, "[\xE4\xB8\xADw]"},
    {"%ls is wide", [] { return FormatA("%ls", u"w"); }, "w"},
    {"%hs is narrow", [] { return FormatA("%hs", "h"); }, "h"},
    {"%C is a wide character", [] { return FormatA("%C", u'\u00E9'); }, "\xC3\xA9"},
    {"%lx is 32 bits", [] { return FormatA("%lx %d", static_cast<std::uint32_t>(0xFFFFFFFFu), 3); }, "ffffffff 3"},
    {"%I64u", [] { return FormatA("%I64u", UINT64_MAX); }, "18446744073709551615"},
};
INSTANTIATE_TEST_SUITE_P(Cases, NarrowFormat, ::testing::ValuesIn(kNarrowCases));

// The buffer is filled with '#' first so each check can see exactly which units were written. A
// text of exactly 5 units into count 5 returns 5 and leaves index 5 as '#': no terminator. Seven
// units return -1 with the first 5 written. "123" fits and gets its terminator at index 3.
TEST(FormatBuffers, SnwprintfWritesNoTerminatorWhenTheTextFillsTheBuffer) {
  WCHAR buf[8];
  std::fill(std::begin(buf), std::end(buf), u'#');
  EXPECT_EQ(_snwprintf(buf, 5, u"%s", u"abcde"), 5);
  EXPECT_EQ(std::u16string(buf, 6), u"abcde#");

  std::fill(std::begin(buf), std::end(buf), u'#');
  EXPECT_EQ(_snwprintf(buf, 5, u"%s", u"abcdefg"), -1);
  EXPECT_EQ(std::u16string(buf, 6), u"abcde#");

  std::fill(std::begin(buf), std::end(buf), u'#');
  EXPECT_EQ(_snwprintf(buf, 5, u"%d", 123), 3);
  EXPECT_EQ(std::u16string(buf, 4), std::u16string(u"123\0", 4));
}

// Unlike _snwprintf, truncation still writes a terminator: count 4 with "abcdef" keeps 3 units
// plus the terminator, returns -1 and leaves index 4 untouched. A count of 0 leaves no room even
// for the terminator, so it returns -1.
TEST(FormatBuffers, SwprintfAlwaysTerminatesAndReportsTruncation) {
  WCHAR buf[8];
  std::fill(std::begin(buf), std::end(buf), u'#');
  EXPECT_EQ(swprintf(buf, 4, u"%s", u"abcdef"), -1);
  EXPECT_EQ(std::u16string(buf, 5), std::u16string(u"abc\0#", 5));
  EXPECT_EQ(swprintf(buf, 8, u"%d-%d", 1, 2), 3);
  EXPECT_EQ(std::u16string(buf), u"1-2");
  EXPECT_EQ(swprintf(buf, 0, u"x"), -1);
}

// The buffer has room for 1100 units, so it is the 1024-unit cap, not the buffer, that stops the
// 2000 units: 1023 units plus the terminator.
TEST(FormatBuffers, WsprintfStopsAt1024Units) {
  std::u16string big(2000, u'x');
  WCHAR buf[1100];
  EXPECT_EQ(wsprintfW(buf, u"%s", big.c_str()), 1023);
  EXPECT_EQ(wcslen(buf), 1023u);
}

// The width does not fit in an int. The test asks only that the output stay within 2^20 + 1 units
// and that formatting go on past the damaged field to the '|'.
TEST(FormatBuffers, DamagedFormatsDoNotAskForHugeFields) {
  std::u16string s = FormatW(u"%999999999999d|", 1);
  EXPECT_LE(s.size(), (1u << 20) + 1);
  EXPECT_EQ(s.back(), u'|');
}

// ---- Wide string functions -------------------------------------------------------------

TEST(WideString, CaseInsensitiveCompareLowersBothSides) {
  // sign is the expected sign of the comparison. In the "_a" vs "A" case, lowering gives 0x5F
  // against 'a' (0x61), so -1; folding to upper case would compare against 'A' (0x41) and give +1.
  struct {
    const char16_t* a;
    const char16_t* b;
    int sign;
  } cases[] = {
      {u"ABC", u"abc", 0},
      {u"_a", u"A", -1},    // '_' (0x5F) sorts before the lower-case letters...
      {u"[", u"a", -1},     // ...and so does '['
      {u"Zebra", u"apple", 1},
      {u"\u00C9T\u00C9", u"\u00E9t\u00E9", 0},  // Latin-1 letters fold too
      {u"\u0416", u"\u0436", 0},                  // and Cyrillic ones
      {u"ab", u"abc", -1},
  };
  for (auto& c : cases) {
    int r = _wcsicmp(c.a, c.b);
    // _wcsicmp may return any magnitude, so the result is reduced to -1, 0 or 1 before it is
    // compared.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << Show(c.a) << " vs " << Show(c.b);
  }
  // The first 6 units, "SKIN_0" and "skin_0", match; only the 7th unit differs ('1' against '2').
  EXPECT_EQ(_wcsnicmp(u"SKIN_01", u"skin_02", 6), 0);
  EXPECT_NE(_wcsnicmp(u"SKIN_01", u"skin_02", 7), 0);
}

TEST(WideString, WcstoulReadsTheWayTheWindowsLibraryDoes) {
  struct {
    const char16_t* text;
    int base;
    unsigned long value;
    // The number of units read, measured as end minus text.
    size_t consumed;
  } cases[] = {
      {u"0x1F", 0, 31, 4},        {u"017", 0, 15, 3},       {u"17", 0, 17, 2},
      {u"  42abc", 10, 42, 4},    {u"ff", 16, 255, 2},      {u"0XfF", 16, 255, 4},
      {u"-1", 10, 0xFFFFFFFFul, 2}, {u"xyz", 0, 0, 0},      {u"0x", 0, 0, 1},
      {u"4294967295", 10, 0xFFFFFFFFul, 10},
  };
  // Base 0 picks the radix from the prefix: "0x1F" is 31 and "017" is octal 15. "0x" with no hex
  // digit after it reads only the "0" (1 unit), and "xyz" reads nothing, so end stays at text.
  // "-1" is negated in unsigned arithmetic, giving 0xFFFFFFFF.
  for (auto& c : cases) {
    WCHAR* end = nullptr;
    EXPECT_EQ(wcstoul(c.text, &end, c.base), c.value) << Show(c.text);
    EXPECT_EQ(static_cast<size_t>(end - c.text), c.consumed) << Show(c.text);
  }
  // errno is cleared first because it is only set on overflow. 4294967296 is 2^32, one past the
  // 32-bit maximum, so the result saturates and errno becomes ERANGE.
  errno = 0;
  EXPECT_EQ(wcstoul(u"4294967296", nullptr, 10), 0xFFFFFFFFul);  // unsigned long is 32 bits
  EXPECT_EQ(errno, ERANGE);
  // One below INT32_MIN, so the result saturates at INT32_MIN; _wtoi skips the leading space and
  // stops at 'x'.
  EXPECT_EQ(wcstol(u"-2147483649", nullptr, 10), INT32_MIN);
  EXPECT_EQ(_wtoi(u" -12x"), -12);
}

TEST(WideString, SearchCopyAndNumbers) {
  // Backslashes sit at indices 0, 6 and 12, and "Music" spans 7 to 11; wcsstr matches
  // case-sensitively, so "music" is not found.
  const WCHAR* path = u"\\SDMMC\\Music\\a.mp3";
  EXPECT_EQ(wcsrchr(path, u'\\'), path + 12);
  EXPECT_EQ(wcschr(path, u'M'), path + 3);
  EXPECT_EQ(wcschr(path, 0), path + wcslen(path));  // the terminator is part of the string
  EXPECT_EQ(wcsstr(path, u"Music"), path + 7);
  EXPECT_EQ(wcsstr(path, u"music"), nullptr);

  // wcscpy_s, wcsncpy_s and wcscat_s take their size, 6, from the array. "toolong" needs 8 units:
  // plain copying fails with ERANGE and empties buf, while _TRUNCATE keeps 5 units plus the
  // terminator and reports STRUNCATE. "abcd" plus "ef" would need 7, so it fails.
  WCHAR buf[6];
  EXPECT_EQ(wcsncpy(buf, u"ab", 6), buf);
  EXPECT_EQ(std::u16string(buf, 6), std::u16string(u"ab\0\0\0\0", 6));  // pads with zeros
  EXPECT_EQ(wcscpy_s(buf, u"toolong"), ERANGE);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(wcsncpy_s(buf, u"toolong", _TRUNCATE), STRUNCATE);
  EXPECT_EQ(std::u16string(buf), u"toolo");
  EXPECT_EQ(wcscpy_s(buf, u"ab"), 0);
  EXPECT_EQ(wcscat_s(buf, u"cd"), 0);
  EXPECT_EQ(std::u16string(buf), u"abcd");
  EXPECT_EQ(wcscat_s(buf, u"ef"), ERANGE);

  WCHAR small[4];
  // A count of 4 copies 3 units and then the terminator.
  EXPECT_EQ(std::u16string(lstrcpynW(small, u"abcdef", 4)), u"abc");  // room for the terminator

  // 40 units hold the longest result, 32 binary digits plus a sign and the terminator.
  WCHAR num[40];
  EXPECT_EQ(std::u16string(_itow(-5, num, 10)), u"-5");
  // Outside radix 10 a negative value prints as its 32-bit two's-complement pattern.
  EXPECT_EQ(std::u16string(_itow(-1, num, 16)), u"ffffffff");  // only radix 10 shows a sign
  EXPECT_EQ(std::u16string(_itow(255, num, 2)), u"11111111");
  // The text is upper-cased in place; é (U+00E9) becomes É (U+00C9) and '_' is unchanged.
  WCHAR up[] = u"Abc_\u00e9";
  EXPECT_EQ(std::u16string(_wcsupr(up)), u"ABC_\u00c9");
}

// ---- Code pages ------------------------------------------------------------------------

class CodePage : public plat::testing::DeviceTest {
 protected:
  // The first call, with a null buffer and size 0, asks only for the length. A result of 0 or less
  // yields an empty string, so a failure shows up as empty text. The guard also keeps &out[0] off
  // an empty string.
  std::u16string ToWide(UINT cp, const std::string& bytes, DWORD flags = 0) {
    int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0) {
      EXPECT_EQ(MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), &out[0], n), n);
    }
    return out;
  }
  // Same two-call pattern. defaultChar and used go to both calls, so used reflects the second
  // call.
  std::string ToBytes(UINT cp, const std::u16string& text, const char* defaultChar = nullptr, BOOL* used = nullptr) {
    int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, defaultChar, used);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) {
      EXPECT_EQ(WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), &out[0], n, defaultChar, used), n);
    }
    return out;
  }
};

TEST_F(CodePage, ChineseCodePagesConvertBothWays) {
  struct {
    UINT cp;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},        // GB2312 "Chinese (language)"
      {936, "A\xB0\xA1", u"A\u554A"},                    // first GB2312 hanzi after ASCII
      {950, "\xA4\xA4\xA4\xE5", u"\u4E2D\u6587"},        // Big5
      {950, "\xA5\x78\xA5\x5F", u"\u53F0\u5317"},        // Big5 "Taipei"
  };
  // Each case is checked both ways, so the table also asserts that the mappings round-trip.
  for (auto& c : cases) {
    EXPECT_EQ(ToWide(c.cp, c.bytes), c.text) << c.cp;
    EXPECT_EQ(ToBytes(c.cp, c.text), c.bytes) << c.cp;
  }
}

TEST_F(CodePage, AnsiCodePageIsWindows1252UnlessTheDeviceSetsAnother) {
  // Under 1252, 0x80 is the euro sign and 0x81, which has no assignment, passes through as U+0081.
  // Œ (U+0153) maps back to 0x9C.
  EXPECT_EQ(ToWide(CP_ACP, "\x80\xE9\x81"), u"\u20AC\u00E9\u0081");
  EXPECT_EQ(ToBytes(CP_ACP, u"\u20AC\u0153"), "\x80\x9C");
  // From here on CP_ACP decodes with 936, so D6 D0 reads as U+4E2D.
  plat::SetAnsiCodePage(936);
  EXPECT_EQ(plat::AnsiCodePage(), 936u);
  EXPECT_EQ(ToWide(CP_ACP, "\xD6\xD0"), u"\u4E2D");
}

// A cut sequence gives one U+FFFD and the byte that broke it ('A') is still decoded. An overlong
// or surrogate encoding gives one replacement per byte.
TEST_F(CodePage, InvalidUtf8IsReplacedOrRefused) {
  struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"a\xFF" "b", u"a\uFFFD" "b"},
      {"\xE4\xB8" "A", u"\uFFFD" "A"},        // a cut sequence is one replacement
      {"\xC0\xAF", u"\uFFFD\uFFFD"},          // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xF0\x9F\x98\x80", u"\U0001F600"},     // four bytes: a surrogate pair
      {"\xE4\xB8\xAD", u"\u4E2D"},
  };
  for (auto& c : cases) EXPECT_EQ(Show(ToWide(CP_UTF8, c.bytes)), Show(c.text));

  WCHAR out[8];
  // The error is cleared first so the check sees a value set by this call. MB_ERR_INVALID_CHARS
  // turns the replacement into a failure that returns 0.
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, out, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(plat::ToUtf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");  // a lone surrogate
  EXPECT_EQ(plat::FromUtf8("\xE6\x96\x87x"), u"\u6587x");
}

TEST_F(CodePage, UnmappableCharactersBecomeTheDefaultCharacter) {
  // 1252 has no U+4E2D, so it becomes '?' unless a default such as "*" is passed, and used is set.
  BOOL used = FALSE;
  EXPECT_EQ(ToBytes(1252, u"a\u4E2Db", nullptr, &used), "a?b");
  EXPECT_TRUE(used);
  EXPECT_EQ(ToBytes(1252, u"a\u4E2D", "*", &used), "a*");
  // 936 maps é to A8 A6 and U+4E2D to D6 D0 but has no U+20A9, which becomes '?'. A fully mapped
  // text then resets used to FALSE.
  EXPECT_EQ(ToBytes(936, u"\u00E9\u4E2D\u20A9", nullptr, &used), "\xA8\xA6\xD6\xD0?");
  EXPECT_TRUE(used);
  EXPECT_EQ(ToBytes(936, u"\u4E2D", nullptr, &used), "\xD6\xD0");
  EXPECT_FALSE(used);

  char buf[8];
  SetLastError(0);
  // For UTF-8, passing a non-null used pointer alone makes the call fail with
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, buf, 8, nullptr, &used), 0);  // UTF-8 has no default
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(CodePage, BufferSizesFollowWin32) {
  WCHAR w[8];
  std::fill(std::begin(w), std::end(w), u'#');
  // With length -1 the input ends at its terminator and the terminator is counted; an explicit
  // length of 3 counts none. The '#' fill shows that exactly 4 units were written.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);  // -1 counts the terminator
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, nullptr, 0), 3);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, w, 8), 4);
  EXPECT_EQ(std::u16string(w, 5), std::u16string(u"abc\0#", 5));
  SetLastError(0);
  // "abcdef" with its terminator needs 7 units, more than 3, so nothing is returned. An input
  // length of 0 is refused as a parameter error rather than converting to nothing.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", -1, w, 3), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, w, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  char b[4];
  // U+4E2D is 3 UTF-8 bytes, plus 1 for the terminator; two of them need 7 bytes, more than the 4
  // in b.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u4E2D", -1, nullptr, 0, nullptr, nullptr), 4);
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u4E2D\u4E2D", -1, b, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(12345, 0, "a", 1, w, 8), 0);  // a code page nobody knows
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
