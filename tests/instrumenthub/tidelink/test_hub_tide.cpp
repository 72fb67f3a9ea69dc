/*
 * Runs the hub's tide controls against a harmonics file written for the test, and checks what
 * reaches the panel, the message list and the tide link. Wire() builds a THubTide over the form,
 * the fake link and that file. The fake supplies the position and records published tides, while
 * settings pass through it to the fixture's profile. Each test calls Make() before Wire(), which
 * dereferences the form, then moves the vessel by changing the link's coordinates and repeats a
 * click or menu action.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QChartView>
#include <QDir>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QLineSeries>
#include <QTabWidget>
#include <QTest>

#include "instrumenthub/panel/PanelFixture.h"
#include "instrumenthub/tideforms/Graph.h"
#include "instrumenthub/tideforms/LookupLL.h"
#include "instrumenthub/tidelink/HubTide.h"
#include "support/TcdWriter.h"

namespace {

struct FakeTideLink : TideControl::ITideLink {
  // Borrowed from the fixture, which sets it in SetUp(); the settings calls below dereference it,
  // so it must be set before a THubTide uses the link.
  hub::IHubProfile* profile = nullptr;
  // Both stations lie 0.01 degrees of latitude away, about 1.1 km, well inside the 5000 m range;
  // the tests expect Harbour A.
  double lat = -41.29, lon = 174.78;
  // Empty means that no tide is published at the moment.
  std::optional<double> height;
  std::string station;
  bool inUse = false;
  bool ReadPosition(double& a, double& b) override {
    a = lat;
    b = lon;
    // A zero in either coordinate counts as no position, though both outputs are written all the
    // same.
    return lat != 0 && lon != 0;
  }
  int ReadStationRange() override { return hub::ReadStationRange(*profile); }
  int ReadUseTide() override { return hub::ReadUseTide(*profile); }
  void WriteUseTide(int v) override { hub::WriteUseTide(*profile, v); }
  void PublishTideInUse(bool v) override { inUse = v; }
  void PublishStationRange(int) override {}
  void PublishTide(double m, const std::string& s) override {
    height = m;
    station = s;
  }
  void PublishNoTide() override {
    height.reset();
    station.clear();
  }
  void PublishEngineValues(float, float, float, float) override {}
};

class HubTideTest : public hubtest::PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    tcd = dir.file("harbours.tcd");
    // Tables over many years: these tests run on the real clock.
    tcdtest::Write(tcd, 2020, {{"M2", 28.9841042, std::vector<float>(80, 10.5f), std::vector<float>(80, 1.0f)}},
                   {{"Harbour A", -41.28, 174.78, 1200, 1.1, {0.6}, {123.45}},
                    {"Harbour C", -41.30, 174.78, 1200, 0.9, {0.5}, {130.0}}});
    profile.values["StationRange"] = 5000;
    tideLink.profile = &profile;
  }
  // ShowMessage is replaced after construction, so a message raised by the constructor would not
  // be in `messages`.
  std::unique_ptr<hub::THubTide> Wire() {
    hubtide::TideEngineSources sources;
    sources.harmonicsFiles = {tcd};
    auto t = std::make_unique<hub::THubTide>(*form, tideLink, sources, dir.path().string());
    t->ShowMessage = [this](const QString& m) { messages << m; };
    return t;
  }
  QString Text(const char* label) { return form->Control<QLabel>(label)->text(); }

  std::string tcd;
  FakeTideLink tideLink;
  QStringList messages;
};

}  // namespace

TEST_F(HubTideTest, StartsWithTheProfileAndPublishesTheTide) {
  Make();
  auto tide = Wire();
  // Nothing has been clicked yet, so wiring alone has to publish the tide.
  ASSERT_TRUE(tideLink.height);
  EXPECT_EQ(tideLink.station, "Harbour A");
  EXPECT_TRUE(tideLink.inUse);
  EXPECT_EQ(Text("lblTideStation"), "Harbour A");
  EXPECT_EQ(Text("grpStatus"), "Status: Tide Adjustment Active");
  // 5000 / 1852 = 2.70 nautical miles, shown as 3.
  EXPECT_EQ(Text("lblStationRange"), "5000m or 3nm");
  EXPECT_EQ(Text("lblTideEngine"), "Benthora");
  EXPECT_FALSE(Text("LblLastTide").isEmpty());
  // The GPS time the date/time sentences keep is the time asked for.
  tide->GpsUtcSource = [] { return DateTimeFunctions::GetPCUTC() - 1.0; };
  form->Control<QPushButton>("btnRefreshTide")->click();
  // The GPS source is 1.0 behind the PC clock, far more than the tolerance, so using the PC's time
  // would fail here.
  EXPECT_NEAR(tide->Tide().TideTime(), DateTimeFunctions::GetPCUTC() - 1.0, 1e-3);
  EXPECT_TRUE(Text("lblTimeUsed").startsWith("UTC: "));

  // "Set..." looks up around the boat's position for a station to keep.
  form->Control<QPushButton>("btnSet")->setEnabled(true);
  form->Control<QPushButton>("btnSet")->click();
  EXPECT_EQ(form->pgcTide->currentWidget()->objectName(), "tabLookup");
  EXPECT_EQ(tide->Lookup()->edtBoatLat->text(), "-41.2900");
  EXPECT_TRUE(tide->Lookup()->LookupOK);
  EXPECT_EQ(tideLink.station, "Harbour A");  // the lookup left the live tide alone

  // The vessel leaves the stations behind: the refresh withdraws the tide.
  tideLink.lat = -30;
  tideLink.lon = 160;
  form->Control<QPushButton>("btnRefreshTide")->click();
  EXPECT_FALSE(tideLink.height);
  EXPECT_EQ(Text("lblTideStation"), "No station found within range");

  // "Stop Tide Adjustment " from the tray menu.
  for (QAction* a : form->TrayMenu()->actions())
    if (a->text() == "Stop Tide Adjustment ") a->trigger();
  EXPECT_FALSE(tideLink.inUse);
  EXPECT_EQ(Text("LblLastTide"), "Disabled");
  EXPECT_EQ(profile.values["UseTide"], 0);
}

TEST_F(HubTideTest, TrayTideGraphShowsTheDayAtTheVesselsStation) {
  Make();
  auto tide = Wire();
  form->OnTideGraph();
  EXPECT_TRUE(messages.isEmpty()) << messages.join("; ").toStdString();
  EXPECT_EQ(form->pgcTide->currentWidget()->objectName(), "tabGraph");
  EXPECT_EQ(tide->Graph()->lblStation->text(), "Tide Station");
  EXPECT_EQ(tide->Graph()->Series1Upper->count(), 25);

  // First no position at all, then a valid one far from both stations: each has its own message.
  tideLink.lat = tideLink.lon = 0;
  form->OnTideGraph();
  EXPECT_EQ(messages.back(), "No lat Long provided by Keelby.");
  tideLink.lat = -30;
  tideLink.lon = 160;
  form->OnTideGraph();
  EXPECT_EQ(messages.back(), "No tide station found or invalid latitude and longitude.");
}

// The graph in the panel as it opens on the screen: every hour of the time axis is labelled
// whole, "0000" to "2400", none cut short for want of room.
TEST_F(HubTideTest, TheGraphsHourLabelsAreWholeAtThePanelsSize) {
  Make();
  auto tide = Wire();
  form->show();
  // The labels depend on the size the chart is laid out at, so the window must be on the screen
  // first.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  for (QAction* a : form->TrayMenu()->actions())
    if (a->text() == "Tide Graph") a->trigger();
  ASSERT_EQ(form->pgcTide->currentWidget()->objectName(), "tabGraph");
  QChartView* chart = tide->Graph()->Chart1;
  QStringList drawn;
  // Polled by WaitFor: each try lets pending layout run and collects the visible texts afresh, so
  // `drawn` ends up holding the last try only.
  const auto labels = [&] {
    QApplication::processEvents();
    drawn.clear();
    for (QGraphicsItem* item : chart->scene()->items())
      if (auto* text = dynamic_cast<QGraphicsTextItem*>(item); text && text->isVisible())
        drawn << text->toPlainText();
    return drawn.contains("0000");
  };
  ASSERT_TRUE(WaitFor(labels)) << drawn.join(" | ").toStdString();
  // The picture is saved only when the variable names a directory; the checks don't depend on it.
  if (const QString out = QString::fromLocal8Bit(qgetenv("BENTHORA_SCREENSHOT_DIR")); !out.isEmpty()) {
    QDir().mkpath(out);
    form->grab().save(out + "/hub-tide-graph.png");
  }
  for (int hour = 0; hour <= 24; ++hour) {
    // Padded to four digits: hour 9 gives 900, then "0900"; hour 24 gives "2400".
    const QString label = QString("%1").arg(hour * 100, 4, 10, QChar(u'0'));
    EXPECT_TRUE(drawn.contains(label)) << label.toStdString() << " not drawn whole among: "
                                       << drawn.join(" | ").toStdString();
  }
  // Qt Charts ends a shortened label with "...", so this also catches cut texts that are not
  // hours.
  for (const QString& text : drawn) EXPECT_FALSE(text.endsWith("...")) << text.toStdString();
}
