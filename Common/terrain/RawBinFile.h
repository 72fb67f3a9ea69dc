#pragma once
// Reader of raw relief grids: headerless files of equally spaced samples whose geometry, units,
// byte order and no-data value are spelt in the file name.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Common/terrain/TerrainPoints.h"

struct TRawHeader {
  double North = 0, West = 0, South = 0, East = 0;  // degrees
  int32_t ArcSeconds = 0;
  int32_t WidthDeg = 0, HeightDeg = 0;
  int32_t Columns = 0, Rows = 0;
  int32_t Layout = 0;
  int32_t SampleBytes = 0;  // 1, 2 or 4
  int32_t NoData = 0;
  int32_t Kind = 0;  // 0 sea, 1 land, 2 both
  bool LittleEndian = false;
  bool InMetres = false;
  bool KeepSign = false;
  bool Valid = false;
};

class TRawBinFile {
public:
  // Longitude and latitude in degrees to Mercator metres; Mercator::LatLongToMercator unless set.
  using TProjection = std::function<void(double lon, double lat, double& x, double& y)>;

  explicit TRawBinFile(std::string path = {});

  bool Decimetres = true;  // the caller wants tenths of a metre
  int32_t Step = 1;        // read every Step-th row and column
  int32_t MaxValue = -32767;
  int32_t MinValue = 32767;
  std::vector<std::string> Found;
  std::vector<std::string> Selected;

  void SetDecimetres(bool value) { Decimetres = value; }
  // Raises std::invalid_argument for a step below 1.
  void SetStep(int32_t value);
  void SetProjection(TProjection projection) { Projection_ = std::move(projection); }

  // Decodes a file name (its folder is ignored). Raises
  // "Unexpected error in [GetHeaderInfo] : " and the reason for a name that does not decode
  // (too short, a field that is not a number, a zero spacing). Valid is False for a name that
  // decodes to an impossible extent.
  static void GetHeaderInfo(const std::string& fileName, TRawHeader& header);

  // Appends folder + name of every file matching the pattern (case-insensitive wildcards) to
  // Found; with recursive, also from the sub-folders. Returns the number found.
  int FindFiles(const std::string& folder, const std::string& pattern, bool recursive);

  // Empties both lists, finds the grids and selects those whose extent overlaps the window.
  // Names that do not decode are passed over.
  void SelectFiles(const std::string& pattern, const std::string& folder, double north,
                   double west, double south, double east);

  // Adds the file's samples inside the window to list (kind 0 a sea read, 1 a land read) and
  // counts some of them. A missing file, an invalid header or a grid of the other kind adds
  // nothing; a file shorter than its name says raises std::runtime_error before any point is
  // added.
  void ReadPoints(const std::string& fileName, std::vector<TDepthPoint>& list, double west,
                  double east, double south, double north, int kind, int32_t& count);

private:
  std::string Path_;
  TProjection Projection_;
};
