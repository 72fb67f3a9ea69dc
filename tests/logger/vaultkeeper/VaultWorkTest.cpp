// The wizard's work on real databases with the embedded engine: backup rotation, backup and
// restore round trip, damage found and repaired, another program's attachment, failures that
// must lose nothing, and the real logging service under the supervisor around it all.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "Common/database/DbSvcDM.h"
#include "Common/database/MarkLineTypes.h"
#include "Common/settings/uORV_Classes.h"
#include "logger/vaultkeeper/core/VaultWork.h"
#include "platform/firebird/Firebird.h"
#include "platform/firebird/FirebirdServices.h"
#include "support/DamagedPage.h"
#include "support/LoggerServiceSetup.h"
#include "support/NoFileRights.h"
#include "support/PeerProcess.h"

namespace {

namespace fs = std::filesystem;
namespace fb = benthora::fb;
using namespace platform::services;
using vaultkeeper::TOutcome;
using vaultkeeper::TSourceKind;

void Exec(const std::string& db, const std::string& sql) {
    fb::Attachment att;
    att.Open(db);
    fb::Transaction tr(att);
    fb::Query q(tr);
    q.SetSQL(sql);
    tr.Start();
    q.Execute();
    tr.Commit();
}

std::vector<std::string> Rows(fb::Transaction& tr, const std::string& sql) {
    std::vector<std::string> out;
    fb::Query q(tr);
    q.SetSQL(sql);
    for (q.Execute(); !q.Eof(); q.Next()) {
        std::string row;
        for (int i = 0; i < q.FieldCount(); ++i) row += (q.IsNull(i) ? "<null>" : q.AsString(i)) + "|";
        out.push_back(row);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Everything a sounding database holds: its definitions and every row of every table.
std::map<std::string, std::vector<std::string>> Dump(const std::string& db) {
    std::map<std::string, std::vector<std::string>> out;
    fb::Attachment att;
    att.Open(db);
    fb::Transaction tr(att);
    tr.Start();
    out["fields"] = Rows(tr, "SELECT RDB$RELATION_NAME, RDB$FIELD_NAME, RDB$FIELD_POSITION, RDB$NULL_FLAG FROM "
                             "RDB$RELATION_FIELDS WHERE RDB$SYSTEM_FLAG = 0");
    out["procedures"] = Rows(tr, "SELECT RDB$PROCEDURE_NAME, RDB$PROCEDURE_SOURCE FROM RDB$PROCEDURES WHERE RDB$SYSTEM_FLAG = 0");
    out["triggers"] = Rows(tr, "SELECT RDB$TRIGGER_NAME, RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS WHERE RDB$SYSTEM_FLAG = 0");
    out["indices"] = Rows(tr, "SELECT RDB$INDEX_NAME, RDB$RELATION_NAME, RDB$UNIQUE_FLAG FROM RDB$INDICES WHERE RDB$SYSTEM_FLAG = 0");
    for (const auto& g : Rows(tr, "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE RDB$SYSTEM_FLAG = 0")) {
        const std::string name = g.substr(0, g.find_first_of(" |"));
        out["generators"].push_back(name + "=" + Rows(tr, "SELECT GEN_ID(" + name + ", 0) FROM RDB$DATABASE")[0]);
    }
    for (const std::string& t : att.UserTables()) out["table " + t] = Rows(tr, "SELECT * FROM " + t);
    tr.Commit();
    return out;
}

std::string Bytes(const std::string& file) { return testsupport::readText(file); }

// Every file below the folder with a digest of its bytes (the wizard's lock file left out); a
// database by its contents, as every attachment rewrites its header's transaction counters.
std::map<std::string, std::size_t> Snapshot(const std::string& folder) {
    std::map<std::string, std::size_t> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file() || e.path().filename() == ".vaultkeeper.lock") continue;
        std::string digest;
        if (e.path().extension() == ".fdb")
            for (const auto& [part, rows] : Dump(e.path().string()))
                for (const auto& r : rows) digest += part + r;
        else
            digest = Bytes(e.path().string());
        out[e.path().lexically_relative(folder).string()] = std::hash<std::string>{}(digest);
    }
    return out;
}

class VaultWork : public ::testing::Test {
protected:
    void SetUp() override {
        backups = setup.data + "/DBBackups";
        fs::create_directories(backups);
    }
    // Cell tables of both kinds, marks, a line with points.
    void Fill(int cells) {
        TB3DDataModule dm;
        dm.SetDatabaseName(setup.db);
        dm.Connect();
        ASSERT_TRUE(dm.EnsureDepthTable("BATHY100")) << dm.LastError();
        ASSERT_TRUE(dm.EnsureDepthTable("BATHY101")) << dm.LastError();
        ASSERT_TRUE(dm.EnsureRoughTable("ROUGHD100")) << dm.LastError();
        TMarkRecord mark;
        mark.MLType = 1;
        mark.Lat = 57.5;
        mark.Lon = -3.25;
        mark.Desc = "Wreck";
        mark.GroupKey = 1;
        mark.Date = 45000.5;
        ASSERT_GT(dm.InsertMarkLine(mark), 0) << dm.LastError();
        TMarkRecord line = mark;
        line.MLType = 100;
        line.Desc = "Tow";
        const int key = dm.InsertMarkLine(line);
        ASSERT_GT(key, 0);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(dm.InsertLineNode({key, 100, 57000000 + i, 300000000 + i, 0, 0}));
        dm.Disconnect();
        Exec(setup.db, "EXECUTE BLOCK AS DECLARE i INT = 0; BEGIN WHILE (i < " + std::to_string(cells) +
                           ") DO BEGIN INSERT INTO BATHY100 (PCODE, DEPTH, ICOUNT) VALUES (:i, MOD(:i * 7, 30000), 3); "
                           "i = i + 1; END END");
        Exec(setup.db, "INSERT INTO BATHY101 (PCODE, DEPTH, ICOUNT) VALUES (-5, 120, 1)");
    }
    vaultkeeper::TVaultWork Work() { return vaultkeeper::TVaultWork(setup.db, backups, false); }
    std::vector<std::string> TemporaryFiles() {
        std::vector<std::string> out;
        for (const auto& folder : {setup.data, backups})
            for (const auto& e : fs::directory_iterator(folder)) {
                const std::string n = e.path().filename().string();
                if (n[0] == '.' && n != ".vaultkeeper.lock") out.push_back(n);
            }
        return out;
    }

