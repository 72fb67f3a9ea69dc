#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "platform/peano/PeanoCleanup.h"
#include "SounderRegions.h"

using peano::TXPoint;

namespace {

// The cleaning levels' parameters of the fine database.
struct Level {
    float p[7];
};
constexpr Level kNormal{{200, 220, 80, 1, 2, 50, 80}};
constexpr Level kHigh{{200, 85, 50, 1, 1, 50, 30}};
// The deep-sea database's levels: its radius is wider.
constexpr Level kDeepNormal{{500, 220, 80, 1, 2, 50, 80}};
constexpr Level kDeepHigh{{500, 85, 50, 1, 1, 50, 30}};

// A square patch of side x side cells, `step` metres apart, around 56 N 3 E.
std::vector<TXPoint> Patch(int side, double step, float (*depth)(int, int), float count = 3) {
    std::vector<TXPoint> pts;
    int code = 1000;
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            TXPoint p;
            p.Latitude = static_cast<float>(56.0 + r * step / 111195.0);
            p.Longitude = static_cast<float>(3.0 + c * step / (111195.0 * 0.5592));
            p.Depth = depth(r, c);
            p.Count = count;
            p.Code = code++;
            pts.push_back(p);
        }
    return pts;
}

// A flat bottom as the database holds it: in steps of a stored unit (here half a percent).
float Flat(int r, int c) { return static_cast<float>((r * 3 + c) % 4) * 0.5f; }

struct Result {
    std::set<int> removed;  // codes
    int first = 0;
    int n = 0;
};

Result Clean(std::vector<TXPoint>& pts, const Level& l) {
    Result r;
    r.n = static_cast<int>(pts.size());
    int judged = 0;
    peano::cleanup(r.n, pts.data(), l.p[0], l.p[1], l.p[2], l.p[3], l.p[4], l.p[5], l.p[6], 1, r.first, judged);
    for (int i = r.first; i < r.n; ++i) r.removed.insert(pts[i].Code);
    return r;
}

}  // namespace

TEST(PeanoCleanup, OneSpikeInAFlatPatchIsTheOnlyPointRemoved) {
    for (const Level& l : {kNormal, kHigh}) {
        auto pts = Patch(9, 20, [](int r, int c) { return (r == 4 && c == 5) ? 100.0f : Flat(r, c); });
        const auto before = pts;
        Result r = Clean(pts, l);
        EXPECT_EQ(r.n, 81);
        EXPECT_EQ(r.first, 80);
        EXPECT_EQ(r.removed, std::set<int>{1000 + 4 * 9 + 5});
        // The kept points keep their order.
        std::vector<int> kept, expected;
        for (int i = 0; i < r.first; ++i) kept.push_back(pts[i].Code);
        for (const auto& p : before)
            if (p.Code != 1041) expected.push_back(p.Code);
        EXPECT_EQ(kept, expected);
    }
}

TEST(PeanoCleanup, AnEvenSlopeLosesNothing) {
    // 0 % at one edge to 100 % at the other, also its edges and corners where the neighbours lie
    // on one side only.
    for (const Level& l : {kNormal, kHigh}) {
        auto pts = Patch(11, 20, [](int, int c) { return c * 10.0f; });
        EXPECT_TRUE(Clean(pts, l).removed.empty());
        auto steep = Patch(11, 40, [](int r, int c) { return (r + c) * 5.0f; });
        EXPECT_TRUE(Clean(steep, l).removed.empty());
    }
}

TEST(PeanoCleanup, ASpikeOnASlopeIsFound) {
    auto pts = Patch(11, 20, [](int r, int c) { return (r == 5 && c == 5) ? 95.0f : c * 4.0f; });
    EXPECT_EQ(Clean(pts, kNormal).removed, std::set<int>{1000 + 5 * 11 + 5});
}

TEST(PeanoCleanup, LockedCellsStay) {
    auto pts = Patch(9, 20, [](int r, int c) { return (r == 4 && c == 4) ? 100.0f : Flat(r, c); });
    pts[40].Count = peano::kLockedCount;
    EXPECT_TRUE(Clean(pts, kNormal).removed.empty());
    // The same spike unlocked goes; a step (half the neighbours differ) stays at the normal level.
    pts = Patch(9, 20, [](int r, int c) { return (r == 4 && c == 4) ? 100.0f : Flat(r, c); });
    EXPECT_EQ(Clean(pts, kNormal).removed.size(), 1u);
    auto step = Patch(9, 20, [](int r, int c) { return (c >= 4 ? 90.0f : 0.0f) + Flat(r, c); });
    EXPECT_TRUE(Clean(step, kNormal).removed.empty());
}

