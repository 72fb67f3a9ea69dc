#include "plotter/vessel/TerrainMatching.h"

#include <algorithm>
#include <cmath>

namespace net {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr float kNoScore = 10000.0f;
// A perfect match must still count as scored (a score of 0 would mean "no score", and the
// weighting divides by the score).
constexpr float kLeastScore = 0.001f;

int RoundI(double v) { return static_cast<int>(std::lround(v)); }
double Root(double v) { return v > 0 ? std::sqrt(v) : 0.0; }

}  // namespace

void TCandidateList::Add(int x, int y, float distance, float score) {
  int pos = 0;
  while (pos < count_ && entries_[size_t(pos)].Score <= score) ++pos;
  if (pos >= kCapacity) return;
  if (count_ < kCapacity) ++count_;
  for (int i = count_ - 1; i > pos; --i) entries_[size_t(i)] = entries_[size_t(i - 1)];
  entries_[size_t(pos)] = {score, x, y, distance};
}

void TCandidateList::WeightedPosition(double expected, double& x, double& y, float& best) const {
  if (count_ == 0) return;
  best = entries_[0].Score;
  int ref = 0;
  double refErr = std::fabs(entries_[0].Distance - expected);
  for (int i = 1; i < count_; ++i) {
    const TEntry& e = entries_[size_t(i)];
    if (e.Score > 4 * best && e.Score > best + 5) break;
    const double err = std::fabs(e.Distance - expected);
    if (err < refErr - 80) ref = i, refErr = err;
  }
  const TEntry& r = entries_[size_t(ref)];
  double sw = 1.0 / r.Score, sx = r.X / r.Score, sy = r.Y / r.Score;
  for (int i = 0; i < count_; ++i) {
    if (i == ref) continue;
    const TEntry& e = entries_[size_t(i)];
    const bool close = e.Score < 2 * r.Score || std::fabs(e.Score - r.Score) <= 2;
    const bool near = std::abs(e.X - r.X) < 3 || std::abs(e.Y - r.Y) < 3;
    if (close && near) sw += 1.0 / e.Score, sx += e.X / e.Score, sy += e.Y / e.Score;
  }
  x = sx / sw;
  y = sy / sw;
}

void TTerrainMatching::AddHeadingSample(int a) {
  headings_[size_t(headPos_)] = a;
  if (++headPos_ >= kHeadings) headPos_ = 0, headFull_ = true;
  if (!headFull_) {
    turning_ = 0;
    return;
  }
  const int b = headings_[size_t(headPos_ == kHeadings - 1 ? 0 : headPos_ + 1)];
  // Headings compared across north: 359 and 1 are 2 degrees apart.
  int diff = ((b - a) % 360 + 540) % 360 - 180;
  if (std::abs(diff) <= 10) {
    turning_ = 0;
    return;
  }
  const long half = std::lround(diff / 2.0);  // the mean heading's distance from the newest
  turning_ = half >= 2 ? 1 : half <= -2 ? 2 : 0;
}

void TTerrainMatching::ResetHeadingSamples(int heading) {
  headings_.fill(heading);
  headFull_ = true;
  headPos_ = 0;
  turning_ = 0;
}

void TTerrainMatching::GetNetSearchArea(float& n, float& f, int& turning) const {
  n = near_, f = far_, turning = turning_;
}

bool TTerrainMatching::InSearchSector(double px, double py, double& g, double& l) const {
  const double vx = px - boatX_, vy = py - boatY_;
  g = std::hypot(vx, vy);
  l = 0;
  if (!(g > near_ && g < far_) || g <= 0) return false;
  l = (vx * cosTheta_ + vy * sinTheta_) / g;
  const double threshold = (turning_ == 1 || turning_ == 2) && l < 0 ? 0.5 : 0.95105654;
  return std::fabs(l) >= threshold;
}

void TTerrainMatching::UpdateWalk(const TGridView& grid) const {
  if (!walkStale_ && walkCell_ == grid.Cell) return;
  // Whole cells back from any cell (a cell's corner is a whole number of cells, so only a tie
  // at exactly half a cell could round otherwise).
  double ox = 0, oy = 0;
  for (int n = 0, slot = histPos_; n < HistoryCount(); ++n) {
    slot = slot == 0 ? kHistory - 1 : slot - 1;
    const TSample& s = hist_[size_t(slot)];
    ox += std::cos(s.Angle) * s.Distance;
    oy += std::sin(s.Angle) * s.Distance;
    walkI_[size_t(n)] = RoundI(-ox / grid.Cell), walkJ_[size_t(n)] = RoundI(-oy / grid.Cell);
  }
  walkStale_ = false;
  walkCell_ = grid.Cell;
}

