#pragma once
// Cutting a straight segment into points: the samples of a depth profile and the nodes of a
// drawn line.
#include <vector>

struct TIntPoint {
  int X = 0;
  int Y = 0;
  bool operator==(const TIntPoint&) const = default;
};
using TDynPointArray = std::vector<TIntPoint>;
using TDynXYArray = std::vector<TIntPoint>;

struct TSegmentEnd {
  double X = 0, Y = 0, Z = 0;  // Y is the height
};

// count := length / step, rounded; count + 1 points every step from start toward end, each
// coordinate rounded. x advances by step * dx / length and y follows the line through the two
// ends; a line nearly parallel to the y axis (|dx / dy| below 0.01) advances y by step instead.
// A zero length or a step that is not positive gives count 0 and the start alone.
void SampleLine(TIntPoint start, TIntPoint end, double step, TDynPointArray& points, int& count);

// Cuts the segment (heights ignored) into points 8 units apart as (x, z): with a rounded length
// a below 9 two elements, only element 1 (the end) set; otherwise elements 1 .. a div 8 at
// start + (end - start) * 8i / a and element a div 8 + 1 the end. Element 0 is the caller's.
// count := index of the last element; a length that is not finite or beyond 1e9 gives count 0.
void SplitSegment(const TSegmentEnd& start, const TSegmentEnd& end, int& count, TDynXYArray& points);
