// Gridwright's exports, password, backup and replacement against real vessel databases.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>

#include "Common/database/DbFixture.h"
#include "Common/exchange/AreaFile.h"
#include "Common/exchange/WholeFile.h"
#include "Common/peano/Tencrypt.h"
#include "Common/settings/uORV_Classes.h"
#include "vesseldata/core/ExportPassword.h"
#include "vesseldata/core/TripExport.h"
#include "vesseldata/core/VesselDbFiles.h"
#include "vesseldata/core/VesselExport.h"
#include "vesseldata/core/VesselImport.h"

using namespace gridwright;
namespace fs = std::filesystem;

namespace {

constexpr int kCompany = 42;

// Collects the messages of an import and answers each question with yes, so no import stops at a
// prompt. An empty list afterwards shows that nothing was reported.
struct ImportHost : exchange::IImportHost {
  std::vector<std::string> shown;
  void Show(Kind, const std::string& text) override { shown.push_back(text); }
  bool Ask(const std::string&) override { return true; }
};

struct Host : IExportHost {
  std::vector<std::string> shown;
  void Show(const std::string& t, const std::string&) override { shown.push_back(t); }
};

class VesselExportDb : public DbFixture {
 protected:
  // The database path is a parameter because the tests import into, replace and back up databases
  // other than the fixture's. A depth factor of 10 stores depths in tenths, so 12.3 m becomes 123.
  TSettings Settings(const std::string& database) {
    TSettings s;
    s.inshore = true;
    s.level = 15;
    s.depthFactor = 10;
    s.company = kCompany;
    s.vesselCode = std::string(32, 'V');
    s.databasePath = database;
    s.dataFolder = tmp.Path();
    return s;
  }
  void ImportXyz(TB3DDataModule& m, const std::string& database, const std::string& text) {
    ImportHost host;
    ImportOptions o;
    o.type = ImportType::XYZ;
    o.file = tmp.File("in.xyz");
    // The temporary stream is closed at the end of this statement, so the text is complete on disk
    // before RunImport opens the file.
    std::ofstream(o.file) << text;
    RunImport(o, Settings(database), m, host);
    // A failed ASSERT leaves this helper but not the test that called it; the test goes on with
    // whatever was imported.
    ASSERT_TRUE(host.shown.empty()) << host.shown.front();
  }
  // "pcode|depth|count" of every inshore depth cell of a database, unscrambled, sorted.
  std::vector<std::string> Cells(const std::string& database) {
    std::vector<std::string> out;
    fb::Attachment db;
    db.Open(database);
    fb::Transaction tr(db);
    tr.Start();
    for (const std::string& t : db.UserTables()) {
      if (t.rfind("BATHI", 0) != 0) continue;
      fb::Query q(tr);
      q.SetSQL("select pcode, depth, icount from " + t);
      for (q.Execute(); !q.Eof(); q.Next()) {
        const auto pcode = static_cast<std::int32_t>(q.AsInteger(0));
        // The stored depth is scrambled with the company number and the cell's pcode, so both are
        // needed to get the plain tenths back.
        out.push_back(t + "|" + std::to_string(pcode) + "|" +
                      std::to_string(Tencrypt::UnscrambleDepth(static_cast<std::int32_t>(q.AsInteger(1)), kCompany, pcode)) +
                      "|" + q.AsString(2));
      }
    }
    tr.Commit();
    std::sort(out.begin(), out.end());
    return out;
  }
  // The box is used only when all is false. Its south edge at -41.55 lies between the cells of
  // FourCells, so an export by area has one cell to leave behind.
  VesselExportRequest Request(const std::string& target, bool fleet, bool all) {
    VesselExportRequest r;
    r.fleetFile = fleet;
    r.all = all;
    r.target = target;
    r.level = 15;
    r.company = kCompany;
    r.area = {174.0, 174.5, -41.55, -41.0};  // west, east, south, north
    return r;
  }
  // Three cells north of 41.55 S (one of 12.3 m), one south of it.
  void FourCells() {
    // Five soundings make four cells: 20 and 22 share a position and merge into one cell of 21 m
    // with count 2. The 40 m cell at -41.6 lies outside the box of Request.
    ImportXyz(*dm, path, "174.25 -41.5 12.3\n174.25 -41.51 20\n174.25 -41.51 22\n174.3 -41.52 30\n174.25 -41.6 40\n");
  }
};

}  // namespace

