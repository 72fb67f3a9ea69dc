// The point editor and manual entry on a real database through a real height source: what the
// user sees is what the cells hold, and nothing is lost when a write fails or is cancelled.
#include <gtest/gtest.h>

#include <optional>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/Mercator.h"
#include "Common/geo/UnitConversion.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/peano/Peano.h"
#include "Common/peano/Tencrypt.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/heightsource/CellFill.h"
#include "platform/firebird/FirebirdServices.h"
#include "plotter/chart/MakePointCore.h"
#include "plotter/chart/PointEditCore.h"
#include "support/FirebirdTestSupport.h"

using namespace chart;
using uORV_Classes::BenthoraRecord;
using uORV_Classes::LakeRecord;

namespace {

constexpr int kGrid = 512;
// The same key has to fill the cells, set up the source and unscramble in Cell(). With a different
// key in one of them the depths would no longer match.
constexpr int kKey = 4321;

// Scripted answers in place of dialogs. Both kinds of question land in asked, in the order they
// were put, and notices land in told, so a test can check the wording as well as the effect.
struct Prompts : IEditorPrompts {
  bool Confirm(const std::string& q) override { asked.push_back(q); return confirm; }
  bool YesNo(const std::string& q) override { asked.push_back(q); return yes; }
  void Inform(const std::string& t) override { told.push_back(t); }
  bool confirm = true, yes = true;
  std::vector<std::string> asked, told;
};

// Each test gets its own database file, and checks an edit in two places: the committed cell
// through Cell() or RoughCell(), and the source's list in memory through Soundings() or Find().
class PointEditDb : public ::testing::Test {
protected:
  void SetUp() override {
    // These settings are globals shared with the code under test. A scale of 10 makes a stored
    // depth a count of tenths of a metre, so 123 means 12.3 m.
    BenthoraRecord.DepthScale = 10;
    BenthoraRecord.Inshore = true;
    LakeRecord.Active = false;
    LakeRecord.LakeAltitude = 0;
    UnitConversion::SetDepthUnit(UnitConversion::kMetres);
    path = tmp.File("points.fdb");
    TB3DDataModule::CreateDatabase(path);
    // With forced writes off Firebird leaves flushing to the operating system, which is quicker
    // and enough for a database in a temporary folder.
    benthora::fb::Services(path).SetForcedWrites(false);
    dm.SetDatabaseName(path);
    dm.Connect();
    hds = std::make_unique<TBQXBitmapHDS>(kGrid);
    hds->SetCellSize(40);
    // Longitude comes first, then latitude.
    hds->SetOrigin(5.0, 55.0);
    hds->DataModule = &dm;
    hds->SetScrambleKey(kKey);
    hds->OnMessage = [this](const std::string& m) { messages.push_back(m); };
  }
  void TearDown() override {
    // The source goes first because its OnMessage handler writes to messages, which is declared
    // after hds and would otherwise be destroyed before it. The globals are then put back so that
    // lake mode or a unit doesn't leak into the next test.
    hds.reset();
    LakeRecord.Active = false;
    LakeRecord.LakeAltitude = 0;
    UnitConversion::SetDepthUnit(UnitConversion::kMetres);
  }
  // Lake mode given here reaches only the source's settings. A lake test also has to set
  // LakeRecord to the same altitude.
  void Load(bool lake = false, int altitude = 0) {
    THeightSourceSettings s;
    s.DataPath = tmp.Path();
    s.LakeMode = lake;
    s.LakeAltitude = altitude;
    hds->SetSettings(s);
    // Every call loads at the same place, so a refetch is forced to make the source read what the
    // test has written since.
    hds->SetForceRefetch(true);
    hds->StartLoading(0, 0);
    hds->WaitForLoader();
    hds->WaitReady();
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(hds->State(), TBQXBitmapHDS::kStateReady);
  }
  // Soundings of depth 100 + i (tenths) at cells (10 i, 0), i = 0..n-1.
  void Fill(int n) {
    std::vector<heightsource_testing::TCellValue> cells;
    for (int i = 0; i < n; ++i) {
      heightsource_testing::TCellValue c;
      hds->GridCellToMercator(10 * i, 0, c.mercX, c.mercY);
      c.depth = 100 + i;
      cells.push_back(c);
    }
    heightsource_testing::FillDepthCells(dm, cells, kKey);
  }
  std::vector<TDepthPoint> Soundings() {
    std::vector<TDepthPoint> out;
    // The callback gets the whole list and the number n of soundings at its head; relief points
    // may follow, so only the first n are copied. The copy stays valid while later commands change
    // the list.
    hds->VisitDepthPoints([&](const std::vector<TDepthPoint>& p, int n) { out.assign(p.begin(), p.begin() + n); });
    return out;
  }
  // Compares floats exactly. That works for positions copied from the source's own list, which
  // come out the same after a reload, but not for positions worked out another way.
  std::optional<TDepthPoint> Find(float x, float y) {
    for (const TDepthPoint& p : Soundings())
      if (p.x == x && p.y == y) return p;
    return std::nullopt;
  }
  // Finds the table name and the code of the cell holding a Mercator position. The name is
  // returned and the code goes out through cell; rough chooses the roughness tables instead of the
  // depth tables.
  std::string Table(float mx, float my, int32_t& cell, bool rough = false) {
    double x, y;
    Mercator::MercatorToEqualAreaY(my, mx, x, y);
    // Positions west of the zero meridian come out negative and are moved up by a full
    // circumference, so x = -1 becomes the circumference less 1.
    if (x < 0) x += 2 * Mercator::HalfCircumference;
    TPeanoDataBase coder(TPeanoDataBase::kFineLevel);
    std::string t;
    cell = rough ? coder.GetRoughCell(t, x, y) : coder.GetBathCell(t, x, y);
    return t;
  }
  // The stored depth (tenths) and count of the cell at a Mercator position.
  std::optional<std::pair<int, int>> Cell(float mx, float my) {
    // Reads in a transaction of its own, so it sees what was committed and not what an editor
    // merely holds in memory. An empty result means the cell has no row.
    int32_t cell;
    const std::string t = Table(mx, my, cell);
    benthora::fb::Transaction tr(dm.Bathydatabase);
    benthora::fb::Query q(tr);
    tr.Start();
    // A table name can't be an SQL parameter, so it is joined into the text; the cell code is
    // bound.
    q.SetSQL("SELECT DEPTH, ICOUNT FROM " + t + " WHERE PCODE = ?");
    q.SetParams({cell});
    q.Execute();
    std::optional<std::pair<int, int>> r;
    // The depth is stored scrambled by the key and the cell's own code, so both are needed to read
    // it back. The count is stored plain.
    if (!q.Eof())
      r = std::make_pair(Tencrypt::UnscrambleDepth(int32_t(q.AsInteger(0)), kKey, cell), int(q.AsInteger(1)));
    tr.Commit();
    return r;
  }
  std::optional<std::pair<int, int>> RoughCell(float mx, float my) {
    int32_t cell;
    const std::string t = Table(mx, my, cell, true);
    benthora::fb::Transaction tr(dm.Bathydatabase);
    benthora::fb::Query q(tr);
    tr.Start();
    q.SetSQL("SELECT ROUGH, HARD FROM " + t + " WHERE PCODE = ?");
    q.SetParams({cell});
    q.Execute();
    std::optional<std::pair<int, int>> r;
    if (!q.Eof()) r = std::make_pair(int(q.AsInteger(0)), int(q.AsInteger(1)));
    tr.Commit();
    return r;
  }
  void Exec(const std::string& sql) {
    benthora::fb::Transaction tr(dm.Bathydatabase);
    benthora::fb::Query q(tr);
    tr.Start();
    q.SetSQL(sql);
    q.Execute();
    tr.Commit();
  }
  // Picks the given soundings into an editor in depth mode.
  void Pick(TPointEditCore& ed, const std::vector<TDepthPoint>& pts) {
    // Starts a fresh selection, dropping rows left from an earlier pick. This also makes an editor
    // usable again after a reload.
    ed.BeginSelection();
    for (const TDepthPoint& p : pts) ed.AddPoint(p);
    ed.SetMode(1);
  }
  int RowOf(TPointEditCore& ed, const std::string& text) {
    for (int r = 0; r < ed.RowCount(); ++r)
      if (ed.SubItems(r)[0] == text) return r;
    return -1;
  }

