#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "instrumenthub/panel/PanelFixture.h"
#include "instrumenthub/simlink/HubSim.h"

namespace {

class HubSimTest : public hubtest::PanelTest {
 protected:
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

TEST_F(HubSimTest, PresetRunsUntilItsStopButton) {
  Make();
  auto sim = Wire();
  WriteLines("SIM2.txt", 2);
  form->Control<QLineEdit>("edtDelaySIM2")->setText("5");
  QTimer::singleShot(200, [this] { form->Control<QPushButton>("btnStop")->click(); });
  form->Control<QPushButton>("btnSIM2")->click();
  EXPECT_GE(sink.sentences.size(), 3u);
  EXPECT_FALSE(form->Control<QPushButton>("btnStop")->isEnabled());
  EXPECT_FALSE(sim->Player().FileOpen());
  form->Control<QPushButton>("btnSIM3")->click();  // not shipped here
  EXPECT_EQ(messages.back(), "Sim file does not exist");
}

TEST_F(HubSimTest, ControlledSimulationFeedsTheSpiral) {
  Make();
  auto sim = Wire();
  form->Control<QLineEdit>("edtMilSec")->setText("10");
  form->Control<QPushButton>("btnSIMStart")->click();
  ASSERT_TRUE(WaitFor([&] { return sink.sentences.size() >= 9; }));
  form->Control<QPushButton>("btnSIMStop")->click();
  EXPECT_EQ(sink.sentences[0].first, "$SDDBT,,,110,M,,F");  // first step: quadrant 4
  EXPECT_EQ(sink.sentences[1].first.rfind("$GPZDA,", 0), 0u);
  EXPECT_EQ(sink.sentences[2].first, "$GPGGA,011944,4118.5940,S,17418.6000,E,1,7,1.7,0,M,19,M,,");
  ASSERT_GE(injected.size(), 3u);
  EXPECT_EQ(injected[0], (std::pair<double, double>{0.1, 2}));
  EXPECT_EQ(injected[1], (std::pair<double, double>{2, 2}));  // quadrant 1
  // A depth that is not a number stops the simulation with a message.
  form->Control<QLineEdit>("Edit3")->setText("deep");
  form->Control<QPushButton>("btnSIMStart")->click();
  ASSERT_TRUE(WaitFor([&] { return !messages.isEmpty(); }));
  EXPECT_EQ(messages.back(), "Enter numbers for the depth, roughness and hardness of every quadrant");
}
