#include "instrumenthub/tide/DateTimeFunctions.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>
#include <vector>

namespace DateTimeFunctions {

namespace {
using namespace std::chrono;
const sys_days kEpoch = sys_days{year{1899} / December / 30};

// The local zone's offset east of UTC in seconds at a wall-clock time, and whether daylight
// saving is then in effect.
std::pair<long, bool> LocalOffset(TDateTime local) {
  const auto p = DecodeDateTime(local);
  std::tm tm{};
  tm.tm_year = p.year - 1900;
  tm.tm_mon = p.month - 1;
  tm.tm_mday = p.day;
  tm.tm_hour = p.hour;
  tm.tm_min = p.minute;
  tm.tm_sec = p.second;
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  std::tm out{};
  localtime_r(&t, &out);
  return {out.tm_gmtoff, out.tm_isdst > 0};
}
}  // namespace

TDateTime EncodeDateTime(int y, int m, int d, int h, int n, double s) {
  const sys_days day = sys_days{year{y} / month{static_cast<unsigned>(m)} /
                                std::chrono::day{static_cast<unsigned>(d)}};
  return (day - kEpoch).count() + (h * 3600.0 + n * 60.0 + s) / 86400.0;
}

bool IsValidDateTime(TDateTime t) {
  return std::isfinite(t) && t >= -693593 && t < 2958466;  // 0001-01-01 .. 9999-12-31
}

DateTimeParts DecodeDateTime(TDateTime t) {
  const auto secs = static_cast<long long>(std::nearbyint(t * 86400.0));
  long long dayNo = secs / 86400, rest = secs % 86400;
  if (rest < 0) {
    rest += 86400;
    --dayNo;
  }
  const year_month_day ymd{kEpoch + days{dayNo}};
  return {static_cast<int>(ymd.year()), static_cast<int>(unsigned(ymd.month())),
          static_cast<int>(unsigned(ymd.day())), static_cast<int>(rest / 3600),
          static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60)};
}

TDateTime FromUtcTime(sys_seconds t) {
  return duration<double, std::ratio<86400>>(t - kEpoch).count();
}

sys_seconds ToUtcTime(TDateTime t) {
  return sys_seconds{kEpoch} + seconds{static_cast<long long>(std::nearbyint(t * 86400.0))};
}

std::string FormatEngineTime(TDateTime t) {
  const auto p = DecodeDateTime(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d %02d %04d %02d:%02d:%02d", p.day, p.month, p.year, p.hour,
                p.minute, p.second);
  return buf;
}

std::string FormatDateTime(TDateTime t) {
  const auto p = DecodeDateTime(t);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", p.day, p.month, p.year, p.hour,
                p.minute, p.second);
  return buf;
}

std::optional<TDateTime> ParseEngineTime(const std::string& text) {
  int d, m, y, h, n, s;
  char tail;
  if (std::sscanf(text.c_str(), " %d %d %d %d:%d:%d %c", &d, &m, &y, &h, &n, &s, &tail) != 6)
    return std::nullopt;
  if (y >= 0 && y < 100) y += 2000;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)},
                           day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || y < 1 || h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59)
    return std::nullopt;
  return EncodeDateTime(y, m, d, h, n, s);
}

double GetUTCBiasAt(TDateTime local) { return -LocalOffset(local).first / 86400.0; }

double GetStandardUTCBiasAt(TDateTime local) {
  const auto [offset, dst] = LocalOffset(local);
  return -(offset - (dst ? 3600 : 0)) / 86400.0;
}

std::optional<TDateTime> ParseDateTime(const std::string& text) {
  int d, m, y, h = 0, n = 0, s = 0;
  char tail;
  const int got = std::sscanf(text.c_str(), " %d/%d/%d %d:%d:%d %c", &d, &m, &y, &h, &n, &s, &tail);
  if (got != 3 && got != 5 && got != 6) return std::nullopt;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}};
  if (!ymd.ok() || y < 1 || h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59)
    return std::nullopt;
  return EncodeDateTime(y, m, d, h, n, s);
}

TDateTime Now() {
  const auto now = time_point_cast<seconds>(system_clock::now());
  std::time_t t = system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  return FromUtcTime(now) + tm.tm_gmtoff / 86400.0;
}

double GetUTCBias() { return GetUTCBiasAt(Now()); }

TDateTime GetPCUTC() { return FromUtcTime(time_point_cast<seconds>(system_clock::now())); }

TDateTime LocalToUTC(TDateTime local) { return local + GetUTCBiasAt(local); }

TDateTime LocalStandardTime(TDateTime local) {
  // Daylight saving moves the clock an hour forward (the zone database's rule nearly everywhere).
  return LocalOffset(local).second ? local - 1.0 / 24 : local;
}

}  // namespace DateTimeFunctions
