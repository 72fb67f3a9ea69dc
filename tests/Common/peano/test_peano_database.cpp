/*
 * Checks how TPeanoDataBase splits a Peano code into a block, which names a depth and a roughness
 * table, and a 32-bit cell, the signed key of a row in them. Codes come from code() or from random
 * positions, and results are compared with fixed names or with the peano functions. The range
 * tests compare SELECT texts letter for letter, or read them back with selects(). A coder keeps
 * its level and selected block between calls, so many checks rest on the call before them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

#include "Common/peano/Peano.h"
#include "platform/peano/PeanoCurve.h"

namespace {

// Puts the block in the top level bits and the cell in the 32 bits below it; the remaining 32 -
// level bits stay zero. At level 15 the shifts are 49 and 17, at level 9 they are 55 and 23. The
// level must be 1 to 32, since C++ leaves the shifts undefined outside that range.
std::uint64_t code(std::uint32_t block, std::uint32_t cell, int level)
{
    return (std::uint64_t{block} << (64 - level)) | (std::uint64_t{cell} << (32 - level));
}

// Whether a depth SELECT of BuildRangeQueries takes a cell of a table, read as SQL would.
bool selects(const std::string& sql, const std::string& queryTable, const std::string& table, std::int32_t cell)
{
    // Cell numbers repeat from block to block, so a match counts only in the table of the same
    // block.
    if (queryTable != table) return false;
    const auto where = sql.find(" where ");
    if (where == std::string::npos) return true;
    long long first = 0, last = 0;
    EXPECT_EQ(std::sscanf(sql.c_str() + where, " where pcode >= %lld and pcode <= %lld", &first, &last), 2) << sql;
    // The bounds are compared as signed numbers, like the cell: 0x80000000 is -2147483648 and
    // sorts below cell 0.
    return first <= cell && cell <= last;
}

}  // namespace

TEST(TPeanoDataBase, LevelGivesKindAndTableNames)
{
    struct Case {
        int level;
        char kind;
        const char* depth;
        const char* rough;
    } cases[] = {
        {15, 'I', "BATHI12345", "ROUGHI12345"},
        {9, 'Y', "BATHY301", "ROUGHD301"},
        {12, 'Y', "BATHY4000", "ROUGHD4000"},
    };
    for (const Case& c : cases) {
        TPeanoDataBase db(c.level);
        EXPECT_EQ(db.TableKind(), c.kind);
        EXPECT_FALSE(db.HasBlock());
        EXPECT_EQ(db.CurrentBlock(), 0xEFFFFFFFu);
        const std::uint32_t block = std::stoul(std::string(c.depth).substr(5));
        const std::int32_t cell = db.SelectBlock(code(block, 0x80000001u, c.level));
        EXPECT_EQ(cell, static_cast<std::int32_t>(0x80000001u));
        EXPECT_EQ(db.CurrentBlock(), block);
        EXPECT_EQ(db.DepthTable(), c.depth);
        EXPECT_EQ(db.RoughTable(), c.rough);
    }
    TPeanoDataBase db(15);
    db.SelectBlock(code(7, 0, 15));
    db.SetLevel(9);
    EXPECT_EQ(db.TableKind(), 'Y');
    EXPECT_EQ(db.DepthTable(), "BATHY7");
    // A block of 33 bits and a cell of 32 would need 65 bits, one more than a code holds; level 0
    // would leave no bits for the block.
    EXPECT_THROW(TPeanoDataBase(0), PeanoError);
    EXPECT_THROW(db.SetLevel(33), PeanoError);
}

TEST(TPeanoDataBase, CellsRoundTripThroughPositions)
{
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> ux(0.0, 40000000.0), uy(-6366197.724, 6366197.724);
    for (int level : {9, 15}) {
        TPeanoDataBase db(level);
        // The side of a cell is 40000000 / 2^24 at level 15 and 40000000 / 2^21 at level 9. Six
        // bits fewer in the code mean three halvings fewer on each axis, so the cell is 8 times as
        // wide.
        const double side = level == 15 ? 2.384185791015625 : 19.073486328125;
        for (int i = 0; i < 2000; ++i) {
            const double x = ux(rng), y = uy(rng);
            std::string table;
            const std::int32_t cell = db.GetBathCell(table, x, y);
            EXPECT_EQ(table, db.DepthTable());
            std::uint64_t full = 0;
            ASSERT_TRUE(peano::polar2pn(x, y, level + 32, full));
            EXPECT_EQ(db.FullCode(cell), full);
            EXPECT_EQ(db.CurrentBlock(), full >> (64 - level));
            double cx, cy;
            db.CellToPosition(cell, cx, cy);
            EXPECT_LE(std::fabs(cx - x), side / 2);
            EXPECT_LE(std::fabs(cy - y), side / 2);
            double bx, by;
            // This coder has no block selected: the block comes in as an argument, and the result
            // must still be exactly equal.
            TPeanoDataBase other(level);
            other.BlockCellToPosition(cell, db.CurrentBlock(), bx, by);
            EXPECT_EQ(bx, cx);
            EXPECT_EQ(by, cy);
            std::string rough;
            EXPECT_EQ(db.GetRoughCell(rough, cx, cy), cell);
            EXPECT_EQ(rough, db.RoughTable());
        }
    }
}

TEST(TPeanoDataBase, BadPositionsAndNoBlockRaise)
{
    TPeanoDataBase db(15);
    std::string table = "kept";
    EXPECT_THROW(db.GetBathCell(table, std::numeric_limits<double>::quiet_NaN(), 0), PeanoError);
    EXPECT_THROW(db.GetBathCell(table, 0, 2.0e7), PeanoError);
    // A refused position leaves the caller's table name alone and selects no block, so the calls
    // below have none to work with.
    EXPECT_EQ(table, "kept");
    EXPECT_FALSE(db.HasBlock());
    double x, y;
    EXPECT_THROW(db.CellToPosition(5, x, y), PeanoError);
    EXPECT_THROW(db.FullCode(5), PeanoError);
}

// The mask marks the low code bits that may vary, and the bounds are the start's cell with those
// bits clear and then set. In the first case 20 cell bits vary, so 0x00100000 runs to 0x001FFFFF,
// or 1048576 to 2097151. A mask over all 32 cell bits gives a query without bounds. Spaces count
// in the comparison, and they differ where a range ends at cell -1.
TEST(TPeanoDataBase, RangeQueryTexts)
{
    const std::uint64_t low37 = (std::uint64_t{31} << 32) | 0xFFFFFFFFu;
    struct Case {
        int level;
        std::uint64_t mask, start;
        const char* depth;
        const char* rough;
    } cases[] = {
        // A closed range of non-negative cells.
        {15, 0xFFFFFull << 17, code(4242, 0x00100000u, 15),
         "SELECT PCODE,DEPTH,ICOUNT  from BATHI4242 where pcode >= 1048576 and pcode <= 2097151 ;",
         "SELECT PCODE,ROUGH,HARD  from ROUGHI4242 where pcode >= 1048576 and pcode <= 2097151 ;"},
        // Cells of $80000000 and above read as negative numbers.
        {9, 0x7FFFFFFull << 23, code(300, 0x80000000u, 9),
         "SELECT PCODE,DEPTH,ICOUNT  from BATHY300 where pcode >= -2147483648 and pcode <= -2013265921 ;",
         "SELECT PCODE,ROUGH,HARD  from ROUGHD300 where pcode >= -2147483648 and pcode <= -2013265921 ;"},
        // A range up to the block's last cell keeps its upper bound.
        {15, 0x3FFFFFFFull << 17, code(9, 0xC0000000u, 15),
         "SELECT PCODE,DEPTH,ICOUNT from BATHI9 where pcode >= -1073741824 and pcode <= -1;",
         "SELECT PCODE,ROUGH,HARD from ROUGHI9 where pcode >= -1073741824 and pcode <= -1;"},
        // The whole block.
        {15, ~std::uint64_t{0} >> 15, code(77, 0, 15), "SELECT PCODE,DEPTH,ICOUNT  from BATHI77;",
         "SELECT PCODE,ROUGH,HARD  from ROUGHI77;"},
        {9, ~std::uint64_t{0}, code(1, 0, 9), "SELECT PCODE,DEPTH,ICOUNT  from BATHY1;",
         "SELECT PCODE,ROUGH,HARD  from ROUGHD1;"},
        // The spike cleaner's region: a 27-bit code and the 37 lowest bits.
        {15, low37, code(20000, 0xABC00000u, 15),
         "SELECT PCODE,DEPTH,ICOUNT  from BATHI20000 where pcode >= -1413480448 and pcode <= -1412431873 ;",
         "SELECT PCODE,ROUGH,HARD  from ROUGHI20000 where pcode >= -1413480448 and pcode <= -1412431873 ;"},
    };
    for (const Case& c : cases) {
        TPeanoDataBase db(c.level);
        EXPECT_EQ(db.BuildRangeQueries(c.mask, c.start), c.depth);
        // RoughQuery takes no range of its own: it answers for the BuildRangeQueries call before
        // it, so the order matters.
        EXPECT_EQ(db.RoughQuery(), c.rough);
    }
}

TEST(TPeanoDataBase, CoverageRangesSelectTheirCells)
{
    // Boxes clipped to one block, as the exports make them: every cell in the box lies within the
    // SQL bounds of one of the cover's range queries.
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int level : {9, 15}) {
        for (int box = 0; box < 40; ++box) {
            TPeanoDataBase db(level);
            std::uint64_t block = 0;
            ASSERT_TRUE(peano::polar2pn(u(rng) * 4.0e7, (u(rng) - 0.5) * 1.2e7, level, block));
            double x0, y0, x1, y1;
            ASSERT_TRUE(peano::pn2polar_lowleft(block, x0, y0, level));
            ASSERT_TRUE(peano::pn2polar_topright(block, x1, y1, level));
            // Some boxes reach the block's own edges, some lie inside it, some are tiny.
            const double side = x1 - x0;
            // The scale falls from 1 to a millionth of the block's side, spread evenly over the
            // powers of ten. Corners are drawn from the first side * (1 - scale) only, so that
            // corner plus box size stays within the block.
            const double scale = std::pow(10.0, -6.0 * u(rng));
            double w = box % 3 == 0 ? x0 : x0 + u(rng) * side * (1 - scale);
            double s = box % 4 == 0 ? y0 : y0 + u(rng) * side * (1 - scale);
            double e = box % 3 == 0 ? x1 : w + side * scale;
            double n = box % 4 == 0 ? y1 : s + side * scale;
            // The points below are drawn from the box as it was made, whatever coverage does with
            // its own arguments.
            const double bw = w, bs = s, be = e, bn = n;
            std::uint64_t mask = 0;
            std::array<std::uint64_t, 4> starts{};
            const int count = peano::coverage(w, s, e, n, mask, starts);
            ASSERT_GE(count, 1);
            for (int i = 0; i < 300; ++i) {
                std::string table;
                const std::int32_t cell = db.GetBathCell(table, bw + u(rng) * (be - bw), bs + u(rng) * (bn - bs));
                bool found = false;
                // The mask from coverage has the fixed bits set, while BuildRangeQueries wants the
                // varying ones, hence ~mask. The ranges together must cover the box, so one that
                // takes the cell is enough.
                for (int k = 0; k < count; ++k) {
                    TPeanoDataBase q(level);
                    found |= selects(q.BuildRangeQueries(~mask, starts[k] & mask), q.DepthTable(), table, cell);
                }
                ASSERT_TRUE(found) << level << " " << cell;
            }
        }
    }
}

// Readers of area files take each code at the file's level, whatever the coder's own level.
TEST(TPeanoDataBase, SelectBlockAtLevelReadsAnotherLevelsCode)
{
    struct Case {
        int coderLevel, fileLevel;
        std::uint32_t block, cell;
        const char* depth;
        const char* rough;
    } cases[] = {
        {15, 15, 12345, 0x80000001u, "BATHI12345", "ROUGHI12345"},
        {15, 9, 301, 0x00ABCDEFu, "BATHI301", "ROUGHI301"},
        {9, 15, 20000, 0xFFFFFFFFu, "BATHY20000", "ROUGHD20000"},
        {9, 9, 511, 7u, "BATHY511", "ROUGHD511"},
    };
    for (const Case& c : cases) {
        TPeanoDataBase db(c.coderLevel);
        // Block and cell are cut at the file's level, but the letters in the table names follow
        // the coder's: a level 9 code of block 301 read by a level 15 coder gives BATHI301, not
        // BATHY301.
        const std::int32_t cell = db.SelectBlockAtLevel(code(c.block, c.cell, c.fileLevel), c.fileLevel);
        EXPECT_EQ(cell, static_cast<std::int32_t>(c.cell));
        EXPECT_EQ(db.CurrentBlock(), c.block);
        EXPECT_EQ(db.DepthTable(), c.depth);
        EXPECT_EQ(db.RoughTable(), c.rough);
        EXPECT_EQ(db.Level(), c.coderLevel);

        double x = 0, y = 0, ex = 0, ey = 0;
        db.LevelCellToPosition(cell, c.fileLevel, x, y);
        ASSERT_TRUE(peano::pn2polar_centre(code(c.block, c.cell, c.fileLevel), ex, ey, c.fileLevel + 32));
        EXPECT_EQ(x, ex);
        EXPECT_EQ(y, ey);
        // The same centre as the coder of that level gives.
        TPeanoDataBase same(c.fileLevel);
        same.SelectBlock(code(c.block, c.cell, c.fileLevel));
        same.CellToPosition(cell, ex, ey);
        EXPECT_EQ(x, ex);
        EXPECT_EQ(y, ey);
    }
    TPeanoDataBase fresh(15);
    double x, y;
    // A cell has no position until a block is selected, and the limit of 32 holds for a file's
    // level too.
    EXPECT_THROW(fresh.LevelCellToPosition(0, 15, x, y), PeanoError);
    EXPECT_THROW(fresh.SelectBlockAtLevel(0, 33), PeanoError);
}
