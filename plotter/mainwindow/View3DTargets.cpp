// Radar (ARPA) targets round the boat: polled from the live data each frame while "Display Arpa
// Targets" is checked, drawn as models on the sea surface turned to their course.
#include <QAction>
#include <algorithm>
#include <cmath>

#include "Common/heightsource/BQXHeightData.h"
#include "Common/livedata/ShipDataX.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/scene/FreeForm.h"
#include "platform/scene/Hud.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "plotter/vessel/Targets.h"

using uORV_Classes::ConfigRecord;

void TView3Dfrm::mnuTrackingClick() {
  settings_.DisplayArpa = mnuTracking->isChecked();
  uORV_Functions::WriteProfileValue("DisplayArpa", "b", settings_.DisplayArpa);
  if (!mnuTracking->isChecked()) mnuClearallTargetsClick();
}

void TView3Dfrm::PollTargets() {
  if (!shipData_) return;
  for (int slot = 1; slot <= 5; ++slot) {
    TTargetReading r;
    if (!shipData_->ReadTarget(slot, r)) continue;
    // Only new reports of a valid target.
    if (!r.NewData || r.Valid != 1) continue;
    UpdateTarget(r);
  }
  // The displayed target's data 36 pixels above it on the screen, moved in where it would leave
  // the view (a target near an edge).
  TGLSceneObject* shown = DisplayedTarget >= 0 ? dcTargets->FindChild("Target" + std::to_string(DisplayedTarget), false)
                                               : nullptr;
  TGLCamera* cam = GLSceneViewer1->Camera;
  if (shown && cam && GLSceneViewer1->width() > 0 && GLSceneViewer1->height() > 0) {
    const int w = GLSceneViewer1->width(), h = GLSceneViewer1->height();
    const TVector3f ndc = (cam->ProjectionMatrix(w, h) * cam->ViewMatrix()).Project(shown->AbsolutePosition());
    // The glyphs' cells reach a little past the advances the text's width counts.
    constexpr float kMargin = 4;
    float tw = 0, th = 0;
    hudTarget->TextSize(tw, th);
    const float x = std::clamp((ndc.x + 1) / 2 * float(w), kMargin, std::max(kMargin, float(w) - tw - kMargin));
    const float y = std::clamp((1 - ndc.y) / 2 * float(h) - 36, 0.f, std::max(0.f, float(h) - th));
    hudTarget->SetPosition(x, y, 0);
  }
}

void TView3Dfrm::UpdateTarget(const TTargetReading& r) {
  const std::string name = "Target" + std::to_string(r.Number);
  try {
    TGLFreeForm* target = nullptr;
    if (targetTable_->Find(r.Number) < 0) {
      targetTable_->Add(r);  // a full table still draws the target, it is added again next time
      target = dynamic_cast<TGLFreeForm*>(dcTargets->FindChild(name, false));
      if (!target) {
        target = dcTargets->AddNewChild<TGLFreeForm>();
        target->Name = name;
        target->LoadFromFile(ConfigRecord.InstallPath + "/models/target.3ds");  // none: an empty object
        target->UseMeshMaterials = false;
        target->Material.FrontDiffuse[0] = 1, target->Material.FrontDiffuse[1] = 0;
        target->Material.FrontDiffuse[2] = 0, target->Material.FrontDiffuse[3] = 1;
        target->Key = r.Number;
        target->SetUp({0, 1, 0});
        target->SetDirection({0, 0, -1});
        auto* drop = target->AddNewChild<TGLLines>();
        drop->Name = name + "Drop";
        drop->LinePattern = 0xCCCC;
        drop->LineWidth = 3;
        drop->Nodes = {{0, 0, 0}, {0, -2000, 0}};
        drop->Pickable = false;
      }
    } else {
      target = dynamic_cast<TGLFreeForm*>(dcTargets->FindChild(name, false));
      if (!target) return;
      if (DisplayedTarget == r.Number) hudTarget->Text = targets::TargetHudText(r);
    }
    // From the boat's position: bearing and range, on the sea surface.
    double boatLat = startLat_, boatLon = startLon_;
    uint16_t f1 = 0;
    double la = 0, lo = 0;
    if (shipData_->ReadPosition(la, lo, f1) && (la != 0 || lo != 0)) boatLat = la, boatLon = lo;
    double lat = 0, lon = 0;
    if (!targets::TargetPosition(boatLat, boatLon, r.Bearing, r.Range, lat, lon))
      throw std::runtime_error("no position for target " + std::to_string(r.Number));
    if (!hds_) return;
    double gx = 0, gy = 0;
    hds_->LatLongToGrid(lon, lat, gx, gy);
    const TVector3f s = TerrainRenderer1->Scale();
    target->SetPosition(float(-gx * s.x), 0, float(gy * s.y));
    target->SetScale(BoatForm->Scale());
    float dx = 0, dz = 0;
    targets::TargetDirection(r.Heading, dx, dz);
    target->SetDirection({dx, 0, dz});
  } catch (const std::exception& e) {
    // Once per target and message, not every frame.
    const std::string text = e.what();
    if (std::find(targetErrorsShown_.begin(), targetErrorsShown_.end(), name + text) == targetErrorsShown_.end()) {
      targetErrorsShown_.push_back(name + text);
      hooks_.ShowMessage(text);
    }
  }
}

void TView3Dfrm::mnuChangeColourClick() {
  if (PickedTarget >= 0) {
    int32_t colour = 255;
    if (chooseColour(colour))
      if (auto* t = dcTargets->FindChild("Target" + std::to_string(PickedTarget), false)) {
        const uint32_t c = uint32_t(colour);
        t->Material.FrontDiffuse[0] = float(c & 0xFF) / 255.f;
        t->Material.FrontDiffuse[1] = float((c >> 8) & 0xFF) / 255.f;
        t->Material.FrontDiffuse[2] = float((c >> 16) & 0xFF) / 255.f;
      }
  }
  PickedTarget = -1;
}

void TView3Dfrm::mnuTargetDataClick() {
  DisplayedTarget = PickedTarget;
  hudTarget->Text = "waiting next update...";
}

void TView3Dfrm::mnuClearTargetDataClick() {
  hudTarget->Text.clear();
  DisplayedTarget = -1;
}

void TView3Dfrm::mnuClearallTargetsClick() {
  mnuClearTargetDataClick();
  dcTargets->DeleteChildren();
  targetTable_->Clear();
  PickedTarget = -1;
  DisplayedTarget = -1;
}
