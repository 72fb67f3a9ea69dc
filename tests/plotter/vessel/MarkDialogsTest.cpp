// The marks-and-lines list, the mark details window and the lakes dialog, driven through their
// widgets on a real database.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <fstream>

#include "Common/database/DbFixture.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/ini/IniFile.h"
#include "plotter/vessel/MarksLines.h"
#include "plotter/vessel/dLakes.h"
#include "plotter/vessel/dLinesMarks.h"
#include "plotter/vessel/dTBMarks.h"

using uORV_Classes::MarkTable;

namespace {

// Writes a PNG only when the environment names a folder, so an ordinary run leaves no files
// behind; name becomes the file name without its extension.
void Shot(QWidget& w, const char* name) {
  if (const QByteArray dir = qgetenv("BENTHORA_SCREENSHOT_DIR"); !dir.isEmpty())
    w.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}

// Gives each test a fresh database, a private settings tree under the temporary folder, and hooks
// in place of message boxes. A test reads asked and shown to see what a dialog said, and sets yes
// and answers beforehand to steer its replies. MarkTable and LakeRecord are globals, so they are
// reset both before and after each test.
class MarkDialogs : public DbFixture {
protected:
  void SetUp() override {
    // Must come first: the statements below build their files from the temporary folder and the
    // database path, and the tests use dm.
    DbFixture::SetUp();
    root = tmp.Path();
    ::setenv("BENTHORA3D_REGISTRY", (root + "/registry.ini").c_str(), 1);
    // Creates data as well as profiles. AllUsers.profile is written straight into data further
    // down, and an ofstream does not create missing folders.
    std::filesystem::create_directories(root + "/data/profiles");
    // The stream is a temporary, so the file is flushed and closed at the end of the statement.
    // All three settings files are therefore complete on disk before InitPaths runs.
    std::ofstream(root + "/registry.ini") << "[SOFTWARE\\Benthora3D]\nDataPath=" << root << "/data\nInstallPath=" << root
                                          << "\nConfigFile=" << root << "/.Benthora3d.config\n";
    std::ofstream(root + "/.Benthora3d.config") << "[ALLUSERS]\nDefaultDB=" << path << "\n";
    std::ofstream(root + "/data/AllUsers.profile") << "[ALLUSERS]\nDualMode=1\n";
    uORV_Functions::InitPaths(root);
    uORV_Classes::LakeRecord = TLakeRecord();
    // The lambda reads yes at the moment of the question, so a test can refuse, check that nothing
    // happened, then agree and click again.
    hooks.AskYesNo = [this](const std::string& q) {
      asked.push_back(q);
      return yes;
    };
    hooks.ShowMessage = [this](const std::string& m) { shown.push_back(m); };
    // Answers are used up from the front, one for each prompt. With none left it returns false and
    // leaves text alone, like a prompt the user cancelled.
    hooks.InputText = [this](const QString&, const QString&, QString& text) {
      if (answers.empty()) return false;
      text = answers.front();
      answers.erase(answers.begin());
      return true;
    };
    // Leaves no mark loaded: the list test likewise puts -1 in the entry after its single loaded
    // mark.
    MarkTable[1].MLType = -1;
  }
  void TearDown() override {
    ::unsetenv("BENTHORA3D_REGISTRY");
    MarkTable[1].MLType = -1;
    uORV_Classes::LakeRecord = TLakeRecord();
  }
  // Inserts a mark straight through the data module and returns its key. The check is an EXPECT
  // because gtest's ASSERT macros return without a value and do not compile in a function
  // returning int.
  int Mark(int type, const std::string& desc, double lat = -41.0, int group = 1) {
    TMarkRecord m;
    m.MLType = type, m.Desc = desc, m.Lat = lat, m.Lon = 173.0, m.GroupKey = group, m.Colour = 255;
    const int key = dm->InsertMarkLine(m);
    EXPECT_GT(key, 0);
    return key;
  }
  std::string allUsers(const std::string& key) {
    return platform::IniFile(uORV_Functions::AllUsersFileName()).readString("ALLUSERS", key, "<none>");
  }

