// The day and night picture libraries as the build draws them: every picture the two
// programs fetch, at its size, in both libraries; masks pure black and pure white.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "settings_state.h"
#include "testing/device_test.h"

namespace {

// The ids first through last, inclusive, share one width and height.
struct Size {
  int first, last, width, height;
};

// Ids by use, with the sizes the screens copy them at.
const Size kPictures[] = {
    {282, 282, 480, 272}, {190, 191, 480, 272}, {252, 252, 480, 272}, {201, 201, 480, 272}, {193, 193, 480, 32},
    {284, 284, 233, 72},  {285, 285, 189, 69},  {286, 286, 236, 69},  {287, 287, 227, 52},  {288, 288, 234, 52},
    {289, 289, 234, 54},  {290, 290, 223, 52},  {185, 186, 96, 26},   {106, 111, 254, 70},  {101, 104, 254, 104},
    {264, 265, 190, 192}, {113, 116, 64, 104},  {117, 124, 216, 52},  {144, 148, 300, 112}, {152, 152, 300, 112},
    {153, 153, 122, 181}, {159, 164, 122, 30},  {166, 166, 184, 180}, {195, 195, 234, 202}, {196, 197, 232, 102},
    {198, 198, 234, 202}, {199, 200, 232, 102}, {207, 208, 150, 46},  {213, 214, 150, 46},  {272, 277, 154, 48},
    {215, 238, 113, 31},  {239, 239, 290, 214}, {249, 251, 190, 192}, {254, 260, 190, 192}, {261, 263, 190, 192},
    {245, 248, 190, 192}, {266, 269, 190, 192}, {280, 281, 190, 192},
};
const int kMasks[] = {291, 112, 105, 126, 165, 194, 202, 240};

// Each test starts with the program's Windows files copied onto the device, where LoadSkinLibrary
// looks for the picture libraries.
class PictureLibraryTest : public plat::testing::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    std::filesystem::copy(SETTINGS_WINDOWS_DIR, HostPath("Windows"), std::filesystem::copy_options::recursive);
  }
};

// Libraries 1 and 2 are walked the same way. A missing id stops the walk for that library, while a
// wrong size is only recorded.
TEST_F(PictureLibraryTest, EveryPictureInBothLibrariesAtItsSize) {
  for (int color : {1, 2}) {
    g_hSkinDll = LoadSkinLibrary(color);
    ASSERT_NE(g_hSkinDll, nullptr) << color;
    std::vector<int> ids;
    for (const Size& s : kPictures)
      for (int id = s.first; id <= s.last; ++id) {
        HBITMAP b = LoadSkinBitmap(id);
        ASSERT_NE(b, nullptr) << "picture " << id << " of library " << color;
        BITMAP bm{};
        GetObjectW(b, sizeof bm, &bm);
        EXPECT_EQ(bm.bmWidth, s.width) << id;
        EXPECT_EQ(bm.bmHeight, s.height) << id;
        // Each loaded bitmap is deleted here, so the walk does not hold every picture at once.
        DeleteObject(b);
      }
    FreeLibrary(g_hSkinDll);
    g_hSkinDll = nullptr;
  }
}

// Only library 2's masks are checked. Every third pixel in each direction is sampled across 480 ×
// 272, which is 160 × 91 points. Each mask needs at least one black sample, and every other sample
// must be exact white.
TEST_F(PictureLibraryTest, MasksArePureBlackAndWhite) {
  g_hSkinDll = LoadSkinLibrary(2);
  HDC dc = CreateCompatibleDC(nullptr);
  for (int id : kMasks) {
    HBITMAP mask = LoadSkinBitmap(id);
    ASSERT_NE(mask, nullptr) << id;
    HGDIOBJ old = SelectObject(dc, mask);
    int black = 0, other = 0;
    for (int y = 0; y < 272; y += 3)
      for (int x = 0; x < 480; x += 3) {
        COLORREF c = GetPixel(dc, x, y);
        if (c == 0) ++black;
        else if (c != RGB(255, 255, 255)) ++other;
      }
    EXPECT_GT(black, 0) << id;
    EXPECT_EQ(other, 0) << id;
    SelectObject(dc, old);
    DeleteObject(mask);
  }
  DeleteDC(dc);
  // Outside a mask the hit rule never counts.
  HBITMAP menu = LoadSkinBitmap(291);
  // (120, 66) lies on item 1's black. The points below are the hole inside item 2, one past the
  // right edge, one left of the left edge, and no mask at all, and all four count as no hit.
  EXPECT_TRUE(MaskPixelIsBlack(menu, {120, 66}));
  EXPECT_FALSE(MaskPixelIsBlack(menu, {157, 137}));  // the hole inside item 2
  EXPECT_FALSE(MaskPixelIsBlack(menu, {480, 66}));
  EXPECT_FALSE(MaskPixelIsBlack(menu, {-1, 66}));
  EXPECT_FALSE(MaskPixelIsBlack(nullptr, {120, 66}));
  DeleteObject(menu);
  FreeLibrary(g_hSkinDll);
  g_hSkinDll = nullptr;
}

}  // namespace
