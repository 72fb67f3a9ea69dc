/*
 * Holds a pick of points as copies and turns row numbers into edits and deletions of the matching
 * database cells. rows_ maps each shown row to an index in depth_ or rh_, and texts_ runs parallel
 * to it with the values sorted on; fillRows builds both and sortRows reorders both. Commands first
 * compare the source's fetch generation with the one taken in BeginSelection and refuse if it has
 * moved. A change then goes to the database, to the source's lists and to the copies here, after
 * which the rows are rebuilt.
 */
#include "plotter/chart/PointEditCore.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "Common/geo/UnitConversion.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/settings/uORV_Classes.h"

namespace chart {

using uORV_Classes::BenthoraRecord;
using uORV_Classes::LakeRecord;

namespace {

// Gives one decimal, so 12.34 becomes "12.3". Sorting, change detection and the depth range all
// rely on this same rounding.
std::string f1(double v) {
  char b[48];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

// Never below 1, because ShownDepth divides by it.
int depthScale() { return std::max(1, static_cast<int>(BenthoraRecord.DepthScale)); }
int lakeUnits() { return LakeRecord.Active ? LakeRecord.LakeAltitude * depthScale() : 0; }

}  // namespace

// Accepts " 12.5 " but refuses an empty text, "12a" and "inf". The value may have been written
// even when the result is false, so callers must test the result first.
bool ParseNumber(const std::string& text, double& value) {
  const char* b = text.c_str();
  while (*b == ' ') ++b;
  if (!*b) return false;
  char* end = nullptr;
  value = std::strtod(b, &end);
  if (end == b) return false;
  while (*end == ' ') ++end;
  return *end == 0 && std::isfinite(value);
}

// Heights below the surface are negative and in scaled units: with a scale of 10 and metres as the
// unit, -125 is shown as 12.5.
float TPointEditCore::ShownDepth(float z) {
  return UnitConversion::MetresToDepthUnit(-z / static_cast<float>(depthScale()));
}

bool TPointEditCore::Stale() const { return !source_ || source_->FetchGeneration() != generation_; }

void TPointEditCore::BeginSelection() {
  if (source_) source_->WaitReady();
  depth_.clear();
  rh_.clear();
  rows_.clear();
  texts_.clear();
  current_ = -1;
  // Taken after WaitReady and after the old pick is cleared; Stale compares against this number
  // from now on.
  generation_ = source_ ? source_->FetchGeneration() : -1;
}

void TPointEditCore::SetMode(int mode) {
  mode_ = mode == 2 ? 2 : 1;
  sort_ = 0;
  deleteBy_ = 0;
  fillRows();
  sortRows();
  // The fresh sort is ascending, so the first and last rows carry the limits. An empty pick leaves
  // the earlier limit texts alone.
  if (!rows_.empty()) {
    double a = rowValue(0), b = rowValue(RowCount() - 1);
    if (a > b) std::swap(a, b);
    min_ = f1(a);
    max_ = f1(b);
  }
}

// A depth is rounded to the tenth that the list shows. In roughness/hardness mode the sort choice
// decides which of the two values the row stands for.
double TPointEditCore::rowValue(int row) const {
  const int i = rows_[row];
  if (mode_ == 1) return std::round(ShownDepth(depth_[i].z) * 10) / 10;
  return sort_ > 1 ? rh_[i].Hard : rh_[i].Rough;
}

// Puts the rows back in pick order and makes their texts; it does not sort, so sortRows has to
// follow. It also marks the editor as open, a flag that the window clears when it hides.
void TPointEditCore::fillRows() {
  BenthoraRecord.PointEditorOpen = true;
  const size_t n = mode_ == 1 ? depth_.size() : rh_.size();
  rows_.resize(n);
  std::iota(rows_.begin(), rows_.end(), 0);
  texts_.clear();
  for (int r = 0; r < RowCount(); ++r) texts_.push_back(f1(rowValue(r)));
}

// Sorts a list of positions and then applies it to rows_ and texts_ alike, so the two stay in
// step. The shown texts are compared, so 12.31 and 12.34 count as equal and the stable sort keeps
// their earlier order. The current point is dropped.
void TPointEditCore::sortRows() {
  const bool ascending = mode_ == 1 ? sort_ == 0 : (sort_ == 0 || sort_ == 2);
  std::vector<size_t> order(rows_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const float va = static_cast<float>(std::atof(texts_[a].c_str()));
    const float vb = static_cast<float>(std::atof(texts_[b].c_str()));
    return ascending ? va < vb : va > vb;
  });
  std::vector<int> rows;
  std::vector<std::string> texts;
  for (size_t k : order) {
    rows.push_back(rows_[k]);
    texts.push_back(texts_[k]);
  }
  rows_.swap(rows);
  texts_.swap(texts);
  current_ = -1;
  minMax();
}

void TPointEditCore::minMax() {
  if (rows_.empty()) return;
  min_ = texts_.front();
  max_ = texts_.back();
}

void TPointEditCore::SetSortChoice(int choice) {
  sort_ = choice;
  // In this mode the texts hold roughness or hardness depending on the sort, so they must be made
  // again first. Depth texts are the same for both orders.
  if (mode_ == 2) fillRows();
  sortRows();
}

std::vector<std::string> TPointEditCore::SubItems(int row) const {
  if (row < 0 || row >= RowCount()) return {};
  const int i = rows_[row];
  if (mode_ == 1) return {f1(ShownDepth(depth_[i].z))};
  return {std::to_string(rh_[i].Rough), std::to_string(rh_[i].Hard)};
}

std::vector<std::string> TPointEditCore::Click(int row) {
  if (row < 0 || row >= RowCount()) return {};
  // Stores the index into the pick and not the row number, as Update addresses the point itself.
  current_ = rows_[row];
  return SubItems(row);
}

bool TPointEditCore::Update(const std::string& depthText, const std::string& roughText,
                            const std::string& hardText, IEditorPrompts& ui) {
  if (Stale()) {
    ui.Inform(kReloaded);
    return false;
  }
  if (current_ < 0) return false;
  double v = 0;
  if (mode_ == 1) {
    if (!ParseNumber(depthText, v)) {
      ui.Inform("Invalid depth");
      return false;
    }
    // A reference into the pick, used until the database has answered; the rows are rebuilt only
    // after it.
    TDepthPoint& p = depth_[current_];
    // An unchanged value changes nothing: the row shows it rounded to a tenth.
    if (f1(v) == f1(ShownDepth(p.z))) return false;
    // Reverses ShownDepth: 12.5 metres at a scale of 10 becomes -125.
    const float z = UnitConversion::DepthUnitToMetres(static_cast<float>(depthScale() * -v));
    // A number that is finite as a double can still be too large for a float.
    if (!std::isfinite(z)) {
      ui.Inform("Not a valid depth");
      return false;
    }
    // The cell holds the depth below the sea; in lake mode the list's heights are the lake's.
    if (!source_->UpdateSounding(-z + static_cast<float>(lakeUnits()), p.x, p.y)) return false;
    // The source is handed the point with its old height still in place, so p.z must change after
    // this call.
    source_->SetSoundingHeight(p, z);
    p.z = z;
  } else {
    double h = 0;
    if (!ParseNumber(hardText, h)) {
      ui.Inform("Invalid Hardness");
      return false;
    }
    if (!ParseNumber(roughText, v)) {
      ui.Inform("Invalid Roughness");
      return false;
    }
    TRHPoint& p = rh_[current_];
    // Rounds and then limits to 0..10000, so 12.6 gives 13 and -3 gives 0. The limits also keep
    // the value within the int16_t cast below.
    const int rough = static_cast<int>(std::clamp(std::nearbyint(v), 0.0, 10000.0));
    const int hard = static_cast<int>(std::clamp(std::nearbyint(h), 0.0, 10000.0));
    if (rough == p.Rough && hard == p.Hard) return false;
    // Hardness comes before roughness here, while SetRHValues below takes roughness first.
    if (!source_->UpdateRoughness(1, 0, p.x, p.y, -1, static_cast<int16_t>(hard), static_cast<int16_t>(rough)))
      return false;
    source_->SetRHValues(p, rough, hard);
    p.Rough = rough;
    p.Hard = hard;
  }
  fillRows();
  sortRows();
  return true;
}

// The point is copied to the gone list only when its cell was deleted, so the source later removes
// exactly those points.
bool TPointEditCore::deleteOne(int sel, std::vector<TDepthPoint>& goneD, std::vector<TRHPoint>& goneR) {
  if (mode_ == 1) {
    const TDepthPoint& p = depth_[sel];
    if (!source_->DeleteSounding(p.x, p.y)) return false;
    goneD.push_back(p);
  } else {
    const TRHPoint& p = rh_[sel];
    if (!source_->DeleteRoughness(1, p.x, p.y)) return false;
    goneR.push_back(p);
  }
  return true;
}

// gone is indexed like the pick, not like the rows. Removing entries shifts the later indexes, so
// rows_ has to be rebuilt at the end.
void TPointEditCore::dropRows(const std::vector<bool>& gone) {
  std::vector<TDepthPoint> d;
  std::vector<TRHPoint> r;
  for (size_t i = 0; i < gone.size(); ++i) {
    if (gone[i]) continue;
    if (mode_ == 1) d.push_back(depth_[i]);
    else r.push_back(rh_[i]);
  }
  if (mode_ == 1) depth_.swap(d);
  else rh_.swap(r);
  current_ = -1;
  fillRows();
  sortRows();
}

int TPointEditCore::DeleteSelected(std::vector<int> selected, IEditorPrompts& ui) {
  if (selected.empty()) {
    if (RowCount() >= 2) {
      ui.Inform("Please select a point(s) to delete");
      return 0;
    }
    if (RowCount() == 0) return 0;
    // With one row in the list and none selected, that row is meant.
    selected = {0};
  }
  if (!ui.Confirm("Are you sure?")) return 0;
  // The pick is checked after the question, because the points may have been fetched again while
  // the user was deciding.
  if (source_) source_->WaitReady();
  if (Stale()) {
    ui.Inform(kReloaded);
    return 0;
  }
  std::sort(selected.begin(), selected.end());
  // A row given twice would otherwise be deleted and counted twice.
  selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
  std::vector<bool> gone(mode_ == 1 ? depth_.size() : rh_.size(), false);
  std::vector<TDepthPoint> goneD;
  std::vector<TRHPoint> goneR;
  source_->EditTransaction(false);
  bool failed = false;
  int deleted = 0;
  // rows_ stays unchanged during the loop, so each row number remains valid until dropRows runs.
  for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
    if (*it < 0 || *it >= RowCount()) continue;
    // The question comes before the next valid row after a failure, so a failure on the last one
    // ends the loop without asking.
    if (failed && !ui.YesNo("Error deleting a point occured. Do you wish to continue deleting points")) break;
    // Reports on the first row and then at each 2000 deletions: with 5000 rows it passes 5000,
    // then 3000, then 1000.
    if (deleted % 2000 == 0) ui.Progress(RowCount() - deleted);
    const int sel = rows_[*it];
    failed = !deleteOne(sel, goneD, goneR);
    if (!failed) {
      gone[sel] = true;
      ++deleted;
    }
  }
  source_->EditTransaction(true);
  // Only points whose cells went leave memory.
  if (mode_ == 1) source_->RemoveSoundings(goneD);
  else source_->RemoveRHPoints(goneR);
  dropRows(gone);
  return deleted;
}

