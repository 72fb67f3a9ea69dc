// A full track (2,001 points) saved the way the track thread saves it, against a bare insert of
// the same rows (its header and 2,000 points) in one transaction with prepared statements; both
// with forced writes on, best of R rounds each.
//
//   bench_track_save [rounds] [folder]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/uLLFunctions.h"
#include "platform/firebird/FirebirdServices.h"
#include "plotter/vessel/TrackCore.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  // At least one round must run, or the best times would keep their starting value of 1e9; text
  // that is not a number also ends up as 1.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
  // The process id keeps runs that share a folder from using the same database file.
  const std::string db = folder + "/bench_tracks_" + std::to_string(::getpid()) + ".fdb";
  TB3DDataModule::CreateDatabase(db);
  benthora::fb::Services(db).SetForcedWrites(true);

  // The track: 2,001 points 60 m apart.
  TMarkRecord header;
  header.MLType = tracks::kBoatType;
  header.Date = 45678.25;
  header.GroupKey = 1;
  header.Lat = 55, header.Lon = 5;
  header.Colour = 255;
  header.Locked = 1;
  header.Desc = "Boat track 21-Jan-25 06:00:00 - 21-Jan-25 12:00:00";
  std::vector<TLineNodeRecord> nodes;
  // Starts at 1 because the header itself is the first point, which leaves 2,000 nodes.
  for (int i = 1; i < tracks::kMaxPoints; ++i) {
    TLineNodeRecord n;
    n.LNType = tracks::kBoatType;
    n.Lat = 55000000;
    // Node positions are in millionths of a degree. At latitude 55 a step of 940 in longitude is
    // about 0.00094 x 111,320 m x 0.574, or 60 m.
    n.Lon = 5000000 + i * 940;
    n.Depth = 40 + i % 30;
    n.Tmp = 100;
    nodes.push_back(n);
  }

  TB3DDataModule dm;
  dm.SetDatabaseName(db);
  dm.Connect();
  double bestSave = 1e9, bestBare = 1e9;
  for (int r = 0; r < rounds; ++r) {
    int failed = 0;
    auto t0 = std::chrono::steady_clock::now();
    const int key = dm.InsertTrack(header, nodes, failed);
    bestSave = std::min(bestSave, Seconds(t0));
    if (key < 0 || failed) {
      std::fprintf(stderr, "save failed: %s\n", dm.LastError().c_str());
      return 1;
    }
    // The same rows, bare: one transaction, two prepared statements.
    t0 = std::chrono::steady_clock::now();
    // The clock already runs here, so starting the transaction and preparing both statements count
    // towards the bare time; connecting does not.
    benthora::fb::Transaction tr(dm.Bathydatabase);
    tr.Start();
    benthora::fb::Query head(tr), point(tr);
    head.SetSQL("insert into markline (MLType,MLDate,GRPID,LAT,LNG,HEIGHT,COLOUR,LOCKED,MLDESC) "
                "values(?,?,?,?,?,?,?,?,?) returning MLKEY");
    // The values follow the column list in order, with the header's 55 and 5 degrees already
    // scaled to millionths.
    head.SetParams({int64_t{header.MLType}, dbdate::FromDateTime(header.Date), int64_t{1}, int64_t{55000000},
                    int64_t{5000000}, int64_t{0}, int64_t{255}, int64_t{1}, header.Desc});
    head.Execute();
    // The key the database gave the header links the nodes to it, so it is read before the cursor
    // is closed.
    const int64_t k = head.AsInteger(0);
    head.Close();
    point.SetSQL("insert into linenodes (LNFKEY,LNTYPE,LNLAT,LNLNG,DEPTH,TMP) values(?,?,?,?,?,?)");
    for (const auto& n : nodes) {
      point.SetParams({k, int64_t{n.LNType}, int64_t{n.Lat}, int64_t{n.Lon}, int64_t{n.Depth}, int64_t{n.Tmp}});
      point.Execute();
    }
    // The commit belongs inside the timing, since with forced writes it has to wait for the disk.
    tr.Commit();
    bestBare = std::min(bestBare, Seconds(t0));
  }
  dm.Disconnect();
  std::filesystem::remove(db);
  std::printf("track of %d points, forced writes on, best of %d\n", tracks::kMaxPoints, rounds);
  std::printf("track save: %.1f ms   bare insert: %.1f ms   ratio %.2f\n", bestSave * 1000, bestBare * 1000,
              bestSave / bestBare);
  // Exit code 0 means the save took at most twice the bare insert, 2 that it was slower; 1 is kept
  // for a failed save.
  return bestSave <= 2 * bestBare ? 0 : 2;
}
