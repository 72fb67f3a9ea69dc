#pragma once
// The logging service's two threads: the sampling thread (TDBThread) reads the live-data block,
// averages the soundings per Peano cell and keeps the averaged cells in a most-recently-used
// list; each full list goes to a cell writer (TCleanThread), which merges it into the database,
// appends the day's trip log and removes spikes around the vessel's latest cell. Lists wait in
// line, in order, while a writer runs, while the database is let go for a switch of road, and
// while it cannot be reached.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/TripFile.h"
#include "Common/livedata/ShipDataX.h"
#include "Common/peano/Peano.h"
#include "logger/core/RegionCells.h"

namespace SvcThreads {

inline constexpr int kMaxCells = 12;
inline constexpr std::int32_t kMaxCount = 32767;
inline constexpr int kNoDepthAbove = 32700;  // rounded depths from here on are not logged
inline constexpr int kTripHeaderSize = tripfile::kHeaderSize;
inline constexpr int kTripTextSize = tripfile::kTextSize;
inline constexpr int kTripRecordSize = tripfile::kRecordSize;
inline constexpr int kTripLogKeepDays = 730;

// One averaged cell; the same record is an entry of the cell list and the unit of a batch.
struct TCellRecord {
    float MeanDepth = 0;  // depth-scale units, positive downwards, tide-corrected
    std::int32_t Count = 0;
    std::uint64_t Code = 0;  // Peano code at order + 32 bits
    std::int16_t Hardness = 0;
    std::int16_t Roughness = 0;
    bool operator==(const TCellRecord&) const = default;
};
// Most recently used first.
using TCellList = std::vector<TCellRecord>;

// What one used sample adds to the averaging.
struct TSample {
    double Depth = 0;
    std::uint64_t Code = 0;
    int Hardness = 0;
    int Roughness = 0;
};

// The running mean of the cell being averaged and the list of the last 12 cells.
class TCellAverager {
public:
    // Adds a sample; when its cell is a 13th distinct one, returns the 12 cells to hand over
    // (the averager goes on with a new list).
    std::optional<TCellList> Accumulate(const TSample& sample, bool roughHardLogging);
    // Everything held, for the final hand-over: the list with the cell still being averaged
    // added to it, so a trip's last cell (a moored boat's only one) is kept. When that cell is
    // a 13th distinct one, the full list comes first and the cell alone second.
    std::vector<TCellList> TakeAll();
    const TCellList& List() const { return list_; }
    bool HasCurrent() const { return !first_; }
    const TCellRecord& Current() const { return current_; }

