/*
 * Runs the whole hub inside a test process and gives the test the means to feed and watch it.
 * SetUp lays out a private data folder, settings, environment and shared-memory block, all before
 * the hub starts, because the hub's start-up is to find them there. RunHub then holds the main
 * thread in the hub's event loop while the driver runs on a second thread and TUdpFeed sends on a
 * third. Sentences go in over UDP, and results come back through the block or the windows.
 * TearDown stops the feed before removing the shared memory.
 */
#include "HubProgramFixture.h"
#include "support/FreeUdpPort.h"

#include "support/PeerProcess.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "instrumenthub/panel/DataInfo.h"
#include "platform/ini/IniFile.h"
#include "platform/winmsg/WinMsg.h"

namespace hubtest {

using namespace std::chrono_literals;

// The checksum is the XOR of the body's bytes alone, without "$" and "*", as two upper-case hex
// digits: "AB" gives 41 xor 42 = 03, so "$AB*03".
std::string Nmea(const std::string& body) {
  unsigned char x = 0;
  for (char c : body) x ^= static_cast<unsigned char>(c);
  char sum[8];
  std::snprintf(sum, sizeof sum, "*%02X", x);
  return "$" + body + sum + "\r\n";
}

namespace {

using testsupport::FreeUdpPort;

}  // namespace

TUdpFeed::TUdpFeed(int port) : port_(port), socket_(::socket(AF_INET, SOCK_DGRAM, 0)) {
  // Started in the body, once the members it reads are initialised. The round number goes on
  // counting while paused, so after a pause the sentences resume at a later round.
  thread_ = std::thread([this] {
    for (int round = 0; !stop_; ++round) {
      if (!paused) {
        std::vector<std::string> sentences;
        {
          // The generator runs under the lock and so must not call SetSentences itself; sending
          // happens after the lock is released.
          std::lock_guard lock(m_);
          if (make_) sentences = make_(round);
        }
        for (const std::string& s : sentences) SendOnce(s);
      }
      std::this_thread::sleep_for(50ms);
    }
  });
}

TUdpFeed::~TUdpFeed() {
  stop_ = true;
  // Join before closing the socket, as the thread may still be sending on it; this can take the
  // rest of a 50 ms sleep.
  thread_.join();
  ::close(socket_);
}

void TUdpFeed::SetSentences(std::function<std::vector<std::string>(int round)> make) {
  std::lock_guard lock(m_);
  make_ = std::move(make);
}

void TUdpFeed::SendOnce(const std::string& sentence) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port_));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::sendto(socket_, sentence.data(), sentence.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void HubProgram::SetUp() {
  data = dir.file("data");
  std::filesystem::create_directories(data);
  testsupport::writeText(dir.file("registry.ini"),
                         "[SOFTWARE\\Benthora3D]\nDataPath=" + data + "\nInstallPath=" + dir.path().string() + "\n");
  // Not a first run; tide adjustment on.
  testsupport::writeText(data + "/AllUsers.profile", "[ALLUSERS]\nORVKeelbySet=1\nUseTide=1\n");
  port = FreeUdpPort();
  ASSERT_GT(port, 0);
  platform::IniFile ini(data + "/ORVKeelby.ini");
  ini.update([&](platform::IniDocument& d) {
    // The serial devices point at a path in the temporary folder that SetUp does not create,
    // leaving UDP as the input.
    for (int i = 1; i <= 16; ++i) d.setValue("COMM", "Device" + std::to_string(i), dir.file("none"));
    d.setValue("COMM", "UDPEnabled", "1");
    d.setValue("COMM", "UDPPort", std::to_string(port));
    d.setValue("NMEA", "PosSource", "2");      // RMC
    d.setValue("NMEA", "VDDateTime", "0");     // ZDA
    d.setValue("NMEA", "VDHeading", "3");      // HEHDT
    d.setValue("NMEA", "VDSndTalker", "0");    // primary SD DBT
    d.setValue("NMEA", "VDDepth", "0");
    d.setValue("NMEA", "VDSndTalker2", "4");   // secondary GP DBT
    d.setValue("NMEA", "VDDepth2", "0");
    d.setValue("Filtering", "ChkDepthWindow", "0");
  });
  // The process id keeps test processes running side by side out of each other's blocks.
  shmNamespace = "hubctl" + std::to_string(::getpid());
  ::setenv("BENTHORA3D_REGISTRY", dir.file("registry.ini").c_str(), 1);
  ::setenv("BENTHORA3D_RUNTIME_DIR", dir.file("run").c_str(), 1);
  ::setenv("BENTHORA3D_SHM_NAMESPACE", shmNamespace.c_str(), 1);
  ASSERT_TRUE(logger.CreateVesselData());
  feed = std::make_unique<TUdpFeed>(port);
}

void HubProgram::TearDown() {
  feed.reset();
  testsupport::RemoveShmObjects(shmNamespace);
  for (const char* v : {"BENTHORA3D_REGISTRY", "BENTHORA3D_RUNTIME_DIR", "BENTHORA3D_SHM_NAMESPACE"}) ::unsetenv(v);
}

hub::TfrmTideMain* HubProgram::Form() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "frmTideMain") return static_cast<hub::TfrmTideMain*>(w);
  return nullptr;
}

