/*
 * Turns scattered points into square node lattices by inverse-distance weighting, refining coarse
 * to fine. A runner takes its sizes from a ladder function, grids the points on the first size,
 * then hands each finished lattice to the next call as previous. Within one call the points are
 * summed into TSums first, Refine then adds the previous lattice to the same sums, and Finish
 * divides by the weights. TAxis does the mapping between coordinates and nodes for all of them.
 * The order of the depth list matters, because soundings, raw points and relief points are told
 * apart by index alone.
 */
#include "Common/terrain/BQXFunctions.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace BQXFunctions {
namespace {

// One axis of a lattice: node positions and the cell rule.
struct TAxis {
  double Origin = 0;
  double Scale = 0;  // (n - 1) / span
  int N = 0;
  std::vector<double> Pos;  // 1-based node positions

  // Needs hi > lo and n >= 2, or the divisions break down; callers run CheckArea first. Pos has
  // two spare slots so that nodes can be indexed from 1.
  TAxis(double lo, double hi, int n) : Origin(lo), Scale((n - 1) / (hi - lo)), N(n), Pos(n + 2) {
    for (int i = 1; i <= n; ++i) Pos[i] = lo + (hi - lo) * (i - 1) / (n - 1);
  }

  // Cell index i (Trunc + 1) of v, or false when neither i nor i + 1 can lie within 1..n (which
  // also keeps the conversion to int defined for any input).
  bool Cell(double v, int& i) const {
    // With 5 nodes over 0..100 Scale is 0.04: v = 60 gives f = 2.4 and cell 3, between the nodes
    // at 50 and 75. Truncation goes toward zero, so v = -10 (f = -0.4) still falls into cell 1,
    // while v = -30 (f = -1.2) gives cell 0, whose only real node is 1. NaN fails the range test
    // and is rejected.
    const double f = (v - Origin) * Scale;
    if (!(f > -2.0 && f < static_cast<double>(N))) return false;
    i = static_cast<int>(f) + 1;
    return true;
  }
};

// The comparisons are written negated so that a NaN edge or constant is rejected too.
void CheckArea(const TGridArea& a, int n, double C) {
  if (!(a.East > a.West) || !(a.North > a.South))
    throw std::invalid_argument("Gridding area has no extent");
  if (n < 2) throw std::invalid_argument("Gridding lattice needs at least 2 nodes a side");
  if (!(C > 0)) throw std::invalid_argument("Gridding smoothing constant must be positive");
}

bool IsPowerOfTwo(int v) { return v > 0 && (v & (v - 1)) == 0; }

// Sums of one gridding call.
struct TSums {
  // Both grids grow together: Weight holds the sum of w, Value the sum of w times the point's
  // value.
  TGrid Weight;
  TGrid Value;
  TSums(int n) : Weight(n, n), Value(n, n) {}

