// Frames of the live plotter window against the bare terrain of roam_bench, in the same run:
//   xvfb-run -a -s "-screen 0 1280x1024x24" bench_plotter_frames [frames]
// The window (with the installation's models and textures) shows roam_bench's synthetic sea bed
// read from a sounding database, its sky camera flies roam_bench's circle, fixes come at 10 Hz
// along the same path (the boat follows), and the readout and compass are on. Runs, in five turns:
// bare terrain, window, window with picture-in-picture, window recording at 10 FPS (each share the
// median of its turns'); then on a straight tow the window without a net and towing a TerraTrawl
// net (wire for the widest search area at the tow's depth) whose estimate, with its history of
// depths grown first, searches and scores the whole area every frame (counted, not assumed). Prints
// frames per second and the ratios to the bare terrain (goals: 0.8, and two thirds with
// picture-in-picture or recording), and the towing window's to the same tow without the net (0.9).
// For the record it also times the bare terrain in a plain main window beside a column of
// labels: what placing the 3D view among widgets costs by itself.
// To find where a frame goes (bench only, the program has no such switches):
//   BENTHORA_BENCH_PHASES  phases to run, comma separated: bare, widgets, window, pinp, rec, tow
//                          (default all)
//   BENTHORA_BENCH_HIDE    scene objects of the window hidden by name (e.g. SkyDome1,
//                          GLDirectOpenGL1 for the compass, hudDisplayInfo, SeaPlane, BoatCube)
//   BENTHORA_BENCH_NOFIX   set: no fixes are written (no live data part)
//   BENTHORA_BENCH_SPLIT   set: prints where each phase's frame time went on the main thread
//   BENTHORA_BENCH_PERF_FIFO  perf's control fifo: sampling only while the window's phases run
//                          (perf record -D -1 --control=fifo:<that fifo> ...); the bare phases too
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/UnitConversion.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/heightsource/CellFill.h"
#include "Common/livedata/ShipDataX.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "bench/Median.h"
#include "bench/PlotterInstallation.h"
#include "bench/roam/TerrainScene.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/scene/Viewer.h"
#include "Common/components/IASciEdit.h"
#include "plotter/mainwindow/NetDlg.h"
#include "plotter/mainwindow/View3D.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/View3DNet.h"

namespace {

constexpr double kLat = 55.0, kLon = 5.0;
constexpr int kGrid = 1024;

int cellSize() { return int(std::nearbyint(UnitConversion::NmToMetres(2.0) / std::cos(kLat * M_PI / 180) / kGrid)); }

// The path of roam_bench: a circle of 300 cells round the window's centre.
void pathPoint(int i, int n, float& gx, float& gy, double& a) {
  a = 2 * M_PI * double(i) / double(n);
  gx = float(300 * std::cos(a));
  gy = float(300 * std::sin(a));
}

// Main-thread milliseconds per frame: the frame's progress, the scene's drawing calls (between the
// viewer's render hooks), the rest of the repaint (flush, composition, swap) and the events.
struct TSplit {
  double progress = 0, scene = 0, repaint = 0, events = 0;
  int frames = 0;
  QElapsedTimer sceneClock;
  void hook(TGLSceneViewer& v) {
    auto before = v.BeforeRender, after = v.AfterRender;
    v.BeforeRender = [this, before] {
      sceneClock.start();
      ++paints;
      if (before) before();
    };
    v.AfterRender = [this, after] {
      if (after) after();
      scene += sceneClock.nsecsElapsed() * 1e-6;
    };
  }
  double triangles = 0;
  int paints = 0;
  void print(const char* what, const TGLTerrainRenderer* t = nullptr) {
    if (!std::getenv("BENTHORA_BENCH_SPLIT") || frames == 0) return;
    const double n = frames;
    std::printf("%s, ms per frame: progress %.2f, scene calls %.2f, rest of repaint %.2f, events %.2f; %.0f triangles, %.2f paints",
                what, progress / n, scene / n, (repaint - scene) / n, events / n, triangles / n, paints / n);
    if (t)
      std::printf(" (quality distance %.0f, CLOD precision %d, camera resolution %d, contours %.0f)", t->QualityDistance,
                  t->CLODPrecision(), t->CamRes(), t->ContourInterval);
    std::printf("\n");
  }
};

void perfControl(const char* command) {
  if (const char* fifo = std::getenv("BENTHORA_BENCH_PERF_FIFO")) std::ofstream(fifo) << command << "\n";
}

// Widgets painted during a phase, by name (the view itself aside): what makes Qt compose the
// window's raster part again every frame.
struct TPaintCounter : QObject {
  std::map<std::string, int> counts;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && o->isWidgetType() && !dynamic_cast<TGLSceneViewer*>(o)) {
      const QString name = o->objectName().isEmpty() ? QString(o->metaObject()->className()) : o->objectName();
      ++counts[name.toStdString()];
    }
    return false;
  }
  void print(int frames) {
    std::vector<std::pair<int, std::string>> top;
    for (auto& [n, c] : counts) top.emplace_back(c, n);
    std::sort(top.rbegin(), top.rend());
    std::printf("widgets painted per frame:");
    for (std::size_t i = 0; i < top.size() && i < 12; ++i)
      std::printf(" %s %.2f", top[i].second.c_str(), double(top[i].first) / frames);
    std::printf("\n");
  }
};

