// The first-start pages' value rules: the hour and minute texts, the 12-hour face, the
// spin steps' wrap and the long-name table's bounds.
#include <gtest/gtest.h>

#include <string>

#include "clock_page.h"
#include "zone_pages.h"

namespace {

// Copies the characters so EXPECT_EQ compares text, not pointers.
std::u16string Text(const CString& s) { return std::u16string(static_cast<LPCWSTR>(s)); }

// Hours below 10 are padded with two spaces and 24 wraps to "  0"; minutes get a leading zero and
// 24 stays "24".
TEST(WizardClockTexts, HourAndMinuteTexts) {
  struct Case {
    int value;
    const char16_t* hour;
    const char16_t* minute;
  } cases[] = {
      {0, u"  0", u"00"}, {7, u"  7", u"07"},  {9, u"  9", u"09"}, {10, u"10", u"10"},
      {23, u"23", u"23"}, {24, u"  0", u"24"}, {59, u"59", u"59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(Text(HourText(c.value)), c.hour);
    EXPECT_EQ(Text(MinuteText(c.value)), c.minute);
  }
}

// am starts at -1 so each case proves the call writes it: 1 before noon, 0 from "12" on; "  0"
// shows "12" and "13" shows "  1".
TEST(WizardClockTexts, TwelveHourFace) {
  struct Case {
    const char16_t* hour24;
    const char16_t* shown;
    int am;
  } cases[] = {
      {u"  0", u"12", 1}, {u"  1", u"  1", 1}, {u"11", u"11", 1}, {u"12", u"12", 0},
      {u"13", u"  1", 0}, {u"21", u"  9", 0},  {u"22", u"10", 0}, {u"23", u"11", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.hour24, c.hour24 + std::char_traits<char16_t>::length(c.hour24)));
    int am = -1;
    EXPECT_EQ(Text(TwelveHourText(CString(c.hour24), am)), c.shown);
    EXPECT_EQ(am, c.am);
  }
}

// Only delta's sign counts: negative adds one, positive subtracts one, zero keeps the value,
// wrapping at count; so 5 with -3 gives 6, and 0 with +1 at 24 gives 23.
TEST(WizardClockTexts, StepsWrapBothWays) {
  struct Case {
    int value, delta, count, next;
  } cases[] = {
      {23, -1, 24, 0}, {0, 1, 24, 23}, {9, -1, 24, 10}, {10, 1, 24, 9},
      {59, -1, 60, 0}, {0, 1, 60, 59}, {30, 0, 60, 30}, {5, -3, 60, 6},
  };
  for (const auto& c : cases) EXPECT_EQ(StepValue(c.value, c.delta, c.count), c.next) << c.value << " " << c.delta;
}

TEST(WizardLongZoneNames, OnlySpanishMountainIsLongAndTheTableEndsSafely) {
  int set = 0;
  // Rows and zones from -1 past the table's size are summed too, so any out-of-range index that
  // returned nonzero would raise the count above one.
  for (int row = -1; row <= 9; ++row)
    for (int zone = -1; zone <= 14; ++zone) set += WizardLongZoneName(row, zone);
  EXPECT_EQ(set, 1);
  EXPECT_EQ(WizardLongZoneName(2, 3), 1);
  EXPECT_EQ(WizardLongZoneName(2, 7), 0);  // past the table's end
}

}  // namespace
