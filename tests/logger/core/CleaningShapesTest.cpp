// The spike cleaning over grounds as boats log them, fed as the writer feeds it: every true
// sounding is kept at both levels, and a spike up, a spike down and a pair of adjacent spikes
// are removed, alone.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "support/SoundingSurvey.h"

using testsupport::SoundingSurvey;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Shape {
    const char* name;
    bool fine;
    double noise;  // sounder noise, metres
    std::function<double(double, double)> ground;
    std::function<void(SoundingSurvey&)> run;  // the boat's lines
    double spikeEast, spikeNorth;              // where the spikes go: the shape's hardest place
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

double Bend(double v, double from, double to) { return std::clamp((v - from) / (to - from), 0.0, 1.0); }

const Shape kShapes[] = {
    // A trough 6 m deep and 22 m wide crossed by one line: its sides and floor are nine cells.
    {"GullyOnOneLine", true, 0.1, [](double e, double) { return 20 + 6 * std::max(0.0, 1 - std::fabs(e) / 11); },
     [](SoundingSurvey& s) { s.Line(-150, 0, 150, 0); }, 0, 0},
    // The same gully where the line runs from 7 m down to 32 m: the gully is a quarter of the
    // region's range.
    {"GullyOnALineDownASlope", true, 0.1,
     [](double e, double) { return 19.5 + 25 * e / 300 + 6 * std::max(0.0, 1 - std::fabs(e) / 11); },
     [](SoundingSurvey& s) { s.Line(-150, 0, 150, 0); }, 0, 0},
    // A rounded ridge rising 6 m, crossed by one line.
    {"RidgeOnOneLine", true, 0.1,
     [](double e, double) { return 25 - 6 * (std::fabs(e) < 12 ? std::pow(std::cos(kPi * e / 24), 2) : 0); },
     [](SoundingSurvey& s) { s.Line(-150, 0, 150, 0); }, 0, 0},
    // The steep side of a rise: 19 m to 26 m over 8 cells, flat on either side.
    {"SlopeWithABend", true, 0.05, [](double e, double) { return 19 + 7 * Bend(e, 0, 19); },
     [](SoundingSurvey& s) { s.Line(-150, 0, 150, 0); }, 0, 0},
    // A line along the edge of a shelf, wandering a metre either side of it.
    {"ShelfEdgeAlongTheLine", true, 0.05, [](double, double n) { return n >= 0 ? 20 : 20 - 0.8 * n; },
     [](SoundingSurvey& s) { s.Line(-150, -1.5, 150, 1.5); }, 0, 0},
    // Up one line, a tight turn at its end and back, on a slope.
    {"TurnAtTheEndOfALine", true, 0.05, [](double e, double n) { return 30 + 0.15 * n + 0.0004 * e * e; },
     [](SoundingSurvey& s) {
         s.Line(-150, 0, 0, 0);
         s.Turn(0, 12, 12, -kPi / 2, true);
         s.Line(0, 24, -150, 24);
     },
     12, 12},
    // Two lines crossing at 50 degrees on a slope.
    {"TwoLinesCrossingOnASlope", true, 0.05, [](double e, double n) { return 30 + 0.1 * e + 0.25 * n; },
     [](SoundingSurvey& s) {
         s.Line(-150, 0, 150, 0);
         s.Line(-100 * std::cos(0.87), -100 * std::sin(0.87), 100 * std::cos(0.87), 100 * std::sin(0.87));
     },
     0, 0},
    // A flat bottom: the whole range of about a metre is sounder noise.
    {"FlatBottomWithNoise", true, 0.15, [](double, double) { return 30; },
     [](SoundingSurvey& s) {
         for (int k = 0; k < 5; ++k) s.Line(k % 2 ? 100 : -100, 20.0 * k, k % 2 ? -100 : 100, 20.0 * k);
     },
     0, 40},
    // Deep water, 145 to 155 m, and the deep-sea database's whole metres.
    {"DeepBottom", true, 0.4, [](double e, double) { return 150 + 0.01 * e; },
     [](SoundingSurvey& s) {
         for (int k = 0; k < 3; ++k) s.Line(-150, 25.0 * k, 150, 25.0 * k);
     },
     0, 25},
    {"DeepBottomCoarse", false, 0.4, [](double e, double n) { return 150 + 0.01 * e + 0.005 * n; },
     [](SoundingSurvey& s) {
         for (int k = 0; k < 4; ++k) s.Line(-600, 60.0 * k, 600, 60.0 * k, 19);
     },
     0, 60},
    // Shallow water, 8 m, a gentle slope.
    {"ShallowBottom", true, 0.03, [](double, double n) { return 8 + 0.01 * n; },
     [](SoundingSurvey& s) {
         for (int k = 0; k < 3; ++k) s.Line(-150, 25.0 * k, 150, 25.0 * k);
     },
     0, 25},
};

class CleaningShapes : public ::testing::TestWithParam<Shape> {
protected:
    SoundingSurvey Survey() const {
        const Shape& s = GetParam();
        SoundingSurvey survey(s.fine, s.ground, s.noise, 58);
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
