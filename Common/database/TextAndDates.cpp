// Text and date conversions between the programs and the database's columns.
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "Common/database/MarkLineTypes.h"

namespace {

// Unicode of the WIN1251 bytes 0x80..0xBF (0xC0..0xFF are U+0410..U+044F); 0 where the byte
// holds no character.
constexpr char32_t kHigh[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0,      0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

bool InWin1251(char32_t c) {
  if (c < 0x80) return true;
  if (c >= 0x0410 && c <= 0x044F) return true;
  for (char32_t h : kHigh)
    if (h != 0 && h == c) return true;
  return false;
}

// Decodes one UTF-8 character at s[i]; returns its length, 0 for a malformed sequence.
size_t Decode(const std::string& s, size_t i, char32_t& c) {
  const auto b = static_cast<unsigned char>(s[i]);
  size_t n;
  if (b < 0x80) { c = b; return 1; }
  // The first byte gives the length and the top bits, each following byte six more: D0 96 gives
  // 0x10 and 0x16, together U+0416.
  if ((b & 0xE0) == 0xC0) { c = b & 0x1F; n = 2; }
  else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 3; }
  else if ((b & 0xF8) == 0xF0) { c = b & 0x07; n = 4; }
  else return 0;
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cb & 0x3F);
  }
  // Refuses characters written in more bytes than they need, such as C0 80 for 0, as well as
  // surrogates and values past U+10FFFF.
  if ((n == 2 && c < 0x80) || (n == 3 && c < 0x800) || (n == 4 && c < 0x10000) || c > 0x10FFFF ||
      (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  return n;
}

// Days from 1 March 0000-based civil date (proleptic Gregorian).
long DaysFromCivil(long y, unsigned m, unsigned d) {
  // The year is counted from March, so that the leap day is its last day; January and February
  // belong to the year before.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day within the March year: the 153/5 step gives the days before the month, 0 for March and 31
  // for April. For months after February the -3 wraps in unsigned arithmetic and still comes out
  // right.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years of 146097 days; the last number moves day 0 to 1 January 1970.
  return era * 146097 + static_cast<long>(doe) - 719468;
}

// Undoes DaysFromCivil step by step: era, year of the era, day of the year, then the month counted
// from March, with January and February given back to the following year. Negative days round down
// to the era before.
void CivilFromDays(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long yy = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// The day number of 30/12/1899, which is -25569; the date numbers count from it.
const long kDay0 = DaysFromCivil(1899, 12, 30);

}  // namespace

namespace dbtext {

// Throws at the first bad character and leaves the text itself unchanged. The message says that
// nothing was saved, so a caller must check before writing or roll back, as InsertTrack does.
void CheckWin1251(const std::string& s, const std::string& what) {
  for (size_t i = 0; i < s.size();) {
    char32_t c = 0;
    const size_t n = Decode(s, i, c);
    if (n == 0)
      throw std::runtime_error("The " + what + " is not valid UTF-8 text (byte " +
                               std::to_string(i + 1) + ")");
    if (!InWin1251(c)) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
      throw std::runtime_error("The " + what + " holds the character \"" + s.substr(i, n) + "\" (" +
                               code +
                               "), which the database's character set (WIN1251: Latin and "
                               "Cyrillic letters) cannot store; nothing was saved");
    }
    i += n;
  }
}

std::string FirstChars(const std::string& s, size_t count) {
  size_t i = 0;
  for (size_t k = 0; k < count && i < s.size(); ++k) {
    char32_t c;
    const size_t n = Decode(s, i, c);
    // A malformed byte counts as one character and moves i on by one, so the loop cannot get stuck
    // on it.
    i += n == 0 ? 1 : n;
  }
  return s.substr(0, i);
}

}  // namespace dbtext

namespace dbdate {

benthora::fb::Timestamp FromDateTime(double dateTime) {
  if (!std::isfinite(dateTime)) throw std::runtime_error("The date is not a number");
  // Ten-thousandths of a second, rounded once, so that a time never rounds into 24:00.
  const double tenths = std::nearbyint(dateTime * 864000000.0);
  // floor keeps the time of day counting forward before day 0 too: -0.25 is day -1 with 18 hours,
  // 29/12/1899 18:00.
  long days = static_cast<long>(std::floor(tenths / 864000000.0));
  long long rest = static_cast<long long>(tenths - static_cast<double>(days) * 864000000.0);
  // Carries a full day over, so that the hour stays below 24.
  if (rest >= 864000000LL) { ++days; rest -= 864000000LL; }
  benthora::fb::Timestamp t;
  CivilFromDays(days + kDay0, t.year, t.month, t.day);
  t.fraction = static_cast<int>(rest % 10000);
  rest /= 10000;
  t.second = static_cast<int>(rest % 60);
  rest /= 60;
  t.minute = static_cast<int>(rest % 60);
  t.hour = static_cast<int>(rest / 60);
  return t;
}

// Does not check the fields; ParseDateTime counts on day 31 of a short month running into the next
// one.
double ToDateTime(const benthora::fb::Timestamp& t) {
  const long days = DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) - kDay0;
  const double secs = t.hour * 3600.0 + t.minute * 60.0 + t.second + t.fraction / 10000.0;
  return static_cast<double>(days) + secs / 86400.0;
}

std::string DateTimeText(const benthora::fb::Timestamp& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year, t.hour,
                t.minute, t.second);
  return buf;
}

}  // namespace dbdate
