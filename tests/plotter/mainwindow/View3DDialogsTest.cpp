// The main window's dialog commands: each opens its dialog on the window's own values, and what
// the dialogs need of the window (cameras, inset, settings, database) reaches the real scene.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QLabel>
#include <QToolButton>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>

#include "View3DFixture.h"
#include "Common/forms/ORVAboutBox.h"
#include "plotter/mainwindow/StartForms.h"
#include "platform/scene/Hud.h"
#include "platform/scene/SceneObject.h"
#include "plotter/dialogs/BenthoraOptions.h"
#include "plotter/dialogs/DialogTestSupport.h"
#include "plotter/dialogs/InfoPanel.h"
#include "plotter/dialogs/LightCamera.h"
#include "plotter/chart/MapView.h"

using namespace dialogtest;

namespace {

// Each test opens the window over a small database, triggers a menu action and answers the modal
// dialog from a handler set up beforehand. Results are then read in three places: the window's
// settings, the stored profile values, and scene or chart objects. The dialogs reach the window
// through its host interface, so the first test checks that interface before opening any of them.
// Every test first runs the application loop once, because a quit left over from an earlier test
// would close its dialogs at once.
class View3DDialogsTest : public View3DFixture {};

TEST_F(View3DDialogsTest, CommandsOpenTheDialogsOnTheWindowsValues) {
  // An earlier test's session end asked the application to quit, which ends every modal loop at
  // once until the application's own loop has run again.
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  MakeDatabase(100, 100);
  TView3Dfrm& w = Open();
  IPlotterHost* host = w.DialogHost();
  EXPECT_EQ(host->Camera(2), w.SkyCamera);
  EXPECT_EQ(host->Camera(5), w.BehindCamera);
  EXPECT_EQ(host->InsetSprite(), w.hudPinP);
  EXPECT_FALSE(host->GetForcedWrites());  // the test database is made without them
  EXPECT_EQ(host->Facts().DatabasePath, dbPath());

  Prompts prompts;
  // Set in memory before the dialog opens, so the label reading 120 shows that the dialog starts
  // from the window's live settings.
  w.MutableSettings().LineHeight = 120;
  auto* options = w.findChild<QAction*>("actBenthoraOptions");
  ASSERT_TRUE(options);
  // The handler has to be in place before the trigger, because trigger() does not return until the
  // modal dialog closes.
  whenModal<TdlgBenthoraOptions>([](TdlgBenthoraOptions& d) {
    EXPECT_EQ(d.lblLineHeight->text(), "120");
    // The slider runs upside down: height is maximum - value + 1. Putting in maximum - 299 gives
    // back 300, the height expected below.
    d.tbLineHeight->setValue(d.tbLineHeight->maximum() - 300 + 1);
    d.btnOk->click();
  });
  options->trigger();
  EXPECT_EQ(w.Settings().LineHeight, 300);
  EXPECT_EQ(profileValue("LineHeight"), "300");

  auto* cameras = w.findChild<QAction*>("CameraSelector1");
  ASSERT_TRUE(cameras);
  whenModal<TCameraFrm>([](TCameraFrm& d) { d.SpeedButton[3]->click(); });
  cameras->trigger();
  EXPECT_EQ(w.ActiveCamera(), w.FromBoatCamera);

  for (const char* name : {"mnuInfoPanel", "mnuLightDirection", "mnuDisplaySeaSurface", "mnuSystemInformation"})
    EXPECT_TRUE(w.findChild<QAction*>(name)) << name;
  // This button stores the panel's choices, so leaving the dialog untouched writes its starting
  // size, 1.
  whenModal<TdlgInfoPanel>([](TdlgInfoPanel& d) { d.btnCloseIP->click(); });
  w.findChild<QAction*>("mnuInfoPanel")->trigger();
  EXPECT_EQ(profileValue("DisplayInfoPanelSize"), "1");
}

TEST_F(View3DDialogsTest, OptionsReachDropKeysTrackLinesAndTheChartOnlyThroughOk) {
  // The timer is queued before exec(), so the loop starts, handles the exit and returns straight
  // away.
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  MakeDatabase(100, 100);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  w.btnSplit->click();
  TMapFrm* m = w.MapFrm();
  ASSERT_TRUE(m);
  auto* options = w.findChild<QAction*>("actBenthoraOptions");
  QAction* dropF2 = w.findChild<QAction*>("actDropF2");
  ASSERT_TRUE(options && dropF2 && w.BoatTrackLine && w.NetTrackLine);
  const QString caption = dropF2->text();
  const float width = w.BoatTrackLine->LineWidth;
  // The starting caption and width must differ from the values chosen below, or the Exit and OK
  // passes could not be told apart.
  ASSERT_NE(caption, "Drop Cone");
  ASSERT_NE(width, 6.f);

  // The same edits, left with Exit and then confirmed: only OK moves captions and widths; the
  // chart's cursor picture goes either way.
  for (const bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Exit");
    // Shown again on each pass, otherwise the second pass would find the picture still hidden by
    // the first.
    m->imgCursor->show();
    whenModal<TdlgBenthoraOptions>([ok](TdlgBenthoraOptions& d) {
      d.cbxF[0]->setCurrentIndex(2);  // F2 drops a cone
      d.tbrTracklines->setValue(6);
      // Picks a mark scale that differs from the current one: 5 becomes 4, anything else becomes
      // 5.
      d.tbrMarkScale->setValue(d.tbrMarkScale->value() == 5 ? 4 : 5);
      (ok ? d.btnOk : d.btnCancel)->click();
    });
    options->trigger();
    // Exit has to run first, since after OK the caption no longer holds its opening text.
    EXPECT_EQ(dropF2->text(), ok ? "Drop Cone" : caption);
    EXPECT_EQ(w.BoatTrackLine->LineWidth, ok ? 6.f : width);
    EXPECT_EQ(w.NetTrackLine->LineWidth, ok ? 6.f : width);
    EXPECT_TRUE(m->imgCursor->isHidden());
  }
  EXPECT_EQ(profileValue("F2KeyIdx"), "2");
  EXPECT_EQ(profileValue("TrackWidth"), "6");
}

TEST_F(View3DDialogsTest, AboutNamesTheProgramAndShowsTheDisclaimerReadOnly) {
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
  MakeDatabase(20, 20);
  TView3Dfrm& w = Open();
  // The checks inside the inner handler count only if it runs, so this flag proves that the
  // disclaimer did open.
  bool disclaimerSeen = false;
  whenModal<TdlgORVAboutBox>([&](TdlgORVAboutBox& box) {
    EXPECT_EQ(box.windowTitle(), "About " + w.windowTitle());
    EXPECT_EQ(box.lblProductName->text(), w.windowTitle());
    ASSERT_TRUE(box.btnDISCLAIMER->isVisible());
    // Set up inside the outer handler and before the button click, because that click blocks until
    // the disclaimer closes. Only then can the about box's own OK be pressed.
    whenModal<TdlgLicence>([&](TdlgLicence& d) {
      EXPECT_EQ(d.windowTitle(), "DISCLAIMER");
      EXPECT_EQ(d.lblDISCLAIMER->text(), "Disclaimer accepted by user");
      EXPECT_EQ(d.btnLOk->text(), "Ok");
      EXPECT_FALSE(d.btnLCancel->isVisible());
      EXPECT_FALSE(d.chkLicRead->isVisible());
      EXPECT_FALSE(d.memo->toPlainText().contains("I Agree"));
      EXPECT_TRUE(d.isVisible());
      saveShot(d, "about_disclaimer");
      disclaimerSeen = true;
      d.btnLOk->click();
    });
    box.btnDISCLAIMER->click();
    box.OKButton->click();
  });
  w.findChild<QAction*>("About1")->trigger();
  EXPECT_TRUE(disclaimerSeen);
}

}  // namespace
