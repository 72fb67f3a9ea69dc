// The main window's timers and render hooks: first activation, the one-second tick, the
// frame-rate readout and test, the intro, picture-in-picture, the compass and keep-in-view, and
// the layout on resize. Also where the frame's controls, menus and input events are wired.
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QOpenGLFramebufferObject>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/scene/ORVMenu.h"
#include "plotter/frame/FrameMath.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/View3DLive.h"
#include "plotter/vessel/MarksLines.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using uORV_Classes::WriteBootLog;

namespace {
// Hands the widget back with its own type, so that creating, naming and storing it fit in one
// expression. The object name is what findChild searches by.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}
QAction* action(QMenu* m, const char* name, const QString& caption, bool checkable = false) {
  QAction* a = m->addAction(caption);
  a->setObjectName(name);
  a->setCheckable(checkable);
  return a;
}
}  // namespace

// Controls, menu items and hooks of the frame, the cameras and the commands.
void TView3Dfrm::buildFrameParts() {
  // Must come before everything else here: the handlers wired below dereference live_, and
  // eventFilter passes events straight on while it is null.
  live_ = std::make_unique<TView3DLive>();
  TView3DLive& L = *live_;

  // The readout's fonts and look.
  hudDisplayInfo->Spacing = 8;
  hudDisplayInfo->SetTitleWidth(148);
  // Active and inactive rows are both opaque black: the three colour parts are 0 and the fourth,
  // alpha, is 1.
  for (int i = 0; i < 4; ++i) hudDisplayInfo->InactiveColor[i] = hudDisplayInfo->ActiveColor[i] = i == 3 ? 1 : 0;
  hudDisplayInfo->BackColor[0] = hudDisplayInfo->BackColor[1] = hudDisplayInfo->BackColor[2] = 1;
  hudDisplayInfo->BackColor[3] = 0.2f;
  const float disabled[4] = {0, 0.5f, 0, 1};
  std::copy(disabled, disabled + 4, hudDisplayInfo->DisabledColor);
  SetInfoPanelSize(1);

  // Tool-bar controls.
  L.chkRecordData = named(new QCheckBox("Record Data", pnlTools), "chkRecordData");
  L.chkRecordData->setChecked(true);
  // Placed directly after the follow box. If the row layout is not found, the check box still
  // exists as a child of pnlTools, so later reads of its state work.
  if (auto* tools = pnlTools->findChild<QHBoxLayout*>("toolsRow")) tools->insertWidget(tools->indexOf(chkFollow) + 1, L.chkRecordData);
  // The camera buttons in the left tool column, so the tool bar keeps its width.
  L.btnCameras = named(new QToolButton(pnlLeftToolbar), "btnCameras");
  L.btnCameras->setText("Cameras");
  L.btnNorth = named(new QToolButton(pnlLeftToolbar), "btnNorth");
  L.btnNorth->setText("North");
  L.btnNorth->setToolTip("Point North");
  L.btnResetCam = named(new QToolButton(pnlLeftToolbar), "btnResetCam");
  if (auto* left = qobject_cast<QVBoxLayout*>(pnlLeftToolbar->layout())) {
    // Each insertion at index 0 pushes the earlier ones down, so the column reads Cameras, North,
    // Reset Camera from the top.
    left->insertWidget(0, L.btnResetCam);
    left->insertWidget(0, L.btnNorth);
    left->insertWidget(0, L.btnCameras);
  }
  connect(L.btnCameras, &QToolButton::clicked, this, [this] { btnCamerasClick(); });
  connect(L.btnNorth, &QToolButton::clicked, this, [this] { btnNorthClick(); });
  connect(chkFollow, &QCheckBox::clicked, this, [this] { chkFollowClick(); });
  connect(btnAcceptPos, &QToolButton::clicked, this, [this] { btnAcceptposClick(); });
  // activated is emitted for a user's choice only, so setting the index from code does not start
  // this handler. The same holds for clicked on the follow box.
  connect(cbxMapResolution, &QComboBox::activated, this, [this] { cbxMapResolutionClick(); });

  // Menus.
  L.actResetCam = new QAction("Reset Camera", this);
  L.actResetCam->setObjectName("actResetCam");
  connect(L.actResetCam, &QAction::triggered, this, [this] { actResetCamExecute(); });
  // The button takes its caption from the action and triggers it when clicked, so it needs no
  // connection of its own.
  L.btnResetCam->setDefaultAction(L.actResetCam);
  // The dialogs' menu items (options, camera selector, information panel) come with the dialog
  // commands.
  mnuSystem->addAction(L.actResetCam);
  // findChild gives null for an item that does not exist at this moment, so these pointers need a
  // test before use, as RoamCamera1 and CameraRecord1 get below.
  L.CameraSelector1 = findChild<QAction*>("CameraSelector1");
  L.actBenthoraOptions = findChild<QAction*>("actBenthoraOptions");
  L.mnuInfoPanel = findChild<QAction*>("mnuInfoPanel");
  L.mnuKeepInView = action(mnuDisplay, "mnuKeepInView", "Keep Boat In View", true);
  connect(Metres1, &QAction::triggered, this, [this] { UnitClick(0); });
  connect(Fathoms1, &QAction::triggered, this, [this] { UnitClick(1); });
  connect(Feet1, &QAction::triggered, this, [this] { UnitClick(2); });

  L.mnuRoamCamera = action(mnuTools, "mnuRoamCamera", "Roam Camera", true);
  // Stays hidden until the RoamCamera1 action reveals it.
  L.mnuRoamCamera->setVisible(false);
  connect(L.mnuRoamCamera, &QAction::triggered, this, [this](bool on) {
    if (on) hooks_.ShowMessage("Use mouse buttons to control movement. Press ESC or middle mouse button to escape Roam Camera");
    SetRoamCamera(on);
  });
  L.mnuScreenShot = action(mnuTools, "mnuScreenShot", "Take Screen Shot");
  connect(L.mnuScreenShot, &QAction::triggered, this, [this] { mnuScreenShotClick(); });
  mnuRecord->clear();
  struct Rate {
    const char* name;
    const char* caption;
    int fps;
  } rates[] = {{"N5FPS1", "5 FPS", 5}, {"N10FPS1", "10 FPS", 10}, {"N15FPS1", "15 FPS", 15},
               {"N20FPS1", "20 FPS", 20}, {"N30FPS1", "30 FPS", 30}};
  for (const Rate& r : rates) {
    QAction* a = action(mnuRecord, r.name, r.caption);
    // Copied to a local so that the lambda holds the value itself; the table is gone once this
    // method returns, long before a click. The Debug tags below are handled likewise.
    const int fps = r.fps;
    connect(a, &QAction::triggered, this, [this, fps] { StartRecording(fps, true); });
  }

  L.Help2 = action(mnuHelp, "Help2", "Help");
  connect(L.Help2, &QAction::triggered, this, [this] { Help2Click(); });
  connect(action(mnuHelp, "mnuViewErrorLog", "View error log"), &QAction::triggered, this, [this] { ViewErrorLogClick(); });
  connect(action(mnuHelp, "mnuViewBootLog", "View boot log"), &QAction::triggered, this, [this] { ViewBootLogClick(); });
  connect(action(mnuHelp, "mnuOSK", "On-Screen Keyboard"), &QAction::triggered, this, [this] { OnScreenKeyboardClick(); });
  L.About1 = action(mnuHelp, "About1", "About");
  connect(L.About1, &QAction::triggered, this, [this] { About1Click(); });
  mnuHistory->setText("Whats New");
  mnuHistory->setVisible(false);

  // The hidden Debug menu.
  struct Debug {
    const char* name;
    const char* caption;
    int tag;
    bool checkable;
  } debug[] = {{"mnuShowITISphere", "Show ITI Sphere", 1, true}, {"mnuShowSearchArea", "Show Search Area", 2, true},
               {"mnuShowGridSize", "Show GridSize", 3, false},   {"mnuToggleFPS", "Toggle FPS", 4, false},
               {"mnuShowBoatCameras", "Show Boat Cameras", 10, false}, {"mnuDisplaySeaLevel", "Display sea level", 11, false}};
  for (const Debug& d : debug) {
    QAction* a = action(mnuDebug, d.name, d.caption, d.checkable);
    const int tag = d.tag;
    connect(a, &QAction::triggered, this, [this, tag] { ProcessDebug(tag); });
  }
  L.mnuShowErrorsDebug = action(mnuDebug, "mnuDebugShowErrors", "Show Errors", true);
  // Wired to toggled, so ShowErrors follows a setChecked from code as well as a click.
  connect(L.mnuShowErrorsDebug, &QAction::toggled, this, [](bool on) { BenthoraRecord.ShowErrors = on; });
  connect(action(mnuDebug, "mnuNorwayWord", "Norway word"), &QAction::triggered, this, [this] {
    // "Sj\xf8grass/fjell" in Windows-1252, as the readout's font draws Latin-1.
    const std::string word = "Sj\xf8grass/fjell";
    // The readout gets the single-byte text as it is, while the message goes out as UTF-8, where
    // the byte f8 becomes the pair c3 b8.
    hudDisplayInfo->Row(18).Value = word;
    hooks_.ShowMessage(QString::fromLatin1(word.c_str()).toStdString());
  });
  connect(action(mnuDebug, "Shading1", "Shading"), &QAction::triggered, this, [this] { Shading1Click(); });
  L.FPSTest1 = action(mnuDebug, "FPSTest1", "FPS Test");
  connect(L.FPSTest1, &QAction::triggered, this, [this] { FPSTest1Click(); });
  L.RoamCamera1 = findChild<QAction*>("RoamCamera1");
  L.CameraRecord1 = findChild<QAction*>("CameraRecord1");
  if (L.RoamCamera1)
    connect(L.RoamCamera1, &QAction::triggered, this, [this] {
      live_->mnuRoamCamera->setVisible(true);
      hooks_.ShowMessage("look in tools menu");
    });
  // The tests against Recording ignore a click that asks for the state already reached. After a
  // start, the tick is set from Recording, so a recording that did not begin leaves the item
  // unticked; setChecked does not emit triggered, so the handler is not entered again.
  if (L.CameraRecord1) {
    L.CameraRecord1->setCheckable(true);
    connect(L.CameraRecord1, &QAction::triggered, this, [this](bool on) {
      if (on && !live_->Recording) {
        StartRecording(10, false);
        live_->CameraRecord1->setChecked(live_->Recording);
      } else if (!on && live_->Recording) {
        StopRecording(false);
        hooks_.ShowMessage("Recording Stopped. file called BenthoraMov.avi");
      }
    });
  }

  // Timers.
  tmrRender->setInterval(100);
  connect(tmrRender, &QTimer::timeout, this, [this] { tmrRenderTimer(); });
  connect(tmrOneSec, &QTimer::timeout, this, [this] { tmrOneSecTimer(); });
  connect(SpeedTimer, &QTimer::timeout, this, [this] { SpeedTimerTimer(); });
  // This single shot is the length of the frame-rate test: SpeedTimerTimer gathers samples only
  // while it is active, for 15 seconds.
  L.tmrTest = named(new QTimer(this), "tmrTest");
  L.tmrTest->setSingleShot(true);
  L.tmrTest->setInterval(15000);
  connect(L.tmrTest, &QTimer::timeout, this, [this] { tmrTestTimer(); });
  L.tmrTasks = named(new QTimer(this), "tmrTasks");
  L.tmrTasks->setSingleShot(true);
  L.tmrTasks->setInterval(1000);
  connect(L.tmrTasks, &QTimer::timeout, this, [this] { tmrTasksTimer(); });
  tmrPinP->setSingleShot(true);
  tmrPinP->setInterval(2000);
  connect(tmrPinP, &QTimer::timeout, this, [this] { tmrPinPTimer(); });
  tmrRecord->setInterval(100);
  connect(tmrRecord, &QTimer::timeout, this, [this] { tmrRecordTimer(); });

  // Render hooks: the compass and keep-in-view after the scene, the overlays over it.
  L.GLDirectOpenGL1 = GLScene1->Objects().AddNewChild<TGLDirectOpenGL>();
  L.GLDirectOpenGL1->Name = "GLDirectOpenGL1";
  L.GLDirectOpenGL1->OnRender = [this](TRenderContextInfo&) { GLDirectOpenGL1Render(); };
  // The hook already in place is copied into the new one and called first, so wiring this one does
  // not drop it. The after-render hook is chained the same way.
  auto before = GLSceneViewer1->BeforeRender;
  GLSceneViewer1->BeforeRender = [this, before] {
    if (before) before();
    GLSceneViewer1BeforeRender();
  };
  auto after = GLSceneViewer1->AfterRender;
  GLSceneViewer1->AfterRender = [this, after] {
    if (after) after();
    GLSceneViewer1AfterRender();
  };
  // The overlay finds its picture by material name: GLSceneViewer1AfterRender copies the
  // off-screen view into the texture of "view2".
  hudPinP->Material.MaterialLibrary = GLMaterialLibrary2.get();
  hudPinP->Material.LibMaterialName = "view2";

  // Input: the viewer's mouse and the window's keys (the window previews keys).
  GLSceneViewer1->setMouseTracking(true);
  // A filter on the application sees the events of every object in it, which is why eventFilter
  // checks the window or the viewer itself. It goes in last, when the parts it uses exist.
  qApp->installEventFilter(this);
}

