// benthora-fbserver: the suite's own Firebird server, the service "FirebirdServerDefaultInstance".
//   benthora-fbserver init <root> --port <n> --credentials <file> [--bind <address>] [--server-user <name>]
//       writes the server's root folder (configuration, security database) and gives the suite's
//       database user SYSDBA a new generated password, written only to the owner-only
//       credentials file (with the port, so that "127.0.0.1:" names reach this server)
//   benthora-fbserver --service <root> [--server-user <name>]
//       what the service definition runs: the Firebird server of that root, as its own user, until
//       the service is stopped; the service reads as stopped only once the server has ended
//   benthora-fbserver start | stop | status
//       controls the service by its name, as the programs do
//   benthora-fbserver logging start | stop | status
//       the same for the logging service
//   benthora-fbserver logging release | reopen
//       the running logging service lets go of the database for a switch between the roads (it
//       goes on sampling and holds what it averages), then takes it back on the road UseTCP
//       gives and writes what it held; each waits until done
//   benthora-fbserver attached
//       the programs attached through the running server to the database files of the data
//       folder, one a line ("<program> (process <pid>, <n> connections)"); nothing when none
//   benthora-fbserver use-tcp on|off
//       the suite's programs reach the database through the server on the loopback ("UseTCP")
//   benthora-fbserver data-folder | database
//       prints the data folder, where the database files are, or the suite's database
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Common/service/DatabaseFileWork.h"
#include "Common/service/DatabaseServerService.h"
#include "Common/service/uService.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/firebird/Firebird.h"
#include "platform/firebird/FirebirdRoot.h"
#include "platform/services/Services.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kServiceName = uORV_Functions::kDatabaseServerServiceName;

[[noreturn]] void Fail(const std::string& text) { throw std::runtime_error(text); }

std::string FindTool(const std::vector<std::string>& candidates) {
    for (const auto& c : candidates)
        if (::access(c.c_str(), X_OK) == 0) return c;
    Fail("not installed: " + candidates.front() + " (package firebird3.0-server)");
}

// The service runs without a terminal: what goes wrong also goes to the system log.
void Report(const std::string& text) {
    std::fprintf(stderr, "benthora-fbserver: %s\n", text.c_str());
    ::syslog(LOG_DAEMON | LOG_ERR, "%s: %s", kServiceName, text.c_str());
}

std::string ServerProgram() {
    return FindTool({"/usr/sbin/firebird", benthora::fb::SystemRootFolder() + "/bin/firebird", "/opt/firebird/bin/firebird"});
}

std::string IsqlProgram() { return FindTool({"/usr/bin/isql-fb", "/opt/firebird/bin/isql"}); }

struct ServerUser {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
    std::vector<gid_t> groups;
};

std::optional<ServerUser> LookUpUser(const std::string& name) {
    if (name.empty()) return std::nullopt;
    const passwd* pw = ::getpwnam(name.c_str());
    if (!pw) Fail("no such user: " + name);
    ServerUser u{pw->pw_uid, pw->pw_gid, name, {}};
    int n = 64;
    u.groups.resize(static_cast<size_t>(n));
    if (::getgrouplist(name.c_str(), u.gid, u.groups.data(), &n) < 0) n = 0;
    u.groups.resize(static_cast<size_t>(n));
    return u;
}

// In the forked child before exec (looked up beforehand: only plain system calls here).
void BecomeUser(const std::optional<ServerUser>& user) {
    if (!user) return;
    if (::setgroups(user->groups.size(), user->groups.data()) != 0 || ::setgid(user->gid) != 0 || ::setuid(user->uid) != 0)
        _exit(126);
}

