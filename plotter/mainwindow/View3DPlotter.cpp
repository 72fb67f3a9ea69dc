// The main window's side of the exchange with an outside chart plotter: its plots and lines in
// the scene, our flagged marks and lines written for it, the cursor both ways, "Goto Plotter"
// and the plot filter. The decisions are plotx's (plotter/links); this file builds the scene.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QToolButton>
#include <cmath>

#include "Common/geo/UnitConversion.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/livedata/ShipDataX.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Viewer.h"
#include "platform/winmsg/WinMsg.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/chart/MapView.h"
#include "plotter/mainwindow/View3DLinks.h"
#include "plotter/mainwindow/View3DLive.h"
#include "plotter/terrain/GLTerrainRenderer.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;

namespace {
constexpr std::uint32_t kCursorToPlotter = 12345;
constexpr std::uint32_t kCursorFromPlotter = 12346;

// The outside plotter's main window by its family's class.
winmsg::WindowHandle plotterWindow() {
  const char* cls = BenthoraRecord.PlotterFamily == 2 ? "TMQ C-Plot Main Window" : "Seaplot Pro";
  try {
    return winmsg::FindWindow(cls, "");
  } catch (const std::exception&) {
    return {};
  }
}

// A colour as the blocks keep it (0x00BBGGRR) for GL.
void glColour(std::int32_t c, float* out) {
  out[0] = float(c & 0xFF) / 255.f;
  out[1] = float((c >> 8) & 0xFF) / 255.f;
  out[2] = float((c >> 16) & 0xFF) / 255.f;
  out[3] = 1;
}

std::vector<int> shownSlots(TGLSceneObject* container) {
  std::vector<int> keys;
  for (int i = 0; container && i < container->Count(); ++i) keys.push_back(int(container->Child(i)->Key));
  return keys;
}

void removeSlot(TGLSceneObject* container, int slot) {
  for (int i = container->Count() - 1; i >= 0; --i)
    if (container->Child(i)->Key == slot) container->RemoveChild(container->Child(i));
}
// The "Goto Plotter" button's images, our own drawings: a plotter's screen with a course line
// (11, a chart plotter of another kind) or with a "C" (18, C-Plot).
QIcon plotterButtonIcon(int image) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 40), 1));
  p.setBrush(QColor(30, 90, 160));
  p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 2, 2);
  p.setPen(QPen(Qt::white, 1.5));
  if (image == 18) {
    p.drawArc(QRectF(5, 5, 6, 6), 45 * 16, 270 * 16);
  } else {
    p.drawLine(QPointF(4, 11), QPointF(8, 7));
    p.drawLine(QPointF(8, 7), QPointF(12, 8));
  }
  return QIcon(pm);
}

}  // namespace

void TView3Dfrm::buildPlotterLinks() {
  TView3DLinks& K = *links_;
  K.PlotContainer = GLScene1->Objects().AddNewChild<TGLDummyCube>();
  K.PlotContainer->Name = "dcPlotterPlots";
  K.LineContainer = GLScene1->Objects().AddNewChild<TGLDummyCube>();
  K.LineContainer->Name = "dcPlotterLines";
  connect(btnPlotter, &QToolButton::clicked, this, [this] { btnPlotterClick(); });
  connect(cbxPlots, qOverload<int>(&QComboBox::activated), this, [this] { cbxPlotsChange(); });
  cbxPlots->setToolTip("Show plot markers");
  // Commands that move or rescale the view rebuild the outside plotter's plots after their own work.
  for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{chkFollow, btnAcceptPos, btnApply})
    connect(b, &QAbstractButton::clicked, this, [this] { SyncPlotterPlots(true); });
  for (QAction* a : {Metres1, Fathoms1, Feet1}) connect(a, &QAction::triggered, this, [this] { SyncPlotterPlots(true); });
}

// A block that is there but cannot be used: said once, and no more exchange in this run.
bool TView3Dfrm::plotterBlockFailed(const char* blockName) {
  if (!plotx::BlockPresent(blockName)) return false;  // no outside plotter: nothing to say
  links_->PlotterExchangeOK = false;
  QApplication::beep();
  hooks_.ShowMessage("Warning! Error accessing new shared memory to Plotter. Please notify Support.");
  return true;
}

