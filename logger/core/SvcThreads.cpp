#include "logger/core/SvcThreads.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>

#include "Common/geo/Mercator.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/peano/Tencrypt.h"
#include "Common/service/SendMsg.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "logger/core/RegionCells.h"
#include "logger/core/SpikeCleaning.h"
#include "platform/peano/PeanoCleanup.h"
#include "platform/peano/PeanoCurve.h"
#include "platform/system/Files.h"

namespace SvcThreads {
namespace {

// Sounder noises (sigma) within which two soundings of one place agree.
constexpr double kAgreeingSounder = 4;

using uORV_Functions::ReadAllUsersValue;
using uORV_Functions::VarToBool;
using uORV_Functions::VarToInt;
using uORV_Functions::VarToStr;

// Metres between two cells' centres.
double Apart(const peano::TXPoint& a, const peano::TXPoint& b) {
    return uLLFunctions::Distance(a.Latitude, a.Longitude, b.Latitude, b.Longitude);
}

// A degree of latitude is never shorter than this many metres.
constexpr double kLeastMetresADegree = 110574.0;

// Whether two cells' centres lie within `reach` metres. Most are told apart by their latitudes
// alone, without the full distance.
bool Within(const peano::TXPoint& a, const peano::TXPoint& b, double reach) {
    return std::fabs(static_cast<double>(a.Latitude) - b.Latitude) * kLeastMetresADegree <= reach && Apart(a, b) <= reach;
}

constexpr int kRegionBits = 27;  // a cleaning region: a Peano cell of this many bits
constexpr std::uint64_t kRegionMask = ~0ull >> kRegionBits;  // the bits of a code below its region

// A plane x moved by the plane's width where that brings it nearer `to`: the plane's east and west
// ends meet at longitude 0, which boats cross as any other meridian.
double Unwrapped(double x, double to) {
    constexpr double kWidth = peano::kDomainXMax - peano::kDomainXMin;
    return x - to > kWidth / 2 ? x - kWidth : to - x > kWidth / 2 ? x + kWidth : x;
}

// Metres a plane metre east is at a latitude: the plane is equal-area, so one north is its inverse.
double EastScale(double lat) { return std::max(std::cos(lat * Mercator::Pi / 180), 1e-6); }

// Metres from the plane position (x, y), at latitude `lat`, to the plane box x0..x1, y0..y1.
double MetresToBox(double x, double y, double lat, double x0, double y0, double x1, double y1) {
    const double c = EastScale(lat);
    const double east = std::max({x0 - x, 0.0, x - x1}) * c, north = std::max({y0 - y, 0.0, y - y1}) / c;
    return std::hypot(east, north);
}

// The regions, other than the one at the plane position (x, y), that hold the places dx and dy
// plane metres from it east or west, north or south, or both.
std::vector<std::uint64_t> RegionsAround(double x, double y, double dx, double dy) {
    std::vector<std::uint64_t> out;
    std::uint64_t own = 0;
    if (!peano::polar2pn(x, y, kRegionBits, own)) return out;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
            std::uint64_t region = 0;
            if ((i || j) && peano::polar2pn(x + i * dx, y + j * dy, kRegionBits, region) && region != own &&
                std::find(out.begin(), out.end(), region) == out.end())
                out.push_back(region);
        }
    return out;
}

// The regions, other than its own, that hold ground within `radius` metres of the plane position
// (x, y): their cells may be its neighbours.
std::vector<std::uint64_t> RegionsWithin(double x, double y, double radius) {
    double lat = 0, lon = 0;
    Mercator::EqualAreaToLatLong(y, x, lat, lon);
    const double c = EastScale(lat);
    return RegionsAround(x, y, radius / c, radius * c);
}

// Where the cell of `pcode` stands among `points` (in the order of their codes), if there.
std::optional<std::size_t> IndexOf(const std::vector<peano::TXPoint>& points, std::int32_t pcode) {
    const auto it = std::lower_bound(points.begin(), points.end(), pcode,
                                     [](const peano::TXPoint& p, std::int32_t code) { return p.Code < code; });
    if (it == points.end() || it->Code != pcode) return std::nullopt;
    return static_cast<std::size_t>(it - points.begin());
}

std::int16_t RoundToInt16(double v) { return static_cast<std::int16_t>(std::nearbyint(v)); }

bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::tm LocalNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Days since the epoch of a local calendar date.
int DayNumber(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_year * 400 + tm.tm_yday;  // one number per local day, ordered
}

void SendNet(const std::function<void(const std::string&)>& sink, const std::string& text) {
    if (sink)
        sink(text);
    else
        SendMsg::SendNetMessage(text);
}

}  // namespace

// ------------------------------------------------------------------------------ averaging

void TCellAverager::UpdateRunningMean(TCellRecord& cell, double depth) {
    cell.MeanDepth = static_cast<float>((static_cast<double>(cell.Count) * cell.MeanDepth + depth) / (cell.Count + 1.0));
    cell.Count = std::min(cell.Count + 1, kMaxCount);
}

void TCellAverager::UpdateRoughHardMean(TCellRecord& cell, int hardness, int roughness) {
    // Weighted by the count that already includes the sample, as the stored means always were.
    const double n = cell.Count;
    cell.Hardness = RoundToInt16((cell.Hardness * n + hardness) / (n + 1));
    cell.Roughness = RoundToInt16((cell.Roughness * n + roughness) / (n + 1));
}

