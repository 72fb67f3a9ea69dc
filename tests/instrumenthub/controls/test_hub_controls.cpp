// The real hub, fed over UDP, worked through its panel's controls: each (control, input) gives
// its effect in the live-data block or in the windows.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <set>

#include "HubProgramFixture.h"
#include "instrumenthub/core/HubMessages.h"
#include "instrumenthub/core/HubSettings.h"
#include "instrumenthub/panel/DataInfo.h"

namespace hubtest {
namespace {

using namespace std::chrono_literals;

// What the hub shows after a click or a sentence comes at once on a quiet machine; the deadline
// only bounds a failure, so load must never reach it.
constexpr int kShows = 30000;

// A boat steaming north, a fix every round (rounds of 50 ms stand for seconds); primary sounder
// (SD) 50 m, secondary sounder (GP) 120 m.
std::vector<std::string> Steaming(int round) {
  char lat[32], time[16];
  std::snprintf(lat, sizeof lat, "5707.%03d", 100 + round % 800);
  std::snprintf(time, sizeof time, "12%02d%02d", round / 60 % 60, round % 60);
  const std::string t = time;
  return {Nmea("GPRMC," + t + ",A," + lat + ",N,00001.200,W,8.5,44.0,130626,,"),
          Nmea("GPZDA," + t + ",13,06,2026,00,00"), Nmea("HEHDT,44.5,T"), Nmea("SDDBT,164.0,f,50.0,M,27.3,F"),
          Nmea("GPDBT,393.7,f,120.0,M,65.6,F")};
}

void SaveScreenshot(QWidget* w, const char* name) {
  const char* folder = std::getenv("BENTHORA_SCREENSHOT_DIR");
  if (!folder || !*folder) return;
  QDir().mkpath(folder);
  w->grab().save(QString("%1/%2.png").arg(folder, name));
}

// The plotter's message opens the panel centred on the screen at the size its pages give it,
// wholly on the screen (the tests' screen is 1280 x 1024, the panel wider than its first size).
TEST_F(HubProgram, ThePanelOpensCentredAndWhollyOnTheScreen) {
  showPanel = false;
  RunHub([&] {
    const auto hub = winmsg::FindWindow("TfrmTideMain", "ORVKeelby Control Panel");
    ASSERT_TRUE(winmsg::PostMessage(hub, hub::WM_SHOWPANEL, 1, 1));
    ASSERT_TRUE(WaitUntil([&] { return Gui([] { return Form()->isVisible(); }); }, kShows));
    const auto [panel, screen] = Gui([] {
      QApplication::processEvents();
      return std::pair{Form()->frameGeometry(), QGuiApplication::primaryScreen()->availableGeometry()};
    });
    EXPECT_TRUE(screen.contains(panel)) << "panel " << panel.x() << "," << panel.y() << " " << panel.width() << "x"
                                        << panel.height() << " on " << screen.width() << "x" << screen.height();
    EXPECT_NEAR(panel.center().x(), screen.center().x(), 1);
    EXPECT_NEAR(panel.center().y(), screen.center().y(), 1);
    EXPECT_GT(panel.width(), 760) << "the pages make the panel wider than its first size";
    const QSize needed = Gui([] { return Form()->minimumSizeHint(); });
    EXPECT_GE(panel.width(), needed.width());
    EXPECT_GE(panel.height(), needed.height());
    Gui([] {
      if (const char* folder = std::getenv("BENTHORA_SCREENSHOT_DIR"); folder && *folder) {
        QDir().mkpath(folder);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QString("%1/hub-panel-on-screen.png").arg(folder));
      }
    });
  });
}

TEST_F(HubProgram, ControlsDriveTheLiveDataAndTheWindows) {
  feed->SetSentences(Steaming);
  RunHub([&] {
    const auto depthIs = [&](double want) {
      return WaitUntil([&] { return std::fabs(Block().Depth - want) < 0.05; }, kShows);
    };
    ASSERT_TRUE(depthIs(50.0)) << "the primary sounder's depth is published; depth " << Block().Depth
                               << "; UDP port " << port << "; what the hub says: " << Gui([] {
                                    std::string said;
                                    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                                      said += "box \"" + box->text().toStdString() + "\" ";
                                    if (auto* bar = Form()->findChild<QStatusBar*>()) said += bar->currentMessage().toStdString();
                                    return said;
                                  });

    // Depth source: the radio buttons reach the dispatcher at once.
    Gui([&] { Click(W("radSecondaryDepth")); });
    EXPECT_TRUE(depthIs(120.0)) << "\"Secondary sounder\" publishes the secondary depth";
    Gui([&] { Click(W("radPrimaryDepth")); });
    EXPECT_TRUE(depthIs(50.0));
    // No secondary sounder: its sentence goes to "None" and the primary stays active.
    Gui([&] { Choose(W<QComboBox>("cbxSndTalker2"), "None"); });
    EXPECT_EQ(Gui([] { return W<QComboBox>("cbxDepth2")->currentText(); }), "None");
    Gui([&] { Click(W("radSecondaryDepth")); });
    EXPECT_TRUE(Gui([] { return W<QRadioButton>("radPrimaryDepth")->isChecked(); }));
    // Each round of the feed moves the boat: once two later rounds show, the depths sent after
    // the click have been taken.
    const double clickedAt = Block().Latitude;
    double next = clickedAt;
    ASSERT_TRUE(WaitUntil([&] { return (next = Block().Latitude) != clickedAt; }, kShows));
    ASSERT_TRUE(WaitUntil([&] { return Block().Latitude != next; }, kShows));
    EXPECT_NEAR(Block().Depth, 50.0, 0.05);
    // A primary "Seascan" sounder takes "$PSAP"; back to "SD" it takes DBT again.
    Gui([&] { Choose(W<QComboBox>("cbxSndTalker"), "Seascan"); });
    EXPECT_EQ(Gui([] { return W<QComboBox>("cbxDepth")->currentText(); }), "PSAP");
    Gui([&] { Choose(W<QComboBox>("cbxSndTalker"), "SD"); });
    EXPECT_EQ(Gui([] { return W<QComboBox>("cbxDepth")->currentText(); }), "DBT");
    // A depth range edit takes effect at once: depths of 60 m and more only.
    Gui([&] {
      auto* over = W<QLineEdit>("edtDepthOver");
      Reveal(over);
      over->selectAll();
      QTest::keyClicks(over, "60");
    });
    EXPECT_TRUE(WaitUntil([&] { return Block().F1 & 8u; }, kShows)) << "50 m is now outside the range";
    Gui([&] {
      auto* over = W<QLineEdit>("edtDepthOver");
      over->selectAll();
      QTest::keyClicks(over, "0");
    });
    EXPECT_TRUE(WaitUntil([&] { return !(Block().F1 & 8u); }, kShows));

    // The tide box starts and stops the tide.
    ASSERT_TRUE(WaitUntil([&] { return Block().TideInUse == 1; }, kShows));
    Gui([&] { Click(W("chkTideActive")); });
    EXPECT_TRUE(WaitUntil([&] { return Block().TideInUse == 0; }, kShows)) << "unticked: tide stopped";
    EXPECT_EQ(Block().TideHeight, 0.0);
    EXPECT_EQ(Gui([] { return W<QLabel>("LblLastTide")->text(); }), "Disabled");
    Gui([&] { Click(W("chkTideActive")); });
    EXPECT_TRUE(WaitUntil([&] { return Block().TideInUse == 1; }, kShows)) << "ticked: tide started";
    EXPECT_TRUE(Gui([] { return Form()->TrayMenu()->actions().at(5)->isChecked(); })) << "Start Tide Adjustment";

    // "Enable database logging": the block's logging word, which the logging service obeys.
    ASSERT_TRUE(WaitUntil([&] { return Gui([] { return W<QCheckBox>("chkEnableLogging")->isChecked(); }); }, kShows))
        << "the status tick shows the block's logging switch";
    Gui([&] { Click(W("chkEnableLogging")); });
    EXPECT_TRUE(WaitUntil([&] { return logger.RecordingSuspended(); }, kShows));
    EXPECT_EQ(Gui([] { return W<QLabel>("lblLastDBLogging")->text(); }), "Disabled");
    Gui([&] { Click(W("chkEnableLogging")); });
    EXPECT_TRUE(WaitUntil([&] { return !logger.RecordingSuspended(); }, kShows));

    // The incoming-data dialog shows what was sent.
    feed->SendOnce(Nmea("RATTM,07,2.0,010.0,T,1.0,180.0,T,0.1,1.0,N,TGT,T,,120000,A"));
    feed->SendOnce(Nmea("RATTM,08,x,010.0,T,1.0,180.0,T,0.1,1.0,N,TGT,T,,120000,A"));
    Gui([&] { Click(W("btnDisplayIncoming")); });
    auto* dlg = Gui([] { return Form()->DataInfo(); });
    EXPECT_TRUE(Gui([&] { return dlg->isVisible(); }));
    EXPECT_TRUE(WaitUntil([&] { return Gui([&] { return dlg->Box("edtDepth") == "50.00"; }); }, kShows));
    EXPECT_TRUE(Gui([&] { return dlg->Box("edtLat").startsWith("5707."); }));
    EXPECT_EQ(Gui([&] { return dlg->Box("edtHeading"); }), "44.5");
    EXPECT_EQ(Gui([&] { return dlg->Box("edtSOG"); }), "8.5");
    EXPECT_TRUE(Gui([&] { return dlg->Box("edtTime").startsWith("12:"); }));
    EXPECT_EQ(Gui([&] { return dlg->findChild<QLabel*>("lblArpaData")->text(); }),
              "ID:07 R:2.0 B:010.0 H:180.0 S:1.0 CPA:0.1 CPAT:1.0");
    // The flags' bits give their lines: the unreadable target set F2 bit 3.
    EXPECT_TRUE(WaitUntil([&] { return Gui([&] { return dlg->Errors().contains("Bad target"); }); }, kShows));
    const QString errors = Gui([&] { return dlg->Errors(); });
    const unsigned f1 = Gui([&] { return dlg->Box("edtFlags"); }).toUInt();
    const unsigned f2 = Gui([&] { return dlg->Box("edtFlags2"); }).toUInt();
    EXPECT_EQ(errors.split('\n').size(), __builtin_popcount(f1 & 0x7fu) + __builtin_popcount(f2 & 0x3fu))
        << errors.toStdString();

    // The status dialog opens behind "?" with the two words.
    modals.clear();
    Gui([&] { Click(W("btnFlagHelp")); });
    ASSERT_EQ(modals.size(), 1);
    EXPECT_TRUE(modals[0].startsWith("Incoming data status: Data Status Value1: ")) << modals[0].toStdString();
    EXPECT_TRUE(modals[0].contains("Bad target record"));

    // "Display SIM data" fills the terminal with the played lines; an inserted line takes the
    // place of the next line sent out, and is handled like it.
    feed->paused = true;
    const std::string sim = dir.file("sim.nmea");
    testsupport::writeText(sim, Nmea("GPZDA,120500,13,06,2026,00,00") + Nmea("GPZDA,120501,13,06,2026,00,00") +
                                    Nmea("GPZDA,120502,13,06,2026,00,00"));
    Gui([&] {
      Click(W("btnSIMDisplay"));
      W<QLineEdit>("edtSimFile")->setText(QString::fromStdString(sim));
      W<QLineEdit>("edtSimDelay")->setText("300");
      Choose(W<QComboBox>("rgpSIMControl"), "Process and send NMEA to output");
    });
    const std::string inserted = Nmea("SDDBT,109.3,f,33.3,M,18.2,F");
    Gui([&] {
      auto* l1 = W<QLineEdit>("edtL1");
      Reveal(l1);
      l1->setText(QString::fromStdString(inserted).trimmed());
      Click(W("btnInsertSIM"));
    });
    // The playback runs inside its button's handler (the vessel record is cleared when it ends):
    // the block is read while it plays.
    QMetaObject::invokeMethod(qApp, [&] { Click(W("btnStartSim")); }, Qt::QueuedConnection);
    EXPECT_TRUE(depthIs(33.3)) << "the inserted line reaches the block";
    EXPECT_TRUE(WaitUntil([&] { return Gui([] { return W<QAbstractButton>("btnStopSIM")->isChecked(); }); }, kShows))
        << "the playback ends";
    const QString terminal = Gui([] { return W<QPlainTextEdit>("AdTerminal1")->toPlainText(); });
    EXPECT_TRUE(terminal.contains("$GPZDA,120501,13,06,2026")) << terminal.toStdString();

    // Screenshots of both dialogs with live values.
    feed->paused = false;
    EXPECT_TRUE(WaitUntil([&] { return Gui([&] { return dlg->findChild<QLabel*>("lblTalkers")->text().contains("$SDDBT"); }); },
                          kShows)) << "the status tick lists the talkers";
    EXPECT_TRUE(WaitUntil([&] { return Gui([&] { return dlg->Box("edtDepth") == "50.00"; }); }, kShows));
    Gui([&] {
      SaveScreenshot(dlg, "hub-incoming-data");
      hub::TdlgStatus status(Form()->DataInfoSource().f1, Form()->DataInfoSource().f2, Form());
      status.show();
      SaveScreenshot(&status, "hub-status-dialog");
    });

    // Ten seconds of silence: "Waiting".
    feed->paused = true;
    EXPECT_TRUE(WaitUntil([&] { return Gui([&] { return dlg->windowTitle().endsWith("Status = Waiting"); }); },
                          10000 + kShows));
    EXPECT_EQ(Gui([] { return W<QLabel>("lblLastStatus")->text(); }), "waiting...");
  });
}


// Every control the panel is known to have, on its pages, in the embedded lookup and graph
// forms and in the incoming-data dialog.
const char* const kNamed[] = {
    "pgcMain", "pgcKeelby", "pgcTide", "TabKeelby", "TabTide", "TabSheet1", "tabMain", "tabComms", "tabNMEA",
    "tabNet", "tabTerminal", "tabTecSupport", "lblVersion", "lblLastStatus", "lblLastLat", "lblLastLong",
    "lblLastDepth", "lblLastDateTime", "LblLastTide", "lblLastFlag", "lblLastDBLogging", "lblLastTripLogging",
    "lblCOMM", "lblUDP", "lblCountDown", "lblCNBX", "lblQuad", "lblSimStatus", "lblSIMStatus2", "prgSim",
    "prgSIM2", "lblStationRange", "lblTideStation", "lblCurrentTide", "lblLastUpdate", "lblTimeUsed",
    "lblTideDir", "lblTideSpeed", "lblTideEngine", "lblBoatLat", "lblBoatLong", "lblWarning", "grpStatus",
    "grpBenthoraTide", "grpProudman", "clbRead", "clbWrite", "rgpBaud", "rgpDisplay", "dtpStopDate",
    "spnTimeOffset", "txtSwitchDepth", "Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Edit8",
    "Edit9", "Edit10", "Edit11", "Edit12", "Edit13", "Edit14", "edtArpa", "edtDatafile", "edtDatum",
    "edtDelaySIM2", "edtDepth", "edtDepthLast", "edtDepthOffset", "edtDepthOver", "edtDepthRecover",
    "edtDepthUnder", "edtDepthWithin", "edtGPSoffset", "edtHardOffset", "edtHeightLast", "edtHeightRecover",
    "edtHeightWithin", "edtL1", "edtL2", "edtMilSec", "edtNetLast", "edtNetRecover", "edtNetWithin",
    "edtRoughMode", "edtRoughOffset", "edtSimDelay", "edtSimFile", "edtSimLine", "edtStationR",
    "edtStationToUse", "edthmax", "edthmin", "edtrmax", "edtrmin", "edtudp", "edtBoatLat", "edtBoatLong",
    "edtRange", "dtDate", "dtTime", "mnoResults", "cboDay", "cboMonth", "cboStation", "cboYear",
    "lblStation", "lblArpaData", "lblArpaDataRaw", "AdTerminal1",
    // Buttons and boxes, in the order the walk clicks them.
    "rbnNMTITI", "rbnNMTNotus", "btnCNBXDefault", "rbnMarport", "rbnNMTNMEA", "btnCN22Default", "rbnStation2",
    "rbnStation1", "rgpTideEngine", "radSecondaryDepth", "radPrimaryDepth", "rbnFromLine", "rbnContinue",
    "rbnFromStart", "rgpBaud", "rgpDisplay", "cbxPosSource", "cbxFromPort", "cbxPosTalker", "cbxSndTalker",
    "cbxSndTalker2", "cbxDateTime", "cbxHeading", "cbxCOG", "cbxSOG", "cbxDepth", "cbxDepth2",
    "cbxNetPosTalker", "cbxNetHeightTalker", "cbxNetDepthTalker", "cbxNetPos", "cbxNetSpread", "cbxNetHeading",
    "cbxNetTemp", "cbxNetHeight", "cbxNetDepth", "cbxNetWireOut", "cbxCatchSensor", "cbxCNBXComm",
    "cbxRoughness", "cbxRoughnessBrand", "cbxClean", "cbxLogInterval", "cbxCompute", "cbxPlayTimes",
    "cbxOutputGP", "rgpSIMControl", "cbxVSIM", "cbxUseStation", "chkIgnoreRMCCheck", "chkOldJRC",
    "chkSwitchDepth", "chkDistanceTravelled", "chkCheckSum", "chkDepthWindow", "chkNetDepthWindow",
    "chkFilterCNBX", "chkOutputCNBX", "chkSimLog", "chkStopDate", "chkBroadcastComm", "chkUDPOutComm",
    "chkEnableLogging", "chkProcessComms", "chkListenBC", "chkTideActive", "chkSetupMode", "chkDisplayExceptions",
    "chkMissedData", "chkCarMode", "chkForceDepth", "chkForceNeg", "chkVSIM", "chkBCSIM", "chkLocalDT",
    "btnFlagHelp", "btnDisplayIncoming", "btnClearSM", "btnRestore", "btnAutoDetect", "btnPW", "btnDeletePW",
    "btnVKB", "btnCheckPorts", "btnHelpRH", "btnLogHelp", "btnDepthHelp", "btnAdd", "btnRefreshTide", "btnSet",
    "btnUpdateSR", "btndatafiledir", "btnlicfiledir", "btnPause", "btnUDP", "btnSIMDisplay", "btnOpenSim",
    "btnStartSim", "btnPauseSim", "btnStopSIM", "btnSIM1", "btnSIM2", "btnSIM3", "btnStop", "btnSIMStart",
    "btnSImPause", "btnSIMStop", "btnInsertSIM", "btnInsertLineSIM"};

// Buttons and boxes whose effect shows only in the next sentence, the next playback or lookup,
// or outside the program; the table test and the handlers' own tests show those effects.
const std::set<std::string> kEffectLater = {
    "btnVKB",        // starts the desktop's on-screen keyboard (none installed here)
    "btnCheckPorts", // probes for serial devices that were missing (none appear here)
    "chkSetupMode", "chkDisplayExceptions", "chkMissedData", "chkCarMode", "chkForceDepth", "chkForceNeg",
    "btnUDP", "btnSIMDisplay",              // the next sentences
    "chkVSIM", "cbxVSIM",                   // the next "Add"
    "chkBCSIM", "cbxPlayTimes", "cbxOutputGP", "rgpSIMControl", "btnInsertSIM", "btnInsertLineSIM",
    "btnSImPause", "btnSIMStop",            // the next playback or simulation tick
    "chkLocalDT", "cbxUseStation",          // the next lookup
    "cbxNetWireOut", "cbxCatchSensor",      // kept for the Notus preset; select nothing themselves
};

bool IsClickable(const std::string& n) {
  for (const char* p : {"btn", "chk", "rbn", "rad", "cbx", "rgp"})
    if (n.rfind(p, 0) == 0) return true;
  return false;
}

// Everything a user or a peer could notice, except the clicked control's own check mark or
// entry: the windows' texts, states and pages, modal windows, the settings, the profile and the
// live-data block.
std::string Fingerprint(HubProgram& t, QWidget* clicked, const std::string& profile, const std::string& block) {
  std::string f;
  for (QWidget* w : HubProgram::FormForTests()->findChildren<QWidget*>()) {
    f += w->objectName().toStdString() + (w->isEnabled() ? "E" : "e") + (w->isVisibleTo(HubProgram::FormForTests()) ? "V" : "v");
    if (auto* l = qobject_cast<QLabel*>(w)) f += l->text().toStdString();
    else if (auto* e = qobject_cast<QLineEdit*>(w)) f += e->text().toStdString();
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) f += p->toPlainText().toStdString();
    else if (auto* b = qobject_cast<QAbstractButton*>(w)) f += b->text().toStdString() + (w != clicked && b->isChecked() ? "X" : "");
    else if (auto* c = qobject_cast<QComboBox*>(w)) f += w != clicked ? std::to_string(c->currentIndex()) : "";
    else if (auto* tabs = qobject_cast<QTabWidget*>(w)) f += std::to_string(tabs->currentIndex());
    else if (auto* bar = qobject_cast<QStatusBar*>(w)) f += bar->currentMessage().toStdString();
    f += '|';
  }
  for (const auto& k : hub::HubKeys()) f += HubProgram::FormForTests()->Settings().String(k.section, k.key) + ";";
  f += t.modals.join('\n').toStdString() + profile + block;
  return f;
}

