// The exchange readers against their anchors, measured in one run:
//  - 1,000,000 XYZ lines (one point a cell, as an export writes them) and a 1,000,000-record trip
//    log: parsing alone, the whole import into a fresh database through the averaging core and
//    TB3DDataModule::WriteDepth, and the bare merges of the same cells in the same order;
//  - a 30° relief zoom (900 columns) against reading the window's file rows sequentially;
//  - a 1 GB copy against `cp` (and `cp` followed by a flush, as the copy flushes).
//
//   bench_exchange [folder] [lines] [copy MiB] [parts: any of x t r c, default all]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/DepthPalette32.h"
#include "Common/exchange/Etopo1.h"
#include "Common/exchange/FileUtility.h"
#include "Common/exchange/ImportCore.h"
#include "Common/exchange/PlotterFormats.h"
#include "Common/exchange/TripFile.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"
#include "Common/peano/Tencrypt.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The trip log's header and rules take this number as it is; database writes take it through
// Tencrypt::ScrambleKey.
constexpr int kCompany = 1234;

// One merge as the database gets it, kept to be replayed bare.
struct Merge {
  std::string table;
  std::int32_t cell;
  int depth;
  int count;
};

// The database's cell sink, noting every merge.
struct RecordingCellSink : exchange::DatabaseCellSink {
  // The caller's list, held by reference; it must outlive the sink.
  std::vector<Merge>& merges;
  int level;
  RecordingCellSink(TB3DDataModule& dm, int lvl, int key, std::vector<Merge>& m)
      : DatabaseCellSink(dm, lvl, key), merges(m), level(lvl) {}
  void WriteDepth(uint64_t code, int count, int storedDepth, bool insertOnly) override {
    TPeanoDataBase peano(level);
    // SelectBlock comes before DepthTable, since the table's name is read from the coder once it
    // stands on the block of this code.
    const std::int32_t cell = peano.SelectBlock(code);
    // Noted before the write, so a merge whose write throws is already in the list.
    merges.push_back({peano.DepthTable(), cell, storedDepth, count});
    DatabaseCellSink::WriteDepth(code, count, storedDepth, insertOnly);
  }
};

// Feeds points to the averaging core, whose cells go to the database through
// TB3DDataModule::WriteDepth.
class CoreFeeder {
 public:
  CoreFeeder(TB3DDataModule& dm, int level, int key, std::vector<Merge>& merges)
      : dm_(dm), cells_(dm, level, key, merges), core_(cells_, level, exchange::UpdateOption::Merge) {}
  void Add(double lat, double lon, double depth) { core_.AddDepthPoint(lat, lon, depth); }
  void Finish() { core_.Finish(); }
  // The reader as one run in one transaction; the failure's text, empty on success.
  std::string Run(const std::function<void()>& read) { return exchange::RunInOneTransaction(dm_, core_, read); }

 private:
  TB3DDataModule& dm_;
  // Must stay above core_: members are built in the order of declaration, and the core is given
  // this sink.
  RecordingCellSink cells_;
  exchange::ImportCore core_;
};

// Messages go to stderr, apart from the results on stdout.
struct QuietHost : exchange::IImportHost {
  void Show(Kind, const std::string& t) override { std::fprintf(stderr, "reader: %s\n", t.c_str()); }
};

// Parsing alone: the points are only counted.
struct CountingSink : exchange::IPointSink {
  // Raised by both kinds of delivery, averaged points and direct cells, so that one sink serves
  // the text readers and the trip reader.
  long points = 0;
  void StartNewDepthCell() override {}
  void AddDepthPoint(double, double, float) override { ++points; }
  void FinishDepth() override {}
  void WriteDepthPoint(std::int32_t, std::int32_t, float) override { ++points; }
};

// The text readers feed the averaging core, as the import windows do.
struct CoreSink : exchange::IPointSink {
  CoreFeeder& core;
  explicit CoreSink(CoreFeeder& c) : core(c) {}
  void StartNewDepthCell() override {}
  void AddDepthPoint(double lat, double lon, float depth) override { core.Add(lat, lon, depth); }
  // Passes the end of the input on to the core, which works on cells rather than on single points.
  void FinishDepth() override { core.Finish(); }
};

