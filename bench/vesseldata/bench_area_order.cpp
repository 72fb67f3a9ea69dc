// An office-made fleet file imported by Gridwright with its cells in cell order (as an export
// writes them) and the same cells in random order, each into a fresh database, best of `rounds`
// each, taken in turns. Prints both times and the ratio random / sorted, and checks that the two
// databases hold the same cells. Two paths, both in one run unless one is named:
//   core    Gridwright's import run (RunImport) with a host that shows nothing;
//   window  Gridwright's main window (shown, offscreen unless QT_QPA_PLATFORM says otherwise):
//           the fleet-file type and the file, then Import clicked, as a user does it.
// The turns go sorted, random (core), sorted, random (window), round after round. The load
// average is printed before and after, as the times scatter with the machine's load.
//
//   bench_area_order [--core | --window] [cells (500000)] [rounds (2)] [grid step in degrees (0.01)] [folder]
//
// The cells lie on a grid of 1000 columns; the default step spreads them over some 5 x 10 degrees
// (deep-sea cells of one block, so one depth table: random order costs by hopping along its
// index); a step of 0.05 spreads them over 10 depth tables, as a fleet file of a wider area. The
// number of depth tables is printed. The goal: random order within 1.2 times cell order on both
// paths for a file over 10 depth tables. Runs in a few minutes:
//
//   bench/vesseldata/bench_area_order
//   bench/vesseldata/bench_area_order 500000 2 0.05
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "Common/exchange/AreaFile.h"
#include "Common/settings/uORV_Functions.h"
#include "bench/vesseldata/VesselBench.h"
#include "platform/firebird/Firebird.h"
#include "vesseldata/core/VesselDbFiles.h"
#include "vesseldata/forms/MainGW.h"

namespace fs = std::filesystem;
namespace fb = benthora::fb;

