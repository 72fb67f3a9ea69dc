#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logger/core/SvcThreads.h"

using namespace SvcThreads;

namespace {
// Codes are small numbers here: the averager only compares them.
struct Step {
    std::uint64_t code;
    double depth;
    int hard = 0, rough = 0;
};
// The list as "code:count:mean" from the front (most recent) to the back.
std::string Show(const TCellList& l) {
    std::string s;
    for (const auto& c : l) {
        if (!s.empty()) s += " ";
        char buf[64];
        std::snprintf(buf, sizeof buf, "%llu:%d:%g", static_cast<unsigned long long>(c.Code), c.Count, c.MeanDepth);
        s += buf;
    }
    return s;
}
}  // namespace

TEST(CellAverager, RunningMeansAndTheMostRecentlyUsedList) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::string list;     // after the steps
        std::string current;  // the cell being averaged
    };
    const std::vector<Case> cases = {
        {"first sample starts the cell, nothing listed", {{7, 10}}, "", "7:1:10"},
        {"same cell averages", {{7, 10}, {7, 20}, {7, 30}}, "", "7:3:20"},
        {"a new cell lists the old one", {{7, 10}, {7, 20}, {8, 40}}, "7:2:15", "8:1:40"},
        {"most recent first", {{1, 1}, {2, 2}, {3, 3}, {4, 4}}, "3:1:3 2:1:2 1:1:1", "4:1:4"},
        {"re-entering a listed cell merges by counts and moves it to the front",
         {{1, 10}, {1, 20}, {2, 5}, {3, 7}, {1, 40}, {4, 0.5}},
         "1:3:23.3333 3:1:7 2:1:5", "4:1:0.5"},
    };
    for (const auto& c : cases) {
        TCellAverager a;
        for (const auto& s : c.steps) EXPECT_FALSE(a.Accumulate({s.depth, s.code, s.hard, s.rough}, true)) << c.name;
        EXPECT_EQ(Show(a.List()), c.list) << c.name;
        EXPECT_EQ(Show({a.Current()}), c.current) << c.name;
    }
}

TEST(CellAverager, TheThirteenthDistinctCellHandsTwelveOver) {
    TCellAverager a;
    for (std::uint64_t code = 1; code <= 13; ++code) EXPECT_FALSE(a.Accumulate({double(code), code, 0, 0}, false));
    EXPECT_EQ(a.List().size(), 12u);
    // Leaving the 13th cell lists it: the list is full, so the 12 go to a writer first.
    auto full = a.Accumulate({99, 14, 0, 0}, false);
    ASSERT_TRUE(full);
    EXPECT_EQ(Show(*full), "12:1:12 11:1:11 10:1:10 9:1:9 8:1:8 7:1:7 6:1:6 5:1:5 4:1:4 3:1:3 2:1:2 1:1:1");
    EXPECT_EQ(Show(a.List()), "13:1:13");
    // Re-entering a listed cell never hands over.
    EXPECT_FALSE(a.Accumulate({1, 13, 0, 0}, false));
    // The final hand-over keeps the cell still being averaged: here it re-entered cell 13.
    const auto last = a.TakeAll();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(Show(last[0]), "13:2:7 14:1:99");
    EXPECT_TRUE(a.List().empty());
    EXPECT_FALSE(a.HasCurrent());
}

TEST(CellAverager, TheFinalHandOverKeepsTheCellBeingAveraged) {
    // A moored boat: every sample in one cell, nothing listed yet.
    TCellAverager moored;
    for (double d : {10.0, 12.0, 14.0}) moored.Accumulate({d, 5, 0, 0}, false);
    auto all = moored.TakeAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(Show(all[0]), "5:3:12");
    // A 13th distinct cell being averaged: the twelve go first, then that cell alone.
    TCellAverager a;
    for (std::uint64_t code = 1; code <= 13; ++code) a.Accumulate({double(code), code, 0, 0}, false);
    all = a.TakeAll();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].size(), 12u);
    EXPECT_EQ(Show(all[1]), "13:1:13");
    // Nothing sampled: one empty list, nothing else.
    TCellAverager none;
    all = none.TakeAll();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].empty());
}

TEST(CellAverager, CountsStopAtTheLockedValueWhileTheMeanMoves) {
    TCellRecord c{10, 32766, 1, 0, 0};
    TCellAverager::UpdateRunningMean(c, 10);
    EXPECT_EQ(c.Count, 32767);
    TCellAverager::UpdateRunningMean(c, 32778);  // (32767 x 10 + 32778) / 32768 = 11
    EXPECT_EQ(c.Count, 32767);
    EXPECT_FLOAT_EQ(c.MeanDepth, 11.0f);
    // Merging two listed halves keeps the cap as well.
    TCellAverager a;
    for (int i = 0; i < 3; ++i) a.Accumulate({5, 1, 0, 0}, false);
    a.Accumulate({5, 2, 0, 0}, false);
    EXPECT_EQ(Show(a.List()), "1:3:5");
}

TEST(CellAverager, RoughnessAndHardnessMeansAreWeightedByTheNewCount) {
    struct Case {
        bool logging;
        int hard, rough;
        int16_t expectHard, expectRough;
    };
    // Start {hard 100, rough 50}; a second sample: n = 2 after the increment, so
    // (100 * 2 + h) / 3, rounded half to even.
    const std::vector<Case> cases = {
        {true, 400, 50, 200, 50},
        {true, 0, 0, 100, 50},     // no sample values: means unchanged
        {false, 400, 350, 100, 50},  // logging off: unchanged
        {true, 101, 52, 100, 51},  // 301/3 = 100.33, 152/3 = 50.67
    };
    for (const auto& c : cases) {
        TCellAverager a;
        a.Accumulate({10, 1, 100, 50}, c.logging);
        a.Accumulate({10, 1, c.hard, c.rough}, c.logging);
        EXPECT_EQ(a.Current().Hardness, c.expectHard) << c.hard;
        EXPECT_EQ(a.Current().Roughness, c.expectRough) << c.rough;
    }
    // A listed cell keeps its roughness and hardness when re-entered.
    TCellAverager a;
    a.Accumulate({10, 1, 100, 50}, true);
    a.Accumulate({10, 2, 0, 0}, true);
    a.Accumulate({10, 1, 900, 900}, true);
    a.Accumulate({10, 3, 0, 0}, true);
    EXPECT_EQ(a.List().front().Hardness, 100);
    EXPECT_EQ(a.List().front().Count, 2);
}
