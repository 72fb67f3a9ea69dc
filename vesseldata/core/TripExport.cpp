/*
 * Packs ticked trip logs into one compressed trip file and afterwards tidies the log folder.
 * ExportQM reads each log in blocks, decodes its records, passes them through CheckTripRecord and
 * writes the kept ones behind the log's own header. With a validator, a record's code is split
 * into block and cell, and the database's depth and count replace the logged ones. Logs are sorted
 * into exported and refused on the way, and those lists drive the moves to the backup folder. The
 * moves start after the trip file has been committed, so a failed export leaves the logs where
 * they were.
 */
#include "vesseldata/core/TripExport.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/DeflateFile.h"
#include "Common/exchange/FileUtility.h"
#include "Common/exchange/TripFile.h"
#include "Common/peano/Tencrypt.h"
#include "platform/firebird/Firebird.h"
#include "platform/system/Files.h"

namespace gridwright {

namespace fs = std::filesystem;
namespace fb = benthora::fb;

namespace {

// Copies bytes instead of casting the pointer, because fields in a byte buffer need not be aligned
// for T. T must be trivially copyable.
template <typename T>
T Get(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // the files are little-endian, as this machine
  return v;
}
template <typename T>
void Put(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// A list that cannot be opened gives an empty set, so the clean-up in ExportQM then deletes
// nothing.
std::set<std::string> ReadList(const std::string& path) {
  std::set<std::string> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) out.insert(line);
  return out;
}

// Names are joined to folder paths for reading, moving and deleting; a "/" or ".." in one would
// lead out of the folder meant.
bool IsPlainName(const std::string& n) {
  return !n.empty() && n.find('/') == std::string::npos && n != "." && n != "..";
}

// Into the backup folder, replacing a log of that name: a rename, or a copy and a delete when the
// folders lie on different file systems. False when the log stays where it was.
bool MoveLog(const std::string& from, const std::string& to, bool keepSource) {
  std::error_code ec;
  // A source that must stay cannot be renamed, so it goes straight to the copy.
  if (!keepSource) {
    fs::rename(from, to, ec);
    if (!ec) return true;
  }
  try {
    exchange::CopyFileWithProgress(from, to);
  } catch (const std::exception&) {
    return false;
  }
  // Reached once the copy has returned without throwing; deleting earlier could lose the log.
  if (!keepSource) fs::remove(from, ec);
  return true;
}

}  // namespace

// At level 9 the shifts are 55 and 23. For block 5 and cell 7 the code is 5<<55 | 7<<23: the first
// shift gives 5, the second gives 5<<32 | 7, and the cast to 32 bits drops the block and leaves 7.
// The lowest 23 bits (17 at level 15) are ignored. A cell with its top bit set comes out negative.
TripCode SplitTripCode(std::uint64_t code, int level) {
  TripCode t;
  t.block = static_cast<std::uint32_t>(code >> (64 - level));
  t.cell = static_cast<std::int32_t>(static_cast<std::uint32_t>(code >> (32 - level)));
  return t;
}

// Made of a fixed word and a decimal number, so Lookup can join it into its SQL, where a table
// name cannot be a parameter.
std::string TripTable(int depthScale, std::uint32_t block) {
  return (depthScale == 10 ? "BATHI" : "BATHY") + std::to_string(block);
}

TDbTripValidator::TDbTripValidator(TB3DDataModule& dm, int company)
    : dm_(dm), key_(Tencrypt::ScrambleKey(company)), tr_(std::make_unique<fb::Transaction>(dm.Bathydatabase)) {}

// The queries were built on the transaction, so they go first. An exception must not leave a
// destructor, hence the empty catch around the commit.
TDbTripValidator::~TDbTripValidator() {
  queries_.clear();
  try {
    if (tr_->Active()) tr_->Commit();
  } catch (...) {
  }
}

// Finds or prepares the block's query, runs it for the cell and unscrambles the depth. `depth` and
// `count` are written only when a row is found. The transaction starts with the first lookup and
// stays open for the following ones, so the prepared queries can be used again.
bool TDbTripValidator::Lookup(int depthScale, std::uint32_t block, std::int32_t cell, std::int16_t& depth,
                              std::int16_t& count) {
  const std::string table = TripTable(depthScale, block);
  auto it = queries_.find(table);
  try {
    if (!tr_->Active()) tr_->Start();
    if (it == queries_.end()) {
      auto q = std::make_unique<fb::Query>(*tr_);
      q->SetSQL("select DEPTH, ICOUNT from " + table + " where PCODE = ?P0");
      try {
        q->Prepare();
      } catch (const fb::Error&) {
        q.reset();  // no such table: no cell of this block is kept
      }
      // A null query is stored as well; it is what spares later records of the same block another
      // failing prepare.
      it = queries_.emplace(table, std::move(q)).first;
    }
    fb::Query* q = it->second.get();
    if (!q) return false;
    q->SetParams({static_cast<std::int64_t>(cell)});
    q->Execute();
    const bool found = !q->Eof();
    if (found) {
      // The cell takes part in the unscrambling along with the company key, so it must be the very
      // cell the row was read by. A null depth is taken as 0 before that step.
      const auto stored = static_cast<std::int32_t>(q->IsNull(0) ? 0 : q->AsInteger(0));
      depth = static_cast<std::int16_t>(Tencrypt::UnscrambleDepth(stored, key_, cell));
      count = static_cast<std::int16_t>(q->IsNull(1) ? 0 : q->AsInteger(1));
    }
    q->Close();
    return found;
  } catch (const std::exception&) {
    // A database error looks like a missing cell to the caller, so CheckTripRecord drops the
    // record and the export goes on.
    return false;
  }
}

// Code in bytes 0 to 7, then four 16-bit values at 8, 10, 12 and 14. EncodeTripRecord must use the
// same offsets, since ExportQM writes its output through it.
TripRecord DecodeTripRecord(const unsigned char* b) {
  TripRecord r;
  r.code = Get<std::uint64_t>(b);
  r.depth = Get<std::int16_t>(b + 8);
  r.hardness = Get<std::int16_t>(b + 10);
  r.roughness = Get<std::int16_t>(b + 12);
  r.count = Get<std::int16_t>(b + 14);
  return r;
}

void EncodeTripRecord(const TripRecord& r, unsigned char* out) {
  Put(out, r.code);
  Put(out + 8, r.depth);
  Put(out + 10, r.hardness);
  Put(out + 12, r.roughness);
  Put(out + 14, r.count);
}

// Changes the record in place. The cheap test for code 0 comes before the database is asked, and
// the level is derived from the log's own depth scale, not from the settings.
bool CheckTripRecord(TripRecord& r, int depthScale, ITripValidator* validator) {
  if (r.code == 0) return false;
  if (validator) {
    const TripCode c = SplitTripCode(r.code, depthScale == 10 ? 15 : 9);
    std::int16_t depth = 0, count = 0;
    if (!validator->Lookup(depthScale, c.block, c.cell, depth, count)) return false;
    r.depth = depth;
    r.count = count;
  }
  // An odd classification costs the value, not the sounding: 10000 stays, 10001 becomes 0, and the
  // record is kept but not counted as a hard point.
  if (r.hardness < 0 || r.hardness > 10000) r.hardness = 0;
  if (r.roughness < 0 || r.roughness > 10000) r.roughness = 0;
  return true;
}

// "/logs.old/trip" becomes "/logs.old/trip.gw", and "trip.v2" becomes "trip.gw".
std::string TripTargetName(const std::string& edit) {
  fs::path p(edit);
  p.replace_extension(".gw");  // looks at the file name only, never at a "." of a folder
  return p.string();
}

std::string TodaysLogName() {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  char buf[40];
  // tm_year counts from 1900 and tm_mon from 0: the values 124, 2 and 5 give "240305.log".
  std::snprintf(buf, sizeof buf, "%02d%02d%02d.log", day.tm_year % 100, day.tm_mon + 1, day.tm_mday);
  return buf;
}

// Works in two phases: write and commit the trip file, then move the logs. A stop request ends the
// reading but still commits what was written so far; an exception while writing returns before the
// second phase.
TripExportResult ExportQM(const TripExportRequest& r, ITripValidator* validator, IExportHost& host) {
  TripExportResult out;
  const std::int16_t ownCheck = tripfile::CompanyCheck(r.company);
  std::unique_ptr<exchange::DeflateFile> file;
  try {
    file = std::make_unique<exchange::DeflateFile>(r.target);
  } catch (const std::exception& e) {
    host.Show(std::string("Unexpected error occured exporting ") + e.what(), "");
    host.Beep();
    return out;
  }
  host.SetProgressMax(static_cast<std::int64_t>(r.logs.size()) + 1);
  host.SetProgress(0);
  std::int64_t position = 0;
  std::vector<unsigned char> buffer(16 * 4096);
  try {
    for (const TripLogEntry& log : r.logs) {
      if (host.StopRequested()) break;
      if (!log.ticked || !IsPlainName(log.name)) continue;
      const std::string path = (fs::path(r.folder) / log.name).string();
      host.SetProgress(++position);
      host.SetMessage("Processing " + log.name + "...Please wait");
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        host.Show("Error opening file " + path + " error=" + std::strerror(errno), "");
        continue;
      }
      unsigned char head[tripfile::kHeaderSize + tripfile::kTextSize];
      // A log too short for its header and text is neither exported nor refused, so it stays in
      // its folder.
      if (!in.read(reinterpret_cast<char*>(head), sizeof head)) {
        host.SetInfo("Error with file " + log.name + " the file is too short for a trip log");
        continue;
      }
      if (Get<std::uint64_t>(head) == 0) {
        host.Show(kOldLogFormat, "");
        out.refused.push_back(log.name);
        continue;
      }
      const int depthScale = Get<std::int16_t>(head + 8);
      // Tested before the header is written, so a refused log leaves no bytes in the trip file.
      if (Get<std::int16_t>(head + 14) != ownCheck) {
        host.Show("Can not process file " + path + " as it does not match your company code", "");
        out.refused.push_back(log.name);
        continue;
      }
      file->Write(head, sizeof head);
      bool whole = true;
      std::size_t tail = 0;  // bytes of a record cut short at the log's end
      while (true) {
        if (host.StopRequested()) {
          whole = false;
          break;
        }
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        // Just whole records are handled: 40 bytes read are two records of 16 and a tail of 8.
        const std::size_t got = static_cast<std::size_t>(in.gcount()) / tripfile::kRecordSize;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < got; ++i) {
          TripRecord rec = DecodeTripRecord(buffer.data() + i * tripfile::kRecordSize);
          if (!CheckTripRecord(rec, depthScale, validator)) continue;
          // Kept records close up inside the same buffer. `kept` never exceeds `i`, so a write
          // cannot hit a record still to be read: with record 1 dropped, record 2 moves to slot 1.
          EncodeTripRecord(rec, buffer.data() + kept * tripfile::kRecordSize);
          ++kept;
          ++out.totals.depthPoints;
          if (rec.hardness != 0) ++out.totals.hardPoints;
          if (rec.roughness != 0) ++out.totals.roughPoints;
        }
        out.totals.recordsRead += static_cast<std::int32_t>(got);
        if (kept) file->Write(buffer.data(), kept * tripfile::kRecordSize);
        tail = static_cast<std::size_t>(in.gcount()) % tripfile::kRecordSize;
        // A short read sets the stream's fail state but still delivers its bytes, so the test has
        // to follow their processing.
        if (!in) break;
      }
      if (in.bad()) {
        host.Beep();
        host.SetInfo("Error with file " + log.name + " " + std::strerror(errno));
        whole = false;
      }
      // A log cut short stays where it is, to be exported again whole.
      if (whole) out.exported.push_back(log.name);
      // A torn last record cannot be read again whole, so the log counts as exported; the report
      // says what was left out.
      if (tail != 0 && !in.bad())
        out.notes.push_back("The log " + log.name + " ends in a partial record (" + std::to_string(tail) +
                            " bytes), which was left out.");
    }
    file->Commit();
    out.written = true;
  } catch (const std::exception& e) {
    // The trip file did not come about, so no log may be listed as exported or refused.
    file.reset();
    out.exported.clear();
    out.refused.clear();
    host.Show(std::string("Unexpected error occured exporting ") + e.what(), "");
    host.Beep();
    return out;
  }
  file.reset();

  // Logs listed from another folder stay there. In the main folder, the logs moved by the previous
  // export are deleted first, then this run's logs take their place.
  if (r.mainFolder && !(out.exported.empty() && out.refused.empty())) {
    std::error_code ec;
    platform::makeFolders(r.backupFolder);
    const std::string listPath = (fs::path(r.backupFolder) / kExportedList).string();
    // Only logs that an earlier export moved there are removed, never a log of another origin.
    for (const std::string& old : ReadList(listPath))
      if (IsPlainName(old) && fs::path(old).extension() == ".log") fs::remove(fs::path(r.backupFolder) / old, ec);
    // Holds the names this run exported and moved. Refused logs are left out on purpose of the
    // deletion above, which goes by this list, so they stay in the backup folder.
    std::string list;
    for (const std::string& name : out.exported) {
      const bool today = name == r.todayLog;
      if (MoveLog((fs::path(r.folder) / name).string(), (fs::path(r.backupFolder) / name).string(), today)) {
        out.moved.push_back(name);
        list += name + "\n";
      }
    }
    // Today's log is skipped when refused, because the logging service may still be appending to
    // it.
    for (const std::string& name : out.refused)
      if (name != r.todayLog && MoveLog((fs::path(r.folder) / name).string(), (fs::path(r.backupFolder) / name).string(), false))
        out.moved.push_back(name);
    try {
      exchange::WriteFileAtomic(listPath, list);
    } catch (const std::exception& e) {
      host.SetInfo(e.what());
    }
    out.extraLine = kLogsMoved;
  }
  // Goes backwards and puts each note in front, which keeps their order: notes A and B with move
  // line M give "B, M" and then "A, B, M", one per line.
  for (auto note = out.notes.rbegin(); note != out.notes.rend(); ++note)
    out.extraLine = *note + (out.extraLine.empty() ? "" : "\n" + out.extraLine);
  host.Beep();
  return out;
}

}  // namespace gridwright
