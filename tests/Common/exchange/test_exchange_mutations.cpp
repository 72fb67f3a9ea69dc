// Seeded mutations of valid exchange files: every reader refuses or reads them, never crashes,
// and every point it hands on is in range.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "Common/exchange/AreaFile.h"
#include "Common/exchange/AreaImport.h"
#include "Common/exchange/FileUtility.h"
#include "Common/exchange/PlotterFormats.h"
#include "Common/exchange/RHPalette2D.h"
#include "Common/exchange/TripFile.h"
#include "Common/exchange/WholeFile.h"
#include "Common/peano/Peano.h"
#include "support/TempDir.h"

namespace {

struct CheckingSink : exchange::IPointSink {
  int points = 0;
  void StartNewDepthCell() override {}
  void AddDepthPoint(double lat, double lon, float depth) override {
    ++points;
    EXPECT_TRUE(lat >= -90 && lat <= 90 && lon > -360 && lon < 360) << lat << " " << lon;
    EXPECT_TRUE(std::isfinite(depth));
  }
  void FinishDepth() override {}
};

// Answers yes to every question, so an import goes on past a prompt and more of the reader runs.
struct QuietHost : exchange::IImportHost {
  void Show(Kind, const std::string&) override {}
  bool Ask(const std::string&) override { return true; }
};

// Applies up to four edits: overwrite a byte, flip one bit, cut the tail, or insert 1 to 20 copies
// of one byte. A cut at position 0 empties the string, and the loop must then stop because rng() %
// s.size() would divide by zero. An overwrite can hit the same value, so the result may still be a
// valid file.
std::string Mutate(std::string s, std::mt19937& rng) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    const std::size_t at = rng() % s.size();
    switch (rng() % 4) {
      case 0: s[at] = static_cast<char>(rng()); break;
      case 1: s[at] ^= static_cast<char>(1u << (rng() % 8)); break;
      case 2: s.resize(at); break;
      default: s.insert(at, std::string(1 + rng() % 20, static_cast<char>(rng()))); break;
    }
  }
  return s;
}

void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Two parts, each led by a header, with 20 records and one record, so that edits can also reach a
// header in the middle of the log.
std::string TripSample() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mday = 3;
  std::string log = tripfile::EncodeHeader(10, 7) + tripfile::EncodeText("Aurora", t);
  for (int i = 0; i < 20; ++i) log += tripfile::EncodeRecord(5, 6, static_cast<std::int16_t>(100 + i), (0x1234567ull + i) << 17);
  return log + tripfile::EncodeHeader(1, 7) + tripfile::EncodeText("Aurora", t) +
         tripfile::EncodeRecord(0, 0, 50, 0x7654321ull << 23);
}

// Uncompressed content: 672 bytes up to the first record plus 23 records of 14 bytes, 994 in all.
// The cell codes stay below bit 49, so they lie in block 0 and cannot equal a negative marker.
std::string AreaContent() {
  areafile::Header h;
  h.vesselCode = areafile::AllVesselsCode();
  h.companyCode = areafile::CompanyCodeText(7);
  h.type = areafile::kTypeDataSharing;
  const auto head = areafile::EncodeHeader(h);
  std::string c(head.begin(), head.end());
  c.resize(areafile::kRecordStart, '\0');
  auto add = [&](std::int64_t code, float v, std::int16_t n) {
    std::uint8_t b[areafile::kRecordSize];
    areafile::EncodeRecord({code, v, n}, b);
    c.append(reinterpret_cast<const char*>(b), sizeof b);
  };
  add(areafile::kDepthMarker, 0, 0);
  for (int i = 0; i < 20; ++i) add(static_cast<std::int64_t>((0x2345678ull + i) << 17), 10.0f + i, 1);
  add(areafile::kRoughMarker, 0, 0);
  add(static_cast<std::int64_t>(0x2345678ull << 17), 1200, 800);
  return c;
}

}  // namespace