bool TView3Dfrm::plotterExchangeOn(int minVersion) const {
  return links_ && links_->PlotterExchangeOK && settings_.SharePlotter && shipData_ &&
         BenthoraRecord.SharedMemoryVersion >= minVersion;
}

void TView3Dfrm::waitTerrainReady() {
  QElapsedTimer t;
  t.start();
  while (hds_->State() != TBQXBitmapHDS::kStateReady && t.elapsed() < 30000) {
    if (hooks_.ProcessMessages) hooks_.ProcessMessages();
    QThread::msleep(5);
  }
}

// The scene position of a place, lifted above the bed by the given metres.
bool TView3Dfrm::plotterScenePoint(double lat, double lon, double metresAbove, TVector3f& p) {
  double gx = 0, gy = 0;
  hds_->LatLongToGrid(lon, lat, gx, gy);
  if (!std::isfinite(gx) || !std::isfinite(gy)) return false;
  const TVector3f s = TerrainRenderer1->Scale();
  p = {float(-gx) * s.x, terrainSceneHeight(gx, gy) + float(DepthToSceneZ(metresAbove)), float(gy) * s.y};
  return true;
}

TSceneFrame TView3Dfrm::sceneFrame() const {
  const TVector3f s = TerrainRenderer1->Scale();
  return {hds_->OriginX(), hds_->OriginY(), hds_->CellSize(), s.x, s.y, hds_->CentreLat(), hds_->CentreLong()};
}

bool TView3Dfrm::inLoadedArea(double lat, double lon) const {
  return uLLFunctions::Distance(hds_->CentreLat(), hds_->CentreLong(), lat, lon) <=
         double(hds_->CellSize()) * ConfigRecord.GridSize;
}

// After a go-to, a far jump or a new scale the outside plotter's objects are placed anew: its
// plots and lines rebuilt, its ghost cursor moved to its place in the new frame, or hidden once
// the area loaded there leaves that place out. The first frame with a terrain builds the plots and lines
// the outside plotter holds already, whether or not it flagged them as changed.
void TView3Dfrm::keepPlotterObjectsInFrame() {
  if (!hds_ || hds_->State() != TBQXBitmapHDS::kStateReady) return;
  TView3DLinks& K = *links_;
  const TSceneFrame now = sceneFrame();
  if (K.GhostCursor && K.GhostCursor->Visible && !(K.GhostFrame == now)) {
    if (inLoadedArea(K.GhostLat, K.GhostLon)) {
      placeGhostCursor(K.GhostCursor, K.GhostLat, K.GhostLon);
    } else {
      K.GhostCursor->Visible = false;
    }
  }
  if (!K.PlotFrame.SamePlacement(now) && BenthoraRecord.SharedMemoryVersion >= 2) SyncPlotterPlots(true);
}

void TView3Dfrm::SyncPlotterPlots(bool forced) {
  if (!plotterExchangeOn(2) || !hds_) return;
  TView3DLinks& K = *links_;
  if (forced) K.PlotFrame = sceneFrame();
  const bool jumped = live_ && live_->ViewJumped;
  plotx::TSyncPlan plots, lines;
  if (!K.Sync.PlanPlots(*shipData_, forced, jumped, shownSlots(K.PlotContainer), plots)) {
    if (plotterBlockFailed(livedata::kPlotterMarksName)) return;
  } else {
    for (int slot : plots.Remove) removeSlot(K.PlotContainer, slot);
    if (!plots.Plots.empty()) waitTerrainReady();
    for (const plotx::TPlot& p : plots.Plots) AddPlotterPlot(p);
  }
  if (!K.Sync.PlanLines(*shipData_, forced, jumped, shownSlots(K.LineContainer), lines)) {
    plotterBlockFailed(livedata::kPlotterLinesName);
  } else {
    for (int slot : lines.Remove) removeSlot(K.LineContainer, slot);
    if (!lines.Lines.empty()) waitTerrainReady();
    for (const plotx::TLine& l : lines.Lines) AddPlotterLine(l);
  }
}

