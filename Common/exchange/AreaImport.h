#pragma once
// Reading a fleet file (".qm") or a data-sharing file (".bd") into the import window's per-cell
// averaging: the stream is checked whole first, the header and its vessel or company checked,
// then the records are streamed and each cell decoded at the file's own level.
#include <cstdint>
#include <functional>
#include <string>

#include "Common/exchange/FileUtility.h"
#include "Common/exchange/ImportSink.h"

class TPeanoDataBase;

namespace exchange {

struct AreaRules {
  bool fleet = true;  // a fleet file (".qm"); false: a data-sharing file (".bd")
  // A vessel's reading: a vessel's own file for the office is refused (kOnlyQuaymaster).
  bool refuseVesselMade = false;
  bool importDepth = true;
  bool importRoughness = true;
  bool importHardness = true;
  std::string ownVesselCode;
  int ownCompany = 0;
  std::function<bool(int own, int other)> isPartner;
  std::function<bool()> selectPalettes;
  std::function<void(std::int16_t& roughness, std::int16_t& hardness)> convertRH;
  std::uint64_t contentCap = kContentCap;
};

inline constexpr const char* kUnzipError = "Error occured while unzipping data.";
inline constexpr const char* kOnlyQuaymaster = "Security Alert! This file can only be imported into QuayMaster.";
inline constexpr const char* kOldAreaFile = "Old file format. Unable to import. Contact support.";
inline constexpr const char* kNotDataSharing = "This is not a Benthora .bd file. Import cancelled.";
inline constexpr const char* kNotFleet = "This is not a QuayMaster export file. Import cancelled.";
inline constexpr const char* kOtherVessel = "Security Alert! This file is not encyrpted for your boat";
inline constexpr const char* kOtherCompany = "Security Alert! Can not import this file. Company id mismatch.";

// False when the file was refused before any record (its message shown) or a fault ended the
// reading (the points before it and the pending cells are still written).
bool ImportAreaFile(const std::string& path, const AreaRules& rules, TPeanoDataBase& coder,
                    IPointSink& sink, IImportHost& host, ImportCounters& counters);

}  // namespace exchange