// Keys and viewer mouse events are observed here, not consumed: key events fall through to the
// later steps, and the mouse cases return false so that the viewer still receives them. An event
// that positionEditEvent accepts goes no further.
bool TView3Dfrm::eventFilter(QObject* o, QEvent* e) {
  if (!live_) return QMainWindow::eventFilter(o, e);
  TView3DLive& L = *live_;
  switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      // Keys reach the window first, wherever the focus is inside it.
      auto* w = qobject_cast<QWidget*>(o);
      // Keys typed in dialogs and other windows are left alone, as are deliveries to objects that
      // are not widgets.
      if (!w || w->window() != this) break;
      auto* k = static_cast<QKeyEvent*>(e);
      // A key event not taken by a child is offered to its parents: count it once.
      const std::tuple<const void*, int, unsigned long long, int> id{e, int(e->type()), k->timestamp(), k->key()};
      // The event's address alone would not do, since a later event may reuse it; type, timestamp
      // and key are compared as well.
      if (id == L.LastKeyEvent) break;
      L.LastKeyEvent = id;
      if (e->type() == QEvent::KeyPress) {
        // A held key is pressed once in Keys, and its repeats reach FormKeyDown only for Shift.
        // The releases that auto-repeat generates are skipped too, so the key counts as down until
        // it is really let go.
        if (!k->isAutoRepeat()) L.Keys.Press(k->key());
        if (!k->isAutoRepeat() || k->key() == Qt::Key_Shift) FormKeyDown(k->key(), k->modifiers());
      } else if (!k->isAutoRepeat()) {
        L.Keys.Release(k->key());
        FormKeyUp(k->key(), k->modifiers());
      }
      break;
    }
    default: break;
  }
  if (positionEditEvent(o, e)) return true;
  if (o != GLSceneViewer1) return QMainWindow::eventFilter(o, e);
  switch (e->type()) {
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(e);
      // buttons() gives the state after the event: a press includes the new button, a release no
      // longer contains the one let go. Keys therefore always gets the full current set.
      L.Keys.SetButtons(int(m->buttons()));
      const QPoint p = m->position().toPoint();
      GLSceneViewer1MouseDown(m->button(), m->modifiers(), p.x(), p.y());
      return false;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(e);
      L.Keys.SetButtons(int(m->buttons()));
      const QPoint p = m->position().toPoint();
      GLSceneViewer1MouseMove(m->buttons(), m->modifiers(), p.x(), p.y());
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(e);
      L.Keys.SetButtons(int(m->buttons()));
      const QPoint p = m->position().toPoint();
      GLSceneViewer1MouseUp(p.x(), p.y());
      return false;
    }
    case QEvent::MouseButtonDblClick: {
      auto* m = static_cast<QMouseEvent*>(e);
      const QPoint p = m->position().toPoint();
      GLSceneViewer1DblClick(p.x(), p.y());
      return false;
    }
    // Once the viewer loses the focus, a release may go to another window, so no key is left
    // marked as down.
    case QEvent::FocusOut: L.Keys.Clear(); break;
    case QEvent::Move:
    case QEvent::Resize:
      if (pnlLeft && pnlLeft->isVisible()) PlaceLeftPanel();
      break;
    default: break;
  }
  return QMainWindow::eventFilter(o, e);
}

