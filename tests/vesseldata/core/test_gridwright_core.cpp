/*
 * Pins down the rules behind the import and export window by calling plain functions with
 * hand-built state: which check refuses a run first, which texts and file names belong to each tab
 * and import type, how numbers typed by the user are read, and how results are worded. Whether the
 * file and the database exist are flags in RunState, so the cases set them without real files.
 * Texts are compared whole, so a change of wording, blank or line break fails here.
 */
#include <gtest/gtest.h>


#include "vesseldata/core/GridwrightCore.h"

using namespace gridwright;

// Run's checks in their order: the first that applies is the one shown.
TEST(GridwrightRun, ChecksInOrder) {
  // A state that passes every check. Each case below copies it and applies its own change, so a
  // refusal can only come from that change.
  RunState ok;
  ok.tab = Tab::Import;
  ok.type = ImportType::XYZ;
  ok.file = "/data/import/survey.xyz";
  ok.fileExists = true;
  ok.databaseExists = true;

  // When before is not empty the run stops there and after is never looked at, so such cases leave
  // after empty.
  struct Case {
    const char* what;
    std::function<void(RunState&)> change;
    std::string before;  // CheckBeforeConnect's text ("" none)
    std::string after;   // CheckAfterConnect's text ("" none)
    bool beep;
  } cases[] = {
      {"all well", [](RunState&) {}, "", "", false},
      {"missing file", [](RunState& s) { s.fileExists = false; }, kMissingImportFile, "", true},
      {"missing file and no database: the file first", [](RunState& s) { s.fileExists = false; s.databaseExists = false; },
       kMissingImportFile, "", true},
      {"no database", [](RunState& s) { s.databaseExists = false; }, std::string(kNoDatabase) + "/db.fdb", "", true},
      {"no database, replacement", [](RunState& s) { s.databaseExists = false; s.type = ImportType::QMFdb; s.file = "/x/new.fdb"; },
       "", "", false},
      {"no type", [](RunState& s) { s.type = ImportType::None; s.fileExists = false; }, "", kSelectFormat, false},
      {"zip for XYZ", [](RunState& s) { s.file = "/x/a.ZiP"; }, "", kSelectFormat, false},
      {"zip for a fleet file is read", [](RunState& s) { s.type = ImportType::QMImport; s.file = "/x/a.zip"; }, "", "", false},
      {"fleet file without kinds", [](RunState& s) {
         s.type = ImportType::QMImport; s.importDepth = s.importHardness = s.importRoughness = false; },
       "", kSelectImportKind, false},
      {"XYZ without kinds is fine", [](RunState& s) { s.importDepth = s.importHardness = s.importRoughness = false; }, "", "", false},
      {"area export without kinds", [](RunState& s) {
         s.tab = Tab::AreaExport; s.exportDepth = s.exportHardness = s.exportRoughness = false; },
       "", kSelectExportKind, false},
      // Checks 6 and 8 belong to the Import tab: radio buttons behind an export tab do not refuse it.
      {"zip behind an export tab", [](RunState& s) { s.tab = Tab::AreaExport; s.file = "/x/a.zip"; }, "", "", false},
      {"no kinds behind an export tab", [](RunState& s) {
         s.tab = Tab::TripLogExport; s.type = ImportType::BDImport; s.importDepth = s.importHardness = s.importRoughness = false; },
       "", "", false},
      {"empty export name", [](RunState& s) { s.tab = Tab::MarksExport; s.file.clear(); }, "", "Enter file name to export to", true},
  };
  for (const Case& c : cases) {
    RunState s = ok;
    c.change(s);
    const auto before = CheckBeforeConnect(s, "/db.fdb");
    // No result counts as the empty text, so one comparison covers both a wrong message and an
    // unexpected one.
    EXPECT_EQ(before ? before->text : "", c.before) << c.what;
    if (before) {
      // The beep is compared only when there is a message; in cases that pass, its value has no
      // effect.
      EXPECT_EQ(before->beep, c.beep) << c.what;
      // A refusal before connecting ends the run, so the later check is not asked.
      continue;
    }
    const auto after = CheckAfterConnect(s);
    EXPECT_EQ(after ? after->text : "", c.after) << c.what;
    if (after) EXPECT_EQ(after->beep, c.beep) << c.what;
    if (after && c.after == kSelectFormat) EXPECT_EQ(after->caption, kBoxCaption) << c.what;
  }
  // An empty import name with no type: format first; with a type selected the file is missing.
  RunState empty = ok;
  // fileExists is still true in this copy, so it is the empty name itself that is refused, not the
  // flag.
  empty.file.clear();
  empty.type = ImportType::None;
  EXPECT_EQ(CheckAfterConnect(empty)->text, kSelectFormat);
  // The same empty name with a type chosen now gets past the format check and reaches the one for
  // the file, which also asks for the focus on the file field.
  empty.type = ImportType::QMImport;
  const auto r = CheckAfterConnect(empty);
  EXPECT_EQ(r->text, "Please select file to import");
  EXPECT_TRUE(r->focusFile);

  // The long-work question: never for marks.
  RunState marks = ok;
  // On the Import tab the marks type alone is enough to drop the question.
  marks.type = ImportType::Marks;
  EXPECT_FALSE(AsksLongWork(marks));
  // The reverse: the marks export tab drops it even though the type is now XYZ.
  marks.tab = Tab::MarksExport;
  marks.type = ImportType::XYZ;
  EXPECT_FALSE(AsksLongWork(marks));
  // The counterpart, without which a function that always answers false would pass.
  EXPECT_TRUE(AsksLongWork(ok));
}

