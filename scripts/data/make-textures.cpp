// Makes the plotter's own land textures and detail map (plotter/mainwindow/share/textures):
// value noise over a base colour. Build against Qt6Gui and run in that folder.
#include <QGuiApplication>
#include <QImage>
#include <cmath>
#include <random>
// Procedural land textures: value noise over a base colour.
static double noise(std::vector<double>& g, int n, double x, double y) {
  int xi = int(std::floor(x)), yi = int(std::floor(y));
  double fx = x - xi, fy = y - yi;
  // Indices wrap at n, so the lattice repeats and opposite edges of a texture join without a seam:
  // with n = 4, index 4 reads 0 and -1 reads 3.
  auto at = [&](int a, int b) { return g[((a % n + n) % n) * n + ((b % n + n) % n)]; };
  // The smoothed weights have zero slope at 0 and 1, which hides the lattice lines that plain
  // linear blending would show.
  double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  double a = at(xi, yi) + sx * (at(xi + 1, yi) - at(xi, yi));
  double b = at(xi, yi + 1) + sx * (at(xi + 1, yi + 1) - at(xi, yi + 1));
  return a + sy * (b - a);
}
static void make(const char* file, int size, QColor base, double amp, unsigned seed) {
  // The fixed seed gives the same picture on each run with the same standard library.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1, 1);
  QImage img(size, size, QImage::Format_RGB32);
  std::vector<std::vector<double>> octaves;
  int cells[] = {4, 8, 16, 32, 64};
  for (int c : cells) { std::vector<double> g(c * c); for (auto& v : g) v = u(rng); octaves.push_back(g); }
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      double v = 0, w = 0.5;
      // The weights run 0.5, 0.3, 0.18, 0.108, 0.0648, so v stays within about 1.15 either way.
      for (size_t o = 0; o < octaves.size(); ++o) { int c = cells[o]; v += w * noise(octaves[o], c, x * double(c) / size, y * double(c) / size); w *= 0.6; }
      // Clamping matters for bright bases: 248 with amp 0.06 can reach about 265.
      auto ch = [&](int b) { return std::clamp(int(b * (1 + amp * v)), 0, 255); };
      img.setPixel(x, y, qRgb(ch(base.red()), ch(base.green()), ch(base.blue())));
    }
  img.save(file, "JPG", 88);
}
int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  make("grass1A.jpg", 256, QColor(96, 140, 62), 0.35, 1);
  make("grass1B.jpg", 256, QColor(70, 112, 46), 0.4, 2);
  make("rock1C.jpg", 256, QColor(128, 118, 106), 0.45, 3);
  make("snow1D.jpg", 256, QColor(240, 242, 248), 0.06, 4);
  make("detailmap.jpg", 256, QColor(200, 200, 200), 0.25, 5);
}
