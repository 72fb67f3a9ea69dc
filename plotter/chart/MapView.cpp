/*
 * Runs the chart window, floating or docked: its tool bars, mouse tools, readouts and second
 * palette strip. Changes to the map set dirty_, and the next paint then has the renderer redraw
 * base_ in full; the boat, the ruler's band and the drag rectangle are laid over a copy, so moving
 * them leaves base_ alone. The paint box forwards its events here, where Model converts pixels to
 * positions. The checked tool button decides what a mouse action means, and UpdateDisplayButtons
 * carries the layer buttons into Model. Bitmaps come from host_, grid and points from
 * HeightSource, and either may be null.
 */
#include "plotter/chart/MapView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <cmath>

#include "Common/components/FRMPLACEMNT.h"
#include "Common/components/MessageBoxes.h"
#include "Common/geo/UnitConversion.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/settings/uORV_Classes.h"
#include "plotter/chart/MakePoint.h"
#include "plotter/chart/PointEdit.h"

using namespace chart;
using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using uORV_Classes::LakeRecord;

namespace {

const QColor kGrey(0x3F, 0x3F, 0x3F);

// Simple glyphs for the tool bars: a frame and a sign per image index.
QCursor toolCursor(int which) {
  switch (which) {
    case 1: return QCursor(Qt::PointingHandCursor);  // vessel
    case 2: return QCursor(Qt::CrossCursor);         // pen
    case 3: return QCursor(Qt::SizeHorCursor);       // dividers
    case 4: return QCursor(Qt::UpArrowCursor);       // zoom
    default: return QCursor(Qt::ArrowCursor);
  }
}

}  // namespace

// Some indexes are the pressed form of another: 7 of 6, 19 of 18, 20 of 8 and 22 of 9. They share
// the glyph and differ in the amber frame, so a new pressed index has to be added to the test for
// down as well.
QImage ChartToolImage(int index, bool night) {
  QImage img(34, 34, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  const bool down = index == 7 || index == 19 || index == 20 || index == 22;
  // Light strokes on the night grey, dark ones on the day's button face.
  const QColor frame = down ? (night ? QColor(255, 200, 0) : QColor(190, 110, 0)) : night ? QColor(200, 200, 200) : QColor(90, 90, 90);
  p.setPen(QPen(frame, 2));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(2, 2, 30, 30, 5, 5);
  p.setPen(QPen(night ? Qt::white : Qt::black, 2));
  switch (index) {
    case 0: p.drawPolygon(QPolygon({QPoint(17, 6), QPoint(12, 12), QPoint(12, 28), QPoint(22, 28), QPoint(22, 12)})); break;
    // Arc angles are in sixteenths of a degree: the arc starts at 30 degrees and runs for 300,
    // leaving a gap where the short line makes the arrow's tip.
    case 1: p.drawArc(9, 9, 16, 16, 30 * 16, 300 * 16); p.drawLine(24, 8, 25, 14); break;
    case 2: p.drawLine(8, 26, 17, 8); p.drawLine(17, 8, 26, 26); break;
    case 11: p.drawEllipse(8, 8, 14, 14); p.drawLine(11, 15, 19, 15); p.drawLine(20, 20, 27, 27); break;
    case 12: p.drawEllipse(8, 8, 14, 14); p.drawLine(11, 15, 19, 15); p.drawLine(15, 11, 15, 19); p.drawLine(20, 20, 27, 27); break;
    case 16: p.drawLine(9, 25, 23, 11); p.drawRect(20, 8, 6, 6); break;
    case 17: p.drawEllipse(13, 13, 8, 8); p.drawLine(17, 6, 17, 28); p.drawLine(6, 17, 28, 17); break;
    case 6: case 7: for (int i = 0; i < 3; ++i) p.drawPoint(10 + 7 * i, 12 + 5 * i); p.drawPoint(24, 10); break;
    case 8: case 20: p.fillRect(9, 9, 7, 7, QColor(0, 128, 128)); p.fillRect(18, 18, 7, 7, QColor(0, 128, 128)); break;
    case 9: case 22: p.drawLine(8, 14, 26, 14); p.drawLine(8, 20, 26, 20); break;
    case 18: case 19: p.drawLine(10, 26, 10, 8); p.drawRect(11, 8, 12, 8); break;
    case 23: case 24: p.drawLine(10, 10, 24, 24); p.drawLine(24, 10, 10, 24); break;
    case 25: case 26: {  // a colour strip with an arrow: show the second palette
      QLinearGradient g(0, 8, 0, 26);
      g.setColorAt(0, QColor(240, 230, 160));
      g.setColorAt(0.5, QColor(40, 170, 170));
      g.setColorAt(1, QColor(20, 30, 140));
      p.fillRect(9, 8, 8, 18, g);
      p.drawPolyline(QPolygon({QPoint(20, 11), QPoint(26, 17), QPoint(20, 23)}));
      break;
    }
    // An index without a glyph shows its own number, as 3 and 4 do for btnSIM and btnForward.
    default: {
      QFont f("Arial");
      f.setPixelSize(12);
      p.setFont(f);
      p.drawText(QRect(2, 2, 30, 30), Qt::AlignCenter, QString::number(index));
    }
  }
  return img;
}

// ---------------------------------------------------------------- paint box

TChartPaintBox::TChartPaintBox(TMapFrm* owner) : QWidget(owner), owner_(owner) {
  setObjectName("PaintBox1");
  // Without tracking, Qt sends moves only while a button is held, and the hover readout and the
  // ruler's band would stand still.
  setMouseTracking(true);
  // Qt no longer clears the box before painting, so PaintTo has to cover it completely. It does so
  // because paintChart first gives the model the size of the box.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TChartPaintBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  owner_->PaintTo(p);
}
void TChartPaintBox::mousePressEvent(QMouseEvent* e) {
  // For a press, buttons() already includes the button that went down, which is how MouseDown sees
  // a right click.
  owner_->MouseDown(int(e->position().x()), int(e->position().y()), e->buttons(), e->modifiers(), false);
}
void TChartPaintBox::mouseMoveEvent(QMouseEvent* e) {
  owner_->MouseMove(int(e->position().x()), int(e->position().y()), e->buttons(), e->modifiers());
}
void TChartPaintBox::mouseReleaseEvent(QMouseEvent* e) { owner_->MouseUp(int(e->position().x()), int(e->position().y())); }
void TChartPaintBox::mouseDoubleClickEvent(QMouseEvent*) { owner_->DblClick(); }
void TChartPaintBox::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  owner_->MouseLeave();
}
void TChartPaintBox::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  owner_->PaintBoxResized();
}

