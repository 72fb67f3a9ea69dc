/*
 * Keeps a square window of heights around a moving centre: it gathers soundings and relief, grids
 * them, and serves tiles, interpolated values, ranges, shading, contours and marks. StartLoading
 * runs BuildWindow on a loader thread, which works in a private TLoad and swaps the finished grids
 * in under the write lock. Fetched points outlive a load and are read again when the new window
 * leaves the fetched area or a refetch is forced. Marks and contours wait under the publish lock
 * until ApplyPendingMarks and SwapInContours collect them.
 */
#include "Common/heightsource/BQXHeightData.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <stdexcept>
#include <utility>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/Mercator.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/peano/Peano.h"
#include "Common/peano/Tencrypt.h"
#include "Common/terrain/BQXFunctions.h"
#include "Common/terrain/HeightTileFile.h"
#include "Common/terrain/RawBinFile.h"
#include "platform/peano/PeanoCurve.h"

namespace {

constexpr double kR = Mercator::R;
constexpr double kDeg = Mercator::Pi / 180.0;
constexpr int kMaxLoadPoints = 10000000;
constexpr int kCoastRowsPerRange = 1000000;

// Rounds half to even in the default mode: 2.5 gives 2 and 3.5 gives 4. The value has to fit an
// int.
int RoundInt(double v) { return static_cast<int>(std::nearbyint(v)); }
// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would turn a peak into a
// deep.
int16_t Clamp16(double v) {
  return static_cast<int16_t>(std::clamp(std::nearbyint(v), -32768.0, 32767.0));
}

// A one-shot flag for "this thread is inside WaitReady", so a pump that re-enters waits
// without pumping again.
thread_local bool tWaiting = false;

}  // namespace

