// Live soundings, regridding of a small square, slope shading and single-cell edits of the
// height source. Main thread.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/Mercator.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/peano/Peano.h"
#include "Common/terrain/BQXFunctions.h"

namespace {

// Rounds before it clamps, so the cast gets a value int16_t can hold: 40000.0 becomes 32767 and
// does not wrap.
int16_t Clamp16(double v) {
  return static_cast<int16_t>(std::clamp(std::nearbyint(v), -32768.0, 32767.0));
}

// Holds the regrid state (1) for the length of a regrid and gives the ready state back on every
// way out.
class TRegridGuard {
public:
  // The exchange tests and changes the state in one step, so two regrids cannot both win. Both
  // regrid methods use this guard, so a depth regrid and a roughness regrid also shut each other
  // out.
  TRegridGuard(std::atomic<int>& state, std::atomic<bool>& flag, std::thread::id& owner,
               std::function<void(int)> setState)
      : flag_(flag), setState_(std::move(setState)) {
    int expected = TBQXBitmapHDS::kStateReady;
    ok_ = state.compare_exchange_strong(expected, TBQXBitmapHDS::kStateWriting);
    if (ok_) {
      owner = std::this_thread::get_id();
      flag_.store(true);
    }
  }
  ~TRegridGuard() {
    if (!ok_) return;
    // The flag goes down before the state is released. The other way round, a new regrid could
    // take the state and raise the flag, and this line would then clear it.
    flag_.store(false);
    setState_(TBQXBitmapHDS::kStateReady);
  }
  bool Ok() const { return ok_; }

private:
  std::atomic<bool>& flag_;
  std::function<void(int)> setState_;
  bool ok_ = false;
};

}  // namespace

// ---------------------------------------------------------------- live points

void TBQXBitmapHDS::AddLiveSounding(const TDepthPoint& p) { AddLiveSoundings({p}); }

void TBQXBitmapHDS::AddLiveSoundings(const std::vector<TDepthPoint>& points) {
  if (points.empty()) return;
  std::lock_guard l(depthPoints_.Lock);
  // At the front, counted as soundings: the gridding takes the first DepthCount points as such.
  depthPoints_.Items.insert(depthPoints_.Items.begin(), points.begin(), points.end());
  // The count rises under the same lock as the insert, so list and count agree: 100 soundings plus
  // 3 new ones give 103, and the first 103 items are soundings.
  depthCount_.fetch_add(static_cast<int>(points.size()));
  if (fetchUnderWay_) liveDuringFetch_.insert(liveDuringFetch_.end(), points.begin(), points.end());
}

void TBQXBitmapHDS::AddLiveRH(const TRHPoint& p) {
  // Takes the RH lock first and the depth lock second, as AddManualRH does. Code that needs both
  // must keep this order, or two threads could block each other.
  std::lock_guard l(rhPoints_.Lock);
  rhPoints_.Items.push_back(p);
  std::lock_guard l2(depthPoints_.Lock);  // fetchUnderWay_ lives under this lock
  if (fetchUnderWay_) liveRHDuringFetch_.push_back(p);
}

size_t TBQXBitmapHDS::DepthPointCount() const {
  std::lock_guard l(depthPoints_.Lock);
  return depthPoints_.Items.size();
}

size_t TBQXBitmapHDS::RHPointCount() const {
  std::lock_guard l(rhPoints_.Lock);
  return rhPoints_.Items.size();
}

std::vector<TDepthPoint> TBQXBitmapHDS::DepthPointsCopy() const {
  std::lock_guard l(depthPoints_.Lock);
  return depthPoints_.Items;
}

std::vector<TRHPoint> TBQXBitmapHDS::RHPointsCopy() const {
  std::lock_guard l(rhPoints_.Lock);
  return rhPoints_.Items;
}

// ---------------------------------------------------------------- regridding

void TBQXBitmapHDS::NoteGridChange(const TCellBox* box) {
  // Each change gets a new generation number, which a shading keeps to ask later what has changed
  // since. ReGridRaster calls this under the write lock, so number and heights move together.
  ++gridGeneration_;
  if (!box) {
    wholeGridGeneration_ = gridGeneration_;
    gridChanges_.clear();
    return;
  }
  // Enough for the regrids between two frames; a reader further behind takes the whole grid.
  constexpr size_t kKept = 64;
  if (gridChanges_.size() == kKept) gridChanges_.pop_front();
  gridChanges_.emplace_back(gridGeneration_, *box);
}

