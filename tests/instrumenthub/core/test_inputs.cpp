/*
 * Checks the hub's serial ports and its UDP listener against real system devices: pseudo-terminals
 * take the place of serial adapters, and a loopback socket sends the datagrams. Each test first
 * makes the one shared QCoreApplication, because received bytes, lost devices and retries only
 * reach the hub while Qt events are processed. Tests that expect something to arrive therefore
 * pump events until a condition holds or time runs out. Sentences end up in a recording sink,
 * whose lists are then compared with what was written at the far end.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QUdpSocket>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "instrumenthub/core/HubInputs.h"
#include "instrumenthub/core/HubSettings.h"
#include "support/TempDir.h"

using namespace hub;

namespace {

// The application is made on the first call and shared by later tests. QCoreApplication keeps
// references to argc and argv, so they are static and outlive the call.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "test_hub_core";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);  // lives to the end
  return *app;
}

// Records what the ports hand on. Setting throwNext makes one ProcessSentence call fail.
struct Sink : IHubSentenceSink {
  struct Call { std::string text; int port; bool sim, raw; };
  std::vector<Call> processed;
  std::vector<std::string> sent;
  bool throwNext = false;
  void ProcessSentence(const std::string& text, int port, bool sim, bool raw) override {
    // The flag is cleared before the throw, so exactly one sentence fails; that sentence is not
    // added to processed.
    if (throwNext) {
      throwNext = false;
      throw std::runtime_error("bad sentence");
    }
    processed.push_back({text, port, sim, raw});
  }
  void SendString(const std::string& text, int) override { sent.push_back(text); }
};

// Runs the event loop until the predicate holds or ms have passed. The predicate is called many
// times and may do work of its own, such as reading, as long as it stays true once it has been
// true.
template <class Pred>
bool WaitFor(Pred done, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asked once more after the loop, so a condition met in the last round counts even if the time
  // ran out.
  return done();
}

// A pseudo-terminal pair: the test holds the master as the far end of the cable, and the hub opens
// the slave by its name. If openpty fails, both descriptors stay -1 and the name stays empty.
struct Pty {
  int master = -1, slave = -1;
  std::string name;
  Pty() {
    char buf[256];
    if (::openpty(&master, &slave, buf, nullptr, nullptr) == 0) {
      name = buf;
      // Raw mode stops the terminal from translating carriage returns, echoing, or holding bytes
      // back until a line is complete; the tests compare sentences byte for byte.
      termios t{};
      ::tcgetattr(slave, &t);
      ::cfmakeraw(&t);
      ::tcsetattr(slave, TCSANOW, &t);
    }
  }
  // A test that closes an end itself must set it to -1, or the descriptor would be closed twice.
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  // A failed ASSERT here returns from Write only; the calling test is marked as failed but runs
  // on.
  void Write(const std::string& s) const { ASSERT_EQ(::write(master, s.data(), s.size()), ssize_t(s.size())); }
};

TEST(HubSerialPorts, BytesOnAPseudoTerminalReachTheLineAssembler) {
  App();
  Pty a, b;
  ASSERT_FALSE(a.name.empty());
  Sink sink;
  // The function maps a Comm number to a device path. Comm numbers count from 1 while the read and
  // write arrays count from 0, so read[2] is Comm3.
  THubSerialPorts ports(sink, [&](int n) {
    return QString::fromStdString(n == 3 ? a.name : n == 7 ? b.name : "/nonexistent/tty" + std::to_string(n));
  });
  std::array<bool, kPortEntries> read{}, write{};
  read[2] = true;  // Comm3
  read[6] = true;  // Comm7
  auto errors = ports.Open(read, write, 1);
  ASSERT_TRUE(errors.empty()) << errors.front().toStdString();
  EXPECT_EQ(ports.StatusText(), "Comm output:  Comm Input: 3, 7, ");
  // The pieces for the two ports are interleaved: one pending line shared between ports would mix
  // the sentences.
  a.Write("$SDDBT,10.0,f,3.0");
  b.Write("$GPGLL,1*00\r\n$GPVTG,2");
  a.Write(",M,1.6,F*00\r\n");
  b.Write("*00\r\n");
  ASSERT_TRUE(WaitFor([&] { return sink.processed.size() >= 3; }));
  // Each port keeps its own pending line; the port's number goes with every sentence.
  std::map<int, std::vector<std::string>> byPort;
  // The order in which the two ports are read is not fixed, so the sentences are compared per
  // port.
  for (const auto& c : sink.processed) {
    byPort[c.port].push_back(c.text);
    EXPECT_FALSE(c.sim);
    EXPECT_TRUE(c.raw);
  }
  EXPECT_EQ(byPort[3], std::vector<std::string>{"$SDDBT,10.0,f,3.0,M,1.6,F*00\r\n"});
  EXPECT_EQ(byPort[7], (std::vector<std::string>{"$GPGLL,1*00\r\n", "$GPVTG,2*00\r\n"}));
  EXPECT_EQ(sink.sent.size(), 3u) << "every serial sentence also goes to forwarding";
  // An error while a line is handled is reported, and the port goes on.
  QString reported;
  ports.OnLineError = [&](int, const QString& e) { reported = e; };
  sink.throwNext = true;
  // Both lines go out in one write. The first throws and is not recorded, so the count rises from
  // 3 to 4 only if the rest is still handled.
  a.Write("$BAD\n$GOOD\n");
  ASSERT_TRUE(WaitFor([&] { return sink.processed.size() >= 4; }));
  EXPECT_EQ(reported, "bad sentence");
  EXPECT_EQ(sink.processed.back().text, "$GOOD\n");
  ports.CloseAll();
  EXPECT_EQ(ports.StatusText(), "Comm output:  Comm Input: ");
}

TEST(HubSerialPorts, FiveInputsTwoOutputsAndFailuresReported) {
  App();
  // Held by pointer because a copied Pty would close the same descriptors twice.
  std::vector<std::unique_ptr<Pty>> ptys;
  for (int i = 0; i < 8; ++i) ptys.push_back(std::make_unique<Pty>());
  Sink sink;
  // Comm1..Comm8 are pseudo-terminals; Comm9 does not exist.
  THubSerialPorts ports(sink, [&](int n) {
    return QString::fromStdString(n <= 8 ? ptys[size_t(n - 1)]->name : "/nonexistent/ttyS" + std::to_string(n));
  });
  std::array<bool, kPortEntries> read{}, write{};
  for (int i : {0, 1, 2, 3, 4, 5}) read[size_t(i)] = true;  // six inputs
  for (int i : {6, 7, 8}) write[size_t(i)] = true;           // three outputs
  auto errors = ports.Open(read, write, 5);
  // Comm9 is the third output and has no device, so an empty error list also shows that it was
  // never tried.
  EXPECT_TRUE(errors.empty()) << "the sixth input and the third output are ignored silently";
  EXPECT_EQ(ports.StatusText(), "Comm output: 7, 8 Comm Input: 1, 2, 3, 4, 5, ");
  EXPECT_EQ(ports.PortByNumber(8)->baudRate(), 115200);
  EXPECT_EQ(ports.PortByNumber(6), nullptr);
  // Opened again without CloseAll, now with only Comm9 as output and Comm10 as input. Outputs are
  // opened first, so their errors come first.
  write = {};
  write[8] = true;
  read = {};
  read[9] = true;
  errors = ports.Open(read, write, 0);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(errors[0].startsWith("Error opening output comm port 9 .Please check your comm port settings in ORVKeelby. "));
  EXPECT_TRUE(errors[1].startsWith("Error opening input comm port 10 .Please check your  comm port settings in ORVKeelby. "));
  EXPECT_TRUE(ports.Probe(1));
  EXPECT_FALSE(ports.Probe(9));
}

// Whether the serial-port layer left a device lock of that name ("LCK..<device>") in one of the
// folders where it keeps them.
bool SerialLockLeft(const std::string& name) {
  // A folder that does not exist simply counts as holding no lock.
  for (const std::string& folder : {std::string("/var/lock"), std::string("/run/lock"), std::string("/etc/locks"),
                                    std::string("/var/spool/locks"), std::string("/var/spool/uucp"),
                                    QDir::tempPath().toStdString()})
    if (std::filesystem::exists(folder + "/" + name)) return true;
  return false;
}

// A device name from the settings file that is no path is refused with a clear message, when
// opened and when probed, and no lock file is left behind.
TEST(HubSerialPorts, ADeviceNameThatIsNoPathIsRefusedAndLeavesNoLock) {
  App();
  struct Case {
    // The first name begins with a zero byte, so it is built with an explicit length; as a plain
    // literal it would be empty.
    std::string device;  // bytes of the settings file
    // Control bytes are shown as \x escapes and bytes that are not UTF-8 as the replacement
    // character. A long name is cut to 40 characters, here 5 of "/tmp/" and 35 of "a", followed by
    // the full length, 5 + 4996 = 5001.
    QString said;
    std::string lock;    // the lock the port layer would make for it
  };
  const Case cases[] = {
      {std::string("\0\xff\xfe", 3), "The device name \"\\x00\uFFFD\uFFFD\" is not a path to a device.", "LCK.."},
      {"", "No device is named for this port.", "LCK.."},
      {"dev/ttyS0", "The device name \"dev/ttyS0\" is not a path to a device.", "LCK..dev_ttyS0"},
      {"/dev/tty\x01S0", "The device name \"/dev/tty\\x01S0\" is not a path to a device.", "LCK..tty\x01S0"},
      // Longer than any lock file name the port layer could make for it.
      {"/tmp/" + std::string(4996, 'a'),
       "The device name \"/tmp/" + QString(35, 'a') + "...\" (5001 characters) is not a path to a device.", "LCK.."},
  };
  testsupport::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said.toStdString());
    // Both ports get the same name, so one Open covers the refusal of an input (Comm1) and of an
    // output (Comm2).
    testsupport::writeText(dir.file("ORVKeelby.ini"), "[COMM]\nDevice1=" + c.device + "\nDevice2=" + c.device + "\n");
    THubSettings settings(dir.file("ORVKeelby.ini"));
    settings.Load();
    ASSERT_EQ(settings.DevicePath(1), c.device) << "the settings keep the bytes";
    Sink sink;
    THubSerialPorts ports(sink, [&](int n) { return QString::fromStdString(settings.DevicePath(n)); });
    std::array<bool, kPortEntries> read{}, write{};
    read[0] = write[1] = true;
    const auto errors = ports.Open(read, write, 0);
    ASSERT_EQ(errors.size(), 2u);
    // The messages are compared whole, spacing included: the input text has two blanks before
    // "comm", the output text one.
    EXPECT_EQ(errors[0], "Error opening output comm port 2 .Please check your comm port settings in ORVKeelby. " + c.said);
    EXPECT_EQ(errors[1], "Error opening input comm port 1 .Please check your  comm port settings in ORVKeelby. " + c.said);
    EXPECT_FALSE(ports.Probe(1));
    EXPECT_FALSE(SerialLockLeft(c.lock));
  }
}

// The adapter behind an input or an output is unplugged (the far end of its pseudo-terminal
// closes) and comes back as another pseudo-terminal under the same name.
TEST(HubSerialPorts, APortWhoseDeviceGoesAwayIsClosedAndOpenedAgainWhenItIsBack) {
  App();
  for (const bool input : {true, false}) {
    SCOPED_TRACE(input ? "input" : "output");
    testsupport::TempDir dir;
    // The port is configured with this link, so its name stays the same while the terminal behind
    // it changes.
    const std::string link = dir.file("adapter");
    auto first = std::make_unique<Pty>();
    std::filesystem::create_symlink(first->name, link);
    Sink sink;
    THubSerialPorts ports(sink, [&](int n) { return QString::fromStdString(n == 4 ? link : dir.file("none")); });
    std::vector<std::pair<int, QString>> lost, back;
    ports.OnPortLost = [&](int n, const QString& device, const QString&) { lost.emplace_back(n, device); };
    ports.OnPortBack = [&](int n, const QString& device) { back.emplace_back(n, device); };
    std::array<bool, kPortEntries> read{}, write{};
    (input ? read : write)[3] = true;  // Comm4
    ASSERT_TRUE(ports.Open(read, write, 0).empty());
    // The argument is the place among the opened inputs or outputs, not the Comm number: Comm4 is
    // the only one here, so it is 0.
    const auto open = [&] { return input ? ports.InputOpen(0) : ports.OutputOpen(0); };
    ASSERT_TRUE(open());

    // Destroying the pair closes both of its ends, which the port sees as a hang-up.
    first.reset();
    ASSERT_TRUE(WaitFor([&] { return !lost.empty(); }));
    EXPECT_FALSE(open());
    // The loss is reported once, with the configured name and not the terminal the link led to.
    EXPECT_EQ(lost, (std::vector<std::pair<int, QString>>{{4, QString::fromStdString(link)}}));
    EXPECT_EQ(ports.LostNumbers(), std::vector<int>{4});
    EXPECT_EQ(ports.StatusText(), QString("Comm output:  Comm Input:  Lost, trying again: 4, "));

    Pty second;
    // The new link is made aside and renamed over the old one, so the name exists at every moment
    // and a retry cannot find it missing.
    std::filesystem::create_symlink(second.name, link + ".new");
    std::filesystem::rename(link + ".new", link);
    ASSERT_TRUE(WaitFor([&] { return open(); }, 3 * THubSerialPorts::kRetryMs));
    EXPECT_EQ(back, lost);
    EXPECT_TRUE(ports.LostNumbers().empty());
    if (input) {
      // A sentence through the reopened port shows that it still feeds the sink under its old
      // number.
      second.Write("$GPGLL,5706.1234,N,00112.5678,W,063001.00,A,A*71\r\n");
      ASSERT_TRUE(WaitFor([&] { return !sink.processed.empty(); }));
      EXPECT_EQ(sink.processed.back().text, "$GPGLL,5706.1234,N,00112.5678,W,063001.00,A,A*71\r\n");
      EXPECT_EQ(sink.processed.back().port, 4);
    } else {
      ::fcntl(second.master, F_SETFL, O_NONBLOCK);
      // The master was just made non-blocking: a blocking read in the predicate would stall the
      // event loop that has to send these bytes.
      ASSERT_TRUE(ports.WriteOutput(0, "$SDDBT,65.6,f,20.00,M,10.9,F*0B\r\n"));
      std::string got;
      ASSERT_TRUE(WaitFor([&] {
        char buf[128];
        // Gives -1 while nothing has arrived; the text may come in pieces and is gathered up to
        // the line feed.
        const ssize_t n = ::read(second.master, buf, sizeof buf);
        if (n > 0) got.append(buf, size_t(n));
        return got.find('\n') != std::string::npos;
      }));
      EXPECT_EQ(got, "$SDDBT,65.6,f,20.00,M,10.9,F*0B\r\n");
    }
  }
}

// The reason said for an unplugged adapter is what the port saw when it went, not whatever error
// some other call of the program left behind: the port layer reads the system's last error even
// after a read that merely ended, and the event loop's own calls often leave "try again" there.
TEST(HubSerialPorts, ALossIsSaidAsThePortSawIt) {
  App();
  for (const bool input : {true, false}) {
    SCOPED_TRACE(input ? "input" : "output");
    Pty adapter;
    ASSERT_FALSE(adapter.name.empty());
    Sink sink;
    THubSerialPorts ports(sink, [&](int n) { return QString::fromStdString(n == 1 ? adapter.name : "/nonexistent"); });
    QString why;
    ports.OnPortLost = [&](int, const QString&, const QString& w) { why = w; };
    std::array<bool, kPortEntries> read{}, write{};
    (input ? read : write)[0] = true;
    ASSERT_TRUE(ports.Open(read, write, 0).empty());
    ::close(std::exchange(adapter.master, -1));
    ::close(std::exchange(adapter.slave, -1));
    // A loop of its own instead of WaitFor, because errno has to be set before every round.
    QElapsedTimer t;
    t.start();
    while (why.isEmpty() && t.elapsed() < 3000) {
      // A stale error for the port to ignore: if it were taken as the reason, why would hold the
      // text for EAGAIN instead of "hang-up".
      errno = EAGAIN;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(why.toStdString(), "hang-up");
  }
}

TEST(HubUdpListener, DatagramOnLoopbackArrivesWhole) {
  App();
  THubUdpListener udp;
  std::vector<std::string> got;
  udp.OnDatagram = [&](const std::string& s) { got.push_back(s); };
  // Port 0 lets the system pick a free port, so test programs running side by side do not collide;
  // BoundPort tells which one it was.
  ASSERT_TRUE(udp.Start(0));
  const quint16 port = udp.BoundPort();
  ASSERT_NE(port, 0);
  EXPECT_TRUE(udp.Start(1)) << "already listening: keeps its port";
  EXPECT_EQ(udp.BoundPort(), port);
  QUdpSocket sender;
  const QByteArray two("$GPGLL,1*00\r\n$SDDBT,2*00\r\n");
  sender.writeDatagram(two, QHostAddress::LocalHost, port);
  ASSERT_TRUE(WaitFor([&] { return !got.empty(); }));
  EXPECT_EQ(got[0], two.toStdString()) << "one datagram is one text, all its bytes";
  // Stopping from inside the handler is safe.
  udp.OnDatagram = [&](const std::string& s) { got.push_back(s); udp.Stop(); };
  // got already holds the first datagram, so this one brings it to two, and its handler stops the
  // listener while it is still delivering.
  sender.writeDatagram(QByteArray("$X\r\n"), QHostAddress::LocalHost, port);
  ASSERT_TRUE(WaitFor([&] { return got.size() == 2; }));
  EXPECT_FALSE(udp.Listening());
  // One more round lets events still queued for the stopped socket run while the listener exists.
  QCoreApplication::processEvents();
}

}  // namespace