// The import results are ignored, as a mutated file may be refused or read. The test fails on a
// crash, an escaping exception, a bad point in CheckingSink or an unexpected name in the folder.
TEST(ExchangeMutations, ReadersSurviveMutatedFiles) {
  testsupport::TempDir dir;
  // The fixed seed makes a failing round repeatable; one more draw anywhere changes the mutations
  // after it.
  std::mt19937 rng(20261213);
  // In the last sample the space after \xB0 also ends the hex escape, which would otherwise take
  // in a following digit.
  const std::pair<exchange::TextFormat, std::string> texts[] = {
      {exchange::TextFormat::XYZ, "174.5 -41.25 20\r\n174.6\t-41.3 21\n-174.7 41.4 22\n"},
      {exchange::TextFormat::CPlot, "track 1 a b D\n174.19.3302E 41.10.5000S 20\n174.20.0000W 41.11.0000N 21\n"},
      {exchange::TextFormat::Seaplot, "1 S 41 10.5 E 174 19.3 20\n2 N 41 10.5 W 174 19.3 21\n"},
      {exchange::TextFormat::Instar, "Latitude Longitude\nS 41\xB0 12.34567 E 174 12 20\nN 1 2.5 W 3 4.5 21\n"},
  };
  const std::string trip = TripSample();
  // The lambda keeps one string alive for both iterators; two separate AreaContent() calls would
  // pair iterators of different objects.
  const auto areaZ = areafile::Compress([] {
    const std::string c = AreaContent();
    return std::vector<std::uint8_t>(c.begin(), c.end());
  }());
  const std::string area(areaZ.begin(), areaZ.end());
  std::string zip;
  {
    Put(dir.file("in.txt"), "sample");
    std::string msg;
    ASSERT_TRUE(exchange::ZipFiles(dir.file("in.txt"), dir.file("s.zip"), "", msg));
    zip = exchange::ReadWholeFile(dir.file("s.zip"));
  }
  for (int round = 0; round < 300; ++round) {
    for (const auto& [format, text] : texts) {
      for (bool vessel : {false, true}) {
        exchange::TextRules rules;
        rules.vesselXYZ = vessel;
        rules.allowLand = vessel;
        exchange::LineReader lines(Mutate(text, rng), exchange::LineReader::FromMemory{});
        CheckingSink sink;
        QuietHost host;
        exchange::ImportCounters counters;
        exchange::ImportText(format, lines, rules, sink, host, counters);
      }
    }
    {
      Put(dir.file("t.log"), Mutate(trip, rng));
      tripfile::TripRules rules;
      rules.ownCompany = 7;
      TPeanoDataBase coder(15);
      CheckingSink sink;
      QuietHost host;
      exchange::ImportCounters counters;
      tripfile::ImportTripFiles(dir.file("t.log"), "", rules, coder, sink, host, counters);
    }
    // Both kinds of file go through both readers, so each reader also meets a format that is not
    // its own. The edits land on the compressed bytes.
    for (const std::string* bytes : std::vector<const std::string*>{&area, &zip}) {
      Put(dir.file("m.bin"), Mutate(*bytes, rng));
      exchange::AreaRules rules;
      rules.fleet = false;
      // The intact content of 994 bytes fits easily; the cap bounds what a damaged stream can
      // inflate to.
      rules.contentCap = 1 << 20;
      TPeanoDataBase coder(15);
      CheckingSink sink;
      QuietHost host;
      exchange::ImportCounters counters;
      exchange::ImportAreaFile(dir.file("m.bin"), rules, coder, sink, host, counters);
      std::string msg;
      exchange::UnzipArchive(dir.file("m.bin"), dir.file("out"), "", msg);
    }
    {
      // A roughness/hardness palette as a vessel sends it.
      Put(dir.file("p.rh"), Mutate("2\r\n30\r\n1\r\n 2.07E+0000\r\n 2.07E+0000\r\n 0\r\n 0\r\nLast\r\nclBlack\r\n"
                                   "30,1.725,2.070,1.656,2.070,$00FF8000\r\n1,0,0.345,0,0.414,clRed\r\n"
                                   "*DESC*,*DESC*,*DESC*\r\nD1,1,\"Rough\"\r\n",
                                   rng));
      rhpalette::Slot slot;
      std::string why;
      std::vector<rhpalette::Rect> rects;
      // The slot is used only after a successful load. The rectangles are not checked; computing
      // them runs ClassRects on palettes that were mutated but accepted.
      if (rhpalette::LoadPalette(dir.file("p.rh"), slot, why)) rhpalette::ClassRects(slot, 240, 240, rects);
    }
  }
  // Only the scratch files and the unzip folder remain: nothing was written beside them.
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    // Another name means that a reader wrote beside the out folder. A new scratch file in this
    // test needs its name added here; a listed name may be absent.
    const auto name = e.path().filename().string();
    EXPECT_TRUE(name == "in.txt" || name == "s.zip" || name == "t.log" || name == "m.bin" || name == "out" ||
                name == "p.rh")
        << name;
  }
}
