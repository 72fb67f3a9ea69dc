/*
 * Imports a compressed area file in two passes. The first pass inflates the whole stream, keeps
 * the header bytes and tests each record without writing anything. The header is then checked
 * against the caller's rules, and a refusal shows its message and returns false before the sink is
 * touched. The second pass opens the file again through a reader, turns each record's code into a
 * position and hands depth or roughness and hardness values to the sink. The host supplies the
 * stop request and the progress range, while the counters collect what was read and skipped.
 */
#include "Common/exchange/AreaImport.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "Common/exchange/AreaFile.h"
#include "Common/exchange/FileUtility.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"

namespace exchange {

namespace {

std::int16_t ToInt16(float v) {
  return static_cast<std::int16_t>(std::clamp(std::trunc(v), -32768.0f, 32767.0f));
}

}  // namespace

// Longitudes may follow either convention, -180 to 180 or 0 to 360, so the open range from -360 to
// 360 is accepted. NaN and infinity fail the first two tests.
bool ValidPosition(double lat, double lon) {
  return std::isfinite(lat) && std::isfinite(lon) && lat >= -90 && lat <= 90 && lon > -360 && lon < 360;
}

bool ImportAreaFile(const std::string& path, const AreaRules& rules, TPeanoDataBase& coder,
                    IPointSink& sink, IImportHost& host, ImportCounters& counters) {
  using Kind = IImportHost::Kind;
  auto refuse = [&](Kind kind, const std::string& text, bool beep) {
    if (beep) host.Beep();
    host.Show(kind, text);
    return false;
  };
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return refuse(Kind::Error, "Missing import file", true);

  // The whole stream first, every record looked at: a file that does not inflate to its end, a
  // record cut short or a value that is not a number imports nothing, whichever record holds it.
  std::string head;
  std::string why;
  std::uint64_t offset = 0;
  std::uint8_t rec[areafile::kRecordSize];
  // The fill level of rec lives outside the callback because a record may be split between two
  // chunks. Anything but 0 after the last chunk means that the stream ended inside a record.
  std::size_t inRec = 0;
  bool notNumber = false;
  const bool whole = InflateFile(path, [&](const char* d, std::size_t n) {
    if (head.size() < areafile::kHeaderSize) head.append(d, std::min(n, areafile::kHeaderSize - head.size()));
    // Skips what lies before kRecordStart. A chunk that ends before that point gives i == n, so
    // the record loop does not run. This needs the offset from before the chunk, hence the
    // addition comes afterwards.
    std::size_t i = offset < areafile::kRecordStart ? std::min<std::uint64_t>(n, areafile::kRecordStart - offset) : 0;
    offset += n;
    for (; i < n; ++i) {
      rec[inRec++] = static_cast<std::uint8_t>(d[i]);
      if (inRec < sizeof rec) continue;
      inRec = 0;
      const areafile::Record r = areafile::DecodeRecord(rec);
      // Marker records are exempt from the number test; for other codes one non-finite value
      // condemns the file.
      if (r.code != areafile::kDepthMarker && r.code != areafile::kRoughMarker && !std::isfinite(r.value))
        notNumber = true;
    }
  }, &why, rules.contentCap);
  // When inflating failed, why already holds the reason from InflateFile and must not be
  // overwritten.
  if (whole && head.size() < areafile::kHeaderSize) why = "The file is too short for an area file";
  if (!whole || head.size() < areafile::kHeaderSize) return refuse(Kind::Error, std::string(kUnzipError) + "\n" + why, true);
  // Damage is only noted here and reported after the header checks, so a file of the wrong kind or
  // owner gets that message instead.
  std::string damage;
  if (offset < areafile::kRecordStart) damage = "The file is too short for an area file";
  else if (inRec != 0) damage = "The area file ends inside a record";
  else if (notNumber) damage = "The area file holds a value that is not a number";

  const areafile::Header h = areafile::DecodeHeader(reinterpret_cast<const std::uint8_t*>(head.data()));
  if (rules.refuseVesselMade && h.origin == areafile::kOriginVessel && !h.IsDataSharing())
    return refuse(Kind::Warning, kOnlyQuaymaster, false);
  if (h.type < 2) return refuse(Kind::Warning, kOldAreaFile, false);
  if (!rules.fleet && !h.IsDataSharing()) return refuse(Kind::Warning, kNotDataSharing, false);
  if (rules.fleet && h.IsDataSharing()) return refuse(Kind::Warning, kNotFleet, false);
  if (rules.fleet) {
    if (h.origin == areafile::kOriginOneVessel) {
      if (h.vesselCode != rules.ownVesselCode) return refuse(Kind::Warning, kOtherVessel, true);
    } else {
      int company = -1;
      if (h.companyCode.find_first_not_of("0123456789") == std::string::npos && !h.companyCode.empty())
        company = std::stoi(h.companyCode);
      // A company code that is empty or has a non-digit leaves company at -1, which the partner
      // test turns away. Without an isPartner callback only the own company passes.
      if (company != rules.ownCompany && !(rules.isPartner && company >= 0 && rules.isPartner(rules.ownCompany, company)))
        return refuse(Kind::Warning, kOtherCompany, true);
    }
  }
  if (!damage.empty()) return refuse(Kind::Error, damage + "; nothing was written.", true);
  // Asked last, so the palette choice comes up only for a file that passed the other checks.
  if (rules.selectPalettes && !rules.selectPalettes())
    return refuse(Kind::Error, "ERROR: 2D palette select unsuccessful, data import cancelled", false);

  sink.StartNewDepthCell();
  sink.StartNewRHCell();
  const int level = h.Level();
  std::string fault;
  try {
    areafile::Reader reader(path, rules.contentCap);
    areafile::Record r;
    areafile::Section section = areafile::Section::None;
    // A stop request ends the loop without a fault, so the function still returns true and the
    // points read so far are kept.
    while (!host.StopRequested() && reader.Next(r, section)) {
      double x = 0, y = 0, lat = 0, lon = 0;
      areafile::LocateCell(coder, r.code, level, x, y);
      Mercator::EqualAreaToLatLong(y, x, lat, lon);
      if (!ValidPosition(lat, lon)) {  // a code outside the coder's domain
        ++counters.skipped;
        continue;
      }
      counters.last = GeoPoint{lat, lon};
      // Skipped records do not raise recordsRead, so the first position and the progress range are
      // set by the first record with a valid position. The subtraction cannot wrap, because a
      // stream shorter than kRecordStart was refused above.
      if (counters.recordsRead == 0) {
        counters.first = counters.last;
        // The records the check counted: the compressed size would make a file that packs well
        // fill the bar early.
        host.SetProgressMax(static_cast<std::int64_t>((offset - areafile::kRecordStart) / areafile::kRecordSize));
      }
      ++counters.recordsRead;
      if (section == areafile::Section::Depth) {
        if (rules.importDepth) sink.AddDepthPoint(lat, lon, r.value);
      } else if (section == areafile::Section::Rough) {
        // A quantity that is not wanted goes on as 0; the point itself is still added.
        float rough = rules.importRoughness ? r.value : 0.0f;
        float hard = rules.importHardness ? r.count : 0.0f;
        // The conversion works on 16-bit integers in place, so fractions are lost only when a
        // converter is set.
        if (rules.convertRH) {
          std::int16_t r16 = ToInt16(rough), h16 = static_cast<std::int16_t>(hard);
          rules.convertRH(r16, h16);
          rough = r16;
          hard = h16;
        }
        sink.AddRHPoint(lat, lon, rough, hard);
      }
    }
  } catch (const std::exception& e) {
    fault = e.what();
  }
  // Placed after the catch so that pending cells are closed after a normal end, a stop and a fault
  // alike.
  sink.FinishDepth();
  sink.FinishRH();
  host.SetInfo("");
  if (!fault.empty()) return refuse(Kind::Error, fault, false);
  return true;
}

}  // namespace exchange
