// One import run: reader -> averaging core -> merge procedures, in one transaction.
#include "Common/exchange/ImportRun.h"

#include <cctype>
#include <filesystem>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/AreaImport.h"
#include "Common/exchange/TripFile.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/peano/Peano.h"
#include "Common/peano/Tencrypt.h"

namespace exchange {

namespace {

// Ends a run whose reader refused its file or stopped at a fault; the reader has said why.
class ReaderFailed : public std::runtime_error {
 public:
  ReaderFailed() : std::runtime_error(kNotImported) {}
};

int UmodeOf(UpdateOption o) { return o == UpdateOption::Replace ? 1 : o == UpdateOption::InsertOnly ? 2 : 0; }

}  // namespace

std::string RecordText(const std::optional<GeoPoint>& p, const char* gap) {
  if (!p) return {};
  return uLLFunctions::LatLongText(true, p->lat) + gap + uLLFunctions::LatLongText(false, p->lon);
}

std::string RefusalText(const std::vector<std::string>& said, const std::string& reason) {
  std::string text;
  auto add = [&text](const std::string& line) { text += (text.empty() ? "" : "\n") + line; };
  // Looks at the text built so far, in any letter case, so each check sees the lines added before
  // it. With said {"Bad header."} and reason kNotImported, the first check finds nothing and adds
  // the reason; the second then finds it, and the text ends at two lines. Any other non-empty
  // reason is added whatever was said.
  auto told = [&text] {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("nothing was written") != std::string::npos;
  };
  for (const std::string& line : said) add(line);
  if (!reason.empty() && (reason != kNotImported || !told())) add(reason);
  if (!told()) add(kNotImported);
  return text;
}

std::string ImportSummary(ImportType type, const ImportOutcome& o) {
  if (type == ImportType::MarksLines)
    return std::to_string(o.marks) + " marks and " + std::to_string(o.lines) + " lines imported.";
  const ImportCounters& c = o.counters;
  return "Import Summary\n.........Records Read: " + std::to_string(c.recordsRead) +
         "\n......Depth Pts Added: " + std::to_string(c.depthAdded) +
         "\n..Hardness Pts Added: " + std::to_string(c.hardnessAdded) +
         "\nRoughness Pts Added: " + std::to_string(c.roughnessAdded) +
         "\n............First Record: " + RecordText(c.first, "  ") +
         "\n............Last Record: " + RecordText(c.last, "   ");
}

ImportRunner::ImportRunner(TB3DDataModule& dm, TPeanoDataBase& coder, IImportHost& host)
    : dm_(dm), coder_(coder), host_(host) {}

ImportOutcome ImportRunner::Run(const ImportOptions& o) {
  ImportOutcome out;
  oneTransaction_ = o.oneTransaction;
  coder_.SetLevel(o.level);
  cells_.emplace(dm_, o.level, Tencrypt::ScrambleKey(o.companyCode));
  // The core writes to this object and not straight to cells_, so that its ListWritten reaches
  // Yield. The cast has to be made here: CellSink is a private base, and the conversion would not
  // be accessible inside emplace.
  core_.emplace(static_cast<CellSink&>(*this), o.level, o.update);
  core_->Reset();
  try {
    std::error_code ec;
    // A folder is refused like a missing file. The throw lands in the catch below, so this message
    // gets the connection prefix too.
    if (o.target.empty() || !std::filesystem::is_regular_file(o.target, ec))
      throw std::runtime_error("The database " + o.target + " does not exist. Nothing was written.");
    if (dm_.Connected()) dm_.Disconnect();
    dm_.SetDatabaseName(o.connectionPrefix + o.target);
    dm_.ClearTableNames();
    dm_.Connect();
  } catch (const std::exception& e) {
    out.error = std::string("Couldnt establish connection to database. ") + e.what();
    return out;
  }
  if (o.type == ImportType::MarksLines) {
    // Each mark replaces the one stored at its place, so a run cut short is simply run again.
    dm_.ImportMarksLines(o.file);
    out.marks = dm_.MarksHandled();
    out.lines = dm_.LinesHandled();
    out.cancelled = host_.StopRequested();
    return out;
  }
  // Read reports by text while the transaction rolls back on a throw, so a non-empty text is
  // thrown here and comes back as the error. The counters are copied out in either case.
  out.error = RunInOneTransaction(dm_, *core_, [&] {
    const std::string why = Read(o);
    if (!why.empty()) throw std::runtime_error(why);
  });
  out.counters = core_->Counters();
  out.cancelled = host_.StopRequested();
  return out;
}

std::string ImportRunner::Read(const ImportOptions& o) {
  ImportCounters& c = core_->Counters();
  // The readers ask for the pair before their first record; the conversion uses what was chosen.
  std::optional<PalettePair> pair;
  // Both functions refer to pair, which lives in this call, so they must not be called after Read
  // returns. They stay empty when the options have no selectPalettes. A declined choice empties
  // pair: select returns false and convert leaves values as they are.
  std::function<bool()> select;
  std::function<void(std::int16_t&, std::int16_t&)> convert;
  if (o.selectPalettes) {
    select = [&] {
      pair = o.selectPalettes();
      return pair.has_value();
    };
    convert = [&](std::int16_t& r, std::int16_t& h) {
      if (pair) pair->ConvertRH(r, h);
    };
  }
  bool read = false;
  switch (o.type) {
    case ImportType::TripFile:
    case ImportType::RawLogs: {
      tripfile::TripRules rules;
      rules.runLevel = o.level;
      rules.importDepth = o.importDepth;
      rules.importHardness = o.importHardness;
      rules.importRoughness = o.importRoughness;
      rules.umode = UmodeOf(o.update);
      rules.ownCompany = o.companyCode;
      rules.isPartner = o.isPartner;
      rules.selectPalettes = select;
      rules.convertRH = convert;
      // For raw logs o.file names a folder; the path argument that does not apply is passed empty.
      const bool folder = o.type == ImportType::RawLogs;
      read = tripfile::ImportTripFiles(folder ? std::string() : o.file, folder ? o.file : std::string(), rules,
                                       coder_, *this, *this, c);
      break;
    }
    case ImportType::DataSharing:
    case ImportType::Fleet: {
      // No update mode is set in these rules: the points are averaged by the core, which was given
      // o.update in Run.
      AreaRules rules;
      rules.fleet = o.type == ImportType::Fleet;
      rules.importDepth = o.importDepth;
      rules.importHardness = o.importHardness;
      rules.importRoughness = o.importRoughness;
      rules.ownVesselCode = o.ownVesselCode;
      rules.ownCompany = o.companyCode;
      rules.isPartner = o.isPartner;
      rules.selectPalettes = select;
      rules.convertRH = convert;
      read = ImportAreaFile(o.file, rules, coder_, *this, *this, c);
      break;
    }
    // Takes XYZ; MarksLines cannot get here, as Run returns before calling Read for it.
    // depthPositive counts only when the program gave no text rules of its own.
    default: {
      const TextFormat f = o.type == ImportType::CPlot     ? TextFormat::CPlot
                           : o.type == ImportType::Seaplot ? TextFormat::Seaplot
                           : o.type == ImportType::Instar  ? TextFormat::Instar
                                                           : TextFormat::XYZ;
      read = ImportTextFile(f, o.file, o.textRules ? *o.textRules : OfficeRules(o.depthPositive), *this, *this, c);
      break;
    }
  }
  // A refused file or one that broke off: nothing of it stays.
  return read ? std::string() : ReaderFailed().what();
}

void ImportRunner::PointProgress() {
  // The low eight bits are zero at 0, 256, 512 and so on, so the window is not called for each
  // record.
  const auto n = core_->Counters().recordsRead;
  if ((n & 255) == 0) host_.SetProgress(n);
}

void ImportRunner::StartNewDepthCell() { core_->StartNewDepthCell(); }
void ImportRunner::StartNewRHCell() { core_->StartNewRHCell(); }

void ImportRunner::AddDepthPoint(double lat, double lon, float depth) {
  core_->AddDepthPoint(lat, lon, depth);
  PointProgress();
}

void ImportRunner::AddRHPoint(double lat, double lon, float roughness, float hardness) {
  core_->AddRHPoint(lat, lon, roughness, hardness);
  PointProgress();
}

void ImportRunner::FinishDepth() {
  // Moves the pending cell into the list first; otherwise the last cell would be missing from the
  // list written next.
  core_->StartNewDepthCell();
  core_->WriteDepthList();
}

void ImportRunner::FinishRH() {
  core_->StartNewRHCell();
  core_->WriteRHList();
}

// The cell number counts within the coder's current block, so the coder must still stand on the
// block the reader meant when FullCode is called.
void ImportRunner::WriteDepthPoint(std::int32_t cell, std::int32_t count, float depth) {
  core_->WriteDepthPoint(coder_.FullCode(cell), count, depth);
}

void ImportRunner::WriteRHPoint(std::int32_t cell, std::int16_t roughness, std::int16_t hardness, int utype,
                                int umode) {
  core_->WriteRHPoint(coder_.FullCode(cell), roughness, hardness, utype, umode);
}

void ImportRunner::WriteDepth(uint64_t code, int count, int storedDepth, bool insertOnly) {
  cells_->WriteDepth(code, count, storedDepth, insertOnly);
}

// Mode comes before type here, while WriteRHPoint takes type before mode; both are ints, so a
// swapped pair would compile unnoticed.
void ImportRunner::WriteRH(uint64_t code, int16_t rough, int16_t hard, int umode, int utype) {
  cells_->WriteRH(code, rough, hard, umode, utype);
}

void ImportRunner::ListWritten() { Yield(true); }

void ImportRunner::Yield(bool commit) {
  // In a one-transaction run a commit here would put the cells written so far beyond the rollback
  // of a later failure. The host is told false because the commit is decided here.
  if (commit && !oneTransaction_) dm_.CommitUpdates();
  host_.Yield(false);
}

}  // namespace exchange
