// The spike cleaning over a realistic inshore survey as the logging service holds it: a day's
// lawnmower over 7 to 32 m (slopes, V- and U-shaped gullies, ridges, a rise with its bends, a
// swell, a real sounder's noise) with a known list of false echoes, single and in pairs. Prints
//   - at the normal and the high level, the true soundings removed and the false echoes removed;
//   - the time of one cleaning over the 8001 points the writer fetches, whole (a region's first
//     cleaning in a run) and with only 12 of them new (the writer's later batches);
//   - one writer batch (12 cells merged, committed) on the embedded engine without cleaning and
//     with it at each level, each writer on a copy of the database of its own, taking the same
//     batches in turn: the first batch reads its region whole, the later ones only the cells they
//     wrote (the median batch, and the mean of all but the first), and the cleaning's share is
//     what a batch takes beyond the same batch without cleaning. With the trip log off, and on as
//     the service writes by default (its records and their flush to disk).
//
//   bench_cleanup [batches] [folder]     (BENCH_SPREAD_BATCH=1: batches of scattered cells;
//                                         BENCH_ACROSS_EDGE=1: the survey moved east so that a
//                                         cleaning region's edge runs through its middle, each
//                                         region judged with the cells across it)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/peano/Tencrypt.h"
#include "bench/Median.h"
#include "logger/core/SpikeCleaning.h"
#include "logger/core/SvcThreads.h"
#include "support/SoundingSurvey.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCompany = 1234;

