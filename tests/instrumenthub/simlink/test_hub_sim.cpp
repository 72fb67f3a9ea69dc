/*
 * Checks the simulation page of the control panel by filling its fields and clicking its buttons,
 * with the played sentences collected in the fixture's sink. A click on a play button returns when
 * the playback is over, so whatever should end a preset has to be put on a timer before the click.
 * The controlled simulation runs on timed ticks instead, and its test waits for sentences to
 * arrive. The last test plays the installed preset files and passes what they yield through a real
 * dispatcher, to see that positions and depths come out.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <fstream>

#include "instrumenthub/core/HubSettings.h"
#include "instrumenthub/nmea/NmeaDispatcher.h"
#include "instrumenthub/panel/PanelFixture.h"
#include "instrumenthub/simlink/HubSim.h"
#include "support/Installation.h"

namespace {

class HubSimTest : public hubtest::PanelTest {
 protected:
  // Make has to come first, because the form is dereferenced here. The preset folder is the test's
  // own directory, so a preset exists only where the test has written it. The terminating service
  // stays unset; the test that needs it fills in its own services.
  std::unique_ptr<hub::THubSim> Wire() {
    hub::THubSimServices s;
    s.sink = &sink;
    s.clearVesselRecord = [this] { ++clears; };
    s.injectRoughHardness = [this](double r, double h) { injected.emplace_back(r, h); };
    s.simulationStarted = [this] { ++started; };
    s.showMessage = [this](const QString& m) { messages << m; };
    return std::make_unique<hub::THubSim>(*form, s, dir.path().string());
  }
  void WriteLines(const std::string& name, int n) {
    std::string text;
    for (int i = 1; i <= n; ++i) text += "$GPGGA,line" + std::to_string(i) + "\r\n";
    testsupport::writeText(dir.file(name), text);
  }
  int clears = 0, started = 0;
  std::vector<std::pair<double, double>> injected;
  QStringList messages;
};

}  // namespace

TEST_F(HubSimTest, FilePlaysTwiceThroughTheDispatcherAsSimulatedPortZero) {
  // The file's three lines play twice, since index 1 of the play-times box means two rounds, and
  // give six sentences. The click returns after the last of them, so the checks need no waiting.
  Make();
  auto sim = Wire();
  WriteLines("run.txt", 3);
  form->Control<QLineEdit>("edtSimFile")->setText(QString::fromStdString(dir.file("run.txt")));
  form->Control<QLineEdit>("edtSimDelay")->setText("");
  form->Control<QComboBox>("cbxPlayTimes")->setCurrentIndex(1);
  form->Control<QPushButton>("btnStartSim")->click();
  ASSERT_EQ(sink.sentences.size(), 6u);
  EXPECT_EQ(sink.sentences[0], (std::pair<std::string, int>{"$GPGGA,line1\r\n", 0}));
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(form->Control<QPushButton>("btnStopSIM")->isChecked());
  EXPECT_FALSE(form->Control<QPushButton>("btnStartSim")->isChecked());
  EXPECT_EQ(form->Control<QLabel>("lblSimStatus")->text(), "Loop: 2 Rec#: 3 of 3");
}

// The file has two lines, so a third sentence proves that the preset began a second round before
// the stop.
TEST_F(HubSimTest, PresetRunsUntilItsStopButton) {
  Make();
  auto sim = Wire();
  WriteLines("SIM2.txt", 2);
  form->Control<QLineEdit>("edtDelaySIM2")->setText("5");
  // Set before the click below, which does not return until the preset ends. The timer fires while
  // the player waits between lines.
  QTimer::singleShot(200, [this] { form->Control<QPushButton>("btnStop")->click(); });
  form->Control<QPushButton>("btnSIM2")->click();
  EXPECT_GE(sink.sentences.size(), 3u);
  EXPECT_FALSE(form->Control<QPushButton>("btnStop")->isEnabled());
  EXPECT_FALSE(sim->Player().FileOpen());
  form->Control<QPushButton>("btnSIM3")->click();  // not shipped here
  EXPECT_EQ(messages.back(), "Sim file does not exist");
}

// A stop signal while a preset plays inside its button's handler: the play ends, so the
// program's end is not held up by it.
TEST_F(HubSimTest, PresetStopsWhenTheProgramIsAskedToEnd) {
  Make();
  // Captured by reference, so the timer below can change the answer while the preset is playing.
  bool terminating = false;
  hub::THubSimServices s;
  s.sink = &sink;
  s.terminating = [&terminating] { return terminating; };
  s.showMessage = [this](const QString& m) { messages << m; };
  hub::THubSim sim(*form, s, dir.path().string());
  WriteLines("SIM1.txt", 2);
  form->Control<QLineEdit>("edtDelaySIM2")->setText("5");
  QTimer::singleShot(200, [&terminating] { terminating = true; });
  // Should the request go unheard, the stop button ends the play and the test fails.
  QTimer::singleShot(30000, [this] { form->Control<QPushButton>("btnStop")->click(); });
  QElapsedTimer took;
  took.start();
  form->Control<QPushButton>("btnSIM1")->click();
  EXPECT_GE(sink.sentences.size(), 3u) << "it played until the request";
  // The limit lies between the request at 0.2 seconds and the fallback stop at 30 seconds, so a
  // play ended by the fallback fails here.
  EXPECT_LT(took.elapsed(), 20000) << "the play ended at the request";
  EXPECT_FALSE(sim.Player().FileOpen());
}

TEST_F(HubSimTest, ControlledSimulationFeedsTheSpiral) {
  Make();
  auto sim = Wire();
  form->Control<QLineEdit>("edtMilSec")->setText("10");
  form->Control<QPushButton>("btnSIMStart")->click();
  // Each tick gives a depth, a date and a position, so nine sentences are three ticks.
  ASSERT_TRUE(WaitFor([&] { return sink.sentences.size() >= 9; }));
  form->Control<QPushButton>("btnSIMStop")->click();
  EXPECT_EQ(sink.sentences[0].first, "$SDDBT,,,110,M,,F");  // first step: quadrant 4
  // The date sentence carries the time of the tick, so its beginning is all that can be compared.
  EXPECT_EQ(sink.sentences[1].first.rfind("$GPZDA,", 0), 0u);
  EXPECT_EQ(sink.sentences[2].first, "$GPGGA,011944,4118.5940,S,17418.6000,E,1,7,1.7,0,M,19,M,,");
  ASSERT_GE(injected.size(), 3u);
  // Pairs are roughness, then hardness. The first step lies in quadrant 4 and the second in
  // quadrant 1, so the pair has to change between them.
  EXPECT_EQ(injected[0], (std::pair<double, double>{0.1, 2}));
  EXPECT_EQ(injected[1], (std::pair<double, double>{2, 2}));  // quadrant 1
  // A depth that is not a number stops the simulation with a message.
  form->Control<QLineEdit>("Edit3")->setText("deep");
  form->Control<QPushButton>("btnSIMStart")->click();
  ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty(); }));
  EXPECT_EQ(messages.back(), "Enter numbers for the depth, roughness and hardness of every quadrant");
}

namespace {

// What the hub's dispatcher publishes from the played sentences.
struct PublishedFixes : hubnmea::IHubBlockWriter {
  std::vector<std::pair<double, double>> positions;
  std::vector<float> depths;
  void WritePosition(double lat, double lon) override { positions.emplace_back(lat, lon); }
  void WriteFloat(int channel, float v) override {
    // Channel 8 carries the depth; other channels are dropped.
    if (channel == 8) depths.push_back(v);
  }
  void WriteDateTime(int, int, int, int, int, int) override {}
  void WriteTarget(int, int, float, float, float, float, float, float) override {}
  void WriteStatusWords(std::uint16_t, std::uint16_t) override {}
  void WriteInt(int, std::int32_t) override {}
};

}  // namespace

// The installed preset files play from their buttons, one whole round each, and every sentence
// passes the hub's default settings: checksums, positions, depths where each file says it is.
TEST_F(HubSimTest, InstalledPresetsPlayAndTheHubReadsEverySentence) {
  const std::string install = dir.file("install");
  ASSERT_TRUE(testsupport::InstallComponent(install));
  Make();
  hub::THubSimServices s;
  s.sink = &sink;
  s.showMessage = [this](const QString& m) { messages << m; };
  hub::THubSim sim(*form, s, hub::PresetFolder(install));
  // With no delay a whole file plays as fast as the sink takes it.
  form->Control<QLineEdit>("edtDelaySIM2")->setText("");

  struct Case {
    int preset;
    double lat, lon;           // where the track lies (within 0.1 degree)
    float minDepth, maxDepth;  // the bed below it
  } cases[] = {{1, -41.1, 173.15, 15, 50}, {2, -43.4, 179.1, 400, 750}, {3, -38.78, 175.9, 90, 170}};
  for (const Case& c : cases) {
    SCOPED_TRACE("SIM" + std::to_string(c.preset));
    const std::string file = hub::PresetFolder(install) + "/SIM" + std::to_string(c.preset) + ".txt";
    // Counted from the file itself, so the test knows where the first round ends whatever the
    // length of the preset.
    size_t lines = 0;
    {
      std::ifstream in(file);
      for (std::string l; std::getline(in, l);) ++lines;
    }
    ASSERT_GT(lines, 100u) << file;
    sink.sentences.clear();
    QTimer stopper;
    // A timer of 0 fires whenever events are handled, so it looks at the count again and again
    // during the play and presses stop once a full round is in. A few lines of the next round may
    // still get through, which is why the checks ask for at least this many sentences and later
    // read the first round alone.
    QObject::connect(&stopper, &QTimer::timeout, [&] {
      if (sink.sentences.size() >= lines) form->Control<QPushButton>("btnStop")->click();
    });
    stopper.start(0);
    form->Control<QPushButton>(("btnSIM" + std::to_string(c.preset)).c_str())->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
    ASSERT_GE(sink.sentences.size(), lines);

    // The hub's defaults take positions from RMC; GGA serves the other choice.
    hub::THubSettings defaults(dir.file("none.ini"));
    defaults.Load();
    const hubnmea::TNmeaConfig hubDefaults = hubnmea::NmeaConfigFromSettings(defaults);
    // The same sentences are read twice, with the position source as the one difference. Both
    // passes must give the same number of fixes.
    for (hubnmea::TPosSource source : {hubDefaults.posSource, hubnmea::TPosSource::GGA}) {
      PublishedFixes fixes;
      hubnmea::TNmeaDispatcher dispatcher(fixes);
      hubnmea::TNmeaConfig cfg = hubDefaults;
      cfg.posSource = source;
      dispatcher.SetConfig(cfg);
      for (size_t i = 0; i < lines; ++i) dispatcher.ProcessSentence(sink.sentences[i].first, 0, true, false);
      EXPECT_EQ(dispatcher.Counters().badChecksum, 0u);
      EXPECT_EQ(dispatcher.Counters().malformed, 0u);
      // In every five lines there is one position for the chosen source and one depth: a file of
      // 500 lines has to give 100 of each. A sentence that was refused or not understood would
      // make the count fall short.
      ASSERT_EQ(fixes.positions.size(), lines / 5);
      ASSERT_EQ(fixes.depths.size(), lines / 5);
      for (const auto& [lat, lon] : fixes.positions) {
        EXPECT_NEAR(lat, c.lat, 0.1);
        EXPECT_NEAR(lon, c.lon, 0.1);
      }
      for (float d : fixes.depths) {
        EXPECT_GE(d, c.minDepth);
        EXPECT_LE(d, c.maxDepth);
      }
      // The round closes on itself: the hub loops the file without a jump in position.
      EXPECT_LT(std::hypot(fixes.positions.front().first - fixes.positions.back().first,
                           fixes.positions.front().second - fixes.positions.back().second),
                0.001);
    }
  }
}
