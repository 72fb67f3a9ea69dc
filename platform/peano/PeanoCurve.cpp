#include "platform/peano/PeanoCurve.h"

#include <algorithm>
#include <cmath>

namespace peano {
namespace {

constexpr double kWidth = kDomainXMax - kDomainXMin;
constexpr double kHeight = kDomainYMax - kDomainYMin;

bool validBits(int bits) { return bits >= 0 && bits <= 64; }

std::uint64_t topMask(int bits)
{
    return bits <= 0 ? 0 : (bits >= 64 ? ~std::uint64_t{0} : ~std::uint64_t{0} << (64 - bits));
}

constexpr std::uint64_t kLast32 = 0xFFFFFFFFull;

// Lower edge of column (row) c of the 32-bit cut. A cut cell is 4e7 / 2^32 = 78125 * 2^-23 m
// wide and 2e7 / 2^32 = 78125 * 2^-24 m high, so every edge is an exact double and a position is
// placed against the true edges, never by a rounded quotient.
static_assert(kWidth == 78125.0 * 512.0 && kHeight == 78125.0 * 256.0);
double xEdge(std::uint64_t c) { return kDomainXMin + std::ldexp(static_cast<double>(c) * 78125.0, -23); }
double yEdge(std::uint64_t r) { return kDomainYMin + std::ldexp(static_cast<double>(r) * 78125.0, -24); }

// Column (row) of the 32-bit cut holding v (the far edge belongs to the last one). Every shorter
// cut takes the top bits of it, so a shorter code is always the prefix of a longer one.
template <typename Edge>
std::uint64_t index32(double v, double origin, double size, Edge edge)
{
    const double t = std::floor(std::ldexp((v - origin) / size, 32));
    auto c = static_cast<std::uint64_t>(std::clamp(t, 0.0, static_cast<double>(kLast32)));
    while (c > 0 && v < edge(c)) --c;
    while (c < kLast32 && v >= edge(c + 1)) ++c;
    return c;
}
std::uint64_t column32(double x) { return index32(x, kDomainXMin, kWidth, xEdge); }
std::uint64_t row32(double y) { return index32(y, kDomainYMin, kHeight, yEdge); }

// First and last index at an n-bit cut (n <= 32) of the span lo..hi: the last is the one whose
// inside the span reaches, so a span ending exactly on an edge stops short of it.
template <typename Index, typename Edge>
void spanAt(double lo, double hi, int n, Index index, Edge edge, std::uint64_t& first, std::uint64_t& last)
{
    const int drop = 32 - n;
    first = index(lo) >> drop;
    last = index(hi) >> drop;
    if (last > first && hi == edge(last << drop)) --last;
}

// Spreads the 32 bits of v to the even bit positions of a 64-bit value.
std::uint64_t spread(std::uint64_t v)
{
    v &= 0xFFFFFFFFull;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
    v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
    v = (v | (v << 4)) & 0x0F0F0F0F0F0F0F0Full;
    v = (v | (v << 2)) & 0x3333333333333333ull;
    v = (v | (v << 1)) & 0x5555555555555555ull;
    return v;
}

std::uint64_t compact(std::uint64_t v)
{
    v &= 0x5555555555555555ull;
    v = (v | (v >> 1)) & 0x3333333333333333ull;
    v = (v | (v >> 2)) & 0x0F0F0F0F0F0F0F0Full;
    v = (v | (v >> 4)) & 0x00FF00FF00FF00FFull;
    v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
    v = (v | (v >> 16)) & 0x00000000FFFFFFFFull;
    return v;
}

// x takes the odd positions from the top (bit 63 first), y the even ones.
std::uint64_t interleave(std::uint64_t column32, std::uint64_t row32)
{
    return (spread(column32) << 1) | spread(row32);
}

int xBits(int bits) { return (bits + 1) / 2; }
int yBits(int bits) { return bits / 2; }

// Column and row of the cell at `bits`, counted at that cut.
void cellIndices(std::uint64_t code, int bits, std::uint64_t& column, std::uint64_t& row)
{
    code &= topMask(bits);
    column = compact(code >> 1) >> (32 - xBits(bits));
    row = compact(code) >> (32 - yBits(bits));
}

std::uint64_t codeOf(std::uint64_t column, std::uint64_t row, int bits)
{
    return interleave(column << (32 - xBits(bits)), row << (32 - yBits(bits))) & topMask(bits);
}

// Corner of a cell, in units of cells: (column + cx, row + cy) with cx, cy in {0, 0.5, 1}.
void cellPoint(std::uint64_t code, int bits, double cx, double cy, double& x, double& y)
{
    std::uint64_t column = 0, row = 0;
    cellIndices(code, bits, column, row);
    // Twice the index plus 0, 1 or 2 keeps the product exact to well below a millimetre.
    x = kDomainXMin + std::ldexp((2.0 * static_cast<double>(column) + 2.0 * cx) * kWidth, -(xBits(bits) + 1));
    y = kDomainYMin + std::ldexp((2.0 * static_cast<double>(row) + 2.0 * cy) * kHeight, -(yBits(bits) + 1));
}

// x into [0, width): positions east of the seam wrap round.
double wrapX(double x)
{
    if (x < kDomainXMin || x >= kDomainXMax) {
        x = std::fmod(x - kDomainXMin, kWidth);
        if (x < 0) x += kWidth;
        if (x >= kWidth) x = 0;
        x += kDomainXMin;
    }
    return x;
}

struct Span {
    std::uint64_t lo = 0, hi = 0;  // inclusive; lo > hi means the span wraps round
    std::uint64_t count = 0;
};

}  // namespace

bool peano_range(double xMin, double xMax, double yMin, double yMax)
{
    return xMin == kDomainXMin && xMax == kDomainXMax && yMin == kDomainYMin && yMax == kDomainYMax;
}

bool polar2pn(double x, double y, int bits, std::uint64_t& code)
{
    if (!validBits(bits) || !std::isfinite(x) || !std::isfinite(y)) return false;
    if (y < kDomainYMin || y > kDomainYMax) return false;
    code = interleave(column32(wrapX(x)), row32(y)) & topMask(bits);
    return true;
}

bool pn2polar_centre(std::uint64_t code, double& x, double& y, int bits)
{
    if (!validBits(bits)) return false;
    cellPoint(code, bits, 0.5, 0.5, x, y);
    return true;
}

bool pn2polar_lowleft(std::uint64_t code, double& x, double& y, int bits)
{
    if (!validBits(bits)) return false;
    cellPoint(code, bits, 0.0, 0.0, x, y);
    return true;
}

bool pn2polar_topright(std::uint64_t code, double& x, double& y, int bits)
{
    if (!validBits(bits)) return false;
    cellPoint(code, bits, 1.0, 1.0, x, y);
    return true;
}

int coverage(double& xWest, double& ySouth, double& xEast, double& yNorth, std::uint64_t& mask,
             std::array<std::uint64_t, 4>& starts)
{
    if (!std::isfinite(xWest) || !std::isfinite(xEast) || !std::isfinite(ySouth) || !std::isfinite(yNorth))
        return 0;
    if (ySouth > yNorth || ySouth < kDomainYMin || yNorth > kDomainYMax) return 0;

    // The far edge x = width is kept as it is, so a box up to the seam does not become one across it.
    double west = xWest == kDomainXMax ? xWest : wrapX(xWest);
    double east = xEast == kDomainXMax ? xEast : wrapX(xEast);
    bool across = west > east;
    if (across && east == kDomainXMin) { across = false; east = kDomainXMax; }
    if (across && west == kDomainXMax) { across = false; west = kDomainXMin; }

    auto columnsAt = [&](int n) {
        Span s;
        const std::uint64_t cells = std::uint64_t{1} << n;
        if (!across) {
            spanAt(west, east, n, column32, xEdge, s.lo, s.hi);
            s.count = s.hi - s.lo + 1;
            return s;
        }
        std::uint64_t unused = 0;
        spanAt(west, kDomainXMax, n, column32, xEdge, s.lo, unused);
        spanAt(kDomainXMin, east, n, column32, xEdge, unused, s.hi);
        if (s.lo <= s.hi + 1) {  // the two parts meet: every column
            s.lo = 0;
            s.hi = cells - 1;
            s.count = cells;
        } else {
            s.count = (cells - s.lo) + (s.hi + 1);
        }
        return s;
    };
    auto rowsAt = [&](int n) {
        Span s;
        spanAt(ySouth, yNorth, n, row32, yEdge, s.lo, s.hi);
        s.count = s.hi - s.lo + 1;
        return s;
    };

    // Cells only shrink as the cut deepens, so the count of cells the box meets never falls. Of
    // the cuts with at most four cells take the one covering the least area, and of equal areas
    // the one with the fewest ranges.
    int best = 0;
    double bestArea = 1.0;  // as a fraction of the domain
    for (int bits = 1; bits <= kCoverageMaxBits; ++bits) {
        const std::uint64_t count = columnsAt(xBits(bits)).count * rowsAt(yBits(bits)).count;
        if (count > 4) break;
        const double area = std::ldexp(static_cast<double>(count), -bits);
        if (area < bestArea) {
            best = bits;
            bestArea = area;
        }
    }

    const int nx = xBits(best), ny = yBits(best);
    const Span cols = columnsAt(nx), rows = rowsAt(ny);
    const std::uint64_t columnCells = std::uint64_t{1} << nx;
    // Unused slots sort last.
    std::array<std::uint64_t, 4> found;
    found.fill(~std::uint64_t{0});
    std::size_t n = 0;
    for (std::uint64_t i = 0; i < cols.count; ++i) {
        const std::uint64_t column = (cols.lo + i) % columnCells;
        for (std::uint64_t row = rows.lo; row <= rows.hi && n < found.size(); ++row)
            found[n++] = codeOf(column, row, best);
    }
    std::sort(found.begin(), found.end());

    const double cellW = std::ldexp(kWidth, -nx), cellH = std::ldexp(kHeight, -ny);
    xWest = kDomainXMin + static_cast<double>(cols.lo) * cellW;
    xEast = kDomainXMin + static_cast<double>(cols.hi + 1) * cellW;
    ySouth = kDomainYMin + static_cast<double>(rows.lo) * cellH;
    yNorth = kDomainYMin + static_cast<double>(rows.hi + 1) * cellH;
    mask = topMask(best);
    starts = found;
    return static_cast<int>(n);
}

}  // namespace peano
