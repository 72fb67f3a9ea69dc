// Reading and writing the lines of the marks-and-lines exchange file.
#include "Common/database/MarksLinesFile.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "Common/database/MarkLineTypes.h"

namespace mlfile {

namespace {

// Cuts bytes up to and including the space from both ends. The cast to unsigned char keeps bytes
// of 0x80 and above, which can be negative as plain char and would then count as blank.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Takes the text only when the whole of it is one number that fits T. from_chars accepts no plus
// sign, so one is stepped over first. "12x" fails because p stops before the end, and 3000000000
// fails for an int32_t as out of range.
template <typename T>
bool ToInt(const std::string& text, T& out) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  const char* first = t.data() + (t[0] == '+' ? 1 : 0);
  auto [p, ec] = std::from_chars(first, t.data() + t.size(), out);
  return ec == std::errc() && p == t.data() + t.size();
}

bool ToDouble(const std::string& text, double& out) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
  // isfinite is needed because from_chars also reads "inf" and "nan" as numbers.
  return ec == std::errc() && p == t.data() + t.size() && std::isfinite(out);
}

// Doubles each inner quote, so a"b is written as "a""b" and SplitValues reads a"b again.
std::string Quoted(const std::string& v) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// An empty value still takes its place as "", so that the positions ParseLine reads by stay fixed.
std::string Join(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    out += Quoted(values[i]);
  }
  return out + "\r\n";
}

// Reads "hh:nn[:ss]" with an optional AM/PM; false when it is not a time of day.
bool ParseTime(std::string t, int& h, int& n, int& s) {
  t = Trim(t);
  int half = 0;  // 1 AM, 2 PM
  if (t.size() >= 2) {
    std::string tail = t.substr(t.size() - 2);
    for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (tail == "AM" || tail == "PM") {
      half = tail == "AM" ? 1 : 2;
      t = Trim(t.substr(0, t.size() - 2));
    }
  }
  std::vector<std::string> parts;
  size_t start = 0;
  // The loop goes one step past the last character so that the final part is stored too. "10:30"
  // gives two parts; "10:" gives an empty second one, which ToInt refuses.
  for (size_t i = 0; i <= t.size(); ++i)
    if (i == t.size() || t[i] == ':') {
      parts.push_back(t.substr(start, i - start));
      start = i + 1;
    }
  if (parts.size() < 2 || parts.size() > 3) return false;
  s = 0;
  if (!ToInt(parts[0], h) || !ToInt(parts[1], n) || (parts.size() == 3 && !ToInt(parts[2], s)))
    return false;
  if (half) {
    if (h < 1 || h > 12) return false;
    // 12 wraps to 0 before the half day is added: 12 AM is 0, 12 PM is 12 and 3 PM is 15.
    h = h % 12 + (half == 2 ? 12 : 0);
  }
  return h >= 0 && h < 24 && n >= 0 && n < 60 && s >= 0 && s < 60;
}

}  // namespace