TEST_F(VesselExportDb, DataSharingFileRoundTripAndTheFleetFileRefused) {
  FourCells();
  const auto before = Cells(path);
  ASSERT_EQ(before.size(), 4u);
  Host host;
  TVesselExporter x(*dm, host);
  const std::string bd = tmp.File("export/all.bd");
  VesselExportResult r = x.ExportArea(Request(bd, false, true));
  ASSERT_TRUE(r.written) << host.shown.front();
  EXPECT_EQ(r.totals.depthPoints, 4);
  EXPECT_EQ(r.extraLine, "Export file: " + bd);

  {
    // Header as the vessel writes it; 12.3 m (123 tenths) travels as 12.3.
    areafile::Reader in(bd);
    // A data sharing file carries 32 zeros instead of the vessel's own code, while the company
    // number is written as five digits.
    EXPECT_EQ(in.header().vesselCode, std::string(32, '0'));
    EXPECT_EQ(in.header().companyCode, "00042");
    EXPECT_EQ(in.header().mode, areafile::kModeInshore);
    EXPECT_EQ(in.header().origin, areafile::kOriginVessel);
    EXPECT_EQ(in.header().type, areafile::kTypeDataSharing);
    areafile::Record rec;
    areafile::Section sec;
    std::vector<float> values;
    while (in.Next(rec, sec)) values.push_back(rec.value);
    // The file holds floats, so the comparison is with 12.3f; the double 12.3 would not be equal
    // to the value read.
    EXPECT_NE(std::find(values.begin(), values.end(), 12.3f), values.end());
  }

  // Into a second database: the same cells.
  const std::string second = tmp.File("second.fdb");
  // A new, empty database, so each cell found in it later must have come from the file.
  TB3DDataModule::CreateDatabase(second);
  TB3DDataModule m2;
  m2.SetDatabaseName(second);
  m2.Connect();
  ImportHost ih;
  ImportOptions o;
  o.type = ImportType::BDImport;
  o.file = bd;
  RunImport(o, Settings(second), m2, ih);
  EXPECT_TRUE(ih.shown.empty()) << ih.shown.front();
  // The same cells and depths (the vessel's import counts each record as one sounding).
  auto withoutCounts = [](std::vector<std::string> v) {
    // Cuts the text at its last bar, which drops the count: a cell ending in |210|2 is compared as
    // |210. Table, pcode and depth still have to agree.
    for (auto& c : v) c.erase(c.rfind('|'));
    return v;
  };
  EXPECT_EQ(withoutCounts(Cells(second)), withoutCounts(before));

  // The vessel's fleet file is for the office only.
  const std::string qm = tmp.File("export/all.qm");
  // Writing the fleet file succeeds; it is the import on a vessel that has to refuse it, with a
  // single message.
  ASSERT_TRUE(x.ExportArea(Request(qm, true, true)).written);
  o.type = ImportType::QMImport;
  o.file = qm;
  RunImport(o, Settings(second), m2, ih);
  ASSERT_EQ(ih.shown.size(), 1u);
  EXPECT_EQ(ih.shown[0], "Security Alert! This file can only be imported into QuayMaster.");
  m2.Disconnect();
}

