// The spike cleaning over grounds as boats log them with a real echo sounder's noise, fed as the
// writer feeds it: every true sounding is kept at both levels, and a spike up, a spike down and a
// pair of adjacent spikes are removed, alone. Then the scores over shallow, middle and deep water
// in both databases, and over compact shoals: the true soundings removed, the shoal cells removed,
// the false echoes removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/SoundingSurvey.h"

using testsupport::SoundingSurvey;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Shape {
    const char* name;
    bool fine;
    std::function<double(double, double)> ground;
    std::function<void(SoundingSurvey&)> run;  // the boat's lines
    double spikeEast, spikeNorth;              // where the spikes go: the shape's hardest place
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

double Bend(double v, double from, double to) { return std::clamp((v - from) / (to - from), 0.0, 1.0); }

const Shape kShapes[] = {
    // A trough 6 m deep and 22 m wide crossed by one line: its sides and floor are nine cells.
    {"GullyOnOneLine", true, [](double e, double) { return 20 + 6 * std::max(0.0, 1 - std::fabs(e) / 11); },
     [](SoundingSurvey& s) { s.Line(-150, 0, 150, 0); }, 0, 0},
    // The same gully where the line runs from 7 m down to 32 m: the gully is a quarter of the
    // region's range.
    {"GullyOnALineDownASlope", true,
     [](double e, double) { return 19.5 + 25 * e / 300 + 6 * std::max(0.0, 1 - std::fabs(e) / 11); },
     [](SoundingSurvey& s) { s.Line(-150, 0, 150, 0); }, 0, 0},
    // A rounded ridge rising 6 m, crossed by one line.
    {"RidgeOnOneLine", true,
     [](double e, double) { return 25 - 6 * (std::fabs(e) < 12 ? std::pow(std::cos(kPi * e / 24), 2) : 0); },
     [](SoundingSurvey& s) { s.Line(-150, 0, 150, 0); }, 0, 0},
    // The steep side of a rise: 19 m to 26 m over 8 cells, flat on either side.
    {"SlopeWithABend", true, [](double e, double) { return 19 + 7 * Bend(e, 0, 19); },
     [](SoundingSurvey& s) { s.Line(-150, 0, 150, 0); }, 0, 0},
    // A line along the edge of a shelf, wandering a metre either side of it.
    {"ShelfEdgeAlongTheLine", true, [](double, double n) { return n >= 0 ? 20 : 20 - 0.8 * n; },
     [](SoundingSurvey& s) { s.Line(-150, -1.5, 150, 1.5); }, 0, 0},
    // Up one line, a tight turn at its end and back, on a slope.
    {"TurnAtTheEndOfALine", true, [](double e, double n) { return 30 + 0.15 * n + 0.0004 * e * e; },
     [](SoundingSurvey& s) {
         s.Line(-150, 0, 0, 0);
         s.Turn(0, 12, 12, -kPi / 2, true);
         s.Line(0, 24, -150, 24);
     },
     12, 12},
    // Two lines crossing at 50 degrees on a slope.
    {"TwoLinesCrossingOnASlope", true, [](double e, double n) { return 30 + 0.1 * e + 0.25 * n; },
     [](SoundingSurvey& s) {
         s.Line(-150, 0, 150, 0);
         s.Line(-100 * std::cos(0.87), -100 * std::sin(0.87), 100 * std::cos(0.87), 100 * std::sin(0.87));
     },
     0, 0},
    // A flat bottom: the whole range of a few metres is sounder noise.
    {"FlatBottomWithNoise", true, [](double, double) { return 30; },
     [](SoundingSurvey& s) {
         for (int k = 0; k < 5; ++k) s.Line(k % 2 ? 100 : -100, 20.0 * k, k % 2 ? -100 : 100, 20.0 * k);
     },
     0, 40},
    // Deep water, 145 to 155 m, and the deep-sea database's whole metres.
    {"DeepBottom", true, [](double e, double) { return 150 + 0.01 * e; },
     [](SoundingSurvey& s) {
         for (int k = 0; k < 3; ++k) s.Line(-150, 25.0 * k, 150, 25.0 * k);
     },
     0, 25},
    {"DeepBottomCoarse", false, [](double e, double n) { return 150 + 0.01 * e + 0.005 * n; },
     [](SoundingSurvey& s) {
         for (int k = 0; k < 4; ++k) s.Line(-600, 60.0 * k, 600, 60.0 * k, 19);
     },
     0, 60},
    // Shallow water, 8 m, a gentle slope.
    {"ShallowBottom", true, [](double, double n) { return 8 + 0.01 * n; },
     [](SoundingSurvey& s) {
         for (int k = 0; k < 3; ++k) s.Line(-150, 25.0 * k, 150, 25.0 * k);
     },
     0, 25},
};

class CleaningShapes : public ::testing::TestWithParam<Shape> {
protected:
    SoundingSurvey Survey() const {
        const Shape& s = GetParam();
        SoundingSurvey survey(s.fine, s.ground, SoundingSurvey::kSounder, 58);
        s.run(survey);
        return survey;
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(Grounds, CleaningShapes, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& i) { return std::string(i.param.name); });

TEST_P(CleaningShapes, EveryTrueSoundingIsKept) {
    const SoundingSurvey survey = Survey();
    ASSERT_GT(survey.Size(), 60u);
    for (int level : {1, 2}) EXPECT_EQ(survey.Clean(level), std::set<std::uint64_t>{}) << "level " << level;
}

TEST_P(CleaningShapes, SpikesUpAndDownAloneAndInPairsGoAndNothingElse) {
    const Shape& shape = GetParam();
    for (const char* kind : {"up", "down", "pair up", "pair down"}) {
        SoundingSurvey survey = Survey();
        const std::uint64_t at = survey.Nearest(shape.spikeEast, shape.spikeNorth);
        const double ground = survey.Stored(at);
        const bool up = std::string(kind).find("up") != std::string::npos;
        // A false echo from a fish school well above the bottom, or the bottom's second echo at
        // twice its depth.
        const double spike = up ? ground * 0.4 : ground * 2;
        survey.Spike(at, spike);
        if (std::string(kind).rfind("pair", 0) == 0) survey.Spike(survey.After(at), spike + (up ? 0.4 : -0.4));
        for (int level : {1, 2}) EXPECT_EQ(survey.Clean(level), survey.Spikes()) << kind << ", level " << level;
    }
}

namespace {

// Water depths: a bottom from `top` to `top + rise` under the lawnmower, features of `height`
// around `mid`.
struct Band {
    const char* name;
    double top, rise, mid, height;
};
constexpr Band kBands[] = {{"Shallow", 3, 5, 5.5, 2.5}, {"Middle", 29, 2, 30, 6}, {"Deep", 150, 50, 175, 20}};

// A database: its cells are 2.4 m (inshore, tenths of a metre) or 19 m (deep sea, whole metres)
// wide, so its grounds and lines are drawn `scale` times wider.
struct Database {
    const char* name;
    bool fine;
    double scale, lineGap;
    int lines;
};
constexpr Database kDatabases[] = {{"Inshore", true, 1, 20, 12}, {"DeepSea", false, 6, 50, 14}};

struct Scores {
    int trueCells = 0, trueRemoved = 0, falseCells = 0, falseRemoved = 0, featureRemoved = 0;
};

// A place the boat crossed whose every cell must stay, or any place (feature false).
struct Ground {
    const char* name;
    std::function<double(double, double)> depth;
    std::function<void(SoundingSurvey&)> run;
    std::function<bool(double, double)> feature;
};

std::vector<Ground> Features(const Band& b, double w) {
    const double h = b.height, m = b.mid, k = h / 6;
    return {
        {"gully", [=](double e, double) { return m + h * std::max(0.0, 1 - std::fabs(e) / (11 * w)); },
         [=](SoundingSurvey& s) { s.Line(-150 * w, 0, 150 * w, 0); }, [=](double e, double) { return std::fabs(e) < 14 * w; }},
        {"ridge", [=](double e, double) { return m - h * (std::fabs(e) < 12 * w ? std::pow(std::cos(kPi * e / (24 * w)), 2) : 0); },
         [=](SoundingSurvey& s) { s.Line(-150 * w, 0, 150 * w, 0); }, [=](double e, double) { return std::fabs(e) < 15 * w; }},
        {"shelf edge", [=](double, double n) { return n >= 0 ? m : m - 0.8 * k * n / w; },
         [=](SoundingSurvey& s) { s.Line(-150 * w, -1.5 * w, 150 * w, 1.5 * w); }, [](double, double) { return true; }},
        {"turn", [=](double e, double n) { return m + k * (0.15 * n / w + 0.0004 * (e / w) * (e / w)); },
         [=](SoundingSurvey& s) {
             s.Line(-150 * w, 0, 0, 0);
             s.Turn(0, 12 * w, 12 * w, -kPi / 2, true);
             s.Line(0, 24 * w, -150 * w, 24 * w);
         },
         [=](double e, double) { return e > -30 * w; }},
        {"crossing", [=](double e, double n) { return m + k * (0.1 * e + 0.25 * n) / w; },
         [=](SoundingSurvey& s) {
             s.Line(-150 * w, 0, 150 * w, 0);
             s.Line(-100 * w * std::cos(0.87), -100 * w * std::sin(0.87), 100 * w * std::cos(0.87), 100 * w * std::sin(0.87));
         },
         [=](double e, double n) { return std::hypot(e, n) < 30 * w; }},
    };
}

// Scores one survey's cleanings at a level (two, as the writer cleans again at the next batch):
// a cell is a false echo when its stored depth lies more than four sounder sigmas and a step from
// the true bottom under it; cells of `skip` are scored neither way.
void Score(const SoundingSurvey& survey, int level, const std::function<bool(double, double)>& feature,
           const std::set<std::uint64_t>& skip, Scores& s) {
    SoundingSurvey cleaned = survey;
    std::set<std::uint64_t> removed;
    for (int pass = 0; pass < 2; ++pass) {
        const auto gone = cleaned.Clean(level);
        removed.insert(gone.begin(), gone.end());
        cleaned.Delete(gone);
    }
    for (std::uint64_t c : survey.Order()) {
        if (skip.count(c)) continue;
        const double truth = survey.Truth(c);
        const bool gone = removed.count(c) > 0;
        if (std::fabs(survey.Stored(c) - truth) > 4 * SoundingSurvey::SounderSigma(truth) + survey.Step()) {
            ++s.falseCells;
            s.falseRemoved += gone;
        } else {
            ++s.trueCells;
            s.trueRemoved += gone;
            double e = 0, n = 0;
            survey.Place(c, e, n);
            s.featureRemoved += gone && feature && feature(e, n);
        }
    }
}

class CleaningScores : public ::testing::TestWithParam<std::tuple<Band, Database>> {};

void PrintTo(const std::tuple<Band, Database>& p, std::ostream* os) { *os << std::get<0>(p).name << std::get<1>(p).name; }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Water, CleaningScores, ::testing::Combine(::testing::ValuesIn(kBands), ::testing::ValuesIn(kDatabases)),
                         [](const auto& i) { return std::string(std::get<0>(i.param).name) + std::get<1>(i.param).name; });

// At both levels: at most one true sounding in a thousand removed and none of a feature; of the
// false echoes (fish above the bottom, echoes below it, alone and in pairs) at least three in
// four go at the normal level and nine in ten at the high one. A fish school of six pings on one
// line may stay: it cannot be told from a pinnacle; nor can a shallower pair from a small wreck
// crossed at speed, which the normal level keeps.
TEST_P(CleaningScores, TrueSoundingsStayFalseEchoesGo) {
    const auto& [band, db] = GetParam();
    const double w = db.scale;
    const double length = 400 * w, across = db.lineGap * (db.lines - 1);
    auto bottom = [&](double e, double n) {
        return band.top + band.rise * n / across + 0.1 * band.height * std::sin(e / (60 * w)) * std::cos(n / (45 * w));
    };
    SoundingSurvey lawn(db.fine, bottom, SoundingSurvey::kSounder, 63);
    for (int k = 0; k < db.lines; ++k) lawn.Line(k % 2 ? length : 0, db.lineGap * k, k % 2 ? 0 : length, db.lineGap * k);
    // Every 30th cell a false echo a little to three times beyond the false-echo limit (fish above
    // the bottom, a double echo below it), half of them with the next cell too.
    std::mt19937 rng(63);
    std::uniform_real_distribution<double> spread(0, 1);
    const std::vector<std::uint64_t> order = lawn.Order();
    std::set<std::uint64_t> school, shallowPairs;
    for (std::size_t i = 15, k = 0; i + 1 < order.size(); i += 30, ++k) {
        const double truth = lawn.Truth(order[i]);
        const double limit = 4 * SoundingSurvey::SounderSigma(truth) + lawn.Step();
        // Fish cannot be far above a shallow bottom: there the echo lies below it.
        const bool up = k % 2 == 0 && 0.6 * truth > 3 * limit + lawn.Step();
        if (k % 10 == 9) {
            // A fish school: six pings' worth of cells a fifth of the depth above the bottom.
            double e0, n0;
            lawn.Place(order[i], e0, n0);
            for (std::size_t j = i; j < order.size(); ++j) {
                double e, n;
                lawn.Place(order[j], e, n);
                if (std::hypot(e - e0, n - n0) > 15) break;
                lawn.Spike(order[j], lawn.Truth(order[j]) * 0.8);
                school.insert(order[j]);
            }
            continue;
        }
        auto off = [&] { return limit * (1 + 2 * spread(rng)) + lawn.Step(); };
        lawn.Spike(order[i], truth + (up ? -off() : off()));
        if (k % 4 >= 2) {
            lawn.Spike(order[i + 1], lawn.Truth(order[i + 1]) + (up ? -off() : off()));
            if (up) shallowPairs.insert({order[i], order[i + 1]});
        }
    }
    shallowPairs.insert(school.begin(), school.end());
    for (int level : {1, 2}) {
        Scores s;
        Score(lawn, level, nullptr, level == 1 ? shallowPairs : school, s);
        for (const Ground& g : Features(band, w)) {
            SoundingSurvey survey(db.fine, g.depth, SoundingSurvey::kSounder, 64);
            g.run(survey);
            Scores f;
            Score(survey, level, g.feature, {}, f);
            EXPECT_EQ(f.featureRemoved, 0) << g.name << ", level " << level;
            s.trueCells += f.trueCells, s.trueRemoved += f.trueRemoved, s.featureRemoved += f.featureRemoved;
        }
        std::printf("%-8s %-8s %-6s: true soundings removed %d of %d, false echoes removed %d of %d\n", band.name, db.name,
                    level == 1 ? "normal" : "high", s.trueRemoved, s.trueCells, s.falseRemoved, s.falseCells);
        EXPECT_LE(s.trueRemoved * 1000, s.trueCells) << "level " << level;
        EXPECT_GE(s.falseRemoved * (level == 1 ? 4 : 10), s.falseCells * (level == 1 ? 3 : 9)) << "level " << level;
        EXPECT_GE(s.falseCells, 40);
    }
}

namespace {

// Compact shoals on a 25 m bottom, each crossed by two lines as a boat surveys them, fixes with a
// metre of GPS error: what no cleaning may take from a chart.
struct Pass {
    std::size_t firstSample, endSample, firstCell, endCell;
};
using Run = std::function<void(SoundingSurvey&, std::vector<Pass>&, double)>;
struct Shoal {
    std::string name;
    std::function<double(double, double)> depth;
    Run run;
};

constexpr double kBottom = 25;
constexpr double kKnot = 1852.0 / 3600;

double Pinnacle(double e, double n, double across, double rise) {
    const double r = std::hypot(e, n);
    return kBottom - (r < across / 2 ? rise * (1 - std::pow(2 * r / across, 2)) : 0);
}
double Wreck(double e, double n, double length, double beam, double rise) {
    return kBottom - (std::fabs(e) <= length / 2 && std::fabs(n) <= beam / 2 ? rise : 0);
}

// One pass of the boat, its samples and cells kept.
template <typename F>
void Record(SoundingSurvey& s, std::vector<Pass>& passes, F&& sail) {
    Pass p{s.Samples(), 0, s.Size(), 0};
    sail();
    p.endSample = s.Samples(), p.endCell = s.Size();
    passes.push_back(p);
}

// Two lines across the shoal through its middle at `knots`, one sample a second (the logging
// service takes no more, whatever the sounder's ping rate); `half` is half a line's length.
Run Crossing(double knots) {
    return [=](SoundingSurvey& s, std::vector<Pass>& passes, double half) {
        s.Gps(1, 1);
        const double step = knots * kKnot;
        Record(s, passes, [&] { s.Line(-half, 0.7, half, -0.4, step); });
        Record(s, passes, [&] { s.Line(0.5, half, -0.6, -half, step); });
    };
}

std::vector<Shoal> Shoals() {
    auto big = [](double e, double n) { return Pinnacle(e, n, 80, 8.75); };
    auto wreck = [](double e, double n) { return Wreck(e, n, 10, 10, 6.25); };
    auto small = [](double e, double n) { return Pinnacle(e, n, 12, 10); };
    std::vector<Shoal> out;
    for (const auto& [speed, knots] : {std::pair{"10 kn", 10.0}, {"5 kn", 5.0}, {"2 kn", 2.0}}) {
        out.push_back({std::string("pinnacle 80 m, ") + speed, big, Crossing(knots)});
        out.push_back({std::string("wreck 10 m, ") + speed, wreck, Crossing(knots)});
        out.push_back({std::string("pinnacle 12 m, ") + speed, small, Crossing(knots)});
    }
    // Drifting across a wreck 16 m by 8 m at half a knot, then circling it twice at three.
    out.push_back({"wreck 16x8 m, drift+circle", [](double e, double n) { return Wreck(e, n, 16, 8, 5); },
                   [](SoundingSurvey& s, std::vector<Pass>& passes, double half) {
                       s.Gps(1, 1);
                       Record(s, passes, [&] { s.Line(-half, 2, half, -1, 0.5 * kKnot); });
                       const double step = 3 * kKnot, r = 14;
                       const int n = static_cast<int>(4 * kPi * r / step);
                       Record(s, passes, [&] {
                           for (int i = 0; i <= n; ++i)
                               s.Sample(r * std::cos(4 * kPi * i / n - kPi / 2), r * std::sin(4 * kPi * i / n - kPi / 2) + 1);
                       });
                   }});
    return out;
}

struct ShoalScores {
    int trueCells = 0, trueRemoved = 0, shoalCells = 0, shoalRemoved = 0, falseCells = 0, falseRemoved = 0, mayGo = 0;
};

class CleaningShoals : public ::testing::TestWithParam<Database> {};

void PrintTo(const Database& d, std::ostream* os) { *os << d.name; }

}  // namespace

INSTANTIATE_TEST_SUITE_P(Databases, CleaningShoals, ::testing::ValuesIn(kDatabases),
                         [](const auto& i) { return std::string(i.param.name); });

// Over every shoal: at the normal level no cell of any shoal is removed that shows in two cells
// or more of a pass; at the high level none of a shoal that a pass crosses with three cells or
// more over its upper half (one cell is a single ping to the cleaning: a wreck smaller than a
// deep-sea cell crossed at speed). Over all of them, the shoal cells that a level may take left
// aside, at most one true sounding in a thousand is removed, and of the
// false echoes (fish above the bottom, second echoes below it, single and paired pings, at a
// line's ends too) at least three in four at the normal level and nine in ten at the high one.
// A false ping that the cell's other soundings dilute to within the sounder's noise is no false
// echo; such cells are scored neither way.
TEST_P(CleaningShoals, ShoalsStayFalseEchoesGo) {
    const Database& db = GetParam();
    const double half = db.fine ? 150 : 400;
    ShoalScores total[2];
    unsigned seed = 70;
    for (const Shoal& shoal : Shoals()) {
        ++seed;
        std::vector<Pass> passes;
        {
            SoundingSurvey dry(db.fine, shoal.depth, SoundingSurvey::kSounder, seed);
            shoal.run(dry, passes, half);
        }
        // False pings on each line's plain bottom: its first and last, a fish above and a second
        // echo below, a pair of second echoes, and every other line a pair of fish.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> spread(0, 1);
        std::map<std::size_t, double> pings;
        for (std::size_t l = 0; l < passes.size(); ++l) {
            const auto [s0, s1, c0, c1] = passes[l];
            if (l % 2 && shoal.name.find("circle") != std::string::npos) continue;  // no echoes on the circles
            auto at = [&](double share) { return s0 + static_cast<std::size_t>(share * static_cast<double>(s1 - s0 - 1)); };
            auto echo = [&](std::size_t i, bool up) { pings[i] = up ? 0.4 + 0.4 * spread(rng) : 1.3 + 0.7 * spread(rng); };
            echo(s0, l % 2 == 0);
            echo(s1 - 1, l % 2 == 1);
            echo(at(0.12), true);
            echo(at(0.25), false);
            echo(at(0.78), false), echo(at(0.78) + 1, false);
            if (l % 2) echo(at(0.9), true), echo(at(0.9) + 1, true);
        }
        SoundingSurvey survey(db.fine, shoal.depth, SoundingSurvey::kSounder, seed);
        survey.FalsePings(pings);
        passes.clear();
        shoal.run(survey, passes, half);
        const std::vector<std::uint64_t> order = survey.Order();
        auto isFalse = [&](std::uint64_t c) {
            const double truth = survey.Truth(c);
            return std::fabs(survey.Stored(c) - truth) > 4 * SoundingSurvey::SounderSigma(truth) + survey.Step();
        };
        // A shoal's cells are those over it; the most a pass gives decides what may be taken: one
        // cell a pass is one ping to the cleaning, two could be a small wreck (the normal level
        // keeps them), three over its upper half are ground at the high level too.
        double top = kBottom;
        for (std::uint64_t c : order) top = std::min(top, survey.Truth(c));
        auto isShoal = [&](std::uint64_t c) { return survey.Truth(c) < kBottom - 0.5; };
        auto isUpper = [&](std::uint64_t c) { return survey.Truth(c) < (kBottom + top) / 2; };
        std::size_t perPass = 0, upperPerPass = 0;
        for (const Pass& p : passes) {
            std::size_t k = 0, u = 0;
            for (std::size_t i = p.firstCell; i < p.endCell; ++i)
                if (!survey.FalsePings(order[i])) k += isShoal(order[i]), u += isUpper(order[i]);
            perPass = std::max(perPass, k), upperPerPass = std::max(upperPerPass, u);
        }
        std::printf("%-8s %-28s %2zu/%2zu a pass", db.name, shoal.name.c_str(), perPass, upperPerPass);
        for (int level : {1, 2}) {
            SoundingSurvey cleaned = survey;
            std::set<std::uint64_t> removed;
            for (int pass = 0; pass < 2; ++pass) {
                const auto gone = cleaned.Clean(level);
                removed.insert(gone.begin(), gone.end());
                cleaned.Delete(gone);
            }
            ShoalScores s;
            for (std::uint64_t c : order) {
                const bool gone = removed.count(c) > 0;
                if (survey.FalsePings(c)) {
                    if (isFalse(c)) ++s.falseCells, s.falseRemoved += gone;
                    continue;
                }
                ++s.trueCells, s.trueRemoved += gone;
                if (isShoal(c)) ++s.shoalCells, s.shoalRemoved += gone;
            }
            std::printf(" | %s: true %d/%d shoal %d/%d false %d/%d", level == 1 ? "normal" : "high", s.trueRemoved,
                        s.trueCells, s.shoalRemoved, s.shoalCells, s.falseRemoved, s.falseCells);
            const bool mustStay = level == 1 ? perPass >= 2 : upperPerPass >= 3;
            if (mustStay) {
                EXPECT_EQ(s.shoalRemoved, 0) << shoal.name << ", level " << level;
            } else {
                // What the level may take of a shoal is scored apart from the true soundings.
                s.trueRemoved -= s.shoalRemoved, s.trueCells -= s.shoalCells, s.mayGo = s.shoalRemoved;
            }
            ShoalScores& t = total[level - 1];
            t.trueCells += s.trueCells, t.trueRemoved += s.trueRemoved, t.shoalCells += s.shoalCells;
            t.shoalRemoved += s.shoalRemoved, t.falseCells += s.falseCells, t.falseRemoved += s.falseRemoved;
            t.mayGo += s.mayGo;
        }
        std::printf("\n");
    }
    for (int level : {1, 2}) {
        const ShoalScores& t = total[level - 1];
        std::printf("%-8s %-37s | true soundings removed %d of %d, shoal cells %d of %d (%d that the level may take), "
                    "false echoes %d of %d\n",
                    db.name, level == 1 ? "all, normal" : "all, high", t.trueRemoved, t.trueCells, t.shoalRemoved,
                    t.shoalCells, t.mayGo, t.falseRemoved, t.falseCells);
        EXPECT_LE(t.trueRemoved * 1000, t.trueCells) << "level " << level;
        EXPECT_GE(t.falseRemoved * (level == 1 ? 4 : 10), t.falseCells * (level == 1 ? 3 : 9)) << "level " << level;
    }
}

// The writer keeps a cleanup store, and its later cleanings then judge only a window around the
// new cells, as wide as the last judging's widest neighbourhood allows. Batch after batch they
// remove what judging the whole region removes: false echoes among the new cells, and cells far
// off the survey, whose neighbourhoods reach past any such window.
TEST(CleaningWindow, AKeptStoreRemovesWhatJudgingTheWholeRegionRemoves) {
    auto ground = [](double e, double n) { return 18 + 0.01 * e + 2 * std::sin(n / 40); };
    SoundingSurvey survey(true, ground, SoundingSurvey::kSounder, 71);
    for (int k = 0; k < 16; ++k) survey.Line(k % 2 ? 600 : 0, 8.0 * k, k % 2 ? 0 : 600, 8.0 * k);
    const std::size_t surveyed = survey.Size();
    survey.Sample(300, 270);
    survey.Sample(300, 160);
    const std::vector<std::uint64_t> order = survey.Order();
    const double lo = 5, hi = 60;
    TPeanoDataBase coder(survey.Level());
    for (int level : {1, 2}) {
        std::map<std::uint64_t, double> depth;  // the region's cells in code order, metres
        for (std::uint64_t c : order) depth[c] = survey.Stored(c);
        std::map<std::int32_t, std::uint64_t> full;
        auto points = [&] {
            std::vector<peano::TXPoint> out;
            for (const auto& [c, d] : depth) {
                const std::int32_t pcode = coder.SelectBlock(c);
                full[pcode] = c;
                out.push_back(SvcThreads::CleaningPoint(coder, coder.CurrentBlock(), pcode, d, lo, hi, survey.Count(c)));
            }
            return out;
        };
        auto removals = [&](std::vector<peano::TXPoint>& pts, const std::vector<char>* fresh, peano::CleanupStore* store) {
            std::set<std::uint64_t> out;
            for (auto i = static_cast<std::size_t>(SvcThreads::CleanPoints(pts, level, true, lo, hi, nullptr, fresh, store));
                 i < pts.size(); ++i)
                out.insert(full.at(pts[i].Code));
            return out;
        };
        peano::CleanupStore store;
        auto first = points();
        for (std::uint64_t c : removals(first, nullptr, &store)) depth.erase(c);
        std::size_t removed = 0;
        // 22 batches of the next 12 cells of a line merged again, every other one with a false
        // echo; then a batch for each cell far off, a false echo too.
        for (std::size_t b = 0; b < 24; ++b) {
            const bool off = b >= 22;
            std::set<std::uint64_t> batch;
            for (std::size_t i = 0; i < (off ? 1u : 12u); ++i) {
                const std::uint64_t c = off ? order[surveyed + b - 22] : order[40 + b * 97 + i];
                if (!depth.count(c)) continue;
                const bool echo = off || (i == 5 && b % 2 == 0);
                depth[c] += echo ? depth[c] * (b % 4 ? 1.0 : -0.5) : 0.1;
                batch.insert(c);
            }
            auto withStore = points();
            std::vector<char> fresh;
            for (const peano::TXPoint& p : withStore) fresh.push_back(batch.count(full.at(p.Code)) > 0);
            auto whole = withStore;
            const auto kept = removals(withStore, &fresh, &store);
            EXPECT_EQ(kept, removals(whole, &fresh, nullptr)) << "level " << level << ", batch " << b;
            for (std::uint64_t c : kept) depth.erase(c);
            removed += kept.size();
        }
        EXPECT_GE(removed, 10u) << "level " << level;
    }
}
