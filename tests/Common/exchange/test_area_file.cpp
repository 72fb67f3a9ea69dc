/*
 * Checks the area file code in both directions against bytes written out by hand, so an encoder
 * and decoder that share a mistake still fail. An area file is one zlib stream whose content is a
 * header, zeros up to byte 672 and then 14-byte records. Marker records split the cells into
 * sections, and a reader carries the section forward from marker to marker. The tests write a
 * target and read it back, or damage such content and expect AreaFileError.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "Common/exchange/AreaFile.h"
#include "Common/peano/Peano.h"
#include "support/TempDir.h"

using namespace areafile;

namespace {

// Spaces are skipped one at a time, so the literals may be grouped freely as long as no pair is
// split. A single digit left at the end is dropped.
std::vector<std::uint8_t> Hex(const std::string& text) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// A file that cannot be opened gives an empty vector and no error, so a caller must check the size
// before it indexes.
std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

Header SampleHeader() {
  Header h;
  h.vesselCode = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  h.companyCode = CompanyCodeText(42);
  h.mode = kModeInshore;
  h.origin = kOriginAllVessels;
  h.type = kTypeFleet;
  return h;
}

// Content as a writer lays it out, built by hand.
std::vector<std::uint8_t> Content(const std::vector<std::uint8_t>& header,
                                  const std::vector<std::vector<std::uint8_t>>& records) {
  std::vector<std::uint8_t> c = header;
  c.resize(kRecordStart, 0);
  for (const auto& r : records) c.insert(c.end(), r.begin(), r.end());
  return c;
}

}  // namespace

// Text characters are stored as their code plus 0xC3, modulo 256: 'A' is 0x41 and becomes 0x04,
// '0' is 0x30 and becomes 0xF3. After 32 vessel and five company characters come the mode, origin
// and type at offsets 37 to 39, then eight zeros.
TEST(AreaFile, HeaderAndRecordBytesArePinned) {
  EXPECT_EQ(CompanyCodeText(42), "00042");
  EXPECT_EQ(CompanyCodeText(0), "00000");
  EXPECT_EQ(CompanyCodeText(32767), "32767");
  // The accepted range is 0 to 32767, the non-negative half of a signed 16-bit number.
  EXPECT_THROW(CompanyCodeText(32768), AreaFileError);
  EXPECT_THROW(CompanyCodeText(-1), AreaFileError);

  const auto head = EncodeHeader(SampleHeader());
  const auto want = Hex(
      "04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D F3 F4 F5 F6 F7 F8"
      " F3 F3 F3 F7 F5"  // "00042" shifted
      " 02 01 02"        // mode inshore, origin all vessels, fleet file
      " 00 00 00 00 00 00 00 00");
  EXPECT_EQ(std::vector<std::uint8_t>(head.begin(), head.end()), want);

  Header all = SampleHeader();
  all.vesselCode = AllVesselsCode();
  all.companyCode = CompanyCodeText(32767);
  all.mode = kModeDeepSea;
  all.origin = kOriginVessel;
  all.type = kTypeDataSharing;
  const auto head2 = EncodeHeader(all);
  EXPECT_EQ(std::vector<std::uint8_t>(head2.begin(), head2.end()),
            Hex("F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3 F3"
                " F6 F5 FA F9 FA 01 02 0C 00 00 00 00 00 00 00 00"));
  const Header back = DecodeHeader(head2.data());
  EXPECT_EQ(back.vesselCode, AllVesselsCode());
  EXPECT_EQ(back.companyCode, "32767");
  EXPECT_EQ(back.Level(), 9);
  EXPECT_TRUE(back.IsDataSharing());

  Header bad = SampleHeader();
  bad.vesselCode.pop_back();
  EXPECT_THROW(EncodeHeader(bad), AreaFileError);

  std::uint8_t rec[kRecordSize];
  // Fields are little-endian: the code in bytes 0 to 7, the float in 8 to 11, the count in 12 and
  // 13. 12.5f is 0x41480000, hence 00 00 48 41.
  EncodeRecord({0x0123456789ABCDEFll, 12.5f, 3}, rec);
  EXPECT_EQ(std::vector<std::uint8_t>(rec, rec + 14), Hex("EF CD AB 89 67 45 23 01 00 00 48 41 03 00"));
  EncodeRecord({kRoughMarker, 0.0f, 0}, rec);
  EXPECT_EQ(std::vector<std::uint8_t>(rec, rec + 14), Hex("FE FF FF FF FF FF FF FF 00 00 00 00 00 00"));
  EncodeRecord({-5, -1.0f, -2}, rec);
  const Record r = DecodeRecord(rec);
  EXPECT_EQ(r.code, -5);
  EXPECT_EQ(r.value, -1.0f);
  EXPECT_EQ(r.count, -2);
}

TEST(AreaFile, WriterMakesTheLayoutAndTheReaderGivesItBack) {
  testsupport::TempDir dir;
  const std::string target = dir.path().string() + "/QMExport.qm";
  {
    std::ofstream old(target);
    old << "old";
  }
  {
    // The old target exists already, so Commit has to replace it. The inner scope ends the writer
    // before the target is read and the folder counted.
    Writer w(target, SampleHeader());
    w.BeginDepthSection();
    w.Add({0x0123456789ABCDEFll, 12.5f, 3});
    w.Add({0x7000000000000000ll, 0.1f, 32767});
    w.BeginRoughSection();
    w.Add({0x0123456789ABCDEFll, 250.0f, 0});
    // Two markers and three cells make five records: 672 + 70 = 742 bytes, counted before
    // compression.
    EXPECT_EQ(w.ContentBytes(), 672u + 14u * 5u);
    w.Commit();
  }
  const auto file = ReadAll(target);
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file[0], 0x78);  // zlib, deflate, level 1
  EXPECT_EQ(file[1], 0x01);

  const auto head = EncodeHeader(SampleHeader());
  const auto want = Content(std::vector<std::uint8_t>(head.begin(), head.end()),
                            {Hex("FF FF FF FF FF FF FF FF 00 00 00 00 00 00"),
                             Hex("EF CD AB 89 67 45 23 01 00 00 48 41 03 00"),
                             Hex("00 00 00 00 00 00 00 70 CD CC CC 3D FF 7F"),
                             Hex("FE FF FF FF FF FF FF FF 00 00 00 00 00 00"),
                             Hex("EF CD AB 89 67 45 23 01 00 00 7A 43 00 00")});
  EXPECT_EQ(Inflate(file.data(), file.size()), want);
  EXPECT_EQ(Compress(want), file);  // the same frame as a whole-buffer level-1 compression

  Reader rd(target);
  EXPECT_EQ(rd.header().vesselCode, SampleHeader().vesselCode);
  EXPECT_EQ(rd.header().companyCode, "00042");
  EXPECT_EQ(rd.header().Level(), 15);
  Record r;
  Section s;
  // Next uses up the markers itself: the file has five records but three come back, each with the
  // section set by the marker before it.
  std::vector<std::pair<Section, std::int64_t>> got;
  while (rd.Next(r, s)) got.emplace_back(s, r.code);
  EXPECT_EQ(got, (std::vector<std::pair<Section, std::int64_t>>{{Section::Depth, 0x0123456789ABCDEFll},
                                                                 {Section::Depth, 0x7000000000000000ll},
                                                                 {Section::Rough, 0x0123456789ABCDEFll}}));
  // Nothing but the target is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(AreaFile, AbandonedWriterLeavesTheOldTarget) {
  testsupport::TempDir dir;
  const std::string target = dir.path().string() + "/Export.bd";
  {
    std::ofstream old(target);
    old << "old";
  }
  {
    // The scope ends without Commit, so the destructor has to drop the unfinished output and leave
    // the old bytes and the file count as they were.
    Writer w(target, SampleHeader());
    w.BeginDepthSection();
  }
  EXPECT_EQ(ReadAll(target), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_THROW(Writer(dir.path().string() + "/missing/x.qm", SampleHeader()), AreaFileError);
}

TEST(AreaFile, ReaderRefusesBadContent) {
  const auto head = EncodeHeader(SampleHeader());
  const std::vector<std::uint8_t> h(head.begin(), head.end());
  const auto depth = Hex("FF FF FF FF FF FF FF FF 00 00 00 00 00 00");
  const auto cell = Hex("EF CD AB 89 67 45 23 01 00 00 48 41 03 00");
  auto nan = cell;
  // Bytes 10 and 11 are the high half of the float, giving 0x7FC00000 here and 0x7F800000,
  // infinity, below.
  nan[10] = 0xC0;
  nan[11] = 0x7F;  // quiet NaN
  auto inf = cell;
  inf[10] = 0x80;
  inf[11] = 0x7F;
  auto oldType = h;
  oldType[39] = 1;
  const auto good = Compress(Content(h, {depth, cell}));
  // This content ends at 671 bytes, one short of the record start. shortRecord ends at 699, where
  // two whole records would end at 700.
  auto shortHead = Content(h, {});
  shortHead.pop_back();
  auto shortRecord = Content(h, {depth, cell});
  shortRecord.pop_back();

  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
  } cases[] = {
      {"not zlib", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"empty", {}},
      {"stream cut", std::vector<std::uint8_t>(good.begin(), good.end() - 6)},
      {"content under 672 bytes", Compress(shortHead)},
      {"record cut short", Compress(shortRecord)},
      {"NaN value", Compress(Content(h, {depth, nan}))},
      {"infinite value", Compress(Content(h, {depth, inf}))},
      {"older layout", Compress(Content(oldType, {depth, cell}))},
  };
  for (const Case& c : cases) {
    // The fault may surface in the constructor or in Next, so both are inside the check.
    EXPECT_THROW(
        {
          Reader rd(c.file.data(), c.file.size());
          Record r;
          Section s;
          while (rd.Next(r, s)) {
          }
        },
        AreaFileError)
        << c.what;
  }
  // The size cap holds against a small stream that inflates hugely.
  const auto bomb = Compress(Content(h, {std::vector<std::uint8_t>(14 * 200000, 0)}));
  // The content is 672 + 2,800,000 bytes against a cap of 1,048,576. All-zero records are
  // otherwise well formed, so only the cap can make this throw.
  EXPECT_THROW(
      {
        Reader rd(bomb.data(), bomb.size(), 1 << 20);
        Record r;
        Section s;
        while (rd.Next(r, s)) {
        }
      },
      AreaFileError);

  // A header alone is a valid, empty file; a cell before any marker has no section.
  const auto bare = Compress(Content(h, {cell}));
  Reader rd(bare.data(), bare.size());
  Record r;
  Section s;
  ASSERT_TRUE(rd.Next(r, s));
  EXPECT_EQ(s, Section::None);
  EXPECT_FALSE(rd.Next(r, s));
}

TEST(AreaFile, LocateCellGivesTheCentreAtTheFilesLevel) {
  TPeanoDataBase coder(9);  // a deep-sea reader of an inshore file
  // Bits 49 and up hold the block number, bits 17 to 48 the 32-bit cell. 0x80000001 sets the
  // cell's top bit, so the cell comes back as a negative int32, and a sign extension would spill
  // into the block bits.
  const std::int64_t code = static_cast<std::int64_t>((std::uint64_t{12345} << 49) | (std::uint64_t{0x80000001u} << 17));
  double x = 0, y = 0;
  // The level argument 15 must win over the coder's own 9. The call also selects the block in the
  // coder, which DepthTable shows afterwards.
  const std::int32_t cell = LocateCell(coder, code, 15, x, y);
  EXPECT_EQ(cell, static_cast<std::int32_t>(0x80000001u));
  EXPECT_EQ(coder.DepthTable(), "BATHY12345");
  TPeanoDataBase fine(15);
  // SelectBlock must come first, because CellToPosition gets only the cell number within the
  // block.
  fine.SelectBlock(static_cast<std::uint64_t>(code));
  double fx, fy;
  fine.CellToPosition(cell, fx, fy);
  EXPECT_EQ(x, fx);
  EXPECT_EQ(y, fy);
}