// Longitudes run 0 to 360 in the database: a patch across 0 is continuous ground. A spike there
// goes as it goes anywhere else, judged whole or in a kept store's window around it (the patch,
// 1.2 km across, is wider than such a window).
TEST(PeanoCleanup, APatchAcrossLongitudeZeroIsCleanedAsAnywhereElse) {
    constexpr int kSide = 60, kRow = 30, kColumn = 5, kAt = kRow * kSide + kColumn;
    auto pts = Patch(kSide, 20, [](int r, int c) { return (r == kRow && c == kColumn) ? 100.0f : Flat(r, c); });
    const float column = 20 / (111195.0f * 0.5592f);
    for (TXPoint& p : pts) {
        p.Longitude -= 3.0f + 3.5f * column;  // columns 0 to 3 west of 0
        if (p.Longitude < 0) p.Longitude += 360;
    }
    const int spike = 1000 + kAt;
    for (const Level& l : {kNormal, kHigh}) {
        auto whole = pts;
        EXPECT_EQ(Clean(whole, l).removed, std::set<int>{spike});
        // The store learns how far its judging reaches from a first cleaning without the spike.
        peano::CleanupStore store;
        auto flat = pts;
        flat[kAt].Depth = Flat(kRow, kColumn);
        int n = static_cast<int>(flat.size()), first = n, judged = 0;
        peano::cleanup(n, flat.data(), l.p[0], l.p[1], l.p[2], l.p[3], l.p[4], l.p[5], l.p[6], 1, first, judged, nullptr,
                       nullptr, nullptr, &store);
        ASSERT_EQ(first, n);
        auto again = pts;
        std::vector<char> fresh(again.size(), 0);
        fresh[kAt] = 1;
        peano::cleanup(n, again.data(), l.p[0], l.p[1], l.p[2], l.p[3], l.p[4], l.p[5], l.p[6], 1, first, judged, nullptr,
                       nullptr, fresh.data(), &store);
        ASSERT_EQ(first, n - 1);
        EXPECT_EQ(again[static_cast<std::size_t>(n - 1)].Code, spike);
    }
}

TEST(PeanoCleanup, HeldCellsAreNotJudgedYetButDescribeTheGround) {
    // A spike held (its line goes on beyond it) stays; its neighbours are judged as before.
    auto pts = Patch(9, 20, [](int r, int c) { return (r == 4 && c == 4) ? 100.0f : Flat(r, c); });
    std::vector<char> held(pts.size(), 0);
    held[40] = 1;
    int n = static_cast<int>(pts.size()), first = n, judged = 0;
    peano::cleanup(n, pts.data(), 200, 220, 80, 1, 2, 50, 80, 1, first, judged, nullptr, held.data());
    EXPECT_EQ(first, n);
    // Held beside it, its flat neighbours still carry nothing odd: a second spike goes.
    pts = Patch(9, 20, [](int r, int c) { return (r == 4 && c == 4) || (r == 1 && c == 1) ? 100.0f : Flat(r, c); });
    peano::cleanup(n, pts.data(), 200, 220, 80, 1, 2, 50, 80, 1, first, judged, nullptr, held.data());
    ASSERT_EQ(first, n - 1);
    EXPECT_EQ(pts[n - 1].Code, 1000 + 1 * 9 + 1);
}

// A region's cleaning judges the cells of the region beside it with its own but removes only its
// own: a spike among those beside stays where it is, at both levels, and an own spike goes.
TEST(PeanoCleanup, CellsBesideTheRegionAreJudgedButRemovedOnlyByTheirOwnRegion) {
    auto pts = Patch(9, 20, [](int r, int c) { return (r == 4 && c == 7) || (r == 2 && c == 2) ? 100.0f : Flat(r, c); });
    std::vector<char> held(pts.size(), 0);
    for (int r = 0; r < 9; ++r)
        for (int c = 6; c < 9; ++c) held[static_cast<std::size_t>(r * 9 + c)] = peano::kHeldBeside;
    for (const Level& l : {kNormal, kHigh}) {
        auto judged = pts;
        int n = static_cast<int>(judged.size()), first = n, count = 0;
        peano::cleanup(n, judged.data(), l.p[0], l.p[1], l.p[2], l.p[3], l.p[4], l.p[5], l.p[6], 1, first, count, nullptr,
                       held.data());
        ASSERT_EQ(first, n - 1);
        EXPECT_EQ(judged[static_cast<std::size_t>(n - 1)].Code, 1000 + 2 * 9 + 2);
    }
}

