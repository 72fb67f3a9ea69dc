// The seafloor texture's colour lookups: LookupColour for every texel of a 1024 x 1024 window
// (1,048,576 readings from 16-bit grids, as the texture is built) on each scale, against a bare read of the same raster pixels by an index
// computed beforehand. Best of R rounds each; run it on one core (taskset -c 0).
//
//   bench_palettes [rounds]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "plotter/dialogs/RHGridModel.h"

namespace {

double Best(int rounds, const auto& body) {
  double best = 1e9;
  for (int r = 0; r < rounds; ++r) {
    const auto t = std::chrono::steady_clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  constexpr int kTexels = 1024 * 1024;
  std::mt19937 rng(7);
  // Readings as the height source's 16-bit grids hold them: mostly within 0..10000, some beyond.
  std::vector<std::int16_t> rough(kTexels), hard(kTexels);
  std::uniform_int_distribution<int> reading(-200, 10400);
  for (int i = 0; i < kTexels; ++i)
    rough[std::size_t(i)] = std::int16_t(reading(rng)), hard[std::size_t(i)] = std::int16_t(reading(rng));

  for (int scale : {0, 1}) {
    rhgrid::TRHGridModel m;
    m.StartNewPalette(scale);
    m.Preload(rhgrid::TRHGridModel::RoughAndHard);
    std::vector<std::uint32_t> out(kTexels);
    std::vector<std::uint32_t> index(kTexels);
    for (int i = 0; i < kTexels; ++i) {
      const auto [x, y] = m.ReadingPixel(rough[std::size_t(i)], hard[std::size_t(i)]);
      index[std::size_t(i)] = std::uint32_t(y * rhgrid::S + x);
    }
    const double lookup = Best(rounds, [&] {
      for (int i = 0; i < kTexels; ++i) out[std::size_t(i)] = m.LookupColour(rough[std::size_t(i)], hard[std::size_t(i)]);
    });
    std::uint64_t check = 0;
    for (std::uint32_t c : out) check += c;
    const std::uint32_t* raster = m.Raster().data();
    const double bare = Best(rounds, [&] {
      for (int i = 0; i < kTexels; ++i) out[std::size_t(i)] = raster[index[std::size_t(i)]];
    });
    std::uint64_t check2 = 0;
    for (std::uint32_t c : out) check2 += c;
    std::printf("%s scale: LookupColour %.2f ms, bare read %.2f ms, ratio %.2f%s\n", scale ? "Roxann" : "default",
                lookup * 1e3, bare * 1e3, lookup / bare, check == check2 ? "" : "  (colours differ!)");
  }
  return 0;
}