template <class F>
double timed(F&& f) {
  QElapsedTimer t;
  t.start();
  f();
  return t.nsecsElapsed() * 1e-6;
}

// An unexposed view skips its paints: timed before the X server has mapped it, frames cost nothing.
void waitExposed(QWidget& top) {
  QElapsedTimer t;
  t.start();
  while (!(top.windowHandle() && top.windowHandle()->isExposed()) && t.elapsed() < 10000)
    QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// roam_bench's terrain alone in its view, or with the view in a main window beside other widgets.
double bareFps(int frames, int w, int h, bool amongWidgets = false) {
  TTerrainScene s;
  QMainWindow window;
  auto* viewer = new TGLSceneViewer;
  std::unique_ptr<TGLSceneViewer> alone;
  if (amongWidgets) {
    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    auto* column = new QVBoxLayout;
    for (int i = 0; i < 20; ++i) column->addWidget(new QLabel(QString("Label %1").arg(i)));
    row->addLayout(column);
    row->addWidget(viewer);
    window.setCentralWidget(central);
  } else {
    alone.reset(viewer);
  }
  s.AttachTo(*viewer);
  viewer->setFixedSize(w, h);
  QWidget& top = amongWidgets ? static_cast<QWidget&>(window) : *viewer;
  top.show();
  waitExposed(top);
  for (int i = 0; i < 5; ++i) {
    s.PlaceCamera(0, frames);
    viewer->repaint();
    QApplication::processEvents();
  }
  TSplit split;
  split.hook(*viewer);
  QElapsedTimer clock;
  perfControl("enable");
  clock.start();
  for (int i = 0; i < frames; ++i) {
    s.PlaceCamera(i, frames);
    split.repaint += timed([&] { viewer->repaint(); });
    split.events += timed([] { QApplication::processEvents(); });
    split.triangles += s.terrain->TrianglesDrawn();
  }
  viewer->makeCurrent();
  glFinish();
  const double fps = frames / (clock.nsecsElapsed() * 1e-9);
  perfControl("disable");
  split.frames = frames;
  split.print(amongWidgets ? "bare among widgets" : "bare", s.terrain);
  return fps;
}

// A tow: northwards along the window's middle line from 40 to 320 cells north of its centre (short
// of the third of the grid that would re-centre it), the camera astern. 1,500 m of wire reach
// ~500 cells back, so the whole search area stays on the grid and every estimate can search it.
void towPoint(int i, int n, float& gx, float& gy, double& a) {
  gx = 0;
  gy = float(40 + 280.0 * i / n);
  a = 0;
}

using TPath = void (*)(int, int, float&, float&, double&);

bool phase(const char* name) {
  const char* p = std::getenv("BENTHORA_BENCH_PHASES");
  if (!p || !*p) return true;
  const std::string list = std::string(",") + p + ",";
  return list.find(std::string(",") + name + ",") != std::string::npos;
}

void hideNamed(TView3Dfrm& w) {
  const char* p = std::getenv("BENTHORA_BENCH_HIDE");
  std::string list = p ? p : "";
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(at, end - at);
    if (TGLSceneObject* o = w.SceneObject(name)) {
      o->Visible = false;
      std::printf("hidden: %s\n", name.c_str());
    } else if (!name.empty()) {
      std::printf("no scene object %s\n", name.c_str());
    }
    at = end + 1;
  }
}