// ---------------------------------------------------------------- the window

QToolButton* TMapFrm::tool(QToolBar* bar, const char* name, const char* hint, int image, bool check) {
  auto* b = new QToolButton(bar);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setCheckable(check);
  b->setFixedSize(44, 41);
  b->setIconSize(QSize(34, 34));
  b->setAutoRaise(true);
  setImage(b, image);
  actions_[b] = bar->addWidget(b);
  return b;
}

// A widget placed in a QToolBar is shown and hidden through the action that addWidget returned;
// calling setVisible on the button itself would not hold. That is why tool() keeps the action of
// each button.
void TMapFrm::ShowTool(QToolButton* b, bool visible) {
  auto it = actions_.find(b);
  if (it != actions_.end()) it->second->setVisible(visible);
  else b->setVisible(visible);
}

// The index is kept as a property so that the icon can be drawn again when the colours change, and
// so that handlers can read a button's state from it. The drawing uses NightMode, which must be up
// to date by then.
void TMapFrm::setImage(QToolButton* b, int image) {
  b->setProperty("imageIndex", image);
  b->setIcon(QIcon(QPixmap::fromImage(ChartToolImage(image, NightMode))));
}

int TMapFrm::ImageIndex(const QToolButton* b) { return b->property("imageIndex").toInt(); }

