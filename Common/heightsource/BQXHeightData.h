#pragma once
// TBQXBitmapHDS: the sea bed around the vessel as the terrain sees it. A square window of
// GridSize x GridSize cells of heights, roughness and hardness in a Mercator grid of CellSize
// metres, loaded on a loader thread from the sounding database, raw relief grids, height tiles
// and the global relief files, and patched in place by live soundings.
//
// Threads: the main thread (tile service, queries, conversions, regridding, point edits) and
// one loader thread at a time. HeightLock (many readers, one writer) guards the grids, the
// window bounds and the height extremes; each point list has its own lock, always taken after
// HeightLock, never before. The loader builds its grids privately and puts grids and window
// bounds in place in one write section, so a reader never sees a half-written window.
#include <pthread.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "Common/settings/uORV_Classes.h"
#include "Common/terrain/Contour.h"
#include "Common/terrain/RasterUtils.h"
#include "Common/terrain/TerrainPoints.h"
#include "platform/heightdata/HeightData.h"

class TB3DDataModule;
class TPeanoDataBase;
class TBQXBitmapHDS;

// Receiver of the loader's progress (the progress window): Status carries the codes the window
// shows as texts and counters, Bar the progress-bar protocol. Called on the loader thread, in
// order; the receiver hands them to its own thread.
class IHeightLoadProgress {
public:
  virtual ~IHeightLoadProgress() = default;
  virtual void Status(int code, int count) = 0;  // code, count
  virtual void Bar(int wParam, int lParam) = 0;  // 0/-1 captions, 1 position
};

// What steers a load; the owner copies the program's settings in on the main thread.
struct THeightSourceSettings {
  int DepthScale = 10;     // stored units per metre: 10 fine database, 1 coarse
  bool Fine = true;        // fine ("inshore") database, Peano level 15
  bool LakeMode = false;
  int LakeAltitude = 0;    // metres
  int SeaHeight = 0;
  bool EnableRH = false;
  bool RenderLand = false;
  bool UseEtopoData = false;
  bool LoadMarks = false;
  bool ShowAllML = false;
  bool WideArea = false;   // the widest map resolution: the database is not read
  int SmoothLevel = 1;
  double ContourInterval = 100;  // metres between traced contour levels
  bool ShowErrors = false; // regrid errors are shown only then
  std::string DataPath;    // data folder (raw grids, height tiles)

  // From the program's globals (main thread).
  static THeightSourceSettings FromGlobals();
};

// Slope shading, one pixel per grid cell, 0xAARRGGBB (QImage's ARGB32), row-major.
struct TShadingBitmap {
  int Width = 0;
  int Height = 0;
  std::vector<uint32_t> Pixels;
  // The grid generation it shows and the slope factor it was made with (0: a flat grid, white).
  uint64_t Generation = 0;
  double Scale = 0;
  // Made from the picture of generation Base, from which only rows FirstRow..LastRow-1 differ
  // (Base 0: a whole new picture).
  uint64_t Base = 0;
  int FirstRow = 0, LastRow = 0;
  uint32_t Pixel(int column, int row) const { return Pixels[static_cast<size_t>(row) * Width + column]; }
};

// std::nearbyint for the shading's channel values (0 to 255), without a library call per
// channel: adding and taking away 1.5 x 2^52 leaves the whole number the current rounding mode
// picks, ties to even by default (exact as long as the build does not allow fast-math).
inline uint32_t ShadingRound(double v) {
  constexpr double kShift = 6755399441055744.0;
  return static_cast<uint32_t>((v + kShift) - kShift);
}

// Many readers or one writer; a waiting writer goes before new readers, so a steady stream of
// readers (tiles, textures, marks) cannot hold a load or a regrid off. Not recursive: a thread
// that holds the read side must not take it again.
class TMultiReadExclusiveWriteSync {
public:
  TMultiReadExclusiveWriteSync();
  ~TMultiReadExclusiveWriteSync();
  TMultiReadExclusiveWriteSync(const TMultiReadExclusiveWriteSync&) = delete;
  TMultiReadExclusiveWriteSync& operator=(const TMultiReadExclusiveWriteSync&) = delete;
  void lock();
  void unlock();
  void lock_shared();
  void unlock_shared();

private:
  pthread_rwlock_t rw_;
};

// A point list with its own lock.
template <class T>
struct TLockedList {
  mutable std::mutex Lock;
  std::vector<T> Items;
};