double Ground(double e, double n) {
    double d = 12 + 0.025 * e + 0.01 * n + 1.2 * std::sin(n / 45) + 0.8 * std::sin((e + n) / 70);
    d += 6 * std::max(0.0, 1 - std::fabs(e - 150) / 11);                                        // V gully
    if (std::fabs(e - 420) < 20) d += 4 * std::pow(std::cos(kPi * (e - 420) / 40), 2);            // U gully
    if (std::fabs(n - 300 + 0.3 * e) < 15) d -= 5 * std::pow(std::cos(kPi * (n - 300 + 0.3 * e) / 30), 2);  // ridge
    d -= 7 * std::clamp((e - 560) / 19, 0.0, 1.0);                                                // a rise, bends at both ends
    return d;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int batches = std::max(1, argc > 1 ? std::atoi(argv[1]) : 20);
    const std::string folder =
        argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "benthora-bench").string();
    std::filesystem::create_directories(folder);

    // Metres east by which the survey is moved: to the region's edge nearest east of its middle.
    double shift = 0;
    if (std::getenv("BENCH_ACROSS_EDGE")) {
        const testsupport::SoundingSurvey probe(true, Ground, 0, 0);
        auto region = [&](double east) { return probe.CellAt(east, 280) >> (64 - 27); };
        while (region(350 + shift + 1) == region(350) && shift < 5000) shift += 1;
    }
    // 29 lines 20 m apart, 700 m long, one sample each 2.6 m (five knots).
    testsupport::SoundingSurvey survey(true, [shift](double e, double n) { return Ground(e - shift, n); },
                                       testsupport::SoundingSurvey::kSounder, 58);
    for (int k = 0; k < 29; ++k) survey.Line((k % 2 ? 700 : 0) + shift, 20.0 * k, (k % 2 ? 0 : 700) + shift, 20.0 * k);
    // A false echo every 150th cell: fish at 0.4 of the depth, a second echo at twice it; every
    // fourth one with its next cell as well.
    const auto& order = survey.Order();
    for (std::size_t i = 75, k = 0; i + 1 < order.size(); i += 150, ++k) {
        const double g = survey.Stored(order[i]);
        const double spike = k % 2 ? g * 2 : g * 0.4;
        survey.Spike(order[i], spike);
        if (k % 4 == 3) survey.Spike(order[i + 1], spike + 0.3);
    }
    const std::set<std::uint64_t> spikes = survey.Spikes();
    std::printf("survey: %zu cells, %zu false echoes\n", survey.Size(), spikes.size());
    // The writer cleans at every batch: the second cleaning sees the cells the first left.
    for (int level : {1, 2}) {
        testsupport::SoundingSurvey cleaned = survey;
        for (int pass = 1; pass <= 2; ++pass) {
            const auto removed = cleaned.Clean(level);
            std::size_t echoes = 0;
            for (std::uint64_t c : removed) echoes += spikes.count(c);
            std::printf("%-6s, cleaning %d: true soundings removed %zu of %zu, false echoes removed %zu of %zu\n",
                        level == 1 ? "normal" : "high", pass, removed.size() - echoes, survey.Size() - spikes.size(),
                        echoes, spikes.size());
            cleaned.Delete(removed);
        }
    }

    // The 8001 points the writer fetches, cleaned at each level.
    TPeanoDataBase coder(15);
    std::vector<std::uint64_t> codes(order.begin(), order.end());
    std::sort(codes.begin(), codes.end());
    if (codes.size() > static_cast<std::size_t>(peano::kXPArraySize)) codes.resize(peano::kXPArraySize);
    double lo = 1e9, hi = -1e9;
    for (std::uint64_t c : codes) lo = std::min(lo, survey.Stored(c)), hi = std::max(hi, survey.Stored(c));
    std::vector<peano::TXPoint> points;
    for (std::uint64_t c : codes) {
        const std::int32_t pcode = coder.SelectBlock(c);
        points.push_back(SvcThreads::CleaningPoint(coder, coder.CurrentBlock(), pcode, survey.Stored(c), lo, hi, survey.Count(c)));
    }
    for (int level : {1, 2}) {
        std::vector<double> times;
        for (int round = 0; round < 7; ++round) {
            auto copy = points;
            const auto t0 = std::chrono::steady_clock::now();
            SvcThreads::CleanPoints(copy, level, true, lo, hi);
            times.push_back(Seconds(t0));
        }
        std::printf("cleanup over %zu points, %-6s: %.1f ms (median of 7)\n", points.size(), level == 1 ? "normal" : "high",
                    Median(times) * 1000);
    }
    // As the writer cleans a region again after a batch: only a line's 12 cells are new.
    for (int level : {1, 2}) {
        std::vector<double> times;
        for (int round = 0; round < 7; ++round) {
            auto copy = points;
            std::vector<char> fresh(copy.size(), 0);
            for (std::size_t i = 0; i < 12; ++i) fresh[(copy.size() / 7 * static_cast<std::size_t>(round) + i * 3) % copy.size()] = 1;
            const auto t0 = std::chrono::steady_clock::now();
            SvcThreads::CleanPoints(copy, level, true, lo, hi, nullptr, &fresh);
            times.push_back(Seconds(t0));
        }
        std::printf("cleanup over %zu points, 12 of them new, %-6s: %.2f ms (median of 7)\n", points.size(),
                    level == 1 ? "normal" : "high", Median(times) * 1000);
    }

    // Writer batches on the embedded engine, the survey stored first. Each writer (trip log off
    // and on, cleaning none, normal and high) has a copy of that database of its own, and they
    // take the same batch in turn: a run after another would find the cells the other merged
    // with old versions still to collect, and the machine's pace drifts over a run.
    const std::string stem = folder + "/cleanup-" + std::to_string(getpid());
    auto nameOf = [&](bool tripLog, int level) { return stem + (tripLog ? "-on" : "-off") + std::to_string(level); };
    struct Writer {
        bool tripLog = false;
        int level = 0;
        SvcThreads::TLoggerConfig config;
        std::unique_ptr<SvcThreads::TWriterState> state;
        SvcThreads::TLoggerShared shared;
        std::vector<double> times;
        int removed = 0;
    };
    std::vector<std::unique_ptr<Writer>> writers;
    auto cleanUp = [&] {
        writers.clear();  // their connections close first
        std::error_code ec;
        std::filesystem::remove(stem + ".fdb", ec);
        for (bool tripLog : {false, true})
            for (int l : {0, 1, 2}) {
                const std::string name = nameOf(tripLog, l);
                std::filesystem::remove(name + ".fdb", ec);
                std::filesystem::remove_all(name + "-trip", ec);
            }
    };
    try {
        TB3DDataModule::CreateDatabase(stem + ".fdb");
        {
            TB3DDataModule dm;
            dm.SetDatabaseName(stem + ".fdb");
            dm.Connect();
            dm.SetTableKind("I");
            bool ok = false;
            for (std::uint64_t c : order) {
                const std::int32_t pcode = coder.SelectBlock(c);
                dm.WriteDepth(coder.DepthTable(), pcode, static_cast<int>(std::lround(survey.Stored(c) * 10)), survey.Count(c),
                              kCompany, false, ok);
                if (!ok) throw std::runtime_error(dm.LastError());
            }
            dm.CommitUpdates();
            dm.Disconnect();
        }
        for (bool tripLog : {false, true})
            for (int l : {0, 1, 2}) {
                auto w = std::make_unique<Writer>();
                const std::string name = nameOf(tripLog, l);
                w->tripLog = tripLog, w->level = l;
                std::filesystem::copy_file(stem + ".fdb", name + ".fdb");
                std::filesystem::create_directories(name + "-trip");
                w->config.SetPrecision(true);
                w->config.CompanyCode = kCompany;
                w->config.DatabaseName = name + ".fdb";
                w->config.TripLogFolder = name + "-trip";
                w->state = std::make_unique<SvcThreads::TWriterState>(w->config);
                w->state->CleaningLevel = [l] { return l; };
                w->state->NetMessage = [](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); };
                writers.push_back(std::move(w));
            }
        // Each batch merges the next 12 cells of a line again, as a boat running over its own
        // track does (`spread`: every seventh cell instead, so that the cells judged again around
        // each barely overlap: a harder case than a boat makes).
        const bool spread = std::getenv("BENCH_SPREAD_BATCH") != nullptr;
        auto batch = [&](int b, bool tripLog) {
            SvcThreads::TBatch out;
            out.TripLogging = tripLog;
            for (int i = 0; i < 12; ++i) {
                const std::size_t at = static_cast<std::size_t>(b) * 12 + static_cast<std::size_t>(i) * (spread ? 7 : 1) + 1000;
                const std::uint64_t c = order[at % order.size()];
                if (spikes.count(c)) continue;
                // The newest first, as the sampling thread hands a batch over.
                out.Cells.insert(out.Cells.begin(), {static_cast<float>(survey.Stored(c) * 10), 1, c, 0, 0});
            }
            return out;
        };
        for (int b = 0; b < batches; ++b) {
            // Who goes first turns from batch to batch, so that no writer always follows the same one.
            for (std::size_t k = 0; k < writers.size(); ++k) {
                Writer& w = *writers[(k + static_cast<std::size_t>(b)) % writers.size()];
                SvcThreads::TCleanThread thread(*w.state, w.shared, batch(b, w.tripLog));
                const auto t0 = std::chrono::steady_clock::now();
                thread.Execute();
                w.times.push_back(Seconds(t0));
                w.removed += thread.RemovedPoints();
            }
        }
        // The mean holds the batches that clean more than the median one; the first reads its
        // region whole and is left out. The cleaning's share: the mean of each batch's time less
        // the same batch's without cleaning, taken in the same turn.
        auto meanAfterFirst = [](const std::vector<double>& v) {
            double sum = 0;
            for (std::size_t i = 1; i < v.size(); ++i) sum += v[i];
            return v.size() > 1 ? sum / static_cast<double>(v.size() - 1) : v.front();
        };
        for (std::size_t k = 0; k < writers.size(); ++k) {
            const Writer& w = *writers[k];
            const Writer& none = *writers[k - k % 3];  // the same trip log, no cleaning
            std::printf("writer batch of 12 cells, trip log %-3s, cleaning %-6s: %.2f ms (median of %d), %.3f ms mean after "
                        "the first, %d points removed",
                        w.tripLog ? "on" : "off", w.level == 0 ? "none" : w.level == 1 ? "normal" : "high",
                        Median(w.times) * 1000, batches, meanAfterFirst(w.times) * 1000, w.removed);
            if (w.level > 0) {
                std::vector<double> more(w.times.size());
                for (std::size_t b = 0; b < more.size(); ++b) more[b] = w.times[b] - none.times[b];
                const double cost = meanAfterFirst(more), write = meanAfterFirst(none.times);
                std::printf("; the cleaning %.3f ms a batch (median %.3f), %.0f %% of the write", cost * 1000,
                            Median(more) * 1000, 100 * cost / write);
            }
            std::printf("\n");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_cleanup: %s\n", e.what());
        cleanUp();
        return 1;
    }
    cleanUp();
    return 0;
}
