/*
 * Paints the chart model into a QImage, layer upon layer: bitmap and caption, contours, point
 * markers, then marks. The model supplies the view and scales, and the layers structure supplies
 * the data. Between full paints, DrawLivePoints adds the soundings that have arrived since; both
 * paths go through drawLive and share its count of those already drawn. The boat, rubber band and
 * focus rectangle are drawn by inverting pixels, so the same call repeated on the same pixels
 * takes them away again.
 */
#include "plotter/chart/ChartRenderer.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "Common/heightsource/BQXHeightData.h"

namespace chart {

// With no source this is false, and the two visits below never call f.
bool THeightSourcePoints::Ready() const { return hds_ && hds_->State() == TBQXBitmapHDS::kStateReady; }
void THeightSourcePoints::VisitDepth(const std::function<void(const std::vector<TDepthPoint>&, int)>& f) const {
  if (hds_) hds_->VisitDepthPoints(f);
}
void THeightSourcePoints::VisitRH(const std::function<void(const std::vector<TRHPoint>&, int)>& f) const {
  if (hds_) hds_->VisitRHPoints(f);
}

namespace {

// Direct pixel access: hundreds of thousands of markers a paint are too many for QPainter calls.
class TPixels {
public:
  // Pixels are handled as 32-bit words, so the image must have a 32-bit format, and the stride is
  // turned from bytes into words. The image must outlive this object and keep its buffer
  // meanwhile.
  explicit TPixels(QImage& img)
      : bits_(reinterpret_cast<uint32_t*>(img.bits())), stride_(img.bytesPerLine() / 4), w_(img.width()),
        h_(img.height()) {}
  void AndNot(int x, int y, uint32_t mask) {
    // Clearing bits twice changes nothing more, so crosses may overlap freely.
    if (x >= 0 && y >= 0 && x < w_ && y < h_) bits_[y * stride_ + x] &= ~mask;
  }
  void Set(int x, int y, uint32_t c) {
    if (x >= 0 && y >= 0 && x < w_ && y < h_) bits_[y * stride_ + x] = c;
  }
  // Cells x0..x1-1, y0..y1-1.
  void Fill(int x0, int y0, int x1, int y1, uint32_t c) {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w_), y1 = std::min(y1, h_);
    // A box wholly beside the image ends up with x1 below x0 after clipping; the max turns that
    // into an empty range instead of one running backwards.
    for (int y = y0; y < y1; ++y) std::fill(bits_ + y * stride_ + x0, bits_ + y * stride_ + std::max(x0, x1), c);
  }
  // The outline of the rectangle x0..x1-1, y0..y1-1 in one colour, its inside in another.
  void Box(int x0, int y0, int x1, int y1, uint32_t edge, uint32_t inside) {
    // The inside is painted over the filled edge. A 4 by 4 box keeps a 2 by 2 inside, while one of
    // 2 by 2 is all edge.
    Fill(x0, y0, x1, y1, edge);
    if (x1 - x0 > 2 && y1 - y0 > 2) Fill(x0 + 1, y0 + 1, x1 - 1, y1 - 1, inside);
  }
  int W() const { return w_; }
  int H() const { return h_; }

private:
  uint32_t* bits_;
  int stride_, w_, h_;
};

constexpr uint32_t opaque(unsigned rgb) { return 0xFF000000u | rgb; }

}  // namespace

std::vector<QImage> MakeMarkIcons() {
  // Distinct colours and shapes; the drawings are ours, their indexes fixed by the mark types.
  static const unsigned colours[] = {0xFF0000, 0x00C000, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFF8000,
                                     0xFFFFFF, 0x800080, 0x808000, 0x008080, 0xC0C0C0};
  std::vector<QImage> icons;
  for (int i = 0; i < 40; ++i) {
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor::fromRgb(colours[i % 12]));
    // Index 7 is the icon VisibleMarks gives to line types 100 to 102.
    if (i == 7) {  // lines and tracks: a flag on a pole
      p.drawLine(3, 1, 3, 14);
      p.drawRect(4, 1, 9, 6);
    } else {
      // The shape changes after each round of 12 colours: 0..11 circles apart from 7, 12..23
      // squares, 24..35 triangles, 36..39 diamonds.
      switch ((i / 12) % 4) {
        case 0: p.drawEllipse(3, 3, 10, 10); break;
        case 1: p.drawRect(3, 3, 10, 10); break;
        case 2: p.drawPolygon(QPolygon({QPoint(8, 2), QPoint(14, 13), QPoint(2, 13)})); break;
        default: p.drawPolygon(QPolygon({QPoint(8, 1), QPoint(15, 8), QPoint(8, 15), QPoint(1, 8)})); break;
      }
    }
    // The painter has to let go of the image before the list takes its copy.
    p.end();
    icons.push_back(img);
  }
  return icons;
}