    static void UpdateRunningMean(TCellRecord& cell, double depth);
    static void UpdateRoughHardMean(TCellRecord& cell, int hardness, int roughness);

private:
    // A finished cell into the list; returns the full list when it had to be handed over first.
    std::optional<TCellList> AddSample(const TCellRecord& cell);
    bool first_ = true;
    TCellRecord current_;
    TCellList list_;
};

// Settings and values a batch is written with: they travel with it, so that nothing the
// sampling thread changes afterwards reaches a batch in progress.
struct TBatch {
    TCellList Cells;
    int UpdateMode = 0;
    bool TripLogging = true;
    bool RoughHardLogging = false;
    // When the database cannot be reached, the batch comes back unwritten (trip records
    // included) to be tried again later; false for the last batches of the service, which
    // write what they can and end the boat's line: its last cells are judged then.
    bool MayWait = true;
    // The service's very last batch: every region that lost cells in the run is judged again
    // whole with them, so that the run leaves what cleaning the whole trip at once does.
    bool EndsRun = false;
};

// The boat's latest cells in the order it logged them. Their line goes on beyond them, so the
// spike cleaning leaves them for a later batch: a cell is judged once the line has a batch's
// worth of cells after it, or has ended (a gap in the track, the service stopping). Cleaning
// batch by batch so gives what cleaning the whole trip at once gives.
class TLineWindow {
public:
    static constexpr std::size_t kCells = kMaxCells;
    // A cell logged, at its equal-area place; a jump of more than `gap` metres from the last one
    // ends the line before it.
    void Add(std::uint64_t code, double x, double y, double gap);
    // The line has ended: every cell of it may be judged.
    void End();
    const std::deque<std::uint64_t>& Held() const { return codes_; }
    // The cells let go since the last call, oldest first: the boat may have left their region.
    std::vector<std::uint64_t> TakeReleased();

private:
    std::deque<std::uint64_t> codes_;
    std::vector<std::uint64_t> released_;
    double lastX_ = 0, lastY_ = 0;
};

// Fixed for the run of the service.
struct TLoggerConfig {
    bool Fine = false;       // fine ("inshore") database
    int Order = 9;           // Peano order: 15 fine, 9 coarse
    int DepthScale = 1;      // 10 fine, 1 coarse
    std::string ModeLetter = "K";
    std::string TableKind = "Y";
    int CompanyCode = 0;
    std::string DatabaseName;  // connection name
    std::string TripLogFolder;
    // The fine ("inshore") or coarse ("deep-sea") database: order, depth scale, letter and kind.
    void SetPrecision(bool fine) {
        Fine = fine;
        Order = fine ? TPeanoDataBase::kFineLevel : TPeanoDataBase::kCoarseLevel;
        DepthScale = fine ? 10 : 1;
        ModeLetter = std::string(1, fine ? 'I' : 'K');
        TableKind = std::string(1, fine ? 'I' : 'Y');
    }
};

// Values the threads share; the sampling thread may reset the counters at any time.
struct TLoggerShared {
    std::atomic<std::int32_t> CellsWritten{0};
    std::atomic<std::int32_t> CleanedTotal{0};
};

// The day's trip log (layout: Common/exchange/TripFile.h).
class TTripLog {
public:
    TTripLog(std::string folder, int depthScale, int companyCode);
    ~TTripLog();
    TTripLog(const TTripLog&) = delete;
    TTripLog& operator=(const TTripLog&) = delete;

    // Local time of the moment; tests set their own clock.
    std::function<std::tm()> Clock;
    // The vessel name, read when a file is created.
    std::function<std::string()> VesselName;

    // Appends one record, opening or creating the day's file first. False when nothing was
    // written (depth out of range, the file could not be opened or written).
    bool WriteRecord(std::int16_t hardness, std::int16_t roughness, float depth, std::uint64_t code);
    // Closes the file; the next record opens the file of its day. True when one was open.
    bool Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& FileName() const { return fileName_; }

