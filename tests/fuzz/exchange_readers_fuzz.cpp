// libFuzzer target for the exchange readers: area files (a zlib stream, and its raw content
// compressed on the fly), the vessel list, the favourites file, other plotters' text files, trip
// logs, the area-file import (the office's and the vessel's rules), Roxmap text, inflation and zip
// archives, the marks-and-lines file, the partner list and the roughness palettes of the import
// (scripts/fuzz-exchange builds and runs it with clang). Readers must refuse bad input with their
// error, never crash.
#include <cmath>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "Common/database/MarksLinesFile.h"
#include "Common/exchange/AreaFile.h"
#include "Common/exchange/AreaImport.h"
#include "Common/exchange/DepthPalette32.h"
#include "Common/exchange/RHPalette2D.h"
#include "Common/exchange/Etopo1.h"
#include "Common/exchange/FileUtility.h"
#include "Common/exchange/ImportCore.h"
#include "Common/exchange/PartnerCodes.h"
#include "Common/exchange/PlotterFormats.h"
#include "Common/exchange/TripFile.h"
#include "Common/peano/Peano.h"
#include "officedb/core/BoatList.h"
#include "officedb/core/Favourites.h"
#include "vesseldata/core/VesselImport.h"

namespace {

void ReadArea(const std::uint8_t* data, std::size_t size) {
  try {
    areafile::Reader rd(data, size, 1 << 22);
    TPeanoDataBase coder(15);
    areafile::Record r;
    areafile::Section s;
    while (rd.Next(r, s)) {
      if (!std::isfinite(r.value)) __builtin_trap();
      double x, y;
      areafile::LocateCell(coder, r.code, rd.header().Level(), x, y);
    }
  } catch (const areafile::AreaFileError&) {
  } catch (const PeanoError&) {
  }
}

struct NullSink : exchange::IPointSink {
  void StartNewDepthCell() override {}
  void AddDepthPoint(double lat, double lon, float depth) override {
    // Area files carry any finite value; the averaging bounds it per cell.
    if (!(exchange::ValidPosition(lat, lon) && std::isfinite(depth))) __builtin_trap();
  }
  void FinishDepth() override {}
};

struct QuietHost : exchange::IImportHost {
  void Show(Kind, const std::string&) override {}
  bool Ask(const std::string&) override { return true; }
};

// A scratch folder of this process for the readers that take files.
const std::filesystem::path& Scratch() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("exchange-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

std::string PutFile(const char* name, const std::uint8_t* data, std::size_t size) {
  const auto p = (Scratch() / name).string();
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), size);
  return p;
}

// Roxmap classification text under the vessel's rules: classification values stay in 1..10000
// (0 for a kind not read), depths within the soundings' bounds.
struct RoxmapSink : exchange::IPointSink {
  bool land = false;
  void StartNewDepthCell() override {}
  void AddDepthPoint(double lat, double lon, float depth) override {
    if (!exchange::ValidPosition(lat, lon) || !(land ? depth > -32700 && depth < 32700 : depth > 0 && depth < 32700))
      __builtin_trap();
  }
  void FinishDepth() override {}
  void AddRHPoint(double, double, float r, float h) override {
    if (!(r >= 0 && r <= 10000 && h >= 0 && h <= 10000)) __builtin_trap();
  }
};

void ReadRoxmap(const std::uint8_t* data, std::size_t size) {
  const std::string path = PutFile("database.txt", data + 1, size - 1);
  gridwright::RoxmapRules rules;
  rules.allowLand = data[0] & 8;
  rules.depthOffset = (data[0] & 128) ? -3.5 : 0;
  RoxmapSink sink;
  sink.land = rules.allowLand;
  QuietHost host;
  exchange::ImportCounters counters;
  gridwright::ImportRoxmap(path, rules, sink, host, counters);
}

