/*
 * Exchanges marks and lines with a chart plotter through shared-memory blocks, in both directions.
 * Incoming, TPlotterSync copies the peer's slots under the block's lock and compares them with
 * what it took before, which gives a plan of slots to remove and items to add. Outgoing, the Send
 * functions take the lock and the Compose functions rewrite the program's own slots and raise
 * PlotterChanged. LinePath cuts a line to the grid square, and ReadChartCentre works out the
 * middle of the chart view from a third block. In the slots, a position of exactly 0, 0 means
 * empty.
 */
#include "plotter/links/PlotterExchange.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "Common/livedata/ShipDataX.h"
#include "platform/shm/NamedSharedMemory.h"

namespace plotx {

using livedata::TPlotterLine;
using livedata::TPlotterMark;

// Accepts both longitude conventions, -180 to 180 and 0 to 360. The isfinite tests keep NaN and
// infinity out of the comparisons and the grid arithmetic that follow.
bool PlotPositionValid(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && std::abs(lat) <= 90 && lon >= -180 && lon <= 360 &&
         !(lat == 0 && lon == 0);
}

std::uint16_t LineStipple(int style) {
  static const std::uint16_t kPatterns[] = {0xFFFF, 0xCCCC, 0xAAAA, 0xE4E4, 0xEAEA};
  // A style outside 0 to 4 falls back to the unbroken pattern, so a value read from the peer never
  // indexes past the table.
  return style >= 0 && style <= 4 ? kPatterns[style] : 0xFFFF;
}

namespace {

// A slot's name: at most its 11 bytes, up to the first zero.
std::string slotName(const char (&name)[11]) { return std::string(name, strnlen(name, sizeof name)); }

bool samePlot(const TPlotterMark& a, const TPlotterMark& b) {
  // The name and the height do not count as a change: a mark that is only renamed keeps its drawn
  // name until a forced pass takes it again.
  return a.Latitude == b.Latitude && a.Longitude == b.Longitude && a.Symbol == b.Symbol && a.Colour == b.Colour;
}

// Runs the pass on a block when it is due: the change flag is cleared before the slots are
// copied, both under the block's lock, so a change the peer makes after the copy sets the flag
// again and is seen next time.
template <class Block, class Copy>
bool takeSlots(TShipData& ship, TShipData::Block which, Block* view, bool due, Copy copy) {
  TORVSharedMemory& mem = ship.SharedBlock(which);
  // A failed lock leaves OutsideChanged as it was, so a change already flagged is still waiting at
  // the next pass. The caller gets the same false as when nothing was due.
  if (!mem.Lock()) return false;
  const bool run = due || view->OutsideChanged != 0;
  if (run) {
    view->OutsideChanged = 0;
    copy(*view);
  }
  mem.Unlock();
  return run;
}

}  // namespace

// Forgets what was taken, so the next pass that runs plans every valid slot as new. It plans no
// removals itself; those come from the `shown` list of that pass.
void TPlotterSync::Reset() {
  plotCopies_ = {};
  lineHeads_ = {};
}

// Works in two passes over the copied slots. The first drops what is shown but emptied, changed or
// forced; the second adds each valid slot that differs from its remembered copy. A shown slot 3
// with a new colour therefore lands in both Remove and Plots, while an emptied one lands in Remove
// only. A valid slot that equals its copy but is not in `shown` is not added, even when forced;
// Reset is what brings it back.
void TPlotterSync::PlanPlotsFrom(const TPlotterMark* slots, bool forced, const std::vector<int>& shown, TSyncPlan& plan) {
  plan.Read = true;
  auto valid = [](const TPlotterMark& m) { return PlotPositionValid(m.Latitude, m.Longitude); };
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    const int slot = *it;
    // Slots count from 1 and the arrays from 0. A number outside the range has no copy to compare
    // with, so it is only removed.
    if (slot < 1 || slot > livedata::kOutsideMarkSlots) {
      plan.Remove.push_back(slot);
      continue;
    }
    const TPlotterMark& now = slots[slot - 1];
    TPlotterMark& copy = plotCopies_[slot - 1];
    if (!forced && valid(now) && samePlot(now, copy)) continue;
    // Zeroing the position is enough to make the copy differ from any valid mark, so the second
    // pass adds the slot again if it still holds one.
    copy.Latitude = copy.Longitude = 0;
    plan.Remove.push_back(slot);
  }
  for (int i = 0; i < livedata::kOutsideMarkSlots; ++i) {
    const TPlotterMark& m = slots[i];
    if (!valid(m) || samePlot(m, plotCopies_[i])) continue;
    plotCopies_[i] = m;
    TPlot p;
    p.Slot = i + 1;
    p.Lat = m.Latitude;
    p.Lon = m.Longitude;
    p.Symbol = m.Symbol;
    p.Colour = m.Colour;
    p.Name = slotName(m.Name);
    plan.Plots.push_back(std::move(p));
  }
}