TEST(GridwrightWindowRules, TabsAndImportTypes) {
  EXPECT_STREQ(TabInfo(Tab::Import).step, "4. Select import file");
  // The Import tab has no name of its own, as import names depend on the type chosen; the export
  // tabs add a fixed name to the folder.
  EXPECT_EQ(TabFileName(Tab::Import, "/d/export"), "");
  EXPECT_EQ(TabFileName(Tab::AreaExport, "/d/export"), "/d/export/Export.qm");
  EXPECT_EQ(TabFileName(Tab::TripLogExport, "/d/export"), "/d/export/GWExport.gw");
  EXPECT_EQ(TabFileName(Tab::MarksExport, "/d/export"), "/d/export/MarksLines.ml");
  EXPECT_STREQ(TabInfo(Tab::TripLogExport).step, "Export file name for QuayMaster");
  EXPECT_STREQ(TabInfo(Tab::AreaExport).button, "Export");

  // Asserted, so a changed list of types stops the test before the details are compared.
  ASSERT_EQ(ImportTypes().size(), 10u);
  EXPECT_EQ(ImportFileName(ImportType::QMImport, "/d/import"), "/d/import/qmexport.qm");
  EXPECT_EQ(ImportFileName(ImportType::Marks, "/d/import"), "/d/import/markslines.ml");
  EXPECT_EQ(ImportFileName(ImportType::BDImport, "/d/import"), "/d/import/export.bd");
  EXPECT_EQ(ImportFileName(ImportType::Rough, "/d/import"), "/d/import/database.txt");
  // A type without a usual file name gives an empty text, not the bare folder.
  EXPECT_EQ(ImportFileName(ImportType::XYZ2, "/d/import"), "");
  EXPECT_TRUE(ImportTypeInfo(ImportType::QMImport).paletteEnabled);
  EXPECT_FALSE(ImportTypeInfo(ImportType::BDImport).paletteEnabled);
  EXPECT_FALSE(ImportTypeInfo(ImportType::Marks).depthEnabled);
  EXPECT_FALSE(ImportTypeInfo(ImportType::Marks).updateEnabled);
  EXPECT_FALSE(ImportTypeInfo(ImportType::CPlot).rhEnabled);
  EXPECT_TRUE(ImportTypeInfo(ImportType::Rough).rhEnabled);
  EXPECT_EQ(ImportTypeInfo(ImportType::XYZ).filter, 2);
  EXPECT_EQ(ImportTypeInfo(ImportType::QMFdb).filter, 4);
}

