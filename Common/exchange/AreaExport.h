#pragma once
// Writing an area of a sounding database out: as an area file (fleet ".qm" or data-sharing ".bd")
// or as XYZ text. The export windows of Quaymaster and Gridwright fill a request from their
// controls and show what comes back; everything here runs without a window.
//
// The cells are found per block table of the mode (BATHI/ROUGHI inshore, BATHY/ROUGHD deep-sea):
// each block square is clipped to the area, covered by at most four Peano code ranges, and each
// range read in its own transaction; a cell is taken when its centre lies in the closed area.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/system/AtomicFile.h"

class TB3DDataModule;
class TPeanoDataBase;

namespace areaexport {

// Texts the user sees.
inline constexpr const char* kCaption = "Quay Master";
inline constexpr const char* kMsgNothingTicked = "Export type (depth , roughnes, hardness) not selected";
inline constexpr const char* kMsgCrossesZero =
    "Selected area crosses the zero longitude, please export your area as two separate boxes split at zero "
    "longitude";
inline constexpr const char* kMsgLongitude = "Please check longitude coordinates";
inline constexpr const char* kMsgLatitude = "Please check latitude coordinates";
inline constexpr const char* kMsgBeyondPole = "Please check latitude coordinates: no latitude lies beyond 90 degrees";
inline constexpr const char* kMsgNoVessels =
    "Please add fleet boats before running a encyrpted export for a single boat. Otherwise select \"Allow all "
    "company boats\"";
inline constexpr const char* kMsgNoZip = "No Zipfile produced";
inline constexpr const char* kMsgNoRecords = "No records exported.";
inline constexpr const char* kMsgNoXyzRecords = "No records written to file";
inline constexpr const char* kMsgUntrapped = "Untrapped Exception accessing FDB, ";
inline constexpr const char* kMsgZipping = "Zipping data. Please wait...";

// One edge as the window holds it: whole degrees, minutes, hemisphere letter ("N", "S", "E", "W").
struct TEdge {
  int degrees = 0;
  double minutes = 0;
  char hemisphere = 'N';
  double Decimal() const;  // negative for "W" and "S"
};

// The area in degrees; west and east in the 0..360 form.
struct TArea {
  double west = 0, east = 0, south = 0, north = 0;
};

// Reads the four edges; the refusal text, or empty when the longitudes are usable. Latitudes are
// checked apart (the fleet file checks its vessel in between).
std::string ReadLongitudes(const TEdge& west, const TEdge& east, TArea& area);
std::string ReadLatitudes(const TEdge& north, const TEdge& south, TArea& area);

// Roughness/hardness from the fleet palette's scale to a vessel palette's scale.
struct TPaletteRanges {
  bool squareRoot = false;  // line 3 of the palette file is "1"
  double roughMax = 10000, hardMax = 10000, roughMin = 0, hardMin = 0;
};
// Reads a palette text file's scale and ranges; throws std::runtime_error with the user's text
// ("Missing RH palette " + path, "Invalid palette file. Error=" + reason).
TPaletteRanges LoadPaletteRanges(const std::string& path);

class TPaletteConversion {
 public:
  TPaletteConversion(const TPaletteRanges& vessel, const TPaletteRanges& fleet);
  void Convert(double& rough, double& hard) const;

