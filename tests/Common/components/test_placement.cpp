#include <gtest/gtest.h>

#include "Common/components/FRMPLACEMNT.h"
#include "Common/settings/uORV_Classes.h"
#include "QtApp.h"
#include "platform/ini/IniFile.h"
#include "support/TempDir.h"

namespace {

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    saved_ = uORV_Classes::ConfigRecord.DataPath;
    uORV_Classes::ConfigRecord.DataPath = dir.path().string();
  }
  void TearDown() override { uORV_Classes::ConfigRecord.DataPath = saved_; }
  testsupport::TempDir dir;
  std::string saved_;
};

TEST_F(PlacementTest, SavedPlacementIsRestored) {
  QWidget form;
  form.setObjectName("MapFrm");
  form.setGeometry(120, 80, 400, 300);
  TPlacement save(&form);
  EXPECT_EQ(save.Section(), "MapFrm");
  save.SetIniFileName("BenthoraForms.ini");
  save.SavePlacement();
  platform::IniFile ini(dir.file("BenthoraForms.ini"));
  EXPECT_EQ(ini.readInteger("MapFrm", "PlaceNormPosL", -9), 120);
  EXPECT_EQ(ini.readInteger("MapFrm", "PlaceNormPosR", -9), 520);
  EXPECT_EQ(ini.readInteger("MapFrm", "PlaceNormPosB", -9), 380);
  EXPECT_EQ(ini.readInteger("MapFrm", "PlaceShowCmd", -9), 0) << "a hidden window";
  for (const char* k : {"PlaceFlags", "PlaceMinPosX", "PlaceMinPosY", "PlaceMaxPosX", "PlaceMaxPosY", "PlaceNormPosT"})
    EXPECT_TRUE(ini.valueExists("MapFrm", k)) << k;

  QWidget other;
  other.setObjectName("MapFrm");
  other.setGeometry(0, 0, 50, 50);
  TPlacement restore(&other);
  restore.SetIniFileName("BenthoraForms.ini");
  restore.RestorePlacement();
  EXPECT_EQ(other.geometry(), QRect(120, 80, 400, 300));
}

TEST_F(PlacementTest, MissingSectionOrFileNameChangesNothing) {
  platform::IniFile(dir.file("BenthoraForms.ini")).writeInteger("View3Dfrm", "PlaceNormPosL", 5);
  QWidget form;
  form.setObjectName("frmNetInfo");
  form.setGeometry(10, 20, 200, 100);
  TPlacement p(&form);
  p.SetIniFileName("BenthoraForms.ini");
  p.RestorePlacement();
  EXPECT_EQ(form.geometry(), QRect(10, 20, 200, 100));
  p.SetSection("View3Dfrm");  // left 5, right 0: not a placement
  p.RestorePlacement();
  EXPECT_EQ(form.geometry(), QRect(10, 20, 200, 100));
  TPlacement none(&form);
  none.SavePlacement();  // no file name: nothing
  none.RestorePlacement();
  EXPECT_FALSE(platform::IniFile(dir.file("BenthoraForms.ini")).sectionExists("frmNetInfo"));
  QWidget child(&form);
  TPlacement bad(&child);
  bad.SetIniFileName("BenthoraForms.ini");
  EXPECT_THROW(bad.SavePlacement(), EAbort);
}

}  // namespace
