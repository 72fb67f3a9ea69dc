/*
 * Exports the depth, roughness and hardness cells of an area given in degrees, either as an area
 * file for boats or as XYZ text. A request is checked first, then the output file is opened, the
 * database connected and the area turned into a box of map coordinates. The stored cells then go
 * through a callback that tests, converts and writes them, and a commit finishes the file. The
 * coder is shared state: its level must be set before cells are read, and building a range query
 * changes what it answers. Refusals come back in TResult with a message.
 */
#include "Common/exchange/AreaExport.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/AreaFile.h"
#include "Common/exchange/WholeFile.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"
#include "Common/peano/Tencrypt.h"
#include "platform/peano/PeanoCurve.h"
#include "platform/system/Files.h"

namespace areaexport {

namespace {

std::string WithoutQuotes(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
  return s;
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file part of a database name ("host:path" names a server's file).
std::string LocalPath(const std::string& database) {
  const auto colon = database.find(':');
  // A colon counts only ahead of the first slash: "host:/data/x.fdb" gives "/data/x.fdb", while
  // "/data/a:b" stays whole.
  if (colon != std::string::npos && database.find('/') > colon) return database.substr(colon + 1);
  return database;
}

// "##0.0#####"-style: at least one and at most `places` decimals, trailing zeros dropped.
std::string Fixed(double v, int places) {
  char buf[400];
  // to_chars rounds as printf does, without the locale and several times faster (XYZ exports
  // format millions of numbers).
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, places);
  std::string s(buf, r.ec == std::errc() ? r.ptr : buf);
  while (s.size() > 2 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  // A small negative such as -0.0000001 rounds to zero but keeps its sign, which is taken off
  // here.
  if (s == "-0.0") s = "0.0";
  return s;
}

bool StrictInt(const std::string& s, std::uint32_t& out) {
  // Ten digits at most keep v far from overflow, so the test against 0xFFFFFFFF below is exact.
  // Signs and blanks are refused, and out stays untouched on failure.
  if (s.empty() || s.size() > 10) return false;
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

double TEdge::Decimal() const {
  const double v = degrees + minutes / 60.0;
  return (hemisphere == 'W' || hemisphere == 'S' || hemisphere == 'w' || hemisphere == 's') ? -v : v;
}

// Brings both edges into the 0..360 form and returns an empty text when they are usable. 10° W to
// 5° W becomes 350 to 355.
std::string ReadLongitudes(const TEdge& west, const TEdge& east, TArea& area) {
  area.west = west.Decimal();
  area.east = east.Decimal();
  if (area.west < 0) area.west += 360;
  // The area selector hands the edges of its world map (0° to 360°) back as 0° W: as the east
  // edge that closes the area at the meridian from the west (360 in the 0..360 form), as the west
  // edge that opens it there eastwards.
  if (area.east < 0 || (area.east == 0 && std::toupper(east.hemisphere) == 'W')) area.east += 360;
  // From W to E the area would pass 0°, where the 0..360 numbers jump. 10° W to 10° E is refused;
  // 0° W to 20° E only starts there and is let through as 0 to 20.
  if (std::toupper(west.hemisphere) == 'W' && std::toupper(east.hemisphere) == 'E' && !(area.west == 0 && area.east > 0))
    return kMsgCrossesZero;
  if (!(area.east > area.west)) return kMsgLongitude;
  return {};
}

std::string ReadLatitudes(const TEdge& north, const TEdge& south, TArea& area) {
  area.north = north.Decimal();
  area.south = south.Decimal();
  // The edits take 90 degrees and 60 minutes apiece: 90 30' passes both and selects nothing.
  if (std::fabs(area.north) > 90 || std::fabs(area.south) > 90) return kMsgBeyondPole;
  if (!(area.north > area.south)) return kMsgLatitude;
  return {};
}

std::string GroupedCount(long long v) {
  const bool neg = v < 0;
  // Negating in unsigned arithmetic also works for the smallest long long, whose positive value
  // does not fit the signed type.
  const unsigned long long u = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  const std::string digits = std::to_string(u);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where the digits left are a multiple of three: 1234567 gets one with 6 and one
    // with 3 left, giving 1,234,567.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return neg ? "-" + out : out;
}

// ---------------------------------------------------------------- palettes

TPaletteRanges LoadPaletteRanges(const std::string& path) {
  // At most seven lines are read and then used by position; Trim takes off the CR of CR LF lines.
  // Too few lines is an error, but an unreadable number falls back to a default.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("Missing RH palette " + path);
  std::vector<std::string> lines;
  std::string line;
  while (lines.size() < 7 && std::getline(in, line)) lines.push_back(Trim(line));
  if (lines.size() < 5) throw std::runtime_error("Invalid palette file. Error=" + path + " has too few lines");
  auto number = [](const std::string& s, double def) {
    try {
      std::size_t used = 0;
      const double v = std::stod(s, &used);
      return used == s.size() && std::isfinite(v) ? v : def;
    } catch (...) {
      return def;
    }
  };
  TPaletteRanges r;
  r.squareRoot = lines[2] == "1";
  r.roughMax = number(lines[3], 10000);
  r.hardMax = number(lines[4], 10000);
  // With "1" in the first line the two minimums are not read and keep the values TPaletteRanges
  // starts with.
  if (lines[0] != "1") {
    r.roughMin = lines.size() > 5 ? number(lines[5], 0) : 0;
    r.hardMin = lines.size() > 6 ? number(lines[6], 0) : 0;
  }
  return r;
}

TPaletteConversion::TPaletteConversion(const TPaletteRanges& vessel, const TPaletteRanges& fleet)
    : vessel_(vessel), fleet_(fleet) {
  // A fleet palette without a range cannot be scaled: values keep the fleet scale's distances.
  const double fr = fleet.roughMax - fleet.roughMin, fh = fleet.hardMax - fleet.hardMin;
  // Vessel range divided by fleet range: fleet 0 to 5000 and vessel 0 to 10000 give 2, so a fleet
  // value of 1000 becomes 2000.
  ratioR_ = fr != 0 ? (vessel.roughMax - vessel.roughMin) / fr : 1.0;
  ratioH_ = fh != 0 ? (vessel.hardMax - vessel.hardMin) / fh : 1.0;
}

// Changes both values in place and leaves them as whole numbers within 0 to 10000, which the
// 16-bit hardness of the area file can hold. Square root scaling is used only if both palettes
// have it; a mixed pair goes the linear way.
void TPaletteConversion::Convert(double& rough, double& hard) const {
  auto clamp = [](double v) { return v <= 0 ? 0.0 : (v > 10000 ? 10000.0 : v); };
  if (vessel_.squareRoot && fleet_.squareRoot) {
    auto one = [&](double v, double fmin, double vmin, double ratio) {
      // The scaling is done on the square root of the value, the form in which these palettes give
      // their limits; squaring t below undoes it. A value of 10000 becomes about 2.02 here.
      const double s = std::sqrt(std::max(0.0, v) / 10000.0 * 4095.0 / 1000.0);
      double t = (s - fmin) * ratio + vmin;
      // Squaring would turn a negative t into a positive value, so it is set to the vessel's
      // minimum first.
      if (t < 0) t = vmin;
      return clamp(std::trunc(clamp(t * t * 1000.0 / 4095.0 * 10000.0)));
    };
    rough = one(rough, fleet_.roughMin, vessel_.roughMin, ratioR_);
    hard = one(hard, fleet_.hardMin, vessel_.hardMin, ratioH_);
    return;
  }
  rough = clamp(std::trunc((std::trunc(rough) - fleet_.roughMin) * ratioR_ + vessel_.roughMin));
  hard = clamp(std::trunc((hard - fleet_.hardMin) * ratioH_ + vessel_.hardMin));
}

// ---------------------------------------------------------------- exporter

TAreaExporter::TAreaExporter(TB3DDataModule& dm, TPeanoDataBase& coder, TProgress progress)
    : dm_(dm), coder_(coder), progress_(std::move(progress)) {}

// Drops any earlier connection before changing the name. A failure is written into out as a
// refusal, so the caller only has to return out.
bool TAreaExporter::Connect(const std::string& database, TResult& out) {
  try {
    dm_.Disconnect();
    dm_.SetDatabaseName(database);
    dm_.Connect();
    return true;
  } catch (const std::exception& e) {
    out.refused = true;
    out.message = std::string("Could not establish connection to database. ") + e.what();
    out.caption = kCaption;
    return false;
  }
}

// Must run before ForEachCell: that reads the level back from the coder, and its curve calls are
// not given a range.
void TAreaExporter::Prepare(int level, const TArea& area, Box& box) {
  coder_.SetLevel(level);
  (void)peano::peano_range(0, 40000000, -10000000, 10000000);
  Mercator::LatLongToEqualArea(area.west, area.south, box.xW, box.yS);
  Mercator::LatLongToEqualArea(area.east, area.north, box.xE, box.yN);
}

long TAreaExporter::SourceSize(const std::string& database) const {
  struct stat st{};
  if (::stat(LocalPath(database).c_str(), &st) != 0) return 0;
  // An estimate for the progress maximum: 7700000 bytes give 100000. A file that cannot be looked
  // at from here gives 0.
  return static_cast<long>(std::nearbyint(static_cast<double>(st.st_size) / 77.0));
}

// The counterpart of Prepare for callers of ForEachCellInBox; it leaves the coder at the given
// level, which that function reads back.
TMetreBox MetreBox(TPeanoDataBase& coder, int level, const TArea& area) {
  coder.SetLevel(level);
  (void)peano::peano_range(0, 40000000, -10000000, 10000000);
  TMetreBox box;
  Mercator::LatLongToEqualArea(area.west, area.south, box.xW, box.yS);
  Mercator::LatLongToEqualArea(area.east, area.north, box.xE, box.yN);
  return box;
}

void TAreaExporter::ForEachCell(const Box& box, bool depth, std::size_t numberFrom, std::size_t numberLength,
                                const std::function<void(std::int32_t, std::int64_t, std::int64_t)>& row) {
  ForEachCellInBox(dm_, coder_, TMetreBox{box.xW, box.yS, box.xE, box.yN}, depth, numberFrom, numberLength, row,
                   progress_.Error);
}

// Picks the tables by prefix, takes the block number from the name, skips blocks outside the box
// and reads the others by ranges along the curve. The callers here test the position of a cell
// again in row, so a range may reach past the box. Database errors go to error, and the walk goes
// on with what is left.
void ForEachCellInBox(TB3DDataModule& dm_, TPeanoDataBase& coder_, const TMetreBox& box, bool depth,
                      std::size_t numberFrom, std::size_t numberLength,
                      const std::function<void(std::int32_t, std::int64_t, std::int64_t)>& row,
                      const std::function<void(const std::string&)>& error, const std::function<bool()>& stop) {
  const int level = coder_.Level();
  const std::string prefix = depth ? (level == 15 ? "BATHI" : "BATHY") : (level == 15 ? "ROUGHI" : "ROUGHD");
  // A set, both to walk the tables in name order and to look up below whether a table exists.
  std::set<std::string> kept;
  try {
    for (const std::string& name : dm_.Bathydatabase.UserTables()) {
      const std::string t = Trim(name);
      if (t.compare(0, prefix.size(), prefix) == 0) kept.insert(t);
    }
  } catch (const std::exception& e) {
    if (error) error(e.what());
  }
  auto& tr = dm_.BathyTransaction;
  auto& q = dm_.BathyQuery;
  for (const std::string& table : kept) {
    std::uint32_t block = 0;
    // numberFrom skips the prefix: BATHY0000000123 with 5 and 10 gives block 123. A name without a
    // plain number there is passed over.
    if (!StrictInt(Trim(table.substr(std::min(numberFrom, table.size()), numberLength)), block)) continue;
    if (level < 32 && (block >> level) != 0) continue;  // no block of this level
    // The block number fills the top bits of the 64-bit code: at level 15 it moves up by 49.
    const std::uint64_t blockCode = static_cast<std::uint64_t>(block) << (64 - level);
    double left, bottom, right, top;
    if (!peano::pn2polar_lowleft(blockCode, left, bottom, level) ||
        !peano::pn2polar_topright(blockCode, right, top, level))
      continue;
    // The comparisons are strict, so a block that only touches the edge of the box is left out.
    // The others are cut down to the part they share with it before coverage is asked for ranges.
    if (!(right > box.xW && box.xE > left && top > box.yS && box.yN > bottom)) continue;
    if (box.xE < right) right = box.xE;
    if (box.yN < top) top = box.yN;
    if (box.xW > left) left = box.xW;
    if (box.yS > bottom) bottom = box.yS;
    std::uint64_t mask = 0;
    std::array<std::uint64_t, 4> starts{};
    const int n = peano::coverage(left, bottom, right, top, mask, starts);
    for (int i = 0; i < n; ++i) {
      if (stop && stop()) return;
      const std::uint64_t start = starts[static_cast<std::size_t>(i)] & mask;
      // Called for roughness too, and first: RoughQuery, DepthTable and RoughTable are given no
      // range, so they answer for the one built here.
      const std::string depthSql = coder_.BuildRangeQueries(~mask, start);
      const std::string& sql = depth ? depthSql : coder_.RoughQuery();
      if (!kept.count(depth ? coder_.DepthTable() : coder_.RoughTable())) continue;
      // One transaction per range: an exception undoes and reports this range, and the loop goes
      // on with the next.
      try {
        if (tr.Active()) tr.Commit();
        tr.Start();
        q.SetSQL(sql);
        q.Execute();
        std::int64_t rows = 0;
        while (!q.Eof()) {
          row(static_cast<std::int32_t>(q.AsInteger(0)), q.IsNull(1) ? 0 : q.AsInteger(1),
              q.IsNull(2) ? 0 : q.AsInteger(2));
          q.Next();
          // The break still closes the query and commits; the stop test at the head of the range
          // loop then ends the whole walk.
          if (stop && ++rows % 100 == 0 && stop()) break;  // one block's range can be all of it
        }
        q.Close();
        tr.Commit();
      } catch (const std::exception& e) {
        tr.EndQuietly(false);
        if (error) error(std::string(kMsgUntrapped) + e.what());
      }
    }
  }
}

// The request is checked before the disk or the database is touched, so a refusal at that stage
// leaves both as they were.
TResult TAreaExporter::WriteExportFile(const TAreaFileRequest& r) {
  TResult out;
  out.caption = "";
  auto refuse = [&](const std::string& text) {
    out.refused = true;
    out.message = text;
    return out;
  };
  if (!r.depth && !r.rough && !r.hard) return refuse(kMsgNothingTicked);
  out.target = WithoutQuotes(r.target);
  TArea area;
  if (auto m = ReadLongitudes(r.west, r.east, area); !m.empty()) return refuse(m);
  std::string vessel;
  // Only a fleet file for one vessel needs that vessel's code; the other kinds carry the code for
  // all vessels.
  if (!r.fleetFile || r.allowAll) {
    vessel = areafile::AllVesselsCode();
  } else {
    if (!r.vesselCode) return refuse(kMsgNoVessels);
    vessel = Trim(*r.vesselCode);
  }
  if (auto m = ReadLatitudes(r.north, r.south, area); !m.empty()) return refuse(m);

  areafile::Header h;
  h.vesselCode = vessel;
  try {
    h.companyCode = areafile::CompanyCodeText(r.companyCode);
  } catch (const std::exception& e) {
    return refuse(e.what());
  }
  if (h.vesselCode.size() != areafile::kVesselCodeLength)
    return refuse("The vessel code of the chosen vessel is not 32 characters long");
  h.mode = r.level == 15 ? areafile::kModeInshore : areafile::kModeDeepSea;
  h.origin = r.fleetFile && r.allowAll ? areafile::kOriginAllVessels : areafile::kOriginOneVessel;
  h.type = r.fleetFile ? areafile::kTypeFleet : areafile::kTypeDataSharing;

  // The target's folder (one level) first, so that the file can be built beside the target.
  platform::makeFolders(FolderOf(out.target));
  std::unique_ptr<areafile::Writer> w;
  try {
    w = std::make_unique<areafile::Writer>(out.target, h);
  } catch (const std::exception& e) {
    out.refused = true;
    out.message = std::string(kMsgNoZip) + "\n" + e.what();
    out.caption = kCaption;
    return out;
  }
  if (!Connect(r.database, out)) return out;
  Box box;
  Prepare(r.level, area, box);
  // Depths are stored scrambled; UnscrambleDepth needs this key, made from the company code,
  // together with the pcode of the cell.
  const std::int16_t key = Tencrypt::ScrambleKey(r.companyCode);
  const bool inshore = r.level == 15;
  if (progress_.SetMaximum) progress_.SetMaximum(SourceSize(r.database));
  try {
    if (r.depth) {
      w->BeginDepthSection();
      ForEachCell(box, true, 5, 10, [&](std::int32_t pcode, std::int64_t stored, std::int64_t count) {
        const std::int32_t d = Tencrypt::UnscrambleDepth(static_cast<std::int32_t>(stored), key, pcode);
        double x, y;
        coder_.CellToPosition(pcode, x, y);
        if (x < box.xW || x > box.xE || y < box.yS || y > box.yN) return;
        ++out.depthCount;
        if (out.depthCount % 1000 == 0 && progress_.ProcessMessages) progress_.ProcessMessages();
        // At level 15 depths are stored in tenths: 123 becomes 12.3. At other levels the number is
        // taken as it is.
        const float value = inshore ? static_cast<float>(d / 10.0) : static_cast<float>(d);
        w->Add({static_cast<std::int64_t>(coder_.FullCode(pcode)), value, static_cast<std::int16_t>(count)});
        if (progress_.SetPosition) progress_.SetPosition(out.depthCount);
      });
    }
    if (r.rough || r.hard) {
      w->BeginRoughSection();
      ForEachCell(box, false, 6, 11, [&](std::int32_t pcode, std::int64_t rough, std::int64_t hard) {
        // An unticked value is read as 0, so it is not counted and cannot keep a cell in by
        // itself.
        double rv = r.rough ? static_cast<double>(rough) : 0.0;
        double hv = r.hard ? static_cast<double>(hard) : 0.0;
        if (pcode == 0 || (rv == 0 && hv == 0)) return;
        double x, y;
        coder_.CellToPosition(pcode, x, y);
        if (x < box.xW || x > box.xE || y < box.yS || y > box.yN) return;
        if (rv != 0) ++out.roughCount;
        if (hv != 0) ++out.hardCount;
        const long counter = r.rough ? out.roughCount : out.hardCount;
        if (counter % 1000 == 0 && progress_.ProcessMessages) progress_.ProcessMessages();
        // Converted after the tests and counts, so those go by the stored values.
        if (r.conversion) r.conversion->Convert(rv, hv);
        w->Add({static_cast<std::int64_t>(coder_.FullCode(pcode)), static_cast<float>(rv),
                static_cast<std::int16_t>(hv)});
        if (progress_.SetPosition) progress_.SetPosition(counter);
      });
    }
    if (progress_.SetStatus) progress_.SetStatus(kMsgZipping);
    w->Commit();
  } catch (const std::exception& e) {
    // Lets go of the writer after the failure; the counts below go back to 0 so that a refused
    // export reports no points.
    w.reset();
    out.refused = true;
    out.message = std::string(kMsgNoZip) + "\n" + e.what();
    out.caption = kCaption;
    out.depthCount = out.roughCount = out.hardCount = 0;
  }
  // Reached after success and after a caught failure alike, so both disconnect the database and
  // clear the progress.
  dm_.Disconnect();
  if (progress_.SetPosition) progress_.SetPosition(0);
  if (progress_.SetStatus) progress_.SetStatus("");
  if (out.refused) return out;
  out.caption = kCaption;
  if (out.depthCount == 0 && out.roughCount == 0 && out.hardCount == 0) {
    out.message = kMsgNoRecords;
    return out;
  }
  std::string whom;
  if (!r.fleetFile)
    whom = " can now be given to any boat ";
  else if (r.allowAll)
    whom = " can now be given to your company boats ";
  else
    whom = " can now be taken to the boat named: " + r.vesselName;
  out.message = "The file " + out.target + whom + "\n\nExport Summary\n......Depth Pts Exported: " +
                std::to_string(out.depthCount) + "\n..Hardness Pts Exported: " + std::to_string(out.hardCount) +
                "\nRoughness Pts Exported: " + std::to_string(out.roughCount);
  return out;
}

std::string XyzLine(double depth, double longitude, double latitude) {
  // Turns 0..360 into -180..180: depth 12.5 at longitude 350 and latitude 45.25 gives "-10.0 45.25
  // 12.5".
  if (longitude > 180) longitude -= 360;
  return Fixed(longitude, 6) + " " + Fixed(latitude, 6) + " " + Fixed(depth, 2) + "\r\n";
}

TResult TAreaExporter::ExportXYZ(const TXyzRequest& r) {
  TResult out;
  auto refuse = [&](const std::string& text) {
    out.refused = true;
    out.message = text;
    return out;
  };
  TArea area;
  if (auto m = ReadLongitudes(r.west, r.east, area); !m.empty()) return refuse(m);
  if (auto m = ReadLatitudes(r.north, r.south, area); !m.empty()) return refuse(m);
  out.target = WithoutQuotes(r.target);
  const auto slash = out.target.find_last_of('/');
  // Looks for a dot in the file name alone: "/a.b/track" becomes "/a.b/track.txt", while
  // "/a/track.xyz" stays.
  if (out.target.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos) out.target += ".txt";
  std::unique_ptr<TXyzFile> file;
  try {
    platform::makeFolders(FolderOf(out.target));
    file = std::make_unique<TXyzFile>(out.target);
  } catch (const std::exception& e) {
    out.refused = true;
    out.message = std::string("Error writing Ascii file: , ") + e.what();
    out.caption = kCaption;
    return out;
  }
  if (!Connect(r.database, out)) return out;
  Box box;
  Prepare(r.level, area, box);
  const std::int16_t key = Tencrypt::ScrambleKey(r.companyCode);
  const bool inshore = r.level == 15;
  bool written = false;
  if (progress_.SetMaximum) progress_.SetMaximum(SourceSize(r.database));
  try {
    // A length of 20 takes the rest of the table name after the prefix, since substr stops at its
    // end.
    ForEachCell(box, true, 5, 20, [&](std::int32_t pcode, std::int64_t stored, std::int64_t) {
      const std::int32_t d = Tencrypt::UnscrambleDepth(static_cast<std::int32_t>(stored), key, pcode);
      double x, y;
      coder_.CellToPosition(pcode, x, y);
      if (x < box.xW || x > box.xE || y < box.yS || y > box.yN) return;
      // Counts the cells inside the box, including those that the test below leaves out of the
      // file.
      ++out.xyzCount;
      if (out.xyzCount % 100 == 0 && progress_.ProcessMessages) progress_.ProcessMessages();
      double lat, lon;
      Mercator::EqualAreaToLatLong(y, x, lat, lon);
      double depth = inshore ? d / 10.0 : d;
      if (r.negativeDepths) depth = -depth;
      // Only a cell exactly at 0,0 or without depth is left out.
      if (!((lat == 0 && lon == 0) || depth == 0)) file->Write(XyzLine(depth, lon, lat));
      if (progress_.SetPosition) progress_.SetPosition(out.xyzCount);
    });
    // The answer of Commit, not xyzCount, picks the closing message, because the count can be
    // above 0 with no line written.
    written = file->Commit();
  } catch (const std::exception& e) {
    file.reset();
    // This path returns early and misses the common ending, so it has to disconnect by itself.
    dm_.Disconnect();
    out.refused = true;
    out.xyzCount = 0;
    out.message = std::string("Error writing Ascii file: , ") + e.what();
    out.caption = kCaption;
    return out;
  }
  dm_.Disconnect();
  if (progress_.SetPosition) progress_.SetPosition(0);
  if (progress_.SetStatus) progress_.SetStatus("");
  out.caption = kCaption;
  out.message = !written ? std::string(kMsgNoXyzRecords)
                                  : GroupedCount(out.xyzCount) + " records exported to " + out.target;
  return out;
}

}  // namespace areaexport
