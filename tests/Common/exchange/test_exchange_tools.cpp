// The file utility's copy/move rules, the 2D palettes and the RoxAnn transfer, the area
// selection's frame rules, colour texts.
#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>

#include "Common/database/ColourNames.h"
#include "Common/exchange/AreaSelection.h"
#include "Common/exchange/FileCopyTool.h"
#include "Common/exchange/RHPalette2D.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using testsupport::readText;
using testsupport::TempDir;
using testsupport::writeText;

// The check reads the disk and creates nothing. The same input gets different answers as the
// folder argument changes, and new/deep only turns from NoFolder to Ok once CreateFolder has made
// both of its levels.
TEST(FileCopyTool, CheckPaths) {
  TempDir dir;
  writeText(dir.file("a.xyz"), "1 2 3\n");
  EXPECT_EQ(exchange::CheckCopyPaths(dir.file("none"), dir.path()), exchange::PathState::MissingInput);
  EXPECT_EQ(exchange::CheckCopyPaths(dir.path(), dir.path()), exchange::PathState::MissingInput);  // a folder
  EXPECT_EQ(exchange::CheckCopyPaths(dir.file("a.xyz"), ""), exchange::PathState::MissingOutput);
  EXPECT_EQ(exchange::CheckCopyPaths(dir.file("a.xyz"), dir.file("new/deep")), exchange::PathState::NoFolder);
  EXPECT_TRUE(exchange::CreateFolder(dir.file("new/deep")));
  EXPECT_EQ(exchange::CheckCopyPaths(dir.file("a.xyz"), dir.file("new/deep/")), exchange::PathState::Ok);
  // The target is built from the text alone, so neither path has to exist. The folder's trailing
  // slash is not doubled, and .zip goes after the whole name, so a.xyz becomes a.xyz.zip and not
  // a.zip.
  EXPECT_EQ(exchange::CopyTarget("/x/a.xyz", "/out/", true), "/out/a.xyz.zip");
}

TEST(FileCopyTool, CopyMoveAndZip) {
  TempDir dir;
  const std::string in = dir.file("a.xyz"), out = dir.file("out");
  fs::create_directory(out);
  writeText(in, "174.5 -41.2 12.5\n");
  // The two flags are zip, then move. This first call sets neither, so the input stays for the
  // later steps.
  auto r = exchange::CopyOrMoveFile(in, out, false, false);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "Copy complete");
  EXPECT_EQ(readText(out + "/a.xyz"), readText(in));

  // Into an archive of one file; the copy keeps its input, the move removes it.
  r = exchange::CopyOrMoveFile(in, out, true, false);
  EXPECT_EQ(r.message, "Copy complete");
  int err = 0;
  // The archive is opened with libzip directly, so the entry count does not depend on the unzip
  // code of the tool itself.
  zip_t* za = zip_open((out + "/a.xyz.zip").c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr);
  EXPECT_EQ(zip_get_num_entries(za, 0), 1);
  zip_close(za);
  ASSERT_TRUE(fs::exists(in));
  // Without this removal, the check that the archive exists after the move could be met by the one
  // the copy made.
  fs::remove(out + "/a.xyz.zip");
  r = exchange::CopyOrMoveFile(in, out, true, true);
  EXPECT_EQ(r.message, "Move complete");
  EXPECT_FALSE(fs::exists(in));
  EXPECT_TRUE(fs::exists(out + "/a.xyz.zip"));

  // The zipped move took the input away, so it is written again with other text. out/a.xyz still
  // holds the line of the first copy, so reading "moved" there shows that a plain move replaces an
  // existing target.
  writeText(in, "moved\n");
  r = exchange::CopyOrMoveFile(in, out, false, true);
  EXPECT_EQ(r.message, "Move complete");
  EXPECT_FALSE(fs::exists(in));
  EXPECT_EQ(readText(out + "/a.xyz"), "moved\n");
}

