/*
 * Cuts a sentence into its comma-separated fields and turns field texts into numbers. Split trims
 * and stores the pieces in an array that lives on between sentences, so slots a short sentence
 * leaves unused have to be emptied. The two readers check the form of a text themselves where
 * std::from_chars is too lax or too strict, and write to the caller's variable only on success, so
 * a failed read leaves the old value there.
 */
#include "instrumenthub/nmea/NmeaFields.h"

#include <charconv>
#include <cmath>

namespace hubnmea {

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool ReadNumber(std::string_view text, double& out) {
  std::string_view t = Trim(text);
  if (t.empty() || t.size() > 64) return false;
  // from_chars takes no "+" and would read "inf" and "nan": check the form ourselves.
  size_t i = 0;
  bool negative = false;
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    ++i;
  }
  // The conversion starts after the sign, and the sign is put back at the end. Digits are counted
  // on both sides of the point, so "5." and ".5" pass while "." and "-" do not.
  const size_t start = i;
  size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exp = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  if (i != t.size()) return false;
  double v = 0;
  const char* first = t.data() + start;
  const auto r = std::from_chars(first, t.data() + t.size(), v, std::chars_format::general);
  // A well-formed text can still be out of range: "1e400" fails here.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return false;
  out = negative ? -v : v;
  return true;
}

bool ReadInteger(std::string_view text, int& out) {
  std::string_view t = Trim(text);
  if (t.empty() || t.size() > 16) return false;
  size_t i = 0;
  if (t[0] == '+') i = 1;
  int v = 0;
  const auto r = std::from_chars(t.data() + i, t.data() + t.size(), v, 10);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  // from_chars accepts a minus of its own, so "+-5" would otherwise read as -5.
  if (i == 1 && (t.size() < 2 || t[1] == '-')) return false;
  out = v;
  return true;
}

void TNmeaFields::Clear() {
  for (auto& f : f_) f.clear();
}

void TNmeaFields::Split(std::string_view s) {
  f_[0].clear();
  int slot = 0;
  size_t begin = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != ',') continue;
    f_[static_cast<size_t>(slot)].assign(Trim(s.substr(begin, i - begin)));
    ++slot;
    begin = i + 1;
    if (slot == kFields - 1) return;  // 15 commas: field 15 and the rest are not read
  }
  std::string_view rest = Trim(s.substr(begin));
  // The piece after the last comma takes a slot only when it has text. "A,B," fills fields 0 and
  // 1, and the loop below empties 2 to 15.
  if (!rest.empty()) f_[static_cast<size_t>(slot++)].assign(rest);
  for (int k = slot; k < kFields; ++k) f_[static_cast<size_t>(k)].clear();
}

}  // namespace hubnmea
