#pragma once
// Trip logs and trip files: the logging service's day log ("yymmdd.log") and the vessel's trip
// file (".gw", a zlib stream of one or more logs). All little-endian, 16-byte units:
//
//   header  int64 1 | int16 depth scale | int16 text length (80) | int16 1 | int16 company check
//   text    80 bytes: vessel name (40, blank-padded) | "dd-mm-yyyy hh:mm" | blanks
//   record  int64 Peano code | int16 depth | int16 hardness | int16 roughness | int16 1
//
// Depths are in tenths of a metre for depth scale 10 (inshore, Peano level 15), in metres
// otherwise (deep sea, level 9). A record whose code is 1 is the header of the next log in the
// same file; its text block follows. Files of the older layout begin with eight zero bytes.
#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>

#include "Common/exchange/FileUtility.h"
#include "Common/exchange/ImportSink.h"

class TPeanoDataBase;

namespace tripfile {

inline constexpr int kHeaderSize = 16;
inline constexpr int kTextSize = 80;
inline constexpr int kRecordSize = 16;
inline constexpr int kNameLength = 40;
inline constexpr std::int64_t kHeaderMarker = 1;

class TripFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The company check value of a log is the company code itself.
inline std::int16_t CompanyCheck(int companyCode) { return static_cast<std::int16_t>(companyCode); }
inline int CompanyOfCheck(std::int16_t check) { return check; }

std::string EncodeHeader(int depthScale, int companyCode);
std::string EncodeText(const std::string& vesselName, const std::tm& created);
std::string EncodeRecord(std::int16_t hardness, std::int16_t roughness, std::int16_t depth, std::uint64_t code);

struct LogHeader {
  std::int64_t marker = 0;
  std::int16_t depthScale = 10;
  std::int16_t textLength = kTextSize;
  std::int16_t companyCheck = 0;
  int Level() const { return depthScale == 10 ? 15 : 9; }
};

struct CellRecord {
  std::int64_t code = 0;
  std::int16_t depth = 0;
  std::int16_t hardness = 0;
  std::int16_t roughness = 0;
};

LogHeader DecodeHeader(const std::uint8_t* bytes);  // 16 bytes
CellRecord DecodeRecord(const std::uint8_t* bytes);  // 16 bytes

// How the import window reads a trip file.
struct TripRules {
  int runLevel = 15;  // the database's precision: 15 inshore, 9 deep sea
  bool importDepth = true;
  bool importRoughness = true;
  bool importHardness = true;
  int umode = 0;  // roughness/hardness update mode: 0 merge, 1 replace, 2 insert only
  int ownCompany = 0;
  // True when the pair (own company, file's company) has a partner code.
  std::function<bool(int own, int other)> isPartner;
  // Conversion across palettes: the selection (false: cancelled) and the conversion itself.
  std::function<bool()> selectPalettes;
  std::function<void(std::int16_t& roughness, std::int16_t& hardness)> convertRH;
  // A trip file inflating beyond this is refused.
  std::uint64_t contentCap = exchange::kContentCap;
};

inline constexpr const char* kOldFormat = "old file format not supported since 30/7/2005";
inline constexpr const char* kForeignCompany =
    "Unable to import this file as file id does not match your company id.";
inline constexpr const char* kPaletteCancelled =
    "ERROR: 2D palette select unsuccessful, data import cancelled";

// Reads one inflated trip file or raw trip log, writing each cell through the sink's direct
// writes (the coder's current block names the tables). The whole file is walked before the first
// write: a record cut short, a later header of another layout, or any log holding records that
// stand for no place on the chart refuses the file with nothing written. Only the first log's
// company is checked. False when the file was refused (its message shown).
bool ImportTripFile(const std::string& path, const TripRules& rules, TPeanoDataBase& coder,
                    exchange::IPointSink& sink, exchange::IImportHost& host,
                    exchange::ImportCounters& counters);

// A trip file (a name holding ".gw": inflated into a private temporary, removed afterwards), a
// raw trip log (any other name) or, with an empty file name, every "*.log" of `folder` in name
// order. False when nothing could be read.
bool ImportTripFiles(const std::string& file, const std::string& folder, const TripRules& rules,
                     TPeanoDataBase& coder, exchange::IPointSink& sink, exchange::IImportHost& host,
                     exchange::ImportCounters& counters);

}  // namespace tripfile
