#pragma once
// The trip-log export: the ticked day logs of one log folder, each checked against the vessel
// database when asked, into one trip file (".gw") for the fleet data manager; then, from the main
// log folder, the exported logs move to the backup log folder.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vesseldata/core/ExportHost.h"
#include "vesseldata/core/GridwrightCore.h"

class TB3DDataModule;
namespace benthora::fb {
class Transaction;
class Query;
}  // namespace benthora::fb

namespace gridwright {

inline constexpr const char* kOldLogFormat = "this version not supported since 30/7/2005";
inline constexpr const char* kLogsMoved = "Export complete and logs moved to backup directory.";
inline constexpr const char* kNoLogs = "No Benthora logs to export";
// The backup log folder's list of the logs that an export moved there; only these are ever
// deleted from it.
inline constexpr const char* kExportedList = "exported.lst";

struct TripCode {
  std::uint32_t block = 0;
  std::int32_t cell = 0;
};
// Block number (the top `level` bits) and cell code (the next 32 bits).
TripCode SplitTripCode(std::uint64_t code, int level);
// "BATHI" + block for the inshore log (depth scale 10), else "BATHY" + block.
std::string TripTable(int depthScale, std::uint32_t block);

// The vessel database's depth and count of a cell; false when it keeps no such cell or cannot say.
class ITripValidator {
 public:
  virtual ~ITripValidator() = default;
  virtual bool Lookup(int depthScale, std::uint32_t block, std::int32_t cell, std::int16_t& depth,
                      std::int16_t& count) = 0;
};

// One prepared statement per block table, the cell code bound; depths unscrambled with the
// company code. A block without a table answers "no cell" without asking again.
class TDbTripValidator : public ITripValidator {
 public:
  TDbTripValidator(TB3DDataModule& dm, int company);
  ~TDbTripValidator() override;
  bool Lookup(int depthScale, std::uint32_t block, std::int32_t cell, std::int16_t& depth,
              std::int16_t& count) override;

 private:
  TB3DDataModule& dm_;
  std::int16_t key_;
  std::unique_ptr<benthora::fb::Transaction> tr_;
  std::map<std::string, std::unique_ptr<benthora::fb::Query>> queries_;  // null: no such table
};

struct TripRecord {
  std::uint64_t code = 0;
  std::int16_t depth = 0, hardness = 0, roughness = 0, count = 0;
};
TripRecord DecodeTripRecord(const unsigned char* bytes);  // 16 bytes
void EncodeTripRecord(const TripRecord& r, unsigned char* out);

// Steps of one record: validated (when a validator is given), code 0 dropped, classification
// outside 0..10000 set to 0. False: the record is dropped.
bool CheckTripRecord(TripRecord& r, int depthScale, ITripValidator* validator);

// The edit's file name with the extension of its file part changed to ".gw".
std::string TripTargetName(const std::string& edit);

struct TripLogEntry {
  std::string name;  // file name in the listed folder
  bool ticked = true;
};

struct TripExportRequest {
  std::string folder;  // the listed log folder
  std::vector<TripLogEntry> logs;
  bool mainFolder = true;  // the main log folder is the one listed
  std::string backupFolder;
  std::string target;  // already ".gw"
  int company = 0;
  bool validate = true;
  // Today's log, which the logging service may still append to: copied to the backup folder and
  // left in place.
  std::string todayLog;
};

struct TripExportResult {
  RunTotals totals;
  bool written = false;  // the trip file stands
  std::string extraLine;  // the notes, each on its line, then the move line
  std::vector<std::string> exported;  // logs read whole into the trip file
  // Logs that can never be exported here (another company's, the old layout): they leave the
  // main folder with the exported ones but are never deleted.
  std::vector<std::string> refused;
  std::vector<std::string> moved;
  // What the run's report says besides the counts: logs that ended in a partial record.
  std::vector<std::string> notes;
};

// "yymmdd.log" of the local date now.
std::string TodaysLogName();

TripExportResult ExportQM(const TripExportRequest& r, ITripValidator* validator, IExportHost& host);

}  // namespace gridwright