std::vector<std::string> EngineEnvironment(const std::string& root) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("FIREBIRD=", 0) != 0 && v.rfind("FIREBIRD_LOCK=", 0) != 0 && v.rfind("FIREBIRD_TMP=", 0) != 0)
            env.push_back(v);
    }
    env.push_back("FIREBIRD=" + root);
    env.push_back("FIREBIRD_LOCK=" + root + "/lock");
    env.push_back("FIREBIRD_TMP=" + root + "/lock");
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Runs a Firebird tool on the root with `input` as its standard input (secrets never go on a
// command line); its output goes to ours. True when it ended with 0 and said nothing of errors.
bool RunWithInput(const std::vector<std::string>& args, const std::string& root, const std::string& input) {
    std::vector<std::string> argStore = args, envStore = EngineEnvironment(root);
    std::vector<char*> argv = Pointers(argStore), envp = Pointers(envStore);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return false;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        if (::chdir(root.c_str()) != 0) _exit(127);
        ::execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    bool ok = pid > 0 && ::write(in[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    ::close(in[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 && said.find("Statement failed") == std::string::npos;
    if (!said.empty()) std::fprintf(stderr, "%s", said.c_str());
    return ok;
}

std::string GeneratePassword() {
    if (::sodium_init() < 0) Fail("no source of random numbers");
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string pw;
    while (pw.size() < 24) pw += kChars[randombytes_uniform(sizeof kChars - 1)];
    return pw;
}

// The credentials file: created owner-only before anything is written, replaced whole.
void WriteCredentials(const std::string& file, const std::string& password, int port) {
    const fs::path dir = fs::path(file).parent_path();
    if (!dir.empty() && !fs::exists(dir)) {
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all);
    }
    std::string tmp = file + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // mode 600
    if (fd < 0) Fail("cannot write " + file + ": " + std::strerror(errno));
    const std::string text = "# The suite's database server (benthora-fbserver); readable by its owner only.\nUser=SYSDBA\nPassword=" +
                             password + "\nPort=" + std::to_string(port) + "\n";
    bool ok = ::fchmod(fd, 0600) == 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
              ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), file.c_str()) != 0) {
        ::unlink(tmp.c_str());
        Fail("cannot write " + file + ": " + std::strerror(errno));
    }
}

std::map<std::string, std::string> ReadConf(const std::string& root) {
    std::map<std::string, std::string> conf;
    std::ifstream in(root + "/firebird.conf");
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        auto trim = [](std::string t) {
            const auto b = t.find_first_not_of(" \t\r");
            const auto e = t.find_last_not_of(" \t\r");
            return b == std::string::npos ? std::string() : t.substr(b, e - b + 1);
        };
        conf[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return conf;
}

void CopyReal(const fs::path& from, const fs::path& to) {
    fs::copy_file(fs::canonical(from), to, fs::copy_options::overwrite_existing);
}

int Init(const std::string& rootArg, int port, const std::string& credentials, const std::string& bind,
         const std::string& serverUser) {
    if (port < 1 || port > 65535) Fail("--port must be 1 to 65535");
    if (credentials.empty()) Fail("--credentials is required");
    const auto user = LookUpUser(serverUser);
    fs::create_directories(rootArg);
    const std::string root = fs::canonical(rootArg).string();
    const fs::path sys(benthora::fb::SystemRootFolder());
    fs::create_directories(root + "/intl");
    fs::create_directories(root + "/lock");
    CopyReal(sys / "intl" / "fbintl.conf", root + "/intl/fbintl.conf");
    CopyReal(sys / "intl" / "libfbintl.so", root + "/intl/libfbintl.so");
    for (const char* link : {"plugins", "firebird.msg"}) {
        std::error_code ec;
        fs::remove(fs::path(root) / link, ec);
        fs::create_symlink(fs::canonical(sys / link), fs::path(root) / link);
    }
    if (fs::exists(sys / "plugins.conf")) CopyReal(sys / "plugins.conf", root + "/plugins.conf");
    {
        // One process holds each database file alone (Super): an embedded program that opens the
        // same file meanwhile is refused instead of sharing it without a common lock table.
        std::ofstream conf(root + "/firebird.conf.new", std::ios::trunc);
        conf << "# Firebird server of the Benthora suite, written by benthora-fbserver init.\n"
             << "ServerMode = Super\n"
             << "RemoteServicePort = " << port << "\n"
             << "RemoteBindAddress = " << bind << "\n"
             << "SecurityDatabase = " << root << "/security3.fdb\n"
             << "AuthServer = Srp\n"
             << "UserManager = Srp\n";
        if (!conf.flush()) Fail("cannot write " + root + "/firebird.conf");
    }
    fs::rename(root + "/firebird.conf.new", root + "/firebird.conf");

    // The server's own user database, with SYSDBA's password set from here (its input only).
    const std::string security = root + "/security3.fdb";
    const std::string password = GeneratePassword();
    std::string sql;
    if (!fs::exists(security)) sql = "create database '" + security + "';\n";
    sql += "create or alter user SYSDBA password '" + password + "' using plugin Srp;\ncommit;\n";
    const std::vector<std::string> isql = fs::exists(security)
                                              ? std::vector<std::string>{IsqlProgram(), "-q", "-user", "SYSDBA", security}
                                              : std::vector<std::string>{IsqlProgram(), "-q"};
    if (!RunWithInput(isql, root, sql)) {
        if (sql.rfind("create database", 0) == 0) fs::remove(security);
        Fail("the server's user database could not be prepared in " + root);
    }
    if (user) {
        for (const std::string& f : {security, root + "/lock"})
            if (::chown(f.c_str(), user->uid, user->gid) != 0) Fail("cannot give " + f + " to " + user->name);
        ::chmod(security.c_str(), 0600);
    }
    WriteCredentials(credentials, password, port);
    std::printf("server root %s, port %d; credentials in %s\n", root.c_str(), port, credentials.c_str());
    return 0;
}

// --- the service ----------------------------------------------------------------------------

// The server process itself listens on the port (not some other program that holds it).
bool ServerListens(pid_t pid, int port) {
    std::vector<std::string> inodes;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto colon = local.rfind(':');
            if (state != "0A" || colon == std::string::npos) continue;  // listening only
            if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port) inodes.push_back("socket:[" + inode + "]");
        }
    }
    if (inodes.empty()) return false;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code lec;
        const std::string target = fs::read_symlink(fd.path(), lec).string();
        for (const auto& inode : inodes)
            if (target == inode) return true;
    }
    return false;
}

