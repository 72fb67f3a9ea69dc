// Gridwright's exports and backup against bare anchors in the same run, on one fresh deep-sea
// database of N cells (filled through the import):
//   - a validated trip-log export of M records vs a bare prepared SELECT by PCODE of the same rows;
//   - area (".bd") and XYZ exports of all N cells, everything and by area, vs a bare SELECT of them;
//   - the backup's copy of a file of B MiB vs `cp` of it.
// Prints the times and ratios (goals: 2x for the exports, 1.25x for the backup).
//
//   bench_vessel_export [cells] [trip-records] [backup-MiB] [folder]
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/FileUtility.h"
#include "Common/exchange/TripFile.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"
#include "Common/peano/Tencrypt.h"
#include "bench/vesseldata/VesselBench.h"
#include "platform/firebird/Firebird.h"
#include "platform/firebird/FirebirdServices.h"
#include "vesseldata/core/TripExport.h"
#include "vesseldata/core/VesselExport.h"
#include "vesseldata/core/VesselImport.h"

namespace fs = std::filesystem;
namespace fb = benthora::fb;

namespace {

using namespace vesselbench;

// Messages go to the error stream, so standard output carries only the figures.
struct QuietExportHost : gridwright::IExportHost {
  void Show(const std::string& text, const std::string&) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
};

void GridPoint(long i, double& lat, double& lon) {
  lat = -40.0 - static_cast<double>(i / 1000) * 0.001;
  lon = 170.0 + static_cast<double>(i % 1000) * 0.001;
}

// The goal is only printed beside the ratio, never compared with it. An anchor of zero gives a
// ratio of 0.00 instead of a division by zero.
void Report(const char* what, double t, double bare, const char* goal) {
  std::printf("%-44s %8.2f s   anchor %8.2f s   ratio %5.2f  (goal %s)\n", what, t, bare, bare > 0 ? t / bare : 0.0,
              goal);
  std::fflush(stdout);
}

// Every row of every deep-sea depth table, fetched.
double BareSelectAll(TB3DDataModule& dm, long& rows) {
  const auto start = std::chrono::steady_clock::now();
  rows = 0;
  fb::Transaction tr(dm.Bathydatabase);
  tr.Start();
  for (const std::string& t : dm.Bathydatabase.UserTables()) {
    if (t.rfind("BATHY", 0) != 0) continue;
    fb::Query q(tr);
    q.SetSQL("SELECT PCODE,DEPTH,ICOUNT from " + t);
    // Both arms add 1, so this counts every row; the condition is there to read values out of the
    // row, DEPTH only where PCODE is 0.
    for (q.Execute(); !q.Eof(); q.Next()) rows += q.AsInteger(0) != 0 || q.AsInteger(1) != 0 ? 1 : 1;
  }
  tr.Commit();
  return Seconds(start);
}

}  // namespace