  std::string root;
  TDialogHooks hooks;
  std::vector<std::string> asked, shown;
  std::vector<QString> answers;
  bool yes = true;
};

// The list as the dialog shows it after its load delay.
void ShowLoaded(TdlgLinesMarks& d) {
  // The load is deferred, so the placeholder title has to be checked before the event loop runs
  // again. qWaitFor then processes events, which lets the load happen, and gives up after 60
  // seconds.
  d.show();
  EXPECT_EQ(d.windowTitle(), "Loading.. please wait");
  // Loaded when the title says what the list holds; a busy machine may take a while.
  EXPECT_TRUE(QTest::qWaitFor([&] { return d.windowTitle() != "Loading.. please wait"; }, 60000));
}

// The steps build on each other: five records go in, f2 is deleted, the three marks left move to
// the plot Reef, and that use is what later blocks deleting the plot. Moving or removing a step
// changes the counts expected below.
TEST_F(MarkDialogs, TheListFiltersDeletesAndUpdatesRecords) {
  const int sphere = Mark(3, "s"), old4 = Mark(4, "old style"), fish = Mark(1, "f1", -41.1), fish2 = Mark(1, "f2", -41.2);
  const int line = Mark(100, "line");
  TLineNodeRecord n;
  // Node positions are whole millionths of a degree: -41000000 stands for -41.0 and 173000000 for
  // 173.0, the position Mark uses by default.
  n.FKey = line, n.LNType = 100, n.Lat = -41000000, n.Lon = 173000000;
  ASSERT_TRUE(dm->InsertLineNode(n));
  // The fish is in the loaded area.
  MarkTable[1].Key = fish, MarkTable[1].MLType = 1, MarkTable[2].MLType = -1;

  TdlgLinesMarks d(dm.get(), nullptr, hooks);
  ShowLoaded(d);
  EXPECT_EQ(d.windowTitle(), "Benthora Marks");
  Shot(d, "marks_list");
  // Five records exist, but the line, type 100, does not belong in the list of marks.
  EXPECT_EQ(d.ListModel().Rows.size(), 4u);
  EXPECT_EQ(d.lblRecords->text(), "4 records");
  EXPECT_FALSE(d.btnGoto->isEnabled());
  int inView = 0;
  // Column 0 holds "Y" for a mark that is in MarkTable; only f1 was put there.
  for (int r = 0; r < 4; ++r) inView += d.ListModel().Cell(r, 0) == "Y";
  EXPECT_EQ(inView, 1);
  // The sphere filter lists the old type-4 rows too.
  d.cbxDisplay->setCurrentIndex(2);
  // Qt emits activated only when a user picks an entry, not on setCurrentIndex, so the test has to
  // raise it by hand for the filter to run.
  emit d.cbxDisplay->activated(2);
  EXPECT_EQ(d.ListModel().Rows.size(), 2u);
  d.cbxDisplay->setCurrentIndex(1);
  emit d.cbxDisplay->activated(1);
  ASSERT_EQ(d.ListModel().Rows.size(), 2u);
  // Sorting by Description, then: the last row deleted selects the first.
  emit d.lvLM->horizontalHeader()->sectionClicked(6);
  EXPECT_EQ(d.ListModel().Cell(0, 6), "f1");
  // Row 1 is f2, the last of the two fish, so deleting it leaves no row at that index and the
  // selection has to go back to row 0.
  d.SelectRow(1);
  EXPECT_TRUE(d.btnDeleteSelected->isEnabled());
  EXPECT_EQ(d.edtDesc->text(), "f2");
  QTest::mouseClick(d.btnDeleteSelected, Qt::LeftButton);
  EXPECT_EQ(Rows("select count(*) from markline where mlkey = " + std::to_string(fish2)).at(0), "0");
  EXPECT_EQ(d.SelectedRows(), std::vector<int>{0});
  EXPECT_TRUE(d.Changed);

  // Update: one row takes text and plot; several rows only the plot.
  d.cbxDisplay->setCurrentIndex(0);
  emit d.cbxDisplay->activated(0);
  answers = {"Reef"};
  d.pgcMain->setCurrentIndex(1);
  EXPECT_FALSE(d.btnDeleteAll->isEnabled());
  // The click asks for a name and takes "Reef" from answers; with the main plot that makes two
  // entries.
  QTest::mouseClick(d.btnAddPlot, Qt::LeftButton);
  EXPECT_EQ(d.lbxGroups->count(), 2);
  d.pgcMain->setCurrentIndex(0);
  d.SelectRow(0);
  // The apostrophe checks that the text gets through the SQL unharmed; the query further down
  // doubles it, as SQL literals require.
  d.edtDesc->setText("Can't miss");
  d.cbxGrpID->setCurrentText("Reef");
  ASSERT_EQ(d.cbxGrpID->currentText(), "Reef");
  ASSERT_EQ(d.SelectedRows(), std::vector<int>{0});
  QTest::mouseClick(d.btnUpdate, Qt::LeftButton);
  // gtest evaluates the streamed message only on failure, so back() is not called on an empty
  // vector here.
  ASSERT_TRUE(shown.empty()) << shown.back();
  const std::string reef = uORV_Functions::GroupKeyOfName("Reef");
  EXPECT_EQ(d.SelectedRows(), std::vector<int>{1}) << "on to the next row";
  d.lvLM->selectAll();
  d.edtDesc->setText("not for all");
  d.cbxGrpID->setCurrentText("Reef");
  QTest::mouseClick(d.btnUpdate, Qt::LeftButton);
  // Three marks remain after f2 was deleted: s, old style and f1. The type limit keeps the line
  // out of the count.
  EXPECT_EQ(Rows("select count(*) from markline where mltype < 100 and grpid = " + reef).at(0), "3");
  // Still one after the update of all rows: the first row kept its own text and only the plot was
  // applied to the others.
  EXPECT_EQ(Rows("select count(*) from markline where mldesc = 'Can''t miss'").at(0), "1");
  EXPECT_EQ(Rows("select count(*) from markline where mldesc = 'not for all'").at(0), "0");
  // Index -1 clears the box, so the update has no plot name to work with and must stop with a
  // message.
  d.cbxGrpID->setCurrentIndex(-1);
  QTest::mouseClick(d.btnUpdate, Qt::LeftButton);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "Missing plot name.");

