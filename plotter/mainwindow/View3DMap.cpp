// The 2D chart in the main window: docked in the left panel or floating, its hand-over of a
// placed vessel, the frame's chart step, and the cursor information window.
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "Common/heightsource/BQXHeightData.h"
#include "Common/settings/uORV_Classes.h"
#include "platform/scene/Hud.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Shapes.h"
#include "platform/scene/Viewer.h"
#include "plotter/dialogs/LightCamera.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "plotter/chart/MapView.h"
#include "plotter/vessel/MarksLines.h"
#include "plotter/chart/MouseInfo.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/frame/FrameMath.h"
#include "plotter/mainwindow/View3DLive.h"

using uORV_Classes::BenthoraRecord;

namespace {

// The window's services as the chart sees them.
class ChartHost : public IChartHost {
public:
  explicit ChartHost(TView3Dfrm* w) : w_(w) {}
  void BuildTerrainTexture(int kind) override { w_->BuildTerrainTexture(kind); }
  const QImage* DepthBitmap() const override { return &w_->TerrainBitmap(); }
  const QImage* SeafloorBitmap() const override { return &w_->SeafloorBitmap(); }
  void FocusViewer() override { w_->FocusViewer(); }
  void ClickSplit() override { w_->btnSplitClick(); }
  void SetLeftPanelHeight(int h) override {
    PanelHeight = h;
    w_->PlaceLeftPanel();
  }
  int PlotFilter() const override {
    const TMarksLines* m = w_->MarksLines();
    return m ? m->PlotFilter() : -2;
  }

  int PanelHeight = 440;  // 740 while the chart shows its second palette

private:
  TView3Dfrm* w_;
};

// The chart's cursor as the 3D view shows it: a yellow ring with a cross, like the chart's own.
QImage mapViewCursorPicture() {
  QImage img(32, 32, QImage::Format_RGB888);
  img.fill(Qt::white);  // the sprite makes the top-left colour transparent
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 220, 0), 4));
  p.drawEllipse(QRectF(6, 6, 20, 20));
  p.drawLine(16, 1, 16, 31);
  p.drawLine(1, 16, 31, 16);
  return img;
}

}  // namespace

void TView3Dfrm::ReleaseOnDemandWindows() {
  mapFrm_.reset();
  mouseInfo_.reset();
}

TfrmMouseInfo* TView3Dfrm::MouseInfo() {
  if (!mouseInfo_) mouseInfo_ = std::make_unique<TfrmMouseInfo>(this);
  return mouseInfo_.get();
}

void TView3Dfrm::PlaceLeftPanel() {
  if (!pnlLeft || !GLSceneViewer1) return;
  // Over the 3D view's top-left corner: beside the palette tool bar when that shows (the view
  // starts there), else at the window's left edge. Never taller than the room below.
  const int wanted = chartHost_ ? static_cast<ChartHost*>(chartHost_.get())->PanelHeight : 440;
  QWidget* under = pnlLeft->parentWidget();
  if (!under) return;
  const QPoint at = GLSceneViewer1->mapTo(under, QPoint(0, 0));
  const int room = under->height() - at.y();
  pnlLeft->setGeometry(at.x(), at.y(), 300, std::max(200, std::min(wanted, room)));
  pnlLeft->raise();
}

