#pragma once
// The rules of Gridwright's main window that a test drives without a display: its settings, the
// tab and import-type tables, the checks of Run in their order, the area selector's hand-back
// into the edge edits, and the summary that ends every run. The window only shows what these say.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gridwright {

inline constexpr const char* kCaption = "Grid Wright";    // window title, found by the plotter
inline constexpr const char* kBoxCaption = "GridWright";  // caption of the format messages

// ---- settings of the installation

struct TSettings {
  bool inshore = false;     // DualMode other than 0
  int level = 9;            // Peano level: 15 inshore, 9 deep sea
  double depthFactor = 1;   // stored units per metre: 10 inshore, 1 deep sea
  int company = 0;          // scrambling key and the fleet files' company
  std::string vesselCode;   // the fleet files' vessel (32 characters)
  bool useTcp = false;
  std::string prefix;       // "127.0.0.1:" with UseTCP
  std::string databasePath;
  std::string dataFolder;
  std::string ExportFolder() const { return dataFolder + "/export"; }
  std::string ImportFolder() const { return dataFolder + "/import"; }
  std::string LogFolder() const { return dataFolder + "/logs"; }
  std::string BackupLogFolder() const { return dataFolder + "/logs/backup"; }
  std::string PaletteFolder() const { return dataFolder + "/RHPalettes/"; }
};

// Reads the mode, company and vessel code and UseTCP from the all-users profile and the paths from
// the shared configuration (InitPaths has run). Throws std::runtime_error on a company code
// outside 0..32767.
TSettings ReadSettings();
// The export, import and both log folders, made with their parents; a "bathymetry.fb" folder left
// in the backup log folder is removed.
void PrepareFolders(const TSettings& s);

// The start state of an export box (GW_ExportDepth, GW_ExportRough, GW_ExportHard; on when
// missing, written back), and a click's new state written back.
bool ReadExportBox(const std::string& key);
void WriteBox(const std::string& key, bool ticked);

// ---- tabs and import types

enum class Tab { Import = 0, TripLogExport = 1, AreaExport = 2, MarksExport = 3 };

struct TabRow {
  Tab tab;
  const char* step;    // lblStep2
  const char* button;  // btnImport
  bool save;           // save dialog (else open)
  const char* file;    // below the export folder; empty: no name
};
const TabRow& TabInfo(Tab tab);
std::string TabFileName(Tab tab, const std::string& exportFolder);

enum class ImportType { None, QMImport, QMFdb, Marks, BDImport, CPlot, Instar, SPDepth, XYZ, Rough, XYZ2 };

struct ImportTypeRow {
  ImportType type;
  const char* objectName;
  const char* caption;
  bool rhEnabled;      // roughness and hardness boxes
  bool depthEnabled;   // the depth box (ticked whenever enabled)
  bool updateEnabled;  // the three update options
  int filter;          // 1-based in kImportFilter
  const char* file;    // below the import folder; empty: no name
  bool paletteEnabled;
};
// In the order of the radio group.
const std::vector<ImportTypeRow>& ImportTypes();
const ImportTypeRow& ImportTypeInfo(ImportType type);
std::string ImportFileName(ImportType type, const std::string& importFolder);

inline constexpr const char* kImportFilter =
    "All Files *.*|*.*|Text files (*.txt)|*.txt;*.xyz|Quay Master file *.qm|*.qm|Benthora database "
    "*.fdb|*.fdb|Marks Lines *.ml|*.ml|Benthora data file|*.bd";

// ---- Run

struct RunState {
  Tab tab = Tab::Import;
  ImportType type = ImportType::None;
  std::string file;  // quotes already removed
  bool fileExists = false;
  bool databaseExists = false;
  bool exportDepth = true, exportHardness = false, exportRoughness = false;
  bool importDepth = true, importHardness = true, importRoughness = true;
};

struct Refusal {
  std::string text;
  std::string caption;   // empty: the program's
  bool beep = false;
  bool focusFile = false;
};

inline constexpr const char* kMissingImportFile = "Missing import file.";
inline constexpr const char* kSelectFormat = "Please select format of file to import";
inline constexpr const char* kSelectExportKind = "Please select an export data type (i.e. depth,roughness,hardness)";
inline constexpr const char* kSelectImportKind = "Please select an import type (i.e. depth,roughness,hardness)";
inline constexpr const char* kLongWork = "This process can take a long time. Are you sure you wish to continue?";
inline constexpr const char* kNoDatabase = "The vessel database was not found: ";

// The checks before the database is connected: the import file, then the database file (the
// replacement database excepted, which brings its own).
std::optional<Refusal> CheckBeforeConnect(const RunState& s, const std::string& databasePath);
// The checks after connecting, in their order (format, ".zip", kinds, empty name).
std::optional<Refusal> CheckAfterConnect(const RunState& s);
// Whether the long-work question is asked (not for marks).
bool AsksLongWork(const RunState& s);

// The number of the offset edit; text that is not a number gives 0 (and `wasNumber` false).
float ParseOffset(const std::string& text, bool& wasNumber);
// The file name with every double quote removed.
std::string StripQuotes(const std::string& text);

// ---- area selector hand-back

struct EdgeTexts {
  std::string degrees;     // whole degrees, no sign
  std::string hemisphere;  // "N"/"S" or "E"/"W"
  std::string minutes;     // two decimals
};
EdgeTexts HandBack(double value, bool latitude);

// ---- summary

struct RunTotals {
  std::int32_t recordsRead = 0, depthPoints = 0, roughPoints = 0, hardPoints = 0;
  double firstLat = 0, firstLon = 0, lastLat = 0, lastLon = 0;
  int marks = 0, lines = 0;
};
enum class SummaryKind { Import, MarksImport, Export, MarksExport };
std::string Summary(SummaryKind kind, const RunTotals& t);
// How a run ended, as the status line says it: "Import complete.", "Import cancelled.",
// "Import refused: nothing was written." (no verb: " complete." and so on).
enum class RunEnd { Complete, Cancelled, Refused };
std::string EndMessage(const std::string& verb, RunEnd end);

}  // namespace gridwright