 private:
  TPaletteRanges vessel_, fleet_;
  double ratioR_, ratioH_;
};

// What a run reports while it goes: all optional.
struct TProgress {
  std::function<void(long max)> SetMaximum;
  std::function<void(long position)> SetPosition;
  std::function<void(const std::string& text)> SetStatus;
  std::function<void()> ProcessMessages;
  // A failure the run goes on after (a table list or a range that could not be read).
  std::function<void(const std::string& text)> Error;
};

struct TAreaFileRequest {
  bool fleetFile = true;  // false: data-sharing file
  bool depth = true, rough = false, hard = false;
  bool allowAll = false;
  // The vessel chosen in the list (fleet file for one vessel); no value: the list is empty.
  std::optional<std::string> vesselCode;
  std::string vesselName;
  TEdge north{0, 0, 'N'}, south{0, 0, 'N'}, east{0, 0, 'E'}, west{0, 0, 'W'};
  std::string target;      // double quotes are removed
  std::string database;    // with the connection prefix
  int level = 15;          // 15 inshore, 9 deep-sea
  long companyCode = 0;
  std::optional<TPaletteConversion> conversion;
};

struct TResult {
  bool refused = false;    // nothing was written
  std::string message;     // for the user (empty: none)
  std::string caption;     // of the message box ("" for the plain message)
  long depthCount = 0, roughCount = 0, hardCount = 0;
  long xyzCount = 0;
  std::string target;      // the name written (".txt" added to an XYZ name without a dot)
};

struct TXyzRequest {
  TEdge north{0, 0, 'N'}, south{0, 0, 'N'}, east{0, 0, 'E'}, west{0, 0, 'W'};
  std::string target;
  std::string database;
  int level = 15;
  long companyCode = 0;
  bool negativeDepths = false;
};

// "##0.0#####" of longitude and latitude, "#####0.0#" of depth, one blank apart, CR LF.
std::string XyzLine(double depth, double longitude, double latitude);

// The XYZ text of an export, whole or not at all: its lines go to a private temporary beside the
// target, which takes the target's place only on Commit() and only when it holds a line. An
// export that found nothing, failed or was stopped leaves an earlier file of that name as it was.
class TXyzFile {
 public:
  explicit TXyzFile(const std::string& target) : file_(target) {}  // throws platform::FileError
  void Write(const std::string& line) {
    if (line.empty()) return;
    file_.Write(line);
    ++lines_;
  }
  long Lines() const { return lines_; }
  // True when the target now holds the lines; false, with nothing changed, when there were none.
  bool Commit() {
    if (lines_ == 0) return false;
    file_.Commit();
    return true;
  }

 private:
  platform::AtomicFile file_;
  long lines_ = 0;
};

class TAreaExporter {
 public:
  TAreaExporter(TB3DDataModule& dm, TPeanoDataBase& coder, TProgress progress = {});

  TResult WriteExportFile(const TAreaFileRequest& r);
  TResult ExportXYZ(const TXyzRequest& r);

 private:
  struct Box {
    double xW, yS, xE, yN;
  };
  struct Ranges;
  bool Connect(const std::string& database, TResult& out);
  void Prepare(int level, const TArea& area, Box& box);
  // Calls row(pcode, a, b) for every cell of the kept tables inside the box's ranges, each range
  // in its own transaction; `depth` picks the depth tables and query, else roughness/hardness.
  void ForEachCell(const Box& box, bool depth, std::size_t numberFrom, std::size_t numberLength,
                   const std::function<void(std::int32_t, std::int64_t, std::int64_t)>& row);
  long SourceSize(const std::string& database) const;

  TB3DDataModule& dm_;
  TPeanoDataBase& coder_;
  TProgress progress_;
};

// A box in equal-area metres (west/south and east/north corners).
struct TMetreBox {
  double xW = 0, yS = 0, xE = 0, yN = 0;
};
// The box of an area at the coder's level (the coder is set to it).
TMetreBox MetreBox(TPeanoDataBase& coder, int level, const TArea& area);

// Calls row(pcode, a, b) for every cell of the database's block tables of the coder's level
// (depth: PCODE, DEPTH, ICOUNT; else PCODE, ROUGH, HARD) within the Peano ranges that cover the
// box, block by block, each range read and committed in its own transaction; the coder's block
// is the row's. The block number is read from the table name's characters numberFrom..+length
// (digits only). A failing list or range goes to `error` and the rest goes on; `stop` returning
// true ends it before the next range or within one, looked at every 100 rows.
void ForEachCellInBox(TB3DDataModule& dm, TPeanoDataBase& coder, const TMetreBox& box, bool depth,
                      std::size_t numberFrom, std::size_t numberLength,
                      const std::function<void(std::int32_t, std::int64_t, std::int64_t)>& row,
                      const std::function<void(const std::string&)>& error,
                      const std::function<bool()>& stop = {});

// Decimal grouping "#,###,###,###" of a count.
std::string GroupedCount(long long v);

}  // namespace areaexport