TEST_F(VesselExportDb, ByAreaExportsAndDeletesOnlyWhatItWrote) {
  FourCells();
  Host host;
  TVesselExporter x(*dm, host);
  // Everything with "delete" ticked: nothing is deleted.
  auto all = Request(tmp.File("export/a.bd"), false, true);
  // The delete option is honoured for an export by area only. For everything, the report still has
  // its deletion line, with 0 in it, and the four cells stay.
  all.deleteExported = true;
  const VesselExportResult everything = x.ExportArea(all);
  EXPECT_EQ(everything.deleted, 0u);
  EXPECT_EQ(everything.extraLine, "Export file: " + all.target + "\nDepth cells deleted from the database: 0");
  EXPECT_EQ(Cells(path).size(), 4u);

  auto box = Request(tmp.File("export/b.xyz"), false, false);
  box.deleteExported = true;
  const VesselExportResult r = x.Exportxyz(box);
  ASSERT_TRUE(r.written);
  // The cells at -41.5, -41.51 and -41.52 lie north of the box's south edge at -41.55, and as many
  // must be deleted as were written.
  EXPECT_EQ(r.totals.depthPoints, 3);
  EXPECT_EQ(r.deleted, 3u);
  EXPECT_EQ(r.extraLine, "Export file: " + box.target + "\nDepth cells deleted from the database: 3");
  const std::string text = exchange::ReadWholeFile(box.target);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_NE(text.find(" 12.3\r\n"), std::string::npos) << text;
  // The merged cell leaves as one line with the mean of its two soundings, (20 + 22) / 2 = 21.0.
  EXPECT_NE(text.find(" 21.0\r\n"), std::string::npos) << text;
  const auto left = Cells(path);
  ASSERT_EQ(left.size(), 1u);
  // Starting the search three characters from the end skips the last bar and finds the one before
  // the depth. What remains is |400|1: the 40 m cell outside the box, in tenths, with one
  // sounding.
  EXPECT_EQ(left[0].substr(left[0].rfind('|', left[0].size() - 3)), "|400|1");

  // A target that cannot be written deletes nothing.
  FourCells();
  // b.xyz is a file by now, so no path below it can be created and the write must fail. Deletion
  // depends on a file having been written.
  box.target = tmp.File("export/b.xyz/inside.xyz");
  EXPECT_FALSE(x.Exportxyz(box).written);
  EXPECT_EQ(Cells(path).size(), 4u);
}

// Stop ends an area or XYZ export, by area or of everything: the earlier file stays as it was and
// no exported cell is deleted.
TEST_F(VesselExportDb, StopEndsAnAreaExportWithNothingWritten) {
  FourCells();
  struct StoppedHost : Host {
    // Asks to stop from the very first check, so the export ends before it has a result to keep.
    bool StopRequested() override { return true; }
  } host;
  TVesselExporter x(*dm, host);
  fs::create_directories(tmp.File("export"));
  for (const bool xyz : {false, true}) {
    for (const bool all : {false, true}) {
      SCOPED_TRACE(std::string(xyz ? "xyz" : "area file") + (all ? ", all" : ", by area"));
      auto r = Request(tmp.File(xyz ? "export/stopped.txt" : "export/stopped.qm"), true, all);
      // Deletion is requested in each round, so a stopped export that went on to delete would show
      // in the cell count below.
      r.deleteExported = true;
      // Gives the target some earlier content. An export that opened or emptied the target before
      // it was finished would lose this text.
      std::ofstream(r.target) << "earlier";
      const VesselExportResult out = xyz ? x.Exportxyz(r) : x.ExportArea(r);
      EXPECT_FALSE(out.written);
      EXPECT_EQ(out.totals.depthPoints, 0);
      EXPECT_EQ(out.deleted, 0u);
      EXPECT_EQ(exchange::ReadWholeFile(r.target), "earlier");
      EXPECT_EQ(out.extraLine, "Export stopped: " + r.target + " was not written.");
      EXPECT_EQ(Cells(path).size(), 4u);
    }
  }
}

TEST_F(VesselExportDb, TripValidationReadsTheDatabase) {
  FourCells();
  const auto cells = Cells(path);
  // "BATHI<block>|pcode|depth|count"
  const auto& c = cells[0];
  // Finds the three bars of the entry; the block number is what stands between the five letters of
  // BATHI and the first bar.
  const auto a = c.find('|'), b = c.find('|', a + 1), d = c.find('|', b + 1);
  const std::uint32_t block = static_cast<std::uint32_t>(std::stoul(c.substr(5, a - 5)));
  const std::int32_t pcode = std::stoi(c.substr(a + 1, b - a - 1));
  TDbTripValidator v(*dm, kCompany);
  std::int16_t depth = 0, count = 0;
  ASSERT_TRUE(v.Lookup(10, block, pcode, depth, count));
  // The validator must give the depth unscrambled and in tenths, as Cells does, and not as it is
  // stored.
  EXPECT_EQ(std::to_string(depth), c.substr(b + 1, d - b - 1));
  EXPECT_EQ(std::to_string(count), c.substr(d + 1));
  // Flipping bit 30 gives a pcode in the same table that no row has. The next line asks for a
  // table that does not exist, which must also return false and not throw.
  EXPECT_FALSE(v.Lookup(10, block, pcode ^ 0x40000000, depth, count));  // no such cell
  EXPECT_FALSE(v.Lookup(10, block + 1, pcode, depth, count));           // no such table
}

