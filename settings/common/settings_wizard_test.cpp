// The first-start program's build of the shared helpers: its own screen texts and its
// wrapping, which never splits a word.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings_helpers.h"
#include "settings_tables.h"
#include "testing/device_test.h"

namespace {

// Each language row holds kUiTextCount texts, asked for by language and then text index; an index
// one past the last text of a row is expected to give an empty text.
TEST(WizardTables, NineTextsARow) {
  EXPECT_EQ(kUiTextCount, 9);
  EXPECT_EQ(std::u16string(GetUiText(3, 0)), u"Selecteer een taal.");
  EXPECT_EQ(std::u16string(GetUiText(2, 8)), u"Sig.");
  EXPECT_EQ(std::u16string(GetUiText(6, 5)), u"Meilen/Fu\u00df");
  EXPECT_EQ(std::u16string(GetUiText(0, 9)), u"");
  EXPECT_EQ(std::u16string(GetZoneName(1, 8)), u"TU+01:00");
}

// A plain fixture: the wrap test needs only the device setup of DeviceTest.
class WizardWrapTest : public plat::testing::DeviceTest {};

TEST_F(WizardWrapTest, AWordTooWideForTheLineKeepsALineOfItsOwn) {
  HDC dc = CreateCompatibleDC(nullptr);
  // The four canary characters sit right after the line buffers, so a write past the fourth line
  // would change them.
  struct Guarded {
    WrapLine lines[4];
    WCHAR canary[4];
  } g;
  // Zeroing everything first makes any line the wrapper does not fill read back as an empty
  // string.
  std::memset(&g, 0, sizeof g);
  for (auto& c : g.canary) c = u'#';
  // At 60 pixels wide and size 21, neither word fits on one line.
  RECT r = {0, 0, 60, 20};
  int breaks = WrapTextLines(dc, u"Ostk\u00fcstenzeit Atlantikzeit", r, u"Arial", 21, g.lines, 4);
  // One break gives two lines, each holding one whole word.
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(std::u16string(g.lines[0]), u"Ostk\u00fcstenzeit");
  EXPECT_EQ(std::u16string(g.lines[1]), u"Atlantikzeit");
  // Unchanged canaries show nothing was written past the four lines.
  for (auto c : g.canary) EXPECT_EQ(c, u'#');
  DeleteDC(dc);
}

}  // namespace
