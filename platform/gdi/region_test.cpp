// Regions: combining, testing and their RGNDATA form.
#include <gtest/gtest.h>

#include <vector>

#include "gdi/gdi.h"
#include "gdi/screen.h"
#include "testing/device_test.h"

namespace {

// Each test runs under the DeviceTest fixture, which this class leaves unchanged.
class GdiRegion : public plat::testing::DeviceTest {};

// Adds up the areas of the rectangles that RegionRects lists. The expected areas below assume
// those rectangles do not overlap, so that their sum is the area of the region.
int Area(HRGN r) {
  int a = 0;
  for (const RECT& q : plat::gdi::RegionRects(r)) a += (q.right - q.left) * (q.bottom - q.top);
  return a;
}

// Square a spans 0..10 and square b spans 5..15, and they share 25 pixels. OR gives 100 + 100 - 25
// = 175. XOR drops the shared part twice, giving 175 - 25 = 150. DIFF gives 100 - 25 = 75. COPY
// takes a alone, which is 100. Each case also gives one point that must be inside the result and
// one that must be outside it.
TEST_F(GdiRegion, CombineModes) {
  // Two 10x10 squares overlapping in a 5x5 corner.
  struct Case {
    int mode;
    int kind;
    int area;
    POINT in, out;
  } cases[] = {
      {RGN_AND, SIMPLEREGION, 25, {7, 7}, {2, 2}},
      {RGN_OR, COMPLEXREGION, 175, {12, 12}, {12, 2}},
      {RGN_XOR, COMPLEXREGION, 150, {2, 2}, {7, 7}},
      {RGN_DIFF, COMPLEXREGION, 75, {2, 2}, {12, 12}},
      {RGN_COPY, SIMPLEREGION, 100, {7, 7}, {12, 12}},
  };
  for (const Case& c : cases) {
    // The regions are made again for each case because CombineRgn overwrites d. d starts as an
    // empty region.
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind) << c.mode;
    EXPECT_EQ(Area(d), c.area) << c.mode;
    EXPECT_TRUE(PtInRegion(d, c.in.x, c.in.y)) << c.mode;
    EXPECT_FALSE(PtInRegion(d, c.out.x, c.out.y)) << c.mode;
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(d);
  }
}

