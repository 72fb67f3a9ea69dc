// Averaging soundings per cell before they reach the database's merge procedures.
#include "Common/exchange/ImportCore.h"

#include <algorithm>
#include <numeric>
#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"
#include "platform/peano/PeanoCurve.h"

namespace exchange {

// ---- database sink

DatabaseCellSink::DatabaseCellSink(TB3DDataModule& dm, int level, int scramblingKey)
    : dm_(dm), peano_(level), key_(scramblingKey) {}

void DatabaseCellSink::WriteDepth(uint64_t code, int count, int storedDepth, bool insertOnly) {
  const int32_t cell = peano_.SelectBlock(code);
  // The mode is set before each write, so none is carried over from an earlier one. A failure
  // reported through ok becomes an exception, which RunInOneTransaction turns into its error text.
  dm_.SetUpdateMode(insertOnly ? 2 : 0);
  bool ok = false;
  dm_.WriteDepth(peano_.DepthTable(), cell, storedDepth, count, key_, false, ok);
  if (!ok) throw std::runtime_error("Update failed - " + dm_.LastError());
}

void DatabaseCellSink::WriteRH(uint64_t code, int16_t rough, int16_t hard, int umode, int utype) {
  const int32_t cell = peano_.SelectBlock(code);
  bool ok = false;
  dm_.WriteRough(peano_.RoughTable(), cell, rough, hard, 1, umode, utype, false, ok);
  if (!ok) throw std::runtime_error("Update failed - " + dm_.LastError());
}

// Runs a whole import: read feeds points into core, Finish writes what is still in memory, and
// only then comes the commit. Returns an empty string on success, otherwise the error's text.
std::string RunInOneTransaction(TB3DDataModule& dm, ImportCore& core,
                                const std::function<void()>& read) {
  core.Reset();
  try {
    // A missing or unconnectable target ends the run before anything is read.
    if (!dm.Connected()) dm.Connect();
    dm.CommitUpdates();  // nothing of before belongs to this run
    read();
    core.Finish();
    dm.CommitUpdates();
    return {};
  } catch (const std::exception& e) {
    // The failure may have come from Connect, before any transaction was open, so this is tested
    // first.
    if (dm.UpdateTransaction.Active()) dm.UpdateTransaction.EndQuietly(false);
    core.Reset();
    return e.what();
  }
}

// ---- palettes

namespace {

// Trims blanks and control characters at both ends, then demands that the rest is one finite
// number: " 12.5 " passes, "12 m" doesn't. A refused text may already have put its leading number
// into out, so callers must set their own value when this is false.
bool Number(const std::string& line, double& out) {
  size_t b = 0, e = line.size();
  while (b < e && static_cast<unsigned char>(line[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(line[e - 1]) <= ' ') --e;
  if (b == e) return false;
  auto [p, ec] = std::from_chars(line.data() + b, line.data() + e, out);
  return ec == std::errc() && p == line.data() + e && std::isfinite(out);
}

int16_t Clamp16(double v) {
  if (!std::isfinite(v) || v < 0) return 0;
  return static_cast<int16_t>(std::min(v, 32767.0));
}

}  // namespace

PaletteRange ReadPaletteRange(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw PaletteError("Missing RH palette " + path);
  std::string lines[7];
  for (auto& l : lines) {
    // A file with fewer than seven lines leaves the rest empty. That is an error only for the
    // third line; the others fall back to defaults.
    if (!std::getline(in, l)) l.clear();
    if (!l.empty() && l.back() == '\r') l.pop_back();
  }
  PaletteRange r;
  double scale = 0;
  // An integer too large for an int is refused like any other non-integer.
  if (!Number(lines[2], scale) || scale != std::floor(scale) || scale < std::numeric_limits<int>::min() ||
      scale > std::numeric_limits<int>::max())
    throw PaletteError("Invalid palette file. Error='" + lines[2] + "' is not a valid integer value");
  r.LookupScale = static_cast<int>(scale);
  if (!Number(lines[3], r.E1Max)) r.E1Max = 10000;
  if (!Number(lines[4], r.E2Max)) r.E2Max = 10000;
  // With "1" on the first line the two minimums aren't read and keep the values PaletteRange
  // starts with.
  if (lines[0] != "1") {
    if (!Number(lines[5], r.E1Min)) r.E1Min = 0;
    if (!Number(lines[6], r.E2Min)) r.E2Min = 0;
  }
  return r;
}

PalettePair ReadPalettePair(const std::string& vesselPath, const std::string& officePath) {
  // Read into a local first to fix the order. As two arguments of one call the reads could run
  // either way round, and with both files missing the error could name either.
  const PaletteRange vessel = ReadPaletteRange(vesselPath);
  return PalettePair(vessel, ReadPaletteRange(officePath));
}

PalettePair::PalettePair(const PaletteRange& vessel, const PaletteRange& office)
    : vessel_(vessel), office_(office) {
  const double v1 = vessel.E1Max - vessel.E1Min, v2 = vessel.E2Max - vessel.E2Min;
  // A vessel range of zero width can't be scaled and would divide by zero; ConvertRH then leaves
  // values as they are.
  usable_ = v1 != 0 && v2 != 0;
  if (usable_) {
    e1Factor_ = (office.E1Max - office.E1Min) / v1;
    e2Factor_ = (office.E2Max - office.E2Min) / v2;
  }
}

// Maps a value linearly from the vessel's range to the office's. With 0 to 5000 on the vessel and
// 0 to 10000 in the office the factor is 2, so 1200 becomes 2400.
void PalettePair::ConvertRH(int16_t& rough, int16_t& hard) const {
  if (!usable_) return;
  auto convert = [&](int16_t value, double vMin, double factor, double oMin) -> int16_t {
    // When both palettes have scale 1, the mapping works on the square root and squares the result
    // afterwards. With zero minimums and a factor of 2, a value of 1000 therefore becomes about
    // 4000, not 2000.
    if (vessel_.LookupScale == 1 && office_.LookupScale == 1) {
      double x = std::sqrt(std::max(0.0, value / 10000.0 * 4095.0 / 1000.0));
      x = (x - vMin) * factor + oMin;
      // Squaring would turn a negative x into a positive value, so it is replaced first.
      if (x < 0) x = oMin;
      return Clamp16(std::trunc(x * x * 1000.0 / 4095.0 * 10000.0));
    }
    return Clamp16(std::trunc((value - vMin) * factor + oMin));
  };
  rough = convert(rough, vessel_.E1Min, e1Factor_, office_.E1Min);
  hard = convert(hard, vessel_.E2Min, e2Factor_, office_.E2Min);
}

// ---- the core

ImportCore::ImportCore(CellSink& sink, int level, UpdateOption option)
    : sink_(sink), level_(level), depthScale_(level == TPeanoDataBase::kFineLevel ? 10 : 1),
      option_(option) {}

void ImportCore::Reset() {
  counters_ = {};
  hasPendingDepth_ = hasPendingRH_ = false;
  depthList_.clear();
  rhList_.clear();
  holding_ = false;
  next_ = nullptr;
  maxHeld_ = kMaxHeld;
  heldDepth_.clear();
  heldRH_.clear();
}

bool ImportCore::CodeOf(double lat, double lon, uint64_t& code) const {
  if (!std::isfinite(lat) || !std::isfinite(lon)) return false;
  double x = 0, y = 0;
  try {
    Mercator::LatLongToEqualArea(lon, lat, x, y);
  } catch (const std::exception&) {
    // A position the projection rejects is reported as false, so callers skip that one point
    // instead of ending the import.
    return false;
  }
  return peano::polar2pn(x, y, level_ + 32, code);
}

// Weighted mean by point count: three points averaging 10 and one of 14 give 11 with a count of 4.
// The sum is formed as a double so it can't overflow before the cap. The skipped counter rises by
// one per fold, however many points add stands for.
void ImportCore::Fold(Cell& into, const Cell& add) {
  const double n = static_cast<double>(into.Count) + add.Count;
  into.A = (into.Count * into.A + add.Count * add.A) / n;
  into.B = (into.Count * into.B + add.Count * add.B) / n;
  into.Count = static_cast<int32_t>(std::min<double>(n, kMaxCount));
  ++counters_.skipped;
}

void ImportCore::AddDepthPoint(double lat, double lon, double depth) {
  uint64_t code = 0;
  if (!std::isfinite(depth) || !CodeOf(lat, lon, code)) {
    ++counters_.skipped;
    return;
  }
  if (holding_) {
    heldDepth_.push_back({code, depth, 0});
    // Too many points to hold: all of them, this one included, go on in file order. Holding ends
    // with that, so later points go straight to AddDepthCell.
    if (HeldPoints() > maxHeld_) HandOnHeld(false);
    return;
  }
  AddDepthCell({code, depth, 0, 1});
}

// Averages runs of neighbouring points in one pending cell, and passes it to the list when the
// code changes. For codes A A B A the first two are merged here, and the last A joins them in
// AddToList if A is still listed.
void ImportCore::AddDepthCell(const Cell& point) {
  const uint64_t code = point.Code;
  if (!hasPendingDepth_) {
    pendingDepth_ = point;
    hasPendingDepth_ = true;
  } else if (pendingDepth_.Code == code) {
    Fold(pendingDepth_, point);
  } else {
    AddToList(depthList_, pendingDepth_, true);
    pendingDepth_ = point;
  }
}

void ImportCore::AddRHPoint(double lat, double lon, double rough, double hard) {
  // A pair of zeros carries no value and is dropped without being counted as skipped.
  if (rough == 0 && hard == 0) return;
  uint64_t code = 0;
  if (!std::isfinite(rough) || !std::isfinite(hard) || !CodeOf(lat, lon, code)) {
    ++counters_.skipped;
    return;
  }
  if (holding_) {
    heldRH_.push_back({code, rough, hard});
    if (HeldPoints() > maxHeld_) HandOnHeld(false);
    return;
  }
  AddRHCell({code, rough, hard, 1});
}

void ImportCore::AddRHCell(const Cell& point) {
  const uint64_t code = point.Code;
  if (!hasPendingRH_) {
    pendingRH_ = point;
    hasPendingRH_ = true;
  } else if (pendingRH_.Code == code) {
    Fold(pendingRH_, point);
  } else {
    AddToList(rhList_, pendingRH_, false);
    pendingRH_ = point;
  }
}

// Ends the current run, but a later point with the same code is still averaged in while its cell
// is in the list.
void ImportCore::StartNewDepthCell() {
  if (hasPendingDepth_) AddToList(depthList_, pendingDepth_, true);
  hasPendingDepth_ = false;
}

void ImportCore::StartNewRHCell() {
  if (hasPendingRH_) AddToList(rhList_, pendingRH_, false);
  hasPendingRH_ = false;
}

void ImportCore::AddToList(MruList& list, const Cell& cell, bool depth) {
  if (const auto found = list.index.find(cell.Code); found != list.index.end()) {
    Fold(*found->second, cell);
    // Moves the cell to the front as the most recent. splice keeps the iterator valid, so the
    // index needs no update.
    list.cells.splice(list.cells.begin(), list.cells, found->second);
    return;
  }
  // A full list is written out whole, not just its oldest cell. A cell that turns up again
  // afterwards is written a second time.
  if (list.size() >= kListSize) {
    if (depth) WriteDepthList(); else WriteRHList();
  }
  list.cells.push_front(cell);
  list.index.emplace(cell.Code, list.cells.begin());
}

void ImportCore::HoldPoints(HandOnFn next, size_t maxHeld) {
  holding_ = true;
  next_ = std::move(next);
  maxHeld_ = maxHeld;
}

void ImportCore::HandOnHeld(bool cellOrder) {
  holding_ = false;
  std::vector<Held> depth, rh;
  // Swapping empties the members at once, so the held points are gone from the object even if next
  // stops the run early.
  depth.swap(heldDepth_);
  rh.swap(heldRH_);
  const HandOnFn next = std::move(next_);
  next_ = nullptr;
  const size_t total = depth.size() + rh.size();
  size_t done = 0;
  auto handOn = [&](std::vector<Held>& held, bool isDepth) {
    std::vector<uint32_t> order(held.size());
    std::iota(order.begin(), order.end(), 0u);
    if (cellOrder) {
      // Sorts positions instead of the points. Depth and RH points are judged separately, so a
      // repeated cell in one doesn't cost the other its cell order.
      std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return held[x].code < held[y].code; });
      // Two points of one cell: averaging depends on their order, so the file's order it is.
      if (std::adjacent_find(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
            return held[x].code == held[y].code;
          }) != order.end())
        std::iota(order.begin(), order.end(), 0u);
    }
    for (const uint32_t i : order) {
      // Asked before each point, starting at 0 of total. On false the remaining points are
      // dropped, and a stop among the depths also skips the RH points.
      if (next && !next(done, total)) return false;
      ++done;
      const Cell c{held[i].code, held[i].a, held[i].b, 1};
      if (isDepth) AddDepthCell(c); else AddRHCell(c);
    }
    return true;
  };
  if (handOn(depth, true)) handOn(rh, false);
}