TEST(PeanoCleanup, OnePointTwoPointsAndEqualDepthsAreKept) {
    std::vector<TXPoint> one{{56.0f, 3.0f, 0.0f, 1.0f, 7}};
    Result r = Clean(one, kHigh);
    EXPECT_EQ(r.first, 1);
    EXPECT_TRUE(r.removed.empty());
    // Two points 100 % apart: neither can be told the spike.
    std::vector<TXPoint> two{{56.0f, 3.0f, 0.0f, 1.0f, 7}, {56.0001f, 3.0f, 100.0f, 1.0f, 8}};
    EXPECT_TRUE(Clean(two, kHigh).removed.empty());
    auto flat = Patch(7, 20, [](int, int) { return 0.0f; });
    EXPECT_TRUE(Clean(flat, kHigh).removed.empty());
    // Two depths only: the region's one step cannot be told from a spike.
    auto twoDepths = Patch(9, 20, [](int r, int c) { return (r == 4 && c == 4) ? 100.0f : 0.0f; });
    EXPECT_TRUE(Clean(twoDepths, kHigh).removed.empty());
}

TEST(PeanoCleanup, FarPointsAreNotNeighboursAndBadInputChangesNothing) {
    // The spike's only company lies beyond the radius: not judged.
    std::vector<TXPoint> far{{56.0f, 3.0f, 100.0f, 1.0f, 1}, {56.01f, 3.0f, 0.0f, 1.0f, 2}, {56.011f, 3.0f, 0.0f, 1.0f, 3}};
    EXPECT_TRUE(Clean(far, kNormal).removed.empty());
    auto pts = Patch(5, 20, [](int r, int c) { return (r == 2 && c == 2) ? 100.0f : 0.0f; });
    pts[3].Depth = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(Clean(pts, kNormal).removed.empty());
    int n = 0, first = -1, judged = -1;
    peano::cleanup(n, pts.data(), 200, 220, 80, 1, 2, 50, 80, 1, first, judged);
    EXPECT_EQ(first, 0);
}

TEST(PeanoCleanup, NoMoreThanTheShareIsRemoved) {
    // Every other point a spike: half of them at most may go, and what goes is deterministic.
    auto pts = Patch(6, 20, [](int r, int c) { return ((r + c) % 2) ? 100.0f : 0.0f; });
    auto again = pts;
    Result a = Clean(pts, kHigh), b = Clean(again, kHigh);
    EXPECT_LE(a.removed.size(), 18u);
    EXPECT_EQ(a.removed, b.removed);
}

TEST(PeanoCleanup, ASpikeIsJudgedAgainstTheSounderAtItsDepthNotAgainstTheRangeItWidens) {
    // A 30-31 m bottom stored in whole metres, an echo 4 m below it and one 10 m above it that
    // stretches the fetched range to 14 m: both go at either level. The metre steps add only
    // their rounding to the sounder's half metre, and the far echo widens no allowance.
    constexpr float kLo = 20.5f, kHi = 34.5f;
    auto pts = Patch(9, 20, [](int r, int c) {
        const float metres = r == 4 && c == 4 ? kHi : r == 1 && c == 7 ? kLo : 30.0f + static_cast<float>((r * 3 + c) % 2);
        return (metres - kLo) * 100.0f / (kHi - kLo);
    });
    const peano::DepthScale scale{kLo, kHi, 1};
    for (const Level& l : {kNormal, kHigh}) {
        auto cleaned = pts;
        int n = static_cast<int>(cleaned.size()), first = n, judged = 0;
        peano::cleanup(n, cleaned.data(), l.p[0], l.p[1], l.p[2], l.p[3], l.p[4], l.p[5], l.p[6], 1, first, judged, &scale);
        std::set<int> removed;
        for (int i = first; i < n; ++i) removed.insert(cleaned[i].Code);
        EXPECT_EQ(removed, (std::set<int>{1000 + 1 * 9 + 7, 1000 + 4 * 9 + 4}));
    }
}