// Follows the same two passes as PlanPlotsFrom, but remembers only a head for each line instead of
// the whole slot.
void TPlotterSync::PlanLinesFrom(const TPlotterLine* slots, bool forced, const std::vector<int>& shown, TSyncPlan& plan) {
  plan.Read = true;
  // Only the style, attribute, colour and first point are compared. A line whose later points
  // alone have moved counts as unchanged until a forced pass.
  auto same = [](const TPlotterLine& l, const THead& h) {
    return l.Style == h.Style && l.Attribute == h.Attribute && l.Colour == h.Colour && l.Points[0].Latitude == h.Lat &&
           l.Points[0].Longitude == h.Lon;
  };
  auto valid = [](const TPlotterLine& l) { return PlotPositionValid(l.Points[0].Latitude, l.Points[0].Longitude); };
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    const int slot = *it;
    if (slot < 1 || slot > livedata::kLinesPerSet) {
      plan.Remove.push_back(slot);
      continue;
    }
    const TPlotterLine& now = slots[slot - 1];
    THead& head = lineHeads_[slot - 1];
    if (!forced && valid(now) && same(now, head)) continue;
    // No valid first point can equal 0, 0, so this head matches nothing and the second pass takes
    // the line again.
    head.Lat = head.Lon = 0;
    plan.Remove.push_back(slot);
  }
  for (int i = 0; i < livedata::kLinesPerSet; ++i) {
    const TPlotterLine& l = slots[i];
    if (!valid(l) || same(l, lineHeads_[i])) continue;
    lineHeads_[i] = THead{l.Style, l.Attribute, l.Colour, l.Points[0].Latitude, l.Points[0].Longitude};
    TLine line;
    line.Slot = i + 1;
    line.Style = l.Style;
    line.Colour = l.Colour;
    for (const livedata::TPlotterLinePoint& p : l.Points) {
      const double lat = p.Latitude, lon = p.Longitude;  // packed: copied, never bound
      // The first point was checked above, so a planned line has at least one point, and may have
      // just that one.
      if (!PlotPositionValid(lat, lon)) break;  // an empty or bad point ends the line
      line.Points.emplace_back(lat, lon);
    }
    plan.Lines.push_back(std::move(line));
  }
}

// Returns false only when the block cannot be had. True with plan.Read still unset means that
// nothing was due or the lock failed, and the plan is then empty as far as this call goes.
bool TPlotterSync::PlanPlots(TShipData& ship, bool forced, bool jumped, const std::vector<int>& shown, TSyncPlan& plan) {
  livedata::TPlotterMarksBlock* view = nullptr;
  if (!ship.GetPlotterMarks(view)) return false;
  // The slots are copied out so that the comparison and the string building run after the lock is
  // released and do not hold up the peer.
  std::array<TPlotterMark, livedata::kOutsideMarkSlots> slots{};
  if (!takeSlots(ship, TShipData::PlotterMarksBlock, view, forced || jumped,
                 [&](const livedata::TPlotterMarksBlock& b) { std::memcpy(slots.data(), b.Marks, sizeof slots); }))
    return true;
  PlanPlotsFrom(slots.data(), forced, shown, plan);
  return true;
}

// Has the same results as PlanPlots. The copy sits on the heap, so the stack does not have to hold
// a whole set of lines with their points.
bool TPlotterSync::PlanLines(TShipData& ship, bool forced, bool jumped, const std::vector<int>& shown, TSyncPlan& plan) {
  livedata::TPlotterLinesBlock* view = nullptr;
  if (!ship.GetPlotterLines(view)) return false;
  auto slots = std::make_unique<std::array<TPlotterLine, livedata::kLinesPerSet>>();
  // Only the peer's Outside lines are read; the Own lines in the same block are written by
  // ComposeOwnLines.
  if (!takeSlots(ship, TShipData::PlotterLinesBlock, view, forced || jumped,
                 [&](const livedata::TPlotterLinesBlock& b) { std::memcpy(slots->data(), b.Outside, sizeof *slots); }))
    return true;
  PlanLinesFrom(slots->data(), forced, shown, plan);
  return true;
}

