// Older databases, built from the SQL scripts in fixtures/, brought up to the latest schema by
// the version check.
#include <sodium.h>

#include <cmath>
#include <map>

#include "Common/geo/Mercator.h"
#include "UpgradeFixture.h"

namespace {

struct Mark {
  std::string desc;
  int type, group, height, colour, locked;
  double lat, lon;  // degrees as stored: longitude 0..360
  double tolerance; // degrees: old marks come back at their cell's centre
  int points;
};

const std::string kEighty = "Deep-sea mark with a description of exactly eighty characters, padded to fit....";

// The old per-block marks after conversion and colour renumbering.
const std::vector<Mark> kConverted = {
    {"Snapper reef", 1, 1, 5, 255, 0, -41.5, 173.25, 0.0001, 0},
    {"Tow line", 100, 1, 0, 65280, 0, -41.51, 173.26, 0.0001, 3},
    {"[Nettrack with No depth] Net run", 101, 1, 40, 8388736, 1, -41.6, 173.3, 0.0001, 2},
    {kEighty, 3, 1, 9, 16777215, 0, 45.0, 359.5, 0.001, 0},
    {"Near the date line", 7, 1, 3, 32768, 0, -10.0, 179.99, 0.001, 0},
    {"Across the date line", 2, 1, 1, 8421504, 0, 20.0, 180.01, 0.001, 0},
};
// Marks already in MARKLINE before the upgrade.
const std::vector<Mark> kKept = {
    {"Kept mark", 6, 2, 12, 16776960, 0, -41.7, 173.4, 0, 0},
    {"Kept line", 100, 1, 0, 16777215, 0, -41.71, 359.99, 0, 2},
};

struct Case {
  int version;
  bool converted;  // the old per-block marks come over
  bool kept;       // the fixture has marks in MARKLINE already
  bool rough;      // the fixture has a roughness table
  bool password;   // the fixture holds an export password (in the clear)
};

std::string Name(int v) { return "version_" + std::string(v < 10 ? "0" : "") + std::to_string(v) + ".sql"; }

}  // namespace

class UpgradeEachVersion : public UpgradeFixture, public ::testing::WithParamInterface<Case> {
 protected:
  // The schema, the cell procedures' sources and the seed rows of a new database.
  void Reference(std::vector<std::string>& schema, std::vector<std::string>& procs) {
    const std::string path = tmp.File("reference.fdb");
    TB3DDataModule::CreateDatabase(path);
    {
      auto m = Module(path);
      ASSERT_TRUE(m->CreateDepthTable("BATHI7527", true, true));
      ASSERT_TRUE(m->CreateRoughTable("ROUGHI7527", true));
    }
    schema = Schema(path);
    procs = Procedures(path);
  }
  static std::vector<std::string> Procedures(const std::string& path) {
    return Rows(path,
                "select trim(rdb$procedure_name), cast(rdb$procedure_source as varchar(8000)) "
                "from rdb$procedures where rdb$procedure_name starting with 'UPDATE2_' order by 1");
  }
};