  // Turns the sums into weighted means and gives Value away, so the object is spent afterwards. A
  // node that nothing fed keeps 0, which a caller cannot tell from a mean of exactly 0.
  TGrid Finish() {
    for (std::size_t i = 0; i < Value.Nodes.size(); ++i)
      if (Weight.Nodes[i] != 0.0) Value.Nodes[i] /= Weight.Nodes[i];
    return std::move(Value);
  }
};

// C keeps the weight finite when the point sits on the node: it is then 1 / C. With dx = 3, dy =
// 2, C = 1 and k = 2 the result is 1 / (9 + 1 + 8) = 1/18.
inline double WeightOf(double dx, double dy, double C, double k) {
  return 1.0 / (dx * dx + C + k * dy * dy);
}

// Adds the previous lattice's nodes to the new one: node (p, q) (0-based) lands on the new node
// (2p + 1, 2q + 1) and feeds the new nodes within the radius, weighted by the true distance.
// skipValue, when given, marks new nodes that must not be fed.
void Refine(const TGrid& prev, TSums& sums, const TAxis& ax, const TAxis& ay, int radius,
            double C, double k, const TGridArea& area, const double* skipValue) {
  const int m = prev.Columns;
  const int n = sums.Value.Columns;
  // Positions below divide by m - 1.
  if (m < 2) return;
  const double spanX = area.East - area.West;
  const double spanY = area.North - area.South;
  for (int p = 0; p < m; ++p) {
    const double px = area.West + spanX * p / (m - 1);
    const int ci = 2 * p + 1;
    const int i0 = std::max(1, ci - radius), i1 = std::min(n, ci + radius);
    // The target can lie past the new lattice: refining 4 nodes to 5 puts p = 3 on node 7, and
    // with radius 1 the range 6..5 is empty.
    if (i0 > i1) continue;
    for (int q = 0; q < m; ++q) {
      const double py = area.South + spanY * q / (prev.Rows - 1);
      const double v = prev.Node(p + 1, q + 1);
      const int cj = 2 * q + 1;
      const int j0 = std::max(1, cj - radius), j1 = std::min(n, cj + radius);
      for (int i = i0; i <= i1; ++i) {
        const double dx = ax.Pos[i] - px;
        for (int j = j0; j <= j1; ++j) {
          // Tests the running sum, not a finished mean, so it matches just those nodes whose sum
          // is exactly the marker at this moment.
          if (skipValue && sums.Value.Node(i, j) == *skipValue) continue;
          const double w = WeightOf(dx, ay.Pos[j] - py, C, k);
          sums.Weight.Node(i, j) += w;
          sums.Value.Node(i, j) += w * v;
        }
      }
    }
  }
}

}  // namespace

// Works in two passes over a lattice of flags: 0 is free, 1 has a sounding, 2 was passed by a raw
// point. Removals are only noted at first, so indexes keep their meaning until the final
// compaction.
void PrunePoints(std::vector<TDepthPoint>& points, int& count, int depthCount, int pruneSize,
                 int& rawSeaCount, int& reliefCount, const TGridArea& area) {
  count = std::clamp(count, 0, static_cast<int>(points.size()));
  depthCount = std::clamp(depthCount, 0, count);
  if (pruneSize <= 0 || count <= depthCount) return;
  if (pruneSize < 2) throw std::invalid_argument("Pruning lattice needs at least 2 nodes a side");
  // The smoothing constant plays no part in pruning; 1.0 merely satisfies the check.
  CheckArea(area, pruneSize, 1.0);
  const int P = pruneSize;
  const TAxis ax(area.West, area.East, P), ay(area.South, area.North, P);
  TGrid flags(P, P);

  for (int j = 0; j < depthCount; ++j) {
    int ci, cj;
    if (ax.Cell(points[j].x, ci) && ay.Cell(points[j].y, cj) && ci >= 1 && ci <= P && cj >= 1 &&
        cj <= P)
      flags.Node(ci, cj) = 1.0;
  }

  const int rawEnd = std::clamp(depthCount + std::max(rawSeaCount, 0), depthCount, count);
  std::vector<unsigned char> removed(static_cast<std::size_t>(count - depthCount), 0);
  // Cells stop at P - 1 so that the 3 x 3 block of nodes around a cell stays within indexes 0..P.
  auto inner = [&](const TDepthPoint& pt, int& ci, int& cj) {
    return ax.Cell(pt.x, ci) && ay.Cell(pt.y, cj) && ci >= 1 && ci <= P - 1 && cj >= 1 &&
           cj <= P - 1;
  };

  // Near soundings, or on the lattice's edge; raw points mark the nodes they pass.
  for (int idx = count - 1; idx >= depthCount; --idx) {
    int ci, cj;
    if (!inner(points[idx], ci, cj)) {
      removed[idx - depthCount] = 1;
      continue;
    }
    const bool raw = idx < rawEnd;
    bool hit = false;
    for (int i = ci - 1; i <= ci + 1 && !hit; ++i)
      for (int j = cj - 1; j <= cj + 1; ++j) {
        double& f = flags.Node(i, j);
        // Only soundings count as a hit in this pass. A sounding's flag is never overwritten,
        // since the scan stops on it, but a raw point that ends up removed has already marked the
        // nodes it passed before the hit.
        if (f == 1.0) {
          hit = true;
          break;
        }
        if (raw) f = 2.0;
      }
    if (hit) removed[idx - depthCount] = 1;
  }

  // Relief points near raw data.
  for (int idx = count - 1; idx >= rawEnd; --idx) {
    if (removed[idx - depthCount]) continue;
    int ci = 0, cj = 0;
    // The result can be ignored: points that failed this test were removed in the first pass.
    inner(points[idx], ci, cj);
    bool hit = false;
    for (int i = ci - 1; i <= ci + 1 && !hit; ++i)
      for (int j = cj - 1; j <= cj + 1; ++j)
        if (flags.Node(i, j) == 2.0) {
          hit = true;
          break;
        }
    if (hit) removed[idx - depthCount] = 1;
  }

  // One compacting pass, order kept; entries past count move down behind the kept ones.
  int write = depthCount, goneRaw = 0, gone = 0;
  for (int idx = depthCount; idx < count; ++idx) {
    if (removed[idx - depthCount]) {
      ++gone;
      if (idx < rawEnd) ++goneRaw;
      continue;
    }
    points[write++] = points[idx];
  }
  // With nothing removed, write equals count and the move below would be onto itself.
  if (gone == 0) return;
  const auto tail = points.begin() + count;
  // Example: 10 entries with count 8 and 2 removed leave write at 6; entries 8 and 9 move to 6 and
  // 7, the list shrinks to 8 and count to 6.
  std::move(tail, points.end(), points.begin() + write);
  points.resize(points.size() - static_cast<std::size_t>(gone));
  count -= gone;
  reliefCount -= gone;
  rawSeaCount -= goneRaw;
}

