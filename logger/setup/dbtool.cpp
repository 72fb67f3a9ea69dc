// benthora-dbtool: the set-up's helper around a sounding database.
//   benthora-dbtool [--tcp] create <database>                    an empty database of the current schema
//   benthora-dbtool [--tcp] open <database>                      opens it and lets go: refused while another
//                                                                road to the file holds it
//   benthora-dbtool [--tcp] cells <database>                     the number of stored depth cells
//   benthora-dbtool [--tcp] summary <database> <company> <logs>  cells, depth range and trip-log records
//   benthora-dbtool live-reason                                  in one line, that the service logs soundings
//                                                                (and how many cells), or what the live data
//                                                                lacks for one (run while hub and service run)
// <database> is a file (the embedded engine) or "host:path" (a Firebird server, credentials from
// the owner-only file); --tcp reaches a file through the suite's server on the loopback, as the
// programs do with UseTCP on.
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Common/database/DbSvcDM.h"
#include "Common/livedata/ShipDataX.h"
#include "Common/peano/Tencrypt.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/firebird/FirebirdRoot.h"
#include "platform/services/Services.h"

namespace {

struct Cell {
    std::string table;
    int pcode;
    int depth;
    int count;
};

std::vector<Cell> ReadCells(const std::string& db, int company) {
    namespace fb = benthora::fb;
    std::vector<Cell> cells;
    fb::Attachment att;
    att.Open(db);
    fb::Transaction tr(att);
    tr.Start();
    for (const std::string& t : att.UserTables()) {
        if (t.rfind("BATH", 0) != 0 || !TB3DDataModule::ValidCellTableName(t)) continue;
        fb::Query q(tr);
        q.SetSQL("SELECT PCODE, DEPTH, ICOUNT FROM " + t + " ORDER BY PCODE");
        for (q.Execute(); !q.Eof(); q.Next()) {
            const int pcode = static_cast<int>(q.AsInteger(0));
            const int depth = Tencrypt::UnscrambleDepth(static_cast<std::int32_t>(q.AsInteger(1)), Tencrypt::ScrambleKey(company), pcode);
            cells.push_back({t, pcode, depth, q.IsNull(2) ? 0 : static_cast<int>(q.AsInteger(2))});
        }
    }
    tr.Commit();
    return cells;
}

// A database the server already has (it refuses to make one over it).
bool Exists(const std::string& db) {
    try {
        benthora::fb::Attachment att;
        att.Open(db);
        return true;
    } catch (const benthora::fb::Error& e) {
        return false;
    }
}

int Le16(const std::string& b, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

void TripLogs(const std::string& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().extension() == ".log") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (b.size() < 96) continue;
        const std::size_t records = (b.size() - 96) / 16;
        std::printf("trip log %s: depth scale %d, company check %d, \"%s\", %zu records\n", f.filename().c_str(), Le16(b, 8),
                    Le16(b, 14), b.substr(16, 56).c_str(), records);
        for (std::size_t r = 0; r < records; ++r) {
            const std::size_t at = 96 + r * 16;
            std::uint64_t code = 0;
            for (int i = 7; i >= 0; --i) code = (code << 8) | static_cast<unsigned char>(b[at + i]);
            std::printf("  %016llx  depth %5d  hardness %d  roughness %d\n", static_cast<unsigned long long>(code), Le16(b, at + 8),
                        Le16(b, at + 10), Le16(b, at + 12));
        }
    }
}

// The block keeps the time of the last hand-over across the service's restarts: only one made
// since the running service announced itself counts.
bool HandedOverSinceServiceStart(double handOver) {
    struct stat st {};
    const std::string pidFile = platform::services::runFolder() + "/" + uORV_Functions::kLoggerServiceName + ".pid";
    if (handOver == 0 || ::stat(pidFile.c_str(), &st) != 0) return false;
    const double startedDaysAgo = std::difftime(std::time(nullptr), st.st_mtime) / 86400.0;
    return handOver >= TShipData::Now() - startedDaysAgo - 1.0 / 86400;
}

