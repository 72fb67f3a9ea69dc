// The marks-and-lines model on a real database over a terrain of known depth.
#include <cmath>
#include <stdexcept>

#include "Common/database/DbFixture.h"
#include "Common/heightsource/BQXHeightData.h"
#include "platform/scene/Shapes.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "plotter/vessel/MarksLines.h"

using uORV_Classes::MarkTable;

namespace {

// A sea bed whose height the test sets.
class TestTerrain : public TGLTerrainRenderer {
public:
  // Kept as a std::function so that a test can swap the bed, count calls or throw while the model
  // is rebuilding. Points and heights are in scene units, not metres.
  std::function<float(const TVector3f&)> Bed = [](const TVector3f&) { return 0.f; };
  float TerrainHeightAt(const TVector3f& p) override { return Bed(p); }
};

// Joins a real database, a scene and the settable bed into one model. The model only gets raw
// pointers to the scene, terrain, height data and database, so they must outlive it.
class MarksModel : public DbFixture {
protected:
  void SetUp() override {
    // The base has to run first because dm is handed to the model below.
    DbFixture::SetUp();
    hds = std::make_unique<TBQXBitmapHDS>(512);
    hds->SetCellSize(5);
    hds->SetOrigin(5.0, 55.0);
    terrain = scene.Objects().AddNewChild<TestTerrain>();
    // The same 0.32 goes to the terrain here and to the model below. Change them together, or bed
    // heights and metres no longer agree.
    terrain->SetScale(1, 1, 0.32f);
    model = std::make_unique<TMarksLines>(nullptr, nullptr, nullptr, &scene, dm.get());
    model->SetTerrainRenderer(terrain);
    model->SetHeightData(hds.get());
    model->SetVerticalScale(0.32f);
    // Messages are collected so that tests can check both their text and their number.
    model->OnMessage = [this](const std::string& m) { shown.push_back(m); };
    // -2 selects the marks of all plots, so a test sees whatever it creates unless it sets another
    // filter.
    model->SetPlot(-2);
    model->SetMarkColour(0x0000FF);
  }
  void TearDown() override {
    // Destroyed by hand, because shown is declared after model and would otherwise go first while
    // the message handler still refers to it.
    model.reset();
    // MarkTable is shared by all tests. An MLType of -1 ends the table, so placing it in entry 1
    // leaves the table empty for the next test.
    MarkTable[1].MLType = -1;
  }
  // Bed depth in metres (positive down) everywhere.
  void SetBed(double metres) {
    // The depth is negated because scene heights grow upwards: a bed of 30 is at
    // MetresToScene(-30). It is captured by value since Bed is called long after this function has
    // returned.
    terrain->Bed = [this, metres](const TVector3f&) { return float(model->MetresToScene(-metres)); };
  }
  int StoredInt(const std::string& sql) { return std::stoi(Rows(sql).at(0)); }

  TGLScene scene;
  TestTerrain* terrain = nullptr;
  std::unique_ptr<TBQXBitmapHDS> hds;
  std::unique_ptr<TMarksLines> model;
  std::vector<std::string> shown;
};

}  // namespace