class THeightLoadThread {
public:
  THeightLoadThread(TBQXBitmapHDS* source, int x, int y, bool contoursOnly = false);
  ~THeightLoadThread();  // waits for the thread
  THeightLoadThread(const THeightLoadThread&) = delete;
  THeightLoadThread& operator=(const THeightLoadThread&) = delete;
  void Start();
  void WaitFor();
  bool Finished() const { return finished_.load(); }
  int X() const { return x_; }
  int Y() const { return y_; }

private:
  void Execute();
  TBQXBitmapHDS* source_;
  int x_, y_;
  bool contoursOnly_;
  std::thread thread_;
  std::atomic<bool> finished_{false};
};

class TBQXBitmapHDS : public THeightDataSource {
public:
  static constexpr int kStateLoading = 0, kStateWriting = 1, kStateReady = 2;
  static constexpr int kPointCapacity = 524288;

  // gridSize 512 or 1024; the grids keep that size for the object's life.
  explicit TBQXBitmapHDS(int gridSize = 1024);
  ~TBQXBitmapHDS() override;

  // ---- collaborators (main thread, before the first load)
  TB3DDataModule* DataModule = nullptr;   // not owned; point edits, and the loader's database name
  std::string DatabaseName;               // used when DataModule is not set
  IHeightLoadProgress* ProgressWindow = nullptr;  // not owned
  std::string ReliefFile2, ReliefFile1;   // data folder + "/etopo2.dos", "/etopo1.bi2"
  void SetSettings(const THeightSourceSettings& s);
  THeightSourceSettings Settings() const;
  // The interval (metres, 0: 100) of the lines every later load traces, and of the lines held now.
  // Once a window is loaded, a new interval has its lines traced again on the loader thread
  // (OnContoursReady, then SwapInContours), since the held ones show the old levels.
  void SetContourInterval(double metres);
  void SetScrambleKey(int key) { scrambleKey_ = key; }
  int ScrambleKey() const { return scrambleKey_; }

  // Events. OnBeforeChange runs on the main thread; OnHeightChanged and OnContoursReady on the
  // loader thread (handlers only set flags). OnMessage shows a text to the user and is only
  // called on the main thread.
  std::function<void(TBQXBitmapHDS*)> OnBeforeChange;
  std::function<void(THeightLoadThread*)> OnHeightChanged;
  std::function<void(THeightLoadThread*)> OnContoursReady;
  std::function<void(const std::string&)> OnMessage;
  // Called now and then while a wait for the loader blocks the main thread (event pump); never
  // re-entered.
  std::function<void()> OnWaitPump;

  // ---- geometry
  int GridSize() const { return gridSize_; }
  int CellSize() const { return cellSize_; }
  void SetCellSize(int metres) { cellSize_ = metres > 0 ? metres : 40; }
  void SetOrigin(double lon, double lat);
  int OriginX() const { return originX_; }
  int OriginY() const { return originY_; }
  bool DateLine() const { return dateLine_; }

  void LatLongToGrid(double lon, double lat, double& x, double& y) const;
  void LatLongToGridCell(double lon, double lat, int& x, int& y) const;
  void GridToLatLong(float x, float y, double& lat, double& lon) const;
  void GridCellToLatLong(int x, int y, double& lon, double& lat) const;
  void GridCellToMercator(int x, int y, double& mx, double& my) const;
  void GridCellToMercator(int x, int y, int& mx, int& my) const;
  void GridToMercator(float x, float y, double& mx, double& my) const;
  void MercatorToGrid(double mx, double my, float& x, float& y) const;
  void MercatorToGridCell(double mx, double my, int& x, int& y) const;

  // ---- state (atomics: polled by the main thread)
  int State() const { return state_.load(); }
  bool ContoursDone() const { return contoursDone_.load(); }
  bool AreaChanged() const { return areaChanged_.load(); }
  void SetAreaChanged(bool v) { areaChanged_.store(v); }
  bool Refetched() const { return refetched_.load(); }
  void SetForceRefetch(bool v) { forceRefetch_.store(v); }
  bool ForceRefetch() const { return forceRefetch_.load(); }
  bool Loaded() const { return loaded_.load(); }
  std::string LastError() const;
  void ClearLastError();
  int CurrentX() const { return currentX_.load(); }
  int CurrentY() const { return currentY_.load(); }
  int LoadedCentreX() const { return loadedCentreX_.load(); }
  int LoadedCentreY() const { return loadedCentreY_.load(); }
  int DepthCount() const { return depthCount_.load(); }
  int LandCount() const { return landCount_.load(); }
  int RoughCount() const { return roughCount_.load(); }
  int HardCount() const { return hardCount_.load(); }
  int ReliefCount() const { return reliefCount_.load(); }
  int RawSeaCount() const { return rawSeaCount_.load(); }
  int MarkCount() const { return markCount_.load(); }
  int RegridCount() const { return regridCount_; }
  int RegridsPerShading = 1;