// Joins the boxes of the changes after `since` into one box around them all. True with the box
// left at its default means nothing has changed; false means the changes are no longer known and
// the caller must take the whole grid. With `since` 5 and the grid at 8, changes 6, 7 and 8 are
// needed: if the oldest kept one is 7, the answer is false.
bool TBQXBitmapHDS::ChangedSince(uint64_t since, TCellBox& box) const {
  box = {};
  if (since < wholeGridGeneration_ || since > gridGeneration_) return false;
  if (since == gridGeneration_) return true;
  // The kept changes must reach back to the one right after `since`.
  if (gridChanges_.empty() || gridChanges_.front().first > since + 1) return false;
  bool any = false;
  for (const auto& [generation, b] : gridChanges_) {
    if (generation <= since) continue;
    if (!any) {
      box = b;
      any = true;
    } else {
      box.Left = std::min(box.Left, b.Left), box.Bottom = std::min(box.Bottom, b.Bottom);
      box.Right = std::max(box.Right, b.Right), box.Top = std::max(box.Top, b.Top);
    }
  }
  return true;
}

// Finds a centred square whose side is a power of two. Each side doubles while twice its value is
// below the rectangle's, so a width of 20 gives 16, a width of 16 gives 8, and 2 is the least.
// From cells 100 to 120 with n = 16, x0 is (220 - 16) / 2 = 102.
void TBQXBitmapHDS::RegridSquare(int xa, int ya, int xb, int yb, int& x0, int& y0, int& n) {
  int nx = 2, ny = 2;
  while (2 * nx < xb - xa) nx *= 2;
  while (2 * ny < yb - ya) ny *= 2;
  n = std::min(nx, ny);
  x0 = (xa + xb - n) / 2;  // truncates toward zero
  y0 = (ya + yb - n) / 2;
}

// Filled by PlaceRegrid for both regrids. At the window's far edges w and h can be less than n,
// while area still spans all n cells: the full square is gridded and only the covered part is
// written back.
struct TBQXBitmapHDS::TRegridPlacement {
  int gx = 0, gy = 0, w = 0, h = 0;  // grid offset in the window, cells covered (clipped)
  BQXFunctions::TGridArea area;
  // The square's corners as absolute grid cells, window cells (clamped) and Mercator metres.
  int ix[4] = {}, iy[4] = {};
  double mx[4] = {}, my[4] = {};
};

bool TBQXBitmapHDS::PlaceRegrid(int x0, int y0, int n, TRegridPlacement& p) const {
  p.gx = x0 - windowLeft_;
  p.gy = y0 - windowBottom_;
  if (p.gx < 0 || p.gy < 0 || p.gx > gridSize_ - 1 || p.gy > gridSize_ - 1) return false;
  // In a window of 1024 cells, gx = 1015 and n = 16 give 1031, past 1023, so w is 1024 - 1015 = 9.
  p.w = p.gx + n > gridSize_ - 1 ? gridSize_ - p.gx : n;
  p.h = p.gy + n > gridSize_ - 1 ? gridSize_ - p.gy : n;
  GridCellToMercator(x0, y0, p.area.West, p.area.South);
  p.area.East = p.area.West + static_cast<double>(n) * cellSize_;
  p.area.North = p.area.South + static_cast<double>(n) * cellSize_;
  const int cx[4] = {x0, x0 + p.w, x0 + p.w, x0};
  const int cy[4] = {y0, y0, y0 + p.h, y0 + p.h};
  const int ix[4] = {p.gx, p.gx + p.w, p.gx + p.w, p.gx};
  const int iy[4] = {p.gy, p.gy, p.gy + p.h, p.gy + p.h};
  for (int c = 0; c < 4; ++c) {
    GridCellToMercator(cx[c], cy[c], p.mx[c], p.my[c]);
    // The far corner of a clipped square lies one past the last cell, so the last cell's index
    // stands in for it; otherwise the grids would be read out of range.
    p.ix[c] = std::min(ix[c], gridSize_ - 1);
    p.iy[c] = std::min(iy[c], gridSize_ - 1);
  }
  return true;
}

