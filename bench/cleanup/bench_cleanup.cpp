// The spike cleaning over a realistic inshore survey as the logging service holds it: a day's
// lawnmower over 7 to 32 m (slopes, V- and U-shaped gullies, ridges, a rise with its bends, a
// swell, a real sounder's noise) with a known list of false echoes, single and in pairs. Prints
//   - at the normal and the high level, the true soundings removed and the false echoes removed;
//   - the time of one cleaning over the 8001 points the writer fetches, whole (a region's first
//     cleaning in a run) and with only 12 of them new (the writer's later batches);
//   - one writer batch (12 cells merged, committed) on the embedded engine without cleaning and
//     with it at each level, so the cleaning's share of a batch shows: the first batch of a level
//     reads its region whole, the later ones only the cells they wrote (the median batch, and
//     the mean of all but the first). With the trip log off, and on as the service writes by
//     default (its records and their flush to disk).
//
//   bench_cleanup [batches] [folder]     (BENCH_SPREAD_BATCH=1: batches of scattered cells)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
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

    // 29 lines 20 m apart, 700 m long, one sample each 2.6 m (five knots).
    testsupport::SoundingSurvey survey(true, Ground, testsupport::SoundingSurvey::kSounder, 58);
    for (int k = 0; k < 29; ++k) survey.Line(k % 2 ? 700 : 0, 20.0 * k, k % 2 ? 0 : 700, 20.0 * k);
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

    // Writer batches on the embedded engine, the survey stored first.
    const std::string path = folder + "/cleanup-" + std::to_string(getpid()) + ".fdb";
    const std::string tripFolder = folder + "/trip-" + std::to_string(getpid());
    std::filesystem::create_directories(tripFolder);
    try {
        TB3DDataModule::CreateDatabase(path);
        {
            TB3DDataModule dm;
            dm.SetDatabaseName(path);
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
        SvcThreads::TLoggerConfig config;
        config.SetPrecision(true);
        config.CompanyCode = kCompany;
        config.DatabaseName = path;
        config.TripLogFolder = tripFolder;
        SvcThreads::TWriterState state(config);
        SvcThreads::TLoggerShared shared;
        int level = 0;
        state.CleaningLevel = [&] { return level; };
        state.NetMessage = [](const std::string& t) { std::fprintf(stderr, "%s\n", t.c_str()); };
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
        for (bool tripLog : {false, true}) {
            for (int l : {0, 1, 2}) {
                level = l;
                std::vector<double> times;
                int removed = 0;
                for (int b = 0; b < batches; ++b) {
                    SvcThreads::TCleanThread w(state, shared, batch(b, tripLog));
                    const auto t0 = std::chrono::steady_clock::now();
                    w.Execute();
                    times.push_back(Seconds(t0));
                    removed += w.RemovedPoints();
                }
                // The mean holds the batches that clean more than the median one; the first reads
                // its region whole and is left out.
                double sum = 0;
                for (std::size_t i = 1; i < times.size(); ++i) sum += times[i];
                const double mean = times.size() > 1 ? sum / static_cast<double>(times.size() - 1) : times.front();
                std::printf("writer batch of 12 cells, trip log %-3s, cleaning %-6s: %.2f ms (median of %d), %.3f ms mean after "
                            "the first, %d points removed\n",
                            tripLog ? "on" : "off", l == 0 ? "none" : l == 1 ? "normal" : "high", Median(times) * 1000, batches,
                            mean * 1000, removed);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_cleanup: %s\n", e.what());
        std::filesystem::remove(path);
        std::filesystem::remove_all(tripFolder);
        return 1;
    }
    std::filesystem::remove(path);
    std::filesystem::remove_all(tripFolder);
    return 0;
}
