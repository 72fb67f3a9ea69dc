#pragma once
// The exchange with an outside chart plotter through the blocks "SPP_Marks", "SPP_Lines" and
// "SPP_Data", without a window: which of its plots and lines to show, rebuild or remove, the
// grid path of a line, our flagged marks and lines written for it, its chart centre, and
// the cursor messages' values.
//
// Everything read from the blocks is outside input: a position that is not finite or not on the
// globe reads as empty, names are read within their 11 bytes, lines end at their first empty or
// bad point. Each block is locked with its mutex while slots are copied in or out.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Common/livedata/LiveDataBlocks.h"
#include "Common/settings/uORV_Classes.h"

class TShipData;

namespace plotx {

constexpr int kOwnMarkSlots = 32;  // slots 65..96
constexpr int kOwnFirstSlot = 65;

// An outside plot as shown: slot 1..64.
struct TPlot {
  int Slot = 0;
  double Lat = 0, Lon = 0;
  int Symbol = 0;
  std::int32_t Colour = 0;
  std::string Name;
};
// An outside line: slot 1..32 with its valid points.
struct TLine {
  int Slot = 0;
  int Style = 0;
  std::int32_t Colour = 0;
  std::vector<std::pair<double, double>> Points;  // latitude, longitude
};

// True for a position a slot may hold (finite, on the globe, not 0,0).
bool PlotPositionValid(double lat, double lon);
std::uint16_t LineStipple(int style);  // 0 solid .. 4; others solid

// What one pass of the scene's plots or lines must do.
struct TSyncPlan {
  std::vector<int> Remove;  // slots whose scene object goes
  std::vector<TPlot> Plots;  // plots to build
  std::vector<TLine> Lines;  // lines to build
  bool Read = false;         // the block was read in this pass
};

// The copies of what the scene shows, and the pass that compares the blocks with them.
class TPlotterSync {
public:
  // Reads the outside plotter's slots when forced, after a view jump, or when its change flag is
  // set; the flag is cleared before the slots are copied, under the block's lock. shown: the
  // slots that have a scene object now. False when the block could not be opened or locked.
  bool PlanPlots(TShipData& ship, bool forced, bool jumped, const std::vector<int>& shown, TSyncPlan& plan);
  bool PlanLines(TShipData& ship, bool forced, bool jumped, const std::vector<int>& shown, TSyncPlan& plan);
  // The same, on slots already copied (tests, and the two above).
  void PlanPlotsFrom(const livedata::TPlotterMark* slots, bool forced, const std::vector<int>& shown, TSyncPlan& plan);
  void PlanLinesFrom(const livedata::TPlotterLine* slots, bool forced, const std::vector<int>& shown, TSyncPlan& plan);
  void Reset();

private:
  std::array<livedata::TPlotterMark, livedata::kOutsideMarkSlots> plotCopies_{};
  struct THead {
    std::uint8_t Style = 0, Attribute = 0;
    std::int32_t Colour = 0;
    double Lat = 0, Lon = 0;
  };
  std::array<THead, livedata::kLinesPerSet> lineHeads_{};
};

// The path of a line in the grid's continuous coordinates. Each segment is a straight line in
// the grid, the rhumb line the outside plotter draws on its Mercator chart, clipped to the grid
// square [-half, half - 1] and given a point at least every `step` cells, so that the path
// follows the bed and no node lies outside the loaded area, however far away the segment's ends
// are. toGrid turns a position into grid coordinates; a position it cannot place (not finite)
// breaks the line there. A line that leaves the square and comes back gives one run for each
// stretch inside it; at most maxPoints points in all.
using TGridPoint = std::pair<double, double>;
std::vector<std::vector<TGridPoint>> LinePath(const std::vector<std::pair<double, double>>& points,
                                              const std::function<void(double lat, double lon, double& x, double& y)>& toGrid,
                                              int half, double step = 1.0, std::size_t maxPoints = 20000);

// A node of the line-node table: the line's key and a point.
struct TNode {
  std::int32_t Key = 0;
  double Lat = 0, Lon = 0;
};

// What was written for the outside plotter, and what did not fit.
struct TSendResult {
  bool Opened = false;   // the block gave a view
  bool Written = false;
  int Count = 0;
  int Excess = 0;        // flagged marks or lines beyond the 32 slots
  int PointsCut = 0;     // lines that had more than 100 points
};
// Our marks (types 1..10 flagged for the plotter, in table order) into slots 65..96; clear only
// empties them. Byte 1 is set afterwards.
TSendResult ComposeOwnMarks(const std::array<TMarkRecord, uORV_Classes::kMarkTableSize>& table, bool clearOnly,
                            livedata::TPlotterMarksBlock& block);
// Our lines and tracks (types 100..102 flagged) into set 2: point 1 the entry's position, then
// its nodes in table order.
TSendResult ComposeOwnLines(const std::array<TMarkRecord, uORV_Classes::kMarkTableSize>& table,
                            const std::vector<TNode>& nodes, bool clearOnly, livedata::TPlotterLinesBlock& block);
// The same under the block's lock; Written false when the block cannot be opened or locked.
TSendResult SendMarks(TShipData& ship, const std::array<TMarkRecord, uORV_Classes::kMarkTableSize>& table, bool clearOnly);
TSendResult SendLines(TShipData& ship, const std::array<TMarkRecord, uORV_Classes::kMarkTableSize>& table,
                      const std::vector<TNode>& nodes, bool clearOnly);

// The centre of the outside plotter's chart from its two corners; a chart across 180 degrees is
// unwrapped first. False (lat, lon as read, or 0, 0) when invalid: four zero corners, a value
// that is not finite, latitude beyond +-89 or longitude outside -180..360.
bool ChartCentre(const livedata::TPlotterDataBlock& data, double& lat, double& lon);
bool ReadChartCentre(TShipData& ship, double& lat, double& lon);

// Whether the named block's object exists. After a failed open, a present block is one that gives
// no usable view (too short, or not ours): an access error of the exchange, not an outside
// plotter that is simply not running.
bool BlockPresent(const char* blockName);

// A degree value as a message parameter: millionths taken to single precision, then rounded.
std::int32_t ToMillionths(double degrees);

// Cursor messages from the outside plotter are taken at most once per 100 ms.
class TCursorThrottle {
public:
  bool Due(std::uint32_t nowMs) const { return !seen_ || std::uint32_t(nowMs - last_) >= 100; }
  void Taken(std::uint32_t nowMs) {
    last_ = nowMs;
    seen_ = true;
  }

private:
  std::uint32_t last_ = 0;
  bool seen_ = false;
};

}  // namespace plotx