// Regions as the logging service cleaned them while it logged our sounder recordings. A deeper
// pair goes at both levels although shallower cells that the normal level keeps as possible shoals
// lie near it and widen its neighbourhood's scatter; a shallower pair on a steep slope goes at the
// high level although the cells up the slope stand out from a flat level with it and a line's
// half beside it runs up towards it. The normal level keeps the shallower pair (a small wreck
// crossed at speed would look the same). A second echo at a line's end goes although a fish
// school behind it makes the level of its surroundings shallow; a deeper pair goes although the
// ground of the cells beside the line bends to the one of them next to its own line; a pinnacle's
// top stays at the high level although the ground through its cells tilts towards them; a line's
// last cell on the bottom beyond a wreck stays although the wreck's flank continued runs above it;
// a shallower echo at a line's end goes once the deeper echoes beside it, which steepened the
// ground its allowance was taken from, have gone; a second echo beside a pinnacle's flank goes
// although the flank cell beside it stands out more: the pinnacle carries that one, which stays;
// a second echo in the last cell of a line that rose past a fish school goes at both levels; so do
// a slow boat's second echoes in cells among raised ones, whose deeper quarter is the bottom.
TEST(PeanoCleanup, PairsInRegionsOfOurSounderRecordings) {
    constexpr Level kFineNormal{{200, 220, 80, 1, 2, 50, 80}};
    constexpr Level kFineHigh{{200, 85, 50, 1, 1, 50, 30}};
    struct Case {
        const char* name;
        const Region& region;
        const Level& level;
        std::set<int> mustGo, mayGo;  // the rest stays
    };
    const Case cases[] = {
        {"deeper pair, normal", kMiddleBottom, kDeepNormal, {551120909}, {}},
        {"shallower pair on the shelf edge, high", kShelfEdge, kDeepHigh, {1814605913}, {1814605900}},
        {"shallower pair on the shelf edge, normal", kShelfEdge, kDeepNormal, {}, {}},
        {"second echo at a line's end, normal", kLineEndBesideFish, kFineNormal, {1481203021}, {}},
        {"second echo at a line's end, high", kLineEndBesideFish, kFineHigh, {1481203021}, {}},
        {"deeper pair beside a line, high", kDeeperPairBesideALine, kFineHigh, {1480850347, 1480850350}, {}},
        {"pinnacle crossed twice, high", kPinnacleCrossedTwice, kFineHigh, {1481392145, 1481392149}, {}},
        {"last cell beyond a wreck, high", kDriftEnd, kDeepHigh, {}, {}},
        {"second echoes on a line over a pinnacle, high", kSecondEchoesOverThePinnacle, kDeepHigh,
         {1902191965, 1902191997}, {1902191967}},
        {"second echo at a line's end past a fish school, high", kLineEndPastAFishSchool, kDeepHigh, {1902191989},
         {1902186478, 1902191889, 1902191936, 1902191952}},
        {"second echo at a line's end past a fish school, normal", kLineEndPastAFishSchool, kDeepNormal, {1902191989},
         {1902186478, 1902191889, 1902191936, 1902191952}},
        {"shallower echo left by deeper ones, high", kShallowerEchoLeftByDeeperOnes, kDeepHigh,
         {545792019, 545792007, 545792065, 545792066, 545792085, 545792257}, {}},
        {"second echo beside a pinnacle's flank cell that is carried, high", kSecondEchoBesideAFlankCarried, kDeepHigh,
         {1902189294}, {}},
        {"second echoes among raised cells, high", kSecondEchoesAmongRaisedCells, kDeepHigh, {1902194769, 1902194756},
         {1902194757}},
        {"second echoes among raised cells, normal", kSecondEchoesAmongRaisedCells, kDeepNormal, {1902194769, 1902194756},
         {1902194757}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TXPoint> pts;
        std::vector<char> held;
        for (const RegionCell& r : c.region.cells) {
            pts.push_back({r.lat, r.lon, r.depth, r.count, r.code});
            held.push_back(r.held);
        }
        const peano::DepthScale scale{c.region.lo, c.region.hi, c.region.step};
        const Level& l = c.level;
        int n = static_cast<int>(pts.size()), first = n, judged = 0;
        peano::cleanup(n, pts.data(), l.p[0], l.p[1], l.p[2], l.p[3], l.p[4], l.p[5], l.p[6], 1, first, judged, &scale,
                       held.data(), nullptr, nullptr, c.region.side);
        std::set<int> removed;
        for (int i = first; i < n; ++i) removed.insert(pts[static_cast<std::size_t>(i)].Code);
        for (int code : c.mustGo) EXPECT_EQ(removed.count(code), 1u) << code;
        for (int code : removed) EXPECT_TRUE(c.mustGo.count(code) || c.mayGo.count(code)) << code;
    }
}

// The database returns a region's rows in the order it stores them, which deletions and merges
// change: the same cells must give the same removals in whatever order they come. The cells round
// a wreck as the database returned them, then by code and reversed: the fish echo goes, the true
// sounding near it stays.
TEST(PeanoCleanup, TheSameCellsInAnyOrderGiveTheSameRemovals) {
    static constexpr Level kFineHigh{{200, 85, 50, 1, 1, 50, 30}};
    auto removals = [](const std::vector<RegionCell>& cells) {
        std::vector<TXPoint> pts;
        std::vector<char> held;
        for (const RegionCell& r : cells) {
            pts.push_back({r.lat, r.lon, r.depth, r.count, r.code});
            held.push_back(r.held);
        }
        const Region& g = kCircleAroundAWreck;
        const peano::DepthScale scale{g.lo, g.hi, g.step};
        const Level& l = kFineHigh;
        int n = static_cast<int>(pts.size()), first = n, judged = 0;
        peano::cleanup(n, pts.data(), l.p[0], l.p[1], l.p[2], l.p[3], l.p[4], l.p[5], l.p[6], 1, first, judged, &scale,
                       held.data());
        std::set<int> removed;
        for (int i = first; i < n; ++i) removed.insert(pts[static_cast<std::size_t>(i)].Code);
        return removed;
    };
    auto byCode = kCircleAroundAWreck.cells;
    std::sort(byCode.begin(), byCode.end(), [](const RegionCell& a, const RegionCell& b) { return a.code < b.code; });
    auto reversed = kCircleAroundAWreck.cells;
    std::reverse(reversed.begin(), reversed.end());
    const std::vector<RegionCell>* orders[] = {&kCircleAroundAWreck.cells, &byCode, &reversed};
    for (const std::vector<RegionCell>* cells : orders) {
        SCOPED_TRACE(cells == &byCode ? "by code" : cells == &reversed ? "reversed" : "as returned");
        EXPECT_EQ(removals(*cells), std::set<int>{1481381978});
    }
}

// A kept store judges only a window around the new points, as wide as its last judging's
// neighbourhoods reached. Where the ground beside is surveyed sparser (cells 1.6 times as far
// apart), neighbourhoods there reach further than that window: a spike there still goes as
// judging the whole region takes it, the others kept in their order.
TEST(PeanoCleanup, AKeptStoreJudgesSparserGroundAsTheWholeRegion) {
    constexpr int kSide = 40;
    constexpr double kStep = 2, kSparse = 1.6;
    std::vector<TXPoint> pts;
    int code = 1000;
    const int sparseSide = static_cast<int>(kSide / kSparse);
    for (int part = 0; part < 2; ++part) {
        const double step = part ? kStep * kSparse : kStep, east = part ? kSide * kStep : 0;
        for (int r = 0; r < (part ? sparseSide : kSide); ++r)
            for (int c = 0; c < (part ? sparseSide : kSide); ++c) {
                TXPoint p;
                p.Latitude = static_cast<float>(56.0 + r * step / 111195.0);
                p.Longitude = static_cast<float>(3.0 + (east + c * step) / (111195.0 * 0.5592));
                p.Depth = Flat(r, c);
                p.Count = 3;
                p.Code = code++;
                pts.push_back(p);
            }
    }
    const std::size_t spike = kSide * kSide + static_cast<std::size_t>(sparseSide * (sparseSide / 2) + sparseSide / 2);
    for (const Level& l : {kNormal, kHigh}) {
        peano::CleanupStore store;
        int n = static_cast<int>(pts.size()), first = n, judged = 0;
        auto clean = [&](std::vector<TXPoint>& p, const std::vector<char>& fresh, peano::CleanupStore* with) {
            first = n;
            peano::cleanup(n, p.data(), l.p[0], l.p[1], l.p[2], l.p[3], l.p[4], l.p[5], l.p[6], 1, first, judged, nullptr,
                           nullptr, fresh.empty() ? nullptr : fresh.data(), with);
            return first;
        };
        // Cleaned whole, then a point of the dense ground new: the store's reach is the dense one.
        auto once = pts;
        ASSERT_EQ(clean(once, {}, &store), n);
        std::vector<char> fresh(pts.size(), 0);
        fresh[kSide * (kSide / 2) + kSide / 2] = 1;
        once = pts;
        ASSERT_EQ(clean(once, fresh, &store), n);
        // A spike in the sparser ground, new.
        auto withStore = pts;
        withStore[spike].Depth = 60;
        auto whole = withStore;
        fresh.assign(pts.size(), 0);
        fresh[spike] = 1;
        ASSERT_EQ(clean(whole, fresh, nullptr), n - 1);
        ASSERT_EQ(clean(withStore, fresh, &store), n - 1);
        EXPECT_EQ(withStore[static_cast<std::size_t>(n - 1)].Code, pts[spike].Code);
        for (std::size_t i = 0; i < pts.size(); ++i) ASSERT_EQ(withStore[i].Code, whole[i].Code) << i;
    }
}

namespace {

// Three lines 10 m apart over a 31.7 m bottom in the inshore database's cells (2.4 m apart, depths
// in tenths of a metre over 25..33 m, the sounder's noise the same for every run), `lineCount`
// pings a cell; `cell(line, i, metres, count)` may change one.
template <typename Cell>
std::vector<TXPoint> ThreeLines(float lineCount, Cell cell) {
    std::vector<TXPoint> pts;
    int code = 1;
    for (int line = 0; line < 3; ++line)
        for (int i = 0; i < 40; ++i) {
            float metres = 31.7f + static_cast<float>((i * 7 + line * 3) % 5 - 2) * 0.1f, count = lineCount;
            cell(line, i, metres, count);
            TXPoint p;
            p.Latitude = static_cast<float>(56.0 + line * 10.0 / 111195.0);
            p.Longitude = static_cast<float>(3.0 + i * 2.4 / (111195.0 * 0.5592));
            p.Depth = (metres - 25) * 100 / (33 - 25);
            p.Count = count;
            p.Code = code++;
            pts.push_back(p);
        }
    return pts;
}

// The codes of the points a cleaning at the level removes; `side`: of the cells' squares.
std::set<int> RemovedBy(std::vector<TXPoint> pts, const Level& l, const peano::DepthScale& scale, double side = 0) {
    int n = static_cast<int>(pts.size()), first = n, judged = 0;
    peano::cleanup(n, pts.data(), l.p[0], l.p[1], l.p[2], l.p[3], l.p[4], l.p[5], l.p[6], 1, first, judged, &scale, nullptr,
                   nullptr, nullptr, side);
    std::set<int> removed;
    for (int i = first; i < n; ++i) removed.insert(pts[static_cast<std::size_t>(i)].Code);
    return removed;
}

// A region's cells as cleaning points.
std::vector<TXPoint> PointsOf(const Region& g) {
    std::vector<TXPoint> pts;
    for (const RegionCell& r : g.cells) pts.push_back({r.lat, r.lon, r.depth, r.count, r.code});
    return pts;
}

std::set<int> RemovedFromThreeLines(std::vector<TXPoint> pts, const Level& l) {
    return RemovedBy(std::move(pts), l, {25, 33, 0.1});
}

}  // namespace

// The three lines, and a cell on the middle line 6 m shallower. A single ping or a pair
// there is a false echo and goes at both levels; a cell that holds three pings of its own beyond
// what two passes lay in a cell (the boat stopped on a wreck) is ground at both levels. Where the
// cells beside it on its line hold as many (the boat drifted through them at that pace), its
// pings are the pace's, and a false pair among them goes at the high level.
TEST(PeanoCleanup, ACellOfThreePingsOrMoreOfItsOwnIsGround) {
    struct Case {
        float count;        // the shallower cell's pings
        float lineCount;    // every other cell's
        bool goesAtNormal;  // (the high level takes what the normal level takes)
        bool goesAtHigh;
        float besideCount = 0;  // the two cells either side of it on its line, where not lineCount
    };
    for (const Case& c : {Case{1, 1, true, true}, Case{2, 1, true, true}, Case{5, 1, false, false}, Case{7, 2, false, false},
                        Case{6, 2, false, true}, Case{7, 2, false, true, 8}}) {
        const auto pts = ThreeLines(c.lineCount, [&](int line, int i, float& metres, float& count) {
            if (line != 1) return;
            if (i == 20) metres = 25.7f, count = c.count;
            else if (std::abs(i - 20) <= 2 && c.besideCount > 0) count = c.besideCount;
        });
        for (const bool high : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.count << " pings among cells of " << c.lineCount << " (" << c.besideCount
                                            << " beside), " << (high ? "high" : "normal"));
            const bool goes = high ? c.goesAtHigh : c.goesAtNormal;
            EXPECT_EQ(RemovedFromThreeLines(pts, high ? kHigh : kNormal), goes ? std::set<int>{1 + 40 + 20} : std::set<int>{});
        }
    }
}

