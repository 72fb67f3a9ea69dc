// Merges N random cells through the merge procedures of the sounding database, in batches from
// this program on the embedded engine, and the same merges inside the engine with one EXECUTE
// BLOCK; then the batched merges again through a Firebird server of the bench's own on the
// loopback (benthora-fbserver); prints the rates and their ratios.
//
//   bench_cell_merges [N] [batch] [forced-writes 0|1] [folder] [benthora-fbserver]
//
// Forced writes are off by default: with them on, every commit waits for the disk to confirm
// each page written, and the figures measure the disk rather than the merges. The suite creates
// sounding and vessel databases with forced writes on, so what a user meets is the second run;
// report both:
//
//   bench_cell_merges 200000 1000 0
//   bench_cell_merges 200000 1000 1
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "platform/firebird/FirebirdRoot.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// N merges from this program, committed every `batch`, on cells of their own from `base`.
double ClientMerges(TB3DDataModule& dm, const std::string& table, int base, int n, int batch, std::mt19937& rng) {
  std::uniform_int_distribution<int> depth(500, 1500);
  std::uniform_int_distribution<int> cell(base, base + n / 2 - 1);
  bool ok = false;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) {
    dm.WriteDepth(table, cell(rng), depth(rng), 1, 1234, false, ok);
    if (!ok) throw std::runtime_error(dm.LastError());
    if ((i + 1) % batch == 0) dm.UpdateTransaction.Commit();
  }
  if (dm.UpdateTransaction.Active()) dm.UpdateTransaction.Commit();
  return Seconds(t0);
}

int Run(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool Listening(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

// A Firebird server of the bench's own in `folder`, ended with the object.
class BenchServer {
 public:
  BenchServer(const std::string& program, const std::string& folder) {
    port_ = FreePort();
    const std::string credentials = folder + "/dbserver.conf";
    setenv("BENTHORA3D_DBSERVER_AUTH", credentials.c_str(), 1);
    setenv("BENTHORA3D_RUNDIR", (folder + "/run").c_str(), 1);
    if (Run({program, "init", folder + "/root", "--port", std::to_string(port_), "--credentials", credentials}) != 0)
      throw std::runtime_error("the server could not be prepared");
    pid_ = fork();
    if (pid_ == 0) {
      execl(program.c_str(), program.c_str(), "--service", (folder + "/root").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 1500 && !Listening(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!Listening(port_)) throw std::runtime_error("the server did not start");
  }
  ~BenchServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 200000;
  const int batch = argc > 2 ? std::atoi(argv[2]) : 1000;
  const bool forcedWrites = argc > 3 && std::atoi(argv[3]) != 0;
  const std::string folder =
      argc > 4 ? argv[4] : (std::filesystem::temp_directory_path() / "benthora-bench").string();
  const std::string serverProgram = argc > 5 ? argv[5] : BENTHORA_FBSERVER_EXE;
  std::filesystem::create_directories(folder);
  const std::string path = folder + "/bench-" + std::to_string(getpid()) + ".fdb";
  const std::string serverFolder = folder + "/server-" + std::to_string(getpid());
  const std::string serverPath = serverFolder + "/bench.fdb";
  std::filesystem::create_directories(serverFolder);
  const std::string table = "BATHI4711";
  const int key = 1234;

  try {
    auto t0 = std::chrono::steady_clock::now();
    TB3DDataModule::CreateDatabase(path);
    std::printf("create database: %.2f s\n", Seconds(t0));
    TB3DDataModule dm;
    dm.SetDatabaseName(path);
    dm.SetForcedWrites(forcedWrites);
    dm.Connect();
    dm.SetTableKind("I");
    bool ok = false;
    dm.WriteDepth(table, 1, 100, 1, key, true, ok);  // creates the table and its procedure
    if (!ok) throw std::runtime_error(dm.LastError());

    // Cells spread over a block area the size of a day's steaming: about half the merges meet a
    // cell that is new, half one that holds values already. Each side runs three rounds on
    // cells of its own; the best round counts (the machine may be shared).
    std::mt19937 rng(42);
    double client = 1e30, engine = 1e30, served = 1e30;
    for (int round = 0; round < 3; ++round) {
      const int base = 1 + 2 * round * n;
      client = std::min(client, ClientMerges(dm, table, base, n, batch, rng));

      // The same kind of merges driven by the engine itself, in the same kind of transaction:
      // no calls across the interface.
      const std::string first = std::to_string(base + n);
      benthora::fb::Query block(dm.UpdateTransaction);
      block.SetSQL(
          "EXECUTE BLOCK AS DECLARE I INTEGER = 0; DECLARE C INTEGER; DECLARE D INTEGER; "
          "BEGIN WHILE (I < " + std::to_string(n) + ") DO BEGIN "
          "  C = " + first + " + MOD(I * 7919, " + std::to_string(n / 2) + "); "
          "  D = 500 + MOD(I * 104729, 1000); "
          "  EXECUTE PROCEDURE UPDATE2_" + table + "(:C, BIN_XOR(:D, 77), 1, 77, 0); "
          "  I = I + 1; END END");
      t0 = std::chrono::steady_clock::now();
      dm.UpdateTransaction.Start();
      block.Execute();
      dm.UpdateTransaction.Commit();
      engine = std::min(engine, Seconds(t0));
    }
    dm.Disconnect();

    // Through a server on the loopback, as the programs go with UseTCP on.
    {
      BenchServer server(serverProgram, serverFolder);
      const std::string name = "127.0.0.1:" + serverPath;
      TB3DDataModule::CreateDatabase(name);
      TB3DDataModule sdm;
      sdm.SetDatabaseName(name);
      sdm.SetForcedWrites(forcedWrites);
      sdm.Connect();
      sdm.SetTableKind("I");
      sdm.WriteDepth(table, 1, 100, 1, key, true, ok);
      if (!ok) throw std::runtime_error(sdm.LastError());
      for (int round = 0; round < 3; ++round)
        served = std::min(served, ClientMerges(sdm, table, 1 + 2 * round * n, n, batch, rng));
      sdm.Disconnect();
    }

    std::printf("merges: %d, batch %d, forced writes %s (best of 3 rounds)\n", n, batch,
                forcedWrites ? "on" : "off");
    std::printf("client, batched:  %10.0f merges/s (%.2f s)\n", n / client, client);
    std::printf("in-engine block:  %10.0f merges/s (%.2f s)\n", n / engine, engine);
    std::printf("through a server: %10.0f merges/s (%.2f s)\n", n / served, served);
    std::printf("ratio in-engine / client: %.2f\n", client / engine);
    std::printf("ratio server / embedded client: %.2f\n", client / served);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench failed: %s\n", e.what());
    std::filesystem::remove(path);
    std::filesystem::remove_all(serverFolder);
    return 1;
  }
  std::filesystem::remove(path);
  std::filesystem::remove_all(serverFolder);
  return 0;
}