// A move deletes its input only when its own copy stands: an earlier file of the target's name
// is no proof.
TEST(FileCopyTool, FailedMoveKeepsItsInput) {
  TempDir dir;
  const std::string in = dir.file("a.xyz"), out = dir.file("out");
  fs::create_directory(out);
  writeText(in, "the only copy\n");
  // The cases run in order and share one input and one out folder: the third begins by clearing
  // what the second made. The input has to survive each case for the next one to mean anything.
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string folder;
    exchange::ProgressFn progress;
  } cases[] = {
      {"onto itself", [] {}, dir.path().string(), {}},
      {"target is a folder", [&] { fs::create_directory(out + "/a.xyz"); }, out, {}},
      {"cancelled over an old file",
       [&] {
         // This removes the folder made by the case before. fs::remove takes a folder only when it
         // is empty and throws otherwise, so a copy dropped inside it would show up here.
         fs::remove(out + "/a.xyz");
         writeText(out + "/a.xyz", "old");
       },
       out, [](int) { return false; }},
  };
  for (const Case& c : cases) {
    c.prepare();
    const auto r = exchange::CopyOrMoveFile(in, c.folder, false, true, c.progress);
    EXPECT_FALSE(r.ok) << c.what;
    EXPECT_FALSE(r.message.empty()) << c.what;
    EXPECT_EQ(readText(in), "the only copy\n") << c.what;
  }
  // The cancelled move ran last over a file holding "old". That text is still there, so a cancel
  // leaves the earlier target whole and not half written.
  EXPECT_EQ(readText(out + "/a.xyz"), "old");
  // A zip that cannot be made (its name is taken by a folder) keeps the input too.
  fs::create_directory(out + "/a.xyz.zip");
  EXPECT_FALSE(exchange::CopyOrMoveFile(in, out, true, true).ok);
  EXPECT_TRUE(fs::exists(in));
}

TEST(FileCopyTool, SameContentAndUnzip) {
  TempDir dir;
  writeText(dir.file("a"), std::string(3 << 20, 'x'));
  std::string b(3 << 20, 'x');
  // Both files are 3 MiB long and differ in a single byte, at offset 2097152 + 7 = 2097159.
  // Neither the sizes nor the first 2 MiB tell them apart, so a comparison that stops early would
  // call them equal.
  b[(2 << 20) + 7] = 'y';
  writeText(dir.file("b"), b);
  EXPECT_FALSE(exchange::SameContent(dir.file("a"), dir.file("b")));
  EXPECT_TRUE(exchange::SameContent(dir.file("a"), dir.file("a")));
  // A file that cannot be read counts as different content. A caller that deletes an input on the
  // strength of a match therefore keeps it.
  EXPECT_FALSE(exchange::SameContent(dir.file("a"), dir.file("none")));

  writeText(dir.file("c.txt"), "abc");
  ASSERT_TRUE(exchange::CopyOrMoveFile(dir.file("c.txt"), dir.path(), true, false).ok);
  // The folder un does not exist yet; the call makes it.
  auto r = exchange::UnzipInto(dir.file("c.txt.zip"), dir.file("un"));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.message, "file unziped");
  EXPECT_EQ(readText(dir.file("un/c.txt")), "abc");
  r = exchange::UnzipInto(dir.file("c.txt"), dir.file("un"));  // not an archive
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.message.find("Not a zip archive"), std::string::npos) << r.message;
}

namespace {

// Version 2, Roxann scale, E1 0..2, E2 1..3; rows 30 and 1 used, a row not in use, rows that are
// no class at all.
const char* kPalette =
    "2\r\n30\r\n1\r\n 2.00000000000000E+0000\r\n 3.00000000000000E+0000\r\n 0.00000000000000E+0000\r\n"
    " 1.00000000000000E+0000\r\nLast Update ddmmyyyy:13/12/2026\r\nclBlack\r\n"
    "30,1.5,2,2,3,clRed\r\n"
    "29,,,,,clBlack\r\n"
    "31,0,1,1,2,clLime\r\n"
    "1,0,0.5,1,1.5,$00FF0000\r\n"
    "*DESC*,*DESC*,*DESC*\r\n"
    "D1,1,\"Rough / some Seagrass\"\r\n"
    "D4,4,\"Silt\"\r\n";

}  // namespace

