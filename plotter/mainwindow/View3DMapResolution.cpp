// The window's map resolution (the area of the loaded window, hence its cell size), the Sea
// command that leaves lake mode, and the sea-surface plane's options.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <filesystem>

#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/scene/SceneObject.h"
#include "platform/scene/Shapes.h"
#include "platform/scene/Viewer.h"
#include "plotter/dialogs/SmallDialogs.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/View3DLive.h"
#include "plotter/mainwindow/XSection.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using namespace uORV_Functions;

namespace {
const char* const kMaxResolutionQuestion =
    "Changing to max resolution will stop net tracking. Select [Yes] to continue and have the save net trackine "
    "dialog appear or [No] to cancel change of map view.";

// Puts a refused choice back with the box's signals blocked, so restoring the old row is not taken
// for a new choice by the user.
void selectQuietly(QComboBox* box, int index) {
  const QSignalBlocker b(box);
  box->setCurrentIndex(index);
}
}  // namespace

// The row number is itself the resolution index, 0 to 5, that cbxMapResolutionClick stores. The
// labels depend on BenthoraRecord.Inshore, so the list has to be filled again when that changes.
// Signals stay blocked because clearing and adding rows moves the current index.
void TView3Dfrm::FillMapResolutionList() {
  const QSignalBlocker b(cbxMapResolution);
  cbxMapResolution->clear();
  for (int i = 0; i <= 5; ++i)
    cbxMapResolution->addItem(QString::fromStdString(AreaSizeText(i, BenthoraRecord.Inshore)));
  cbxMapResolution->setCurrentIndex(1);
}

// Takes the chosen area, sets the cell size for it and reloads through the go-to. With force the
// reload runs even when the index already equals the stored resolution.
void TView3Dfrm::cbxMapResolutionClick(bool force) {
  const int index = cbxMapResolution->currentIndex();
  // An empty box gives -1. A choice that arrives while a reload is still running is dropped
  // through mapResolutionChanging_.
  if (index < 0 || !hds_ || mapResolutionChanging_) return;
  // 1. The widest area has no net track: leaving it running is the user's choice.
  if (index == 5 && actTrackNet->isChecked()) {
    QApplication::beep();
    // With no question hook installed the answer counts as No, and the box returns to the previous
    // row.
    if (!hooks_.AskYesNo || !hooks_.AskYesNo(kMaxResolutionQuestion)) {
      selectQuietly(cbxMapResolution, previousMapResolution_);
      return;
    }
    StopNetTrack();
  }
  // 2. A wider window, or leaving the widest, needs the grids read again.
  if (index > previousMapResolution_ || (previousMapResolution_ == 5 && index != 5)) hds_->SetForceRefetch(true);
  // Updated only after the comparison above has used the old value: 2 to 4 refetches as wider, 5
  // to 3 refetches as leaving the widest, 4 to 2 does not. It is kept even when the next test
  // returns early.
  previousMapResolution_ = index;
  // 3.
  if (index == BenthoraRecord.MapResolution && !force) return;
  TView3DLive& L = *live_;
  // Both measures hold scene positions, and lengths in the scene are turned into metres with the
  // cell size, which is about to change.
  CancelBearing();
  CancelPointToPoint();
  const bool follow = chkFollow->isChecked();
  {
    const QSignalBlocker b(chkFollow);
    // Following is switched off for the reload only. The blocked signals keep the box's handlers
    // from seeing this temporary change.
    chkFollow->setChecked(false);
  }
  settings_.MapResolution = BenthoraRecord.MapResolution = index;
  // Inshore and the other mode keep their resolution under separate keys, so one does not
  // overwrite the other.
  WriteProfileValue(BenthoraRecord.Inshore ? "MapResolution" : "MapResolutionDS", "i", index);
  // A shown latitude of exactly 0 counts as no position yet, and the start latitude stands in. The
  // cell size depends on it.
  const double lat = L.ShownLat != 0 ? L.ShownLat : startLat_;
  hds_->SetCellSize(CellSizeAtLatitude(lat));
  BenthoraRecord.CellSizeInUse = hds_->CellSize();
  BenthoraRecord.WidestArea = index == 5;

  // The frame and the track drawing wait while the window reloads at the new cell size.
  mapResolutionChanging_ = true;
  L.Busy = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  for (QWidget* w : {pnlTools, pnlLeftToolbar})
    if (w) w->setEnabled(false);
  // A standard exception ends here, so the cursor, panels, follow box and both busy flags below
  // are still put back.
  try {
    // The go-to reloads at the current position, which the position boxes show.
    btnAcceptposClick();
  } catch (const std::exception& e) {
    hooks_.ShowMessage(e.what());
  }
  {
    const QSignalBlocker b(chkFollow);
    chkFollow->setChecked(follow);
  }
  // While following, the position boxes cannot be typed into.
  for (QLineEdit* e : {Lat_1, Lat_2, Long_1, Long_2}) e->setReadOnly(follow);
  for (QWidget* w : {pnlTools, pnlLeftToolbar})
    if (w) w->setEnabled(true);
  QApplication::restoreOverrideCursor();
  L.Busy = false;
  mapResolutionChanging_ = false;
  if (settings_.AutoColour) {
    if (QAction* immediate = findChild<QAction*>("mnuImediatearea")) immediate->trigger();
  }
  LegendChanged();
  // The widest area has no net track, so its wire-out entry is locked there.
  spnWireOut->setReadOnly(index == 5);
  if (Xsection1) Xsection1->SetCellSize(hds_->CellSize());
  FocusViewer();
}

