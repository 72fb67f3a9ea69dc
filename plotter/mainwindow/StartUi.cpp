#include "plotter/mainwindow/StartUi.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <chrono>
#include <clocale>
#include <memory>
#include <cstdlib>
#include <thread>

#include "Common/components/MessageBoxes.h"
#include "Common/database/DbSvcDM.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/crash/CrashLog.h"
#include "platform/scene/GLApi.h"
#include "platform/scene/Viewer.h"
#include "platform/winmsg/WinMsg.h"
#include "plotter/mainwindow/BenthoraConfig.h"
#include "plotter/mainwindow/StartForms.h"
#include "plotter/mainwindow/View3D.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using uORV_Classes::WriteBootLog;

startup::THeldKeys TStartUi::HeldKeys() { return ReadHeldKeysFromX(); }

startup::TConfigChoices TStartUi::RunConfigDialog(int level, const std::string& dbPath, const std::string& dataPath) {
  TdlgBenthoraConfig dlg;
  dlg.SetLevel(level);
  dlg.edtDBPath->setText(QString::fromStdString(dbPath));
  dlg.edtDataPath->setText(QString::fromStdString(dataPath));
  dlg.exec();
  return dlg.Choices();
}

void TStartUi::Information(const std::string& text) {
  boxes::Inform(nullptr, "Benthora", QString::fromStdString(text));
}

void TStartUi::Warning(const std::string& text) { boxes::Warn(nullptr, "Benthora", QString::fromStdString(text)); }

bool TStartUi::AskWarningYesNo(const std::string& text) {
  return boxes::Show(nullptr, QMessageBox::Warning, "Benthora", QString::fromStdString(text),
                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool TStartUi::RunDisclaimer() {
  TdlgLicence dlg;
  return dlg.exec() == QDialog::Accepted;
}

void TStartUi::Sleep(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void TStartUi::RaiseFirstInstance() {
  try {
    if (auto h = winmsg::FindWindow("TView3Dfrm", "")) winmsg::PostMessage(h, winmsg::WM_BRINGTOFRONT, 1, 1);
  } catch (const std::exception&) {
  }
}

void TStartUi::FoldersKnown() { crashlog::Install(ConfigRecord.DataPath + "/benthora.elf"); }

namespace {

// The splash's first render once more, after the splash was made and released once.
std::unique_ptr<TSplashfrm> makeSplash() {
  { TSplashfrm once; }
  auto s = std::make_unique<TSplashfrm>();
  s->lblDB->setText(QString::fromStdString("Db: " + ConfigRecord.DefaultDB));
  return s;
}

// Where the screenshot of the first terrain goes (BENTHORA_SCREENSHOT_DIR), and whether the
// window then closes the normal way (BENTHORA_SCREENSHOT_CLOSE=1): how scripts and tests look at
// what the plotter draws.
void hookScreenshot(TView3Dfrm& w) {
  const QString dir = QString::fromLocal8Bit(qgetenv("BENTHORA_SCREENSHOT_DIR"));
  if (dir.isEmpty()) return;
  const bool close = qgetenv("BENTHORA_SCREENSHOT_CLOSE") == "1";
  w.OnFirstTerrainFrame = [&w, dir, close] {
    // A few more frames, so that every near tile is in.
    QTimer::singleShot(1500, &w, [&w, dir, close] {
      QDir().mkpath(dir);
      const QImage img = w.Viewer()->grabFramebuffer();
      // Written whole under another name first, so a reader never sees half a picture.
      const QString tmp = dir + "/.benthora.png.part";
      if (img.save(tmp, "PNG")) {
        QFile::remove(dir + "/benthora.png");
        QFile::rename(tmp, dir + "/benthora.png");
      }
      if (close) w.close();
    });
  };
}

}  // namespace

int TStartUi::RunPlotter() {
  // 5. The splash and its look at the graphics card.
  WriteBootLog("Create splash screen", true);
  std::unique_ptr<TSplashfrm> splash = makeSplash();
  const TGraphicsInfo info = splash->ShowAndCheck();
  BenthoraRecord.GraphicsRenderer = info.Renderer;
  // 6. Too few texture units.
  if (!info.Multitexture || info.TextureUnits < 2) {
    if (!info.Multitexture) Information("MutltiTexture not available");
    QApplication::beep();
    TdlgCardWarning warn(info.Renderer, info.TextureUnits);
    if (warn.exec() != QDialog::Accepted) BenthoraRecord.StartupState = "GRAPHICCARDPROBLEM";
  }
  // 7.-8. Classic once more, the mode's label, the texture units and the grid.
  if (ConfigRecord.Classic) ConfigRecord.SetGridSize(512);
  splash->lblMode->setText(QString::fromStdString(startup::ModeLabel()));
  if (info.TextureUnits < GLApi().MaxTextureUnits) {
    GLApi().ForcedTextureUnits = info.TextureUnits;
    GLApi().MaxTextureUnits = info.TextureUnits;
  }
  startup::ApplyTextureUnits(info.TextureUnits);
  // 9.-10. The progress window comes with the shared progress window; the help file.
  WriteBootLog("Create progress bar", true);
  TView3DHooks hooks;
  hooks.ProgressBar = [s = splash.get()](int w, int l) {
    if (s) s->Progress(w, l);
  };
  // 11. The data module.
  WriteBootLog("Create datamodule", true);
  TB3DDataModule dm;
  dm.OnMessage = [this](const std::string& t) { Information(t); };
  splash->Progress(1, 55);
  // 12.-13. The main window; a missing database ends here.
  WriteBootLog("Create main form", true);
  auto main = std::make_unique<TView3Dfrm>(&dm, hooks);
  hooks.ProgressBar = nullptr;
  splash->Progress(1, 80);
  if (BenthoraRecord.StartupState == "MISSINGDB") {
    splash.reset();
    main.reset();
    return 1;
  }
  // 14.-15. The message loop.
  splash.reset();
  WriteBootLog("Run Benthora", true);
  main->RegisterWindow();
  // The application window the other programs look for ("Please close Benthora ...").
  std::unique_ptr<winmsg::TWindowRegistration> applicationWindow;
  try {
    applicationWindow = std::make_unique<winmsg::TWindowRegistration>("TApplication", "Benthora");
  } catch (const std::exception&) {
  }
  hookScreenshot(*main);
  main->show();
  const int rc = QApplication::exec();
  main.reset();
  return rc;
}
