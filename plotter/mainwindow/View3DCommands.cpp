// Commands of the main window: depth units, help and the support views, screenshots, movie recording of the 3D view and the Debug menu's switches.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>
#include <QScreen>
#include <QSpinBox>
#include <QUrl>
#include <cmath>
#include <qopengl.h>
#include <filesystem>

#include "Common/components/OnScreenKeyboard.h"
#include "Common/forms/ORVAboutBox.h"
#include "Common/geo/UnitConversion.h"
#include "Common/service/uService.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/scene/ORVMenu.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "Common/heightsource/BQXHeightData.h"
#include "platform/scene/Shapes.h"
#include "plotter/dialogs/SmallDialogs.h"
#include "plotter/frame/FrameMath.h"
#include "plotter/mainwindow/StartForms.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/View3DNet.h"
#include "plotter/mainwindow/XSection.h"
#include "plotter/mainwindow/View3DLive.h"
#include "platform/system/Files.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using namespace uORV_Functions;

namespace {

// A desktop without a program for the file would otherwise leave the click without an answer.
void openDocument(const std::function<void(const std::string&)>& open, const std::string& path,
                  const std::function<void(const std::string&)>& tell) {
  // A supplied open function takes precedence, and then tell is not called from here. Otherwise
  // the desktop is asked, with the path turned into a file URL.
  if (open)
    open(path);
  else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path))))
    tell("No program on this desktop could open " + path);
}

// Values from 10 upwards lose their fraction (32.81 becomes "33"), while 8.2 becomes "8.20". The
// tolerance lets a value that came back from a float conversion slightly off, such as 5.0000002,
// still read "5".
QString unitText(double v) {
  // Whole numbers as such; small intervals (0.25 m in feet is 0.82) keep two decimals.
  if (std::fabs(v - std::nearbyint(v)) < 1e-6 || std::fabs(v) >= 10) return QString::number(std::nearbyint(v), 'f', 0);
  return QString::number(v, 'f', 2);
}

}  // namespace

// ---- depth units

void TView3Dfrm::SetDepthUnits(int unit) {
  // The conversion functions work in one global unit, so the old unit has to be kept to interpret
  // what the boxes hold now.
  const int old = settings_.Units;
  // The contour interval is held in metres; the box only shows it in the unit.
  double metres = 0;
  if (hds_) metres = hds_->Settings().ContourInterval;
  // Without loaded height data, or with no interval set there, the box text is the only source. It
  // was typed in the old unit, so that unit is made current for this one conversion. Text that is
  // no number leaves metres at 0 and the box untouched.
  if (metres <= 0) {
    bool ok = false;
    const double shown = cbxContourInterval->currentText().toDouble(&ok);
    if (ok) {
      UnitConversion::SetDepthUnit(old);
      metres = UnitConversion::DepthUnitToMetres(float(shown));
    }
  }
  // Read before the maximum changes, because lowering the maximum clamps the value. From feet to
  // fathoms the limit falls from 9843 to 1640, and a wire of 6000 feet would be cut to 1640 before
  // it was converted.
  const int wire = spnWireOut->value();
  settings_.Units = unit;
  UnitConversion::SetDepthUnit(unit);
  BenthoraRecord.DepthUnitAbbrev = UnitConversion::DepthUnitSuffix();
  if (metres > 0) cbxContourInterval->setEditText(unitText(UnitConversion::MetresToDepthUnit(float(metres))));
  const QString abbr = UnitConversion::DepthUnitSuffix();
  lblUnit->setText(abbr);
  if (Xsection1) Xsection1->update();  // its scale bar and depth axis are drawn in the unit
  // The limit is 3000 m in the new unit: 1640 fathoms or 9843 feet. It is set before the value,
  // since otherwise 2000 m turned into 6562 feet would be held at the old limit of 3000.
  spnWireOut->setMaximum(int(std::nearbyint(UnitConversion::MetresToDepthUnit(3000))));
  spnWireOut->setValue(frame::ConvertDepthUnit(wire, old, unit));
}

void TView3Dfrm::UnitClick(int unit) {
  const int old = settings_.Units;
  bool okLow = false, okHigh = false;
  // Both limits are read before SetDepthUnits and written back after it. A box whose text is not a
  // number keeps that text, as its flag stays false.
  const double low = minDepth->currentText().toDouble(&okLow),
               high = maxDepth->currentText().toDouble(&okHigh);
  SetDepthUnits(unit);
  if (okLow) minDepth->setEditText(QString::number(frame::ConvertDepthUnit(low, old, unit)));
  if (okHigh) maxDepth->setEditText(QString::number(frame::ConvertDepthUnit(high, old, unit)));
  // A checkable action flips when clicked, so choosing the unit already in use would clear its
  // tick. Setting all three from the number keeps exactly one ticked for units 0 to 2.
  Metres1->setChecked(unit == 0);
  Fathoms1->setChecked(unit == 1);
  Feet1->setChecked(unit == 2);
  ShowCursorReading();
  live_->MapUpdatePending = true;
  GLSceneViewer1->update();
}

