#pragma once
// A made-up survey as the logging service stores it: the boat runs lines over a ground, one
// sample a second at five knots, each sample (ground plus sounder noise) averaged into its
// database cell, the cells' depths kept in the database's steps. Then the stored cells as the
// writer hands them to the spike cleaning: real cell codes, percent depths, counts.
// A real echo sounder's noise grows with the depth: 0.5 m + 1.5 % of the depth at 95 %.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"
#include "logger/core/SpikeCleaning.h"
#include "platform/peano/PeanoCurve.h"

namespace testsupport {

class SoundingSurvey {
public:
    // Metres east and north of 57.1 N 0.5 W.
    static constexpr double kLat0 = 57.1, kLon0 = -0.5, kMetresPerDegree = 111195.0;
    using Ground = std::function<double(double east, double north)>;

    // The noise of one sounding: a fixed sigma in metres, or kSounder for a real sounder's.
    static constexpr double kSounder = -1;
    static double SounderSigma(double depth) { return (0.5 + 0.015 * std::fabs(depth)) / 2; }

    SoundingSurvey(bool fine, Ground ground, double noise, unsigned seed)
        : fine_(fine), ground_(std::move(ground)), noise_(noise), rng_(seed) {}

    static void LatLon(double east, double north, double& lat, double& lon) {
        lat = kLat0 + north / kMetresPerDegree;
        lon = kLon0 + east / (kMetresPerDegree * std::cos(kLat0 * 3.14159265358979323846 / 180));
    }
    std::uint64_t CellAt(double east, double north) const {
        double lat, lon, x, y;
        LatLon(east, north, lat, lon);
        Mercator::LatLongToEqualArea(lon < 0 ? lon + 360 : lon, lat, x, y);
        std::uint64_t code = 0;
        (void)peano::polar2pn(x, y, Level() + 32, code);
        return code;
    }
    int Level() const { return fine_ ? TPeanoDataBase::kFineLevel : TPeanoDataBase::kCoarseLevel; }

    // One sample every `step` metres from a to b.
    void Line(double ax, double ay, double bx, double by, double step = 2.6) {
        const double length = std::hypot(bx - ax, by - ay);
        const int n = std::max(1, static_cast<int>(length / step));
        for (int i = 0; i <= n; ++i) Sample(ax + (bx - ax) * i / n, ay + (by - ay) * i / n);
    }
    // Half a circle from the angle `from` (radians) round the centre, counter-clockwise when
    // `left`.
    void Turn(double cx, double cy, double radius, double from, bool left, double step = 2.6) {
        const int n = std::max(2, static_cast<int>(3.14159265358979323846 * radius / step));
        for (int i = 1; i < n; ++i) {
            const double a = from + (left ? 1 : -1) * 3.14159265358979323846 * i / n;
            Sample(cx + radius * std::cos(a), cy + radius * std::sin(a));
        }
    }
    // The fixes' error: `sigma` metres each way, wandering with a correlation time of `tau`
    // seconds; samples `seconds` apart. The depth is the ground's under the boat, the cell the
    // fix's.
    void Gps(double sigma, double seconds, double tau = 5) {
        gps_ = sigma;
        gpsKeep_ = std::exp(-seconds / tau);
        gpsE_ = sigma * normal_(rng_), gpsN_ = sigma * normal_(rng_);
    }
    void Sample(double east, double north) {
        const double truth = ground_(east, north);
        if (gps_ > 0) {
            const double fresh = gps_ * std::sqrt(1 - gpsKeep_ * gpsKeep_);
            gpsE_ = gpsKeep_ * gpsE_ + fresh * normal_(rng_);
            gpsN_ = gpsKeep_ * gpsN_ + fresh * normal_(rng_);
            east += gpsE_, north += gpsN_;
        }
        const std::uint64_t code = CellAt(east, north);
        double depth = truth + (noise_ == kSounder ? SounderSigma(truth) : noise_) * normal_(rng_);
        const auto echo = falsePings_.find(samples_++);
        if (echo != falsePings_.end()) depth = truth * echo->second;
        auto [it, fresh] = cells_.try_emplace(code, Cell{});
        Cell& c = it->second;
        c.falsePings += echo != falsePings_.end();
        c.sum += depth;
        c.truth += truth;
        ++c.count;
        if (fresh) {
            c.east = east, c.north = north;
            order_.push_back(code);
        }
    }