    testsupport::LoggerServiceSetup setup{BRINEDBLOG3D_EXE};
    std::string backups;
};

TEST_F(VaultWork, BackupsRotateThroughThreeCopies) {
    struct Case {
        std::set<int> before;             // which of bu1..bu3 exist ("old1".."old3")
        std::map<int, std::string> after;  // what each holds then ("new": the new backup)
    } cases[] = {
        {{}, {{3, "new"}}},
        {{3}, {{2, "old3"}, {3, "new"}}},
        {{2, 3}, {{1, "old2"}, {2, "old3"}, {3, "new"}}},
        {{1, 2, 3}, {{1, "old2"}, {2, "old3"}, {3, "new"}}},
        {{1, 3}, {{1, "old1"}, {2, "old3"}, {3, "new"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before.size());
        for (int i = 1; i <= 3; ++i) fs::remove(backups + "/bu" + std::to_string(i) + ".bak");
        for (int i : c.before) testsupport::writeText(backups + "/bu" + std::to_string(i) + ".bak", "old" + std::to_string(i));
        uORV_Functions::WriteAllUsersValue("LastBackup", "d", 1000.0);
        ASSERT_TRUE(Work().Backup().ok());
        for (int i = 1; i <= 3; ++i) {
            const std::string file = backups + "/bu" + std::to_string(i) + ".bak";
            const auto it = c.after.find(i);
            if (it == c.after.end())
                EXPECT_FALSE(fs::exists(file)) << i;
            else if (it->second == "new")
                EXPECT_GT(fs::file_size(file), 1000u) << i;
            else
                EXPECT_EQ(Bytes(file), it->second) << i;
        }
        EXPECT_GT(uORV_Functions::VarToFloat(uORV_Functions::ReadAllUsersValue("LastBackup", "d", 0.0)), 40000.0);
        EXPECT_TRUE(TemporaryFiles().empty());
    }
}

TEST_F(VaultWork, BackupThenRestoreGivesAnEqualDatabase) {
    Fill(3000);
    const auto before = Dump(setup.db);
    ASSERT_GT(before.size(), 8u);
    std::vector<std::string> lines;
    std::vector<int> progress;
    auto work = Work();
    work.OnLine = [&](const std::string& l) { lines.push_back(l); };
    work.OnProgress = [&](int p) { progress.push_back(p); };
    ASSERT_TRUE(work.Backup().ok());
    EXPECT_GT(lines.size(), 10u);
    ASSERT_FALSE(progress.empty());
    EXPECT_GT(std::count_if(progress.begin(), progress.end(), [](int p) { return p > 0 && p < 100; }), 2);
    EXPECT_EQ(progress.back(), 100);

    // Into a new file, and over the database itself.
    const std::string copy = setup.data + "/restored.fdb";
    auto r = work.Restore(backups + "/bu3.bak", TSourceKind::Backup, copy);
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(Dump(copy), before);
    Exec(setup.db, "DELETE FROM BATHY100");
    r = work.Restore(backups + "/bu3.bak", TSourceKind::Backup, setup.db);
    ASSERT_TRUE(r.ok()) << r.text;
    EXPECT_EQ(Dump(setup.db), before);
    {
        fb::Attachment att;
        att.Open(setup.db);
        fb::Transaction tr(att);
        tr.Start();
        EXPECT_EQ(Rows(tr, "SELECT MON$PAGE_SIZE, MON$PAGE_BUFFERS FROM MON$DATABASE"), std::vector<std::string>{"4096|3000|"});
    }

    // A database copy, and the wrong kinds of file.
    const std::string other = setup.data + "/other.fdb";
    // The installation's shared data folder: the group may write its files.
    fs::permissions(setup.data, static_cast<fs::perms>(02775));
    ASSERT_TRUE(work.Restore(copy, TSourceKind::DatabaseCopy, other).ok());
    EXPECT_EQ(Dump(other), before);
    EXPECT_EQ(fs::status(other).permissions() & fs::perms::all, static_cast<fs::perms>(0664));
    EXPECT_EQ(work.Restore(copy, TSourceKind::Backup, other).outcome, TOutcome::WrongType);
    EXPECT_EQ(work.Restore(backups + "/bu3.bak", TSourceKind::DatabaseCopy, other).outcome, TOutcome::WrongType);
    r = work.Restore(setup.data + "/gone.fdb", TSourceKind::DatabaseCopy, other);
    EXPECT_EQ(r.outcome, TOutcome::Failed);
    EXPECT_NE(r.text.find("does not exist"), std::string::npos);
    // A file that is no sounding database never replaces one.
    testsupport::writeText(setup.data + "/junk.fdb", std::string(8192, 'x'));
    EXPECT_EQ(work.Restore(setup.data + "/junk.fdb", TSourceKind::DatabaseCopy, other).outcome, TOutcome::Failed);
    EXPECT_EQ(Dump(other), before);
    // ...but a database that no longer opens is replaced.
    ASSERT_TRUE(work.Restore(other, TSourceKind::DatabaseCopy, setup.data + "/junk.fdb").ok());
    EXPECT_EQ(Dump(setup.data + "/junk.fdb"), before);
    EXPECT_TRUE(TemporaryFiles().empty());
}

// Two kinds of damage to a page of cells: record headers overwritten (the engine passes over
// those rows as if they were not there), and record data that trips the engine's internal
// consistency check, after which the attachment that met it does no more work; and both at once
// on two pages.
TEST_F(VaultWork, DamageInACellTableIsFoundThenRepairedKeepingTheSoundPages) {
    Fill(20000);
    const std::string pristine = setup.data + "/pristine.fdb";
    fs::copy_file(setup.db, pristine);
    using Damage = long (*)(const std::string&, const std::string&, int, int);
    struct Case {
        const char* name;
        std::vector<std::pair<Damage, int>> pages;  // the damage and the data page it hits
    } cases[] = {
        {"headers", {{testsupport::DamageDataPage, 20}}},
        {"consistency check", {{testsupport::OverrunDataPage, 20}}},
        {"both", {{testsupport::OverrunDataPage, 20}, {testsupport::DamageDataPage, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(backups);
        fs::create_directories(backups);
        fs::copy_file(pristine, setup.db, fs::copy_options::overwrite_existing);
        for (const auto& [damage, page] : c.pages) ASSERT_GT(damage(setup.db, "BATHY100", 8192, page), 0);
        auto work = Work();
        auto r = work.Validate();
        ASSERT_EQ(r.outcome, TOutcome::ErrorsFound) << r.text;
        EXPECT_NE(r.text.find("Summary of validation errors"), std::string::npos);

        uORV_Functions::WriteAllUsersValue("LastBackup", "d", 1000.0);
        r = work.Repair();
        ASSERT_TRUE(r.ok()) << r.text;
        EXPECT_GT(uORV_Functions::VarToFloat(uORV_Functions::ReadAllUsersValue("LastBackup", "d", 0.0)), 40000.0);
        int damaged = 0;
        for (const auto& e : fs::directory_iterator(backups))
            damaged += e.path().filename().string().rfind("bathymetry-damaged-", 0) == 0;
        EXPECT_EQ(damaged, 1);  // the original, kept
        fb::Attachment att;
        att.Open(setup.db);
        fb::Transaction tr(att);
        tr.Start();
        const int rows = std::stoi(Rows(tr, "SELECT COUNT(*) FROM BATHY100")[0]);
        EXPECT_LT(rows, 20000);                                           // the damaged pages' rows are gone...
        EXPECT_GT(rows, 20000 - 400 * static_cast<int>(c.pages.size()));  // ...and only they
        EXPECT_EQ(Rows(tr, "SELECT COUNT(*) FROM MARKLINE")[0], "2|");
        tr.Commit();
        att.Close();
        EXPECT_TRUE(TemporaryFiles().empty());
        // The report counts the cells on both sides of the mend: every sound page read before, every
        // cell of the damaged pages as unreadable, also where the engine does not see it, and names
        // the kept original.
        const vaultkeeper::TRepairReport& report = work.LastRepair();
        EXPECT_EQ(report.cellsBefore + report.cellsUnreadable, 20000 + 1);  // and BATHY101's one
        EXPECT_EQ(report.cellsAfter, rows + 1);
        // The mend may bring back a record that could not be read before, never lose a readable one.
        EXPECT_LE(report.cellsBefore, report.cellsAfter);
        EXPECT_NE(vaultkeeper::RepairReportText(report).find("(" + std::to_string(20000 - rows) + " lost with the damaged pages)"),
                  std::string::npos)
            << vaultkeeper::RepairReportText(report);
        EXPECT_EQ(fs::path(report.keptOriginal).parent_path(), fs::path(backups));
        EXPECT_TRUE(fs::is_regular_file(report.keptOriginal));
    }
    EXPECT_EQ(vaultkeeper::RepairReportText({2873, 127, 2873, "/d/bathymetry-damaged-1.fdb"}),
              "Depth cells readable before the repair: 2873 (127 more could not be read)\n"
              "Depth cells after the repair: 2873 (127 lost with the damaged pages)\n"
              "The damaged original is kept as /d/bathymetry-damaged-1.fdb");
    EXPECT_EQ(vaultkeeper::RepairReportText({108, 0, 108, "/d/b.fdb"}),
              "Depth cells readable before the repair: 108\nDepth cells after the repair: 108\n"
              "The damaged original is kept as /d/b.fdb");
}

// The engine sets its summary line first and adds the counts after it; a report read in between
// said only "Summary of validation errors" (a few times in a hundred), so the check runs often.
TEST_F(VaultWork, AValidationReportsTheCountsOfTheEngine) {
    Fill(3000);
    ASSERT_GT(testsupport::MiscountDataPage(setup.db, "BATHY100", 8192, 2), 0);
    auto work = Work();
    for (int i = 0; i < 100; ++i) {
        const auto r = work.Validate();
        ASSERT_EQ(r.outcome, TOutcome::ErrorsFound) << r.text;
        ASSERT_EQ(r.text, "Summary of validation errors\n-\tNumber of data page errors\t: 1") << "validation " << i;
    }
}

TEST_F(VaultWork, ACancelledValidationSaysSo) {
    auto work = Work();
    work.OnServerWork = [&] { work.Cancel(); };
    EXPECT_EQ(work.Validate().outcome, TOutcome::Cancelled);
}

TEST_F(VaultWork, AnotherProgramsAttachmentBlocksValidationAndRepair) {
    Fill(100);
    const auto before = Dump(setup.db);
    testsupport::PeerProcess holder({DB_ATTACH_HOLDER, setup.db});
    ASSERT_EQ(holder.ReadLine(), "attached");
    auto work = Work();
    auto r = work.Validate();
    EXPECT_EQ(r.outcome, TOutcome::NoExclusiveAccess);
    EXPECT_EQ(r.text.substr(0, r.text.find('\n')), "Can not get exclusive access to db. Reboot PC and try validation again.");
    EXPECT_NE(r.text.find("\nError="), std::string::npos);
    EXPECT_NE(r.text.find(vaultkeeper::kSecondaryAttachmentText), std::string::npos);
    r = work.Repair();
    EXPECT_EQ(r.outcome, TOutcome::InUse);
    r = work.Restore(setup.db, TSourceKind::DatabaseCopy, setup.db);
    EXPECT_EQ(r.outcome, TOutcome::InUse);
    holder.CloseInput();
    EXPECT_EQ(Dump(setup.db), before);
}

TEST_F(VaultWork, FailuresLoseNothing) {
    Fill(20000);
    // Some megabytes of data that no compression shrinks, so every new file outgrows the limit.
    Exec(setup.db, "CREATE TABLE FILLER (T VARCHAR(4000))");
    Exec(setup.db, "EXECUTE BLOCK AS DECLARE i INT = 0; BEGIN WHILE (i < 1500) DO BEGIN "
                   "INSERT INTO FILLER VALUES (LPAD('', 4000, UUID_TO_CHAR(GEN_UUID()))); i = i + 1; END END");
    auto work = Work();
    ASSERT_TRUE(work.Backup().ok());
    ASSERT_TRUE(work.Backup().ok());
    testsupport::writeText(backups + "/bu1.bak", "old1");
    // A missing backup: the server's error, nothing touched.
    fs::rename(backups + "/bu3.bak", setup.data + "/bu3.saved");
    auto before = Snapshot(setup.data);
    auto r = work.Restore(backups + "/bu3.bak", TSourceKind::Backup, setup.db);
    EXPECT_EQ(r.outcome, TOutcome::Failed);
    EXPECT_EQ(r.text.rfind("Options error\n", 0), 0u) << r.text;
    EXPECT_NE(r.text.find("bu3.bak"), std::string::npos) << r.text;
    EXPECT_EQ(Snapshot(setup.data), before);
    fs::rename(setup.data + "/bu3.saved", backups + "/bu3.bak");

    // A full disk: every write of this process beyond 4 MB fails (the engine's own shared
    // memory files stay below it).
    struct Case {
        const char* name;
        std::function<vaultkeeper::TResult()> step;
    } cases[] = {
        {"backup", [&] { return work.Backup(); }},
        {"restore", [&] { return work.Restore(backups + "/bu3.bak", TSourceKind::Backup, setup.db); }},
        {"copy restore", [&] { return work.Restore(setup.data + "/copy.fdb", TSourceKind::DatabaseCopy, setup.db); }},
        {"repair", [&] { return work.Repair(); }},
    };
    ASSERT_TRUE(work.Restore(backups + "/bu3.bak", TSourceKind::Backup, setup.data + "/copy.fdb").ok());
    before = Snapshot(setup.data);
    ::signal(SIGXFSZ, SIG_IGN);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rlimit old{};
        ::getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 4 << 20;
        ::setrlimit(RLIMIT_FSIZE, &small);
        const auto result = c.step();
        ::setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_FALSE(result.ok());
        EXPECT_TRUE(result.text.find("too large") != std::string::npos ||
                    result.text.find("disk space") != std::string::npos)
            << result.text;
        EXPECT_EQ(Snapshot(setup.data), before);
        EXPECT_TRUE(TemporaryFiles().empty());
    }
    ::signal(SIGXFSZ, SIG_DFL);
}

// Every member of the group backs up: in the group's folder the backup folder, its lock file and
// the backups are the group's to write, whatever the umask. A lock held by another wizard is
// "busy"; one that cannot be opened says why and that nothing was done.
TEST_F(VaultWork, TheBackupFolderIsTheGroupsAndALockThatCannotBeOpenedSaysWhy) {
    const mode_t oldMask = ::umask(022);
    const std::string shared = setup.data + "/shared";
    fs::create_directory(shared);
    ::chmod(shared.c_str(), 02775);
    vaultkeeper::TVaultWork work(setup.db, shared + "/" + vaultkeeper::kBackupFolderName, false);
    ASSERT_TRUE(work.Backup().ok());
    ASSERT_TRUE(work.Restore(work.BackupFolder() + "/bu3.bak", TSourceKind::Backup, shared + "/restored.fdb").ok());
    ::umask(oldMask);
    const std::string lock = work.BackupFolder() + "/.vaultkeeper.lock";
    for (const auto& [path, mode] : std::map<std::string, unsigned>{{work.BackupFolder(), 02775},
                                                                     {lock, 0664},
                                                                     {work.BackupFolder() + "/bu3.bak", 0664},
                                                                     {shared + "/restored.fdb", 0664}}) {
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, mode) << path;
    }

    const int held = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto busy = work.Backup();
    ::close(held);
    EXPECT_EQ(busy.text.rfind("Another Vault Keeper is working on the database backups.", 0), 0u) << busy.text;

    // The box says why, and that nothing was done.
    fs::remove(lock);
    fs::create_directory(lock);
    const std::pair<vaultkeeper::TResult, const char*> results[] = {
        {work.Backup(), "No backup was made."},
        {work.Restore(work.BackupFolder() + "/bu3.bak", TSourceKind::Backup, setup.db), "Nothing was restored."},
        {work.Repair(), "Nothing was repaired."},
    };
    for (const auto& [r, undone] : results) {
        EXPECT_EQ(r.outcome, TOutcome::Failed);
        EXPECT_EQ(r.text, lock + ": " + std::strerror(EISDIR) + "\n" + undone);
    }
}

// A folder the user may not write (another user's, or read-only): each job says why and that it
// did nothing, and nothing is touched.
TEST_F(VaultWork, AFolderThatCannotBeWrittenSaysWhatWasNotDone) {
    Fill(100);
    auto work = Work();
    ASSERT_TRUE(work.Backup().ok());  // the lock file and bu3.bak are there
    const std::string closed = setup.data + "/closed";
    fs::create_directory(closed);
    const auto before = Snapshot(setup.data);
    struct Case {
        const char* name;
        std::string folder;  // made read-only for the job
        std::function<vaultkeeper::TResult()> step;
        const char* undone;
    } cases[] = {
        {"backup", backups, [&] { return work.Backup(); }, "No backup was made."},
        {"restore", closed, [&] { return work.Restore(backups + "/bu3.bak", TSourceKind::Backup, closed + "/restored.fdb"); },
         "Nothing was restored."},
        {"repair", setup.data, [&] { return work.Repair(); }, "Nothing was repaired."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chmod(c.folder.c_str(), 0555), 0);
        vaultkeeper::TResult r;
        {
            testsupport::NoFileRights asAnotherUser;
            r = c.step();
        }
        ::chmod(c.folder.c_str(), 0755);
        EXPECT_EQ(r.outcome, TOutcome::Failed);
        // The step that met the folder first says why (for a repair the engine's check of the
        // database's other users may be that step), then what was not done.
        EXPECT_NE(r.text.find(std::strerror(EACCES)), std::string::npos) << r.text;
        EXPECT_TRUE(r.text.ends_with(std::string("\n") + c.undone)) << r.text;
        EXPECT_EQ(Snapshot(setup.data), before);
    }
}

TEST_F(VaultWork, TheLoggingServiceStopsForFileWorkAndRunsOnThroughABackup) {
    ASSERT_EQ(uService::StartServiceByName(setup.kService), kRunning);
    auto work = Work();
    int during = -1;
    work.OnServerWork = [&] { during = setup.State(); };
    struct Case {
        const char* name;
        std::function<vaultkeeper::TResult()> step;
        bool ok;
        int during;
    } cases[] = {
        {"validation", [&] { return work.Validate(); }, true, kStopped},
        {"backup", [&] { return work.Backup(); }, true, kRunning},
        {"restore", [&] { return work.Restore(backups + "/bu3.bak", TSourceKind::Backup, setup.db); }, true, kStopped},
        {"failed restore", [&] { return work.Restore(backups + "/bu1.bak", TSourceKind::Backup, setup.db); }, false, kStopped},
        {"repair", [&] { return work.Repair(); }, true, kStopped},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        during = -1;
        const auto r = c.step();
        EXPECT_EQ(r.ok(), c.ok) << r.text;
        EXPECT_EQ(during, c.during);
        EXPECT_EQ(setup.State(), kRunning);
    }
}

}  // namespace