// The pending cells must enter the lists before these are written. Held points aren't touched
// here, so HandOnHeld has to come first when holding is on.
void ImportCore::Finish() {
  if (hasPendingDepth_) AddToList(depthList_, pendingDepth_, true);
  if (hasPendingRH_) AddToList(rhList_, pendingRH_, false);
  hasPendingDepth_ = hasPendingRH_ = false;
  WriteDepthList();
  WriteRHList();
}

// A list holds each cell once, so the order of its merges changes nothing in the database; in
// code order they go table by table and along each table's index instead of hopping across it.
void ImportCore::SortByCode(MruList& list) {
  list.cells.sort([](const Cell& a, const Cell& b) { return a.Code < b.Code; });
}

void ImportCore::WriteDepthList() {
  SortByCode(depthList_);
  for (const Cell& c : depthList_.cells) WriteDepthPoint(c.Code, c.Count, c.A);
  depthList_.clear();
  // The sink is told even when the list was empty.
  sink_.ListWritten();
}

void ImportCore::WriteRHList() {
  SortByCode(rhList_);
  for (const Cell& c : rhList_.cells) WriteRHItem(c.Code, c.A, c.B);
  rhList_.clear();
  sink_.ListWritten();
}

// Takes the depth in the caller's unit and stores it as a whole number. At the fine level the
// scale is 10, so 12.25 becomes 122.5 and is stored as 122.
void ImportCore::WriteDepthPoint(uint64_t code, int count, double depth) {
  // Rounded half to even (the default rounding mode).
  const double stored = std::nearbyint(depth * depthScale_);
  // A depth outside the range is dropped, not clamped. The test must come before the cast, since
  // converting a double that doesn't fit an int is undefined.
  if (!std::isfinite(stored) || stored >= kHighestStoredDepth || stored < -32768) {
    ++counters_.skipped;
    return;
  }
  // Replace passes -1 in place of the point count.
  sink_.WriteDepth(code, option_ == UpdateOption::Replace ? -1 : count, static_cast<int>(stored),
                   option_ == UpdateOption::InsertOnly);
  ++counters_.depthAdded;
}