// The options and information-panel dialogs open through View3DDialogs.cpp.

// ---- help and support

void TView3Dfrm::Help2Click() {
  // The page is looked for first, so that a missing installation gets its own message instead of
  // the one about no program being able to open it.
  const std::string page = HelpPagePath(0);
  if (!std::filesystem::exists(page)) {
    hooks_.ShowMessage("The help pages are not installed: " + page);
    return;
  }
  openDocument(OpenDocument, page, hooks_.ShowMessage);
}

void TView3Dfrm::About1Click() {
  // A supplied ShowAboutBox replaces the built-in box entirely. The built-in one takes the window
  // title and blocks in exec until it is closed.
  if (ShowAboutBox) {
    ShowAboutBox();
    return;
  }
  TdlgORVAboutBox box;
  SetUpAboutBox(box, windowTitle());
  box.exec();
}

void TView3Dfrm::ViewErrorLogClick() {
  // The configured log path wins; the file in the data folder is the fallback. A file that does
  // not exist is taken to mean that no error was logged, unlike the boot log below, whose absence
  // is reported as a failure to open.
  const std::string file = !ErrorLogFile.empty() ? ErrorLogFile : ConfigRecord.DataPath + "/benthora.elf";
  if (std::filesystem::exists(file))
    openDocument(OpenDocument, file, hooks_.ShowMessage);
  else
    hooks_.ShowMessage("No errors reported.");
}

void TView3Dfrm::ViewBootLogClick() {
  const std::string file =
      !uORV_Classes::BootLogPath.empty() ? uORV_Classes::BootLogPath : ConfigRecord.DataPath + "/BenthoraBootLog.txt";
  if (std::filesystem::exists(file))
    openDocument(OpenDocument, file, hooks_.ShowMessage);
  else
    hooks_.ShowMessage("Can not open " + file);
}

void TView3Dfrm::WhatsNewClick() { ShowHistory(); }

void TView3Dfrm::OnScreenKeyboardClick() { components::ShowOnScreenKeyboard(this); }

// ---- screenshots

void TView3Dfrm::mnuScreenShotClick() {
  // The menu closes first, so that it is not in the picture.
  QCoreApplication::processEvents();
  SaveScreenShot();
}

// Returns true only once the picture is on disk. Cancelling the file choice returns false without
// a message, while a failed write returns false with one.
bool TView3Dfrm::SaveScreenShot() {
  // The picture is taken before any file dialog opens, so the dialog cannot appear in it. If the
  // screen gives no image, the window draws itself into one instead.
  QImage img;
  if (QScreen* s = QGuiApplication::primaryScreen()) img = s->grabWindow(0).toImage();
  if (img.isNull()) img = grab().toImage();
  if (img.isNull()) return false;
  std::string file = ConfigRecord.DataPath + "/Benthora.jpg";
  if (AskScreenShotFile) {
    if (!AskScreenShotFile(file)) return false;
  } else {
    const QString f = QFileDialog::getSaveFileName(this, "Save Screen Shot", QString::fromStdString(file),
                                                   "JPEG Image File (*.jpg *.jpeg)");
    if (f.isEmpty()) return false;
    file = f.toStdString();
    // Only a name without a suffix gets one: "shot" becomes "shot.jpg". A name like "shot.png" is
    // kept, and its content is still JPEG because the format is named in the save call.
    if (QFileInfo(f).suffix().isEmpty()) file += ".jpg";
  }
  // QSaveFile writes to a temporary file and puts it in place at commit, so a failed save leaves
  // an earlier picture of the same name intact.
  QSaveFile out(QString::fromStdString(file));
  if (!out.open(QIODevice::WriteOnly) || !img.save(&out, "JPEG") || !out.commit()) {
    hooks_.ShowMessage("Cannot save " + file);
    return false;
  }
  platform::giveFolderMode(file);
  return true;
}

// ---- recording

bool TView3Dfrm::Recording() const { return live_->Recording; }