// The trip reader's direct cell writes, as the import windows make them.
struct TripDbSink : exchange::IPointSink {
  TB3DDataModule& dm;
  // Must be the coder that the reader itself is given: only a cell number arrives here, and the
  // table it belongs to is read from the coder's present state.
  TPeanoDataBase& coder;
  // May be null, and then nothing is noted.
  std::vector<Merge>* merges;
  TripDbSink(TB3DDataModule& d, TPeanoDataBase& c, std::vector<Merge>* m) : dm(d), coder(c), merges(m) {}
  void StartNewDepthCell() override {}
  void AddDepthPoint(double, double, float) override {}
  void FinishDepth() override {}
  void WriteDepthPoint(std::int32_t cell, std::int32_t count, float depth) override {
    const auto stored = exchange::StoredDepth(depth, 10);
    // A depth without a stored form is passed over, neither written nor noted, so there can be
    // fewer merges than records.
    if (!stored) return;
    bool ok = false;
    dm.WriteDepth(coder.DepthTable(), cell, *stored, count, Tencrypt::ScrambleKey(kCompany), false, ok);
    if (!ok) throw std::runtime_error(dm.LastError());
    // Noted after a successful write only, so the replay holds just the merges that the database
    // took.
    if (merges) merges->push_back({coder.DepthTable(), cell, *stored, count});
  }
};

// Deletes a database left at this path, then creates and opens a new one. The caller disconnects
// and removes the file when done.
std::unique_ptr<TB3DDataModule> FreshDatabase(const std::string& path) {
  std::filesystem::remove(path);
  TB3DDataModule::CreateDatabase(path);
  auto dm = std::make_unique<TB3DDataModule>();
  dm->SetDatabaseName(path);
  dm->SetForcedWrites(false);  // as bench_cell_merges: measure the merges, not the disk
  dm->Connect();
  dm->SetTableKind("I");
  return dm;
}

// The same merges with nothing in front of them, in one transaction.
double BareMerges(const std::string& path, const std::vector<Merge>& merges) {
  auto dm = FreshDatabase(path);
  const int key = Tencrypt::ScrambleKey(kCompany);
  bool ok = false;
  // Tables and procedures made before the clock starts, as the import made them on its way.
  std::string last;
  for (const Merge& m : merges) {
    // Only the previous name is compared, so the tables A A B A get three preparing writes, the
    // third one needlessly but without harm to the timing.
    if (m.table == last) continue;
    last = m.table;
    dm->WriteDepth(m.table, 1, 1, 1, key, true, ok);
  }
  const auto t0 = Clock::now();
  for (const Merge& m : merges) {
    dm->WriteDepth(m.table, m.cell, m.depth, m.count, key, false, ok);
    if (!ok) throw std::runtime_error(dm->LastError());
  }
  // The commit belongs to the measured time, as it does in the whole imports this figure is
  // compared with.
  dm->CommitUpdates();
  const double s = Seconds(t0);
  dm->Disconnect();
  std::filesystem::remove(path);
  return s;
}

// Prints a time and the rate that follows from it: 1024 MiB in 2 s gives 512 MiB/s.
void Row(const char* what, long n, double s, const char* unit) {
  std::printf("  %-34s %9.3f s  %12.0f %s/s\n", what, s, n / s, unit);
}

