// The sampling thread of the logging service.
#include <cmath>
#include <filesystem>

#include "Common/geo/Mercator.h"
#include "Common/service/SendMsg.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "logger/core/SvcThreads.h"
#include "platform/peano/PeanoCurve.h"
#include "platform/system/Files.h"

namespace SvcThreads {
namespace {

using uORV_Functions::ReadAllUsersValue;
using uORV_Functions::VarToBool;
using uORV_Functions::VarToInt;
using uORV_Functions::VarToStr;

// Every program of the suite takes a missing DualMode as the coarse database.
constexpr int kDefaultDualMode = 0;
// The hub's roughness/hardness-invalid flag in status word F2.
constexpr int kRoughHardInvalidBit = 2;

}  // namespace

TDBThread::TDBThread(Options options) : options_(options) {}

TDBThread::~TDBThread() { Terminate(); }

void TDBThread::Start() {
    thread_ = std::thread([this] { Execute(); });
}

void TDBThread::Terminate() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        terminate_ = true;
        suspended_ = false;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TDBThread::Suspend() {
    std::lock_guard<std::mutex> lock(mutex_);
    suspended_ = true;
}

void TDBThread::Resume() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        suspended_ = false;
    }
    wake_.notify_all();
}

void TDBThread::Release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        releaseWanted_ = true;
    }
    wake_.notify_all();
}

void TDBThread::Reopen() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        releaseWanted_ = false;
    }
    wake_.notify_all();
}

bool TDBThread::Released() const {
    if (!finished_) return released_;
    // A thread that has ended holds no database: it is as asked.
    std::lock_guard<std::mutex> lock(mutex_);
    return releaseWanted_;
}

bool TDBThread::Sleep(int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return terminate_; });
    // Pause holds here, between passes, with nothing of the block held; a switch of road and
    // the held batches are still seen to.
    while (!terminate_ && suspended_) {
        lock.unlock();
        FollowRoad();
        Dispatch();
        lock.lock();
        wake_.wait_for(lock, std::chrono::milliseconds(options_.IdlePauseMs), [this] { return terminate_ || !suspended_; });
    }
    return !terminate_;
}

void TDBThread::WriteRestartRequest(const std::string& message) {
    SvcThreads::WriteRestartRequest(uORV_Classes::ConfigRecord.DataPath, message);
}

void TDBThread::StartUp() {
    using uORV_Functions::ShowMessage;
    firstSample_ = true;
    tideInUse_ = false;
    tideHeight_ = 0;
    shared_.CellsWritten = 0;
    shared_.CleanedTotal = 0;
    orderPublished_ = false;

    // Sampling goes on without the server: the writer connects once the server runs.
    if (!uORV_Functions::SetDatabaseServerRunning(true))
        SendMsg::SendNetMessage("BrineDBLog: the database server could not be started; soundings are written "
                                "once it runs. Contact your support if this persists.");

    const int dualMode = VarToInt(ReadAllUsersValue("DualMode", "i", kDefaultDualMode));
    config_.SetPrecision(dualMode != 0);
    int company = VarToInt(ReadAllUsersValue("CompanyCode", "i", 0));
    if (company < 0 || company > 32767) {
        SendMsg::SendNetMessage("The company code " + std::to_string(company) +
                                " is not between 0 and 32767; the logging service takes 0");
        company = 0;
    }
    config_.CompanyCode = company;
    config_.DatabaseName = RoadName();
    config_.TripLogFolder = uORV_Classes::ConfigRecord.DataPath + "/logs";

    ship_ = std::make_unique<TShipData>();
    if (ship_->OpenVesselData()) {
        ship_->ClearVesselRecord();
    } else if (ship_->CreateVesselData()) {
        ship_->ResetVesselRecord();
    } else {
        SendMsg::SendNetMessage("Unable to create orvkeelby shared memory. Contact your support");
    }
    ship_->SetDepthFactor(config_.DepthScale);
    coder_ = std::make_unique<TPeanoDataBase>(config_.Order);

    writerState_ = std::make_unique<TWriterState>(config_);
    writerState_->CleaningLevel = [] { return VarToInt(ReadAllUsersValue("CleaningLevel", "i", 1)); };
    writerState_->TripLog.VesselName = [] { return VarToStr(ReadAllUsersValue("VesselName", "s", std::string("Unknown"))); };
    writerState_->NetMessage = NetMessage;

    updateMode_ = VarToInt(ReadAllUsersValue("DBUpdateMode", "i", 0));
    tripLogging_ = VarToBool(ReadAllUsersValue("TripLogging", "b", true));

    std::error_code ec;
    if (!std::filesystem::exists(uORV_Classes::ConfigRecord.DefaultDB, ec))
        WriteRestartRequest("BrineDBLog has failed. Cannot locate database file");
    ship_->SetTextChannel(104, config_.DatabaseName);
    std::int32_t rh = 0;
    roughHardLogging_ = ship_->GetIntChannel(108, rh) && rh == 1;
    platform::makeFolders(config_.TripLogFolder);
    if (!peano::peano_range(0, 40000000, -10000000, 10000000)) throw std::runtime_error("Peano range refused");
}