// Expected values follow the header of kPalette: after the version and the class count come the
// scale 1, the maxima 2 and 3, then the minima 0 and 1. The E2 range is thus 3 - 1 = 2. Class n is
// kept at index n - 1, so row 30 is found at classes[29].
TEST(RHPalette2D, LoadsClassesAndSkipsOtherRows) {
  TempDir dir;
  writeText(dir.file("v.rh"), kPalette);
  rhpalette::Slot s;
  std::string why;
  ASSERT_TRUE(rhpalette::LoadPalette(dir.file("v.rh"), s, why)) << why;
  EXPECT_EQ(s.scale, 1);
  EXPECT_DOUBLE_EQ(s.e1Max, 2);
  EXPECT_DOUBLE_EQ(s.e2Min, 1);
  EXPECT_DOUBLE_EQ(s.e2Range, 2);
  EXPECT_EQ(s.noClassColour, 0);
  // Rows 30 and 1 make the two. Row 29 has empty fields, row 31 lies past the class count of 30,
  // and the description rows do not begin with a class number.
  int used = 0;
  for (const auto& c : s.classes) used += c.used;
  EXPECT_EQ(used, 2);
  EXPECT_TRUE(s.classes[29].used);
  EXPECT_EQ(s.classes[29].colour, 0x0000FF);
  // Class limits are kept as text and are turned into numbers when the rectangles are made, which
  // is why a bad limit can pass the load.
  EXPECT_EQ(s.classes[0].e1High, "0.5");

  std::vector<rhpalette::Rect> rects;
  // E2 runs from left to right and E1 from the bottom up. For class 1 the right edge is (1.5 - 1)
  // / 2 * 200 = 50 and the top is 100 - 0.5 / 2 * 100 = 75. The rectangles come in class order,
  // not in the file's order, where row 30 stands first.
  ASSERT_TRUE(rhpalette::ClassRects(s, 200, 100, rects));
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_EQ(rects[0].left, 0);  // class 1: E2 1..1.5, E1 0..0.5
  EXPECT_EQ(rects[0].right, 50);
  EXPECT_EQ(rects[0].bottom, 100);
  EXPECT_EQ(rects[0].top, 75);
  EXPECT_EQ(rects[1].left, 100);  // class 30: E2 2..3, E1 1.5..2
  EXPECT_EQ(rects[1].right, 200);
  EXPECT_EQ(rects[1].top, 0);
  EXPECT_EQ(rects[1].bottom, 25);

  // Version 1: no minima lines; bad numbers take the defaults.
  writeText(dir.file("v1.rh"), "1\n30\nx\n5\nnan\nLast Update\n$000000FF\n3,1,2,1,2,clRed\n");
  // The scale x becomes 0, and nan for the E2 maximum becomes 10000 although many parsers accept
  // it as a number. The slot is the one already filled above, so the load also has to clear the
  // old classes.
  ASSERT_TRUE(rhpalette::LoadPalette(dir.file("v1.rh"), s, why)) << why;
  EXPECT_EQ(s.scale, 0);
  EXPECT_DOUBLE_EQ(s.e1Min, 0);
  EXPECT_DOUBLE_EQ(s.e2Max, 10000);
  EXPECT_EQ(s.noClassColour, 0xFF);
  EXPECT_TRUE(s.classes[2].used);
  EXPECT_FALSE(s.classes[29].used);  // the previous palette's classes are gone
}

