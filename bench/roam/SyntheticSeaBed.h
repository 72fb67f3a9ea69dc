/*
 * Computes a square grid of heights once, in the constructor, and afterwards only reads it. Tile
 * requests copy samples out of that grid, while point queries interpolate between its samples, so
 * both agree on the same bed. The built-in bed depends only on size and seed, which makes runs
 * repeatable.
 */
#pragma once
// A synthetic but varied sea bed for the terrain bench, the demo and the tests: a sloping shelf,
// a canyon, ridges, sea mounts, sand waves and fine noise, in tenths of a metre (negative below
// the surface), over Size x Size samples from (0, 0). Tiles outside have no data.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/heightdata/HeightData.h"

class TSyntheticSeaBed : public THeightDataSource {
public:
  explicit TSyntheticSeaBed(int size, int seed = 1) : size_(size), grid_(std::size_t(size) * size) {
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) grid_[std::size_t(y) * size + x] = compute(x, y, seed);
  }
  // Or any height function of the sample position.
  template <class F>
  TSyntheticSeaBed(int size, F f) : size_(size), grid_(std::size_t(size) * size) {
    // The result is cast without clamping, so f must stay within the int16_t range.
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) grid_[std::size_t(y) * size + x] = int16_t(f(x, y));
  }

  int Size() const { return size_; }
  // Rows of y lie one after another; there is no bounds check, so callers keep x and y within 0 to
  // size - 1.
  int16_t At(int x, int y) const { return grid_[std::size_t(y) * size_ + x]; }
  // Counts requests, including those refused for lying outside.
  int PreparedTiles = 0;

  void StartPreparingData(THeightData* t) override {
    ++PreparedTiles;
    // A tile that sticks out by even one sample gets nothing: with size 1024, 33 samples from 991
    // fit, from 992 they don't.
    if (t->XLeft() < 0 || t->YTop() < 0 || t->XLeft() + t->Size() > size_ || t->YTop() + t->Size() > size_) {
      t->DataState = THeightDataState::hdsNone;
      return;
    }
    t->SetDataType(THeightDataType::hdtSmallInt);
    int16_t** r = t->SmallIntRaster();
    for (int y = 0; y < t->Size(); ++y)
      for (int x = 0; x < t->Size(); ++x) r[y][x] = At(t->XLeft() + x, t->YTop() + y);
    THeightDataSource::StartPreparingData(t);
  }

  float InterpolatedHeight(float X, float Y, int) override {
    // Stopping at size - 2 keeps the i + 1 and j + 1 neighbours inside the grid.
    const float x = std::clamp(X, 0.f, float(size_ - 2)), y = std::clamp(Y, 0.f, float(size_ - 2));
    const int i = int(x), j = int(y);
    const float fx = x - float(i), fy = y - float(j);
    // Each cell is split into two flat triangles along fx + fy = 1. With -100 at the corner, -110
    // at x + 1 and -120 at y + 1, the point (0.25, 0.5) gives -112.5.
    if (fx + fy > 1) {
      const float h = At(i + 1, j + 1);
      return (1 - fy) * (At(i + 1, j) - h) + (1 - fx) * (At(i, j + 1) - h) + h;
    }
    const float h = At(i, j);
    return (At(i, j + 1) - h) * fy + (At(i + 1, j) - h) * fx + h;
  }

private:
  static double hashNoise(int x, int y, int seed) {
    // Unsigned arithmetic wraps on overflow, so the result is repeatable, from 0 to 1.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double(h ^ (h >> 16)) / 4294967295.0;
  }
  static double valueNoise(double x, double y, int seed) {
    const int i = int(std::floor(x)), j = int(std::floor(y));
    const double fx = x - i, fy = y - j;
    // These weights have zero slope at the lattice points, which avoids creases there; 0.25
    // becomes 0.156.
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = hashNoise(i, j, seed), b = hashNoise(i + 1, j, seed);
    const double c = hashNoise(i, j + 1, seed), d = hashNoise(i + 1, j + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
  }
  int16_t compute(int x, int y, int seed) const {
    // Shelf, canyon and mounts scale with the grid, while sand waves and noise keep their length
    // in samples.
    const double u = double(x) / size_, v = double(y) / size_;
    double h = -400 - 2200 * u;                                      // shelf sloping to the east
    h += 250 * std::sin(6.0 * v + 2.0 * u) * std::cos(4.0 * u);     // broad ridges
    const double cx = 0.45 + 0.1 * std::sin(7.0 * v);                // a winding canyon
    h -= 900 * std::exp(-std::pow((u - cx) / 0.035, 2));
    // Centre u, centre v, radius and height of each mount.
    const double mounts[4][4] = {{0.25, 0.3, 0.06, 1300}, {0.7, 0.65, 0.05, 1600}, {0.8, 0.2, 0.04, 900}, {0.2, 0.8, 0.08, 700}};
    for (const auto& m : mounts) h += m[3] * std::exp(-(std::pow(u - m[0], 2) + std::pow(v - m[1], 2)) / (m[2] * m[2]));
    h += 40 * std::sin(x * 0.35 + 0.2 * y) * (0.5 + 0.5 * std::sin(v * 9));  // sand waves
    double n = 0, amp = 160, fq = 1.0 / 64;
    // Five layers, amplitude 160 down to 10 and spacing 64 down to 4 samples, add at most 155
    // either way.
    for (int o = 0; o < 5; ++o, amp *= 0.5, fq *= 2) n += amp * (valueNoise(x * fq, y * fq, seed + o) - 0.5);
    h += n;
    // The upper limit keeps every sample at least half a metre under water.
    return int16_t(std::clamp(std::nearbyint(h), -32768.0, -5.0));
  }

  int size_;
  std::vector<int16_t> grid_;
};