// Fits the soundings over a square and blends the result into the height grid. The return value
// tells whether the shading was remade: a good regrid that does not yet reach the shading count
// also returns false.
bool TBQXBitmapHDS::ReGridRaster(double west, double east, double south, double north) {
  TRegridGuard guard(state_, regridding_, regridThread_, [this](int s) { SetState(s); });
  if (!guard.Ok()) return false;
  try {
    int xa, ya, xb, yb, x0, y0, n;
    LatLongToGridCell(west, south, xa, ya);
    LatLongToGridCell(east, north, xb, yb);
    RegridSquare(xa, ya, xb, yb, x0, y0, n);
    const THeightSourceSettings s = Settings();
    TGrid lattice;
    int gx, gy, w, h;
    {
      // The fit runs under the read lock, and the write lock is taken only to store the result.
      // The guard keeps another regrid out in the gap between the two.
      TReadLock lock(*this);
      if (!loaded_.load()) return false;
      TRegridPlacement p;
      if (!PlaceRegrid(x0, y0, n, p)) return false;
      gx = p.gx, gy = p.gy, w = p.w, h = p.h;
      const BQXFunctions::TGridArea& area = p.area;

      std::lock_guard listLock(depthPoints_.Lock);
      auto& items = depthPoints_.Items;
      const size_t before = items.size();
      // The square's corners join the points with the heights the grid has now, so the fit takes
      // the present surface into account. They go at the end, so the first depthCount_ items are
      // still the soundings.
      for (int c = 0; c < 4; ++c)
        items.push_back(TDepthPoint{static_cast<float>(p.mx[c]), static_cast<float>(p.my[c]),
                                    static_cast<float>(heightGrid_[Index(p.ix[c], p.iy[c])])});
      try {
        lattice = BQXFunctions::RegridDepthSquare(items, static_cast<int>(items.size()), n, 2000,
                                                  s.SmoothLevel, area);
      } catch (...) {
        // The corners come off on failure too, or they would stay in the list and feed later fits.
        items.resize(before);
        throw;
      }
      items.resize(before);
    }
    {
      std::unique_lock lock(heightLock_);
      const int K = n / 2;
      for (int r = 1; r <= w; ++r)
        for (int q = 1; q <= h; ++q) {
          const double J = (lattice.Node(r, q) + lattice.Node(r + 1, q) + lattice.Node(r, q + 1) +
                            lattice.Node(r + 1, q + 1)) / 4.0;
          // M is the old height's share, 0 at the centre and 1 at the far corner, so the new
          // surface fades into the old one. With n = 16, K is 8: r = q = 8 gives 0, r = 12 with q
          // = 8 gives 0.25, r = q = 16 gives 1. A cell at -100 with J = -120 and M = 0.25 becomes
          // -25 - 90 = -115.
          const double M = (std::abs(r - K) + std::abs(q - K)) / (2.0 * K);
          int16_t& cell = heightGrid_[Index(gx + r - 1, gy + q - 1)];
          cell = Clamp16(cell * M + (1 - M) * J);
        }
      MarkDirty(x0, y0, std::max(xb, x0 + w - 1), std::max(yb, y0 + h - 1));
      const TCellBox changed{gx, gy, gx + w, gy + h};
      NoteGridChange(&changed);
    }
    if (++regridCount_ > RegridsPerShading) {
      // Runs once the count passes RegridsPerShading: with 4, on the fifth regrid. The write lock
      // is already released here, as MakeNormal takes the read lock itself.
      MakeNormal();
      regridCount_ = 0;
      return true;
    }
    return false;
  } catch (const std::exception& e) {
    const std::string text = std::string("ReGridRaster Error. ") + e.what();
    {
      std::lock_guard l(errorLock_);
      regridError_ = text;
    }
    // The error lock is free again here, but the guard still holds the regrid state, so a regrid
    // started by the handler is refused.
    if (Settings().ShowErrors && OnMessage) OnMessage(text);
    return false;
  }
}

