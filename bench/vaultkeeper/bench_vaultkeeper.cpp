// The wizard's backup and restore against Firebird's own gbak with the same options, on one
// database of soundings, in one run: best of three for each side.
//
//   bench_vaultkeeper [cells (2000000)]
//
// Wizard: TVaultWork::Backup (services API, ignore limbo, verbose, rotation) and
// TVaultWork::Restore of that backup into a new file (replace, use all space, 3000 buffers,
// page size 4096, verbose, checked and renamed). gbak: "gbak -b -limbo -v" and
// "gbak -c -rep -use_all_space -bu 3000 -p 4096 -v", output to /dev/null.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/settings/uORV_Functions.h"
#include "logger/vaultkeeper/core/VaultWork.h"
#include "platform/firebird/Firebird.h"
#include "platform/firebird/FirebirdRoot.h"
#include "platform/firebird/FirebirdServices.h"

extern char** environ;
namespace fs = std::filesystem;
namespace fb = benthora::fb;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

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

}  // namespace

int main(int argc, char** argv) {
    const long cells = argc > 1 ? std::atol(argv[1]) : 2000000;
    char tmpl[] = "/tmp/bench-vaultkeeper-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string dir = tmpl, data = dir + "/data", db = data + "/bathymetry.fdb";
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

    std::printf("building a database of %ld cells...\n", cells);
    auto t = Clock::now();
    TB3DDataModule::CreateDatabase(db);
    fb::Services(db).SetForcedWrites(false);
    {
        TB3DDataModule dm;
        dm.SetDatabaseName(db);
        dm.Connect();
        const long perTable = 100000;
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
    const std::string wizardOut = data + "/wizard.fdb", gbakFile = data + "/gbak.fbk", gbakOut = data + "/gbak.fdb";
    double bestWizard = 1e9, bestGbak = 1e9, bestWb = 0, bestWr = 0, bestGb = 0, bestGr = 0;
    for (int round = 0; round < 3; ++round) {
        fs::remove(wizardOut);
        fs::remove(gbakOut);
        fs::remove(gbakFile);
        t = Clock::now();
        if (!work.Backup().ok()) return 2;
        const double wb = Seconds(t);
        t = Clock::now();
        const auto r = work.Restore(data + "/DBBackups/bu3.bak", vaultkeeper::TSourceKind::Backup, wizardOut);
        if (!r.ok()) {
            std::fprintf(stderr, "%s\n", r.text.c_str());
            return 2;
        }
        const double wr = Seconds(t);
        t = Clock::now();
        if (Run({"gbak", "-b", "-limbo", "-v", db, gbakFile}) != 0) return 3;
        const double gb = Seconds(t);
        t = Clock::now();
        if (Run({"gbak", "-c", "-rep", "-use_all_space", "-bu", "3000", "-p", "4096", "-v", gbakFile, gbakOut}) != 0) return 3;
        const double gr = Seconds(t);
        std::printf("round %d: wizard backup %.2f s + restore %.2f s = %.2f s; gbak -b %.2f s + gbak -c %.2f s = %.2f s\n",
                    round + 1, wb, wr, wb + wr, gb, gr, gb + gr);
        if (wb + wr < bestWizard) bestWizard = wb + wr, bestWb = wb, bestWr = wr;
        if (gb + gr < bestGbak) bestGbak = gb + gr, bestGb = gb, bestGr = gr;
    }
    std::printf("best of three: wizard %.2f s (backup %.2f, restore %.2f), gbak %.2f s (backup %.2f, restore %.2f), "
                "ratio %.2f (goal <= 1.2); backup %.0f MB, %ld output lines\n",
                bestWizard, bestWb, bestWr, bestGbak, bestGb, bestGr, bestWizard / bestGbak,
                fs::file_size(data + "/DBBackups/bu3.bak") / 1e6, lines);
    fs::remove_all(dir);
    return 0;
}
