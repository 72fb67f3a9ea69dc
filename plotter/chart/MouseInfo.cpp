/*
 * Small stay-on-top dialog that shows readings for the cursor as text. The constructor builds the
 * caption and value labels; each setter then stores the raw number and writes its label through a
 * formatter in the chart namespace, which can also be called without the dialog.
 */
#include "plotter/chart/MouseInfo.h"

#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <cmath>
#include <cstdio>

#include "Common/geo/UnitConversion.h"

namespace chart {

namespace {
// Text beyond 47 characters is cut, not overrun.
std::string fmt(const char* f, double v) {
  char b[48];
  std::snprintf(b, sizeof b, f, v);
  return b;
}
}  // namespace

std::string RangeText(float nm) { return fmt("%.2f", nm) + "nm"; }
// Rounds to whole degrees and pads to three digits: 7.4 gives 007, while 359.6 gives 360, not 000.
std::string BearingText(float degrees) { return fmt("%03.0f", degrees) + "\u00BA"; }
// Heights are negative below zero, so the sign is flipped before the unit conversion: -12 m reads
// 012 in metres.
std::string CursorDepthText(float height) {
  return fmt("%03.0f", UnitConversion::MetresToDepthUnit(-height)) + UnitConversion::DepthUnitSuffix();
}

}  // namespace chart

TfrmMouseInfo::TfrmMouseInfo(QWidget* parent) : QDialog(parent) {
  setObjectName("frmMouseInfo");
  setWindowTitle("Cursor Information");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setFixedSize(243, 150);
  QFont f("Arial");
  f.setPixelSize(22);
  setFont(f);
  auto* g = new QGridLayout(this);
  g->setContentsMargins(6, 4, 6, 4);
  g->setVerticalSpacing(0);
  const char* captions[] = {"Range:", "Bearing:", "Depth:", "Lat:", "Long:"};
  const char* names[] = {"lblRange", "lblbearing", "lblDepth", "lblLat", "lblLong"};
  // The three arrays run in parallel, so a new row needs an entry at the same index in each and a
  // higher loop bound.
  QLabel** values[] = {&lblRange, &lblbearing, &lblDepth, &lblLat, &lblLong};
  for (int i = 0; i < 5; ++i) {
    auto* c = new QLabel(captions[i], this);
    c->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    g->addWidget(c, i, 0);
    *values[i] = new QLabel(this);
    (*values[i])->setObjectName(names[i]);
    g->addWidget(*values[i], i, 1);
  }
}

void TfrmMouseInfo::SetRange(float nm) {
  range_ = nm;
  lblRange->setText(QString::fromStdString(chart::RangeText(nm)));
}
void TfrmMouseInfo::SetBearing(float degrees) {
  bearing_ = degrees;
  lblbearing->setText(QString::fromStdString(chart::BearingText(degrees)));
}
void TfrmMouseInfo::SetDepth(float height) {
  depth_ = height;
  lblDepth->setText(QString::fromStdString(chart::CursorDepthText(height)));
}