std::optional<TCellList> TCellAverager::Accumulate(const TSample& s, bool roughHardLogging) {
    auto fresh = [&] {
        current_ = TCellRecord{static_cast<float>(s.Depth), 1, s.Code,
                               static_cast<std::int16_t>(std::clamp(s.Hardness, -32768, 32767)),
                               static_cast<std::int16_t>(std::clamp(s.Roughness, -32768, 32767))};
    };
    if (first_) {
        fresh();
        first_ = false;
        return std::nullopt;
    }
    if (s.Code == current_.Code) {
        UpdateRunningMean(current_, s.Depth);
        if (roughHardLogging && (s.Hardness != 0 || s.Roughness != 0))
            UpdateRoughHardMean(current_, s.Hardness, s.Roughness);
        return std::nullopt;
    }
    auto full = AddSample(current_);
    fresh();
    return full;
}

std::optional<TCellList> TCellAverager::AddSample(const TCellRecord& cell) {
    auto it = std::find_if(list_.begin(), list_.end(), [&](const TCellRecord& e) { return e.Code == cell.Code; });
    if (it != list_.end()) {
        TCellRecord e = *it;
        const double sum = static_cast<double>(e.Count) + cell.Count;
        e.MeanDepth = static_cast<float>((static_cast<double>(e.Count) * e.MeanDepth + static_cast<double>(cell.Count) * cell.MeanDepth) / sum);
        e.Count = static_cast<std::int32_t>(std::min<double>(sum, kMaxCount));
        list_.erase(it);
        list_.insert(list_.begin(), e);
        return std::nullopt;
    }
    std::optional<TCellList> full;
    if (static_cast<int>(list_.size()) >= kMaxCells) {
        full = std::move(list_);
        list_ = TCellList();
    }
    list_.insert(list_.begin(), cell);
    return full;
}

std::vector<TCellList> TCellAverager::TakeAll() {
    std::vector<TCellList> out;
    if (!first_) {
        if (auto full = AddSample(current_)) out.push_back(std::move(*full));
        first_ = true;
    }
    out.push_back(std::move(list_));
    list_ = TCellList();
    return out;
}

// ------------------------------------------------------------------------------ trip log

TTripLog::TTripLog(std::string folder, int depthScale, int companyCode)
    : folder_(std::move(folder)), depthScale_(depthScale), companyCode_(companyCode) {}

TTripLog::~TTripLog() { Close(); }

std::string TTripLog::FileNameOf(const std::tm& day) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d.log", (day.tm_year % 100 + 100) % 100, std::clamp(day.tm_mon + 1, 1, 12),
                  std::clamp(day.tm_mday, 1, 31));
    return buf;
}

bool TTripLog::Open() {
    const std::tm now = Clock ? Clock() : LocalNow();
    fileName_ = folder_ + "/" + FileNameOf(now);
    const int head = kTripHeaderSize + kTripTextSize;
    struct stat st {};
    if (::stat(fileName_.c_str(), &st) != 0 || st.st_size < head) {
        // A new day's file, or one whose header never got written whole: header and text block
        // are written under a temporary name and renamed, so a reader never sees half of them.
        const std::string tmp = fileName_ + ".tmp";
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        platform::giveFolderMode(fd, fileName_);
        const std::string bytes = tripfile::EncodeHeader(depthScale_, companyCode_) + tripfile::EncodeText(VesselName ? VesselName() : "Unknown", now);
        const bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
        ::close(fd);
        if (!ok || ::rename(tmp.c_str(), fileName_.c_str()) != 0) {
            ::unlink(tmp.c_str());
            return false;
        }
        st.st_size = head;
    }
    fd_ = ::open(fileName_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) return false;
    // A record torn by a crash is cut off, so later records stay aligned.
    const off_t whole = head + (st.st_size - head) / kTripRecordSize * kTripRecordSize;
    if ((whole != st.st_size && ::ftruncate(fd_, whole) != 0) || ::lseek(fd_, whole, SEEK_SET) != whole) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

bool TTripLog::WriteRecord(std::int16_t hardness, std::int16_t roughness, float depth, std::uint64_t code) {
    const double rounded = std::nearbyint(static_cast<double>(depth));
    if (!(std::fabs(rounded) < kNoDepthAbove)) return false;
    if (fd_ < 0) {
        if (failed_) return false;
        if (!Open()) {
            failed_ = true;
            return false;
        }
    }
    return WriteAll(fd_, tripfile::EncodeRecord(hardness, roughness, static_cast<std::int16_t>(rounded), code));
}

bool TTripLog::Close() {
    failed_ = false;
    if (fd_ < 0) return false;
    ::fdatasync(fd_);
    ::close(fd_);
    fd_ = -1;
    return true;
}

void DeleteOldFiles(const std::string& folder, const std::string& mask, std::time_t before) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        const std::string path = it->path().string();
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::fnmatch(mask.c_str(), it->path().filename().c_str(), FNM_CASEFOLD) != 0) continue;
        if (st.st_mtime < before) ::unlink(path.c_str());
    }
}

// ------------------------------------------------------------------------------ the writer

void TLineWindow::Add(std::uint64_t code, double x, double y, double gap) {
    if (!codes_.empty() && std::hypot(Unwrapped(x, lastX_) - lastX_, y - lastY_) > gap) End();
    lastX_ = x, lastY_ = y;
    // A cell logged again (the boat back over it) is the line's newest.
    std::erase(codes_, code);
    codes_.push_back(code);
    while (codes_.size() > kCells) {
        released_.push_back(codes_.front());
        codes_.pop_front();
    }
}

