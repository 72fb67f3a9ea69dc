#pragma once
// Date-time values of the hub: days since 30 December 1899 with the time of day as the fraction,
// as the live-data record stores them, and the conversions between local time and UTC.

#include <chrono>
#include <optional>
#include <string>

namespace DateTimeFunctions {

using TDateTime = double;

TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0,
                         double second = 0);
struct DateTimeParts {
  int year, month, day, hour, minute, second;
};
// Rounded to the nearest second.
DateTimeParts DecodeDateTime(TDateTime t);
bool IsValidDateTime(TDateTime t);  // finite and within years 1..9999

TDateTime FromUtcTime(std::chrono::sys_seconds t);
std::chrono::sys_seconds ToUtcTime(TDateTime t);

// "dd mm yyyy hh:nn:ss" (the engines' time text).
std::string FormatEngineTime(TDateTime t);
// "dd mm yyyy hh:nn:ss" or "dd mm yy hh:nn:ss" (two-digit years are 2000..2099).
std::optional<TDateTime> ParseEngineTime(const std::string& text);
// "dd/mm/yyyy hh:nn:ss"
std::string FormatDateTime(TDateTime t);
// "dd/mm/yyyy" with an optional " hh:nn[:ss]"
std::optional<TDateTime> ParseDateTime(const std::string& text);

// Bias of the local time zone in days (UTC = local + bias), daylight saving included while it
// is in effect at the given local time (now when not given).
double GetUTCBias();
double GetUTCBiasAt(TDateTime local);
// The bias of the zone's standard time (daylight saving left out), days.
double GetStandardUTCBiasAt(TDateTime local);
TDateTime Now();  // local
TDateTime GetPCUTC();
TDateTime LocalToUTC(TDateTime local);
// Local time without daylight saving.
TDateTime LocalStandardTime(TDateTime local);

}  // namespace DateTimeFunctions
