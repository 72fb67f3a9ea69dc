// The main window's settings and the profile box: the window's side of the widget-free
// viewsettings module.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <cmath>

#include "Common/components/MessageBoxes.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "plotter/dialogs/SmallDialogs.h"
#include "plotter/mainwindow/View3DImpl.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using namespace uORV_Functions;

// Loads settings_, copies them to the globals, then brings the controls, boat, lake mode and key
// captions into line with them. ApplyProfile calls it with onProfileChange true, which leaves out
// EnsureSystemProfiles and the lake notice; InitialSetup passes false and gets both.
void TView3Dfrm::LoadSettings(bool onProfileChange) {
  if (!onProfileChange) viewsettings::EnsureSystemProfiles();
  const viewsettings::TLoadReport r =
      viewsettings::LoadSettings(settings_, onProfileChange, BenthoraRecord.Inshore, ConfigRecord.Classic);
  if (r.WriteTestFailed) {
    QApplication::beep();
    hooks_.ShowMessage(viewsettings::kNotWritableText);
  }
  viewsettings::ApplyToGlobals(settings_);
  if (!r.FileOpened) {
    settings_.ShowBoat = 1;
  }
  applySettingsToControls();
  ApplyShowBoat();
  SetLakeMode(settings_.LakeMenu, true, settings_.LakeAltitude, settings_.Lake);
  RefreshDropKeyCaptions();
  if (r.LakeMode && !onProfileChange) ShowNotice(lakeNotice_, r.LakeNote, this);
}

// Lake and sea are two menu items for the single LakeMenu flag, so they are set to opposite states
// here. In Qt, setChecked emits toggled but not triggered, so a handler wired to triggered does
// not run from this refresh.
void TView3Dfrm::applySettingsToControls() {
  mnuRoughSeas->setChecked(settings_.RoughSeas);
  mnuTracking->setChecked(settings_.DisplayArpa);
  mnuDynamicDepthRendering->setChecked(settings_.DynamicDepth);
  mnuDynamicRH->setChecked(settings_.DynamicRH);
  mnuSetupLake->setChecked(settings_.LakeMenu);
  mnuSea->setChecked(!settings_.LakeMenu);
  lblUnit->setText(QString::fromStdString(viewsettings::UnitText(settings_.Units)));
  lblUnit->setToolTip(QString::fromStdString(viewsettings::UnitHint(settings_.Units)));
  showPosition(settings_.ViewLat, settings_.ViewLon);
}

// The position edits: whole degrees, minutes and hemisphere.
void TView3Dfrm::showPosition(double lat, double lon) {
  // The sign goes into the hemisphere box alone and the edits show the magnitude: -12.5 becomes
  // 12, 30.000 and index 1. Zero counts as not negative and gets index 0.
  auto split = [](double v, QLineEdit* deg, QLineEdit* min, QComboBox* hemi) {
    const double a = std::fabs(v);
    int d = int(a);
    double m = (a - d) * 60;
    // The minutes are tested as they will be printed, to three decimals. 12.999997 degrees gives
    // 59.99982 minutes, which would print as "60.000"; the carry turns it into 13 and 0.000.
    if (std::nearbyint(m * 1000) >= 60000) {
      ++d;
      m = 0;
    }
    // An unchanged text is not set again: every new text repaints the tool bar and makes the
    // window compose its widgets anew, at every frame.
    for (const auto& [edit, text] : {std::pair{deg, QString::number(d)}, std::pair{min, QString::number(m, 'f', 3)}})
      if (edit->text() != text) edit->setText(text);
    hemi->setCurrentIndex(v < 0 ? 1 : 0);
  };
  split(lat, Lat_1, Lat_2, cbxN);
  split(lon, Long_1, Long_2, cbxE);
}

void TView3Dfrm::SaveSettings() { viewsettings::SaveSettings(settings_, BenthoraRecord.Inshore); }

int TView3Dfrm::ReadDualMode(int def) { return viewsettings::ReadDualMode(def); }

// Rebuilds the list without losing what is in the edit field: clear() would wipe the text, so it
// is kept and put back. The blocker keeps the box's signals quiet until the method returns.
void TView3Dfrm::fillProfileBox() {
  const QString text = cbxSavedSettings->currentText();
  const QSignalBlocker block(cbxSavedSettings);
  cbxSavedSettings->clear();
  for (const std::string& n : viewsettings::ListProfiles()) cbxSavedSettings->addItem(QString::fromStdString(n));
  cbxSavedSettings->setEditText(text);
}

void TView3Dfrm::cbxSavedSettingsDropDown() { fillProfileBox(); }

// A listed and valid name becomes the current profile before its palette settings are loaded.
// ApplyProfile runs for other names too, with CurrentProfile left as it was.
void TView3Dfrm::cbxSavedSettingsChange() {
  try {
    const std::string name = cbxSavedSettings->currentText().trimmed().toStdString();
    const auto listed = viewsettings::ListProfiles();
    if (std::find(listed.begin(), listed.end(), name) != listed.end() && IsValidProfileName(name)) {
      BenthoraRecord.CurrentProfile = name;
      // Each mode remembers its last profile under its own key, so a switch between inshore and
      // deep sea does not overwrite the other's choice.
      WriteAllUsersValue(BenthoraRecord.Inshore ? "LastProfileIS" : "LastProfileDS", "s", name);
      LoadPaletteSettings();
    }
    ApplyProfile();
  } catch (const std::exception& e) {
    hooks_.ShowMessage(std::string("Error loading new profile. ") + e.what());
  }
}