void HubProgram::RunHub(const std::function<void()>& driver) {
  std::thread drive([&] {
    // The program is up once its last part (the simulator's controls) is in the panel.
    while (!QCoreApplication::instance()) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(WaitUntil([&] { return Gui([] { return W("btnInsertSIM") != nullptr; }); }, 30000));
    // The panel shows, as the plotter's message asks for it.
    if (showPanel)
      Gui([] {
        Form()->ShowPanelFromMessage();
        Form()->move(0, 0);
      });
    // A failed ASSERT in the driver returns from the driver alone, so the close below is still
    // posted and the hub can end.
    driver();
    const auto hub = winmsg::FindWindow("TfrmTideMain", "ORVKeelby Control Panel");
    winmsg::PostMessage(hub, winmsg::WM_CLOSE, 1, 1);
  });
  char name[] = "orvkeelby3d";
  char* argv[] = {name, nullptr};
  const int rc = OrvKeelby3DMain(1, argv);
  drive.join();
  EXPECT_EQ(rc, 0);
}

// Climbs from the control to its window, turning each tab widget on the way to the right page, so
// nested tabs work too. A page's grandparent is the tab widget; indexOf gives -1 for a widget that
// is not a page.
void HubProgram::Reveal(QWidget* w) {
  for (QWidget* p = w; p; p = p->parentWidget()) {
    QWidget* parent = p->parentWidget();
    // A page of a tab widget sits in its stacked widget.
    if (parent && parent->parentWidget())
      if (auto* tabs = qobject_cast<QTabWidget*>(parent->parentWidget())) {
        const int i = tabs->indexOf(p);
        if (i >= 0) {
          tabs->setTabVisible(i, true);
          tabs->setCurrentIndex(i);
        }
      }
  }
  QApplication::processEvents();
}

void HubProgram::Click(QWidget* w) {
  ASSERT_NE(w, nullptr);
  Reveal(w);
  // Modal windows the click opens: read and closed, so the click returns.
  QTimer closer;
  // A modal window runs its own event loop inside the click, and this timer keeps firing there.
  closer.setInterval(20);
  QObject::connect(&closer, &QTimer::timeout, [this] {
    QWidget* m = QApplication::activeModalWidget();
    if (!m) return;
    QString text = m->windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(m)) text += ": " + box->text();
    if (auto* status = dynamic_cast<hub::TdlgStatus*>(m)) {
      text += ": " + status->Text();
      QTest::mouseClick(m->findChild<QAbstractButton*>("btnExit"), Qt::LeftButton);
      modals << text;
      return;
    }
    modals << text;
    // Rejecting ends the dialog as cancelled, not accepted.
    if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
    else m->close();
  });
  closer.start();
  // With three entries, index 0 or 1 moves down and index 2 moves up; a single entry stays as it
  // is.
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    // Another entry, as a user picks one with the keyboard.
    QTest::keyClick(combo, combo->currentIndex() + 1 < combo->count() ? Qt::Key_Down : Qt::Key_Up);
  } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
    // On the mark: a box stretched by its layout is wider than its caption.
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
  } else {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }
  QApplication::processEvents();
  closer.stop();
}

// Walks one key press at a time, so entries in between are selected briefly and their handlers
// run: from 1 to 4 takes three Downs. The box must accept keys, or the loop does not end.
void HubProgram::Choose(QComboBox* c, const QString& text) {
  ASSERT_NE(c, nullptr);
  Reveal(c);
  const int target = c->findText(text);
  ASSERT_GE(target, 0) << text.toStdString();
  while (c->currentIndex() != target)
    QTest::keyClick(c, target > c->currentIndex() ? Qt::Key_Down : Qt::Key_Up);
  QApplication::processEvents();
}

bool HubProgram::WaitUntil(const std::function<bool()>& pred, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  // One last check, for a condition that came true during the final sleep.
  return pred();
}

// Each call reads afresh, so two calls may see different rounds of the feed.
TTideStatus HubProgram::Block() {
  TTideStatus s;
  logger.ReadTideStatus(s);
  return s;
}

// Raw bytes for comparing states, found by file name; the mutex and ".ref" companions are skipped.
// Empty if there is no block.
std::string HubProgram::BlockBytes() const {
  for (const auto& e : std::filesystem::directory_iterator("/dev/shm")) {
    const std::string n = e.path().filename().string();
    if (n.find(shmNamespace) != std::string::npos && n.find("ORVKEELBY_DATA") != std::string::npos &&
        n.find("Mutex") == std::string::npos && n.find(".ref") == std::string::npos)
      return ReadFile(e.path().string());
  }
  return {};
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string HubProgram::ReadFile(const std::string& path) const {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace hubtest