// Two halves ORed together must become a single rectangle equal to the whole square. After an
// offset of (3, 4) the box runs from 3..13 across and 4..14 down. Right and bottom edges are
// exclusive, so a probe starting at (12, 13) touches the region and one starting at (13, 14) does
// not.
TEST_F(GdiRegion, EqualRegionsCompareEqualWhateverTheirHistory) {
  HRGN left = CreateRectRgn(0, 0, 5, 10), right = CreateRectRgn(5, 0, 10, 10), whole = CreateRectRgn(0, 0, 10, 10);
  HRGN sum = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(sum, left, right, RGN_OR);
  EXPECT_EQ(plat::gdi::RegionRects(sum).size(), 1u);  // merged into one rectangle
  EXPECT_TRUE(EqualRgn(sum, whole));
  // OffsetRgn returns the kind of the region, which here is still one rectangle.
  EXPECT_EQ(OffsetRgn(sum, 3, 4), SIMPLEREGION);
  RECT box;
  EXPECT_EQ(GetRgnBox(sum, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 3);
  EXPECT_EQ(box.bottom, 14);
  EXPECT_FALSE(EqualRgn(sum, whole));
  RECT probe{12, 13, 20, 20};
  EXPECT_TRUE(RectInRegion(sum, &probe));
  RECT away{13, 14, 20, 20};
  EXPECT_FALSE(RectInRegion(sum, &away));
  for (HRGN r : {left, right, whole, sum}) DeleteObject(r);
}

// GetRegionData with a null buffer returns the size it needs. A buffer one byte short gets 0, and
// the exact size gets the full copy back.
TEST_F(GdiRegion, RegionDataRoundTripsAndDamagedDataIsRefused) {
  HRGN a = plat::gdi::RegionFromRects({RECT{0, 0, 4, 4}, RECT{10, 0, 12, 8}});
  DWORD size = GetRegionData(a, 0, nullptr);
  ASSERT_GT(size, sizeof(RGNDATAHEADER));
  std::vector<char> buf(size);
  auto* data = reinterpret_cast<RGNDATA*>(buf.data());
  EXPECT_EQ(GetRegionData(a, size - 1, data), 0u);
  ASSERT_EQ(GetRegionData(a, size, data), size);
  HRGN b = ExtCreateRegion(nullptr, size, data);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(EqualRgn(a, b));
  // Counts that claim more rectangles than the buffer holds.
  data->rdh.nCount = 1000;
  EXPECT_EQ(ExtCreateRegion(nullptr, size, data), nullptr);
  data->rdh.nCount = 0xFFFFFFFF;
  EXPECT_EQ(ExtCreateRegion(nullptr, size, data), nullptr);
  // Four bytes are less than the header, so creation is refused.
  EXPECT_EQ(ExtCreateRegion(nullptr, 4, data), nullptr);
  // A null source handle makes the combine fail with ERROR.
  EXPECT_EQ(CombineRgn(a, nullptr, b, RGN_OR), ERROR);
  DeleteObject(a);
  DeleteObject(b);
  EXPECT_EQ(CombineRgn(a, b, b, RGN_OR), ERROR);  // deleted handles
}

// A region made from a list of rectangles at once equals the one made by adding them one
// by one, whether the list comes in bands (taken in one pass) or in any order.
TEST_F(GdiRegion, RegionFromRectanglesEqualsTheirUnion) {
  // Builds the reference region by ORing the rectangles in one at a time. sum is both the
  // destination and a source of each CombineRgn.
  auto byUnion = [](const std::vector<RECT>& rects) {
    HRGN sum = CreateRectRgn(0, 0, 0, 0);
    for (const RECT& r : rects) {
      HRGN one = CreateRectRgnIndirect(&r);
      CombineRgn(sum, sum, one, RGN_OR);
      DeleteObject(one);
    }
    return sum;
  };
  // Rows of a checkerboard: one-pixel runs on alternate columns.
  std::vector<RECT> checker;
  // Row y starts at column y % 2 and takes every other column below 8. That gives 4 cells a row
  // and 24 rectangles in all.
  for (LONG y = 0; y < 6; ++y)
    for (LONG x = y % 2; x < 8; x += 2) checker.push_back(RECT{x, y, x + 1, y + 1});
  struct Case {
    const char* what;
    std::vector<RECT> rects;
  } cases[] = {
      {"none", {}},
      {"checkerboard rows", checker},
      {"touching runs of a row", {{0, 0, 2, 1}, {2, 0, 5, 1}, {7, 0, 9, 1}}},
      {"equal rows merge", {{1, 0, 3, 1}, {5, 0, 6, 1}, {1, 1, 3, 2}, {5, 1, 6, 2}, {1, 2, 3, 3}}},
      {"equal rows apart stay apart", {{1, 0, 3, 1}, {1, 2, 3, 3}}},
      {"rows of differing runs", {{0, 0, 4, 1}, {0, 1, 2, 2}, {3, 1, 4, 2}, {0, 2, 4, 4}}},
      {"out of order", {{0, 2, 4, 3}, {0, 0, 4, 1}}},
      {"overlapping", {{0, 0, 4, 4}, {2, 2, 6, 6}}},
      {"overlapping in a row", {{0, 0, 4, 1}, {2, 0, 6, 1}}},
      {"bands of mixed height", {{0, 0, 4, 2}, {5, 0, 6, 1}}},
      {"an empty one among them", {{0, 0, 4, 1}, {3, 1, 3, 2}, {0, 2, 4, 3}}},
  };
  // Each list goes through RegionFromRects and through the one-by-one union, and the two must be
  // equal. For "none", both are empty regions.
  for (const Case& c : cases) {
    HRGN made = plat::gdi::RegionFromRects(c.rects);
    HRGN sum = byUnion(c.rects);
    EXPECT_TRUE(EqualRgn(made, sum)) << c.what;
    DeleteObject(made);
    DeleteObject(sum);
  }
}

}  // namespace