TMultiReadExclusiveWriteSync::TMultiReadExclusiveWriteSync() {
  pthread_rwlockattr_t a;
  pthread_rwlockattr_init(&a);
  // Waiting writers go first, so a steady stream of readers cannot hold off the loader's swap. The
  // price is that a thread holding the read lock must not take it again: with a writer queued in
  // between, both would wait forever.
  pthread_rwlockattr_setkind_np(&a, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  if (pthread_rwlock_init(&rw_, &a) != 0) throw std::runtime_error("Cannot create the height lock");
  pthread_rwlockattr_destroy(&a);
}
TMultiReadExclusiveWriteSync::~TMultiReadExclusiveWriteSync() { pthread_rwlock_destroy(&rw_); }
// These names are the ones std::unique_lock calls, which is how BuildWindow takes the write side.
void TMultiReadExclusiveWriteSync::lock() { pthread_rwlock_wrlock(&rw_); }
void TMultiReadExclusiveWriteSync::unlock() { pthread_rwlock_unlock(&rw_); }
void TMultiReadExclusiveWriteSync::lock_shared() { pthread_rwlock_rdlock(&rw_); }
void TMultiReadExclusiveWriteSync::unlock_shared() { pthread_rwlock_unlock(&rw_); }

// Copies the global records by value. A load works from its own copy of such a struct, so a
// setting changed midway does not apply to half of it.
THeightSourceSettings THeightSourceSettings::FromGlobals() {
  using namespace uORV_Classes;
  THeightSourceSettings s;
  s.DepthScale = BenthoraRecord.DepthScale;
  s.Fine = BenthoraRecord.Inshore;
  s.LakeMode = LakeRecord.Active;
  s.LakeAltitude = LakeRecord.LakeAltitude;
  s.SeaHeight = LakeRecord.SeaHeight;
  s.EnableRH = BenthoraRecord.EnableRH;
  s.RenderLand = BenthoraRecord.RenderLand;
  s.UseEtopoData = BenthoraRecord.UseEtopoData;
  s.LoadMarks = BenthoraRecord.LoadMarks;
  s.ShowAllML = BenthoraRecord.ShowAllML;
  s.WideArea = BenthoraRecord.MapResolution == 5;
  s.SmoothLevel = BenthoraRecord.SmoothLevel > 0 ? BenthoraRecord.SmoothLevel : 1;
  s.ShowErrors = BenthoraRecord.ShowErrors;
  s.DataPath = ConfigRecord.DataPath;
  return s;
}

// ---------------------------------------------------------------- loader thread

THeightLoadThread::THeightLoadThread(TBQXBitmapHDS* source, int x, int y, bool contoursOnly)
    : source_(source), x_(x), y_(y), contoursOnly_(contoursOnly) {}

// Joins first, because destroying a std::thread that is still joinable ends the program, and the
// body keeps using source_.
THeightLoadThread::~THeightLoadThread() { WaitFor(); }

// Kept apart from construction so that the owner has already stored this object in loader_ when
// the body starts; WaitReady looks there to see whether a load is running.
void THeightLoadThread::Start() { thread_ = std::thread([this] { Execute(); }); }

void THeightLoadThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void THeightLoadThread::Execute() {
  if (contoursOnly_) source_->TraceContours(this);
  else source_->LoaderBody(this, x_, y_);
  // Set as the very last step. WaitReady gives up waiting once this is true and no regrid is under
  // way, so no window work may follow it.
  finished_.store(true);
}

// ---------------------------------------------------------------- one load's private work

struct TBQXBitmapHDS::TLoad {
  THeightSourceSettings s;
  int cellSize = 40;
  int key = 0;
  int cx = 0, cy = 0;
  // Window edges in grid cells, all four inclusive: a grid of 256 around 0 has left -128, right
  // 127, top 128 and bottom -127.
  int left = 0, right = 0, bottom = 0, top = 0;
  double west = 0, east = 0, south = 0, north = 0;  // degrees
  // The same edges in millionths of a degree for the mark queries, longitudes in 0..360 as the
  // tables hold them.
  int32_t microNorth = 0, microSouth = 0, microWest = 0, microEast = 0;
  bool refetch = false;
  // Set by FetchDatabase on an error; FetchAndGrid then drops the lists read so far and keeps the
  // old ones.
  bool failed = false;
  // A re-read builds its lists here and puts them in place once it has succeeded.
  std::vector<TDepthPoint> depth;
  std::vector<TRHPoint> rh;
  std::vector<TDepthPoint> land;
  // landCount counts the points of the .pe files; the land list can be longer, since it also takes
  // coast soundings and relief samples.
  int depthCount = 0, landCount = 0, roughCount = 0, hardCount = 0;
  // reliefCount includes rawSeaCount: the raw samples come first in the list and the relief file's
  // follow.
  int reliefCount = 0, rawSeaCount = 0;
  TExtent cover;
  // Results.
  std::vector<int16_t> height, rough, hard;
  int maxH = 0, minH = 0;
  std::shared_ptr<TShadingBitmap> shading;
  std::unique_ptr<std::array<TMarkRecord, uORV_Classes::kMarkTableSize>> marks;
  int markCount = 0;
};

// ---------------------------------------------------------------- construction

TBQXBitmapHDS::TBQXBitmapHDS(int gridSize) : gridSize_(gridSize) {
  // A power of two shares no bit with its predecessor: 256 & 255 is 0, while 300 & 299 is 296.
  if (gridSize < 4 || (gridSize & (gridSize - 1)) != 0)
    throw std::invalid_argument("Grid size must be a power of two, at least 4");
  const size_t n = static_cast<size_t>(gridSize) * gridSize;
  heightGrid_.assign(n, 0);
  roughGrid_.assign(n, 0);
  hardGrid_.assign(n, 0);
  depthPoints_.Items.reserve(kPointCapacity);
  rhPoints_.Items.reserve(kPointCapacity);
  // A plain white bitmap serves as the shading until the first load publishes its own, so
  // ShadingBitmap has something to return from the start.
  auto white = std::make_shared<TShadingBitmap>();
  white->Width = white->Height = gridSize;
  white->Pixels.assign(n, 0xFFFFFFFFu);
  shading_ = white;
  contourLines_ = std::make_shared<TContourLines>();
  // The domain is fixed; the call only checks that ours is the one the library knows.
  (void)peano::peano_range(0.0, 40000000.0, -10000000.0, 10000000.0);
}

TBQXBitmapHDS::~TBQXBitmapHDS() {
  // The flag goes up before the join because Trace is handed it. The loader must have ended before
  // its database attachment is released.
  Closing.store(true);
  if (loader_) loader_->WaitFor();
  loader_.reset();
  loaderDb_.reset();
}

void TBQXBitmapHDS::SetSettings(const THeightSourceSettings& s) {
  std::lock_guard l(settingsLock_);
  settings_ = s;
}

// Stores the interval before anything else, because TraceContours reads it back from the settings.
// The heights do not depend on it, so the thread started here only traces.
void TBQXBitmapHDS::SetContourInterval(double metres) {
  {
    std::lock_guard l(settingsLock_);
    settings_.ContourInterval = metres;
  }
  if (contourLines_) contourLines_->Interval = metres;
  // Nothing to do when this interval was the last one traced. Before the first window is in place
  // the stored setting is enough, as the load traces after building.
  if (metres == tracedInterval_ || !loaded_.load()) return;
  if (loader_) {
    // Blocks until a running load or trace has ended, since its thread object is about to be
    // replaced.
    loader_->WaitFor();
    loader_.reset();
  }
  tracedInterval_ = metres;
  contoursDone_.store(false);
  loader_ = std::make_unique<THeightLoadThread>(this, currentX_.load(), currentY_.load(), true);
  loader_->Start();
}

THeightSourceSettings TBQXBitmapHDS::Settings() const {
  std::lock_guard l(settingsLock_);
  return settings_;
}

// Made on first use and moved to the level the settings ask for at each call. It has no lock, so
// the loader must not use it; FetchDatabase builds a coder of its own.
TPeanoDataBase& TBQXBitmapHDS::MainCoder() {
  const int level = Settings().Fine ? TPeanoDataBase::kFineLevel : TPeanoDataBase::kCoarseLevel;
  if (!mainCoder_) mainCoder_ = std::make_unique<TPeanoDataBase>(level);
  if (mainCoder_->Level() != level) mainCoder_->SetLevel(level);
  return *mainCoder_;
}

// ---------------------------------------------------------------- coordinates

double TBQXBitmapHDS::MercYOfLat(double lat) const {
  return kR * std::log(std::tan(Mercator::Pi / 4 + lat * kDeg / 2));
}

void TBQXBitmapHDS::SetOrigin(double lon, double lat) {
  // Near the date line longitudes are held in 0..360, so that a window around 179 runs on to 181
  // instead of jumping to -179. The choice is passed on to the program-wide Mercator mode.
  dateLine_ = lon > 90 || lon < -120;
  if (dateLine_ && lon < 0) lon += 360;
  Mercator::SetLongitude360(dateLine_);
  // Grid coordinates count whole cells from this origin, which keeps the float ones small. The
  // window bounds and the loaded centre are in the same cells and are not converted here, so a
  // load has to follow a change of origin.
  originX_ = RoundInt(kR * (lon - Mercator::Lon0) * kDeg / cellSize_);
  originY_ = RoundInt(MercYOfLat(lat) / cellSize_);
}

void TBQXBitmapHDS::LatLongToGrid(double lon, double lat, double& x, double& y) const {
  if (dateLine_ && lon < 0) lon += 360;
  x = kR * (lon - Mercator::Lon0) * kDeg / cellSize_ - originX_;
  y = MercYOfLat(lat) / cellSize_ - originY_;
}

void TBQXBitmapHDS::LatLongToGridCell(double lon, double lat, int& x, int& y) const {
  if (dateLine_ && lon < 0) lon += 360;
  // Rounds the absolute cell and then subtracts the origin. Rounding the difference would send
  // exact halves up or down depending on whether the origin is odd or even.
  x = RoundInt(kR * (lon - Mercator::Lon0) * kDeg / cellSize_) - originX_;
  y = RoundInt(MercYOfLat(lat) / cellSize_) - originY_;
}

void TBQXBitmapHDS::GridToLatLong(float x, float y, double& lat, double& lon) const {
  // Widened to double before adding and multiplying, because a float could not hold a position of
  // millions of metres to the centimetre.
  const double mx = (originX_ + static_cast<double>(x)) * cellSize_;
  const double my = (originY_ + static_cast<double>(y)) * cellSize_;
  lat = 90.0 - 2.0 * std::atan(std::exp(-my / kR)) / kDeg;
  lon = mx / kR / kDeg + Mercator::Lon0;
  // Longitudes leave in the -180..180 form even in date line mode; FetchAndGrid brings its window
  // edges back to a rising pair.
  if (lon > 180) lon -= 360;
}

void TBQXBitmapHDS::GridCellToLatLong(int x, int y, double& lon, double& lat) const {
  const double mx = (static_cast<double>(originX_) + x) * cellSize_;
  const double my = (static_cast<double>(originY_) + y) * cellSize_;
  lat = 90.0 - 2.0 * std::atan(std::exp(-my / kR)) / kDeg;
  lon = mx / kR / kDeg + Mercator::Lon0;
  if (lon > 180) lon -= 360;
}

void TBQXBitmapHDS::GridCellToMercator(int x, int y, double& mx, double& my) const {
  mx = (static_cast<double>(x) + originX_) * cellSize_;
  my = (static_cast<double>(y) + originY_) * cellSize_;
}

void TBQXBitmapHDS::GridCellToMercator(int x, int y, int& mx, int& my) const {
  mx = (x + originX_) * cellSize_;
  my = (y + originY_) * cellSize_;
}

void TBQXBitmapHDS::GridToMercator(float x, float y, double& mx, double& my) const {
  mx = (static_cast<double>(x) + originX_) * cellSize_;
  my = (static_cast<double>(y) + originY_) * cellSize_;
}

void TBQXBitmapHDS::MercatorToGrid(double mx, double my, float& x, float& y) const {
  x = static_cast<float>(mx / cellSize_ - originX_);
  y = static_cast<float>(my / cellSize_ - originY_);
}

void TBQXBitmapHDS::MercatorToGridCell(double mx, double my, int& x, int& y) const {
  x = RoundInt(mx / cellSize_) - originX_;
  y = RoundInt(my / cellSize_) - originY_;
}

// ---------------------------------------------------------------- state, errors, progress

void TBQXBitmapHDS::SetState(int s) {
  {
    // Stored under the mutex, although the state is atomic, so that the change cannot fall between
    // a waiter's test and its wait and go unnoticed until the timeout.
    std::lock_guard l(stateMutex_);
    state_.store(s);
  }
  stateChanged_.notify_all();
}

std::string TBQXBitmapHDS::LastError() const {
  std::lock_guard l(errorLock_);
  return lastError_;
}

void TBQXBitmapHDS::ClearLastError() {
  std::lock_guard l(errorLock_);
  lastError_.clear();
}

void TBQXBitmapHDS::AppendError(const std::string& text) {
  std::lock_guard l(errorLock_);
  lastError_ += text;
}

std::string TBQXBitmapHDS::RegridError() const {
  std::lock_guard l(errorLock_);
  return regridError_;
}

void TBQXBitmapHDS::ClearRegridError() {
  std::lock_guard l(errorLock_);
  regridError_.clear();
}

std::vector<std::string> TBQXBitmapHDS::TakeLoaderMessages() {
  std::lock_guard l(errorLock_);
  // The list is emptied in the same locked step, so each message is handed out once.
  return std::exchange(loaderMessages_, {});
}

void TBQXBitmapHDS::Progress(int code, int count) {
  // The loader thread calls this during a load, so the window behind it has to accept calls from
  // that thread.
  if (ProgressWindow) ProgressWindow->Status(code, count);
}

void TBQXBitmapHDS::ProgressBar(int w, int l) {
  if (ProgressWindow) ProgressWindow->Bar(w, l);
}

TBQXBitmapHDS::TExtent TBQXBitmapHDS::WindowExtent() const { return windowExt_; }
TBQXBitmapHDS::TExtent TBQXBitmapHDS::MercExtent() const { return mercExt_; }
TBQXBitmapHDS::TExtent TBQXBitmapHDS::FetchedExtent() const {
  std::lock_guard l(fetchLock_);
  return fetchedExt_;
}
TBQXBitmapHDS::TExtent TBQXBitmapHDS::CoverExtent() const {
  std::lock_guard l(fetchLock_);
  return coverExt_;
}
double TBQXBitmapHDS::CentreLat() const { return centreLat_; }
double TBQXBitmapHDS::CentreLong() const { return centreLong_; }

// ---------------------------------------------------------------- tiles and interpolation

void TBQXBitmapHDS::WaitReady() {
  // The thread doing the regrid would otherwise wait for its own end.
  if (regridding_.load() && regridThread_ == std::this_thread::get_id()) return;
  const bool pump = !tWaiting && static_cast<bool>(OnWaitPump);
  const bool outer = !tWaiting;
  tWaiting = true;
  std::unique_lock l(stateMutex_);
  while (state_.load() != kStateReady) {
    // Nothing to wait for when no load runs (before the first one, or after its end).
    if (!loader_ || loader_->Finished()) {
      // A finished or absent loader will not change the state any more, so waiting on makes sense
      // only while a regrid runs.
      if (!regridding_.load()) break;
    }
    // The short timeout keeps the pump called about every 10 ms and lets the loop notice a loader
    // that finished without a further state change.
    stateChanged_.wait_for(l, std::chrono::milliseconds(10));
    if (pump && state_.load() != kStateReady) {
      // Released around the callback: SetState needs this mutex to report progress, and a callback
      // that comes back into WaitReady would lock it a second time on the same thread.
      l.unlock();
      OnWaitPump();
      l.lock();
    }
  }
  if (outer) tWaiting = false;
}

void TBQXBitmapHDS::StartPreparingData(THeightData* tile) {
  // Waits before the read lock is taken. Waiting with it held would block the loader's write lock,
  // and the ready state would never come.
  WaitReady();
  TReadLock lock(*this);
  const int l = tile->XLeft(), t = tile->YTop(), n = tile->Size();
  // The tile must lie wholly inside the window, whose edges are inclusive. One that sticks out by
  // a single cell gets no data at all rather than a partly filled raster.
  if (!loaded_.load() || l < windowLeft_ || l + n - 1 > windowRight_ || t < windowBottom_ ||
      t + n - 1 > windowTop_) {
    tile->DataState = THeightDataState::hdsNone;
    return;
  }
  const THeightDataType old = tile->DataType();
  // The heights are written through the small integer raster, so a tile of another type is
  // switched to it for the copy and set back afterwards.
  if (old != THeightDataType::hdtSmallInt) tile->SetDataType(THeightDataType::hdtSmallInt);
  int16_t** rows = tile->SmallIntRaster();
  for (int y = t; y < t + n; ++y) {
    int16_t* row = rows[y - t];
    for (int x = l; x < l + n; ++x) row[x - l] = heightGrid_[Index(x - windowLeft_, y - windowBottom_)];
  }
  if (old != THeightDataType::hdtSmallInt) tile->SetDataType(old);
  THeightDataSource::StartPreparingData(tile);
}

float TBQXBitmapHDS::Interpolate(const std::vector<int16_t>& g, float X, float Y) const {
  float x = X - static_cast<float>(windowLeft_), y = Y - static_cast<float>(windowBottom_);
  // The largest start cell is gridSize_ - 2, so that i + 1 and j + 1 are still in the grid.
  // Positions outside the window get the value at the nearest clamped point.
  const float hi = static_cast<float>(gridSize_ - 2);
  x = std::clamp(x, 0.f, hi);
  y = std::clamp(y, 0.f, hi);
  const int i = static_cast<int>(x), j = static_cast<int>(y);
  const float fx = x - static_cast<float>(i), fy = y - static_cast<float>(j);
  auto G = [&](int a, int b) { return static_cast<float>(g[Index(a, b)]); };
  // Each cell is two flat triangles that meet on the diagonal from (i + 1, j) to (i, j + 1).
  // Beyond the diagonal the slopes are taken from the far corner, otherwise from (i, j). With G(i,
  // j) = 0, G(i + 1, j) = 10, G(i, j + 1) = 20, fx = 0.5 and fy = 0.25 the height is 20 * 0.25 +
  // 10 * 0.5 = 10.
  if (fx + fy > 1.f) {
    const float h = G(i + 1, j + 1);
    return (1 - fy) * (G(i + 1, j) - h) + (1 - fx) * (G(i, j + 1) - h) + h;
  }
  const float h = G(i, j);
  return (G(i, j + 1) - h) * fy + (G(i + 1, j) - h) * fx + h;
}

// For callers that already hold the read lock, which must not be taken twice on one thread.
float TBQXBitmapHDS::InterpolatedHeightLocked(float x, float y) const {
  return Interpolate(heightGrid_, x, y);
}

float TBQXBitmapHDS::InterpolatedHeight(float x, float y) {
  TReadLock lock(*this);
  return Interpolate(heightGrid_, x, y);
}

float TBQXBitmapHDS::InterpolatedHeight(float x, float y, int) { return InterpolatedHeight(x, y); }

float TBQXBitmapHDS::InterpolatedRoughness(float x, float y) {
  TReadLock lock(*this);
  return Interpolate(roughGrid_, x, y);
}

float TBQXBitmapHDS::InterpolatedHardness(float x, float y) {
  TReadLock lock(*this);
  return Interpolate(hardGrid_, x, y);
}

// ---------------------------------------------------------------- ranges

void TBQXBitmapHDS::RangeOver(int x0, int x1, int y0, int y1, float& mn, float& mx) const {
  // The caller holds the read lock, and both bounds are inclusive and already inside the grid.
  const THeightSourceSettings s = Settings();
  mn = 999999.f;
  mx = -999999.f;
  for (int x = x0; x <= x1; ++x)
    for (int y = y0; y <= y1; ++y) {
      const int16_t v = heightGrid_[Index(x, y)];
      // Outside lake mode cells at or above the sea height are land and stay out of a depth range.
      // On a lake the whole bed may lie above sea level, so nothing is skipped.
      if (!s.LakeMode && v >= s.SeaHeight) continue;
      mn = std::min(mn, static_cast<float>(v));
      mx = std::max(mx, static_cast<float>(v));
    }
  // No cell qualified, for instance over land alone: the range becomes -10 to 0 instead of the
  // start values.
  if (mn == 999999.f) mn = -10.f;
  if (mx == -999999.f) mx = 0.f;
}

void TBQXBitmapHDS::GetDepthRange(float& mn, float& mx) const {
  TReadLock lock(*this);
  RangeOver(0, gridSize_ - 1, 0, gridSize_ - 1, mn, mx);
}

void TBQXBitmapHDS::GetDepthRangeHalf(float& mn, float& mx) const {
  TReadLock lock(*this);
  const int half = gridSize_ / 2;
  // A square of half the grid's side about the current position, which can have moved away from
  // the loaded centre. For a grid of 256 it starts 64 cells to the left and spans 128; both ends
  // are then held inside the grid.
  int x0 = currentX_.load() - half / 2 - windowLeft_;
  int y0 = currentY_.load() - half / 2 - windowBottom_;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  RangeOver(std::min(x0, gridSize_ - 1), std::min(x0 + half, gridSize_ - 1),
            std::min(y0, gridSize_ - 1), std::min(y0 + half, gridSize_ - 1), mn, mx);
}

void TBQXBitmapHDS::GetDepthRangeImmediate(float& mn, float& mx) const {
  TReadLock lock(*this);
  const int half = gridSize_ / 2;
  // As for the half range with a quarter of the side: for a grid of 256 it starts 32 cells to the
  // left and spans 64.
  int x0 = currentX_.load() - half / 4 - windowLeft_;
  int y0 = currentY_.load() - half / 4 - windowBottom_;
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  RangeOver(std::min(x0, gridSize_ - 1), std::min(x0 + half / 2, gridSize_ - 1),
            std::min(y0, gridSize_ - 1), std::min(y0 + half / 2, gridSize_ - 1), mn, mx);
}

TBQXBitmapHDS::TRect TBQXBitmapHDS::GetWindowRect() const {
  const int R = currentX_.load() + gridSize_ / 2;
  const int T = currentY_.load() + gridSize_ / 2;
  // Centred on the current position, not the loaded one, with x negated: at x = 100 and a grid of
  // 256, R is 228 and the first and third values are 28 and -228.
  return TRect{-(R - gridSize_), T, -R, T - gridSize_};
}

// ---------------------------------------------------------------- starting loads

void TBQXBitmapHDS::StartLoading(float x, float y) {
  SetState(kStateLoading);
  if (loader_) {
    // The previous loader may still be tracing contours after its window became ready; the call
    // blocks until that is over, so there is one loader at a time.
    loader_->WaitFor();
    loader_.reset();
  }
  currentX_.store(static_cast<int>(x));
  currentY_.store(static_cast<int>(y));
  // Notes the interval this load will trace, so that SetContourInterval with the same value does
  // not start a second trace.
  tracedInterval_ = Settings().ContourInterval;
  loader_ = std::make_unique<THeightLoadThread>(this, static_cast<int>(x), static_cast<int>(y));
  loader_->Start();
}

void TBQXBitmapHDS::CheckRecentre(float x, float y) {
  const int third = gridSize_ / 3;
  // A third of the grid may be walked before a new load: with 256 cells that is 85, which leaves
  // about 43 of the 128 to the edge while the next window is built.
  if (std::fabs(x - static_cast<float>(loadedCentreX_.load())) > static_cast<float>(third) ||
      std::fabs(y - static_cast<float>(loadedCentreY_.load())) > static_cast<float>(third)) {
    // During a load or a regrid the request is passed over; the next call measures the distance
    // again and can start it then.
    if (state_.load() == kStateReady && !regridding_.load()) Recentre(x, y);
  }
  currentX_.store(static_cast<int>(x));
  currentY_.store(static_cast<int>(y));
}

void TBQXBitmapHDS::Recentre(float x, float y) {
  areaChanged_.store(true);
  // Runs on the caller's thread, before the state changes and while the old window is still in
  // place.
  if (OnBeforeChange) OnBeforeChange(this);
  StartLoading(x, y);
}

// Builds the same window again and returns once it is in place, possibly with contours still being
// traced. It does not force a refetch by itself: the stored points serve again unless
// forceRefetch_ is set.
void TBQXBitmapHDS::Reload() {
  WaitReady();
  StartLoading(static_cast<float>(loadedCentreX_.load()), static_cast<float>(loadedCentreY_.load()));
  WaitReady();
}

void TBQXBitmapHDS::WaitForLoader() {
  if (loader_) loader_->WaitFor();
}

// ---------------------------------------------------------------- loader body

void TBQXBitmapHDS::LoaderBody(THeightLoadThread* thread, int x, int y) {
  contoursDone_.store(false);
  bool built = false;
  try {
    built = BuildWindow(x, y);
  } catch (const std::exception& e) {
    AppendError(std::string(" Load failed: ") + e.what() + "\r");
  }
  if (!built) {
    // The previous window stays as it was, and the next load reads every source again.
    forceRefetch_.store(true);
    // Ready after a failure too, so that waiting threads go on with the window they had.
    SetState(kStateReady);
    contoursDone_.store(true);
    return;
  }
  // Called on the loader thread while the state is still writing. A handler must not call
  // WaitReady, which would then wait for the thread it is running on.
  if (OnHeightChanged) OnHeightChanged(thread);
  SetState(kStateReady);
  TraceContours(thread);
}

void TBQXBitmapHDS::TraceContours(THeightLoadThread* thread) {
  // Contours from a copy of the grid, into an object the main thread swaps in.
  std::vector<int16_t> copy;
  int minH = 0, maxH = 0;
  {
    TReadLock lock(*this);
    // Only the copy is made under the read lock; the trace can take long and would otherwise hold
    // off a writer.
    copy = heightGrid_;
    minH = minHeight_;
    maxH = maxHeight_;
  }
  const THeightSourceSettings s = Settings();
  auto lines = std::make_shared<TContourLines>();
  try {
    lines->Interval = s.ContourInterval;
    // When the window reaches below 0 the upper limit of the trace is 0, so land gets no contours;
    // otherwise it is the highest cell.
    lines->Trace(copy.data(), gridSize_, true, s.DepthScale, cellSize_, minH < 0 ? 0 : maxH, minH,
                 &Closing);
  } catch (const std::exception& e) {
    AppendError(std::string(" Error tracing contours: ") + e.what() + "\r");
    return;
  }
  {
    // Published before the flag and the callback, so that whoever reacts to either finds the lines
    // waiting in SwapInContours.
    std::lock_guard l(publishLock_);
    pendingContours_ = lines;
  }
  contoursDone_.store(true);
  if (OnContoursReady) OnContoursReady(thread);
}

bool TBQXBitmapHDS::BuildWindow(int cx, int cy) {
  TLoad load;
  // Taken once for the whole build; a change made from here on counts for the next load.
  load.s = Settings();
  load.cellSize = cellSize_;
  load.key = scrambleKey_.load();
  load.cx = cx;
  load.cy = cy;
  double clat, clon;
  GridCellToLatLong(cx, cy, clon, clat);
  load.left = cx - gridSize_ / 2;
  load.top = cy + gridSize_ / 2;
  load.bottom = load.top - gridSize_ + 1;
  load.right = load.left + gridSize_ - 1;
  GridCellToLatLong(load.left, load.top, load.west, load.north);
  GridCellToLatLong(load.right, load.bottom, load.east, load.south);
  // An edge that cannot be stored throws GeoError here, which LoaderBody records as a failed load.
  load.microNorth = uLLFunctions::DegreesToMicro(load.north);
  load.microSouth = uLLFunctions::DegreesToMicro(load.south);
  load.microWest = uLLFunctions::DegreesToMicro360(true, load.west);
  load.microEast = uLLFunctions::DegreesToMicro360(true, load.east);

  // On failure the height grid and the window bounds still hold the previous window, as they are
  // replaced only further down.
  if (!FetchAndGrid(load)) return false;
  // The mark queries run before the write lock is taken, so readers are not held up by the
  // database.
  ExtractML(load);

  {
    // The slow work is over by now and the lock covers the swaps and the bounds that belong to
    // them. Grid and bounds must change in one locked step, or a reader would index the new grid
    // with the old corner.
    std::unique_lock lock(heightLock_);
    SetState(kStateWriting);
    // The swap leaves the old grid in load, to be freed after the lock has been released.
    heightGrid_.swap(load.height);
    NoteGridChange(nullptr);
    // Read after NoteGridChange, so the stamp is the generation that holds with this grid in
    // place.
    if (load.shading) load.shading->Generation = gridGeneration_;
    roughGrid_.swap(load.rough);
    hardGrid_.swap(load.hard);
    maxHeight_ = load.maxH;
    minHeight_ = load.minH;
    topLandHeight_ = std::max(load.maxH, 0);
    windowTop_ = load.top;
    windowLeft_ = load.left;
    windowBottom_ = load.bottom;
    windowRight_ = load.right;
    windowExt_ = TExtent{load.west, load.east, load.south, load.north};
    centreLat_ = clat;
    centreLong_ = clon;
    loaded_.store(true);
    MarkDirtyAll();
  }
  {
    std::lock_guard l(publishLock_);
    shading_ = load.shading;
    pendingMarks_ = std::move(load.marks);
  }
  markCount_.store(load.markCount);
  loadedCentreX_.store(cx);
  loadedCentreY_.store(cy);
  regridCount_ = 0;
  ++loadCount_;
  return true;
}

// ---------------------------------------------------------------- fetch and grid

bool TBQXBitmapHDS::FetchAndGrid(TLoad& load) {
  const THeightSourceSettings& s = load.s;
  // With cells under 60 m, soundings at or below zero also go into the land list, so that the land
  // surface has points under water to run down to.
  const bool collectCoast = load.cellSize < 60;
  if (!s.EnableRH) Progress(-16, 0);
  ClearLastError();

  double& W = load.west;
  double& E = load.east;
  // Makes the edges a rising pair, writing through the references into load. A window from 179 to
  // -179 becomes 179..181; one from -1 to 1 first gives W = 359 and then -1..1.
  if (E < 0) E += 360;
  if (W < 0) W += 360;
  if (W > E) W -= 360;

  {
    std::lock_guard l(fetchLock_);
    // The stored points serve again as long as the new window lies inside the area they were
    // fetched for.
    load.refetch = forceRefetch_.load() || W < fetchedExt_.West || load.south < fetchedExt_.South ||
                   E > fetchedExt_.East || load.north > fetchedExt_.North;
  }

  if (load.refetch) {
    refetched_.store(true);
    {
      std::lock_guard l(depthPoints_.Lock);
      // While this is set, live soundings are also gathered apart, because the stored list is
      // about to be replaced by one read from the database.
      fetchUnderWay_ = true;
      liveDuringFetch_.clear();
      liveRHDuringFetch_.clear();
    }
    load.depth.reserve(kPointCapacity);
    if (s.EnableRH) load.rh.reserve(kPointCapacity);
    FetchDatabase(load);
    // Clears the gathering lists and leaves the stored points alone, so a failed read does not
    // cost the ones already held.
    if (load.failed) {
      std::lock_guard l(depthPoints_.Lock);
      fetchUnderWay_ = false;
      liveDuringFetch_.clear();
      liveRHDuringFetch_.clear();
      return false;
    }
    Progress(s.WideArea ? -7 : 1, s.WideArea ? 0 : load.depthCount);
  } else {
    Progress(s.WideArea ? -7 : 1, s.WideArea ? 0 : depthCount_.load());
    refetched_.store(false);
    if (collectCoast) {
      std::lock_guard l(depthPoints_.Lock);
      // Without a new read the coast points come from the stored list, up to the same number of
      // rows that one range may give.
      const size_t n = std::min<size_t>(depthPoints_.Items.size(), kCoastRowsPerRange);
      for (size_t i = 0; i < n; ++i)
        if (depthPoints_.Items[i].z <= 0) load.land.push_back(depthPoints_.Items[i]);
    }
  }

  // Relief sources.
  Progress(-1, 0);
  load.landCount = 0;
  if (s.RenderLand) ReadLandSources(load);
  if (load.refetch) {
    load.rawSeaCount = 0;
    load.reliefCount = 0;
    try {
      // Sea relief is read when it is wanted, and also when the window gave no soundings at all,
      // since there would be nothing to grid.
      if (s.UseEtopoData || load.depthCount == 0) ReadSeaSources(load);
    } catch (const std::exception& e) {
      AppendError(std::string(" Error fetching Etopo points: ") + e.what() + "\r");
    }
    // The new lists go in place, with the live soundings that arrived meanwhile at the front.
    {
      std::lock_guard l(depthPoints_.Lock);
      std::vector<TDepthPoint> items;
      items.reserve(std::max<size_t>(kPointCapacity, liveDuringFetch_.size() + load.depth.size()));
      // The order in the list has meaning: soundings first, then raw sea samples, then relief,
      // told apart by the counts alone. Live soundings therefore go to the front and raise
      // depthCount; at the end they would be taken for relief.
      items.insert(items.end(), liveDuringFetch_.begin(), liveDuringFetch_.end());
      items.insert(items.end(), load.depth.begin(), load.depth.end());
      depthPoints_.Items.swap(items);
      fetchGeneration_.fetch_add(1);
      load.depthCount += static_cast<int>(liveDuringFetch_.size());
      depthCount_.store(load.depthCount);
      rawSeaCount_.store(load.rawSeaCount);
      reliefCount_.store(load.reliefCount);
      liveDuringFetch_.clear();
      fetchUnderWay_ = false;
    }
    {
      std::lock_guard l(rhPoints_.Lock);
      load.rh.insert(load.rh.end(), liveRHDuringFetch_.begin(), liveRHDuringFetch_.end());
      rhPoints_.Items.swap(load.rh);
      if (!s.EnableRH) rhPoints_.Items.shrink_to_fit();
      liveRHDuringFetch_.clear();
    }
    // Swapping with an empty vector gives the memory back before gridding; clear() would keep the
    // capacity.
    std::vector<TDepthPoint>().swap(load.depth);
    std::vector<TRHPoint>().swap(load.rh);
    roughCount_.store(load.roughCount);
    hardCount_.store(load.hardCount);
    {
      std::lock_guard l(fetchLock_);
      fetchedExt_ = TExtent{W, E, load.south, load.north};
      coverExt_ = load.cover;
    }
    // Lowered only once the new lists are in place. If the gridding below fails, LoaderBody raises
    // it again.
    forceRefetch_.store(false);
  } else {
    load.roughCount = roughCount_.load();
    load.hardCount = hardCount_.load();
  }
  landCount_.store(load.landCount);
  Progress(-6, reliefCount_.load());
  Progress(-8, load.landCount);
  ProgressBar(0, gridSize_);

  // Start size from the smaller span in arc minutes.
  const double m = std::min((E - W) / 0.01666, (load.north - load.south) / 0.01666);
  // Doubles until twice the size reaches the span in arc minutes: 0.2 degrees is about 12, so 2
  // goes to 4 and 8, and 16 ends the loop with a start size of 8.
  int startSize = 2;
  while (2.0 * startSize < m) startSize *= 2;

  BQXFunctions::TGridArea area;
  Mercator::LatLongToMercator(W, load.south, area.West, area.South);
  Mercator::LatLongToMercator(E, load.north, area.East, area.North);
  mercExt_ = TExtent{area.West, area.East, area.South, area.North};
  const bool denseRelief = rawSeaCount_.load() > 100;
  Progress(-15, load.hardCount);
  Progress(-18, load.roughCount);

  double fetchedSouth;
  {
    // The gridding factor k comes from the south edge of the fetched area, not of the window, so
    // windows built from one fetch share the same k.
    std::lock_guard l(fetchLock_);
    fetchedSouth = fetchedExt_.South;
  }
  const double k = std::pow(std::cos(fetchedSouth * kDeg), 2);
  const double C = 2000;
  auto bar = [this](int size) { ProgressBar(1, size); };
  const size_t n = static_cast<size_t>(gridSize_) * gridSize_;

  TGrid depthLattice, landLattice, hardLattice, roughLattice;
  try {
    {
      std::lock_guard l(rhPoints_.Lock);
      if (load.hardCount > 0)
        hardLattice = BQXFunctions::GridRH(1, rhPoints_.Items, gridSize_, C, k, load.roughCount, area, bar);
      if (load.roughCount > 0)
        roughLattice = BQXFunctions::GridRH(2, rhPoints_.Items, gridSize_, C, k, load.roughCount, area, bar);
    }
    // Held during the whole gridding, because GridDepth works on the shared list itself; live
    // soundings that need this lock wait meanwhile.
    std::lock_guard l(depthPoints_.Lock);
    BQXFunctions::TDepthGridding g;
    g.DepthCount = depthCount_.load();
    g.RawSeaCount = rawSeaCount_.load();
    g.ReliefCount = reliefCount_.load();
    g.DenseRelief = denseRelief;
    g.CellSize = load.cellSize;
    g.SmoothLevel = s.SmoothLevel;
    int count = static_cast<int>(depthPoints_.Items.size());
    depthLattice = BQXFunctions::GridDepth(depthPoints_.Items, count, startSize, gridSize_, C, k, area, g, bar);
    // The count and the figures in g come back changed, so the list is cut and the counters are
    // stored to match. Counts that disagree with the list would shift the border between soundings
    // and relief in the next load.
    depthPoints_.Items.resize(static_cast<size_t>(count));
    rawSeaCount_.store(g.RawSeaCount);
    reliefCount_.store(g.ReliefCount);
  } catch (const std::exception& e) {
    AppendError(std::string(" Error while gridding") + " " + e.what() + "\r");
    return false;
  }
  if (load.landCount > 0) {
    try {
      landLattice = BQXFunctions::GridLand(load.land, static_cast<int>(load.land.size()), gridSize_, C, k,
                                           load.cellSize, area, bar);
      // Land is gridded in decimetres, hence the factor 10: with a sea height of 2 a node must
      // exceed 20 to count as land. Without a lake or a sea height half a metre is asked for in
      // fine mode and a tenth of a metre otherwise.
      double threshold = s.LakeMode ? s.LakeAltitude * 10.0
                         : s.SeaHeight > 0 ? s.SeaHeight * 10.0
                         : s.Fine ? 5.0 : 1.0;
      // Lattice nodes count from 1 and there is one more per side than cells, because a cell needs
      // the nodes on both of its sides.
      for (int i = 1; i <= gridSize_ + 1 && i <= landLattice.Columns; ++i)
        for (int j = 1; j <= gridSize_ + 1 && j <= landLattice.Rows; ++j) {
          const double v = landLattice.Node(i, j);
          // Land replaces the sea surface where it rises above the threshold; the other nodes keep
          // their depth. Fine mode keeps the decimetres, otherwise they become metres.
          if (std::nearbyint(v) > threshold) depthLattice.Node(i, j) = s.Fine ? v : v / 10.0;
        }
    } catch (const std::exception& e) {
      // Not fatal: the window is then built from the depth surface alone.
      AppendError(std::string(" Error while gridding land. ") + e.what() + "\r");
    }
  }
  std::vector<TDepthPoint>().swap(load.land);
  Progress(-4, 0);

  // The new grids, built privately.
  load.hard.assign(n, 0);
  load.rough.assign(n, 0);
  auto copyRH = [&](const TGrid& lat, std::vector<int16_t>& out) {
    if (lat.Empty()) return;
    for (int x = 0; x < gridSize_; ++x)
      for (int y = 0; y < gridSize_; ++y) out[Index(x, y)] = Clamp16(lat.Node(x + 1, y + 1));
  };
  if (load.hardCount >= 1) copyRH(hardLattice, load.hard);
  if (load.roughCount >= 1) copyRH(roughLattice, load.rough);
  load.height.assign(n, 0);
  // On a lake without any sounding, cells that come out as 0 are set to the lake's own level, in
  // scaled units.
  const bool lakeFill = s.LakeMode && depthCount_.load() == 0;
  const int16_t lakeValue = Clamp16(static_cast<double>(s.LakeAltitude) * s.DepthScale);
  bool first = true;
  for (int x = 0; x < gridSize_; ++x)
    for (int y = 0; y < gridSize_; ++y) {
      // A cell is the mean of its four corner nodes, so cell 0 uses nodes 1 and 2, and the last
      // cell needs node gridSize_ + 1.
      const double mean = (depthLattice.Node(x + 1, y + 1) + depthLattice.Node(x + 2, y + 1) +
                           depthLattice.Node(x + 1, y + 2) + depthLattice.Node(x + 2, y + 2)) / 4.0;
      int16_t v = Clamp16(mean);
      if (lakeFill && v == 0) v = lakeValue;
      load.height[Index(x, y)] = v;
      // Extremes start from the first real value.
      if (first) {
        load.maxH = load.minH = v;
        first = false;
      } else {
        load.maxH = std::max<int>(load.maxH, v);
        load.minH = std::min<int>(load.minH, v);
      }
    }
  load.shading = Shading(load.height, load.maxH, load.minH);
  ProgressBar(-1, 100);
  return true;
}

// The loader's own attachment: nothing the loader does commits another thread's work. Made on
// first use, by the fetch or by the marks (the wide-area view reads no soundings), and again
// when the program names another database. Throws when the database cannot be attached.
TB3DDataModule* TBQXBitmapHDS::LoaderDatabase() {
  const std::string name = DataModule ? DataModule->DatabaseName() : DatabaseName;
  if (loaderDb_ && loaderDbName_ == name) return loaderDb_.get();
  loaderDb_.reset();
  auto db = std::make_unique<TB3DDataModule>();
  db->OnMessage = [this](const std::string& t) {
    // Messages can arrive in the middle of a load, while another thread empties the list.
    std::lock_guard l(errorLock_);
    loaderMessages_.push_back(t);
  };
  loaderDbName_ = name;
  db->SetDatabaseName(name);
  db->Connect();
  // Stored only after Connect has succeeded. If it throws, loaderDb_ stays empty and the next call
  // tries again.
  loaderDb_ = std::move(db);
  return loaderDb_.get();
}

void TBQXBitmapHDS::FetchDatabase(TLoad& load) {
  const THeightSourceSettings& s = load.s;
  const double W = load.west, E = load.east;
  double wx, sy, ex, ny;
  Mercator::LatLongToEqualArea(W, load.south, wx, sy);
  Mercator::LatLongToEqualArea(E, load.north, ex, ny);
  // The window's own bounds are kept for the row filter, because the four variables go into
  // coverage and are used afterwards as the covered rectangle.
  const double winW = wx, winS = sy, winE = ex, winN = ny;
  // Equal-area x starts at Greenwich, so a window from -1 to 1 has its west edge near 39,900,000 m
  // and its east edge near 110,000 m.
  const bool seam = winE < winW;

  uint64_t mask = 0;
  std::array<uint64_t, 4> starts{};
  const int n = peano::coverage(wx, sy, ex, ny, mask, starts);
  if (n <= 0) {
    AppendError(" The window lies outside the Peano domain\r");
    // Not marked as failed: the load goes on without soundings, and the relief sources can still
    // fill the window.
    return;
  }
  // Beyond R the arcsine in EqualAreaToLatLong would give NaN.
  ny = std::min(ny, kR);
  sy = std::max(sy, -kR);
  {
    double lat, lon;
    Mercator::EqualAreaToLatLong(sy, wx, lat, lon);
    load.cover.South = lat;
    load.cover.West = lon;
    Mercator::EqualAreaToLatLong(ny, ex, lat, lon);
    load.cover.North = lat;
    load.cover.East = lon;
    // The corners come back between -180 and 360 depending on the mode; these two steps make them
    // a rising pair again.
    if (load.cover.West > 0 && load.cover.East < 0) load.cover.East += 360;
    if (load.cover.East < load.cover.West) load.cover.West -= 360;
  }
  ProgressBar(0, -1);
  // The ranges share the limit evenly: four ranges get 2,500,000 rows each.
  const int budget = kMaxLoadPoints / n;
  Progress(1, 0);

  // The wide view reads no soundings. depthCount stays 0, which in turn makes FetchAndGrid read
  // the sea relief.
  if (s.WideArea) {
    Progress(-7, 0);
    for (int i = 1; i <= n; ++i) ProgressBar(1, (i + 1) * 10);
    return;
  }

  TB3DDataModule* attached = nullptr;
  try {
    attached = LoaderDatabase();
  } catch (const std::exception& e) {
    AppendError(std::string(" 1 Untrapped Exception accessing FDB, ") + e.what() + "\r");
    load.failed = true;
    return;
  }
  TB3DDataModule& db = *attached;
  TPeanoDataBase coder(s.Fine ? TPeanoDataBase::kFineLevel : TPeanoDataBase::kCoarseLevel);
  const int level = coder.Level();
  std::set<std::string> tables;
  try {
    for (auto& t : db.Bathydatabase.UserTables()) {
      std::string u = t;
      // The names are compared in upper case with those the coder gives.
      for (auto& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      tables.insert(u);
    }
  } catch (const std::exception& e) {
    AppendError(std::string(" 1 Untrapped Exception accessing FDB, ") + e.what() + "\r");
    load.failed = true;
    return;
  }

  const int key = load.key;
  const double depthScale = s.DepthScale;
  // Soundings are measured from the lake's surface, so each is raised by the surface altitude to
  // become a height.
  const double lakeLift = s.LakeMode ? static_cast<double>(s.LakeAltitude) * s.DepthScale : 0.0;
  int accepted = 0;
  // The top level bits of a curve index name the block and the rest the place inside it: with
  // level 16 a block spans 2^48 indexes.
  const uint64_t blockSpan = level >= 64 ? 1 : (uint64_t{1} << (64 - level));
  benthora::fb::Query& q = db.HDBathyQuery;
  benthora::fb::Query& rq = db.RHQuery;

  for (int i = 1; i <= n; ++i) {
    try {
      const uint64_t start = starts[static_cast<size_t>(i - 1)] & mask;
      // A range runs over the free bits of the mask, from all of them 0 to all of them 1.
      const uint64_t last = start | ~mask;
      // A range wider than one block is read block by block: a query names one block's table.
      struct Part { uint64_t from, rangeMask; };
      std::vector<Part> parts;
      if ((~mask) >= blockSpan - 1 && (~mask) != blockSpan - 1) {
        for (uint64_t b = start >> (64 - level); b <= (last >> (64 - level)); ++b) {
          parts.push_back(Part{b << (64 - level), blockSpan - 1});
          // Leaves on equality: with a 64-bit block number, b <= last could stay true after ++b
          // had wrapped round to 0.
          if (b == (last >> (64 - level))) break;
        }
      } else {
        parts.push_back(Part{start, ~mask});
      }
      int rowsInRange = 0, rhRowsInRange = 0;
      for (const Part& part : parts) {
        // Has to come first for each part: the table names and the roughness query asked for below
        // take no range and follow from this call.
        const std::string sql = coder.BuildRangeQueries(part.rangeMask, part.from);
        try {
          // A block without a table simply has no soundings; querying it would raise an error and
          // fail the load.
          if (tables.count(coder.DepthTable())) {
            if (q.Trans().Active()) q.Trans().Commit();
            q.SetSQL(sql);
            q.Trans().Start();
            Progress(-2, 0);
            q.Execute();
            Progress(-3, 0);
            for (; !q.Eof(); q.Next()) {
              // Stops only when this range has read its share and the total has reached the shares
              // of the ranges so far. With four ranges, if the first gave 500,000 points, the
              // second may go on until about 5,000,000 are held, so room left by a sparse range is
              // not lost.
              if (rowsInRange >= budget && accepted + 1 >= budget * i) break;
              ++rowsInRange;
              const auto pcode = static_cast<int32_t>(benthora::fb::ToInteger(q.Field(0)));
              double x, y;
              coder.CellToPosition(pcode, x, y);
              // The curve ranges cover more than the window, so each row is tested again. Across
              // the seam the two halves are told apart at 20,000,000 m, the 180th meridian.
              const bool inside =
                  seam ? (winS < y && y < winN && ((x > 20000000.0 && x > winW) || (x <= 20000000.0 && x < winE)))
                       : (winW < x && x < winE && winS < y && y < winN);
              if (!inside) continue;
              const int32_t stored = static_cast<int32_t>(benthora::fb::ToInteger(q.Field(1)));
              // The cell code takes part in the unscrambling, so a stored depth can be read only
              // together with the code of its own row.
              const int32_t depth = Tencrypt::UnscrambleDepth(stored, static_cast<int16_t>(key), pcode);
              TDepthPoint p;
              double mx, my;
              Mercator::EqualAreaToMercator(y, x, mx, my);
              p.x = static_cast<float>(mx);
              p.y = static_cast<float>(my);
              // Stored depths count downwards and heights upwards, hence the minus: a depth of 12
              // with no lake lift becomes -12.
              p.z = static_cast<float>(-static_cast<double>(depth) + lakeLift);
              load.depth.push_back(p);
              if (load.cellSize < 60 && rowsInRange < kCoastRowsPerRange && p.z <= 0) load.land.push_back(p);
              ++accepted;
              if (accepted % 20000 == 0) Progress(1, accepted);
            }
            q.Close();
          }
          db.CommitAllTransactions();
          (void)depthScale;
          if (s.EnableRH && tables.count(coder.RoughTable())) {
            if (rq.Trans().Active()) rq.Trans().Commit();
            rq.Trans().Start();
            rq.SetSQL(coder.RoughQuery());
            Progress(-13, 0);
            rq.Execute();
            Progress(-14, 0);
            for (; !rq.Eof(); rq.Next()) {
              if (rhRowsInRange >= budget && static_cast<int>(load.rh.size()) + 1 >= budget * i) break;
              ++rhRowsInRange;
              const auto pcode = static_cast<int32_t>(benthora::fb::ToInteger(rq.Field(0)));
              const auto rough = static_cast<int32_t>(benthora::fb::ToInteger(rq.Field(1)));
              const auto hard = static_cast<int32_t>(benthora::fb::ToInteger(rq.Field(2)));
              // The two counts are of non-zero values and decide later which lattices are built. A
              // row with only one of them still goes in; a row with neither is skipped.
              if (rough != 0) ++load.roughCount;
              if (hard != 0) ++load.hardCount;
              if (rough == 0 && hard == 0) continue;
              double x, y, mx, my;
              coder.CellToPosition(pcode, x, y);
              Mercator::EqualAreaToMercator(y, x, mx, my);
              load.rh.push_back(TRHPoint{static_cast<float>(mx), static_cast<float>(my), rough, hard});
            }
            rq.Close();
          }
        } catch (const benthora::fb::Error& e) {
          AppendError(std::string(" 1 Untrapped Exception accessing FDB, ") + e.what() + "\r");
          load.failed = true;
        } catch (const std::exception& e) {
          AppendError(std::string(" 2 Untrapped Exception accessing FDB, ") + e.what() + "\r");
          load.failed = true;
        }
        if (q.Trans().Active()) q.Trans().EndQuietly(true);
        if (rq.Trans().Active()) rq.Trans().EndQuietly(true);
        // The first error ends the whole fetch. Going on would record the area as fetched with
        // part of its soundings absent.
        if (load.failed) break;
      }
      if (!s.EnableRH) load.hardCount = load.roughCount = 0;
      Progress(-15, load.hardCount);
      Progress(-18, load.roughCount);
      ProgressBar(1, (i + 1) * 10);
      // Taken while the list holds nothing but soundings, so its size is their number.
      load.depthCount = static_cast<int>(load.depth.size());
    } catch (const std::exception& e) {
      AppendError(std::string(" 3 Untrapped exception, extracting data") + e.what() + "\r");
      load.failed = true;
    }
    if (load.failed) return;
  }
}

// ---------------------------------------------------------------- relief sources

void TBQXBitmapHDS::ReadReliefFile(TLoad& load, const std::string& file, int spd, int rowLength,
                                   bool bigEndian, bool times10, int takeRule,
                                   std::vector<TDepthPoint>& into, int& counter) {
  // takeRule: 0 all samples, 1 only samples below 0.
  std::ifstream in(file, std::ios::binary);
  // The file is a bare raster of 16-bit samples, rows from 90 north southwards and columns from
  // 180 west eastwards, spd to the degree. One that cannot be opened adds nothing.
  if (!in) return;
  double west = load.west > 180 ? load.west - 360 : load.west;
  double east = load.east > 180 ? load.east - 360 : load.east;
  if (west < -180) west += 360;
  auto pass = [&](double w, double e) {
    const int col0 = RoundInt((w + 180) * spd);
    const int row0 = RoundInt((90 - load.north) * spd);
    std::vector<unsigned char> buf;
    for (int row = row0;; ++row) {
      const double lat = 90.0 - static_cast<double>(row) / spd;
      if (lat <= load.south) break;
      int cols = 0;
      // Counts columns with the same test on the east edge that ends a pass, so that a whole row
      // can be read at once.
      for (double lon = static_cast<double>(col0) / spd - 180; lon < e; lon += 1.0 / spd) ++cols;
      if (cols <= 0) break;
      buf.resize(static_cast<size_t>(cols) * 2);
      // After a short read in the first pass the stream is in a failed state, and seekg would do
      // nothing in the second.
      in.clear();
      // Two bytes a sample: with 60 to the degree and rows of 21600, latitude 50 and longitude 10
      // are row 2400 and column 11400, so byte (2400 * 21600 + 11400) * 2 = 103,702,800.
      in.seekg((static_cast<std::streamoff>(row) * rowLength + col0) * 2);
      if (!in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(buf.size()))) return;
      for (int c = 0; c < cols; ++c) {
        const unsigned char a = buf[static_cast<size_t>(c) * 2], b = buf[static_cast<size_t>(c) * 2 + 1];
        // The cast to int16_t restores the sign: the bytes FF 38, high byte first, are -200 and
        // not 65336.
        int v = static_cast<int16_t>(bigEndian ? (a << 8) | b : (b << 8) | a);
        if (takeRule == 1 && v >= 0) continue;
        if (load.s.Fine) v = std::clamp(v, -3270, 3270) * load.s.DepthScale;
        else if (times10) v = std::clamp(v, -3270, 3270) * 10;
        double lon = static_cast<double>(col0 + c) / spd - 180;
        // In a window that starts east of Greenwich a negative longitude lies beyond the date line
        // and has to continue past 180.
        if (load.west > 0 && lon < 0) lon += 360;
        double mx, my;
        Mercator::LatLongToMercator(lon, lat, mx, my);
        into.push_back(TDepthPoint{static_cast<float>(mx), static_cast<float>(my), static_cast<float>(v)});
        ++counter;
      }
    }
  };
  if (east < west) {
    // Across the date line the file is read in two strips. The first stops just short of 180, so
    // that it does not run on into the next row of the file.
    pass(west, 179.97);
    pass(-180, east);
  } else {
    pass(west, east);
  }
}

void TBQXBitmapHDS::ReadLandSources(TLoad& load) {
  try {
    const std::string folder = load.s.DataPath + "/pedata/";
    if (std::filesystem::is_directory(folder)) {
      TRawBinFile reader;
      reader.SetDecimetres(true);
      reader.SetStep(load.s.WideArea ? 5 : 1);
      reader.SelectFiles("*.pe*", folder, load.north, load.west, load.south, load.east);
      for (const auto& f : reader.Selected) {
        // Caught for each file, so that one unreadable file does not take the others with it.
        try {
          int32_t c = 0;
          reader.ReadPoints(f, load.land, load.west, load.east, load.south, load.north, 1, c);
          load.landCount += c;
        } catch (const std::exception& e) {
          AppendError(std::string(" Error reading ") + f + ": " + e.what() + "\r");
        }
      }
    }
    int local = 0;
    // At most one relief file is used, the first taking precedence. Its samples go into the land
    // list but are counted in local, not in landCount.
    if (std::filesystem::exists(ReliefFile1))
      ReadReliefFile(load, ReliefFile1, 60, 21600, true, true, 1, load.land, local);
    else if (std::filesystem::exists(ReliefFile2))
      ReadReliefFile(load, ReliefFile2, 30, 10800, false, true, load.landCount == 0 ? 0 : 1, load.land, local);
  } catch (const std::exception& e) {
    AppendError(std::string(" Error fetching land points: ") + e.what() + "\r");
  }
}

// Appends to the soundings in a fixed order: raw files, height tiles, then the relief file.
// GridDepth tells the groups apart by the counts alone, so a new source has to go where its
// counter says.
void TBQXBitmapHDS::ReadSeaSources(TLoad& load) {
  const std::string folder = load.s.DataPath + "/pedata/";
  if (std::filesystem::is_directory(folder)) {
    TRawBinFile reader;
    reader.SetDecimetres(load.s.Fine);
    reader.SetStep(load.s.WideArea ? 5 : 1);
    reader.SelectFiles("*.pe1*", folder, load.north, load.west, load.south, load.east);
    for (const auto& f : reader.Selected) {
      try {
        int32_t c = 0;
        reader.ReadPoints(f, load.depth, load.west, load.east, load.south, load.north, 0, c);
        load.rawSeaCount += c;
      } catch (const std::exception& e) {
        AppendError(std::string(" Error reading ") + f + ": " + e.what() + "\r");
      }
    }
  }
  // ReadHeightTiles returns no count, so the growth of the list is taken as its share of the raw
  // samples.
  const size_t before = load.depth.size();
  ReadHeightTiles(load);
  load.rawSeaCount += static_cast<int>(load.depth.size() - before);
  // Added before the relief file is read, since the relief total includes the raw samples.
  load.reliefCount += load.rawSeaCount;
  if (std::filesystem::exists(ReliefFile1))
    ReadReliefFile(load, ReliefFile1, 60, 21600, true, false, load.landCount == 0 ? 0 : 1, load.depth,
                   load.reliefCount);
  else if (std::filesystem::exists(ReliefFile2))
    ReadReliefFile(load, ReliefFile2, 30, 10800, false, false, load.landCount == 0 ? 0 : 1, load.depth,
                   load.reliefCount);
}

void TBQXBitmapHDS::ReadHeightTiles(TLoad& load) {
  struct THtf {
    const char* name;
    double west, east, northColat, southColat;
    int samples, spd;
    double testEast;
  };
  // Edges are longitudes in 0..360 and colatitudes, so 50 to 53 means 40 down to 37 north. Samples
  // are span times density: 3 degrees at 360 give 1080.
  static const THtf files[] = {{"PEHTF/californiaSea.htf", 236, 239, 50, 53, 1080, 360, 240},
                               {"PEHTF/sandiego.htf", 239, 243, 55, 59, 2880, 720, 243}};
  const TExtent& c = load.cover;
  for (const THtf& f : files) {
    const std::string path = load.s.DataPath + "/" + f.name;
    if (!std::filesystem::exists(path)) continue;
    const double fileNorth = 90 - f.northColat, fileSouth = 90 - f.southColat;
    // The cover can have a negative west edge, while the table is in 0..360, so both edges are
    // lifted before the overlap test.
    const double cw = c.West < 0 ? c.West + 360 : c.West, ce = c.East < 0 ? c.East + 360 : c.East;
    if (!(f.testEast > cw && f.west < ce && fileNorth > c.South && fileSouth < c.North)) continue;
    try {
      THeightTileFile htf(path);
      // Places a longitude in the file's sample columns: 237 in a file from 236 to 239 with 1080
      // samples is column 360.
      auto col = [&](double lon) { return RoundInt((lon - f.west) / (f.east - f.west) * f.samples); };
      auto row = [&](double lat) {
        return RoundInt((90 - lat - f.northColat) / (f.southColat - f.northColat) * f.samples);
      };
      std::vector<THeightTileInfo> list;
      htf.TilesInRect(col(cw), row(c.North), col(ce), row(c.South), list);
      for (const auto& info : list) {
        const THeightTile* t = htf.GetTile(info.left, info.top);
        if (!t) continue;
        for (int r = 0; r < t->info.height; ++r)
          for (int k = 0; k < t->info.width; ++k) {
            int v = t->data[static_cast<size_t>(r) * t->info.width + k];
            if (v < -31999) continue;
            const double lon = f.west + static_cast<double>(info.left + k) / f.spd;
            const double lat = fileNorth - static_cast<double>(info.top + r) / f.spd;
            if (load.s.Fine) v = std::clamp(v, -3276, 3276) * load.s.DepthScale;
            double mx, my;
            Mercator::LatLongToMercator(lon, lat, mx, my);
            load.depth.push_back(TDepthPoint{static_cast<float>(mx), static_cast<float>(my), static_cast<float>(v)});
          }
      }
    } catch (const std::exception& e) {
      // Goes to the message list rather than to LastError, and the remaining file is still tried.
      // Points added before the error stay in the list.
      std::lock_guard l(errorLock_);
      loaderMessages_.push_back(std::string("Error in FetchBathyData. ") + e.what());
    }
  }
}

// ---------------------------------------------------------------- marks of the window

void TBQXBitmapHDS::ExtractML(TLoad& load) {
  // Filled privately and handed over whole through load, so the program's MarkTable is not touched
  // from this thread.
  auto table = std::make_unique<std::array<TMarkRecord, uORV_Classes::kMarkTableSize>>();
  auto& T = *table;
  int count = 0;
  T[0].Key = 0;
  T[0].MLType = -3;
  // Row 0 is a header and marks start at row 1. A type of -1 follows the last mark; it is set here
  // for an empty table and moved along by store.
  T[1].MLType = -1;
  // Runs on each way out, so a table is published even when marks are switched off or the query
  // fails, in which case it holds the rows read so far.
  auto finish = [&] {
    T[0].MLType = -4;
    load.marks = std::move(table);
    load.markCount = count;
    Progress(-19, count);
  };
  if (!load.s.LoadMarks) {
    finish();
    return;
  }
  constexpr int kRows = uORV_Classes::kMarkTableSize - 1;
  auto store = [&](benthora::fb::Query& q, std::set<int>& seen) {
    // The index is raised before use, so the first mark lands in row 1 and the last possible one
    // in row kRows.
    for (; !q.Eof() && count < kRows; q.Next()) {
      TMarkRecord& m = T[static_cast<size_t>(++count)];
      m.Key = static_cast<int32_t>(q.AsInteger(q.FieldIndex("MLKEY")));
      m.MLType = static_cast<int32_t>(q.AsInteger(q.FieldIndex("MLTYPE")));
      m.Lat = static_cast<double>(q.AsInteger(q.FieldIndex("LAT"))) / 1000000.0;
      m.Lon = static_cast<double>(q.AsInteger(q.FieldIndex("LNG"))) / 1000000.0;
      if (m.Lon > 180) m.Lon -= 360;
      m.Height = static_cast<int32_t>(q.AsInteger(q.FieldIndex("HEIGHT")));
      m.Locked = static_cast<int32_t>(q.AsInteger(q.FieldIndex("LOCKED")));
      m.Date = 0;
      const auto& d = q.Field(q.FieldIndex("MLDATE"));
      if (auto* ts = std::get_if<benthora::fb::Timestamp>(&d)) {
        // Days since 1899-12-30 and the fraction of the day, as the table keeps dates.
        auto days = [](int y, int mo, int da) {
          // Counts the year from March, which puts the leap day at its end, so that the month
          // formula needs no leap case.
          y -= mo <= 2;
          const int era = (y >= 0 ? y : y - 399) / 400;
          const unsigned yoe = static_cast<unsigned>(y - era * 400);
          const unsigned doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + da - 1;
          const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
          return era * 146097 + static_cast<int>(doe) - 719468;
        };
        // Subtracting the day number of 1899-12-30 makes 1900-01-01 come out as 2; noon adds 0.5.
        m.Date = days(ts->year, ts->month, ts->day) - days(1899, 12, 30) +
                 (ts->hour * 3600 + ts->minute * 60 + ts->second) / 86400.0;
      }
      m.Colour = static_cast<int32_t>(q.AsInteger(q.FieldIndex("COLOUR")));
      m.GroupKey = static_cast<int32_t>(q.AsInteger(q.FieldIndex("GRPID")));
      m.Desc = dbtext::FirstChars(q.AsString(q.FieldIndex("MLDESC")), TMarkRecord::kMaxDescLength);
      m.OnPlotter = load.s.ShowAllML ? 1 : 0;
      m.State = 0;
      // The last row has no successor, so a full table carries no end mark.
      if (count + 1 < uORV_Classes::kMarkTableSize) T[static_cast<size_t>(count + 1)].MLType = -1;
      seen.insert(m.Key);
    }
  };
  TB3DDataModule* db = nullptr;
  try {
    db = LoaderDatabase();
    benthora::fb::Query& q = db->MarkQuery;
    // With longitudes in 0..360 this is a window over Greenwich, say 359 to 1, where a place is
    // inside if it lies above the west edge or below the east one.
    const bool crossing = load.microEast < load.microWest;
    const std::string lngCond = crossing ? "and (lng > ?P2 or lng < ?P3)" : "and (lng > ?P2 and lng < ?P3)";
    if (q.Trans().Active()) q.Trans().Commit();
    q.Trans().Start();
    q.SetSQL("Select * from markline where (lat > ?P0 and lat < ?P1) " + lngCond);
    q.SetParams({load.microSouth, load.microNorth, load.microWest, load.microEast});
    q.Execute();
    std::set<int> seen;
    store(q, seen);
    q.Close();

    const std::string lnCond = crossing ? "and (lnlng > ?P2 or lnlng < ?P3)" : "and (lnlng > ?P2 and lnlng < ?P3)";
    // A line whose own position lies outside the window still belongs to it when one of its nodes
    // is inside, so those are looked up through the nodes.
    q.SetSQL("Select distinct lnfkey from linenodes where (lnlat > ?P0 and lnlat < ?P1) " + lnCond);
    q.SetParams({load.microSouth, load.microNorth, load.microWest, load.microEast});
    q.Execute();
    // The keys are gathered first, because the same query object is used again for each line and
    // its result has to be closed by then.
    std::vector<int> keys;
    for (; !q.Eof() && count + static_cast<int>(keys.size()) < kRows; q.Next()) {
      const int k = static_cast<int>(q.AsInteger(0));
      // Lines already stored by the first query are left out, so that no mark appears twice.
      if (!seen.count(k)) keys.push_back(k);
    }
    q.Close();
    for (int k : keys) {
      q.SetSQL("Select * from markline where mlkey = ?P0");
      q.SetParams({k});
      q.Execute();
      store(q, seen);
      q.Close();
      T[0].MLType = -4;
    }
    q.Trans().Commit();
  } catch (const std::exception& e) {
    const std::string text = std::string("Error in ExtractML. ") + e.what();
    std::lock_guard l(errorLock_);
    loaderMessages_.push_back(text);
    lastError_ += text + "\r";
    // db is still null when the attachment itself failed, and then there is no transaction to end.
    if (db) db->MarkQuery.Trans().EndQuietly(false);
  }
  finish();
}

bool TBQXBitmapHDS::ApplyPendingMarks() {
  std::unique_ptr<std::array<TMarkRecord, uORV_Classes::kMarkTableSize>> t;
  {
    std::lock_guard l(publishLock_);
    // Takes the table out under the lock and does the large move into MarkTable after it.
    // MarkTable itself has no lock here, so this belongs on the thread that uses that table.
    t = std::move(pendingMarks_);
  }
  if (!t) return false;
  uORV_Classes::MarkTable = std::move(*t);
  uORV_Classes::MarkTable[0].Key = 2;
  return true;
}

bool TBQXBitmapHDS::SwapInContours() {
  std::shared_ptr<TContourLines> lines;
  {
    std::lock_guard l(publishLock_);
    // Takes the newest finished trace: one that ends before the swap simply replaces the lines
    // still waiting. Another holder of the old object keeps it alive through its own pointer.
    lines = std::move(pendingContours_);
  }
  if (!lines) return false;
  contourLines_ = std::move(lines);
  return true;
}

std::shared_ptr<const TShadingBitmap> TBQXBitmapHDS::ShadingBitmap() const {
  std::lock_guard l(publishLock_);
  // The shared pointer keeps the bitmap valid for the caller even when a load publishes a new one
  // a moment later.
  return shading_;
}