double windowFps(TView3Dfrm& w, TShipData& ship, int frames, const std::function<void()>& eachFrame = {},
                 TPath path = pathPoint, const std::function<void()>& afterFrame = {}) {
  TBQXBitmapHDS* hds = w.HeightSource();
  TSplit split;
  const auto before = w.Viewer()->BeforeRender, after = w.Viewer()->AfterRender;
  split.hook(*w.Viewer());
  QElapsedTimer clock, fixes;
  TPaintCounter painted;
  if (std::getenv("BENTHORA_BENCH_SPLIT")) qApp->installEventFilter(&painted);
  perfControl("enable");
  clock.start();
  fixes.start();
  int fix = 0;
  for (int i = 0; i < frames; ++i) {
    float gx, gy;
    double a;
    path(i, frames, gx, gy, a);
    static const bool noFix = std::getenv("BENTHORA_BENCH_NOFIX") != nullptr;
    if (!noFix && fixes.elapsed() >= 100 * fix) {  // 10 Hz
      double lat, lon;
      hds->GridToLatLong(gx, gy, lat, lon);
      ship.WritePosition(lat, lon);
      ship.SetDateAndTime(13, 12, 2026, 10 + fix / 3600, fix / 60 % 60, fix % 60);
      ++fix;
    }
    const TVector3f sc = w.Terrain()->Scale();
    const TVector3f target{-gx * sc.x, w.Terrain()->TerrainHeightAt({-gx * sc.x, 0, gy * sc.y}), gy * sc.y};
    w.SkyCube->SetPosition(target);
    w.SkyCamera->SetPosition(float(std::sin(a)) * 90, 70, -float(std::cos(a)) * 90);
    if (eachFrame) eachFrame();
    split.progress += timed([&] { w.GLCadencer1->Progress(); });
    split.repaint += timed([&] { w.Viewer()->repaint(); });
    split.events += timed([] { QApplication::processEvents(); });
    split.triangles += w.Terrain()->TrianglesDrawn();
    if (afterFrame) afterFrame();
  }
  w.Viewer()->makeCurrent();
  glFinish();
  const double fps = frames / (clock.nsecsElapsed() * 1e-9);
  perfControl("disable");
  w.Viewer()->BeforeRender = before;
  w.Viewer()->AfterRender = after;
  split.frames = frames;
  split.print("window", w.Terrain());
  if (std::getenv("BENTHORA_BENCH_SPLIT")) {
    qApp->removeEventFilter(&painted);
    painted.print(frames);
  }
  return fps;
}

