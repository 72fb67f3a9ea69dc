#include "platform/peano/PeanoCleanup.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace peano {

double SounderSigma(double depth) { return (0.5 + 0.015 * std::fabs(depth)) / 2; }

namespace {

constexpr double kMetresPerDegree = 111195.0;  // on the mean sphere
constexpr int kMaxRounds = 16;
constexpr std::size_t kNearest = kNearestNeighbours;
constexpr std::size_t kNearestKept = 24;  // found once, so that removals still leave enough
constexpr std::size_t kLeastPoints = 4;   // fewer neighbours describe no ground
constexpr std::size_t kSidePoints = 6;    // the nearest of one side continue its ground
constexpr std::size_t kHalfPoints = 8;    // the same over an area
constexpr double kLineRatio = 0.2;        // across / along spread below which neighbours form a line
constexpr double kTrim = 3.0;             // noise multiples beyond which a neighbour is left out
constexpr double kBeyondBoth = 2.0;       // noises beyond both sides' continuations that no side carries
constexpr double kAdjacent = 1.6;         // third-nearest distances within which cells are adjacent
constexpr double kTouching = 1.5;         // sides within which two cells' squares touch (centres on a grid)
constexpr double kTogether = 3.0;         // sounder noises beyond the ground by which adjacent cells stand out together
constexpr double kTogetherRatio = 5;      // nor by less than its own deviation over this
constexpr double kFixError = 1.0;         // metres a fix may be off
constexpr double kAgree = 4.0;            // sounder noises within which adjacent shallower cells agree
constexpr double kAgreeShare = 4.0;       // nor beyond its offset over this
constexpr double kCarried = 2.5;          // noises within which a kept adjacent cell carries a candidate
constexpr double kMostRise = 0.5;          // share of the depth that a small wreck or pinnacle rises at most
constexpr std::size_t kGroundGroup = 3;   // adjacent cells standing out together that are ground
constexpr double kOwnPings = 3;           // pings beyond two passes' by which a cell holds ground of its own
constexpr double kInLine = 0.35;          // radians within which a line's last two cells lie in line with its end
// Widest neighbourhoods from the new points that a window spans: a judging mostly reaches about
// three beyond them, so a window that wide is tried first, then the wider one, then the region.
constexpr double kWindowFirstReach = 4;
constexpr double kWindowReach = 6;

// Batcher's odd-even merge sort of 16 values: a fixed list of exchanges, each a min and a max,
// so that a median costs no mispredicted branch.
constexpr std::size_t kSortSize = 16;
constexpr auto kSortPairs = [] {
    std::array<std::pair<std::size_t, std::size_t>, 63> out{};
    std::size_t n = 0;
    for (std::size_t p = 1; p < kSortSize; p *= 2)
        for (std::size_t k = p; k > 0; k /= 2)
            for (std::size_t j = k % p; j + k < kSortSize; j += 2 * k)
                for (std::size_t i = 0; i < k && i + j + k < kSortSize; ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p)) out[n++] = {i + j, i + j + k};
    return out;
}();

// The median of v[0..m-1], m at most kSortSize.
double median(const double* v, std::size_t m) {
    std::array<double, kSortSize> s;
    s.fill(std::numeric_limits<double>::infinity());
    std::copy_n(v, m, s.begin());
    for (const auto& [a, b] : kSortPairs) {
        const double lo = std::min(s[a], s[b]), hi = std::max(s[a], s[b]);
        s[a] = lo, s[b] = hi;
    }
    const std::size_t h = m / 2;
    return m % 2 ? s[h] : (s[h - 1] + s[h]) / 2;
}

static_assert(kNearest + 1 <= kSortSize);

struct Offset {
    double dx, dy, depth;
    double count = 0;  // the cell's pings
};

// The directions of a set of offsets: u along their largest spread, and whether they form a line.
struct Frame {
    double ux = 1, uy = 0;
    bool line = true;
    double t(const Offset& o) const { return o.dx * ux + o.dy * uy; }
    double s(const Offset& o) const { return -o.dx * uy + o.dy * ux; }
};

Frame FrameOf(const Offset* pts, std::size_t m) {
    double mx = 0, my = 0;
    for (std::size_t j = 0; j < m; ++j) mx += pts[j].dx, my += pts[j].dy;
    Frame f;
    if (m < 2) return f;
    mx /= static_cast<double>(m), my /= static_cast<double>(m);
    double cxx = 0, cxy = 0, cyy = 0;
    for (std::size_t j = 0; j < m; ++j) {
        const double ex = pts[j].dx - mx, ey = pts[j].dy - my;
        cxx += ex * ex, cxy += ex * ey, cyy += ey * ey;
    }
    const double half = (cxx + cyy) / 2, root = std::sqrt((cxx - cyy) * (cxx - cyy) / 4 + cxy * cxy);
    const double l1 = half + root, l2 = std::max(0.0, half - root);
    const double angle = 0.5 * std::atan2(2 * cxy, cxx - cyy);
    f.ux = std::cos(angle), f.uy = std::sin(angle);
    f.line = !(l1 > 0) || std::sqrt(l2 / l1) < kLineRatio;
    return f;
}

// A ground through some neighbours, with the point at the origin: along a line a straight or
// curved profile in t, over an area a plane in t and s, or that plane curved along t (lines
// across a shelf edge see its bend along them).
enum class Shape { Straight, Curved, Plane, Surface };

constexpr int kMostTerms = 4;
using Matrix = std::array<std::array<double, kMostTerms>, kMostTerms>;
using Terms = std::array<double, kMostTerms>;

// The terms after the first two (1 and t) of a shape at (t, s).
inline void MoreTerms(Shape shape, double t, double s, double& third, double& fourth) {
    third = shape == Shape::Curved ? t * t : shape == Shape::Straight ? 0 : s;
    fourth = shape == Shape::Surface ? t * t : 0;
}

struct Ground {
    bool valid = false;
    Shape shape = Shape::Straight;
    Frame frame;
    Terms beta{};
    double uncertainty = 0;  // variance of the ground at the point, in noise variances
    double scatter = 0;      // root mean square of the neighbours about it (per degree of freedom)
    std::array<char, kNearest> used{};  // the neighbours it was fitted through
    double At(const Offset& o) const {
        const double t = frame.t(o);
        double third, fourth;
        MoreTerms(shape, t, frame.s(o), third, fourth);
        return beta[0] + beta[1] * t + beta[2] * third + beta[3] * fourth;
    }
};

// The neighbours of one fit in its ground's terms, worked out once per fit.
struct Design {
    std::size_t m = 0;
    std::array<double, kNearest> t, third, fourth, depth;  // only the first m are set
    void Set(const Ground& g, const Offset* pts, std::size_t count) {
        m = count;
        for (std::size_t j = 0; j < m; ++j) {
            t[j] = g.frame.t(pts[j]);
            MoreTerms(g.shape, t[j], g.frame.s(pts[j]), third[j], fourth[j]);
            depth[j] = pts[j].depth;
        }
    }
    double At(const Ground& g, std::size_t j) const {
        return g.beta[0] + g.beta[1] * t[j] + g.beta[2] * third[j] + g.beta[3] * fourth[j];
    }
};

