// One full terrain-matching search of the net position on a 1024 grid of the finest cells with
// 1,500 m of wire out, and a straight tow that searches every frame; best and median of R rounds.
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