// Ready is set only after the widgets exist, because resizeEvent and PaintBoxResized test it
// before they touch the layout or the model.
TMapFrm::TMapFrm(IChartHost* host, QWidget* parent) : QWidget(parent, Qt::Window), host_(host) {
  setObjectName("MapFrm");
  setWindowTitle("Map View");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  resize(638, 630);
  QFont f("Arial");
  f.setPixelSize(13);
  setFont(f);
  setAutoFillBackground(true);
  markIcons_ = MakeMarkIcons();

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  pnlTop = new QWidget(this);
  pnlTop->setObjectName("pnlTop");
  pnlTop->setAutoFillBackground(true);
  auto* tv = new QVBoxLayout(pnlTop);
  tv->setContentsMargins(0, 1, 0, 1);
  tv->setSpacing(0);
  ToolBar1 = new QToolBar(pnlTop);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar2 = new QToolBar(pnlTop);
  ToolBar2->setObjectName("ToolBar2");
  for (QToolBar* t : {ToolBar1, ToolBar2}) {
    t->setIconSize(QSize(34, 34));
    t->setFixedHeight(41);
    t->setAutoFillBackground(true);
    tv->addWidget(t);
  }
  btnBoat = tool(ToolBar1, "btnBoat", "Boat position and view angle", 0, true);
  btnEditPoints = tool(ToolBar1, "btnEditPoints", "Edit control points", 16, true);
  btnRuler = tool(ToolBar1, "btnRuler", "Distance Measurement", 2, true);
  btnZoom = tool(ToolBar1, "btnZoom", "Zoom view", 12, true);
  btnUnzoom = tool(ToolBar1, "btnUnzoom", "Unzoom view", 11, false);
  btnAdd = tool(ToolBar1, "btnAdd", "Add point", 17, false);
  btnHide = tool(ToolBar1, "btnHide", "Close mapview", 23, false);
  btnReDraw = tool(ToolBar1, "btnReDraw", "Redraw the map", 1, false);
  btnShowDepth = tool(ToolBar1, "btnShowDepth", "Show sounder depth points", 22, true);
  btnShowRH = tool(ToolBar1, "btnShowRH", "Show Roughness points", 8, true);
  btnShowPoints = tool(ToolBar1, "btnShowPoints", "show data points", 6, true);
  btnShowMarks = tool(ToolBar1, "btnShowMarks", "Show Lines and Marks", 18, true);
  btnSIM = tool(ToolBar1, "btnSIM", "Revert to previous view", 3, false);
  btnForward = tool(ToolBar1, "btnForward", "Next view", 4, true);
  btnRedraw2 = tool(ToolBar2, "btnRedraw2", "Redraw the map", 1, false);
  btnShowDepth2 = tool(ToolBar2, "btnShowDepth2", "Show depth points", 22, true);
  btnShowRH2 = tool(ToolBar2, "btnShowRH2", "Show roughness points", 8, true);
  btnShowPoints2 = tool(ToolBar2, "btnShowPoints2", "Show data points", 6, true);
  btnShowMarks2 = tool(ToolBar2, "btnShowMarks2", "Show marks and lines", 18, true);
  btnSecondPal = tool(ToolBar2, "btnSecondPal", "Show second palette", 26, false);
  v->addWidget(pnlTop);

  PaintBox1 = new TChartPaintBox(this);
  PaintBox1->setMinimumSize(100, 100);
  v->addWidget(PaintBox1, 1);
  // As a child of the paint box the marker is placed in chart pixels and floats over the picture,
  // so moving it needs no new base image.
  imgCursor = new QLabel(PaintBox1);
  imgCursor->setObjectName("imgCursor");
  imgCursor->setFixedSize(16, 16);
  {
    QImage c(16, 16, QImage::Format_ARGB32_Premultiplied);
    c.fill(Qt::transparent);
    QPainter p(&c);
    p.setPen(QPen(Qt::yellow, 2));
    p.drawEllipse(3, 3, 10, 10);
    p.drawLine(8, 0, 8, 16);
    p.drawLine(0, 8, 16, 8);
    // The painter must let go of the image before it is turned into a pixmap.
    p.end();
    imgCursor->setPixmap(QPixmap::fromImage(c));
  }
  imgCursor->hide();

  pnlOtherPalettes = new QWidget(this);
  pnlOtherPalettes->setObjectName("pnlOtherPalettes");
  auto* ov = new QVBoxLayout(pnlOtherPalettes);
  ov->setContentsMargins(0, 0, 0, 0);
  lbl2 = new QLabel("Depth Palette", pnlOtherPalettes);
  lbl2->setObjectName("lbl2");
  Image1 = new QLabel(pnlOtherPalettes);
  Image1->setObjectName("Image1");
  Image1->setToolTip("click to refresh view");
  Image1->setScaledContents(true);
  // A QLabel has no click signal, so the mouse release is caught in eventFilter.
  Image1->installEventFilter(this);
  ov->addWidget(lbl2);
  ov->addWidget(Image1, 1);
  pnlOtherPalettes->hide();
  v->addWidget(pnlOtherPalettes);

  pnlStatus2 = new QWidget(this);
  pnlStatus2->setObjectName("pnlStatus2");
  auto* s2 = new QHBoxLayout(pnlStatus2);
  s2->setContentsMargins(2, 0, 2, 0);
  pnl3 = new QLabel(pnlStatus2);
  pnl3->setObjectName("pnl3");
  s2->addWidget(pnl3);
  v->addWidget(pnlStatus2);
  pnlStatus = new QWidget(this);
  pnlStatus->setObjectName("pnlStatus");
  pnlStatus->setAutoFillBackground(true);
  auto* s1 = new QHBoxLayout(pnlStatus);
  s1->setContentsMargins(2, 0, 2, 0);
  pnl1 = new QLabel(pnlStatus);
  pnl1->setObjectName("pnl1");
  pnl1->setFixedWidth(318);
  pnl2 = new QLabel(pnlStatus);
  pnl2->setObjectName("pnl2");
  s1->addWidget(pnl1);
  s1->addWidget(pnl2, 1);
  v->addWidget(pnlStatus);
  {
    QPalette pal = pnlStatus->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    pnlStatus->setPalette(pal);
    pnl1->setPalette(pal);
    pnl2->setPalette(pal);
  }

  Timer1 = new QTimer(this);
  Timer1->setInterval(100);
  Recorder = std::make_unique<TSimRecorder>(ConfigRecord.DataPath);
  connect(Timer1, &QTimer::timeout, this, [this] {
    // The recorder gets the values of the last readout, not a fresh one. On failure the timer
    // stops before the box opens, so no further tick can fail while the box is up.
    Recorder->SetCursor(simLat_, simLong_, simDepth_);
    if (!Recorder->Tick()) {
      Timer1->stop();
      boxes::Warn(this, "Map View", QString::fromStdString(Recorder->Error()));
    }
  });

  // Grouped tools: one down at most, all may be up.
  auto exclusive = [](std::initializer_list<QToolButton*> list) {
    // The storage behind an initializer_list ends with the call, so the buttons are copied into a
    // vector that each connection holds for itself.
    const std::vector<QToolButton*> group(list);
    for (QToolButton* b : group)
      QObject::connect(b, &QToolButton::clicked, b, [b, group](bool down) {
        if (down)
          for (QToolButton* o : group)
            if (o != b) o->setChecked(false);
      });
  };
  // These connections come before the handlers below because Qt runs slots in the order they were
  // connected. By the time btnBoatClick or another handler runs, the rest of its group is already
  // up.
  exclusive({btnBoat, btnEditPoints, btnRuler, btnZoom});
  exclusive({btnShowDepth, btnShowRH});
  exclusive({btnShowDepth2, btnShowRH2});
  connect(btnBoat, &QToolButton::clicked, this, [this] { btnBoatClick(); });
  connect(btnEditPoints, &QToolButton::clicked, this, [this] { btnEditPointsClick(); });
  connect(btnRuler, &QToolButton::clicked, this, [this] { btnRulerClick(); });
  connect(btnZoom, &QToolButton::clicked, this, [this] { btnZoomClick(); });
  connect(btnUnzoom, &QToolButton::clicked, this, [this] { btnUnzoomClick(); });
  connect(btnForward, &QToolButton::clicked, this, [this] { btnForwardClick(); });
  connect(btnAdd, &QToolButton::clicked, this, [this] { btnAddClick(); });
  connect(btnReDraw, &QToolButton::clicked, this, [this] { btnReDrawClick(); });
  connect(btnRedraw2, &QToolButton::clicked, this, [this] { btnReDrawClick(); });
  connect(btnShowDepth, &QToolButton::clicked, this, [this] { btnShowDepthClick(); });
  connect(btnShowRH, &QToolButton::clicked, this, [this] { btnShowRHClick(); });
  connect(btnShowPoints, &QToolButton::clicked, this, [this] { UpdateDisplayButtons(); });
  connect(btnShowMarks, &QToolButton::clicked, this, [this] { UpdateDisplayButtons(); });
  // UpdateDisplayButtons copies the first bar's states over the second bar. A click on the second
  // bar must therefore reach the first one beforehand, or it would be undone. The other button of
  // the pair is released by hand, since setChecked emits no clicked signal for the group to act
  // on.
  connect(btnShowDepth2, &QToolButton::clicked, this, [this](bool d) {
    btnShowDepth->setChecked(d);
    if (d) btnShowRH->setChecked(false);
    btnShowDepthClick();
  });
  connect(btnShowRH2, &QToolButton::clicked, this, [this](bool d) {
    btnShowRH->setChecked(d);
    if (d) btnShowDepth->setChecked(false);
    btnShowRHClick();
  });
  connect(btnShowPoints2, &QToolButton::clicked, this, [this](bool d) {
    btnShowPoints->setChecked(d);
    UpdateDisplayButtons();
  });
  connect(btnShowMarks2, &QToolButton::clicked, this, [this](bool d) {
    btnShowMarks->setChecked(d);
    UpdateDisplayButtons();
  });
  connect(btnHide, &QToolButton::clicked, this, [this] { btnHideClick(); });
  connect(btnSecondPal, &QToolButton::clicked, this, [this] { btnSecondPalClick(); });
  connect(btnSIM, &QToolButton::clicked, this, [this] { btnSIMClick(); });

  // Create.
  Ready = true;
  Model.PaletteMode = 0;
  Model.PaletteKind = 0;
  Model.ShowDepthPoints = false;  // the points button starts up
  // Setting the state from code emits no clicked signal, so no handler runs and the host is not
  // called during construction.
  btnBoat->setChecked(true);
  btnShowDepth->setChecked(true);
  btnShowDepth2->setChecked(true);
  ShowTool(btnSIM, false);
  ShowTool(btnForward, false);
  SetDocked(false);
  SetNightColours(false);
}

