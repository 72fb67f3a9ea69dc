#pragma once
// Inverse-distance gridding of scattered points on a pyramid of node lattices, and the runners
// that drive it for a whole window (loader) or a small square (live regridding).
//
// A lattice of n nodes per side spans the area edge to edge: node i (1-based) of the x axis lies
// at West + (East - West) x (i - 1) / (n - 1). A point falls into cell
// i = Trunc((x - West) x (n - 1) / (East - West)) + 1 (and alike in y) and feeds the nodes
// (i, j), (i + 1, j), (i, j + 1), (i + 1, j + 1) that lie within 1..n, each with the weight
// w = 1 / (dx^2 + C + k dy^2).
#include <functional>
#include <vector>

#include "Common/terrain/RasterUtils.h"
#include "Common/terrain/TerrainPoints.h"

namespace BQXFunctions {

// Edges of the gridded area in Mercator metres.
struct TGridArea {
  double West = 0;
  double East = 0;
  double South = 0;
  double North = 0;
};

// Told the lattice size after each refinement step.
using TProgress = std::function<void(int size)>;

// Removes raw-grid, height-tile and global-relief points that lie near soundings, near raw data
// (relief points only) or on the last row or column of the pruning lattice, in one compacting
// pass that keeps the order of the rest. The list holds, in this order, depthCount soundings,
// rawSeaCount raw-grid/height-tile points and then relief points; count is the number of list
// entries in use. count and reliefCount drop by one for every removed point, rawSeaCount too for
// a removed raw point. Does nothing when pruneSize is 0 or there are no points past the
// soundings.
void PrunePoints(std::vector<TDepthPoint>& points, int& count, int depthCount, int pruneSize,
                 int& rawSeaCount, int& reliefCount, const TGridArea& area);

// Depth lattice of n nodes per side from the first count points (the first depthCount of them
// soundings, which take their nodes from every other point) plus the previous lattice, if any,
// within the refinement radius smoothLevel. Prunes first (see PrunePoints).
TGrid GridPoints(const TGrid* previous, int n, std::vector<TDepthPoint>& points, int& count,
                 int depthCount, int smoothLevel, int pruneSize, int& rawSeaCount,
                 int& reliefCount, double C, double k, const TGridArea& area);

// Roughness (kind 2) or hardness (kind 1) lattice. Points whose value is 0 are skipped; a point
// at list index leadCount or later feeds only nodes that nothing has fed yet.
TGrid GridRHPoints(const TGrid* previous, int n, const std::vector<TRHPoint>& points, int count,
                   int kind, int leadCount, double C, double k, const TGridArea& area);

// Land lattice. A point with z <= 0 is a sea point: its z is set to -1 in the list and it forces
// its four nodes to -1, discarding what they had; land points add to them.
TGrid GridLandPoints(const TGrid* previous, int n, std::vector<TDepthPoint>& points, int count,
                     double C, double k, const TGridArea& area);

// Lattice sizes of the runners, first to last. side is the rectangle's side in cells, a power of
// two (at least 4 for the loader's ladders, 2 for the regrid); the last size is always side + 1,
// so that each cell of the rectangle is the mean of four nodes. A start size too large for that
// is lowered to side / 2.
std::vector<int> DepthLadder(int startSize, int side);
std::vector<int> RHLadder(int side);
std::vector<int> LandLadder(int cellSize, int side);
std::vector<int> RegridLadder(int side);

// First size of the depth ladder.
int DepthStartSize(bool denseRelief, int cellSize, int depthCount, int loaderStartSize);

// What the depth runner reads and updates of the height source.
struct TDepthGridding {
  int DepthCount = 0;    // soundings at the head of the list
  int RawSeaCount = 0;   // raw-grid and height-tile points after them
  int ReliefCount = 0;   // every non-sounding point (raw ones included)
  bool DenseRelief = false;
  int CellSize = 40;     // metres
  int SmoothLevel = 1;   // refinement radius
  int PruneSize = 30;    // reset to 30 by every GridDepth; 0 switches pruning off
};

// Loader's depth runner over a side x side rectangle. count is the list entries in use (pruning
// lowers it together with the list). An empty node in the first lattice makes it start again at
// size 2 without pruning.
TGrid GridDepth(std::vector<TDepthPoint>& points, int& count, int startSize, int side, double C,
                double k, const TGridArea& area, TDepthGridding& state,
                const TProgress& progress = {});

// Loader's roughness/hardness runner.
TGrid GridRH(int kind, const std::vector<TRHPoint>& points, int side, double C, double k,
             int leadCount, const TGridArea& area, const TProgress& progress = {});

// Loader's land runner; the first size follows the cell size.
TGrid GridLand(std::vector<TDepthPoint>& points, int count, int side, double C, double k,
               int cellSize, const TGridArea& area, const TProgress& progress = {});

// Live regridding of a side x side square (k = 1, every point a sounding, no pruning). The
// lattice always ends on side + 1 nodes over the square's edges, also when the caller clips the
// rectangle it writes back.
TGrid RegridDepthSquare(std::vector<TDepthPoint>& points, int count, int side, double C,
                        int smoothLevel, const TGridArea& area);
TGrid RegridRHSquare(int kind, const std::vector<TRHPoint>& points, int side, double C, int count,
                     const TGridArea& area);

}  // namespace BQXFunctions
