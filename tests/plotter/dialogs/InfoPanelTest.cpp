// The information panel's choices and the outside plotter's drawing defaults, over a temporary
// profile: shown from the file, edited through the widgets, applied or left, read back.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include "Common/geo/UnitConversion.h"
#include "Common/settings/SettingsFixture.h"
#include "DialogTestSupport.h"
#include "platform/ini/IniFile.h"
#include "plotter/dialogs/InfoPanel.h"

using namespace dialogtest;
using platform::IniFile;
using uORV_Classes::BenthoraRecord;

namespace {

// Builds each dialog on a temporary "Trawl" profile and compares three places: the widgets, the
// global BenthoraRecord and the keys in the file. The file is opened afresh for each look, so a
// check sees what was really written and not what a dialog still holds. The record and the depth
// unit outlive a dialog, so a test sets them before it builds one. The height tests also hand the
// dialog a host that counts redraws and rescales.
class PanelTest : public SettingsTest {
protected:
  void SetUp() override {
    SettingsTest::SetUp();
    BenthoraRecord.CurrentProfile = "Trawl";
    UnitConversion::SetDepthUnit(UnitConversion::kMetres);
  }
  void TearDown() override {
    // The unit is global, so a test that ended in fathoms would otherwise pass it on to whatever
    // runs next.
    UnitConversion::SetDepthUnit(UnitConversion::kMetres);
    SettingsTest::TearDown();
  }
  std::string stored(const std::string& key) {
    return IniFile(profileFile("Trawl")).readString("DATA", key, "<none>");
  }
  void store(const std::string& key, const std::string& value) {
    IniFile(profileFile("Trawl")).writeString("DATA", key, value);
  }
};

// No button is pressed here, so the missing keys must be filled in while the dialog is built.
TEST_F(PanelTest, AFreshProfileShowsAndGainsTheDefaults) {
  TdlgInfoPanel d;
  saveShot(d, "dlg-infopanel");
  EXPECT_TRUE(d.rgpInfoPanel[1]->isChecked());  // "Small"
  for (size_t i = 0; i < kInfoPanelItems.size(); ++i) {
    const auto& item = kInfoPanelItems[i];
    EXPECT_EQ(d.checks[i]->isChecked(), item.Default) << item.Caption;
    EXPECT_EQ(stored(item.Key), item.Default ? "1" : "0") << item.Key;
  }
  EXPECT_EQ(stored("DisplayInfoPanelSize"), "1");
}

TEST_F(PanelTest, ApplyStoresTheChoicesTheCloseBoxStoresNothing) {
  store("DisplayInfoNetCatchSensor", "1");
  {
    TdlgInfoPanel d;
    auto* catchSensor = d.findChild<QCheckBox*>("chkCatchSensor");
    ASSERT_TRUE(catchSensor);
    EXPECT_TRUE(catchSensor->isChecked());
    d.show();
    d.findChild<QCheckBox*>("chkSOG")->click();
    d.rgpInfoPanel[2]->click();
    d.close();  // the close box: the panel takes the boxes, the profile keeps its keys
    EXPECT_TRUE(d.Items()[8]);
    EXPECT_EQ(stored("DisplayInfoSOG"), "0");
    EXPECT_EQ(stored("DisplayInfoPanelSize"), "1");
  }
  TdlgInfoPanel d;
  d.show();
  // Clicks toggle, so the outcome rests on the file: SOG goes from 0 to 1, and would end at 0 had
  // the close box stored its click.
  d.findChild<QCheckBox*>("chkSOG")->click();
  d.findChild<QCheckBox*>("chkCatchSensor")->click();
  d.rgpInfoPanel[2]->click();
  d.btnCloseIP->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(stored("DisplayInfoSOG"), "1");
  EXPECT_EQ(stored("DisplayInfoNetCatchSensor"), "0");
  EXPECT_EQ(stored("DisplayInfoPanelSize"), "2");
}

struct SyncCounter : IPlotterHost {
  void SyncPlotterPlots(bool) override { ++syncs; }
  void RequestRescale() override { ++rescales; }
  int syncs = 0, rescales = 0;
};

// The bar runs against the height: position = 510 - metres, so 50 m sits at 460 and 500 m at 10. A
// height of 600 is cut to 500. The label is rounded (50 m is 27.3 fathoms, shown as 27), so the
// metres must not be worked out again from it: 27 fathoms would give 49.
TEST_F(PanelTest, OutsidePlotterHeightsShowInTheDepthUnitAndKeepTheirMetres) {
  struct Case {
    int unit;
    int height;
    const char* shown;
    int kept;
    int position;
  } cases[] = {{UnitConversion::kMetres, 50, "50", 50, 460},
               {UnitConversion::kFeet, 50, "164", 50, 460},
               {UnitConversion::kFathoms, 50, "27", 50, 460},
               {UnitConversion::kMetres, 600, "500", 500, 10}};
  for (const Case& c : cases) {
    UnitConversion::SetDepthUnit(c.unit);
    BenthoraRecord.PlotterLineHeight = c.height;
    BenthoraRecord.PlotterMarkHeight = 120;
    BenthoraRecord.PlotterMarkSize = 2;
    SyncCounter host;
    TSeaplotproFrm f(&host);
    f.show();
    EXPECT_EQ(f.lblLineHeight->text().toStdString(), c.shown) << c.height << " unit " << c.unit;
    EXPECT_EQ(f.tbLineHeight->value(), c.position);
    EXPECT_EQ(BenthoraRecord.PlotterLineHeight, c.kept);
    EXPECT_GT(host.syncs, 0);  // the scene is redrawn at the height shown
    EXPECT_EQ(f.cbxPMSize->currentIndex(), 2);
    f.btnPlotterOk->click();
    EXPECT_EQ(stored("PlotterLineHeight"), std::to_string(c.kept));
    EXPECT_EQ(stored("PlotterMarkHeight"), "120");
    EXPECT_EQ(host.rescales, 1);
  }
}

TEST_F(PanelTest, OutsidePlotterExitRestoresTheHeightsOfShowTime) {
  BenthoraRecord.PlotterLineHeight = 600;
  BenthoraRecord.PlotterMarkHeight = 80;
  BenthoraRecord.PlotterMarkSize = 1;
  SyncCounter host;
  TSeaplotproFrm f(&host);
  f.show();
  saveShot(f, "dlg-seaplotpro");
  EXPECT_EQ(BenthoraRecord.PlotterLineHeight, 500);  // shown at the bar's top, the scene follows
  // 510 - 200 = 310 metres.
  f.tbMarkHeight->setValue(200);
  EXPECT_EQ(f.lblMarkHeight->text(), "310");
  EXPECT_EQ(BenthoraRecord.PlotterMarkHeight, 310);
  f.cbxPMSize->setCurrentIndex(0);
  // Taken just before Exit, so the later comparison proves that Exit itself redraws the scene with
  // the restored heights.
  const int syncs = host.syncs;
  f.btnPlotterCancel->click();
  EXPECT_EQ(BenthoraRecord.PlotterLineHeight, 600);
  EXPECT_EQ(BenthoraRecord.PlotterMarkHeight, 80);
  EXPECT_EQ(BenthoraRecord.PlotterMarkSize, 1);
  EXPECT_GT(host.syncs, syncs);
  EXPECT_EQ(host.rescales, 0);
  EXPECT_EQ(stored("PlotterLineHeight"), "<none>");
}

}  // namespace