// The same lines and a pair of cells on the middle line 5 m shallower, beside each other. The
// normal level keeps any shallower pair (a small wreck crossed at speed); the high level keeps one
// only where it holds the pings of a group of three cells of the pass: a wreck that a slow pass
// pinged twice in each of its cells stays, a false pair of single pings goes, and so does a false
// pair in cells where every pass lays four (deep-sea cells), though the two hold more than three.
TEST(PeanoCleanup, AShallowerPairIsGroundAtTheHighLevelWhereItHoldsAGroupsPings) {
    struct Case {
        float count;      // each of the pair's pings
        float lineCount;  // every other cell's
        bool goesAtHigh;
    };
    for (const Case& c : {Case{1, 1, true}, Case{2, 1, false}, Case{4, 4, true}}) {
        const auto pts = ThreeLines(c.lineCount, [&](int line, int i, float& metres, float& count) {
            if (line == 1 && (i == 20 || i == 21)) metres = 26.7f, count = c.count;
        });
        for (const bool high : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.count << " pings in each of the pair among cells of " << c.lineCount << ", "
                                            << (high ? "high" : "normal"));
            const std::set<int> pair{1 + 40 + 20, 1 + 40 + 21};
            EXPECT_EQ(RemovedFromThreeLines(pts, high ? kHigh : kNormal), high && c.goesAtHigh ? pair : std::set<int>{});
        }
    }
}

