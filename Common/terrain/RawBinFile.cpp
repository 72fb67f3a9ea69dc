/*
 * Reads relief grids that are bare arrays of samples, described entirely by their file names.
 * GetHeaderInfo decodes a name, SelectFiles uses it to pick the files of a folder that overlap a
 * window, and ReadPoints turns the samples inside a window into projected points. Longitudes are
 * brought to 0..360 and raised by another 360 where a window or grid crosses longitude 0. Step and
 * Decimetres have to be set before ReadPoints, which leaves the extremes it met in MinValue and
 * MaxValue.
 */
#include "Common/terrain/RawBinFile.h"

#include "Common/geo/Mercator.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <filesystem>
#include <stdexcept>

namespace {

[[noreturn]] void HeaderError(const std::string& why) {
  throw std::runtime_error("Unexpected error in [GetHeaderInfo] : " + why);
}

// A field of the name as a whole number: optional blanks and sign, then digits only.
int32_t Number(const std::string& name, std::size_t from, std::size_t len) {
  const std::string s = name.substr(from, len);
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  // A field that is blank or holds only a sign is refused.
  if (i == s.size()) HeaderError("'" + s + "' is not a valid integer value");
  // Cannot overflow, since the callers pass fields of at most three characters.
  int32_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') HeaderError("'" + s + "' is not a valid integer value");
    v = v * 10 + (s[i] - '0');
  }
  return neg ? -v : v;
}

// Rounds a computed size, or -1 when it is not a usable count.
int32_t Count(double v) {
  // Checked before the cast, which is undefined for values outside int32_t. The -1 later makes the
  // header invalid.
  if (!std::isfinite(v) || v < 1 || v > 1e8) return -1;
  return static_cast<int32_t>(std::nearbyint(v));
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Closes the descriptor on each way out of ReadPoints, including its throws.
struct TFd {
  int Fd;
  explicit TFd(int fd) : Fd(fd) {}
  ~TFd() {
    if (Fd >= 0) ::close(Fd);
  }
};

bool ReadAt(int fd, int64_t offset, uint8_t* to, std::size_t n) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, to, n, offset);
    if (got < 0 && errno == EINTR) continue;
    // A result of 0 is the end of the file; shorter reads than asked just continue the loop.
    if (got <= 0) return false;
    to += got;
    n -= static_cast<std::size_t>(got);
    offset += got;
  }
  return true;
}

}  // namespace

TRawBinFile::TRawBinFile(std::string path)
    : Path_(std::move(path)), Projection_(&Mercator::LatLongToMercator) {}

void TRawBinFile::SetStep(int32_t value) {
  // A step of 0 would keep the loops in ReadPoints from advancing.
  if (value < 1) throw std::invalid_argument("Relief grid sampling step must be at least 1");
  Step = value;
}

// Fields sit at fixed positions in the name without its folder. "N060E010060010005LSMI.BT12"
// starts at 60 north and 10 east with 60 arc seconds between samples, is 10 degrees wide and 5
// high, and has layout 1 with 2-byte samples. That makes 60 samples a degree, 601 columns and 301
// rows. A name that does not parse throws; one that parses to an impossible extent only leaves
// Valid false.
void TRawBinFile::GetHeaderInfo(const std::string& fileName, TRawHeader& h) {
  h = TRawHeader{};
  const std::string name = BaseName(fileName);
  const std::size_t dot = name.find_last_of('.');
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  // Position 21 is the last one read from the name, and position 4 the last from the extension.
  if (name.size() < 22) HeaderError("file name '" + name + "' is too short");
  if (ext.size() < 5) HeaderError("file name extension of '" + name + "' is too short");

  h.North = Number(name, 1, 3);
  if (name[0] == 'S') h.North = -h.North;
  h.West = Number(name, 5, 3);
  if (name[4] == 'W') h.West = -h.West;
  h.ArcSeconds = Number(name, 8, 3);
  if (h.ArcSeconds <= 0) HeaderError("sample spacing of '" + name + "' is not positive");
  h.WidthDeg = Number(name, 11, 3);
  h.HeightDeg = Number(name, 14, 3);
  h.KeepSign = name[17] == 'L';
  h.Kind = name[18] == 'S' ? 0 : name[18] == 'L' ? 1 : 2;
  h.InMetres = name[19] == 'M';
  h.LittleEndian = name[20] == 'I';
  h.Layout = Number(ext, 3, 1);
  const int32_t bytes = Number(ext, 4, 1);
  // Sizes other than 1 and 2 are taken as 4 bytes.
  h.SampleBytes = bytes == 1 || bytes == 2 ? bytes : 4;
  switch (name[21]) {
    // The extension starts right here, so no letter names a no-data code and the lowest value of
    // the sample size serves.
    case '.':
      h.NoData = h.SampleBytes == 1 ? -128 : h.SampleBytes == 2 ? -32768 : INT32_MIN;
      break;
    case 'B': h.NoData = -32768; break;
    case 'C': h.NoData = INT32_MIN; break;
    case 'D': h.NoData = 9999; break;
    case 'E': h.NoData = -9999; break;
    default: h.NoData = 0; break;
  }

  const double spd = 3600.0 / h.ArcSeconds;
  if (h.Layout == 3) {
    h.WidthDeg = 360;
    h.HeightDeg = 180;
    h.South = -90;
    h.East = 180;
    // The whole-globe layout has no extra sample at the far edge, whereas the other layouts have
    // samples on both edges and so one more than the number of intervals.
    h.Columns = Count(spd * 360);
    h.Rows = Count(spd * 180);
  } else {
    if (h.Layout == 4) {
      h.WidthDeg = 180;
      h.HeightDeg = 90;
    }
    h.South = h.North - h.HeightDeg;
    h.East = h.West + h.WidthDeg;
    h.Columns = Count(spd * h.WidthDeg + 1);
    h.Rows = Count(spd * h.HeightDeg + 1);
  }
  if (h.East == 0) h.East = 180;
  // An extent no sea bed can have, or a size no file can hold, leaves the grid out.
  h.Valid = h.North <= 90 && h.South >= -90 && h.West >= -360 && h.West <= 360 &&
            h.Columns > 0 && h.Rows > 0 &&
            static_cast<int64_t>(h.Columns) * h.Rows <= (int64_t(1) << 40);
}