// The parts build on each other: the import fills the database, the trip log is made of the same
// cells, and the area exports read them all. The ratios do not affect the exit code.
int main(int argc, char** argv) {
  const long cells = argc > 1 ? std::atol(argv[1]) : 2000000;
  const long records = argc > 2 ? std::atol(argv[2]) : 1000000;
  const long backupMiB = argc > 3 ? std::atol(argv[3]) : 2048;
  const std::string folder = argc > 4 ? argv[4] : (fs::temp_directory_path() / "bench_vessel_export").string();
  // The whole folder is deleted here and again at the end, so a folder named as the fourth
  // argument must be one whose contents can go.
  fs::remove_all(folder);
  fs::create_directories(folder + "/logs/backup");
  fs::create_directories(folder + "/export");
  const std::string db = folder + "/bathymetry.fdb";
  FreshDatabase(db);
  TB3DDataModule dm;
  dm.SetDatabaseName(db);
  dm.Connect();

  gridwright::TSettings s;
  s.level = 9;
  s.company = kCompany;
  s.vesselCode = kVessel;
  s.databasePath = db;
  s.dataFolder = folder;
  {
    std::ofstream xyz(folder + "/cells.xyz");
    char line[96];
    for (long i = 0; i < cells; ++i) {
      double lat, lon;
      GridPoint(i, lat, lon);
      // Longitude comes first, then latitude, then a depth that cycles from 10 to 59. Point 1234
      // becomes "170.2340 -40.0010 44". Four decimals keep the 0.001 degree steps apart.
      std::snprintf(line, sizeof line, "%.4f %.4f %d\n", lon, lat, 10 + static_cast<int>(i % 50));
      xyz << line;
    }
  }
  {
    const auto start = std::chrono::steady_clock::now();
    QuietHost host;
    gridwright::ImportOptions o;
    o.type = gridwright::ImportType::XYZ;
    o.file = folder + "/cells.xyz";
    const auto out = gridwright::RunImport(o, s, dm, host);
    std::printf("filled %d cells in %.1f s\n", out.totals.depthPoints, Seconds(start));
  }
  fs::remove(folder + "/cells.xyz");

  // ---- trip-log export
  {
    // The same level as s.level and as the SplitTripCode call below; the codes would not split
    // into the imported blocks and cells otherwise.
    TPeanoDataBase coder(9);
    std::string log = tripfile::EncodeHeader(1, kCompany) + std::string(tripfile::kTextSize, ' ');
    std::vector<std::uint64_t> codes;
    codes.reserve(static_cast<std::size_t>(records));
    for (long i = 0; i < records; ++i) {
      double lat, lon, x, y;
      // The remainder wraps round when more records than cells are asked for, so each record still
      // names a filled cell; cells must be above zero for this. With the defaults the records
      // cover the first 1,000,000 of 2,000,000 cells, once each.
      GridPoint(i % cells, lat, lon);
      Mercator::LatLongToEqualArea(lon, lat, x, y);
      std::string table;
      const std::int32_t cell = coder.GetBathCell(table, x, y);
      // FullCode gets the cell number alone, so it has to follow GetBathCell for the same point on
      // the same coder.
      codes.push_back(coder.FullCode(cell));
      unsigned char b[16];
      gridwright::EncodeTripRecord({codes.back(), 20, 0, 0, 1}, b);
      log.append(reinterpret_cast<char*>(b), 16);
    }
    // The temporary stream closes at the end of this statement, so the log is complete on disk
    // before the export opens it.
    std::ofstream(folder + "/logs/200101.log", std::ios::binary) << log;

    // The anchor: the same rows through one prepared statement per table.
    const auto bareStart = std::chrono::steady_clock::now();
    {
      fb::Transaction tr(dm.Bathydatabase);
      tr.Start();
      std::map<std::uint32_t, std::unique_ptr<fb::Query>> qs;
      long found = 0;
      for (std::uint64_t code : codes) {
        const gridwright::TripCode c = gridwright::SplitTripCode(code, 9);
        // A block seen for the first time yields an empty pointer and gets its statement prepared;
        // later codes of that block only change the parameter.
        auto& q = qs[c.block];
        if (!q) {
          q = std::make_unique<fb::Query>(tr);
          q->SetSQL("select DEPTH, ICOUNT from BATHY" + std::to_string(c.block) + " where PCODE = ?P0");
        }
        q->SetParams({static_cast<std::int64_t>(c.cell)});
        q->Execute();
        if (!q->Eof()) ++found;
        // The cursor is closed before the statement runs again for the next code of its block.
        q->Close();
      }
      // The statements go before the commit, while their transaction is still active.
      qs.clear();
      tr.Commit();
      std::printf("bare lookups found %ld of %ld\n", found, records);
    }
    const double bare = Seconds(bareStart);

    gridwright::TripExportRequest r;
    r.folder = folder + "/logs";
    r.logs = {{"200101.log", true}};
    r.mainFolder = false;  // nothing moves: the log stays for a second run
    r.backupFolder = folder + "/logs/backup";
    r.target = folder + "/export/GWExport.gw";
    r.company = kCompany;
    QuietExportHost host;
    const auto start = std::chrono::steady_clock::now();
    // Made after the clock starts, so whatever setting up the validator costs counts as export
    // time.
    gridwright::TDbTripValidator validator(dm, kCompany);
    const auto out = gridwright::ExportQM(r, &validator, host);
    const double t = Seconds(start);
    std::printf("trip export wrote %d records\n", out.totals.depthPoints);
    Report("validated trip-log export", t, bare, "2x");
  }

  // ---- area and XYZ exports
  {
    long rows = 0;
    // Measured once; all four exports below are set against this one time.
    const double bare = BareSelectAll(dm, rows);
    std::printf("bare select: %ld rows\n", rows);
    QuietExportHost host;
    gridwright::TVesselExporter x(dm, host);
    for (bool all : {true, false}) {
      gridwright::VesselExportRequest r;
      r.all = all;
      r.fleetFile = false;
      r.level = 9;
      r.company = kCompany;
      // The box leaves a margin round the whole grid, so the export by area covers the same cells
      // as the one of everything. With 2,000,000 cells the last row lies at -41.999 and the
      // southern edge at -42.001; longitudes run from 170.000 to 170.999.
      r.area = {169.99, 171.01, -40.0 - static_cast<double>(cells / 1000 + 1) * 0.001, -39.99};
      r.target = folder + "/export/area.bd";
      auto start = std::chrono::steady_clock::now();
      auto out = x.ExportArea(r);
      Report(all ? "data-sharing file, everything" : "data-sharing file, by area", Seconds(start), bare, "2x");
      std::printf("  %d cells\n", out.totals.depthPoints);
      r.target = folder + "/export/area.xyz";
      start = std::chrono::steady_clock::now();
      out = x.Exportxyz(r);
      Report(all ? "XYZ, everything" : "XYZ, by area", Seconds(start), bare, "2x");
      std::printf("  %d cells\n", out.totals.depthPoints);
    }
  }
  dm.Disconnect();

  // ---- the backup's copy
  if (backupMiB > 0) {
    const std::string big = folder + "/big.fdb";
    {
      std::ofstream out(big, std::ios::binary);
      std::vector<char> block(1 << 20);
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
      for (long i = 0; i < backupMiB; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    auto start = std::chrono::steady_clock::now();
    exchange::CopyFileWithProgress(big, folder + "/backups-copy.fdb", [](int) { return true; });
    const double ours = Seconds(start);
    // Our copy goes before cp starts, so the disk holds two of the big files at a time, not three.
    fs::remove(folder + "/backups-copy.fdb");
    start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const std::string target = folder + "/cp-copy.fdb";
    const char* args[] = {"cp", big.c_str(), target.c_str(), nullptr};
    // The wait and the sync both fall inside the timed span, so cp is charged for flushing as well
    // as copying.
    if (posix_spawnp(&pid, "cp", nullptr, nullptr, const_cast<char* const*>(args), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      ::sync();
    }
    const double cp = Seconds(start);
    Report("backup copy (flushed) vs cp + sync", ours, cp, "1.25x");
  }
  fs::remove_all(folder);
  fb::Shutdown();
  return 0;
}
