#pragma once
// An inshore plotter installation in a scratch folder for the main-window benchmarks: registry,
// configuration, all-users profile and inshore profile at 55 N 5 E, and the program-wide records
// as the program body leaves them. The sounding database is the benchmark's own.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"

struct TPlotterInstallation {
  std::string root, data, db;
  bool kept = false;   // the folder stays for the next run
  bool reuse = false;  // a kept folder whose database is filled already
};

// `name` names the scratch folder and the shared-memory namespace. With `keepable`, the folder
// BENTHORA_BENCH_FOLDER names (when set) is used and kept for the next run. `allUsers` adds lines
// to the all-users profile.
inline TPlotterInstallation SetUpPlotterInstallation(const std::string& name, int gridSize, bool keepable,
                                                     const std::string& allUsers = "") {
  TPlotterInstallation in;
  std::string tmpl = "/tmp/benthora-" + name + "-XXXXXX";
  const char* keep = keepable ? std::getenv("BENTHORA_BENCH_FOLDER") : nullptr;
  in.root = keep && *keep ? std::string(keep) : std::string(::mkdtemp(tmpl.data()));
  in.data = in.root + "/data";
  in.db = in.data + "/bathymetry.fdb";
  in.kept = keep && *keep;
  in.reuse = in.kept && std::filesystem::exists(in.db);
  std::filesystem::create_directories(in.data + "/profiles");
  std::filesystem::create_directories(in.root + "/prog");
  ::setenv("BENTHORA3D_REGISTRY", (in.root + "/registry.ini").c_str(), 1);
  ::setenv("BENTHORA3D_RUNTIME_DIR", (in.root + "/win").c_str(), 1);
  ::setenv("BENTHORA3D_SHM_NAMESPACE", (name + std::to_string(::getpid())).c_str(), 1);
  std::ofstream(in.root + "/registry.ini") << "[SOFTWARE\\Benthora3D]\nDataPath=" << in.data
                                           << "\nInstallPath=" << in.root << "\nConfigFile=" << in.root
                                           << "/.Benthora3d.config\n";
  std::ofstream(in.root + "/.Benthora3d.config") << "[ALLUSERS]\nDefaultDB=" << in.db << "\n";
  std::ofstream(in.data + "/AllUsers.profile") << "[ALLUSERS]\nDualMode=1\nCompanyCode=0\nLicenceRead=1\n" << allUsers;
  std::ofstream(in.data + "/profiles/Inshore.profile") << "[DATA]\nLatitude=55\nLongitude=5\nUseEtopoData=0\n";
  using namespace uORV_Classes;
  uORV_Functions::InitPaths(in.root + "/prog");
  BootLogPath = in.data + "/bootlog.txt";
  ConfigRecord.SetGridSize(gridSize);
  BenthoraRecord.DualMode = 1;
  BenthoraRecord.Inshore = true;
  BenthoraRecord.CurrentProfile = "Inshore";
  BenthoraRecord.TextureUnits = 4;
  BenthoraRecord.DepthScale = 10;
  return in;
}