// Works like ReGridRaster for hardness and roughness, but true here means that the grids were
// changed. No grid change is noted, as the shading is made from the heights alone.
bool TBQXBitmapHDS::ReGridRHRaster(double west, double east, double south, double north) {
  TRegridGuard guard(state_, regridding_, regridThread_, [this](int s) { SetState(s); });
  if (!guard.Ok()) return false;
  try {
    int xa, ya, xb, yb, x0, y0, n;
    LatLongToGridCell(west, south, xa, ya);
    LatLongToGridCell(east, north, xb, yb);
    RegridSquare(xa, ya, xb, yb, x0, y0, n);
    TGrid hard, rough;
    int gx, gy, w, h;
    {
      TReadLock lock(*this);
      if (!loaded_.load()) return false;
      TRegridPlacement p;
      if (!PlaceRegrid(x0, y0, n, p)) return false;
      gx = p.gx, gy = p.gy, w = p.w, h = p.h;
      const BQXFunctions::TGridArea& area = p.area;

      std::lock_guard listLock(rhPoints_.Lock);
      auto& items = rhPoints_.Items;
      const size_t before = items.size();
      for (int c = 0; c < 4; ++c) {
        const size_t i = Index(p.ix[c], p.iy[c]);
        items.push_back(TRHPoint{static_cast<float>(p.mx[c]), static_cast<float>(p.my[c]), roughGrid_[i], hardGrid_[i]});
      }
      try {
        const int count = static_cast<int>(items.size());
        // The first argument picks the value to fit, 1 for hardness and 2 for roughness. Both fits
        // use the same points, so the corners come off only after the second.
        hard = BQXFunctions::RegridRHSquare(1, items, n, 2000, count, area);
        rough = BQXFunctions::RegridRHSquare(2, items, n, 2000, count, area);
      } catch (...) {
        items.resize(before);
        throw;
      }
      items.resize(before);
    }
    std::unique_lock lock(heightLock_);
    const int K = n / 2;
    auto mean = [](const TGrid& g, int r, int q) {
      return (g.Node(r, q) + g.Node(r + 1, q) + g.Node(r, q + 1) + g.Node(r + 1, q + 1)) / 4.0;
    };
    for (int r = 1; r <= w; ++r)
      for (int q = 1; q <= h; ++q) {
        const double M = (std::abs(r - K) + std::abs(q - K)) / (2.0 * K);
        const size_t i = Index(gx + r - 1, gy + q - 1);
        hardGrid_[i] = Clamp16(hardGrid_[i] * M + (1 - M) * mean(hard, r, q));
        roughGrid_[i] = Clamp16(roughGrid_[i] * M + (1 - M) * mean(rough, r, q));
      }
    return true;
  } catch (const std::exception& e) {
    const std::string text = std::string("ReGridRHRaster Error. ") + e.what();
    {
      std::lock_guard l(errorLock_);
      regridError_ = text;
    }
    if (Settings().ShowErrors && OnMessage) OnMessage(text);
    return false;
  }
}

// ---------------------------------------------------------------- shading

double TBQXBitmapHDS::ShadingScale(int maxH, int minH) const {
  // Equal heights give 0, which avoids a division by zero and which the callers test for. When
  // heights lie on both sides of zero only the part below counts, so high ground does not flatten
  // the relief below: 50 to -200 gives level / 200, -10 to -200 gives level / 190.
  if (maxH == minH) return 0;
  const double level = shadingLevel_.load();
  return (maxH >= 1 && minH < 0) ? level / -minH : level / (maxH - minH);
}

namespace {
// Pixels of cells x0..x1-1, y0..y1-1 (the pixel of cell (x, y) lies in row y + 1, the last row
// and column wrapping round).
void shadeCells(const std::vector<int16_t>& H, int G, double s, int x0, int x1, int y0, int y1, uint32_t* pixels) {
  auto channel = [](double v) { return ShadingRound(std::clamp(v, -1.0, 1.0) * 127 + 128); };
  auto at = [&H, G](int x, int y) { return static_cast<size_t>(x) * G + y; };
  // The grid is stored column by column and the picture row by row: a band of columns at a
  // time keeps both the columns read and the row pieces written in the cache.
  constexpr int kBand = 32;
  for (int xb = x0; xb < x1; xb += kBand) {
    const int xe = std::min(x1, xb + kBand);
    for (int y = y0; y < y1; ++y) {
      const int yn = y + 1 == G ? 0 : y + 1;
      uint32_t* row = pixels + static_cast<size_t>(yn) * G;
      for (int x = xb; x < xe; ++x) {
        const int xn = x + 1 == G ? 0 : x + 1;
        const double h = H[at(x, y)];
        // dx is positive where the ground rises to the next column, dy where it falls to the next
        // row. Scaling by n makes a unit vector, whose upright part goes to blue: flat ground
        // gives 128, 128, 255, and dx = 1 with dy = 0 gives n = 0.707 and about 218, 128, 218.
        const double dx = (H[at(xn, y)] - h) * s;
        const double dy = (h - H[at(x, yn)]) * s;
        const double n = 1.0 / std::sqrt(dx * dx + dy * dy + 1);
        const uint32_t r = channel(dx * n), g = channel(dy * n);
        const uint32_t bl = ShadingRound(n * 127 + 128);
        row[x] = 0xFF000000u | (r << 16) | (g << 8) | bl;
      }
    }
  }
}
}  // namespace

