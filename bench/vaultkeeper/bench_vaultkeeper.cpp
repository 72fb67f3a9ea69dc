// The wizard's backup and restore against Firebird's own gbak with the same options, on one
// database of soundings, in one run: each round runs the three sides in turn (the order rotates
// from round to round), and each side's best of three rounds is reported for backup and restore
// each.
//
//   bench_vaultkeeper [cells (2000000)] [tables (170)]
//
// The cells are spread over that many depth tables: each table brings its own definitions and
// lines of output, and 170 tables give the ~6,700 lines of a backup seen on a 2M-cell vessel
// database (runs offscreen unless QT_QPA_PLATFORM says otherwise).
//
// Work: TVaultWork::Backup (services API, ignore limbo, verbose, rotation) and TVaultWork::Restore
// of that backup into a new file (replace, use all space, 3000 buffers, page size 4096, verbose,
// checked and renamed), without a window.
// Window: the same through the wizard's form, as a user does it: "Make backup of existing
// database" and Next (the processing window shows every output line and the bar), then Return to
// Start, "Restore from database backup", Next, the most recent backup into a new file, Next.
// gbak: "gbak -b -limbo -v" and "gbak -c -rep -use_all_space -bu 3000 -p 4096 -v", output to
// /dev/null.
//
// The goal is a window path within 1.2 times gbak, backup and restore each. Under load the
// times scatter; the CPU time of the window's thread, printed last, is the window's own share.
// Configure a Release build with -DBENTHORA_BENCHMARKS=ON, then, with a window system as a user
// has one, or offscreen:
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb bench/vaultkeeper/bench_vaultkeeper
//   bench/vaultkeeper/bench_vaultkeeper
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/settings/uORV_Functions.h"
#include "logger/vaultkeeper/core/VaultWork.h"
#include "logger/vaultkeeper/forms/VKeeper.h"
#include "logger/vaultkeeper/forms/fProcessing.h"
#include "platform/firebird/Firebird.h"
#include "platform/firebird/FirebirdRoot.h"
#include "platform/firebird/FirebirdServices.h"

extern char** environ;
namespace fs = std::filesystem;
namespace fb = benthora::fb;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// CPU time of the calling thread: the window's own share, which load on the machine hardly blurs.
double ThreadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

int Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) return -1;
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Side {
    const char* name;
    double backup = 0, restore = 0;
    double bestBackup = 1e9, bestRestore = 1e9;  // each operation's best round
    void Keep() {
        bestBackup = std::min(bestBackup, backup);
        bestRestore = std::min(bestRestore, restore);
    }
    double Best() const { return bestBackup + bestRestore; }
};

