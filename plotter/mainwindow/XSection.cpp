/*
 * Samples the sea bed along a line through the net and the boat and paints it as a filled profile.
 * SetSection stores both ends and calls Build, which reads the heights, picks the vertical frame
 * from lowest_ to lowest_ + range_, and has layoutPixels turn the result into pixels for
 * paintEvent. Heights and levels stay in stored units, depthScale() to the metre, until the axis
 * is drawn. The range setters only store their value, so a new range shows after the next Build.
 */
#include "plotter/mainwindow/XSection.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "Common/geo/UnitConversion.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/terrain/DepthProfile.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::LakeRecord;

namespace {

constexpr double kStep = 40;  // scene metres between samples

QImage boatPicture() {
  QImage img(28, 14, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::black);
  p.setBrush(QColor(250, 250, 250));
  p.drawPolygon(QPolygonF({{1, 7}, {27, 7}, {23, 13}, {5, 13}}));  // hull
  p.setBrush(QColor(30, 80, 160));
  p.drawRect(QRectF(9, 1, 8, 6));  // wheelhouse
  return img;
}

QImage netPicture() {
  QImage img(40, 16, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  p.setBrush(QColor(240, 200, 40, 200));
  p.drawPolygon(QPolygonF({{1, 1}, {30, 5}, {39, 8}, {30, 11}, {1, 15}}));
  for (int x = 6; x < 32; x += 6) p.drawLine(x, 2, x, 14);
  return img;
}

int depthScale() { return BenthoraRecord.DepthScale > 0 ? BenthoraRecord.DepthScale : 10; }
int waterHeight() { return LakeRecord.Active ? LakeRecord.LakeAltitude * depthScale() : 0; }

}  // namespace

TXsection::TXsection(QWidget* parent) : QWidget(parent), boat_(boatPicture()), net_(netPicture()) {
  setObjectName("Xsection1");
  setMinimumHeight(60);
}

float TXsection::TickStep(float a, float b) {
  const float c = std::fabs(b - a);
  if (c < 1) return 1;
  double p = 1000000;
  while (4 * c < p) p /= 10;
  // Four times the span decides the power: a span of 30 gives 120, p stops at 100 and the step is
  // 10. ceil keeps the step at 1 for small spans, where p / 10 would be 0.1.
  return float(std::ceil(p / 10));
}

void TXsection::SetSection(QPointF net, QPointF boat, float netHeight, float heading) {
  netEnd_ = net * kStep;
  boatEnd_ = boat * kStep;
  heading_ = heading;
  // paintEvent draws the net five metres tall, downward from this level, so the 5 added here puts
  // its lower edge at netHeight.
  netLevel_ = float(depthScale()) * (netHeight + 5);
  haveSection_ = true;
  Build();
}

void TXsection::Build() {
  if (!haveSection_ || (!hds_ && !HeightAt)) return;
  try {
    // The line from the net through the boat; a boat on its net looks along its heading.
    QPointF u = boatEnd_ - netEnd_;
    double d = std::hypot(u.x(), u.y());
    // Rounded first, so that ends within half a scene metre count as one point and the heading
    // gives the direction.
    d = std::nearbyint(d);
    if (d > 0) {
      u /= std::hypot(u.x(), u.y());
    } else {
      const double h = heading_ * M_PI / 180;
      u = QPointF(std::sin(h), std::cos(h));
    }
    const double L = std::max(2 * d, 2000.0);
    length_ = int(L);
    // The net sits a fifth of the way along the line. With d = 1500, L is 3000, the line starts
    // 600 before the net and the boat is at 2100.
    const QPointF start = netEnd_ - u * (0.2 * L), end = start + u * L;
    TDynPointArray points;
    int n = 0;
    SampleLine({int(std::nearbyint(start.x())), int(std::nearbyint(start.y()))},
               {int(std::nearbyint(end.x())), int(std::nearbyint(end.y()))}, kStep, points, n);
    samples_ = n;
    if (WaitReady) WaitReady();
    heights_.assign(points.size(), 0);
    if (HeightAt) {
      for (size_t k = 0; k < points.size(); ++k) heights_[k] = HeightAt(points[k].X / float(kStep), points[k].Y / float(kStep));
    } else {
      // Returning here skips layoutPixels and update, so the previous outline_ and range_ stay;
      // paintEvent tests the state itself and draws only the background.
      if (hds_->State() != TBQXBitmapHDS::kStateReady) return;
      TBQXBitmapHDS::TReadLock lock(*hds_);
      for (size_t k = 0; k < points.size(); ++k)
        heights_[k] = hds_->InterpolatedHeightLocked(points[k].X / float(kStep), points[k].Y / float(kStep));
    }
    float lo = 0, hi = 0;
    if (!heights_.empty()) {
      lo = *std::min_element(heights_.begin(), heights_.end());
      hi = *std::max_element(heights_.begin(), heights_.end());
    }
    const int ds = depthScale();
    lowest_ = std::max(int(std::floor(lo)), -5000 * ds);
    highest_ = int(std::ceil(hi));
    int N = waterHeight() - lowest_;
    if (N <= 0) N = ds;  // all above the water: a frame of one metre
    double range;
    if (autoRange_) {
      // Leaves about 11 % of the water depth free above the highest bed point. With lowest_ -1000,
      // highest_ -800 and water at 0, N is 1000 and the range 309, so the frame ends at -691. A
      // lowest_ of -1 would divide by zero and takes N.
      range = lowest_ + 1 != 0 ? std::nearbyint((double(lowest_) - highest_ + 1 - 0.11 * N) * N / (lowest_ + 1.0)) : N;
    } else {
      range = std::nearbyint(double(N) * (rangeMax_ - rangePosition_ + 1) / (rangeMax_ + 1.0));
    }
    // Negated so that NaN falls back to N too. range is a whole number here, so range_ is at least
    // 1 and can be divided by.
    if (!(range > 0) || range > N) range = N;
    range_ = int(range);
    layoutPixels();
  } catch (const std::exception& e) {
    // resizeEvent calls Build, and Qt does not support exceptions leaving an event handler, so
    // they stop here.
    qDebug("cross-section: %s", e.what());
  }
  update();
}

void TXsection::layoutPixels() {
  const int W = width(), H = height();
  const double L = length_ > 0 ? length_ : 2000;
  outline_.clear();
  // Samples run from beyond the net toward the boat; drawn right to left so that the boat is on
  // the left.
  for (size_t k = 0; k < heights_.size(); ++k) {
    const double s = kStep * double(k);
    const int x = int(std::nearbyint(W * (L - s) / L));
    const int y = int(std::nearbyint(H * (double(lowest_) + range_ - heights_[k]) / range_ - 1));
    outline_.push_back({x, y});
  }
  // Reversed, the points run left to right, and the two bottom corners then close the polygon;
  // heights_ keeps the sampling order.
  std::reverse(outline_.begin(), outline_.end());
  outline_.push_back({W, H});
  outline_.push_back({0, H});
  const double d = std::hypot((boatEnd_ - netEnd_).x(), (boatEnd_ - netEnd_).y());
  netX_ = int(std::nearbyint(W * 0.8));
  boatX_ = int(std::nearbyint(W * (0.8 * L - std::nearbyint(d)) / L));
  netY_ = int(std::nearbyint(H * (double(lowest_) - netLevel_ + range_) / range_));
}

void TXsection::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  Build();
}

