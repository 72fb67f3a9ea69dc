#include "Common/terrain/Contour.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// Work state of one level. The lattice is (size + 1) x (size + 1): W[i + 1][j + 1] holds
// grid[i][j] - level, with exactly 0 replaced by 1e-8, so a height on the level always counts as
// above it; row 0 and column 0 never take part in a cell.
class TLevelTracer {
public:
  TLevelTracer(const int16_t* grid, int size)
      : Grid(grid), S(size), L(size + 1), W(static_cast<std::size_t>(L) * L, 0.0f),
        Neg(static_cast<std::size_t>(L) * L + 8, 0), V(static_cast<std::size_t>(L) * L, 0),
        RowEdge(static_cast<std::size_t>(L) * L, 0), ColEdge(static_cast<std::size_t>(L) * L, 0),
        Cap(2 * static_cast<std::size_t>(size) * size + 4) {}

  // Work state of a new level; the buffers are reused from level to level.
  void Reset(double level) {
    for (int x = 0; x < S; ++x) {
      const int16_t* in = Grid + static_cast<std::size_t>(x) * S;
      float* w = W.data() + At(x + 1, 1);
      uint8_t* n = Neg.data() + At(x + 1, 1);
      for (int y = 0; y < S; ++y) {
        float f = static_cast<float>(static_cast<double>(in[y]) - level);
        if (f == 0.0f) f = 1e-8f;
        w[y] = f;
        n[y] = f < 0.0f;
      }
    }
    std::fill(V.begin(), V.end(), 0);
    std::fill(RowEdge.begin(), RowEdge.end(), 0);
    std::fill(ColEdge.begin(), ColEdge.end(), 0);
    ScanRow = ScanCol = 1;
  }

  // Next line from the saved scan position, or false when none is left.
  bool NextLine(std::vector<TContourPoint>& line) {
    for (int r = ScanRow; r <= S - 1; ++r) {
      const uint8_t* a = Neg.data() + At(r, 0);
      const uint8_t* b = Neg.data() + At(r + 1, 0);
      for (int c = (r == ScanRow ? ScanCol : 1); c <= S - 1; ++c) {
        // Eight cells at a time where all their corners lie on one side.
        while (c + 8 <= S - 1 && !(c & 7)) {
          uint64_t a0, a1, b0, b1;
          std::memcpy(&a0, a + c, 8);
          std::memcpy(&a1, a + c + 1, 8);
          std::memcpy(&b0, b + c, 8);
          std::memcpy(&b1, b + c + 1, 8);
          if ((a0 ^ a1) | (a0 ^ b0) | (a0 ^ b1)) break;
          c += 8;
        }
        if (V[At(r, c)] != 0) continue;
        const unsigned mask = Crossed(r, c);
        if (__builtin_popcount(mask) != 2) continue;
        int first = 0, second = 0;
        for (int e = 1; e <= 4; ++e)
          if (mask & (1u << e)) (first ? second : first) = e;
        ScanRow = r;
        ScanCol = c;
        One.clear();
        Two.clear();
        if (Follow(r, c, second, One)) {
          Follow(r, c, first, Two);
          line.assign(Two.rbegin(), Two.rend());
          line.insert(line.end(), One.begin(), One.end());
        } else {
          line = One;
        }
        return true;
      }
    }
    ScanRow = S;
    return false;
  }

private:
  const int16_t* Grid;
  int S, L;
  std::vector<float> W;
  std::vector<uint8_t> Neg;
  std::vector<uint8_t> V;  // bit 0 visited, bit e an edge used at a saddle
  std::vector<uint8_t> RowEdge, ColEdge;
  std::size_t Cap;         // no walk that repeats no edge is longer than the lattice's edges
  int ScanRow = 1, ScanCol = 1;
  std::vector<TContourPoint> One, Two;

  std::size_t At(int r, int c) const { return static_cast<std::size_t>(r) * L + c; }

  // A crossing once walked is never walked again: edges 1 and 3 of a cell run along the first
  // index (RowEdge), edges 2 and 4 along the second (ColEdge).
  uint8_t& EdgeFlag(int r, int c, int e) {
    switch (e) {
      case 1: return RowEdge[At(r, c + 1)];
      case 2: return ColEdge[At(r + 1, c)];
      case 3: return RowEdge[At(r, c)];
      default: return ColEdge[At(r, c)];
    }
  }
  bool Used(int r, int c, int e) { return EdgeFlag(r, c, e) != 0; }
  void Use(int r, int c, int e) { EdgeFlag(r, c, e) = 1; }
  static int Opposite(int e) { return e > 2 ? e - 2 : e + 2; }