TEST(GridwrightWindowRules, OffsetQuotesAndHandBack) {
  // Starts as true so that the first bad text proves the flag is really cleared; the good text
  // after it proves that it is set again.
  bool number = true;
  EXPECT_EQ(ParseOffset("abc", number), 0.0f);
  EXPECT_FALSE(number);
  EXPECT_EQ(ParseOffset(" -1.5 ", number), -1.5f);
  EXPECT_TRUE(number);
  // The comma is no decimal point here, and the leading 1 is not taken as a partial result: the
  // whole text is refused and gives 0.
  EXPECT_EQ(ParseOffset("1,5", number), 0.0f);
  EXPECT_FALSE(number);
  // Too large for a number, so it is refused with 0 and not passed on as infinity.
  EXPECT_EQ(ParseOffset("1e999", number), 0.0f);
  EXPECT_FALSE(number);
  // Only the quotes round the path go; the blank inside it stays.
  EXPECT_EQ(StripQuotes("\"/data/import/a b.xyz\""), "/data/import/a b.xyz");

  // A signed value becomes whole degrees, a letter and minutes: -170.5 gives 170, W and 0.5 * 60 =
  // 30.00. Zero takes the letter of the negative side. For 12.999999 the minutes are 59.99994,
  // which print as 60.00 while the degrees stay at 12, so rounding does not carry over.
  struct Case {
    double value;
    bool latitude;
    const char *degrees, *hemisphere, *minutes;
  } cases[] = {
      {-170.5, false, "170", "W", "30.00"},
      {174.25, false, "174", "E", "15.00"},
      {-41.1, true, "41", "S", "6.00"},
      {0.0, true, "0", "S", "0.00"},
      {12.999999, true, "12", "N", "60.00"},
  };
  for (const Case& c : cases) {
    const EdgeTexts e = HandBack(c.value, c.latitude);
    EXPECT_EQ(e.degrees, c.degrees) << c.value;
    EXPECT_EQ(e.hemisphere, c.hemisphere) << c.value;
    EXPECT_EQ(e.minutes, c.minutes) << c.value;
  }
}

TEST(GridwrightWindowRules, Summaries) {
  // Fresh totals have no records read, which gives the short message instead of a table of zeros.
  RunTotals t;
  EXPECT_EQ(Summary(SummaryKind::Import, t), "No records imported into database.");
  t.recordsRead = 12;
  t.depthPoints = 3;
  t.hardPoints = 1;
  t.roughPoints = 2;
  // Positions print as a letter, degrees and minutes with four decimals: -41.75 becomes S 41
  // 45.0000.
  t.firstLat = -41.5;
  t.firstLon = 174.25;
  t.lastLat = -41.75;
  t.lastLon = 174.5;
  EXPECT_EQ(Summary(SummaryKind::Import, t),
            "\n.Records Read: 12\nPoints Valid and Unique\n#Depth Points: 3\n..#Hard Points: 1\n#Rough Points: 2\n"
            "First Record: S 41 30.0000  E 174 15.0000\nLast Record: S 41 45.0000  E 174 30.0000");
  // The same totals as an export leave out the records read and the first and last positions.
  EXPECT_EQ(Summary(SummaryKind::Export, t), "Export Summary: \n#Depth Points: 3\n..#Hard Points: 1\n#Rough Points: 2");
  // The depth, hardness and roughness counts are still set, which shows that the marks summaries
  // ignore them.
  t.marks = 4;
  t.lines = 2;
  EXPECT_EQ(Summary(SummaryKind::MarksImport, t), "4 marks and 2 lines imported");
  EXPECT_EQ(Summary(SummaryKind::MarksExport, t), "Export complete. 4 marks and 2 lines exported");
  EXPECT_EQ(EndMessage("Import", RunEnd::Complete), "Import complete.");
  // The name is put in front as it is, so an empty one leaves the leading blank.
  EXPECT_EQ(EndMessage("", RunEnd::Cancelled), " cancelled.");
  EXPECT_EQ(EndMessage("Import", RunEnd::Refused), "Import refused: nothing was written.");
}
