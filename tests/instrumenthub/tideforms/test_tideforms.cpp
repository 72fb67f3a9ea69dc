#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QValueAxis>
#include <fstream>

#include "instrumenthub/tide/TideControl.h"
#include "instrumenthub/tideforms/Graph.h"
#include "instrumenthub/tideforms/LookupLL.h"
#include "instrumenthub/tideforms/NewStation.h"
#include "support/TideFixture.h"

using namespace TideControl;

namespace {
struct NullLink : ITideLink {
  int writes = 0;
  bool ReadPosition(double& a, double& b) override { return a = b = 0, false; }
  int ReadStationRange() override { return 5000; }
  int ReadUseTide() override { return 1; }
  void WriteUseTide(int) override { ++writes; }
  void PublishTideInUse(bool) override { ++writes; }
  void PublishStationRange(int) override { ++writes; }
  void PublishTide(double, const std::string&) override { ++writes; }
  void PublishNoTide() override { ++writes; }
  void PublishEngineValues(float, float, float, float) override { ++writes; }
};

class Forms : public TideFiles {
 protected:
  void SetUp() override {
    TideFiles::SetUp();
    tide = std::make_unique<TTideControl>(link, sources_);
    lookup = std::make_unique<TfrmLookup>(*tide, sources_.stationFolder);
    lookup->ShowMessage = [this](const QString& m) { messages << m; };
    lookup->Beep = [] {};
    lookup->dtDate->setDate(QDate(2025, 6, 30));
    lookup->dtTime->setTime(QTime(12, 0));
    lookup->chkLocalDT->setChecked(false);
    lookup->edtRange->setText("5000");
  }
  NullLink link;
  std::unique_ptr<TTideControl> tide;
  std::unique_ptr<TfrmLookup> lookup;
  QStringList messages;
};
}  // namespace

TEST_F(Forms, LookupListsStationsAndSetsTheDefault) {
  lookup->edtBoatLat->setText("-41 17.4");
  lookup->edtBoatLong->setText("174.78");
  lookup->btnLLClick();
  ASSERT_TRUE(lookup->LookupOK);
  EXPECT_TRUE(lookup->mnoResults->toPlainText().startsWith("Harbour A\nRange: 5000m or 3nm\n"));
  ASSERT_EQ(lookup->cbxUseStation->count(), 3);  // two stations and the listing's last line
  EXPECT_TRUE(lookup->btnNewStation->isEnabled());
  EXPECT_EQ(tide->LookupTime, DateTimeFunctions::EncodeDateTime(2025, 6, 30, 12, 0));
  std::string stored;
  bool backToCurrent = false;
  lookup->StoreStationToUse = [&](const std::string& s) { stored = s; };
  lookup->ShowCurrentTidePage = [&] { backToCurrent = true; };
  lookup->btnDefaultClick();
  EXPECT_EQ(stored, "Harbour A ");
  EXPECT_EQ(tide->Settings.StationToUse, "Harbour A ");
  EXPECT_TRUE(backToCurrent);
  EXPECT_EQ(link.writes, 0);  // a lookup never writes the live record
}

TEST_F(Forms, LookupInputErrors) {
  lookup->edtBoatLat->setText("0");
  lookup->edtBoatLong->setText("175");
  lookup->btnLLClick();
  EXPECT_EQ(lookup->mnoResults->toPlainText(), "Please eneter valid lat long");
  lookup->edtBoatLat->setText("-42 30");
  lookup->edtRange->setText("40 km");
  lookup->btnLLClick();
  EXPECT_EQ(messages, QStringList{"invalid station range."});
  EXPECT_FALSE(lookup->btnNewStation->isEnabled());
  bool graph = false;
  lookup->ShowGraphPage = [&] { graph = true; };
  lookup->butGraphClick();
  EXPECT_FALSE(graph);
  EXPECT_EQ(messages.back(), "please enter valid latitude and longitude to graph");
}

TEST_F(Forms, NewStationFromTheLookup) {
  lookup->edtBoatLat->setText("-41.29");
  lookup->edtBoatLong->setText("174.78");
  lookup->btnLLClick();
  QString existing, name;
  lookup->OpenNewStation = [&](const QString& e, const QString& n, const QString&, const QString&) {
    existing = e;
    name = n;
  };
  lookup->btnNewStationClick();
  EXPECT_EQ(existing, "Harbour A");
  EXPECT_EQ(name, "Enter new station name here");

  TfrmNewStation form(sources_.stationFolder);
  QStringList shown;
  form.ShowMessage = [&](const QString& m) { shown << m; };
  form.Beep = [] {};
  form.Setup(existing, " ", "-41.27", "174.79", "NZST");
  form.btnCreateClick();
  EXPECT_EQ(shown, QStringList{"Enter new station name"});
  form.edtNewName->setText("Ngauranga");
  form.btnCreateClick();
  const std::string path = sources_.stationFolder + "/Ngauranga.xml";
  EXPECT_EQ(shown.back(), "Offset file " + QString::fromStdString(path) +
                              " created. Please restart ORVKeelby or reboot PC then select new "
                              "tide station.");
  std::ifstream in(path);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(all.find("    timezone=\"NZST\"\r\nreference=\"Harbour A\">"), std::string::npos);
  form.edtNewName->setText("../Ngauranga");
  form.btnCreateClick();
  EXPECT_TRUE(shown.back().startsWith("Invalid station name"));
}

TEST_F(Forms, GraphDrawsADayAtTheEngineStation) {
  TfrmTideGraph graph(*tide, [] { return QDate(2025, 6, 15); });
  graph.ShowMessage = [this](const QString& m) { messages << m; };
  graph.LoadStations();
  graph.DrawGraph();
  EXPECT_EQ(graph.lblStation->text(), "No station found");  // no engine-0 update yet

  lookup->edtBoatLat->setText("-41.29");
  lookup->edtBoatLong->setText("174.78");
  lookup->btnLLClick();
  graph.LoadStations();
  graph.DrawGraph();
  EXPECT_EQ(graph.lblStation->text(), "Tide Station");
  EXPECT_EQ(graph.Series1Upper->count(), 25);
  EXPECT_EQ(graph.Series1Upper->at(24).x(), 2400);
  EXPECT_EQ(graph.cboStation->count(), 2);
  EXPECT_EQ(graph.cboYear->currentText(), "2025");
  EXPECT_EQ(graph.cboYear->count(), 52);
  EXPECT_EQ(graph.cboMonth->currentText(), "June");
  EXPECT_EQ(graph.cboDay->currentText(), "15");
  double highest = 0;
  for (const auto& p : graph.Series1Upper->points()) highest = std::max(highest, p.y());
  EXPECT_DOUBLE_EQ(graph.AxisLeft->max(), highest + 1);

  // Stepping beyond the tables: the engine gives nothing for 2031.
  graph.cboYear->setCurrentIndex(7);
  EXPECT_EQ(graph.cboYear->currentText(), "2031");  // years from 2024
  EXPECT_EQ(graph.lblStation->text(), "Tide station could not be found");
  graph.cboYear->setCurrentIndex(0);
  graph.cboMonth->setCurrentIndex(1);
  EXPECT_EQ(graph.cboDay->count(), 29);  // February 2024
  graph.cboDay->setCurrentIndex(0);
  graph.cboMonth->setCurrentIndex(0);
  graph.butprevClick();
  EXPECT_EQ(messages.back(), "End of search criteria");
  graph.butTodayClick();
  EXPECT_EQ(graph.cboDay->currentText(), "15");
}
