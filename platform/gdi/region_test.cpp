// Regions: combining, testing and their RGNDATA form.
#include <gtest/gtest.h>

#include <vector>

#include "gdi/gdi.h"
#include "gdi/screen.h"
#include "testing/device_test.h"

namespace {

class GdiRegion : public plat::testing::DeviceTest {};

int Area(HRGN r) {
  int a = 0;
  for (const RECT& q : plat::gdi::RegionRects(r)) a += (q.right - q.left) * (q.bottom - q.top);
  return a;
}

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

TEST_F(GdiRegion, EqualRegionsCompareEqualWhateverTheirHistory) {
  HRGN left = CreateRectRgn(0, 0, 5, 10), right = CreateRectRgn(5, 0, 10, 10), whole = CreateRectRgn(0, 0, 10, 10);
  HRGN sum = CreateRectRgn(0, 0, 0, 0);
  CombineRgn(sum, left, right, RGN_OR);
  EXPECT_EQ(plat::gdi::RegionRects(sum).size(), 1u);  // merged into one rectangle
  EXPECT_TRUE(EqualRgn(sum, whole));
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
  EXPECT_EQ(ExtCreateRegion(nullptr, 4, data), nullptr);
  EXPECT_EQ(CombineRgn(a, nullptr, b, RGN_OR), ERROR);
  DeleteObject(a);
  DeleteObject(b);
  EXPECT_EQ(CombineRgn(a, b, b, RGN_OR), ERROR);  // deleted handles
}

}  // namespace