float TTerrainMatching::ScoreCell(const TGridView& grid, int i, int j, double t, float worst) const {
  const double d0 = std::fabs(grid.Metres(i, j) - t);
  if (d0 >= 5) return 0;
  double total = d0;
  const int count = HistoryCount();
  UpdateWalk(grid);
  int slot = histPos_;
  for (int n = 0; n < count && total < worst; ++n) {
    slot = slot == 0 ? kHistory - 1 : slot - 1;
    const int ci = i + walkI_[size_t(n)], cj = j + walkJ_[size_t(n)];
    if (!grid.Inside(ci, cj)) return 0;  // a path that leaves the grid cannot be compared
    total += std::fabs(grid.Metres(ci, cj) - hist_[size_t(slot)].Bed);
  }
  return std::max(static_cast<float>(total), kLeastScore);
}

// The box scored row by row with the cell-by-cell search's arithmetic, in its order, so that
// candidates, scores and counts come out the same:
// - sector membership is decided on squared distances and products, with a margin far beyond
//   rounding; only cells within that margin of an edge take the exact test;
// - a cell's score is its sum over l² (l² <= 1), so a cell whose sum reaches the list's worst
//   score times l² can no longer enter (the worst only falls along a row, so its value at the
//   row's start bounds the whole row); most cells stop before their walk starts;
// - the heights the walks read are turned into metres once, and the sums of the cells left are
//   built step by step over the row (contiguous, no calls, no checks), a block of the row
//   stopping once none of its cells can still enter;
// - cells whose walk may leave the grid are scored cell by cell, in their place in the order.
void TTerrainMatching::ScoreRows(const TGridView& grid, int i0, int i1, int j0, int j1, double t, int& inSector,
                                 int& scored) {
  const double c = grid.Cell;
  const int size = grid.Size, count = HistoryCount();
  UpdateWalk(grid);
  int minI = 0, maxI = 0, minJ = 0, maxJ = 0;
  std::array<double, kHistory> bed{};
  for (int n = 0, slot = histPos_; n < count; ++n) {
    slot = slot == 0 ? kHistory - 1 : slot - 1;
    bed[size_t(n)] = hist_[size_t(slot)].Bed;
    minI = std::min(minI, walkI_[size_t(n)]), maxI = std::max(maxI, walkI_[size_t(n)]);
    minJ = std::min(minJ, walkJ_[size_t(n)]), maxJ = std::max(maxJ, walkJ_[size_t(n)]);
  }
  // The heights every walk from the box may read, in metres.
  const int ri0 = std::max(0, i0 + minI), ri1 = std::min(size - 1, i1 + maxI);
  const int rj0 = std::max(0, j0 + minJ), rj1 = std::min(size - 1, j1 + maxJ);
  const long rw = rj1 - rj0 + 1;
  metres_.resize(size_t((ri1 - ri0 + 1) * rw));
  for (int r = ri0; r <= ri1; ++r) {
    const int16_t* src = grid.Heights + static_cast<long>(r) * size + rj0;
    double* dst = metres_.data() + (r - ri0) * rw;
    for (long k = 0; k < rw; ++k) dst[k] = src[k] / grid.DepthScale;
  }
  const long width = j1 - j0 + 1;
  sums_.resize(size_t(width));
  limits_.resize(size_t(width));

  const double n2 = double(near_) * near_, f2 = double(far_) * far_;
  const double n2Hi = n2 * (1 + 1e-9), n2Lo = n2 * (1 - 1e-9), f2Hi = f2 * (1 + 1e-9), f2Lo = f2 * (1 - 1e-9);
  const double near2 = 0.999 * near_ * near_, far2 = 1.001 * far_ * far_;
  const bool turning = turning_ == 1 || turning_ == 2;
  constexpr double kWide = 0.95105654 * 0.95105654, kTurn = 0.5 * 0.5, kLo = 1 - 1e-9, kHi = 1 + 1e-9;
  constexpr double kInf = 1e300, kOver = 1 + 1e-6;
  // Interior columns: no walk from them leaves the grid sideways.
  const int ja = std::max(j0, -minJ), jb = std::min(j1, size - 1 - maxJ);
  double g = 0, l = 0;
  for (int i = i0; i <= i1; ++i) {
    const bool rowInside = i + minI >= 0 && i + maxI < size;
    const double vx = i * c - boatX_, vx2 = vx * vx;
    const long own = (i - ri0) * rw - rj0;  // + j: this row's cell j in metres_
    const double bound = candidates_.WorstScore() * kOver;  // the worst only falls along the row
    std::fill(sums_.begin(), sums_.end(), kInf);
    // In the row's order: cells that may enter the list (j), and cells whose walk may leave
    // the grid (~j), scored cell by cell.
    pending_.clear();
    for (int j = j0; j <= j1; ++j) {
      const double vy = j * c - boatY_, g2 = vx2 + vy * vy;
      if (g2 < near2 || g2 > far2) continue;
      const double dot = vx * cosTheta_ + vy * sinTheta_, d2 = dot * dot;
      const double a2 = (turning && dot < 0 ? kTurn : kWide) * g2;
      if (g2 > n2Hi && g2 < f2Lo && d2 > a2 * kHi) {
        // clearly inside: the common case
      } else if ((g2 > n2Hi && g2 < f2Lo && d2 < a2 * kLo) || g2 < n2Lo || g2 > f2Hi) {
        continue;
      } else if (!InSearchSector(i * c, j * c, g, l)) {
        continue;
      }
      ++inSector;
      if (!rowInside || j < ja || j > jb) {
        pending_.push_back(~j);
        continue;
      }
      const double d0 = std::fabs(metres_[size_t(own + j)] - t);
      if (d0 >= 5) continue;
      ++scored;
      // The cell's score is its sum over l², at least kLeastScore / l²: it can enter the list
      // only while its sum stays under the worst score times l² (with a margin for rounding).
      if (!(std::max(d0, double(kLeastScore)) * g2 < bound * d2)) continue;
      sums_[size_t(j - j0)] = d0;
      limits_[size_t(j - j0)] = bound * d2 / g2;
      pending_.push_back(j);
    }
    if (pending_.empty()) continue;
    if (count > 0 && ja <= jb) {
      constexpr long kBlock = 32;
      for (long b0 = ja; b0 <= jb; b0 += kBlock) {
        const long b1 = std::min<long>(jb + 1, b0 + kBlock);
        double* acc = sums_.data() + (b0 - j0);
        const double* most = limits_.data() + (b0 - j0);
        const long len = b1 - b0;
        auto open = [&] {
          for (long k = 0; k < len; ++k)
            if (acc[k] < most[k]) return true;
          return false;
        };
        if (!open()) continue;
        for (int n = 0; n < count; ++n) {
          const double* src = metres_.data() + (i + walkI_[size_t(n)] - ri0) * rw + (b0 + walkJ_[size_t(n)] - rj0);
          const double bn = bed[size_t(n)];
          for (long k = 0; k < len; ++k) acc[k] += std::fabs(src[k] - bn);
          if ((n & 3) == 3 && n + 1 < count && !open()) break;
        }
      }
    }
    for (const int p : pending_) {
      const float worst = candidates_.WorstScore();
      if (p < 0) {
        const int j = ~p;
        float s = ScoreCell(grid, i, j, t, worst);
        if (s <= 0) continue;
        ++scored;
        InSearchSector(i * c, j * c, g, l);
        s = static_cast<float>(s / (l * l));
        if (s < candidates_.WorstScore()) candidates_.Add(i, j, static_cast<float>(g), s);
        continue;
      }
      const int j = p;
      const double sum = sums_[size_t(j - j0)];
      if (!(sum < worst) || !(sum < limits_[size_t(j - j0)])) continue;
      const float r = std::max(static_cast<float>(sum), kLeastScore);
      // l² from the squares first: most cells fall well short of the worst score.
      const double vy = j * c - boatY_;
      const double dot = vx * cosTheta_ + vy * sinTheta_;
      if (r * (vx2 + vy * vy) > worst * (dot * dot) * kOver) continue;
      InSearchSector(i * c, j * c, g, l);
      const float s = static_cast<float>(r / (l * l));
      if (s < worst) candidates_.Add(i, j, static_cast<float>(g), s);
    }
  }
}

