// The event wiring on a skin that gives none of the special controls (no list view, no
// labels, no sliders) and with nothing open: every synchronous event still runs its
// actions and finds nothing to trip over; the way back always ends on the browser.
#include <gtest/gtest.h>

#include "dux_in_process.h"
#include "dux_messages.h"
#include "player.h"
#include "skin_page.h"
#include "testing/device_test.h"

namespace {

class DuxWiringTest : public plat::testing::DeviceTest {
 protected:
  DuxWiringTest() : DeviceTest(true, "DUX") {}
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(dux_.Start());
  }
  void TearDown() override {
    dux_.Stop();
    DeviceTest::TearDown();
  }
  bool Visible(const char16_t* page) {
    auto& pages = dux_.app->Pages();
    auto it = pages.find(page);
    return it != pages.end() && ::IsWindowVisible(it->second->m_hWnd);
  }

  duxtest::InProcessDux dux_;
};

TEST_F(DuxWiringTest, EveryEventRunsWithoutTheControlsASkinMayLack) {
  ASSERT_NE(g_pEventRouter, nullptr);
  ASSERT_EQ(dux_.app->Browser().videoList, nullptr);
  const struct {
    const char16_t* name;
    EventArg argument;
  } events[] = {
      {u"browser_up", 0},
      {u"browser_down", 0},
      {u"browser_keydown", VK_NEXT},
      {u"browser_sdmmc", 0},
      {u"browser_nand", 0},
      {u"playlist", 0},
      {u"play", 0},
      {u"control_play", 0},
      {u"slider_moving", 0},
      {u"slider_moved", 0},
      {u"play_keydown", VK_LEFT},
      {u"play_keyup", VK_LEFT},
      {u"play_keyup", VK_RIGHT},
      {u"control_keyup", VK_LEFT},
      {u"delay", 0},
      {u"browser_playlist", reinterpret_cast<EventArg>(u"\\SDMMC\\missing.avi")},
      {u"browser_playlist", 0},
      {u"control_back", 0},
  };
  for (const auto& e : events) EXPECT_TRUE(g_pEventRouter->Post(e.name, e.argument)) << plat::ToUtf8(e.name);
  // Nothing opened: the last way back leaves the browser alone on top.
  EXPECT_TRUE(Visible(u"browser"));
  EXPECT_FALSE(Visible(u"play"));
  EXPECT_FALSE(Visible(u"control"));
  EXPECT_FALSE(dux_.app->Player()->IsPlaying());
}

}  // namespace
