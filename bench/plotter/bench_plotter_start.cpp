// Start of the plotter's main window (create event with its initial setup, show) to its first
// terrain frame, over a window of about two million cells, against a bare load of the same
// window by the height source alone, in the same run:
//   xvfb-run -a -s "-screen 0 1280x1024x24" bench_plotter_start [cells-per-grid-step]
// Prints both times, the window's time less its fixed pause (1000 ms after the first load) and
// the ratio.
#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/UnitConversion.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/heightsource/CellFill.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "bench/PlotterInstallation.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/scene/Viewer.h"
#include "plotter/mainwindow/View3D.h"
#include "plotter/terrain/GLTerrainRenderer.h"

namespace {

constexpr double kLat = 55.0, kLon = 5.0;
constexpr int kGrid = 1024;

// Two nautical miles are 3704 m; over cos 55° (0.574) that is about 6458, and over 1024 cells 6.3,
// rounded to 6. The fill and the bare load both take the size from here, so they cover the same
// window.
int cellSize() {
  return int(std::nearbyint(UnitConversion::NmToMetres(2.0) / std::cos(kLat * M_PI / 180) / kGrid));
}

// Connecting and reading the settings happen before the clock starts, so the seconds returned
// cover only the load, from its start until the source is ready. Each call opens its own data
// module and shares none with the window.
double bareLoad(const std::string& db) {
  TB3DDataModule dm;
  dm.SetDatabaseName(db);
  dm.Connect();
  TBQXBitmapHDS hds(kGrid);
  hds.SetCellSize(cellSize());
  hds.SetOrigin(kLon, kLat);
  hds.DataModule = &dm;
  hds.SetSettings(THeightSourceSettings::FromGlobals());
  QElapsedTimer t;
  t.start();
  hds.StartLoading(0, 0);
  hds.WaitForLoader();
  hds.WaitReady();
  return t.nsecsElapsed() * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt wants the default format in place before the application object and the first GL surface
  // exist.
  QSurfaceFormat::setDefaultFormat(SceneSurfaceFormat());
  QApplication app(argc, argv);
  // Distance between soundings in grid cells: 0.7 gives 1463 by 1462 positions, about 2.1 million.
  const double step = argc > 1 ? std::atof(argv[1]) : 0.7;
  const TPlotterInstallation installation = SetUpPlotterInstallation("bench", kGrid, true);
  const std::string &root = installation.root, &db = installation.db;
  const bool reuse = installation.reuse;

  // The sounding database: a sea bed of waves over the whole window.
  QElapsedTimer fill;
  fill.start();
  if (!reuse) TB3DDataModule::CreateDatabase(db);
  // Without forced writes Firebird does not wait for the disk at each write, which shortens the
  // fill.
  if (!reuse) benthora::fb::Services(db).SetForcedWrites(false);
  size_t cells = 0;
  if (!reuse) {
    TB3DDataModule dm;
    dm.SetDatabaseName(db);
    dm.Connect();
    TBQXBitmapHDS grid(kGrid);
    grid.SetCellSize(cellSize());
    grid.SetOrigin(kLon, kLat);
    std::vector<heightsource_testing::TCellValue> batch;
    for (double x = -kGrid / 2; x < kGrid / 2; x += step) {
      for (double y = -kGrid / 2 + 1; y < kGrid / 2; y += step) {
        heightsource_testing::TCellValue c;
        grid.GridToMercator(float(x), float(y), c.mercX, c.mercY);
        c.depth = int(400 + 150 * std::sin(x / 40) + 100 * std::cos(y / 55));
        batch.push_back(c);
      }
      // Checked once per x column, so a batch overshoots a little: at step 0.7 it is written after
      // 137 columns, with 200294 cells.
      if (batch.size() > 200000) {
        cells += heightsource_testing::FillDepthCells(dm, batch, 0);
        batch.clear();
      }
    }
    // Writes the remainder that never reached the limit.
    cells += heightsource_testing::FillDepthCells(dm, batch, 0);
  }
  std::printf("database: %zu cells written in %.1f s\n", cells, fill.nsecsElapsed() * 1e-9);

  const double bare1 = bareLoad(db);
  std::printf("bare height load: %.3f s\n", bare1);

  // Declared outside the block so that it outlives the window that holds its address.
  TB3DDataModule dm;
  QElapsedTimer t;
  t.start();
  double frame = 0;
  {
    TView3DHooks hooks;
    // Questions are answered with yes, so no dialog can stall an unattended run.
    hooks.AskYesNo = [](const std::string&) { return true; };
    hooks.ShowMessage = [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); };
    TView3Dfrm w(&dm, hooks);
    const double created = t.nsecsElapsed() * 1e-9;
    std::printf("window created (setup and first load done): %.3f s\n", created);
    bool drawn = false;
    // Raised while the loop below processes events; that loop gives up after 120 s.
    w.OnFirstTerrainFrame = [&] { drawn = true; };
    w.show();
    while (!drawn && t.elapsed() < 120000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    frame = t.nsecsElapsed() * 1e-9;
    std::printf("window: %d depth points loaded, %d triangles in the first frame\n", w.HeightSource()->DepthCount(),
                w.Terrain()->TrianglesDrawn());
  }
  const double bare2 = bareLoad(db);
  // The faster of the loads before and after the window is the yardstick, which evens out cold
  // caches.
  const double bare = std::min(bare1, bare2);
  const double pauses = 1.0;
  std::printf("bare height load (again): %.3f s\n", bare2);
  std::printf("start to first terrain frame: %.3f s (less the fixed pause of %.1f s: %.3f s)\n", frame, pauses,
              frame - pauses);
  // The ratio leaves the pause out, the 10 s limit keeps it in: a frame at 3.0 s against a bare
  // load of 1.0 s gives 2.00.
  std::printf("ratio to the bare load: %.2f (goal <= 2), total %s 10 s\n", (frame - pauses) / bare,
              frame < 10 ? "under" : "OVER");
  std::error_code ec;
  // The error code overload keeps a failed removal from throwing.
  if (!installation.kept) std::filesystem::remove_all(root, ec);
  return 0;
}