TGrid GridPoints(const TGrid* previous, int n, std::vector<TDepthPoint>& points, int& count,
                 int depthCount, int smoothLevel, int pruneSize, int& rawSeaCount,
                 int& reliefCount, double C, double k, const TGridArea& area) {
  CheckArea(area, n, C);
  PrunePoints(points, count, depthCount, pruneSize, rawSeaCount, reliefCount, area);
  count = std::clamp(count, 0, static_cast<int>(points.size()));
  const int soundings = std::clamp(depthCount, 0, count);

  const TAxis ax(area.West, area.East, n), ay(area.South, area.North, n);
  TSums sums(n);
  // Nodes fed by a sounding. Soundings come first in the list, so every such node is marked before
  // the first other point is looked at.
  std::vector<unsigned char> taken(sums.Value.Nodes.size(), 0);
  const std::size_t stride = static_cast<std::size_t>(n + 1);
  // Flattens the weight of points that are not soundings: on the node itself it is 1 / (40 C)
  // instead of 1 / C.
  const double freeC = 40.0 * C;

  for (int idx = 0; idx < count; ++idx) {
    const TDepthPoint& pt = points[idx];
    int ci, cj;
    if (!ax.Cell(pt.x, ci) || !ay.Cell(pt.y, cj)) continue;
    const bool sounding = idx < soundings;
    for (int i = ci; i <= ci + 1; ++i) {
      if (i < 1 || i > n) continue;
      const double dx = pt.x - ax.Pos[i];
      for (int j = cj; j <= cj + 1; ++j) {
        if (j < 1 || j > n) continue;
        const std::size_t node = static_cast<std::size_t>(i) * stride + static_cast<std::size_t>(j);
        double c;
        if (sounding) {
          taken[node] = 1;
          c = C;
        } else {
          if (taken[node]) continue;
          c = freeC;
        }
        const double w = WeightOf(dx, pt.y - ay.Pos[j], c, k);
        sums.Weight.Nodes[node] += w;
        sums.Value.Nodes[node] += w * pt.z;
      }
    }
  }
  // The previous lattice also feeds nodes taken by soundings. With radius 0 an old node feeds just
  // the one node it lands on.
  if (previous) Refine(*previous, sums, ax, ay, std::max(smoothLevel, 0), C, k, area, nullptr);
  return sums.Finish();
}