  // ---- the lock and what it guards. Readers hold a TReadLock while they use the grids.
  class TReadLock {
  public:
    explicit TReadLock(const TBQXBitmapHDS& s) : lock_(s.heightLock_) {}
  private:
    std::shared_lock<TMultiReadExclusiveWriteSync> lock_;
  };
  // Under a read lock: element (x, y) of the window (x, y from the window's left and bottom).
  int16_t HeightAt(int x, int y) const { return heightGrid_[Index(x, y)]; }
  int16_t RoughAt(int x, int y) const { return roughGrid_[Index(x, y)]; }
  int16_t HardAt(int x, int y) const { return hardGrid_[Index(x, y)]; }
  const int16_t* HeightGridData() const { return heightGrid_.data(); }  // [x * GridSize + y]
  // The seafloor grids laid out as the height grid; null while they are not kept.
  const int16_t* RoughGridData() const { return roughGrid_.size() == heightGrid_.size() ? roughGrid_.data() : nullptr; }
  const int16_t* HardGridData() const { return hardGrid_.size() == heightGrid_.size() ? hardGrid_.data() : nullptr; }
  // Every change of the height grid counts a generation on. The cells changed after generation
  // `since` as one box of window cells (x Left..Right-1, y Bottom..Top-1); false when a whole
  // grid came in since then, or the changes go back further than the source keeps them.
  struct TCellBox {
    int Left = 0, Bottom = 0, Right = 0, Top = 0;
  };
  uint64_t GridGeneration() const { return gridGeneration_; }
  // Whole windows loaded so far: a reload that failed leaves it as it was.
  uint64_t LoadCount() const { return loadCount_.load(); }
  bool ChangedSince(uint64_t since, TCellBox& box) const;
  int WindowLeft() const { return windowLeft_; }
  int WindowRight() const { return windowRight_; }
  int WindowBottom() const { return windowBottom_; }
  int WindowTop() const { return windowTop_; }
  int MaxHeight() const { return maxHeight_; }
  int MinHeight() const { return minHeight_; }
  int TopLandHeight() const { return topLandHeight_; }
  // Copies of the window's extents in degrees and Mercator metres (under a read lock).
  struct TExtent { double West = 0, East = 0, South = 0, North = 0; };
  TExtent WindowExtent() const;
  TExtent MercExtent() const;
  TExtent FetchedExtent() const;
  TExtent CoverExtent() const;
  double CentreLat() const;
  double CentreLong() const;

  // ---- tile service
  void StartPreparingData(THeightData* tile) override;
  // Height at an absolute fractional grid position, in grid units. Takes the read lock; the
  // ...Locked forms are for callers that already hold it.
  float InterpolatedHeight(float x, float y);
  float InterpolatedHeight(float x, float y, int tileSize) override;
  float InterpolatedRoughness(float x, float y);
  float InterpolatedHardness(float x, float y);
  float InterpolatedHeightLocked(float x, float y) const;

  // ---- range and window queries (read lock)
  void GetDepthRange(float& min, float& max) const;
  void GetDepthRangeHalf(float& min, float& max) const;
  void GetDepthRangeImmediate(float& min, float& max) const;
  struct TRect { int Left, Top, Right, Bottom; };
  TRect GetWindowRect() const;

  // ---- loading (main thread)
  void StartLoading(float x, float y);
  void CheckRecentre(float x, float y);
  // A new load round grid (x, y) whatever the distance, as a move of the area (main thread, the
  // source ready).
  void Recentre(float x, float y);
  void Reload();
  // Blocks until the window is ready (or no load is under way), pumping OnWaitPump. Returns at
  // once inside the caller's own regrid.
  void WaitReady();
  // Waits for the current loader thread to end (tests, shut-down).
  void WaitForLoader();
  // Set before destruction: a running contour trace stops early.
  std::atomic<bool> Closing{false};

