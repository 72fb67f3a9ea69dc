// The sentence work on the control panel: presets, auto-detection, the Support page's tools.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "BlockWriter.h"
#include "instrumenthub/panel/PanelFixture.h"
#include "instrumenthub/sentencework/SentenceWork.h"

namespace {

using Writer = hubtest::TBlockWriter;

// Builds a full sentence from the text between "$" and "*". The checksum is the XOR of the body's
// characters, written as two uppercase hex digits: a body of "A" gives "$A*41" and CR LF. The tail
// needs six bytes with its closing zero, so a buffer of eight holds it.
std::string Nmea(const std::string& body) {
  unsigned char sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

// Runs the sentence work against a real dispatcher and panel, with a recording writer in place of
// the live data. Members are declared in the order they depend on each other: the dispatcher is
// built on the writer, and the work on both.
class SentenceWorkTest : public hubtest::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    work = std::make_unique<hub::THubSentenceWork>(dispatcher, writer, writer, dir.path().string(), false);
    // Collects the notes in a list, so that a test can read them and no box waits for an answer.
    work->Inform = [this](const QString& t) { informed << t; };
    Make();
    work->Attach(*form);
  }
  void TearDown() override {
    // The work is attached to the form, so it goes before the panel's own teardown.
    work.reset();
    PanelTest::TearDown();
  }
  QString Text(const char* combo) const { return form->Control<QComboBox>(combo)->currentText(); }
  // Sentences enter through the work's sink and not straight into the dispatcher, so the detection
  // and the logs see them too.
  void Feed(const std::string& body) { work->Sink().ProcessSentence(Nmea(body), 1, false, true); }

  Writer writer;
  hubnmea::TNmeaDispatcher dispatcher{writer};
  std::unique_ptr<hub::THubSentenceWork> work;
  QStringList informed;
};

// Each preset has to replace what the one before it left: the position talker goes from "XX" to
// "II" when the second net type is clicked.
TEST_F(SentenceWorkTest, NetTypeAndBrandPresets) {
  form->Control<QRadioButton>("rbnMarport")->click();
  EXPECT_EQ(Text("cbxNetPosTalker"), "XX");
  EXPECT_EQ(Text("cbxNetHeight"), "HGT");
  EXPECT_EQ(Text("cbxNetTemp"), "TMP");
  ASSERT_FALSE(informed.isEmpty());
  EXPECT_TRUE(informed.back().startsWith("Please note for Marport"));
  form->Control<QRadioButton>("rbnScanmar")->click();
  EXPECT_EQ(Text("cbxNetDepthTalker"), "SM");
  EXPECT_EQ(Text("cbxNetPosTalker"), "II");

  auto* brand = form->Control<QComboBox>("cbxRoughnessBrand");
  brand->setCurrentIndex(brand->findText("Seascan"));
  // Qt does not emit activated when the index is set from code, so the test sends the signal a
  // user's choice would send.
  emit brand->activated(brand->currentIndex());
  EXPECT_EQ(Text("cbxRoughness"), "PSAP");
  EXPECT_EQ(form->Control<QLineEdit>("edthmax")->text(), "10.000");
  EXPECT_EQ(writer.channels[108], 1);
  EXPECT_EQ(work->Net().Config().brand, "Seascan");
  Feed("PSAP,x,01,x,42.6,M,x,5,x,2.5");
  EXPECT_EQ(writer.channels[15], 4999);
  brand->setCurrentIndex(brand->findText("RoxAnn"));
  emit brand->activated(brand->currentIndex());
  EXPECT_EQ(form->Control<QLineEdit>("edtrmax")->text(), "4095.000");
  // The top of the brand's input range has to land on the top of the stored scale: 4095 becomes
  // 10000.
  EXPECT_EQ(work->Net().ScaleRoughness(4095), 10000);
  brand->setCurrentIndex(0);
  emit brand->activated(0);
  EXPECT_EQ(writer.channels[108], 0);
}