// ---- XYZ: a grid of 1000 x (lines / 1000) points 0.0004° apart, one point a cell.
void BenchXYZ(const std::string& folder, long lines) {
  const std::string file = folder + "/bench.xyz";
  {
    std::FILE* f = std::fopen(file.c_str(), "w");
    for (long i = 0; i < lines; ++i) {
      // The column is i % 1000 and the row i / 1000: point 1001 lies one step east and one step
      // north of the start, at 174.5004, -41.4996.
      const double lon = 174.5 + (i % 1000) * 0.0004, lat = -41.5 + (i / 1000) * 0.0004;
      // Depths run from 10.0 to 99.9 in a scattered but repeatable order; for i = 1, 7919 % 900 is
      // 719, which gives 81.9.
      std::fprintf(f, "%.6f %.6f %.1f\n", lon, lat, 10 + (i * 7919 % 900) / 10.0);
    }
    std::fclose(f);
  }
  QuietHost host;
  // Larger than any real time, so the first round replaces it.
  double parse = 1e30;
  for (int round = 0; round < 3; ++round) {
    CountingSink count;
    exchange::ImportCounters counters;
    const auto t0 = Clock::now();
    exchange::ImportTextFile(exchange::TextFormat::XYZ, file, exchange::OfficeRules(), count, host, counters);
    parse = std::min(parse, Seconds(t0));
    // A wrong count is reported but does not stop the bench; the rate below is still reckoned from
    // the lines.
    if (count.points != lines) std::fprintf(stderr, "xyz: %ld points of %ld lines\n", count.points, lines);
  }

  // Filled during the import and replayed by BareMerges, so both figures rest on the same cells in
  // the same order.
  std::vector<Merge> merges;
  double whole;
  {
    auto dm = FreshDatabase(folder + "/bench-xyz.fdb");
    CoreFeeder core(*dm, 15, Tencrypt::ScrambleKey(kCompany), merges);
    CoreSink sink(core);
    const auto t0 = Clock::now();
    // The reader runs inside the core's transaction. Its failure comes back as text, which is
    // turned into an exception below, after the clock has been read.
    const std::string why = core.Run([&] {
      exchange::ImportCounters counters;
      exchange::ImportTextFile(exchange::TextFormat::XYZ, file, exchange::OfficeRules(), sink, host, counters);
    });
    whole = Seconds(t0);
    if (!why.empty()) throw std::runtime_error("xyz import: " + why);
    dm->Disconnect();
    std::filesystem::remove(folder + "/bench-xyz.fdb");
  }
  // Replayed into a database of its own, so the merges do not meet the values that the import has
  // just stored.
  const double bare = BareMerges(folder + "/bench-xyz-bare.fdb", merges);
  std::filesystem::remove(file);
  std::printf("XYZ text, %ld lines -> %zu cell merges\n", lines, merges.size());
  Row("parsing (best of 3)", lines, parse, "lines");
  Row("whole import", lines, whole, "lines");
  Row("bare merges, same cells", static_cast<long>(merges.size()), bare, "merges");
  // Compares rates rather than times, because the number of merges need not equal the number of
  // lines. A million lines in 0.5 s against a million merges in 10 s gives 20.
  std::printf("  parse rate / merge rate: %.1f (wanted >= 10)\n",
              (lines / parse) / (merges.size() / bare));
  std::printf("  whole import / bare merges: %.2f (wanted <= 1.5)\n", whole / bare);
}

