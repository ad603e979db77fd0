// The list arrows on an in-process device with the day pictures: a press counts only on
// the mask's black pixels, shows its half pressed and clears the list's sync flag only
// when a page step is possible.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "settings_controls.h"
#include "settings_state.h"
#include "testing/device_test.h"
#include "user/input.h"

namespace {

using plat::user::InjectTouch;
using plat::user::Touch;

// Fixture with a 480x272 borderless page at the screen origin, so a screen point is also a page
// point. The arrows sit on it as a child spanning x 0-64 and y 32-240. The day library is loaded
// before they are made.
class ListArrowsTest : public plat::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    std::filesystem::copy(SETTINGS_WINDOWS_DIR, HostPath("Windows"), std::filesystem::copy_options::recursive);
    app_ = std::make_unique<CWinApp>(u"test");
    g_hSkinDll = LoadSkinLibrary(kColorDay);
    g_nCurrentColor = kColorDay;
    g_nRegion = 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"ListPage";
    RegisterClassW(&wc);
    page_ = CreateWindowExW(0, u"ListPage", u"", WS_POPUP | WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr, nullptr,
                            nullptr);
    arrows_ = std::make_unique<CListScrollArrows>();
    ASSERT_TRUE(arrows_->Create(WS_CHILD | WS_VISIBLE, {0, 32, 64, 240}, CWnd::FromHandle(page_), kListArrowsId));
    plat::user::PumpMessages();
  }
  void TearDown() override {
    arrows_->DestroyWindow();
    arrows_.reset();
    DestroyWindow(page_);
    FreeLibrary(g_hSkinDll);
    g_hSkinDll = nullptr;
    app_.reset();
    DeviceTest::TearDown();
  }
  // Each injection is pumped, so the arrows' handlers have run before the test reads their flags.
  void Press(int x, int y) {
    InjectTouch(Touch::Down, x, y);
    plat::user::PumpMessages();
  }
  void Release(int x, int y) {
    InjectTouch(Touch::Up, x, y);
    plat::user::PumpMessages();
  }
  std::unique_ptr<CWinApp> app_;
  HWND page_ = nullptr;
  std::unique_ptr<CListScrollArrows> arrows_;
};

// The arrows start at y 32, so screen y 60 is 28 pixels into the control (upper half), y 200 is
// 168 (lower half) and y 239 is its last row, off the mask's black. Here top 4 is the last page
// and top 0 the first.
TEST_F(ListArrowsTest, APressClearsTheSyncFlagOnlyWhenAStepIsPossible) {
  struct Case {
    const char* what;
    int top;
    int x, y;  // screen point
    bool up, down;
    int sync;
  } cases[] = {
      {"up on the second page", 4, 30, 60, true, false, 0},
      {"up on the first page", 0, 30, 60, true, false, 1},
      {"down on the first page", 0, 30, 200, false, true, 0},
      {"down on the last page", 4, 30, 200, false, true, 1},
      {"below the mask's black", 0, 30, 239, false, false, 1},
  };
  for (const auto& c : cases) {
    g_nZoneListTop = c.top;
    // Sync starts at 1 in every case, so a 0 can only come from this press.
    g_bZoneListSync = 1;
    Press(c.x, c.y);
    EXPECT_EQ(arrows_->m_bUpPressed == 1, c.up) << c.what;
    EXPECT_EQ(arrows_->m_bDownPressed == 1, c.down) << c.what;
    EXPECT_EQ(g_bZoneListSync, c.sync) << c.what;
    Release(c.x, c.y);
    EXPECT_EQ(arrows_->m_bUpPressed + arrows_->m_bDownPressed, 0) << c.what;
  }
  // Four cases hit an arrow half, two of them with no step to take, so a hit sounds whether or not
  // the list moves.
  EXPECT_EQ(journal().Entries("sound").size(), 4u);
}

}  // namespace