void TLineWindow::End() {
    released_.insert(released_.end(), codes_.begin(), codes_.end());
    codes_.clear();
}

std::vector<std::uint64_t> TLineWindow::TakeReleased() {
    std::vector<std::uint64_t> out;
    out.swap(released_);
    return out;
}

TWriterState::TWriterState(const TLoggerConfig& config)
    : Config(config),
      Module(std::make_unique<TB3DDataModule>()),
      Coder(config.Order),
      TripLog(config.TripLogFolder, config.DepthScale, config.CompanyCode) {
    Module->SetDatabaseName(config.DatabaseName);
    Module->SetModeLetter(config.ModeLetter);
    Module->SetTableKind(config.TableKind);
    Module->OnMessage = [this](const std::string& t) { SendNet(NetMessage, t); };
}

void TWriterState::ReplaceModule(const std::string& databaseName) {
    Module.reset();
    auto dm = std::make_unique<TB3DDataModule>();
    dm->SetDatabaseName(databaseName);
    dm->SetModeLetter(Config.ModeLetter);
    dm->SetTableKind(Config.TableKind);
    dm->OnMessage = [this](const std::string& t) { SendNet(NetMessage, t); };
    Module = std::move(dm);
    CleanedRegions.clear();  // the database may not be the one cleaned
    Regions.Clear();
}

TCleanThread::TCleanThread(TWriterState& state, TLoggerShared& shared, TBatch batch)
    : state_(state), shared_(shared), batch_(std::move(batch)) {}

TCleanThread::~TCleanThread() { WaitFor(); }

void TCleanThread::Start() {
    running_ = true;
    thread_ = std::thread([this] {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);  // the lowest
        Execute();
        ended_ = true;
    });
}

void TCleanThread::WaitFor() {
    if (thread_.joinable()) {
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 0);
        thread_.join();
    }
}

int TCleanThread::Execute() {
    running_ = true;
    // An empty last batch still ends the line: its held cells are judged.
    const bool endsLine = !batch_.MayWait && !state_.Line.Held().empty();
    const bool judgeAgain = batch_.EndsRun && !state_.Removed.empty();
    if (batch_.Cells.empty() && !endsLine && !judgeAgain) {
        running_ = false;
        return 1;
    }
    try {
        TB3DDataModule* dm = state_.Module.get();
        if (!dm->Connected()) {
            try {
                dm->Connect();
            } catch (const std::exception&) {
                AttemptReconnect(state_.DatabaseAway && batch_.MayWait);
            }
        }
        if (!state_.Module->Connected() && batch_.MayWait) {
            // Nothing of the batch is written, its trip records neither: it is tried again whole.
            if (!state_.DatabaseAway)
                SendNet(state_.NetMessage, "BrineDBLog: the database cannot be reached; the soundings are kept and "
                                           "written once it can");
            state_.DatabaseAway = true;
            unwritten_ = true;
            running_ = false;
            return 1;
        }
        if (state_.Module->Connected()) state_.DatabaseAway = false;
        state_.Module->SetUpdateMode(batch_.UpdateMode);
        pending_.clear();
        pendingTransaction_ = nullptr;
        // Ten cells' widths between two cells logged one after the other: the fixes had a gap.
        const double gap = 10 * 4e7 / std::ldexp(1.0, (state_.Config.Order + 33) / 2);
        int putBack = 0;  // removed cells logged again and put back
        for (auto it = batch_.Cells.rbegin(); it != batch_.Cells.rend(); ++it) {
            const TCellRecord& cell = *it;
            if (batch_.TripLogging) state_.TripLog.WriteRecord(cell.Hardness, cell.Roughness, cell.MeanDepth, cell.Code);
            const std::int32_t code = state_.Coder.SelectBlock(cell.Code);
            double cx = 0, cy = 0;
            state_.Coder.CellToPosition(code, cx, cy);
            state_.Line.Add(cell.Code, cx, cy, gap);
            const std::string depthTable = state_.Coder.DepthTable();
            const std::string roughTable = state_.Coder.RoughTable();
            if (std::uint64_t region = 0; peano::polar2pn(cx, cy, kRegionBits, region)) {
                state_.Regions.Written(region, code);
                putBack += LoggedAgain(region, code, depthTable, cell.MeanDepth / state_.Config.DepthScale);
            }
            UpdateDepthCell(depthTable, code, cell.Count, cell.MeanDepth);
            if (batch_.RoughHardLogging && (cell.Hardness != 0 || cell.Roughness != 0))
                UpdateRoughnessCell(roughTable, code, cell.Hardness, cell.Roughness, cell.Count);
        }
        try {
            state_.Module->CommitUpdates();
        } catch (const std::exception& e) {
            // The connection went between the last merge and the commit: merge again on a new one.
            AttemptReconnect();
            if (!ReplayPending()) SendNet(state_.NetMessage, std::string("Update failed - ") + e.what());
            try {
                state_.Module->CommitUpdates();
            } catch (const std::exception& e2) {
                SendNet(state_.NetMessage, std::string("Update failed - ") + e2.what());
            }
        }
        pending_.clear();

        if (state_.TripLog.Close()) {
            const std::time_t now = state_.Now ? state_.Now() : std::time(nullptr);
            if (DayNumber(now) != state_.LastPruneDay) {
                state_.LastPruneDay = DayNumber(now);
                DeleteOldFiles(state_.Config.TripLogFolder, "*.log", now - static_cast<std::time_t>(kTripLogKeepDays) * 86400);
            }
        }
        std::vector<std::uint64_t> around;
        if (!batch_.Cells.empty())
            around.push_back(batch_.Cells.front().Code);
        else if (!state_.Line.Held().empty())
            around.push_back(state_.Line.Held().back());
        if (!batch_.MayWait) state_.Line.End();
        // Around the latest cell, and around the cells judged for the first time where the boat
        // has left their region meanwhile.
        std::vector<std::uint64_t> regions;
        const std::vector<std::uint64_t> released = state_.Line.TakeReleased();
        around.insert(around.end(), released.rbegin(), released.rend());
        std::vector<std::uint64_t> fresh = released;
        for (const TCellRecord& cell : batch_.Cells) fresh.push_back(cell.Code);
        removed_ = -putBack;
        // A cell within the cleaning's radius of another region is among the neighbours of that
        // region's cells near the edge: that region is judged too.
        const double radius = CleaningRadius(state_.Config.Fine);
        for (std::uint64_t c : around) {
            const std::int32_t code = state_.Coder.SelectBlock(c);
            double x = 0, y = 0;
            state_.Coder.CellToPosition(code, x, y);
            std::uint64_t own = 0;
            if (!peano::polar2pn(x, y, kRegionBits, own)) continue;
            std::vector<std::uint64_t> near = RegionsWithin(x, y, radius);
            near.insert(near.begin(), own);
            for (std::uint64_t region : near) {
                if (std::find(regions.begin(), regions.end(), region) != regions.end()) continue;
                regions.push_back(region);
                removed_ += CleanSpikes(region, fresh);
            }
        }
        // At the end of the run every region that lost cells is judged again whole with them: a
        // line logged after a cell was removed may carry it, and the cells beside it may judge
        // otherwise with it back among them.
        if (judgeAgain) {
            std::vector<std::uint64_t> lost;
            for (const auto& [region, cells] : state_.Removed)
                if (!cells.empty()) lost.push_back(region);
            for (std::uint64_t region : lost) removed_ += CleanSpikes(region, {}, true);
        }
        shared_.CleanedTotal += removed_;
        state_.Ship.SetIntChannel(113, shared_.CleanedTotal);
        running_ = false;
        return 1;
    } catch (const std::exception& e) {
        state_.TripLog.Close();
        SendNet(state_.NetMessage, std::string("BrineDBLog has failed. (TCleanThread.execute) ") + e.what());
        return 0;
    }
}

