/*
 * Tests the tag text decoders on exact bytes: the encoding guess, the Big5 and GB2312 converters
 * against the device tables, the UTF-8 prefix converter, and the field-set entry points over a
 * Fields block laid out as the header describes. Converter outputs start filled with 0xEEEE, so a
 * missing terminator or an overrun shows up in the compared string. Expected strings are the table
 * contents the cases name, including unmapped pairs that keep their own code.
 */
#include "audioplayer/tag_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string B(const char* s, size_t n) { return std::string(s, n); }

struct GuessCase {
  const char* name;
  std::string bytes;
  int expected;
};

class GuessTest : public ::testing::TestWithParam<GuessCase> {};

TEST_P(GuessTest, GuessesTheEncodingOfAllFieldsTogether) {
  const GuessCase& c = GetParam();
  std::vector<BYTE> buffer(c.bytes.begin(), c.bytes.end());
  // Mirrors DecodeTagText, which leaves zeros after the joined fields.
  buffer.resize(buffer.size() + 2, 0);  // the zero after the data ends the unit walk
  EXPECT_EQ(GuessTagEncoding(buffer.data(), static_cast<DWORD>(c.bytes.size())), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuessTest,
    ::testing::Values(GuessCase{"Ascii", "Title\0Artist", TAG_ENCODING_ANSI},
                      GuessCase{"LittleEndianMark", B("\xFF\xFEH\0i\0", 6), TAG_ENCODING_UTF16},
                      GuessCase{"Gb2312", B("\xD6\xD0\xCE\xC4", 4), TAG_ENCODING_GB2312},
                      GuessCase{"Big5", B("\xA4\xA4\xA4\xE5", 4), TAG_ENCODING_BIG5},
                      GuessCase{"MeanOfExactly184IsBig5", B("\xB8\x41", 2), TAG_ENCODING_BIG5},
                      GuessCase{"UnmarkedUtf16OfCjk", B("\x2D\x4E\x87\x65", 4), TAG_ENCODING_UTF16},
                      GuessCase{"OneByte", B("\xD6", 1), TAG_ENCODING_ANSI}),
    [](const auto& info) { return std::string(info.param.name); });

// n is 1, so 0xFF is not taken for half of a byte order mark and the function returns before the
// unit walk.
TEST(GuessTagEncoding, ReadsNoMarkBeyondTheBytesGiven) {
  BYTE one[1] = {0xFF};
  EXPECT_EQ(GuessTagEncoding(one, 1), TAG_ENCODING_ANSI);
}

struct ConvertCase {
  const char* name;
  BOOL (*convert)(const BYTE*, DWORD, WCHAR*);
  std::string bytes;
  std::u16string expected;
};

class CjkConvertTest : public ::testing::TestWithParam<ConvertCase> {};

TEST_P(CjkConvertTest, ConvertsThroughTheDeviceTables) {
  const ConvertCase& c = GetParam();
  // The bytes sit at the end of their buffer so that a read past them is caught.
  std::vector<BYTE> bytes(c.bytes.begin(), c.bytes.end());
  // One unit more than the input, the most a converter writes including its terminator.
  std::vector<WCHAR> out(bytes.size() + 1, 0xEEEE);
  ASSERT_TRUE(c.convert(bytes.data(), static_cast<DWORD>(bytes.size()), out.data()));
  EXPECT_EQ(std::u16string(out.data()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CjkConvertTest,
    ::testing::Values(ConvertCase{"Big5Common", Big5ToUtf16, B("\xA4\xA4\xA4\xE5", 4), u"\u4E2D\u6587"},
                      ConvertCase{"Big5UnmappedKeepsItsCode", Big5ToUtf16, B("\xA3\xE1", 2), u"\xA3E1"},
                      ConvertCase{"Big5ReplacementCode", Big5ToUtf16, B("\xA1\x5A", 2), u"\uFFFD"},
                      ConvertCase{"Big5PlainMappingNotCp950", Big5ToUtf16, B("\xA1\x45", 2), u"\u2022"},
                      ConvertCase{"Big5SingleHighByte", Big5ToUtf16, B("a\x80", 2), u"a\u0080"},
                      ConvertCase{"Big5BeyondTheTable", Big5ToUtf16, B("\xF9\xD6", 2), u"\xF9D6"},
                      ConvertCase{"Big5LeadAtTheEnd", Big5ToUtf16, B("a\xA4", 2), u"a\u00A4"},
                      ConvertCase{"Gb2312Common", Gb2312ToUtf16, B("\xD6\xD0\xCE\xC4", 4), u"\u4E2D\u6587"},
                      ConvertCase{"Gb2312IdeographicSpaceIsNotInTheTable", Gb2312ToUtf16, B("\xA1\xA1", 2),
                                  u"\xA1A1"},
                      ConvertCase{"Gb2312FirstRow", Gb2312ToUtf16, B("\xB0\xA1", 2), u"\u554A"},
                      ConvertCase{"Gb2312LastCode", Gb2312ToUtf16, B("\xF7\xFE", 2), u"\u9F44"},
                      ConvertCase{"Gb2312PrivateUse", Gb2312ToUtf16, B("\xA6\xF3", 2), u"\uE796"},
                      ConvertCase{"Gb2312StopsAtNul", Gb2312ToUtf16, B("ab\0cd", 5), u"ab"},
                      ConvertCase{"Gb2312LeadAtTheEnd", Gb2312ToUtf16, B("a\xD6", 2), u"a\u00D6"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CjkTables, HaveTheDeviceCounts) {
  int unmapped = 0;
  // Zero entries are the Big5 pairs that fall back to their own code.
  for (WORD v : g_Big5Table) unmapped += v == 0;
  EXPECT_EQ(unmapped, 222);
  EXPECT_EQ(g_Gb2312Codes[0], 0xA1A2);
  EXPECT_EQ(g_Gb2312Codes[GB2312_TABLE_SIZE - 1], 0xF7FE);
  // FindCodeInTable's binary search depends on this strict ascending order.
  for (unsigned i = 1; i < GB2312_TABLE_SIZE; ++i) ASSERT_LT(g_Gb2312Codes[i - 1], g_Gb2312Codes[i]) << i;
  EXPECT_EQ(FindCodeInTable(0xA1A1), -1);
  EXPECT_EQ(FindCodeInTable(0xF7FF), -1);
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  std::u16string expected;
};

class Utf8Test : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, ConvertsTheValidPrefix) {
  const Utf8Case& c = GetParam();
  std::vector<BYTE> bytes(c.bytes.begin(), c.bytes.end());
  std::vector<WCHAR> out(bytes.size() + 1, 0xEEEE);
  // The length given is the byte count, so the prefix can never run past the vector.
  int n = Utf8ToUtf16(bytes.data(), out.data(), static_cast<DWORD>(bytes.size()));
  EXPECT_EQ(std::u16string(out.data()), c.expected);
  EXPECT_EQ(n, static_cast<int>(c.expected.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Test,
    ::testing::Values(Utf8Case{"Ascii", "Rock", u"Rock"}, Utf8Case{"TwoBytes", "Caf\xC3\xA9", u"Caf\u00E9"},
                      Utf8Case{"ThreeBytes", "\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
                      Utf8Case{"Latin1ByteEndsThePrefix", "Caf\xE9 au lait", u"Caf"},
                      Utf8Case{"FourByteFormEndsThePrefix", "a\xF0\x9F\x8E\xB5", u"a"},
                      Utf8Case{"CutCharacterAtTheEnd", "ab\xE4\xB8", u"ab"}),
    [](const auto& info) { return std::string(info.param.name); });

struct Fields {
  BYTE raw[TAG_FIELD_COUNT][TAG_RAW_SLOT] = {};
  DWORD lengths[TAG_FIELD_COUNT] = {};
  WCHAR text[TAG_FIELD_COUNT][TAG_TEXT_UNITS] = {};
  // Each destination points at its own text row, matching the one-destination-per-slot layout.
  WCHAR* dest[TAG_FIELD_COUNT] = {text[0], text[1], text[2], text[3]};
  void Set(int i, const std::string& bytes) {
    std::memcpy(raw[i], bytes.data(), bytes.size());
    lengths[i] = static_cast<DWORD>(bytes.size());
  }
  std::u16string Text(int i) const { return text[i]; }
};

TEST(DecodeTagText, AsciiFieldsPassThroughTheAnsiCodePage) {
  Fields f;
  f.Set(0, "Title");
  f.Set(1, "Artist");
  ASSERT_TRUE(DecodeTagText(&f.raw[0][0], 4, f.lengths, f.dest));
  EXPECT_EQ(f.Text(0), u"Title");
  EXPECT_EQ(f.Text(1), u"Artist");
}

TEST(DecodeTagText, MarkedTitleMakesTheFileUtf16AndUnmarkedFieldsStayAnsi) {
  Fields f;
  // The mark is at the start of the joined buffer because field 0 is the first with bytes, so the
  // whole file is guessed UTF-16.
  f.Set(0, B("\xFF\xFEH\0i\0", 6));
  f.Set(1, "Bob");
  ASSERT_TRUE(DecodeTagText(&f.raw[0][0], 4, f.lengths, f.dest));
  EXPECT_EQ(f.Text(0), u"Hi");
  // Unmarked fields in a UTF-16 file go through the ANSI code page.
  EXPECT_EQ(f.Text(1), u"Bob");
}

TEST(DecodeTagText, OneGuessForAllFieldsAndAbsentFieldsUntouched) {
  Fields f;
  f.Set(0, B("\xD6\xD0\xCE\xC4", 4));
  f.Set(2, "abc");
  // Field 3 has length 0, so its destination keeps the 'G'.
  f.text[3][0] = u'G';
  ASSERT_TRUE(DecodeTagText(&f.raw[0][0], 4, f.lengths, f.dest));
  EXPECT_EQ(f.Text(0), u"\u4E2D\u6587");
  // GB2312 decoding passes ASCII bytes through unchanged.
  EXPECT_EQ(f.Text(2), u"abc");
  EXPECT_EQ(f.Text(3), u"G");
}

TEST(DecodeTagText, NothingToDecode) {
  Fields f;
  // All lengths are 0, so nothing is joined and no destination is written.
  EXPECT_FALSE(DecodeTagText(&f.raw[0][0], 4, f.lengths, f.dest));
}

TEST(ConvertUtf8Fields, RewritesOnlyFieldsWithBytes) {
  Fields f;
  f.Set(0, "\xE4\xB8\xAD");
  // Field 1 has length 0 and is skipped, keeping its 'X'.
  f.text[1][0] = u'X';
  ASSERT_TRUE(ConvertUtf8Fields(&f.raw[0][0], 4, f.lengths, f.dest));
  EXPECT_EQ(f.Text(0), u"\u4E2D");
  EXPECT_EQ(f.Text(1), u"X");
}

}  // namespace
