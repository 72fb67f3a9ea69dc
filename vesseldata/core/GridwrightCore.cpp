/*
 * Turns the state of Gridwright's main window into answers: paths, default file names, refusals
 * and report texts. ReadSettings fills a TSettings, whose folder getters feed PrepareFolders and
 * the file-name functions. Fixed tables describe the tabs and import types, and the lookups read
 * their rows. For a run, CheckBeforeConnect and then CheckAfterConnect judge the same RunState,
 * and the first rule that fails supplies the Refusal. Summary and EndMessage word the outcome.
 * Apart from the profile and the folders nothing is stored here, so the checks and texts depend on
 * their arguments alone.
 */
#include "vesseldata/core/GridwrightCore.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <strings.h>

#include "Common/exchange/TextLines.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/system/Files.h"

namespace gridwright {

namespace fs = std::filesystem;
using namespace uORV_Functions;

TSettings ReadSettings() {
  TSettings s;
  s.inshore = VarToInt(ReadAllUsersValue("DualMode", "i", 0), 0) != 0;
  // Level and depth factor belong together: CheckTripRecord works back from a depth scale of 10 to
  // level 15, and from another scale to level 9. Changing one value here without the other would
  // split trip codes at the wrong bit.
  s.level = s.inshore ? 15 : 9;
  s.depthFactor = s.inshore ? 10.0 : 1.0;
  // Held as a plain int until the range is checked, so a value such as 40000 is reported as it was
  // entered instead of being narrowed first.
  const int company = VarToInt(ReadAllUsersValue("CompanyCode", "i", 0, false), 0);
  if (company < 0 || company > 32767)
    throw std::runtime_error("The company code " + std::to_string(company) +
                             " of this installation is outside 0..32767; please correct CompanyCode");
  s.company = company;
  s.vesselCode = VarToStr(ReadAllUsersValue("VesselCode", "s", std::string(), false));
  s.useTcp = VarToBool(ReadAllUsersValue("UseTCP", "b", false), false);
  s.prefix = s.useTcp ? "127.0.0.1:" : "";
  s.databasePath = ConfigDefaultDB();
  // The folder getters append "/export" and the like, so trailing slashes are cut: "/data//"
  // becomes "/data". A lone "/" is kept, as the loop stops at one character.
  s.dataFolder = ConfigDataPath();
  while (s.dataFolder.size() > 1 && s.dataFolder.back() == '/') s.dataFolder.pop_back();
  return s;
}

void PrepareFolders(const TSettings& s) {
  std::error_code ec;
  for (const std::string& f : {s.ExportFolder(), s.ImportFolder(), s.LogFolder(), s.BackupLogFolder()})
    platform::makeFolders(f);
  // symlink_status does not follow links, so a link of this name is left alone and just a real
  // folder is deleted with its content. A plain file of the name stays too. Errors land in `ec`
  // and do not stop the start.
  const fs::path old = fs::path(s.BackupLogFolder()) / "bathymetry.fb";
  if (fs::is_directory(fs::symlink_status(old, ec))) fs::remove_all(old, ec);
}

bool ReadExportBox(const std::string& key) { return VarToBool(ReadProfileValue(key, "b", true), true); }

void WriteBox(const std::string& key, bool ticked) { WriteProfileValue(key, "b", ticked); }

// ---- tables

const TabRow& TabInfo(Tab tab) {
  // Indexed by the numeric value of Tab, so the rows must stay in the order of the enum:
  // Tab::AreaExport is 2 and picks the third row, "Export.qm". A new tab needs its row at the
  // matching place.
  static const TabRow rows[] = {
      {Tab::Import, "4. Select import file", "Import", false, ""},
      {Tab::TripLogExport, "Export file name for QuayMaster", "Export", true, "GWExport.gw"},
      {Tab::AreaExport, "4. Export file name", "Export", true, "Export.qm"},
      {Tab::MarksExport, "2. Marks export file name", "Export", true, "MarksLines.ml"},
  };
  return rows[static_cast<int>(tab)];
}

// The first character of the row's file tells whether there is a default name: AreaExport with
// "/data/export" gives "/data/export/Export.qm", while Import gives an empty string.
std::string TabFileName(Tab tab, const std::string& exportFolder) {
  const TabRow& r = TabInfo(tab);
  return *r.file ? exportFolder + "/" + r.file : std::string();
}

const std::vector<ImportTypeRow>& ImportTypes() {
  // The three flags after the caption are rhEnabled, depthEnabled and updateEnabled. The number
  // after them counts the description and pattern pairs of kImportFilter from 1, so 2 is the text
  // files and 6 the "*.bd" files; reordering that filter means renumbering here.
  static const std::vector<ImportTypeRow> rows = {
      {ImportType::QMImport, "rbnQMImport", "Quay Master file (.qm file)", true, true, true, 3, "qmexport.qm", true},
      {ImportType::QMFdb, "rbnQM_fdb", "Quay Master replacement database (.fdb file)", false, false, false, 4, "", false},
      {ImportType::Marks, "rbnMarks", "Benthora marks and lines (.ml)", false, false, false, 5, "markslines.ml", false},
      {ImportType::BDImport, "rbnBDImport", "Benthora data file (.bd)", true, true, true, 6, "export.bd", false},
      {ImportType::CPlot, "radCPlot", "C-Plot", false, true, true, 1, "", false},
      {ImportType::Instar, "rbnInstar", "SeaplotPro and Instar", false, true, true, 1, "", false},
      {ImportType::SPDepth, "rbnSPDepth", "Seaplot", false, true, true, 1, "", false},
      {ImportType::XYZ, "rbnXYZ", "ASCII Long Lat Depth (default)", false, true, true, 2, "", false},
      {ImportType::Rough, "rbnRough", "Roxmap Rough/Hard/Depth Data", true, true, true, 1, "database.txt", false},
      {ImportType::XYZ2, "rbnXYZ2", "ASCII Lat Long Depth", false, true, true, 2, "", false},
  };
  return rows;
}

// Searches by type, not by position, so the rows can follow the radio group while the enum has its
// own order. ImportType::None has no row and ends in the exception, which also reaches callers of
// ImportFileName.
const ImportTypeRow& ImportTypeInfo(ImportType type) {
  for (const auto& r : ImportTypes())
    if (r.type == type) return r;
  throw std::out_of_range("no import type selected");
}

std::string ImportFileName(ImportType type, const std::string& importFolder) {
  const ImportTypeRow& r = ImportTypeInfo(type);
  return *r.file ? importFolder + "/" + r.file : std::string();
}

// ---- Run

namespace {

bool IsImportTab(const RunState& s) { return s.tab == Tab::Import; }

// Looks at the last extension without regard to case: "a.ZIP" matches, "a.zip.txt" does not.
bool HasZipExtension(const std::string& file) {
  const std::string ext = fs::path(file).extension().string();
  return ::strcasecmp(ext.c_str(), ".zip") == 0;
}

}  // namespace

// With no import type chosen the missing file is passed over here, so that CheckAfterConnect can
// ask for the format first.
std::optional<Refusal> CheckBeforeConnect(const RunState& s, const std::string& databasePath) {
  if (IsImportTab(s) && s.type != ImportType::None && !s.fileExists)
    return Refusal{kMissingImportFile, "", true, false};
  // ReplaceDatabase can work without an existing database, so this one import type must get past
  // the check; otherwise a lost database could not be replaced from here.
  const bool replacement = IsImportTab(s) && s.type == ImportType::QMFdb;
  if (!s.databaseExists && !replacement) return Refusal{kNoDatabase + databasePath, "", true, false};
  return std::nullopt;
}

std::optional<Refusal> CheckAfterConnect(const RunState& s) {
  if (IsImportTab(s) && s.type == ImportType::None) return Refusal{kSelectFormat, kBoxCaption};
  // A ".zip" is refused for the types that cannot read one (on the Import tab only: the radio
  // buttons keep their state behind the export tabs).
  static const ImportType plainOnly[] = {ImportType::QMFdb, ImportType::Instar, ImportType::SPDepth,
                                         ImportType::XYZ,   ImportType::XYZ2,   ImportType::Marks,
                                         ImportType::CPlot};
  if (IsImportTab(s) && std::find(std::begin(plainOnly), std::end(plainOnly), s.type) != std::end(plainOnly) &&
      HasZipExtension(s.file))
    return Refusal{kSelectFormat, kBoxCaption};
  // The kinds are checked on the area export and, below, for the two import types that carry
  // depth, hardness and roughness boxes of their own file format. One ticked box is enough to
  // pass.
  if (s.tab == Tab::AreaExport && !s.exportDepth && !s.exportHardness && !s.exportRoughness)
    return Refusal{kSelectExportKind, ""};
  if (IsImportTab(s) && (s.type == ImportType::QMImport || s.type == ImportType::BDImport) && !s.importDepth &&
      !s.importHardness && !s.importRoughness)
    return Refusal{kSelectImportKind, ""};
  // Comes last, so a missing format or kind is reported before an empty name. The two flags ask
  // for a beep and for the focus to go to the file edit.
  if (s.file.empty())
    return Refusal{IsImportTab(s) ? "Please select file to import" : "Enter file name to export to", "", true, true};
  return std::nullopt;
}

bool AsksLongWork(const RunState& s) {
  return s.tab != Tab::MarksExport && !(IsImportTab(s) && s.type == ImportType::Marks);
}

float ParseOffset(const std::string& text, bool& wasNumber) {
  std::string_view v = text;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  const auto n = exchange::ParseNumber(v);
  // The bound lies just under the largest float, so the cast below cannot overflow. A NaN fails
  // the comparison and counts as no number.
  wasNumber = n && std::fabs(*n) <= 3.4e38;
  return wasNumber ? static_cast<float>(*n) : 0.0f;
}

std::string StripQuotes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '"') out += c;
  return out;
}