  // ---- results the main thread takes over
  // The contour lines of the window (main thread only).
  const std::shared_ptr<TContourLines>& ContourLines() const { return contourLines_; }
  // Puts the lines traced by the last load in place; true when there were new ones.
  bool SwapInContours();
  // Copies the marks table of the last load into the program's MarkTable and sets its state
  // word (entry 0's key) to 2; true when there was a new table.
  bool ApplyPendingMarks();
  // Texts the loader would have shown in a message box; emptied by the call.
  std::vector<std::string> TakeLoaderMessages();
  // The current shading bitmap; replaced, never changed in place.
  std::shared_ptr<const TShadingBitmap> ShadingBitmap() const;
  int ShadingLevel() const { return shadingLevel_.load(); }
  void SetShadingLevel(int level) { shadingLevel_.store(level); }
  void UpdateShading();
  void MakeNormal();

  // ---- live soundings (main thread)
  // A live sounding goes to the front of DepthPoints and counts as a sounding.
  void AddLiveSounding(const TDepthPoint& p);
  void AddLiveSoundings(const std::vector<TDepthPoint>& points);
  void AddLiveRH(const TRHPoint& p);
  size_t DepthPointCount() const;
  size_t RHPointCount() const;
  std::vector<TDepthPoint> DepthPointsCopy() const;
  std::vector<TRHPoint> RHPointsCopy() const;

  bool ReGridRaster(double west, double east, double south, double north);
  bool ReGridRHRaster(double west, double east, double south, double north);
  // The square a regrid of the box works on (origin cell and side), for the frame routine.
  static void RegridSquare(int xa, int ya, int xb, int yb, int& x0, int& y0, int& n);
  std::string RegridError() const;
  void ClearRegridError();

  // ---- point edits (main thread, on DataModule)
  void EditTransaction(bool commit);
  bool DeleteSounding(double mercX, double mercY);
  bool DeleteRoughness(int kind, float mercX, float mercY);
  // True when the cell now holds the value. A locked cell (count 32767) is left as it is and
  // reported through OnMessage; so is a failed write.
  bool UpdateSounding(float depth, float mercX, float mercY);
  bool UpdateRoughness(int uMode, int uType, float mercX, float mercY, int count, int16_t hard,
                       int16_t rough);

  // ---- point lists for the 2D chart and the point editor (main thread). The visitor runs under
  // the list's lock with the list and its sounding (roughness) count; it must not wait for
  // anything, least of all run an event loop.
  template <class F>
  void VisitDepthPoints(F&& f) const {
    std::lock_guard l(depthPoints_.Lock);
    f(depthPoints_.Items, std::min<int>(depthCount_.load(), static_cast<int>(depthPoints_.Items.size())));
  }
  template <class F>
  void VisitRHPoints(F&& f) const {
    std::lock_guard l(rhPoints_.Lock);
    f(rhPoints_.Items, std::min<int>(roughCount_.load(), static_cast<int>(rhPoints_.Items.size())));
  }
  // A point is known by its values, not by its place: live soundings go in at the front.
  // Each call acts on the first sounding (any R/H point) equal to `which`; false when none is.
  bool SetSoundingHeight(const TDepthPoint& which, float z);
  bool SetRHValues(const TRHPoint& which, int32_t rough, int32_t hard);
  // Removes one sounding per entry of `which` and counts them off; returns how many went.
  int RemoveSoundings(const std::vector<TDepthPoint>& which);
  int RemoveRHPoints(const std::vector<TRHPoint>& which);
  // A point entered by hand: at the front of its list, counted as a sounding (reading).
  void AddManualSounding(const TDepthPoint& p);
  void AddManualRH(const TRHPoint& p);
  // Grows whenever a fetch replaces the point lists; a pick made under an older value names
  // points that are gone.
  int FetchGeneration() const { return fetchGeneration_.load(); }

private:
  // Where a regrid square lies in the loaded window; read under the read lock.
  struct TRegridPlacement;
  bool PlaceRegrid(int x0, int y0, int n, TRegridPlacement& p) const;
  friend class THeightLoadThread;
  struct TLoad;  // one load's private work

