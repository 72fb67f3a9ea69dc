#pragma once
// One import run into a sounding database: the chosen reader feeds the averaging core, whose
// cells go through the data module's merge procedures. The window of each program only gathers
// the options, answers the host's calls (messages, progress, stop) and shows the outcome.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Common/exchange/ImportCore.h"
#include "Common/exchange/ImportSink.h"
#include "Common/exchange/PlotterFormats.h"

class TB3DDataModule;
class TPeanoDataBase;

namespace exchange {

enum class ImportType { TripFile, RawLogs, MarksLines, DataSharing, Fleet, CPlot, Instar, Seaplot, XYZ };

struct ImportOptions {
  ImportType type = ImportType::TripFile;
  std::string file;    // the file; for raw trip logs the folder
  std::string target;  // the database file
  std::string connectionPrefix;
  int level = 15;      // 15 inshore (tenths of a metre), 9 deep sea (whole metres)
  UpdateOption update = UpdateOption::Merge;
  bool importDepth = true, importHardness = true, importRoughness = true;
  bool depthPositive = true;  // XYZ text
  std::optional<TextRules> textRules;  // the program's own reading of text files; none: the office's
  int companyCode = 0;
  std::string ownVesselCode;
  std::function<bool(int own, int other)> isPartner;
  // Roughness and hardness carried across palettes: asked for each file that holds them; the
  // pair to convert with, none when the user gave none (the file is then not imported).
  std::function<std::optional<PalettePair>()> selectPalettes;
  // True: the run's cell writes are one transaction, committed at its end. False: the readers'
  // commit points commit too (a program importing beside the logging service).
  bool oneTransaction = true;
};

// The end of a run whose reader refused its file or stopped at a fault (the reader has said why).
inline constexpr const char* kNotImported = "The file was not imported; nothing was written.";

// The one box of a refused run, one line each: what the readers said on the way, the run's own
// reason when it adds to that, and "nothing was written" once (kNotImported when nobody said it).
std::string RefusalText(const std::vector<std::string>& said, const std::string& reason = {});

struct ImportOutcome {
  std::string error;  // why the run ended early; its writes were rolled back. Empty otherwise.
  bool cancelled = false;
  ImportCounters counters;
  int marks = 0, lines = 0;  // marks-and-lines files
};

// The summary box of a run ("Import Summary" with the counters, or the marks and lines counts).
std::string ImportSummary(ImportType type, const ImportOutcome& outcome);
// "dd mm.mmmN" style texts of the first and last record.
std::string RecordText(const std::optional<GeoPoint>& p, const char* gap);

class ImportRunner : private IPointSink, private CellSink, private IImportHost {
 public:
  ImportRunner(TB3DDataModule& dm, TPeanoDataBase& coder, IImportHost& host);
  ImportRunner(const ImportRunner&) = delete;
  ImportRunner& operator=(const ImportRunner&) = delete;

  // Connects to the target (a missing or unconnectable one ends the run before anything is
  // read), runs the reader and writes every cell; the database stays connected.
  ImportOutcome Run(const ImportOptions& options);
  // Counters as they stand during a run.
  const ImportCounters& Counters() const { return counters_; }

 private:
  std::string Read(const ImportOptions& o);
  // IPointSink: the readers' points and cells.
  void StartNewDepthCell() override;
  void AddDepthPoint(double lat, double lon, float depth) override;
  void FinishDepth() override;
  void StartNewRHCell() override;
  void AddRHPoint(double lat, double lon, float roughness, float hardness) override;
  void FinishRH() override;
  void WriteDepthPoint(std::int32_t cell, std::int32_t count, float depth) override;
  void WriteRHPoint(std::int32_t cell, std::int16_t roughness, std::int16_t hardness, int utype,
                    int umode) override;
  // CellSink: the core's cells to the database.
  void WriteDepth(uint64_t code, int count, int storedDepth, bool insertOnly) override;
  void WriteRH(uint64_t code, int16_t rough, int16_t hard, int umode, int utype) override;
  void ListWritten() override;
  // IImportHost: the readers' calls, passed to the window; commits only when the run allows.
  void Show(Kind kind, const std::string& text) override { host_.Show(kind, text); }
  bool Ask(const std::string& text) override { return host_.Ask(text); }
  void Beep() override { host_.Beep(); }
  void SetInfo(const std::string& text) override { host_.SetInfo(text); }
  void SetProgressMax(std::int64_t max) override { host_.SetProgressMax(max); }
  void SetProgress(std::int64_t position) override { host_.SetProgress(position); }
  bool StopRequested() override { return host_.StopRequested(); }
  void Yield(bool commit) override;
  void PointProgress();

  TB3DDataModule& dm_;
  TPeanoDataBase& coder_;
  IImportHost& host_;
  ImportCounters counters_;
  std::optional<DatabaseCellSink> cells_;
  std::optional<ImportCore> core_;
  bool oneTransaction_ = true;
};

}  // namespace exchange
