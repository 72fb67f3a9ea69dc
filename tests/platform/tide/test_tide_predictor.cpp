/*
 * Checks predicted tide heights against an independent calculation, along with station look-up and
 * the refusal of bad files. For each test of the synthetic database the fixture writes a small
 * file with three reference stations and one subordinate, which the test opens from the stored
 * path. The constituent table feeds both that file and the calculation, so a change there moves
 * both sides together. The last test uses a real harmonics file and is skipped where that is not
 * installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

#include "platform/tide/TidePredictor.h"
#include "support/TcdWriter.h"

using namespace platform::tide;
using namespace std::chrono;

namespace {

// Degrees per hour: a speed of 30.0 completes its 360 degrees in 12 hours.
const double kSpeeds[] = {28.9841042, 30.0, 15.0410686};  // M2, S2, K1

// The two lists in each row hold one equilibrium argument in degrees and one node factor for each
// year from 2024 to 2027. S2 has 0 and 1 throughout, so its yearly terms change nothing.
std::vector<tcdtest::Constituent> Constituents() {
  return {{"M2", kSpeeds[0], {10.5f, 200.25f, 30.75f, 310.0f}, {1.02f, 0.98f, 1.0f, 1.035f}},
          {"S2", kSpeeds[1], {0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 1.0f}},
          {"K1", kSpeeds[2], {45.0f, 90.5f, 180.0f, 270.25f}, {1.1f, 0.9f, 1.05f, 0.95f}}};
}

class SyntheticDb : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // folder, which TearDown deletes whole.
    dir_ = std::filesystem::temp_directory_path() /
           ("tidepred-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    path_ = (dir_ / "synthetic.tcd").string();
    tcdtest::Reference nz{"Harbour A", -41.28, 174.78, 1200, 1.1,
                          {0.5432, 0.1234, 0.0876}, {123.45, 67.89, 301.5}};
    tcdtest::Reference us{"Harbour B", 42.0, -70.0, -500, 5.0, {3.0, 0.5, 0}, {10.0, 20.0, 0},
                          "feet"};
    // Lies as far south of latitude -41.29 as Harbour A lies north of it, which gives the range
    // search its tie.
    tcdtest::Reference near{"Harbour C", -41.30, 174.78, 0, 0.0, {1.0, 0, 0}, {0, 0, 0}};
    // Times are written as hours and minutes run together: 130 is 1 h 30 min, the 90 minutes that
    // the subordinate test subtracts. The 0.2 is added to the height after the 0.5 has scaled it.
    tcdtest::Subordinate sub{"Creek", -41.25, 174.80, "Harbour A", 130, 130, 0.2, 0.2, 0.5, 0.5};
    tcdtest::Write(path_, 2024, Constituents(), {nz, us, near}, {sub});
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::string path_;
};

// The closed form: datum + sum of A f cos(speed (t - Jan 1 UTC) + V0 - (g - speed zone)).
double ClosedForm(const tcdtest::Reference& r, UtcTime t, double unit = 1.0) {
  // The year of t picks one of four table entries, so t must lie in 2024 to 2027.
  const auto cs = Constituents();
  const year_month_day ymd{floor<days>(t)};
  const int y = static_cast<int>(ymd.year()) - 2024;
  // Hours restart each January because the equilibrium arguments are given per year. For 15 March
  // 2024, 07:42, this is 74 days and 7.7 hours, or 1783.7.
  const double hours = duration<double>(t - sys_days{ymd.year() / January / 1}).count() / 3600;
  // Division and remainder both keep the sign, so -530 would give -5 - 0.5 = -5.5 hours.
  const double zone = (r.zoneOffset / 100) + (r.zoneOffset % 100) / 60.0;
  double h = r.datum;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    // The epoch refers to the station's zone time and is moved to UTC here. For S2 at Harbour B it
    // is 20 - 30 * (-5) = 170 degrees.
    const double arg = cs[i].speed * hours + cs[i].equilibrium[y] - (r.epoch[i] - cs[i].speed * zone);
    h += r.amplitude[i] * cs[i].nodeFactor[y] * std::cos(arg * std::numbers::pi / 180);
  }
  return h * unit;
}

UtcTime At(int y, unsigned m, unsigned d, int h, int min = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min};
}

}  // namespace

TEST_F(SyntheticDb, PredictionMatchesClosedFormAcrossYearsAndUnits) {
  auto db = TideDatabase::Open(path_);
  ASSERT_EQ(db->stations().size(), 4u);
  EXPECT_EQ(db->startYear(), 2024);
  EXPECT_EQ(db->numberOfYears(), 4);
  const tcdtest::Reference nz{"Harbour A", -41.28, 174.78, 1200, 1.1,
                              {0.5432, 0.1234, 0.0876}, {123.45, 67.89, 301.5}};
  const tcdtest::Reference us{"Harbour B", 42.0, -70.0, -500, 5.0, {3.0, 0.5, 0}, {10.0, 20.0, 0}};
  const Station* a = db->FindStation("Harbour A");
  const Station* b = db->FindStation("harbour b");  // names match without regard to case
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->zoneOffsetMinutes, 720);
  EXPECT_EQ(b->zoneOffsetMinutes, -300);
  // The times include the last minute of 2025 and the first of 2026, where the yearly arguments
  // and node factors must switch to the next entry.
  for (UtcTime t : {At(2024, 1, 1, 0), At(2024, 3, 15, 7, 42), At(2025, 12, 31, 23, 59),
                    At(2026, 1, 1, 0, 1), At(2027, 7, 4, 12)}) {
    Prediction pa = db->Predict(*a, t);
    ASSERT_TRUE(pa);
    EXPECT_NEAR(pa.value, ClosedForm(nz, t), 2e-3);
    Prediction pb = db->Predict(*b, t);
    ASSERT_TRUE(pb);
    EXPECT_NEAR(pb.value, ClosedForm(us, t, 0.3048), 2e-3);  // feet on file, metres out
  }
}

TEST_F(SyntheticDb, SubordinateStationShiftsAndScalesItsReference) {
  auto db = TideDatabase::Open(path_);
  const Station* a = db->FindStation("Harbour A");
  const Station* creek = db->FindStation("Creek");
  ASSERT_TRUE(a && creek);
  ASSERT_TRUE(creek->subordinate);
  for (UtcTime t : {At(2025, 2, 1, 3), At(2026, 8, 9, 18, 20)}) {
    Prediction sub = db->Predict(*creek, t);
    // Creek's tide runs 90 minutes behind Harbour A, so its height at t comes from the reference
    // height 90 minutes earlier.
    Prediction ref = db->Predict(*a, t - minutes(90));
    ASSERT_TRUE(sub && ref);
    EXPECT_NEAR(sub.value, ref.value * 0.5 + 0.2, 1e-3);
  }
}

TEST_F(SyntheticDb, YearWithoutTablesIsAStatusNotAHeight) {
  auto db = TideDatabase::Open(path_);
  const Station* a = db->FindStation("Harbour A");
  // The minute before the first table year and the first instant after the last one.
  for (UtcTime t : {At(2023, 12, 31, 23, 59), At(2028, 1, 1, 0)}) {
    Prediction p = db->Predict(*a, t);
    EXPECT_FALSE(p);
    EXPECT_EQ(p.status, PredictionStatus::YearOutsideTables);
  }
}

TEST_F(SyntheticDb, StationsWithinRangeNearestFirst) {
  auto db = TideDatabase::Open(path_);
  // Harbours A and C are each 0.01 degrees of latitude away, about 1112 m; Creek is about 4.75 km
  // away, just inside the 5 km limit.
  auto near = db->StationsWithin(-41.29, 174.78, 5000);
  ASSERT_EQ(near.size(), 3u);  // A (1.1 km), C (1.1 km), Creek; not B across the world
  EXPECT_EQ(near[0].station->name, "Harbour A");  // equal distance: file order wins
  EXPECT_EQ(near[1].station->name, "Harbour C");
  EXPECT_EQ(near[2].station->name, "Creek");
  EXPECT_NEAR(near[0].metres, 1112, 5);
  EXPECT_TRUE(db->StationsWithin(-41.29, 174.78, 500).empty());
  EXPECT_TRUE(db->StationsWithin(-41.29, 174.78, 5000, StationKind::Current).empty());
}

TEST_F(SyntheticDb, MissingOrForeignFilesAreRefused) {
  EXPECT_THROW(TideDatabase::Open((dir_ / "none.tcd").string()), TideFileError);
  EXPECT_THROW(TideDatabase::Open(dir_.string()), TideFileError);
  const auto text = (dir_ / "notes.tcd").string();
  std::ofstream(text) << "[VERSION] = nonsense\nnot a tide database at all\n";
  EXPECT_THROW(TideDatabase::Open(text), TideFileError);
  EXPECT_THROW(TideDatabase::Open(""), TideFileError);
  // A database cut short (a copy that stopped half-way).
  const auto cut = (dir_ / "cut.tcd").string();
  std::filesystem::copy_file(path_, cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) * 2 / 3);
  EXPECT_THROW(TideDatabase::Open(cut), TideFileError);
  // A refused file leaves the reader able to open the next one.
  auto db = TideDatabase::Open(path_);
  ASSERT_NE(db->FindStation("Creek"), nullptr);
  // A subordinate station names its reference by record, which must resolve to the station it was
  // written with.
  EXPECT_EQ(db->StationByRecord(db->FindStation("Creek")->reference)->name, "Harbour A");
}

TEST(RealHarmonics, SemidiurnalStationGivesPlausibleDay) {
  const std::string file = "/usr/share/xtide/harmonics-dwf-20191229-free.tcd";
  if (!std::filesystem::exists(file)) GTEST_SKIP() << "xtide-data not installed";
  auto db = TideDatabase::Open(file);
  // Boston harbour: mean range about 2.9 m, lunar semidiurnal.
  auto near = db->StationsWithin(42.355, -71.05, 10000);
  ASSERT_FALSE(near.empty());
  const Station& s = *near.front().station;
  std::vector<double> h;
  const UtcTime start = At(2026, 6, 1, 0);
  // Both ends are sampled, giving 261 heights, and index i stands for i * 0.1 hours.
  for (int i = 0; i <= 26 * 10; ++i) {  // every 6 minutes for 26 hours
    Prediction p = db->Predict(s, start + minutes(6 * i));
    ASSERT_TRUE(p) << s.name;
    h.push_back(p.value);
  }
  const auto [lo, hi] = std::minmax_element(h.begin(), h.end());
  EXPECT_GT(*hi - *lo, 2.0) << s.name;
  EXPECT_LT(*hi - *lo, 4.8) << s.name;
  std::vector<double> highs;  // times of local maxima, hours
  // The first and last samples lack a neighbour and are left out. The test is strict on the left
  // only, so two equal samples at a crest count as one high water.
  for (std::size_t i = 1; i + 1 < h.size(); ++i)
    if (h[i] > h[i - 1] && h[i] >= h[i + 1]) highs.push_back(i * 0.1);
  ASSERT_GE(highs.size(), 2u);
  ASSERT_LE(highs.size(), 3u);
  // The M2 period is 360 / 28.984 = 12.42 hours. Two periods take 24.84 of the 26 hours, which is
  // why two or three highs are accepted above.
  EXPECT_NEAR(highs[1] - highs[0], 12.42, 0.6);
}