  size_t Index(int x, int y) const { return static_cast<size_t>(x) * gridSize_ + y; }
  void SetState(int s);
  void AppendError(const std::string& text);
  void Progress(int code, int count);
  void ProgressBar(int w, int l);
  void LoaderBody(THeightLoadThread* thread, int x, int y);
  void TraceContours(THeightLoadThread* thread);
  bool BuildWindow(int cx, int cy);
  bool FetchAndGrid(TLoad& load);
  TB3DDataModule* LoaderDatabase();
  void FetchDatabase(TLoad& load);
  void ExtractML(TLoad& load);
  void ReadLandSources(TLoad& load);
  void ReadSeaSources(TLoad& load);
  void ReadReliefFile(TLoad& load, const std::string& file, int spd, int rowLength,
                      bool bigEndian, bool times10, int takeRule, std::vector<TDepthPoint>& into,
                      int& counter);
  void ReadHeightTiles(TLoad& load);
  std::shared_ptr<TShadingBitmap> Shading(const std::vector<int16_t>& grid, int maxH, int minH) const;
  // The shading of `grid` made from `from` (the shading of an older generation of it), computing
  // only the pixels the cells of `changed` reach; nullptr when it cannot (another slope factor,
  // a box on the grid's edge).
  std::shared_ptr<TShadingBitmap> ShadingFrom(const TShadingBitmap& from, const std::vector<int16_t>& grid, int maxH,
                                              int minH, const TCellBox& changed) const;
  double ShadingScale(int maxH, int minH) const;
  void RangeOver(int x0, int x1, int y0, int y1, float& min, float& max) const;
  float Interpolate(const std::vector<int16_t>& g, float x, float y) const;
  double MercYOfLat(double lat) const;
  TPeanoDataBase& MainCoder();

  const int gridSize_;
  int cellSize_ = 40;
  int originX_ = 0, originY_ = 0;
  bool dateLine_ = false;
  std::atomic<int> scrambleKey_{0};

  mutable std::mutex settingsLock_;
  THeightSourceSettings settings_;

  mutable TMultiReadExclusiveWriteSync heightLock_;
  std::vector<int16_t> heightGrid_, roughGrid_, hardGrid_;
  // Under the write lock: the generation of the grid, of its last whole replacement, and the
  // boxes of the latest changes after that (oldest first).
  uint64_t gridGeneration_ = 0, wholeGridGeneration_ = 0;
  std::deque<std::pair<uint64_t, TCellBox>> gridChanges_;
  void NoteGridChange(const TCellBox* box);
  int windowLeft_ = 0, windowRight_ = -1, windowBottom_ = 0, windowTop_ = -1;
  int maxHeight_ = 0, minHeight_ = 0, topLandHeight_ = 0;
  TExtent windowExt_, mercExt_;
  double centreLat_ = 0, centreLong_ = 0;

  // Guarded by fetchLock_ (loader and the main thread's readers).
  mutable std::mutex fetchLock_;
  TExtent fetchedExt_, coverExt_;

  TLockedList<TDepthPoint> depthPoints_;
  TLockedList<TRHPoint> rhPoints_;
  // Live soundings added while a re-read is under way: kept across the list's replacement.
  std::vector<TDepthPoint> liveDuringFetch_;
  std::vector<TRHPoint> liveRHDuringFetch_;
  bool fetchUnderWay_ = false;  // under depthPoints_.Lock

  std::atomic<int> state_{kStateLoading};
  std::mutex stateMutex_;
  std::condition_variable stateChanged_;
  std::atomic<bool> loaded_{false}, contoursDone_{false}, areaChanged_{false};
  std::atomic<bool> forceRefetch_{true}, refetched_{true};
  std::atomic<int> currentX_{0}, currentY_{0}, loadedCentreX_{0}, loadedCentreY_{0};
  std::atomic<uint64_t> loadCount_{0};
  std::atomic<int> depthCount_{0}, landCount_{0}, roughCount_{0}, hardCount_{0};
  std::atomic<int> reliefCount_{0}, rawSeaCount_{0}, markCount_{0};
  std::atomic<int> fetchGeneration_{0};
  int regridCount_ = 0;
  std::atomic<int> shadingLevel_{64};
  std::thread::id regridThread_;
  std::atomic<bool> regridding_{false};

  mutable std::mutex errorLock_;
  std::string lastError_;
  std::string regridError_;
  std::vector<std::string> loaderMessages_;

  mutable std::mutex publishLock_;
  std::shared_ptr<TContourLines> pendingContours_;
  std::unique_ptr<std::array<TMarkRecord, uORV_Classes::kMarkTableSize>> pendingMarks_;
  std::shared_ptr<const TShadingBitmap> shading_;

  std::shared_ptr<TContourLines> contourLines_;
  std::unique_ptr<THeightLoadThread> loader_;
  double tracedInterval_ = -1;  // of the last trace started (main thread)
  std::unique_ptr<TPeanoDataBase> mainCoder_;
  // The loader's own database attachment; used by one loader thread at a time.
  std::unique_ptr<TB3DDataModule> loaderDb_;
  std::string loaderDbName_;
};
