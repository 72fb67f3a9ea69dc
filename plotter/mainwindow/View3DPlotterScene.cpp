// The scene objects of the chart-plotter exchange: the outside plotter's plot sprites and the
// ghost of its cursor, the line nodes and plot filter of the marks model, and the jump of the
// view to the outside plotter's chart.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QMenu>
#include <QPainter>
#include <QThread>

#include "Common/geo/UnitConversion.h"
#include "Common/settings/uORV_Classes.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Shapes.h"
#include "platform/scene/Viewer.h"
#include "plotter/dialogs/LightCamera.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/View3DLinks.h"
#include "plotter/mainwindow/View3DLive.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "plotter/vessel/MarksLines.h"
#include "plotter/vessel/dTBMarks.h"

using uORV_Classes::BenthoraRecord;

namespace {
// A plot's picture: 24 x 24, white (made transparent by the sprite), the symbol in the plot's
// colour. The C-Plot family's own pictures belong to its installation; its symbols are drawn as
// their number's glyph in the same way, so every plot shows where it stands.
QImage plotPicture(int symbol, std::int32_t colour) {
  QImage img(24, 24, QImage::Format_RGB888);
  img.fill(Qt::white);
  QPainter p(&img);
  const QStringList families = QFontDatabase::families();
  QFont f(families.contains("SppFont") ? "SppFont" : families.contains("PlotMark") ? "PlotMark" : "DejaVu Sans");
  f.setPixelSize(20);
  f.setBold(true);
  p.setFont(f);
  QColor c(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  if (c == Qt::white) c = QColor(250, 250, 250);  // white would vanish with the background
  p.setPen(c);
  const QChar glyph = symbol > 32 && symbol < 127 ? QChar(symbol) : QChar(0x25CF);  // a disc for the rest
  p.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, QString(glyph));  // centred on the plot's position
  return img;
}

// The ghost of the outside plotter's cursor: a cross in a ring.
QImage ghostPicture() {
  QImage img(32, 32, QImage::Format_RGB888);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(BenthoraRecord.PlotterFamily == 2 ? Qt::darkMagenta : Qt::red), 3));
  p.drawEllipse(QRectF(5, 5, 22, 22));
  p.drawLine(16, 1, 16, 31);
  p.drawLine(1, 16, 31, 16);
  return img;
}
}  // namespace

void TView3Dfrm::AddPlotterPlot(const plotx::TPlot& plot) {
  TView3DLinks& K = *links_;
  auto* s = K.PlotContainer->AddNewChild<TGLSprite>();
  s->Key = plot.Slot;
  s->Name = "PlotterPlot" + std::to_string(plot.Slot);
  s->Pickable = false;
  const float size = float(std::max(1, settings_.PlotterMarkSize)) * 8;  // scene units: it zooms with the bed
  s->Width = s->Height = size;
  s->SetPicture(plotPicture(plot.Symbol, plot.Colour));
  TVector3f p;
  const double lift = UnitConversion::DepthUnitToMetres(float(settings_.PlotterMarkHeight));
  {
    TBQXBitmapHDS::TReadLock lock(*hds_);
    if (!plotterScenePoint(plot.Lat, plot.Lon, lift, p)) return;
  }
  s->SetPosition(p);
  // The drop line to the bed, no further: a longer one would cross the view below the plot.
  const float toBed = std::max(0.f, float(DepthToSceneZ(lift)));
  auto* drop = s->AddNewChild<TGLLines>();
  drop->LineColor[0] = 1, drop->LineColor[1] = 0.5f, drop->LineColor[2] = 0, drop->LineColor[3] = 1;
  drop->LinePattern = 0xCCCC;
  drop->LineWidth = 3;
  drop->AntiAliased = true;
  drop->Pickable = false;
  drop->Nodes = {{0, 0, 0}, {0, -toBed, 0}};
}

TGLSceneObject* TView3Dfrm::ghostCursor() {
  TView3DLinks& K = *links_;
  if (!K.GhostCursor) {
    auto* s = GLScene1->Objects().AddNewChild<TGLSprite>();
    s->Name = "GhostCursor";
    s->Pickable = false;
    s->Visible = false;
    s->Width = s->Height = 1;
    s->SetPicture(ghostPicture());
    K.GhostCursor = s;
  }
  return K.GhostCursor;
}

void TView3Dfrm::placeGhostCursor(TGLSceneObject* ghost, double lat, double lon) {
  auto* s = static_cast<TGLSprite*>(ghost);
  const float zoom = 5 * SkyZoomFactor();
  TVector3f p;
  {
    TBQXBitmapHDS::TReadLock lock(*hds_);
    if (!plotterScenePoint(lat, lon, 0, p)) return;
  }
  p.y += zoom * s->Height * 2;
  s->SetPosition(p);
  s->SetScale(zoom, zoom, zoom);
  s->Visible = true;
  TView3DLinks& K = *links_;
  K.GhostLat = lat, K.GhostLon = lon;
  K.GhostFrame = sceneFrame();
}

std::vector<plotx::TNode> TView3Dfrm::lineNodes() const {
  std::vector<plotx::TNode> nodes;
  const TMarksLines* model = MarksLines();
  const int n = model ? std::min(model->LineNodeCount(), marks::kLineNodeCapacity) : 0;
  nodes.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    const marks::TLineNodePoint& p = marks::LineNodeTable[std::size_t(i)];
    nodes.push_back({p.Key, p.Lat, p.Lon});
  }
  return nodes;
}

void TView3Dfrm::cbxPlotsChange() {
  // The mark editor's plot choice sets the marks model's filter and redraws marks and lines.
  TdlgTBMarks* editor = MarkEditor();
  if (editor && editor->OnPlotChosen) editor->OnPlotChosen(cbxPlots->currentIndex());
}

void TView3Dfrm::moveViewTo(double lat, double lon) {
  TView3DLive& L = *live_;
  auto pause = [this](int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      if (hooks_.ProcessMessages) hooks_.ProcessMessages();
      QThread::msleep(5);
    }
  };
  UnhighlightPicked();
  CancelBearing();
  CancelPointToPoint();
  startLat_ = lat, startLon_ = lon;
  hds_->SetCellSize(CellSizeAtLatitude(lat));
  BenthoraRecord.CellSizeInUse = hds_->CellSize();
  hds_->SetForceRefetch(true);
  hds_->SetOrigin(lon, lat);
  L.Feed.ResetLastPoint();
  pause(100);
  double gx = 0, gy = 0;
  hds_->LatLongToGrid(lon, lat, gx, gy);
  placeAtGrid(BoatCube, float(gx), float(gy), BoatCube->Position().y);
  SkyCube->SetPosition(BoatCube->Position());
  if (L.CamerasStored) RecallCamera(SkyCamera, 2);
  pause(100);
  L.PlaceBoatPending = true;
  jumped_ = true;  // the new ground takes its own colour range
  waitTerrainReady();
  hds_->StartLoading(float(gx), float(gy));
  pause(100);
  waitTerrainReady();
  L.ViewJumped = true;
  UpdateNet();
  L.ShownLat = lat, L.ShownLon = lon;
  if (!isMinimized()) FocusViewer();
}
