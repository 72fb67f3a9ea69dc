// One full terrain-matching search of the net position on a 1024 grid of the finest cells with
// 1,500 m of wire out (on a rolling bed, and the worst case: a flat bed where every cell matches,
// with a full history), and a straight tow that estimates every frame; best and median of R rounds.
//
//   bench_net_search [rounds] [cell metres]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

  // The widest search area on the rolling bed lowered by 200 m (the net near 376 m): only the
  // cells of about the net's depth pass the score gate.
  {
    std::vector<int16_t> deep(h.size());
    for (size_t k = 0; k < h.size(); ++k) deep[k] = int16_t(h[k] - 2000);
    const net::TGridView deepView{deep.data(), n, cell, 0, 0, 10, true};
    const double D = -(Bed(boatX, boatY - 1450) - 200) - 4;
    std::vector<double> times;
    float coverage = 0;
    int scored = 0;
    for (int r = 0; r < rounds; ++r) {
      net::TTerrainMatching m;
      net::TTerrainMatching::TOutput out;
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = m.EstimateNetPosition(deepView, net::TTerrainMatching::TInput{D, 4, wire, 40, 1, boatX, boatY, 0}, out);
      times.push_back(Ms(t0));
      if (ok && m.Candidates().Count() > 0) ++scored, coverage += out.Coverage;
    }
    std::sort(times.begin(), times.end());
    std::printf("widest area on the rolling bed (net at %.0f m): best %.3f ms, median %.3f ms; %d/%d scored (%.1f%% of "
                "the sector's cells)\n",
                D, times.front(), times[times.size() / 2], scored, rounds, scored ? coverage / scored : 0.0f);
  }

  // The worst case: the widest search area (1,500 m of wire at 376 m, a quarter of the wire: any
  // deeper narrows it, any shallower cuts its far edge back to the short-wire distance), a flat
  // bed at the net's depth, so every cell of the sector passes the score gate, and a full history,
  // so each of them walks all of it back. A restart before each round searches the whole area
  // again (it keeps the history).
  {
    std::vector<int16_t> flat(size_t(n) * n, int16_t(-3800));
    const net::TGridView flatView{flat.data(), n, cell, 0, 0, 10, true};
    auto flatInput = [&](double by) { return net::TTerrainMatching::TInput{376, 4, wire, 40, 1, boatX, by, 0}; };
    net::TTerrainMatching m;
    net::TTerrainMatching::TOutput out;
    double by = boatY - 200;
    for (int i = 0; i < 4000 && m.HistoryCount() < 16; ++i) m.EstimateNetPosition(flatView, flatInput(by += 1.5 * cell), out);
    std::vector<double> worst;
    float coverage = 0;
    int scored = 0;
    for (int r = 0; r < rounds; ++r) {
      m.ResetNetMatch();
      const auto t0 = std::chrono::steady_clock::now();
      const bool ok = m.EstimateNetPosition(flatView, flatInput(by), out);
      worst.push_back(Ms(t0));
      if (ok && m.Candidates().Count() > 0) ++scored, coverage += out.Coverage;
    }
    std::sort(worst.begin(), worst.end());
    float nearD = 0, farD = 0;
    int turning = 0;
    m.GetNetSearchArea(nearD, farD, turning);
    std::printf("worst case, net at 376 m over a flat bed, %d-sample history, area %.0f..%.0f m astern (~%.0f cells in the "
                "sector): best %.3f ms, median %.3f ms, worst %.3f ms; %d/%d searched and scored (%.0f%% of the cells)\n",
                m.HistoryCount(), nearD, farD, 0.1 * M_PI * (farD * farD - nearD * nearD) / (cell * cell), worst.front(),
                worst[worst.size() / 2], worst.back(), scored, rounds, scored ? coverage / scored : 0.0f);
  }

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