void ReadText(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  // Bit 6 picks the vessel's Roxmap reader; bits 4 and 5 the vessel's XYZ options.
  if (data[0] & 64) return ReadRoxmap(data, size);
  exchange::TextRules rules;
  rules.vesselXYZ = data[0] & 4;
  rules.allowLand = data[0] & 8;
  rules.latitudeFirst = data[0] & 16;
  rules.negateDepth = data[0] & 32;
  rules.depthOffset = (data[0] & 128) ? 1.5 : 0;
  const auto format = static_cast<exchange::TextFormat>(data[0] & 3);
  exchange::LineReader lines(std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                             exchange::LineReader::FromMemory{});
  NullSink sink;
  QuietHost host;
  exchange::ImportCounters counters;
  exchange::ImportText(format, lines, rules, sink, host, counters);
}

void ReadTrip(const std::uint8_t* data, std::size_t size, bool packed) {
  const std::string path = PutFile(packed ? "f.gw" : "f.log", data, size);
  tripfile::TripRules rules;
  rules.isPartner = [](int, int) { return true; };
  TPeanoDataBase coder(15);
  NullSink sink;
  QuietHost host;
  exchange::ImportCounters counters;
  tripfile::ImportTripFiles(path, "", rules, coder, sink, host, counters);
}

void ReadAreaFile(const std::uint8_t* data, std::size_t size) {
  const auto z = areafile::Compress(std::vector<std::uint8_t>(data, data + size));
  const std::string path = PutFile("f.qm", z.data(), z.size());
  exchange::AreaRules rules;
  rules.fleet = size > 0 && (data[0] & 1);
  rules.refuseVesselMade = size > 0 && (data[0] & 2);  // the vessel's reading
  rules.isPartner = [](int, int) { return true; };
  rules.ownVesselCode = areafile::AllVesselsCode();
  rules.contentCap = 1 << 22;
  TPeanoDataBase coder(15);
  NullSink sink;
  QuietHost host;
  exchange::ImportCounters counters;
  exchange::ImportAreaFile(path, rules, coder, sink, host, counters);
}

void Unzip(const std::uint8_t* data, std::size_t size) {
  const std::string path = PutFile("f.zip", data, size);
  const auto box = Scratch() / "unzip";
  const auto target = box / "out";
  std::filesystem::create_directories(box);
  std::string message;
  exchange::UnzipArchive(path, target.string(), "", message);
  // Nothing may land outside the target folder.
  for (const auto& e : std::filesystem::directory_iterator(box))
    if (e.path().filename() != "out") __builtin_trap();
  std::filesystem::remove_all(target);
  std::string why;
  exchange::DecompressFile(path, (Scratch() / "inflated").string(), &why, 1 << 22);
  std::filesystem::remove(Scratch() / "inflated");
}

// A palette from the bytes, then a relief window (from the first 32 bytes) drawn with it from a
// relief file of two rows.
void PaletteAndRelief(const std::uint8_t* data, std::size_t size) {
  const std::string pal = PutFile("p.cpt", data, size);
  // The same bytes as a roughness/hardness palette, drawn as its classes.
  rhpalette::Slot slot;
  std::string why;
  std::vector<rhpalette::Rect> rects;
  if (rhpalette::LoadPalette(pal, slot, why)) rhpalette::ClassRects(slot, 240, 240, rects);
  TDepthPalette32 palette;
  try {
    palette.LoadFromFile(pal);
  } catch (const std::exception&) {
    return;
  }
  for (int v : {-32768, -1, 0, 1, 32767}) palette.ColourOfDepth(v);
  static const std::string relief = [] {
    const auto p = (Scratch() / "Etopo1.bi2").string();
    std::ofstream(p, std::ios::binary) << std::string(2 * 2 * TEtopo1::kColumns, '\x01');
    return p;
  }();
  double box[4] = {10, -10, 20, 0};
  if (size >= sizeof box) std::memcpy(box, data, sizeof box);
  bool reduced = false;
  TEtopo1(relief).RenderArea(palette, box[0], box[1], box[2], box[3], reduced);
}

}  // namespace