void TView3Dfrm::AddPlotterLine(const plotx::TLine& line) {
  TView3DLinks& K = *links_;
  const double lift = UnitConversion::DepthUnitToMetres(float(settings_.PlotterLineHeight));
  TBQXBitmapHDS::TReadLock lock(*hds_);
  const auto runs = plotx::LinePath(
      line.Points, [this](double lat, double lon, double& x, double& y) { hds_->LatLongToGrid(lon, lat, x, y); },
      ConfigRecord.GridSize / 2);
  const TVector3f s = TerrainRenderer1->Scale();
  const float above = float(DepthToSceneZ(lift));
  // One polyline for each stretch inside the loaded area, all under the slot's key; an empty
  // one when none lies inside, so that the slot counts as shown and a new frame rebuilds it.
  for (std::size_t r = 0; r < std::max<std::size_t>(runs.size(), 1); ++r) {
    auto* l = K.LineContainer->AddNewChild<TGLLines>();
    l->Key = line.Slot;
    l->Name = "PlotterLine" + std::to_string(line.Slot);
    l->LineWidth = 6;
    l->LinePattern = plotx::LineStipple(line.Style);
    l->Pickable = false;
    l->AntiAliased = true;
    glColour(line.Colour, l->LineColor);
    if (r >= runs.size()) break;
    l->Nodes.reserve(runs[r].size());
    for (const auto& [x, y] : runs[r])
      l->Nodes.push_back({float(-x) * s.x, terrainSceneHeight(x, y) + above, float(y) * s.y});
  }
}

void TView3Dfrm::SendMarksToPlotter(bool clearOnly) {
  if (!plotterExchangeOn(1)) return;
  const plotx::TSendResult r = plotx::SendMarks(*shipData_, uORV_Classes::MarkTable, clearOnly);
  if (!r.Opened) plotterBlockFailed(livedata::kPlotterMarksName);
  if (r.Excess > 0 && !links_->MarksExcessReported) {
    links_->MarksExcessReported = true;
    hooks_.ShowMessage("Only 32 marks can be shown on the plotter; " + std::to_string(r.Excess) +
                       " more are flagged and are not sent.");
  }
}

void TView3Dfrm::SendLinesToPlotter(bool clearOnly) {
  if (!plotterExchangeOn(1)) return;
  const plotx::TSendResult r = plotx::SendLines(*shipData_, uORV_Classes::MarkTable, lineNodes(), clearOnly);
  if (!r.Opened) plotterBlockFailed(livedata::kPlotterLinesName);
  if ((r.Excess > 0 || r.PointsCut > 0) && !links_->LinesExcessReported) {
    links_->LinesExcessReported = true;
    hooks_.ShowMessage("The plotter takes at most 32 lines of 100 points; lines or points beyond are not sent.");
  }
}

// ---- the cursor

void TView3Dfrm::SendCursorToPlotter(Qt::MouseButtons buttons, int x, int y) {
  if (!links_ || (buttons & (Qt::LeftButton | Qt::MiddleButton)) || !(settings_.GhostCursor || settings_.GhostMapView))
    return;
  if (!hds_ || hds_->State() != TBQXBitmapHDS::kStateReady) return;
  TVector3f hit;
  if (!ScreenToTerrain(x, y, hit)) return;
  const TVector3f s = TerrainRenderer1->Scale();
  double lat = 0, lon = 0;
  hds_->GridToLatLong(-hit.x / s.x, hit.z / s.y, lat, lon);
  if (lon > 180) lon -= 360;
  if (MapViewCursor) MapViewCursor->Visible = false;  // the 3D view has the cursor now
  if (settings_.GhostMapView && mapFrm_) mapFrm_->SetCursorPosition(lat, lon);
  if (!settings_.GhostCursor) return;
  if (const auto w = plotterWindow()) {
    // Posted, never sent: a hung plotter must not hang the 3D view.
    winmsg::PostMessage(w, kCursorToPlotter, plotx::ToMillionths(lat), plotx::ToMillionths(lon));
    links_->CursorOnPlotter = true;
  }
}

