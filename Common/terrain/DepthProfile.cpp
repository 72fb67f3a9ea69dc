/*
 * Cuts straight segments into rounded integer points, at a chosen step for SampleLine and at 8
 * units for SplitSegment; both replace the caller's array.
 */
#include "Common/terrain/DepthProfile.h"

#include <cmath>

namespace {
int nearest(double v) { return int(std::nearbyint(v)); }
}  // namespace

void SampleLine(TIntPoint start, TIntPoint end, double step, TDynPointArray& points, int& count) {
  points.clear();
  count = 0;
  const double dx = double(end.X) - start.X, dy = double(end.Y) - start.Y;
  const double length = std::hypot(dx, dy);
  // The negated comparisons also catch NaN.
  if (!(step > 0) || !(length > 0) || !std::isfinite(length)) {
    points.push_back(start);
    return;
  }
  // Rounding means the last sample can miss the end: length 10 with step 4 gives count 2 and
  // samples at 0, 4 and 8.
  count = nearest(length / step);
  points.reserve(size_t(count) + 1);
  // Near the y axis dx is tiny or zero, and the other branch divides by it.
  const bool alongY = dy != 0 && std::fabs(dx / dy) < 0.01;
  for (int k = 0; k <= count; ++k) {
    double x, y;
    if (alongY) {
      y = start.Y + k * step * (dy > 0 ? 1 : -1);
      x = start.X + dx * (y - start.Y) / dy;
    } else {
      x = start.X + k * step * dx / length;
      y = start.Y + dy * (x - start.X) / dx;
    }
    points.push_back({nearest(x), nearest(y)});
  }
}

void SplitSegment(const TSegmentEnd& start, const TSegmentEnd& end, int& count, TDynXYArray& points) {
  count = 0;
  const double dx = end.X - start.X, dz = end.Z - start.Z;
  const double length = std::hypot(dx, dz);
  if (!(length < 1e9)) return;  // not finite, or more points than memory holds
  const int a = nearest(length);
  if (a < 9) {
    points.assign(2, TIntPoint{});
    points[1] = {nearest(end.X), nearest(end.Z)};
    count = 1;
    return;
  }
  // Length 16 gives n = 2: elements 1 and 2 at 8 and 16, then element 3 the end again, so count is
  // 3.
  const int n = a / 8;
  points.assign(size_t(n) + 2, TIntPoint{});
  for (int i = 1; i <= n; ++i)
    points[size_t(i)] = {nearest(start.X + dx * 8.0 * i / a), nearest(start.Z + dz * 8.0 * i / a)};
  points[size_t(n) + 1] = {nearest(end.X), nearest(end.Z)};
  count = n + 1;
}