TEST(RHPalette2D, RefusalsAndDrawingFaults) {
  TempDir dir;
  rhpalette::Slot s;
  std::string why;
  EXPECT_FALSE(rhpalette::LoadPalette(dir.file("none.rh"), s, why));
  EXPECT_EQ(why, "Missing RH palette " + dir.file("none.rh"));
  writeText(dir.file("bad.rh"), "2\n30\n0\n1\n1\n0\n0\nx\nclBlack\n5,0,1,0,1,notacolour\n");
  EXPECT_FALSE(rhpalette::LoadPalette(dir.file("bad.rh"), s, why));
  // rfind with position 0 tests for a prefix. The colour of class 5 is the one bad field in the
  // file, and it refuses the whole palette.
  EXPECT_EQ(why.rfind("Invalid palette file. Error=", 0), 0u) << why;

  // A class text that is not a number stops the drawing; a palette without range draws no class.
  writeText(dir.file("text.rh"), "2\n30\n0\n1\n1\n0\n0\nx\nclBlack\n2,0,1,0,1,clRed\n5,0,a,0,1,clRed\n");
  ASSERT_TRUE(rhpalette::LoadPalette(dir.file("text.rh"), s, why));
  std::vector<rhpalette::Rect> rects;
  EXPECT_FALSE(rhpalette::ClassRects(s, 100, 100, rects));
  // Class 2 was already added when the limit "a" of class 5 stopped the work, so a false result
  // can leave a partial list behind.
  EXPECT_EQ(rects.size(), 1u);
  // With no E1 range there is nothing to scale by. The call succeeds, does not trip over the bad
  // limit of class 5, and empties the list left by the call before.
  s.e1Range = 0;
  EXPECT_TRUE(rhpalette::ClassRects(s, 100, 100, rects));
  EXPECT_TRUE(rects.empty());
}

TEST(RHPalette2D, RoxAnnTransfer) {
  TempDir dir;
  EXPECT_EQ(rhpalette::RoxAnnFileName("Boat 7"), "Boat 7_Roxann.rh");
  writeText(dir.file("src.rh"), kPalette);
  fs::create_directory(dir.file("dest"));
  // An older palette of the same name is in place, so the transfer has to overwrite it. The source
  // must remain, as this is a copy and not a move.
  writeText(dir.file("dest/Boat 7_Roxann.rh"), "old");
  EXPECT_EQ(rhpalette::TransferRoxAnnPalette(dir.file("src.rh"), dir.file("dest/"), "Boat 7_Roxann.rh"), "");
  EXPECT_EQ(readText(dir.file("dest/Boat 7_Roxann.rh")), kPalette);
  EXPECT_TRUE(fs::exists(dir.file("src.rh")));
  EXPECT_EQ(rhpalette::TransferRoxAnnPalette(dir.file("none.rh"), dir.file("dest"), "x_Roxann.rh"),
            rhpalette::kNoSource);
  // Unlike a missing source, a missing destination folder is reported as a failed copy; it is not
  // created.
  EXPECT_EQ(rhpalette::TransferRoxAnnPalette(dir.file("src.rh"), dir.file("missing"), "x_Roxann.rh"),
            rhpalette::kCopyFailed);
  EXPECT_EQ(rhpalette::TransferRoxAnnPalette(dir.file("src.rh"), "", "x_Roxann.rh"), rhpalette::kCopyFailed);
  // RoxAnnFileName passes these names on unchanged apart from the suffix, so the refusal has to
  // come from the transfer. Joined to dest, "../x_Roxann.rh" would land in the folder above, which
  // is where the check after the loop looks.
  for (const char* vessel : {"../x", "a/b", ".hidden"}) {
    EXPECT_NE(rhpalette::TransferRoxAnnPalette(dir.file("src.rh"), dir.file("dest"), rhpalette::RoxAnnFileName(vessel)),
              "")
        << vessel;
  }
  EXPECT_FALSE(fs::exists(dir.file("x_Roxann.rh")));
  EXPECT_FALSE(fs::exists(dir.file("dest/a")));
}

