// Frames of the live plotter window against the bare terrain of roam_bench, in the same run:
//   xvfb-run -a -s "-screen 0 1280x1024x24" bench_plotter_frames [frames]
// The window shows roam_bench's synthetic sea bed read from a sounding database, its sky camera
// flies roam_bench's circle, fixes come at 10 Hz along the same path (the boat follows), and the
// readout and compass are on. Runs: bare terrain, window, window with picture-in-picture, window
// recording at 10 FPS, window towing a TerraTrawl net (1,500 m wire) that searches the whole area
// every frame. Prints frames per second and the ratios to the bare terrain (goals: 0.8, and two
// thirds with picture-in-picture or recording), and the towing window's to the plain one (0.9).
// For the record it also times the bare terrain in a plain main window beside a column of
// labels: what placing the 3D view among widgets costs by itself.
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <QElapsedTimer>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/UnitConversion.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/heightsource/CellFill.h"
#include "Common/livedata/ShipDataX.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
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
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < frames; ++i) {
    s.PlaceCamera(i, frames);
    viewer->repaint();
    QApplication::processEvents();
  }
  viewer->makeCurrent();
  glFinish();
  return frames / (clock.nsecsElapsed() * 1e-9);
}

double windowFps(TView3Dfrm& w, TShipData& ship, int frames, const std::function<void()>& eachFrame = {}) {
  TBQXBitmapHDS* hds = w.HeightSource();
  QElapsedTimer clock, fixes;
  clock.start();
  fixes.start();
  int fix = 0;
  for (int i = 0; i < frames; ++i) {
    float gx, gy;
    double a;
    pathPoint(i, frames, gx, gy, a);
    if (fixes.elapsed() >= 100 * fix) {  // 10 Hz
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
    w.GLCadencer1->Progress();
    w.Viewer()->repaint();
    QApplication::processEvents();
  }
  w.Viewer()->makeCurrent();
  glFinish();
  return frames / (clock.nsecsElapsed() * 1e-9);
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
  std::filesystem::create_directory_symlink(BENCH_SHARE_DIR "/models", root + "/models", ec);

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
  double bare = 0, bareAmongWidgets = 0, plain = 0, pinp = 0, rec = 0, towing = 0;
  int searches = 0;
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
    bare = bareFps(frames, vw, vh);
    bareAmongWidgets = bareFps(frames, vw, vh, true);
    windowFps(w, ship, 20);  // warm-up
    plain = windowFps(w, ship, frames);
    if (const char* dir = std::getenv("BENTHORA_SCREENSHOT_DIR"))
      w.Viewer()->grabFramebuffer().save(QString::fromLocal8Bit(dir) + "/bench_window.png");
    w.Live().PinPOn = true;
    w.hudPinP->Visible = true;
    pinp = windowFps(w, ship, frames);
    w.Live().PinPOn = false;
    w.hudPinP->Visible = false;
    w.StartRecording(10, false);
    rec = windowFps(w, ship, frames);
    w.StopRecording(false);
    std::printf("recorded frames: %d\n", ReadAviInfo(data + "/BenthoraMov.avi").MoviFrames);
    w.btnNetOutClick();
    if (TNetFrm* d = w.NetDialog()) {
      d->cbxNetOpt->setCurrentIndex(1);  // TerraTrawl
      d->WireEdit->setText("1500");
      d->SweepEdit->setText("60");
      d->applyBtnClick();
    }
    if (w.NetDisplayOn() && NetSystem == 2) {
      windowFps(w, ship, 20);
      // A restart request makes the next estimate search the whole area, not step along.
      towing = windowFps(w, ship, frames, [&] {
        w.NetState().Matching.ResetNetMatch();
        ++searches;
      });
    }
  }
  std::printf("renderer: %s; view %dx%d, %d frames each\n", GLApi().Renderer.c_str(), vw, vh, frames);
  std::printf("bare terrain (roam_bench): %.1f fps\n", bare);
  std::printf("bare terrain in a main window beside widgets: %.1f fps = %.2f\n", bareAmongWidgets,
              bareAmongWidgets / bare);
  std::printf("window, readout and compass, fixes at 10 Hz: %.1f fps = %.2f (goal >= 0.80)\n", plain, plain / bare);
  std::printf("window with picture-in-picture: %.1f fps = %.2f (goal >= 0.67)\n", pinp, pinp / bare);
  std::printf("window recording at 10 FPS: %.1f fps = %.2f (goal >= 0.67)\n", rec, rec / bare);
  if (towing > 0)
    std::printf("window towing TerraTrawl, a full search every frame (%d): %.1f fps = %.2f of the window (goal >= 0.90)\n",
                searches, towing, towing / plain);
  else
    std::printf("window towing TerraTrawl: the net display did not come on\n");
  if (!installation.kept) std::filesystem::remove_all(root, ec);
  return 0;
}