TGrid GridRHPoints(const TGrid* previous, int n, const std::vector<TRHPoint>& points, int count,
                   int kind, int leadCount, double C, double k, const TGridArea& area) {
  CheckArea(area, n, C);
  count = std::clamp(count, 0, static_cast<int>(points.size()));
  const TAxis ax(area.West, area.East, n), ay(area.South, area.North, n);
  TSums sums(n);
  for (int idx = 0; idx < count; ++idx) {
    const TRHPoint& pt = points[idx];
    // Any kind other than 1 selects roughness.
    const int32_t value = kind == 1 ? pt.Hard : pt.Rough;
    if (value == 0) continue;
    int ci, cj;
    if (!ax.Cell(pt.x, ci) || !ay.Cell(pt.y, cj)) continue;
    const bool lead = idx < leadCount;
    for (int i = ci; i <= ci + 1; ++i) {
      if (i < 1 || i > n) continue;
      for (int j = cj; j <= cj + 1; ++j) {
        if (j < 1 || j > n) continue;
        double& ws = sums.Weight.Node(i, j);
        // A non-zero weight means the node has been fed, so of the points past leadCount the first
        // to reach a node keeps it and later ones are dropped.
        if (!lead && ws != 0.0) continue;
        const double w = WeightOf(pt.x - ax.Pos[i], pt.y - ay.Pos[j], C, k);
        ws += w;
        sums.Value.Node(i, j) += w * value;
      }
    }
  }
  if (previous) Refine(*previous, sums, ax, ay, 1, C, k, area, nullptr);
  return sums.Finish();
}

TGrid GridLandPoints(const TGrid* previous, int n, std::vector<TDepthPoint>& points, int count,
                     double C, double k, const TGridArea& area) {
  CheckArea(area, n, C);
  count = std::clamp(count, 0, static_cast<int>(points.size()));
  const TAxis ax(area.West, area.East, n), ay(area.South, area.North, n);
  TSums sums(n);
  for (int idx = 0; idx < count; ++idx) {
    TDepthPoint& pt = points[idx];
    const bool sea = pt.z <= 0;
    // Done before the range test, so sea points outside the lattice are rewritten as well.
    // Repeating it on the next lattice changes nothing, as -1 is still a sea value.
    if (sea) pt.z = -1;
    int ci, cj;
    if (!ax.Cell(pt.x, ci) || !ay.Cell(pt.y, cj)) continue;
    for (int i = ci; i <= ci + 1; ++i) {
      if (i < 1 || i > n) continue;
      for (int j = cj; j <= cj + 1; ++j) {
        if (j < 1 || j > n) continue;
        if (sea) {
          // Weight 1 with value -1 makes Finish return exactly -1. A land point later in the list
          // adds to these sums, so the order of the points matters.
          sums.Weight.Node(i, j) = 1.0;
          sums.Value.Node(i, j) = -1.0;
        } else {
          const double w = WeightOf(pt.x - ax.Pos[i], pt.y - ay.Pos[j], C, k);
          sums.Weight.Node(i, j) += w;
          sums.Value.Node(i, j) += w * pt.z;
        }
      }
    }
  }
  static const double kSea = -1.0;
  // Keeps untouched sea nodes at -1 instead of blending them with the coarser lattice. Radius 2
  // matters for the first step of LandLadder: from s to 2s + 1 nodes the last old node lands on 2s
  // - 1, two short of the edge.
  if (previous) Refine(*previous, sums, ax, ay, 2, C, k, area, &kSea);
  return sums.Finish();
}

