#pragma once
// The company's vessel list: name and 32-character vessel code of each vessel, kept sorted by name
// and saved as "boatIDs.txt" in the data folder, in the CSV layout of the memory table that first
// wrote it (CR LF line ends):
//
//   "@@FILE VERSION@@","251"
//   "@@TABLEDEF START@@"
//   "Shipname=String,20,""Shipname"","""",20,Data,"""""          (and MachineId, KeelbyCode)
//   "@@INDEXDEF START@@" / "@@INDEXDEF END@@" / "@@TABLEDEF END@@"
//   "Shipname","MachineId","KeelbyCode",
//   "Vessel, ""A""","0123...","",                              one line per vessel
//
// Values are escaped (NUL %0, LF %n, CR %c, % %%), quoted with inner quotes doubled, and each line
// ends with ",". A file that does not follow the layout is refused, never half read.
#include <stdexcept>
#include <string>
#include <vector>

namespace boatlist {

class BoatListError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kFileName = "boatIDs.txt";
inline constexpr std::size_t kShipnameSize = 20;
inline constexpr std::size_t kMachineIdSize = 40;
inline constexpr std::size_t kVesselCodeLength = 32;

struct TVessel {
  std::string Shipname;
  std::string MachineId;
  std::string KeelbyCode;
  bool operator==(const TVessel&) const = default;
};

// The whole file text of a list (the nine lines of an empty list, then one line per vessel).
std::string Encode(const std::vector<TVessel>& vessels);
// Parses a file's text; BoatListError says what is wrong.
std::vector<TVessel> Decode(const std::string& text);

// Writes the nine lines of an empty list (replacing a file there). Throws BoatListError.
void CreateBoatListFile(const std::string& path);
std::vector<TVessel> Load(const std::string& path);
// Written to a temporary name and renamed into place: a failure leaves the old list.
void Save(const std::string& path, const std::vector<TVessel>& vessels);

// Sorted by name (stable for equal names).
void SortByName(std::vector<TVessel>& vessels);

// A vessel code fills its header field exactly: 32 printable ASCII characters, no blank at
// either end.
bool ValidVesselCode(const std::string& code);

}  // namespace boatlist