  // Plots: the main plot stays; a plot in use stays.
  d.pgcMain->setCurrentIndex(1);
  d.lbxGroups->setCurrentRow(0);
  QTest::mouseClick(d.btnDeletePlot, Qt::LeftButton);
  EXPECT_EQ(shown.back(), "Main plot can not be deleted.");
  QTest::mouseClick(d.btnRenamePlot, Qt::LeftButton);
  EXPECT_EQ(shown.back(), "Main plot can not be edited.");
  d.lbxGroups->setCurrentRow(1);
  QTest::mouseClick(d.btnDeletePlot, Qt::LeftButton);
  EXPECT_EQ(shown.back(), "Can not delete plot Reef as it is in use.");

  // Delete All asks, and removes only the rows listed.
  d.pgcMain->setCurrentIndex(0);
  yes = false;
  QTest::mouseClick(d.btnDeleteAll, Qt::LeftButton);
  EXPECT_EQ(asked.back(), "Are you sure you wish to delete all records?");
  // Three marks and the line: refusing the question must leave all of them.
  EXPECT_EQ(Rows("select count(*) from markline").at(0), "4");
  yes = true;
  QTest::mouseClick(d.btnDeleteAll, Qt::LeftButton);
  EXPECT_EQ(Rows("select count(*) from markline").at(0), "1") << "the line stays";
  EXPECT_FALSE(d.btnDeleteAll->isEnabled());
  (void)sphere, (void)old4;

  // Lines: deleting a line removes its nodes.
  TdlgLinesMarks l(dm.get(), nullptr, hooks);
  // The kind is set before the window is shown, because showing it starts the load. 100 is the
  // type the line was inserted with.
  l.SetKind(100);
  ShowLoaded(l);
  EXPECT_EQ(l.windowTitle(), "Benthora Lines");
  EXPECT_EQ(l.cbxDisplay->itemText(3), "Net tracks");
  ASSERT_EQ(l.ListModel().Rows.size(), 1u);
  l.SelectRow(0);
  QTest::mouseClick(l.btnDeleteSelected, Qt::LeftButton);
  EXPECT_EQ(Rows("select count(*) from linenodes").at(0), "0");
}

