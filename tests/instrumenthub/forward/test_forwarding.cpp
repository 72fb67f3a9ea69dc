// Forwarding seen from outside: a pseudo-terminal output port and a UDP receiver on the
// loopback, with the hub's own listener on the same port.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "instrumenthub/core/HubInputs.h"
#include "instrumenthub/forward/Forwarder.h"

namespace {

// QCoreApplication keeps a reference to argc and uses argv for its whole life, so both are static.
// The object is made at the first call and is not deleted.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "test_hub_forward";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// Runs the event loop until the condition holds or the time is up. The condition is evaluated once
// more for the result, so one that reads and appends must stay true when the next read brings
// nothing.
template <class Pred>
bool WaitFor(Pred done, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// The slave's name is given to the hub as its serial device, and the test talks through the
// master. The slave is also held open here, since on Linux reading a master fails once no slave is
// open. The name stays empty if openpty fails, which SetUp checks.
struct Pty {
  int master = -1, slave = -1;
  std::string name;
  Pty() {
    char buf[256];
    if (::openpty(&master, &slave, buf, nullptr, nullptr) == 0) {
      name = buf;
      // Raw mode stops echo and line-end translation, so the tests can compare exact bytes. The
      // master is made non-blocking so that Read can stop when nothing is waiting.
      termios t{};
      ::tcgetattr(slave, &t);
      ::cfmakeraw(&t);
      ::tcsetattr(slave, TCSANOW, &t);
      ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
  }
  ~Pty() {
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  void Write(const std::string& s) const { ASSERT_EQ(::write(master, s.data(), s.size()), ssize_t(s.size())); }
  // Drains what has arrived so far, which may be part of a sentence or nothing. Callers that need
  // a whole line append the results of several calls.
  std::string Read() const {
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = ::read(master, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
};

// Stands where the dispatcher would be and keeps each text with its port number: 1 for Comm1, 0
// for UDP in these tests.
struct Recorder : hub::IHubSentenceSink {
  std::vector<std::pair<std::string, int>> processed;
  void ProcessSentence(const std::string& text, int port, bool, bool) override { processed.emplace_back(text, port); }
  void SendString(const std::string&, int) override {}
};

// Joins real serial ports, router and forwarder to pseudo-terminals and a UDP peer. A sentence
// written to the input terminal goes through the ports to the router, which passes it to the
// recorder and the forwarder.
struct ForwardingTest : ::testing::Test {
  void SetUp() override {
    App();
    ASSERT_FALSE(in.name.empty());
    ASSERT_FALSE(out1.name.empty());
    // Another program on the vessel's network listening on the hub's port.
    ASSERT_TRUE(peer.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint));
    // The peer was bound to port 0, so the number the system chose is read back and used for the
    // broadcasts.
    port = peer.localPort();
    // The broadcast address of the loopback network, so the datagrams stay on this machine.
    forwarder.broadcastHost = QHostAddress("127.255.255.255");
    forwarder.udpPort = [this] { return port; };
    forwarder.broadcastComm = [this] { return broadcast; };
    // The arrays count from 0 and the Comm numbers from 1, so index 1 is Comm2, which the name
    // function maps to out1.
    std::array<bool, hub::kPortEntries> read{}, write{};
    read[0] = true;   // Comm1 in
    write[1] = true;  // Comm2 out
    write[2] = true;  // Comm3 out
    ASSERT_TRUE(ports.Open(read, write, 1).empty());
  }
  // Waits the full time even after a datagram has come, so that a surplus one is caught too.
  // Events run meanwhile, so the hub's own sockets work as well.
  std::vector<std::string> PeerDatagrams(int waitMs) {
    std::vector<std::string> got;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < waitMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      while (peer.hasPendingDatagrams()) got.push_back(peer.receiveDatagram().data().toStdString());
    }
    return got;
  }

  Pty in, out1, out2;
  QUdpSocket peer;
  quint16 port = 0;
  bool broadcast = true;
  Recorder dispatcher;
  // The function refers to ports, which is constructed further down. That holds because it is
  // called only when a sentence is sent, after the whole fixture exists.
  hubforward::THubForwarder forwarder{[this](int slot, const QByteArray& d) { return ports.WriteOutput(slot, d); }};
  hubforward::THubSentenceRouter router{dispatcher, forwarder};
  hub::THubSerialPorts ports{router, [this](int n) {
    return QString::fromStdString(n == 1 ? in.name : n == 2 ? out1.name : n == 3 ? out2.name : "/nonexistent");
  }};
};

TEST_F(ForwardingTest, SerialSentenceGoesToBothOutputsAndOneBroadcast) {
  // The blanks around the sentence must be gone on the outputs, which get it with a single CR LF.
  in.Write("  $SDDBT,10.0,f,3.0,M,1.6,F*3A  \r\n");
  ASSERT_TRUE(WaitFor([&] { return !dispatcher.processed.empty(); }));
  std::string a, b;
  ASSERT_TRUE(WaitFor([&] {
    a += out1.Read();
    b += out2.Read();
    return !a.empty() && !b.empty();
  }));
  EXPECT_EQ(a, "$SDDBT,10.0,f,3.0,M,1.6,F*3A\r\n");
  EXPECT_EQ(b, a);
  const auto got = PeerDatagrams(300);
  // One datagram for the sentence, not one for each output port.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "$SDDBT,10.0,f,3.0,M,1.6,F*3A\r\n");

  // Selectors of the simulations: one port each; broadcast whatever the selector.
  forwarder.SendString("$A,1", 2);
  std::string c;
  EXPECT_TRUE(WaitFor([&] { return (c += out2.Read()) == "$A,1\r\n"; }));
  EXPECT_EQ(out1.Read(), "");
  EXPECT_EQ(PeerDatagrams(200).size(), 1u);
  // The forwarder asks through the function set in SetUp, so changing the member takes effect at
  // the next sentence.
  broadcast = false;
  forwarder.SendString("$A,2", 0);
  EXPECT_TRUE(PeerDatagrams(200).empty());
}

TEST_F(ForwardingTest, NoStormWithListeningEchoAndBroadcastOnOnePort) {
  // The hub's listener takes the port itself; it sees every datagram that arrives there.
  peer.close();
  hub::THubUdpListener listener;
  ASSERT_TRUE(listener.Start(port));
  int arrived = 0, own = 0;
  // Sees each arriving datagram before OnDatagram does. Returning true drops it, which breaks the
  // circle when the hub hears its own broadcast.
  listener.IgnoreSender = [&](const QHostAddress& a, quint16 p) {
    ++arrived;
    const bool mine = forwarder.IsOwnDatagram(a, p);
    own += mine;
    return mine;
  };
  listener.OnDatagram = [&](const std::string& text) {
    router.ProcessSentence(text, 0, false, true);
    router.SendString(text, 0);  // "Send incoming UDP out comm ports"
  };
  // Serial in: broadcast once; the hub's own listener drops it when it comes back.
  in.Write("$GPGLL,5530.000,N,00412.000,E*00\r\n");
  ASSERT_TRUE(WaitFor([&] { return arrived == 1; }));
  EXPECT_EQ(own, 1);
  ASSERT_EQ(dispatcher.processed.size(), 1u);
  EXPECT_EQ(dispatcher.processed[0].second, 1);
  // Discards the first sentence's serial copy, so that the echo read below holds only the peer's
  // sentence.
  out1.Read();

  // A peer's datagram: processed, echoed to the serial outputs, never broadcast again.
  QUdpSocket other;
  other.writeDatagram(QByteArray("$IIGLL,1,N,2,E*00\r\n"), QHostAddress::LocalHost, port);
  ASSERT_TRUE(WaitFor([&] { return dispatcher.processed.size() == 2; }));
  EXPECT_EQ(dispatcher.processed[1].second, 0);
  std::string echoed;
  ASSERT_TRUE(WaitFor([&] { return (echoed += out1.Read()).find('\n') != std::string::npos; }));
  EXPECT_EQ(echoed, "$IIGLL,1,N,2,E*00\r\n");
  // The peer is closed, so this only runs the event loop for 400 ms, time enough for a repeated
  // broadcast to show up in the counters.
  PeerDatagrams(400);
  EXPECT_EQ(arrived, 2) << "only the peer's own datagram, no re-broadcast";
  EXPECT_EQ(own, 1);
  EXPECT_EQ(dispatcher.processed.size(), 2u);
}

TEST_F(ForwardingTest, VirtualSentenceTakesTheCurrentPortAndSwitchesBroadcastOff) {
  forwarder.SendVirtual("$GPZDA,1");
  const auto got = PeerDatagrams(300);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "$GPZDA,1\r\n");
  // The fixture's own flag is still true, so it is the forwarder that has switched broadcasting
  // off.
  EXPECT_FALSE(forwarder.Broadcasting());
}

}  // namespace
