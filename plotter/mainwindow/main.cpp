// Benthora, the 3D sea-bed plotter.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "Common/forms/ProgramSetUp.h"
#include "Common/programs/SuiteProgram.h"
#include "Common/service/DatabaseServerService.h"
#include "platform/scene/Viewer.h"
#include "plotter/mainwindow/StartUi.h"
#include "plotter/mainwindow/View3D.h"

namespace {

int g_signalPipe[2] = {-1, -1};

// A signal handler may call only async-signal-safe functions, so this one writes a byte and leaves
// the work to the notifier in main, which runs in the event loop.
void OnTerminate(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Set before the application object exists, so that contexts created during its construction use
  // it too.
  QSurfaceFormat::setDefaultFormat(SceneSurfaceFormat());
  QApplication app(argc, argv);
  QApplication::setApplicationName("Benthora");
  // Closing the last window does not end the event loop by itself.
  QApplication::setQuitOnLastWindowClosed(false);

  programs::SetUpWindowLookup(forms::MessageBoxes("Benthora"));
  uService::RegisterDatabaseServerService();

  // The session ends (SIGTERM, SIGINT): the plotter ends at once and saves nothing.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
    // Installed only once the pair exists, so OnTerminate has a descriptor to write to.
    std::signal(SIGTERM, OnTerminate);
    std::signal(SIGINT, OnTerminate);
  }
  QSocketNotifier terminate(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&terminate, &QSocketNotifier::activated, [] {
    char drained[16];
    // The notifier keeps firing while bytes are unread, so they are taken out first.
    [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], drained, sizeof drained);
    if (View3Dfrm && View3Dfrm->ShowCompleted())
      View3Dfrm->WMQueryEndSession();
    else
      std::_Exit(0);  // before the main window runs nothing is open that needs closing
  });

  TStartUi ui;
  const startup::TStartResult r = startup::RunProgramMain(ui, QCoreApplication::applicationDirPath().toStdString());
  return r.ExitStatus;
}