std::string TChartRenderer::Paint(QImage& img, TChartModel& m, const TChartLayers& l) {
  if (img.size() != QSize(m.Width, m.Height) || img.format() != QImage::Format_RGB32)
    img = QImage(m.Width, m.Height, QImage::Format_RGB32);
  const int W = m.Width, H = m.Height;
  // The frame must match the paint box before PointScale and VisibleMarks use it below.
  if (m.Merc) m.Merc->SetSize(W, H);

  // Background and caption.
  {
    QPainter p(&img);
    if (l.Background && !l.Background->isNull()) {
      p.drawImage(QRect(0, 0, W, H), *l.Background,
                  QRect(m.ViewLeft, m.ViewTop, m.ViewRight - m.ViewLeft, m.ViewBottom - m.ViewTop));
    } else {
      img.fill(opaque(kPanelGrey));
    }
    QFont f("Arial");
    f.setPixelSize(13);
    p.setFont(f);
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(QColor::fromRgb(kPanelGrey));
    p.setPen(Qt::white);
    const QString label = l.RHPalette ? "R/H Palette" : "Depth Palette";
    const QRect box = p.fontMetrics().boundingRect(label);
    p.fillRect(QRect(2, 2, box.width() + 2, box.height()), QColor::fromRgb(kPanelGrey));
    p.drawText(QRect(2, 2, box.width() + 2, box.height()), Qt::AlignLeft | Qt::AlignTop, label);

    // Contours.
    const float sx = static_cast<float>(W) / std::max(1, m.ViewRight - m.ViewLeft);
    // An empty view counts as one cell, which avoids dividing by zero.
    const float sy = static_cast<float>(H) / std::max(1, m.ViewBottom - m.ViewTop);
    // The lines are read only once the trace state is 2.
    if (m.ShowContours && l.Contours && l.Contours->TraceState.load() == 2) {
      p.setBackgroundMode(Qt::TransparentMode);
      p.setRenderHint(QPainter::Antialiasing, false);
      p.setPen(QPen(Qt::black, 1, Qt::SolidLine));
      const int N = l.Contours->Size;
      QPolygon poly;
      for (const TContour& c : l.Contours->Lines) {
        if (c.Points.size() < 3) continue;
        poly.resize(static_cast<int>(c.Points.size()));
        // Contour y counts up from the bottom of the grid, so it is flipped first: with N = 1024
        // and ViewTop = 0, a y of 1000 lies 24 cells below the top.
        for (size_t i = 0; i < c.Points.size(); ++i)
          poly[static_cast<int>(i)] = QPoint(static_cast<int>((c.Points[i].X - m.ViewLeft) * sx),
                                             static_cast<int>((N - c.Points[i].Y - m.ViewTop) * sy));
        p.drawPolyline(poly);
      }
    }
  }

  // The painter above has ended with its block, so the pixels can now be written directly.
  TPixels px(img);
  const int h = m.MarkerHalf();
  const TPointScale s = m.PointScale();
  const bool ready = l.Points && l.Points->Ready();

  // Soundings, then relief-grid and height-tile points as crosses.
  if (m.ShowDepthPoints && ready) {
    drawLive(img, m, l, true);
    l.Points->VisitDepth([&](const std::vector<TDepthPoint>& pts, int soundings) {
      const uint32_t mask = kReliefCross;
      // The first soundings entries are the live ones, which drawLive has just painted as boxes;
      // crosses begin after them.
      for (size_t i = static_cast<size_t>(std::max(0, soundings)); i < pts.size(); ++i) {
        const int x = s.Px(pts[i].x), y = s.Py(pts[i].y);
        if (x < 1 || y < 1 || x - h >= W || y - h >= H) continue;
        // Both arms include their ends, so h = 2 gives a cross 5 pixels wide and high. AndNot cuts
        // off what passes the image's edge.
        for (int k = x - h; k <= x + h; ++k) px.AndNot(k, y, mask);
        for (int k = y - h; k <= y + h; ++k) px.AndNot(x, k, mask);
      }
    });
  } else {
    // drawLive counts its own call, so each paint counts once on either branch.
    m.CountLiveCall();
  }

  // Roughness/hardness squares.
  if (m.ShowRHPoints && l.Points) {
    l.Points->VisitRH([&](const std::vector<TRHPoint>& pts, int) {
      for (const TRHPoint& r : pts) {
        const int x = s.Px(r.x), y = s.Py(r.y);
        if (x < 0 || y < 0 || x > W || y > H) continue;
        // The far ends are exclusive: the square is 4 pixels wide for h = 2 and 2 for h = 1.
        px.Fill(x - h, y - h, x + h, y + h, opaque(kSeafloorSquare));
      }
    });
  }

  // Marks and lines.
  if (m.ShowMarks && l.Marks && l.MarkIcons && !l.MarkIcons->empty()) {
    QPainter p(&img);
    for (const TMarkIcon& mi : m.VisibleMarks(l.Marks, l.MarkCount, l.PlotFilter)) {
      // A mark type without a drawing is skipped; type 0, for one, gives icon -1.
      if (mi.Icon < 0 || mi.Icon >= static_cast<int>(l.MarkIcons->size())) continue;
      if (mi.x < -16 || mi.y < -16 || mi.x > W || mi.y > H) continue;
      p.drawImage(mi.x, mi.y, (*l.MarkIcons)[mi.Icon]);
    }
  }
  return l.RHPalette ? "Map View R/H Palette" : "Map View Depth Palette";
}

