// The start's windows: the splash's graphics check and progress, the disclaimer, the graphics
// card warning and the history, through their widgets.
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "Common/settings/SettingsFixture.h"
#include "platform/ini/IniFile.h"
#include "plotter/mainwindow/BenthoraConfig.h"
#include "plotter/mainwindow/StartForms.h"

namespace {

// Writes a PNG of the widget only when BENTHORA_SCREENSHOT_DIR is set. Otherwise it returns before
// show(), so a test must not count on this call to make its widget visible.
void saveShot(QWidget& w, const char* name) {
  const QByteArray dir = qgetenv("BENTHORA_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  w.show();
  QApplication::processEvents();
  w.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

using StartFormsTest = SettingsTest;

TEST_F(StartFormsTest, TheSplashReadsTheDriverAndTheForceFiles) {
  // Set before the splash is built, because the driver label is expected to end with this grid
  // size.
  uORV_Classes::ConfigRecord.SetGridSize(1024);
  {
    // This splash is checked before any force file is written, so its texture unit count is not a
    // forced one.
    TSplashfrm s;
    const TGraphicsInfo& info = s.ShowAndCheck();
    ASSERT_TRUE(info.Rendered);
    EXPECT_EQ(s.windowTitle(), "BENTHORA 3D");
    EXPECT_EQ(s.size(), QSize(494, 350));
    EXPECT_TRUE(s.lblOpenGL->text().startsWith("OpenGL: "));
    EXPECT_TRUE(s.lblOpenGL->text().endsWith("  GridSize: 1024"));
    EXPECT_EQ(s.lblTexUnits->text(), QString("Texture Units: %1").arg(info.TextureUnits));
    EXPECT_EQ(s.lblRenderer->text().toStdString(), "Renderer: " + info.Renderer);
    EXPECT_TRUE(s.lblVersion->text().startsWith("Version: "));
    EXPECT_TRUE(info.Multitexture);
    EXPECT_GE(info.TextureUnits, 2);

    // A first argument of 0 starts a stage, and the sign of the second picks the caption: -200
    // gives "Extracting..." with a maximum of 200, 50 gives "Gridding...". A first argument of 1
    // moves the bar, here to 120, and 0 with 0 hides bar and caption.
    s.Progress(0, -200);
    EXPECT_EQ(s.PbarLbl->text(), "Extracting...");
    EXPECT_EQ(s.ProgressBar1->maximum(), 200);
    EXPECT_TRUE(s.ProgressBar1->isVisible());
    s.Progress(1, 120);
    EXPECT_EQ(s.ProgressBar1->value(), 120);
    s.Progress(0, 50);
    EXPECT_EQ(s.PbarLbl->text(), "Gridding...");
    s.lblMode->setText("Inshore mode");
    s.lblDB->setText("Db: /opt/Benthora3D/data/bathymetry.fdb");
    saveShot(s, "splash");
    s.Progress(0, 0);
    EXPECT_FALSE(s.ProgressBar1->isVisible());
    EXPECT_FALSE(s.PbarLbl->isVisible());
  }
  // With both force files present the lower count wins: the next splash must report 1, not 2.
  std::ofstream(dataDir() + "/forcetextureunits2.txt") << "x";
  std::ofstream(dataDir() + "/forcetextureunits1.txt") << "x";
  TSplashfrm forced;
  EXPECT_EQ(forced.ShowAndCheck().TextureUnits, 1);
  EXPECT_EQ(forced.lblTexUnits->text(), "Texture Units: 1");
}

TEST_F(StartFormsTest, TheDisclaimerRemembersOnlyAnAgreement) {
  const std::string allUsers = dataDir() + "/AllUsers.profile";
  {
    TdlgLicence d;
    EXPECT_EQ(d.windowTitle(), "DISCLAIMER");
    EXPECT_FALSE(d.chkLicRead->isChecked());
    d.chkLicRead->setChecked(true);
    saveShot(d, "disclaimer");
    // The button is found by its object name, so renaming it in the dialog makes findChild return
    // null here.
    d.findChild<QPushButton*>("btnLCancel")->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(platform::IniFile(allUsers).readString("ALLUSERS", "LicenceRead", "<none>"), "0");  // the read's default
  }
  TdlgLicence d;
  d.chkLicRead->setChecked(true);
  d.findChild<QPushButton*>("btnLOk")->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(platform::IniFile(allUsers).readString("ALLUSERS", "LicenceRead", "<none>"), "1");
  // A new dialog takes its tick from the stored agreement.
  TdlgLicence again;
  EXPECT_TRUE(again.chkLicRead->isChecked());
}

TEST_F(StartFormsTest, TheCardWarningNamesCardAndUnitsAndOnlyProceedAccepts) {
  TdlgCardWarning w("Mesa Intel(R) HD Graphics", 1);
  EXPECT_EQ(w.windowTitle(), "Graphics Card Warning");
  EXPECT_TRUE(w.lblGC->text().contains("Mesa Intel(R) HD Graphics"));
  EXPECT_TRUE(w.lblTS->text().endsWith("1"));
  saveShot(w, "card_warning");
  // A new QDialog's result is already Rejected, so Proceed is clicked second, where Accepted has
  // to be a change.
  w.findChild<QPushButton*>("btnCancel")->click();
  EXPECT_EQ(w.result(), QDialog::Rejected);
  w.findChild<QPushButton*>("btnProceed")->click();
  EXPECT_EQ(w.result(), QDialog::Accepted);
  TdlgHistory h;
  EXPECT_EQ(h.windowTitle(), "Recent Update History");
  TdlgBenthoraConfig config;
  config.SetLevel(3);
  saveShot(config, "config_dialog");
}

}  // namespace
