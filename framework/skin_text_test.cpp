// The text-control base the label, the list and the video player's text controls share:
// style flags, fonts and the paging timer of a control of any window class.
#include "skin_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "testing/device_test.h"

namespace {

// A text control of its own kind, with its own paging timer, as a variant would be.
class PagedStatic : public CWnd, public CSkinTextControl {
 public:
  static constexpr UINT kTimer = 77;
  PagedStatic() : CSkinTextControl(this, kTimer) {}
  using CSkinTextControl::StopPaging;
};

class SkinTextControlTest : public plat::testing::DeviceTest {};

TEST_F(SkinTextControlTest, StylesSetFlagsAndAnyOtherValueResetsThem) {
  struct Case {
    std::vector<int> styles;
    BYTE bold, clearType, style3;
  } cases[] = {
      {{1}, 1, 0, 0},
      {{5}, 0, 1, 0},
      {{1, 5, 3}, 1, 1, 1},
      {{1, 5, 0}, 0, 0, 0},
      {{1, 5, 9, 3}, 0, 0, 1},
  };
  for (const Case& c : cases) {
    PagedStatic control;
    control.m_bAlignLeft = 0;
    control.m_bAlignRight = 1;
    bool reset = false;
    for (int style : c.styles) {
      control.SetStyle(style);
      reset = reset || style < 1 || style > 5;
    }
    EXPECT_EQ(control.m_bBold, c.bold);
    EXPECT_EQ(control.m_bClearType, c.clearType);
    EXPECT_EQ(control.m_bStyle3, c.style3);
    // A reset also puts the text back on the left.
    EXPECT_EQ(control.m_bAlignLeft, reset ? 1 : 0);
    EXPECT_EQ(control.m_bAlignRight, reset ? 0 : 1);
  }
}

TEST_F(SkinTextControlTest, FontsAreMadeInPairsAndSelectedByText) {
  PagedStatic control;
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(control.SelectTextFont(dc, FALSE), nullptr);  // nothing to select yet
  control.SetStyle(1);
  ASSERT_TRUE(control.CreateFonts());
  EXPECT_NE(control.m_hFontLatin, control.m_hFontCjk);
  control.SelectTextFont(dc, TRUE);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), control.m_hFontCjk);
  control.SelectTextFont(dc, FALSE);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), control.m_hFontLatin);
  DeleteDC(dc);
  control.DeleteFonts();
  EXPECT_FALSE(control.m_bFontsCreated);
  EXPECT_EQ(control.m_hFontLatin, nullptr);
}

TEST_F(SkinTextControlTest, PagingRunsOnTheControlsOwnTimer) {
  PagedStatic control;
  // No window yet: nothing runs.
  control.StartPagingTimer();
  EXPECT_EQ(control.m_nTimer, 0u);

  HWND h = CreateWindowExW(0, WC_STATICW, u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 20, nullptr, nullptr, nullptr,
                           nullptr);
  ASSERT_NE(h, nullptr);
  control.Attach(h);
  control.StartPagingTimer();
  EXPECT_EQ(control.m_nTimer, PagedStatic::kTimer);
  control.m_nSegment = 3;
  control.StopPaging();
  EXPECT_EQ(control.m_nTimer, 0u);
  EXPECT_EQ(control.m_nSegment, 0);
  EXPECT_FALSE(::KillTimer(h, PagedStatic::kTimer));  // already gone

  // Paging switched off: marked as running, no timer set.
  control.EnablePaging(FALSE);
  control.StartPagingTimer();
  EXPECT_EQ(control.m_nTimer, PagedStatic::kTimer);
  EXPECT_FALSE(::KillTimer(h, PagedStatic::kTimer));
  control.Detach();
  DestroyWindow(h);
}

}  // namespace