TEST_F(HubProgram, EveryNamedControlIsThereAndItsHandlerActs) {
  feed->SetSentences(Steaming);
  RunHub([&] {
    ASSERT_TRUE(WaitUntil([&] { return Block().Latitude != 0; }, kShows));
    feed->paused = true;
    // The timers' ticks change labels and the block on their own: without them, only the
    // clicked control's handler can change what the fingerprint reads.
    Gui([] {
      for (const char* timer : {"tmrUpdate", "tmrTide"}) Form()->findChild<QTimer*>(timer)->stop();
    });
    // The Support page comes with Alt+T, which the panel takes while it is the active window.
    ASSERT_TRUE(WaitUntil([&] { return Gui([] { return Form()->isActiveWindow(); }); }, kShows))
        << "the panel is not active";
    Gui([] { QTest::keyClick(Form(), Qt::Key_T, Qt::AltModifier); });
    EXPECT_TRUE(Gui([] { return Form()->pgcKeelby->isTabVisible(Form()->pgcKeelby->indexOf(W("tabTecSupport"))); }));
    for (const char* name : kNamed) {
      SCOPED_TRACE(name);
      QWidget* w = Gui([name] { return W(name); });
      ASSERT_NE(w, nullptr) << name << " is missing";
      if (!IsClickable(name)) continue;
      if (kEffectLater.count(name) || !Gui([w] { return w->isEnabled(); })) continue;
      // A radio button already chosen: choose another first.
      Gui([&, w] {
        if (auto* r = qobject_cast<QRadioButton*>(w); r && r->isChecked())
          for (auto* other : r->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
            if (other != r) {
              Click(other);
              break;
            }
      });
      const auto state = [&] {
        return Gui([&, w] { return Fingerprint(*this, w, ReadFile(data + "/AllUsers.profile"), BlockBytes()); });
      };
      const std::string before = state();
      Gui([&, w] {
        if (auto* group = dynamic_cast<hub::TRadioGroup*>(w)) {
          Click(group->Button((group->ItemIndex() + 1) % group->Count()));
        } else {
          Click(w);
        }
      });
      // The controlled simulation shows at its first tick; every other handler at once.
      if (std::string(name) == "btnSIMStart") WaitUntil([&] { return state() != before; }, kShows);
      EXPECT_TRUE(state() != before) << name << " changed nothing observable";
    }
    // Every page of the working panel, as its users see it.
    Gui([] {
      hub::TfrmTideMain* f = Form();
      for (QTabWidget* tabs : {f->pgcKeelby, f->pgcTide}) {
        f->pgcMain->setCurrentIndex(tabs == f->pgcKeelby ? 0 : 1);
        for (int i = 0; i < tabs->count(); ++i) {
          tabs->setCurrentIndex(i);
          QApplication::processEvents();
          SaveScreenshot(f, ("hub-panel-" + tabs->widget(i)->objectName()).toLatin1().constData());
        }
      }
    });
  });
}

}  // namespace
}  // namespace hubtest