std::shared_ptr<TShadingBitmap> TBQXBitmapHDS::Shading(const std::vector<int16_t>& H, int maxH,
                                                       int minH) const {
  auto b = std::make_shared<TShadingBitmap>();
  const int G = gridSize_;
  b->Width = b->Height = G;
  b->Scale = ShadingScale(maxH, minH);
  b->LastRow = G;
  if (b->Scale == 0) {
    b->Pixels.assign(static_cast<size_t>(G) * G, 0xFFFFFFFFu);
    return b;
  }
  b->Pixels.assign(static_cast<size_t>(G) * G, 0);
  shadeCells(H, G, b->Scale, 0, G, 0, G, b->Pixels.data());
  return b;
}

// Copies the old picture and shades again only what the change can reach, or returns null when a
// whole shading is needed. A box with Left 10, Right 12, Bottom 20 and Top 24 shades columns 9 to
// 11 and picture rows 20 to 24, so FirstRow is 20 and LastRow, one past the end, is 25.
std::shared_ptr<TShadingBitmap> TBQXBitmapHDS::ShadingFrom(const TShadingBitmap& from, const std::vector<int16_t>& H,
                                                           int maxH, int minH, const TCellBox& changed) const {
  const int G = gridSize_;
  const double s = ShadingScale(maxH, minH);
  // The scale goes into every pixel, so after a change of height range or shading level the old
  // picture cannot serve as a base.
  if (s == 0 || s != from.Scale || from.Width != G || from.Height != G) return nullptr;
  auto b = std::make_shared<TShadingBitmap>();
  b->Width = b->Height = G;
  b->Scale = s;
  b->Base = from.Generation;
  b->Pixels = from.Pixels;
  if (changed.Right <= changed.Left || changed.Top <= changed.Bottom) return b;  // nothing changed
  // A changed cell reaches its own pixel and those of its west and south neighbours; pixels that
  // would wrap round the grid's edges are left to a whole shading.
  const int x0 = changed.Left - 1, x1 = changed.Right, y0 = changed.Bottom - 1, y1 = changed.Top;
  // A change in the first column or row would also reach pixels at the far edge, and y1 = G would
  // put pixels into row 0, outside the row range. x1 = G is allowed, since there only the
  // neighbour that is read wraps round.
  if (x0 < 0 || y0 < 0 || x1 > G || y1 >= G) return nullptr;
  shadeCells(H, G, s, x0, x1, y0, y1, b->Pixels.data());
  b->FirstRow = y0 + 1;
  b->LastRow = y1 + 1;
  return b;
}

// The published picture is not altered here: a new one is built under the read lock and the
// pointer is swapped at the end. Whoever still uses the old picture keeps it alive through its own
// pointer.
void TBQXBitmapHDS::MakeNormal() {
  std::shared_ptr<const TShadingBitmap> old;
  {
    std::lock_guard l(publishLock_);
    old = shading_;
  }
  std::shared_ptr<TShadingBitmap> b;
  {
    TReadLock lock(*this);
    TCellBox changed;
    // Only the cells changed since the last shading, when the source still knows them.
    if (old && old->Generation > 0 && ChangedSince(old->Generation, changed))
      b = ShadingFrom(*old, heightGrid_, maxHeight_, minHeight_, changed);
    if (!b) b = Shading(heightGrid_, maxHeight_, minHeight_);
    // Read under the same lock as the heights. Taken later, the number could include a regrid this
    // picture lacks, and the next partial shading would leave those cells out.
    b->Generation = gridGeneration_;
  }
  std::lock_guard l(publishLock_);
  shading_ = b;
}

void TBQXBitmapHDS::UpdateShading() { MakeNormal(); }

// ---------------------------------------------------------------- single-cell edits

void TBQXBitmapHDS::EditTransaction(bool commit) {
  // False opens the edit transaction and true commits it; there is no rollback here. A call does
  // nothing when the transaction is already in the wanted state.
  if (!DataModule) return;
  auto& t = DataModule->UpdateTransaction;
  if (commit) {
    if (t.Active()) t.Commit();
  } else if (!t.Active()) {
    t.Start();
  }
}