// Lake mode is left before the go-to, so the forced refetch reloads the current position under sea
// settings.
void TView3Dfrm::mnuSeaClick() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  mnuSea->setChecked(true);
  mnuSetupLake->setChecked(false);
  settings_.LakeMenu = false;
  SetLakeMode(false, false, 0, std::string());
  lblVersion->setText(QString::fromStdString(versionText_));
  txtAlt->setText("Mode: Sea  Alt: Sealevel");
  txtLake->clear();
  ShowRoughSeaStatus();
  if (hds_) hds_->SetForceRefetch(true);
  try {
    btnAcceptposClick();
    if (QAction* immediate = findChild<QAction*>("mnuImediatearea")) immediate->trigger();
  } catch (const std::exception& e) {
    hooks_.ShowMessage(e.what());
  }
  QApplication::restoreOverrideCursor();
}

void TView3Dfrm::OpenSealevelDialog() {
  TdlgSealevel dlg(this);
  dlg.chkDisplaySealevel->setChecked(BenthoraRecord.SeaLevel);
  // A stored value outside 0 to 10 is brought to the nearer end, so 14 opens the dialog at 10.
  dlg.tbTransp->setValue(std::clamp<int>(BenthoraRecord.SeaAlpha, 0, 10));
  if (dlg.exec() != QDialog::Accepted) return;
  BenthoraRecord.SeaLevel = dlg.chkDisplaySealevel->isChecked();
  const std::string file = ConfigRecord.InstallPath + "/textures/sea1.jpg";
  QImage sea;
  if (!std::filesystem::exists(file) || !sea.load(QString::fromStdString(file))) {
    // Nothing is saved: the plane could not show what was chosen.
    hooks_.ShowMessage("missing sea texture");
    return;
  }
  BenthoraRecord.SeaAlpha = static_cast<int16_t>(dlg.tbTransp->value());
  settings_.SeaAlpha = BenthoraRecord.SeaAlpha;
  createSeaPlane();
  WriteProfileValue("SeaAlpha", "i", static_cast<int>(BenthoraRecord.SeaAlpha));
  WriteProfileValue("Sealevel", "b", BenthoraRecord.SeaLevel);
  if (GLSceneViewer1) GLSceneViewer1->update();
}