TMapFrm::~TMapFrm() {
  Timer1->stop();
  // The point editor is created without a parent, so nothing else would delete it. If either
  // dialog is already gone its pointer is null, and deleting null does nothing.
  delete pointEdit_.data();
  delete makePoint_.data();
  ClearDistanceList();
  // The contour lines belong to the height source; they are left as they are.
}

void TMapFrm::SetHeightData(TBQXBitmapHDS* source) {
  HeightSource = source;
  points_ = std::make_unique<THeightSourcePoints>(source);
  Model.SetSize(PaintBox1->width(), PaintBox1->height());
  if (source) {
    // The lock spans the extent and the grid size, so both describe the same grid even if another
    // thread is loading one.
    TBQXBitmapHDS::TReadLock lock(*source);
    const auto e = source->WindowExtent();
    Model.SetHeightData(e.West, e.East, e.South, e.North, source->GridSize());
  }
  dirty_ = true;
}

void TMapFrm::NewFrame() {
  if (!HeightSource) return;
  const auto e = HeightSource->WindowExtent();
  Model.NewFrame(e.West, e.East, e.South, e.North, HeightSource->GridSize());
}

// Without a depth bitmap the model gets a width of 0. Only dirty_ is set here; the caller has to
// ask for the paint.
void TMapFrm::ResetView() {
  const QImage* b = host_ ? host_->DepthBitmap() : nullptr;
  Model.ResetView(b ? b->width() : 0);
  dirty_ = true;
}

void TMapFrm::SetContours(std::shared_ptr<const TContourLines> contours) {
  contours_ = std::move(contours);
  dirty_ = true;
  // The repaint happens inside this call, unlike update(), which waits for the event loop.
  PaintBox1->repaint();
}

// The boat is an overlay, so dirty_ stays as it is and the next paint reuses the base image. The
// same holds for the angle and heading setters below.
void TMapFrm::SetBoatPosition(double lat, double lon) {
  Model.SetBoatPosition(lat, lon);
  PaintBox1->update();
}
void TMapFrm::SetViewAngle(float degrees) {
  Model.SetViewAngle(degrees);
  PaintBox1->update();
}
void TMapFrm::SetBoatHeading(float degrees) {
  Model.SetBoatHeading(degrees);
  PaintBox1->update();
}

// The marker stays until the next plain mouse move outside a measurement, which hides it.
void TMapFrm::SetCursorPosition(double lat, double lon) {
  imgCursor->show();
  const TIntPoint p = Model.CursorImagePlace(lat, lon, 0, 0, {imgCursor->x(), imgCursor->y()});
  imgCursor->move(p.x, p.y);
}

// update() only queues a paint, so several calls during one event end in a single redraw.
void TMapFrm::InvalidateMap() {
  dirty_ = true;
  PaintBox1->update();
}

void TMapFrm::RefreshMap() {
  layoutPaintBox();
  UpdatePalette(0);
  InvalidateMap();
}

void TMapFrm::RebuildMap() {
  // Cleared first, so that a request raised while the host builds is kept for the next round.
  // Without a host nothing is built and the chart is merely redrawn.
  Model.RebuildDue = false;
  if (host_) {
    if (btnShowRH->isChecked()) {
      host_->BuildTerrainTexture(7);
    } else {
      host_->BuildTerrainTexture(0);
      host_->BuildTerrainTexture(1);
    }
  }
  InvalidateMap();
}

// The result holds bare pointers into members, the host's bitmaps and the global mark table. It is
// good for one drawing call and must not be kept, since a table that grows may move its data.
TChartLayers TMapFrm::layers() const {
  TChartLayers l;
  l.RHPalette = btnShowRH->isChecked();
  l.Background = host_ ? (l.RHPalette ? host_->SeafloorBitmap() : host_->DepthBitmap()) : nullptr;
  l.Contours = contours_.get();
  l.Points = points_.get();
  l.Marks = uORV_Classes::MarkTable.data();
  l.MarkCount = uORV_Classes::MarkTable.size();
  l.PlotFilter = host_ ? host_->PlotFilter() : -2;
  l.MarkIcons = &markIcons_;
  return l;
}

void TMapFrm::paintChart() {
  // The renderer draws at the model's size, so the size is brought up to date before each full
  // paint.
  Model.SetSize(PaintBox1->width(), PaintBox1->height());
  caption_ = renderer_.Paint(base_, Model, layers());
  setWindowTitle(QString::fromStdString(caption_));
  dirty_ = false;
}

void TMapFrm::DrawLivePoints() {
  // With a full redraw pending, anything drawn now would be painted over. The call is still
  // counted, because the model's rebuild request depends on the number of calls.
  if (dirty_ || base_.isNull()) {
    Model.CountLiveCall();
    return;
  }
  renderer_.DrawLivePoints(base_, Model, layers());
  PaintBox1->update();
}

// The chart is painted on demand, which is why a const method casts the const away. QImage shares
// its pixels until one side is written to, so the first overlay detaches the frame and base_ keeps
// none of it. The boat is drawn last and lies on top.
QImage TMapFrm::Picture() const {
  if (dirty_ || base_.isNull()) const_cast<TMapFrm*>(this)->paintChart();
  QImage frame = base_;
  if (Dragging) TChartRenderer::DrawFocusRect(frame, SelRect);
  if (btnRuler->isChecked() && Model.Ruler.Present()) TChartRenderer::DrawRubberBand(frame, Anchor, Rubber);
  if (Model.Boat.Shown) TChartRenderer::DrawBoat(frame, Model.Boat);
  return frame;
}

void TMapFrm::PaintTo(QPainter& p) { p.drawImage(0, 0, Picture()); }

void TMapFrm::layoutPaintBox() {
  double lat, lon;
  // The boat is held in pixels. Its latitude and longitude are read at the old size and set again
  // at the new one; with the order changed it would keep its pixel and land at another place on
  // the map.
  Model.BoatLatLong(lat, lon);
  const bool haveBitmap = host_ && host_->DepthBitmap() && !host_->DepthBitmap()->isNull();
  // Floating, the chart takes the height the tool bar and the status lines leave (the layout gives
  // it that): a height fixed here would make the window's least size, and the window would grow
  // past the screen to hold it.
  if (haveBitmap && Docked) PaintBox1->setFixedSize(width(), width());
  Model.SetSize(PaintBox1->width(), PaintBox1->height());
  Model.SetBoatPosition(lat, lon);
  dirty_ = true;
}