// Least squares through the neighbours in use; false when they do not fix the terms.
template <int P>
bool SolveP(const Design& d, const std::array<char, kNearest>& use, Matrix& inverse, Terms& beta) {
    double a[P][2 * P] = {};
    double b[P] = {};
    for (std::size_t j = 0; j < d.m; ++j) {
        if (!use[j]) continue;
        const double x[kMostTerms] = {1.0, d.t[j], d.third[j], d.fourth[j]};
        for (int r = 0; r < P; ++r) {
            for (int c = 0; c < P; ++c) a[r][c] += x[r] * x[c];
            b[r] += x[r] * d.depth[j];
        }
    }
    double largest = 0;
    for (int r = 0; r < P; ++r) {
        largest = std::max(largest, a[r][r]);
        for (int c = 0; c < P; ++c) a[r][P + c] = r == c ? 1 : 0;
    }
    // Gauss-Jordan with the largest pivot; a pivot lost in rounding means a degenerate layout.
    for (int c = 0; c < P; ++c) {
        int pivot = c;
        for (int r = c + 1; r < P; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        if (!(std::fabs(a[pivot][c]) > 1e-9 * largest)) return false;
        if (pivot != c)
            for (int k = 0; k < 2 * P; ++k) std::swap(a[c][k], a[pivot][k]);
        const double inv = 1 / a[c][c];
        for (int k = 0; k < 2 * P; ++k) a[c][k] *= inv;
        for (int r = 0; r < P; ++r) {
            if (r == c || a[r][c] == 0) continue;
            const double f = a[r][c];
            for (int k = 0; k < 2 * P; ++k) a[r][k] -= f * a[c][k];
        }
    }
    inverse = {};
    beta = {};
    for (int r = 0; r < P; ++r)
        for (int c = 0; c < P; ++c) {
            inverse[r][c] = a[r][P + c];
            beta[r] += a[r][P + c] * b[c];
        }
    return true;
}

// The fit through every neighbour of a point, kept from the noise pass for its first judging,
// which fits the same neighbours in the same frame.
struct FullFit {
    bool have = false, ok = false;
    Matrix inverse{};
    Terms beta{};
    // How it carries its own neighbours, where the noise pass measured that: the judging needs
    // only its own noise against the worst of them.
    bool measured = false;
    double worst = 0, rss = 0;
};

// Fits the ground and leaves out, one at a time, the neighbour that it carries worst while that
// one lies beyond kTrim noises: a second spike must not bend the ground towards the first. With
// noise <= 0 the noise is first taken from the neighbours that fit best, but never below
// `floor`, and the fit through all of them goes to `full`; with noise > 0 a `full` that has one
// stands for that fit. The ground is valid when it carries all the neighbours it keeps.
template <int P>
Ground FitGroundP(Shape shape, const Frame& frame, const Offset* pts, std::size_t m, double noise, double floor,
                  FullFit* full) {
    Ground g;
    g.shape = shape;
    g.frame = frame;
    constexpr std::size_t p = P;
    if (noise > 0 && full && full->have && full->measured && m >= p + 1 && full->ok && !(full->worst > kTrim * noise)) {
        g.beta = full->beta;
        g.valid = true;
        std::fill_n(g.used.begin(), m, 1);
        g.uncertainty = full->inverse[0][0];
        g.scatter = m > p ? std::sqrt(full->rss / static_cast<double>(m - p)) : 0;
        return g;
    }
    Design d;
    d.Set(g, pts, m);
    std::array<char, kNearest> use{};
    std::fill_n(use.begin(), m, 1);
    std::size_t used = m, leftOut = 0;
    Matrix inv{};
    // The same neighbours give the same fit: the fits through all of them and through the best
    // of them are often asked for again.
    struct Solved {
        std::array<char, kNearest> use;
        bool ok;
        Matrix inverse;
        Terms beta;
    };
    std::array<Solved, 4> solved;
    std::size_t solvedCount = 0;
    if (noise > 0 && full && full->have) solved[solvedCount++] = {use, full->ok, full->inverse, full->beta};
    auto solve = [&] {
        for (std::size_t k = 0; k < solvedCount; ++k)
            if (solved[k].use == use) {
                if (solved[k].ok) inv = solved[k].inverse, g.beta = solved[k].beta;
                return solved[k].ok;
            }
        const bool ok = SolveP<P>(d, use, inv, g.beta);
        solved[solvedCount < solved.size() ? solvedCount++ : solved.size() - 1] = {use, ok, inv, g.beta};
        return ok;
    };
    const bool measureFull = noise <= 0 && full;
    if (noise <= 0) {
        // The noise is not known yet: fit the three quarters that fit best (a few rounds from all),
        // take the noise from them and let back in whatever lies within kTrim of it.
        const std::size_t keep = std::max(p + 2, (m * 3 + 3) / 4);
        if (m < keep) return Ground{};
        for (int step = 0; step < 3; ++step) {
            const bool ok = solve();
            if (step == 0 && full) *full = {true, ok, inv, g.beta};
            if (!ok) return Ground{};
            std::array<std::pair<double, std::size_t>, kNearest> fits;
            for (std::size_t j = 0; j < m; ++j) fits[j] = {std::fabs(d.depth[j] - d.At(g, j)), j};
            // Insertion sort: a dozen at most, ordered as pairs (ties by index).
            for (std::size_t a = 1; a < m; ++a) {
                const auto f = fits[a];
                std::size_t b = a;
                for (; b > 0 && (f.first < fits[b - 1].first || (f.first == fits[b - 1].first && f.second < fits[b - 1].second)); --b)
                    fits[b] = fits[b - 1];
                fits[b] = f;
            }
            std::array<char, kNearest> best{};
            for (std::size_t k = 0; k < keep; ++k) best[fits[k].second] = 1;
            if (best == use) break;  // the same neighbours again: the fit stands
            use = best;
            if (step == 2 && !solve()) return Ground{};
        }
        std::array<double, kNearest> sizes;
        std::size_t n = 0;
        for (std::size_t j = 0; j < m; ++j)
            if (use[j]) sizes[n++] = std::fabs(d.depth[j] - d.At(g, j));
        noise = std::max(floor, 1.4826 * median(sizes.data(), n));
        used = 0;
        for (std::size_t j = 0; j < m; ++j) {
            use[j] = std::fabs(d.depth[j] - d.At(g, j)) <= kTrim * noise;
            used += use[j];
        }
        leftOut = m - used;
    }
    for (;;) {
        if (used < p + 1 || !solve()) return Ground{};
        double worst = -1, rss = 0;
        std::size_t worstAt = 0;
        for (std::size_t j = 0; j < m; ++j) {
            if (!use[j]) continue;
            const double x[kMostTerms] = {1.0, d.t[j], d.third[j], d.fourth[j]};
            double h = 0;
            for (std::size_t r = 0; r < p; ++r)
                for (std::size_t c = 0; c < p; ++c) h += x[r] * inv[r][c] * x[c];
            const double e = d.depth[j] - d.At(g, j);
            rss += e * e;
            const double z = std::fabs(e) / std::sqrt(std::max(1 - h, 1e-6));
            if (z > worst) worst = z, worstAt = j;
        }
        if (measureFull && used == m) full->measured = true, full->worst = worst, full->rss = rss;
        if (worst > kTrim * noise) {
            if (used < p + 3 || leftOut >= m / 3) return Ground{};
            use[worstAt] = 0;
            --used;
            ++leftOut;
            continue;
        }
        g.valid = true;
        g.used = use;
        g.uncertainty = inv[0][0];
        g.scatter = used > p ? std::sqrt(rss / static_cast<double>(used - p)) : 0;
        return g;
    }
}

Ground FitGround(Shape shape, const Frame& frame, const Offset* pts, std::size_t m, double noise, double floor,
                 FullFit* full = nullptr) {
    switch (shape) {
        case Shape::Straight: return FitGroundP<2>(shape, frame, pts, m, noise, floor, full);
        case Shape::Surface: return FitGroundP<4>(shape, frame, pts, m, noise, floor, full);
        default: return FitGroundP<3>(shape, frame, pts, m, noise, floor, full);
    }
}

// Points in a grid of square buckets, for their nearest neighbours within the radius.
class Grid {
public:
    // Its storage is kept from one build to the next.
    void Build(const std::vector<double>& x, const std::vector<double>& y, double radius, std::size_t k) {
        x_ = &x, y_ = &y, radius_ = radius;
        foundD_.resize(k);
        foundJ_.resize(k);
        const auto [x0, x1] = std::minmax_element(x.begin(), x.end());
        const auto [y0, y1] = std::minmax_element(y.begin(), y.end());
        x0_ = *x0, y0_ = *y0;
        size_ = radius / 32;
        // At most about four million buckets, whatever the region's extent.
        size_ = std::max({size_, (*x1 - x0_) / 2048, (*y1 - y0_) / 2048});
        nx_ = static_cast<long long>((*x1 - x0_) / size_) + 1;
        ny_ = static_cast<long long>((*y1 - y0_) / size_) + 1;
        start_.assign(static_cast<std::size_t>(nx_ * ny_ + 1), 0);
        for (std::size_t i = 0; i < x.size(); ++i) ++start_[Bucket(i) + 1];
        for (std::size_t b = 1; b < start_.size(); ++b) start_[b] += start_[b - 1];
        items_.resize(x.size());
        fill_.assign(start_.begin(), start_.end() - 1);
        for (std::size_t i = 0; i < x.size(); ++i) items_[static_cast<std::size_t>(fill_[Bucket(i)]++)] = static_cast<int>(i);
        itemX_.resize(x.size());
        itemY_.resize(x.size());
        for (std::size_t n = 0; n < items_.size(); ++n) {
            itemX_[n] = x[static_cast<std::size_t>(items_[n])];
            itemY_[n] = y[static_cast<std::size_t>(items_[n])];
        }
    }

    // The nearest `k` points to i that `usable` accepts, within the radius, nearest first (ties by
    // index), into out[0..]; returns how many. Only the k best seen so far are kept, so that a
    // crowded neighbourhood costs no sorting.
    template <typename Usable>
    std::size_t Nearest(int i, std::size_t k, Usable usable, int* out) {
        std::size_t found = 0;
        const std::size_t si = static_cast<std::size_t>(i);
        const std::vector<double>& x = *x_;
        const std::vector<double>& y = *y_;
        const long long bx = Col(x[si]), by = Row(y[si]);
        const double r2 = radius_ * radius_;
        const long long rings = static_cast<long long>(std::ceil(radius_ / size_));
        // A bucket row's stretch is one run of items_: each ring is its top and bottom stretches
        // and the single buckets at its two sides.
        auto scan = [&](long long cy, long long cx0, long long cx1) {
            if (cy < 0 || cy >= ny_) return;
            cx0 = std::max(cx0, 0LL), cx1 = std::min(cx1, nx_ - 1);
            if (cx0 > cx1) return;
            const int end = start_[static_cast<std::size_t>(cy * nx_ + cx1 + 1)];
            for (int n = start_[static_cast<std::size_t>(cy * nx_ + cx0)]; n < end; ++n) {
                const std::size_t sn = static_cast<std::size_t>(n);
                const int j = items_[sn];
                if (j == i) continue;
                const double ex = itemX_[sn] - x[si];
                const double ey = itemY_[sn] - y[si];
                const double d2 = ex * ex + ey * ey;
                if (d2 > r2) continue;
                auto before = [&](std::size_t at) { return d2 < foundD_[at] || (d2 == foundD_[at] && j < foundJ_[at]); };
                if (found == k && !before(k - 1)) continue;
                if (!usable(j)) continue;
                std::size_t at = found == k ? k - 1 : found++;
                for (; at > 0 && before(at - 1); --at) foundD_[at] = foundD_[at - 1], foundJ_[at] = foundJ_[at - 1];
                foundD_[at] = d2, foundJ_[at] = j;
            }
        };
        for (long long ring = 0; ring <= rings; ++ring) {
            scan(by - ring, bx - ring, bx + ring);
            if (ring > 0) {
                scan(by + ring, bx - ring, bx + ring);
                for (long long cy = by - ring + 1; cy < by + ring; ++cy) {
                    if (bx - ring >= 0) scan(cy, bx - ring, bx - ring);
                    if (bx + ring < nx_) scan(cy, bx + ring, bx + ring);
                }
            }
            // Every point not yet seen lies beyond ring * size.
            const double reach = static_cast<double>(ring) * size_;
            if (found == k && foundD_[k - 1] <= reach * reach) break;
        }
        std::copy_n(foundJ_.begin(), found, out);
        return found;
    }

private:
    long long Col(double v) const { return std::clamp(static_cast<long long>((v - x0_) / size_), 0LL, nx_ - 1); }
    long long Row(double v) const { return std::clamp(static_cast<long long>((v - y0_) / size_), 0LL, ny_ - 1); }
    std::size_t Bucket(std::size_t i) const { return static_cast<std::size_t>(Row((*y_)[i]) * nx_ + Col((*x_)[i])); }

    const std::vector<double>* x_ = nullptr;
    const std::vector<double>* y_ = nullptr;
    double radius_ = 1, x0_ = 0, y0_ = 0, size_ = 1;
    long long nx_ = 1, ny_ = 1;
    std::vector<int> start_, items_, fill_;
    std::vector<double> itemX_, itemY_;  // the items' places, in bucket order
    std::vector<double> foundD_;
    std::vector<int> foundJ_;  // the nearest so far, nearest first
};

struct Settings {
    double margin;        // noises by which it must lie beyond a neighbour to stand out from it
    double factor;        // least deviation in noises
    std::size_t perSide;  // neighbours needed on each side, where both have some
    double standOut;      // percent of the neighbours it must stand out from
    bool sounder;         // the noise is a sounder's at a known depth
    std::size_t shallowGroup;  // shallower cells standing out together from this many stay
    bool narrows;              // the noise narrows once false echoes beside a cell have gone
    double side = 0;           // of the cells' squares in equal-area metres; 0: unknown
    double squeeze = 1;        // the cosine of the points' latitude

    // Metres apart on the ground as metres apart on the plane the cells are squares of, where
    // their side is known. A square of the equal-area plane is narrower east-west on the ground
    // and taller north-south (at 57 degrees a deep-sea cell is 10 m by 35 m).
    std::pair<double, double> OnPlane(double dx, double dy) const {
        return side > 0 ? std::pair{dx / squeeze, dy * squeeze} : std::pair{dx, dy};
    }
};

// Whether cells `dx`, `dy` metres apart on the ground are adjacent, the nearer ones lying within
// `reach`: within it, or their squares touching. A cell beside another to the north may lie
// further away than any reach along a row.
bool Adjacent(double dx, double dy, double reach, const Settings& s) {
    if (std::hypot(dx, dy) <= reach) return true;
    if (!(s.side > 0)) return false;
    const auto [px, py] = s.OnPlane(dx, dy);
    const double touch = kTouching * s.side;
    return std::fabs(px) <= touch && std::fabs(py) <= touch;
}

// Whether a cell `off` from its ground could be the top of a wreck or pinnacle small enough to
// show in a pass's one or two cells: such a thing does not rise through half the water.
bool SmallShoal(double own, double off) { return off < 0 && -off < kMostRise * (own - off); }

// Whether a candidate at depth `own`, `off` from its ground, standing out with `group` cells
// (itself among them) that hold `pings`, where a pass lays `passCount` in a cell, is ground: a
// group of kGroundGroup either way, a small shoal's shallower group where pairs stay or where it
// holds the pings of a group of that many.
bool GroundGroup(std::size_t group, double pings, double passCount, double own, double off, const Settings& s) {
    const bool shallowGround =
        group >= s.shallowGroup || (group >= 2 && pings >= static_cast<double>(kGroundGroup) * std::max(passCount, 1.0));
    return group >= kGroundGroup || (off < 0 && shallowGround && SmallShoal(own, off));
}

// The ground's slope at the point, metres a metre.
double Slope(const Ground& g) {
    switch (g.shape) {
        case Shape::Plane:
        case Shape::Surface: return std::hypot(g.beta[1], g.beta[2]);
        default: return std::fabs(g.beta[1]);
    }
}

struct Verdict {
    bool judged = false;
    bool spike = false;
    double deviation = 0;  // from the ground that carries it best
    bool feature = false;  // it stands out with the cells beside it: a shoal, a wreck, a hole
    double offset = 0;     // of a spike: its depth less the ground's
    std::size_t group = 1;  // of a spike: the adjacent cells standing out with it, and itself
    double pings = 0;       // of a spike: the pings of its group
    // Of a deeper spike: it lies below the deeper quarter of its neighbours as they stand.
    bool belowAll = false;
    // Of a shallower spike: the neighbours (by their place in `near`) adjacent to it, shallower
    // than its ground and not in its group, that nothing parts from it.
    std::array<char, kNearest> beside{};
};

// Judges the point at the origin of `near` (nearest first) with depth `own` and `ownCount` pings
// where a pass lays `passCount` in a cell, noise `noise`, the
// sounder's own noise there `plain`, and `across` metres (a cell's width and a fix's error) that a
// ground's slope turns into depth.
// `known` and `full`, where given, are the frame of `near` and its fit through all of them.
Verdict Judge(double own, double ownCount, double passCount, const Offset* near, std::size_t m, double noise, double plain, double across, const Settings& s,
              const Frame* known, FullFit* full) {
    Verdict v;
    if (m < kLeastPoints) return v;
    const Frame frame = known ? *known : FrameOf(near, m);
    std::size_t before = 0, after = 0;
    for (std::size_t j = 0; j < m; ++j) {
        const double t = frame.t(near[j]);
        before += t < 0;
        after += t > 0;
    }
    // Too few on one side to describe it (the line turned or ended just beyond): judged as the
    // end of a line, from the other side.
    const std::size_t fewer = std::min(before, after) < s.perSide ? 0 : std::min(before, after);

    // A ground carries the point when it lies within its multiple of the noise of it, the ground
    // through both sides widened by how unsure it is there.
    std::array<Ground, 5> grounds;
    std::size_t fitted = 0;
    const Ground* best = nullptr;
    // A cell deeper than the ground is no danger to a boat and no shoal: it is measured in the
    // sounder's noise (with the share of the ground's slope), not in the scatter that shallower
    // cells kept nearby as possible shoals (a fish school, echoes above the bottom) add to its
    // neighbourhood's.
    auto deeperNoise = [&](const Ground& g) { return std::min(noise, std::hypot(plain, Slope(g) * across)); };
    auto carries = [&](const Ground& g, bool mayCarry = true) {
        grounds[fitted++] = g;
        if (!g.valid) return false;
        v.judged = true;
        const double deviation = std::fabs(own - g.beta[0]);
        // Between two sides a continuation from one carries a feature's cell from the side it
        // belongs to; widened by its own uncertainty it would carry a spike as well. Where the
        // noise is only the scatter seen (no known scale) it stays widened.
        const bool between = s.sounder && fitted > 1 && fewer > 0;
        const double allowed = s.sounder && own > g.beta[0] ? deeperNoise(g) : noise;
        if (mayCarry && deviation <= s.factor * allowed * (between ? 1.0 : std::sqrt(1 + g.uncertainty))) return true;
        if (!best || deviation < v.deviation) best = &grounds[fitted - 1], v.deviation = deviation;
        return false;
    };
    bool bent = false;  // the ground through both sides bends towards a deeper point
    if (fewer > 0) {
        const Ground through = FitGround(frame.line ? Shape::Curved : Shape::Surface, frame, near, m, noise, 0, full);
        // A ground that left out the nearest cell before or after the point, where that cell lies
        // shallower than it, has lost what held it there: its curve bends freely towards a deeper
        // point (a second echo between a flat side and a slope). It neither carries that point
        // nor is the ground it is measured from.
        if (through.valid && s.sounder && own > through.beta[0]) {
            std::array<bool, 2> seen{};
            for (std::size_t j = 0; j < m; ++j) {
                const double t = frame.t(near[j]);
                if (t == 0 || seen[t > 0]) continue;
                seen[t > 0] = true;
                bent = bent || (!through.used[j] && near[j].depth < through.At(near[j]));
            }
        }
        if (!bent && carries(through)) return v;
        if (bent) grounds[fitted++] = through, v.judged = true;
    }
    // Each side alone, continued to the point: a bend, an edge or a floor is carried from the side
    // it belongs to.
    std::array<std::pair<double, double>, 4> directions{
        {{frame.ux, frame.uy}, {-frame.ux, -frame.uy}, {-frame.uy, frame.ux}, {frame.uy, -frame.ux}}};
    std::array<Offset, std::max(kSidePoints, kHalfPoints)> side;
    const std::size_t sideMost = frame.line ? kSidePoints : kHalfPoints;
    std::array<Ground, 4> sides;
    // Over an area a neighbour that stands out from the ground through both sides with the point,
    // on its side, is no ground to continue to it: a half-plane bends to the one cell of it that
    // lies apart from the others, and a second false echo would carry the first. (Along a line a
    // gully's wall continues to its floor that way.)
    const Ground& through0 = grounds[0];
    const double own0 = !frame.line && fewer > 0 && through0.valid ? own - through0.beta[0] : 0;
    auto withIt = [&](std::size_t j) {
        if (own0 == 0) return false;
        const double theirs = near[j].depth - through0.At(near[j]);
        return theirs * own0 > 0 && std::fabs(theirs) > kTrim * noise;
    };
    for (std::size_t d = 0; d < (frame.line ? 2u : 4u); ++d) {
        const auto [dx, dy] = directions[d];
        std::size_t k = 0;
        for (std::size_t j = 0; j < m && k < sideMost; ++j)
            if (near[j].dx * dx + near[j].dy * dy > 0 && !withIt(j)) side[k++] = near[j];
        if (k < 3) continue;
        const Frame sideFrame = FrameOf(side.data(), k);
        sides[d] = FitGround(sideFrame.line ? Shape::Straight : Shape::Plane, sideFrame, side.data(), k, noise, 0);
    }
    // Along a line a true sounding between two sides lies between their continuations or near
    // one of them; beyond both, well clear of the nearer, a steep side's continuation past a bend
    // would carry a spike on the side it overshoots to.
    const double beforeOff = own - sides[0].beta[0], afterOff = own - sides[1].beta[0];
    // Over an area (a line with a cell or two of another beside it) the same holds where the
    // sides across lie beyond it too: a half-plane across a line holds one half of it, whose
    // continuation runs down a slope like the side it came from.
    bool beyondBoth = s.sounder && fewer > 0 && sides[0].valid && sides[1].valid && beforeOff * afterOff > 0 &&
                      std::min(std::fabs(beforeOff), std::fabs(afterOff)) > kBeyondBoth * noise;
    for (std::size_t d = 2; d < (frame.line ? 2u : 4u) && beyondBoth; ++d) {
        const double across = own - sides[d].beta[0];
        beyondBoth = !sides[d].valid || (across * beforeOff > 0 && std::fabs(across) > kBeyondBoth * noise);
    }
    // At the end of a line its own last two cells lead to it. Where they rise towards it, a cell
    // deeper than every neighbour is carried by no continuation of the ground around it (a
    // half-plane through another line, or the line's deeper cells further back): the bottom
    // would have to turn and fall below all of it within one cell. Deeper than every neighbour by
    // the sounder's noise: the slope across a cell shows in the cells' own depths (a fish school
    // before the last cell tilts the ground steeply), and is no allowance between them. Its offset,
    // from a continuation up that rise, is mostly the line's: lying below the deeper quarter of its
    // neighbours (belowAll) then needs no share of it.
    bool risingEnd = false;
    if (fewer == 0 && s.sounder && m >= 2) {
        const Offset& last = near[0];
        const Offset& before = near[1];
        const double r0 = std::hypot(last.dx, last.dy), r1 = std::hypot(before.dx, before.dy);
        const bool inLine = r0 > 0 && r1 > r0 && (last.dx * before.dx + last.dy * before.dy) / (r0 * r1) > std::cos(kInLine);
        double deepest = near[0].depth;
        for (std::size_t j = 1; j < m; ++j) deepest = std::max(deepest, near[j].depth);
        risingEnd = inLine && last.depth < before.depth && own - deepest > s.margin * plain;
    }
    for (std::size_t d = 0; d < (frame.line ? 2u : 4u); ++d)
        if (sides[d].valid && carries(sides[d], !beyondBoth && !risingEnd)) return v;
    if (!best) return v;
    // It must lie beyond most of its neighbours, each measured from the same ground: the one
    // through both sides where there is one, a side's continuation being no ground for the other.
    if (fewer > 0 && grounds[0].valid && !bent) best = &grounds[0];
    const double off = own - best->beta[0];
    // Along a line a spike lies beyond its nearest neighbours before and after it; where one of
    // them lies further out, the point is on the way down a gully's side or up a ridge's.
    if (frame.line && fewer > 0) {
        bool seenBefore = false, seenAfter = false;
        for (std::size_t j = 0; j < m && !(seenBefore && seenAfter); ++j) {
            const double t = frame.t(near[j]);
            if (t < 0 ? seenBefore : seenAfter) continue;
            (t < 0 ? seenBefore : seenAfter) = true;
            if ((off > 0 ? near[j].depth - own : own - near[j].depth) > s.margin * noise) return v;
        }
    }
    const Offset& third = near[std::min<std::size_t>(2, m - 1)];
    const double reach = kAdjacent * std::hypot(third.dx, third.dy);
    // At the end of a line the ground is a continuation from one side, which may run down or up
    // that side's slope: a spike there lies beyond every neighbour as they stand. A deeper one,
    // beyond all but one adjacent cell that lies as deep beyond that ground: a second echo in a
    // line's last two cells (or its first two) is no hole, and deeper water than there is must
    // not stay on the chart for want of a third cell. Beyond them by the sounder's noise, as it
    // stands out everywhere, not by the scatter that raised cells around add.
    const double standOutNoise = s.sounder && off > 0 ? deeperNoise(*best) : noise;
    if (fewer == 0) {
        bool partner = false;
        const double apart = risingEnd ? plain : standOutNoise;
        for (std::size_t j = 0; j < m; ++j) {
            if ((off > 0 ? near[j].depth - own : own - near[j].depth) < -s.margin * apart) continue;
            if (off > 0 && s.sounder && !partner && Adjacent(near[j].dx, near[j].dy, reach, s) &&
                near[j].depth - best->At(near[j]) > s.margin * noise) {
                partner = true;
                continue;
            }
            return v;
        }
    }
    std::size_t beyond = 0;
    for (std::size_t j = 0; j < m; ++j) {
        const double theirs = near[j].depth - best->At(near[j]);
        if ((off > 0 ? off - theirs : theirs - off) > s.margin * standOutNoise) ++beyond;
    }
    v.spike = static_cast<double>(beyond) * 100.0 >= s.standOut * static_cast<double>(m);
    if (!v.spike) return v;
    // The cells adjacent to it that stand out with it, on its side: a shoal, a wreck or a hole
    // shows as such a group, a false echo as one ping or two. Groups of kGroundGroup are ground
    // either way; a shallower pair could be a small wreck crossed at speed.
    // They stand out from the ground, or, with no ground through both sides, from the level of
    // the surroundings beyond them (a ground continued from one side may run up a shoal's flank).
    std::array<double, kNearest> beyondReach;
    std::size_t outside = 0;
    for (std::size_t j = 0; j < m; ++j)
        if (!Adjacent(near[j].dx, near[j].dy, reach, s)) beyondReach[outside++] = near[j].depth;
    const bool through = fewer > 0 && grounds[0].valid;
    const double beyondMedian = outside ? median(beyondReach.data(), outside) : 0;
    const double level = outside && !through ? beyondMedian : best->beta[0];
    // Between shoals, where cells are as wide as the gaps (deep-sea cells over a field of them),
    // the bottom between two shows as one cell deeper than the raised cells either side of it:
    // at the level of the ground beyond them it is that ground, not a hole; nor is such a cell
    // beside a candidate deeper than that ground part of a hole with it.
    auto groundBetween = [&](double depth, double ground) {
        return off > 0 && s.sounder && outside >= kLeastPoints && std::fabs(depth - beyondMedian) <= kTogether * plain &&
               ground < beyondMedian - kTogether * plain;
    };
    if (fewer > 0 && groundBetween(own, best->beta[0])) {
        v.spike = false;
        return v;
    }

    // A ground through a compact shoal's own cells tilts towards them, so that some of them stand
    // out from it no more than the slope: the shallower cells that agree with it, well clear of
    // its ground, are the same shoal. Counted apart: on a slope the cell up it and a false echo's
    // partner would make three.
    std::size_t group = 1, agreeing = 1;
    const double b = std::fabs(off);
    std::array<char, kNearest> member{};
    // Where pairs may go, a shallower cell is the same shoal as the candidate only where no cell
    // lies between them at the level of the ground: a pass that saw the bottom there parts them (a
    // false echo beside a shoal is no part of it). Between: on the way from one to the other,
    // within a third of its length of it (cells beside both, as in a grid's square, are not).
    // Measured on the plane the cells are squares of, where the side is known: on the ground a
    // square's corner cell, beside both, would lie within a third of a stretched diagonal.
    auto parted = [&](std::size_t j) {
        if (off > 0 || s.shallowGroup < kGroundGroup) return false;
        const auto [jx, jy] = s.OnPlane(near[j].dx, near[j].dy);
        const double length2 = jx * jx + jy * jy;
        for (std::size_t k = 0; k < m; ++k) {
            const auto [kx, ky] = s.OnPlane(near[k].dx, near[k].dy);
            const double along = kx * jx + ky * jy;
            const double across = kx * jy - ky * jx;
            if (k == j || along <= 0 || along >= length2 || 9 * across * across >= length2 * length2) continue;
            if (std::fabs(near[k].depth - best->At(near[k])) <= kTogether * plain &&
                (through || std::fabs(near[k].depth - level) <= kTogether * plain))
                return true;
        }
        return false;
    };
    // Shoals among the neighbours tilt a ground through both sides up towards them, so that the
    // bottom beside a deeper candidate stands out below it. Where the candidate lies below the
    // deeper quarter of its neighbours as they stand (which shoals among them do not raise) by
    // half its offset or more, the tilt is not what makes it deep: a hole's cells lie below the
    // level of the neighbours as well. So it is where it lies below that quarter by the sounder's
    // noise and at most one neighbour lies as deep as it (a second echo, or a pair of them): among
    // shoals most of its offset may be the tilt.
    double around = 0;
    bool alone = false;
    if (off > 0) {
        std::array<double, kNearest> depths;
        for (std::size_t j = 0; j < m; ++j) depths[j] = near[j].depth;
        around = median(depths.data(), m);
        std::sort(depths.begin(), depths.begin() + static_cast<std::ptrdiff_t>(m));
        const double quarter = 0.75 * static_cast<double>(m - 1);
        const std::size_t q = static_cast<std::size_t>(quarter);
        const double deeper = q + 1 < m ? depths[q] + (quarter - static_cast<double>(q)) * (depths[q + 1] - depths[q]) : depths[q];
        std::size_t asDeep = 0;
        for (std::size_t j = 0; j < m; ++j) asDeep += own - near[j].depth <= kTogether * plain;
        alone = s.sounder && asDeep <= 1;
        v.belowAll = own - deeper > std::max(kTogether * plain, risingEnd || alone ? 0.0 : off / 2);
    }
    // A cell that lies no deeper than most of its neighbours as they stand is no deeper spike at
    // all: only a ground that shoals tilt puts it below.
    if (off > 0 && s.sounder && own <= around) {
        v.spike = false;
        return v;
    }
    for (std::size_t j = 0; j < m; ++j) {
        if (!Adjacent(near[j].dx, near[j].dy, reach, s) || parted(j) ||
            (own > beyondMedian + kTogether * plain && groundBetween(near[j].depth, best->At(near[j]))) ||
            (v.belowAll && near[j].depth - around <= kTogether * plain))
            continue;
        v.beside[j] = off < 0 && near[j].depth < best->beta[0];
        // From a flat level only where there is no ground through both sides: on a slope the cells
        // up it would stand out with a shallower spike from one.
        for (const double theirs : {near[j].depth - best->At(near[j]), through || off > 0 ? 0.0 : near[j].depth - level}) {
            const double a = std::fabs(theirs);
            if (theirs * off > 0 && a > kTogether * plain && a * kTogetherRatio >= b) {
                member[j] = 1;
                break;
            }
        }
        const double clear = near[j].depth - best->beta[0];
        if (off < 0 && clear < -kTogether * plain && 2 * clear <= off &&
            std::fabs(near[j].depth - own) <= std::min(kAgree * plain, -off / kAgreeShare))
            ++agreeing;
    }
    // At the end of a line, and below its neighbours as they stand with at most one as deep, a
    // deeper group is one piece with the candidate: where the line is sparse its adjacent cells
    // reach far back along it, and cells beyond one that does not stand out with it (a second echo
    // further back, the bottom past a shoal) make no hole with it.
    if (off > 0 && (fewer == 0 || (v.belowAll && alone))) {
        const double link = reach / 2;
        std::array<char, kNearest> joined{};
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t j = 0; j < m; ++j) {
                if (!member[j] || joined[j]) continue;
                bool linked = std::hypot(near[j].dx, near[j].dy) <= link;
                for (std::size_t k = 0; k < m && !linked; ++k)
                    linked = joined[k] && std::hypot(near[j].dx - near[k].dx, near[j].dy - near[k].dy) <= link;
                if (linked) joined[j] = 1, grew = true;
            }
        }
        member = joined;
    }
    // A shoal's pings may lie two or more to a cell (a slow pass, lines crossing it): a shallower
    // pair holding as many pings as a group of cells holds where a pass lays `passCount` in each
    // is that ground; a false pair adds two pings to the cells it falls in.
    double pings = ownCount;
    for (std::size_t j = 0; j < m; ++j) {
        group += member[j], pings += member[j] ? near[j].count : 0;
        if (member[j]) v.beside[j] = 0;
    }
    group = std::max(group, agreeing);
    if (GroundGroup(group, pings, passCount, own, off, s)) v.spike = false, v.feature = true;
    v.offset = off;
    v.group = group;
    v.pings = pings;
    return v;
}

}  // namespace