// Up to the tow's start in fixes 1.5 cells apart, each held until the boat has taken it (the
// window reads the live data on its half-second tick), so that the net's estimate sees steps
// that take a history sample each: more than a cell, and not the jump of over two cells that
// clears the history.
void growHistory(TView3Dfrm& w, TShipData& ship, int fixes) {
  TBQXBitmapHDS* hds = w.HeightSource();
  float gx0, gy0;
  double a;
  towPoint(0, 1, gx0, gy0, a);
  const TVector3f sc = w.Terrain()->Scale();
  for (int i = fixes; i >= 0; --i) {
    const float gx = gx0, gy = gy0 - 1.5f * float(i);
    double lat, lon;
    hds->GridToLatLong(gx, gy, lat, lon);
    ship.WritePosition(lat, lon);
    ship.SetDateAndTime(13, 12, 2026, 12, (fixes - i) / 60 % 60, (fixes - i) % 60);
    w.SkyCube->SetPosition({-gx * sc.x, w.Terrain()->TerrainHeightAt({-gx * sc.x, 0, gy * sc.y}), gy * sc.y});
    for (int f = 0; f < 100 && std::fabs(w.BoatCube->Position().z / sc.y - gy) > 0.05f; ++f) {
      w.GLCadencer1->Progress();
      w.Viewer()->repaint();
      QApplication::processEvents();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  QSurfaceFormat::setDefaultFormat(SceneSurfaceFormat());
  QApplication app(argc, argv);
  const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 300;
  const TPlotterInstallation installation = SetUpPlotterInstallation("benchf", kGrid, true, "DisplayIntro=0\n");
  const std::string &root = installation.root, &data = installation.data, &db = installation.db;
  const bool reuse = installation.reuse;
  std::error_code ec;
  // The models and textures an installation has: without the textures the terrain, the sea
  // plane and the detail map would be drawn in plain colours, cheaper than a skipper's window.
  for (const char* dir : {"/models", "/textures"})
    std::filesystem::create_directory_symlink(std::string(BENCH_SHARE_DIR) + dir, root + dir, ec);

  // roam_bench's sea bed as cells of the database (depths in tenths of a metre).
  if (!reuse) {
    TB3DDataModule::CreateDatabase(db);
    benthora::fb::Services(db).SetForcedWrites(false);
    TB3DDataModule dm;
    dm.SetDatabaseName(db);
    dm.Connect();
    TBQXBitmapHDS grid(kGrid);
    grid.SetCellSize(cellSize());
    grid.SetOrigin(kLon, kLat);
    TSyntheticSeaBed bed(kGrid + 1);
    std::vector<heightsource_testing::TCellValue> batch;
    size_t cells = 0;
    for (int x = -kGrid / 2; x < kGrid / 2; ++x) {
      for (int y = -kGrid / 2 + 1; y < kGrid / 2; ++y) {
        heightsource_testing::TCellValue c;
        grid.GridCellToMercator(x, y, c.mercX, c.mercY);
        c.depth = std::max(10, -int(bed.At(x + kGrid / 2, y + kGrid / 2)));
        batch.push_back(c);
      }
      if (batch.size() > 200000) {
        cells += heightsource_testing::FillDepthCells(dm, batch, 0);
        batch.clear();
      }
    }
    cells += heightsource_testing::FillDepthCells(dm, batch, 0);
    std::printf("database: %zu cells\n", cells);
  }

  TShipData ship;
  ship.CreateVesselData();
  ship.WritePosition(kLat, kLon);
  ship.SetFloatChannel(8, 40);
  TB3DDataModule dm;
  TView3DHooks hooks;
  hooks.AskYesNo = [](const std::string&) { return true; };
  hooks.ShowMessage = [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); };
  double bare = 0, bareAmongWidgets = 0, plain = 0, pinp = 0, rec = 0, plainTow = 0, towing = 0, coverage = 0;
  constexpr int kTurns = 5;
  std::vector<double> plainShares, pinpShares, recShares;
  int recordedFrames = -1;
  int searched = 0, history = 16, historyKept = 16, wire = 1500, towFrames = 0;
  double netStepBest = 0, netStepMedian = 0;
  int vw = 0, vh = 0;
  {
    TView3Dfrm w(&dm, hooks);
    bool drawn = false;
    w.OnFirstTerrainFrame = [&] { drawn = true; };
    w.show();
    QElapsedTimer t;
    t.start();
    while (!drawn && t.elapsed() < 120000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < 4000) QApplication::processEvents(QEventLoop::AllEvents, 5);  // timers of the start
    w.GLCadencer1->SetEnabled(false);
    w.GLSceneViewer1->Camera = w.SkyCamera;
    vw = w.Viewer()->width(), vh = w.Viewer()->height();
    if (phase("widgets")) bareAmongWidgets = bareFps(frames, vw, vh, true);
    hideNamed(w);
    windowFps(w, ship, 20);  // warm-up
    // Bare terrain, window, picture-in-picture and recording in turns, so that a change in the
    // machine's load falls on all of them: each share is the median of its turns' shares.
    std::vector<double> bares, plains, pinps, recs;
    for (int turn = 0; turn < kTurns; ++turn) {
      const double b = phase("bare") ? bareFps(frames, vw, vh) : 0;
      bares.push_back(b);
      if (phase("window")) {
        const double f = windowFps(w, ship, frames);
        plains.push_back(f), plainShares.push_back(f / b);
        if (const char* dir = std::getenv("BENTHORA_SCREENSHOT_DIR"); dir && turn == 0)
          w.Viewer()->grabFramebuffer().save(QString::fromLocal8Bit(dir) + "/bench_window.png");
      }
      if (phase("pinp")) {
        uORV_Classes::BenthoraRecord.PinPDisplay = true;
        w.hudPinP->Visible = true;
        const double f = windowFps(w, ship, frames);
        pinps.push_back(f), pinpShares.push_back(f / b);
        uORV_Classes::BenthoraRecord.PinPDisplay = false;
        w.hudPinP->Visible = false;
      }
      if (phase("rec")) {
        w.StartRecording(10, false);
        const double f = windowFps(w, ship, frames);
        w.StopRecording(false);
        recs.push_back(f), recShares.push_back(f / b);
        recordedFrames = ReadAviInfo(data + "/BenthoraMov.avi").MoviFrames;
      }
      std::printf("turn %d: bare %.1f fps, window %.2f, picture-in-picture %.2f, recording %.2f\n", turn + 1, b,
                  plainShares.empty() ? 0.0 : plainShares.back(), pinpShares.empty() ? 0.0 : pinpShares.back(),
                  recShares.empty() ? 0.0 : recShares.back());
    }
    bare = Median(bares), plain = Median(plains), pinp = Median(pinps), rec = Median(recs);
    if (recordedFrames >= 0) std::printf("recorded frames (last turn): %d\n", recordedFrames);
    if (phase("tow")) {
      // The tow: the same window on the tow's path without a net and towing TerraTrawl.
      // The net 4 m above a bed as deep as the one ~420 cells astern of the tow's middle, so the
      // cells of that depth all over the area pass the score gate.
      const TVector3f sc = w.Terrain()->Scale();
      const double bedDepth = -w.DepthAtScenePoint({0, 0, float((180 - 420) * sc.y)});
      ship.SetFloatChannel(9, bedDepth - 4);  // net depth
      ship.SetFloatChannel(10, 4);            // height above the bottom
      // The widest search area at this depth: a wire of four times the depth (more wire narrows
      // it to a band at the short-wire distance), at most 1,500 m.
      wire = std::min(1500, int(4 * (bedDepth - 4)));
      std::printf("tow: the net at %.0f m, 4 m above the bed, %d m of wire\n", bedDepth - 4, wire);
      w.chkFollow->setChecked(true);
      w.btnNetOutClick();
      if (TNetFrm* d = w.NetDialog()) {
        d->cbxNetOpt->setCurrentIndex(1);  // TerraTrawl
        d->WireEdit->setText(QString::number(wire));
        d->SweepEdit->setText("60");
        d->applyBtnClick();
      }
      if (w.NetDisplayOn() && NetSystem == 2) {
        net::TTerrainMatching& m = w.NetState().Matching;
        // The same tow without the net and towing it, in turns (three rounds of a third of the
        // frames each), so that a change in the machine's load falls on both.
        const int chunk = std::max(10, frames / 3);
        double plainSeconds = 0, towSeconds = 0;
        for (int round = 0; round < 3; ++round) {
          w.SetNetDisplay(false);
          plainSeconds += chunk / windowFps(w, ship, chunk, {}, towPoint);
          w.SetNetDisplay(true);
          // Towing without restarts first fills the matching history, so that each cell the
          // search scores walks the whole history back (the costliest score).
          growHistory(w, ship, 30);
          history = std::min(history, m.HistoryCount());
          // A restart request makes the next estimate search the whole area, not step along; it
          // keeps the history (only a restart after real travel clears it, and the request resets
          // that travel). After each frame: did its estimate search and score the area?
          towSeconds += chunk / windowFps(
                                    w, ship, chunk, [&] { m.ResetNetMatch(); }, towPoint,
                                    [&] {
                                      historyKept = std::min(historyKept, m.HistoryCount());
                                      if (m.Candidates().Count() > 0) {
                                        ++searched;
                                        coverage += w.NetState().LastCoverage;
                                      }
                                    });
        }
        towFrames = 3 * chunk;
        plainTow = towFrames / plainSeconds;
        towing = towFrames / towSeconds;
        // The net's own step with a whole-area search, timed alone in the same window (less
        // exposed to the load of a shared machine than a ratio of two frame rates).
        std::vector<double> steps;
        for (int i = 0; i < 50; ++i) {
          m.ResetNetMatch();
          QElapsedTimer t;
          t.start();
          w.UpdateNet();
          steps.push_back(t.nsecsElapsed() * 1e-6);
        }
        std::sort(steps.begin(), steps.end());
        netStepBest = steps.front();
        netStepMedian = steps[steps.size() / 2];
      } else {
        plainTow = windowFps(w, ship, frames, {}, towPoint);
      }
    }
  }
  std::printf("renderer: %s; view %dx%d, %d frames each, %d turns (medians)\n", GLApi().Renderer.c_str(), vw, vh,
              frames, kTurns);
  std::printf("bare terrain (roam_bench): %.1f fps\n", bare);
  std::printf("bare terrain in a main window beside widgets: %.1f fps = %.2f\n", bareAmongWidgets,
              bareAmongWidgets / bare);
  std::printf("window, readout and compass, fixes at 10 Hz: %.1f fps = %.2f (goal >= 0.80)\n", plain,
              Median(plainShares));
  std::printf("window with picture-in-picture: %.1f fps = %.2f (goal >= 0.67)\n", pinp, Median(pinpShares));
  std::printf("window recording at 10 FPS: %.1f fps = %.2f (goal >= 0.67)\n", rec, Median(recShares));
  std::printf("window on a straight tow, no net: %.1f fps%s\n", plainTow, towing > 0 ? " (in turns with the tow below)" : "");
  if (towing > 0)
    std::printf("window towing TerraTrawl (%d m wire, %d-sample history grown, at least %d in every frame), the whole "
                "area searched and scored in %d of %d frames (%.0f%% of the sector's cells scored on average): %.1f fps = "
                "%.2f of the same tow without the net (goal >= 0.90)\n",
                wire, history, historyKept, searched, towFrames, searched ? coverage / searched : 0.0, towing,
                towing / plainTow);
  else
    std::printf("window towing TerraTrawl: the net display did not come on\n");
  if (towing > 0)
    std::printf("the net's step with a whole-area search: best %.3f ms, median %.3f ms = %.1f%% of a frame at %.1f fps, "
                "%.1f%% at 60 fps\n",
                netStepBest, netStepMedian, 100 * netStepMedian * towing / 1000, towing, 100 * netStepMedian * 60 / 1000);
  if (!installation.kept) std::filesystem::remove_all(root, ec);
  return 0;
}