// Returns true only if a new recording has begun. With askCodecMessage the user can still back out
// in the codec dialog, and nothing has been opened or started by then.
bool TView3Dfrm::StartRecording(int fps, bool askCodecMessage) {
  TView3DLive& L = *live_;
  if (askCodecMessage)
    hooks_.ShowMessage("Select video codec following this message. To stop recording press E on your keyboard.");
  if (L.Recording) return false;  // the running recording keeps its rate
  if (askCodecMessage && !chooseVideoCodec()) return false;
  const std::string file = ConfigRecord.DataPath + "/BenthoraMov.avi";
  // Even sizes: most players want them for Motion-JPEG.
  const int w = GLSceneViewer1->width() & ~1, h = GLSceneViewer1->height() & ~1;
  // Clearing the lowest bit rounds down to even, 1023 to 1022. A side of 1 would become 0, hence
  // the lower bound of 2.
  L.Recording = L.Avi.Open(file, std::max(2, w), std::max(2, h), fps);
  if (!L.Recording) {
    hooks_.ShowMessage(L.Avi.LastError());
    return false;
  }
  L.RecordRate = fps;
  // The timer runs at about 1000 / fps milliseconds: 15 frames a second give 67. Rates without a
  // case of their own use 33, about 30 a second.
  int interval = 33;
  switch (fps) {
    case 5: interval = 200; break;
    case 10: interval = 100; break;
    case 15: interval = 67; break;
    case 20: interval = 50; break;
    default: break;
  }
  tmrRecord->setInterval(interval);
  tmrRecord->start();
  return true;
}

// The codec choice the message announces: the one codec the recorder writes, or Cancel.
bool TView3Dfrm::chooseVideoCodec() {
  // The list has a single entry, so its selection is not read; the result only says whether to go
  // on. The child widgets go with the dialog when it leaves scope.
  QDialog dlg(this);
  dlg.setObjectName("dlgVideoCodec");
  dlg.setWindowTitle("Video Compression");
  auto* form = new QFormLayout(&dlg);
  auto* codec = new QComboBox(&dlg);
  codec->setObjectName("cbxCodec");
  codec->addItem("Motion JPEG");
  form->addRow("Compressor:", codec);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  form->addRow(buttons);
  return dlg.exec() == QDialog::Accepted;
}

void TView3Dfrm::CaptureRecordingFrame() {
  TView3DLive& L = *live_;
  // The timer sets CaptureDue and this clears it, so redraws between two ticks, for instance from
  // moving the camera, add no frames to the movie.
  if (!L.CaptureDue || !L.Recording) return;
  L.CaptureDue = false;
  const int w = GLSceneViewer1->width() * GLSceneViewer1->devicePixelRatio();
  const int h = GLSceneViewer1->height() * GLSceneViewer1->devicePixelRatio();
  QImage img(w, h, QImage::Format_RGBA8888);
  // An RGBA pixel is four bytes, so each row is already a multiple of four and matches QImage's
  // row layout without padding.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
  // Waits for the previous frame's encoding and writes it before a new task starts, so at most one
  // frame is being encoded at a time and the order in the file is kept. The stop is deferred to
  // the event loop because it may open a message box, which must not happen during drawing.
  if (!addPendingFrame()) {
    QTimer::singleShot(0, this, [this] { StopRecording(true); });  // full (near 1 GB) or unwritable
    return;
  }
  // Turned upright (GL's first row is the bottom of the picture) and encoded on another thread
  // while the next frame is drawn; written in order by the next call.
  L.PendingFrame = std::async(std::launch::async, [img = std::move(img), &avi = L.Avi]() mutable {
    // The task owns the pixels, moved into it, and turns them over in place; that is why the
    // lambda is mutable.
    img.mirror(false, true);
    return avi.Encode(img);
  });
}

bool TView3Dfrm::addPendingFrame() {
  TView3DLive& L = *live_;
  // Having nothing pending counts as success, as for the first frame. get() below empties the
  // future, so a second call in a row also ends here.
  if (!L.PendingFrame.valid()) return true;
  // Blocks until the encoding is finished. False means the recording cannot go on, because the
  // file is full or an error is recorded; a frame that was refused for neither reason is skipped
  // and recording continues.
  return L.Avi.AddEncoded(L.PendingFrame.get()) || !(L.Avi.Full() || !L.Avi.LastError().empty());
}

void TView3Dfrm::StopRecording(bool announce) {
  TView3DLive& L = *live_;
  tmrRecord->stop();
  if (!L.Recording) return;
  // Cleared before the last frame is written and before any message box runs an event loop, so
  // neither a capture nor a second stop can get in between.
  L.Recording = false;
  addPendingFrame();  // a full or unwritable file shows in Close's answer
  // The pending task uses the recorder by reference, so it has to be finished, as the call above
  // ensures, before the file is closed.
  if (!L.Avi.Close()) hooks_.ShowMessage(L.Avi.LastError());
  else if (announce) hooks_.ShowMessage("Recording stopped. Output to " + L.Avi.FileName());
  if (L.CameraRecord1) L.CameraRecord1->setChecked(false);
}

void TView3Dfrm::tmrRecordTimer() {
  TView3DLive& L = *live_;
  // A tick that arrives with no recording running ends the timer itself.
  if (!L.Recording) {
    tmrRecord->stop();
    return;
  }
  // The frame is read from the next drawing of the view, not drawn a second time.
  L.CaptureDue = true;
  GLSceneViewer1->update();
}