// Appends to Found without clearing it, which lets the recursion collect into one list, and
// returns the number added by this call. A folder that cannot be read adds nothing instead of
// throwing.
int TRawBinFile::FindFiles(const std::string& folder, const std::string& pattern, bool recursive) {
  namespace fs = std::filesystem;
  const std::string base = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  std::vector<std::string> files, dirs;
  std::error_code ec;
  for (fs::directory_iterator it(base.empty() ? "." : base, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code ec2;
    if (it->is_directory(ec2)) {
      if (name != "." && name != "..") dirs.push_back(name);
    } else if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) {
      files.push_back(name);
    }
  }
  // Directory order is unspecified, so sorting makes the result repeatable; files of a folder come
  // before those of its subfolders.
  std::sort(files.begin(), files.end());
  std::sort(dirs.begin(), dirs.end());
  int found = 0;
  for (const auto& f : files) {
    Found.push_back(base + f);
    ++found;
  }
  if (recursive)
    for (const auto& d : dirs) found += FindFiles(base + d + "/", pattern, true);
  return found;
}

void TRawBinFile::SelectFiles(const std::string& pattern, const std::string& folder, double north,
                              double west, double south, double east) {
  Found.clear();
  Selected.clear();
  FindFiles(folder, pattern, false);
  if (west < 0) west += 360;
  if (east < 0) east += 360;
  for (const auto& file : Found) {
    TRawHeader h;
    try {
      GetHeaderInfo(file, h);
    } catch (const std::exception&) {
      continue;  // not a relief grid of ours: contributes nothing
    }
    if (!h.Valid) continue;
    double fw = h.West < 0 ? h.West + 360 : h.West;
    double fe = h.East < 0 ? h.East + 360 : h.East;
    // Copied for each file, so that a shift made for one grid does not carry over to the next.
    double we = east;
    // Puts both ranges on one continuous scale across longitude 0. A window 340..10 and a grid
    // 350..5 become 340..370 and 350..365, which overlap.
    if (fw > 300 && we < 90) we += 360;
    if (fe < 90 && west > 300) fe += 360;
    // Strict comparisons leave out grids that only touch the window.
    if (h.South + 90 < north + 90 && h.North + 90 > south + 90 && fw < we && fe > west)
      Selected.push_back(file);
  }
}