void TView3Dfrm::CheckPlotterCursor() {
  if (!links_ || !links_->CursorOnPlotter || !GLSceneViewer1) return;
  TView3DLinks& K = *links_;
  const QRect view(GLSceneViewer1->mapToGlobal(QPoint(0, 0)), GLSceneViewer1->size());
  if (view.contains(QCursor::pos())) {
    K.MouseOutsideView = false;
    return;
  }
  K.MouseOutsideView = true;
  if (!settings_.GhostCursor) return;
  if (const auto w = plotterWindow()) winmsg::PostMessage(w, kCursorToPlotter, 0, 0);
  K.CursorOnPlotter = false;
}

void TView3Dfrm::CursorMessageReceiver(std::int32_t wParam, std::int32_t lParam) {
  if (!links_ || !settings_.GhostCursor || !hds_) return;
  TView3DLinks& K = *links_;
  const std::uint32_t now = TickCount ? TickCount() : std::uint32_t(QDateTime::currentMSecsSinceEpoch());
  if (!K.CursorThrottle.Due(now)) return;
  try {
    TGLSceneObject* ghost = ghostCursor();
    if ((wParam == 0 && lParam == 0) || !K.MouseOutsideView) {
      if (ghost) ghost->Visible = false;
    } else {
      const double lat = wParam / 1000000.0, lon = lParam / 1000000.0;
      if (std::abs(lat) > 90 || std::abs(lon) > 180) return;
      if (!inLoadedArea(lat, lon)) return;
      if (ghost && hds_->State() == TBQXBitmapHDS::kStateReady) placeGhostCursor(ghost, lat, lon);
    }
  } catch (const std::exception& e) {
    hooks_.ShowMessage(std::string("Error in CursorMessageReceiver. ") + e.what());
  }
  K.CursorThrottle.Taken(now);
}

// ---- Goto Plotter

void TView3Dfrm::SetPlotterButtonImage(int image) {
  btnPlotter->setProperty("imageIndex", image);
  btnPlotter->setIcon(plotterButtonIcon(image));
  btnPlotter->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void TView3Dfrm::btnPlotterClick() {
  if (!shipData_ || !hds_) return;
  double lat = 0, lon = 0;
  bool valid = false;
  try {
    valid = plotx::ReadChartCentre(*shipData_, lat, lon);
  } catch (const std::exception&) {
  }
  if (!valid) {
    char b[96];
    std::snprintf(b, sizeof b, "Invalid coordinates from Plotter. Lat:%g  Long:%g", lat, lon);
    hooks_.ShowMessage(b);
    return;
  }
  if (lon > 180) lon -= 360;
  if (chkFollow->isChecked()) {
    const QSignalBlocker block(chkFollow);
    chkFollow->setChecked(false);
  }
  moveViewTo(lat, lon);
  if (BenthoraRecord.SharedMemoryVersion >= 2) SyncPlotterPlots(true);
  if (live_) live_->MapUpdatePending = true;
}

// ---- the plot filter

void TView3Dfrm::FillPlots() {
  const int previous = cbxPlots->currentIndex();
  const QSignalBlocker block(cbxPlots);
  cbxPlots->clear();
  // Each entry carries its filter value (-2 all, -1 none, else the group's key) for the track
  // recording.
  cbxPlots->addItem("All Plots", -2);
  cbxPlots->addItem("No Plots", -1);
  for (const std::string& g : uORV_Classes::GroupList) {
    const auto eq = g.find('=');
    cbxPlots->addItem(QString::fromStdString(eq == std::string::npos ? g : g.substr(eq + 1)));
    cbxPlots->setItemData(cbxPlots->count() - 1, PlotFilterOf(cbxPlots->count() - 1));
  }
  cbxPlots->setCurrentIndex(previous >= 0 && previous < cbxPlots->count() ? previous : 0);
}

int TView3Dfrm::PlotFilterOf(int index) const {
  if (index <= 0) return -2;
  if (index == 1) return -1;
  const std::size_t g = std::size_t(index - 2);
  if (g >= uORV_Classes::GroupList.size()) return -2;
  const std::string& pair = uORV_Classes::GroupList[g];
  try {
    return std::stoi(pair.substr(0, pair.find('=')));
  } catch (const std::exception&) {
    return -2;
  }
}
