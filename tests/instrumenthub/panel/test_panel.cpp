/*
 * Drives the control panel the way its users and its surroundings do: through its controls,
 * messages from a second process, pseudo-terminals, UDP sockets and the settings file. A test
 * prepares the settings and queues dialog answers, builds the form with Make, acts on it, and then
 * compares the fakes, the labels and the file with what it expects. The settings must be in place
 * before Make, so a test that needs others sets extraIni and calls SetUp a second time. Whatever
 * arrives through the event loop is awaited with WaitFor, which runs that loop; without it the
 * form would not react.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "Common/components/IASciEdit.h"
#include "Common/components/OnScreenKeyboard.h"
#include "PanelFixture.h"
#include "instrumenthub/core/HubMessages.h"
#include "platform/ini/IniFile.h"
#include "support/HelpPages.h"
#include "support/FreeUdpPort.h"
#include "support/Installation.h"
#include "support/KeyboardStandIn.h"

using namespace hubtest;
using hub::TfrmTideMain;

namespace {

// Posts the messages from a separate process, as the plotter does.
int PostFromAnotherProcess(std::vector<winmsg::Message> msgs) {
  // The child leaves through _exit, so neither exit handlers nor the destructors of the Qt and
  // test objects copied by fork run in it. Its exit code tells the parent how far it got: 1 for no
  // such window, 2 for a refused post, 0 when every message was posted.
  pid_t pid = ::fork();
  if (pid == 0) {
    auto h = winmsg::FindWindow("TfrmTideMain", "ORVKeelby Control Panel");
    if (!h) ::_exit(1);
    for (const auto& m : msgs)
      if (!winmsg::PostMessage(h, m.msg, m.wParam, m.lParam)) ::_exit(2);
    ::_exit(0);
  }
  // The parent blocks here without running its event loop, so callers follow a successful post
  // with a wait that does run it.
  int st = 0;
  ::waitpid(pid, &st, 0);
  // A child ended by a signal gives -1, which is distinct from its own codes 0, 1 and 2.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(PanelTest, MessagesFromAnotherProcessHideShowAndShutDown) {
  // The window is registered here, unlike with Make's default, because the child process finds the
  // panel by its class and title.
  TfrmTideMain& f = Make(true);
  EXPECT_FALSE(f.isVisible()) << "hidden after start";
  EXPECT_EQ(link.channels[0], 1) << "the hub runs";
  // The three counts are running totals since Make, not changes per step: the second row keeps
  // beeps at 1 because closing with 0, 0 hides the form without a beep.
  struct Step { winmsg::Message m; bool visible; int beeps, shutdowns, autoDetects; };
  // The order of the rows matters, as each starts from the state the one before it left. WM_CLOSE
  // appears twice: with 0, 0 it hides the form, with 1, 1 it shuts the hub down.
  const Step steps[] = {
      {{1135, 1, 1}, true, 1, 0, 0},
      {{winmsg::WM_CLOSE, 0, 0}, false, 1, 0, 0},
      {{1135, 0, 0}, false, 2, 0, 0},   // only beeps
      {{1136, 2, 1}, false, 3, 0, 0},   // only beeps
      {{1136, 1, 1}, false, 4, 0, 1},   // "Auto Detect NMEA Settings"
      {{1135, 1, 1}, true, 5, 0, 1},
      {{winmsg::WM_CLOSE, 1, 1}, false, 6, 1, 1},  // shutdown without the question
  };
  for (const auto& s : steps) {
    ASSERT_EQ(PostFromAnotherProcess({s.m}), 0);
    // All three conditions are awaited together because no single one changes at every step. Rows
    // three to five leave the form hidden and show up in the beep count, while the second row
    // changes nothing but the visibility.
    ASSERT_TRUE(WaitFor([&] { return f.Beeps() == s.beeps && shutdowns == s.shutdowns && f.isVisible() == s.visible; }))
        << s.m.msg << " " << s.m.wParam << " " << s.m.lParam;
    EXPECT_EQ(autoDetects, s.autoDetects);
    EXPECT_EQ(f.pgcMain->currentIndex(), 0);
  }
  EXPECT_TRUE(dialogs.shown.isEmpty()) << "WM_CLOSE(1, 1) asks nothing";
  EXPECT_TRUE(f.Closing());
  // The fixture's OnShutdown merely counts, so the form still exists after the shutdown message.
  // Destroying it is what clears channel 0, and f must not be used after this.
  form.reset();
  EXPECT_EQ(link.channels[0], 0) << "the hub no longer runs";
}

TEST_F(PanelTest, TrayMenuHelpOpensTheInstalledContentsOrSaysTheyAreMissing) {
  // Make hands this same directory to the form, so the help page has to be installed under it for
  // the menu item to find it.
  ASSERT_TRUE(testsupport::InstallComponent(dir.path().string()));  // the hub's install folder
  testsupport::OpenedPages opened;
  TfrmTideMain& f = Make(true);
  const std::string page = dir.file("help/index.html");
  // The page names every item of the tray's menu, and none it does not show.
  EXPECT_EQ(testsupport::MenuItemsNotShown(page, f.TrayMenu()), std::vector<std::string>{});
  EXPECT_EQ(testsupport::MenuItemsNotOnPage(page, f.TrayMenu()), std::vector<std::string>{});
  // A click on the tray icon arrives as its callback message and pops the menu up.
  const winmsg::Message trayClick{hub::WM_TRAYICON, 100, hub::kRightButtonDown};
  ASSERT_EQ(PostFromAnotherProcess({trayClick}), 0);
  ASSERT_TRUE(testsupport::ClickMenuItem(f.TrayMenu(), "Help"));
  const auto pages = opened.Take();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].path, page);
  EXPECT_EQ(pages[0].title, "Benthora help: ORVKeelby instrument hub");
  EXPECT_TRUE(dialogs.shown.isEmpty());

  std::filesystem::remove(page);
  // The menu from the first click has to be gone, or the second ClickMenuItem could act on it
  // instead of on the one the new tray click pops up.
  ASSERT_TRUE(WaitFor([&] { return !f.TrayMenu()->isVisible(); }));
  ASSERT_EQ(PostFromAnotherProcess({trayClick}), 0);
  ASSERT_TRUE(testsupport::ClickMenuItem(f.TrayMenu(), "Help"));
  // The earlier Take already removed the first page, so an empty result means that the second
  // click opened nothing.
  EXPECT_TRUE(opened.Take().empty());
  EXPECT_EQ(dialogs.shown, QStringList{QString::fromStdString("The help pages are not installed: " + page)});
}

// "OnScreen Keyboard": with no keyboard program the panel's warning says so; an installed one starts.
TEST_F(PanelTest, OnScreenKeyboardStartsTheKeyboardOrSaysNoneIsInstalled) {
  TfrmTideMain& f = Make();
  testsupport::KeyboardPath path;
  auto* vkb = f.Control<QPushButton>("btnVKB");
  QTest::mouseClick(vkb, Qt::LeftButton);
  EXPECT_EQ(dialogs.shown, QStringList{components::kNoKeyboardText});
  path.InstallStandIn();
  QTest::mouseClick(vkb, Qt::LeftButton);
  // The wait is given a function that keeps this program's events running meanwhile, for up to 20
  // seconds.
  EXPECT_TRUE(path.StandInStarted(std::chrono::seconds(20), [] { QApplication::processEvents(); }));
  // The count is still the one warning from the first click, so the successful start added no
  // dialog.
  EXPECT_EQ(dialogs.shown.size(), 1);
}

TEST_F(PanelTest, AnOlderTideProgramIsClosedAtStart) {
  // The older program has the same window class as the panel and differs in its title. The
  // registration lives to the end of the test, so the old window is still there when the panel
  // looks again.
  winmsg::TWindowRegistration oldTide("TfrmTideMain", "Benthora Tide");
  Make();
  auto m = oldTide.Receive();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->msg, winmsg::WM_CLOSE);
  // The pair 1, 1 is the one that makes this panel shut down without asking; with 0, 0 it would
  // merely hide.
  EXPECT_EQ(m->wParam, 1);
  EXPECT_EQ(m->lParam, 1);
  // It did not go: the hub says so and starts anyway.
  EXPECT_EQ(dialogs.shown.value(0), "Please ensure old Benthora Tide program is not running before continuing");
  EXPECT_EQ(link.channels[0], 1);
}

TEST_F(PanelTest, ShutdownFromTheMenuAsksAndNoKeepsTheHubRunning) {
  TfrmTideMain& f = Make();
  f.show();
  dialogs.answers = {false};
  f.mnuCloseClick();
  EXPECT_EQ(shutdowns, 0);
  EXPECT_FALSE(f.Closing());
  // The form is hidden although the answer was No: refusing the shutdown keeps the hub running but
  // not its window on the screen.
  EXPECT_FALSE(f.isVisible());
  ASSERT_EQ(dialogs.shown.size(), 1);
  EXPECT_TRUE(dialogs.shown[0].startsWith("Warning! Closing this program will stop depth data being logged"));
  dialogs.answers = {true};
  f.mnuCloseClick();
  EXPECT_EQ(shutdowns, 1);
  // Closing the window otherwise only hides it.
  shutdowns = 0;
  // Make builds the new form before the assignment destroys the old one, so f dangles from here on
  // and g takes its place.
  TfrmTideMain& g = Make();
  g.show();
  g.close();
  EXPECT_FALSE(g.isVisible());
  EXPECT_EQ(shutdowns, 0);
}

TEST_F(PanelTest, PasswordGuardsEveryRouteToThePanel) {
  TfrmTideMain& f = Make();
  f.Setup1Click();
  // With no password file the panel opens without a prompt, and there is nothing for the delete
  // button to remove.
  EXPECT_TRUE(f.isVisible()) << "no password file";
  EXPECT_FALSE(f.Control<QPushButton>("btnDeletePW")->isEnabled());
  f.hide();
  dialogs.answers = {true};
  dialogs.inputs = {QString("Wheelhouse")};
  f.btnPWClick();
  EXPECT_TRUE(dialogs.shown.contains("Pasword required next time you access control panel"));
  // Cleared so that the positions looked up in the loop count from the first dialog of each route.
  dialogs.shown.clear();
  struct Route { const char* name; std::function<void()> go; int page; };
  const Route routes[] = {
      {"Control Panel", [&] { f.Setup1Click(); }, 0},
      {"Tide Adjustment", [&] { f.mnuideAdjustmentClick(); }, 1},
      {"WM_USER+111", [&] { f.HandleMessage({1135, 1, 1}); }, 0},
  };
  // Each route is tried with a wrong password, a cancelled prompt and the right one. The form has
  // to be hidden before each round, otherwise its visibility would say nothing about the route
  // just taken.
  for (const auto& r : routes) {
    dialogs.inputs = {QString("wrong")};
    r.go();
    EXPECT_FALSE(f.isVisible()) << r.name;
    // Position 0 holds the title of the password prompt, which the fake records as well, so the
    // refusal is at position 1.
    EXPECT_EQ(dialogs.shown.value(1), "Invalid password. Access denied") << r.name;
    dialogs.shown.clear();
    dialogs.inputs = {std::nullopt};  // cancelled
    r.go();
    EXPECT_FALSE(f.isVisible()) << r.name;
    dialogs.shown.clear();
    // The password was set as "Wheelhouse", so accepting this spelling shows that upper and lower
    // case are not told apart.
    dialogs.inputs = {QString("WHEELHOUSE")};
    r.go();
    EXPECT_TRUE(f.isVisible()) << r.name;
    EXPECT_EQ(f.pgcMain->currentIndex(), r.page) << r.name;
    f.hide();
    dialogs.shown.clear();
  }
  EXPECT_TRUE(f.Control<QPushButton>("btnDeletePW")->isEnabled());
  f.btnDeletePWClick();
  EXPECT_EQ(dialogs.shown.value(0), "Access password deleted");
  // No input is queued any more, and a prompt would therefore count as cancelled and keep the form
  // hidden. That it opens shows that no password was asked for.
  f.Setup1Click();
  EXPECT_TRUE(f.isVisible());
}

TEST_F(PanelTest, NoSettingsFileShowsTheDefaults) {
  ::unlink(dir.file("ORVKeelby.ini").c_str());
  // SetUp wrote the file with its device entries, so it had to be removed before the form is built
  // for the built-in defaults to show.
  TfrmTideMain& f = Make();
  struct Case { const char* combo; const char* text; };
  const Case cases[] = {
      {"cbxSndTalker2", "SD"}, {"cbxDepth2", "DBT"}, {"cbxHeading", "RMC"}, {"cbxCOG", "RMC"},
      {"cbxPosSource", "RMC"}, {"cbxNetPos", "N3D"}, {"cbxClean", "Normal"}, {"cbxCompute", "3"},
  };
  for (const auto& c : cases) EXPECT_EQ(f.Control<QComboBox>(c.combo)->currentText(), c.text) << c.combo;
  EXPECT_TRUE(f.Control<QCheckBox>("chkCheckSum")->isChecked());
  EXPECT_TRUE(f.Control<QCheckBox>("chkProcessComms")->isChecked());
  EXPECT_EQ(f.Control<QLabel>("lblCOMM")->text(), "Enabled");
  EXPECT_EQ(f.Control<QLineEdit>("edtudp")->text().toStdString(), "2000");
  EXPECT_EQ(f.Control<QLineEdit>("edtArpa")->text(), "$RATTM");
  EXPECT_TRUE(f.Control<QRadioButton>("rbnNMTNMEA")->isChecked());
  EXPECT_TRUE(f.Control<QRadioButton>("rbnStation1")->isChecked());
  EXPECT_FALSE(f.Control<QPushButton>("btnSet")->isEnabled());
  EXPECT_FALSE(f.Control<QCheckBox>("chkSetupMode")->isChecked());
  // The label gives one distance in two units: 40000 m is about 21.6 nautical miles, shown as 22.
  // The metres are also what goes out on channel 2 below.
  EXPECT_EQ(f.Control<QLabel>("lblStationRange")->text(), "40000m or 22nm");
  EXPECT_EQ(link.channels[1], 1);
  EXPECT_EQ(link.channels[2], 40000);
  // Filling the controls while loading must not count as a change by the user, or the status tick
  // would save settings nobody touched.
  EXPECT_FALSE(f.SettingsChangedFlag());
}

TEST_F(PanelTest, NetTypeAndPortListsAndOwnWriters) {
  extraIni = "[NET]\nNetType=8\n";
  // The test framework has already run SetUp with an empty extraIni, so it is called again to
  // rewrite the file: first this text, then the sixteen device entries.
  SetUp();
  TfrmTideMain& f = Make();
  EXPECT_TRUE(f.Control<QRadioButton>("rbnMarport")->isChecked());
  platform::IniFile ini(dir.file("ORVKeelby.ini"));
  // A click on the terminal's port list is stored at once.
  auto* display = f.Control<hub::TRadioGroup>("rgpDisplay");
  // No SaveSettings follows, so the value read back shows that the click itself wrote the file.
  display->Click(5);
  EXPECT_EQ(ini.readInteger("COMM", "ShowPort", -1), 5);
  // A port is never in both lists.
  auto* read = f.Control<QListWidget>("clbRead");
  auto* write = f.Control<QListWidget>("clbWrite");
  // setCheckState works from code even on items disabled because their port failed the probe.
  // Items and keys count from 0, so item 3 is COMMOUTPUT3 and stands for Comm4.
  write->item(3)->setCheckState(Qt::Checked);
  read->item(3)->setCheckState(Qt::Checked);
  // The list ticked first keeps the port: the later tick in the read list is taken back and the
  // output stays stored.
  EXPECT_EQ(read->item(3)->checkState(), Qt::Unchecked);
  EXPECT_TRUE(ini.readBool("COMM", "COMMOUTPUT3", false));
  // The default passed is the opposite of the value expected, so a key missing from the file fails
  // the check instead of passing by accident.
  EXPECT_FALSE(ini.readBool("COMM", "COMMINPUT3", true));
  f.Control<QRadioButton>("rbnScanmar")->click();
  EXPECT_EQ(ini.readInteger("NET", "NetType", -1), 2);
  // Other changes only mark the settings; the status tick saves them.
  auto* offset = f.Control<QLineEdit>("edtGPSoffset");
  // setText does not emit textEdited, so the signal is sent by hand to stand for typing. The comma
  // is a decimal separator here: "1,5" is stored as 1.5.
  offset->setText("1,5");
  emit offset->textEdited("1,5");
  EXPECT_TRUE(f.SettingsChangedFlag());
  // No events are processed between the edit and this line, so no status tick can have saved the
  // value yet.
  EXPECT_FALSE(ini.valueExists("NMEA", "GPSOffset"));
  f.SaveSettings();
  EXPECT_DOUBLE_EQ(ini.readFloat("NMEA", "GPSOffset", 0), 1.5);
  EXPECT_FALSE(f.SettingsChangedFlag());
  // NetType 9 in the file selects NMEA TLL.
  ini.writeInteger("NET", "NetType", 9);
  // The file was changed behind the form's back, so it has to be loaded again before the controls
  // can follow.
  f.LoadSettings();
  EXPECT_TRUE(f.Control<QRadioButton>("rbnNMTNMEA")->isChecked());
}

TEST_F(PanelTest, RestoreFactoryDefaultsAsksThenReloads) {
  // Index 0 is GLL, which differs from the default RMC, so the reload after the reset is visible
  // in the combo box.
  extraIni = "[NMEA]\nPosSource=0\n";
  SetUp();
  TfrmTideMain& f = Make();
  EXPECT_EQ(f.Control<QComboBox>("cbxPosSource")->currentText(), "GLL");
  dialogs.answers = {false};
  f.btnRestoreClick();
  EXPECT_EQ(f.Control<QComboBox>("cbxPosSource")->currentText(), "GLL");
  dialogs.answers = {true};
  f.btnRestoreClick();
  EXPECT_EQ(f.Control<QComboBox>("cbxPosSource")->currentText(), "RMC");
  // The reset deletes the file and does not write the defaults back; they come from the form
  // itself.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.file("ORVKeelby.ini"))));
  dialogs.answers = {true};
  f.btnRestoreClick();  // no file: nothing to delete, nothing reloaded
  EXPECT_EQ(f.Control<QComboBox>("cbxPosSource")->currentText(), "RMC");
}

TEST_F(PanelTest, FirstRunQuestionOnlyWithAnInput) {
  Make().AskFirstRunAutoDetect();
  // The fake profile stores the default whenever a missing key is read, so both an absent key and
  // a stored 0 mean that the question is still open.
  EXPECT_EQ(profile.values.count("ORVKeelbySet") ? profile.values["ORVKeelbySet"] : 0, 0);
  EXPECT_TRUE(dialogs.shown.isEmpty());
  form.reset();
  // Listening on UDP counts as an input by itself: no serial port is ticked here. Port 0 lets the
  // system choose a free port.
  extraIni = "[COMM]\nUDPEnabled=1\nUDPPort=0\n";
  SetUp();
  dialogs.answers = {true};
  Make();
  EXPECT_TRUE(dialogs.shown.isEmpty()) << "start-up never waits for the question";
  form->AskFirstRunAutoDetect();
  EXPECT_EQ(profile.values["ORVKeelbySet"], 1);
  ASSERT_EQ(dialogs.shown.size(), 2);
  EXPECT_TRUE(dialogs.shown[0].startsWith("ORVKeelby running for the first time."));
  EXPECT_EQ(dialogs.shown[1], "Please ensure your Sounder and GPS is turned on before proceeding.");
  EXPECT_EQ(autoDetects, 1);
  form.reset();
  dialogs.shown.clear();
  // The profile belongs to the fixture and outlives the form, so the new form finds ORVKeelbySet
  // at 1 from the previous run.
  Make().AskFirstRunAutoDetect();
  EXPECT_TRUE(dialogs.shown.isEmpty()) << "asked once";
}

TEST_F(PanelTest, UdpDatagramReachesTheDispatcherAsPortZero) {
  extraIni = "[COMM]\nUDPEnabled=1\nUDPPort=0\n";
  SetUp();
  profile.values["ORVKeelbySet"] = 1;
  TfrmTideMain& f = Make();
  ASSERT_TRUE(f.Udp().Listening());
  EXPECT_EQ(f.Control<QLabel>("lblUDP")->text(), "Enabled");
  QUdpSocket s;
  s.writeDatagram(QByteArray("$SDDBT,12.0,f,3.7,M,2.0,F*00\r\n"), QHostAddress::LocalHost, f.Udp().BoundPort());
  ASSERT_TRUE(WaitFor([&] { return !sink.sentences.empty(); }));
  // UDP sentences carry port 0, whereas serial ones carry their Comm number, which starts at 1.
  EXPECT_EQ(sink.sentences[0].second, 0);
  // A new port number waits until listening is switched off and on again.
  const quint16 port = f.Udp().BoundPort();
  auto* edit = f.Control<QLineEdit>("edtudp");
  edit->setText("2999");
  emit edit->textEdited("2999");
  EXPECT_TRUE(f.SettingsChangedFlag());
  // The bound port is compared with the one noted before the edit, as port 0 in the settings means
  // that the number is not known in advance.
  EXPECT_EQ(f.Udp().BoundPort(), port);
  // Unticking stops the listener.
  f.Control<QCheckBox>("chkListenBC")->click();
  EXPECT_FALSE(f.Udp().Listening());
  EXPECT_EQ(f.Control<QLabel>("lblUDP")->text(), "Disabled");
}

TEST_F(PanelTest, PortsFollowTheDeviceSettingFromProbeToSentences) {
  int master = -1, slave = -1;
  char name[256];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  // Raw mode switches off echo and the translation of carriage returns. Otherwise the sentence
  // would not arrive byte for byte and the comparison with s below would fail.
  termios t{};
  ::tcgetattr(slave, &t);
  ::cfmakeraw(&t);
  ::tcsetattr(slave, TCSANOW, &t);
  platform::IniFile ini(dir.file("ORVKeelby.ini"));
  ini.writeString("COMM", "Device2", name);
  // The COMMINPUT keys count from 0 and the Device keys from 1, so COMMINPUT1 goes with Device2.
  ini.writeBool("COMM", "COMMINPUT1", true);  // "Comm2"
  profile.values["ORVKeelbySet"] = 1;
  TfrmTideMain& f = Make();
  auto* read = f.Control<QListWidget>("clbRead");
  EXPECT_TRUE(read->item(1)->flags() & Qt::ItemIsEnabled);
  EXPECT_FALSE(read->item(0)->flags() & Qt::ItemIsEnabled) << "a port that fails the probe is disabled";
  // InputOpen takes the position among the ports in use, not the Comm number: 0 is the first
  // input, here Comm2. PortByNumber further down takes the number itself.
  EXPECT_TRUE(f.Ports().InputOpen(0));
  EXPECT_EQ(f.Ports().StatusText(), "Comm output:  Comm Input: 2, ");
  const std::string s = "$SDDBT,12.0,f,3.7,M,2.0,F*00\r\n";
  ASSERT_EQ(::write(master, s.data(), s.size()), ssize_t(s.size()));
  ASSERT_TRUE(WaitFor([&] { return !sink.sentences.empty(); }));
  EXPECT_EQ(sink.sentences[0], std::make_pair(s, 2));
  // The terminal shows the port chosen in its list, until paused.
  auto* terminal = f.Control<QPlainTextEdit>("AdTerminal1");
  // The list counts from 0, so position 1 is Comm2.
  f.Control<hub::TRadioGroup>("rgpDisplay")->Click(1);
  ASSERT_EQ(::write(master, "$A\n", 3), 3);
  ASSERT_TRUE(WaitFor([&] { return terminal->toPlainText().contains("$A"); }));
  f.Control<QPushButton>("btnPause")->click();
  EXPECT_EQ(f.Control<QPushButton>("btnPause")->text(), "Start");
  ASSERT_EQ(::write(master, "$B\n", 3), 3);
  // The first sentence, $A and $B make three. Waiting for the third proves that $B was received
  // while the terminal was paused; without that, its absence from the screen might just mean it
  // had not arrived yet.
  ASSERT_TRUE(WaitFor([&] { return sink.sentences.size() == 3; }));
  EXPECT_FALSE(terminal->toPlainText().contains("$B"));
  // A new baud rate reopens the ports at that rate.
  f.Control<hub::TRadioGroup>("rgpBaud")->Click(1);
  EXPECT_EQ(ini.readInteger("COMM", "Baud", -1), 1);
  ASSERT_NE(f.Ports().PortByNumber(2), nullptr);
  // Position 1 in the baud rate list is 9600; position 2, used further down, is 19200.
  EXPECT_EQ(f.Ports().PortByNumber(2)->baudRate(), 9600);
  // "Enable Comms" unticked closes every port.
  f.Control<QCheckBox>("chkProcessComms")->click();
  EXPECT_FALSE(f.Ports().InputOpen(0));
  EXPECT_EQ(f.Control<QLabel>("lblCOMM")->text(), "Disabled");
  EXPECT_FALSE(ini.readBool("COMM", "CommsEnabled", true));
  // The form goes first, so that it has let go of the port before both ends of the pseudo-terminal
  // are closed.
  form.reset();
  ::close(master);
  ::close(slave);
}

// A USB-serial adapter: a pseudo-terminal whose far end (master) is the device's side.
struct Adapter {
  int master = -1, slave = -1;
  std::string name;
  Adapter() {
    char buf[256];
    // A constructor cannot fail the test through ASSERT, so a failed openpty leaves the name empty
    // and the tests check for that.
    if (::openpty(&master, &slave, buf, nullptr, nullptr) != 0) return;
    name = buf;
    // The slave is made raw so that bytes pass unchanged. The master is set non-blocking, so that
    // Read returns once nothing is waiting and a write to a full buffer comes back instead of
    // stalling the test.
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  }
  ~Adapter() { Unplug(); }
  // Closing the master is what the panel sees as the device going away. Each descriptor is set to
  // -1 as it is closed, so a second call, such as the one from the destructor, does nothing.
  void Unplug() {
    for (int* fd : {&slave, &master})
      if (*fd >= 0) ::close(std::exchange(*fd, -1));
  }
  // Puts this adapter behind the device name, as udev moves a link.
  void PlugAs(const std::string& link) const {
    // A leftover link would make create_symlink throw, so it is removed first. The rename then
    // replaces the old link in one step, and the panel never finds the name missing while it is
    // being moved.
    std::filesystem::remove(link + ".new");
    std::filesystem::create_symlink(name, link + ".new");
    std::filesystem::rename(link + ".new", link);
  }
  // A partial write counts as a failure.
  bool Write(const std::string& s) const { return ::write(master, s.data(), s.size()) == ssize_t(s.size()); }
  // Returns what has arrived so far, possibly nothing or part of a line, so callers add up the
  // results of several calls.
  std::string Read() const {
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
};

// The adapter behind "Comm2" is unplugged (the far end of its pseudo-terminal closes) and comes
// back under the same name: the panel says which input is lost until it reads again.
TEST_F(PanelTest, AnInputWhoseDeviceGoesAwayShowsLostUntilItIsBack) {
  auto first = std::make_unique<Adapter>();
  ASSERT_FALSE(first->name.empty());
  const std::string link = dir.file("gps");
  std::filesystem::create_symlink(first->name, link);
  platform::IniFile ini(dir.file("ORVKeelby.ini"));
  ini.writeString("COMM", "Device2", link);
  ini.writeBool("COMM", "COMMINPUT1", true);
  profile.values["ORVKeelbySet"] = 1;
  TfrmTideMain& f = Make();
  auto* comms = f.Control<QLabel>("lblCOMM");
  ASSERT_TRUE(f.Ports().InputOpen(0));
  EXPECT_EQ(comms->text(), "Enabled");

  first->Unplug();
  // The loss is noticed while the event loop runs. The link still exists at this point, but its
  // target is gone.
  ASSERT_TRUE(WaitFor([&] { return f.Ports().InputLost(0); }));
  EXPECT_FALSE(f.Ports().InputOpen(0));
  EXPECT_EQ(comms->text(), "Enabled - lost: Comm2, trying again");
  EXPECT_EQ(f.findChild<QStatusBar*>("StatusBar1")->currentMessage(),
            "Comm output:  Comm Input:  Lost, trying again: 2, ");
  // The picture is taken only when the environment variable names a directory; otherwise the form
  // stays hidden.
  if (const QString out = QString::fromLocal8Bit(qgetenv("BENTHORA_SCREENSHOT_DIR")); !out.isEmpty()) {
    QDir().mkpath(out);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    f.grab().save(out + "/hub-input-lost.png");
    f.hide();
  }

  Adapter second;
  std::filesystem::create_symlink(second.name, link + ".new");
  std::filesystem::rename(link + ".new", link);
  // The port is tried again at intervals, so the wait allows three of them rather than WaitFor's
  // usual 3 seconds.
  ASSERT_TRUE(WaitFor([&] { return f.Ports().InputOpen(0); }, 3 * hub::THubSerialPorts::kRetryMs));
  EXPECT_EQ(comms->text(), "Enabled");
  EXPECT_EQ(f.Ports().StatusText(), "Comm output:  Comm Input: 2, ");
  const std::string fix = "$GPGLL,5706.1234,N,00112.5678,W,063001.00,A,A*71\r\n";
  ASSERT_EQ(::write(second.master, fix.data(), fix.size()), ssize_t(fix.size()));
  ASSERT_TRUE(WaitFor([&] { return !sink.sentences.empty(); }));
  EXPECT_EQ(sink.sentences.back(), std::make_pair(fix, 2));
  // The local adapter is destroyed before TearDown runs, so the form is released here, while its
  // device still exists.
  form.reset();
}

// The ports are opened again (Enable Comms ticked off and on, another baud rate) while an
// adapter is out: the port that cannot be opened is said lost, as one that went away is, and is
// read or written once its adapter is back.
TEST_F(PanelTest, APortMissingWhenThePortsAreOpenedIsUsedOnceItsAdapterIsBack) {
  struct Case {
    const char* name;
    bool output;     // the adapter taken out is Comm3's output, else Comm2's input
    bool baudRate;   // the ports reopened by another baud rate, else by Enable Comms off and on
  };
  const Case cases[] = {{"input, Enable Comms", false, false},
                        {"output, Enable Comms", true, false},
                        {"input, baud rate", false, true}};
  const std::string fix = "$GPGLL,5706.1234,N,00112.5678,W,063001.00,A,A*71\r\n";
  // Each case on its own: a case that fails leaves the others to run.
  const auto run = [&](const Case& c) {
    // Writes a fresh settings file, so ports ticked by the previous case do not carry over. The
    // sink and the dialogs belong to the fixture and have to be emptied separately.
    SetUp();
    sink.sentences.clear();
    dialogs.shown.clear();
    const std::string inLink = dir.file("gps"), outLink = dir.file("plotter");
    auto gps = std::make_unique<Adapter>(), plotter = std::make_unique<Adapter>();
    ASSERT_FALSE(gps->name.empty());
    ASSERT_FALSE(plotter->name.empty());
    gps->PlugAs(inLink);
    plotter->PlugAs(outLink);
    platform::IniFile ini(dir.file("ORVKeelby.ini"));
    ini.writeString("COMM", "Device2", inLink);
    ini.writeBool("COMM", "COMMINPUT1", true);
    ini.writeString("COMM", "Device3", outLink);
    ini.writeBool("COMM", "COMMOUTPUT2", true);
    profile.values["ORVKeelbySet"] = 1;
    // The forwarding function set next refers to this form, so each case has to set it anew.
    TfrmTideMain& f = Make();
    // Every serial sentence is forwarded to the outputs.
    sink.onSend = [&f](const std::string& line) { f.Ports().WriteOutputs(QByteArray::fromStdString(line)); };
    ASSERT_TRUE(f.Ports().InputOpen(0));
    ASSERT_TRUE(f.Ports().OutputOpen(0));
    // A reference to the pointer, not a copy: when a new adapter is assigned below, gps or plotter
    // itself is replaced, and the later writes and reads go to the new device.
    auto& out = c.output ? plotter : gps;
    const int number = c.output ? 3 : 2;
    out->Unplug();
    // The port has to be known as lost before the reopening, so that the ports are opened while
    // the device is already out.
    ASSERT_TRUE(WaitFor([&] { return c.output ? f.Ports().OutputLost(0) : f.Ports().InputLost(0); }));

    if (c.baudRate) {
      f.Control<hub::TRadioGroup>("rgpBaud")->Click(2);
    } else {
      auto* comms = f.Control<QCheckBox>("chkProcessComms");
      comms->click();
      ASSERT_FALSE(comms->isChecked());
      comms->click();
      ASSERT_TRUE(comms->isChecked());
    }
    // Nothing has been cleared since before Make, so a single text means that the unplugging
    // itself raised no box and that the reopening raised just one.
    ASSERT_EQ(dialogs.shown.size(), 1);
    EXPECT_TRUE(dialogs.shown[0].startsWith(QString("Error opening %1 comm port %2 .Please check your")
                                                .arg(c.output ? "output" : "input").arg(number)))
        << dialogs.shown[0].toStdString();
    auto* label = f.Control<QLabel>("lblCOMM");
    EXPECT_EQ(label->text().toStdString(), "Enabled - lost: Comm" + std::to_string(number) + ", trying again");
    EXPECT_TRUE(label->styleSheet().contains("#c00000")) << "said in red";
    EXPECT_EQ(f.findChild<QStatusBar*>("StatusBar1")->currentMessage().toStdString(),
              c.output ? "Comm output:  Comm Input: 2,  Lost, trying again: 3, "
                       : "Comm output: 3 Comm Input:  Lost, trying again: 2, ");

    out = std::make_unique<Adapter>();
    out->PlugAs(c.output ? outLink : inLink);
    ASSERT_TRUE(WaitFor([&] { return c.output ? f.Ports().OutputOpen(0) : f.Ports().InputOpen(0); },
                        2 * hub::THubSerialPorts::kRetryMs));
    EXPECT_EQ(label->text().toStdString(), "Enabled");
    // The rate chosen while the adapter was out also holds for the port opened later: position 2
    // gives 19200.
    if (c.baudRate) EXPECT_EQ(f.Ports().PortByNumber(number)->baudRate(), 19200);
    ASSERT_TRUE(gps->Write(fix));
    ASSERT_TRUE(WaitFor([&] { return !sink.sentences.empty(); }));
    EXPECT_EQ(sink.sentences.back(), std::make_pair(fix, 2));
    std::string forwarded;
    // The line may arrive in pieces, so they are added up until it is whole. WaitFor calls its
    // condition once more after the loop ends, and an extra copy of the line read then would make
    // the comparison fail.
    EXPECT_TRUE(WaitFor([&] { return (forwarded += plotter->Read()) == fix; })) << forwarded;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(c);
    form.reset();
  }
}

// A UDP port that cannot be listened on is said in a box, as a serial port that cannot be
// opened is; the listener then stays off or takes the default.
TEST_F(PanelTest, UdpPortProblemsAreSaidAsThePortErrorsAre) {
  const int busyPort = testsupport::FreeUdpPort();
  ASSERT_GT(busyPort, 0);
  QUdpSocket busy;
  // The socket keeps the port taken until the test ends. The port has to lie within 0 to 10000, or
  // the second case would get the message about the range instead of the one about opening.
  ASSERT_TRUE(busy.bind(QHostAddress::AnyIPv4, quint16(busyPort)));
  struct Case {
    std::string ini;
    QString said;
    QString label;
  };
  // The first case leaves UDP off, so it shows that a stored number out of range is reported even
  // when nothing listens.
  const Case cases[] = {
      {"UDPPort=47391\n", "The stored UDP port 47391 is outside 0 to 10000: port 2000 is used. Please check your UDP "
                          "settings in ORVKeelby.", "Disabled"},
      {"UDPEnabled=1\nUDPPort=" + std::to_string(busyPort) + "\n",
       QString("Error opening UDP port %1. Please check your UDP settings in ORVKeelby. Address already in use").arg(busyPort),
       "Disabled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    extraIni = "[COMM]\n" + c.ini;
    SetUp();
    dialogs.shown.clear();
    TfrmTideMain& f = Make();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << "no box before the main loop runs";
    // The result is not checked here, because the comparison below fails with the actual text if
    // no box came.
    WaitFor([&] { return !dialogs.shown.isEmpty(); });
    EXPECT_EQ(dialogs.shown.join("\n").toStdString(), c.said.toStdString());
    EXPECT_EQ(f.Control<QLabel>("lblUDP")->text().toStdString(), c.label.toStdString());
    EXPECT_EQ(f.Control<QCheckBox>("chkListenBC")->isChecked(), c.label == "Enabled")
        << "the box says whether the hub listens";
    form.reset();
  }
}

// "Check available ports" while an output is open: a name with no device behind it stays
// disabled, an adapter plugged in since the start is offered, and the open output keeps its device.
TEST_F(PanelTest, CheckAvailablePortsOffersOnlyThePortsThatExist) {
  Adapter plotter;
  ASSERT_FALSE(plotter.name.empty());
  const std::string outLink = dir.file("plotter"), lateLink = dir.file("echo");
  plotter.PlugAs(outLink);
  platform::IniFile ini(dir.file("ORVKeelby.ini"));
  ini.writeString("COMM", "Device3", outLink);
  ini.writeBool("COMM", "COMMOUTPUT2", true);
  // The link does not exist yet when the form is built, so Comm7 fails the probe at the start.
  ini.writeString("COMM", "Device7", lateLink);  // its adapter comes after the start
  profile.values["ORVKeelbySet"] = 1;
  TfrmTideMain& f = Make();
  ASSERT_TRUE(f.Ports().OutputOpen(0));
  Adapter echo;
  echo.PlugAs(lateLink);
  f.Control<QPushButton>("btnCheckPorts")->click();
  auto* read = f.Control<QListWidget>("clbRead");
  auto* write = f.Control<QListWidget>("clbWrite");
  for (int i = 0; i < 16; ++i) {
    // Positions 2 and 6 are Comm3 and Comm7. The other device names point at files in the
    // temporary directory that were never created.
    const bool there = i == 2 || i == 6;
    EXPECT_EQ(bool(read->item(i)->flags() & Qt::ItemIsEnabled), there) << "Comm" << i + 1;
    EXPECT_EQ(bool(write->item(i)->flags() & Qt::ItemIsEnabled), there) << "Comm" << i + 1;
  }
  ASSERT_TRUE(f.Ports().OutputOpen(0));
  // An open flag alone would not show that the output still has its device, so a sentence is sent
  // through it and read at the far end.
  f.Ports().WriteOutputs("$GPGLL\r\n");
  std::string written;
  EXPECT_TRUE(WaitFor([&] { return (written += plotter.Read()) == "$GPGLL\r\n"; })) << written;
}

// A device that sends no line ends (binary data, NULs) fast: the Terminal view keeps its screen of
// lines, none longer than a terminal's, with the latest characters; one endless line would be
// laid out again at every chunk, ever longer, taking the hub's time and memory from the data.
TEST_F(PanelTest, TheTerminalKeepsAScreenOfLinesWhateverADeviceSends) {
  Adapter device;
  ASSERT_FALSE(device.name.empty());
  platform::IniFile ini(dir.file("ORVKeelby.ini"));
  ini.writeString("COMM", "Device2", device.name);
  ini.writeBool("COMM", "COMMINPUT1", true);
  profile.values["ORVKeelbySet"] = 1;
  TfrmTideMain& f = Make();
  f.Control<hub::TRadioGroup>("rgpDisplay")->Click(1);
  std::string run, shown;  // what the device sends, and the characters a terminal shows of it
  for (int i = 0; i < 300000; ++i) {
    // Every fifth byte is a NUL; the others run from '!' (33) to 'z' (122), so no line end can
    // occur. Of the 300000 bytes, 240000 are characters to be shown.
    const char c = i % 5 == 0 ? '\0' : char('!' + i % 90);
    run += c;
    if (c != '\0') shown += c;
  }
  run += "<END>";
  shown += "<END>";
  for (size_t at = 0; at < run.size();) {
    // When the buffer is full the non-blocking write fails and the events run instead. A blocking
    // write would hang, because the panel that has to read the data lives in this same thread.
    const ssize_t n = ::write(device.master, run.data() + at, std::min<size_t>(4096, run.size() - at));
    if (n > 0) at += size_t(n);
    else QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  auto* terminal = f.Control<QPlainTextEdit>("AdTerminal1");
  ASSERT_TRUE(WaitFor([&] { return terminal->toPlainText().endsWith("<END>"); }, 30000));
  const QString text = terminal->toPlainText();
  const QStringList lines = text.split('\n');
  EXPECT_LE(lines.size(), hub::TTerminalView::kRows);
  for (const QString& line : lines) EXPECT_LE(line.size(), hub::TTerminalView::kColumns);
  EXPECT_EQ(lines.size(), hub::TTerminalView::kRows) << "a full screen";
  // The line breaks come from the view, not from the device. Without them the screen has to match
  // the end of what was sent, which would reveal dropped, swapped or NUL characters.
  const std::string tail = QString(text).remove('\n').toStdString();
  EXPECT_TRUE(shown.ends_with(tail)) << "the latest characters, in order";
}

TEST_F(PanelTest, AltTTogglesTheSupportPageEvenFromInsideAnEdit) {
  TfrmTideMain& f = Make();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  auto* support = f.findChild<QWidget*>("tabTecSupport");
  const int i = f.pgcKeelby->indexOf(support);
  EXPECT_FALSE(f.pgcKeelby->isTabVisible(i));
  QTest::keyClick(&f, Qt::Key_T, Qt::AltModifier);
  EXPECT_TRUE(f.pgcKeelby->isTabVisible(i));
  EXPECT_EQ(f.pgcKeelby->currentIndex(), 0);
  // The form sees the key before the edit that has the focus: no "t" in the number.
  f.pgcKeelby->setCurrentWidget(f.findChild<QWidget*>("tabFilter"));
  QStringList messages;
  // A refused character would bring up a message, so messages are collected in a list here instead
  // of opening a box. The shower is shared by the whole class and refers to a local list, so it is
  // taken off at the end.
  TIASciEdit::SetMessageShower([&](QWidget*, const QString& t) { messages << t; });
  auto* offset = f.Control<QLineEdit>("edtDepthOffset");
  offset->setFocus();
  ASSERT_TRUE(WaitFor([&] { return offset->hasFocus(); }));
  QTest::keyClick(offset, Qt::Key_T, Qt::AltModifier);
  EXPECT_FALSE(f.pgcKeelby->isTabVisible(i));
  // The Filter page was in front, so hiding the support page also brings back the first page.
  EXPECT_EQ(f.pgcKeelby->currentIndex(), 0);
  EXPECT_FALSE(offset->text().contains('t')) << offset->text().toStdString();
  EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
  TIASciEdit::SetMessageShower(nullptr);
}

TEST_F(PanelTest, AValueCorrectedToItsLimitIsTheValueSaved) {
  QStringList messages;
  TIASciEdit::SetMessageShower([&](QWidget*, const QString& t) { messages << t; });
  TfrmTideMain& f = Make();
  f.show();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  f.pgcKeelby->setCurrentWidget(f.findChild<QWidget*>("tabFilter"));
  struct Case { const char* edit; const char* key; const char* typed; int saved; };
  // One value lies above its range and one below: 5000 becomes 2000 and -3 becomes 0.
  const Case cases[] = {
      {"edtDepthWithin", "DepthWithIn", "5000", 2000},
      {"edtDepthLast", "DepthLast", "-3", 0},
  };
  platform::IniFile ini(dir.file("ORVKeelby.ini"));
  for (const auto& c : cases) {
    auto* e = f.Control<QLineEdit>(c.edit);
    e->setFocus();
    ASSERT_TRUE(WaitFor([&] { return e->hasFocus(); })) << c.edit;
    // The typed text has to replace the old number, not be added to it.
    e->selectAll();
    QTest::keyClicks(e, c.typed);
    QTest::keyClick(e, Qt::Key_Return);
    EXPECT_EQ(e->text().toInt(), c.saved) << c.edit;
    // The corrected value has to be in the settings held in memory before it is saved; the check
    // after SaveSettings then looks at the file.
    EXPECT_EQ(f.Settings().Int("Filtering", c.key), c.saved) << c.edit;
    f.SaveSettings();
    EXPECT_EQ(ini.readInteger("Filtering", c.key, -1), c.saved) << c.edit;
  }
  EXPECT_EQ(messages.size(), 2);
  TIASciEdit::SetMessageShower(nullptr);
}

// While the edit's "Out Of Bounds" box waits for OK, the status tick goes on saving: the file
// never holds the number refused, and once OK is pressed it holds the edit's limit.
TEST_F(PanelTest, TheStatusTickNeverSavesANumberTheEditRefuses) {
  TfrmTideMain& f = Make();
  int ticks = 0;
  f.OnStatusTick = [&] { ++ticks; };
  // Fast ticks: a few of them run while the box is open.
  QLineEdit* e = ReadyToType(f, "tabFilter", "edtDepthWithin");
  ASSERT_NE(e, nullptr);
  QTest::keyClicks(e, "9999");
  platform::IniFile ini(dir.file("ORVKeelby.ini"));
  QString boxText;
  // The starting values differ from what reading can give: -2 means the file was never read while
  // the box was open, -1 that the key was missing. Both fail the range check below.
  int ticksAtBox = -1, onDiskWhileOpen = -2;
  // The key press below does not return while the box is open, so the checks during that time have
  // to run from a timer inside the box's own event loop.
  QTimer watcher;
  watcher.setInterval(20);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    if (ticksAtBox < 0) {
      ticksAtBox = ticks;
      boxText = box->text();
      return;
    }
    // Two more ticks must pass before the file is read, so that saving had its chance: if the box
    // is first seen at tick 7, the file is read at tick 9 or later.
    if (ticks < ticksAtBox + 2) return;
    onDiskWhileOpen = ini.readInteger("Filtering", "DepthWithIn", -1);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  watcher.start();
  QTest::keyClick(e, Qt::Key_Return);  // returns once the box is closed
  watcher.stop();
  EXPECT_EQ(boxText.toStdString(), "Out Of Bounds");
  EXPECT_NE(onDiskWhileOpen, 9999) << "the refused number was saved while the box was open";
  // The file may still hold an earlier value, so any number the edit accepts will do here.
  EXPECT_TRUE(onDiskWhileOpen >= 0 && onDiskWhileOpen <= 2000) << onDiskWhileOpen;
  EXPECT_EQ(e->text().toStdString(), "2000");
  EXPECT_TRUE(WaitFor([&] { return ini.readInteger("Filtering", "DepthWithIn", -1) == 2000; }, 10000))
      << ini.readInteger("Filtering", "DepthWithIn", -1);
}

// Numbers the panel would refuse, found in the file: the controls show the defaults, the status
// bar says which values were put right, and the next save writes the defaults in their place.
TEST_F(PanelTest, NumbersOutOfRangeInTheFileLoadAsTheDefaults) {
  extraIni = "[Filtering]\nDepthWithIn=9999\nAvgDepth=1\n[COMM]\nUDPPort=70000\nBaud=9\n[NMEA]\nPosSource=7\n";
  SetUp();
  TfrmTideMain& f = Make();
  EXPECT_EQ(f.Control<QLineEdit>("edtDepthWithin")->text().toStdString(), "50");
  EXPECT_EQ(f.Control<QLineEdit>("edtRoughMode")->text().toStdString(), "3");
  EXPECT_EQ(f.Control<QLineEdit>("edtudp")->text().toStdString(), "2000");
  EXPECT_EQ(f.Control<hub::TRadioGroup>("rgpBaud")->ItemIndex(), 0);
  EXPECT_EQ(f.Control<QComboBox>("cbxPosSource")->currentText().toStdString(), "RMC");
  const QString said = f.findChild<QStatusBar*>("StatusBar1")->currentMessage();
  // Baud and PosSource were out of range as well, but they are checked through their controls and
  // not through the status bar text.
  for (const char* note : {"DepthWithIn = 9999 is outside 0 to 2000; 50 is used", "AvgDepth = 1 is outside 2 to 10",
                           "UDPPort = 70000 is outside 0 to 10000; 2000 is used"})
    EXPECT_TRUE(said.contains(note)) << said.toStdString();
  // A change elsewhere makes the status tick save.
  QLineEdit* recover = ReadyToType(f, "tabFilter", "edtDepthRecover");
  ASSERT_NE(recover, nullptr);
  QTest::keyClicks(recover, "7");
  platform::IniFile ini(dir.file("ORVKeelby.ini"));
  ASSERT_TRUE(WaitFor([&] { return ini.readInteger("Filtering", "DepthRecover", -1) == 7; }, 10000));
  EXPECT_EQ(ini.readInteger("Filtering", "DepthWithIn", -1), 50);
  EXPECT_EQ(ini.readInteger("Filtering", "AvgDepth", -1), 3);
  EXPECT_EQ(ini.readInteger("COMM", "UDPPort", -1), 2000);
  // RMC is stored as 2, so the 7 in the file was replaced by the default.
  EXPECT_EQ(ini.readInteger("NMEA", "PosSource", -1), 2);
}

TEST_F(PanelTest, ScreenshotsOfEveryPageShowItsControls) {
  TfrmTideMain& f = Make();
  f.Control<QComboBox>("cbxPosSource");
  // The map is sorted by name with capitals first, so the pictures are numbered in that order and
  // not as listed: TabSheet1 is 01, TabTide 02 and tabComms 03. A page with an empty list is
  // checked for its existence and its picture.
  const std::map<QString, QStringList> pages = {
      {"tabMain", {"lblLastStatus", "btnRestore", "btnAutoDetect", "btnPW", "btnDeletePW", "chkSetupMode", "chkSimLog"}},
      {"tabComms", {"clbRead", "clbWrite", "rgpBaud", "chkProcessComms", "chkCheckSum", "chkListenBC", "edtudp"}},
      {"tabNMEA", {"cbxPosSource", "cbxSndTalker2", "cbxHeading", "cbxDepth2", "edtArpa"}},
      {"tabNMEA2", {"chkSwitchDepth", "cbxRoughnessBrand"}},
      {"tabNet", {"rbnNMTNMEA", "rbnMarport", "cbxNetPos", "cbxCNBXComm"}},
      {"tabFilter", {"edtDepthLast", "edthmax"}},
      {"tabNetFilter", {"edtHeightWithin", "edtNetRecover"}},
      {"tabTerminal", {"AdTerminal1", "rgpDisplay", "btnPause", "btnUDP"}},
      {"tabPresetSims", {}},
      {"tabSimulation", {"edtSimFile", "edtSimDelay"}},
      {"tabTecSupport", {}},
      {"TabTide", {"pgcTide", "rgpTideEngine", "edtStationR"}},
      {"TabSheet1", {"lblVersion"}},
  };
  const QString out = QString::fromLocal8Bit(qgetenv("BENTHORA_SCREENSHOT_DIR"));
  if (!out.isEmpty()) QDir().mkpath(out);
  f.show();
  int n = 0;
  for (const auto& [name, controls] : pages) {
    QWidget* page = f.findChild<QWidget*>(name);
    ASSERT_NE(page, nullptr) << name.toStdString();
    for (const QString& c : controls)
      EXPECT_NE(page->findChild<QWidget*>(c), nullptr) << name.toStdString() << " " << c.toStdString();
    // A QTabWidget keeps its pages in an inner stacked widget, so the tab widget is two parents
    // up. Hidden pages, such as the support page, are made visible first so that they can be
    // brought to the front.
    if (QTabWidget* tabs = qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget())) {
      tabs->setTabVisible(tabs->indexOf(page), true);
      tabs->setCurrentWidget(page);
    }
    // The pages of pgcKeelby lie on the first page of pgcMain, which also has to be in front for
    // them to appear in the picture.
    if (f.pgcKeelby->indexOf(page) >= 0) f.pgcMain->setCurrentIndex(0);
    QApplication::processEvents();
    const QImage shot = f.grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (!out.isEmpty()) shot.save(QString("%1/%2-%3.png").arg(out).arg(++n, 2, 10, QChar('0')).arg(name));
  }
}

}  // namespace