void TView3Dfrm::ShowMapView(bool docked) {
  if (!hds_) return;
  if (!mapFrm_) {
    chartHost_ = std::make_unique<ChartHost>(this);
    mapFrm_ = std::make_unique<TMapFrm>(chartHost_.get(), nullptr);
    mapFrm_->ShowTool(mapFrm_->btnShowMarks, btnMarks && btnMarks->isVisible());
    mapFrm_->OnMapUpdate = [this](TMapFrm*, int heading, double lat, double lon) { MapUpdate(heading, lat, lon); };
    mapFrm_->SetHeightData(hds_.get());
    mapFrm_->Model.ShowContours = btnContours && btnContours->isChecked();
    hds_->WaitReady();
    mapFrm_->RefreshMap();
  }
  TMapFrm* m = mapFrm_.get();
  // The chart takes the scene's day or night, as the Sun and Moon buttons switch it later; the
  // panels' own scheme may stay dark whatever the time of day.
  const bool night = btnMoon && btnMoon->isChecked();
  m->SetNightColours(night);
  if (docked) {
    // Parent and widget flags in one step: a floating chart first made a plain widget while it
    // has no parent keeps its own native window, hidden at the floating place, and the toolkit
    // then maps every pointer position on the docked chart through that window.
    m->setParent(pnlLeft, Qt::Widget);
    m->SetDocked(true);
    if (!pnlLeft->layout()) {
      auto* l = new QVBoxLayout(pnlLeft);
      l->setContentsMargins(0, 0, 0, 0);
    }
    pnlLeft->layout()->addWidget(m);
    static_cast<ChartHost*>(chartHost_.get())->PanelHeight = 440;
    pnlLeft->setVisible(true);
    m->ResetSecondPalette(night);
    PlaceLeftPanel();
  } else {
    const bool fromPanel = m->parentWidget() != nullptr;
    if (pnlLeft->layout()) pnlLeft->layout()->removeWidget(m);
    m->setParent(nullptr);
    m->SetDocked(false);
    // Its place in the panel is no place on the screen: taken as one, the window would open in
    // the screen's corner with a window manager's title bar above the screen, where no hand can
    // take it. Unplaced, it opens where the window manager puts it (a saved placement wins).
    if (fromPanel) m->setAttribute(Qt::WA_Moved, false);
    pnlLeft->setVisible(false);
  }
  // Docked or floating, the status reads the pointer afresh: no reading of the chart's other place
  // (a position, a depth, a ruler total) stays until the pointer comes onto it.
  for (QLabel* l : {m->pnl1, m->pnl2, m->pnl3}) l->clear();
  m->MouseLeave();  // nor does a reload read it again at the other place's pointer
  m->show();
  const TVector3f sc = TerrainRenderer1->Scale();
  const TVector3f bp = BoatCube->Position();
  double lat = 0, lon = 0;
  hds_->GridToLatLong(-bp.x / sc.x, bp.z / sc.y, lat, lon);
  m->SetBoatPosition(lat, lon);
  m->SetViewAngle(float(live_->CameraHeading));
  m->SetBoatHeading(float(live_->BoatHeading));
  if (hds_->ContoursDone() && hds_->ContourLines()) m->SetContours(hds_->ContourLines());
  m->RefreshMap();
  // The palette tool bar keeps the window's left edge by the layout; the docked chart lies over
  // the view beside it (PlaceLeftPanel). The seafloor colours the chart copies are made fresh.
  if (settings_.EnableRH) RefreshSeafloorTexture();
}

void TView3Dfrm::btnSplitClick() {
  const bool display = !(mapFrm_ && mapFrm_->Docked && mapFrm_->isVisible());
  if (display) {
    if (mapFrm_ && !mapFrm_->Docked && mapFrm_->isVisible()) mapFrm_->hide();
    ShowMapView(true);
    btnSplit->setToolTip("Hide Map View");
    // The picture-in-picture sits in the corner the chart now covers: to the far corner with it.
    if (hudPinP && hudPinP->Visible && !pinpMovedForMap_ && !BenthoraRecord.PinPOnRight) {
      const float half = hudPinP->Width / 2;
      hudPinP->SetPosition(float(GLSceneViewer1->width()) - half, float(GLSceneViewer1->height()) - half, 0);
      pinpMovedForMap_ = true;
    }
  } else {
    mapFrm_->hide();
    mapFrm_->SetPaletteMode(0);
    if (pinpMovedForMap_ && hudPinP) {
      const float half = hudPinP->Width / 2;
      hudPinP->SetPosition(half, half, 0);
    }
    pinpMovedForMap_ = false;
    pnlLeft->setVisible(false);
    btnSplit->setToolTip("Display Map View");
  }
}

void TView3Dfrm::btnMapViewClick() {
  if (mapFrm_ && mapFrm_->Docked && mapFrm_->isVisible()) {
    btnSplitClick();
  } else if (mapFrm_ && mapFrm_->isVisible()) {
    mapFrm_->close();
    return;
  }
  ShowMapView(false);
  btnMapView->setChecked(true);
}

void TView3Dfrm::MapUpdate(int heading, double lat, double lon) {
  if (lat == 0 && lon == 0) {
    if (btnMapView) btnMapView->setChecked(false);
    return;
  }
  if (!hds_) return;
  chkFollow->setChecked(false);
  double gx = 0, gy = 0;
  hds_->LatLongToGrid(lon, lat, gx, gy);
  const TVector3f sc = TerrainRenderer1->Scale();
  const float x = float(-gx) * sc.x, z = float(gy) * sc.y;
  BoatCube->SetPosition({x, SurfaceHeightAt(x, z), z});
  SkyCube->SetPosition(BoatCube->Position());
  live_->BoatHeading = heading;
  live_->Cog = heading;
  {
    float dx = 0, dz = 1;
    frame::CubeHeadingDirection(float(heading), dx, dz);
    const TVector3f d = BoatCube->Direction();
    BoatCube->SetDirection({dx, d.y, dz});
  }
  if (live_->CamerasStored) RecallCamera(SkyCamera, 2);  // the sky camera's own placing
  UpdateNet();
  FocusViewer();
  // A free sky camera keeps its own ground loaded; otherwise the vessel's.
  const TVector3f keep = ActiveCamera() != SkyCamera || chkFollow->isChecked() ? BoatCube->AbsolutePosition()
                                                                               : SkyCamera->AbsolutePosition();
  hds_->CheckRecentre(-keep.x / sc.x, keep.z / sc.y);
  hds_->WaitReady();
  UpdateMarkRangeBearing();
  live_->MapUpdatePending = true;
  if (GLCadencer1) GLCadencer1->Progress();
  GLSceneViewer1->update();
}

