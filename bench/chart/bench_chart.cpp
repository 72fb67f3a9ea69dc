// bench_chart: a 1024 x 1024 chart with 22 contour levels, 2,000 marks, 200,000 soundings,
// 300,000 relief and 20,000 R/H points. Prints the best of 9 runs of (a) a full paint, (b) one
// frame's work with 10 new soundings, (c) a bare fill of the image plus one stretched copy of
// the colour bitmap, and the ratios a/c and b/c.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>

#include "plotter/chart/ChartRenderer.h"

using namespace chart;

namespace {

// Hands its vectors over by reference, without copying. In depth the soundings come first and the
// relief follows; the count passed along marks where one ends and the other begins.
class Points : public IChartPoints {
public:
  bool Ready() const override { return true; }
  void VisitDepth(const std::function<void(const std::vector<TDepthPoint>&, int)>& f) const override { f(depth, soundings); }
  void VisitRH(const std::function<void(const std::vector<TRHPoint>&, int)>& f) const override {
    f(rh, int(rh.size()));
  }
  std::vector<TDepthPoint> depth;
  int soundings = 0;
  std::vector<TRHPoint> rh;
};

// Keeps the smallest of nine timings in milliseconds, so a run slowed by other load drops out.
// Whatever f changes carries over to its next run.
template <class F>
double best(F f) {
  double b = 1e9;
  for (int i = 0; i < 9; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    b = std::min(b, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  // Must precede the application object, which picks its platform plugin when constructed;
  // offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  constexpr int N = 1024;
  TChartModel m;
  m.SetSize(N, N);
  m.SetHeightData(4.5, 5.5, 54.7, 55.3, N);
  m.ShowRHPoints = true;
  m.ShowMarks = true;
  QImage bitmap(N, N, QImage::Format_RGB32);
  for (int y = 0; y < N; ++y)
    for (int x = 0; x < N; ++x) bitmap.setPixel(x, y, qRgb(x / 8, y / 8, 200));

  // A fixed seed repeats the same sequence of positions in each run of the program.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> px(0, N);
  Points pts;
  auto at = [&](double x, double y) {
    double mx, my;
    m.PixelToMetres(x, y, mx, my);
    return TDepthPoint{float(mx), float(my), -100};
  };
  for (int i = 0; i < 500000; ++i) pts.depth.push_back(at(px(rng), px(rng)));
  pts.soundings = 200000;
  for (int i = 0; i < 20000; ++i) {
    const TDepthPoint p = at(px(rng), px(rng));
    pts.rh.push_back({p.x, p.y, 10, 20});
  }
  // 22 contour levels of rings, 4 lines each.
  TContourLines contours;
  contours.Size = N;
  for (int level = 0; level < 22; ++level)
    for (int k = 0; k < 4; ++k) {
      TContour c(400);
      // Centres lie at 256 or 768 on each axis: k = 3 gives (768, 768). Radii run from 20 to 440,
      // so the larger rings leave the image.
      const double r = 20 + level * 20, cx = 256 + 512 * (k % 2), cy = 256 + 512 * (k / 2);
      for (int i = 0; i < 400; ++i)
        c.Points[size_t(i)] = {float(cx + r * std::cos(i * 2 * M_PI / 399)), float(cy + r * std::sin(i * 2 * M_PI / 399))};
      contours.Lines.push_back(c);
    }
  contours.TraceState = 2;
  // Entry 0 keeps its defaults and the loop fills 1 to 2000; MarkCount includes entry 0.
  std::vector<TMarkRecord> marks(2001);
  for (size_t i = 1; i < marks.size(); ++i) {
    double lat, lon;
    m.PixelToLatLong(px(rng), px(rng), lat, lon);
    marks[i].Lat = lat, marks[i].Lon = lon, marks[i].MLType = 1 + int(i % 20);
  }
  const auto icons = MakeMarkIcons();
  TChartLayers l;
  l.Background = &bitmap;
  l.Contours = &contours;
  l.Points = &pts;
  l.Marks = marks.data();
  l.MarkCount = marks.size();
  l.MarkIcons = &icons;

  TChartRenderer r;
  QImage img;
  // Runs before the frame timing, which draws onto the image painted here.
  const double full = best([&] { r.Paint(img, m, l); });
  const double frame = best([&] {
    // As the height source takes them: one batch at the front.
    std::vector<TDepthPoint> fresh;
    for (int i = 0; i < 10; ++i) fresh.push_back(at(px(rng), px(rng)));
    // The insertion is timed too: it moves some 500,000 records of 12 bytes. The sounding count
    // must grow by the same 10, or the boundary with the relief would shift.
    pts.depth.insert(pts.depth.begin(), fresh.begin(), fresh.end());
    pts.soundings += 10;
    r.DrawLivePoints(img, m, l);
  });
  QImage bare(N, N, QImage::Format_RGB32);
  const double base = best([&] {
    bare.fill(Qt::black);
    QPainter p(&bare);
    // The source is 1023 pixels wide and high against 1024 in the target, so this is a scaled
    // draw, not a plain copy.
    p.drawImage(QRect(0, 0, N, N), bitmap, QRect(0, 0, N - 1, N - 1));
  });
  std::printf("full paint   %8.2f ms  (%.1fx bare)\n", full, full / base);
  std::printf("frame (+10)  %8.2f ms  (%.2fx bare)\n", frame, frame / base);
  std::printf("bare         %8.2f ms\n", base);
  return 0;
}
