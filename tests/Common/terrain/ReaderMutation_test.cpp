/*
 * Builds one height-tile input and one relief-grid input, then repeatedly edits a fresh copy and
 * hands it to terrainfuzz::One. The leading byte of each seed input selects the reader, so the
 * edits leave it alone. The fixed random seed repeats the same sequence of edits, while the clock
 * decides how far along it a run gets.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "HtfEncoder.h"
#include "TerrainReadersFuzz.h"

// Deterministic stand-in for the fuzz target: seeded mutations of valid inputs, bounded in count
// and time, must never crash, hang or read out of bounds (the sanitizers watch).
TEST(TerrainReaders, SeededMutationsRunClean) {
  std::vector<htftest::TTileSpec> tiles;
  for (int k = 0; k < 4; ++k) {
    htftest::TTileSpec t;
    t.left = (k % 2) * 8;
    t.top = (k / 2) * 8;
    t.width = t.height = 8;
    // Encodings 0, 1 and 2 all occur; the fourth tile returns to 0.
    t.encoding = k % 3;
    for (int i = 0; i < 64; ++i) t.data.push_back(static_cast<int16_t>(i % 7 == 0 ? -5 : i * 37 - 900));
    tiles.push_back(t);
  }
  std::vector<uint8_t> htf{0};
  const auto body = htftest::Encode(16, 16, 8, -5, tiles);
  htf.insert(htf.end(), body.begin(), body.end());
  // A 3 x 3 grid of 2-byte samples at 1800 arc-seconds named in the input.
  const std::string name = "N010E010180001001LSMI..pe12";
  // The length byte counts itself: 27 name characters give 28, which survives the reader's modulo
  // 32 unchanged.
  std::vector<uint8_t> raw{1, static_cast<uint8_t>(name.size() + 1)};
  const std::string chars = "NSEW0123456789LSMIBCDE.p-+ x";
  for (char c : name) raw.push_back(static_cast<uint8_t>(chars.find(c)));
  for (int i = 0; i < 18; ++i) raw.push_back(static_cast<uint8_t>(i * 13));

  const std::string folder = ::testing::TempDir() + "/fuzz" + std::to_string(::getpid());
  ASSERT_EQ(::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST, true);
  std::mt19937 rng(20261213);
  const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int runs = 0;
  for (; runs < 20000 && std::chrono::steady_clock::now() < stop; ++runs) {
    std::vector<uint8_t> in = (runs % 4 == 3) ? raw : htf;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      // Offsets start at 1 to spare the selector byte. Truncation keeps at least two bytes, so
      // this modulus cannot become zero.
      const std::size_t at = 1 + rng() % (in.size() - 1);
      switch (rng() % 4) {
        case 0: in[at] = static_cast<uint8_t>(rng()); break;
        case 1: in[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 2: in.resize(std::max<std::size_t>(2, at)); break;
        default: in.insert(in.begin() + static_cast<long>(at), static_cast<uint8_t>(rng())); break;
      }
    }
    terrainfuzz::One(in.data(), in.size(), folder);
  }
  ::rmdir(folder.c_str());
  EXPECT_GT(runs, 100);
}