void TView3Dfrm::UpdateMapViewCursor() {
  if (!settings_.GhostMapView) {
    if (MapViewCursor) MapViewCursor->Visible = false;
    return;
  }
  // The chart's pending cursor is taken once, when the ground under it is there to stand on.
  const double lat = BenthoraRecord.MapCursorLat, lon = BenthoraRecord.MapCursorLon;
  if (!mapFrm_ || (lat == 0 && lon == 0) || !hds_ || hds_->State() != TBQXBitmapHDS::kStateReady) return;
  BenthoraRecord.MapCursorLat = BenthoraRecord.MapCursorLon = 0;
  if (!MapViewCursor) {
    auto* s = GLScene1->Objects().AddNewChild<TGLSprite>();
    s->Name = "MapViewCursor";
    s->Pickable = false;
    s->Width = s->Height = 1;
    s->SetPicture(mapViewCursorPicture());
    MapViewCursor = s;
  }
  auto* s = static_cast<TGLSprite*>(MapViewCursor);
  TVector3f p;
  {
    TBQXBitmapHDS::TReadLock lock(*hds_);
    if (!plotterScenePoint(lat, lon, 0, p)) return;
  }
  const double depth = DepthAtScenePoint(p);
  const float f = (depth >= -300 ? 3.f : 5.f) * SkyZoomFactor();
  s->SetScale(f, f, f);
  p.y += 2 * f * s->Height;
  s->SetPosition(p);
  s->Visible = true;
}

void TView3Dfrm::MapFrameStep(bool boatMoved, bool headingsChanged) {
  UpdateMapViewCursor();
  TMapFrm* m = mapFrm_.get();
  if (!m || !m->isVisible() || !hds_) return;
  m->DrawLivePoints();
  if (m->Model.RebuildDue) m->RebuildMap();
  if (boatMoved) {
    const TVector3f sc = TerrainRenderer1->Scale();
    const TVector3f bp = BoatCube->Position();
    double lat = 0, lon = 0;
    hds_->GridToLatLong(-bp.x / sc.x, bp.z / sc.y, lat, lon);
    m->SetBoatPosition(lat, lon);
  }
  if (headingsChanged) {
    m->SetViewAngle(float(live_->CameraHeading));
    m->SetBoatHeading(float(live_->BoatHeading));
  }
}

void TView3Dfrm::MapAfterHeightChange() {
  TMapFrm* m = mapFrm_.get();
  if (!m || !hds_) return;
  {
    TBQXBitmapHDS::TReadLock lock(*hds_);
    // The chart's redraw keeps its zoom over the ground it reloaded. Another load may have come
    // in under the same height change (a recentre or a go-to before the frame took the redraw's):
    // a frame kept over a window that moved reads the old ground's positions.
    const auto e = hds_->WindowExtent();
    const bool keep = m->Model.KeepViewOnReload && m->Model.FrameIsOver(e.West, e.East, e.South, e.North);
    m->Model.KeepViewOnReload = false;
    if (!keep) {
      m->NewFrame();
      m->ResetView();
    }
  }
  m->Model.ShowContours = btnContours && btnContours->isChecked();
  m->RefreshMap();
  const TVector3f sc = TerrainRenderer1->Scale();
  const TVector3f bp = BoatCube->Position();
  double lat = 0, lon = 0;
  hds_->GridToLatLong(-bp.x / sc.x, bp.z / sc.y, lat, lon);
  m->SetBoatPosition(lat, lon);
  m->SetViewAngle(float(live_->BoatHeading));
  m->RefreshCursorTexts();
}

void TView3Dfrm::MapContoursChanged() {
  if (mapFrm_ && mapFrm_->isVisible() && hds_ && hds_->ContoursDone() && hds_->ContourLines())
    mapFrm_->SetContours(hds_->ContourLines());
}