// The first thing the live-data block lacks for a sounding, from the hub's status word F1:
// bit 1 position problem, bit 2 no depth, bit 3 depth refused, bit 0 date-time problem.
std::string LiveReason() {
    TShipData link;
    TTideStatus status;
    if (!link.ReadTideStatus(status)) {
        // The service's own warnings of its last run tell why it made no block (a refused one).
        std::ifstream in(platform::services::runFolder() + "/" + uORV_Functions::kLoggerMessagesFileName);
        std::string said;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) said += (said.empty() ? "" : " | ") + line;
        if (!said.empty()) return "the live-data block is not there; the logging service said: " + said;
        return "the live-data block is not there: the logging service did not run";
    }
    // Cells handed over to the database mean the soundings are logged, whatever the live data
    // shows now (after a recording ends the hub reports its position as stale).
    const bool serviceRuns = platform::services::backendFor(uORV_Functions::kLoggerServiceName)
                                 .queryState(uORV_Functions::kLoggerServiceName) == platform::services::kRunning;
    if (status.CellsWritten > 0 || (serviceRuns && HandedOverSinceServiceStart(status.HandOver))) {
        // The counter is the run's total, published at each hand-over before that hand-over's own
        // writes: a reader must not take it for the cells of one hand-over, nor for all written.
        const std::string written = status.CellsWritten > 0
                                        ? std::to_string(status.CellsWritten) +
                                              " cells written to the database in all, counted at its last hand-over "
                                              "(the cells of that hand-over come on top)"
                                        : "its first cells are being written to the database";
        if (serviceRuns)
            return "the logging service is logging soundings: " + written +
                   "; it hands cells over every 12 new cells and when it stops";
        return "the logging service logged soundings (" + written + ") and no longer runs";
    }
    if (!status.HubRunning) return "the hub did not run";
    TVesselReading r;
    link.ReadVesselRecord(r);
    const int f1 = r.F1;
    if ((f1 & 2) || (r.Latitude == 0 && r.Longitude == 0))
        return "no position: the hub took none from the recording (live data F1 bit 1); check the position talker "
               "and sentence (--position-source)";
    if ((f1 & 4) || (f1 & 8) || r.Depth == 0)
        return std::string("no depth: the hub took none from the recording (live data F1 bit ") + ((f1 & 8) ? "3" : "2") +
               "); check the sounder talker and sentence (--sounder-talker)";
    if (r.FixDateTime == 0) return "no date-time: the hub published no fix time, so no sample was new";
    if (serviceRuns)
        return "position, depth and date-time reach the live data and the logging service runs, but it has handed no "
               "cells over yet: that comes when the boat enters its 13th cell, or when the service stops";
    return "position, depth and date-time reached the live data, but the fix time never moved on or the boat never "
           "left one cell before the service stopped";
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    std::vector<std::string> args(argv + 1, argv + argc);
    const bool tcp = !args.empty() && args.front() == "--tcp";
    if (tcp) args.erase(args.begin());
    const std::string verb = args.empty() ? "" : args.front();
    const std::string db = args.size() > 1 ? (tcp ? "127.0.0.1:" : "") + args[1] : "";
    const int argCount = static_cast<int>(args.size()) + 1;
    try {
        if (verb == "create" && argCount == 3) {
            std::error_code ec;
            if (benthora::fb::IsServerName(db) ? Exists(db) : std::filesystem::exists(db, ec)) {
                std::printf("%s exists; left as it is\n", db.c_str());
                return 0;
            }
            TB3DDataModule::CreateDatabase(db);
            std::printf("created %s\n", db.c_str());
            return 0;
        }
        if (verb == "open" && argCount == 3) {
            benthora::fb::Attachment att;
            att.Open(db);
            std::printf("opened %s\n", db.c_str());
            return 0;
        }
        if (verb == "cells" && argCount == 3) {
            std::printf("%zu\n", ReadCells(db, 0).size());
            return 0;
        }
        if (verb == "summary" && argCount == 5) {
            const auto cells = ReadCells(db, std::stoi(args[2]));
            std::printf("%zu cells\n", cells.size());
            int lo = 0, hi = 0;
            for (std::size_t i = 0; i < cells.size(); ++i) {
                const Cell& c = cells[i];
                std::printf("  %-12s pcode %11d  depth %5d  count %5d\n", c.table.c_str(), c.pcode, c.depth, c.count);
                if (i == 0 || c.depth < lo) lo = c.depth;
                if (i == 0 || c.depth > hi) hi = c.depth;
            }
            if (!cells.empty()) std::printf("depth range %d to %d (database units)\n", lo, hi);
            TripLogs(args[3]);
            return 0;
        }
        if (verb == "live-reason" && argCount == 2) {
            std::printf("%s\n", LiveReason().c_str());
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benthora-dbtool: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: benthora-dbtool [--tcp] create <db> | open <db> | cells <db> | summary <db> <company code> <trip-log folder>"
                         " | live-reason\n");
    return 2;
}