// Ends the server and waits for it: SIGTERM, and SIGKILL when it has not ended within 8 s (a
// server stuck in its shutdown; the files are safe as after a crash), so that a stop is done
// within the ten seconds the programs wait for it.
void EndServer(pid_t pid) {
    ::kill(pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + 8s;
    for (;;) {
        const pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) return;
        if (std::chrono::steady_clock::now() >= until) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
}

int RunService(const std::string& rootArg, const std::string& serverUser) {
    using namespace platform::services;
    std::error_code ec;
    const std::string root = fs::canonical(rootArg, ec).string();
    auto conf = ReadConf(root);
    const int port = std::atoi(conf["RemoteServicePort"].c_str());
    if (ec || port <= 0) Fail("no server root (run benthora-fbserver init): " + rootArg);
    const auto user = LookUpUser(serverUser);
    const std::string program = ServerProgram();
    installStopHandler();  // blocks the stop signals in this process; the server gets them unblocked

    std::vector<std::string> argStore{program}, envStore = EngineEnvironment(root);
    std::vector<char*> argv = Pointers(argStore), envp = Pointers(envStore);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) Fail(std::string("cannot start the server: ") + std::strerror(errno));
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // The server never outlives its service process.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) _exit(1);
        BecomeUser(user);
        if (::chdir(root.c_str()) != 0) _exit(1);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) ::dup2(null, 0);
        ::execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }

    // Running means the server accepts connections.
    const auto until = std::chrono::steady_clock::now() + 30s;
    bool ready = false;
    while (!ready && !stopRequested() && std::chrono::steady_clock::now() < until) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            Report("the Firebird server ended at start (port " + std::to_string(port) + " in use?)");
            return 1;
        }
        ready = ServerListens(pid, port);
        if (!ready) std::this_thread::sleep_for(20ms);
    }
    if (!ready) {
        EndServer(pid);
        Report("the Firebird server did not start on port " + std::to_string(port));
        return 1;
    }
    std::string error;
    auto instance = ServiceInstance::announce(kServiceName, &error);
    if (!instance) {
        EndServer(pid);
        Report(error);
        return 1;
    }
    while (!waitForStop(100)) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) {
            Report("the Firebird server ended unexpectedly");
            return 1;
        }
    }
    // The service is withdrawn (instance destroyed) only after the server has ended.
    EndServer(pid);
    return 0;
}

const char* StateText(int state) {
    using namespace platform::services;
    switch (state) {
        case kStopped: return "stopped";
        case kStartPending: return "start pending";
        case kStopPending: return "stop pending";
        case kRunning: return "running";
        case kRequestRefused: return "request refused";
        default: return "not installed";
    }
}

int Control(const std::string& verb) {
    using namespace platform::services;
    uService::RegisterDatabaseServerService();
    int state;
    if (verb == "start")
        state = uService::StartServiceByName(kServiceName);
    else if (verb == "stop")
        state = uService::StopServiceByName(kServiceName);
    else
        state = uService::GetServiceState(kServiceName);
    std::printf("%s: %s\n", kServiceName, StateText(state));
    const int wanted = verb == "start" ? kRunning : verb == "stop" ? kStopped : state;
    return state == wanted && state != kNoState ? 0 : 1;
}

// The logging service writes what it still holds before it ends; on a slow machine that outlasts
// the ten polls of a stop, so the wait goes on while the stop is pending. A release likewise
// waits for the batch being written.
int ControlLogging(const std::string& verb) {
    using namespace platform::services;
    const std::string name = uORV_Functions::kLoggerServiceName;
    if (verb == "release" || verb == "reopen") {
        const bool release = verb == "release";
        int state = release ? uService::ReleaseServiceByName(name) : uService::ReopenServiceByName(name);
        auto asked = [&] { return state == kRunning || state == kPaused; };
        bool done = asked() && uService::IsServiceReleased(name) == release;
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (!done && asked() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(200ms);
            done = uService::IsServiceReleased(name) == release;
            state = uService::GetServiceState(name);
        }
        std::printf("%s: %s\n", name.c_str(),
                    done ? (release ? "released" : "reopened") : asked() ? "no answer" : StateText(state));
        return done ? 0 : 1;
    }
    int state;
    if (verb == "start") {
        state = uService::StartServiceByName(name);
    } else if (verb == "stop") {
        state = uService::StopServiceByName(name);
        const auto until = std::chrono::steady_clock::now() + 120s;
        while (state == kStopPending && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(200ms);
            state = uService::GetServiceState(name);
        }
    } else {
        state = uService::GetServiceState(name);
    }
    std::printf("%s: %s\n", name.c_str(), state == kPaused ? "paused" : StateText(state));
    const int wanted = verb == "start" ? kRunning : verb == "stop" ? kStopped : state;
    return state == wanted && state != kNoState ? 0 : 1;
}