// Returns the visible parts of a line as separate runs of grid points, each new point at most
// `step` from the one before. A run ends where the line leaves the square or a point does not
// convert to finite numbers. maxPoints caps the points made over all runs together, so a long line
// is cut short there.
std::vector<std::vector<TGridPoint>> LinePath(const std::vector<std::pair<double, double>>& points,
                                              const std::function<void(double, double, double&, double&)>& toGrid,
                                              int half, double step, std::size_t maxPoints) {
  std::vector<std::vector<TGridPoint>> runs;
  std::vector<TGridPoint> run;
  std::size_t total = 0;
  const auto endRun = [&] {
    // A single point draws no line and is dropped. The clear also puts the vector back in a known
    // state after the move, ready for the next run.
    if (run.size() >= 2) runs.push_back(std::move(run));
    run.clear();
  };
  // The last usable cell is half - 1: a half of 512 gives -512 to 511.
  const double lo = -half, hi = half - 1;
  // Written as a negation so that a NaN step is refused as well as zero and negative ones.
  if (!(step > 0) || hi <= lo) return runs;
  for (std::size_t k = 1; k < points.size() && total < maxPoints; ++k) {
    double x0, y0, x1, y1;
    toGrid(points[k - 1].first, points[k - 1].second, x0, y0);
    toGrid(points[k].first, points[k].second, x1, y1);
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
      endRun();
      continue;
    }
    // Liang-Barsky: the part of the segment inside the square, as parameters t0..t1 along it.
    const double dx = x1 - x0, dy = y1 - y0;
    double t0 = 0, t1 = 1;
    const auto clip = [&](double p, double q) {
      // p is 0 when the segment runs parallel to this edge: it is then wholly inside or wholly
      // outside, and dividing by p is avoided. A negative p means the segment enters across the
      // edge and raises t0; a positive one means it leaves and lowers t1.
      if (p == 0) return q >= 0;
      const double r = q / p;
      if (p < 0) {
        if (r > t1) return false;
        t0 = std::max(t0, r);
      } else {
        if (r < t0) return false;
        t1 = std::min(t1, r);
      }
      return true;
    };
    // From (500, 0) to (520, 0) with a half of 512, the right edge gives 11 / 20, so t1 = 0.55 and
    // the segment ends at x = 511.
    if (!(clip(-dx, x0 - lo) && clip(dx, hi - x0) && clip(-dy, y0 - lo) && clip(dy, hi - y0)) || t1 < t0) {
      endRun();
      continue;
    }
    // Clamped: a cut end lies on the edge, not a rounding step outside it.
    const auto at = [&](double t) {
      return TGridPoint{std::clamp(x0 + t * dx, lo, hi), std::clamp(y0 + t * dy, lo, hi)};
    };
    const TGridPoint a = at(t0), b = at(t1);
    // A segment that comes in from outside starts a new run; one that goes on from the last
    // point shares it.
    if (t0 > 0 || run.empty()) {
      endRun();
      run.push_back(a);
      ++total;
    }
    const double len = std::hypot(b.first - a.first, b.second - a.second);
    // A length of 10 with step 4 gives 3 equal pieces of 3.33. A length of 0 gives no pieces, so
    // the division by n below is never reached.
    const int n = int(std::ceil(len / step));
    for (int i = 1; i <= n && total < maxPoints; ++i, ++total) {
      const double f = double(i) / n;
      run.emplace_back(a.first + f * (b.first - a.first), a.second + f * (b.second - a.second));
    }
    // The segment left the square here, so the next one must not be joined to this end.
    if (t1 < 1) endRun();
  }
  endRun();
  return runs;
}

namespace {

// 200 becomes -160, while 180 stays 180.
double toPlotterLongitude(double lon) { return lon > 180 ? lon - 360 : lon; }

void setName(TPlotterMark& m, const char* name) {
  std::memset(m.Name, 0, sizeof m.Name);
  // A name that fills all 11 bytes has no closing zero, so a reader must bound the length as
  // slotName does.
  std::strncpy(m.Name, name, sizeof m.Name);
}

}  // namespace

