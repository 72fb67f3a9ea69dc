#pragma once
// Depth contour lines over a height grid (marching squares with a fixed saddle rule).
#include <atomic>
#include <cstdint>
#include <vector>

struct TContourPoint {
  float X = 0;  // along the grid's first index (east), grid index + 1
  float Y = 0;  // along the second index (north), grid index + 1
};

// One traced line.
class TContour {
public:
  explicit TContour(int count = 0) : Count(count), Points(static_cast<std::size_t>(count)) {}
  int Count = 0;
  int Level = 0;  // grid units, rounded
  std::vector<TContourPoint> Points;
};

class TContourLines {
public:
  TContourLines() = default;

  int Size = 0;               // grid side of the last trace
  std::vector<TContour> Lines;
  double Interval = 0;        // metres; 0 selects 100
  std::atomic<uint8_t> TraceState{0};  // 0 cleared, 1 tracing, 2 done

  void Clear();

  // Traces a size x size grid of heights, element (x, y) at grid[x * size + y]. With fixedSteps
  // the levels run from bottom in steps of depthScale x Interval, otherwise from -10 x depthScale
  // in steps of 10 x depthScale, while a level is at most top and at most 0 (the first level is
  // always traced). cellSize is not used. A set closing flag stops after the current level.
  // Raises "Contour routine caught in a loop" when a walk finds no way out of a cell; the lines
  // traced until then stay.
  void Trace(const int16_t* grid, int size, bool fixedSteps, double depthScale, double cellSize,
             double top, double bottom, const std::atomic<bool>* closing = nullptr);
};