std::string ProgramFolder() {
    std::error_code ec;
    auto exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// The programs attached through the running server to the data folder's database files, with
// their connections counted. A file the server cannot open is held by nobody through it; a
// server that cannot be asked is a failure (nothing is known).
int Attached() {
    using namespace platform::services;
    uService::RegisterDatabaseServerService();
    if (uService::GetServiceState(kServiceName) != kRunning) return 0;
    uORV_Functions::InitPaths(ProgramFolder());
    std::map<std::pair<std::string, std::int64_t>, int> programs;
    std::error_code ec;
    const fs::directory_iterator folder(uORV_Classes::ConfigRecord.DataPath, ec);
    if (ec) Fail("cannot read the data folder " + uORV_Classes::ConfigRecord.DataPath + ": " + ec.message());
    for (const auto& e : folder) {
        std::string ext = e.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".fdb" || !e.is_regular_file()) continue;
        try {
            for (const auto& a : uService::OtherAttachments("127.0.0.1:" + e.path().string())) ++programs[{a.process, a.pid}];
        } catch (const benthora::fb::Error& err) {
            if (!err.IsFileProblem()) Fail("cannot ask the server who uses " + e.path().string() + ": " + err.what());
        }
    }
    for (const auto& [who, n] : programs) {
        const auto& [program, pid] = who;
        std::string line = program.empty() ? "a program" : program;
        line += " (";
        if (pid > 0) line += "process " + std::to_string(pid) + ", ";
        line += std::to_string(n) + (n == 1 ? " connection)" : " connections)");
        std::printf("%s\n", line.c_str());
    }
    return 0;
}

int Settings(const std::string& verb, const std::string& value) {
    uORV_Functions::InitPaths(ProgramFolder());
    if (verb == "data-folder" || verb == "database") {
        std::printf("%s\n", (verb == "database" ? uORV_Classes::ConfigRecord.DefaultDB : uORV_Classes::ConfigRecord.DataPath).c_str());
        return 0;
    }
    if (value != "on" && value != "off") return 2;
    uORV_Functions::WriteAllUsersValue("UseTCP", "b", value == "on");
    std::printf("UseTCP %s in %s\n", value.c_str(), uORV_Functions::AllUsersFileName().c_str());
    return 0;
}

std::string Option(std::vector<std::string>& args, const std::string& name, const std::string& def = {}) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) {
            std::string v = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            return v;
        }
    return def;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string verb = args.empty() ? "" : args.front();
    try {
        if (verb == "init" || verb == "--service") {
            const std::string serverUser = Option(args, "--server-user");
            if (verb == "--service" && args.size() == 2) return RunService(args[1], serverUser);
            if (verb == "init") {
                const std::string port = Option(args, "--port");
                const std::string credentials = Option(args, "--credentials");
                const std::string bind = Option(args, "--bind", "127.0.0.1");
                if (args.size() == 2) return Init(args[1], std::atoi(port.c_str()), credentials, bind, serverUser);
            }
        } else if (verb == "start" || verb == "stop" || verb == "status") {
            return Control(verb);
        } else if (verb == "logging" && args.size() == 2 &&
                   (args[1] == "start" || args[1] == "stop" || args[1] == "status" || args[1] == "release" ||
                    args[1] == "reopen")) {
            return ControlLogging(args[1]);
        } else if (verb == "attached" && args.size() == 1) {
            return Attached();
        } else if ((verb == "use-tcp" && args.size() == 2) || ((verb == "data-folder" || verb == "database") && args.size() == 1)) {
            if (Settings(verb, args.size() == 2 ? args[1] : "") == 0) return 0;
        }
    } catch (const std::exception& e) {
        Report(e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: benthora-fbserver init <root> --port <n> --credentials <file> [--bind <address>] [--server-user <name>]\n"
                 "       benthora-fbserver --service <root> [--server-user <name>]\n"
                 "       benthora-fbserver start | stop | status\n"
                 "       benthora-fbserver logging start | stop | status | release | reopen\n"
                 "       benthora-fbserver attached\n"
                 "       benthora-fbserver use-tcp on|off | data-folder | database\n");
    return 2;
}