    // False echoes: the sample of each index (counted from the first) reads the true depth times
    // the factor. Samples() gives the index of the next sample.
    void FalsePings(std::map<std::size_t, double> factors) { falsePings_ = std::move(factors); }
    std::size_t Samples() const { return samples_; }
    int FalsePings(std::uint64_t code) const { return cells_.at(code).falsePings; }

    // The cells in the order the boat first entered them.
    const std::vector<std::uint64_t>& Order() const { return order_; }
    // The cell entered first nearest to a place.
    std::uint64_t Nearest(double east, double north) const {
        std::uint64_t best = 0;
        double bestD = 1e300;
        for (std::uint64_t c : order_) {
            const Cell& cell = cells_.at(c);
            const double d = std::hypot(cell.east - east, cell.north - north);
            if (d < bestD) bestD = d, best = c;
        }
        return best;
    }
    // The cell entered right after another one.
    std::uint64_t After(std::uint64_t code) const {
        const auto it = std::find(order_.begin(), order_.end(), code);
        return it + 1 == order_.end() ? 0 : *(it + 1);
    }
    // A spike: the cell's stored depth replaced.
    void Spike(std::uint64_t code, double depth) { spikes_[code] = depth; }
    std::set<std::uint64_t> Spikes() const {
        std::set<std::uint64_t> s;
        for (const auto& [c, d] : spikes_) s.insert(c);
        return s;
    }

    // The stored depth in metres, in the database's steps (tenths in the fine one).
    double Stored(std::uint64_t code) const {
        const Cell& c = cells_.at(code);
        const auto spike = spikes_.find(code);
        const double d = spike != spikes_.end() ? spike->second : c.sum / c.count;
        const double scale = fine_ ? 10 : 1;
        return std::nearbyint(d * scale) / scale;
    }
    // The true bottom under the cell's soundings, and the database's depth step.
    double Truth(std::uint64_t code) const {
        const Cell& c = cells_.at(code);
        return c.truth / c.count;
    }
    double Step() const { return fine_ ? 0.1 : 1; }
    // Where the boat first entered the cell.
    void Place(std::uint64_t code, double& east, double& north) const {
        const Cell& c = cells_.at(code);
        east = c.east, north = c.north;
    }
    std::size_t Size() const { return order_.size(); }
    // Cells deleted from the database (a cleaning's removals): later cleanings no longer see them.
    void Delete(const std::set<std::uint64_t>& codes) {
        for (std::uint64_t c : codes) cells_.erase(c);
        order_.erase(std::remove_if(order_.begin(), order_.end(), [&](std::uint64_t c) { return codes.count(c) > 0; }),
                     order_.end());
    }
    int Count(std::uint64_t code) const { return cells_.at(code).count; }

    // The stored cells as the cleaning gets them (the region's rows in code order, as the
    // database returns them), cleaned at a level: the codes it removes.
    std::set<std::uint64_t> Clean(int level) const {
        TPeanoDataBase coder(Level());
        std::vector<std::uint64_t> codes(order_.begin(), order_.end());
        std::sort(codes.begin(), codes.end());
        double lo = 0, hi = 0;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const double d = std::fabs(Stored(codes[i]));
            lo = i ? std::min(lo, d) : d;
            hi = i ? std::max(hi, d) : d;
        }
        std::vector<peano::TXPoint> points;
        std::map<std::int32_t, std::uint64_t> full;
        for (std::uint64_t c : codes) {
            const std::int32_t pcode = coder.SelectBlock(c);
            full[pcode] = c;
            points.push_back(SvcThreads::CleaningPoint(coder, coder.CurrentBlock(), pcode, std::fabs(Stored(c)), lo, hi,
                                                       Count(c)));
        }
        std::set<std::uint64_t> removed;
        if (hi <= lo) return removed;
        for (std::size_t i = static_cast<std::size_t>(SvcThreads::CleanPoints(points, level, fine_, lo, hi)); i < points.size(); ++i)
            removed.insert(full.at(points[i].Code));
        return removed;
    }

private:
    struct Cell {
        double sum = 0, truth = 0;
        int count = 0, falsePings = 0;
        double east = 0, north = 0;
    };
    bool fine_;
    Ground ground_;
    double noise_;
    double gps_ = 0, gpsKeep_ = 0, gpsE_ = 0, gpsN_ = 0;
    std::mt19937 rng_;
    std::normal_distribution<double> normal_{0.0, 1.0};
    std::map<std::uint64_t, Cell> cells_;
    std::vector<std::uint64_t> order_;
    std::map<std::uint64_t, double> spikes_;
    std::map<std::size_t, double> falsePings_;
    std::size_t samples_ = 0;
};

}  // namespace testsupport
