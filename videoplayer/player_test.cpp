// The player's arithmetic on its own: time labels as hours, minutes and seconds, the
// position slider in whole percents (none for a video without a duration), and the
// volume held between silence and full.
#include "player.h"

#include <gtest/gtest.h>

#include <climits>

#include "dux_app.h"
#include "skin_controls_ex.h"
#include "testing/device_test.h"

namespace {

constexpr LONGLONG kSecond = 10000000;  // 100 ns units

class PlayerTest : public plat::testing::DeviceTest {
 protected:
  PlaybackControls controls;
};

TEST_F(PlayerTest, TimesReadAsHoursMinutesAndSeconds) {
  const struct {
    LONGLONG time;
    const char16_t* text;
  } cases[] = {
      {0, u"00:00:00"},
      {100 * kSecond, u"00:01:40"},
      {3600 * kSecond, u"01:00:00"},
      {59 * kSecond + 9990000, u"00:00:59"},  // seconds are cut, not rounded
      {25 * 3600 * kSecond, u"25:00:00"},     // hours go on past a day
      {-1, u"00:00:00"},                      // no duration yet
      {LLONG_MAX, u"596:31:23"},              // held at the largest count of milliseconds
  };
  for (const auto& c : cases) EXPECT_EQ(CPlayer::FormatTime(c.time), c.text) << c.time;
}

TEST_F(PlayerTest, TheSliderShowsWholePercentsAndStaysAtTheStartWithoutADuration) {
  CSkinSliderEx slider;
  slider.SetRange(0, 100, FALSE);
  controls.positionSlider = &slider;
  CPlayer player(controls);
  const struct {
    LONGLONG duration, position;
    int percent;
  } cases[] = {
      {100 * kSecond, 50 * kSecond, 50},
      {100 * kSecond, 35 * kSecond + 5000000, 35},
      {0, 5 * kSecond, 0},
      {-1, 5 * kSecond, 0},
      {100 * kSecond, 150 * kSecond, 100},
  };
  for (const auto& c : cases) {
    slider.SetPos(77);
    player.UpdateTimeLabels(c.duration, c.position);
    EXPECT_EQ(slider.GetPos(), c.percent) << c.duration << " " << c.position;
  }
  // Without a graph there is no time to take from the slider.
  EXPECT_EQ(player.SliderTime(), 0);
}

TEST_F(PlayerTest, VolumeKeysStopAtSilenceAndAtFull) {
  CPlayer player(controls);
  EXPECT_EQ(player.Volume(), 1.0f);
  player.OnPlayKeyDown(0, VK_UP);
  EXPECT_EQ(player.Volume(), 1.0f);
  for (int i = 0; i < 12; ++i) player.OnPlayKeyDown(0, VK_DOWN);
  EXPECT_EQ(player.Volume(), 0.0f);
  for (int i = 0; i < 10; ++i) player.OnPlayKeyDown(0, VK_UP);
  EXPECT_EQ(player.Volume(), 1.0f);
  // Other keys leave it alone.
  player.OnPlayKeyDown(0, VK_LEFT);
  player.OnPlayKeyDown(0, 'A');
  EXPECT_EQ(player.Volume(), 1.0f);
}

}  // namespace