namespace {

using namespace vesselbench;

// Deep-sea cells (level 9, about 110 m) on a grid of `step` degrees, 1000 to a row.
std::uint64_t GridCode(int i, double step) {
  return CodeOf(-40.0 - (i / 1000) * step, 170.0 + (i % 1000) * step);
}

void WriteFleetFile(const std::string& path, const std::vector<std::uint64_t>& codes) {
  areafile::Header h;
  h.vesselCode = kVessel;
  h.companyCode = areafile::CompanyCodeText(kCompany);
  h.mode = areafile::kModeDeepSea;
  areafile::Writer w(path, h);
  w.BeginDepthSection();
  for (std::size_t i = 0; i < codes.size(); ++i)  // a cell's depth goes with it, whatever the order
    w.Add({static_cast<std::int64_t>(codes[i]), 20.0f + static_cast<float>(codes[i] % 50), 3});
  w.Commit();
}

// Every depth table's cells and values, in table and cell order.
std::vector<std::string> Contents(const std::string& db) {
  fb::Attachment att;
  att.Open(db);
  std::vector<std::string> out;
  for (const std::string& table : att.UserTables()) {
    if (table.rfind("BATH", 0) != 0) continue;
    fb::Transaction tr(att);
    fb::Query q(tr);
    q.SetSQL("SELECT PCODE, DEPTH, ICOUNT FROM " + table + " ORDER BY PCODE");
    tr.Start();
    for (q.Execute(); !q.Eof(); q.Next())
      out.push_back(table + " " + q.AsString(0) + " " + q.AsString(1) + " " + q.AsString(2));
    tr.Commit();
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// A deep-sea vessel installation in `folder` (registry, configuration, all-users profile) whose
// vessel and company are the benches' own.
gridwright::TSettings Installation(const std::string& folder) {
  const std::string data = folder + "/data";
  fs::create_directories(data + "/profiles");
  std::ofstream(folder + "/registry.ini") << "[SOFTWARE\\Benthora3D]\nDataPath=" << data << "\nInstallPath=" << folder
                                          << "\nConfigFile=" << folder << "/config\n";
  std::ofstream(folder + "/config") << "[ALLUSERS]\nDataPath=" << data << "\nDefaultDB=" << data << "/bathymetry.fdb\n";
  std::ofstream(data + "/AllUsers.profile") << "[ALLUSERS]\nCompanyCode=" << kCompany << "\nDualMode=0\nVesselCode="
                                            << kVessel << "\n";
  ::setenv("BENTHORA3D_REGISTRY", (folder + "/registry.ini").c_str(), 1);
  uORV_Functions::InitPaths(folder);
  return gridwright::ReadSettings();
}

// Seconds one import of the fleet file `file` into `db` takes through Gridwright's main window:
// the fleet-file type and the file chosen, Import clicked; no backup first, every other question
// answered yes. `written` is the depth cells the database holds afterwards.
double WindowImport(gridwright::TSettings s, const std::string& db, const std::string& file, std::int32_t& written) {
  s.databasePath = db;
  s.prefix.clear();
  gridwright::TGWDialogs d;
  std::string summary;
  d.Message = [&summary](gridwright::TGWDialogs::Icon, const QString& text, const QString&) {
    summary = text.toStdString();
  };
  d.Question = [](const QString& text, const QString&) { return text != gridwright::kBackupQuestion; };
  TB3DDataModule dm;
  gridwright::TfrmMainGW window(dm, s, d);
  window.FileWork = [](const std::string&, const std::function<void()>& work, std::string&) {
    work();
    return true;
  };
  window.show();
  QApplication::processEvents();
  window.rbnQMImport->click();
  window.edtImportFile->setText(QString::fromStdString(file));
  QApplication::processEvents();
  const auto t0 = std::chrono::steady_clock::now();
  window.btnImport->click();
  const double seconds = Seconds(t0);
  written = 0;
  for (const auto& row : Contents(db)) (void)row, ++written;
  if (written == 0) std::fprintf(stderr, "window import: %s\n", summary.c_str());
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  bool core = true, window = true;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--core") window = false;
    else if (a == "--window") core = false;
    else args.push_back(a);
  }
  const int cells = args.size() > 0 ? std::atoi(args[0].c_str()) : 500000;
  const int rounds = std::max(1, args.size() > 1 ? std::atoi(args[1].c_str()) : 2);
  const double step = args.size() > 2 ? std::atof(args[2].c_str()) : 0.01;
  const std::string folder = args.size() > 3 ? args[3] : (fs::temp_directory_path() / "benthora-bench-area-order").string();
  fs::create_directories(folder);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qargc = 1;
  QApplication app(qargc, argv);
  std::printf("load average at start: %s\n", LoadAverage().c_str());
  try {
    std::vector<std::uint64_t> codes;
    for (int i = 0; i < cells; ++i) codes.push_back(GridCode(i, step));
    std::sort(codes.begin(), codes.end());
    WriteFleetFile(folder + "/sorted.qm", codes);
    std::shuffle(codes.begin(), codes.end(), std::mt19937(7));
    WriteFleetFile(folder + "/random.qm", codes);

    const gridwright::TSettings settings = Installation(folder);
    struct Path {
      const char* name;
      bool on;
      double sorted = 1e30, random = 1e30;
      std::int32_t sortedCells = 0, randomCells = 0;
    } paths[] = {{"core", core}, {"window", window}};
    auto run = [&](const Path& p, const std::string& db, const std::string& file, std::int32_t& written) {
      if (p.name == std::string("core"))
        return Import(FreshDatabase(db), gridwright::ImportType::QMImport, file, written);
      return WindowImport(settings, FreshDatabase(db), file, written);
    };
    bool same = true;
    std::set<std::string> tables;
    for (int r = 0; r < rounds; ++r) {
      for (Path& p : paths) {
        if (!p.on) continue;
        p.sorted = std::min(p.sorted, run(p, folder + "/sorted.fdb", folder + "/sorted.qm", p.sortedCells));
        p.random = std::min(p.random, run(p, folder + "/random.fdb", folder + "/random.qm", p.randomCells));
        const auto contents = Contents(folder + "/sorted.fdb");
        same = same && contents == Contents(folder + "/random.fdb");
        for (const auto& row : contents) tables.insert(row.substr(0, row.find(' ')));
      }
      std::printf("round %d done (load average %s)\n", r + 1, LoadAverage().c_str());
      std::fflush(stdout);
    }
    for (const Path& p : paths)
      if (p.on)
        std::printf("%-6s fleet file of %d cells: cell order %.2f s (%d cells), random order %.2f s (%d cells), ratio %.2f\n",
                    p.name, cells, p.sorted, p.sortedCells, p.random, p.randomCells, p.random / p.sorted);
    std::printf("%zu depth tables; databases %s; load average at end: %s\n", tables.size(), same ? "equal" : "DIFFER",
                LoadAverage().c_str());
    if (!same) return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_area_order: %s\n", e.what());
    return 1;
  }
  fs::remove_all(folder);
  fb::Shutdown();
  return 0;
}