namespace {
void CheckLoaderSide(int side) {
  if (side < 4 || !IsPowerOfTwo(side))
    throw std::invalid_argument("Gridding rectangle side must be a power of two, at least 4");
}
// Largest power of two not above s or side / 2, and at least 2: s = 100 with side 64 gives 32,
// with side 1024 it gives 64.
int FitStart(int s, int side) {
  int fitted = 2;
  while (fitted * 2 <= std::min(s, side / 2)) fitted *= 2;
  return fitted;
}
}  // namespace

// Start 2 and side 16 give 2, 4, 5, 9, 17. Since s and side are both powers of two, doubling meets
// side exactly and the loop ends on side + 1.
std::vector<int> DepthLadder(int startSize, int side) {
  CheckLoaderSide(side);
  int s = FitStart(startSize, side);
  std::vector<int> sizes{s, s + 2};
  while (s < side) {
    s *= 2;
    sizes.push_back(s + 1);
  }
  return sizes;
}

std::vector<int> RHLadder(int side) { return DepthLadder(2, side); }

// Cell size 40 with side 256 gives 64, 129, 257.
std::vector<int> LandLadder(int cellSize, int side) {
  CheckLoaderSide(side);
  int s = cellSize <= 4 ? 16 : cellSize <= 9 ? 32 : cellSize >= 50 ? 128 : 64;
  s = FitStart(s, side);
  std::vector<int> sizes{s};
  while (s < side) {
    s *= 2;
    sizes.push_back(s + 1);
  }
  return sizes;
}

// Side 8 gives 2, 3, 5, 9. Going from h to 2h - 1 nodes, every old node coincides with an
// odd-numbered new one, so Refine measures no distance between them.
std::vector<int> RegridLadder(int side) {
  if (side < 2 || !IsPowerOfTwo(side))
    throw std::invalid_argument("Regrid square side must be a power of two, at least 2");
  int h = 2;
  std::vector<int> sizes{h};
  while (h - 1 < side) {
    h = 2 * h - 1;
    sizes.push_back(h);
  }
  return sizes;
}

// The result is only a wish; DepthLadder still fits it to a power of two within the rectangle.
int DepthStartSize(bool denseRelief, int cellSize, int depthCount, int loaderStartSize) {
  if (denseRelief) return cellSize <= 4 ? 32 : cellSize > 9 ? 128 : 64;
  if (depthCount < 100000) return 2;
  return loaderStartSize;
}

TGrid GridDepth(std::vector<TDepthPoint>& points, int& count, int startSize, int side, double C,
                double k, const TGridArea& area, TDepthGridding& state,
                const TProgress& progress) {
  state.PruneSize = 30;
  const int s = DepthStartSize(state.DenseRelief, state.CellSize, state.DepthCount, startSize);
  std::vector<int> sizes = DepthLadder(s, side);
  auto grid = [&](const TGrid* prev, int n) {
    return GridPoints(prev, n, points, count, state.DepthCount, state.SmoothLevel,
                      state.PruneSize, state.RawSeaCount, state.ReliefCount, C, k, area);
  };
  // This call may already prune, shortening points and lowering count and the counters in state
  // for all later steps.
  TGrid lattice = grid(nullptr, sizes[0]);
  bool empty = false;
  for (int i = 1; i <= sizes[0] && !empty; ++i)
    for (int j = 1; j <= sizes[0]; ++j)
      if (lattice.Node(i, j) == 0.0) {
        empty = true;
        break;
      }
  // Refine passes on a node's 0 like any other depth, so a gap here would spread into the finer
  // lattices. The restart happens once, its first lattice is not tested, and points pruned by the
  // first attempt stay removed.
  if (empty) {
    state.PruneSize = 0;
    sizes = DepthLadder(2, side);
    lattice = grid(nullptr, sizes[0]);
  }
  for (std::size_t step = 1; step < sizes.size(); ++step) {
    // The new lattice is built apart and assigned only after the old one has been read.
    lattice = grid(&lattice, sizes[step]);
    if (progress) progress(sizes[step]);
  }
  return lattice;
}