struct CleanupStore::Buffers {
    std::vector<std::size_t> order;
    std::vector<TXPoint> inOrder, ordered;
    std::vector<char> heldInOrder, freshInOrder, removed, noiseFound, candidate, dirty, feature, gone, carried, belowAll;
    std::vector<double> depth, sorted, x, y, sounder, scatter, plain, across, noise, deviation, keptScatter, keptSounder;
    std::vector<int> keptRound;
    std::vector<int> nearAt, measureAt;
    Grid grid;
    // The window judged and its points' copies.
    std::vector<std::size_t> sub;
    std::vector<TXPoint> subPoints;
    std::vector<char> subHeld, subFresh;
    std::vector<double> subDepth, subX, subY;
    double widest = 0;  // the reach of the widest neighbourhood of the last judging
};

CleanupStore::CleanupStore() : buffers_(std::make_unique<Buffers>()) {}
CleanupStore::~CleanupStore() = default;

namespace {

// The points that one judging works on, in the order of their codes: a region's, or those of a
// window of it around the points new since its last cleaning.
struct Problem {
    std::size_t count = 0;
    const TXPoint* points = nullptr;
    const char* held = nullptr;
    const char* fresh = nullptr;
    const std::vector<double>* depth = nullptr;
    const std::vector<double>* x = nullptr;
    const std::vector<double>* y = nullptr;
};

// A rectangle of the local plane; a side that lies beyond every point of the region has nothing
// beyond it.
struct Window {
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool openX0 = false, openX1 = false, openY0 = false, openY1 = false;
    // Whether the disk of radius d about (x, y) lies inside: no point outside lies within d.
    bool Holds(double x, double y, double d) const {
        return (openX0 || x - d >= x0) && (openX1 || x + d <= x1) && (openY0 || y - d >= y0) && (openY1 || y + d <= y1);
    }
};

struct Outcome {
    int removed = 0, judged = 0;
    bool within = true;  // every neighbourhood found lies inside the window
    double widest = 0;   // the reach of the widest neighbourhood found
};

// Judges the points in rounds and marks the removed in buf.removed (by the problem's order).
// With a window, `within` tells whether the result is the one the whole region gives.
Outcome JudgeAll(const Problem& problem, float radius, float minNeighbourCount, const Settings& settings, bool metres,
                 double rounding, int maxRemoved, CleanupStore::Buffers& buf, const Window* window) {
    Outcome out;
    const std::size_t count = problem.count;
    const TXPoint* points = problem.points;
    const char* held = problem.held;
    const char* fresh = problem.fresh;
    const std::vector<double>& depth = *problem.depth;
    const std::vector<double>& x = *problem.x;
    const std::vector<double>& y = *problem.y;

    // Each point's neighbours, nearest first. Found when first asked for, and kept only for the
    // points asked about: with `fresh` most points never are, and storage for all of them would
    // cost more than the judging.
    Grid& grid = buf.grid;
    grid.Build(x, y, radius, kNearestKept);
    struct Nearest {
        std::array<int, kNearestKept> j;
        std::size_t n = 0;
    };
    std::deque<Nearest> nearStore;  // a deque: a neighbourhood stays put while others are found
    auto& nearAt = buf.nearAt;
    nearAt.assign(count, -1);
    auto nearest = [&](std::size_t i) {
        if (nearAt[i] < 0) {
            nearAt[i] = static_cast<int>(nearStore.size());
            Nearest& f = nearStore.emplace_back();
            f.n = grid.Nearest(static_cast<int>(i), kNearestKept, [&](int j) { return points[j].Count >= minNeighbourCount; },
                               f.j.data());
        }
        const Nearest& f = nearStore[static_cast<std::size_t>(nearAt[i])];
        return std::span<const int>(f.j.data(), f.n);
    };

    auto& removed = buf.removed;
    removed.assign(count, 0);
    std::array<Offset, kNearest> near;
    std::array<std::size_t, kNearest> nearIndex{};  // each neighbour's point
    std::size_t nearSize = 0;
    // The noise of a place is taken before anything is removed: `all` gathers the removed too.
    auto gather = [&](std::size_t i, bool all = false) {
        nearSize = 0;
        for (int j : nearest(i)) {
            if (removed[static_cast<std::size_t>(j)] && !all) continue;
            nearIndex[nearSize] = static_cast<std::size_t>(j);
            near[nearSize++] = {x[static_cast<std::size_t>(j)] - x[i], y[static_cast<std::size_t>(j)] - y[i],
                                depth[static_cast<std::size_t>(j)], points[static_cast<std::size_t>(j)].Count};
            if (nearSize == kNearest) break;
        }
    };

    // The noise of a place: what a sounder gives at the depth of its neighbours (not its own: a
    // spike must not widen its own allowance) with the rounding added, or the typical scatter of
    // the neighbourhood about its own ground where that is larger. The frame and the fit through
    // all the neighbours serve the first judging again.
    auto& sounder = buf.sounder;
    auto& scatter = buf.scatter;
    auto& plain = buf.plain;
    auto& across = buf.across;
    sounder.assign(count, 0), scatter.assign(count, -1), plain.assign(count, 0), across.assign(count, 0);
    struct Measured {
        Frame frame;
        FullFit full;
    };
    std::deque<Measured> measures;  // only for the points measured, as their neighbourhoods
    auto& measureAt = buf.measureAt;
    measureAt.assign(count, -1);
    std::array<double, kNearest> depths;
    auto measure = [&](std::size_t i) {
        if (measureAt[i] >= 0) return;
        measureAt[i] = static_cast<int>(measures.size());
        Measured& mine = measures.emplace_back();
        gather(i, true);
        if (nearSize < kLeastPoints) return;
        for (std::size_t j = 0; j < nearSize; ++j) depths[j] = near[j].depth;
        sounder[i] = std::hypot(metres ? SounderSigma(median(depths.data(), nearSize)) : 0.0, rounding);
        const Frame f = FrameOf(near.data(), nearSize);
        mine.frame = f;
        const Ground g = FitGround(f.line ? Shape::Curved : Shape::Surface, f, near.data(), nearSize, 0, sounder[i], &mine.full);
        if (g.valid) scatter[i] = g.scatter;
        plain[i] = sounder[i];
        // On a slope a cell's soundings come from anywhere in it, not from its centre, and from
        // where the fix put the boat, a metre or so off: both add the slope times that distance.
        if (metres && g.valid) {
            across[i] = std::hypot(std::hypot(near[0].dx, near[0].dy) / std::sqrt(12.0), kFixError);
            sounder[i] = std::hypot(sounder[i], Slope(g) * across[i]);
        }
    };
    auto& noise = buf.noise;
    auto& noiseFound = buf.noiseFound;
    noise.assign(count, 0), noiseFound.assign(count, 0);
    std::array<double, kNearest + 1> around;
    auto findNoise = [&](std::size_t i) {
        if (noiseFound[i]) return;
        noiseFound[i] = 1;
        measure(i);
        if (sounder[i] <= 0) return;
        std::size_t k = 0;
        if (scatter[i] >= 0) around[k++] = scatter[i];
        std::size_t seen = 0;
        for (int j : nearest(i)) {
            if (seen++ == kNearest) break;
            measure(static_cast<std::size_t>(j));
            if (scatter[static_cast<std::size_t>(j)] >= 0) around[k++] = scatter[static_cast<std::size_t>(j)];
        }
        noise[i] = k == 0 ? sounder[i] : std::max(sounder[i], median(around.data(), k));
    };
    // Once spikes have gone, a neighbourhood that held one scatters about its ground without it,
    // and slopes as its ground does without it: the false echoes found must not widen the
    // allowance of those left beside them. Taken again in each later round, for the points judged
    // then; never wider than before.
    auto& keptScatter = buf.keptScatter;
    auto& keptSounder = buf.keptSounder;
    auto& keptRound = buf.keptRound;
    keptScatter.assign(count, -1), keptSounder.assign(count, 0), keptRound.assign(count, -1);
    auto scatterNow = [&](std::size_t j, int round) {
        measure(j);
        if (keptRound[j] == round) return keptScatter[j];
        keptRound[j] = round;
        keptScatter[j] = scatter[j];
        keptSounder[j] = sounder[j];
        std::size_t seen = 0;
        bool lost = false;
        for (int u : nearest(j)) {
            if (seen++ == kNearest) break;
            lost = lost || removed[static_cast<std::size_t>(u)];
        }
        if (!lost || scatter[j] < 0) return keptScatter[j];
        gather(j);
        if (nearSize < kLeastPoints) return keptScatter[j];
        const Frame f = FrameOf(near.data(), nearSize);
        const Ground g = FitGround(f.line ? Shape::Curved : Shape::Surface, f, near.data(), nearSize, 0, plain[j]);
        if (g.valid) keptScatter[j] = std::min(scatter[j], g.scatter);
        if (g.valid && metres) keptSounder[j] = std::min(sounder[j], std::hypot(plain[j], Slope(g) * across[j]));
        return keptScatter[j];
    };
    auto noiseNow = [&](std::size_t i, int round) {
        std::size_t k = 0;
        if (const double own = scatterNow(i, round); own >= 0) around[k++] = own;
        const double floor = keptSounder[i];
        std::size_t seen = 0;
        for (int j : nearest(i)) {
            if (removed[static_cast<std::size_t>(j)]) continue;
            if (seen++ == kNearest) break;
            if (const double theirs = scatterNow(static_cast<std::size_t>(j), round); theirs >= 0) around[k++] = theirs;
        }
        return k == 0 ? noise[i] : std::min(noise[i], std::max(floor, median(around.data(), k)));
    };

    // The median count of a point's nearest neighbours still standing.
    auto TypicalCount = [&](std::size_t i) {
        std::array<double, kNearest> counts{};
        std::size_t k = 0;
        for (int j : nearest(i)) {
            if (removed[static_cast<std::size_t>(j)]) continue;
            counts[k++] = points[static_cast<std::size_t>(j)].Count;
            if (k == kNearest) break;
        }
        return k ? median(counts.data(), k) : 1.0;
    };
    // The cells adjacent to a point: within kAdjacent times its third nearest standing neighbour's distance.
    auto AdjacentReach = [&](std::size_t i) {
        std::size_t seen = 0;
        double reach = 0;
        for (int j : nearest(i)) {
            const std::size_t u = static_cast<std::size_t>(j);
            if (removed[u]) continue;
            reach = kAdjacent * std::hypot(x[u] - x[i], y[u] - y[i]);
            if (++seen == 3) break;
        }
        return reach;
    };
    // What a pass laid in the cells about a point: `typical`, its TypicalCount, or, where more,
    // the median count of the cells adjacent to it (a boat drifting lays as many in each cell it
    // drifts through, a stopped boat more than in those it came from).
    auto PassCount = [&](std::size_t i, double typical) {
        const double reach = AdjacentReach(i);
        std::array<double, kNearest> counts{};
        std::size_t k = 0;
        for (int j : nearest(i)) {
            const std::size_t u = static_cast<std::size_t>(j);
            if (removed[u]) continue;
            if (k == kNearest) break;
            if (Adjacent(x[u] - x[i], y[u] - y[i], reach, settings)) counts[k++] = points[u].Count;
        }
        return std::max(typical, k ? median(counts.data(), k) : 0.0);
    };
    // A ground through both sides of a compact shoal tilts towards its cells, so that the
    // candidate's ground may carry a cell beside it that its own neighbours show standing out:
    // such a cell, judged by its own neighbours against the sounder's noise there (the scatter
    // of its place would reach beyond the candidate's neighbours), is the same shoal.
    auto Regroup = [&](std::size_t i, Verdict& v, double passCount) {
        const auto beside = v.beside;
        const auto index = nearIndex;
        const std::size_t size = nearSize;
        std::size_t group = v.group;
        double pings = v.pings;
        for (std::size_t k = 0; k < size; ++k) {
            if (!beside[k]) continue;
            const std::size_t j = index[k];
            measure(j);
            if (sounder[j] <= 0) continue;
            gather(j);
            const Verdict w = Judge(depth[j], points[j].Count, TypicalCount(j), near.data(), nearSize, sounder[j], plain[j],
                                    across[j], settings, nullptr, nullptr);
            if ((w.spike || w.feature) && w.offset < -kTogether * plain[j] && -w.offset * kTogetherRatio >= -v.offset)
                ++group, pings += points[j].Count;
        }
        if (group == v.group) return;
        v.group = group;
        if (GroundGroup(group, pings, passCount, depth[i], v.offset, settings)) v.spike = false, v.feature = true;
    };
    int removedCount = 0;
    auto& deviation = buf.deviation;
    auto& candidate = buf.candidate;
    auto& dirty = buf.dirty;
    auto& feature = buf.feature;
    auto& belowAll = buf.belowAll;
    deviation.assign(count, 0.0), candidate.assign(count, 0), dirty.assign(count, fresh ? 0 : 1), feature.assign(count, 0);
    belowAll.assign(count, 0);
    // Given the points new or changed since the last cleaning, only they, the points whose
    // neighbourhood holds one and those whose noise their neighbours' grounds give can judge
    // otherwise than they did then. Neighbourhoods are near mutual: a point's neighbours are the
    // points whose neighbourhood holds it. Until a point is removed, a judging reaches no further
    // than the kNearest that describe a ground; the neighbours kept beyond them only stand in for
    // the removed.
    if (fresh) {
        std::vector<std::size_t> reach;
        for (std::size_t i = 0; i < count; ++i)
            if (fresh[i]) dirty[i] = 1, reach.push_back(i);
        for (int hop = 0; hop < 2; ++hop) {
            std::vector<std::size_t> next;
            for (std::size_t i : reach)
                for (const std::span<const int> all = nearest(i); int j : all.first(std::min(all.size(), kNearest)))
                    if (!dirty[static_cast<std::size_t>(j)]) dirty[static_cast<std::size_t>(j)] = 1, next.push_back(static_cast<std::size_t>(j));
            reach.swap(next);
        }
    }
    for (int round = 0; round < kMaxRounds && removedCount < maxRemoved; ++round) {
        int judgedThisRound = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (removed[i] || !dirty[i]) continue;
            dirty[i] = 0;
            candidate[i] = 0;
            feature[i] = 0;
            if (held && held[i] && held[i] != kHeldBeside) continue;
            findNoise(i);
            if (noise[i] <= 0) continue;
            const double narrower = round > 0 && settings.narrows ? noiseNow(i, round) : noise[i];
            gather(i);
            Measured& own = measures[static_cast<std::size_t>(measureAt[i])];
            const double passCount = TypicalCount(i);
            Verdict v = Judge(depth[i], points[i].Count, passCount, near.data(), nearSize, narrower, plain[i], across[i], settings,
                              round == 0 ? &own.frame : nullptr, round == 0 ? &own.full : nullptr);
            // The narrower noise is for what a false echo left standing alone, and only where
            // pairs may go (the normal level keeps its allowances): cells that stand out together
            // (a shoal's pair among the false echoes) keep the allowance they had.
            if (narrower < noise[i] && v.spike && v.group > 1)
                v = Judge(depth[i], points[i].Count, passCount, near.data(), nearSize, noise[i], plain[i], across[i], settings, nullptr,
                          nullptr);
            else
                noise[i] = narrower;
            if (v.spike && v.offset < 0) Regroup(i, v, passCount);
            judgedThisRound += v.judged;
            candidate[i] = v.spike && points[i].Count < kLockedCount;
            feature[i] = v.feature;
            belowAll[i] = v.spike && v.belowAll;
            // A shallower cell of many soundings that no false echo of a ping (two at the high
            // level) could have lifted so far (it would lie above the surface) holds a shoal's
            // soundings.
            const double pings = settings.shallowGroup <= 2 ? 1 : 2;
            if (candidate[i] && metres && v.offset < 0 && SmallShoal(depth[i], v.offset) && points[i].Count > pings &&
                depth[i] - v.offset + points[i].Count / pings * v.offset < 0)
                candidate[i] = 0, feature[i] = 1;
            // A shallower cell holding kOwnPings more than two passes lay in a cell (twice what
            // a pass laid about it: lines cross), and three passes' worth, is where the boat
            // stopped over ground; a false echo brings one ping or two.
            if (candidate[i] && v.offset < 0 && (!metres || SmallShoal(depth[i], v.offset))) {
                const double pass = PassCount(i, passCount);
                if (points[i].Count >= std::max(kOwnPings + 2 * pass, 3 * pass)) candidate[i] = 0, feature[i] = 1;
            }
            deviation[i] = v.deviation;
        }
        if (round == 0) out.judged = judgedThisRound;
        // A candidate goes when no candidate among its neighbours deviates more: a spike's
        // neighbours can look odd only because of it. One that an adjacent cell of a feature kept
        // agrees with is carried by it: a removal must not peel a feature cell by cell. Carried, it
        // stays, and holds back no deeper candidate that lies below its neighbours as they stand:
        // the feature's tilt of the ground is not what makes that one deep (a second echo on a
        // shoal's flank would wait for it for ever), as it is for the bottom between two shoals.
        auto carried = [&](std::size_t i) {
            const double reach = AdjacentReach(i);
            std::size_t seen = 0;
            for (int j : nearest(i)) {
                const std::size_t u = static_cast<std::size_t>(j);
                if (removed[u]) continue;
                if (seen++ == kNearest) break;
                if (!candidate[u] && feature[u] && Adjacent(x[u] - x[i], y[u] - y[i], reach, settings) &&
                    std::fabs(depth[u] - depth[i]) <= kCarried * noise[i])
                    return true;
            }
            return false;
        };
        auto& carriedNow = buf.carried;
        carriedNow.assign(count, 0);
        for (std::size_t i = 0; i < count; ++i)
            if (candidate[i]) carriedNow[i] = carried(i);
        std::vector<std::size_t> go;
        for (std::size_t i = 0; i < count; ++i) {
            if (!candidate[i] || carriedNow[i]) continue;
            bool worst = true;
            std::size_t seen = 0;
            for (int j : nearest(i)) {
                const std::size_t u = static_cast<std::size_t>(j);
                if (removed[u]) continue;
                if (seen++ == kNearest) break;
                if (candidate[u] && !(carriedNow[u] && belowAll[i]) &&
                    (deviation[u] > deviation[i] || (deviation[u] == deviation[i] && u < i))) {
                    worst = false;
                    break;
                }
            }
            if (worst) go.push_back(i);
        }
        if (go.empty()) break;
        // Beyond the limit the largest deviations go first.
        std::stable_sort(go.begin(), go.end(), [&](std::size_t a, std::size_t b) { return deviation[a] > deviation[b]; });
        bool any = false;
        for (std::size_t i : go) {
            if (removedCount >= maxRemoved) break;
            removed[i] = static_cast<char>(round + 1);  // the round it went in, from 1
            candidate[i] = 0;
            removedCount += !(held && held[i] == kHeldBeside);
            any = true;
        }
        if (!any) break;
        // The points that saw one go, and the candidates left, are judged again. Neighbourhoods are
        // near mutual: the neighbours of a point removed are the points that may have seen it.
        if (fresh)
            for (std::size_t r = 0; r < count; ++r)
                if (removed[r] == round + 1)
                    for (int j : nearest(r)) nearest(static_cast<std::size_t>(j));
        for (std::size_t i = 0; i < count; ++i) {
            if (removed[i] || nearAt[i] < 0) continue;
            if (candidate[i]) dirty[i] = 1;
            for (int j : nearest(i))
                if (removed[static_cast<std::size_t>(j)] == round + 1) dirty[i] = 1;
        }
    }