void TChartRenderer::DrawLivePoints(QImage& img, TChartModel& m, const TChartLayers& l) {
  drawLive(img, m, l, false);
}

void TChartRenderer::drawLive(QImage& img, TChartModel& m, const TChartLayers& l, bool all) {
  // Counted before the checks, so calls that draw nothing still bring the rebuild nearer.
  m.CountLiveCall();
  if (!m.ShowDepthPoints || !l.Points || !l.Points->Ready() || img.isNull()) return;
  TPixels px(img);
  const int W = m.Width, H = m.Height;
  const int h = m.ViewRight - m.ViewLeft > 600 ? 1 : 2;
  const TPointScale s = m.PointScale();
  l.Points->VisitDepth([&](const std::vector<TDepthPoint>& pts, int soundings) {
    const int n = std::min<int>(soundings, static_cast<int>(pts.size()));
    // Live soundings go in at the front: the ones not yet drawn are the first n - drawn.
    const int from = 0;
    // With 100 drawn and 120 now present, only entries 0..19 are painted. A count below the last
    // one means the points began anew, so all are painted, as in a full paint.
    const int to = (all || n < liveDrawn_) ? n : n - liveDrawn_;
    for (int i = from; i < to; ++i) {
      const int x = s.Px(pts[i].x), y = s.Py(pts[i].y);
      if (x < 0 || y < 0 || x > W || y > H) continue;
      px.Box(x - h, y - h, x + h, y + h, opaque(kLiveOutline), opaque(kPanelGrey));
    }
    // Full paints store the count too, so the next live call adds only what came after them.
    liveDrawn_ = n;
  });
}

void TChartRenderer::DrawBoat(QImage& img, const TBoat& b) {
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  // A black pen in this mode inverts what lies beneath. To erase the boat, it must be drawn again
  // with the same position and angles.
  p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.setBrush(Qt::NoBrush);
  const auto o = b.Outline();
  QPolygon poly;
  for (const TIntPoint& q : o) poly << QPoint(q.x, q.y);
  // Hull and direction line go out in one call; drawn separately, the pixels they share would be
  // inverted twice and disappear.
  QPainterPath path;
  path.addPolygon(poly);
  // addPolygon leaves the outline open, so this adds the edge back to the bow.
  path.closeSubpath();
  const TIntPoint e = b.DirectionEnd();
  path.moveTo(b.PosX, b.PosY);
  path.lineTo(e.x, e.y);
  p.drawPath(path);
}

void TChartRenderer::DrawRubberBand(QImage& img, TIntPoint a, TIntPoint b) {
  QPainter p(&img);
  p.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
  // The dashes start at the first point, so erasing needs the same two points in the same order.
  p.setPen(QPen(Qt::black, 1, Qt::DashLine));
  p.drawLine(a.x, a.y, b.x, b.y);
}

void TChartRenderer::DrawFocusRect(QImage& img, const TIntRect& r) {
  if (r.Empty()) return;
  QPainter p(&img);
  // White under this mode inverts as well, so a second call with the same rectangle removes it.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.setPen(QPen(Qt::white, 1, Qt::DotLine));
  // A one-pixel pen covers one pixel more than the size given, so a rectangle 10 wide passes 9 and
  // stays within its own edges.
  p.drawRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1);
}

}  // namespace chart
