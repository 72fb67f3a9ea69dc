#pragma once
// What Gridwright's benches share: the vessel they import as, a fresh database, cell codes of a
// deep-sea grid, and one timed import through Gridwright's own import.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/peano/PeanoCurve.h"
#include "vesseldata/core/VesselImport.h"

namespace vesselbench {

constexpr int kCompany = 1234;
inline const std::string kVessel(32, 'V');

struct QuietHost : exchange::IImportHost {
  void Show(Kind, const std::string& text) override { std::fprintf(stderr, "message: %s\n", text.c_str()); }
  bool Ask(const std::string&) override { return true; }
};

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A new database at `path`, without waiting for the disk (forced writes off).
inline std::string FreshDatabase(const std::string& path) {
  std::filesystem::remove(path);
  TB3DDataModule::CreateDatabase(path);
  benthora::fb::Services(path).SetForcedWrites(false);
  return path;
}

// The deep-sea (level 9) cell code of a place.
inline std::uint64_t CodeOf(double lat, double lon) {
  double x = 0, y = 0;
  Mercator::LatLongToEqualArea(lon, lat, x, y);
  std::uint64_t code = 0;
  if (!peano::polar2pn(x, y, 9 + 32, code)) std::abort();
  return code;
}

// Seconds one import of `file` into `db` takes; `written` is the depth cells it wrote.
inline double Import(const std::string& db, gridwright::ImportType type, const std::string& file,
                     std::int32_t& written) {
  TB3DDataModule dm;
  dm.SetDatabaseName(db);
  dm.Connect();
  gridwright::TSettings s;
  s.level = 9;
  s.company = kCompany;
  s.vesselCode = kVessel;
  gridwright::ImportOptions o;
  o.type = type;
  o.file = file;
  QuietHost host;
  const auto t0 = std::chrono::steady_clock::now();
  const auto out = gridwright::RunImport(o, s, dm, host);
  const double seconds = Seconds(t0);
  written = out.totals.depthPoints;
  dm.Disconnect();
  return seconds;
}

}  // namespace vesselbench