void TView3Dfrm::changeEvent(QEvent* e) {
  // A key released while another window had the focus must not stay down.
  if (live_ && (e->type() == QEvent::ActivationChange && !isActiveWindow())) live_->Keys.Clear();
  QMainWindow::changeEvent(e);
}

void TView3Dfrm::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  FormResize();
}

// ---- timers

void TView3Dfrm::tmrRenderTimer() {
  // The timer repeats every 100 ms, so stopping it here makes this a single start-up step.
  tmrRender->stop();
  if (settings_.LastCamera)
    RestoreLastCamera();
  else
    GLSceneViewer1->Camera = SkyCamera;
  ApplyShowBoat();  // the last camera may be the bottom one, which the heading arrow would block
  // InitialSetup sets setupRan_ as its last act, so a setup given up at the database does not show
  // the viewer from here.
  if (setupRan_) GLSceneViewer1->setVisible(true);
  GLSceneViewer1->setEnabled(true);
  FormResize();
  if (GLSceneViewer1->isEnabled() && GLSceneViewer1->isVisible()) GLSceneViewer1->setFocus();
}

void TView3Dfrm::tmrOneSecTimer() {
  // The tick is dropped whole while heights are loading: a pending CameraChanged stays set for a
  // later tick, and OneSecTicks does not advance.
  if (!hds_ || hds_->State() != TBQXBitmapHDS::kStateReady || QCoreApplication::closingDown()) return;
  TView3DLive& L = *live_;
  if (L.CameraChanged) {
    // The boat keeps its own proportions; only the zoom factor changes.
    const float k = SkyZoomFactor();
    // Scaled from the stored base size, not from the current scale, so repeated zooming does not
    // accumulate. With a factor of 2, a base of 1, 1, 3 becomes 2, 2, 6.
    BoatForm->SetScale(k * boatScale_[0], k * boatScale_[1], k * boatScale_[2]);
    ScaleHeadingVector(k);
    if (MarksLines()) MarksLines()->ScaleMarks(k);
    // The net, its doors and cables are sized with the zoom as well: applied again.
    if (NetDisplayOn()) ApplyNetSettings();
    L.CameraChanged = false;
  }
  CheckNavigatorRequest();
  // The counter passes 19 on the twentieth counted tick and restarts at 0, so the service lights
  // are refreshed about every 20 seconds while the heights are ready.
  const bool twentieth = ++L.OneSecTicks > 19;
  if (twentieth) {
    L.OneSecTicks = 0;
    RefreshServiceLights();
  }
  NetOneSecondTick(twentieth);
}