  // Bit e set when edge e of cell (r, c) is crossed: its corners lie on both sides of the level.
  unsigned Crossed(int r, int c) const {
    const bool a = Neg[At(r, c)], b = Neg[At(r, c + 1)], cc = Neg[At(r + 1, c + 1)],
               d = Neg[At(r + 1, c)];
    return (b != cc ? 2u : 0u) | (cc != d ? 4u : 0u) | (d != a ? 8u : 0u) | (a != b ? 16u : 0u);
  }

  TContourPoint Crossing(int r, int c, int e) const {
    const float A = W[At(r, c)], B = W[At(r, c + 1)], C = W[At(r + 1, c + 1)], D = W[At(r + 1, c)];
    const float fr = static_cast<float>(r), fc = static_cast<float>(c);
    switch (e) {
      case 1: return {fr + std::fabs(B / (C - B)), fc + 1};
      case 2: return {fr + 1, fc + std::fabs(D / (C - D))};
      case 3: return {fr + std::fabs(A / (D - A)), fc};
      default: return {fr, fc + std::fabs(A / (B - A))};
    }
  }

  static void Step(int& r, int& c, int e) {
    switch (e) {
      case 1: ++c; break;
      case 2: ++r; break;
      case 3: --c; break;
      default: --r; break;
    }
  }
  bool Inside(int r, int c) const { return r >= 1 && r <= S - 1 && c >= 1 && c <= S - 1; }

  // Walks from cell (r, c) out through edge e; true when the walk ended at the lattice border.
  bool Follow(int r, int c, int e, std::vector<TContourPoint>& out) {
    const int r0 = r, c0 = c;
    V[At(r, c)] = 1;
    Use(r, c, e);
    out.push_back(Crossing(r, c, e));
    for (;;) {
      Step(r, c, e);
      if (!Inside(r, c)) return true;
      uint8_t& v = V[At(r, c)];
      v |= 1;
      const int m = Opposite(e);
      const unsigned mask = Crossed(r, c);
      if (__builtin_popcount(mask) == 2) {
        e = 0;
        for (int x = 1; x <= 4; ++x)
          if ((mask & (1u << x)) && x != m) e = x;
      } else {
        int exit = 0;
        for (int d = 1; d <= 3 && !exit; ++d) {
          const int x = (m - 1 + d) % 4 + 1;
          if ((mask & (1u << x)) && !Used(r, c, x)) exit = x;
        }
        if (!exit) throw std::runtime_error("Contour routine caught in a loop");
        v |= static_cast<uint8_t>((1u << m) | (1u << exit));
        e = exit;
      }
      Use(r, c, e);
      out.push_back(Crossing(r, c, e));
      if (out.size() >= Cap || (r == r0 && c == c0)) return false;
    }
  }
};

}  // namespace

void TContourLines::Clear() {
  Lines.clear();
  TraceState = 0;
}

void TContourLines::Trace(const int16_t* grid, int size, bool fixedSteps, double depthScale,
                          double /*cellSize*/, double top, double bottom,
                          const std::atomic<bool>* closing) {
  if (size < 0 || (size > 0 && !grid)) throw std::invalid_argument("Contour grid is missing");
  const double interval = Interval == 0 ? 100.0 : Interval;
  const double step = fixedSteps ? depthScale * interval : 10.0 * depthScale;
  const double first = fixedSteps ? bottom : -10.0 * depthScale;
  if (!(step > 0) || !std::isfinite(step) || !std::isfinite(first))
    throw std::invalid_argument("Contour levels need a positive step");
  TraceState = 1;
  Size = size;
  Clear();
  TraceState = 1;
  std::vector<TContourPoint> line;
  TLevelTracer tracer(grid, size);
  for (long k = 0;; ++k) {
    const double level = first + static_cast<double>(k) * step;
    if (k > 0 && (level > top || level > 0 || (closing && closing->load()))) break;
    tracer.Reset(level);
    const int rounded = static_cast<int>(std::nearbyint(level));
    while (tracer.NextLine(line)) {
      TContour contour(static_cast<int>(line.size()));
      contour.Level = rounded;
      contour.Points = line;
      Lines.push_back(std::move(contour));
    }
  }
  TraceState = 2;
}