// With kind 0 only values of 0 and below are kept. With kind 1 the lower values and no-data
// samples are kept as 0 but not counted, and any other kind keeps and counts whatever is not
// no-data. Points are appended to list and count is increased, neither being reset, so several
// files can be gathered. A file that cannot be opened adds nothing, but a name that does not parse
// throws.
void TRawBinFile::ReadPoints(const std::string& fileName, std::vector<TDepthPoint>& list,
                             double west, double east, double south, double north, int kind,
                             int32_t& count) {
  // Reversed start values: with no sample read, MinValue stays above MaxValue.
  MaxValue = -32767;
  MinValue = 32767;
  TFd fd(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Fd < 0) return;
  struct stat st {};
  if (::fstat(fd.Fd, &st) != 0 || !S_ISREG(st.st_mode)) return;

  TRawHeader h;
  GetHeaderInfo(fileName, h);
  if (!h.Valid) return;
  // A grid whose Kind is 2 passes both tests and serves either request.
  if (kind == 0 && h.Kind == 1) return;
  if (kind == 1 && h.Kind == 0) return;
  if (!Projection_) throw std::logic_error("TRawBinFile: no projection set");
  // 64-bit, since the product can exceed 32 bits for a grid accepted as valid.
  const int64_t need = int64_t(h.Columns) * h.Rows * h.SampleBytes;
  if (st.st_size < need)
    throw std::runtime_error("Relief grid " + fileName + " holds " + std::to_string(st.st_size) +
                             " bytes, its name says " + std::to_string(need));

  double fWest = h.West < 0 ? h.West + 360 : h.West;
  double fEast = h.East < 0 ? h.East + 360 : h.East;
  if (west < 0) west += 360;
  if (east < 0) east += 360;
  const double spd = 3600.0 / h.ArcSeconds;
  const double step = Step / spd;

  int64_t r = 0;
  double lat = h.North;
  if (north < h.North) {
    // Starts at the row nearest to the window's edge and recomputes lat from it, so the coordinate
    // belongs to the row really read. North 60, a window from 57.99 and 60 samples a degree give
    // 120.6, hence row 121 at about 57.983.
    r = static_cast<int64_t>(std::nearbyint((h.North - north) * spd));
    lat = h.North - r / spd;
  }
  std::vector<std::pair<int64_t, double>> cols;
  std::vector<uint8_t> row;
  for (; lat > south && lat > h.South && r < h.Rows; r += Step, lat -= step) {
    // These shifts stand inside the row loop, but a shifted longitude no longer passes the test
    // below 90, so later rows do not shift it again.
    if (west > 300 && fWest < 90) fWest += 360;
    if (west > 300 && east < 90) east += 360;
    // The mirror case: a grid that starts west of longitude 0 under a window east of it.
    if (fWest > 300 && west < 90) {
      west += 360;
      east += 360;
    }
    int64_t c = 0;
    double lon = fWest;
    if (fWest < west) {
      c = static_cast<int64_t>(std::nearbyint((west - fWest) * spd));
      lon = fWest + c / spd;
    }
    if (lon > 300) {
      // A grid from 350 to 20 is walked as 350 to 380; without raising fEast the column loop would
      // end at once.
      if (east < 90) east += 360;
      if (fEast < 90) fEast += 360;
    }
    cols.clear();
    for (; lon < east && lon < fEast && c < h.Columns; lon += step, c += Step)
      cols.emplace_back(c, lon);
    if (cols.empty()) continue;
    const int64_t first = cols.front().first, last = cols.back().first;
    // One read covers the span from the first to the last wanted column, including the columns
    // that Step passes over.
    row.resize(static_cast<std::size_t>((last - first + 1) * h.SampleBytes));
    if (!ReadAt(fd.Fd, (r * h.Columns + first) * h.SampleBytes, row.data(), row.size()))
      throw std::runtime_error("Relief grid " + fileName + " cannot be read");
    for (const auto& [col, lo] : cols) {
      const uint8_t* p = row.data() + (col - first) * h.SampleBytes;
      int64_t v;
      if (h.SampleBytes == 1) {
        v = static_cast<int8_t>(p[0]);
      } else if (h.SampleBytes == 2) {
        v = static_cast<int16_t>(h.LittleEndian ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1]);
      } else {
        const uint32_t u = h.LittleEndian
                               ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                     uint32_t(p[3]) << 24
                               : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 |
                                     uint32_t(p[0]) << 24;
        v = static_cast<int32_t>(u);
      }
      // The no-data code names the stored sample, whatever sign the grid's values take.
      const bool noData = v == h.NoData;
      // From here on positive values are land and negative ones depths.
      if (!h.KeepSign) v = -v;
      MaxValue = static_cast<int32_t>(std::clamp<int64_t>(std::max<int64_t>(MaxValue, v),
                                                          INT32_MIN, INT32_MAX));
      MinValue = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(MinValue, v),
                                                          INT32_MIN, INT32_MAX));
      if (noData) {
        if (kind != 1) continue;
        v = 0;
      } else if (kind == 0) {
        if (v > 0) continue;
        ++count;
      } else if (kind == 1) {
        // Layout 2 turns negative values into land of height 1, which is then counted.
        if (h.Layout == 2 && v < 0) v = 1;
        if (v <= 0)
          v = 0;
        else
          ++count;
      } else {
        ++count;
      }
      double z = static_cast<double>(v);
      if (!noData) {
        // Converts to the unit asked for: 25 metres become 250 decimetres, and a stored 250
        // becomes 25 metres.
        if (h.InMetres && Decimetres) z *= 10;
        if (!h.InMetres && !Decimetres) z /= 10;
      }
      // Applied after the scaling, which can itself pass the limit: 4000 metres become 40000
      // decimetres and are cut to 32700.
      z = std::clamp(z, -32700.0, 32700.0);
      double x, y;
      // lo can exceed 360 after the shifts above, so a replacement projection has to accept such
      // longitudes.
      Projection_(lo, lat, x, y);
      list.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
    }
  }
}
