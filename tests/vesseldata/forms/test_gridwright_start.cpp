// Gridwright's start on an older vessel database: the upgrade stages show in the progress
// window, which is hidden at the end.
#include <gtest/gtest.h>

#include <QApplication>
#include <QtTest/QTest>

#include "Common/database_upgrade/UpgradeFixture.h"
#include "Common/forms/ProgressFrm.h"
#include "vesseldata/forms/StartGW.h"

namespace {

// The progress window, with a look at it at the first upgrade stage.
class WatchedProgress : public TProgressFrm {
 public:
  std::vector<int> codes;
  bool visibleAtStage = false;
  QString stageText;
  void StageMessage(int code, int value) override {
    TProgressFrm::StageMessage(code, value);
    codes.push_back(code);
    if (code == -9 && stageText.isEmpty()) {
      visibleAtStage = isVisible();
      stageText = pbarlbl->text() + " / " + lblEtopo->text();
      QApplication::processEvents();
      if (const char* dir = std::getenv("BENTHORA_SCREENSHOTS"); dir && *dir)
        grab().save(QString("%1/gridwright-upgrade-progress.png").arg(dir));
    }
  }
};

class GridwrightStart : public UpgradeFixture {};

}  // namespace

TEST_F(GridwrightStart, AnOldDatabaseIsUpgradedWithItsStagesShown) {
  const std::string path = Build("version_08.sql");
  gridwright::TSettings s;
  s.databasePath = path;
  WatchedProgress progress;
  progress.ResetCounters("Grid Wright");
  progress.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&progress));
  TB3DDataModule dm;
  gridwright::CheckDatabaseAtStart(dm, progress, s);
  EXPECT_EQ(Version(path), TB3DDataModule::LatestVersion);
  ASSERT_FALSE(progress.codes.empty());
  EXPECT_EQ(progress.codes.front(), -12);
  EXPECT_EQ(progress.codes.back(), -1000);
  EXPECT_TRUE(progress.visibleAtStage);
  EXPECT_EQ(progress.stageText.left(31), "Upgrading dabatase..please wait");
  EXPECT_FALSE(progress.isVisible());
  EXPECT_FALSE(dm.Connected());
  EXPECT_EQ(dm.Progress, nullptr);

  // A missing database: nothing checked, the window hidden all the same.
  progress.show();
  s.databasePath = tmp.File("none.fdb");
  gridwright::CheckDatabaseAtStart(dm, progress, s);
  EXPECT_FALSE(progress.isVisible());
}
