// ORVKeelby3D, the instrument hub: a tray program with a hidden control panel.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "Common/components/MessageBoxes.h"
#include "Common/livedata/ShipDataX.h"
#include "Common/programs/SuiteProgram.h"
#include "instrumenthub/AutoDetectVerb.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "instrumenthub/core/HubMessages.h"
#include "instrumenthub/core/LivePublisher.h"
#include "instrumenthub/nmea/NmeaDispatcher.h"
#include "instrumenthub/panel/AllUsersProfile.h"
#include "instrumenthub/panel/TideMain.h"
#include "instrumenthub/sentencework/SentenceWork.h"
#include "instrumenthub/simlink/HubSim.h"
#include "instrumenthub/tide/TideLiveLink.h"
#include "instrumenthub/tidelink/HubTide.h"
#include "platform/winmsg/WinMsg.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminate(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--auto-detect") return hub::RunAutoDetectVerb(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName("ORVKeelby3D");
  QApplication::setQuitOnLastWindowClosed(false);

  // One hub per user: a second start leaves the first running and ends. It brings the first's
  // panel forward, the one way in where the desktop shows no tray icon.
  int endStatus = 0;
  const auto showFirst = [] {
    if (auto first = winmsg::FindWindow(hub::TfrmTideMain::kClassName, hub::TfrmTideMain::kCaption))
      winmsg::PostMessage(first, hub::WM_SHOWPANEL, 1, 1);
  };
  const auto presence = programs::TakeInstance("orvkeelby3d", "ORVKeelby3D", showFirst, endStatus);
  if (!presence) return endStatus;

  programs::SetUpSuiteProgram(QCoreApplication::applicationDirPath().toStdString(), [](const std::string& text) {
    boxes::Inform(nullptr, "ORVKeelby3D", QString::fromStdString(text));
  });

  // SIGTERM and SIGINT end the hub as its shutdown does, so the live data says it stopped.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
    std::signal(SIGTERM, OnTerminate);
    std::signal(SIGINT, OnTerminate);
  }
  // A stop signal ends the hub whatever box is open: the open ones are cancelled, and so is every
  // box that a cancelled one leads to (the next port's error at start, the first-run question),
  // until the hub's loop has ended. A signal that comes while the panel is being made (the boxes
  // of older programs still running come before the loop) keeps the loop from being entered.
  bool terminating = false;
  const auto cancelBoxesAndQuit = [] {
    while (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      modal->reject();
      if (QApplication::activeModalWidget() == modal) break;
    }
    QCoreApplication::quit();
  };
  QTimer ending;
  ending.setInterval(20);
  QObject::connect(&ending, &QTimer::timeout, cancelBoxesAndQuit);
  QSocketNotifier terminate(g_signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&terminate, &QSocketNotifier::activated, [&terminating, &ending, cancelBoxesAndQuit] {
    char drained[16];
    [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], drained, sizeof drained);
    terminating = true;
    ending.start();
    cancelBoxesAndQuit();
  });

  TShipData shipData;
  hub::TShipDataLink link(shipData);
  hub::TAllUsersProfile profile;
  hub::THubServices services;
  services.profile = &profile;
  services.link = &link;
  // Every sentence goes through the dispatcher into the live-data block.
  hubnmea::TShipDataBlockWriter blockWriter(shipData);
  hubnmea::TNmeaDispatcher dispatcher(blockWriter);
  // Net sensors, classification, windows, forwarding and logs around it; inputs reach the
  // dispatcher through its router.
  hubnmea::TShipDataNetWriter netWriter(shipData);
  hub::THubSentenceWork work(dispatcher, blockWriter, netWriter, uORV_Classes::ConfigRecord.DataPath,
                             profile.ReadBool("RoughSeas", false));
  services.sink = &work.Sink();
  services.autoDetect = [&work] { work.btnAutoDetectClick(); };
  int rc = 0;
  try {
    hub::TfrmTideMain form(hub::THubEnvironment{uORV_Classes::ConfigRecord.DataPath, uORV_Classes::ConfigRecord.InstallPath,
                            QCoreApplication::applicationFilePath().toStdString()},
                           services);
    // The panel's selectors reach the dispatcher once loaded, and again at every status tick
    // (changed settings are saved at the tick).
    auto applySettings = [&] {
      hubnmea::TNmeaConfig cfg = hubnmea::NmeaConfigFromSettings(form.Settings());
      if (auto* setup = form.Control<QCheckBox>("chkSetupMode")) cfg.setupMode = setup->isChecked();
      dispatcher.SetConfig(cfg);
    };
    applySettings();
    form.OnStatusTick = [&] {
      applySettings();
      if (dispatcher.StatusTick()) form.SyncTripAndTideState();
      const hubnmea::TNavDisplay& shown = dispatcher.Display();
      const std::pair<const char*, const std::string*> labels[] = {
          {"lblLastStatus", &shown.lastStatus}, {"lblLastLat", &shown.lastLat},
          {"lblLastLong", &shown.lastLong},     {"lblLastDepth", &shown.lastDepth},
          {"lblLastDateTime", &shown.lastDateTime}};
      for (const auto& [name, text] : labels)
        if (auto* l = form.Control<QLabel>(name)) l->setText(QString::fromStdString(*text));
      if (auto* l = form.Control<QLabel>("lblLastFlag"))
        l->setText(QString("F1:%1 F2:%2").arg(dispatcher.Status().F1).arg(dispatcher.Status().F2));
    };
    work.Attach(form);
    // The tide: engines over the harmonics files, the minute update into the live record.
    TideControl::TTideProfile tideProfile;
    tideProfile.ReadStationRange = [&] { return hub::ReadStationRange(profile); };
    tideProfile.ReadUseTide = [&] { return hub::ReadUseTide(profile); };
    tideProfile.WriteUseTide = [&](int v) { hub::WriteUseTide(profile, v); };
    TideControl::TShipDataTideLink tideLink(shipData, tideProfile);
    const std::string installPath = uORV_Classes::ConfigRecord.InstallPath;
    hub::THubTide tide(form, tideLink, hubtide::DefaultTideSources(installPath), installPath);
    tide.GpsUtcSource = [&] { return dispatcher.LastGpsDateTime(); };
    // The simulator: its sentences take the live input's road, through the dispatcher.
    hub::THubSimServices simServices;
    simServices.sink = services.sink;
    simServices.injectRoughHardness = [&work](double r, double h) { work.Net().InjectRoughHardness(r, h); };
    simServices.clearVesselRecord = [&] { shipData.ClearVesselRecord(); };
    simServices.simulationStarted = [&] { tide.Tide().SimulationStarted(); };
    simServices.terminating = [&terminating] { return terminating; };
    hub::THubSim sim(form, simServices, hub::PresetFolder(installPath));
    // Every part is in place and has taken the stored settings: the inputs open now. The boxes
    // of the start (a port that cannot open, the first-run question) come from the main loop,
    // each in its own event loop, while the data flows.
    form.Start();
    if (!terminating) rc = QApplication::exec();
    tide.Tide().Shutdown();
    work.Detach();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ORVKeelby3D: %s\n", e.what());
    rc = 1;
  }
  return rc;
}
