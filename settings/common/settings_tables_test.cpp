// The text tables: a few code points that are easy to get wrong, the sizes, and the
// bounds of the accessors.
#include <gtest/gtest.h>

#include <string>

#include "settings_tables.h"

namespace {

// Copies a table text into a std::u16string, so EXPECT_EQ compares the contents rather than the
// pointer values.
std::u16string S(LPCWSTR text) { return text; }

TEST(SettingsTables, KeepTheTextsAsTheDeviceShowsThem) {
  // Each case gives a row, an index and the exact text expected; a failure prints the row and
  // index.
  struct Case {
    int row, index;
    std::u16string text;
  } cases[] = {
      {1, 5, u"Fr\u00e9quence FM "},  // trailing blank
      {5, 5, u"Fr\u00e9quence FM "},
      {1, 23, u""},
      {1, 24, u"Heure d\u2019\u00e9t\u00e9"},  // typographic apostrophe in row 1
      {1, 25, u"Heure d\u2019hiver"},
      {5, 24, u"Heure d'\u00e9t\u00e9"},  // ASCII apostrophe in row 5
      {8, 25, u"Deasct"},
      {1, 15, u"ARR\u00caT"},
      {6, 20, u"Zur\u00fcck"},
      {0, 0, u"Settings"},
      {4, 2, u"Colour Mode"},
      {0, 26, u"Please select time zone"},
  };
  // The expected texts spell accents and apostrophes as escapes, so a table entry with a character
  // that only looks the same still fails.
  for (const auto& c : cases) EXPECT_EQ(S(GetUiText(c.row, c.index)), c.text) << c.row << "/" << c.index;
}

TEST(SettingsTables, ZoneAndLanguageNames) {
  EXPECT_EQ(S(GetZoneName(1, 0)), u"Hawa\u00ef");
  EXPECT_EQ(S(GetZoneName(1, 7)), u"TU");
  EXPECT_EQ(S(GetZoneName(1, 9)), u"TU+02:00");
  EXPECT_EQ(S(GetZoneName(6, 5)), u"Ostk\u00fcstenzeit");
  EXPECT_EQ(S(GetZoneName(2, 3)), u"Hora de las Monta\u00f1as Rocosas");
  EXPECT_EQ(S(GetLanguageName(1)), u"Fran\u00e7ais");
  EXPECT_EQ(S(GetLanguageName(8)), u"Espa\u00f1ol");
  // The long zone names the time page wraps.
  EXPECT_EQ(LongZoneNameFlag(2, 10), 1);
  EXPECT_EQ(LongZoneNameFlag(1, 3), 1);
  EXPECT_EQ(LongZoneNameFlag(0, 3), 0);
}

TEST(SettingsTables, OneTableOfPointersInItsOrder) {
  EXPECT_EQ(kTextTableSize, 108);
  EXPECT_EQ(kUiTextCount, 27);
  // The accessors must return the very pointers stored in the table, so these checks compare
  // addresses, not texts.
  EXPECT_EQ(g_TextTable[0], static_cast<const void*>(GetLanguageName(0)));
  EXPECT_EQ(g_TextTable[9 + 10 * 8 + 9], static_cast<const void*>(GetZoneName(8, 9)));
  EXPECT_EQ(static_cast<const WCHAR* const*>(g_TextTable[99 + 3])[20], GetUiText(3, 20));
  EXPECT_EQ(S(g_ZoneKeyTable[8]), u"Time Zones\\W. Europe Standard Time");
  // Index 127 is the last of an entry's 128 characters; the array's zero padding keeps it 0.
  EXPECT_EQ(g_ZoneKeyTable[8][127], 0);
  EXPECT_EQ(g_ZoneTable[3], 257);
  EXPECT_EQ(g_LanguagePictureIds[8], 247);
}

TEST(SettingsTables, AnIndexOutsideATableGivesAnEmptyText) {
  struct Case {
    const char* what;
    LPCWSTR text;
  } cases[] = {
      {"row -1", GetUiText(-1, 0)},     {"row 9", GetUiText(9, 0)},
      {"index 27", GetUiText(0, 27)},   {"index -1", GetUiText(0, -1)},
      {"language 9", GetLanguageName(9)}, {"language -1", GetLanguageName(-1)},
      {"zone 10", GetZoneName(0, 10)},  {"zone row 9", GetZoneName(9, 0)},
  };
  for (const auto& c : cases) {
    // ASSERT_NE ends the loop before a string is built from a null pointer.
    ASSERT_NE(c.text, nullptr) << c.what;
    EXPECT_EQ(S(c.text), u"") << c.what;
  }
  // Row 3 and flag 14 are each one past their bounds in the flag table.
  EXPECT_EQ(LongZoneNameFlag(3, 0), 0);
  EXPECT_EQ(LongZoneNameFlag(0, 14), 0);
}

}  // namespace