// The same lines, the middle one running on beyond the others and ending deeper: a second echo in
// its last two cells (13 m below the bottom) shows deeper water than there is and goes at both
// levels, as a pair inside a line does; a hole that its last three cells cross (4 m deep) stays at
// both.
TEST(PeanoCleanup, ADeeperPairAtALinesEndGoesAndAHoleThereStays) {
    struct Case {
        int cells;  // the last of the middle line
        float deeper;
        bool goes;
    };
    for (const Case& c : {Case{2, 13, true}, Case{3, 4, false}}) {
        auto pts = ThreeLines(1, [&](int line, int i, float& metres, float&) {
            if (line == 1 && i >= 40 - c.cells) metres += c.deeper;
        });
        // The lines either side end sooner: nothing lies beyond the middle one's end.
        std::erase_if(pts, [](const TXPoint& p) {
            const int line = (p.Code - 1) / 40, i = (p.Code - 1) % 40;
            return line != 1 && i >= 32;
        });
        std::set<int> last;
        for (int i = 40 - c.cells; i < 40; ++i) last.insert(1 + 40 + i);
        for (const bool high : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.cells << " cells " << c.deeper << " m deeper, " << (high ? "high" : "normal"));
            EXPECT_EQ(RemovedBy(pts, high ? kHigh : kNormal, {25, 46, 0.1}), c.goes ? last : std::set<int>{});
        }
    }
}

