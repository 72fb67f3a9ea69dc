// The chart drawn into an image: probed pixel by pixel.
#include <gtest/gtest.h>

#include <QImage>

#include "Common/geo/Mercator.h"
#include "plotter/chart/ChartRenderer.h"

using namespace chart;

namespace {

class FakePoints : public IChartPoints {
public:
  bool Ready() const override { return ready; }
  void VisitDepth(const std::function<void(const std::vector<TDepthPoint>&, int)>& f) const override {
    f(depth, soundings);
  }
  void VisitRH(const std::function<void(const std::vector<TRHPoint>&, int)>& f) const override {
    f(rh, static_cast<int>(rh.size()));
  }
  bool ready = true;
  std::vector<TDepthPoint> depth;
  int soundings = 0;
  std::vector<TRHPoint> rh;
};

struct Fixture {
  Fixture() {
    m.SetSize(200, 200);
    m.SetHeightData(-1, 1, 54, 56, 200);
    white = QImage(200, 200, QImage::Format_RGB32);
    white.fill(Qt::white);
    l.Background = &white;
    l.Points = &pts;
  }
  // A point at pixel (px, py) in Mercator metres.
  TDepthPoint At(int px, int py, float z = -50) {
    double mx, my;
    m.PixelToMetres(px, py, mx, my);
    return {float(mx), float(my), z};
  }
  QRgb Pixel(int x, int y) const { return img.pixel(x, y) & 0xFFFFFF; }
  TChartModel m;
  QImage white, img;
  FakePoints pts;
  TChartLayers l;
  TChartRenderer r;
};

}  // namespace

TEST(ChartRenderer, ReliefCrossMasksRedOutOfWhiteSoundingsAreGreenSquares) {
  Fixture f;
  f.pts.depth = {f.At(50, 60), f.At(120, 120), f.At(0, 80)};  // a sounding, then relief points
  f.pts.soundings = 1;
  EXPECT_EQ(f.r.Paint(f.img, f.m, f.l), "Map View Depth Palette");
  const TPointScale s = f.m.PointScale();
  const int cx = s.Px(f.pts.depth[1].x), cy = s.Py(f.pts.depth[1].y);
  // A red cross on white leaves cyan: 2 pixels each way (200 cells in view).
  for (int d = -2; d <= 2; ++d) {
    EXPECT_EQ(f.Pixel(cx + d, cy), 0x00FFFFu) << d;
    EXPECT_EQ(f.Pixel(cx, cy + d), 0x00FFFFu) << d;
  }
  EXPECT_EQ(f.Pixel(cx + 3, cy), 0xFFFFFFu);
  EXPECT_EQ(f.Pixel(cx + 1, cy + 1), 0xFFFFFFu);
  // A relief point in column 0 gets no cross.
  EXPECT_EQ(f.Pixel(0, s.Py(f.pts.depth[2].y)), 0xFFFFFFu);
  // The sounding: a green edge round a 4 x 4 box.
  const int sx = s.Px(f.pts.depth[0].x), sy = s.Py(f.pts.depth[0].y);
  EXPECT_EQ(f.Pixel(sx - 2, sy - 2), kLiveOutline);
  EXPECT_EQ(f.Pixel(sx + 1, sy + 1), kLiveOutline);
  EXPECT_EQ(f.Pixel(sx + 2, sy + 2), 0xFFFFFFu);
  // The caption sits on its grey panel at the top left.
  EXPECT_EQ(f.Pixel(2, 2), kPanelGrey);
}

TEST(ChartRenderer, LayersFollowTheirSwitches) {
  Fixture f;
  f.pts.depth = {f.At(120, 120)};
  f.pts.soundings = 0;
  f.pts.rh = {{f.At(60, 60).x, f.At(60, 60).y, 10, 20}};
  f.m.ShowRHPoints = true;
  f.pts.ready = false;  // a loading source: no depth points
  f.l.RHPalette = true;
  EXPECT_EQ(f.r.Paint(f.img, f.m, f.l), "Map View R/H Palette");
  const TPointScale s = f.m.PointScale();
  EXPECT_EQ(f.Pixel(s.Px(f.pts.depth[0].x), s.Py(f.pts.depth[0].y)), 0xFFFFFFu);
  const int rx = s.Px(f.pts.rh[0].x), ry = s.Py(f.pts.rh[0].y);
  EXPECT_EQ(f.Pixel(rx - 2, ry - 2), kSeafloorSquare);
  EXPECT_EQ(f.Pixel(rx + 1, ry + 1), kSeafloorSquare);
  EXPECT_EQ(f.Pixel(rx + 2, ry), 0xFFFFFFu);
}

