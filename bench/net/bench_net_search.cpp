// One full terrain-matching search of the net position on a 1024 grid of the finest cells with
// 1,500 m of wire out (on a rolling bed, and the worst case: a flat bed where every cell matches,
// with a full history), each against the plain cell-by-cell search, and a straight tow that
// estimates every frame; best and median of R rounds.
//
//   bench_net_search [rounds] [cell metres]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "plotter/vessel/TerrainMatching.h"

namespace {

double Bed(double x, double y) {
  return -(190 + 18 * std::sin(x / 170.0) + 14 * std::cos(y / 130.0) + 6 * std::sin((x + y) / 60.0) + 0.01 * x);
}

double Ms(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  const double cell = argc > 2 ? std::atof(argv[2]) : 2.0;
  const int n = 1024;
  std::vector<int16_t> h(size_t(n) * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) h[size_t(i) * n + j] = int16_t(std::lround(Bed(i * cell, j * cell) * 10));
  net::TGridView view{h.data(), n, cell, 0, 0, 10, true};

  // The boat near the grid's north edge towing north: the net up to ~1.8 km astern.
  const double boatX = n / 2 * cell, boatY = (n - 8) * cell;
  const int wire = 1500;
  auto input = [&](double by, double netDistance) {
    const double D = -Bed(boatX, by - netDistance) - 4;
    return net::TTerrainMatching::TInput{D, 4, wire, 40, 1, boatX, by, 0};
  };
  // One full search: a fresh estimator every round (a restart searches the whole box).
  std::vector<double> full;
  int scoredRounds = 0;
  for (int r = 0; r < rounds; ++r) {
    net::TTerrainMatching m;
    net::TTerrainMatching::TOutput out;
    const auto t0 = std::chrono::steady_clock::now();
    const bool ok = m.EstimateNetPosition(view, input(boatY, 1400), out);
    full.push_back(Ms(t0));
    scoredRounds += ok && out.Code >= 3;
  }
  std::sort(full.begin(), full.end());
  std::printf("full search (1024 grid, %.1f m cells, %d m wire): best %.3f ms, median %.3f ms, %d/%d matched\n", cell,
              wire, full.front(), full[full.size() / 2], scoredRounds, rounds);

  // The fast search and the plain cell-by-cell one, round by round in turn on the same input:
  // times and whether they agree (estimate, score, coverage, candidates). With a history, both
  // are towed first until it is full (1.5 cells a step) and a restart request before each
  // round searches the whole area again (it keeps the history); without, each round is a
  // fresh estimator's first search.
  using TInput = net::TTerrainMatching::TInput;
  auto compare = [&](const char* title, const net::TGridView& v, const std::function<TInput(double)>& input, bool history) {
    net::TTerrainMatching fast, plain;
    plain.SetCellByCellSearch(true);
    net::TTerrainMatching::TOutput of, op;
    double by = boatY;
    if (history) {
      by -= 200;
      for (int i = 0; i < 4000 && fast.HistoryCount() < 16; ++i) {
        by += 1.5 * cell;
        fast.EstimateNetPosition(v, input(by), of);
        plain.EstimateNetPosition(v, input(by), op);
      }
    }
    const int samples = fast.HistoryCount();
    std::vector<double> tf, tp;
    int same = 0, scored = 0;
    float coverage = 0;
    for (int r = 0; r < rounds; ++r) {
      if (history) {
        fast.ResetNetMatch(), plain.ResetNetMatch();
      } else {
        fast = net::TTerrainMatching(), plain = net::TTerrainMatching();
        plain.SetCellByCellSearch(true);
      }
      auto t0 = std::chrono::steady_clock::now();
      const bool okF = fast.EstimateNetPosition(v, input(by), of);
      tf.push_back(Ms(t0));
      t0 = std::chrono::steady_clock::now();
      const bool okP = plain.EstimateNetPosition(v, input(by), op);
      tp.push_back(Ms(t0));
      bool equal = okF == okP && of.Code == op.Code && of.X == op.X && of.Y == op.Y && of.Score == op.Score &&
                   of.Coverage == op.Coverage && fast.Candidates().Count() == plain.Candidates().Count();
      for (int k = 0; equal && k < fast.Candidates().Count(); ++k) {
        const auto &a = fast.Candidates().Entry(k), &b = plain.Candidates().Entry(k);
        equal = a.Score == b.Score && a.X == b.X && a.Y == b.Y && a.Distance == b.Distance;
      }
      same += equal;
      if (okF && fast.Candidates().Count() > 0) ++scored, coverage += of.Coverage;
    }
    std::sort(tf.begin(), tf.end());
    std::sort(tp.begin(), tp.end());
    float nearD = 0, farD = 0;
    int turning = 0;
    fast.GetNetSearchArea(nearD, farD, turning);
    std::printf("%s, %d-sample history, area %.0f..%.0f m astern (~%.0f cells in the sector): best %.3f ms, median "
                "%.3f ms, worst %.3f ms (cell by cell: best %.3f ms, median %.3f ms); same results in %d/%d rounds; "
                "%d/%d scored (%.1f%% of the sector's cells)\n",
                title, samples, nearD, farD, 0.1 * M_PI * (farD * farD - nearD * nearD) / (cell * cell),
                tf.front(), tf[tf.size() / 2], tf.back(), tp.front(), tp[tp.size() / 2], same, rounds, scored, rounds,
                scored ? coverage / scored : 0.0f);
  };

  // The widest search area on the rolling bed lowered by 200 m (the net near 394 m): only the
  // cells of about the net's depth pass the score gate.
  std::vector<int16_t> deep(h.size());
  for (size_t k = 0; k < h.size(); ++k) deep[k] = int16_t(h[k] - 2000);
  const net::TGridView deepView{deep.data(), n, cell, 0, 0, 10, true};
  const double deepD = -(Bed(boatX, boatY - 1450) - 200) - 4;
  auto deepInput = [&](double by) { return TInput{deepD, 4, wire, 40, 1, boatX, by, 0}; };
  compare("widest area on the rolling bed", deepView, deepInput, false);
  compare("widest area on the rolling bed", deepView, deepInput, true);

  // The worst case: the widest search area (1,500 m of wire at 376 m, a quarter of the wire: any
  // deeper narrows it, any shallower cuts its far edge back to the short-wire distance), a flat
  // bed at the net's depth, so every cell of the sector passes the score gate, and a full history,
  // so each of them could walk all of it back.
  std::vector<int16_t> flat(size_t(n) * n, int16_t(-3800));
  const net::TGridView flatView{flat.data(), n, cell, 0, 0, 10, true};
  compare("worst case, net at 376 m over a flat bed", flatView,
          [&](double by) { return TInput{376, 4, wire, 40, 1, boatX, by, 0}; }, true);

  // A tow: every frame an estimate, the boat 0.2 m further each frame.
  net::TTerrainMatching m;
  net::TTerrainMatching::TOutput out;
  std::vector<double> frame;
  double by = boatY - 600;
  for (int r = 0; r < rounds * 5; ++r) {
    by += 0.2;
    const auto t0 = std::chrono::steady_clock::now();
    m.EstimateNetPosition(view, input(by, 1400), out);
    frame.push_back(Ms(t0));
  }
  std::sort(frame.begin(), frame.end());
  std::printf("per frame while towing: median %.4f ms, 99th percentile %.4f ms, worst %.3f ms\n",
              frame[frame.size() / 2], frame[frame.size() * 99 / 100], frame.back());
  return 0;
}