// The timer handlers are called by hand, so the thirty-second detection takes no real time. The
// first click comes before any sentence and must be refused with a note.
TEST_F(SentenceWorkTest, AutoDetectionNeedsDataThenSetsTheSelectors) {
  form->Control<QPushButton>("btnAutoDetect")->click();
  EXPECT_FALSE(work->AutoDetectRunning());
  ASSERT_FALSE(informed.isEmpty());
  EXPECT_TRUE(informed.back().startsWith("No incoming NMEA data detected!"));

  Feed("GPRMC,120000,A,5530.000,N,00412.000,E,8.5,90.0,130626,,");
  form->Control<QPushButton>("btnAutoDetect")->click();
  EXPECT_TRUE(work->AutoDetectRunning());
  EXPECT_FALSE(form->Control<QPushButton>("btnAutoDetect")->isEnabled());
  EXPECT_EQ(form->Control<QLabel>("lblCountDown")->text(), "reset settings in 30 seconds");
  // One call stands for one second: the label goes from 30 to 29.
  work->tmrCtdTimer();
  EXPECT_EQ(form->Control<QLabel>("lblCountDown")->text(), "reset settings in 29 seconds");
  for (int i = 0; i < 3; ++i) {
    Feed("GPRMC,120000,A,5530.000,N,00412.000,E,8.5,90.0,130626,,");
    Feed("SDDBT,328.1,f,100.0,M,54.7,F");
  }
  // Ends the detection and fills the selectors from what was heard. No heading sentence was fed,
  // so heading falls to RMC as well, and depth comes from the DBT sentence.
  work->tmrautoTimer();
  EXPECT_FALSE(work->AutoDetectRunning());
  EXPECT_TRUE(form->Control<QPushButton>("btnAutoDetect")->isEnabled());
  EXPECT_EQ(Text("cbxDateTime"), "RMC");
  EXPECT_EQ(Text("cbxPosTalker"), "GP");
  EXPECT_EQ(Text("cbxSOG"), "RMC");
  EXPECT_EQ(Text("cbxCOG"), "RMC");
  EXPECT_EQ(Text("cbxHeading"), "RMC");
  EXPECT_EQ(Text("cbxPosSource"), "RMC");
  EXPECT_EQ(Text("cbxDepth"), "DBT");
  EXPECT_TRUE(form->SettingsChangedFlag());
}

TEST_F(SentenceWorkTest, SupportPageToolsAndTheMissedDataLog) {
  form->Control<QCheckBox>("chkMissedData")->setChecked(true);
  Feed("XXFOO,1");
  Feed("GPRMC,120000,A,5530.000,N,00412.000,E,8.5,90.0,130626,,");  // taken: not logged
  const std::string missed = testsupport::readText(dir.file("Keelby/MissedDataLog.txt"));
  // The log adds its own CR LF to the one the sentence carries. Comparing the whole file also
  // proves that the RMC sentence left no trace.
  EXPECT_EQ(missed, Nmea("XXFOO,1") + "\r\n");

  // With the raw log on, received sentences go to today's raw log; virtual ones never do.
  form->Settings().SetBool("System", "LogSIM", true);
  // Changing the stored setting is not enough here; the work is told to read its settings again
  // before the next sentence arrives.
  work->ApplySettings();
  Feed("GPRMC,120000,A,5530.000,N,00412.000,E,8.5,90.0,130626,,");
  auto* vsim = form->Control<QComboBox>("cbxVSIM");
  vsim->setEditText("$IIMTW,9.5,C");
  form->Control<QPushButton>("btnAdd")->click();
  EXPECT_EQ(dispatcher.Display().lastStatus, "Simulation running");
  EXPECT_FLOAT_EQ(writer.channels[7], 9.5f);
  // Closed before reading, so that everything logged is in the file.
  work->RawLog().Close();
  const std::string raw = testsupport::readText(work->RawLog().FileName());
  EXPECT_NE(raw.find("GPRMC,120000"), std::string::npos) << work->RawLog().FileName();
  EXPECT_EQ(raw.find("IIMTW"), std::string::npos) << raw;

  // Emptied so that the two help notes can be counted and found by position.
  informed.clear();
  form->Control<QPushButton>("btnLogHelp")->click();
  ASSERT_EQ(informed.size(), 2);
  EXPECT_EQ(informed[1], QString::fromStdString("Output directory = " + dir.file("Keelby") + "/"));
}

}  // namespace
