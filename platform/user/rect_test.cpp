/*
 * Checks the rectangle helpers and MulDiv against the Win32 behaviour they follow. One test walks
 * overlapping, disjoint, edge-band and interior-hole cases through intersection, union,
 * subtraction and point tests. A table-driven test checks MulDiv's rounding, sign handling and -1
 * returns.
 */
#include <gtest/gtest.h>

#include "user/user.h"

namespace {

TEST(RectTest, IntersectUnionAndSubtractFollowWin32) {
  RECT a{0, 0, 10, 10}, b{5, 5, 20, 20}, far{30, 30, 40, 40}, r;
  EXPECT_TRUE(IntersectRect(&r, &a, &b));
  RECT expected{5, 5, 10, 10};
  EXPECT_TRUE(EqualRect(&r, &expected));
  EXPECT_FALSE(IntersectRect(&r, &a, &far));
  // The failed intersection zeroed r, which is why it now tests empty.
  EXPECT_TRUE(IsRectEmpty(&r));
  EXPECT_TRUE(UnionRect(&r, &a, &far));
  EXPECT_EQ(r.right, 40);
  RECT top{0, 0, 10, 4};
  EXPECT_TRUE(SubtractRect(&r, &a, &top));  // a band across the top leaves the rest
  EXPECT_EQ(r.top, 4);
  RECT middle{2, 2, 8, 8};
  // The hole is not on an edge, so r comes back equal to a; the return value is not checked.
  SubtractRect(&r, &a, &middle);  // a hole leaves the rectangle whole
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.bottom, 10);
  EXPECT_TRUE(PtInRect(&a, POINT{0, 9}));
  EXPECT_FALSE(PtInRect(&a, POINT{10, 0}));  // right is exclusive
}

// 245*2540/96 is 622300; adding 48 gives 622348, and dividing by 96 gives 6482. The next case maps
// it back to 245. (1<<30)*8 exceeds int, so it yields -1.
TEST(RectTest, MulDivRoundsHalvesAwayFromZero) {
  const struct {
    int a, b, c, result;
  } cases[] = {
      {245, 2540, 96, 6482}, {6482, 96, 2540, 245}, {413, 2540, 96, 10927}, {10927, 96, 2540, 413}, {3, 1, 2, 2},
      {-3, 1, 2, -2},        {3, -1, 2, -2},        {1, 1, 0, -1},          {1 << 30, 8, 1, -1},
  };
  // Streams the operands so a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result) << c.a << "*" << c.b << "/" << c.c;
}

}  // namespace