TEST_F(MarkDialogs, GotoInLakeModeAsksFirst) {
  Mark(1, "f");
  uORV_Functions::SetLakeMode(true, false, 120, "Loch");
  TdlgLinesMarks d(dm.get(), nullptr, hooks);
  ShowLoaded(d);
  d.SelectRow(0);
  QTest::mouseClick(d.btnGoto, Qt::LeftButton);
  // Comparing the whole vector also proves that the question came exactly once.
  EXPECT_EQ(asked, std::vector<std::string>{"Benthora currently setup in Lake mode. Do you wish to return to Sea mode?"});
  // The default answer is yes, so lake mode must end both in memory and in the profile on disk.
  EXPECT_FALSE(uORV_Classes::LakeRecord.Active);
  EXPECT_EQ(allUsers("LakeAltitude"), "0");
  EXPECT_EQ(d.GotoLat, "S 41 00.0000");
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST_F(MarkDialogs, TheMarkWindowMapsItsSliderLocksAndRecolours) {
  EXPECT_EQ(marks::SliderHeight(-100, 40, 0), -40) << "the bottom puts it on the bed";
  EXPECT_EQ(marks::SliderHeight(40, 40, 0), 100) << "the top 100 m above the water";
  // The slider and the height move together, one metre a step. With a depth of 40 the bed, -40,
  // sits at position -100, so height is position + 60: -72 + 60 = -12, and the top, 40, gives 100.
  EXPECT_EQ(marks::SliderPosition(-12, 40, 0), -72);
  EXPECT_EQ(marks::SliderHeight(marks::SliderPosition(-12, 40, 30), 40, 30), -12);

  TdlgTBMarks e;
  std::vector<int> changes;
  std::vector<int32_t> colours;
  bool locked = false;
  e.OnSliderChanged = [&](int v) { changes.push_back(v); };
  e.OnColourChosen = [&](int32_t c) { colours.push_back(c); };
  e.OnLockChanged = [&](bool l) { locked = l; };
  e.SetSliderRange(-100, 150, 0);
  // The callbacks were attached before SetSliderRange, so a change raised while setting up would
  // have been recorded here.
  EXPECT_TRUE(changes.empty()) << "setting up raises no change";
  EXPECT_EQ(e.sldMarkDepth->singleStep(), 10);
  e.sldMarkDepth->setValue(5);
  EXPECT_EQ(changes, std::vector<int>{5});
  QTest::mouseClick(e.btnMarkLock, Qt::LeftButton);
  EXPECT_TRUE(locked);
  EXPECT_FALSE(e.sldMarkDepth->isEnabled());
  EXPECT_FALSE(e.btnColourSelector->isEnabled());
  // Unlocks without a click. The colour button has to be enabled again, as a disabled button
  // ignores the clicks that follow.
  e.SetLocked(false);
  // A record without a colour only shows the choice; one with a colour is recoloured.
  e.ChooseColour = [](QColor& c) {
    c = QColor(0, 0, 255);
    return true;
  };
  e.SetColour(-1);
  QTest::mouseClick(e.btnColourSelector, Qt::LeftButton);
  // Colours are stored with red in the lowest byte and blue in the third: QColor(0, 0, 255)
  // becomes 0xFF0000, while the 255 set below is pure red.
  EXPECT_EQ(e.Colour(), 0xFF0000);
  EXPECT_TRUE(colours.empty());
  e.SetColour(255);
  QTest::mouseClick(e.btnColourSelector, Qt::LeftButton);
  EXPECT_EQ(colours, std::vector<int32_t>{0xFF0000});
  // False means the user cancelled the choice: the callback must not run, so the count stays at
  // one.
  e.ChooseColour = [](QColor&) { return false; };
  QTest::mouseClick(e.btnColourSelector, Qt::LeftButton);
  EXPECT_EQ(colours.size(), 1u);
  e.lblLineMark->setText("Mark Details");
  e.lblMkLat->setText("41 30.1234 S");
  e.SetText("Snapper on the ridge");
  e.show();
  Shot(e, "mark_details_day");
  e.SetNightColours(true);
  Shot(e, "mark_details_night");
  EXPECT_EQ(e.lblLineMark->styleSheet(), "color:aqua;");
  EXPECT_EQ(e.lblMkLat->styleSheet(), "color:white;");
  e.SetNightColours(false);
  EXPECT_EQ(e.lblMkLat->styleSheet(), "color:black;");
}

TEST_F(MarkDialogs, LakesAreAddedEditedDeletedAndActivated) {
  TdlgLakes d(dm.get(), hooks);
  // The whole degrees of -0.5 are 0, which carries no sign, so the hemisphere box alone has to
  // hold the south.
  d.SetLatitude(-0.5f);
  d.SetLongitude(-10.5f);
  d.show();
  QTest::qWait(20);
  // The database may already hold lakes, so later counts are relative to this one, and the new
  // lake is expected at index seeded, after them.
  const int seeded = d.lvLakes->topLevelItemCount();
  EXPECT_EQ(d.btnEdit->isEnabled(), seeded > 0);
  QTest::mouseClick(d.btnNew, Qt::LeftButton);
  EXPECT_EQ(d.pgcLakes->currentIndex(), 1);
  EXPECT_FALSE(d.btnNew->isEnabled());
  EXPECT_EQ(d.cbxNS->currentText(), "S");
  EXPECT_EQ(d.cbxEW->currentText(), "W");
  EXPECT_EQ(d.edtLatDegree->text(), "0");
  EXPECT_EQ(d.edtLongDegree->text(), "10");
  QTest::mouseClick(d.btnAddLake, Qt::LeftButton);
  EXPECT_EQ(shown.back(), "Missing lake name");
  QTest::keyClicks(d.edtName, "Lake O'Brien");
  d.edtAlt->setText("120");
  d.edtLongDegree->setText("east");
  QTest::mouseClick(d.btnAddLake, Qt::LeftButton);
  EXPECT_EQ(shown.back(), "Invalid longtitude.");
  // A widget has keyboard focus only while its window is active, which a test run cannot
  // guarantee; the second condition allows for that.
  EXPECT_TRUE(d.edtLongDegree->hasFocus() || !d.isActiveWindow());
  d.edtLongDegree->setText("10");
  QTest::mouseClick(d.btnAddLake, Qt::LeftButton);
  // These are ASSERTs because topLevelItem returns null for an index out of range and the item is
  // used right after.
  ASSERT_EQ(d.pgcLakes->currentIndex(), 0);
  ASSERT_EQ(d.lvLakes->topLevelItemCount(), seeded + 1);
  QTreeWidgetItem* lake = d.lvLakes->topLevelItem(seeded);
  // Unlike a mark's description, a lake's name loses its apostrophe, and the later checks expect
  // the shortened form.
  EXPECT_EQ(lake->text(0), "Lake OBrien");
  EXPECT_EQ(lake->text(1), "120");

  // Edit changes name and altitude only.
  d.lvLakes->setCurrentItem(lake);
  QTest::mouseClick(d.btnEdit, Qt::LeftButton);
  EXPECT_EQ(d.btnAddLake->text(), "Update");
  // isVisibleTo asks whether the panel would show if the dialog were shown, so the check does not
  // depend on the window's own state.
  EXPECT_FALSE(d.pnlPosition->isVisibleTo(&d));
  d.edtAlt->setText("16");
  QTest::mouseClick(d.btnAddLake, Qt::LeftButton);
  // Fetched again, since the pointer taken before the update need not outlive a refill of the
  // list.
  lake = d.lvLakes->topLevelItem(seeded);
  EXPECT_EQ(lake->text(1), "16");
  Shot(d, "lakes");
  EXPECT_EQ(d.btnAddLake->text(), "Add Lake");

  // Goto activates the lake and hands its position over.
  d.lvLakes->setCurrentItem(lake);
  QTest::mouseClick(d.btnGoto, Qt::LeftButton);
  EXPECT_TRUE(d.Activated);
  EXPECT_EQ(d.ActiveLake, "Lake OBrien");
  // The sign survives the trip through the N/S box and a degree field of 0.
  EXPECT_NEAR(d.GotoLat, -0.5, 1e-6);
  EXPECT_NEAR(d.GotoLon, -10.5, 1e-6);
  EXPECT_TRUE(uORV_Classes::LakeRecord.Active);
  // 16 is the altitude from the edit, not the 120 the lake was added with.
  EXPECT_EQ(allUsers("LakeAltitude"), "16");
  EXPECT_EQ(allUsers("Lake"), "Lake OBrien");
  EXPECT_EQ(d.StatusBar1->currentMessage(), "Active lake = Lake OBrien");

  // Delete asks; the last row deleted selects the first.
  d.show();
  d.lvLakes->setCurrentItem(d.lvLakes->topLevelItem(seeded));
  yes = false;
  QTest::mouseClick(d.btnDelete, Qt::LeftButton);
  EXPECT_EQ(asked.back(), "Are you sure you wish to delete this lake record");
  EXPECT_EQ(d.lvLakes->topLevelItemCount(), seeded + 1);
  yes = true;
  QTest::mouseClick(d.btnDelete, Qt::LeftButton);
  EXPECT_EQ(d.lvLakes->topLevelItemCount(), seeded);
  // The table has to agree with the tree, so the row was deleted from the database and not just
  // from view.
  EXPECT_EQ(Rows("select count(*) from lakes").at(0), std::to_string(seeded));

  bool helped = false;
  d.ShowHelp = [&] { helped = true; };
  QTest::mouseClick(d.btnHelp, Qt::LeftButton);
  EXPECT_TRUE(helped);
  TdlgLakeHelp help;
  EXPECT_TRUE(help.mmoHelp->isReadOnly());
  EXPECT_TRUE(help.mmoHelp->toPlainText().startsWith("How to add a new lake\n---"));
  EXPECT_TRUE(help.mmoHelp->toPlainText().endsWith("the ORVKeelby program under the Filtering tab."));
}

}  // namespace