void TMapFrm::PaintBoxResized() {
  // An unchanged size ends here. The resize that layoutPaintBox causes may have been dealt with
  // already, and a second pass would only force another full redraw.
  if (!Ready || !Model.Merc || (Model.Width == PaintBox1->width() && Model.Height == PaintBox1->height())) return;
  double lat, lon;
  Model.BoatLatLong(lat, lon);
  Model.SetSize(PaintBox1->width(), PaintBox1->height());
  Model.SetBoatPosition(lat, lon);
  dirty_ = true;
}

void TMapFrm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (Ready) layoutPaintBox();
}

void TMapFrm::SetDocked(bool docked) {
  Docked = docked;
  for (QToolButton* b : {btnShowDepth, btnShowRH, btnShowMarks, btnReDraw}) ShowTool(b, !docked);
  ToolBar2->setVisible(docked);
  ShowTool(btnHide, docked);
  // Docked, nine tools share the panel's 300 pixels: at the floating size the last ones ("Add
  // point", "Close mapview") would go behind the tool bar's overflow button.
  for (auto& [b, action] : actions_) {
    b->setFixedSize(docked ? QSize(31, 41) : QSize(44, 41));
    b->setIconSize(docked ? QSize(28, 28) : QSize(34, 34));
  }
  pnl2->setVisible(!docked);  // docked, the narrow panel leaves it no room: pnl3 repeats it
  // One row of tools and a margin make 43 pixels when floating; the second bar brings it to 84
  // when docked.
  pnlTop->setFixedHeight(41 + (docked ? 41 : 0) + 2);
  if (!docked) {
    // Nothing of the docked layout stays: its square chart and its second palette strip.
    PaintBox1->setMinimumSize(100, 100);
    // setFixedSize had pinned the minimum and the maximum alike. Lifting the maximum lets the
    // layout stretch the chart again.
    PaintBox1->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    pnlOtherPalettes->hide();
  }
  // Changing the window flags hides the widget in Qt, so the caller has to show it again
  // afterwards.
  if (docked) {
    // Only once it has its parent: made a plain widget while it has none, a floating chart keeps
    // its native window, which the toolkit carries into the panel hidden at the floating place.
    if (parentWidget()) setWindowFlags(Qt::Widget);
  } else {
    setWindowFlags(Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  }
}

// The strip shows the bitmap the chart does not: R/H while PaletteKind is 0, depth otherwise. The
// argument names the bitmap that changed, 1 for depth, 2 for R/H, 0 for both. With PaletteKind 0,
// a call with 2 renews only the strip and a call with 1 only the chart.
void TMapFrm::UpdatePalette(int which) {
  if (!Docked) return;
  // The strip is as high as the tool bar is wide, up to 300 pixels; a bar that has no width yet
  // counts as 300.
  pnlOtherPalettes->setFixedHeight(ToolBar1->width() > 0 ? std::min(ToolBar1->width(), 300) : 300);
  const QImage* depth = host_ ? host_->DepthBitmap() : nullptr;
  const QImage* rh = host_ ? host_->SeafloorBitmap() : nullptr;
  if (Model.PaletteKind == 0) {
    lbl2->setText(BenthoraRecord.EnableRH ? "R/H Palette" : "R/H Disabled");
    if ((which == 0 || which == 2) && rh) Image1->setPixmap(QPixmap::fromImage(*rh));
    if (which == 0 || which == 1) InvalidateMap();
  } else {
    lbl2->setText("Depth Palette");
    if ((which == 0 || which == 1) && depth) Image1->setPixmap(QPixmap::fromImage(*depth));
    if (which == 0 || which == 2) InvalidateMap();
  }
}

void TMapFrm::SetNightColours(bool night) {
  // Stored before any icon is redrawn, because setImage takes its stroke colours from it.
  NightMode = night;
  const QColor back = night ? kGrey : QApplication::palette().color(QPalette::Button);
  const QColor text = night ? Qt::white : Qt::black;
  for (QWidget* w : std::initializer_list<QWidget*>{this, pnlTop, ToolBar1, ToolBar2, pnl3, lbl2}) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::Button, back);
    pal.setColor(QPalette::WindowText, text);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
  }
  // The status panels start black with white text; their background follows the colours too, or
  // the day's black text would stand on black.
  for (QWidget* w : std::initializer_list<QWidget*>{pnlStatus, pnl1, pnl2}) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, back);
    pal.setColor(QPalette::WindowText, text);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
  }
  // Setting the same index again draws the icon anew in the current colours.
  for (auto& [b, action] : actions_) setImage(b, ImageIndex(b));  // their strokes follow the colours
  setImage(btnHide, HideButtonImage(night));
  setImage(btnSecondPal, SecondPaletteImage(ImageIndex(btnSecondPal), night));
}

void TMapFrm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  ShowTool(btnSIM, false);
  if (Docked) {
    for (QToolButton* b : {btnRedraw2, btnShowDepth2, btnShowRH2, btnShowPoints2, btnShowMarks2}) b->setEnabled(true);
  } else {
    TPlacement placement(this);
    placement.SetIniFileName("BenthoraForms.ini");
    placement.SetSection("MapFrm");
    // A placement that cannot be restored is no reason to keep the chart closed; the window then
    // opens with the size it has.
    try {
      placement.RestorePlacement();
    } catch (...) {
    }
    // A restored width under 400 is replaced by a usable size: 380 becomes 530 x 620.
    if (width() < 400) resize(530, 620);
  }
  UpdatePalette(0);
  const bool rh = BenthoraRecord.EnableRH;
  ShowTool(btnShowRH, rh && !Docked);
  ShowTool(btnShowRH2, rh);
  btnShowRH->setToolTip(rh ? "Show R/H points" : "R/H disabled");
  btnShowRH2->setToolTip(rh ? "Show R/H points" : "R/H disabled");
  // closeEvent sets the mode to 0, so each show has to derive it from the buttons again.
  Model.PaletteMode = btnShowDepth->isChecked() ? 10 : 20;
  setToolCursor();
}