// Creates one mark or line per case and compares the height in the returned record with the one in
// the database.
TEST_F(MarksModel, NewMarksAndLinesStandWhereTheHeightRulesPutThem) {
  struct Case {
    const char* what;
    bool line;
    int type;
    bool inshore;
    int setting;     // MarkHeight or LineHeight
    double bed;      // metres, negative: land that high
    // Height is depth minus clearance. 15 - 10 = 5 and 15 - 20 = -5, which is above the surface
    // and allowed over a shallow bed. A clearance of 200 over 120 m is held at 0. The sphere gets
    // 120 - 51 = 69, and the fish 120 - 51.5 = 68.5, stored rounded as 69. LineHeight 200 over 40
    // m falls back to 5 m or 20 m, giving 35 or 20, while LineHeight 50 gives 40 - 50 = -10.
    int height;      // stored, metres below the surface
  } cases[] = {
      {"fish over a 15 m bed, inshore: 10 m above", false, 1, true, 50, 15, 5},
      {"cube over a 15 m bed, deep sea: 20 m above", false, 7, false, 50, 15, -5},
      {"higher than the water is deep: at the surface", false, 3, true, 200, 120, 0},
      {"sphere over a 120 m bed: MarkHeight + 1 m", false, 3, true, 50, 120, 69},
      {"fish over a 120 m bed: MarkHeight + 1.5 m", false, 1, true, 50, 120, 69},
      {"line over 40 m with LineHeight 200, inshore: 5 m", true, 100, true, 200, 40, 35},
      {"line over 40 m with LineHeight 200, deep sea: 20 m", true, 100, false, 200, 40, 20},
      {"line over 40 m with LineHeight 50 keeps it", true, 100, true, 50, 40, -10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh settings object per case keeps the height of the case before from leaking in.
    marks::TMarkSettings s;
    s.Inshore = c.inshore;
    s.DepthScale = c.inshore ? 10 : 1;
    (c.line ? s.LineHeight : s.MarkHeight) = c.setting;
    model->SetSettings(s);
    model->SetMarkType(c.type);
    // The bed must be in place before the mark is made, and base below uses the same depth so that
    // the picked point lies on it.
    SetBed(c.bed);
    TMarkRecord r;
    const TVector3f base(-10, float(model->MetresToScene(-c.bed)), 20);
    if (c.line) {
      TGLPipe* pipe = nullptr;
      ASSERT_TRUE(model->CreateLineAt(base, r, pipe));
      // A new line leaves the model waiting for further nodes; a new mark is finished at once.
      EXPECT_EQ(model->Mode(), marks::mdAddNodes);
    } else {
      ASSERT_TRUE(model->CreateMark(0, 0, r, base, true));
      EXPECT_EQ(model->Mode(), marks::mdNone);
    }
    EXPECT_EQ(r.Height, c.height);
    EXPECT_EQ(StoredInt("select height from markline where mlkey = " + std::to_string(r.Key)), c.height);
    ASSERT_NE(model->ObjectOfKey(r.Key), nullptr);
    EXPECT_EQ(model->ObjectOfKey(r.Key)->Object->Key, r.Key);
  }
  // On land the mark stands one unit above the ground.
  SetBed(-30);
  model->SetMarkType(1);
  TMarkRecord r;
  const TVector3f land(0, float(model->MetresToScene(30)), 0);
  ASSERT_TRUE(model->CreateMark(0, 0, r, land, true));
  EXPECT_FLOAT_EQ(model->LastCreated()->Position().y, land.y + 1);
  EXPECT_TRUE(shown.empty());
}

// Stores two lines as positions and lets ShowLines build pipes from them, adding nodes in between
// so that a long stretch keeps to the bed.
TEST_F(MarksModel, StoredLinesFollowTheBedWithANodeAtLeastEveryEightUnits) {
  SetBed(30);
  // A line 20 units long and one of 8 units, each starting 10 m above the bed.
  const struct {
    float length;
    // Distances from the first node: 20 units need extra nodes at 8 and 16, while a stretch of
    // exactly 8 needs none.
    std::vector<float> nodesX;
  } cases[] = {{20, {0, 8, 16, 20}}, {8, {0, 8}}};
  int n = 1;
  for (const auto& c : cases) {
    double lat0, lon0, lat1, lon1;
    model->LatLongOf({0, 0, float(n * 40)}, lat0, lon0);
    // East is -x, so the line runs east and the node check negates x again. The trip through
    // latitude and longitude is why that check allows 0.01.
    model->LatLongOf({-c.length, 0, float(n * 40)}, lat1, lon1);
    TMarkRecord e;
    e.MLType = 100, e.Lat = lat0, e.Lon = lon0, e.Height = 20, e.GroupKey = 1, e.Colour = 255;
    e.Key = dm->InsertMarkLine(e);
    ASSERT_GT(e.Key, 0);
    ASSERT_TRUE(model->AddLineNode(e.Key, 0, 100, 20, lat1, lon1));
    // A table state of 0 means no new table is waiting. Storing a node must not announce one.
    ASSERT_TRUE(marks::TableState() == 0);
    MarkTable[n] = e;
    // The end mark moves along behind each new entry; without it a reader of the table would run
    // on into old entries.
    MarkTable[n + 1].MLType = -1;
    ++n;
  }
  model->ShowLines();
  ASSERT_EQ(model->Objects().size(), 2u);
  // Counts the stored nodes, one for each line, and not the nodes added in between.
  EXPECT_EQ(model->LineNodeCount(), 2);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].length);
    auto* pipe = dynamic_cast<TGLPipe*>(model->Objects()[i]->Object);
    ASSERT_NE(pipe, nullptr);
    ASSERT_EQ(pipe->Nodes.size(), cases[i].nodesX.size());
    for (size_t k = 0; k < pipe->Nodes.size(); ++k) {
      EXPECT_NEAR(-pipe->Nodes[k].x, cases[i].nodesX[k], 0.01);
      // Node heights are relative to the pipe, so its own position has to be added. The bed is at
      // -30 m, so 10 m above it is -20.
      if (k) EXPECT_NEAR(model->SceneToMetres(pipe->Position().y + pipe->Nodes[k].y), -20, 0.01) << "10 m over the bed";
    }
  }
  EXPECT_EQ(marks::TableState(), 0);
}