bool TCleanThread::DoMerge(const Merge& m, bool commit) {
    bool ok = false;
    if (m.depth)
        state_.Module->WriteDepth(m.table, m.code, m.depthOrRough, m.count, state_.Config.CompanyCode, commit, ok);
    else
        state_.Module->WriteRough(m.table, m.code, static_cast<std::int16_t>(m.depthOrRough), static_cast<std::int16_t>(m.hard),
                                  m.count, m.umode, m.kind, commit, ok);
    return ok;
}

// Keeps the merges of the open update transaction, so that a reconnect can write them again.
void TCleanThread::Remember(const Merge& m) {
    const void* tra = state_.Module->UpdateTransaction.Raw();
    // A lock conflict commits the transaction so far and starts a new one: what went before is
    // committed and must not be merged twice.
    if (tra != pendingTransaction_) pending_.clear();
    pendingTransaction_ = tra;
    pending_.push_back(m);
}

bool TCleanThread::ReplayPending() {
    std::vector<Merge> again;
    again.swap(pending_);
    pendingTransaction_ = nullptr;
    bool all = true;
    for (const Merge& m : again) {
        if (DoMerge(m, false))
            Remember(m);
        else
            all = false;
    }
    return all;
}

bool TCleanThread::UpdateDepthCell(const std::string& table, int code, int count, float depth) {
    if (shared_.CellsWritten > 9999999) shared_.CellsWritten = 0;
    ++shared_.CellsWritten;
    const double rounded = std::nearbyint(static_cast<double>(depth));
    if (!(std::fabs(rounded) < kNoDepthAbove)) return false;
    const Merge m{true, table, code, static_cast<int>(rounded), 0, count, batch_.UpdateMode, 0};
    if (DoMerge(m, false)) {
        Remember(m);
        return true;
    }
    AttemptReconnect();
    // The new connection has lost the batch's merges that were not committed: write them again.
    ReplayPending();
    if (DoMerge(m, false)) {
        Remember(m);
        return true;
    }
    SendNet(state_.NetMessage, "Update failed - " + state_.Module->LastError());
    return false;
}

void TCleanThread::UpdateRoughnessCell(const std::string& table, int code, int hardness, int roughness, int count) {
    hardness = std::clamp(hardness, 0, 10000);
    roughness = std::clamp(roughness, 0, 10000);
    if (hardness == 0 && roughness == 0) return;
    const int kind = hardness == 0 ? 1 : roughness == 0 ? 2 : 0;
    const Merge m{false, table, code, roughness, hardness, count, batch_.UpdateMode, kind};
    if (DoMerge(m, false)) {
        Remember(m);
        return;
    }
    AttemptReconnect();
    ReplayPending();
    if (DoMerge(m, false)) {
        Remember(m);
        return;
    }
    SendNet(state_.NetMessage, "Update roughness failed - " + state_.Module->LastError());
}