// The window is never really closed, only hidden: the event is ignored, and the view, tools and
// model are there for the next show. hide() runs through setVisible, which saves the floating
// placement on the way. The entry dialog deletes itself when closed, while the point editor stays
// alive for the next selection.
void TMapFrm::closeEvent(QCloseEvent* e) {
  if (makePoint_) makePoint_->close();
  if (pointEdit_ && pointEdit_->isVisible()) pointEdit_->close();
  if (OnMapUpdate) OnMapUpdate(this, 0, 0, 0);
  ClearDistanceList();
  Model.PaletteMode = 0;
  e->ignore();
  hide();
}

// However the floating chart goes (closed, or the docked chart taking its place), its place is
// kept while it still shows, maximised or not: floated again, it opens where the user left it.
void TMapFrm::setVisible(bool visible) {
  // isVisible has to be asked before the base call hides the window. Docked, the place belongs to
  // the panel and is not saved.
  if (!visible && isVisible() && !Docked && isWindow()) {
    TPlacement placement(this);
    placement.SetIniFileName("BenthoraForms.ini");
    placement.SetSection("MapFrm");
    try {
      placement.SavePlacement();
    } catch (...) {
    }
  }
  QWidget::setVisible(visible);
}

void TMapFrm::setToolCursor() {
  int c = 0;
  // The tools exclude each other, so the order of these tests matters only for states set from
  // code. With no tool down the plain arrow remains.
  if (btnBoat->isChecked()) c = 1;
  else if (btnEditPoints->isChecked()) c = 2;
  else if (btnRuler->isChecked()) c = 3;
  else if (btnZoom->isChecked()) c = 4;
  PaintBox1->setCursor(toolCursor(c));
}

void TMapFrm::hidePointEditor() {
  if (pointEdit_) pointEdit_->hide();
}

// ---------------------------------------------------------------- tool bar

void TMapFrm::ClearDistanceList() {
  // Noted before the list is emptied. Many handlers call this as a precaution, and without a
  // measurement it then costs no repaint.
  const bool had = Model.Ruler.Present();
  Model.Ruler.Clear();
  if (had) {
    setToolCursor();
    PaintBox1->update();
  }
}

// Runs for a click that releases the button as well as for one that presses it, so the boat is
// shown either way.
void TMapFrm::btnBoatClick() {
  Model.Boat.Shown = true;
  hidePointEditor();
  ClearDistanceList();
  setToolCursor();
  PaintBox1->update();
  if (host_) host_->FocusViewer();
}

void TMapFrm::btnEditPointsClick() {
  // Points must be visible to be picked, so this tool switches them on. Setting the buttons from
  // code starts no handler, hence the direct call to UpdateDisplayButtons.
  if (!btnShowPoints->isChecked()) {
    btnShowPoints->setChecked(true);
    btnShowPoints2->setChecked(true);
    UpdateDisplayButtons();
  }
  ClearDistanceList();
  setToolCursor();
}

void TMapFrm::btnRulerClick() {
  hidePointEditor();
  ClearDistanceList();
  setToolCursor();
  if (host_) host_->FocusViewer();
}

void TMapFrm::btnZoomClick() {
  hidePointEditor();
  ClearDistanceList();
  setToolCursor();
  if (host_) host_->FocusViewer();
}

void TMapFrm::btnUnzoomClick() {
  const QImage* b = host_ ? host_->DepthBitmap() : nullptr;
  Model.Unzoom(b ? b->width() : 0);
  // The ruler's band runs between pixels of the old view. Kept through a change of view, it would
  // start at the wrong place.
  ClearDistanceList();
  InvalidateMap();
  if (host_) host_->FocusViewer();
}

void TMapFrm::btnForwardClick() {
  Model.Forward();
  ClearDistanceList();
  InvalidateMap();
}

void TMapFrm::btnAddClick() {
  // The boat tool is released so that the clicks that fill in the position do not also move the
  // boat.
  btnBoat->setChecked(false);
  setToolCursor();
  // The dialog deletes itself on close, which empties this pointer, so the next click makes a new
  // one. While it is open the same dialog is brought to the front with its texts intact.
  if (!makePoint_) {
    makePoint_ = new TdlgMakePoint(this);
    makePoint_->SetHeightSource(HeightSource);
    makePoint_->OnRefresh = [this] { btnReDrawClick(); };
  }
  makePoint_->show();
  makePoint_->raise();
}

void TMapFrm::btnReDrawClick() {
  // Set before Reload, so that a load finishing inside that call already finds it.
  Model.KeepViewOnReload = true;
  if (HeightSource) {
    const uint64_t loads = HeightSource->LoadCount();
    HeightSource->Reload();
    // No new grid, no height change to take the flag: left set, it would keep the frame through
    // the next load, wherever that one is.
    if (HeightSource->LoadCount() == loads) Model.KeepViewOnReload = false;
  }
  ClearDistanceList();
  if (btnShowRH->isChecked() && host_) host_->BuildTerrainTexture(7);
  UpdatePalette(0);
  InvalidateMap();
}

void TMapFrm::btnShowDepthClick() {
  // The bars take no clicks until the buttons, the model and the images agree again.
  ToolBar1->setEnabled(false);
  ToolBar2->setEnabled(false);
  Model.PaletteMode = 10;
  // Reset before UpdateDisplayButtons, which hands the current kind to ApplyDisplayButtons and
  // stores the kind it returns.
  Model.PaletteKind = 0;
  UpdateDisplayButtons();
  ToolBar1->setEnabled(true);
  ToolBar2->setEnabled(true);
}

void TMapFrm::btnShowRHClick() {
  Model.PaletteMode = 20;
  if (BenthoraRecord.EnableRH) {
    ToolBar1->setEnabled(false);
    ToolBar2->setEnabled(false);
    // The bitmap is made before the display is updated, because the redraw that follows takes it
    // from the host as its background.
    if (host_) host_->BuildTerrainTexture(7);
    UpdateDisplayButtons();
    ToolBar1->setEnabled(true);
    ToolBar2->setEnabled(true);
  } else {
    // With R/H disabled the click is taken back on both bars and no bitmap is built.
    btnShowRH->setChecked(false);
    btnShowRH2->setChecked(false);
  }
}

