/*
 * Builds the headers, text blocks and records of trip logs, and imports such files into a point
 * sink. ImportTripFiles settles which files to read and inflates a packed one; ImportTripFile then
 * checks the first header, walks all records once without writing, goes back, and lets ReadRecords
 * write them. Both walks share one file position, so each block must be read at its full length
 * for the next record to start in the right place. Failures inside travel as exceptions and end as
 * a host message and a false result.
 */
#include "Common/exchange/TripFile.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Common/exchange/FileUtility.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"

namespace tripfile {

namespace {

// Shifting the value, not copying its memory, gives the same bytes on any host: 0x0150 in two
// bytes becomes 50 01. Negative numbers go out as their two's complement low bytes.
void PutLE(std::string& out, std::uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::uint64_t GetLE(const std::uint8_t* in, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

// The cast restores the sign: bytes FF FF give 65535 from GetLE and -1 here.
std::int16_t Get16(const std::uint8_t* in) { return static_cast<std::int16_t>(GetLE(in, 2)); }

std::string RightTrimmed(std::string s) {
  // The explicit length 2 makes the NUL part of the set. For a text of blanks and NULs alone the
  // search gives npos, and npos + 1 is 0, so the whole string is erased.
  s.erase(s.find_last_not_of(" \0", std::string::npos, 2) + 1);
  return s;
}

struct File {
  std::FILE* f = nullptr;
  ~File() {
    if (f) std::fclose(f);
  }
  // The bytes read; fewer only at the end of the file. Throws on a read error.
  std::size_t Read(std::uint8_t* out, std::size_t n, const std::string& path) {
    const std::size_t got = std::fread(out, 1, n, f);
    if (got < n && std::ferror(f)) throw TripFileError("Cannot read " + path + ": " + std::strerror(errno));
    return got;
  }
};

std::string ReadText(File& file, const std::string& path) {
  std::uint8_t text[kTextSize];
  // All 80 bytes are consumed though only the 40 of the name are kept, which leaves the file at
  // the first record of the log.
  if (file.Read(text, kTextSize, path) != kTextSize) throw TripFileError("The file ends inside a log header");
  return RightTrimmed(std::string(reinterpret_cast<const char*>(text), kNameLength));
}

bool Refuse(exchange::IImportHost& host, exchange::IImportHost::Kind kind, const std::string& text) {
  host.Show(kind, text);
  return false;
}

// The place a record's code stands for; false for a code outside the coder's domain. A code is
// left-aligned in 64 bits, so a log of either precision is read at the run's level.
bool Locate(TPeanoDataBase& coder, std::int64_t code, std::int32_t& cell, double& lat, double& lon) {
  // Besides giving the cell, this sets the coder's current block, which names the tables written
  // to. A sink write for this cell must therefore come before the next Locate. The cell is set
  // even when the result is false.
  cell = coder.SelectBlock(static_cast<std::uint64_t>(code));
  double x = 0, y = 0;
  coder.CellToPosition(cell, x, y);
  Mercator::EqualAreaToLatLong(y, x, lat, lon);
  return exchange::ValidPosition(lat, lon);
}

// Walks every record after the first log's text, writing nothing. The logging service never
// writes a code that stands for no place, so a log holding one is damaged or forged: it refuses
// the file, whichever log of it holds the record.
void CheckRecords(File& file, const std::string& path, std::string logName, TPeanoDataBase& coder,
                  exchange::IImportHost& host) {
  std::uint8_t rec[kRecordSize];
  std::int64_t records = 0, offChart = 0, seen = 0;
  // Run at the end of each log, so that the message can give the log's full count of misplaced
  // records instead of stopping at the first.
  auto endLog = [&] {
    if (offChart > 0)
      throw TripFileError("The log \"" + logName + "\" holds " + std::to_string(offChart) + " of its " +
                          std::to_string(records) + " records at no place on the chart; nothing was written");
  };
  for (;;) {
    const std::size_t got = file.Read(rec, kRecordSize, path);
    // Zero bytes at a record boundary are the normal end; any other short read means a cut record.
    if (got == 0) break;
    if (got != kRecordSize) throw TripFileError("The file ends inside a record");
    // Yields every 8192 units. The count runs on across logs, unlike records, which restarts with
    // each header.
    if ((++seen & 8191) == 0) host.Yield(false);
    const CellRecord r = DecodeRecord(rec);
    if (r.code == kHeaderMarker) {
      // The finished log is judged before ReadText replaces logName, or the message would name the
      // wrong log.
      endLog();
      logName = ReadText(file, path);
      records = offChart = 0;
      continue;
    }
    ++records;
    std::int32_t cell = 0;
    double lat = 0, lon = 0;
    if (!Locate(coder, r.code, cell, lat, lon)) ++offChart;
  }
  // No header follows the last log, so it is judged here.
  endLog();
}

// Expects the file to stand just behind the first log's text block. logLevel starts as that log's
// level and changes with each later header, because one file may hold logs with different depth
// units.
void ReadRecords(File& file, const std::string& path, int logLevel, const TripRules& rules,
                 TPeanoDataBase& coder, exchange::IPointSink& sink, exchange::IImportHost& host,
                 exchange::ImportCounters& counters) {
  std::uint8_t rec[kRecordSize];
  for (;;) {
    const std::size_t got = file.Read(rec, kRecordSize, path);
    if (got == 0) return;
    if (got != kRecordSize) throw TripFileError("The file ends inside a record");
    const CellRecord r = DecodeRecord(rec);
    if (r.code == kHeaderMarker) {
      // A header and a record are both 16 bytes with the marker or code in the first eight, so the
      // bytes already read can be decoded again as a header.
      const LogHeader h = DecodeHeader(rec);
      const std::string name = ReadText(file, path);
      host.SetInfo(name.empty() ? "" : "Processing " + name);
      logLevel = h.Level();
      continue;
    }
    ++counters.recordsRead;
    if (counters.recordsRead % 2000 == 0) {
      host.Yield(counters.recordsRead % 10000 == 0);
      host.SetProgress(counters.recordsRead);
    }
    std::int32_t cell = 0;
    double lat = 0, lon = 0;
    if (!Locate(coder, r.code, cell, lat, lon)) {  // refused by the check before; never written
      ++counters.skipped;
      continue;
    }
    counters.last = exchange::GeoPoint{lat, lon};
    // The counters belong to the caller and are not reset here, so in a folder run the first
    // position comes from the first file's first record, not from each file's.
    if (counters.recordsRead == 1) counters.first = counters.last;
    if (rules.importDepth) {
      // A stored 123 is 12.3 m in a level 15 log and 123 m in a level 9 log.
      const float depth = logLevel == 15 ? r.depth / 10.0f : static_cast<float>(r.depth);
      sink.WriteDepthPoint(cell, 1, depth);
    }
    // Zero stands for "no value", so a quantity switched off in the rules is treated just like one
    // missing from the record.
    std::int16_t rough = rules.importRoughness ? r.roughness : 0;
    std::int16_t hard = rules.importHardness ? r.hardness : 0;
    if (rough != 0 || hard != 0) {
      // The kind is 0 for both values, 1 for roughness alone and 2 for hardness alone: roughness 0
      // with hardness 35 gives 2. It is settled before convertRH, which may change both numbers.
      const int utype = rough == 0 ? 2 : hard == 0 ? 1 : 0;
      if (rules.convertRH) rules.convertRH(rough, hard);
      sink.WriteRHPoint(cell, rough, hard, utype, rules.umode);
    }
  }
}

}  // namespace

std::string EncodeHeader(int depthScale, int companyCode) {
  std::string h;
  PutLE(h, static_cast<std::uint64_t>(kHeaderMarker), 8);
  PutLE(h, static_cast<std::uint16_t>(depthScale), 2);
  PutLE(h, kTextSize, 2);
  PutLE(h, 1, 2);
  PutLE(h, static_cast<std::uint16_t>(CompanyCheck(companyCode)), 2);
  return h;
}

std::string EncodeText(const std::string& vesselName, const std::tm& created) {
  std::string t(kTextSize, ' ');
  // A longer name is cut at 40 bytes so that it cannot run into the time stamp, which starts at
  // offset 40.
  const std::string name = vesselName.substr(0, kNameLength);
  std::copy(name.begin(), name.end(), t.begin());
  char stamp[40];
  std::snprintf(stamp, sizeof stamp, "%02d-%02d-%04d %02d:%02d", created.tm_mday, created.tm_mon + 1,
                created.tm_year + 1900, created.tm_hour, created.tm_min);
  // A usual stamp such as "05-03-2024 14:07" is exactly 16 characters; the limit keeps a longer
  // one, from odd date fields, inside its place.
  std::memcpy(t.data() + kNameLength, stamp, std::min<std::size_t>(16, std::strlen(stamp)));
  return t;
}

// The parameters come as hardness, roughness, depth, but the file holds depth, hardness,
// roughness. All three have the same type, so the compiler will not notice a swap. A code equal to
// kHeaderMarker would be read back as a header.
std::string EncodeRecord(std::int16_t hardness, std::int16_t roughness, std::int16_t depth, std::uint64_t code) {
  std::string r;
  PutLE(r, code, 8);
  PutLE(r, static_cast<std::uint16_t>(depth), 2);
  PutLE(r, static_cast<std::uint16_t>(hardness), 2);
  PutLE(r, static_cast<std::uint16_t>(roughness), 2);
  PutLE(r, 1, 2);
  return r;
}

// The caller must supply 16 bytes. The field at offset 12 is passed over, so its value plays no
// part in accepting a file.
LogHeader DecodeHeader(const std::uint8_t* b) {
  LogHeader h;
  h.marker = static_cast<std::int64_t>(GetLE(b, 8));
  h.depthScale = Get16(b + 8);
  h.textLength = Get16(b + 10);
  h.companyCheck = Get16(b + 14);
  return h;
}

CellRecord DecodeRecord(const std::uint8_t* b) {
  CellRecord r;
  r.code = static_cast<std::int64_t>(GetLE(b, 8));
  r.depth = Get16(b + 8);
  r.hardness = Get16(b + 10);
  r.roughness = Get16(b + 12);
  return r;
}

bool ImportTripFile(const std::string& path, const TripRules& rules, TPeanoDataBase& coder,
                    exchange::IPointSink& sink, exchange::IImportHost& host,
                    exchange::ImportCounters& counters) {
  using Kind = exchange::IImportHost::Kind;
  struct stat st{};
  // Only regular files go on, so a folder or a pipe is refused before it is opened.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return Refuse(host, Kind::Error, "Missing import file " + path);
  File file;
  file.f = std::fopen(path.c_str(), "rbe");
  if (!file.f) return Refuse(host, Kind::Error, "Missing import file " + path);
  try {
    std::uint8_t head[kHeaderSize];
    if (file.Read(head, kHeaderSize, path) != kHeaderSize) throw TripFileError("The file is not a trip log");
    const LogHeader h = DecodeHeader(head);
    // Eight zero bytes mark the older layout, which gets its own warning before the general test
    // for a foreign file.
    if (h.marker == 0) return Refuse(host, Kind::Warning, kOldFormat);
    if (h.marker != kHeaderMarker) throw TripFileError("The file is not a trip log");
    if (h.textLength != kTextSize) throw TripFileError("The log header announces a text block of " +
                                                       std::to_string(h.textLength) + " bytes, not 80");
    const std::string name = ReadText(file, path);
    const int company = CompanyOfCheck(h.companyCheck);
    // An unset isPartner means no partners: only the own company's files are then accepted.
    if (company != rules.ownCompany && !(rules.isPartner && rules.isPartner(rules.ownCompany, company))) {
      host.Beep();
      return Refuse(host, Kind::Warning, kForeignCompany);
    }
    CheckRecords(file, path, name, coder, host);
    // Back to offset 96, behind the first header and text, because the check has read to the end
    // of the file. The handle is the same for both walks.
    if (std::fseek(file.f, kHeaderSize + kTextSize, SEEK_SET) != 0)
      throw TripFileError("Cannot read " + path + ": " + std::strerror(errno));
    host.SetInfo("Processing " + name);
    // Slightly more than the number of records, since each log's header and text count as six
    // units: one log of 1000 records has 16096 bytes and gives 1006.
    host.SetProgressMax(st.st_size / kRecordSize);
    host.SetProgress(0);
    if (h.Level() != rules.runLevel) {
      const char* question = h.Level() == 9
          ? "This is a deep-sea file (20m). Import it into the inshore tables (2.4m)?"
          : "This is an inshore file (2.4m). Import it into the deep-sea tables (20m)?";
      if (!host.Ask(question)) return false;
    }
    // Asked only after the level question, and before the first write, so that cancelling leaves
    // the tables untouched.
    if (rules.selectPalettes && !rules.selectPalettes()) return Refuse(host, Kind::Error, kPaletteCancelled);
    ReadRecords(file, path, h.Level(), rules, coder, sink, host, counters);
  } catch (const std::exception& e) {
    // Also takes exceptions thrown by the sink, the coder or the rules' callbacks, and clears the
    // progress and info shown so far.
    host.Show(Kind::Error, std::string("Error importing Gridwright file. Error=") + e.what());
    host.SetProgress(0);
    host.SetInfo("");
    return false;
  }
  host.SetProgress(0);
  host.Yield(true);
  host.SetInfo("");
  return true;
}

bool ImportTripFiles(const std::string& file, const std::string& folder, const TripRules& rules,
                     TPeanoDataBase& coder, exchange::IPointSink& sink, exchange::IImportHost& host,
                     exchange::ImportCounters& counters) {
  using Kind = exchange::IImportHost::Kind;
  try {
    if (file.empty()) {
      std::vector<std::string> logs;
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && ::fnmatch("*.log", name.c_str(), FNM_CASEFOLD) == 0) logs.push_back(name);
      }
      if (logs.empty()) return Refuse(host, Kind::Warning, "No log files found to process");
      // The directory iterator gives no fixed order. Sorting makes "yymmdd.log" names run by date
      // within a century.
      std::sort(logs.begin(), logs.end());
      bool any = false;
      // The |= calls the import for each name even after a success, and a refused file does not
      // stop the rest; one imported file is enough for true.
      for (const auto& name : logs) any |= ImportTripFile(folder + "/" + name, rules, coder, sink, host, counters);
      return any;
    }
    const std::string name = std::filesystem::path(file).filename().string();
    // Tested on the name without its folder, and anywhere in it, so "trip.gw.bak" is inflated as
    // well.
    if (name.find(".gw") == std::string::npos) return ImportTripFile(file, rules, coder, sink, host, counters);
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return Refuse(host, Kind::Error, "Missing import file");
    // Must outlive the import below, which reads the inflated file by its path.
    exchange::PrivateTemp extract;
    std::string why;
    if (!exchange::DecompressFile(file, extract.Path(), &why, rules.contentCap))
      throw TripFileError(why);
    return ImportTripFile(extract.Path(), rules, coder, sink, host, counters);
  } catch (const std::exception& e) {
    // Reached by a folder that cannot be listed or a failed inflation; errors while reading a log
    // are already reported in ImportTripFile.
    host.Show(Kind::Error, std::string("Error importing Gridwright log file. Error=") + e.what());
    host.SetInfo("");
    return false;
  }
}

}  // namespace tripfile