void TView3Dfrm::SpeedTimerTimer() {
  TView3DLive& L = *live_;
  const double fps = GLSceneViewer1->FramesPerSecond();
  char b[64];
  std::snprintf(b, sizeof b, "%.1f FPS - %d", fps, TerrainRenderer1->TrianglesDrawn());
  hudDisplayInfo->Row(1).Value = b;
  // A running mean that favours recent samples: readings of 40, 60 and 30 give 40, then 50, then
  // 40. Zero stands for "no sample yet", so the first reading is taken whole.
  if (L.tmrTest->isActive()) L.AverageFps = L.AverageFps != 0 ? (fps + L.AverageFps) / 2 : fps;
  // Starts the count afresh, so each reading covers only the time since the previous one.
  GLSceneViewer1->ResetPerformanceMonitor();
}

void TView3Dfrm::FPSTest1Click() {
  TView3DLive& L = *live_;
  // Back to the "no sample yet" value, then a camera reset so that tests start from the same kind
  // of view. SpeedTimer has to run, since the samples come from its ticks.
  L.AverageFps = 0;
  actResetCamExecute();
  SpeedTimer->start();
  hudDisplayInfo->Row(1).Show = true;
  L.tmrTest->start();
}

void TView3Dfrm::tmrTestTimer() {
  // Only the test ends here: SpeedTimer and the readout row keep running. If no sample was taken,
  // the message shows 0.0.
  live_->tmrTest->stop();
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", live_->AverageFps);
  hooks_.ShowMessage(std::string("Avg FPS: ") + b);
}