// Every line either reads or says why; a record read is written and reads back the same.
void MarksLines(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    const mlfile::Parsed p = mlfile::ParseLine(line);
    if (const auto* m = std::get_if<mlfile::MarkLine>(&p)) {
      std::string again = mlfile::MarkLineText(*m);
      again.resize(again.size() - 2);  // CR LF
      const mlfile::Parsed q = mlfile::ParseLine(again);
      const auto* n = std::get_if<mlfile::MarkLine>(&q);
      if (!n || n->Key != m->Key || n->Type != m->Type || n->Group != m->Group || n->Desc != m->Desc) __builtin_trap();
    } else if (const auto* node = std::get_if<mlfile::Node>(&p)) {
      std::string again = mlfile::NodeText(*node);
      again.resize(again.size() - 2);
      const mlfile::Parsed q = mlfile::ParseLine(again);
      const auto* n = std::get_if<mlfile::Node>(&q);
      if (!n || n->Lat != node->Lat || n->Lng != node->Lng || n->Depth != node->Depth) __builtin_trap();
    }
  }
}

// A partner list is loaded, saved whole and loaded again with the same codes.
void Partners(const std::uint8_t* data, std::size_t size) {
  const std::string path = PutFile(exchange::kPartnerFileName, data, size);
  exchange::PartnerList list, again;
  try {
    list.Load(path);
    list.Save(path, list.Text());
    again.Load(path);
  } catch (const std::exception&) {
    return;
  }
  for (int other : {0, 1, 4242, 99999})
    if (list.IsPartnerCode(4242, other) != again.IsPartnerCode(4242, other)) __builtin_trap();
}

// Roughness palettes read or refuse; the conversion keeps values within 16 bits.
void RoughnessPalettes(const std::uint8_t* data, std::size_t size) {
  const std::string path = PutFile("rh.pal", data, size);
  try {
    const exchange::PaletteRange vessel = exchange::ReadPaletteRange(path);
    exchange::PaletteRange office;
    office.LookupScale = vessel.LookupScale;
    const exchange::PalettePair pair(vessel, office);
    for (std::int16_t v : {std::int16_t(0), std::int16_t(1), std::int16_t(5000), std::int16_t(32767)}) {
      std::int16_t r = v, h = v;
      pair.ConvertRH(r, h);
      if (r < 0 || h < 0) __builtin_trap();
    }
  } catch (const exchange::PaletteError&) {
  }
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t which = data[0] % 13;
  ++data;
  --size;
  switch (which) {
    case 0:
      ReadArea(data, size);
      break;
    case 1: {
      // Content past the zlib layer: header, zeros and records as a writer could make them.
      std::vector<std::uint8_t> content(data, data + size);
      const auto z = areafile::Compress(content);
      ReadArea(z.data(), z.size());
      break;
    }
    case 2:
      try {
        boatlist::Decode(std::string(reinterpret_cast<const char*>(data), size));
      } catch (const boatlist::BoatListError&) {
      }
      break;
    case 4:
      ReadText(data, size);
      break;
    case 5:
      ReadTrip(data, size, false);
      break;
    case 6: {
      const auto z = areafile::Compress(std::vector<std::uint8_t>(data, data + size));
      ReadTrip(z.data(), z.size(), true);
      break;
    }
    case 7:
      ReadAreaFile(data, size);
      break;
    case 8:
      Unzip(data, size);
      break;
    case 9:
      PaletteAndRelief(data, size);
      break;
    case 10:
      MarksLines(data, size);
      break;
    case 11:
      Partners(data, size);
      break;
    case 12:
      RoughnessPalettes(data, size);
      break;
    default:
      for (const auto& f : favourites::Decode(std::string(reinterpret_cast<const char*>(data), size)))
        if (f.name.size() > favourites::kNameLength) __builtin_trap();
  }
  return 0;
}