// Rewrites the program's own slots from the mark table and leaves the slots before kOwnFirstSlot
// alone. The block's lock must be held by the caller, as SendMarks does. With clearOnly the slots
// are just emptied, and the peer is still told of the change.
TSendResult ComposeOwnMarks(const std::array<TMarkRecord, uORV_Classes::kMarkTableSize>& table, bool clearOnly,
                            livedata::TPlotterMarksBlock& block) {
  TSendResult r;
  TPlotterMark* own = block.Marks + (kOwnFirstSlot - 1);
  // All own slots are emptied first, so marks deleted since the last send do not linger behind a
  // shorter list.
  for (int i = 0; i < kOwnMarkSlots; ++i) own[i].Latitude = own[i].Longitude = own[i].Height = 0;
  if (!clearOnly) {
    // Row 0 is skipped, and the first row of type -1 ends the table.
    for (int i = 1; i < uORV_Classes::kMarkTableSize && table[i].MLType != -1; ++i) {
      const TMarkRecord& e = table[i];
      if (e.MLType < 1 || e.MLType > 10 || !e.OnPlotter) continue;
      if (!PlotPositionValid(e.Lat, e.Lon)) continue;
      // Tested after the filters, so Excess counts only marks that would have been sent if there
      // were room.
      if (r.Count == kOwnMarkSlots) {
        ++r.Excess;
        continue;
      }
      TPlotterMark& m = own[r.Count++];
      m.Latitude = e.Lat;
      m.Longitude = toPlotterLongitude(e.Lon);
      m.Height = static_cast<float>(e.Height);
      switch (e.MLType) {
        case 1: m.Symbol = 254, m.Colour = 0xFF0000, setName(m, "PFish"); break;
        case 2: m.Symbol = 87, m.Colour = 0, setName(m, "PDanger"); break;
        case 3: m.Symbol = 99, m.Colour = e.Colour, setName(m, "PSphere"); break;
        case 6: m.Symbol = 99, m.Colour = e.Colour, setName(m, "PCone"); break;
        case 7: m.Symbol = 99, m.Colour = e.Colour, setName(m, "PCube"); break;
        default: break;  // the slot keeps its symbol, name and colour
      }
    }
  }
  // Raised even when no mark was sent, as the emptied slots are a change too.
  block.PlotterChanged = 1;
  r.Opened = r.Written = true;
  return r;
}

// Writes each line mark as its own position followed by the nodes that carry its key, in the order
// of `nodes`. The caller holds the block's lock here as well.
TSendResult ComposeOwnLines(const std::array<TMarkRecord, uORV_Classes::kMarkTableSize>& table,
                            const std::vector<TNode>& nodes, bool clearOnly, livedata::TPlotterLinesBlock& block) {
  TSendResult r;
  // Every point is zeroed, not just the first, because the zero after the last used point is what
  // ends a line, as in PlanLinesFrom.
  for (TPlotterLine& l : block.Own)
    for (livedata::TPlotterLinePoint& p : l.Points) p.Latitude = p.Longitude = 0;
  if (!clearOnly) {
    for (int i = 1; i < uORV_Classes::kMarkTableSize && table[i].MLType != -1; ++i) {
      const TMarkRecord& e = table[i];
      if (e.MLType < 100 || e.MLType > 102 || !e.OnPlotter) continue;
      if (!PlotPositionValid(e.Lat, e.Lon)) continue;
      if (r.Count == livedata::kLinesPerSet) {
        ++r.Excess;
        continue;
      }
      TPlotterLine& l = block.Own[r.Count++];
      l.Style = 1;
      l.Colour = e.Colour;
      l.Points[0] = {e.Lat, toPlotterLongitude(e.Lon)};
      int n = 1;
      bool cut = false;
      // A negative key belongs to no nodes, so the line is sent with its first point only.
      if (e.Key >= 0)
        for (const TNode& node : nodes) {
          // A bad node is skipped rather than stored, since an invalid point in the middle would
          // end the line early for a reader.
          if (node.Key != e.Key || !PlotPositionValid(node.Lat, node.Lon)) continue;
          // Reached only when a further matching node exists, so a line that fits exactly is not
          // counted as cut.
          if (n == livedata::kLinePoints) {
            cut = true;
            break;
          }
          l.Points[n++] = {node.Lat, toPlotterLongitude(node.Lon)};
        }
      if (cut) ++r.PointsCut;
    }
  }
  block.PlotterChanged = 1;
  r.Opened = r.Written = true;
  return r;
}