namespace {

void ToEqualArea(double mercX, double mercY, double& x, double& y) {
  Mercator::MercatorToEqualAreaY(mercY, mercX, x, y);
  if (x < 0) x += 2 * Mercator::HalfCircumference;  // cells are keyed by the 0..360 form
}

}  // namespace

// Works on the database only: the point list and the height grid stay as they are, and
// RemoveSoundings takes points off the list. An exception gives false without a message.
bool TBQXBitmapHDS::DeleteSounding(double mercX, double mercY) {
  if (!DataModule) return false;
  try {
    double x, y;
    ToEqualArea(mercX, mercY, x, y);
    std::string table;
    const int32_t cell = MainCoder().GetBathCell(table, x, y);
    if (!DataModule->DeleteDepthCell(cell, table, !DataModule->UpdateTransaction.Active())) {
      if (OnMessage) OnMessage("Error deleting - " + DataModule->LastError());
      return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TBQXBitmapHDS::DeleteRoughness(int kind, float mercX, float mercY) {
  if (!DataModule) return false;
  try {
    double x, y;
    ToEqualArea(mercX, mercY, x, y);
    std::string table;
    const int32_t cell = MainCoder().GetRoughCell(table, x, y);
    if (!DataModule->DeleteRoughCell(kind, cell, table, !DataModule->UpdateTransaction.Active())) {
      if (OnMessage) OnMessage("Error deleting - " + DataModule->LastError());
      return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

// The count of a cell, or -1 when it has no row (or its table is missing).
int CellCount(TB3DDataModule& dm, const std::string& table, int32_t cell) {
  // The table name is joined into the SQL text, as a name cannot be a query parameter, so it has
  // to pass this check first.
  if (!TB3DDataModule::ValidCellTableName(table)) return -1;
  benthora::fb::Transaction tr(dm.Bathydatabase);
  benthora::fb::Query q(tr);
  try {
    tr.Start();
    q.SetSQL("SELECT ICOUNT FROM " + table + " WHERE PCODE = ?");
    q.SetParams({cell});
    q.Execute();
    const int n = q.Eof() ? -1 : static_cast<int>(q.AsInteger(0));
    tr.Commit();
    return n;
  } catch (const std::exception&) {
    return -1;
  }
}

// A cell whose ICOUNT has this value is locked. A cell without a row gives -1 from CellCount, so
// it counts as free and goes on to be written.
constexpr int kLockedCount = 32767;

}  // namespace

bool TBQXBitmapHDS::UpdateSounding(float depth, float mercX, float mercY) {
  if (!DataModule) return false;
  try {
    double x, y;
    ToEqualArea(mercX, mercY, x, y);
    std::string table;
    const int32_t cell = MainCoder().GetBathCell(table, x, y);
    if (CellCount(*DataModule, table, cell) == kLockedCount) {
      if (OnMessage) OnMessage("The cell is locked; its depth was left unchanged.");
      return false;
    }
    bool ok = false;
    DataModule->WriteDepth(table, cell, static_cast<int>(std::nearbyint(depth)), -10, ScrambleKey(),
                           true, ok);
    if (!ok && OnMessage) OnMessage("Updating Failure -" + DataModule->LastError());
    return ok;
  } catch (const std::exception& e) {
    if (OnMessage) OnMessage(std::string("Updating Failure -") + e.what());
    return false;
  }
}

bool TBQXBitmapHDS::UpdateRoughness(int uMode, int uType, float mercX, float mercY, int count,
                                    int16_t hard, int16_t rough) {
  if (!DataModule) return false;
  try {
    double x, y;
    ToEqualArea(mercX, mercY, x, y);
    std::string table;
    const int32_t cell = MainCoder().GetRoughCell(table, x, y);
    // Mode 1 skips the look-up, so it also writes to a locked cell.
    if (uMode != 1 && CellCount(*DataModule, table, cell) == kLockedCount) {
      if (OnMessage) OnMessage("The cell is locked; its values were left unchanged.");
      return false;
    }
    bool ok = false;
    // WriteRough takes roughness before hardness, while this method's own parameters have hardness
    // first.
    DataModule->WriteRough(table, cell, rough, hard, count, uMode, uType, true, ok);
    if (!ok && OnMessage) OnMessage("Updating Failure -" + DataModule->LastError());
    return ok;
  } catch (const std::exception& e) {
    if (OnMessage) OnMessage(std::string("Updating Failure -") + e.what());
    return false;
  }
}

// ---------------------------------------------------------------- picked points

namespace {

// Compares exactly, so `which` has to hold the very values in the list, as a copy from
// DepthPointsCopy does; a rounded value finds nothing.
bool Same(const TDepthPoint& a, const TDepthPoint& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool Same(const TRHPoint& a, const TRHPoint& b) {
  return a.x == b.x && a.y == b.y && a.Rough == b.Rough && a.Hard == b.Hard;
}

}  // namespace

bool TBQXBitmapHDS::SetSoundingHeight(const TDepthPoint& which, float z) {
  std::lock_guard l(depthPoints_.Lock);
  // The count is held to 0 or more before it becomes a size_t, since a negative one would turn
  // into a huge length.
  const size_t n = std::min<size_t>(std::max(0, depthCount_.load()), depthPoints_.Items.size());
  for (size_t i = 0; i < n; ++i)
    if (Same(depthPoints_.Items[i], which)) {
      depthPoints_.Items[i].z = z;
      return true;
    }
  return false;
}

bool TBQXBitmapHDS::SetRHValues(const TRHPoint& which, int32_t rough, int32_t hard) {
  std::lock_guard l(rhPoints_.Lock);
  for (TRHPoint& p : rhPoints_.Items)
    if (Same(p, which)) {
      p.Rough = rough;
      p.Hard = hard;
      return true;
    }
  return false;
}

namespace {

// Wanted values with how many of each are still to take; looked up by their bit patterns.
template <class P>
class TWanted {
public:
  explicit TWanted(const std::vector<P>& which) {
    for (const P& p : which) ++left_[Key(p)];
  }
  bool Take(const P& p) {
    auto it = left_.find(Key(p));
    if (it == left_.end() || it->second == 0) return false;
    --it->second;
    return true;
  }

private:
  // Copies the raw bytes into 32-bit words, which std::map can order. The type's size must be a
  // multiple of 4, with no padding, as stray bytes would make equal points differ. Unlike ==, this
  // tells 0.0 from -0.0.
  static std::array<uint32_t, sizeof(P) / 4> Key(const P& p) {
    std::array<uint32_t, sizeof(P) / 4> k;
    std::memcpy(k.data(), &p, sizeof(P));
    return k;
  }
  std::map<std::array<uint32_t, sizeof(P) / 4>, int> left_;
};

// Closes the gaps in one pass and keeps the order. Items from `searched` on stay even if they
// match: A B A C with searched = 3 and A wanted once becomes B A C and returns 1.
template <class P>
int RemoveTaken(std::vector<P>& items, size_t searched, const std::vector<P>& which) {
  TWanted<P> wanted(which);
  int removed = 0;
  size_t out = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i < searched && wanted.Take(items[i])) {
      ++removed;
      continue;
    }
    items[out++] = items[i];
  }
  items.resize(out);
  return removed;
}

}  // namespace

int TBQXBitmapHDS::RemoveSoundings(const std::vector<TDepthPoint>& which) {
  if (which.empty()) return 0;
  std::lock_guard l(depthPoints_.Lock);
  const size_t n = std::min<size_t>(std::max(0, depthCount_.load()), depthPoints_.Items.size());
  const int removed = RemoveTaken(depthPoints_.Items, n, which);
  // Lowered by as many as were removed, under the list's lock, so the first depthCount_ items are
  // still the soundings.
  depthCount_.fetch_sub(removed);
  return removed;
}

int TBQXBitmapHDS::RemoveRHPoints(const std::vector<TRHPoint>& which) {
  if (which.empty()) return 0;
  std::lock_guard l(rhPoints_.Lock);
  const int removed = RemoveTaken(rhPoints_.Items, rhPoints_.Items.size(), which);
  roughCount_.fetch_sub(removed);
  hardCount_.fetch_sub(removed);
  return removed;
}

void TBQXBitmapHDS::AddManualSounding(const TDepthPoint& p) { AddLiveSounding(p); }

void TBQXBitmapHDS::AddManualRH(const TRHPoint& p) {
  std::lock_guard l(rhPoints_.Lock);
  rhPoints_.Items.insert(rhPoints_.Items.begin(), p);
  roughCount_.fetch_add(1);
  hardCount_.fetch_add(1);
  std::lock_guard l2(depthPoints_.Lock);
  if (fetchUnderWay_) liveRHDuringFetch_.push_back(p);
}