void TCleanThread::AttemptReconnect(bool quiet) {
    const std::string name = state_.Module->DatabaseName();
    try {
        if (state_.Module->BathyTransaction.Active()) state_.Module->BathyTransaction.EndQuietly(false);
        state_.Module->Disconnect();
    } catch (const std::exception& e) {
        SendNet(state_.NetMessage, std::string("BrineDBlog [AttemptReconnect] Shutdown has failed. ") + e.what());
    }
    // The new module gets the run's mode letter, table kind and the batch's update mode again.
    state_.ReplaceModule(name);
    state_.Module->SetUpdateMode(batch_.UpdateMode);
    pendingTransaction_ = nullptr;
    try {
        state_.Module->Connect();
    } catch (const std::exception& e) {
        if (!quiet) SendNet(state_.NetMessage, std::string("BrineDBlog [AttemptReconnect] Restart has failed ") + e.what());
    }
}

TRegionCell TCleanThread::StoredCell(std::uint32_t block, int pcode, std::int64_t depth, std::int64_t count) const {
    double d = Tencrypt::UnscrambleDepth(static_cast<std::int32_t>(depth), static_cast<std::int16_t>(state_.Config.CompanyCode), pcode);
    if (state_.Config.Fine) d /= 10.0;
    d = std::fabs(d);
    return TRegionCell{d, CleaningPoint(state_.Coder, block, pcode, d, 0, 1, static_cast<double>(std::llabs(count)))};
}

TCellMap* TCleanThread::ReadRegion(std::uint64_t region, bool whole, const std::string& sql, TCellMap& read,
                                   double& lo, double& hi, bool& ours) {
    ours = false;
    TB3DDataModule& dm = *state_.Module;
    auto& q = dm.BathyQuery;
    auto& tr = dm.BathyTransaction;
    const std::string table = state_.Coder.DepthTable();
    const std::uint32_t block = state_.Coder.CurrentBlock();
    auto cellOfRow = [&](benthora::fb::Query& from) {
        const int pcode = static_cast<int>(from.AsInteger(0));
        return std::pair{pcode, StoredCell(block, pcode, from.AsInteger(1), from.IsNull(2) ? 1 : from.AsInteger(2))};
    };
    if (TCellMap* kept = whole || !state_.Regions.Check(dm.Bathydatabase) ? nullptr : state_.Regions.Find(region, table)) {
        // Only the cells written since the region was read can have changed.
        std::vector<std::int32_t> written = state_.Regions.TakeWritten(region);
        std::sort(written.begin(), written.end());
        written.erase(std::unique(written.begin(), written.end()), written.end());
        if (!written.empty()) {
            // A statement of one size, prepared once: a new size would prepare it again, which
            // costs more than the read. The last code fills a short run.
            constexpr std::size_t kAtOnce = 16;
            std::string text = "SELECT PCODE,DEPTH,ICOUNT from " + table + " where PCODE in (?";
            for (std::size_t i = 1; i < kAtOnce; ++i) text += ",?";
            auto& rq = dm.CellReadQuery;
            rq.SetSQL(text + ")");
            // Read-only and read committed: it stays open from batch to batch and sees each
            // batch's committed merges.
            if (!dm.CellReadTrans.Active()) dm.CellReadTrans.Start();
            std::vector<TCellMap::Entry> rows;
            std::vector<benthora::fb::Value> codes(kAtOnce);
            for (std::size_t at = 0; at < written.size(); at += kAtOnce) {
                for (std::size_t i = 0; i < kAtOnce; ++i) codes[i] = std::int64_t{written[std::min(at + i, written.size() - 1)]};
                rq.SetParams(codes);
                for (rq.Execute(); !rq.Eof(); rq.Next()) rows.push_back(cellOfRow(rq));
                rq.Close();
            }
            kept->Replace(written, std::move(rows));
        }
        kept->Range(lo, hi);
        ours = true;
        return kept;
    }
    if (!dm.TableExists(table)) return nullptr;
    state_.Regions.BeforeRead(dm.Bathydatabase);
    tr.EndQuietly(false);
    q.SetSQL(sql);
    tr.Start();
    // One pass gives what two would in the same transaction: the range over every row and the
    // first rows kept for the points.
    std::size_t total = 0;
    for (q.Execute(); !q.Eof(); q.Next()) {
        auto [pcode, cell] = cellOfRow(q);
        lo = total ? std::min(lo, cell.depth) : cell.depth;
        hi = total ? std::max(hi, cell.depth) : cell.depth;
        if (++total <= static_cast<std::size_t>(peano::kXPArraySize)) read.Add(pcode, cell);
    }
    q.Close();
    tr.EndQuietly(true);
    read.Sort();
    if (total <= static_cast<std::size_t>(peano::kXPArraySize) && state_.Regions.Keep(dm.Bathydatabase, region, table, read))
        return state_.Regions.Find(region, table);
    return &read;
}

bool TCleanThread::PutBack(const std::string& table, std::int32_t pcode, const TRegionCell& cell, bool commit) {
    const int units = static_cast<int>(std::lround(cell.depth * state_.Config.DepthScale));
    const Merge m{true, table, pcode, units, 0, static_cast<int>(cell.point.Count), batch_.UpdateMode, 0};
    if (DoMerge(m, commit)) {
        if (!commit) Remember(m);
        return true;
    }
    SendNet(state_.NetMessage, "Error putting back points - " + state_.Module->LastError());
    return false;
}