TEST_F(VesselExportDb, ExportPasswordFlows) {
  // The dialogs are played from this queue: a text is what the user types, nullopt is Cancel.
  // Prompts and messages are recorded so that each flow can be checked for what it asked and said.
  std::deque<std::optional<std::string>> answers;
  std::vector<std::string> prompts, messages;
  TExportPassword pwd(
      *dm,
      [&](const std::string& prompt, bool) {
        prompts.push_back(prompt);
        auto a = answers.front();
        answers.pop_front();
        return a;
      },
      [&](const std::string& m) { messages.push_back(m); });
  // Runs one flow with its answers. Records are cleared first, so later checks see this flow
  // alone, and the module is reconnected because an earlier Cancel may have disconnected it.
  // Answers left over mean that an expected dialog did not appear.
  auto run = [&](std::vector<std::optional<std::string>> in, auto fn) {
    answers.assign(in.begin(), in.end());
    prompts.clear();
    messages.clear();
    if (!dm->Connected()) dm->Connect();
    const bool r = fn();
    EXPECT_TRUE(answers.empty());
    return r;
  };
  // Never set: the gate asks for a new one and goes on once it is stored.
  EXPECT_TRUE(run({"it's mine"}, [&] { return pwd.checkpassword(); }));
  // These flows build on each other: the password stored by this first one is what the later ones
  // enter, so their order must be kept.
  EXPECT_EQ(prompts, (std::vector<std::string>{kPwdNew}));
  EXPECT_EQ(Rows("select pwd from SYSTEM")[0].rfind("$argon2", 0), 0u);  // never in the clear
  EXPECT_TRUE(run({"it's mine"}, [&] { return pwd.checkpassword(); }));   // the apostrophe survives
  EXPECT_EQ(prompts, (std::vector<std::string>{kPwdEnter}));
  EXPECT_FALSE(run({"wrong"}, [&] { return pwd.checkpassword(); }));
  EXPECT_FALSE(run({std::nullopt}, [&] { return pwd.checkpassword(); }));
  EXPECT_FALSE(dm->Connected());  // Cancel disconnects
  // Change: a wrong current password is refused with a message; Cancel says nothing.
  EXPECT_FALSE(run({"wrong"}, [&] { return pwd.changepassword(); }));
  EXPECT_EQ(messages, (std::vector<std::string>{kPwdIncorrect}));
  EXPECT_FALSE(run({std::nullopt}, [&] { return pwd.changepassword(); }));
  EXPECT_TRUE(messages.empty());
  // An empty new password: none required, every gate passes without a dialog, no reminder.
  EXPECT_TRUE(run({"it's mine", ""}, [&] { return pwd.changepassword(); }));
  // A single space is stored for no password required, which keeps that choice apart from a
  // password that was never set. In the latter case the gate would ask for a new one.
  EXPECT_EQ(Rows("select pwd from SYSTEM")[0], " ");
  // No answers are queued, so the flow passes only if it opens no dialog.
  EXPECT_TRUE(run({}, [&] { return pwd.checkpassword(); }));
  EXPECT_TRUE(run({}, [&] { return pwd.checkexportpassword(); }));
  EXPECT_TRUE(messages.empty());

  // A password that cannot be read refuses the export and never asks for a new one.
  TB3DDataModule broken;
  broken.SetDatabaseName(tmp.File("missing.fdb"));
  // Being asked at all is the failure here: if an unreadable password were taken for one never
  // set, anybody could choose a new one and export.
  TExportPassword gate(broken, [&](const std::string&, bool) -> std::optional<std::string> {
    ADD_FAILURE() << "asked";
    return "";
  }, [&](const std::string& m) { messages.push_back(m); });
  EXPECT_FALSE(gate.checkpassword());
  // The last run cleared the messages, so this one is the gate's own report of the failed read.
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(VesselExportDb, StartReminderWhenNeverSet) {
  std::vector<std::string> messages;
  // Each prompt is cancelled, so no password gets stored, and the check has to return false and
  // show the reminder once.
  TExportPassword pwd(*dm, [](const std::string&, bool) -> std::optional<std::string> { return std::nullopt; },
                      [&](const std::string& m) { messages.push_back(m); });
  EXPECT_FALSE(pwd.checkexportpassword());  // cancelled: still not set
  EXPECT_EQ(messages, (std::vector<std::string>{kPwdNotSet}));
}

namespace {

// Marks differ in latitude and description alone; the description is what the tests read back to
// tell whose mark it is.
TMarkRecord Mark(double lat, const std::string& desc) {
  TMarkRecord m;
  m.MLType = 1;
  m.Lat = lat;
  m.Lon = 174.0;
  m.Desc = desc;
  m.GroupKey = 1;
  m.Height = 25;
  m.Date = 45000.5;
  return m;
}

// Does the file work at once and reports success, with no service to stop first. The optional
// counter is held by pointer, so it must outlive the returned function.
FileWorkFn Direct(int* runs = nullptr) {
  return [runs](const std::string&, const std::function<void()>& work, std::string&) {
    if (runs) ++*runs;
    work();
    return true;
  };
}

}  // namespace

TEST_F(VesselExportDb, ReplacementCarriesTheMarksTheOptionPromises) {
  // The office's database, with a mark of its own.
  const std::string office = tmp.File("office/Bathymetry.FDB");
  // The folder has to exist before the database is created in it.
  fs::create_directories(tmp.File("office"));
  TB3DDataModule::CreateDatabase(office);
  {
    TB3DDataModule m;
    m.SetDatabaseName(office);
    m.Connect();
    ASSERT_GT(m.InsertMarkLine(Mark(-41.0, "office")), 0);
    m.Disconnect();
  }
  const std::string original = tmp.File("original.fdb");
  ASSERT_GT(dm->InsertMarkLine(Mark(-42.0, "vessel")), 0);
  // The module lets go of the database before its file is copied. The copy is the starting point
  // for each option below.
  dm->Disconnect();
  fs::copy_file(path, original);
  auto marks = [&] {
    std::vector<std::string> out = Rows("select mldesc from MARKLINE order by mldesc");
    return out;
  };
  struct Case {
    MarksOption option;
    std::vector<std::string> marks;
  };
  // The option decides whose marks end up in the new database: the vessel's, both, or the
  // office's. The query sorts by description, so after a merge office comes before vessel.
  const Case cases[] = {
      {MarksOption::KeepMine, {"vessel"}},
      {MarksOption::Merge, {"office", "vessel"}},
      {MarksOption::KeepImported, {"office"}},
  };
  for (const Case& c : cases) {
    // Brings back the vessel's own database, since the round before replaced it; without this the
    // next option would start from merged or imported marks.
    fs::copy_file(original, path, fs::copy_options::overwrite_existing);
    Host host;
    ReplaceRequest r;
    r.source = office;
    r.option = c.option;
    EXPECT_TRUE(ReplaceDatabase(r, Settings(path), *dm, host, Direct())) << host.shown.front();
    EXPECT_EQ(host.shown.back(), kReplaced);
    // The replacement may leave the module connected, and the next round overwrites the database
    // file.
    dm->Disconnect();
    EXPECT_EQ(marks(), c.marks) << static_cast<int>(c.option);
  }
  // Case does not matter, but .fdb must be the end of the name, so a zipped database does not
  // pass.
  EXPECT_TRUE(IsFdbName("x/bathymetry.fdb"));
  EXPECT_FALSE(IsFdbName("x/bathymetry.fdb.zip"));
}

TEST_F(VesselExportDb, TheFirstImportAfterAReplacementWritesItsCells) {
  // The module's last cell table exists in the old database only.
  const std::string table = "BATHI32093";
  bool ok = false;
  // The first write creates the table in the old database and makes it the last one the module has
  // used. Nothing of this exists in the fresh database that takes its place.
  dm->WriteDepth(table, 7, 120, 1, 0, true, ok);
  ASSERT_TRUE(ok) << dm->LastError();
  const std::string fresh = tmp.File("fresh.fdb");
  TB3DDataModule::CreateDatabase(fresh);
  Host host;
  ReplaceRequest r;
  r.source = fresh;
  r.option = MarksOption::KeepImported;
  ASSERT_TRUE(ReplaceDatabase(r, Settings(path), *dm, host, Direct())) << host.shown.front();
  dm->Connect();
  // Uses the same module and the same table name on purpose. If the module still believed the
  // table to be there, it would not create it and this first write would fail.
  dm->WriteDepth(table, 8, 130, 1, 0, true, ok);
  EXPECT_TRUE(ok) << dm->LastError();
  // Pcode 8 alone: the row with pcode 7 went with the old database.
  EXPECT_EQ(Rows("select pcode from " + table), std::vector<std::string>{"8"});
}

TEST_F(VesselExportDb, AFailedReplacementLeavesTheOldDatabase) {
  ASSERT_GT(dm->InsertMarkLine(Mark(-42.0, "vessel")), 0);
  dm->Disconnect();
  const std::string notADatabase = tmp.File("junk.fdb");
  // A file that exists and can be copied but is no database, so the failure comes from its content
  // and not from a missing path.
  std::ofstream(notADatabase) << std::string(40000, 'x');
  struct Case {
    std::string source;
    FileWorkFn work;
  };
  // Three ways to fail: a source that is no database, a source that is not there, and file work
  // that is refused without being run, with the reason handed back in why.
  const Case cases[] = {
      {notADatabase, Direct()},
      {tmp.File("missing.fdb"), Direct()},
      {notADatabase, [](const std::string&, const std::function<void()>&, std::string& why) {
         why = "Another program holds the database";
         return false;
       }},
  };
  for (const Case& c : cases) {
    Host host;
    ReplaceRequest r;
    r.source = c.source;
    r.option = MarksOption::KeepImported;
    EXPECT_FALSE(ReplaceDatabase(r, Settings(path), *dm, host, c.work));
    ASSERT_FALSE(host.shown.empty());
    // A message must have been shown, and the last one must not be the one for success.
    EXPECT_NE(host.shown.back(), kReplaced);
    dm->Disconnect();
    EXPECT_EQ(Rows("select mldesc from MARKLINE"), (std::vector<std::string>{"vessel"}));
    // A failed attempt must also clean up: no file or folder with .new in its name may be left
    // beside the database.
    for (const auto& e : fs::directory_iterator(tmp.Path()))
      EXPECT_EQ(e.path().filename().string().find(".new"), std::string::npos) << e.path();
  }
}

TEST_F(VesselExportDb, BackupIntoTheBackupsFolder) {
  dm->Disconnect();
  const std::string target = tmp.File("backups/bathymetry.fdb");
  // With a folder inside, the obstacle is not empty, so the backup has to remove it as a tree
  // before its file can take that place.
  fs::create_directories(target + "/in the way");  // a folder in the backup's place
  int runs = 0;
  for (int i = 0; i < 2; ++i) {  // the second overwrites the first
    Host host;
    // Read while the module is disconnected, as the content that the backup must match byte for
    // byte.
    const std::string before = exchange::ReadWholeFile(path);
    ASSERT_TRUE(BackupDatabase(Settings(path), *dm, host, Direct(&runs))) << host.shown.front();
    // A backup ends with the module connected again; the test disconnects it so that the next
    // round can read the file.
    EXPECT_TRUE(dm->Connected());
    dm->Disconnect();
    EXPECT_TRUE(fs::is_regular_file(target));
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole databases.
    EXPECT_TRUE(exchange::ReadWholeFile(target) == before);
  }
  // Each backup hands its file work over exactly once.
  EXPECT_EQ(runs, 2);
  Host host;
  auto refused = [](const std::string&, const std::function<void()>&, std::string& why) {
    why = "The logging service did not stop";
    return false;
  };
  // When the file work is refused, the backup returns false and passes the given reason on in its
  // one message.
  EXPECT_FALSE(BackupDatabase(Settings(path), *dm, host, refused));
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_NE(host.shown[0].find("The logging service did not stop"), std::string::npos);
}