void TTerrainMatching::AddHistorySample(double cell, float angle, float bed) {
  const bool empty = histPos_ == 0 && !histFull_;
  if (!empty && !(travelled_ > cell)) return;
  hist_[size_t(histPos_)] = {angle, 0, bed};
  walkStale_ = true;
  travelled_ = 0;
  if (++histPos_ >= kHistory) histPos_ = 0, histFull_ = true;
}

bool TTerrainMatching::EstimateNetPosition(const TGridView& grid, const TInput& in, TOutput& out) {
  error_.clear();
  if (!grid.Ready || !grid.Heights || grid.Size <= 0) {
    out.Code = 2;
    lastX_ = lastY_ = 0;
    return false;
  }
  candidates_.Clear();
  const double c = grid.Cell;
  const double D = in.NetDepth, H = in.NetHeight;
  int W = in.Wire;

  // 2. movement
  double moved = 0;
  bool restart;
  if (restartRequest_) {
    travelled_ = 0;
    ResetHeadingSamples(RoundI(in.Heading));
    restart = true;
  } else {
    moved = std::hypot(in.BoatX - prevBoatX_, in.BoatY - prevBoatY_);
    travelled_ += static_cast<float>(moved);
    restart = moved > 2 * c || std::abs(W - prevWire_) > 100;
  }
  prevWire_ = W;
  prevBoatX_ = in.BoatX, prevBoatY_ = in.BoatY;
  // 3. a restart after real travel forgets the history
  if (restart && travelled_ > 4 * c) {
    histPos_ = 0, histFull_ = false, travelled_ = 0;
    walkStale_ = true;
    lastX_ = lastY_ = 0;
  }
  // 4. the boat relative to the origin, the heading as a mathematical angle
  const double x = in.BoatX - grid.OriginX, y = in.BoatY - grid.OriginY;
  double thetaDeg = 90.0 - in.Heading;
  if (thetaDeg < -180) thetaDeg += 360;
  const double theta = thetaDeg * kDeg;
  boatX_ = x, boatY_ = y, theta_ = theta;
  cosTheta_ = std::cos(theta), sinTheta_ = std::sin(theta);
  const bool haveLast = lastX_ != 0;
  // 5. pull: while turning the net follows the line from itself to the boat
  double phi = theta;
  if (turning_ != 0 && haveLast) {
    phi = std::atan2(in.BoatY - lastY_, in.BoatX - lastX_);
    if (phi < 0) phi += 2 * kPi;
    moved *= std::cos(std::fabs(phi - theta));
  }
  // 6. wire geometry
  const double k = in.K > 0 ? in.K : 1;
  const double dA = (0.98 * Root(1.75 * D * 1.75 * D - D * D) + in.Sweep) / k;
  if (W < D) W = RoundI(D);
  const double dW = (0.98 * Root(double(W) * W - D * D) + in.Sweep) / k;
  double m, nearD, farD;
  if (dA > dW) {
    m = 0.2 * dA;
    nearD = (W > 0 && dW > 0 && dA - m > dW) ? dW : dA - m;
    farD = dA + m;
  } else {
    m = 0.2 * dW;
    nearD = dW - m;
    farD = W > 4 * D ? dA + m : dW + m;
  }
  if (nearD < 0) nearD = c;
  if (farD <= nearD) farD = nearD + 2 * c;
  const double e = H > 0 ? (nearD + farD) / 2 : farD - m;
  const double ex = x - std::cos(theta) * e, ey = y - std::sin(theta) * e;
  near_ = static_cast<float>(nearD), far_ = static_cast<float>(farD);
  // 7. sector and box
  const double alpha = (turning_ == 1 ? 60 : 18) * kDeg, beta = (turning_ == 2 ? 60 : 18) * kDeg;
  const int cx = RoundI(ex / c), cy = RoundI(ey / c);
  int hx = 0, hy = 0, k4 = 4;
  for (double psi : {theta - alpha, theta + beta})
    for (double r : {nearD, farD}) {
      const int i = RoundI((x - std::cos(psi) * r) / c), j = RoundI((y - std::sin(psi) * r) / c);
      corners_[size_t(k4++)] = {i * c + grid.OriginX, j * c + grid.OriginY};
      hx = std::max(hx, std::abs(i - cx));
      hy = std::max(hy, std::abs(j - cy));
    }
  corners_[0] = {(cx - hx) * c + grid.OriginX, (cy - hy) * c + grid.OriginY};
  corners_[1] = {(cx + hx) * c + grid.OriginX, (cy - hy) * c + grid.OriginY};
  corners_[2] = {(cx + hx) * c + grid.OriginX, (cy + hy) * c + grid.OriginY};
  corners_[3] = {(cx - hx) * c + grid.OriginX, (cy + hy) * c + grid.OriginY};

  double g = 0, l = 0;
  // 8. path choice
  const bool search = (H > 0 && std::fabs(H - prevH_) <= 30) || !haveLast || restart;
  if (!search) {
    // 10. dead reckoning
    const double qx = lastX_ + std::cos(phi) * moved, qy = lastY_ + std::sin(phi) * moved;
    prevH_ = static_cast<float>(H);
    if (InSearchSector(qx - grid.OriginX, qy - grid.OriginY, g, l)) {
      out.X = lastX_ = qx, out.Y = lastY_ = qy;
      misses_ = 5;
      out.Code = 2;
    } else {
      out.X = ex + grid.OriginX, out.Y = ey + grid.OriginY;
      lastX_ = lastY_ = 0;
      out.Score = 1000;
      misses_ = 1000;
      out.Code = 1;
    }
    return true;
  }
  // 9. terrain search
  prevH_ = static_cast<float>(H);
  const double t = -(D + H);
  float reference = kNoScore;
  if (histPos_ != 0 || histFull_) hist_[size_t(histPos_ == 0 ? kHistory - 1 : histPos_ - 1)].Distance = travelled_;
  walkStale_ = true;
  bool shortStep = false;
  double qx = 0, qy = 0;
  if (!restart && moved < c && haveLast) {  // a. the short step
    qx = lastX_ + std::cos(phi) * moved, qy = lastY_ + std::sin(phi) * moved;
    const int qi = RoundI((qx - grid.OriginX) / c), qj = RoundI((qy - grid.OriginY) / c);
    if (!grid.Inside(qi, qj)) {
      error_ = "Out of range";
      out.Code = 2;
      return false;
    }
    shortStep = true;
    if (std::fabs(grid.Metres(qi, qj) - t) < 5 && InSearchSector(qx - grid.OriginX, qy - grid.OriginY, g, l)) {
      AddHistorySample(c, static_cast<float>(phi), static_cast<float>(t));
      out.X = lastX_ = qx, out.Y = lastY_ = qy;
      out.Code = 4;
      misses_ = 0;
      return true;
    }
    ++misses_;
    out.Code = 4;
    if (misses_ <= 10) {
      out.X = lastX_ = qx, out.Y = lastY_ = qy;
      return true;
    }
    const float s = ScoreCell(grid, qi, qj, t, kNoScore);
    if (s > 0) reference = s;
  }
  restartRequest_ = false;  // b.
  // c. the box must lie inside the grid
  if (cx - hx < 0 || cy - hy < 0 || cx + hx >= grid.Size || cy + hy >= grid.Size) {
    out.Code = 2;
    return false;
  }
  // d. score the box's cells inside the sector
  int inSector = 0, scored = 0;
  if (cellByCell_) {
    // Most of the box lies outside the ring: passed over on squared distances, without a root.
    const double near2 = 0.999 * near_ * near_, far2 = 1.001 * far_ * far_;
    for (int i = cx - hx; i <= cx + hx; ++i) {
      const double vx = i * c - x, vx2 = vx * vx;
      for (int j = cy - hy; j <= cy + hy; ++j) {
        const double vy = j * c - y, g2 = vx2 + vy * vy;
        if (g2 < near2 || g2 > far2) continue;
        if (!InSearchSector(i * c, j * c, g, l)) continue;
        ++inSector;
        float s = ScoreCell(grid, i, j, t, candidates_.WorstScore());
        if (s <= 0) continue;
        ++scored;
        s = static_cast<float>(s / (l * l));
        if (s < candidates_.WorstScore()) candidates_.Add(i, j, static_cast<float>(g), s);
      }
    }
  } else {
    ScoreRows(grid, cx - hx, cx + hx, cy - hy, cy + hy, t, inSector, scored);
  }
  if (scored == 0) {  // e. nothing matched
    if (haveLast) {
      out.X = lastX_ + std::cos(phi) * moved, out.Y = lastY_ + std::sin(phi) * moved;
      out.Code = 2;
    } else {
      out.X = ex + grid.OriginX, out.Y = ey + grid.OriginY;
      out.Code = 1;
    }
    lastX_ = out.X, lastY_ = out.Y;
    if (H <= 0) out.Score = 1000;
    return true;
  }
  // f. a match
  AddHistorySample(c, static_cast<float>(phi), static_cast<float>(t));
  if (!restart && shortStep && candidates_.BestScore() > reference - 15) {
    out.X = qx, out.Y = qy;
    out.Code = 4;
  } else {
    double fx = 0, fy = 0;
    float best = 0;
    candidates_.WeightedPosition(dW, fx, fy, best);
    out.Score = best;
    const double nx = fx * c + grid.OriginX, ny = fy * c + grid.OriginY;
    const double d2 = (nx - lastX_) * (nx - lastX_) + (ny - lastY_) * (ny - lastY_);
    out.Code = !haveLast || d2 > 4 * c ? 3 : 4;
    out.X = nx, out.Y = ny;
  }
  misses_ = 0;
  lastX_ = out.X, lastY_ = out.Y;
  out.Coverage = inSector ? 100.0f * scored / inSector : 0;
  return true;
}

}  // namespace net
