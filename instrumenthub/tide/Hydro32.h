#pragma once
// The harmonic tide library (engine 2): the three calls the hub makes, with their 16-bit result
// codes. It is built into the hub and only ever reads harmonics data files; nothing is loaded
// from a user-chosen folder as code.
//
// Result codes: 0 done; 1 the data file cannot be read as harmonics; 2 the second file cannot;
// 3 longitude outside -180..180; 4 latitude outside -90..90; 5 unsupported prediction mode;
// 6 a missing output address; 8 no tide station within the search range; 9 the station found
// has no usable harmonic constants; 13 no harmonics file set; 15 the date is not valid or lies
// outside the years the harmonics cover.

#include <cstdint>
#include <memory>

#include "instrumenthub/tide/TideCatalogue.h"

namespace Hydro32 {

constexpr double kDefaultSearchRange = 40000;  // metres

class THydro32Library {
 public:
  explicit THydro32Library(double searchRangeMetres = kDefaultSearchRange);

  std::int16_t SetHarmonicsFile(const char* dataFile, const char* secondFile);
  // Finds the station the next prediction at this position would use; the four trailing
  // arguments are not used.
  std::int16_t GetHarmonicConstants(std::int32_t mode, const double* latitude,
                                    const double* longitude, void* = nullptr, void* = nullptr,
                                    void* = nullptr, void* = nullptr);
  // Outputs: height (m), distance to the station (m, channel 39), rate of rise (m/h, channel
  // 40), stream speed (kt) and direction (degrees) from the nearest current station in range
  // (0 and 0 when there is none).
  std::int16_t DoPrediction(std::int32_t mode, std::int32_t flags, const double* latitude,
                            const double* longitude, std::int32_t day, std::int32_t month,
                            std::int32_t year, std::int32_t hour, std::int32_t minute,
                            std::int32_t second, double, double, double* height,
                            double* distance, double* rate, double* streamSpeed,
                            double* streamDirection);

  const std::string& stationName() const { return stationName_; }

 private:
  double range_;
  std::unique_ptr<hubtide::TTideCatalogue> catalogue_;
  std::string stationName_;
};

}  // namespace Hydro32
