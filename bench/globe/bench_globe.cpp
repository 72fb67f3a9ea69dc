// Frame rate of the navigator's globe, 651 x 485, along a fixed turning path: the full scene
// (world texture, coastline, countries, New Zealand and Australia outlines, a 100-point track,
// the boat, the scale bar and the overview globe) against the same view with an empty globe
// (surface colour only). Run under Xvfb with Mesa's llvmpipe:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench/globe/bench_globe [frames]
#include <GL/gl.h>

#include <QApplication>
#include <QElapsedTimer>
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

// Frames a second over the turning path.
double run(TGlobe4& g, TGlobe4& overview, int frames) {
  auto frame = [&](int i) {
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
  };
  for (int i = 0; i < 10; ++i) frame(i);  // warm-up: lists and textures made
  QElapsedTimer clock;
  clock.start();
  for (int i = 0; i < frames; ++i) frame(i);
  return frames / (clock.nsecsElapsed() * 1e-9);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int frames = argc > 1 ? std::max(20, std::atoi(argv[1])) : 300;
  QTemporaryDir dir;
  if (QProcess::execute(NAVDATA_MAKE, {dir.path(), "1000"}) != 0) {
    std::fprintf(stderr, "bench_globe: navdata_make failed\n");
    return 1;
  }
  const std::string nav = dir.path().toStdString();

  QWidget window;
  window.resize(651 + 141, 485);
  TGlobe4 g(&window), overview(&window);
  g.setGeometry(0, 0, 651, 485);
  overview.setGeometry(651, 0, 141, 132);
  window.show();
  QCoreApplication::processEvents();

  // Empty globe.
  g.SetSurfaceColour(Qt::blue);
  overview.SetSurfaceColour(Qt::cyan);
  const double emptyFps = run(g, overview, frames);

  // Full scene.
  g.SetDataDirectory(nav);
  g.SetSurfaceTexture(nav + "/world.bmp");
  overview.SetSurfaceTexture(nav + "/worldorg.bmp");
  TGlobePresenter fill;
  fill.ID = 50;
  fill.BrushColour = 12582869;
  g.Data().Presenters[50] = fill;
  long points = 0;
  for (const char* f : {"coast.lyr", "countries.lyr", "NZ.lyr", "Australia.lyr"}) {
    const int n = g.LoadLayer(nav + "/" + f);
    if (n < 0) return 1;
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
  g.OnRender = [&](QPainter& c) { drawScaleBar(c, g.width(), g.height()); };
  overview.OnPaint = [&](QPainter& c) {
    c.setPen(Qt::red);
    c.drawRect(60, 56, 20, 18);
  };
  const double fullFps = run(g, overview, frames);

  const double ratio = fullFps / emptyFps;
  std::printf("outline points: %ld\nempty globe: %.1f frames/s\nfull scene:  %.1f frames/s\nratio: %.2f\n", points,
              emptyFps, fullFps, ratio);
  const bool ok = ratio >= 0.70 && fullFps >= 25;
  std::printf("%s (goal: ratio >= 0.70 and >= 25 frames/s)\n", ok ? "PASS" : "FAIL");
  return ok ? 0 : 1;
}
