// One crew member's day on an installation, through the programs' own cores: Vault Keeper backs
// up and restores the vessel database, the plotter saves the Inshore profile and a depth palette,
// Quaymaster exports the marks and lines (the first program to reach the export folder), Gridwright
// imports a survey and exports an area over the last export, Quaymaster exports that area as XYZ
// text, the hub appends to its raw NMEA log. Run by the shared-data test under the crew member's
// own user.
//
//   crew_jobs <install prefix> <survey.xyz> <tag>
// Prints "done" and ends 0 when every job did its work; else names each job that failed and why.
//
//   crew_jobs <install prefix> --starts
// Starts Vault Keeper's and the plotter's checks of the programs they must not run beside, and
// prints what each said ("vault keeper: <refusal>", "plotter: <message>", or "plotter ran").
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/AreaExport.h"
#include "Common/exchange/ImportSink.h"
#include "Common/peano/Peano.h"
#include "Common/programs/SuiteProgram.h"
#include "Common/service/DatabaseServerService.h"
#include "Common/settings/uORV_Classes.h"
#include "instrumenthub/forward/RawLog.h"
#include "logger/vaultkeeper/core/VaultWork.h"
#include "platform/ini/IniFile.h"
#include "plotter/dialogs/PaletteCreatorModel.h"
#include "plotter/startup/ProgramStart.h"
#include "plotter/viewsettings/ViewSettings.h"
#include "vesseldata/core/GridwrightCore.h"
#include "vesseldata/core/VesselExport.h"
#include "vesseldata/core/VesselImport.h"

