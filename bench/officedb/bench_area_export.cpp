// An area of about 2M inshore cells written out as a fleet file and as XYZ text, beside a bare
// SELECT of the same rows through the same range queries (no unscrambling, no file), in one run
// on one database. Prints the best of three rounds of each and the two ratios.
//
//   bench_area_export [cells-per-side] [folder]     (default 1415: 2,002,225 cells)
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/AreaExport.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"
#include "Common/peano/Tencrypt.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/peano/PeanoCurve.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The fill derives its scrambling key from this number and both export requests carry it, so the
// two sides must keep using the same one.
constexpr long kCompany = 4242;

// The bare read: the same tables, clipping, ranges and queries as the exporter, rows fetched and
// summed, nothing else.
long BareSelect(TB3DDataModule& dm, TPeanoDataBase& coder, double xW, double yS, double xE, double yN) {
  long rows = 0, sum = 0;
  std::set<std::string> kept;
  for (const auto& t : dm.Bathydatabase.UserTables())
    if (t.rfind("BATHI", 0) == 0) kept.insert(t);
  for (const auto& table : kept) {
    // The digits after the five letters of the prefix are the block number; a name without digits
    // there makes stoul throw, which ends the bench in main's handler.
    const auto block = static_cast<std::uint32_t>(std::stoul(table.substr(5)));
    // The block number sits in the top 15 bits of the 64-bit code, so the low 49 bits are zero
    // here.
    const std::uint64_t code = static_cast<std::uint64_t>(block) << 49;
    double l, b, r, t;
    (void)peano::pn2polar_lowleft(code, l, b, 15);
    (void)peano::pn2polar_topright(code, r, t, 15);
    // The comparisons are strict: a block that only touches the area along an edge is skipped.
    if (!(r > xW && xE > l && t > yS && yN > b)) continue;
    l = std::max(l, xW), b = std::max(b, yS), r = std::min(r, xE), t = std::min(t, yN);
    std::uint64_t mask;
    std::array<std::uint64_t, 4> starts;
    const int n = peano::coverage(l, b, r, t, mask, starts);
    for (int i = 0; i < n; ++i) {
      // The set bits of ~mask are the ones left free within a range, and the masked start is its
      // lowest code. With the low four bits free, ~mask is 15 and a start ending in hex 37 becomes
      // 30.
      const std::string sql = coder.BuildRangeQueries(~mask, starts[static_cast<std::size_t>(i)] & mask);
      dm.BathyTransaction.Start();
      dm.BathyQuery.SetSQL(sql);
      for (dm.BathyQuery.Execute(); !dm.BathyQuery.Eof(); dm.BathyQuery.Next()) {
        // Adding up the three columns makes the loop read every value of the row, not just step
        // over it.
        sum += dm.BathyQuery.AsInteger(0) + dm.BathyQuery.AsInteger(1) + dm.BathyQuery.AsInteger(2);
        ++rows;
      }
      dm.BathyQuery.Close();
      dm.BathyTransaction.Commit();
    }
  }
  // Letting the sum affect the result keeps the compiler from dropping the column reads as unused.
  return rows + (sum == 42 ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  const int side = argc > 1 ? std::atoi(argv[1]) : 1415;
  const std::string folder =
      argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "benthora-bench").string();
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/area-" + std::to_string(getpid()) + ".fdb";
  try {
    TB3DDataModule::CreateDatabase(path);
    // With forced writes off, Firebird does not wait for the disk at each write. That shortens the
    // fill, and a database deleted at the end can do without the durability.
    benthora::fb::Services(path).SetForcedWrites(false);
    TB3DDataModule dm;
    dm.SetDatabaseName(path);
    dm.Connect();
    // A square of side x side cells of one block, centre 55.5 N 5.5 E.
    TPeanoDataBase coder(15);
    double x0, y0;
    Mercator::LatLongToEqualArea(5.5, 55.5, x0, y0);
    // This is the step in x, 40,000,000 / 2^23 = 4.768 m. The one extra y-bit halves the step in y
    // to 2.384 m, hence the factor 0.5 on y below.
    const double cell = 40000000.0 / (1u << 23);  // level 15 + 32 bits: 23 x-bits and 24 y-bits of cells
    std::string table;
    coder.GetBathCell(table, x0, y0);
    dm.ExecuteSQL(TB3DDataModule::DepthTableSQL(table));
    auto t0 = std::chrono::steady_clock::now();
    const std::int16_t key = Tencrypt::ScrambleKey(kCompany);
    long inserted = 0;
    {
      benthora::fb::Transaction tr(dm.Bathydatabase);
      // Without its undo log Firebird has less to keep for two million inserts in one transaction.
      // It is a start parameter, so it has to be set before Start.
      tr.SetNoAutoUndo(true);
      benthora::fb::Query q(tr);
      q.SetSQL("insert into " + table + " (pcode, depth, icount) values (?, ?, ?)");
      tr.Start();
      std::set<std::int32_t> seen;
      for (int i = 0; i < side; ++i)
        for (int j = 0; j < side; ++j) {
          std::string t;
          const std::int32_t pcode = coder.GetBathCell(t, x0 + (i + 0.5) * cell, y0 + (j + 0.5) * cell * 0.5);
          // Only one depth table was created, so points that fall into another block are left out,
          // and a pcode met twice is inserted once. The count can therefore be below side x side.
          if (t != table || !seen.insert(pcode).second) continue;
          std::int16_t mask;
          // Plain depths run from 100 to 999 and repeat along the diagonals: i = 700, j = 300
          // gives 100 + 1000 % 900 = 200.
          const std::int32_t d = Tencrypt::ScrambleDepth(100 + (i + j) % 900, key, pcode, mask);
          q.SetParams({pcode, d, 1});
          q.Execute();
          ++inserted;
        }
      tr.Commit();
    }
    std::printf("filled %ld cells in %.1f s\n", inserted, Seconds(t0));

    // The area: the filled square, whole.
    double lat0, lon0, lat1, lon1;
    Mercator::EqualAreaToLatLong(y0, x0, lat0, lon0);
    // One more cell width beyond the far corner keeps the last row and column inside after the
    // conversion to degrees. These calls take y before x, while LatLongToEqualArea takes longitude
    // before latitude.
    Mercator::EqualAreaToLatLong(y0 + side * cell * 0.5 + cell, x0 + side * cell + cell, lat1, lon1);
    // Splits signed degrees into whole degrees, minutes and a hemisphere letter: 5.5 becomes 5,
    // 30.0 and 'E', and -1.25 becomes 1, 15.0 and 'W'. Zero gets the positive letter.
    auto edge = [](double v, char pos, char neg) {
      const double a = std::abs(v);
      return areaexport::TEdge{static_cast<int>(a), (a - static_cast<int>(a)) * 60.0, v >= 0 ? pos : neg};
    };
    double xW, yS, xE, yN;
    // Converting the corners back to metres gives the bare read the same limits that the exporters
    // receive as degrees and minutes.
    Mercator::LatLongToEqualArea(lon0, lat0, xW, yS);
    Mercator::LatLongToEqualArea(lon1, lat1, xE, yN);

    double bare = 1e30, fleet = 1e30, xyz = 1e30;
    long bareRows = 0, fleetRows = 0, xyzRows = 0;
    // The three kinds take turns within a round, so a slow spell of the machine does not fall on
    // just one of them.
    for (int round = 0; round < 3; ++round) {
      {
        TB3DDataModule b;
        b.SetDatabaseName(path);
        // The bare read connects before its clock starts; the exporters get an unconnected module
        // and the path in the request.
        b.Connect();
        TPeanoDataBase c(15);
        const auto t = std::chrono::steady_clock::now();
        bareRows = BareSelect(b, c, xW, yS, xE, yN);
        bare = std::min(bare, Seconds(t));
      }
      {
        TB3DDataModule e;
        TPeanoDataBase c(15);
        areaexport::TAreaExporter ex(e, c, {});
        areaexport::TAreaFileRequest r;
        r.allowAll = true;
        r.west = edge(lon0, 'E', 'W');
        r.east = edge(lon1, 'E', 'W');
        r.south = edge(lat0, 'N', 'S');
        r.north = edge(lat1, 'N', 'S');
        r.target = folder + "/area-" + std::to_string(getpid()) + ".qm";
        r.database = path;
        r.companyCode = kCompany;
        const auto t = std::chrono::steady_clock::now();
        const auto res = ex.WriteExportFile(r);
        fleet = std::min(fleet, Seconds(t));
        fleetRows = res.depthCount;
        // A refusal arrives in the result, not as an exception, so the reason is printed and the
        // rounds go on.
        if (res.refused) std::fprintf(stderr, "%s\n", res.message.c_str());
        std::filesystem::remove(r.target);
      }
      {
        TB3DDataModule e;
        TPeanoDataBase c(15);
        areaexport::TAreaExporter ex(e, c, {});
        areaexport::TXyzRequest r;
        r.west = edge(lon0, 'E', 'W');
        r.east = edge(lon1, 'E', 'W');
        r.south = edge(lat0, 'N', 'S');
        r.north = edge(lat1, 'N', 'S');
        r.target = folder + "/area-" + std::to_string(getpid()) + ".txt";
        r.database = path;
        r.companyCode = kCompany;
        const auto t = std::chrono::steady_clock::now();
        const auto res = ex.ExportXYZ(r);
        xyz = std::min(xyz, Seconds(t));
        xyzRows = res.xyzCount;
        std::filesystem::remove(r.target);
      }
    }
    std::printf("bare SELECT : %ld rows, best %.2f s\n", bareRows, bare);
    std::printf("fleet file  : %ld cells, best %.2f s, %.2fx the SELECT (goal 2x)\n", fleetRows, fleet, fleet / bare);
    std::printf("XYZ text    : %ld cells, best %.2f s, %.2fx the SELECT (goal 3x)\n", xyzRows, xyz, xyz / bare);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    // The data modules were destroyed when the exception left the try block, so the database is no
    // longer held open by them here.
    std::filesystem::remove(path);
    return 1;
  }
  std::filesystem::remove(path);
  return 0;
}