    out.removed = removedCount;
    // Every neighbourhood found must hold all the points that the whole region has there: its
    // search, out to its farthest neighbour kept (or the radius, short of them), stays inside.
    for (std::size_t i = 0; i < count; ++i) {
        if (nearAt[i] < 0) continue;
        const Nearest& f = nearStore[static_cast<std::size_t>(nearAt[i])];
        const double d = f.n == kNearestKept ? std::hypot(x[static_cast<std::size_t>(f.j[f.n - 1])] - x[i],
                                                          y[static_cast<std::size_t>(f.j[f.n - 1])] - y[i])
                                             : radius;
        out.widest = std::max(out.widest, d);
        if (window && !window->Holds(x[i], y[i], d)) out.within = false;
    }
    return out;
}

}  // namespace

void cleanup(int& n, TXPoint* given, float radius, float deviationLimit, float spreadFactor,
             float minNeighbourCount, float minNeighbours, float maxRemovedShare, float standOutShare,
             int mode, int& first, int& judged, const DepthScale* scale, const char* givenHeld, const char* givenFresh,
             CleanupStore* store, double cellSide) {
    first = n;
    judged = 0;
    if (n <= 0 || n > kXPArraySize || !given || mode != 1) return;
    for (float p : {radius, deviationLimit, spreadFactor, minNeighbourCount, minNeighbours,
                    maxRemovedShare, standOutShare})
        if (!std::isfinite(p)) return;
    if (!(radius > 0)) return;
    const std::size_t count = static_cast<std::size_t>(n);
    // The same points give the same result in whatever order they come (a database returns its
    // rows in the order it stores them): they are judged in the order of their codes and places.
    std::optional<CleanupStore> local;
    CleanupStore::Buffers& buf = (store ? *store : local.emplace()).buffers();
    auto& order = buf.order;
    auto key = [&](std::size_t i) {
        const TXPoint& p = given[i];
        return std::make_tuple(p.Code, p.Latitude, p.Longitude, p.Depth, p.Count);
    };
    auto before = [&](std::size_t u, std::size_t v) { return key(u) < key(v); };

    // Depths in metres where the scale is known, else in percent of the range. They come in steps
    // (tenths of a metre or whole metres; unknown, the smallest step seen), whose rounding adds a
    // step / sqrt 12 to the sounder's noise. Equal depths everywhere: nothing stands out.
    const bool metres = scale && std::isfinite(scale->lo) && std::isfinite(scale->hi) && std::isfinite(scale->step) &&
                        scale->hi > scale->lo && scale->step > 0;
    const double unit = metres ? (scale->hi - scale->lo) / 100 : 1, base = metres ? scale->lo : 0;
    // The depths' range, what the local plane below needs and the extent of the fresh points,
    // over the points in the order they are judged in. Nothing is stored for every point: a
    // window around the fresh ones needs the depths and places of its own points only.
    double lowest = 0, highest = 0, minLon = 0, maxLon = 0, latSum = 0, minLat = 0, maxLat = 0;
    double fLon0 = 0, fLon1 = 0, fLat0 = 0, fLat1 = 0;
    bool any = false;  // a fresh point
    auto measure = [&](const TXPoint& p, std::size_t i, bool isFresh) {
        const double d = base + p.Depth * unit;
        const double lon = p.Longitude, lat = p.Latitude;
        if (i == 0) lowest = highest = d, minLon = maxLon = lon, minLat = maxLat = lat, latSum = 0, any = false;
        lowest = std::min(lowest, d), highest = std::max(highest, d);
        minLon = std::min(minLon, lon), maxLon = std::max(maxLon, lon);
        minLat = std::min(minLat, lat), maxLat = std::max(maxLat, lat);
        latSum += lat;
        if (!isFresh) return;
        if (!any) fLon0 = fLon1 = lon, fLat0 = fLat1 = lat, any = true;
        fLon0 = std::min(fLon0, lon), fLon1 = std::max(fLon1, lon), fLat0 = std::min(fLat0, lat), fLat1 = std::max(fLat1, lat);
    };
    // A caller's points mostly come in the order of their codes already: they are then used as
    // they are, and one walk checks the values and their order and measures them.
    bool inPlace = true;
    for (std::size_t i = 0; i < count; ++i) {
        const TXPoint& p = given[i];
        if (!std::isfinite(p.Latitude) || !std::isfinite(p.Longitude) || !std::isfinite(p.Depth) ||
            !std::isfinite(p.Count))
            return;
        if (i && inPlace)
            inPlace = given[i - 1].Code < p.Code || (given[i - 1].Code == p.Code && !before(i, i - 1));
        if (inPlace) measure(p, i, givenFresh && givenFresh[i]);
    }
    const TXPoint* points = given;
    const char* held = givenHeld;
    const char* fresh = givenFresh;
    if (!inPlace) {
        order.resize(count);
        for (std::size_t i = 0; i < count; ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), before);
        auto& inOrder = buf.inOrder;
        auto& heldInOrder = buf.heldInOrder;
        auto& freshInOrder = buf.freshInOrder;
        inOrder.resize(count);
        heldInOrder.resize(givenHeld ? count : 0);
        freshInOrder.resize(givenFresh ? count : 0);
        for (std::size_t k = 0; k < count; ++k) {
            inOrder[k] = given[order[k]];
            if (givenHeld) heldInOrder[k] = givenHeld[order[k]];
            if (givenFresh) freshInOrder[k] = givenFresh[order[k]];
        }
        points = inOrder.data();
        held = givenHeld ? heldInOrder.data() : nullptr;
        fresh = givenFresh ? freshInOrder.data() : nullptr;
        for (std::size_t i = 0; i < count; ++i) measure(points[i], i, fresh && fresh[i]);
    }
    auto depthOf = [&](std::size_t i) { return base + points[i].Depth * unit; };
    double step = 0;
    if (metres) {
        if (!(highest - lowest > 1e-3 * unit)) return;
        step = scale->step;
    } else {
        auto& sorted = buf.sorted;
        sorted.resize(count);
        for (std::size_t i = 0; i < count; ++i) sorted[i] = depthOf(i);
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 1; i < count; ++i)
            if (double gap = sorted[i] - sorted[i - 1]; gap > 1e-3 * unit && (step == 0 || gap < step)) step = gap;
        if (step == 0) return;
    }
    const double rounding = step / std::sqrt(12.0);

    // Local plane in metres. A region across longitude 0/360 is made continuous first.
    const bool wraps = maxLon - minLon > 180;
    const double cosLat = std::cos(latSum / n * 3.14159265358979323846 / 180);
    const double scaleX = kMetresPerDegree * cosLat;
    auto xOf = [&](std::size_t i) {
        double lon = points[i].Longitude;
        if (wraps && lon < minLon + 180) lon += 360;
        return lon * scaleX;
    };
    auto yOf = [&](std::size_t i) { return points[i].Latitude * kMetresPerDegree; };
    // The points' extent, and that of the fresh ones, for the window below. Scaling keeps the
    // order of values, so the extremes in degrees give those in metres.
    double dx0 = minLon * scaleX, dx1 = maxLon * scaleX, dy0 = minLat * kMetresPerDegree, dy1 = maxLat * kMetresPerDegree;
    double fx0 = fLon0 * scaleX, fx1 = fLon1 * scaleX, fy0 = fLat0 * kMetresPerDegree, fy1 = fLat1 * kMetresPerDegree;
    if (wraps) {
        bool first = true;
        for (std::size_t i = 0; i < count; ++i) {
            const double px = xOf(i);
            dx0 = i ? std::min(dx0, px) : px, dx1 = i ? std::max(dx1, px) : px;
            if (!fresh || !fresh[i]) continue;
            fx0 = first ? px : std::min(fx0, px), fx1 = first ? px : std::max(fx1, px), first = false;
        }
    }

    const std::size_t perSide = static_cast<std::size_t>(std::clamp(std::ceil(minNeighbours), 1.0f, 12.0f));
    const Settings settings{deviationLimit / 100.0, (spreadFactor + 130) / 50.0, perSide, standOutShare, metres,
                            perSide >= 2 ? 2u : kGroundGroup, perSide < 2,
                            std::isfinite(cellSide) && cellSide > 0 ? cellSide : 0.0,
                            std::max(0.05, cosLat)};
    const int maxRemoved = static_cast<int>(std::floor(n * std::clamp(maxRemovedShare, 0.0f, 100.0f) / 100.0));

    // Only the points near those new since the last cleaning can judge otherwise than then, and
    // building the neighbour search over the whole region cost more than their judging. They are
    // judged in a window around the new ones, as wide as the widest neighbourhood of the last
    // cleaning allows; where a neighbourhood found there reaches past its edge, the whole region
    // is judged instead.
    Outcome outcome;
    bool windowed = false;  // the window's judging stands for the whole region's
    auto& sub = buf.sub;
    sub.clear();
    if (fresh && buf.widest > 0) {
        if (!any) return;  // nothing new: every point would judge as it did
        std::size_t tried = 0;  // the points of the window tried before
        for (const double reach : {kWindowFirstReach, kWindowReach}) {
            const double margin = reach * buf.widest;
            Window w{fx0 - margin, fx1 + margin, fy0 - margin, fy1 + margin};
            w.openX0 = w.x0 <= dx0, w.openX1 = w.x1 >= dx1, w.openY0 = w.y0 <= dy0, w.openY1 = w.y1 >= dy1;
            // Latitude first: it needs no longitude made continuous.
            sub.clear();
            for (std::size_t i = 0; i < count; ++i)
                if (const double py = yOf(i); py >= w.y0 && py <= w.y1)
                    if (const double px = xOf(i); px >= w.x0 && px <= w.x1) sub.push_back(i);
            // The same points would judge the same again; most of the region is the region.
            if (sub.size() == tried || sub.size() * 4 >= count * 3) break;
            tried = sub.size();
            const std::size_t m = sub.size();
            buf.subPoints.resize(m), buf.subHeld.resize(held ? m : 0), buf.subFresh.resize(m);
            buf.subDepth.resize(m), buf.subX.resize(m), buf.subY.resize(m);
            for (std::size_t k = 0; k < m; ++k) {
                const std::size_t i = sub[k];
                buf.subPoints[k] = points[i];
                if (held) buf.subHeld[k] = held[i];
                buf.subFresh[k] = fresh[i];
                buf.subDepth[k] = depthOf(i), buf.subX[k] = xOf(i), buf.subY[k] = yOf(i);
            }
            const Problem part{m, buf.subPoints.data(), held ? buf.subHeld.data() : nullptr, buf.subFresh.data(),
                               &buf.subDepth, &buf.subX, &buf.subY};
            outcome = JudgeAll(part, radius, minNeighbourCount, settings, metres, rounding, maxRemoved, buf, &w);
            if ((windowed = outcome.within)) break;
        }
    }
    if (!windowed) {
        auto& depth = buf.depth;
        auto& x = buf.x;
        auto& y = buf.y;
        depth.resize(count), x.resize(count), y.resize(count);
        for (std::size_t i = 0; i < count; ++i) depth[i] = depthOf(i), x[i] = xOf(i), y[i] = yOf(i);
        const Problem whole{count, points, held, fresh, &depth, &x, &y};
        outcome = JudgeAll(whole, radius, minNeighbourCount, settings, metres, rounding, maxRemoved, buf, nullptr);
    }
    buf.widest = outcome.widest;
    judged = outcome.judged;
    const int removedCount = outcome.removed;
    const auto& removed = buf.removed;
    // Nothing removed: nothing moves.
    if (removedCount == 0) return;
    auto& gone = buf.gone;
    gone.assign(count, 0);
    for (std::size_t k = 0; k < (windowed ? sub.size() : count); ++k) {
        const std::size_t i = windowed ? sub[k] : k;
        gone[inPlace ? i : order[i]] = removed[k] != 0 && !(held && held[i] == kHeldBeside);
    }
    auto& ordered = buf.ordered;
    ordered.clear();
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < count; ++i)
            if (static_cast<bool>(gone[i]) == (pass == 1)) ordered.push_back(given[i]);
    std::copy(ordered.begin(), ordered.end(), given);
    first = n - removedCount;
}

}  // namespace peano