  benthora::testing::TempFolder tmp;
  std::string path;
  TB3DDataModule dm;
  // Declared after dm, which it points to, so it can never outlive it.
  std::unique_ptr<TBQXBitmapHDS> hds;
  std::vector<std::string> messages;
};

}  // namespace

TEST_F(PointEditDb, UpdatesInEachUnitStoreTheCellsTheUserSees) {
  Fill(3);
  Load();
  // The cell holds whole tenths of a metre, so units other than metres round. 10 fathoms are
  // 18.288 m, stored as 183 and shown again as 10.0; 100 feet are 30.48 m, stored as 305, which
  // reads back as 100.1.
  struct Case { int unit; const char* typed; int cell; const char* shownAfterReload; };
  for (const Case c : {Case{UnitConversion::kMetres, "12.3", 123, "12.3"},
                       Case{UnitConversion::kFathoms, "10.0", 183, "10.0"},
                       Case{UnitConversion::kFeet, "100", 305, "100.1"}}) {
    UnitConversion::SetDepthUnit(c.unit);
    const TDepthPoint p = Soundings()[0];
    // A new editor for each unit, since the Load() further down would make an earlier one refuse
    // its commands.
    TPointEditCore ed(hds.get());
    Pick(ed, {p});
    ed.Click(0);
    Prompts ui;
    ASSERT_TRUE(ed.Update(c.typed, "", "", ui)) << c.typed;
    EXPECT_EQ(Cell(p.x, p.y)->first, c.cell) << c.typed;
    // Until the reload the row shows the value as typed, to one decimal: 100 feet stay 100.0 here,
    // not the 100.1 of the rounded cell.
    EXPECT_EQ(ed.SubItems(0)[0], c.typed == std::string("100") ? "100.0" : c.typed);
    Load();
    const auto again = Find(p.x, p.y);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->z, float(-c.cell)) << c.typed;
    EXPECT_EQ(TPointEditCore(hds.get()).ShownDepth(again->z), TPointEditCore::ShownDepth(float(-c.cell)));
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.1f", TPointEditCore::ShownDepth(again->z));
    EXPECT_STREQ(shown, c.shownAfterReload);
  }
}

