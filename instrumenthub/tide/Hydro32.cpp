#include "instrumenthub/tide/Hydro32.h"

#include <chrono>
#include <cmath>
#include <string>

namespace Hydro32 {

THydro32Library::THydro32Library(double searchRangeMetres) : range_(searchRangeMetres) {}

std::int16_t THydro32Library::SetHarmonicsFile(const char* dataFile, const char* secondFile) {
  catalogue_.reset();
  if (!dataFile || !*dataFile) return 1;
  hubtide::TideEngineSources sources;
  sources.harmonicsFiles.push_back(dataFile);
  auto first = std::make_unique<hubtide::TTideCatalogue>(sources);
  if (!first->errors().empty()) return 1;
  if (secondFile && *secondFile) {
    sources.harmonicsFiles.push_back(secondFile);
    first = std::make_unique<hubtide::TTideCatalogue>(sources);
    if (!first->errors().empty()) return 2;
  }
  catalogue_ = std::move(first);
  return 0;
}

std::int16_t THydro32Library::GetHarmonicConstants(std::int32_t, const double* latitude,
                                                   const double* longitude, void*, void*, void*,
                                                   void*) {
  stationName_.clear();
  if (!catalogue_) return 13;
  if (!latitude || !longitude) return 6;
  if (!(std::fabs(*longitude) <= 180)) return 3;
  if (!(std::fabs(*latitude) <= 90)) return 4;
  auto hits = catalogue_->Within(*latitude, *longitude, range_);
  if (hits.empty()) return 8;
  stationName_ = hits.front().station->name;
  return 0;
}

std::int16_t THydro32Library::DoPrediction(std::int32_t mode, std::int32_t, const double* latitude,
                                           const double* longitude, std::int32_t day,
                                           std::int32_t month, std::int32_t year,
                                           std::int32_t hour, std::int32_t minute,
                                           std::int32_t second, double, double, double* height,
                                           double* distance, double* rate, double* streamSpeed,
                                           double* streamDirection) {
  using namespace std::chrono;
  stationName_.clear();
  if (!catalogue_) return 13;
  if (mode != 3) return 5;
  if (!latitude || !longitude || !height || !distance || !rate || !streamSpeed ||
      !streamDirection)
    return 6;
  if (!(std::fabs(*longitude) <= 180)) return 3;
  if (!(std::fabs(*latitude) <= 90)) return 4;
  const year_month_day ymd{std::chrono::year{year}, std::chrono::month(static_cast<unsigned>(month)),
                           std::chrono::day(static_cast<unsigned>(day))};
  if (year < 1 || year > 9999 || !ymd.ok() || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59)
    return 15;
  const auto when = sys_days{ymd} + hours{hour} + minutes{minute} + seconds{second};

  auto hits = catalogue_->Within(*latitude, *longitude, range_, false);
  if (hits.empty()) return 8;
  const auto& hit = hits.front();
  const auto now = catalogue_->Predict(*hit.station, when);
  if (now.status == hubtide::PredictionStatus::YearOutsideTables) return 15;
  if (!now) return 9;
  const auto before = catalogue_->Predict(*hit.station, when - minutes(5));
  const auto after = catalogue_->Predict(*hit.station, when + minutes(5));

  *height = now.value;
  *distance = hit.metres;
  *rate = before && after ? (after.value - before.value) * 6 : 0;
  *streamSpeed = 0;
  *streamDirection = 0;
  auto currents = catalogue_->CurrentsWithin(*latitude, *longitude, range_);
  if (!currents.empty()) {
    const auto& c = *currents.front().station;
    if (auto flow = catalogue_->Predict(c, when)) {
      const int dir = flow.value >= 0 ? c.station->floodDirection : c.station->ebbDirection;
      *streamSpeed = std::fabs(flow.value);
      *streamDirection = dir >= 0 ? dir : 0;
    }
  }
  stationName_ = hit.station->name;
  return 0;
}

}  // namespace Hydro32
