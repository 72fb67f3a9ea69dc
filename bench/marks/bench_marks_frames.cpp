// Frame rate of the main window over a loaded sea bed with a full mark table shown (1,500
// marks and 500 lines with nodes), against the same view with none of them shown:
//   xvfb-run -a -s "-screen 0 1280x1024x24" bench_marks_frames
// With and without are timed in alternating turns; the median of the turns' ratios is the figure.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/UnitConversion.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/heightsource/CellFill.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "bench/Median.h"
#include "bench/PlotterInstallation.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/scene/Shapes.h"
#include "platform/scene/Viewer.h"
#include "plotter/mainwindow/View3D.h"
#include "plotter/vessel/MarksLines.h"

namespace {
constexpr double kLat = 55.0, kLon = 5.0;
constexpr int kGrid = 512;
int cellSize() { return int(std::nearbyint(UnitConversion::NmToMetres(0.83) / std::cos(kLat * M_PI / 180) / kGrid)); }
}  // namespace

int main(int argc, char** argv) {
  QSurfaceFormat::setDefaultFormat(SceneSurfaceFormat());
  QApplication app(argc, argv);
  const TPlotterInstallation installation = SetUpPlotterInstallation("benchm", kGrid, false);
  const std::string &root = installation.root, &db = installation.db;

  TB3DDataModule::CreateDatabase(db);
  benthora::fb::Services(db).SetForcedWrites(false);
  {
    TB3DDataModule dm;
    dm.SetDatabaseName(db);
    dm.Connect();
    TBQXBitmapHDS grid(kGrid);
    grid.SetCellSize(cellSize());
    grid.SetOrigin(kLon, kLat);
    std::vector<heightsource_testing::TCellValue> cells;
    for (int x = -kGrid / 2; x < kGrid / 2; x += 2)
      for (int y = -kGrid / 2 + 1; y < kGrid / 2; y += 2) {
        heightsource_testing::TCellValue c;
        grid.GridCellToMercator(x, y, c.mercX, c.mercY);
        c.depth = int(400 + 150 * std::sin(x / 20.0) + 100 * std::cos(y / 25.0));
        cells.push_back(c);
      }
    heightsource_testing::FillDepthCells(dm, cells, 0);
    // Marks and lines spread over the middle of the window.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> d(-0.004, 0.004);
    const int types[] = {1, 2, 3, 6, 7};
    for (int i = 0; i < 2000; ++i) {
      TMarkRecord m;
      m.MLType = i < 1500 ? types[i % 5] : 100;
      m.Lat = kLat + d(rng), m.Lon = kLon + d(rng), m.Height = 20, m.GroupKey = 1, m.Colour = 255;
      const int key = dm.InsertMarkLine(m);
      if (m.MLType != 100) continue;
      for (int k = 1; k <= 4; ++k) {
        TLineNodeRecord n;
        n.FKey = key, n.LNType = 100, n.Lat = int32_t((m.Lat + 0.0003 * k) * 1e6), n.Lon = int32_t((m.Lon + 0.0004 * k) * 1e6);
        dm.InsertLineNode(n);
      }
    }
  }

  TB3DDataModule dm;
  TView3DHooks hooks;
  hooks.AskYesNo = [](const std::string&) { return true; };
  hooks.ShowMessage = [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); };
  {
    TView3Dfrm w(&dm, hooks);
    bool drawn = false;
    w.OnFirstTerrainFrame = [&] { drawn = true; };
    w.resize(1000, 700);
    w.show();
    QElapsedTimer t;
    t.start();
    while ((!drawn || w.MarksLines()->Objects().size() < 2000) && t.elapsed() < 120000)
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    size_t segments = 0;
    for (const auto& o : w.MarksLines()->Objects())
      if (auto* pipe = dynamic_cast<TGLPipe*>(o->Object)) segments += pipe->Nodes.empty() ? 0 : pipe->Nodes.size() - 1;
    std::printf("objects shown: %zu (pipe segments: %zu)\n", w.MarksLines()->Objects().size(), segments);
    // Frames per second of wall time, and of the processor time the whole process (the software
    // renderer's threads included) spent: on a loaded machine the second tells the work apart
    // from the waiting.
    double cpuFps = 0, mainMs = 0;
    auto clockSeconds = [](clockid_t id) {
      timespec t{};
      clock_gettime(id, &t);
      return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    auto cpuSeconds = [&] { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID); };
    auto fps = [&] {
      for (int i = 0; i < 5; ++i) w.Viewer()->grabFramebuffer();
      double best = 0;
      cpuFps = 0, mainMs = 1e9;
      for (int run = 0; run < 3; ++run) {
        QElapsedTimer f;
        f.start();
        const double c0 = cpuSeconds(), m0 = clockSeconds(CLOCK_THREAD_CPUTIME_ID);
        for (int i = 0; i < 30; ++i) w.Viewer()->grabFramebuffer();
        best = std::max(best, 30 / (f.nsecsElapsed() * 1e-9));
        cpuFps = std::max(cpuFps, 30 / (cpuSeconds() - c0));
        // The main thread sets up and transforms every draw; the renderer's threads fill pixels.
        mainMs = std::min(mainMs, (clockSeconds(CLOCK_THREAD_CPUTIME_ID) - m0) / 30 * 1e3);
      }
      return best;
    };
    // Where the time goes: each kind of object hidden in turn.
    auto hideKind = [&](auto pred, const char* what) {
      for (const auto& o : w.MarksLines()->Objects()) o->Object->Visible = !pred(*o);
      const double f = fps();
      std::printf("  without %s: %.1f (processor time: %.1f, main thread %.1f ms a frame)\n", what, f, cpuFps, mainMs);
      for (const auto& o : w.MarksLines()->Objects()) o->Object->Visible = true;
    };
    hideKind([](const TMarkObject& o) { return o.Type == 1 || o.Type == 2; }, "sprites");
    hideKind([](const TMarkObject& o) { return o.Type == 3 || o.Type == 6 || o.Type == 7; }, "shapes");
    hideKind([](const TMarkObject& o) { return o.Type == 100; }, "lines");
    w.MarksLines()->DropLines()->Visible = false;
    const double noDrop = fps();
    std::printf("  without drop lines: %.1f (processor time: %.1f, main thread %.1f ms a frame)\n", noDrop, cpuFps, mainMs);
    // With and without in alternating turns, so that a change of the machine's load falls on
    // both sides; the ratio of each turn, and their median.
    auto showAll = [&](bool on) {
      w.MarksLines()->DropLines()->Visible = on;
      for (const auto& o : w.MarksLines()->Objects()) o->Object->Visible = on;
    };
    constexpr int kTurns = 7;
    std::vector<double> ratios, cpuRatios, withs, withouts;
    double withMain = 0, withoutMain = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
      showAll(true);
      const double with = fps(), withCpu = cpuFps;
      withMain += mainMs / kTurns;
      showAll(false);
      const double without = fps(), withoutCpu = cpuFps;
      withoutMain += mainMs / kTurns;
      withs.push_back(with), withouts.push_back(without);
      ratios.push_back(with / without), cpuRatios.push_back(withCpu / withoutCpu);
      std::printf("  turn %d: %.1f with, %.1f without, ratio %.2f (processor time %.2f)\n", turn + 1, with, without,
                  ratios.back(), cpuRatios.back());
    }
    std::printf("frames per second (median of %d turns): %.1f with the marks and lines, %.1f without, ratio %.2f "
                "(goal >= 0.8)\n",
                kTurns, Median(withs), Median(withouts), Median(ratios));
    std::printf("by processor time: median ratio %.2f\n", Median(cpuRatios));
    std::printf("main thread: %.1f ms a frame with, %.1f without\n", withMain, withoutMain);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
