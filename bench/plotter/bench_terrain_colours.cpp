// Re-texturing the terrain of a 1024 grid, against a bare upload of a same-size image, in one run:
//   bench_terrain_colours [rounds]
// The land set is the program's own textures; the texture holds land and depth colours (as on
// cards with fewer than 4 texture units). After a palette change: the depth colour table, the
// depth colours of every cell under water (the land cells keep theirs) and the upload. After a
// live regrid: the colours of the rows the regrid changed (its largest square, 64 cells) and the
// upload of those rows. For comparison: every cell coloured and uploaded (a new grid, and the
// window's way after a palette change or regrid before). Prints the best time of each, the
// ratios to the bare upload, and the colouring of every cell alone.
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Common/terrain/DepthPalette.h"
#include "platform/scene/Materials.h"
#include "plotter/terrain/BenthoraTexturing.h"

namespace bt = BenthoraTexturing;

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  constexpr int n = 1024;
  QOffscreenSurface surface;
  surface.create();
  QOpenGLContext ctx;
  if (!ctx.create() || !ctx.makeCurrent(&surface)) {
    std::fprintf(stderr, "no OpenGL context\n");
    return 1;
  }
  // A sea bed from 5 to 120 m with a coast: a quarter of the cells are land.
  std::vector<int16_t> h(size_t(n) * n);
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y)
      h[size_t(x) * n + y] = int16_t(-1200 + 1500 * x / n + int(80 * std::sin(y * 0.02) * std::cos(x * 0.015)));
  const bt::TGrids grids{n, h.data(), nullptr, nullptr};
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_terrain_colours";
  std::filesystem::create_directories(dir / "BenthoraPalettes");
  {
    std::ofstream f(dir / "BenthoraPalettes" / "pal0.cpt");
    for (int i = 0; i < 10; ++i) f << i << " " << 20 * i << " 80 " << 250 - 20 * i << " " << i + 1 << " " << 20 * i + 15 << " 90 " << 240 - 20 * i << "\n";
  }
  TDepthPalette palette(dir.string());
  palette.Smooth = true;
  palette.SetRange(-100, -1200, 0);
  bt::TLandTextureSet land;
  for (const std::string& missing : land.Load(BENCH_SHARE_DIR)) std::fprintf(stderr, "missing %s\n", missing.c_str());
  QImage bitmap;
  bt::TDepthColourTable table;
  TGLTexture texture;

  auto best = [&](auto&& work) {
    double b = 1e30;
    for (int r = 0; r < rounds; ++r) {
      QElapsedTimer t;
      t.start();
      work();
      glFinish();
      b = std::min(b, t.nsecsElapsed() / 1e6);
    }
    return b;
  };
  QImage plain(n, n, QImage::Format_RGB32);
  plain.fill(qRgb(10, 20, 30));
  int flip = 0;
  const double upload = best([&] {
    plain.setPixel(0, 0, qRgb(flip++ & 255, 0, 0));  // a new image each round
    texture.SetImage(plain);
    texture.Handle();
  });
  bt::BuildTerrainColours(bitmap, grids, 0, land, table);
  const double palette_change = best([&] {
    palette.Smooth = !palette.Smooth;
    table.Build(palette, 0);
    bt::BuildDepthColours(bitmap, grids, table, 0);
    texture.SetImage(bitmap);
    texture.Handle();
  });
  const double every_cell = best([&] {
    palette.Smooth = !palette.Smooth;
    table.Build(palette, 0);
    bt::BuildTerrainColours(bitmap, grids, 0, land, table);
    texture.SetImage(bitmap);
    texture.Handle();
  });
  // A regrid square of 64 cells (the largest regrid size) round a point that moves each round.
  constexpr int side = 64;
  auto regridAt = [&](int round) {
    const int x0 = 100 + (round * 37) % (n - side - 200), y0 = 100 + (round * 53) % (n - side - 200);
    for (int x = x0; x < x0 + side; ++x)
      for (int y = y0; y < y0 + side; ++y) h[size_t(x) * n + y] = int16_t(h[size_t(x) * n + y] + (round & 1 ? 3 : -3));
    return bt::RowsOfCells(n, y0, y0 + side);
  };
  int round = 0, rowsDone = 0;
  const double regrid = best([&] {
    const bt::TRowBand rows = bt::RebuildTerrainRows(bitmap, grids, 0, land, &table, regridAt(round++));
    rowsDone = std::max(rowsDone, rows.Last - rows.First);
    texture.SetImageRows(bitmap, rows.First, rows.Last);
    texture.Handle();
  });
  const double regridWhole = best([&] {
    regridAt(round++);
    bt::BuildLandColours(bitmap, grids, 0, land);
    texture.SetImage(bitmap);
    texture.Handle();
    bt::BuildDepthColours(bitmap, grids, table, 0);
  });
  // The colouring alone, without the upload: what this code can still gain.
  const double colouring = best([&] { bt::BuildTerrainColours(bitmap, grids, 0, land, table); });
  texture.DestroyHandles();
  std::printf("grid %d x %d, best of %d\n", n, n, rounds);
  std::printf("bare upload             %8.2f ms\n", upload);
  std::printf("after a palette change  %8.2f ms  ratio %.2f\n", palette_change, palette_change / upload);
  std::printf("after a live regrid     %8.2f ms  ratio %.2f  (rows coloured: at most %d)\n", regrid, regrid / upload, rowsDone);
  std::printf("every cell, new grid    %8.2f ms  ratio %.2f\n", every_cell, every_cell / upload);
  std::printf("regrid, every cell      %8.2f ms  ratio %.2f  (the window's way before)\n", regridWhole, regridWhole / upload);
  std::printf("colouring alone         %8.2f ms\n", colouring);
  std::filesystem::remove_all(dir);
  return 0;
}