    static std::string FileNameOf(const std::tm& day);  // "yymmdd.log"

private:
    bool Open();
    std::string folder_;
    int depthScale_;
    int companyCode_;
    int fd_ = -1;
    bool failed_ = false;  // the open failed in this batch: no retry until Close
    std::string fileName_;
};

// Deletes the folder's files that match the mask ("*" wildcards) and were last written before
// the date (local time_t); errors are ignored.
void DeleteOldFiles(const std::string& folder, const std::string& mask, std::time_t before);

// What the writer works with; one writer at a time uses it, so it outlives the writers.
struct TWriterState {
    explicit TWriterState(const TLoggerConfig& config);
    const TLoggerConfig& Config;
    std::unique_ptr<TB3DDataModule> Module;
    TPeanoDataBase Coder;
    TTripLog TripLog;
    TShipData Ship;
    int LastPruneDay = -1;  // day number (days since the epoch, local) of the last pruning
    TLineWindow Line;
    // A batch came back because the database could not be reached; the reconnect failures of
    // the retries are not told again until it is reached.
    bool DatabaseAway = false;
    std::function<int()> CleaningLevel;
    // The regions cleaned whole in this run, at CleanedLevel: afterwards only the cells that a
    // batch wrote or its line let go, and the cells beside them, can be judged otherwise.
    std::vector<std::uint64_t> CleanedRegions;
    int CleanedLevel = 0;
    TRegionCells Regions;
    // The cells the cleaning removed in this run, by region, as they were stored. A later line may
    // yet carry them: they are judged again with the cells that come near them and put back where
    // kept. A cell logged again with soundings that agree with it is put back before they merge
    // into it, as if never removed; soundings that disagree with it form the cell without it.
    // Lost with the run: what it removed then stays removed.
    struct TRemovedCell {
        TRegionCell cell;
        // Metres to the farthest of the neighbours it was judged by: only a cell logged within
        // that reach changes them (more cells only bring its nearest neighbours closer).
        double reach = 0;
    };
    std::map<std::uint64_t, std::map<std::int32_t, TRemovedCell>> Removed;
    peano::CleanupStore Cleaning;
    // The points of a cleaning with the cells beside its region, and their flags: kept from one
    // cleaning to the next, as a region's worth of memory each time costs more than its use.
    struct TCleaningScratch {
        std::vector<peano::TXPoint> joined, merged, across;
        std::vector<char> held, fresh;
    } Scratch;
    std::function<void(const std::string&)> NetMessage;
    std::function<std::time_t()> Now;
    // Puts a new, unconnected data module in place of the present one (which is dropped, its
    // connection closed), for the database name, with the run's mode letter and table kind.
    void ReplaceModule(const std::string& databaseName);
};

// The cell writer: one batch, on a thread of its own at the lowest priority.
class TCleanThread {
public:
    TCleanThread(TWriterState& state, TLoggerShared& shared, TBatch batch);
    ~TCleanThread();
    void Start();
    void WaitFor();
    bool Running() const { return running_; }
    // The thread has ended (whether or not the batch went through).
    bool Ended() const { return ended_; }
    // The batch was not begun: the database could not be reached and the batch may wait.
    bool Unwritten() const { return unwritten_; }
    TBatch TakeBatch() { return std::move(batch_); }
    // The thread body, also callable directly (tests).
    int Execute();
    int RemovedPoints() const { return removed_; }

private:
    struct Merge {
        bool depth;
        std::string table;
        int code, depthOrRough, hard, count, umode, kind;
    };
    bool UpdateDepthCell(const std::string& table, int code, int count, float depth);
    void UpdateRoughnessCell(const std::string& table, int code, int hardness, int roughness, int count);
    bool DoMerge(const Merge& m, bool commit);
    void Remember(const Merge& m);
    void AttemptReconnect(bool quiet = false);
    bool ReplayPending();
    // Cleans a region (a Peano code at level 27) given the cells this batch wrote or its line let
    // go (full codes), with the cells removed from it in this run that lie within reach of them;
    // `again`: judged whole, with every cell removed from it in this run. Returns the cells
    // removed less those put back.
    int CleanSpikes(std::uint64_t region, const std::vector<std::uint64_t>& freshCodes, bool again = false);
    // A cell of `region` is logged again, `metres` deep: where the cleaning removed it in this run
    // and the new depth agrees with it, it is written back as it was stored, in the batch's
    // transaction (true).
    bool LoggedAgain(std::uint64_t region, std::int32_t pcode, const std::string& table, double metres);
    // Writes a removed cell back as it was stored; `commit`: in a transaction of its own.
    bool PutBack(const std::string& table, std::int32_t pcode, const TRegionCell& cell, bool commit);
    // The codes a cleaning of one region gives the cells it judges: a table's own code for the
    // cells of the region's table; those of another table, whose codes may equal its own, keep
    // their place within their region but take the region part of one in the region's table
    // that lies far from it (never read with it).
    class TPointNames {
    public:
        TPointNames(std::uint64_t region, int level);
        // The code of the cell (full code) among the cleaning's points, if it can be there.
        std::optional<std::int32_t> Of(std::uint64_t code) const;
        // The regions around the region, whose cells near it are judged with its own.
        const std::vector<std::uint64_t>& Around() const { return around_; }