// ---- the Debug menu

void TView3Dfrm::ProcessDebug(int tag) {
  switch (tag) {
    case 3:
      hooks_.ShowMessage(std::to_string(BenthoraRecord.CellSizeInUse));
      break;
    case 4:
      if (SpeedTimer->isActive())
        SpeedTimer->stop();
      else
        SpeedTimer->start();
      // Row 1 follows the timer's new state, so the readout shows only while the timer runs.
      hudDisplayInfo->Row(1).Show = SpeedTimer->isActive();
      break;
    case 11: {
      const std::string file = ConfigRecord.InstallPath + "/textures/sea1.jpg";
      QImage sea;
      // The picture is optional: if it is missing or cannot be read, the sea plane is still shown
      // and sized below, with the material it already has.
      if (std::filesystem::exists(file) && sea.load(QString::fromStdString(file))) {
        // Looked up by name first, so choosing this again reuses the material instead of adding a
        // second one.
        TGLLibMaterial* m = GLMaterialLibrary1->LibMaterialByName("seatex");
        if (!m) m = GLMaterialLibrary1->Add("seatex");
        m->Material.Texture.SetImage(sea);
        m->Material.BlendingMode = TBlendingMode::bmTransparency;
        m->Material.FrontDiffuse[3] = 0.8f;
        m->Material.Texture.TextureMode = TTextureMode::tmDecal;
        SeaPlane->Material.MaterialLibrary = GLMaterialLibrary1.get();
        SeaPlane->Material.LibMaterialName = "seatex";
      }
      SeaPlane->Visible = true;
      SeaPlane->Width = SeaPlane->Height = float(ConfigRecord.GridSize);
      break;
    }
    case 1:
      if (net_ && net_->GLITINet) net_->GLITINet->Visible = debugItemChecked("mnuShowITISphere");
      break;
    case 2: {
      // The net search's eight corner cells, where its last estimate put them.
      const bool on = debugItemChecked("mnuShowSearchArea");
      // The corners come from the net search, so without a net there is nothing to place or hide.
      if (!net_) break;
      const auto corners = net_->Matching.GetSearchCorners();
      const TVector3f sc = TerrainRenderer1->Scale();
      for (size_t i = 0; i < corners.size(); ++i) {
        const std::string name = "GLCorner" + std::to_string(i + 1);
        // The cubes are made on first use and found by name afterwards, GLCorner1 onwards, so
        // repeated switching moves the same ones.
        auto* cube = dynamic_cast<TGLCube*>(GLScene1->Objects().FindChild(name, false));
        if (!cube) {
          cube = GLScene1->Objects().AddNewChild<TGLCube>();
          cube->Name = name;
          cube->Pickable = false;
          cube->Material.FrontDiffuse[0] = 1, cube->Material.FrontDiffuse[1] = 0.5f, cube->Material.FrontDiffuse[2] = 0;
        }
        // A corner at 0, 0 counts as not estimated, and its cube is not moved.
        if (hds_ && (corners[i].X != 0 || corners[i].Y != 0)) {
          float gx = 0, gy = 0;
          hds_->MercatorToGrid(corners[i].X, corners[i].Y, gx, gy);
          // Scene x runs against grid x, hence the minus sign: grid x 10 at scale 2 lies at -20.
          // The surface height is taken at the same scaled point, so the cube sits on the ground.
          cube->SetPosition(-gx * sc.x, SurfaceHeightAt(-gx * sc.x, gy * sc.y), gy * sc.y);
        }
        cube->Visible = on;
      }
      break;
    }
    case 10:
      // Each sphere flips its own state, so two that differ stay opposite.
      for (const char* name : {"GLSphereUB", "GLSphereFB"})
        if (TGLSceneObject* o = BoatCube->FindChild(name, true)) o->Visible = !o->Visible;
      break;
    default: break;
  }
}

bool TView3Dfrm::debugItemChecked(const char* name) const {
  const QAction* a = findChild<QAction*>(name);
  // An action that does not exist counts as unticked, so callers need not test for it.
  return a && a->isChecked();
}

void TView3Dfrm::Shading1Click() {
  std::string text = "64";
  if (InputText("shading", "enter shade value", text, 0) != 1) return;
  bool number = false;
  // Spaces around the number are accepted, so " 80 " gives 80, while "12.5" or an empty entry is
  // refused and the current shading stays.
  const int v = QString::fromStdString(text).trimmed().toInt(&number);
  if (!number) {
    hooks_.ShowMessage("'" + text + "' is not a valid integer value");
    return;
  }
  // Kept even when no height data is loaded. With data, the level is passed on before the refresh,
  // which would otherwise run with the old one.
  ShadingBase = v;
  if (hds_) hds_->SetShadingLevel(v);
  RefreshShading();
}