TEST_P(UpgradeEachVersion, EndsOnTheLatestSchemaWithEveryMarkLineAndCell) {
  const Case c = GetParam();
  const std::string path = Build(Name(c.version));
  // A user's own tables whose names merely hold "MAR" are not old mark tables.
  RunScript(path, "CREATE TABLE SUMMARY (ID INTEGER, NOTE VARCHAR(20))\n^\n"
                  "INSERT INTO SUMMARY VALUES (1, 'Catch')\n^\n"
                  "CREATE TABLE MARINA (ID INTEGER)\n^\nINSERT INTO MARINA VALUES (2)\n");
  {
    auto m = Module(path, false);
    m->CheckVersion();
    EXPECT_EQ(m->FailedUpgradeStep(), "");
    EXPECT_FALSE(m->Connected()) << "the connection is left as it was found";
  }
  EXPECT_EQ(messages, std::vector<std::string>{});
  EXPECT_EQ(Version(path), 14);
  EXPECT_EQ(Rows(path, "select id, note from summary"), std::vector<std::string>{"1|Catch"});
  EXPECT_EQ(Rows(path, "select id from marina"), std::vector<std::string>{"2"});
  RunScript(path, "DROP TABLE SUMMARY\n^\nDROP TABLE MARINA\n");

  std::vector<std::string> schema, procs;
  Reference(schema, procs);
  EXPECT_EQ(Schema(path), schema);
  const auto upgradedProcs = Procedures(path);
  if (c.rough) {
    EXPECT_EQ(upgradedProcs, procs);
  } else {
    ASSERT_EQ(upgradedProcs.size(), 1u);
    EXPECT_EQ(upgradedProcs[0], procs[0]);
  }

  // Marks, lines and their points.
  std::vector<Mark> expected;
  if (c.converted) expected.insert(expected.end(), kConverted.begin(), kConverted.end());
  if (c.kept) expected.insert(expected.end(), kKept.begin(), kKept.end());
  const auto rows = Rows(path, "select count(*) from markline");
  EXPECT_EQ(rows[0], std::to_string(expected.size()));
  for (const Mark& e : expected) {
    SCOPED_TRACE(e.desc);
    fb::Attachment db;
    db.Open(path);
    fb::Transaction tr(db);
    fb::Query q(tr);
    tr.Start();
    q.SetSQL("select MLTYPE, GRPID, HEIGHT, COLOUR, LOCKED, LAT, LNG, MLKEY, "
             "(select count(*) from linenodes where lnfkey = mlkey) from markline where MLDESC = ?");
    q.SetParams(std::vector<fb::Value>{e.desc});
    q.Execute();
    ASSERT_FALSE(q.Eof());
    EXPECT_EQ(q.AsInteger(0), e.type);
    EXPECT_EQ(q.AsInteger(1), e.group);
    EXPECT_EQ(q.AsInteger(2), e.height);
    EXPECT_EQ(q.AsInteger(3), e.colour);
    EXPECT_EQ(q.AsInteger(4), e.locked);
    EXPECT_NEAR(q.AsInteger(5) * 1e-6, e.lat, e.tolerance + 1e-9);
    EXPECT_NEAR(q.AsInteger(6) * 1e-6, e.lon, e.tolerance + 1e-9);
    EXPECT_EQ(q.AsInteger(8), e.points);
    tr.Commit();
  }
  if (c.converted) {
    // Points keep their offsets from the line's cell: x west, z north, in Mercator metres.
    const auto pts = Rows(path,
                          "select n.lnlat, n.lnlng, n.depth, n.lntype, m.lat, m.lng from linenodes n "
                          "join markline m on m.mlkey = n.lnfkey where m.mldesc = 'Tow line' order by n.lnkey");
    ASSERT_EQ(pts.size(), 3u);
    const double offsets[3][3] = {{0, 0, 12}, {-100, 50, 15}, {-200, 120, 20}};
    for (int i = 0; i < 3; ++i) {
      int lat, lng, depth, type, mlat, mlng;
      ASSERT_EQ(std::sscanf(pts[i].c_str(), "%d|%d|%d|%d|%d|%d", &lat, &lng, &depth, &type, &mlat, &mlng), 6);
      double x, y, mx, my;
      Mercator::LatLongToMercator(lng * 1e-6, lat * 1e-6, x, y);
      Mercator::LatLongToMercator(mlng * 1e-6, mlat * 1e-6, mx, my);
      EXPECT_NEAR(x - mx, -offsets[i][0], 2.0);  // positions are stored through single precision
      EXPECT_NEAR(y - my, offsets[i][1], 2.0);
      EXPECT_EQ(depth, offsets[i][2]);
      EXPECT_EQ(type, 100);
    }
    EXPECT_EQ(Rows(path, "select distinct n.depth, n.lntype from linenodes n join markline m on "
                         "m.mlkey = n.lnfkey where m.mldesc starting with '[Nettrack'"),
              std::vector<std::string>{"0|101"});
  }
  EXPECT_EQ(Rows(path, "select count(*) from markline where mldesc in ('Old leftover', 'Empty line')"),
            std::vector<std::string>{"0"});

  // Groups, lakes, cells.
  EXPECT_EQ(Rows(path, "select grpkey, grpdesc from mlgroup order by 1"),
            (c.kept ? std::vector<std::string>{"1|Main", "2|Reefs"} : std::vector<std::string>{"1|Main"}));
  EXPECT_EQ(Rows(path, "select altitude, lakedesc from lakes"), std::vector<std::string>{"-625|Lake Rotoiti"});
  EXPECT_EQ(Rows(path, "select pcode, depth, icount from BATHI7527 order by pcode"),
            (std::vector<std::string>{"12345|2000|1", "84248495|1234|3"}));
  if (c.rough) {
    EXPECT_EQ(Rows(path, "select * from ROUGHI7527"), std::vector<std::string>{"84248495|5|7|2"});
  }

  // The export password: a hash of the one kept in the clear, or none.
  const auto pwd = Rows(path, "select pwd from system");
  if (c.password) {
    ASSERT_EQ(sodium_init() >= 0, true);
    EXPECT_EQ(crypto_pwhash_str_verify(pwd[0].c_str(), "skipper", 7), 0) << pwd[0];
    auto m = Module(path);
    EXPECT_TRUE(m->CheckExportPassword("skipper"));
    EXPECT_FALSE(m->CheckExportPassword("Skipper"));
  } else {
    EXPECT_EQ(pwd, std::vector<std::string>{"null"});
  }

  // The new merge procedure works on the old cells: update mode 2 keeps an existing cell.
  {
    auto m = Module(path);
    m->SetUpdateMode(2);
    bool ok = false;
    m->WriteDepth("BATHI7527", 12345, 77, 1, 0, true, ok);
    EXPECT_TRUE(ok) << m->LastError();
  }
  EXPECT_EQ(Rows(path, "select depth, icount from BATHI7527 where pcode = 12345"),
            std::vector<std::string>{"2000|1"});

  // Progress: the procedure stage reports the tables one by one.
  std::vector<std::pair<int, int>> want = {{-12, 0}};
  if (c.version < 11) {
    want.insert(want.end(), {{-100, 1}, {-9, 1}});
    ASSERT_GE(progress.sent.size(), 5u);
    const int n = progress.sent[3].second;
    want.push_back({-101, n});
    for (int i = 1; i <= n; ++i) want.push_back({-102, i});
  }
  want.push_back({-1000, 0});
  EXPECT_EQ(progress.sent, want);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, UpgradeEachVersion,
    ::testing::Values(Case{2, false, false, false, false}, Case{5, true, false, false, false},
                      Case{6, true, false, false, false}, Case{8, true, false, true, true},
                      Case{9, true, true, true, true}, Case{10, false, true, true, true},
                      Case{11, false, true, true, true}, Case{12, false, true, true, true},
                      Case{13, false, true, true, true}),
    [](const auto& info) { return "Version" + std::to_string(info.param.version); });