void TXsection::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int W = width(), H = height();
  p.fillRect(rect(), night_ ? QColor(0x80, 0x80, 0x80) : QColor(Qt::white));
  if (outline_.empty()) return;
  if (hds_ && !HeightAt && hds_->State() != TBQXBitmapHDS::kStateReady) return;
  const double L = length_ > 0 ? length_ : 2000;
  // The sea bed.
  p.setPen(Qt::black);
  p.setBrush(QColor(255, 0, 0));
  p.drawPolygon(outline_.data(), int(outline_.size()));
  // The boat on the water line, the net at its depth.
  const int waterY = int(std::nearbyint(H * (double(lowest_) + range_ - waterHeight()) / range_));
  // When the frame shows only the deep part, waterY lies above the widget and the clamp holds the
  // boat at the top edge.
  p.drawImage(boatX_ - boat_.width() / 2, std::clamp(waterY - boat_.height(), 0, std::max(0, H - boat_.height())), boat_);
  if (showNet_) {
    const int w = std::max(8, int(std::nearbyint(80 * W / L)));
    const int h = std::max(6, int(std::nearbyint(5.0 * depthScale() * H / range_)));
    p.drawImage(QRect(netX_, netY_, w, h), net_);
  }
  // Scale bar: 500 scene metres.
  p.setBrush(Qt::NoBrush);
  p.setPen(night_ ? Qt::white : Qt::black);
  const int x1 = W - 40, x0 = int(std::nearbyint(W - 40 - W * 500 / L));
  p.drawLine(x0, 25, x1, 25);
  p.drawLine(x0, 20, x0, 30);
  p.drawLine(x1, 20, x1, 30);
  // A cell is 40 scene metres but cellSize_ real ones, so with a cell size of 100 the bar stands
  // for 1250 metres.
  const int metres = int(UnitConversion::MetresToDepthUnit(float(500.0 * cellSize_ / 40)));
  const QString scale = QString::number(metres) + " " + QString::fromLatin1(UnitConversion::DepthUnitSuffix());
  p.drawText(QRect(x0 - 30, 4, x1 - x0 + 60, 14), Qt::AlignHCenter | Qt::AlignBottom, scale);
  // Depth axis in the display unit; heights stay in stored units until they are labelled.
  const double ds = depthScale();
  const double top = -(double(lowest_) + range_) / ds, bottom = -double(lowest_) / ds;  // metres below the surface
  const double topU = UnitConversion::MetresToDepthUnit(float(top)), botU = UnitConversion::MetresToDepthUnit(float(bottom));
  const float step = TickStep(float(topU), float(botU));
  const double first = std::ceil(topU / step) * step;
  const int ticks = int((botU - first) / step) + 1;
  const double lake = LakeRecord.Active ? LakeRecord.LakeAltitude : 0;
  int k = 0;
  for (double v = first; v <= botU + 1e-6; v += step, ++k) {
    const int y = int(std::nearbyint((v - topU) / (botU - topU) * H));
    // Fewer than six ticks are all major; otherwise each fifth one after the first is. From 53 to
    // 100 the step is 10, and 60 to 100 makes five ticks.
    const bool major = ticks < 6 || (k > 0 && k % 5 == 0);
    p.drawLine(0, y, major ? 10 : 5, y);
    if (major && y < H - 16) p.drawText(QPoint(12, std::clamp(y + 5, 12, H - 2)), QString::number(int(std::nearbyint(v - lake))));
  }
  // The bottom of the frame, with the unit.
  p.drawLine(0, H - 1, 10, H - 1);
  p.drawText(QPoint(12, H - 3), QString::number(int(std::nearbyint(botU - lake))) + " " +
                                    QString::fromLatin1(UnitConversion::DepthUnitSuffix()));
}