void ImportCore::WriteRHItem(uint64_t code, double rough, double hard) {
  if (!std::isfinite(rough) || !std::isfinite(hard)) {
    ++counters_.skipped;
    return;
  }
  // Clamped while still wide: a value beyond 16 bits never wraps into range.
  double r = std::nearbyint(rough), h = std::nearbyint(hard);
  // Values above 10000 become 10000 or, without keepHighRH_, 0, which counts as no value below.
  // Then 12000 with a hardness of 300 writes the hardness alone.
  const double high = keepHighRH_ ? 10000 : 0;
  if (r < 0) r = 0; else if (r > 10000) r = high;
  if (h < 0) h = 0; else if (h > 10000) h = high;
  if (r == 0 && h == 0) return;
  // 0 stands for both values, 1 for roughness only and 2 for hardness only.
  const int utype = r == 0 ? 2 : h == 0 ? 1 : 0;
  const int umode = option_ == UpdateOption::Replace ? 1 : option_ == UpdateOption::InsertOnly ? 2 : 0;
  sink_.WriteRH(code, static_cast<int16_t>(r), static_cast<int16_t>(h), umode, utype);
  if (r != 0) ++counters_.roughnessAdded;
  if (h != 0) ++counters_.hardnessAdded;
}

// Writes straight to the sink without rounding, lists or the update option. The last two
// parameters are in the reverse order of the sink's, so take care when changing either call.
void ImportCore::WriteRHPoint(uint64_t code, int16_t rough, int16_t hard, int utype, int umode) {
  sink_.WriteRH(code, rough, hard, umode, utype);
  if (rough != 0) ++counters_.roughnessAdded;
  if (hard != 0) ++counters_.hardnessAdded;
}

}  // namespace exchange
