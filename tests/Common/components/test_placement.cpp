/*
 * Saves and restores window placements through an ini file and checks where the window ends up.
 * The fixture points the shared data path at a temporary folder, so the bare file name given to
 * TPlacement resolves there and the tests can read or prepare the same file. The section is the
 * form's object name unless SetSection changes it. A restore reads the four sides, fits the
 * rectangle to the screen and the window's minimum size, and leaves the window alone when the
 * sides form no placement.
 */
#include <gtest/gtest.h>

#include "Common/components/FRMPLACEMNT.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include "Common/settings/uORV_Classes.h"
#include "QtApp.h"
#include "platform/ini/IniFile.h"
#include "support/TempDir.h"

namespace {

class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    // The configuration record is shared by the whole test program, so the old path is kept here
    // and put back in TearDown; otherwise later tests would look in a deleted folder.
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
  // The right and bottom sides are stored one past the last pixel: 120 + 400 = 520 and 80 + 300 =
  // 380. QRect::right() would give 519, so width is simply right minus left.
  EXPECT_EQ(ini.readInteger("MapFrm", "PlaceNormPosR", -9), 520);
  EXPECT_EQ(ini.readInteger("MapFrm", "PlaceNormPosB", -9), 380);
  EXPECT_EQ(ini.readInteger("MapFrm", "PlaceShowCmd", -9), 0) << "a hidden window";
  for (const char* k : {"PlaceFlags", "PlaceMinPosX", "PlaceMinPosY", "PlaceMaxPosX", "PlaceMaxPosY", "PlaceNormPosT"})
    EXPECT_TRUE(ini.valueExists("MapFrm", k)) << k;

  // A different widget with the same object name finds the saved section; its own starting
  // geometry must be fully replaced.
  QWidget other;
  other.setObjectName("MapFrm");
  other.setGeometry(0, 0, 50, 50);
  TPlacement restore(&other);
  restore.SetIniFileName("BenthoraForms.ini");
  restore.RestorePlacement();
  EXPECT_EQ(other.geometry(), QRect(120, 80, 400, 300));
}

TEST_F(PlacementTest, APlacementOffEveryScreenComesBackOnThePrimaryScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  struct Row {
    QPoint at;
    bool kept;
  };
  // The first row lies 20 pixels inside the corner and keeps its position. The last one starts on
  // the screen, but only 10 pixels from its bottom right corner, so a 300 x 200 window would hang
  // over the edge and has to be moved as well.
  for (const Row& r : {Row{screen.topLeft() + QPoint(20, 20), true}, Row{screen.bottomRight() + QPoint(500, 500), false},
                       Row{QPoint(-5000, 40), false}, Row{screen.bottomRight() - QPoint(10, 10), false}}) {
    SCOPED_TRACE(testing::Message() << r.at.x() << "," << r.at.y());
    platform::IniFile ini(dir.file("BenthoraForms.ini"));
    ini.writeInteger("MapFrm", "PlaceNormPosL", r.at.x());
    ini.writeInteger("MapFrm", "PlaceNormPosT", r.at.y());
    ini.writeInteger("MapFrm", "PlaceNormPosR", r.at.x() + 300);
    ini.writeInteger("MapFrm", "PlaceNormPosB", r.at.y() + 200);
    QWidget form;
    form.setObjectName("MapFrm");
    TPlacement p(&form);
    p.SetIniFileName("BenthoraForms.ini");
    p.RestorePlacement();
    EXPECT_EQ(form.size(), QSize(300, 200));
    if (r.kept) EXPECT_EQ(form.pos(), r.at);
    else EXPECT_TRUE(screen.contains(form.geometry())) << form.x() << "," << form.y();
  }
}