EdgeTexts HandBack(double value, bool latitude) {
  EdgeTexts e;
  // Truncation goes toward zero and the sign is dropped, as the hemisphere carries it: latitude
  // -33.75 gives "33" and "S". Rounding down instead would give 34.
  e.degrees = std::to_string(static_cast<long long>(std::fabs(std::trunc(value))));
  e.hemisphere = value > 0 ? (latitude ? "N" : "E") : (latitude ? "S" : "W");
  // DegMinStrings delivers both parts, but just the minutes are used; its degree text is discarded
  // in favour of the unsigned one above.
  std::string degreeText;
  uLLFunctions::DegMinStrings(degreeText, e.minutes, false, value);
  return e;
}

std::string Summary(SummaryKind kind, const RunTotals& t) {
  using std::to_string;
  switch (kind) {
    case SummaryKind::MarksExport:
      return "Export complete. " + to_string(t.marks) + " marks and " + to_string(t.lines) + " lines exported";
    case SummaryKind::MarksImport:
      return to_string(t.marks) + " marks and " + to_string(t.lines) + " lines imported";
    case SummaryKind::Export:
      return "Export Summary: \n#Depth Points: " + to_string(t.depthPoints) + "\n..#Hard Points: " +
             to_string(t.hardPoints) + "\n#Rough Points: " + to_string(t.roughPoints);
    // Leaves the switch for the longer import report below, which first tests whether any point
    // was imported at all.
    case SummaryKind::Import:
      break;
  }
  // Without this return a run that imported nothing would print the initial zero positions as its
  // first and last record.
  if (t.depthPoints == 0 && t.roughPoints == 0 && t.hardPoints == 0) return "No records imported into database.";
  using uLLFunctions::LatLongText;
  return "\n.Records Read: " + to_string(t.recordsRead) + "\nPoints Valid and Unique\n#Depth Points: " +
         to_string(t.depthPoints) + "\n..#Hard Points: " + to_string(t.hardPoints) + "\n#Rough Points: " +
         to_string(t.roughPoints) + "\nFirst Record: " + LatLongText(true, t.firstLat) + "  " +
         LatLongText(false, t.firstLon) + "\nLast Record: " + LatLongText(true, t.lastLat) + "  " +
         LatLongText(false, t.lastLon);
}

std::string EndMessage(const std::string& verb, RunEnd end) {
  switch (end) {
    case RunEnd::Cancelled: return verb + " cancelled.";
    case RunEnd::Refused: return verb + " refused: nothing was written.";
    case RunEnd::Complete: break;
  }
  return verb + " complete.";
}

}  // namespace gridwright