namespace {

std::vector<std::string> g_failures;

void Fail(const std::string& job, const std::string& why) { g_failures.push_back(job + ": " + why); }

struct Messages {
  std::vector<std::string> shown;
  std::string First() const { return shown.empty() ? std::string("(no message)") : shown.front(); }
};

struct ImportHost : exchange::IImportHost, Messages {
  void Show(Kind, const std::string& text) override { shown.push_back(text); }
  bool Ask(const std::string&) override { return true; }
};

struct ExportHost : gridwright::IExportHost, Messages {
  void Show(const std::string& text, const std::string&) override { shown.push_back(text); }
};

void VaultKeeper(const std::string& data, const std::string& db) {
  vaultkeeper::TVaultWork work(db, data + "/" + vaultkeeper::kBackupFolderName, false);
  const vaultkeeper::TResult backup = work.Backup();
  if (!backup.ok()) return Fail("Vault Keeper backup", backup.text);
  const vaultkeeper::TResult restore =
      work.Restore(work.BackupFolder() + "/" + vaultkeeper::kBackupNames[2], vaultkeeper::TSourceKind::Backup, db);
  if (!restore.ok()) Fail("Vault Keeper restore", restore.text);
}

void Plotter(const std::string& data, const std::string& tag) {
  uORV_Classes::BenthoraRecord.Inshore = true;
  uORV_Classes::BenthoraRecord.CurrentProfile = "Inshore";
  viewsettings::EnsureSystemProfiles();
  viewsettings::TViewSettings v;
  v.NetLength = 40 + static_cast<int>(tag.size());
  viewsettings::SaveSettings(v, true);
  const std::string file = viewsettings::ProfileFile("Inshore");
  if (platform::IniFile(file).readString("DATA", "NetLength", "") != std::to_string(v.NetLength))
    Fail("plotter profile", file + " does not hold what was saved");

  palettecreator::TPaletteCreatorModel palette;
  palette.AddColour({0, 0, 255});
  palette.AddColour({static_cast<int>(tag.size()) * 10, 128, 0});
  if (const std::string error = palette.Save(data, "Crew"); !error.empty()) Fail("plotter depth palette", error);
}

// Quaymaster's marks page: every mark and line into the suite's export folder.
void QuaymasterMarks(const std::string& data, const std::string& db) {
  TB3DDataModule dm;
  dm.SetDatabaseName(db);
  if (!dm.ExportMarksLines(data + "/export/markslines.ml", 0, ""))
    Fail("Quaymaster marks export", dm.LastError());
  dm.Disconnect();
}

// Quaymaster's XYZ export of the surveyed area.
void QuaymasterXyz(const std::string& data) {
  const gridwright::TSettings s = gridwright::ReadSettings();
  TB3DDataModule dm;
  TPeanoDataBase coder(s.level);
  areaexport::TAreaExporter exporter(dm, coder);
  areaexport::TXyzRequest r;
  r.west = {174, 0, 'E'};
  r.east = {175, 0, 'E'};
  r.north = {41, 0, 'S'};
  r.south = {42, 0, 'S'};
  r.target = data + "/export/Export.txt";
  r.database = s.prefix + s.databasePath;
  r.level = s.level;
  r.companyCode = s.company;
  const areaexport::TResult result = exporter.ExportXYZ(r);
  if (result.refused) Fail("Quaymaster XYZ export", result.message);
  else if (result.xyzCount == 0) Fail("Quaymaster XYZ export", "no cell of the area was exported");
}

void Gridwright(const std::string& survey) {
  const gridwright::TSettings s = gridwright::ReadSettings();
  gridwright::PrepareFolders(s);
  TB3DDataModule dm;
  dm.SetDatabaseName(s.prefix + s.databasePath);
  try {
    dm.Connect();
  } catch (const std::exception& e) {
    return Fail("Gridwright", e.what());
  }
  ImportHost in;
  gridwright::ImportOptions o;
  o.type = gridwright::ImportType::XYZ;
  o.file = survey;
  const gridwright::ImportOutcome read = gridwright::RunImport(o, s, dm, in);
  if (read.totals.depthPoints == 0) return Fail("Gridwright import", in.First());

  ExportHost out;
  gridwright::VesselExportRequest r;
  r.fleetFile = true;
  r.target = gridwright::TabFileName(gridwright::Tab::AreaExport, s.ExportFolder());
  r.level = s.level;
  r.company = s.company;
  r.area = {174.0, 174.5, -41.55, -41.0};  // west, east, south, north
  gridwright::TVesselExporter exporter(dm, out);
  const gridwright::VesselExportResult result = exporter.ExportArea(r);
  if (!result.written) Fail("Gridwright export", out.First());
  else if (result.totals.depthPoints == 0) Fail("Gridwright export", "no cell of the area was exported");
  dm.Disconnect();
}

void Hub(const std::string& data, const std::string& tag) {
  hubforward::TRawLog log(data);
  hubforward::TRawLogSettings settings;
  settings.enabled = true;
  log.SetSettings(settings);
  log.SetClock([] { return 1.7e9; });  // one day: one file for every crew member
  try {
    for (int i = 0; i <= static_cast<int>(hubforward::TRawLog::kFlushAbove); ++i)
      log.WriteRawLog("$GPGLL,4130.000,S,17415.000,E,120000,A*" + tag);
    log.Close();
  } catch (const std::exception& e) {
    Fail("hub raw log", e.what());
  }
}

// The plotter's start with its windows answered: the disclaimer agreed, no question taken up.
struct PlotterStart : startup::IStartUi {
  std::vector<std::string> said;
  bool ran = false;
  startup::THeldKeys HeldKeys() override { return {}; }
  startup::TConfigChoices RunConfigDialog(int, const std::string&, const std::string&) override { return {}; }
  void Information(const std::string& text) override { said.push_back(text); }
  void Warning(const std::string& text) override { said.push_back(text); }
  bool AskWarningYesNo(const std::string& text) override { return said.push_back(text), false; }
  bool RunDisclaimer() override { return true; }
  void Sleep(int) override {}
  int RunPlotter() override { return ran = true, 0; }
};

int Starts(const std::string& prefix) {
  uService::RegisterDatabaseServerService();
  programs::SetUpSuiteProgram(prefix + "/bin", [](const std::string& m) { std::printf("message: %s\n", m.c_str()); });
  std::printf("vault keeper: %s\n", vaultkeeper::OtherProgramRefusal().c_str());
  PlotterStart plotter;
  startup::RunProgramMain(plotter, prefix + "/bin");
  for (const std::string& s : plotter.said) std::printf("plotter: %s\n", s.c_str());
  if (plotter.ran) std::printf("plotter ran\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[2]) == "--starts") return Starts(argv[1]);
  if (argc != 4) {
    std::fprintf(stderr, "usage: crew_jobs <install prefix> <survey.xyz> <tag>\n");
    return 2;
  }
  const std::string prefix = argv[1], survey = argv[2], tag = argv[3];
  programs::SetUpSuiteProgram(prefix + "/bin", [](const std::string& m) { Fail("message", m); });
  const std::string data = uORV_Classes::ConfigRecord.DataPath;
  const std::string db = uORV_Classes::ConfigRecord.DefaultDB;

  VaultKeeper(data, db);
  Plotter(data, tag);
  QuaymasterMarks(data, db);
  Gridwright(survey);
  QuaymasterXyz(data);
  Hub(data, tag);

  for (const std::string& f : g_failures) std::printf("%s\n", f.c_str());
  if (!g_failures.empty()) return 1;
  std::printf("done\n");
  return 0;
}