void TView3Dfrm::ApplyProfile() {
  VEEdit->setValue(std::nearbyint(verticalExaggeration_));
  ApplyVerticalScale();
  LoadSettings(true);
  // Loading the settings can leave the checked button disabled, hence the test after LoadSettings;
  // the choice then moves to btnDepth.
  if (!btnRoughHard->isEnabled() && btnRoughHard->isChecked()) {
    btnRoughHard->setChecked(false);
    btnDepth->setChecked(true);
  }
}

// Both boxes must hold whole numbers in rising order: 10 and 200 pass, 200 and 200 do not. An
// empty text or "12.5" fails in toInt.
bool TView3Dfrm::DepthRangeValid() const {
  bool a = false, b = false;
  const int lo = minDepth->currentText().trimmed().toInt(&a);
  const int hi = maxDepth->currentText().trimmed().toInt(&b);
  return a && b && lo < hi;
}

// An invalid depth range changes nothing at all. With a valid range but an invalid name,
// PaletteRecord is updated in memory, yet neither the profile name nor the palette settings are
// saved.
void TView3Dfrm::RememberProfileState() {
  if (!DepthRangeValid()) return;
  auto& pal = uORV_Classes::PaletteRecord;
  pal.DLow = minDepth->currentText().trimmed().toInt();
  pal.DHigh = maxDepth->currentText().trimmed().toInt();
  pal.DName = cbxPalette->currentText().toStdString();
  pal.RHName = cbxRHPalettes->currentText().toStdString();
  const std::string name = cbxSavedSettings->currentText().trimmed().toStdString();
  if (!IsValidProfileName(name)) return;
  BenthoraRecord.CurrentProfile = name;
  WriteAllUsersValue(BenthoraRecord.Inshore ? "LastProfileIS" : "LastProfileDS", "s", name);
  SavePaletteSettings();
}

void TView3Dfrm::mnuSavesettingsClick() {
  try {
    SavePaletteSettings();
  } catch (const std::exception& e) {
    hooks_.ShowMessage(std::string("Error saving profile. ") + e.what());
  }
}

// InputProfileName and ConfirmOverwrite, where set, replace the two dialogs, so the command can
// run without a user at the screen.
void TView3Dfrm::CreateNewProfile1Click() {
  std::string text = cbxSavedSettings->currentText().toStdString();
  const bool ok =
      InputProfileName ? InputProfileName(text) : InputText("Save Profile File", "Name:", text, 0) == 1;
  if (!ok) return;
  auto confirm = ConfirmOverwrite ? ConfirmOverwrite : [this](const std::string& name) {
    return boxes::Show(this, QMessageBox::Question, "Save Profile File",
                       QString::fromStdString("The profile \"" + name + "\" exists. Replace it?"),
                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  const viewsettings::TProfileOutcome o = viewsettings::CreateProfile(text, BenthoraRecord.CurrentProfile, confirm);
  using R = viewsettings::TProfileResult;
  if (o.Result == R::Refused || o.Result == R::Failed) {
    hooks_.ShowMessage(o.Message);
    return;
  }
  // A cancelled overwrite ends silently, unlike the refused and failed cases, which carry a
  // message.
  if (o.Result == R::Cancelled) return;
  const QString q = QString::fromStdString(o.Name);
  // Added only when absent, so replacing an existing profile makes no second entry, and the lookup
  // in the next line has an item to find.
  if (cbxSavedSettings->findText(q) < 0) cbxSavedSettings->addItem(q);
  cbxSavedSettings->setCurrentIndex(cbxSavedSettings->findText(q));
  cbxSavedSettings->setEditText(q);
  BenthoraRecord.CurrentProfile = o.Name;
  // Saved directly first because RememberProfileState returns early when the depth range is
  // invalid.
  SavePaletteSettings();
  RememberProfileState();
}

void TView3Dfrm::mnuDeletecurrentprofileClick() {
  const viewsettings::TProfileOutcome o =
      viewsettings::DeleteProfile(cbxSavedSettings->currentText().toStdString(), viewsettings::ListProfiles());
  if (o.Result != viewsettings::TProfileResult::Done) {
    hooks_.ShowMessage(o.Message);
    return;
  }
  // The refill puts the deleted profile's name back into the edit field, so the first remaining
  // profile is selected explicitly before cbxSavedSettingsChange makes it current. With an empty
  // list the old text stays and is treated as an unlisted name.
  fillProfileBox();
  if (cbxSavedSettings->count() > 0) {
    cbxSavedSettings->setCurrentIndex(0);
    cbxSavedSettings->setEditText(cbxSavedSettings->itemText(0));
  }
  cbxSavedSettingsChange();
}