// Each pass of the main loop takes one value and at most one comma. Blanks alone also end a value:
// a b,,c gives a, b, an empty value and c. A quoted value with no closing quote runs to the end of
// the line.
std::vector<std::string> SplitValues(const std::string& line) {
  std::vector<std::string> values;
  const size_t n = line.size();
  auto blank = [&](size_t i) { return static_cast<unsigned char>(line[i]) <= ' '; };
  size_t i = 0;
  while (i < n && blank(i)) ++i;
  while (i < n) {
    std::string v;
    if (line[i] == '"') {
      ++i;
      while (i < n) {
        if (line[i] == '"') {
          if (i + 1 < n && line[i + 1] == '"') {
            v += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        v += line[i++];
      }
      // Text straight after the closing quote belongs to the value.
      while (i < n && line[i] != ',' && !blank(i)) v += line[i++];
    } else {
      while (i < n && line[i] != ',' && !blank(i)) v += line[i++];
    }
    values.push_back(std::move(v));
    while (i < n && blank(i)) ++i;
    if (i < n && line[i] == ',') {
      ++i;
      while (i < n && blank(i)) ++i;
      // A comma at the very end leaves nothing for another pass, so the empty value after it is
      // added here.
      if (i == n) values.emplace_back();
    }
  }
  return values;
}

// Tries the line point form first; any other first value is taken as a mark or line. A text result
// names the first check that failed, and values past the expected number are ignored.
Parsed ParseLine(const std::string& line) {
  const std::vector<std::string> v = SplitValues(line);
  if (v.empty()) return std::string("empty line");
  if (v[0].find("LINENODES") != std::string::npos) {
    if (v.size() < 7) return std::string("a line point needs 7 values");
    Node nd;
    if (!ToInt(v[1], nd.OwnerKey) || !ToInt(v[2], nd.Type) || !ToInt(v[3], nd.Lat) ||
        !ToInt(v[4], nd.Lng) || !ToInt(v[5], nd.Depth) || !ToInt(v[6], nd.Tmp))
      return std::string("a line point value is not a whole number");
    return nd;
  }
  if (v.size() < 11) return std::string("a mark or line needs 11 values");
  MarkLine m;
  if (!ToInt(v[1], m.Key)) return std::string("the key is not a whole number");
  // Type is held in 32 bits but must fit 16 signed bits, and ToInt only checks the 32. Locked gets
  // the same test below.
  if (!ToInt(v[2], m.Type) || m.Type < -32768 || m.Type > 32767)
    return std::string("the type is not a whole number");
  // An unreadable date does not refuse the record: Date stays empty, and MarkLineText writes it as
  // an empty value.
  m.Date = ParseDateTime(v[3]);
  m.Group = v[4];
  if (!ToDouble(v[5], m.Lat) || m.Lat < -90 || m.Lat > 90)
    return std::string("the latitude is not a number of degrees");
  if (!ToDouble(v[6], m.Lng) || m.Lng < -360 || m.Lng > 360)
    return std::string("the longitude is not a number of degrees");
  if (!ToInt(v[7], m.Height) || !ToInt(v[8], m.Colour) || !ToInt(v[9], m.Locked) ||
      m.Locked < -32768 || m.Locked > 32767)
    return std::string("height, colour or locked is not a whole number");
  m.Desc = v[10];
  return m;
}

std::optional<double> ParseDateTime(const std::string& text) {
  const std::string t = Trim(text);
  const size_t gap = t.find(' ');
  const std::string date = t.substr(0, gap);
  const size_t s1 = date.find('/');
  const size_t s2 = s1 == std::string::npos ? s1 : date.find('/', s1 + 1);
  if (s2 == std::string::npos) return std::nullopt;
  int d = 0, m = 0, y = 0;
  if (!ToInt(date.substr(0, s1), d) || !ToInt(date.substr(s1 + 1, s2 - s1 - 1), m) ||
      !ToInt(date.substr(s2 + 1), y) || y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31)
    return std::nullopt;
  benthora::fb::Timestamp ts;
  ts.year = y;
  ts.month = m;
  ts.day = d;
  if (gap != std::string::npos && !ParseTime(t.substr(gap + 1), ts.hour, ts.minute, ts.second))
    return std::nullopt;
  const double dt = dbdate::ToDateTime(ts);
  // 31/02 and the like come back as another day.
  const benthora::fb::Timestamp back = dbdate::FromDateTime(std::floor(dt));
  // A day that its month lacks runs on into the next month: 31/02/2023 turns into 03/03/2023, the
  // parts differ and the text is refused.
  if (back.day != d || back.month != m || back.year != y) return std::nullopt;
  return dt;
}

std::string DateTimeText(double dateTime) {
  const benthora::fb::Timestamp t = dbdate::FromDateTime(dateTime);
  char buf[40];
  if (t.hour == 0 && t.minute == 0 && t.second == 0)
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", t.day, t.month, t.year);
  else
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", t.day, t.month, t.year,
                  t.hour, t.minute, t.second);
  return buf;
}

std::string NumberText(double v) {
  char buf[64];
  // Fifteen digits hide the binary remainder: the sum of 0.1 and 0.2 is written as 0.3.
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  if (ec != std::errc()) return "0";
  return std::string(buf, p);
}

// The order of the values must match the indexes in ParseLine, from v[0] to v[10].
std::string MarkLineText(const MarkLine& m) {
  return Join({"v1", std::to_string(m.Key), std::to_string(m.Type),
               m.Date ? DateTimeText(*m.Date) : std::string(), m.Group, NumberText(m.Lat),
               NumberText(m.Lng), std::to_string(m.Height), std::to_string(m.Colour),
               std::to_string(m.Locked), m.Desc});
}

std::string NodeText(const Node& n) {
  return Join({"LINENODES", std::to_string(n.OwnerKey), std::to_string(n.Type),
               std::to_string(n.Lat), std::to_string(n.Lng), std::to_string(n.Depth),
               std::to_string(n.Tmp)});
}

}  // namespace mlfile