// Looks at all rows, whatever is selected, and keeps values equal to either limit. A refusal gives
// -1 so that callers can tell it from a range that matched no deletions.
int TPointEditCore::DeleteRange(const std::string& minText, const std::string& maxText, IEditorPrompts& ui) {
  double lo = 0, hi = 0;
  if (!ParseNumber(minText, lo) || !ParseNumber(maxText, hi)) {
    ui.Inform("Error: Invalid Min or Max number entered. Please try again.");
    return -1;
  }
  if (lo > hi) {
    ui.Inform("Error: Min value larger than Max. Please try again.");
    return -1;
  }
  if (lo < 0 || hi < 0) {
    ui.Inform("Error: Min or Max value above sea level. Please try again.");
    return -1;
  }
  if (!ui.Confirm("Are you sure?")) return -1;
  if (source_) source_->WaitReady();
  if (Stale()) {
    ui.Inform(kReloaded);
    return -1;
  }
  std::vector<bool> gone(mode_ == 1 ? depth_.size() : rh_.size(), false);
  std::vector<TDepthPoint> goneD;
  std::vector<TRHPoint> goneR;
  source_->EditTransaction(false);
  int deleted = 0;
  for (int row = RowCount() - 1; row >= 0; --row) {
    const int sel = rows_[row];
    double v;
    // Compares the depth as shown: a point at 12.34 reads 12.3 and stays when the maximum is 12.3.
    if (mode_ == 1) v = std::atof(f1(ShownDepth(depth_[sel].z)).c_str());
    else v = deleteBy_ == 1 ? rh_[sel].Hard : rh_[sel].Rough;
    if (v >= lo && v <= hi) continue;
    // A point whose cell could not be deleted stays in the list and is not counted; unlike
    // DeleteSelected, no question is asked.
    if (deleteOne(sel, goneD, goneR)) {
      gone[sel] = true;
      ++deleted;
    }
  }
  source_->EditTransaction(true);
  if (mode_ == 1) source_->RemoveSoundings(goneD);
  else source_->RemoveRHPoints(goneR);
  dropRows(gone);
  ui.Inform(std::to_string(deleted) + " data points deleted");
  return deleted;
}

}  // namespace chart
