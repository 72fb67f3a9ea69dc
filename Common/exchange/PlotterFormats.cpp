/*
 * Turns the text of four sounding formats into depth points for a sink. ImportText bundles the
 * rules, sink, host and counters into a Run and picks one reader, which splits lines into words,
 * parses coordinates and depth, adds the depth offset and checks ranges. Records that pass go to
 * the sink; failures are counted as skipped or, near the start of a file, refuse it with a
 * message. A reader returns true also after a stop request, and only then does ImportText call
 * FinishDepth.
 */
#include "Common/exchange/PlotterFormats.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <strings.h>

namespace exchange {

namespace {

using Words = std::vector<std::string_view>;

bool IsBlank(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

// A string_view has no terminating zero, so the lengths are compared first and the comparison is
// bounded by that length.
bool EqualsNoCase(std::string_view a, const char* b) {
  return a.size() == std::strlen(b) && ::strncasecmp(a.data(), b, a.size()) == 0;
}

// The bounds are exclusive, so latitude 90 fails. Longitudes up to 360 pass, which admits both the
// -180..180 and the 0..360 convention.
bool PositionInRange(double lat, double lon) { return lon > -360 && lon < 360 && lat > -90 && lat < 90; }

// The bound low is exclusive and is ignored when allowLand is set. XYZ passes 0 and the other
// formats pass 1, so a depth of 0.5 is taken from XYZ but not from a track file.
bool DepthInRange(float depth, float low, const TextRules& rules) {
  if (rules.allowLand) return depth > -32700 && depth < 32700;
  return depth > low && depth < 32700;
}

float WithOffset(double depth, const TextRules& rules) { return static_cast<float>(depth + rules.depthOffset); }

struct Run {
  const TextRules& rules;
  IPointSink& sink;
  IImportHost& host;
  ImportCounters& counters;
  bool taken = false;  // a point was accepted

  // Hands an accepted point on; keeps the first and last record of the track formats.
  void Point(double lat, double lon, float depth, float low) {
    // Set before the range check, so a record that is then skipped still becomes the last one.
    counters.last = GeoPoint{lat, lon};
    // Until a point is accepted, each record restarts the cell and replaces first. With A out of
    // range and B and C good, first ends as B and last as C.
    if (!taken) {
      sink.StartNewDepthCell();
      counters.first = GeoPoint{lat, lon};
    }
    if (PositionInRange(lat, lon) && DepthInRange(depth, low, rules)) {
      ++counters.recordsRead;
      taken = true;
      sink.AddDepthPoint(lat, lon, depth);
    } else {
      ++counters.skipped;
    }
  }
  bool Stopped() { return host.StopRequested(); }
};

// Estimates the number of lines for the progress bar: 2200 bytes at 22 a line give 100. A zero
// length gives 0 instead of a division by zero.
std::int64_t RoundedRatio(std::uint64_t size, std::size_t length) {
  return length == 0 ? 0 : std::llround(static_cast<double>(size) / static_cast<double>(length));
}

// Costs a full pass over the file. The rewind lets the caller read from the first line again.
std::int64_t CountLines(LineReader& lines) {
  std::string line;
  std::int64_t n = 0;
  while (lines.Next(line)) ++n;
  lines.Rewind();
  return n;
}

// ------------------------------------------------------------------------------------ XYZ

struct XYZValues {
  double lat, lon;
  float depth;
};

// Words after the third are ignored. The offset is added before the sign change, so depth 5 with
// offset 2 and negateDepth gives -7.
std::optional<XYZValues> ParseXYZ(const Words& w, const TextRules& rules) {
  if (w.size() < 3) return std::nullopt;
  const auto a = ParseNumber(w[0]), b = ParseNumber(w[1]), d = ParseNumber(w[2]);
  if (!a || !b || !d) return std::nullopt;
  XYZValues v{};
  v.lon = rules.latitudeFirst ? *b : *a;
  v.lat = rules.latitudeFirst ? *a : *b;
  v.depth = WithOffset(*d, rules);
  if (rules.negateDepth) v.depth = -v.depth;
  return v;
}

// One line after the first: counted as read when it passes the character test.
void XYZLine(Run& run, std::string_view line, bool overlong) {
  // The blank test must come first, because front() is not allowed on an empty line. In the
  // office's reading a "#" line goes on to fail the character test and counts as skipped.
  if (IsBlank(line) || (run.rules.vesselXYZ && line.front() == '#')) return;
  if (overlong || !IsXYZLine(line)) {
    ++run.counters.skipped;
    return;
  }
  // Counted before parsing, so a line of digits with only two words adds to both recordsRead and
  // skipped.
  ++run.counters.recordsRead;
  const auto v = ParseXYZ(SplitWords(line), run.rules);
  if (!v) {
    ++run.counters.skipped;
    return;
  }
  run.counters.last = GeoPoint{v->lat, v->lon};
  if (!run.counters.first) run.counters.first = run.counters.last;
  if (PositionInRange(v->lat, v->lon) && DepthInRange(v->depth, 0, run.rules)) {
    run.taken = true;
    run.sink.AddDepthPoint(v->lat, v->lon, v->depth);
  } else {
    ++run.counters.skipped;
  }
}

// Accepts one blank line before the first record. The checks do not stop at the first failure, so
// a bad line can show several messages. The sink is untouched until all of them have passed.
bool OfficeFirstXYZLine(Run& run, LineReader& lines) {
  std::string line;
  bool overlong = false;
  bool have = lines.Next(line, overlong);
  if (have && IsBlank(line)) have = lines.Next(line, overlong);
  if (!have) {
    run.host.Show(IImportHost::Kind::Format, kFormatMessage);
    return false;
  }
  bool ok = true;
  if (overlong || !IsXYZLine(line)) {
    run.host.Show(IImportHost::Kind::Format, kFormatMessage);
    ok = false;
  }
  const Words w = SplitWords(line);
  // An Instar record starts with its hemisphere letter and the heading of such a file holds
  // "Latitude", so these words mark another format.
  if (!w.empty() && (EqualsNoCase(w[0], "S") || EqualsNoCase(w[0], "N") || w[0] == "Latitude")) {
    run.host.Show(IImportHost::Kind::Format, kFormatMessage);
    ok = false;
  }
  const auto v = ParseXYZ(w, run.rules);
  if (!v) {
    run.host.Beep();
    run.host.Show(IImportHost::Kind::Warning, kInvalidDepthWarning);
    return false;
  }
  if (!PositionInRange(v->lat, v->lon)) {
    run.host.Show(IImportHost::Kind::Format, kFormatMessage);
    ok = false;
  }
  if (!ok) return false;
  run.sink.StartNewDepthCell();
  run.counters.first = GeoPoint{v->lat, v->lon};
  // The line is already consumed, so it is passed on here as a normal record. A depth out of range
  // is therefore only skipped and does not refuse the file.
  XYZLine(run, line, false);
  return true;
}

bool ReadXYZ(Run& run, LineReader& lines) {
  if (!run.rules.vesselXYZ && !OfficeFirstXYZLine(run, lines)) return false;
  run.host.SetProgressMax(RoundedRatio(lines.Size(), 22));
  if (run.rules.vesselXYZ) run.sink.StartNewDepthCell();
  bool first = run.rules.vesselXYZ;
  std::string line;
  bool overlong = false;
  while (!run.Stopped() && lines.Next(line, overlong)) {
    // Blank and "#" lines leave first set, so the question is about the first line that should
    // hold data.
    if (first && !IsBlank(line) && line.front() != '#') {
      first = false;
      if (overlong || !IsXYZLine(line) || !ParseXYZ(SplitWords(line), run.rules)) {
        if (!run.host.Ask(kWrongFormatQuestion)) return false;
        // The line is counted here and not passed to XYZLine, which would count it a second time.
        ++run.counters.skipped;
        continue;
      }
    }
    XYZLine(run, line, overlong);
  }
  return true;
}

// ---------------------------------------------------------------------------------- C-Plot

// The 1-based position of the first "D" in a track header's word 5 (0: none); empty when the
// line is not a track header.
std::optional<std::size_t> TrackDepthColumn(const Words& w) {
  // Empty means an ordinary line, 0 means a header without a depth column. Callers must keep the
  // two apart. A fifth word "XYD" gives 3.
  if (w.empty() || !EqualsNoCase(w[0], "track")) return std::nullopt;
  if (w.size() < 5) return 0;
  const auto at = w[4].find('D');
  return at == std::string_view::npos ? 0 : at + 1;
}

// "174.19.3302E": degrees, whole minutes and their decimals, then the hemisphere.
std::optional<double> CPlotCoordinate(std::string_view word, char positive, char negative) {
  if (word.size() < 2) return std::nullopt;
  const char hemi = static_cast<char>(std::toupper(static_cast<unsigned char>(word.back())));
  if (hemi != positive && hemi != negative) return std::nullopt;
  word.remove_suffix(1);
  // The first point separates degrees from minutes: "174.19.3302E" gives 174 and 19.3302, so 174 +
  // 19.3302 / 60 = 174.32217. With W the result is negative.
  const auto dot = word.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const auto degrees = ParseInteger(word.substr(0, dot));
  const std::string_view minutesText = word.substr(dot + 1);
  if (!degrees || minutesText.find('-') != std::string_view::npos) return std::nullopt;
  const auto minutes = ParseNumber(minutesText);
  if (!minutes) return std::nullopt;
  const double v = *degrees + *minutes / 60.0;
  return hemi == negative ? -v : v;
}

// Skips everything up to the first header that names a depth column, then reads records under it.
// A later header replaces p; one without a "D" sets it to 0, and the lines below it are skipped
// until another header gives a column.
bool ReadCPlot(Run& run, LineReader& lines) {
  std::string line;
  bool overlong = false;
  std::size_t p = 0;
  std::size_t headerLength = 0;
  while (lines.Next(line, overlong)) {
    if (overlong) continue;
    const auto column = TrackDepthColumn(SplitWords(line));
    if (column && *column > 0) {
      p = *column;
      headerLength = line.size();
      break;
    }
  }
  // A header that ends the file leaves nothing to read.
  bool more = p > 0 && lines.Next(line, overlong);
  if (!more) {
    run.host.Show(IImportHost::Kind::Format, kFormatMessage);
    return false;
  }
  run.host.SetProgressMax(RoundedRatio(lines.Size(), headerLength));
  for (; more && !run.Stopped(); more = lines.Next(line, overlong)) {
    if (overlong) {
      ++run.counters.skipped;
      continue;
    }
    const Words w = SplitWords(line);
    if (const auto column = TrackDepthColumn(w)) {
      p = *column;
      continue;
    }
    // Words 0 and 1 are the coordinates and letter p of the header stands for word p + 1, so a
    // record needs p + 2 words. With p = 3 the depth is w[4].
    if (p < 1 || w.size() < p + 2) {
      ++run.counters.skipped;
      continue;
    }
    const auto lon = CPlotCoordinate(w[0], 'E', 'W');
    const auto lat = CPlotCoordinate(w[1], 'N', 'S');
    const auto depth = ParseNumber(w[p + 1]);
    if (!lon || !lat || !depth) {
      ++run.counters.skipped;
      continue;
    }
    // Rounded before the offset is added, so the offset keeps its full precision: 12.346 becomes
    // 12.35 first.
    const double twoDecimals = std::round(*depth * 100.0) / 100.0;
    run.Point(*lat, *lon, WithOffset(twoDecimals, run.rules), 1);
  }
  return true;
}

// ------------------------------------------------------------------- Seaplot, Seaplot Pro

std::optional<double> Hemisphere(std::string_view word, const char* positive, const char* negative) {
  if (EqualsNoCase(word, positive)) return 1.0;
  if (EqualsNoCase(word, negative)) return -1.0;
  return std::nullopt;
}

// Minutes cut after their third decimal, without rounding.
std::string_view ThreeDecimals(std::string_view minutes) {
  const auto dot = minutes.find('.');
  if (dot == std::string_view::npos) return minutes;
  // The point and three digits make four characters: "19.33029" becomes "19.330". Shorter text is
  // returned whole, since substr stops at the end.
  return minutes.substr(0, dot + 4);
}

// Words from `at`: hemisphere, degrees, minutes (latitude), the same for the longitude, depth.
bool HemisphereLine(Run& run, const Words& w, std::size_t at, bool instar) {
  // False means the line does not have the format's shape. A well-formed record out of range
  // returns true, because Run::Point has already counted it as skipped.
  if (w.size() < at + 7) return false;
  double value[2];
  for (int i = 0; i < 2; ++i) {
    const std::size_t k = at + 3 * i;
    const auto sign = i == 0 ? Hemisphere(w[k], "N", "S") : Hemisphere(w[k], "E", "W");
    const auto degrees = ParseInteger(instar ? WithoutDegreeSign(w[k + 1]) : w[k + 1]);
    const auto minutes = ParseNumber(instar ? ThreeDecimals(w[k + 2]) : w[k + 2]);
    if (!sign || !degrees || !minutes) return false;
    // The sign is applied to the sum, so S 36 30 gives -36.5 and not -35.5.
    value[i] = (*degrees + *minutes / 60.0) * *sign;
  }
  const auto depth = ParseNumber(w[at + 6]);
  if (!depth) return false;
  run.Point(value[0], value[1], WithOffset(*depth, run.rules), 1);
  return true;
}

bool ReadHemisphereFormat(Run& run, LineReader& lines, bool instar) {
  run.host.SetProgressMax(CountLines(lines));
  std::string line;
  bool overlong = false;
  if (instar) {
    // An empty file is not refused: the result is true, with no points.
    if (!lines.Next(line)) return true;
    if (line.find("Latitude") != std::string::npos && lines.Next(line)) {
      // An empty line after the heading keeps the line count as the maximum.
      if (!line.empty()) run.host.SetProgressMax(RoundedRatio(lines.Size(), line.size()));
    }
  }
  while (!run.Stopped() && lines.Next(line, overlong)) {
    if (!instar) run.host.Yield(false);
    if (!overlong && HemisphereLine(run, SplitWords(line), instar ? 0 : 1, instar)) continue;
    // Before the first accepted point an unreadable line means the wrong format and refuses the
    // file. Afterwards it costs only that line.
    if (!run.taken) {
      run.host.Show(IImportHost::Kind::Format, kFormatMessage);
      return false;
    }
    ++run.counters.skipped;
  }
  return true;
}

}  // namespace

// An empty line passes, so callers also need a blank test or ParseXYZ. Commas, plus signs and
// exponents such as "1E3" fail.
bool IsXYZLine(std::string_view line) {
  for (char c : line)
    if (!(c == ' ' || c == '\t' || c == '-' || c == '.' || (c >= '0' && c <= '9'))) return false;
  return true;
}

bool ImportText(TextFormat format, LineReader& lines, const TextRules& rules, IPointSink& sink,
                IImportHost& host, ImportCounters& counters) {
  Run run{rules, sink, host, counters};
  bool read = false;
  switch (format) {
    case TextFormat::XYZ: read = ReadXYZ(run, lines); break;
    case TextFormat::CPlot: read = ReadCPlot(run, lines); break;
    case TextFormat::Seaplot: read = ReadHemisphereFormat(run, lines, false); break;
    case TextFormat::Instar: read = ReadHemisphereFormat(run, lines, true); break;
  }
  // A refused file must not be finished as an import. The info text is cleared in both cases.
  if (read) sink.FinishDepth();
  host.SetInfo("");
  return read;
}

bool ImportTextFile(TextFormat format, const std::string& path, const TextRules& rules,
                    IPointSink& sink, IImportHost& host, ImportCounters& counters) {
  LineReader lines(path);
  return ImportText(format, lines, rules, sink, host, counters);
}

}  // namespace exchange