// ---- trip log: records along a survey grid of cells, one record a cell.
void BenchTrip(const std::string& folder, long records) {
  const std::string file = folder + "/bench.log";
  {
    TPeanoDataBase coder(15);
    std::string bytes = tripfile::EncodeHeader(10, kCompany);
    std::tm created{};
    // tm_year counts from 1900 and tm_mon from 0, so 4 is May. Fixed values keep the header the
    // same from run to run.
    created.tm_year = 126;
    created.tm_mon = 4;
    created.tm_mday = 1;
    bytes += tripfile::EncodeText("Bench", created);
    bytes.reserve(bytes.size() + records * tripfile::kRecordSize);
    for (long i = 0; i < records; ++i) {
      const double lon = 174.5 + (i % 1000) * 0.0004, lat = -41.5 + (i / 1000) * 0.0004;
      double x = 0, y = 0;
      // The longitude is passed first, in spite of the order in the function's name.
      Mercator::LatLongToEqualArea(lon, lat, x, y);
      std::string table;
      // GetBathCell gives the cell within a block, and FullCode makes of it the code that the
      // record carries. The table name is a by-product not needed here.
      const std::uint64_t code = coder.FullCode(coder.GetBathCell(table, x, y));
      // The remainder is taken before 100 is added, so depths stay within 100 to 9099 and fit 16
      // bits; i = 2 gives 15838 % 9000 + 100 = 6938.
      bytes += tripfile::EncodeRecord(0, 0, static_cast<std::int16_t>(100 + i * 7919 % 9000), code);
    }
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  QuietHost host;
  tripfile::TripRules rules;
  // The same company as in the header written above, so the log is read as the reader's own.
  rules.ownCompany = kCompany;
  double parse = 1e30;
  for (int round = 0; round < 3; ++round) {
    // A new coder for each round, so no round starts from the state the last one left.
    TPeanoDataBase coder(15);
    CountingSink count;
    exchange::ImportCounters counters;
    const auto t0 = Clock::now();
    tripfile::ImportTripFile(file, rules, coder, count, host, counters);
    parse = std::min(parse, Seconds(t0));
    if (count.points != records) std::fprintf(stderr, "trip: %ld cells of %ld records\n", count.points, records);
  }
  std::vector<Merge> merges;
  double whole;
  {
    auto dm = FreshDatabase(folder + "/bench-trip.fdb");
    TPeanoDataBase coder(15);
    // The sink and the reader share this coder; with two separate ones the sink would ask the
    // wrong one for its table.
    TripDbSink sink(*dm, coder, &merges);
    exchange::ImportCounters counters;
    const auto t0 = Clock::now();
    if (!tripfile::ImportTripFile(file, rules, coder, sink, host, counters)) throw std::runtime_error("trip import");
    // The sink does not commit, so the import ends with this commit, inside the measured time.
    dm->CommitUpdates();
    whole = Seconds(t0);
    dm->Disconnect();
    std::filesystem::remove(folder + "/bench-trip.fdb");
  }
  const double bare = BareMerges(folder + "/bench-trip-bare.fdb", merges);
  std::filesystem::remove(file);
  std::printf("trip log, %ld records -> %zu cell merges\n", records, merges.size());
  Row("parsing (best of 3)", records, parse, "records");
  Row("whole import", records, whole, "records");
  Row("bare merges, same cells", static_cast<long>(merges.size()), bare, "merges");
  std::printf("  parse rate / merge rate: %.1f (wanted >= 10)\n", (records / parse) / (merges.size() / bare));
  std::printf("  whole import / bare merges: %.2f (wanted <= 1.5)\n", whole / bare);
}

// ---- relief: a full-size grid, sparse but for the rows of the window, which hold varied data.
void BenchRelief(const std::string& folder) {
  const std::string file = folder + "/Etopo1.bi2";
  const double north = 20, south = -10, west = 10, east = 40;
  // One row a minute of arc, counted from the north pole: 20° N is row 4200 and 10° S row 6000,
  // which makes 1801 rows with both ends included.
  const int r0 = static_cast<int>((90 - north) * 60), r1 = static_cast<int>((90 - south) * 60);
  // Columns count from 180° W: 10° E is column 11400 and 40° E column 13200. The anchor below
  // reads up to c1 without including it, 1800 columns.
  const int c0 = static_cast<int>((west + 180) * 60), c1 = static_cast<int>((east + 180) * 60);
  {
    const int fd = ::open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    // ftruncate gives the file its full length without writing it; rows outside the window read as
    // zeros.
    if (fd < 0 || ::ftruncate(fd, 10800LL * TEtopo1::kColumns * 2) != 0) throw std::runtime_error("relief file");
    std::vector<char> row(TEtopo1::kColumns * 2);
    std::mt19937 rng(7);
    for (int r = r0; r <= r1; ++r) {
      for (std::size_t i = 0; i < row.size(); i += 2) {
        // Values run from -6000 to 2999, on both sides of the palette's border at 0.
        const int v = static_cast<int>(rng() % 9000) - 6000;
        // High byte first: 1000 is 0x03E8 and is stored as 03 E8.
        row[i] = static_cast<char>((v >> 8) & 0xFF);
        row[i + 1] = static_cast<char>(v & 0xFF);
      }
      // Each row goes to its own offset, and a short write counts as a failure, since it would
      // leave part of the row zero.
      if (::pwrite(fd, row.data(), row.size(), static_cast<off_t>(r) * row.size()) != static_cast<ssize_t>(row.size()))
        throw std::runtime_error("relief file");
    }
    ::close(fd);
  }
  TDepthPalette32 palette;
  palette.AddBand({-11000, 0, 0xFF000040u, 0xFF60A0FFu});
  palette.AddBand({0, 9000, 0xFF208020u, 0xFFFFFFFFu});
  palette.SetSmooth(true);
  palette.SetContourMarks(false);
  // Called once before the clock starts, so that work done by a first call stays out of the render
  // times.
  palette.Table();
  TEtopo1 relief(file);
  double render = 1e30, rows = 1e30;
  int width = 0;
  for (int round = 0; round < 3; ++round) {
    bool reduced = false;
    auto t0 = Clock::now();
    auto img = relief.RenderArea(palette, north, south, east, west, reduced);
    render = std::min(render, Seconds(t0));
    // Without an image the printed width is 0.
    width = img ? img->width : 0;
    // The anchor: the window's rows read one after the other, each its span of columns.
    t0 = Clock::now();
    const int fd = ::open(file.c_str(), O_RDONLY);
    std::vector<char> span(static_cast<std::size_t>(c1 - c0) * 2);
    long sum = 0;
    for (int r = r0; r <= r1; ++r) {
      // The row is widened to off_t before the multiplication; the column is added in values, and
      // the whole is then doubled to bytes.
      if (::pread(fd, span.data(), span.size(), (static_cast<off_t>(r) * TEtopo1::kColumns + c0) * 2) < 0) break;
      // Takes one byte of each row, so that the data read is used; with a span of 3600 bytes, row
      // 4200 gives byte 600.
      sum += span[r % span.size()];
    }
    ::close(fd);
    rows = std::min(rows, Seconds(t0));
    // Makes the sum matter to the output, so the compiler cannot drop the summing as unused.
    if (sum == 42) std::printf(" ");
  }
  std::filesystem::remove(file);
  std::printf("relief zoom 30° x 30° (%d columns), best of 3 (page cache warm)\n", width);
  std::printf("  %-34s %9.4f s\n", "RenderArea", render);
  std::printf("  %-34s %9.4f s  (%d rows)\n", "reading its rows sequentially", rows, r1 - r0 + 1);
  std::printf("  render / rows: %.2f (wanted <= 3, and under 1 s)\n", render / rows);
}

// Runs a program and waits for it. Gives its exit code, or -1 if the fork or the wait failed or a
// signal ended the child.
int Run(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Looks the name up in PATH, which lets the caller say just "cp"; it returns only on failure.
    execvp(argv[0], argv.data());
    // _exit leaves the parent's copied stdio buffers unwritten; exit would print their contents
    // twice.
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// fsync works on the file, not on what this descriptor wrote, so a read-only one also flushes data
// written by cp.
void Flush(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  ::fsync(fd);
  ::close(fd);
}

// ---- copy: our copy (16 KiB blocks, temporary + flush + rename) against cp.
void BenchCopy(const std::string& folder, long mib) {
  const std::string src = folder + "/copy-src.bin", dst = folder + "/copy-dst.bin";
  {
    std::FILE* f = std::fopen(src.c_str(), "wb");
    // 131072 words of 8 bytes each.
    std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
    std::mt19937_64 rng(3);
    for (long i = 0; i < mib; ++i) {
      // Random words leave no runs of zeros that a copy could skip as holes.
      for (auto& v : block) v = rng();
      std::fwrite(block.data(), 1, block.size() * 8, f);
    }
    std::fclose(f);
    // Done before the first round, so writing out the source does not weigh on the copies.
    Flush(src);
  }
  double ours = 1e30, cp = 1e30, cpFlush = 1e30;
  for (int round = 0; round < 3; ++round) {
    // Each copy starts without a target, and the sync after this keeps data waiting from earlier
    // work out of its time.
    std::filesystem::remove(dst);
    ::sync();
    auto t0 = Clock::now();
    exchange::CopyFileWithProgress(src, dst);
    ours = std::min(ours, Seconds(t0));
    std::filesystem::remove(dst);
    ::sync();
    t0 = Clock::now();
    // The time includes starting the cp process.
    if (Run({"cp", src, dst}) != 0) throw std::runtime_error("cp failed");
    cp = std::min(cp, Seconds(t0));
    Flush(dst);
    // Measured from the same start as cp, so it holds the copy and the flush together. This is the
    // fair anchor, as our own copy flushes too.
    cpFlush = std::min(cpFlush, Seconds(t0));
  }
  std::filesystem::remove(dst);
  std::filesystem::remove(src);
  std::printf("copy of %ld MiB, best of 3\n", mib);
  Row("CopyFileWithProgress (flushed)", mib, ours, "MiB");
  Row("cp", mib, cp, "MiB");
  Row("cp, then the copy flushed", mib, cpFlush, "MiB");
  std::printf("  ours / cp: %.2f, ours / (cp + flush): %.2f (wanted <= 1.25)\n", ours / cp, ours / cpFlush);
}

}  // namespace

int main(int argc, char** argv) {
  // The explicit path gives both branches of the choice the same type.
  const std::string folder =
      (argc > 1 ? std::filesystem::path(argv[1]) : std::filesystem::temp_directory_path() / "benthora-bench-exchange")
          .string();
  // Also the number of records in the trip log.
  const long lines = argc > 2 ? std::atol(argv[2]) : 1000000;
  const long mib = argc > 3 ? std::atol(argv[3]) : 1024;
  const std::string parts = argc > 4 ? argv[4] : "xtrc";
  // The letters may come in any order; the parts still run in the order below.
  auto want = [&](char p) { return parts.find(p) != std::string::npos; };
  std::filesystem::create_directories(folder);
  try {
    if (want('x')) BenchXYZ(folder, lines);
    if (want('t')) BenchTrip(folder, lines);
    if (want('r')) BenchRelief(folder);
    if (want('c')) BenchCopy(folder, mib);
  } catch (const std::exception& e) {
    // The first failure ends the run, and the parts after it are not measured.
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