void TView3Dfrm::tmrTasksTimer() {
  live_->tmrTasks->stop();
  live_->SeaFlash = true;
}

void TView3Dfrm::tmrPinPTimer() {
  if (QCoreApplication::closingDown()) return;
  tmrPinP->stop();
  TView3DLive& L = *live_;
  // The profile's value replaces the one in BenthoraRecord, which the after-render hook tests at
  // each frame.
  BenthoraRecord.PinPDisplay = uORV_Functions::VarToBool(uORV_Functions::ReadProfileValue("PinPDisplay", "b", false));
  if (BenthoraRecord.PinPDisplay && !L.PinPDisabled) {
    BenthoraRecord.PinPFrameCounter = 0;
    const int size = BenthoraRecord.PinPSize;
    hudPinP->Width = hudPinP->Height = float(size);
    const int vw = GLSceneViewer1->width(), vh = GLSceneViewer1->height();
    // The overlay is placed by its centre, with y growing downwards. At size 200 in a 1000 by 800
    // view it sits at 900, 700 in the lower right corner, or at 100, 100 in the upper left.
    if (BenthoraRecord.PinPOnRight)
      hudPinP->SetPosition(float(vw - size / 2), float(vh - size / 2), 0);
    else
      hudPinP->SetPosition(float(size / 2), float(size / 2), 0);
    // The empty first entry lets PinPCam index the table directly, from 1 for FishingCamera to 7
    // for AtBottomCamera. A number outside that range leaves the off-screen viewer's camera
    // unchanged.
    TGLCamera* cams[] = {nullptr, FishingCamera, SkyCamera, BehindCamera, NetCamera, FromBoatCamera, UnderBoatCamera,
                         AtBottomCamera};
    const int pc = BenthoraRecord.PinPCam;
    if (memoryViewer_ && memoryViewer_->viewer && pc >= 1 && pc <= 7) memoryViewer_->viewer->Camera = cams[pc];
  }
  // The viewer keeps the keyboard: the position edits never take it from the 3D view here.
  FocusViewer();
}

