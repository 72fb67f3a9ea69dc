/*
 * Imports marks, text soundings, Roxmap lines and area files into the vessel database. RunImport
 * picks a reader by type; the reader feeds points to TVesselPipeline, which hands them to the
 * import core, and the core writes finished cells through TVesselCellSink. The sink writes list by
 * list, and a list counts only once ListWritten has committed it. For this reason the pipeline
 * must be finished before the totals are read. Marks bypass this chain and go straight through the
 * data module.
 */
#include "vesseldata/core/VesselImport.h"

#include <cmath>
#include <filesystem>
#include <utility>
#include <strings.h>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/AreaImport.h"
#include "Common/exchange/PlotterFormats.h"
#include "Common/exchange/TextLines.h"
#include "Common/exchange/WholeFile.h"
#include "Common/peano/Peano.h"

namespace gridwright {

using exchange::IImportHost;

// ---- cells to the database

TVesselCellSink::TVesselCellSink(TB3DDataModule& dm, IImportHost& host, int level, int company)
    : dm_(dm), host_(host), level_(level), company_(company), coder_(level) {}

// Runs on the first write of a list and does nothing on later ones. The flag also tells
// ListWritten that there is something to commit.
void TVesselCellSink::Begin() {
  if (writing_) return;
  writing_ = true;
  host_.SetInfo("Writing list to database...");
  host_.Yield(false);
}

void TVesselCellSink::WriteDepth(std::uint64_t code, int count, int storedDepth, bool insertOnly) {
  Begin();
  // Selecting the block comes first: it yields the cell number within the block and decides which
  // table DepthTable names.
  const std::int32_t cell = coder_.SelectBlock(code);
  // The permanent setting outranks insertOnly: mode 1 when it is set, otherwise 2 for insertOnly
  // and 0 for the rest.
  dm_.SetUpdateMode(permanent_ ? 1 : insertOnly ? 2 : 0);
  bool ok = false;
  dm_.WriteDepth(coder_.DepthTable(), cell, storedDepth, count, company_, false, ok);
  if (ok) {
    ++listDepth_;
  } else {
    // Only the first error of a list is kept, since a later failure would hide the one that began
    // the trouble. The others are just counted.
    if (failed_++ == 0) firstError_ = dm_.LastError();
  }
}

void TVesselCellSink::WriteRH(std::uint64_t code, std::int16_t rough, std::int16_t hard, int umode, int utype) {
  Begin();
  const std::int32_t cell = coder_.SelectBlock(code);
  bool ok = false;
  dm_.WriteRough(coder_.RoughTable(), cell, rough, hard, 1, umode, utype, false, ok);
  if (ok) {
    // The two layers are counted apart, and 0 means no value: rough 0 with hard 40 raises only the
    // hardness count.
    if (rough != 0) ++listRough_;
    if (hard != 0) ++listHard_;
  } else {
    if (failed_++ == 0) firstError_ = dm_.LastError();
  }
}

// Closes a list: commits it, moves its counts to the run's totals and reports failures in a single
// message. If the commit fails, the written cells join the failed ones. A classification cell may
// have raised both counts, so the larger is taken: depth 100, rough 30 and hard 20 add 130.
void TVesselCellSink::ListWritten() {
  if (writing_) {
    try {
      dm_.CommitUpdates();
      depth_ += listDepth_;
      rough_ += listRough_;
      hard_ += listHard_;
    } catch (const std::exception& e) {
      // Nothing of this list stays: none of it counts.
      failed_ += listDepth_ + std::max(listRough_, listHard_);
      // An error kept from a single write came before the commit's and is the one shown.
      if (firstError_.empty()) firstError_ = e.what();
    }
    // Cleared after success and failure alike, so that the next list starts from zero.
    listDepth_ = listRough_ = listHard_ = 0;
    if (failed_ > 0) {
      // The run's total is kept apart because failed_ starts again with each list.
      failedTotal_ += failed_;
      host_.Show(IImportHost::Kind::Error, "Update failed - " + firstError_ + "\n" + std::to_string(failed_) +
                                               " cells of this list were not written.");
      failed_ = 0;
      firstError_.clear();
    }
    writing_ = false;
    host_.SetInfo("Building list...");
  }
  host_.Yield(false);
}

// ---- the readers' sink

void TVesselPipeline::AddDepthPoint(double lat, double lon, float depth) {
  // RunImport sets offset_ only for area files. Text and Roxmap readers get the offset through
  // their rules, so it is not added twice.
  core_.AddDepthPoint(lat, lon, depth + offset_);
  // While the core holds points, progress is left alone here; the callback given in HoldPoints
  // reports it instead.
  if (!core_.Holding()) host_.SetProgress(counters_.recordsRead);
}

void TVesselPipeline::AddRHPoint(double lat, double lon, float roughness, float hardness) {
  core_.AddRHPoint(lat, lon, roughness, hardness);
  if (!core_.Holding()) host_.SetProgress(counters_.recordsRead);
}

// The callback returns false once a stop is asked for, which tells the core to go no further with
// the held points.
void TVesselPipeline::HoldPoints() {
  core_.HoldPoints([this](std::size_t done, std::size_t) {
    host_.SetProgress(static_cast<std::int64_t>(done));
    return !host_.StopRequested();
  });
}

void TVesselPipeline::Finish() {
  // Held points must be written before the core is finished, or they would miss its last list.
  core_.WriteHeld();
  core_.Finish();
}

// ---- Roxmap

bool IsRoxmapLine(std::string_view line) {
  // An empty line passes, as it has no wrong character; ImportRoxmap then skips it for having
  // fewer than six words.
  for (char c : line)
    if (!(c == ' ' || c == '\t' || c == '-' || c == '.' || c == ':' || (c >= '0' && c <= '9'))) return false;
  return true;
}

// Scales the square of the reading to 1..10000 and keeps 0 for "no value". A reading of 1 gives
// 2442, 2 gives 9768, and 2.1 would give about 10769 and is capped. A reading of 0.01 rounds to 0
// and is raised to 1.
std::int16_t RoxmapValue(double r) {
  if (!(r >= 0)) return 0;  // negative (and not a number)
  if (r == 0) return 1;
  double v = std::nearbyint(r * r * 1000.0 / 4095.0 * 10000.0);
  // Written as a negated comparison, and placed before the cast, so that an infinite result is
  // capped too and the value fits 16 bits.
  if (!(v <= 10000)) v = 10000;
  if (v <= 0) v = 1;
  return static_cast<std::int16_t>(v);
}

bool ImportRoxmap(const std::string& path, const RoxmapRules& rules, exchange::IPointSink& sink,
                  IImportHost& host, exchange::ImportCounters& counters) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    host.Show(IImportHost::Kind::Error, "Missing import file " + path);
    return false;
  }
  exchange::LineReader lines(path);
  std::string line;
  bool overlong = false;
  // The first line decides for the whole file: a wrong character there refuses it, while the same
  // fault further down costs only that line. An empty file passes and imports nothing.
  if (lines.Next(line, overlong)) {
    if (overlong || !IsRoxmapLine(line)) {
      host.Show(IImportHost::Kind::Format, exchange::kFormatMessage);
      return false;
    }
    // The number of lines is estimated from the first one: 100000 bytes with a first line of 50
    // characters give 2000. The lower limit of 1 avoids dividing by zero.
    host.SetProgressMax(std::llround(static_cast<double>(lines.Size()) / static_cast<double>(std::max<std::size_t>(line.size(), 1))));
    // The tested line is data as well, so reading starts again from the top.
    lines.Rewind();
  }
  sink.StartNewDepthCell();
  sink.StartNewRHCell();
  while (!host.StopRequested() && lines.Next(line, overlong)) {
    ++counters.recordsRead;
    const auto w = exchange::SplitWords(line);
    // Words 1 to 5 are used below and word 0 is not read, so six words are the least a line needs.
    if (overlong || !IsRoxmapLine(line) || w.size() < 6) {
      ++counters.skipped;
      continue;
    }
    const auto lat = exchange::ParseNumber(w[1]), lon = exchange::ParseNumber(w[2]);
    const auto depth = exchange::ParseNumber(w[3]), rough = exchange::ParseNumber(w[4]),
               hard = exchange::ParseNumber(w[5]);
    // The limits themselves are refused, so a latitude of exactly 90 is skipped. Because the range
    // test is negated, a value that is not a number fails it too.
    if (!lat || !lon || !depth || !rough || !hard || !(*lon > -360 && *lon < 360 && *lat > -90 && *lat < 90)) {
      ++counters.skipped;
      continue;
    }
    // Recorded before the depth is tested, so a line whose depth is refused can still be the first
    // or last position.
    counters.last = exchange::GeoPoint{*lat, *lon};
    if (!counters.first) counters.first = counters.last;
    // The depth is written positive downwards; one outside the soundings' bounds is no sounding,
    // while the line's classification still counts.
    const double d = -*depth + rules.depthOffset;
    // A file depth of -25 with an offset of 1.5 gives 26.5. Without allowLand, 0 and negative
    // results are dropped; with it, -5 is accepted.
    const bool depthOk = rules.allowLand ? (d > -32700 && d < 32700) : (d > 0 && d < 32700);
    if (rules.importDepth && depthOk) sink.AddDepthPoint(*lat, *lon, static_cast<float>(d));
    if (rules.importRoughness || rules.importHardness) {
      // An unticked layer is passed on as 0, the value that means none.
      const float r = rules.importRoughness ? RoxmapValue(*rough) : 0;
      const float h = rules.importHardness ? RoxmapValue(*hard) : 0;
      sink.AddRHPoint(*lat, *lon, r, h);
    }
  }
  // Reached after a stop as well, so the last cell being gathered is still closed.
  sink.FinishDepth();
  sink.FinishRH();
  host.SetInfo("");
  return true;
}