TEST_F(PointEditDb, DeletesTakeExactlyThePickedCellsAndAFailedRowKeepsItsPoint) {
  Fill(5);
  Load();
  const auto s = Soundings();
  ASSERT_EQ(s.size(), 5u);
  const int before = hds->DepthCount();

  // Cancel and "No" lose nothing.
  TPointEditCore ed(hds.get());
  Pick(ed, {s[0], s[1]});
  Prompts cancel;
  cancel.confirm = false;
  EXPECT_EQ(ed.DeleteSelected({0, 1}, cancel), 0);
  EXPECT_EQ(ed.DeleteSelected({}, cancel), 0);  // two rows, none selected: asks for a selection
  EXPECT_EQ(cancel.told.back(), "Please select a point(s) to delete");
  EXPECT_EQ(hds->DepthCount(), before);
  EXPECT_TRUE(Cell(s[0].x, s[0].y));

  // A point whose cell block has no table fails; the rows deleted before it stay deleted, and
  // answering "No" keeps the rest.
  double fx, fy;
  hds->GridCellToMercator(0, 0, fx, fy);
  // Moved 3,000 km east, to a block for which no table was created.
  const TDepthPoint foreign{float(fx + 3e6), float(fy), -77};
  Pick(ed, {s[0], foreign, s[1], s[2]});
  Prompts no;
  no.yes = false;
  // Rows sort by depth: foreign 7.7, s0 10.0, s1 10.1, s2 10.2; deletion runs from the last row.
  EXPECT_EQ(ed.DeleteSelected({0, 1, 2, 3}, no), 3);
  EXPECT_FALSE(Cell(s[0].x, s[0].y));
  EXPECT_FALSE(Cell(s[1].x, s[1].y));
  EXPECT_FALSE(Cell(s[2].x, s[2].y));
  EXPECT_TRUE(Cell(s[3].x, s[3].y));
  EXPECT_EQ(hds->DepthCount(), before - 3);
  EXPECT_FALSE(Find(s[0].x, s[0].y));
  EXPECT_TRUE(Find(s[3].x, s[3].y));
  ASSERT_EQ(ed.RowCount(), 1);  // the failed row stays listed
  EXPECT_EQ(ed.SubItems(0)[0], "7.7");
  EXPECT_FALSE(no.asked.empty());
  EXPECT_FALSE(messages.empty());
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
  // database's own error text open.
  EXPECT_EQ(messages.back().rfind("Error deleting - ", 0), 0u);
  // One row, none selected: that row, after confirmation.
  Pick(ed, {s[4]});
  Prompts yes;
  EXPECT_EQ(ed.DeleteSelected({}, yes), 1);
  EXPECT_EQ(yes.asked.front(), "Are you sure?");
  EXPECT_FALSE(Cell(s[4].x, s[4].y));
}