    private:
        int level_;
        std::uint64_t block_ = 0;
        std::vector<std::uint64_t> around_;
        std::map<std::uint64_t, std::uint32_t> aliases_;  // a region of another table: its stand-in
    };
    // A cell of a region beside the one cleaned: stored, or removed in this run.
    struct TBesideCell {
        TRegionCell cell;
        double removedReach = -1;  // removed: the reach of the neighbours it was judged by
        double apart = 0;          // metres from the region
    };
    // The cells of the regions around `region` within the cleaning's radius of it, in no order: a
    // cell near a region's edge is judged with its neighbours across it. A cell of
    // another table than the region's takes the code it has in `names`.
    std::vector<TBesideCell> Beside(std::uint64_t region, const TPointNames& names);
    // How far the neighbourhood of a cell at `p` reaches among the points kept[0..count-1].
    double ReachAmong(const peano::TXPoint& p, const peano::TXPoint* kept, std::size_t count) const;
    // The region's cells as stored now (the coder set to the region by `sql`, its range query)
    // and the range of their depths: the kept ones brought up to date (`ours`: every change since
    // is this writer's), else read whole into `read` and kept where they may be. Null when the
    // region's table does not exist.
    TCellMap* ReadRegion(std::uint64_t region, bool whole, const std::string& sql, TCellMap& read, double& lo,
                         double& hi, bool& ours);
    // A stored row as a cell of `block`: depth in metres.
    TRegionCell StoredCell(std::uint32_t block, int pcode, std::int64_t depth, std::int64_t count) const;

    TWriterState& state_;
    TLoggerShared& shared_;
    TBatch batch_;
    std::atomic<bool> running_{false};
    std::atomic<bool> ended_{false};
    bool unwritten_ = false;
    std::thread thread_;
    int removed_ = 0;
    std::vector<Merge> pending_;  // merges of the batch not committed yet
    const void* pendingTransaction_ = nullptr;
};

// The sampling thread.
class TDBThread {
public:
    struct Options {
        int SamplePauseMs = 200;
        int IdlePauseMs = 100;
        int PublishPauseMs = 1000;
        // Called after every pass over the block (tests pace their fixes on it).
        std::function<void()> PassEnded;
        // Before a batch that could not reach the database is tried again.
        int RetryPauseMs = 2000;
    };
    explicit TDBThread(Options options);
    TDBThread() : TDBThread(Options{}) {}
    ~TDBThread();
    void Start();
    // Asks the thread to end after its pass and the final hand-over, and waits for it.
    void Terminate();
    // Pause and continue take effect between passes, never while the block is held.
    void Suspend();
    void Resume();
    // For a switch of road: Release lets the database go once the batch being written is done
    // (Released() then reads true); sampling and averaging go on, and what is handed over is
    // held. Reopen reads the road again (UseTCP), then the held batches are written in order;
    // one whose database cannot be reached is tried again later. Both act between passes, also
    // while paused; the later request wins.
    void Release();
    void Reopen();
    bool Released() const;
    bool Finished() const { return finished_; }
    std::function<void(const std::string&)> NetMessage;

private:
    void Execute();
    void StartUp();
    void Pass();
    void Accumulate(const TSample& s);
    void FlushCells(const std::optional<TCellList>& full);
    void FollowRoad();
    std::string RoadName() const;
    void CollectWriter();
    void Dispatch();
    void WriteAllHeld();
    void ReadStatusRecord();
    bool Sleep(int ms);  // false when asked to terminate
    void WriteRestartRequest(const std::string& message);

    Options options_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool terminate_ = false;
    bool suspended_ = false;
    bool releaseWanted_ = false;  // under mutex_, as the requests
    std::atomic<bool> finished_{false};
    std::atomic<bool> released_{false};
    // Batches handed over and not written yet, oldest first; one is written at a time.
    std::deque<TBatch> held_;
    std::chrono::steady_clock::time_point retryAt_{};

    TLoggerConfig config_;
    TLoggerShared shared_;
    std::unique_ptr<TWriterState> writerState_;
    std::unique_ptr<TCleanThread> writer_;
    std::unique_ptr<TShipData> ship_;
    std::unique_ptr<TPeanoDataBase> coder_;
    TCellAverager averager_;
    int updateMode_ = 0;
    bool tripLogging_ = true;
    bool roughHardLogging_ = false;
    bool tideInUse_ = false;
    float tideHeight_ = 0;
    bool orderPublished_ = false;
    bool firstSample_ = true;
};

// The restart request "RestartBrineDBLog.txt" in the data folder: the date and time, then the
// message. Errors are ignored.
void WriteRestartRequest(const std::string& dataFolder, const std::string& message);

// Whether bit `bit` of a byte value is set.
inline bool TestBit(std::uint8_t value, int bit) { return bit >= 0 && bit < 8 && ((value >> bit) & 1) != 0; }

}  // namespace SvcThreads
