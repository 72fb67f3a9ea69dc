/*
 * Shows the figures for a trawl in a small tool window that measures nothing itself. The
 * constructor builds the labels and the picture strip, and the setters then turn numbers into text
 * as they arrive. UpdateOffset is the one step that combines stored values: it takes the shown
 * bearing, the course and the range, so those have to be set before it is called. ShowNoReading
 * overwrites the position figures until the setters run again. Closing the window saves its
 * placement, tells the owner through OnClosed and then destroys the object.
 */
#include "plotter/mainwindow/NetInfo.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "Common/components/FRMPLACEMNT.h"
#include "Common/geo/UnitConversion.h"
#include "plotter/vessel/NetCore.h"

namespace {
// The strip is 2 * 64 + 40 - 8 = 160 pixels wide. The 40 pixel picture can therefore have its left
// edge anywhere from 0 to 120, which is 60 pixels to either side of its middle place.
constexpr int kPictureWidth = 40, kPictureHeight = 36, kPanelWidth = 2 * 64 + kPictureWidth - 8;

QPixmap netPicture() {
  QPixmap p(kPictureWidth, kPictureHeight);
  p.fill(Qt::transparent);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(QColor(40, 60, 160), 2));
  // A trawl seen from astern: the mouth, the meshes, the cod end.
  g.drawLine(2, 2, 20, 34);
  g.drawLine(38, 2, 20, 34);
  g.drawLine(2, 2, 38, 2);
  // Each mesh line ends on the two slanting edges, which move in 18 pixels over 32 rows. In whole
  // numbers, y = 8 gives 6 * 18 / 32 = 3, so the line runs from x = 5 to x = 35; the last one, at
  // y = 32, runs from 18 to 22.
  for (int y = 8; y < 34; y += 6) g.drawLine(2 + (y - 2) * 18 / 32, y, 38 - (y - 2) * 18 / 32, y);
  return p;
}
QString f1(double v) { return QString::number(v, 'f', 1); }
// Depths go through the shared converter, which takes a float here, so the double is narrowed
// first. Spread, opening and wire out do not come this way: they use f1 with a fixed "m".
QString depthText(double metres) { return QString::fromStdString(UnitConversion::DepthText(false, float(metres))); }
}  // namespace

bool TfrmNetInfo::PlacementRestored() const { return Placement1 && Placement1->Restored(); }

TfrmNetInfo::TfrmNetInfo(QWidget* owner) : QWidget(owner, Qt::Tool) {
  setObjectName("frmNetInfo");
  setWindowTitle("Trawl Information");
  setAttribute(Qt::WA_DeleteOnClose);
  auto* outer = new QVBoxLayout(this);
  grpDetails = new QGroupBox("Trawl Details", this);
  grpDetails->setObjectName("grpDetails");
  auto* g = new QGridLayout(grpDetails);
  int row = 0;
  // Adds one caption and value pair and moves row on by one, so the order of the calls below is
  // the order on screen. The object name lets a label be found from outside.
  auto value = [&](const char* caption, const char* name, const char* start) {
    auto* c = new QLabel(caption, grpDetails);
    auto* v = new QLabel(start, grpDetails);
    v->setObjectName(name);
    // Room for the longest readings from the start: the window does not grow out of its
    // place while it shows.
    const QFontMetrics fm = v->fontMetrics();
    int widest = 0;
    for (const char* t : {"0000.00nm", "179 59.99 W", "No reading"}) widest = std::max(widest, fm.horizontalAdvance(t));
    v->setMinimumWidth(widest + fm.horizontalAdvance(' '));
    g->addWidget(c, row, 0);
    g->addWidget(v, row++, 1);
    return v;
  };
  lblRange = value("Range", "lblRange", "0");
  lblBearing = value("Bearing", "lblBearing", "0");
  lblDepth = value("Net Depth", "lblDepth", "0");
  g->addWidget(new QLabel("Offset to COG", grpDetails), row++, 0, 1, 2);
  lblDegrees = value("Degrees", "lblDegrees", "0");
  lblMeters = value("Meters", "lblMeters", "0");
  // The net picture moves left and right of the centre line with the net's angle astern.
  picture_ = new QWidget(grpDetails);
  picture_->setFixedSize(kPanelWidth, kPictureHeight + 4);
  shpLine = new QFrame(picture_);
  shpLine->setObjectName("shpLine");
  // The line stands at x = 80, which is also the middle of the picture in its home place (60 +
  // 20).
  shpLine->setGeometry(kPanelWidth / 2, 0, 1, kPictureHeight + 4);
  shpLine->setStyleSheet("background: black");
  imgNet = new QLabel(picture_);
  imgNet->setObjectName("imgNet");
  imgNet->setPixmap(netPicture());
  // (160 - 40) / 2 = 60. UpdateOffset passes this to NetOffset as the middle place, and
  // ShowNoReading puts the picture back here.
  home_ = (kPanelWidth - kPictureWidth) / 2;
  imgNet->setGeometry(home_, 2, kPictureWidth, kPictureHeight);
  g->addWidget(picture_, row++, 0, 1, 2);
  lblLat = value("Lat", "lblLat", "0.0000");
  lblLong = value("Long", "lblLong", "0.0000");
  g->addWidget(new QLabel("Depth at Net Position", grpDetails), row++, 0, 1, 2);
  lblModelDepth = value("Benthora Model", "lblModelDepth", "0");
  lblSensorDepth = value("Sensor(Hght+Dpt)", "lblSensorDepth", "0");
  lblHeading = value("Heading", "lblHeading", "0");
  lblSpread = value("Spread", "lblSpread", "0");
  lblTemperature = value("Temperature", "lblTemperature", "0");
  lblNetHeight = value("Net Height", "lblNetHeight", "0");
  lblOpening = value("Opening", "lblOpening", "0");
  lblWireOut = value("WireOut", "lblWireOut", "0");
  outer->addWidget(grpDetails);
  setAutoFillBackground(true);

  Placement1 = std::make_unique<TPlacement>(this);
  Placement1->SetIniFileName("BenthoraForms.ini");
  Placement1->SetSection("frmNetInfo");
  Placement1->RestorePlacement();
  // One second after opening the focus goes back to the 3D view.
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  // The timer repeats by default, so it is stopped on its first tick; otherwise the focus would be
  // taken away again every second.
  connect(Timer1, &QTimer::timeout, this, [this] {
    Timer1->stop();
    if (GiveFocusBack) GiveFocusBack();
  });
  Timer1->start();
}