bool TCleanThread::LoggedAgain(std::uint64_t region, std::int32_t pcode, const std::string& table, double metres) {
    const auto r = state_.Removed.find(region);
    if (r == state_.Removed.end()) return false;
    const auto it = r->second.find(pcode);
    if (it == r->second.end()) return false;
    // Soundings that agree with the removed cell show it was ground: they merge into it, as they
    // would had it stayed. Where they do not, it was the false echo it was taken for, and merging
    // it would spread it into them.
    const TRegionCell& was = it->second.cell;
    const double step = 1.0 / state_.Config.DepthScale;
    if (std::fabs(metres - was.depth) > kAgreeingSounder * peano::SounderSigma(std::max(metres, was.depth)) + step) {
        r->second.erase(it);
        return false;
    }
    if (!PutBack(table, pcode, was, false)) return false;
    r->second.erase(it);
    return true;
}

TCleanThread::TPointNames::TPointNames(std::uint64_t region, int level) : level_(level) {
    block_ = region >> (64 - level);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!peano::pn2polar_lowleft(region, x0, y0, kRegionBits) || !peano::pn2polar_topright(region, x1, y1, kRegionBits))
        return;
    around_ = RegionsAround((x0 + x1) / 2, (y0 + y1) / 2, x1 - x0, y1 - y0);
    // A region's place within its table.
    const std::uint32_t size = 1u << (kRegionBits - level);
    auto place = [&](std::uint64_t r) { return static_cast<std::uint32_t>(r >> (64 - kRegionBits)) & (size - 1); };
    std::vector<std::uint32_t> taken{place(region)};
    for (std::uint64_t r : around_)
        if (r >> (64 - level) == block_) taken.push_back(place(r));
    // Half a table away from the region: no cell of those stand-ins is among its points.
    std::uint32_t next = place(region) + size / 2;
    for (std::uint64_t r : around_) {
        if (r >> (64 - level) == block_) continue;
        while (std::find(taken.begin(), taken.end(), next % size) != taken.end()) ++next;
        aliases_[r] = next % size;
        taken.push_back(next % size);
    }
}

std::optional<std::int32_t> TCleanThread::TPointNames::Of(std::uint64_t code) const {
    const auto pcode = static_cast<std::uint32_t>(code >> (32 - level_));
    if (code >> (64 - level_) == block_) return static_cast<std::int32_t>(pcode);
    const auto alias = aliases_.find(code & ~kRegionMask);
    if (alias == aliases_.end()) return std::nullopt;
    const int within = 32 - (kRegionBits - level_);  // bits of a cell's place within its region
    return static_cast<std::int32_t>(alias->second << within | (pcode & ((1u << within) - 1)));
}

std::vector<TCleanThread::TBesideCell> TCleanThread::Beside(std::uint64_t region, const TPointNames& names) {
    std::vector<TBesideCell> found;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!peano::pn2polar_lowleft(region, x0, y0, kRegionBits) || !peano::pn2polar_topright(region, x1, y1, kRegionBits))
        return {};
    const double radius = CleaningRadius(state_.Config.Fine);
    // Most cells of the regions around lie too far from it, and are told so by their latitude, or
    // by their distance east or west at the least east-west scale of the latitudes within reach,
    // before the distance itself is worked out.
    double south = 0, north = 0, lon = 0;
    Mercator::EqualAreaToLatLong(y0, x0, south, lon);
    Mercator::EqualAreaToLatLong(y1, x1, north, lon);
    south -= radius / kLeastMetresADegree, north += radius / kLeastMetresADegree;
    const double leastScale = EastScale(std::min(90.0, std::max(std::fabs(south), std::fabs(north))));
    auto take = [&](const TRegionCell& cell, double reach) {
        if (cell.point.Latitude < south || cell.point.Latitude > north) return;
        double x = 0, y = 0;
        Mercator::LatLongToEqualArea(cell.point.Longitude, cell.point.Latitude, x, y);
        x = Unwrapped(x, (x0 + x1) / 2);
        if (std::max({x0 - x, 0.0, x - x1}) * leastScale > radius) return;
        const double d = MetresToBox(x, y, cell.point.Latitude, x0, y0, x1, y1);
        if (d > radius) return;
        const auto code = names.Of(state_.Coder.FullCode(cell.point.Code));
        if (!code) return;
        found.push_back(TBesideCell{cell, reach, d});
        found.back().cell.point.Code = *code;
    };
    for (std::uint64_t beside : names.Around()) {
        const std::string sql = state_.Coder.BuildRangeQueries(kRegionMask, beside);
        TCellMap read;
        double lo = 0, hi = 0;
        bool ours = false;
        const TCellMap* cells = ReadRegion(beside, false, sql, read, lo, hi, ours);
        const auto removed = state_.Removed.find(beside);
        if (cells)
            for (const auto& [pcode, cell] : *cells) take(cell, -1);
        if (removed != state_.Removed.end())
            for (const auto& [pcode, gone] : removed->second)
                if (!cells || !cells->Find(pcode)) take(gone.cell, gone.reach);
    }
    return found;
}

double TCleanThread::ReachAmong(const peano::TXPoint& p, const peano::TXPoint* kept, std::size_t count) const {
    const double radius = CleaningRadius(state_.Config.Fine);
    std::vector<double> apart;
    apart.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        if (Within(p, kept[i], radius)) apart.push_back(Apart(p, kept[i]));
    // The nearest that describe its ground, and a margin for the cleaning's own plane.
    constexpr std::size_t k = peano::kNearestNeighbours;
    if (apart.size() < k) return radius;
    std::nth_element(apart.begin(), apart.begin() + k - 1, apart.end());
    return std::min(radius, 1.1 * apart[k - 1]);
}

