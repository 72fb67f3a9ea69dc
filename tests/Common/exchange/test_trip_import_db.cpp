// Trip logs written by the logging service's own writer, packed into a trip file and read into a
// real database through the cell merges.
#include <map>

#include "Common/database/DbFixture.h"
#include "Common/exchange/AreaFile.h"
#include "Common/exchange/TripFile.h"
#include "Common/exchange/WholeFile.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"
#include "Common/peano/Tencrypt.h"
#include "logger/core/SvcThreads.h"
#include "support/TempDir.h"

namespace {

// The logs, the import rules and the scramble key all use this one code. The final check
// unscrambles with it, so the three must stay equal.
constexpr int kCompany = 4242;

// tm_year counts from 1900 and tm_mon from 0, so Day(1) is 1 May 2026, 09:00. The weekday and day
// of the year stay 0.
std::tm Day(int mday) {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 4;
  t.tm_mday = mday;
  t.tm_hour = 9;
  return t;
}

// Goes from position to equal-area x and y, to the cell, to the full code. Its coder has level 15
// like the one the import uses, so the test can work out the expected cell from the same code.
std::uint64_t CodeOf(double lon, double lat) {
  TPeanoDataBase coder(15);
  double x = 0, y = 0;
  Mercator::LatLongToEqualArea(lon, lat, x, y);
  std::string table;
  return coder.FullCode(coder.GetBathCell(table, x, y));
}

// The import window's direct cell write, as the trip reader calls it.
struct ModuleSink : exchange::IPointSink {
  // Both are borrowed, so the module and the coder must outlive the sink.
  TB3DDataModule& dm;
  TPeanoDataBase& coder;
  int written = 0;
  ModuleSink(TB3DDataModule& m, TPeanoDataBase& c) : dm(m), coder(c) {}
  // The point-by-point route does nothing here. Soundings sent that way would leave written at 0
  // and fail the test.
  void StartNewDepthCell() override {}
  void AddDepthPoint(double, double, float) override {}
  void FinishDepth() override {}
  void WriteDepthPoint(std::int32_t cell, std::int32_t count, float depth) override {
    // The second argument is 10 at level 15, the level used here, and 1 at other levels. A depth
    // without a stored form is skipped and not counted.
    const auto stored = exchange::StoredDepth(depth, coder.Level() == 15 ? 10 : 1);
    if (!stored) return;
    bool ok = false;
    dm.WriteDepth(coder.DepthTable(), cell, *stored, count, Tencrypt::ScrambleKey(kCompany), false, ok);
    // A fatal assertion returns from this method only: the failed cell is not counted, while the
    // import itself runs on.
    ASSERT_TRUE(ok) << dm.LastError();
    ++written;
  }
};

struct SilentHost : exchange::IImportHost {
  std::vector<std::string> shown;
  void Show(Kind, const std::string& t) override { shown.push_back(t); }
};

}  // namespace

class TripImportDb : public DbFixture {};

TEST_F(TripImportDb, LogsPackedIntoATripFileFillTheCells) {
  testsupport::TempDir logs;
  const struct {
    double lon, lat;
    float depth;  // tenths of a metre
    int day;
  } soundings[] = {{174.80, -41.20, 123, 1}, {174.81, -41.21, 456, 1}, {174.82, -41.22, 789, 2}};
  std::string content;
  for (int day : {1, 2}) {
    SvcThreads::TTripLog log(logs.path().string(), 10, kCompany);
    // A fixed clock keeps the log independent of the real date. The day is captured by value.
    log.Clock = [day] { return Day(day); };
    log.VesselName = [] { return std::string("Morning Star"); };
    for (const auto& s : soundings) {
      if (s.day != day) continue;
      ASSERT_TRUE(log.WriteRecord(0, 0, s.depth, CodeOf(s.lon, s.lat)));
    }
    // Closed before it is read back, so that the records are in the file and not in a buffer.
    ASSERT_TRUE(log.Close());
    content += exchange::ReadWholeFile(log.FileName());
  }
  const auto packed = areafile::Compress(std::vector<std::uint8_t>(content.begin(), content.end()));
  const std::string gw = logs.file("GWExport.gw");
  exchange::WriteFileAtomic(gw, std::string(packed.begin(), packed.end()));

  TPeanoDataBase coder(15);
  ModuleSink sink(*dm, coder);
  SilentHost host;
  exchange::ImportCounters counters;
  tripfile::TripRules rules;
  rules.ownCompany = kCompany;
  // The streamed text is evaluated only on failure, so an empty list does no harm when the import
  // succeeds.
  ASSERT_TRUE(tripfile::ImportTripFiles(gw, "", rules, coder, sink, host, counters)) << host.shown.at(0);
  dm->CommitUpdates();
  EXPECT_EQ(counters.recordsRead, 3);
  EXPECT_EQ(sink.written, 3);

  for (const auto& s : soundings) {
    const std::uint64_t code = CodeOf(s.lon, s.lat);
    // The full code is cut down to the cell number that the table holds as pcode.
    const std::int32_t cell = coder.SelectBlock(code);
    const auto rows = Rows("select depth, icount from " + coder.DepthTable() + " where pcode = " + std::to_string(cell));
    ASSERT_EQ(rows.size(), 1u);
    const auto bar = rows[0].find('|');
    // Unscrambling needs the company's key and the cell number as well as the stored value. The
    // first sounding must come back as 123.
    EXPECT_EQ(Tencrypt::UnscrambleDepth(std::stoi(rows[0].substr(0, bar)), Tencrypt::ScrambleKey(kCompany), cell),
              static_cast<int>(s.depth));
    EXPECT_EQ(rows[0].substr(bar + 1), "1");
  }
}
