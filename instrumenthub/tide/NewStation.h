#pragma once
// Subordinate tide station files: a station derived from an existing one by time and height
// offsets, written for the tide engine to pick up at its next start.

#include <optional>
#include <stdexcept>
#include <string>

namespace NewStation {

struct TSubordinateStation {
  std::string name;
  std::string latitude;   // as typed
  std::string longitude;  // as typed
  std::string timezone;   // optional
  std::string reference;  // the existing station
  std::string maxTimeAdd = "+0.00", maxLevelMultiply = "1.0", maxLevelAdd = "+0.00";
  std::string minTimeAdd = "+0.00", minLevelMultiply = "1.0", minLevelAdd = "+0.00";
};

class StationFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A name typed by a user that becomes a file name must be one file-name component.
bool IsValidStationName(const std::string& name);

// The file's text: ISO-8859-1, CR LF line ends, attribute values escaped for XML.
std::string StationFileText(const TSubordinateStation& s);

// "Create Station": checks the name, creates the folder when missing and writes
// <folder>/<name>.xml atomically (replacing an existing file). Returns the path; throws
// StationFileError with the message to show.
std::string CreateStation(const std::string& folder, const TSubordinateStation& s);

// Reads a station file back (attribute values unescaped, Latin-1 to UTF-8); nullopt when the
// file is missing or not a station file.
std::optional<TSubordinateStation> ReadStationFile(const std::string& path);

// Offset texts: "[+-]h:mm" or "[+-]h.mm" (hours and minutes) for times; numbers for the rest.
std::optional<double> ParseTimeAddMinutes(const std::string& text);
std::optional<double> ParseNumber(const std::string& text);

}  // namespace NewStation
