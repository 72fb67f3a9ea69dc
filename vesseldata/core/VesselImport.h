#pragma once
// Imports into the vessel database while the logging service keeps writing to it: every reader's
// points are averaged per cell by the shared import core, each list of at most 10000 cells is
// merged and committed on its own (so a long import never holds the logger's cells locked, and a
// stop keeps what was written), and a failed cell is counted and reported once per list.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Common/exchange/ImportCore.h"
#include "Common/exchange/ImportSink.h"
#include "Common/peano/Peano.h"
#include "vesseldata/core/GridwrightCore.h"

class TB3DDataModule;

namespace gridwright {

// The cells of one list go to the data module's merge procedures without a commit each; the
// list's end commits. Only written cells are counted.
class TVesselCellSink : public exchange::CellSink {
 public:
  TVesselCellSink(TB3DDataModule& dm, exchange::IImportHost& host, int level, int company);
  // The hidden "Update permanent records": depths merge with update mode 1.
  void SetPermanent(bool on) { permanent_ = on; }

  void WriteDepth(std::uint64_t code, int count, int storedDepth, bool insertOnly) override;
  void WriteRH(std::uint64_t code, std::int16_t rough, std::int16_t hard, int umode, int utype) override;
  void ListWritten() override;

  std::int32_t DepthPoints() const { return depth_; }
  std::int32_t RoughPoints() const { return rough_; }
  std::int32_t HardPoints() const { return hard_; }
  std::int32_t FailedCells() const { return failedTotal_; }

 private:
  void Begin();
  TB3DDataModule& dm_;
  exchange::IImportHost& host_;
  int level_;
  int company_;
  TPeanoDataBase coder_;  // the current block of the cell being written
  bool permanent_ = false;
  bool writing_ = false;
  std::int32_t depth_ = 0, rough_ = 0, hard_ = 0;
  std::int32_t listDepth_ = 0, listRough_ = 0, listHard_ = 0;  // written, not yet committed
  std::int32_t failed_ = 0, failedTotal_ = 0;
  std::string firstError_;
};

// The readers' point sink over the import core; the progress bar follows the records read.
class TVesselPipeline : public exchange::IPointSink {
 public:
  TVesselPipeline(exchange::ImportCore& core, exchange::IImportHost& host, const exchange::ImportCounters& counters)
      : core_(core), host_(host), counters_(counters) {}
  // Added to every depth that reaches the pipeline (area files; the text readers add their own).
  void SetDepthOffset(double offset) { offset_ = offset; }

  void StartNewDepthCell() override {}
  void AddDepthPoint(double lat, double lon, float depth) override;
  void FinishDepth() override { Finish(); }
  void StartNewRHCell() override {}
  void AddRHPoint(double lat, double lon, float roughness, float hardness) override;
  void FinishRH() override { Finish(); }
  // The points are held (area files) and handed on to the lists at the finish, the bar following
  // them; Stop ends the handing on, and what was handed on is written.
  void HoldPoints();
  void Finish();

 private:
  exchange::ImportCore& core_;
  exchange::IImportHost& host_;
  const exchange::ImportCounters& counters_;
  double offset_ = 0;
};

// ---- Roxmap classification text

// A Roxmap line: "0 -41.2716 174.7771 23.4 0.51 0.32" (a time or index, latitude, longitude,
// depth below the transducer as a positive number, roughness and hardness readings 0..~2).
// Only blanks, tabs, "-", ".", ":" and digits are allowed.
bool IsRoxmapLine(std::string_view line);
// A reading as a classification value: negative 0, zero 1, else r^2 x 1000 / 4095 x 10000 rounded,
// at most 10000, at least 1.
std::int16_t RoxmapValue(double reading);

struct RoxmapRules {
  double depthOffset = 0;
  bool allowLand = false;
  bool importDepth = true, importRoughness = true, importHardness = true;
};
// False when the file was refused (its message shown). A stop ends the reading after the current
// line; the pending cells are still written.
bool ImportRoxmap(const std::string& path, const RoxmapRules& rules, exchange::IPointSink& sink,
                  exchange::IImportHost& host, exchange::ImportCounters& counters);

// ---- one import run

struct ImportOptions {
  ImportType type = ImportType::XYZ;
  std::string file;
  float offset = 0;
  bool importDepth = true, importHardness = true, importRoughness = true;
  exchange::UpdateOption option = exchange::UpdateOption::Merge;
  bool permanent = false;
  bool depthsNegative = false;
  bool allowLand = false;
  // Fleet files: the palette transfer, when "Import 2D palette" is ticked; false cancels.
  std::function<bool()> paletteTransfer;
};

struct ImportOutcome {
  RunTotals totals;
  bool marks = false;  // a marks-and-lines run (its own summary)
  bool read = false;   // false: refused before anything was read
};

// Runs one import of any type but the replacement database. Messages and questions go to the
// host; the database must be connected.
ImportOutcome RunImport(const ImportOptions& o, const TSettings& s, TB3DDataModule& dm, exchange::IImportHost& host);

}  // namespace gridwright
