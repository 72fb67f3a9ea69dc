#pragma once
// Spike detection over the stored soundings of one region: which cells hold a depth that the
// ground around them cannot carry. Deterministic: the same points give the same result in any
// order and on every machine (no randomness; the points are taken in the order of their codes,
// then places, and ties go to the earlier).
#include <cstddef>
#include <cstdint>
#include <memory>

namespace peano {

// One stored cell as the cleaner sees it.
struct TXPoint {
    float Latitude = 0;   // degrees
    float Longitude = 0;  // degrees
    float Depth = 0;      // percent of the region's depth range (0..100)
    float Count = 0;      // stored sample count
    std::int32_t Code = 0;  // the cell's stored PCODE: the caller deletes by it
};

inline constexpr int kXPArraySize = 8001;

// The depths in metres where the caller knows them: the percent depths span lo..hi metres, stored
// in steps of `step` metres.
struct DepthScale {
    double lo = 0, hi = 0, step = 0;
};

// An echo sounder's noise (sigma) at a depth in metres: 0.5 m + 1.5 % of the depth is its 95 %
// figure.
double SounderSigma(double depth);

// The nearest neighbours (within the radius) that describe the ground a point is judged by.
inline constexpr std::size_t kNearestNeighbours = 12;

// held[i] for a cell of a neighbouring region: judged, never removed here (see cleanup).
inline constexpr char kHeldBeside = 2;

// A cell whose count reached this is locked (the averaging caps counts there): never a spike.
inline constexpr float kLockedCount = 32767;

// Finds the spikes among points[0..n-1] and moves them to the end: on return the points kept are
// at 0..first-1 and the spikes at first..n-1 (both groups keep their relative order); n is not
// changed. `judged` receives the number of points that were judged.
//
// Soundings are gathered along the boat's lines, so a point is judged against the ground that its
// nearest neighbours (within `radius` metres, count at least `minNeighbourCount`) describe in that
// way: where they lie along one line, a smooth curve through the cells before and after it, and a
// straight continuation of either side alone (so a gully's floor, a ridge's top, a slope's bend
// and a shelf edge are carried); where they spread over an area, a plane through them all, curved
// along their main direction (a shelf edge bends along the lines that cross it), and the
// continuation of each half. A point is removed only when none of these carries it, each judged
// against the noise of the place: what an echo sounder gives at the depth of its neighbours
// ((0.5 m + 1.5 % of the depth) / 2; with no `scale`, nothing) with the rounding of the stored
// depth step (a step / sqrt 12) and, on a slope, the slope across a cell added, or the scatter of
// the neighbours about their own ground where that is larger. The point's own depth never widens
// its allowance:
//   - its distance from every such ground exceeds (`spreadFactor` + 130) / 50 times the noise (80:
//     4.2, 50: 3.6), widened by how uncertain the ground is at the point: the ground through both
//     sides always, a continuation of one side only at the end of a line or with no `scale`; along
//     a line with a `scale`, no side's continuation carries a point that lies beyond both sides'
//     continuations, on the same side, by more than twice the noise (a steep side continued past
//     its bend reaches towards a spike);
//   - it stands out from at least `standOutShare` percent of its neighbours: beyond them, on the
//     side of its deviation, by more than `deviationLimit` / 100 times the noise (220: 2.2, 85:
//     0.85); along a line neither of its nearest neighbours before and after it lies further out
//     than that (a cell on a gully's side lies between them).
// A point with neighbours on both sides is judged when each side holds at least `minNeighbours`
// of them; the end of a line (neighbours on one side only) is judged by that side's continuation
// alone. Neighbours that the ground does not carry either (a second spike beside the first) are
// left out of the ground.
// A chart must never show deeper water than there is, so what could be a shoal stays. The cells
// adjacent to a candidate (within 1.6 times its third nearest neighbour's distance, or, given
// `cellSide`, the side of the cells' squares in equal-area metres, those whose squares touch its
// own: away from the equator a square is narrower east-west on the ground and taller north-south,
// so the cell beside one to the north may lie further than any reach along its row) that stand
// out on its side by more than 3 sounder noises, and by at least a fifth of its own deviation,
// make a group with it; they are measured from its ground, or, with no ground through both
// sides, from the level of the neighbours beyond them. Three or more are ground whichever side
// they stand out on (a shoal, a wreck, a hole, a fish school). A shallower pair rising less than
// half the depth (a small wreck crossed at speed) stays where `minNeighbours` is 2 or more, and
// where it is 1 stays only when its two cells hold the pings of three (three times the median of
// the neighbours' counts: a slow pass lays a small wreck's pings two to a cell, a false pair brings
// two pings); a deeper pair and a single cell go. A shallower cell of several soundings
// rising less than half the depth stays when one false ping (two where `minNeighbours` is 1) could
// not have lifted it so far without lying above the surface. A shallower cell rising less than
// half the depth that holds three pings more than twice what a pass laid about it, and at least
// three times that, is where the boat stopped over ground: a pass lays about as many pings in
// every cell it crosses (two where lines cross), a false echo one or two. What a pass laid about
// it is the median of its neighbours' counts, or of its adjacent cells' where more (a drifting
// boat lays as many in each cell it drifts through, false pings among them or not).
// A ground through both sides tilts towards a compact shoal's own cells, so that some of them stand
// out from it no more than the slope: the adjacent shallower cells that agree with the candidate
// (within 4 sounder noises and a quarter of its offset) and lie clear of its ground by half its
// offset or more make a group with it too, counted apart from the others; and so does an adjacent
// shallower cell that its ground carries but that stands out, on the same side and as far as a
// member must, when judged by its own neighbours against the sounder's noise there.
// A deeper cell between raised cells, at the level of the ground beyond them (median of the
// neighbours beyond its adjacent cells, within 3 sounder noises, its ground lying more than that
// above it), is the bottom between two shoals where one cell fills the gap: it stays, and beside
// a candidate deeper than that level it is no part of a hole with it. Nor, beside a candidate
// lying below the deeper quarter of its neighbours as they stand by half its offset or more (or
// by 3 sounder noises, where at most one neighbour lies as deep as it: then its hole is one piece
// with it), is a cell that lies within 3 sounder noises of their median or above it: shoals among
// the neighbours tilt the ground up towards them, and the bottom beside the candidate stands out
// below that ground. Given a scale, a deeper cell lying no deeper than the median of its
// neighbours as they stand is no spike.
// On a slope the noise also holds the slope across a cell and across a metre of fix error. A cell
// deeper than its ground is carried only within the sounder's noise (with the share of that
// ground's own slope), never within the larger scatter of a neighbourhood, and stands out from its
// neighbours by that noise too (at the end of a line, where it must lie beyond every neighbour
// as it stands, as well): shallower cells kept there as possible shoals must not let a deeper
// false echo stay; nor, with no ground through both sides, do the cells around it measured from
// their level make a deeper group with it (a fish school behind a line's last cell makes that
// level shallow). A ground through both sides that left out the nearest cell before or after a
// deeper point, where that cell lies shallower than it, neither carries the point nor measures it
// (its curve bends freely towards the point). At the end of a line a spike lies beyond every
// neighbour as it stands; a deeper one there is carried by no continuation where the line's last
// two cells rise towards it and it lies below every neighbour by the sounder's noise (the slope
// across a cell no part of it), and a deeper group with it is one piece (on a sparse line its
// adjacent cells reach far back along it). Over an area the neighbours that stand out from the
// ground through both sides with the point, on its side, are left out of the sides'
// continuations (a half-plane bends to the one cell of it that lies apart from the others).
// Locked cells and `held` ones (held[i] non-zero: cells whose line goes on beyond them, judged
// once it has) are never removed; held cells still describe the ground of the others. A cell
// held as kHeldBeside (one of a neighbouring region, which that region's cleaning removes) is
// judged with the others and, found a spike, leaves their neighbourhoods, but is not removed
// here: a cell near a region's edge is judged as it is where no edge runs. With
// `fresh` (fresh[i] non-zero: cells new or changed, or let go by their line, since these points
// were last cleaned) only those, the points among whose nearest neighbours they lie and the
// nearest neighbours of those (whose grounds give their noise) are judged: the others would
// judge as they did then. Candidates go in rounds: a candidate goes when no candidate among its
// neighbours deviates more and no adjacent cell of a group kept lies within 2.5 noises of it (a
// removal must not peel a feature cell by cell); the rest is judged again without the removed
// points, at most 16 rounds; where `minNeighbours` is 1 the scatter of a neighbourhood that held
// them is taken again without them (never wider than before: false echoes found must not widen
// the allowance of one left standing alone; cells that stand out together keep the allowance
// they had).
// At most `maxRemovedShare` percent of the points are removed: beyond that the region is more
// noise than spikes, and the remaining candidates stay.
//
// Storage for the points of a region, kept by a caller that cleans it again and again: a call
// then neither allocates nor faults in fresh memory for every point. It also keeps how far the
// widest neighbourhood of its last judging reached: a call with `fresh` then judges only a window
// around the fresh points, that many times as wide as the judging reaches, and gives what the
// whole region gives (where a neighbourhood found there reaches past the window's edge, the whole
// region is judged). One store serves one call at a time.
class CleanupStore {
public:
    CleanupStore();
    ~CleanupStore();
    CleanupStore(const CleanupStore&) = delete;
    CleanupStore& operator=(const CleanupStore&) = delete;
    struct Buffers;  // defined with the cleaning
    Buffers& buffers() { return *buffers_; }

private:
    std::unique_ptr<Buffers> buffers_;
};

// `mode` 1 is the only mode (spikes to the end). Non-finite values and n outside
// 0..kXPArraySize leave everything as it was with first = n. Without a usable `scale` the depths
// are judged in percent, the smallest step between them taken as the stored step.
void cleanup(int& n, TXPoint* points, float radius, float deviationLimit, float spreadFactor,
             float minNeighbourCount, float minNeighbours, float maxRemovedShare, float standOutShare,
             int mode, int& first, int& judged, const DepthScale* scale = nullptr, const char* held = nullptr,
             const char* fresh = nullptr, CleanupStore* store = nullptr, double cellSide = 0);

}  // namespace peano
