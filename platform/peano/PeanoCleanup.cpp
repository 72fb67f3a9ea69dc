#include "platform/peano/PeanoCleanup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace peano {
namespace {

constexpr double kMetresPerDegree = 111195.0;  // on the mean sphere
constexpr int kMaxRounds = 16;

double median(std::vector<double>& v) {
    const std::size_t m = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + m, v.end());
    double hi = v[m];
    if (v.size() % 2) return hi;
    const double lo = *std::max_element(v.begin(), v.begin() + m);
    return (lo + hi) / 2;
}

}  // namespace

void cleanup(int& n, TXPoint* points, float radius, float deviationLimit, float spreadFactor,
             float minNeighbourCount, float minNeighbours, float maxRemovedShare, float standOutShare,
             int mode, int& first, int& judged) {
    first = n;
    judged = 0;
    if (n <= 0 || n > kXPArraySize || !points || mode != 1) return;
    for (float p : {radius, deviationLimit, spreadFactor, minNeighbourCount, minNeighbours,
                    maxRemovedShare, standOutShare})
        if (!std::isfinite(p)) return;
    if (!(radius > 0)) return;
    for (int i = 0; i < n; ++i) {
        const TXPoint& p = points[i];
        if (!std::isfinite(p.Latitude) || !std::isfinite(p.Longitude) || !std::isfinite(p.Depth) ||
            !std::isfinite(p.Count))
            return;
    }

    // Local plane in metres. A region across longitude 0/360 is made continuous first.
    double minLon = points[0].Longitude, maxLon = minLon, latSum = 0;
    for (int i = 0; i < n; ++i) {
        minLon = std::min<double>(minLon, points[i].Longitude);
        maxLon = std::max<double>(maxLon, points[i].Longitude);
        latSum += points[i].Latitude;
    }
    const bool wraps = maxLon - minLon > 180;
    const double scaleX = kMetresPerDegree * std::cos(latSum / n * 3.14159265358979323846 / 180);
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) {
        double lon = points[i].Longitude;
        if (wraps && lon < minLon + 180) lon += 360;
        x[i] = lon * scaleX;
        y[i] = points[i].Latitude * kMetresPerDegree;
    }
    // Buckets of the radius' size: a point's neighbours lie in its own and the eight around it.
    std::map<std::pair<long long, long long>, std::vector<int>> buckets;
    auto key = [&](int i) {
        return std::make_pair(static_cast<long long>(std::floor(x[i] / radius)),
                              static_cast<long long>(std::floor(y[i] / radius)));
    };
    for (int i = 0; i < n; ++i) buckets[key(i)].push_back(i);
    const double r2 = static_cast<double>(radius) * radius;
    std::vector<char> removed(n, 0);
    auto neighbours = [&](int i, std::vector<int>& out) {
        out.clear();
        const auto [bx, by] = key(i);
        for (long long dx = -1; dx <= 1; ++dx)
            for (long long dy = -1; dy <= 1; ++dy) {
                auto it = buckets.find({bx + dx, by + dy});
                if (it == buckets.end()) continue;
                for (int j : it->second) {
                    if (j == i || removed[j]) continue;
                    const double ex = x[j] - x[i], ey = y[j] - y[i];
                    if (ex * ex + ey * ey <= r2) out.push_back(j);
                }
            }
        std::sort(out.begin(), out.end());
    };

    const int maxRemoved = static_cast<int>(std::floor(n * std::clamp(maxRemovedShare, 0.0f, 100.0f) / 100.0));
    int removedCount = 0;
    std::vector<double> deviation(n, 0.0);
    std::vector<char> candidate(n, 0);
    std::vector<int> near;
    std::vector<double> depths, residual;
    std::vector<int> used;
    for (int round = 0; round < kMaxRounds && removedCount < maxRemoved; ++round) {
        int judgedThisRound = 0;
        std::fill(candidate.begin(), candidate.end(), 0);
        for (int i = 0; i < n; ++i) {
            if (removed[i]) continue;
            neighbours(i, near);
            used.clear();
            for (int j : near)
                if (points[j].Count >= minNeighbourCount) used.push_back(j);
            if (used.empty() || static_cast<double>(used.size()) < minNeighbours) continue;
            ++judgedThisRound;
            // The ground the neighbours describe: their least-squares plane, seen from the point,
            // so that a slope is not a deviation; a median where no plane is defined.
            double ref;
            double sxx = 0, sxy = 0, syy = 0, sx = 0, sy = 0, sd = 0, sxd = 0, syd = 0;
            for (int j : used) {
                const double ex = (x[j] - x[i]) / radius, ey = (y[j] - y[i]) / radius, d = points[j].Depth;
                sxx += ex * ex; sxy += ex * ey; syy += ey * ey; sx += ex; sy += ey;
                sd += d; sxd += ex * d; syd += ey * d;
            }
            const double m = static_cast<double>(used.size());
            const double det = m * (sxx * syy - sxy * sxy) - sx * (sx * syy - sxy * sy) + sy * (sx * sxy - sxx * sy);
            if (used.size() >= 3 && std::fabs(det) > 1e-9 * m * m * m) {
                ref = (sd * (sxx * syy - sxy * sxy) - sx * (sxd * syy - sxy * syd) + sy * (sxd * sxy - sxx * syd)) / det;
                const double a = ref;
                const double b = (m * (sxd * syy - sxy * syd) - sd * (sx * syy - sxy * sy) + sy * (sx * syd - sxd * sy)) / det;
                const double c = (m * (sxx * syd - sxd * sxy) - sx * (sx * syd - sxd * sy) + sd * (sx * sxy - sxx * sy)) / det;
                residual.clear();
                for (int j : used)
                    residual.push_back(points[j].Depth - (a + b * (x[j] - x[i]) / radius + c * (y[j] - y[i]) / radius));
            } else {
                depths.clear();
                for (int j : used) depths.push_back(points[j].Depth);
                ref = median(depths);
                residual.clear();
                for (int j : used) residual.push_back(points[j].Depth - ref);
            }
            depths.clear();
            for (double r : residual) depths.push_back(std::fabs(r));
            const double spread = median(depths);
            const double own = points[i].Depth - ref;
            const double dev = std::fabs(own);
            deviation[i] = dev;
            const double limit = deviationLimit / 10.0;
            bool stands = false;
            if (points[i].Count < kLockedCount && dev > limit && dev > spreadFactor / 20.0 * spread) {
                // Most of the neighbours lie on one side of it, not just those across a step.
                int beyond = 0;
                for (double r : residual)
                    if (own > 0 ? own - r > limit : r - own > limit) ++beyond;
                stands = beyond * 100.0 >= standOutShare * m;
            }
            candidate[i] = stands;
        }
        if (round == 0) judged = judgedThisRound;
        // A candidate goes when no candidate within its radius deviates as much: two points that
        // only disagree with each other cannot be told apart and both stay.
        std::vector<int> go;
        for (int i = 0; i < n; ++i) {
            if (!candidate[i]) continue;
            neighbours(i, near);
            bool worst = true;
            for (int j : near)
                if (candidate[j] && deviation[j] >= deviation[i]) {
                    worst = false;
                    break;
                }
            if (worst) go.push_back(i);
        }
        if (go.empty()) break;
        // Beyond the limit the largest deviations go first.
        std::stable_sort(go.begin(), go.end(), [&](int a, int b) { return deviation[a] > deviation[b]; });
        for (int i : go) {
            if (removedCount >= maxRemoved) break;
            removed[i] = 1;
            ++removedCount;
        }
    }

    std::vector<TXPoint> ordered;
    ordered.reserve(n);
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i)
            if (static_cast<bool>(removed[i]) == (pass == 1)) ordered.push_back(points[i]);
    std::copy(ordered.begin(), ordered.end(), points);
    first = n - removedCount;
}

}  // namespace peano