// The outcomes stay apart for the caller: an empty result when the block cannot be had, {true}
// when its lock fails, and the composed result otherwise.
TSendResult SendMarks(TShipData& ship, const std::array<TMarkRecord, uORV_Classes::kMarkTableSize>& table, bool clearOnly) {
  livedata::TPlotterMarksBlock* view = nullptr;
  if (!ship.GetPlotterMarks(view)) return {};
  TORVSharedMemory& mem = ship.SharedBlock(TShipData::PlotterMarksBlock);
  if (!mem.Lock()) return {true};
  // The slots and the change flag are written under one hold of the lock, so a peer that locks too
  // never sees a half-written set.
  const TSendResult r = ComposeOwnMarks(table, clearOnly, *view);
  mem.Unlock();
  return r;
}

// Reports its outcomes in the same way as SendMarks.
TSendResult SendLines(TShipData& ship, const std::array<TMarkRecord, uORV_Classes::kMarkTableSize>& table,
                      const std::vector<TNode>& nodes, bool clearOnly) {
  livedata::TPlotterLinesBlock* view = nullptr;
  if (!ship.GetPlotterLines(view)) return {};
  TORVSharedMemory& mem = ship.SharedBlock(TShipData::PlotterLinesBlock);
  if (!mem.Lock()) return {true};
  const TSendResult r = ComposeOwnLines(table, nodes, clearOnly, *view);
  mem.Unlock();
  return r;
}

// Takes the mean of the two view corners, which may come in either order. lat and lon can be
// written even when the result is false, so use them only on true.
bool ChartCentre(const livedata::TPlotterDataBlock& d, double& lat, double& lon) {
  double lat1 = d.ViewLatitude1, lat2 = d.ViewLatitude2, lon1 = d.ViewLongitude1, lon2 = d.ViewLongitude2;
  lat = lon = 0;
  for (double v : {lat1, lat2, lon1, lon2})
    if (!std::isfinite(v)) return false;
  lat = (lat1 + lat2) / 2;
  lon = (lon1 + lon2) / 2;
  // Four zeros mean that no view has been published.
  if (lat1 == 0 && lat2 == 0 && lon1 == 0 && lon2 == 0) return false;
  // A chart across 180 degrees has its corners on both sides: take the east one round.
  if (std::abs(lon1 - lon2) > 180) {
    // For 179 and -175 the plain mean would be 2, on the far side of the world. Raising -175 to
    // 185 gives 182, which wraps to -178.
    if (lon1 < lon2) lon1 += 360;
    else lon2 += 360;
    lon = (lon1 + lon2) / 2;
    if (lon > 180) lon -= 360;
  }
  return lat >= -89 && lat <= 89 && lon >= -180 && lon <= 360;
}

bool ReadChartCentre(TShipData& ship, double& lat, double& lon) {
  lat = lon = 0;
  livedata::TPlotterDataBlock* view = nullptr;
  if (!ship.GetPlotterData(view)) return false;
  TORVSharedMemory& mem = ship.SharedBlock(TShipData::PlotterDataBlock);
  if (!mem.Lock()) return false;
  // Copied whole under the lock, so the four corners belong to the same view.
  const livedata::TPlotterDataBlock copy = *view;
  mem.Unlock();
  return ChartCentre(copy, lat, lon);
}

bool BlockPresent(const char* blockName) {
  const std::string obj = platform::shm::ObjectName(blockName);
  struct stat st {};
  // Looks for the object's file without opening or mapping the block. An empty object name counts
  // as not present.
  return !obj.empty() && ::stat(("/dev/shm" + obj).c_str(), &st) == 0;
}

std::int32_t ToMillionths(double degrees) {
  // Goes through single precision, which is coarser than one millionth at larger angles: 50.123457
  // becomes 50123456.
  const float v = static_cast<float>(degrees * 1000000.0);
  // The limit lies below the 32-bit maximum of 2147483647, so the cast cannot overflow; anything
  // beyond it, or not finite, gives 0.
  if (!std::isfinite(v) || std::abs(v) > 2.0e9f) return 0;
  return static_cast<std::int32_t>(std::nearbyint(v));
}

}  // namespace plotx