TEST(AreaSelection, DragsOnTheWorldMap) {
  // A 720 x 360 map shows as 338 x 169; no relief.
  TAreaSelection sel(nullptr, nullptr, 720, 360);
  EXPECT_EQ(sel.Frame().Width(), 338);
  EXPECT_EQ(sel.Frame().Height(), 169);
  EXPECT_FALSE(sel.Zoomed());
  // Gives the pixel column of a longitude, counted from 0 to 360 over 338 columns. Rounding loses
  // a little: 190 degrees falls on column 178, which reads back as 178 / 338 * 360 = 189.5858,
  // shown as -170.4142.
  const auto px = [](double lon) { return static_cast<int>(std::lround(lon / 360.0 * 338)); };
  EXPECT_EQ(sel.StatusAt(px(190), 0), "Lat:77.0000 Long:-170.4142");  // column 178 of 338

  EXPECT_FALSE(sel.Drop(10, 10, 12, 40).accepted);  // 2 pixels wide
  EXPECT_FALSE(sel.Zoomed());
  // Across 180°, down into the empty band under the map: ends at the map's bottom edge.
  auto z = sel.Drop(px(170), 60, px(190), 330);
  EXPECT_TRUE(z.accepted);
  EXPECT_FALSE(z.picture);
  EXPECT_TRUE(sel.Zoomed());
  // Row 330 is far below the 169 rows of the frame, so the south edge is held at the map's limit.
  EXPECT_EQ(sel.Edits().south, "-77.0000");
  EXPECT_EQ(sel.Edits().west, "170.4142");  // column 160
  // East is smaller than west here. That is how an area across 180 degrees looks in the edits, so
  // code reading them must not take it for an empty area.
  EXPECT_EQ(sel.Edits().east, "-170.4142");
  EXPECT_DOUBLE_EQ(sel.Frame().East(), 360);  // without a picture the frame stays

  sel.Unzoom(720, 360);
  EXPECT_EQ(sel.Edits().west, "0.0000");
  EXPECT_EQ(sel.Edits().east, "360.0000");
  EXPECT_EQ(sel.Edits().north, "77.0000");
  EXPECT_FALSE(sel.Zoomed());
  // Rounding to four decimals would otherwise leave a minus sign in front of zero.
  EXPECT_EQ(TAreaSelection::Format(-0.00001), "0.0000");
  int w, h;
  // The longer side is fitted to 338 and the other follows: 900 * 338 / 1200 = 253.5, which
  // becomes 254.
  TAreaSelection::Displayed(900, 1200, w, h);
  EXPECT_EQ(w, 254);
  EXPECT_EQ(h, 338);
}

TEST(ColourNames, TextRoundTrip) {
  // Red sits in the lowest byte, so clRed is 0x0000FF and clBlue is 0xFF0000. Since -1 is itself a
  // valid value, a text that cannot be read gives nullopt and not a special number. $1FFFFFFFF
  // fails because it needs more than 32 bits.
  struct Case {
    const char* text;
    std::optional<std::int32_t> value;
  } cases[] = {{"clRed", 0x0000FF}, {"CLBLUE", 0xFF0000}, {"$00FF8000", 0xFF8000}, {"255", 255},
               {"clBtnFace", static_cast<std::int32_t>(0xFF00000Fu)}, {"-1", -1}, {"", std::nullopt},
               {"$1FFFFFFFF", std::nullopt}, {"clNoSuch", std::nullopt}, {"12x", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(colournames::ColourFromText(c.text), c.value) << c.text;
  EXPECT_EQ(colournames::ColourName(0x0000FF), "clRed");
  // A colour without a name is written as $ and eight hex digits, a form that ColourFromText reads
  // back to the same value.
  EXPECT_EQ(colournames::ColourName(0x123456), "$00123456");
  EXPECT_EQ(colournames::ColourFromText(colournames::ColourName(0x123456)), 0x123456);
}
