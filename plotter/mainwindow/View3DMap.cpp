// The 2D chart in the main window: docked in the left panel or floating, its hand-over of a
// placed vessel, the frame's chart step, and the cursor information window.
#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QToolButton>
#include <cmath>

#include "Common/heightsource/BQXHeightData.h"
#include "Common/settings/uORV_Classes.h"
#include "platform/scene/Hud.h"
#include "platform/scene/SceneObject.h"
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
  void SetLeftPanelHeight(int h) override { w_->pnlLeft->setFixedHeight(h); }
  int PlotFilter() const override {
    const TMarksLines* m = w_->MarksLines();
    return m ? m->PlotFilter() : -2;
  }

private:
  TView3Dfrm* w_;
};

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
  if (!pnlLeft) return;
  // The panel sits beside the palette tool bar when that shows, else at the left edge; the
  // layout does the placing, the panel keeps its width.
  pnlLeft->setFixedWidth(300);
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
  m->SetNightColours(nightFlag_);
  if (docked) {
    m->SetDocked(true);
    m->setParent(pnlLeft);
    if (!pnlLeft->layout()) {
      auto* l = new QVBoxLayout(pnlLeft);
      l->setContentsMargins(0, 0, 0, 0);
    }
    pnlLeft->layout()->addWidget(m);
    pnlLeft->setFixedSize(300, 440);
    pnlLeft->setVisible(true);
    m->btnSecondPal->setProperty("imageIndex", nightFlag_ ? 25 : 26);
    m->pnl1->clear();
    PlaceLeftPanel();
  } else {
    if (pnlLeft->layout()) pnlLeft->layout()->removeWidget(m);
    m->setParent(nullptr);
    m->SetDocked(false);
    pnlLeft->setVisible(false);
  }
  m->show();
  const TVector3f sc = TerrainRenderer1->Scale();
  const TVector3f bp = BoatCube->Position();
  double lat = 0, lon = 0;
  hds_->GridToLatLong(-bp.x / sc.x, bp.z / sc.y, lat, lon);
  m->SetBoatPosition(lat, lon);
  m->SetViewAngle(float(live_->CameraHeading));
  m->SetBoatHeading(float(live_->BoatHeading));
  if (hds_->ContoursDone() && hds_->ContourLines()) m->SetContours(hds_->ContourLines().get());
  m->RefreshMap();
}

void TView3Dfrm::btnSplitClick() {
  const bool display = !(mapFrm_ && mapFrm_->Docked && mapFrm_->isVisible());
  if (display) {
    if (mapFrm_ && !mapFrm_->Docked && mapFrm_->isVisible()) mapFrm_->hide();
    ShowMapView(true);
    btnSplit->setToolTip("Hide Map View");
  } else {
    mapFrm_->hide();
    mapFrm_->SetPaletteMode(0);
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
  FocusViewer();
  hds_->CheckRecentre(float(gx), float(gy));
  hds_->WaitReady();
  live_->MapUpdatePending = true;
  GLSceneViewer1->update();
}

void TView3Dfrm::UpdateMapViewCursor() {
  // The chart's pending cursor is taken once; the 3D cursor sprite follows it there.
  if (!mapFrm_ || (BenthoraRecord.MapCursorLat == 0 && BenthoraRecord.MapCursorLon == 0)) return;
  BenthoraRecord.MapCursorLat = BenthoraRecord.MapCursorLon = 0;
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
    if (m->Model.KeepViewOnReload) {
      m->Model.KeepViewOnReload = false;
    } else {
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
}

void TView3Dfrm::MapContoursChanged() {
  if (mapFrm_ && mapFrm_->isVisible() && hds_ && hds_->ContoursDone() && hds_->ContourLines())
    mapFrm_->SetContours(hds_->ContourLines().get());
}