// Fills both fixed tables to the last entry and checks that one more is refused without disturbing
// what is there.
TEST_F(MarksModel, TablesRefuseEntriesBeyondTheirSize) {
  // AddToTable appends at the end mark, so it is set to entry 1 to make key and index run alike.
  MarkTable[1].MLType = -1;
  TMarkRecord r;
  r.MLType = 1;
  for (int i = 1; i <= 2000; ++i) {
    r.Key = i;
    // ASSERT stops at the first failure, which saves up to two thousand reports of the same fault.
    ASSERT_TRUE(TMarksLines::AddToTable(r)) << i;
  }
  EXPECT_FALSE(TMarksLines::AddToTable(r)) << "the 2001st";
  EXPECT_EQ(MarkTable[2000].Key, 2000);
  for (int i = 0; i < marks::kLineNodeCapacity; ++i) ASSERT_TRUE(model->AddNodePoint(1, 0, 0));
  EXPECT_FALSE(model->AddNodePoint(1, 0, 0)) << "the 20001st";
  EXPECT_EQ(model->LineNodeCount(), marks::kLineNodeCapacity);
}

// Moving a line's start must move its stored nodes by the same amount, and a refused save must
// move nothing.
TEST_F(MarksModel, RefusesLongDescriptionsAndMovesLineNodesAcrossLongitudeZero) {
  SetBed(40);
  model->SetMarkType(100);
  TMarkRecord r;
  TGLPipe* pipe = nullptr;
  ASSERT_TRUE(model->CreateLineAt({0, float(model->MetresToScene(-40)), 0}, r, pipe));
  // Two nodes either side of longitude 0.
  ASSERT_TRUE(model->AddLineNode(r.Key, 0, 100, 0, r.Lat, -0.0002));
  ASSERT_TRUE(model->AddLineNode(r.Key, 0, 100, 0, r.Lat, 0.0003));
  // Node positions are whole millionths of a degree, with longitude kept from 0 to 360: -0.0002
  // becomes 360000000 - 200 = 359999800, and 0.0003 becomes 300. Ordering by lnkey keeps the rows
  // in the order they were added.
  const auto before = Rows("select lnlat, lnlng from linenodes where lnfkey = " + std::to_string(r.Key) + " order by lnkey");
  ASSERT_EQ(before, (std::vector<std::string>{std::to_string(std::lround(r.Lat * 1e6)) + "|359999800",
                                              std::to_string(std::lround(r.Lat * 1e6)) + "|300"}));
  r.Lat += 0.001;
  // The model still holds the old position at this point. The distance to the new one is what the
  // nodes must be shifted by: 1000 millionths north and 500 west.
  r.Lon = model->ObjectOfKey(r.Key)->Lon - 0.0005;
  // A text longer than the column is refused whole, with a word: no row, no node moves.
  r.Desc = std::string(81, 'd');
  // Cleared so that the next comparison covers this save alone.
  shown.clear();
  EXPECT_EQ(model->SaveMark(r, true), -1);
  EXPECT_EQ(shown, std::vector<std::string>{"SaveMark Error -Description is longer than 80 characters."});
  EXPECT_EQ(Rows("select lnlat, lnlng from linenodes where lnfkey = " + std::to_string(r.Key) + " order by lnkey"),
            before);
  // Exactly 80 characters still fit, and the same move now goes through.
  r.Desc = std::string(80, 'd');
  ASSERT_EQ(model->SaveMark(r, true), r.Key) << dm->LastError();
  EXPECT_EQ(Rows("select mldesc from markline where mlkey = " + std::to_string(r.Key)).at(0), std::string(80, 'd'));
  const auto after = Rows("select lnlat, lnlng from linenodes where lnfkey = " + std::to_string(r.Key) + " order by lnkey");
  const int lat = std::stoi(before[0]) + 1000;
  // Each longitude is rounded before subtracting, since rounding the difference instead could be
  // off by one. By now the object holds the new longitude, so adding 0.0005 gives back the old.
  const int dLng = int(std::lround((model->ObjectOfKey(r.Key)->Lon + 0.0005) * 1e6) - std::lround(model->ObjectOfKey(r.Key)->Lon * 1e6));
  EXPECT_EQ(dLng, 500);
  // The first node goes from 359999800 to 359999300. The second goes from 300 to -200, which wraps
  // to 359999800.
  EXPECT_EQ(after, (std::vector<std::string>{std::to_string(lat) + "|359999300", std::to_string(lat) + "|359999800"}));
  // The save also ends the node adding that CreateLineAt had started.
  EXPECT_EQ(model->Mode(), marks::mdNone);
}