// Defined here because the header only declares TPlacement, and the unique_ptr needs the full type
// to delete it.
TfrmNetInfo::~TfrmNetInfo() = default;

// The placement is saved while the window still exists. With WA_DeleteOnClose the object is
// deleted after an accepted close, so OnClosed is the owner's moment to let go of its pointer.
void TfrmNetInfo::closeEvent(QCloseEvent* e) {
  Placement1->SavePlacement();
  if (OnClosed) OnClosed();
  QWidget::closeEvent(e);
}

// The range is kept in metres for UpdateOffset, whatever unit the label uses. MetricRange is read
// at this moment, so a change of the flag shows with the next call.
void TfrmNetInfo::SetRange(double x) {
  range_ = x;
  lblRange->setText(QString::fromStdString(net::RangeText(x, MetricRange)));
}

void TfrmNetInfo::SetBearing(double d) {
  bearing_ = d;
  lblBearing->setText(f1(d));
}

void TfrmNetInfo::SetDepth(double m) {
  depth_ = m;
  lblDepth->setText(depthText(m));
}

// A bearing of 187.26 is shown as "187.3", and 187.3 is what is used here. While the label says
// "No reading" the conversion yields 0, so SetBearing has to come first.
void TfrmNetInfo::UpdateOffset() {
  // The bearing as shown, so the picture agrees with the figure beside it.
  const double a = lblBearing->text().toDouble();
  // The furthest left edge that keeps the whole picture inside the strip: 160 - 40 = 120.
  const int maxLeft = picture_->width() - imgNet->width();
  const net::TNetOffset o = net::NetOffset(a, course_, range_, home_, maxLeft);
  lblMeters->setText(QString::number(std::lround(o.Metres)));
  // The angle loses its sign in the text; the side is seen from where the picture stands.
  lblDegrees->setText(f1(std::fabs(o.Angle)));
  imgNet->move(o.PictureLeft, imgNet->y());
}

void TfrmNetInfo::SetLatitude(double d) {
  lat_ = d;
  lblLat->setText(QString::fromStdString(net::PositionText(d, true)));
}

void TfrmNetInfo::SetLongitude(double d) {
  lon_ = d;
  lblLong->setText(QString::fromStdString(net::PositionText(d, false)));
}

// Changes labels and the picture, not the stored range, bearing and course. Heading, spread,
// temperature, net height, opening and wire out keep their last text, as they do not depend on a
// net position.
void TfrmNetInfo::ShowNoReading() {
  for (QLabel* l : {lblRange, lblBearing, lblDepth, lblDegrees, lblMeters, lblLat, lblLong, lblModelDepth, lblSensorDepth})
    l->setText("No reading");
  imgNet->move(home_, imgNet->y());
}

void TfrmNetInfo::SetModelDepth(double m) { lblModelDepth->setText(depthText(m)); }
void TfrmNetInfo::SetSensorDepth(double m) { lblSensorDepth->setText(depthText(m)); }
void TfrmNetInfo::SetHeading(double d) { lblHeading->setText(f1(d)); }
void TfrmNetInfo::SetSpread(double m) { lblSpread->setText(f1(m) + "m"); }
void TfrmNetInfo::SetTemperature(double v) { lblTemperature->setText(f1(v)); }
void TfrmNetInfo::SetNetHeight(double m) { lblNetHeight->setText(depthText(m)); }
void TfrmNetInfo::SetOpening(double m) { lblOpening->setText(f1(m) + "m"); }
void TfrmNetInfo::SetWireOut(double m) { lblWireOut->setText(f1(m) + "m"); }

// The colours are set both as a style sheet and in the palette. The sheet finds the window by the
// object name given in the constructor, so renaming it there would lose the background.
void TfrmNetInfo::SetNightColours(bool on) {
  night_ = on;
  const QString back = on ? "#3F3F3F" : palette().color(QPalette::Button).name();
  const QString fore = on ? "white" : "black";
  setStyleSheet(QString("#frmNetInfo, QGroupBox { background: %1; color: %2 } QLabel { color: %2 }").arg(back, fore));
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(back));
  p.setColor(QPalette::WindowText, QColor(fore));
  setPalette(p);
  grpDetails->setPalette(p);
  // The centre line has a style sheet of its own, which the window's sheet does not replace, so it
  // is switched separately to stay visible on the dark background.
  shpLine->setStyleSheet(QString("background: %1").arg(on ? "white" : "black"));
}
