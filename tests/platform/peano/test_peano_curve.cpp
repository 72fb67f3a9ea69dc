/*
 * Pins down a space-filling curve that turns positions in metres into 64-bit codes and back, and
 * the range covers built on it. Positions pass through codeAt to polar2pn, and the pn2polar
 * functions lead back from a code to a cell's centre or corners. A code of n bits sits in the top
 * n bits with zeros below, so topMask(n) cuts a code down to the larger cell that holds it. The
 * coverage tests rely on that: coverage returns one mask and up to four masked start codes, and
 * checkCover codes sampled points to see that they fall under one of them. The random tests use
 * fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iomanip>
#include <limits>
#include <random>

#include "platform/peano/PeanoCurve.h"

using namespace peano;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Limit of y for the random cover boxes and several edge boxes; the domain itself reaches
// 10000000.
constexpr double kR = 6366197.724;

// Ones in the top bits, zeros below: topMask(9) is 0xFF80000000000000. Zero has its own case
// because shifting a 64-bit value by 64 is undefined.
std::uint64_t topMask(int bits) { return bits == 0 ? 0 : ~std::uint64_t{0} << (64 - bits); }

std::uint64_t codeAt(double x, double y, int bits)
{
    std::uint64_t c = 0;
    // A refusal is recorded but does not stop the test: the caller then goes on with the code 0.
    EXPECT_TRUE(polar2pn(x, y, bits, c)) << x << " " << y;
    return c;
}

}  // namespace

TEST(PeanoRange, AcceptsOnlyTheSuitesDomain)
{
    // The bounds must match as a set: one changed limit, or the same world in degrees, is refused.
    EXPECT_TRUE(peano_range(0.0, 40000000.0, -10000000.0, 10000000.0));
    EXPECT_FALSE(peano_range(0.0, 40000000.0, -10000000.0, 9000000.0));
    EXPECT_FALSE(peano_range(-180.0, 180.0, -90.0, 90.0));
}

// Stored soundings are keyed by these codes: they must never change.
TEST(Polar2pn, GoldenVectors)
{
    // The first bit tells the half of x and the second the half of y: (0, 0) gives 01, hence
    // 0x4000000000000000, and (20000000, 0) gives 11, hence 0xC000000000000000. The 41-bit code
    // leaves the lowest 23 bits zero, the 47-bit code the lowest 17.
    struct Case {
        double x, y;
        std::uint64_t code41, code47;
    } cases[] = {
        {0, -10000000, 0x0000000000000000ull, 0x0000000000000000ull},
        {0, 0, 0x4000000000000000ull, 0x4000000000000000ull},
        {20000000, 0, 0xC000000000000000ull, 0xC000000000000000ull},
        {39999999.999, 10000000, 0xFFFFFFFFFF800000ull, 0xFFFFFFFFFFFE0000ull},
        {1234567.891, -2345678.912, 0x142BFD69CE000000ull, 0x142BFD69CE7A0000ull},
        {21345678.25, 4876543.5, 0xC5D496E5B5000000ull, 0xC5D496E5B5180000ull},
        {35000000.0, -6366197.724, 0xAC54400505000000ull, 0xAC54400505540000ull},
        {19999999.99, 6366197.724, 0x7BABBFFAFA800000ull, 0x7BABBFFAFAAA0000ull},
        {7777777.7, 1111111.1, 0x4A56A56A56800000ull, 0x4A56A56A56A40000ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(codeAt(c.x, c.y, 41), c.code41) << c.x << " " << c.y;
        EXPECT_EQ(codeAt(c.x, c.y, 47), c.code47) << c.x << " " << c.y;
    }
}

TEST(Polar2pn, GoldenCentres)
{
    // The 9-bit cell has a side of 1250000, so the one starting at (20000000, 0) has its centre at
    // (20625000, 625000).
    struct Case {
        std::uint64_t code;
        int bits;
        double x, y;
    } cases[] = {
        {0, 41, 9.5367431640625, -9999990.4632568359375},
        {0, 47, 1.1920928955078125, -9999998.8079071044921875},
        {0x4A56A56A56A40000ull, 47, 7777777.9102325439453125, 1111110.4488372802734375},
        {0xC000000000000000ull, 9, 20625000.0, 625000.0},
    };
    for (const Case& c : cases) {
        double x, y;
        ASSERT_TRUE(pn2polar_centre(c.code, x, y, c.bits));
        // Exact comparison works here because the centres are sums of binary fractions that a
        // double holds without rounding.
        EXPECT_EQ(x, c.x) << c.code;
        EXPECT_EQ(y, c.y) << c.code;
    }
}

TEST(Polar2pn, CellSidesAreSquareAtOddLengths)
{
    // With an odd length x gets one bit more than y, which makes up for its range being twice as
    // long. At 9 bits x has 5 and y has 4: 40000000 / 32 and 20000000 / 16 are both 1250000.
    struct Case {
        int bits;
        double side;
    } cases[] = {{9, 1250000.0}, {15, 156250.0}, {41, 19.073486328125}, {47, 2.384185791015625}};
    for (const Case& c : cases) {
        double x0, y0, x1, y1;
        ASSERT_TRUE(pn2polar_lowleft(0x5A5A5A5A5A5A5A5Aull, x0, y0, c.bits));
        ASSERT_TRUE(pn2polar_topright(0x5A5A5A5A5A5A5A5Aull, x1, y1, c.bits));
        EXPECT_DOUBLE_EQ(x1 - x0, c.side) << c.bits;
        EXPECT_DOUBLE_EQ(y1 - y0, c.side) << c.bits;
    }
}

TEST(Polar2pn, CentreInvertsCodeOnSeededRandomPositions)
{
    std::mt19937_64 rng(20261213);
    std::uniform_real_distribution<double> ux(0.0, 40000000.0), uy(-10000000.0, 10000000.0);
    for (int bits : {41, 47}) {
        // Half a cell side, the furthest a position may lie from its centre on either axis. For 41
        // bits x has 21 bits, so this is 40000000 / 2^21 / 2, about 9.54.
        const double half = 40000000.0 / std::ldexp(1.0, (bits + 1) / 2) / 2.0;
        for (int i = 0; i < 20000; ++i) {
            const double x = ux(rng), y = uy(rng);
            const std::uint64_t code = codeAt(x, y, bits);
            EXPECT_EQ(code & ~topMask(bits), 0u);
            double cx, cy;
            ASSERT_TRUE(pn2polar_centre(code, cx, cy, bits));
            EXPECT_LE(std::fabs(cx - x), half);
            EXPECT_LE(std::fabs(cy - y), half);
            // The centre lies away from the cell's edges, so coding it again must give the same
            // cell.
            ASSERT_EQ(codeAt(cx, cy, bits), code) << bits << " " << x << " " << y;
        }
    }
}

TEST(Polar2pn, ShorterCodeIsThePrefixOfTheLongerOne)
{
    std::mt19937_64 rng(7);
    // x runs one full turn beyond the domain on both sides, so wrapping is tested at every length
    // too.
    std::uniform_real_distribution<double> ux(-40000000.0, 80000000.0), uy(-10000000.0, 10000000.0);
    for (int i = 0; i < 2000; ++i) {
        const double x = ux(rng), y = uy(rng);
        const std::uint64_t full = codeAt(x, y, 64);
        // Both ends of the allowed lengths are included: 0 bits must succeed and give code 0, and
        // 64 bits keep the full code.
        for (int bits = 0; bits <= 64; ++bits) ASSERT_EQ(codeAt(x, y, bits), full & topMask(bits));
    }
}

TEST(Polar2pn, BlockCornersHoldTheirCells)
{
    std::mt19937_64 rng(11);
    for (int level : {9, 15}) {
        for (int i = 0; i < 500; ++i) {
            // A random cell 32 bits finer than the block; its leading bits name the block that
            // must enclose it. Levels 9 and 15 thus give cells of 41 and 47 bits.
            const std::uint64_t cellCode = rng() & topMask(level + 32);
            const std::uint64_t block = cellCode & topMask(level);
            double lx, ly, tx, ty, cx, cy;
            ASSERT_TRUE(pn2polar_lowleft(block, lx, ly, level));
            ASSERT_TRUE(pn2polar_topright(block, tx, ty, level));
            ASSERT_TRUE(pn2polar_centre(cellCode, cx, cy, level + 32));
            EXPECT_DOUBLE_EQ(tx - lx, ty - ly);
            EXPECT_GT(cx, lx);
            EXPECT_LT(cx, tx);
            EXPECT_GT(cy, ly);
            EXPECT_LT(cy, ty);
            // The block's corners belong to the block (its far edges to the next one).
            EXPECT_EQ(codeAt(lx, ly, level), block);
            // One step back from the far corner lands in the block again. The y step aims at -1e8,
            // below the domain, because aiming at 0 would move a negative ty up and out of the
            // block.
            EXPECT_EQ(codeAt(std::nextafter(tx, 0.0), std::nextafter(ty, -1e8), level), block);
        }
    }
}

TEST(Polar2pn, WrapsXAndRefusesWhatItCannotCode)
{
    // x is taken modulo 40000000, so -1 codes as 39999999, and three extra turns change nothing.
    EXPECT_EQ(codeAt(-1.0, 5.0, 47), codeAt(39999999.0, 5.0, 47));
    EXPECT_EQ(codeAt(40000000.0, 5.0, 47), codeAt(0.0, 5.0, 47));
    EXPECT_EQ(codeAt(123456.7 + 3 * 40000000.0, 5.0, 47), codeAt(123456.7, 5.0, 47));
    // The top edge of the domain belongs to the top row.
    EXPECT_EQ(codeAt(1.0, 10000000.0, 41), codeAt(1.0, 9999999.0, 41));

    // Unlike x, y does not wrap: a millimetre above the top edge is refused. So are values that
    // are not finite and lengths outside 0 to 64.
    struct Case {
        double x, y;
        int bits;
    } bad[] = {{kNaN, 0, 47},           {0, kNaN, 47},     {kInf, 0, 47}, {0, -kInf, 47},
               {0, 10000000.001, 47}, {0, -1.0e7 - 1, 41}, {0, 0, -1},  {0, 0, 65}};
    for (const Case& c : bad) {
        // A recognisable value, to show that a refused call leaves the output as it was.
        std::uint64_t code = 0x1234;
        EXPECT_FALSE(polar2pn(c.x, c.y, c.bits, code)) << c.x << " " << c.y << " " << c.bits;
        EXPECT_EQ(code, 0x1234u);
    }
    double x = 1, y = 2;
    EXPECT_FALSE(pn2polar_centre(0, x, y, 65));
    EXPECT_FALSE(pn2polar_lowleft(0, x, y, -1));
    EXPECT_FALSE(pn2polar_topright(0, x, y, 99));
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 2);
}

namespace {

// A box in metres. West greater than east means that it crosses x = 0, not that it is invalid;
// south must not exceed north.
struct Box {
    double west, south, east, north;
};

// Checks one cover: its form, that it holds every sampled point of the box at both cuts the suite
// stores, and that the widened box holds the box.
void checkCover(const Box& box, std::mt19937_64& rng)
{
    SCOPED_TRACE(testing::Message() << std::setprecision(17) << "box " << box.west << " " << box.south << " "
                                    << box.east << " " << box.north);
    // coverage widens the box in place, so it works on a copy and the original stays for
    // comparison.
    Box w = box;
    std::uint64_t mask = 0;
    std::array<std::uint64_t, 4> starts{};
    const int n = coverage(w.west, w.south, w.east, w.north, mask, starts);
    ASSERT_GE(n, 1);
    ASSERT_LE(n, 4);
    // The number of ones is the prefix length only if they are unbroken from the top, which the
    // next check establishes.
    const int bits = std::popcount(mask);
    ASSERT_EQ(mask, topMask(bits)) << "mask is not a prefix";
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(starts[i] & ~mask, 0u);
        if (i > 0) {
            // Strictly ascending starts also rule out duplicates.
            EXPECT_LT(starts[i - 1], starts[i]);
        }
    }

    const bool across = box.west > box.east;
    const bool wideAcross = w.west > w.east;
    EXPECT_LE(w.south, box.south);
    EXPECT_GE(w.north, box.north);
    if (across && wideAcross) {
        EXPECT_LE(w.west, box.west);
        EXPECT_GE(w.east, box.east);
    } else if (!across) {
        EXPECT_FALSE(wideAcross);
        EXPECT_LE(w.west, box.west);
        EXPECT_GE(w.east, box.east);
    } else {
        // A crossing box whose widened form no longer crosses must have grown to the full turn.
        EXPECT_EQ(w.west, 0.0);
        EXPECT_EQ(w.east, 40000000.0);
    }

    std::uniform_real_distribution<double> u(0.0, 1.0);
    // For a crossing box the width goes through the seam: west 39990000 and east 5000 give 15000.
    const double width = across ? box.east + 40000000.0 - box.west : box.east - box.west;
    for (int i = 0; i < 200; ++i) {
        double x = box.west + u(rng) * width;
        if (x >= 40000000.0) x -= 40000000.0;
        const double y = box.south + u(rng) * (box.north - box.south);
        // The same mask must serve both stored lengths. One longer than 41 bits would generally
        // miss the 41-bit codes, whose lower bits are zero.
        for (int cut : {41, 47}) {
            const std::uint64_t code = codeAt(x, y, cut);
            bool inside = false;
            for (int k = 0; k < n; ++k) inside |= (code & mask) == starts[k];
            ASSERT_TRUE(inside) << "point " << x << " " << y << " at " << cut << " bits";
        }
    }
}

}  // namespace

TEST(Coverage, CoversRandomBoxesWithAtMostFourRanges)
{
    std::mt19937_64 rng(424242);
    std::uniform_real_distribution<double> ux(0.0, 40000000.0), uy(-kR, kR), u(0.0, 1.0);
    // Exponents of ten, so sizes from 0.01 to 10000000 are drawn evenly by magnitude.
    std::uniform_real_distribution<double> logSize(-2.0, 7.0);
    for (int i = 0; i < 400; ++i) {
        const double w = std::pow(10.0, logSize(rng)), h = std::pow(10.0, logSize(rng));
        // The factor keeps west at least about 0.04 below 40000000, the seam itself.
        const double x = ux(rng) * (1.0 - 1e-9);
        // Pushes the box down so that its height fits under kR. The inner min keeps the upper
        // bound at 0 or more when h exceeds kR, as clamp needs its bounds in order; the north edge
        // is then cut at kR.
        const double y = std::clamp(uy(rng), -kR, kR - std::min(h, kR));
        double east = x + w;
        if (east >= 40000000.0) east -= 40000000.0;  // crosses longitude 0
        checkCover({x, y, east, std::min(y + h, kR)}, rng);
    }
}

TEST(Coverage, EdgeBoxes)
{
    std::mt19937_64 rng(99);
    const double half = 20000000.0;  // longitude 180
    const Box boxes[] = {
        {39990000.0, 100.0, 5000.0, 20000.0},              // across longitude 0
        {39999999.5, -3.0, 0.25, 4.0},                     // tiny, across longitude 0
        {half - 7000.0, -50000.0, half + 3000.0, 12.0},   // across 180
        {half - 0.5, 0.0, half + 0.5, 0.5},                // tiny on 180
        {1000.0, kR - 2000.0, 900000.0, kR},               // at the north limit
        {30000000.0, -kR, 30500000.0, -kR + 1.0},          // at the south limit
        {0.0, -10000000.0, 40000000.0, 10000000.0},        // the whole domain
        {123.0, 456.0, 123.0, 456.0},                      // a point
        {5000000.0, 1000.0, 5000000.01, 1000.01},          // one centimetre
        {20000000.0, -1.0e7, 39999999.0, 1.0e7},           // half the world
        {39000000.0, -kR, 1000000.0, kR},                  // across 0, pole to pole
    };
    for (const Box& b : boxes) checkCover(b, rng);
}

TEST(Coverage, BlockSizedBoxesGiveTheBlock)
{
    std::mt19937_64 rng(5);
    for (int level : {9, 15}) {
        for (int i = 0; i < 50; ++i) {
            const std::uint64_t block = rng() & topMask(level);
            Box box;
            ASSERT_TRUE(pn2polar_lowleft(block, box.west, box.south, level));
            ASSERT_TRUE(pn2polar_topright(block, box.east, box.north, level));
            Box w = box;
            std::uint64_t mask = 0;
            std::array<std::uint64_t, 4> starts{};
            // The east and north edges already code into the next blocks, yet a box that just
            // fills a block must not pull those in.
            ASSERT_EQ(coverage(w.west, w.south, w.east, w.north, mask, starts), 1);
            EXPECT_EQ(mask, topMask(level));
            EXPECT_EQ(starts[0], block);
            EXPECT_EQ(w.west, box.west);
            EXPECT_EQ(w.north, box.north);
            checkCover(box, rng);

            // Any box clipped to the block stays within it.
            std::uniform_real_distribution<double> u(0.0, 1.0);
            // West and south move inwards while east and north stay on the block's edges. The
            // cover may get finer but must keep the block as its prefix.
            Box clip{box.west + u(rng) * (box.east - box.west), box.south + u(rng) * (box.north - box.south),
                     box.east, box.north};
            const int n = coverage(clip.west, clip.south, clip.east, clip.north, mask, starts);
            ASSERT_GE(n, 1);
            EXPECT_GE(std::popcount(mask), level);
            for (int k = 0; k < n; ++k) EXPECT_EQ(starts[k] & topMask(level), block);
        }
    }
}

TEST(Coverage, RefusesBadBoxes)
{
    // South above north is an error, whereas west above east would be a crossing.
    const Box bad[] = {{kNaN, 0, 1, 1}, {0, 0, kInf, 1}, {0, 5, 1, 4}, {0, -1.0e7 - 1, 1, 0}, {0, 0, 1, 1.0e7 + 1}};
    for (Box b : bad) {
        std::uint64_t mask = 77;
        std::array<std::uint64_t, 4> starts{1, 2, 3, 4};
        const Box before = b;
        EXPECT_EQ(coverage(b.west, b.south, b.east, b.north, mask, starts), 0);
        EXPECT_EQ(mask, 77u);
        EXPECT_EQ(starts[0], 1u);
        // North is a number in every row; west is NaN in the first and would not equal even
        // itself.
        EXPECT_EQ(b.north, before.north);
    }
}