// The cells of a slow pass whose pair of false echoes, lasting five fixes each, lifted cells of its
// line by 3 to 5 m, mixed with true soundings, beside second echoes. The worst go first and leave
// the neighbourhood scattering no more than the bottom does: the last, 3 m up among three
// soundings, goes too at the high level, the false echoes found no longer widening its allowance.
TEST(PeanoCleanup, FalseEchoesFoundWidenNoAllowanceOfThoseLeftBesideThem) {
    const Region& g = kSlowPairMixedIntoItsCells;
    const std::vector<TXPoint> pts = PointsOf(g);
    // The four lifted cells and the second echoes (37.5 to 37.9 m); the shallower cells of the
    // first line stay.
    EXPECT_EQ(RemovedBy(pts, kHigh, {g.lo, g.hi, g.step}), (std::set<int>{1481380112, 1481380160, 1481380165, 1481380176, 1481380948, 1481380949, 1481392132,
                                      1481392149}));
}

// A compact shoal's pass whose top a fix error put in the row of cells beside its flanks: the
// ground through the top's neighbours tilts towards one flank and carries it, yet each flank
// stands out from its own neighbours. The three are one shoal at both levels; nothing else there
// goes.
TEST(PeanoCleanup, AShoalsPassStaysWhereAFixErrorPutItsTopInTheRowBeside) {
    const Region& g = kDomeTopInTheRowBeside;
    const std::vector<TXPoint> pts = PointsOf(g);
    for (const Level& level : {kNormal, kHigh}) EXPECT_EQ(RemovedBy(pts, level, {g.lo, g.hi, g.step}), std::set<int>{});
}

// Where cells are as wide as the gaps between shoals, the bottom between two fills one cell deeper
// than the raised cells either side: at the level of the ground beyond them, it stays at both
// levels.
TEST(PeanoCleanup, TheBottomBetweenTwoShoalsStaysWhereOneCellFillsTheGap) {
    const Region& g = kBottomBetweenTwoShoals;
    const std::vector<TXPoint> pts = PointsOf(g);
    for (const Level& level : {kNormal, kHigh})
        EXPECT_EQ(RemovedBy(pts, level, {g.lo, g.hi, g.step}).count(1956403946), 0u);
}