// A window saved partly off the screen (the trawl window at y = 760 on a 1280 x 1024 screen) comes
// back wholly on it, at the same size, moved no further than needed; one larger than the screen
// is shrunk to it. One saved smaller than the window's minimum size comes back at that size,
// wholly on the screen too, and so does one whose sides are unreadable or at the ends of the
// integer range. A window that grows as it settles once shown (the main window's readout rows) stays
// wholly on the screen too, the first time as the next.
TEST_F(PlacementTest, APlacementPartlyOffTheScreenComesBackWhollyOnIt) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The rows below hold literal coordinates chosen for this size, so on another display the test
  // stops here instead of failing row by row.
  ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1280, 1024)) << "the tests' display";
  // A null rectangle marks rows without an exact expected position; for them only the check that
  // the window is wholly on the screen applies.
  const QRect anywhere;  // wholly on the screen, wherever
  QRect centred(QPoint(), QSize(384, 434));
  centred.moveCenter(screen.center());
  // The sides are texts, not integers, so that a row can also hold something unreadable such as
  // "abc".
  struct Row {
    const char *l, *t, *r, *b;
    QSize minimum;  // of the window's layout
    QRect restored;
    // A default QSize is invalid, which makes the loop skip the growing step for rows that give no
    // settled size.
    QSize settled = {};  // the layout's minimum once the window shows
  };
  // QRect::bottom() is the last row inside, hence the + 1: with an available height of 1024 the
  // first window, 400 high, moves from 760 up to 1023 + 1 - 400 = 624. The 7th row grows to 384 x
  // 436 after showing; with the whole screen available that ends at 896,588-1280,1024, which is
  // what the 8th row loads, as the next start would. In the rows with the integer limits, right
  // minus left or bottom minus top is 4294967295, too large for a 32-bit int.
  for (const Row& r : {Row{"700", "760", "1120", "1160", {0, 0}, QRect(700, screen.bottom() + 1 - 400, 420, 400)},
                       Row{"1100", "300", "1520", "700", {0, 0}, QRect(screen.right() + 1 - 420, 300, 420, 400)},
                       Row{"-200", "-50", "220", "350", {0, 0}, QRect(screen.left(), screen.top(), 420, 400)},
                       Row{"100", "100", "1600", "1300", {0, 0}, screen},
                       Row{"5000", "4000", "5100", "4010", {384, 434}, centred},
                       Row{"1000", "900", "1100", "910", {384, 434}, QRect(screen.right() + 1 - 384, screen.bottom() + 1 - 434, 384, 434)},
                       Row{"1200", "950", "1210", "960", {384, 434}, QRect(screen.right() + 1 - 384, screen.bottom() + 1 - 436, 384, 436), {384, 436}},
                       Row{"896", "588", "1280", "1024", {384, 434}, QRect(screen.right() + 1 - 384, screen.bottom() + 1 - 436, 384, 436), {384, 436}},
                       Row{"-2147483648", "100", "2147483647", "500", {0, 0}, anywhere},
                       Row{"-2147483648", "100", "2147483647", "abc", {384, 434}, anywhere},
                       Row{"100", "-2147483648", "500", "2147483647", {0, 0}, anywhere}}) {
    SCOPED_TRACE(testing::Message() << r.l << "," << r.t << "-" << r.r << "," << r.b);
    platform::IniFile ini(dir.file("BenthoraForms.ini"));
    ini.writeString("frmNetInfo", "PlaceNormPosL", r.l);
    ini.writeString("frmNetInfo", "PlaceNormPosT", r.t);
    ini.writeString("frmNetInfo", "PlaceNormPosR", r.r);
    ini.writeString("frmNetInfo", "PlaceNormPosB", r.b);
    QWidget form;
    form.setObjectName("frmNetInfo");
    // Declared after `form`, so it is destroyed first and removes itself from its parent; in the
    // other order the form would try to delete an object on the stack.
    QWidget inside;
    inside.setMinimumSize(r.minimum);
    (new QVBoxLayout(&form))->addWidget(&inside);
    // Without margins the form's minimum size equals that of `inside`, so the sizes in the rows
    // hold exactly.
    form.layout()->setContentsMargins(0, 0, 0, 0);
    TPlacement p(&form);
    p.SetIniFileName("BenthoraForms.ini");
    p.RestorePlacement();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    if (r.settled.isValid()) {
      // Raising the minimum after the window shows makes the layout enlarge the form; the wait
      // lets that growth and any move that follows it take place.
      inside.setMinimumSize(r.settled);
      QTest::qWait(50);
    }
    if (!r.restored.isNull()) {
      EXPECT_EQ(form.geometry(), r.restored);
    }
    // The frame geometry includes the title bar and borders, so these must be on the screen too,
    // not just the client area.
    EXPECT_TRUE(screen.contains(form.frameGeometry())) << form.x() << "," << form.y() << " " << form.width() << "x" << form.height();
  }
}

TEST_F(PlacementTest, MissingSectionOrFileNameChangesNothing) {
  // Creates a file in which the form's own section is missing and another section holds a single
  // side.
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
  // Confirms that neither the restores nor the save without a file name wrote a section for this
  // form.
  EXPECT_FALSE(platform::IniFile(dir.file("BenthoraForms.ini")).sectionExists("frmNetInfo"));
  // A child widget is no window of its own, so saving its placement is refused with EAbort.
  QWidget child(&form);
  TPlacement bad(&child);
  bad.SetIniFileName("BenthoraForms.ini");
  EXPECT_THROW(bad.SavePlacement(), EAbort);
}

}  // namespace