TGrid GridRH(int kind, const std::vector<TRHPoint>& points, int side, double C, double k,
             int leadCount, const TGridArea& area, const TProgress& progress) {
  const std::vector<int> sizes = RHLadder(side);
  const int count = static_cast<int>(points.size());
  TGrid lattice = GridRHPoints(nullptr, sizes[0], points, count, kind, leadCount, C, k, area);
  for (std::size_t step = 1; step < sizes.size(); ++step) {
    lattice = GridRHPoints(&lattice, sizes[step], points, count, kind, leadCount, C, k, area);
    if (progress) progress(sizes[step]);
  }
  return lattice;
}

TGrid GridLand(std::vector<TDepthPoint>& points, int count, int side, double C, double k,
               int cellSize, const TGridArea& area, const TProgress& progress) {
  const std::vector<int> sizes = LandLadder(cellSize, side);
  TGrid lattice = GridLandPoints(nullptr, sizes[0], points, count, C, k, area);
  for (std::size_t step = 1; step < sizes.size(); ++step) {
    lattice = GridLandPoints(&lattice, sizes[step], points, count, C, k, area);
    if (progress) progress(sizes[step]);
  }
  return lattice;
}

namespace {
// The first count points that any lattice of the ladder can take, in their order. The coarsest
// lattice (two nodes a side) reaches furthest: up to two sides beyond the square; the margin here
// is wider still, so the lattices' own tests decide as before and every sum comes out the same.
// A regrid then walks the whole list once instead of once per lattice size.
template <class P>
std::vector<P> NearSquare(const std::vector<P>& points, int count, const TGridArea& a) {
  const double w = a.East - a.West, h = a.North - a.South;
  // For a square from 0 to 100 this keeps x between -250 and 350, while a lattice of two nodes
  // takes -200 to 200.
  const double west = a.West - 2.5 * w, east = a.East + 2.5 * w;
  const double south = a.South - 2.5 * h, north = a.North + 2.5 * h;
  const std::size_t n = std::min(points.size(), static_cast<std::size_t>(std::max(count, 0)));
  std::vector<P> near;
  for (std::size_t i = 0; i < n; ++i) {
    const P& p = points[i];
    if (p.x > west && p.x < east && p.y > south && p.y < north) near.push_back(p);
  }
  return near;
}
}  // namespace

TGrid RegridDepthSquare(std::vector<TDepthPoint>& points, int count, int side, double C,
                        int smoothLevel, const TGridArea& area) {
  const std::vector<int> sizes = RegridLadder(side);
  // Checked here because NearSquare derives its margins from the area before any lattice is built.
  CheckArea(area, 2, C);
  std::vector<TDepthPoint> near = NearSquare(points, count, area);
  count = static_cast<int>(near.size());
  // Counters that GridPoints requires; with prune size 0 they stay unused. The second count passed
  // below makes every point a sounding.
  int raw = 0, relief = 0;
  TGrid lattice;
  for (std::size_t step = 0; step < sizes.size(); ++step)
    lattice = GridPoints(step ? &lattice : nullptr, sizes[step], near, count, count, smoothLevel,
                         0, raw, relief, C, 1.0, area);
  return lattice;
}

// Passing count as leadCount too makes every point a lead point, so all points near a node are
// averaged rather than the first one winning.
TGrid RegridRHSquare(int kind, const std::vector<TRHPoint>& points, int side, double C, int count,
                     const TGridArea& area) {
  const std::vector<int> sizes = RegridLadder(side);
  CheckArea(area, 2, C);
  const std::vector<TRHPoint> near = NearSquare(points, count, area);
  count = static_cast<int>(near.size());
  TGrid lattice;
  for (std::size_t step = 0; step < sizes.size(); ++step)
    lattice = GridRHPoints(step ? &lattice : nullptr, sizes[step], near, count, kind, count, C,
                           1.0, area);
  return lattice;
}

}  // namespace BQXFunctions