TEST_F(MarksModel, PlotFiltersChooseWhatIsBuilt) {
  SetBed(50);
  const int groups[] = {1, 2, 2, 3};
  for (int i = 0; i < 4; ++i) {
    TMarkRecord e;
    // The fourth entry has type 1000, which ShowMarks does not build. That is why filter 3 finds
    // nothing although an entry of plot 3 exists.
    e.Key = 100 + i, e.MLType = i == 3 ? 1000 : 3, e.GroupKey = groups[i], e.Height = 20;
    MarkTable[i + 1] = e;
  }
  MarkTable[5].MLType = -1;
  const struct {
    // -1 shows nothing, -2 shows every plot, and a positive number shows that plot only.
    int filter;
    size_t built;
  } cases[] = {{-1, 0}, {-2, 3}, {2, 2}, {1, 1}, {3, 0}};
  for (const auto& c : cases) {
    model->SetPlot(c.filter);
    model->ShowMarks();
    EXPECT_EQ(model->Objects().size(), c.built) << c.filter;
    // -1 and -2 name no plot, so the current plot falls back to 1.
    EXPECT_EQ(model->CurrentPlot(), c.filter > 0 ? c.filter : 1);
  }
  // A mark stored deeper than the bed now loaded shows 15 m (shapes) above it.
  MarkTable[1].Height = 80;
  model->SetPlot(1);
  model->ShowMarks();
  ASSERT_EQ(model->Objects().size(), 1u);
  // The stored 80 m lies below the 50 m bed, so the object is placed at 50 - 15 = 35.
  EXPECT_EQ(model->Objects()[0]->Height, 35);
  EXPECT_EQ(MarkTable[1].Height, 80) << "the table keeps the stored height";
}