std::string benchFolder;  // removed on every way out

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    std::error_code ec;
    if (!benchFolder.empty()) fs::remove_all(benchFolder, ec);
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtInfoMsg && !text.contains("This plugin does not support"))
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    const long cells = argc > 1 ? std::atol(argv[1]) : 2000000;
    const long tables = std::max(1L, argc > 2 ? std::atol(argv[2]) : 170L);
    char tmpl[] = "/tmp/bench-vaultkeeper-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl, data = dir + "/data", db = data + "/bathymetry.fdb";
    benchFolder = dir;
    fs::create_directories(data + "/DBBackups");
    std::ofstream(dir + "/registry.ini") << "[SOFTWARE\\Benthora3D]\nDataPath=" << data << "\nConfigFile=" << dir
                                         << "/config\n";
    setenv("BENTHORA3D_REGISTRY", (dir + "/registry.ini").c_str(), 1);
    setenv("BENTHORA3D_SERVICES", (dir + "/services").c_str(), 1);
    setenv("BENTHORA3D_RUNDIR", (dir + "/run").c_str(), 1);
    uORV_Functions::InitPaths(dir);
    const std::string root = fb::DefaultRootFolder();
    fb::EnsureRootFolder(root);
    fb::UseRootFolder(root);  // gbak, a child, finds the same engine set-up through FIREBIRD

    std::printf("building a database of %ld cells in %ld tables...\n", cells, tables);
    auto t = Clock::now();
    TB3DDataModule::CreateDatabase(db);
    fb::Services(db).SetForcedWrites(false);
    {
        TB3DDataModule dm;
        dm.SetDatabaseName(db);
        dm.Connect();
        const long perTable = (cells + tables - 1) / tables;
        for (long done = 0, block = 1000; done < cells; done += perTable, ++block) {
            const std::string table = "BATHY" + std::to_string(block);
            dm.EnsureDepthTable(table);
            const long n = std::min(perTable, cells - done);
            dm.ExecuteSQL("EXECUTE BLOCK AS DECLARE i INT = 0; BEGIN WHILE (i < " + std::to_string(n) +
                          ") DO BEGIN INSERT INTO " + table +
                          " (PCODE, DEPTH, ICOUNT) VALUES (:i * 37 - 1000000000, MOD(:i * 7, 30000), MOD(:i, 50) + 1); "
                          "i = i + 1; END END");
        }
        dm.Disconnect();
    }
    fb::Services(db).SetForcedWrites(true);
    std::printf("built in %.1f s, %.0f MB\n", Seconds(t), fs::file_size(db) / 1e6);

    vaultkeeper::TVaultWork work(db, data + "/DBBackups", false);
    long lines = 0;
    work.OnLine = [&](const std::string&) { ++lines; };
    const std::string bu3 = data + "/DBBackups/bu3.bak";
    const std::string workOut = data + "/work.fdb", windowOut = data + "/window.fdb", gbakFile = data + "/gbak.fbk",
                      gbakOut = data + "/gbak.fdb";

    TfrmMain form({}, db, data, false);
    form.show();
    QApplication::processEvents();
    // A message box means the work failed: the bench says what it said and ends.
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            Fail("the wizard said: " + box->text().toStdString());
    });
    boxWatch.start(100);
    long windowLines = 0, backupLines = 0;
    double cpuBackup = 1e9, cpuRestore = 1e9;  // the window thread's least CPU time over the rounds

    Side sides[3] = {{"work"}, {"window"}, {"gbak"}};
    auto runWork = [&](Side& s) {
        fs::remove(workOut);
        lines = 0;
        auto t0 = Clock::now();
        if (!work.Backup().ok()) Fail("backup failed");
        s.backup = Seconds(t0);
        backupLines = lines;
        t0 = Clock::now();
        const auto r = work.Restore(bu3, vaultkeeper::TSourceKind::Backup, workOut);
        if (!r.ok()) Fail(r.text);
        s.restore = Seconds(t0);
    };
    auto runWindow = [&](Side& s) {
        fs::remove(windowOut);
        form.btnStart->click();
        if (form.ActivePage() != 0) form.ShowPage(0);
        form.rbnBackup->click();
        auto t0 = Clock::now();
        double cpu = ThreadCpu();
        form.btnNext->click();  // returns when the backup has ended and its lines are shown
        s.backup = Seconds(t0);
        cpuBackup = std::min(cpuBackup, ThreadCpu() - cpu);
        if (form.ActivePage() != 5) Fail("the backup did not reach its last page");
        windowLines = form.Processing()->memoStatus->document()->blockCount();
        form.btnStart->click();
        form.rbnRestore->click();
        form.btnNext->click();
        if (form.ActivePage() != 6) Fail("no restore page");
        form.radBackup3->click();
        form.edtDest->setText(QString::fromStdString(windowOut));
        t0 = Clock::now();
        cpu = ThreadCpu();
        form.btnNext->click();
        s.restore = Seconds(t0);
        cpuRestore = std::min(cpuRestore, ThreadCpu() - cpu);
        if (form.ActivePage() != 7) Fail("the restore did not reach its last page");
    };
    auto runGbak = [&](Side& s) {
        fs::remove(gbakOut);
        fs::remove(gbakFile);
        auto t0 = Clock::now();
        if (Run({"gbak", "-b", "-limbo", "-v", db, gbakFile}) != 0) Fail("gbak -b failed");
        s.backup = Seconds(t0);
        t0 = Clock::now();
        if (Run({"gbak", "-c", "-rep", "-use_all_space", "-bu", "3000", "-p", "4096", "-v", gbakFile, gbakOut}) != 0)
            Fail("gbak -c failed");
        s.restore = Seconds(t0);
    };
    for (int round = 0; round < 3; ++round) {
        std::printf("round %d:", round + 1);
        for (int k = 0; k < 3; ++k) {
            Side& s = sides[(round + k) % 3];
            switch ((round + k) % 3) {
                case 0: runWork(s); break;
                case 1: runWindow(s); break;
                case 2: runGbak(s); break;
            }
            s.Keep();
            std::printf("  %s %.2f + %.2f s", s.name, s.backup, s.restore);
            std::fflush(stdout);
        }
        std::printf("\n");
    }
    const Side& g = sides[2];
    std::printf("best of three, each operation:\n");
    for (const Side& s : sides)
        std::printf("  %-6s %.2f s (backup %.2f, restore %.2f)  ratio to gbak %.2f (backup %.2f, restore %.2f)\n", s.name,
                    s.Best(), s.bestBackup, s.bestRestore, s.Best() / g.Best(), s.bestBackup / g.bestBackup,
                    s.bestRestore / g.bestRestore);
    std::printf("goal: window within 1.2 of gbak, backup and restore each; backup %.0f MB, %ld output lines "
                "in a backup, the window's memo held %ld\n",
                fs::file_size(bu3) / 1e6, backupLines, windowLines);
    std::printf("the window's thread used %.2f s of CPU in a backup, %.2f s in a restore (least of three)\n", cpuBackup,
                cpuRestore);
    boxWatch.stop();
    form.hide();
    fs::remove_all(dir);
    return 0;
}
