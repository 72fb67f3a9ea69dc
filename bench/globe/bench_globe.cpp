// Frame rate of the navigator's globe, 651 x 485, along a fixed turning path: the full scene
// (world texture, the three outline layers: countries, New Zealand and Australia, a 100-point track,
// the boat, the scale bar and the overview globe) against the same view with an empty globe
// (surface colour only). Run under Xvfb with Mesa's llvmpipe:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench/globe/bench_globe [frames]
#include <GL/gl.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>

#include "platform/globe/Globe4.h"

using namespace globe;

namespace {

void drawScaleBar(QPainter& c, int w, int h) {
  const int x0 = w - 150, y = h - 50, inch = 96;
  c.setPen(Qt::red);
  c.drawText(x0 - 4, y + 4, "0");
  c.drawText(x0 + inch - 12, y + 4, "24 NM");
  c.setPen(Qt::black);
  c.drawLine(x0, y + 16, x0, y + 20);
  c.drawLine(x0, y + 20, x0 + inch, y + 20);
  c.drawLine(x0 + inch, y + 20, x0 + inch, y + 15);
}

// One frame of the turning path for a globe and its overview; seconds taken.
double frame(TGlobe4& g, TGlobe4& overview, int i) {
  QElapsedTimer clock;
  clock.start();
  const double t = i * 0.02;
  g.SetYRotation(170 + 40 * std::sin(t));
  g.SetXRotation(-40 + 15 * std::cos(t * 1.3));
  g.SetAltitude(g.View().WholeGlobeAltitude() * (0.2 + 0.15 * std::sin(t * 0.7)));
  overview.SetCentre(g.CentreLatitude(), g.CentreLongitude());
  g.repaint();
  overview.repaint();
  g.makeCurrent();
  glFinish();
  QCoreApplication::processEvents();
  return clock.nsecsElapsed() * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int frames = argc > 1 ? std::max(20, std::atoi(argv[1])) : 300;
  // Parts of the full scene can be left out to see what each costs.
  const QStringList args = QCoreApplication::arguments();
  const bool noTexture = args.contains("--no-texture"), noLayers = args.contains("--no-layers"),
             noOverlay = args.contains("--no-overlay");
  QTemporaryDir dir;
  if (QProcess::execute(NAVDATA_MAKE, {dir.path()}) != 0) {
    std::fprintf(stderr, "bench_globe: navdata_make failed\n");
    return 1;
  }
  const std::string nav = dir.path().toStdString();

  // The empty and the full scene side by side, drawn in turns so that both meet the same load
  // of the machine.
  QWidget emptyWindow, window;
  emptyWindow.resize(651 + 141, 485);
  window.resize(651 + 141, 485);
  TGlobe4 e(&emptyWindow), eOverview(&emptyWindow), g(&window), overview(&window);
  for (auto [globe, view] : {std::pair{&e, &eOverview}, std::pair{&g, &overview}}) {
    globe->setGeometry(0, 0, 651, 485);
    view->setGeometry(651, 0, 141, 132);
  }
  emptyWindow.move(0, 0);
  window.move(0, 500);
  emptyWindow.show();
  window.show();
  QCoreApplication::processEvents();
  e.SetSurfaceColour(Qt::blue);
  eOverview.SetSurfaceColour(Qt::cyan);
  g.SetSurfaceColour(Qt::blue);
  overview.SetSurfaceColour(Qt::cyan);
  g.SetDataDirectory(nav);
  if (!noTexture) {
    g.SetSurfaceTexture(nav + "/world.bmp");
    overview.SetSurfaceTexture(nav + "/worldorg.bmp");
  }
  TGlobePresenter fill;
  fill.ID = 50;
  fill.BrushColour = 12582869;
  g.Data().Presenters[50] = fill;
  long points = 0;
  for (const char* f : {"countries.lyr", "NZ.lyr", "Australia.lyr"}) {
    const int n = g.LoadLayer(nav + "/" + f);
    if (n < 0) return 1;
    g.Data().Layer(n)->Visible = !noLayers;
    for (const auto& o : g.Data().Layer(n)->Objects)
      for (const auto& c : o->Chains) points += long(c.size());
  }
  TGlobeLayer* track = g.Data().CreateLayer("Track");
  track->Animated = true;
  auto line = std::make_unique<TGeoDataObject>();
  line->PresenterID = -2;
  line->Selected = true;
  for (int i = 0; i < 100; ++i) line->Chain(0).push_back(PointLLFromDeg(174.5 + i * 0.01, -41.5 + i * 0.005, 10));
  track->Add(std::move(line));
  auto boat = std::make_unique<TGeoDataObject>();
  boat->PresenterID = -1;
  boat->MoveTo(PointLLFromDeg(175.5, -41, 10));
  track->Add(std::move(boat));
  g.Data().Presenter(-1)->PointStyle = TPointStyle::FontSymbol;
  g.Data().Presenter(-1)->FontSize = 40;
  g.Data().Presenter(-2)->PenWidth = 2;
  if (noOverlay) g.Data().Presenter(-1)->PointStyle = TPointStyle::Dot;
  g.OnRender = [&](QPainter& c) {
    if (!noOverlay) drawScaleBar(c, g.width(), g.height());
  };
  overview.OnPaint = [&](QPainter& c) {
    c.setPen(Qt::red);
    c.drawRect(60, 56, 20, 18);
  };
  for (int i = 0; i < 10; ++i) {  // warm-up: lists and textures made
    frame(e, eOverview, i);
    frame(g, overview, i);
  }
  double emptyTime = 0, fullTime = 0;
  for (int block = 0; block < frames; block += 10)
    for (int i = block; i < block + 10; ++i) {
      emptyTime += frame(e, eOverview, i);
      fullTime += frame(g, overview, i);
    }
  const double emptyFps = frames / emptyTime, fullFps = frames / fullTime;

  const double ratio = fullFps / emptyFps;
  std::printf("outline points: %ld\nempty globe: %.1f frames/s\nfull scene:  %.1f frames/s\nratio: %.2f\n", points,
              emptyFps, fullFps, ratio);
  const bool ok = ratio >= 0.70 && fullFps >= 25;
  std::printf("%s (goal: ratio >= 0.70 and >= 25 frames/s)\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