// The state value 2 announces a new table. ShowMarks must take back the announcement it is
// serving, but not one that comes in while it is working.
TEST_F(MarksModel, ATableArrivingMidRebuildStaysAnnouncedAndErrorsShowOnce) {
  for (int i = 0; i < 3; ++i) {
    TMarkRecord e;
    e.Key = 10 + i, e.MLType = 1, e.GroupKey = 1, e.Height = 10;
    MarkTable[i + 1] = e;
  }
  MarkTable[4].MLType = -1;
  marks::SetTableState(2);
  int calls = 0;
  terrain->Bed = [&](const TVector3f&) -> float {
    // The bed is asked for during the rebuild, so the second call is a point where some marks are
    // built and others are not.
    if (++calls == 2) marks::SetTableState(2);  // the loader delivers a new table meanwhile
    return -1.f;
  };
  model->ShowMarks();
  // Had ShowMarks cleared the state at its end, the new table would never be shown.
  EXPECT_EQ(marks::TableState(), 2);
  EXPECT_EQ(model->Objects().size(), 3u);

  // The return type must be spelled out: a lambda that only throws returns void and would not fit
  // Bed.
  terrain->Bed = [](const TVector3f&) -> float { throw std::runtime_error("no terrain"); };
  marks::SetTableState(2);
  model->ShowMarks();
  // The announcement is used up even when every mark fails; otherwise the same errors would come
  // back with the next rebuild.
  EXPECT_EQ(marks::TableState(), 0);
  ASSERT_EQ(shown.size(), 1u) << "one message for the whole rebuild";
  EXPECT_NE(shown[0].find("Error in ShowMark. Error = no terrain"), std::string::npos);
  // Three marks fail; the first error is quoted and the others are only counted.
  EXPECT_NE(shown[0].find("2 more"), std::string::npos);
}

// Triggers make the database refuse a delete and then an insert, and the scene has to match the
// table after each.
TEST_F(MarksModel, FailedDatabaseWritesKeepTheSceneTrue) {
  SetBed(30);
  model->SetMarkType(3);
  TMarkRecord r;
  ASSERT_TRUE(model->CreateMark(0, 0, r, {0, float(model->MetresToScene(-30)), 0}, true));
  // Taken once the first mark stands, as the count that both failures must leave unchanged.
  const size_t children = scene.Objects().Count();
  Exec("create exception keep_it 'refused'");
  // Raising an exception before the delete makes the statement itself fail while the connection
  // stays good.
  Exec("create trigger no_delete for markline before delete as begin exception keep_it; end");
  EXPECT_FALSE(model->DeleteMark(r.Key, 3, true));
  EXPECT_NE(model->ObjectOfKey(r.Key), nullptr);
  EXPECT_EQ(scene.Objects().Count(), children);
  EXPECT_EQ(Rows("select count(*) from markline").at(0), "1");

  Exec("create trigger no_insert for markline before insert as begin exception keep_it; end");
  shown.clear();
  TMarkRecord r2;
  EXPECT_FALSE(model->CreateMark(0, 0, r2, {5, float(model->MetresToScene(-30)), 5}, true));
  EXPECT_EQ(scene.Objects().Count(), children) << "the unsaved mark left the scene";
  EXPECT_EQ(model->Objects().size(), 1u);
  EXPECT_FALSE(shown.empty());

  Exec("drop trigger no_delete");
  // The same call succeeds once the trigger is gone, so the refused delete left the mark fully
  // usable.
  EXPECT_TRUE(model->DeleteMark(r.Key, 3, true));
  EXPECT_EQ(model->ObjectOfKey(r.Key), nullptr);
  EXPECT_EQ(scene.Objects().Count(), children - 1);
}

// The samples leave out the start and finish with the end point.
TEST(MarksGeometry, SegmentSamples) {
  const struct {
    float length;
    // The length is rounded to whole units first: 8.4 counts as 8 and gives only the end, while
    // 8.6 counts as 9 and gets a sample at 8/9 of the way. A length of 16 yields the end twice, so
    // callers can not count on distinct points.
    std::vector<float> xs;
  } cases[] = {{20, {8, 16, 20}}, {8, {8}}, {8.4f, {8.4f}}, {8.6f, {8.6f * 8 / 9, 8.6f}}, {9, {8, 9}}, {16, {8, 16, 16}}, {0, {0}}};
  for (const auto& c : cases) {
    std::vector<float> got;
    for (const auto& s : marks::SegmentSamples({0, 5, 0}, {c.length, 7, 0})) {
      got.push_back(s.x);
      // The ends have heights 5 and 7, yet the samples carry 0; the caller has to supply the
      // height.
      EXPECT_EQ(s.y, 0);
    }
    // Compared exactly, so the expected 8.6f * 8 / 9 depends on this order of float operations.
    EXPECT_EQ(got, c.xs) << c.length;
  }
}