// The embedded engine is the default set-up; a server on the loopback address is asked for.
std::string TDBThread::RoadName() const {
    const bool useTcp = VarToBool(ReadAllUsersValue("UseTCP", "b", false));
    return (useTcp ? "127.0.0.1:" : "") + uORV_Classes::ConfigRecord.DefaultDB;
}

void TDBThread::Execute() {
    try {
        StartUp();
    } catch (const std::exception& e) {
        WriteRestartRequest(e.what());
        SendMsg::SendNetMessage(std::string("BrineDBLog has failed (b). ") + e.what());
        finished_ = true;
        return;
    }
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (terminate_) break;
        }
        try {
            Pass();
            if (options_.PassEnded) options_.PassEnded();
        } catch (const std::exception& e) {
            const std::string text = std::string("BrineDBlog (thread) has failed. Suggest restart BrineDBLog or Reboot PC. Error=") + e.what();
            SendMsg::SendNetMessage(text);
            WriteRestartRequest(text);
            break;
        }
    }
    try {
        for (auto& list : averager_.TakeAll()) FlushCells(std::move(list));
        WriteAllHeld();
    } catch (const std::exception& e) {
        SendMsg::SendNetMessage(std::string("BrineDBLog has failed (b). ") + e.what());
    }
    writer_.reset();
    if (writerState_) {
        writerState_->Module->BathyQuery.Close();
        writerState_->Module->Disconnect();
    }
    writerState_.reset();
    ship_.reset();
    finished_ = true;
}

void TDBThread::Pass() {
    FollowRoad();
    Dispatch();
    if (!orderPublished_) {
        if (ship_->SetIntChannel(103, config_.Order)) {
            orderPublished_ = true;
            if (!Sleep(options_.PublishPauseMs)) return;
            ReadStatusRecord();
            // Sampling begins: the block shows this run's counter, not what the last run left.
            ship_->SetIntChannel(106, shared_.CellsWritten);
        }
    }
    TVesselReading r;
    if (!ship_->ReadVesselRecord(r)) {
        Sleep(options_.IdlePauseMs);
        return;
    }
    int hardness = r.Hardness, roughness = r.Roughness;
    if (TestBit(static_cast<std::uint8_t>(r.F2 & 0xFF), kRoughHardInvalidBit)) hardness = roughness = 0;
    if (!(r.F1 >= 2 || r.Depth == 0 || r.RecordingSuspended)) {
        double lon = r.Longitude;
        if (lon < 0) lon += 360;
        if (firstSample_) {
            ReadStatusRecord();
            firstSample_ = false;
        }
        double depth = r.Depth;
        if (tideInUse_) depth -= config_.DepthScale * static_cast<double>(tideHeight_);
        double x = 0, y = 0;
        Mercator::LatLongToEqualArea(lon, r.Latitude, x, y);
        std::uint64_t code = 0;
        if (peano::polar2pn(x, y, config_.Order + 32, code)) {
            auto full = averager_.Accumulate(TSample{depth, code, hardness, roughness}, roughHardLogging_);
            if (full) FlushCells(std::move(full));
        }
    }
    Sleep(options_.SamplePauseMs);
}