// ---- render hooks

void TView3Dfrm::GLSceneViewer1BeforeRender() {
  TView3DLive& L = *live_;
  if (!L.FirstRender) return;
  // Cleared before the palette is loaded, so that a failure or a nested render does not start the
  // first-frame work again.
  L.FirstRender = false;
  // The palette by name over the range boxes, so that legend, boxes and terrain agree; a saved
  // range that could not be used only asks for the Auto button, whose work is in its menu.
  if (autoRangeRequest_) autoRangeRequest_ = false;
  else LoadPaletteByName(cbxPalette->currentText().toStdString());
  WriteBootLog("Before first render end", true);
}

void TView3Dfrm::GLSceneViewer1AfterRender() {
  TView3DLive& L = *live_;
  // Stands ahead of the early returns below, so frames are offered to the recording whether or not
  // picture-in-picture is on.
  CaptureRecordingFrame();
  if (L.FirstAfterRender) {
    L.FirstAfterRender = false;
    hudInfo->ModulateColor[3] = 1;
    hudInfo->Text = L.chkRecordData->isChecked() ? "Benthora 3D" : "Benthora 3D. Record Data is Off";
    L.InfoFade = true;
    if (BenthoraRecord.ShowIntro) L.tmrTasks->start();
    if (!SeaPlane->Visible)
      if (TGLLibMaterial* sea = GLMaterialLibrary1->LibMaterialByName("seatex")) sea->Material.FrontDiffuse[3] = 1;
    if (!QOpenGLFramebufferObject::hasOpenGLFramebufferObjects()) {
      L.PinPDisabled = true;
      // Deferred to the event loop, so that a message box does not open in the middle of a render.
      QTimer::singleShot(0, this, [this] {
        hooks_.ShowMessage("WGL_ARB_pbuffer not supported. Picture in Picture feature disabled.");
      });
    }
    // Picture-in-picture is set up two seconds after the first frame, by tmrPinPTimer; this first
    // pass draws none.
    tmrPinP->start();
    return;
  }
  // The setting itself, which the camera dialog switches during a session too.
  if (!BenthoraRecord.PinPDisplay || L.PinPDisabled || !memoryViewer_ || !memoryViewer_->viewer) return;
  int16_t& counter = BenthoraRecord.PinPFrameCounter;
  // Held at the largest 16-bit value instead of wrapping to a negative one, which would put off
  // the next refresh for a very long time.
  counter = int16_t(std::min<int>(counter + 1, INT16_MAX));
  // PinPFrameRate is a number of frames, not a speed: 5 redraws the small picture at every fifth
  // frame, while 0 or less counts as 1, every frame.
  if (counter < std::max<int>(1, BenthoraRecord.PinPFrameRate)) return;
  counter = 0;
  try {
    // Drawn at the size it is shown (never above the coverage): a larger picture would only be
    // scaled down again, at the cost of its pixels.
    const int side = std::clamp(int(BenthoraRecord.PinPSize), 16, std::max(16, PinPCoverage));
    // A PinPSize of 10 is drawn at 16, and one above PinPCoverage at PinPCoverage. The inner max
    // keeps the upper bound from falling below 16, which std::clamp does not allow.
    memoryViewer_->viewer->Resize(side, side);
    std::copy(GLSceneViewer1->BackgroundColor, GLSceneViewer1->BackgroundColor + 4, memoryViewer_->viewer->BackgroundColor);
    // Without the overlays and the compass.
    hudPinP->Visible = false;
    // While this is set, GLDirectOpenGL1Render returns at once, so a waiting KeepInView request is
    // also left for the main view.
    L.CompassShownByFrame = true;
    memoryViewer_->viewer->Render();
    L.CompassShownByFrame = false;
    if (TGLLibMaterial* v2 = GLMaterialLibrary2->LibMaterialByName("view2"))
      memoryViewer_->viewer->CopyToTexture(v2->Material.Texture);
    hudPinP->Visible = true;
  } catch (...) {
    // The flag is reset first, or the compass would be missing from the main view too. Disabling
    // the feature stops the same failure from coming back at every refresh.
    L.CompassShownByFrame = false;
    L.PinPDisabled = true;
    throw;
  }
}