// ---- one run

namespace {

bool ExtensionIs(const std::string& file, const char* ext) {
  return ::strcasecmp(std::filesystem::path(file).extension().string().c_str(), ext) == 0;
}

exchange::TextFormat TextFormatOf(ImportType t) {
  switch (t) {
    case ImportType::CPlot: return exchange::TextFormat::CPlot;
    case ImportType::SPDepth: return exchange::TextFormat::Seaplot;
    case ImportType::Instar: return exchange::TextFormat::Instar;
    // XYZ and XYZ2 share this format; RunImport tells them apart by latitudeFirst.
    default: return exchange::TextFormat::XYZ;
  }
}

}  // namespace

// Readers fill the counters and the pipeline, and the shared ending below the switch writes what
// remains and collects the totals. Branches that return early have fed no points to the pipeline.
ImportOutcome RunImport(const ImportOptions& o, const TSettings& s, TB3DDataModule& dm, IImportHost& host) {
  ImportOutcome out;
  exchange::ImportCounters counters;
  TVesselCellSink cells(dm, host, s.level, s.company);
  cells.SetPermanent(o.permanent);
  exchange::ImportCore core(cells, s.level, o.option);
  core.SetKeepHighRH(true);
  TVesselPipeline pipeline(core, host, counters);
  try {
    switch (o.type) {
      case ImportType::Marks: {
        out.marks = true;
        host.SetProgress(0);
        // The module's own messages go where the readers' go, so that a refusal is told once.
        auto shown = std::exchange(dm.OnMessage, [&host](const std::string& text) { host.Show(IImportHost::Kind::Error, text); });
        out.read = dm.ImportMarksLines(o.file) && !dm.MarksFileUnread();
        // The temporary handler refers to this run's host, so the previous one is put back before
        // returning.
        dm.OnMessage = std::move(shown);
        out.totals.marks = dm.MarksHandled();
        out.totals.lines = dm.LinesHandled();
        host.SetInfo("");
        return out;
      }
      case ImportType::XYZ:
      case ImportType::XYZ2:
      case ImportType::CPlot:
      case ImportType::SPDepth:
      case ImportType::Instar: {
        exchange::TextRules rules;
        rules.depthOffset = o.offset;
        rules.allowLand = o.allowLand;
        rules.vesselXYZ = true;
        rules.latitudeFirst = o.type == ImportType::XYZ2;
        // The sign option applies to the two XYZ types only; for the other text formats it is
        // ignored.
        rules.negateDepth = o.depthsNegative && (o.type == ImportType::XYZ || o.type == ImportType::XYZ2);
        out.read = exchange::ImportTextFile(TextFormatOf(o.type), o.file, rules, pipeline, host, counters);
        break;
      }
      case ImportType::Rough: {
        RoxmapRules rules;
        rules.depthOffset = o.offset;
        rules.allowLand = o.allowLand;
        rules.importDepth = o.importDepth;
        rules.importRoughness = o.importRoughness;
        rules.importHardness = o.importHardness;
        out.read = ImportRoxmap(o.file, rules, pipeline, host, counters);
        break;
      }
      case ImportType::QMImport:
      case ImportType::BDImport: {
        const bool fleet = o.type == ImportType::QMImport;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(o.file, ec)) {
          host.Beep();
          host.Show(IImportHost::Kind::Error, "Missing import file");
          return out;
        }
        const char* ext = fleet ? ".qm" : ".bd";
        if (!ExtensionIs(o.file, ext) &&
            !host.Ask(std::string("Expecting a file with a ") + ext + " file extention to import. Ok to proceed?"))
          return out;
        exchange::AreaRules rules;
        rules.fleet = fleet;
        rules.refuseVesselMade = true;
        rules.importDepth = o.importDepth;
        rules.importRoughness = o.importRoughness;
        rules.importHardness = o.importHardness;
        rules.ownVesselCode = s.vesselCode;
        rules.ownCompany = s.company;
        // Palettes are offered for fleet files only, and only when the caller supplied a handler.
        if (fleet && o.paletteTransfer) rules.selectPalettes = o.paletteTransfer;
        // The offset and the holding must both be set before the reader delivers its first point.
        pipeline.SetDepthOffset(o.offset);
        pipeline.HoldPoints();
        TPeanoDataBase coder(s.level);
        out.read = exchange::ImportAreaFile(o.file, rules, coder, pipeline, host, counters);
        host.SetProgress(0);
        break;
      }
      case ImportType::QMFdb:
      // Nothing is read for these types, so the outcome goes back with its defaults.
      case ImportType::None:
        return out;
    }
  } catch (const exchange::FileError& e) {
    // A file error is shown and the run goes on to the ending below, so points read before it are
    // kept.
    host.Show(IImportHost::Kind::Error, e.what());
  }
  // Whatever ended the reading, what was read is written (held points up to a stop).
  pipeline.Finish();
  out.totals.recordsRead = counters.recordsRead;
  // The cell counts are taken after Finish because the sink adds a list to them only at its
  // commit. Cells that failed are not included.
  out.totals.depthPoints = cells.DepthPoints();
  out.totals.roughPoints = cells.RoughPoints();
  out.totals.hardPoints = cells.HardPoints();
  // Without one usable position the outcome keeps its default coordinates.
  if (counters.first) {
    out.totals.firstLat = counters.first->lat;
    out.totals.firstLon = counters.first->lon;
  }
  if (counters.last) {
    out.totals.lastLat = counters.last->lat;
    out.totals.lastLon = counters.last->lon;
  }
  return out;
}

}  // namespace gridwright
