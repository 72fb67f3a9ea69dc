// Auto-detection of a mixed recording that arrives as UDP datagrams on the loopback.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUdpSocket>
#include <cstdio>

#include "instrumenthub/core/HubInputs.h"
#include "instrumenthub/filters/AutoDetect.h"
#include "instrumenthub/forward/Forwarder.h"
#include "instrumenthub/nmea/NmeaDispatcher.h"

namespace {

// Takes the block writes that the dispatcher makes and drops them, so the test can run without a
// live-data block and look only at what detection collects.
struct NullWriter : hubnmea::IHubBlockWriter {
  void WritePosition(double, double) override {}
  void WriteFloat(int, float) override {}
  void WriteDateTime(int, int, int, int, int, int) override {}
  void WriteTarget(int, int, float, float, float, float, float, float) override {}
  void WriteStatusWords(std::uint16_t, std::uint16_t) override {}
  void WriteInt(int, std::int32_t) override {}
};

// The checksum is the XOR of the characters between the dollar sign and the asterisk, written as
// two upper-case hex digits. The tail needs five characters and a terminator, which fit in the
// eight bytes.
std::string Nmea(const std::string& body) {
  unsigned char sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

// Selections are a list of control and value pairs. If a control is listed twice the later value
// wins, and a control that is not listed gives an empty string.
std::string Chosen(const std::vector<std::pair<std::string, std::string>>& s, const std::string& control) {
  std::string last;
  for (const auto& [c, t] : s)
    if (c == control) last = t;
  return last;
}

TEST(AutoDetectOverUdp, MixedRecordingSetsTheSelectors) {
  static int argc = 1;
  static char name[] = "test_hub_forward";
  static char* argv[] = {name, nullptr};
  // Socket signals need an application object. It keeps a reference to argc, so argc and argv are
  // static, and the object is left alive until the process ends.
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);

  NullWriter writer;
  hubnmea::TNmeaDispatcher dispatcher(writer);
  hubnmea::TNmeaConfig cfg;
  cfg.ignoreRmcWarning = false;
  dispatcher.SetConfig(cfg);
  hubfilters::TAutoDetect detect;
  detect.Start();
  dispatcher.autoDetectRunning = true;
  dispatcher.OnAutoDetect = [&](const std::string& id) { detect.Collect(id); };
  // The output function reports failure for each slot, as there is no serial port in this test.
  hubforward::THubForwarder forwarder([](int, const QByteArray&) { return false; });
  hubforward::THubSentenceRouter router(dispatcher, forwarder);
  hub::THubUdpListener listener;
  // Port 0 lets the system pick a free port; the sender asks BoundPort for it.
  ASSERT_TRUE(listener.Start(0));
  int received = 0;
  listener.OnDatagram = [&](const std::string& text) {
    // Counted before routing, so sentences that are refused later still count towards the total
    // waited for.
    ++received;
    router.ProcessSentence(text, 0, false, true);
  };

  const std::vector<std::string> recording = {
      Nmea("INZDA,120000.00,13,06,2026,00,00"),
      Nmea("INRMC,120000,A,5530.000,N,00412.000,E,8.5,90.0,130626,,"),
      Nmea("INGGA,120000,5530.000,N,00412.000,E,1,8,1.0,5.0,M,,,,"),
      Nmea("HEHDT,91.5,T"),
      Nmea("SDDPT,100.0,0.5"),
      Nmea("SDDPT,100.1,0.5"),
      Nmea("SDDBT,328.1,f,100.0,M,54.7,F"),
      Nmea("IIGLL,5529.900,N,00411.800,E"),
      Nmea("IIMTW,8.5,C"),
      Nmea("IIHFB,12.0,M,25.0,M"),
      Nmea("IIDBS,,f,80.0,M,,F"),
      Nmea("PFEC,SDbtm,x,100.0,x,A,x,5,A,x,2.5,A"),
      Nmea("GPRMC,120000,V,,,,,,,130626,,"),  // a warning fix does not count
      "$SDDBT,1,f,2,M,3,F*00\r\n",              // a bad checksum does not count
  };
  QUdpSocket sender;
  for (int round = 0; round < 3; ++round)
    for (const std::string& s : recording)
      sender.writeDatagram(QByteArray::fromStdString(s), QHostAddress::LocalHost, listener.BoundPort());
  // 14 lines in three rounds make 42 datagrams.
  const int want = 3 * static_cast<int>(recording.size());
  QElapsedTimer t;
  t.start();
  while (received < want && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(received, want);
  // Three lines of the recording have the talker IN, and three rounds make 9.
  EXPECT_EQ(detect.Count("IN"), 9);
  EXPECT_EQ(detect.Count("GP"), 0);
  // One valid DBT per round; the copy with the bad checksum would have made it 6.
  EXPECT_EQ(detect.Count("DBT"), 3);

  const auto s = detect.Selections();
  EXPECT_EQ(Chosen(s, "cbxDateTime"), "ZDA");
  EXPECT_EQ(Chosen(s, "cbxPosTalker"), "IN");
  EXPECT_EQ(Chosen(s, "cbxSOG"), "RMC");
  EXPECT_EQ(Chosen(s, "cbxCOG"), "HEHDT");
  EXPECT_EQ(Chosen(s, "cbxHeading"), "HEHDT");
  // RMC and GGA came three times each, so the count alone cannot settle this choice.
  EXPECT_EQ(Chosen(s, "cbxPosSource"), "RMC");
  EXPECT_EQ(Chosen(s, "cbxDepth"), "DPT");
  EXPECT_EQ(Chosen(s, "cbxRoughnessBrand"), "Furuno");
  EXPECT_EQ(Chosen(s, "cbxRoughness"), "PFEC");
  EXPECT_EQ(Chosen(s, "cbxNetPosTalker"), "II");
  EXPECT_EQ(Chosen(s, "cbxNetPos"), "GLL");
  EXPECT_EQ(Chosen(s, "cbxNetTemp"), "MTW");
  EXPECT_EQ(Chosen(s, "cbxNetHeight"), "HFB");
  EXPECT_EQ(Chosen(s, "cbxNetDepth"), "DBS");
}

}  // namespace