TEST_F(PointEditDb, DeleteRangeValidatesFirstAndKeepsTheRangesPoints) {
  Fill(4);  // 10.0 .. 10.3 m
  Load();
  const auto s = Soundings();
  TPointEditCore ed(hds.get());
  Pick(ed, s);
  EXPECT_EQ(ed.MinText(), "10.0");
  EXPECT_EQ(ed.MaxText(), "10.3");
  ed.SetSortChoice(1);  // descending: Min holds the larger value
  EXPECT_EQ(ed.MinText(), "10.3");
  // Refused input returns -1, which keeps it apart from a valid range that deletes nothing.
  struct Case { const char* lo; const char* hi; const char* msg; };
  for (const Case c : {Case{"10.3", "10.0", "Error: Min value larger than Max. Please try again."},
                       Case{"-1", "10", "Error: Min or Max value above sea level. Please try again."},
                       Case{"x", "10", "Error: Invalid Min or Max number entered. Please try again."}}) {
    Prompts ui;
    EXPECT_EQ(ed.DeleteRange(c.lo, c.hi, ui), -1);
    EXPECT_EQ(ui.told.back(), c.msg);
    EXPECT_FALSE(dm.UpdateTransaction.Active());  // refused before a transaction starts
  }
  Prompts ui;
  // The range names what is kept, ends included: 10.1 and 10.2 stay, 10.0 and 10.3 go. The bounds
  // are passed low first even though the list is still sorted descending.
  EXPECT_EQ(ed.DeleteRange("10.1", "10.2", ui), 2);
  EXPECT_EQ(ui.told.back(), "2 data points deleted");
  EXPECT_EQ(ed.RowCount(), 2);
  for (const TDepthPoint& p : s) {
    const bool inRange = p.z == -101 || p.z == -102;
    EXPECT_EQ(bool(Cell(p.x, p.y)), inRange) << p.z;
    EXPECT_EQ(bool(Find(p.x, p.y)), inRange) << p.z;
  }
}

TEST_F(PointEditDb, AnUpdateAfterAFrontInsertionHitsThePickedCell) {
  Fill(2);
  Load();
  const auto s = Soundings();
  TPointEditCore ed(hds.get());
  Pick(ed, {s[1]});
  ed.Click(0);
  // The new entry goes in front and shifts the picked sounding, so an update by remembered
  // position would hit the wrong point. It changes memory only; the cell of s[0] keeps its old
  // depth.
  hds->AddLiveSounding({s[0].x, s[0].y, -555});  // the list moves under the pick
  Prompts ui;
  ASSERT_TRUE(ed.Update("20.0", "", "", ui));
  EXPECT_EQ(Cell(s[1].x, s[1].y)->first, 200);
  // The order in which the source lists the two soundings isn't fixed, so the expected depth
  // follows from the z that was read.
  EXPECT_EQ(Cell(s[0].x, s[0].y)->first, s[0].z == -100 ? 100 : 101);
  EXPECT_EQ(Find(s[1].x, s[1].y)->z, -200);
  // After a reload every command asks for a new pick.
  Load();
  EXPECT_FALSE(ed.Update("30.0", "", "", ui));
  EXPECT_EQ(ui.told.back(), TPointEditCore::kReloaded);
  // The prompts would confirm, so the 0 comes from the reload and not from a cancelled question.
  EXPECT_EQ(ed.DeleteSelected({0}, ui), 0);
  EXPECT_EQ(Cell(s[1].x, s[1].y)->first, 200);
}

TEST_F(PointEditDb, LakeModeStoresTheShownValuePlusTheAltitudeAndLockedCellsStay) {
  LakeRecord.Active = true;
  LakeRecord.LakeAltitude = 20;
  Fill(2);  // cells 10.0 m, 10.1 m below the sea
  Load(true, 20);
  const auto s = Soundings();
  const TDepthPoint p = s[0].z < s[1].z ? s[1] : s[0];  // the 10.0 m cell
  // In lake mode z is measured from the lake's surface: -100 tenths plus the altitude of 200 gives
  // 100, above the surface and therefore positive.
  EXPECT_EQ(p.z, -100 + 200);
  TPointEditCore ed(hds.get());
  Pick(ed, {p});
  const auto shown = ed.Click(0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "-10.0");  // 10 m below the sea is 10 m above a lake at 20 m
  Prompts ui;
  EXPECT_FALSE(ed.Update(shown[0], "", "", ui));  // unchanged: nothing written
  EXPECT_EQ(Cell(p.x, p.y)->first, 100);
  ASSERT_TRUE(ed.Update("5.0", "", "", ui));      // 5 m below the lake
  // 50 tenths below the lake plus the altitude of 200 are stored as 250. On reading back, -250 +
  // 200 gives the -50 checked after the reload.
  EXPECT_EQ(Cell(p.x, p.y)->first, 250);
  Load(true, 20);
  EXPECT_EQ(Find(p.x, p.y)->z, -50);

  // A locked cell is reported and left alone, in memory too.
  const TDepthPoint q = *Find(p.x, p.y);
  int32_t code;
  const std::string table = Table(q.x, q.y, code);
  // Exec commits before the editor writes, so the update meets a locked row and not an open
  // transaction on it.
  Exec("UPDATE " + table + " SET ICOUNT = 32767 WHERE PCODE = " + std::to_string(code));
  Pick(ed, {q});
  ed.Click(0);
  messages.clear();
  EXPECT_FALSE(ed.Update("7.0", "", "", ui));
  EXPECT_EQ(Cell(q.x, q.y)->first, 250);
  EXPECT_EQ(Find(q.x, q.y)->z, -50);
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(messages.back().find("locked"), std::string::npos);
}

