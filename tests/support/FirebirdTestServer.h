#pragma once
// A real Firebird server of the test's own: benthora-fbserver prepares its root, user database
// and credentials file in a temporary folder and runs it, on a free loopback port, as the
// service "FirebirdServerDefaultInstance" of the test's own supervisor folders (the service
// definition goes in BENTHORA3D_SERVICES, the credentials file is BENTHORA3D_DBSERVER_AUTH, both
// exported so that the programs a test starts use the same server). Stopped and removed, with
// every process, when the object goes.

#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/services/Services.h"

namespace testsupport {

class FirebirdTestServer {
 public:
  static constexpr const char* kService = "FirebirdServerDefaultInstance";

  // `program` is benthora-fbserver. The supervisor folders are the current BENTHORA3D_SERVICES
  // and BENTHORA3D_RUNDIR, or folders of its own (exported) when those are not set.
  explicit FirebirdTestServer(std::string program) : program_(std::move(program)) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "benthora-fbserver-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    dir_ = tmpl;
    const std::pair<const char*, const char*> folders[] = {{"BENTHORA3D_SERVICES", "/services"},
                                                           {"BENTHORA3D_RUNDIR", "/run"}};
    for (const auto& [var, sub] : folders) {
      const char* v = std::getenv(var);
      if (!v || !*v) {
        setenv(var, (dir_ + sub).c_str(), 1);
        exported_.push_back(var);
      }
    }
    services_ = platform::services::definitionsFolder();
    run_ = platform::services::runFolder();
    std::filesystem::create_directories(services_);
    credentials_ = dir_ + "/dbserver.conf";
    setenv("BENTHORA3D_DBSERVER_AUTH", credentials_.c_str(), 1);
    port_ = FreePort();
    const int rc = Run({program_, "init", dir_ + "/root", "--port", std::to_string(port_), "--credentials", credentials_});
    ready_ = rc == 0 && port_ > 0;
    std::ofstream(services_ + "/" + kService + ".ini")
        << "[Service]\nProgram=" << program_ << "\nArguments=--service \"" << dir_ << "/root\"\n";
  }

  ~FirebirdTestServer() {
    using namespace platform::services;
    SupervisorBackend supervisor;
    const pid_t service = ServicePid(), starting = RunPid(".start"), server = ServerPid();
    const int state = supervisor.queryState(kService);
    if (state == kRunning)
      supervisor.requestStop(kService);
    else if (state == kStartPending && starting > 0)
      kill(starting, SIGTERM);  // gives up waiting for its server
    for (int i = 0; i < 600 && supervisor.queryState(kService) != kStopped; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (pid_t p : {service, starting, server})
      if (p > 0) kill(p, SIGKILL);
    std::error_code ec;
    std::filesystem::remove(services_ + "/" + kService + ".ini", ec);
    for (const char* suffix : {".pid", ".start", ".stop"}) std::filesystem::remove(run_ + "/" + kService + suffix, ec);
    std::filesystem::remove_all(dir_, ec);
    unsetenv("BENTHORA3D_DBSERVER_AUTH");
    for (const char* var : exported_) unsetenv(var);
  }
  FirebirdTestServer(const FirebirdTestServer&) = delete;
  FirebirdTestServer& operator=(const FirebirdTestServer&) = delete;

  // The server's root and credentials were made.
  bool Ready() const { return ready_; }
  int Port() const { return port_; }
  const std::string& CredentialsFile() const { return credentials_; }
  const std::string& Folder() const { return dir_; }
  // A database path as the programs name it with UseTCP on.
  static std::string Tcp(const std::string& path) { return "127.0.0.1:" + path; }

  // The service process (it announced itself) and the Firebird server it runs (its child).
  pid_t ServicePid() const { return RunPid(".pid"); }
  pid_t RunPid(const char* suffix) const {
    std::ifstream in(run_ + "/" + kService + suffix);
    pid_t p = 0;
    in >> p;
    return p;
  }
  pid_t ServerPid() const {
    pid_t parent = ServicePid();
    if (parent <= 0) parent = RunPid(".start");
    if (parent <= 0) return 0;
    pid_t found = 0;
    if (DIR* d = opendir("/proc")) {
      while (dirent* e = readdir(d)) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0) continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string text;
        std::getline(stat, text);
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        pid_t ppid = 0;
        if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent) found = pid;
      }
      closedir(d);
    }
    return found;
  }

  // The process exists and has not ended (a zombie has: it waits only to be reaped).
  static bool Alive(pid_t pid) {
    if (pid <= 0 || kill(pid, 0) != 0) return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    return close == std::string::npos || text.find_first_not_of(' ', close + 1) == std::string::npos ||
           text[text.find_first_not_of(' ', close + 1)] != 'Z';
  }
  static bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (Alive(pid)) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Runs a program to its end; its exit status.
  static int Run(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  static int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    close(s);
    return port;
  }

  std::string program_, dir_, services_, run_, credentials_;
  std::vector<const char*> exported_;
  int port_ = 0;
  bool ready_ = false;
};

}  // namespace testsupport