// The hand-over: the list joins the held batches, and the oldest goes to a writer as soon as
// none runs. Sampling never waits for a writer: one that takes long (a database that cannot be
// reached, a switch of road) must not cost soundings.
void TDBThread::FlushCells(const std::optional<TCellList>& list) {
    updateMode_ = VarToInt(ReadAllUsersValue("DBUpdateMode", "i", 0));
    ReadStatusRecord();
    tripLogging_ = VarToBool(ReadAllUsersValue("TripLogging", "b", true));
    std::int32_t rh = 0;
    roughHardLogging_ = ship_->GetIntChannel(108, rh) && rh == 1;
    if (list && !list->empty() && writerState_) held_.push_back(TBatch{*list, updateMode_, tripLogging_, roughHardLogging_});
    Dispatch();
    ship_->StampTime();
    ship_->SetIntChannel(106, shared_.CellsWritten);
}

// Takes back an ended writer; a batch that could not reach the database goes first in line
// again, and waits a while.
void TDBThread::CollectWriter() {
    if (!writer_) return;
    writer_->WaitFor();
    if (writer_->Unwritten()) {
        held_.push_front(writer_->TakeBatch());
        retryAt_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.RetryPauseMs);
    }
    writer_.reset();
}

void TDBThread::Dispatch() {
    if (writer_ && !writer_->Ended()) return;
    CollectWriter();
    bool releaseWanted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        releaseWanted = releaseWanted_;
    }
    if (released_ || releaseWanted || held_.empty() || !writerState_ || std::chrono::steady_clock::now() < retryAt_) return;
    writer_ = std::make_unique<TCleanThread>(*writerState_, shared_, std::move(held_.front()));
    held_.pop_front();
    writer_->Start();
}

// A release waits for the batch being written, then closes the connection; a reopen takes the
// road as the settings now give it. The data module is replaced either way, so nothing of the
// old connection is used on the new one.
void TDBThread::FollowRoad() {
    bool wanted;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wanted = releaseWanted_;
    }
    if (wanted == released_ || !writerState_) return;
    if (wanted) {
        if (writer_ && !writer_->Ended()) return;
        CollectWriter();
        try {
            writerState_->Module->BathyQuery.Close();
            writerState_->Module->Disconnect();
        } catch (const std::exception& e) {
            SendMsg::SendNetMessage(std::string("BrineDBLog: the database connection did not close cleanly: ") + e.what());
        }
        writerState_->ReplaceModule(config_.DatabaseName);
        released_ = true;
        return;
    }
    config_.DatabaseName = RoadName();
    writerState_->ReplaceModule(config_.DatabaseName);
    writerState_->DatabaseAway = false;
    ship_->SetTextChannel(104, config_.DatabaseName);
    retryAt_ = {};
    released_ = false;
}

// At the end: everything held is written on the road the settings give now, each batch once,
// whatever can be written of it.
void TDBThread::WriteAllHeld() {
    CollectWriter();
    if (released_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            releaseWanted_ = false;
        }
        FollowRoad();
    }
    // The last batch ends the boat's line; with none left, an empty one does.
    if (held_.empty() && writerState_) held_.push_back(TBatch{});
    while (!held_.empty() && writerState_) {
        TBatch batch = std::move(held_.front());
        held_.pop_front();
        batch.MayWait = false;
        batch.EndsRun = held_.empty();
        writer_ = std::make_unique<TCleanThread>(*writerState_, shared_, std::move(batch));
        writer_->Start();
        writer_->WaitFor();
        writer_.reset();
    }
    ship_->StampTime();
    ship_->SetIntChannel(106, shared_.CellsWritten);
}

void TDBThread::ReadStatusRecord() {
    tideInUse_ = false;
    tideHeight_ = 0;
    TTideStatus s;
    if (!ship_->ReadTideStatus(s)) return;
    if (s.CellsWritten == -1) {
        shared_.CellsWritten = 0;
        shared_.CleanedTotal = 0;
    }
    if (s.HubRunning && s.TideInUse == 1 && !s.StationName.empty()) {
        tideInUse_ = true;
        tideHeight_ = static_cast<float>(s.TideHeight);
    }
}

}  // namespace SvcThreads
