// Titles of top-level windows: found without regard to case, as programs spell the
// shell's title differently, and journaled when set.
#include <gtest/gtest.h>

#include "testing/device_test.h"
#include "user/user.h"

namespace {

class WindowTitleTest : public plat::testing::DeviceTest {};

TEST_F(WindowTitleTest, FoundWithoutCaseAndJournaledWhenSet) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"TitleTest";
  RegisterClassW(&wc);
  HWND shell = CreateWindowExW(0, u"TitleTest", u"Tessel", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(shell, nullptr);
  EXPECT_EQ(FindWindowW(nullptr, u"TESSEL"), shell);
  EXPECT_EQ(FindWindowW(nullptr, u"tessel"), shell);
  EXPECT_EQ(FindWindowW(nullptr, u"Tessel2"), nullptr);

  ASSERT_TRUE(SetWindowTextW(shell, u"BrightnessDlg"));
  auto windows = journal().Entries("window");
  ASSERT_FALSE(windows.empty());
  EXPECT_EQ(windows.back().Str("op"), "title");
  EXPECT_EQ(windows.back().Str("title"), "BrightnessDlg");
  DestroyWindow(shell);
}

}  // namespace