TEST_F(PointEditDb, ManualEntryWritesTheCellAndTheListOrNothing) {
  Load();
  TMakePointCore mp(hds.get());
  const int before = hds->DepthCount();
  UnitConversion::SetDepthUnit(UnitConversion::kMetres);
  // Each flag after a coordinate negates it, for south and west. The unit passed with the depth
  // counts, not the display unit set above.
  TMakePointOutcome o = mp.AddDepth("55.01", false, "5.02", false, "10", "Fathoms");
  ASSERT_TRUE(o.Added) << o.Message;
  EXPECT_EQ(o.Status, "Depth point added.");
  double x, y;
  Mercator::LatLongToMercator(5.02, 55.01, x, y);
  EXPECT_EQ(Cell(float(x), float(y))->first, 183);
  // 10 fathoms are 182.88 tenths: the cell rounds to 183, while the entry in the list drops the
  // fraction and holds -182.
  EXPECT_EQ(Soundings().front().z, -182);
  EXPECT_EQ(hds->DepthCount(), before + 1);
  // Land: a negative depth is a height above the surface.
  o = mp.AddDepth("55.02", false, "5.02", false, "-5", "Meters");
  ASSERT_TRUE(o.Added);
  Mercator::LatLongToMercator(5.02, 55.02, x, y);
  EXPECT_EQ(Cell(float(x), float(y))->first, -50);
  EXPECT_EQ(Soundings().front().z, 50);
  // Refused before anything is written.
  struct Case { const char* lat; const char* lon; const char* depth; };
  // One bad field at a time: latitude, longitude and depth out of range, then a latitude and a
  // depth that aren't numbers.
  for (const Case c : {Case{"86", "5", "10"}, Case{"55", "181", "10"}, Case{"55", "5", "4000"},
                       Case{"x", "5", "1"}, Case{"55", "5.", "y"}}) {
    o = mp.AddDepth(c.lat, false, c.lon, false, c.depth, "Meters");
    EXPECT_FALSE(o.Added) << c.lat << " " << c.lon << " " << c.depth;
    EXPECT_FALSE(o.Message.empty());
  }
  EXPECT_EQ(hds->DepthCount(), before + 2);

  // Roughness and hardness: stored, listed, then clamped by the editor.
  o = mp.AddRH("55.03", true, "5.03", true, "1200", "300");
  ASSERT_TRUE(o.Added) << o.Message;
  Mercator::LatLongToMercator(-5.03, -55.03, x, y);
  EXPECT_EQ(RoughCell(float(x), float(y)), std::make_pair(1200, 300));
  // Manual entry refuses a value above 10000, whereas the editor below accepts 12000 and -5 and
  // clamps them to 10000 and 0.
  EXPECT_FALSE(mp.AddRH("55", false, "5", false, "10001", "1").Added);
  TRHPoint picked;
  hds->VisitRHPoints([&](const std::vector<TRHPoint>& p, int n) {
    // Inside the lambda a failed ASSERT returns from the lambda only, leaving picked at its
    // defaults.
    ASSERT_GE(n, 1);
    picked = p.front();
  });
  TPointEditCore ed(hds.get());
  ed.BeginSelection();
  ed.AddPoint(picked);
  // Mode 2 edits roughness and hardness, so Update ignores the empty depth text and takes its
  // second and third arguments.
  ed.SetMode(2);
  ed.Click(0);
  Prompts ui;
  ASSERT_TRUE(ed.Update("", "12000", "-5", ui));
  EXPECT_EQ(RoughCell(float(x), float(y)), std::make_pair(10000, 0));
  EXPECT_EQ(ed.SubItems(0), (std::vector<std::string>{"10000", "0"}));
}
