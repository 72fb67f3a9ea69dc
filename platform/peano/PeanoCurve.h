#pragma once
// Our Peano cell coder: positions in cylindrical equal-area metres to cell codes and back.
//
// The curve is Morton (Z-order) over the fixed domain x 0..40,000,000 m (longitude 0..360),
// y -10,000,000..10,000,000 m. The first bit of a code halves x, then the bits alternate y, x,
// y, x..., so a prefix of odd length is a square cell and one of even length a cell twice as wide
// as high. A code of b bits is left-aligned in 64 bits with zeros below it.
//
// Stored soundings are keyed by these codes: the layout must never change (the tests pin golden
// vectors). Every routine is pure and thread-safe; a routine that cannot answer (a position that
// is not finite or lies outside the domain, a bit count outside 0..64) returns false or 0 and
// leaves its outputs untouched.
#include <array>
#include <cstdint>

namespace peano {

inline constexpr double kDomainXMin = 0.0;
inline constexpr double kDomainXMax = 40000000.0;
inline constexpr double kDomainYMin = -10000000.0;
inline constexpr double kDomainYMax = 10000000.0;

// The finest cut `coverage` makes: 41 bits, the cell of the coarse database (level 9 + 32), so
// that every stored cell of either database (41 or 47 bits) lies wholly in one range.
inline constexpr int kCoverageMaxBits = 41;

// Checks the caller's idea of the domain. The domain is fixed, so only the suite's own range is
// accepted; any other is refused (false) and changes nothing.
[[nodiscard]] bool peano_range(double xMin, double xMax, double yMin, double yMax);

// The code (bits long, left-aligned) of the cell that contains (x, y). x wraps into the domain;
// y must lie within it (its top edge belongs to the top row).
[[nodiscard]] bool polar2pn(double x, double y, int bits, std::uint64_t& code);

// Centre, lower-left and upper-right corners of the cell named by the top `bits` bits of code
// (bits below are ignored).
[[nodiscard]] bool pn2polar_centre(std::uint64_t code, double& x, double& y, int bits);
[[nodiscard]] bool pn2polar_lowleft(std::uint64_t code, double& x, double& y, int bits);
[[nodiscard]] bool pn2polar_topright(std::uint64_t code, double& x, double& y, int bits);

// Covers the box (xWest, ySouth)-(xEast, yNorth) with at most four cells of one size: returns
// their count n (1..4), the mask of the cells' prefix (ones in the top bits) and the n start
// codes in ascending order; every cell at any finer cut whose inside meets the box lies in
// [start, start | ~mask] of one of them. xEast < xWest is a box across x = 0 (longitude 0).
// On return the four corners are widened to the covered area (still across x = 0 when the box
// was, unless the cover takes the whole width). Returns 0 and changes nothing for a box that is
// not finite, has ySouth > yNorth or leaves the domain in y.
[[nodiscard]] int coverage(double& xWest, double& ySouth, double& xEast, double& yNorth,
                           std::uint64_t& mask, std::array<std::uint64_t, 4>& starts);

}  // namespace peano