int TCleanThread::CleanSpikes(std::uint64_t region, const std::vector<std::uint64_t>& freshCodes, bool again) {
    const int level = state_.CleaningLevel ? state_.CleaningLevel() : 1;
    if (level <= 0) return 0;
    TB3DDataModule& dm = *state_.Module;
    const bool fine = state_.Config.Fine;
    // The region's points: kept with its cells from batch to batch where they are kept.
    std::vector<peano::TXPoint>* points = nullptr;
    std::vector<char>& held = state_.Scratch.held;
    std::vector<char>& fresh = state_.Scratch.fresh;
    if (level != state_.CleanedLevel) state_.CleanedRegions.clear(), state_.CleanedLevel = level;
    const bool listed = std::find(state_.CleanedRegions.begin(), state_.CleanedRegions.end(), region) != state_.CleanedRegions.end();
    const bool whole = again || !listed;
    std::string table;
    double lo = 0, hi = 0;
    TCellMap read;
    TCellMap* cells = nullptr;
    // The cells removed from the region in this run, and those of them judged again now, which
    // join the stored ones (`joined`, with the cells beside the region that its own may neighbour).
    std::map<std::int32_t, TWriterState::TRemovedCell>* removed = nullptr;
    std::vector<peano::TXPoint>& joined = state_.Scratch.joined;
    joined.clear();
    try {
        const TPointNames names(region, state_.Config.Order);
        std::vector<TBesideCell> beside = Beside(region, names);
        const std::string sql = state_.Coder.BuildRangeQueries(kRegionMask, region);
        table = state_.Coder.DepthTable();
        bool ours = false;
        cells = ReadRegion(region, whole, sql, read, lo, hi, ours);
        if (cells)
            if (const auto r = state_.Removed.find(region); r != state_.Removed.end()) {
                // A removed cell stored again (another program wrote it) stands as stored.
                for (auto it = r->second.begin(); it != r->second.end();)
                    it = cells->Find(it->first) ? r->second.erase(it) : std::next(it);
                if (!r->second.empty()) removed = &r->second;
            }
        // The range spans the removed cells too, judged now or not: the depths of the points stay
        // the same from one cleaning to the next.
        if (removed) {
            bool any = !cells->empty();
            for (const auto& [pcode, gone] : *removed) {
                lo = any ? std::min(lo, gone.cell.depth) : gone.cell.depth;
                hi = any ? std::max(hi, gone.cell.depth) : gone.cell.depth;
                any = true;
            }
        }
        // Equal depths everywhere: nothing can stand out.
        if (cells && hi - lo > 0) {
            points = &cells->Points(lo, hi);
            // The point of a cell (full code) among points in the order of their codes.
            auto in = [&](const std::vector<peano::TXPoint>& among, std::uint64_t c) -> std::optional<std::size_t> {
                const auto pcode = names.Of(c);
                return pcode ? IndexOf(among, *pcode) : std::nullopt;
            };
            auto at = [&](std::uint64_t c) { return in(*points, c); };
            // The cells beside the region that may be neighbours of its own are judged with them,
            // as where no edge runs, but removed only by their own region's cleaning: its stored
            // cells, and those it removed in this run as its own cleaning would judge them again.
            // As many as the cleaning takes, nearest first.
            const auto byCode = [](const peano::TXPoint& a, const peano::TXPoint& b) { return a.Code < b.Code; };
            std::vector<peano::TXPoint>& across = state_.Scratch.across;
            across.clear();
            const std::size_t own = points->size() + (removed ? removed->size() : 0);
            const std::size_t room = static_cast<std::size_t>(peano::kXPArraySize) - std::min<std::size_t>(own, peano::kXPArraySize);
            // Ties by code: the same cells give the same choice whatever the order of reading.
            if (beside.size() > room)
                std::sort(beside.begin(), beside.end(), [](const TBesideCell& a, const TBesideCell& b) {
                    return a.apart < b.apart || (a.apart == b.apart && a.cell.point.Code < b.cell.point.Code);
                });
            auto pointOf = [&](const TRegionCell& cell) {
                peano::TXPoint p = cell.point;
                p.Depth = static_cast<float>((cell.depth - lo) * 100.0 / (hi - lo));
                return p;
            };
            for (const TBesideCell& b : beside)
                if (b.removedReach < 0 && across.size() < room) across.push_back(pointOf(b.cell));
            std::sort(across.begin(), across.end(), byCode);
            // The cells new to the neighbourhoods here.
            std::vector<peano::TXPoint> near;
            if (!whole)
                for (std::uint64_t c : freshCodes) {
                    if (const auto i = at(c)) near.push_back((*points)[*i]);
                    if (const auto i = in(across, c)) near.push_back(across[*i]);
                }
            // Judged again: every removed cell where the region is judged whole, else those that a
            // cell new to their neighbourhood has come near (the others would judge as they did,
            // and stay removed).
            auto judgedAgain = [&](const peano::TXPoint& p, double reach) {
                return whole || std::any_of(near.begin(), near.end(), [&](const peano::TXPoint& f) { return Within(f, p, reach); });
            };
            std::vector<std::int32_t> acrossAgain;
            const auto stored = static_cast<std::ptrdiff_t>(across.size());
            for (const TBesideCell& b : beside)
                if (b.removedReach >= 0 && across.size() < room)
                    if (const peano::TXPoint p = pointOf(b.cell); judgedAgain(p, b.removedReach))
                        across.push_back(p), acrossAgain.push_back(p.Code);
            std::sort(across.begin() + stored, across.end(), byCode);
            std::inplace_merge(across.begin(), across.begin() + stored, across.end(), byCode);
            bool rejoined = false;  // removed cells judged again
            if (removed) {
                std::vector<peano::TXPoint> again;
                for (const auto& [pcode, gone] : *removed)
                    if (const peano::TXPoint p = pointOf(gone.cell); judgedAgain(p, gone.reach)) again.push_back(p);
                if (!again.empty()) {
                    joined.reserve(points->size() + again.size());
                    auto stored = points->begin();
                    for (const peano::TXPoint& p : again) {
                        for (; stored != points->end() && stored->Code < p.Code; ++stored) joined.push_back(*stored);
                        joined.push_back(p);
                    }
                    joined.insert(joined.end(), stored, points->end());
                    points = &joined;
                    rejoined = true;
                }
            }
            if (!across.empty()) {
                std::vector<peano::TXPoint>& all = state_.Scratch.merged;
                all.clear();
                all.reserve(points->size() + across.size());
                std::merge(points->begin(), points->end(), across.begin(), across.end(), std::back_inserter(all), byCode);
                joined.swap(all);
                points = &joined;
            }
            const std::size_t n = points->size();
            held.assign(n, 0);
            for (std::uint64_t c : state_.Line.Held())
                if (const auto i = at(c)) held[*i] = 1;
            // Where every change since the last cleaning is ours, a cell its line still holds
            // waits: its neighbours are judged with it once the line lets it go (fresh again then),
            // not twice over the same depths. Where another program may have changed the region,
            // the cells around ours are judged now, as what it wrote may lie among them. A removed
            // cell judged again is judged as new.
            fresh.assign(n, whole ? 1 : 0);
            if (!whole) {
                for (std::uint64_t c : freshCodes)
                    if (const auto i = at(c)) fresh[*i] = !(ours && held[*i]);
                if (rejoined)
                    for (std::size_t i = 0; i < n; ++i) fresh[i] = fresh[i] || removed->count((*points)[i].Code) != 0;
                for (const std::int32_t pcode : acrossAgain) fresh[*IndexOf(*points, pcode)] = 1;
            }
            // Both in the order of their codes, which no cell of the region shares with one beside.
            for (std::size_t i = 0, k = 0; i < n && k < across.size(); ++i)
                if ((*points)[i].Code == across[k].Code) {
                    if (!held[i]) held[i] = peano::kHeldBeside;
                    ++k;
                }
        }
    } catch (const std::exception&) {
        dm.BathyTransaction.EndQuietly(false);
        dm.CellReadTrans.EndQuietly(false);
        state_.Regions.Clear();
        points = nullptr;
    }
    if (!points || points->empty()) return 0;
    int removedHere = 0;
    try {
        const int n = static_cast<int>(points->size());
        const int first = CleanPoints(*points, level, fine, lo, hi, &held, whole ? nullptr : &fresh, &state_.Cleaning);
        if (!listed) state_.CleanedRegions.push_back(region);
        bool all = true;
        // Removed cells that the cells around them now carry go back.
        if (removed)
            for (int i = 0; i < first; ++i) {
                const std::int32_t pcode = (*points)[static_cast<std::size_t>(i)].Code;
                const auto it = removed->find(pcode);
                if (it == removed->end()) continue;
                if (PutBack(table, pcode, it->second.cell, true)) {
                    --removedHere;
                    state_.Regions.Written(region, pcode);
                    removed->erase(it);
                } else {
                    all = false;
                }
            }
        std::vector<std::int32_t> gone;
        for (int i = first; i < n; ++i) {
            const std::int32_t pcode = (*points)[static_cast<std::size_t>(i)].Code;
            if (removed && removed->count(pcode)) continue;  // removed before, and still
            const TRegionCell* cell = cells->Find(pcode);
            if (dm.DeleteDepthCell(pcode, table, true)) {
                ++removedHere;
                gone.push_back(pcode);
                if (cell) state_.Removed[region][pcode] = {*cell, ReachAmong((*points)[static_cast<std::size_t>(i)], points->data(), static_cast<std::size_t>(first))};
            } else {
                SendNet(state_.NetMessage, "Error removing points - " + dm.LastError());
                all = false;
            }
        }
        if (TCellMap* kept = state_.Regions.Find(region, table); kept && !all) {
            state_.Regions.Clear();
        } else if (kept == cells && points != &joined) {
            kept->RemoveFrom(static_cast<std::size_t>(first));
        } else if (kept) {
            for (std::int32_t pcode : gone) kept->Erase(pcode);
        }
    } catch (const std::exception& e) {
        state_.Regions.Clear();
        SendNet(state_.NetMessage, std::string("brinedblog cleaning error - ") + e.what());
    }
    return removedHere;
}

// ------------------------------------------------------------------------------ restart request

void WriteRestartRequest(const std::string& dataFolder, const std::string& message) {
    try {
        const std::tm now = LocalNow();
        char stamp[40];
        std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S", &now);
        const std::string file = dataFolder + "/" + uORV_Functions::kLoggerRestartFile;
        const std::string tmp = file + ".tmp";
        FILE* f = std::fopen(tmp.c_str(), "w");
        if (!f) return;
        platform::giveFolderMode(fileno(f), file);
        const bool ok = std::fprintf(f, "%s\n%s\n", stamp, message.c_str()) > 0;
        if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), file.c_str()) != 0) std::remove(tmp.c_str());
    } catch (...) {
    }
}

}  // namespace SvcThreads