// The one place where the button states become display state. The first bar decides, the second is
// set to match, and setChecked starts no handler, so the two cannot call each other in a circle.
// UpdatePalette comes last because it reads the PaletteKind stored just before.
void TMapFrm::UpdateDisplayButtons() {
  btnShowDepth2->setChecked(btnShowDepth->isChecked());
  btnShowRH2->setChecked(btnShowRH->isChecked());
  btnShowPoints2->setChecked(btnShowPoints->isChecked());
  btnShowMarks2->setChecked(btnShowMarks->isChecked());
  const TDisplayState s = ApplyDisplayButtons(
      {btnShowDepth->isChecked(), btnShowRH->isChecked(), btnShowPoints->isChecked(), btnShowMarks->isChecked()},
      Model.PaletteKind);
  Model.ShowDepthPoints = s.ShowDepthPoints;
  Model.ShowRHPoints = s.ShowRHPoints;
  Model.ShowMarks = s.ShowMarks;
  Model.PaletteKind = s.PaletteKind;
  setImage(btnShowPoints, s.PointsImage);
  setImage(btnShowPoints2, s.PointsImage);
  setImage(btnShowDepth, s.DepthImage);
  setImage(btnShowDepth2, s.DepthImage);
  setImage(btnShowMarks, s.MarksImage);
  setImage(btnShowMarks2, s.MarksImage);
  setImage(btnShowRH, s.RHImage);
  setImage(btnShowRH2, s.RHImage);
  ClearDistanceList();
  InvalidateMap();
  UpdatePalette(0);
}

void TMapFrm::btnHideClick() {
  if (host_) host_->ClickSplit();
}

void TMapFrm::ResetSecondPalette(bool night) {
  setImage(btnSecondPal, night ? 25 : 26);
  pnlOtherPalettes->hide();
}

void TMapFrm::btnSecondPalClick() {
  // The button's image index doubles as the open or closed state of the strip, so an index set
  // elsewhere changes what the next click does.
  const TSecondPalette p = ToggleSecondPalette(ImageIndex(btnSecondPal), btnShowDepth2->isChecked());
  setImage(btnSecondPal, p.Image);
  pnlOtherPalettes->setVisible(p.StripShown);
  Model.PaletteMode = p.PaletteMode;
  if (host_) host_->SetLeftPanelHeight(p.LeftPanelHeight);
  if (p.StripShown) UpdatePalette(0);
}

// A click on the palette strip refreshes the chart: its colour bitmaps are made again from the
// grid in the colours now chosen (seafloor or depth, as the chart shows).
void TMapFrm::Image1Click() {
  // Override cursors stack up in Qt, so this one needs exactly one restore at the end.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  RebuildMap();
  UpdatePalette(0);
  QApplication::restoreOverrideCursor();
}

void TMapFrm::btnSIMClick() {
  const std::string closed = Recorder->Toggle();
  // The timer follows what the recorder reports, not the click, so a recording that did not start
  // leaves it stopped.
  if (Recorder->Running()) Timer1->start();
  else Timer1->stop();
  if (!closed.empty()) boxes::Inform(this, "Map View", QString::fromStdString(closed));
}

// ---------------------------------------------------------------- mouse

void TMapFrm::updatePositionTexts(double lat, double lon) {
  const TPositionTexts t = PositionTexts(lat, lon);
  // Kept for the recorder, whose timer sends the last position shown at each tick.
  simLat_ = t.SimLat;
  simLong_ = t.SimLong;
  pnl1->setText(QString::fromStdString(t.Panel));
}

void TMapFrm::MouseDown(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers, bool dbl) {
  SelRect = {};
  if (!btnRuler->isChecked() && Model.Ruler.Present()) ClearDistanceList();
  // A right click ends a measurement. It returns before the anchor moves, so no further point is
  // added.
  if (btnRuler->isChecked() && (dbl || (buttons & Qt::RightButton))) {
    DblClick();
    return;
  }
  if (btnZoom->isChecked() || btnEditPoints->isChecked()) {
    Dragging = true;
    setToolCursor();
  } else if (btnRuler->isChecked()) {
    double lat, lon, mx, my;
    Model.PixelToLatLong(x, y, lat, lon);
    Model.PixelToMetres(x, y, mx, my);
    Model.Ruler.Click(lat, lon, float(mx), float(my));
    // The band starts with no length and grows with the next move.
    Rubber = {x, y};
    const QString t = QString::fromStdString(RulerTotalText(Model.Ruler.TotalDistance));
    pnl2->setText(t);
    pnl3->setText(t);
  } else if (btnBoat->isChecked()) {
    Model.Boat.PosX = x;
    Model.Boat.PosY = y;
    Model.Boat.Shown = true;
  }
  // The anchor serves several tools: the fixed corner of a drag, the last ruler point, and the
  // place from which the boat's turn is measured.
  Anchor = {x, y};
  PaintBox1->update();
}