// Second echoes among shoals: the cells beside them at the level of the bottom stand out below a
// ground that the shoals raise, yet they are that bottom, not a hole with the echoes. A deeper
// pair at speed goes at both levels, although the fish school and shallower echoes that the normal
// level keeps widen the scatter of its neighbourhood; a single deeper echo in the deep-sea
// database, whose shoal cells are its neighbours on one side, goes at both levels.
TEST(PeanoCleanup, ASecondEchoAmongShoalsMakesNoHoleWithTheBottomBesideIt) {
    struct Case {
        const char* name;
        const Region& region;
        const Level& level;
        std::set<int> echoes;
    };
    const Case cases[] = {
        {"deeper pair at speed, normal", kSecondEchoesAmongShoalsAtSpeed, kNormal, {655796338, 655796346}},
        {"deeper pair at speed, high", kSecondEchoesAmongShoalsAtSpeed, kHigh, {655796338, 655796346}},
        {"deeper echo at the field's edge, normal", kSecondEchoBesideShoalsAtTheFieldsEdge, kDeepNormal, {1956409411}},
        {"deeper echo at the field's edge, high", kSecondEchoBesideShoalsAtTheFieldsEdge, kDeepHigh, {1956409411}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::set<int> removed = RemovedBy(PointsOf(c.region), c.level, {c.region.lo, c.region.hi, c.region.step});
        for (int code : c.echoes) EXPECT_EQ(removed.count(code), 1u) << code;
    }
}

namespace {

// Deep-sea cells at 57 N in rows `rows` and columns 0..19: `cell(r, c)` gives a cell's metres and
// pings; its code is `codes` + r * 20 + c. Rows lie a cell's height apart on the ground.
constexpr double kDeepSide = 19.07;  // of the deep-sea cells' squares, equal-area metres
template <class Cell>
std::vector<TXPoint> DeepSeaGridAt57N(std::initializer_list<int> rows, int codes, Cell cell) {
    constexpr double kLat = 57.39, kCos = 0.53901;  // cos 57.39
    std::vector<TXPoint> pts;
    for (const int r : rows)
        for (int c = 0; c < 20; ++c) {
            const auto [metres, count] = cell(r, c);
            TXPoint p;
            p.Latitude = static_cast<float>(kLat + r * kDeepSide / kCos / 111195.0);
            p.Longitude = static_cast<float>(358.9 + c * kDeepSide / 111195.0);
            p.Depth = static_cast<float>((metres - 20) * 5);
            p.Count = static_cast<float>(count);
            p.Code = codes + r * 20 + c;
            pts.push_back(p);
        }
    return pts;
}

}  // namespace

// Deep-sea cells at 57 N: squares of 19.07 equal-area metres, on the ground 10.3 m east-west and
// 35.4 m north-south. Two lines 70 m apart run east, each along the boundary between two rows,
// and lay their pings in the cells of both. Over a shoal the first put its top and one flank in
// the row to the north (ten pings each), the other flank in a cell of three pings to the south.
// That cell touches the two above it, though further from them than any reach along its own row:
// the three are one shoal at both levels. A single cell as far up elsewhere is a false echo and
// goes. With the cells' side unknown, the high level takes the southern flank as a spike.
TEST(PeanoCleanup, CellsWhoseSquaresTouchAreAdjacentWhereTheGroundStretchesThem) {
    const auto pts = DeepSeaGridAt57N({2, 3, 5, 6}, 5000, [](int r, int c) -> std::pair<int, int> {
        if (r == 2 && c == 10) return {28, 3};
        if (r == 3 && c == 10) return {26, 10};
        if (r == 3 && c == 9) return {28, 10};
        if (r == 2 && c == 3) return {26, 5};  // the false echo
        return {31 + (r * 3 + c) % 3, 5};
    });
    const int flank = 5000 + 2 * 20 + 10, echo = 5000 + 2 * 20 + 3;
    for (const Level& level : {kDeepNormal, kDeepHigh}) {
        SCOPED_TRACE(&level == &kDeepHigh ? "high" : "normal");
        EXPECT_EQ(RemovedBy(pts, level, {20, 40, 1}, kDeepSide), std::set<int>{echo});
    }
    EXPECT_EQ(RemovedBy(pts, kDeepHigh, {20, 40, 1}), (std::set<int>{flank, echo}));
}

// The deep-sea grid at 57 N (cells 10 m by 35 m on the ground), lines east and west a row apart,
// two pings a cell. Two crossing lines over a dome laid its top in one cell (three pings), its
// west flank in the cell beside it (one ping) and a flank of the first line in the cell to the
// south. The two flank cells lie corner to corner: the bottom cell beside both, as in a grid's
// square, does not part them, so the three are one shoal and stay at both levels. A pair of false
// echoes filling a cell elsewhere goes.
TEST(PeanoCleanup, ShoalCellsCornerToCornerOnTheStretchedGridAreOneShoal) {
    const auto pts = DeepSeaGridAt57N({0, 1, 2, 3, 4, 5, 6}, 6000, [](int r, int c) -> std::pair<int, int> {
        if (r == 3 && c == 10) return {24, 3};
        if (r == 3 && c == 9) return {27, 1};
        if (r == 2 && c == 10) return {28, 2};
        if (r == 4 && c == 3) return {26, 2};  // the false pair
        return {31 + (r * 3 + c) % 3, 2};
    });
    for (const Level& level : {kDeepNormal, kDeepHigh}) {
        SCOPED_TRACE(&level == &kDeepHigh ? "high" : "normal");
        EXPECT_EQ(RemovedBy(pts, level, {20, 40, 1}, kDeepSide), std::set<int>{6000 + 4 * 20 + 3});
    }
}
