#include <gtest/gtest.h>

#include "Common/terrain/DepthProfile.h"

TEST(DepthProfile, SampleLineStepsAlongTheLineAndCountsRoundedLengths) {
  TDynPointArray pts;
  int n = -1;
  SampleLine({0, 0}, {400, 300}, 40, pts, n);  // length 500: 12.5 -> 12 (halves to even)
  ASSERT_EQ(n, 12);
  ASSERT_EQ(pts.size(), 13u);
  EXPECT_EQ(pts[1], (TIntPoint{32, 24}));
  EXPECT_EQ(pts[12], (TIntPoint{384, 288}));
  // Nearly along the y axis, y steps by the step (downwards too).
  SampleLine({100, 1000}, {101, 200}, 40, pts, n);
  ASSERT_EQ(n, 20);
  EXPECT_EQ(pts[1].Y, 960);
  EXPECT_EQ(pts[20].Y, 200);
  EXPECT_EQ(pts[20].X, 101);
  // Nothing to walk: the start alone, count 0.
  SampleLine({5, 5}, {5, 5}, 40, pts, n);
  EXPECT_EQ(n, 0);
  ASSERT_EQ(pts.size(), 1u);
  SampleLine({0, 0}, {100, 0}, 0, pts, n);
  EXPECT_EQ(n, 0);
}

TEST(DepthProfile, SplitSegmentCutsEveryEightUnitsAndEndsOnTheEnd) {
  TDynXYArray pts;
  int n = -1;
  SplitSegment({0, 50, 0}, {3, 0, 4}, n, pts);  // length 5 (heights ignored)
  EXPECT_EQ(n, 1);
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[1], (TIntPoint{3, 4}));
  SplitSegment({10, 0, 0}, {10, 0, 20}, n, pts);  // a = 20: elements 1, 2 at 8 and 16, element 3 the end
  ASSERT_EQ(n, 3);
  EXPECT_EQ(pts[1], (TIntPoint{10, 8}));
  EXPECT_EQ(pts[2], (TIntPoint{10, 16}));
  EXPECT_EQ(pts[3], (TIntPoint{10, 20}));
  SplitSegment({0, 0, 0}, {0, 0, 9}, n, pts);  // a = 9: one inner point and the end
  EXPECT_EQ(n, 2);
  SplitSegment({0, 0, 0}, {1e308, 0, 1e308}, n, pts);
  EXPECT_EQ(n, 0);
}