TEST(ChartRenderer, ContoursOfThreePointsOrMoreAndOnlyWhenTraced) {
  Fixture f;
  TContourLines c;
  c.Size = 200;
  TContour two(2), three(3);
  two.Points = {{10, 100}, {190, 100}};                   // row 100 from the south: y = 100
  three.Points = {{10, 150}, {100, 150}, {190, 150}};     // y = 50
  c.Lines = {two, three};
  f.l.Contours = &c;
  c.TraceState = 1;
  f.r.Paint(f.img, f.m, f.l);
  EXPECT_EQ(f.Pixel(100, 50), 0xFFFFFFu);
  c.TraceState = 2;
  f.r.Paint(f.img, f.m, f.l);
  EXPECT_EQ(f.Pixel(100, 50), 0u);
  EXPECT_EQ(f.Pixel(100, 100), 0xFFFFFFu);
  f.m.ShowContours = false;
  f.r.Paint(f.img, f.m, f.l);
  EXPECT_EQ(f.Pixel(100, 50), 0xFFFFFFu);
}

TEST(ChartRenderer, LivePointsDrawOnlyTheNewOnesAndCountTowardsARebuild) {
  Fixture f;
  f.pts.depth = {f.At(50, 50)};
  f.pts.soundings = 1;
  f.r.Paint(f.img, f.m, f.l);
  // Paint over the old sounding: a frame draws only what came in since.
  f.img.fill(Qt::white);
  f.pts.depth.insert(f.pts.depth.begin(), f.At(150, 150));
  f.pts.soundings = 2;
  f.r.DrawLivePoints(f.img, f.m, f.l);
  const TPointScale s = f.m.PointScale();
  EXPECT_EQ(f.Pixel(s.Px(f.pts.depth[0].x) - 2, s.Py(f.pts.depth[0].y) - 2), kLiveOutline);
  EXPECT_EQ(f.Pixel(s.Px(f.pts.depth[1].x) - 2, s.Py(f.pts.depth[1].y) - 2), 0xFFFFFFu);
  // After a removal every sounding is drawn again.
  f.pts.depth.erase(f.pts.depth.begin());
  f.pts.soundings = 1;
  f.r.DrawLivePoints(f.img, f.m, f.l);
  EXPECT_EQ(f.Pixel(s.Px(f.pts.depth[0].x) - 2, s.Py(f.pts.depth[0].y) - 2), kLiveOutline);
  // Paint and frames count alike: the 11th call asks for a rebuild, shown or not.
  f.m.ShowDepthPoints = false;
  f.m.LivePointCalls = 0;
  f.m.RebuildDue = false;
  for (int i = 0; i < 10; ++i) f.r.DrawLivePoints(f.img, f.m, f.l);
  EXPECT_FALSE(f.m.RebuildDue);
  f.r.DrawLivePoints(f.img, f.m, f.l);
  EXPECT_TRUE(f.m.RebuildDue);
}

TEST(ChartRenderer, OutlineDrawnTwiceVanishesAndMarksShowTheirIcons) {
  Fixture f;
  f.r.Paint(f.img, f.m, f.l);
  const QImage before = f.img;
  TBoat b(30, 10);
  b.PosX = b.PosY = 100;
  b.HullAngle = 33;
  TChartRenderer::DrawBoat(f.img, b);
  EXPECT_NE(f.img, before);
  TChartRenderer::DrawBoat(f.img, b);
  EXPECT_EQ(f.img, before);

  std::vector<TMarkRecord> marks(4);
  marks[1].MLType = 1, marks[1].Lat = 55, marks[1].Lon = 0;
  marks[2].MLType = -1;
  marks[3].MLType = 1, marks[3].Lat = 55.5, marks[3].Lon = 0.5;  // after the end row
  const auto icons = MakeMarkIcons();
  f.l.Marks = marks.data();
  f.l.MarkCount = marks.size();
  f.l.MarkIcons = &icons;
  f.m.ShowMarks = true;
  f.r.Paint(f.img, f.m, f.l);
  const TIntPoint p = f.m.LatLongToPixel(55, 0);
  EXPECT_EQ(f.Pixel(p.x, p.y), icons[0].pixel(8, 8) & 0xFFFFFF);
  const TIntPoint q = f.m.LatLongToPixel(55.5, 0.5);
  EXPECT_EQ(f.Pixel(q.x, q.y), 0xFFFFFFu);
}