void TMapFrm::MouseMove(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  // A move without button or modifier is a hover and gives a readout. A move with a modifier alone
  // goes to the branches below, so it can turn the boat.
  const bool plain = buttons == Qt::NoButton && (mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0;
  double lat, lon;
  Model.PixelToLatLong(x, y, lat, lon);
  if (plain) {
    hover_ = QPoint(x, y);
    if (btnRuler->isChecked() && Model.Ruler.Present()) {
      Rubber = {x, y};
      updatePositionTexts(lat, lon);
      pnl2->setText(QString::fromStdString(RulerLegText(Model.Ruler.TotalDistance, false, Model.Ruler.LastLat,
                                                        Model.Ruler.LastLong, lat, lon)));
    } else {
      updatePositionTexts(lat, lon);
      imgCursor->hide();
      BenthoraRecord.MapCursorLat = lat;
      BenthoraRecord.MapCursorLon = lon;
      // While the grid loads the readout is skipped and the last text stays. Otherwise the lock is
      // held until the cell has been read and shown, so cell and grid belong together.
      if (HeightSource && HeightSource->State() != TBQXBitmapHDS::kStateLoading) {
        TBQXBitmapHDS::TReadLock lock(*HeightSource);
        const TIntPoint c = Model.PixelToCell(x, y);
        // The chart's cell rows run opposite to the grid's. With a grid of 512, chart row 0 reads
        // grid row 511.
        const int gx = c.x, gy = Model.GridSize - 1 - c.y;
        if (btnShowRH->isChecked()) {
          if (HeightSource->RoughGridData())
            pnl2->setText(QString::fromStdString(RHReadout(HeightSource->RoughAt(gx, gy), HeightSource->HardAt(gx, gy))));
        } else if (HeightSource->DepthCount() == 0 && HeightSource->ReliefCount() == 0) {
          // Nothing was ever sounded here: the grid's level bed is no depth to read.
          simDepth_.clear();
          pnl2->clear();
        } else {
          const TDepthReadout r = DepthReadout(HeightSource->HeightAt(gx, gy), BenthoraRecord.DepthScale,
                                               LakeRecord.Active, LakeRecord.LakeAltitude, BenthoraRecord.Inshore,
                                               UnitConversion::DepthUnit());
          simDepth_ = r.SimDepth;
          pnl2->setText(QString::fromStdString(r.Panel));
        }
      }
    }
  } else if (btnBoat->isChecked()) {
    Model.Boat.Turn(Anchor.x, Anchor.y, x, y);
    // The anchor follows the pointer, so each move turns the boat by the step since the last event
    // and not again by the whole drag.
    Anchor = {x, y};
  } else {
    updatePositionTexts(lat, lon);
    // Dragging is raised only by a press with the zoom or edit tool, so a move with just a
    // modifier held selects nothing.
    if (Dragging) SelRect = btnZoom->isChecked() ? Model.ZoomDragRect(Anchor, x, y) : TChartModel::DragRect(Anchor, x, y);
  }
  pnl3->setText(pnl2->text());
  PaintBox1->update();
}

void TMapFrm::MouseLeave() { hover_.reset(); }

// Replays the last hover, so that the texts follow a changed unit or grid without the mouse
// moving. Once the pointer has left the chart there is no place to read, and the labels are
// emptied.
void TMapFrm::RefreshCursorTexts() {
  if (hover_) {
    MouseMove(hover_->x(), hover_->y(), Qt::NoButton, Qt::NoModifier);
    return;
  }
  for (QLabel* l : {pnl1, pnl2, pnl3}) l->clear();
}

void TMapFrm::MouseUp(int x, int y) {
  double lat, lon;
  // While the entry dialog is open a release gives it the position, whichever tool is down, and
  // the tool's own action is skipped.
  if (makePoint_) {
    Model.PixelToLatLong(x, y, lat, lon);
    makePoint_->SetPosition(float(lat), float(lon));
    makePoint_->raise();
    makePoint_->FocusDepth();
    return;
  }
  if (btnBoat->isChecked()) {
    Model.BoatLatLong(lat, lon);
    // The boat's new place and angle are reported once, on release; the moves in between change
    // only the picture.
    if (OnMapUpdate) OnMapUpdate(this, Model.Boat.HullAngle, lat, lon);
  } else if (btnEditPoints->isChecked()) {
    Dragging = false;
    // The pick needs the rectangle, so it is cleared only afterwards.
    editPick(SelRect, x, y);
    SelRect = {};
  } else if (btnZoom->isChecked() && Dragging) {
    Dragging = false;
    Model.Zoom(SelRect, Anchor);
    SelRect = {};
    InvalidateMap();
  }
  PaintBox1->update();
}

void TMapFrm::editPick(const TIntRect& r, int x, int y) {
  if (!HeightSource) return;
  if (!pointEdit_) {
    pointEdit_ = new TdlgPointEdit(HeightSource, nullptr);
    pointEdit_->OnChanged = [this] { InvalidateMap(); };
  }
  pointEdit_->show();
  // A rectangle under 3 pixels in either direction counts as a click: a drag of 40 x 2 picks a
  // single point at the place of release.
  const bool single = r.Width() < 3 || r.Height() < 3;
  const bool depth = btnShowDepth->isChecked();
  // With neither layer chosen the editor is shown but keeps its earlier selection, because the
  // return comes before BeginSelection.
  if (!depth && !btnShowRH->isChecked()) return;
  pointEdit_->BeginSelection();
  double mx, my, xa, ya, xb, yb;
  Model.PixelToMetres(x, y, mx, my);
  Model.PixelToMetres(r.Left, r.Top, xa, ya);
  Model.PixelToMetres(r.Right, r.Bottom, xb, yb);
  bool found = false;
  if (depth) {
    // The indexes a pick returns hold only for the list as it is during this visit, so the points
    // are handed over inside the callback.
    HeightSource->VisitDepthPoints([&](const std::vector<TDepthPoint>& p, int n) {
      if (single) {
        const int i = TChartModel::SinglePick(p, n, mx, my);
        if (i >= 0) pointEdit_->Core().AddPoint(p[i]), found = true;
      } else {
        for (int i : TChartModel::RectPick(p, n, xa, ya, xb, yb)) pointEdit_->Core().AddPoint(p[i]);
      }
    });
  } else {
    HeightSource->VisitRHPoints([&](const std::vector<TRHPoint>& p, int n) {
      if (single) {
        const int i = TChartModel::SinglePick(p, n, mx, my);
        if (i >= 0) pointEdit_->Core().AddPoint(p[i]), found = true;
      } else {
        for (int i : TChartModel::RectPick(p, static_cast<int>(p.size()), xa, ya, xb, yb)) pointEdit_->Core().AddPoint(p[i]);
      }
    });
  }
  // A click that hits nothing leaves the editor's mode alone, while a rectangle sets it even when
  // it caught no point.
  if (!single || found) pointEdit_->SetMode(depth ? 1 : 2);
}

// Qt sends a normal press before the double click, so with the ruler down that press has already
// added a point; clearing the list removes it with the rest. With any other tool a double click
// just redraws the chart.
void TMapFrm::DblClick() {
  if (btnRuler->isChecked() && Model.Ruler.Present()) ClearDistanceList();
  InvalidateMap();
}

bool TMapFrm::eventFilter(QObject* o, QEvent* e) {
  // The event is passed on to the base class afterwards, so the label still gets it.
  if (o == Image1 && e->type() == QEvent::MouseButtonRelease) Image1Click();
  return QWidget::eventFilter(o, e);
}