void TView3Dfrm::GLDirectOpenGL1Render() {
  TView3DLive& L = *live_;
  if (L.CompassShownByFrame) return;  // the off-screen view leaves the compass out
  if (L.KeepInView) {
    // The request is used up by one frame, whether or not the boat had to be brought back.
    L.KeepInView = false;
    const float d = SkyCamera->DistanceToTarget();
    // The margin grows with the camera's distance: 70 gives 20, 50 gives 10, and exactly 40 gives
    // 1. A boat nearer to the edge of the view than this moves the sky pivot onto itself.
    const float margin = d > 60 ? 20.f : d > 40 ? 10.f : 1.f;
    const TFrustum f = GLSceneViewer1->CurrentFrustum();
    if (f.DistanceInside(BoatCube->AbsolutePosition()) < margin) SkyCube->SetPosition(BoatCube->Position());
  }
  if (!settings_.DisplayCompass || !ffCompass || ffCompass->Count() < 0) return;
  const int vw = GLSceneViewer1->width(), vh = GLSceneViewer1->height();
  TGLCamera* cam = ActiveCamera();
  if (!cam) return;
  const TVector3f v = cam->AbsoluteViewDirection();
  // Every early return lies above this line, so each push meets its pop. Attributes and both
  // matrices are restored at the end, or the compass's flat projection would carry over into later
  // drawing.
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  // One unit is one pixel, with the origin at the lower left; the wide depth range leaves room for
  // the model's own thickness.
  glOrtho(0, vw, 0, vh, -1000, 1000);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  // Without this, terrain close to the camera would hide parts of the compass.
  glClear(GL_DEPTH_BUFFER_BIT);
  // The compass scales with the view's height: at 800 pixels s is 100, and the centre lies at 75,
  // 75.
  const float s = float(vh) / 8.f;
  // Tilt and heading are given as absolute angles, so the turns of the previous frame are removed
  // first.
  ffCompass->ResetRotations();
  ffCompass->Pitch(float(frame::CompassTilt(v.x, v.y, v.z)));
  ffCompass->Roll(float(-frame::CompassHeading(v.x, v.y, v.z)));
  ffCompass->SetPosition(s - s / 4, s - s / 4, 0);
  ffCompass->SetScale(s, s, s);
  TRenderContextInfo rci = GLSceneViewer1->LastRenderContext();
  // Visible only around this explicit call, so the scene's normal pass does not draw the compass a
  // second time.
  ffCompass->Visible = true;
  ffCompass->Render(rci);
  ffCompass->Visible = false;
  // A pop acts on the stack of the current matrix mode, so the mode is chosen before each one.
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glPopAttrib();
}

void TView3Dfrm::FormResize() {
  // A resize event can arrive while the window is still being built, before these two exist.
  if (!GLSceneViewer1 || !hudDisplayInfo) return;
  const int vw = GLSceneViewer1->width(), vh = GLSceneViewer1->height();
  hudDisplayInfo->ScreenWidth = vw;
  hudBenthora->SetPosition(vw - hudBenthora->Width / 2, float(vh - 35), 0);
  // Only the right-hand place depends on the view's size; the left-hand one is measured from the
  // corner at 0, 0 and stays valid.
  if (hudPinP->Visible && BenthoraRecord.PinPOnRight) {
    const int size = BenthoraRecord.PinPSize;
    hudPinP->SetPosition(float(vw - size / 2), float(vh - size / 2), 0);
  }
}
