// The scene objects of the chart-plotter exchange: the outside plotter's plot sprites and the
// ghost of its cursor, and the jump of the view to its chart.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QThread>

#include "Common/settings/uORV_Classes.h"
#include "platform/scene/SceneObject.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/View3DLinks.h"
#include "plotter/mainwindow/View3DLive.h"

using uORV_Classes::BenthoraRecord;

void TView3Dfrm::AddPlotterPlot(const plotx::TPlot&) {}
TGLSceneObject* TView3Dfrm::ghostCursor() { return nullptr; }
void TView3Dfrm::placeGhostCursor(TGLSceneObject*, double, double) {}
std::vector<plotx::TNode> TView3Dfrm::lineNodes() const { return {}; }
void TView3Dfrm::cbxPlotsChange() {}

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
  const TCameraPose& sky = L.CameraTable[2];
  if (sky.Set) {
    SkyCamera->SetPosition(sky.Position);
    SkyCamera->SetDirection(sky.Direction);
  }
  pause(100);
  L.PlaceBoatPending = true;
  waitTerrainReady();
  hds_->StartLoading(float(gx), float(gy));
  pause(100);
  waitTerrainReady();
  L.ViewJumped = true;
  L.ShownLat = lat, L.ShownLon = lon;
  if (!isMinimized()) FocusViewer();
}
