/*
 * Drives uService against a real daemon process and checks the states it reports. The Supervisor
 * fixture points the service definitions and the run folder into a scratch folder through
 * environment variables; a test then writes a definition, asks uService to start, stop or release
 * the service by name, and checks the answer against the process itself by its pid. The daemon's
 * switches produce the slow and stubborn cases. Plain tests after these cover an in-process
 * backend, the mapping of systemd states, file versions and the system log message. The poll
 * interval is shared by the whole program, so tests that change it set it back.
 */
#include "Common/service/uService.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "Common/service/SendMsg.h"
#include "Common/service/rsFileVersion.h"
#include "platform/system/Process.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

using namespace platform::services;
using testsupport::TempDir;

namespace {

// A supervisor set-up in scratch folders with one service per test.
class Supervisor : public ::testing::Test {
protected:
    // Only the services folder is made here. The run folder comes into being with the first start,
    // so a test that changes its mode has to start a service first.
    void SetUp() override {
        ::setenv("BENTHORA3D_SERVICES", dir_.file("services").c_str(), 1);
        ::setenv("BENTHORA3D_RUNDIR", dir_.file("run").c_str(), 1);
        std::filesystem::create_directories(dir_.file("services"));
        // A wait gives up after ten polls, so 100 ms bounds each start or stop at about one
        // second.
        uService::SetPollInterval(100);
    }
    void TearDown() override {
        // Whatever a failed test left running goes now.
        for (const char* name : {"TestSvc", "SlowSvc", "StubbornSvc"}) {
            // A pid is looked for under both suffixes, since a service that never got ready may
            // still have a process. A missing or unreadable file fails the extraction and is
            // passed over. The test for p > 0 matters: kill with 0 would signal the test's own
            // process group, and a negative number a whole group or more.
            for (const char* suffix : {".pid", ".start"}) {
                std::ifstream pid(dir_.file("run/" + std::string(name) + suffix));
                int p = 0;
                if (pid >> p && p > 0) ::kill(p, SIGKILL);
            }
        }
        // The interval is static and would otherwise carry over into later tests of the same
        // program.
        uService::SetPollInterval(1000);
        ::unsetenv("BENTHORA3D_SERVICES");
        ::unsetenv("BENTHORA3D_RUNDIR");
    }
    // The service name goes in as the daemon's first argument, so that it announces itself under
    // the name uService looks for. Defining a name again replaces the earlier definition.
    void define(const std::string& name, const std::string& arguments) {
        std::ofstream f(dir_.file("services/" + name + ".ini"));
        f << "[Service]\nProgram=" << SERVICE_TEST_DAEMON << "\nArguments=" << name << " " << arguments << "\n";
    }
    // Gives -1 when there is no pid file. Tests read it after a start has been confirmed, and
    // before a stop, so that the process can still be looked up by number afterwards.
    int pidOf(const std::string& name) {
        std::ifstream f(dir_.file("run/" + name + ".pid"));
        int p = -1;
        f >> p;
        return p;
    }
    // As a member it outlives TearDown, which still needs the pid files in it.
    TempDir dir_;
};

}  // namespace

TEST_F(Supervisor, StartsQueriesAndStopsARealDaemon) {
    define("TestSvc", "");
    // A service that is defined but was never started counts as stopped, unlike an undefined one,
    // which gives kNoState.
    EXPECT_EQ(uService::GetServiceState("TestSvc"), kStopped);
    EXPECT_EQ(uService::StopServiceByName("TestSvc"), kStopped);  // at once, nothing to stop
    EXPECT_EQ(uService::StartServiceByName("TestSvc"), kRunning);
    const int pid = pidOf("TestSvc");
    EXPECT_TRUE(platform::processAlive(pid));
    EXPECT_EQ(uService::GetServiceState("TestSvc"), kRunning);

    // The limit equals one poll interval, so a single wait inside the second start would already
    // fail the check.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(uService::StartServiceByName("TestSvc"), kRunning);  // already running: no wait
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));

    EXPECT_EQ(uService::StopServiceByName("TestSvc"), kStopped);
    EXPECT_FALSE(platform::processAlive(pid));
    EXPECT_EQ(uService::GetServiceState("TestSvc"), kStopped);
}

TEST_F(Supervisor, AServiceThatIsSlowToStartIsStartPending) {
    // The daemon announces itself after 3000 ms, while the start gives up after about 10 x 100 =
    // 1000 ms.
    define("SlowSvc", "--ready-after 3000");
    // Ten polls of 100 ms end before the service is ready: the last state read comes back.
    EXPECT_EQ(uService::StartServiceByName("SlowSvc"), kStartPending);
    EXPECT_EQ(uService::GetServiceState("SlowSvc"), kStartPending);
    // With 400 ms a full wait would last 4 seconds, long enough to see the service become ready.
    // That the answer is still kStartPending shows that the call returned without waiting.
    uService::SetPollInterval(400);
    EXPECT_EQ(uService::StartServiceByName("SlowSvc"), kStartPending);  // not stopped: left alone
}

TEST_F(Supervisor, AStopIsNotReportedAsDoneWhileTheProcessStillRuns) {
    // The daemon ignores SIGTERM, so the stop request is made but its process lives on until the
    // SIGKILL below.
    define("StubbornSvc", "--ignore-stop");
    ASSERT_EQ(uService::StartServiceByName("StubbornSvc"), kRunning);
    const int pid = pidOf("StubbornSvc");
    EXPECT_EQ(uService::StopServiceByName("StubbornSvc"), kStopPending);
    EXPECT_TRUE(platform::processAlive(pid));
    EXPECT_EQ(uService::GetServiceState("StubbornSvc"), kStopPending);
    ::kill(pid, SIGKILL);
    // SIGKILL takes effect some time after kill returns; asking for the state before the process
    // is gone could still find it.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !platform::processAlive(pid); }, std::chrono::seconds(60)));
    EXPECT_EQ(uService::GetServiceState("StubbornSvc"), kStopped);  // a killed service is not running
}

TEST_F(Supervisor, AServiceStillCleaningUpAfterWithdrawingIsStopPending) {
    // The daemon withdraws its announcement on the stop and then sleeps 600 ms before it exits.
    // That gap is the state tested here.
    define("TestSvc", "--linger 600");
    ASSERT_EQ(uService::StartServiceByName("TestSvc"), kRunning);
    const int pid = pidOf("TestSvc");
    // Ten polls of 30 ms take about 300 ms, half the linger time.
    uService::SetPollInterval(30);  // ten polls end while it lingers
    EXPECT_EQ(uService::StopServiceByName("TestSvc"), kStopPending);
    EXPECT_TRUE(platform::processAlive(pid));
    // Ten polls of 200 ms would outlast the linger and end in kStopped, so kStopPending below
    // means that no wait took place.
    uService::SetPollInterval(200);
    EXPECT_EQ(uService::StopServiceByName("TestSvc"), kStopPending);  // not running: returned as is
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !platform::processAlive(pid); }, std::chrono::seconds(60)));
    EXPECT_EQ(uService::GetServiceState("TestSvc"), kStopped);
}

// A release reaches the running service without stopping it and reads as done once it has let go;
// a reopen likewise. A service that does not let go is not taken for one that has; a service
// that does not run is not asked.
TEST_F(Supervisor, ReleaseAndReopenReachTheRunningServiceWithoutStoppingIt) {
    // With this switch the daemon copies the requested release state into its announcement about
    // every 10 ms.
    define("TestSvc", "--lets-go");
    EXPECT_EQ(uService::ReleaseServiceByName("TestSvc"), kStopped);
    ASSERT_EQ(uService::StartServiceByName("TestSvc"), kRunning);
    const int pid = pidOf("TestSvc");
    EXPECT_FALSE(uService::IsServiceReleased("TestSvc"));
    EXPECT_EQ(uService::ReleaseServiceByName("TestSvc"), kRunning);
    EXPECT_TRUE(uService::IsServiceReleased("TestSvc"));
    EXPECT_EQ(uService::ReopenServiceByName("TestSvc"), kRunning);
    EXPECT_FALSE(uService::IsServiceReleased("TestSvc"));
    // The same pid shows that neither request restarted the process.
    EXPECT_EQ(pidOf("TestSvc"), pid);
    EXPECT_EQ(uService::StopServiceByName("TestSvc"), kStopped);

    define("StubbornSvc", "");
    ASSERT_EQ(uService::StartServiceByName("StubbornSvc"), kRunning);
    // The result is the service's state, not the success of the release: it is kRunning here
    // although nothing was let go. Only IsServiceReleased tells the two apart.
    EXPECT_EQ(uService::ReleaseServiceByName("StubbornSvc"), kRunning);
    EXPECT_FALSE(uService::IsServiceReleased("StubbornSvc"));
    EXPECT_EQ(uService::StopServiceByName("StubbornSvc"), kStopped);
}

// A crew member may not signal the logging service root started at the install; the request goes
// through the group's run folder instead.
TEST_F(Supervisor, AMemberOfTheGroupStopsAServiceRootStarted) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const uid_t member = 65534;
    const gid_t group = 65534;
    define("TestSvc", "");
    ASSERT_EQ(uService::StartServiceByName("TestSvc"), kRunning);
    const int pid = pidOf("TestSvc");
    // The member has to pass through the scratch folder to reach the run folder, which is made
    // writable for the group below.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chown(dir_.file("run").c_str(), 0, group), 0);
    ASSERT_EQ(::chmod(dir_.file("run").c_str(), 02775), 0);
    // Runs work in a child process under the member's ids and returns its exit code, or -1 if a
    // signal ended it. Expectations that fail in a child would not reach the parent's result, so
    // work reports by number. _exit keeps the child from running the parent's exit handlers and
    // the fixture's clean-up.
    auto asMember = [&](auto work) {
        const pid_t child = ::fork();
        if (child == 0) {
            // The order is fixed: once setuid has given up root, the groups can no longer be
            // changed. Code 126 keeps a failure here apart from the 1 and 2 that work returns.
            if (::setgroups(1, &group) != 0 || ::setgid(group) != 0 || ::setuid(member) != 0) ::_exit(126);
            ::_exit(work());
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Signal 0 delivers nothing and only checks permission. Anything but a refusal with EPERM
    // gives 2, so a process that has already gone does not pass as protected.
    EXPECT_EQ(asMember([pid] { return ::kill(pid, 0) == 0 || errno != EPERM ? 2 : 0; }), 0)
        << "the member could signal the service itself";
    EXPECT_EQ(asMember([] { return uService::StopServiceByName("TestSvc") == kStopped ? 0 : 1; }), 0);
    EXPECT_EQ(uService::GetServiceState("TestSvc"), kStopped);
    EXPECT_FALSE(platform::processAlive(pid));
    // Nothing is left behind that would stop the next start at once.
    ASSERT_EQ(uService::StartServiceByName("TestSvc"), kRunning);
    // The daemon looks for a stop about every 10 ms, so a request left over from the member's stop
    // would have ended it well within this time.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(uService::GetServiceState("TestSvc"), kRunning);
    EXPECT_EQ(uService::StopServiceByName("TestSvc"), kStopped);
}

TEST_F(Supervisor, UnknownServicesAndRefusedRequests) {
    // Names that would lead out of the services folder or to a hidden file are answered like
    // unknown ones.
    for (const char* name : {"NoSuchSvc", "../TestSvc", "", ".hidden"}) {
        EXPECT_EQ(uService::GetServiceState(name), kNoState) << name;
        EXPECT_EQ(uService::StartServiceByName(name), kNoState) << name;
        EXPECT_EQ(uService::StopServiceByName(name), kNoState) << name;
    }
    // Written by hand because define always names the real daemon. The temporary stream closes at
    // the end of the statement, so the definition is complete before the start reads it. The
    // service is known here, hence kRequestRefused and not kNoState.
    std::ofstream(dir_.file("services/BrokenSvc.ini")) << "[Service]\nProgram=/no/such/program\n";
    EXPECT_EQ(uService::StartServiceByName("BrokenSvc"), kRequestRefused);
}

TEST(ServiceBackends, RegisteredBackendAnswersForItsName) {
    // A backend that changes state at once. While refuse is set, the short circuit leaves state as
    // it was. requestStart relies on kRunning being nonzero; requestStop compares instead, so it
    // holds whatever the value of kStopped.
    struct Fake : ServiceBackend {
        int state = kStopped;
        bool refuse = false;
        int queryState(const std::string&) override { return state; }
        bool requestStart(const std::string&) override { return !refuse && (state = kRunning); }
        bool requestStop(const std::string&) override { return !refuse && (state = kStopped) == kStopped; }
    };
    auto fake = std::make_shared<Fake>();
    std::vector<bool> busy;
    uService::SetPollInterval(0);
    uService::SetBusyHook([&](bool b) { busy.push_back(b); });
    uService::RegisterServiceBackend("FirebirdServerDefaultInstance", fake);
    EXPECT_EQ(uService::StartServiceByName("FirebirdServerDefaultInstance"), kRunning);
    EXPECT_EQ(uService::StartServiceByName("FirebirdServerDefaultInstance"), kRunning);  // no request, not busy
    fake->refuse = true;
    EXPECT_EQ(uService::StopServiceByName("FirebirdServerDefaultInstance"), kRequestRefused);
    // One pair for the start and one for the refused stop: the hook is told of the end of a
    // request even when it fails. The second start adds nothing.
    EXPECT_EQ(busy, (std::vector<bool>{true, false, true, false}));
    uService::RegisterServiceBackend("FirebirdServerDefaultInstance", nullptr);
    // The hook refers to the local busy and must be gone before the test returns.
    uService::SetBusyHook(nullptr);
    uService::SetPollInterval(1000);
}

TEST(ServiceBackends, SystemdStatesMapToServiceStates) {
    // A reloading unit still serves and counts as running; a failed one has no process and counts
    // as stopped.
    struct Case {
        const char* active;
        int state;
    } cases[] = {{"active", kRunning},         {"reloading", kRunning}, {"inactive", kStopped},
                 {"failed", kStopped},         {"activating", kStartPending},
                 {"deactivating", kStopPending}, {"", kNoState}};
    for (const Case& c : cases) EXPECT_EQ(SystemdBackend::stateOfActiveState(c.active), c.state) << c.active;
}

TEST(FileVersions, SuiteProgramAndFileWithoutVersion) {
    TrsFileVersion v;
    ASSERT_TRUE(v.ReadFromFile(VERSION_MARKER_PROBE));
    // The text is made of three parts; the fourth version word does not appear in it.
    EXPECT_EQ(v.Version, std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Release));
    // Starting from 9 shows that a failed read overwrites the words. They are unsigned, so their
    // sum is 0 only if each of them is.
    uint16_t a = 9, b = 9, c = 9, d = 9;
    EXPECT_FALSE(v.GetVersionWords("/no/such/file", a, b, c, d));
    EXPECT_EQ(v.Version, "");
    EXPECT_EQ(a + b + c + d, 0);
}

// The message arrives at a system log of the test's own; with no log listening, the send says so.
TEST(NetMessage, IsSentToTheSystemLog) {
    testsupport::TempDir tmp;
    const std::string path = tmp.file("log");
    // A datagram socket bound to a path stands in for the system log, so each send arrives as one
    // whole message.
    const int log = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(log, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(log, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    setenv("BENTHORA3D_SYSLOG_SOCKET", path.c_str(), 1);

    EXPECT_EQ(SendMsg::SendNetMessage("Benthora test message: depth 12.5 m"), 0);
    // The bounded wait turns a lost message into a failure after 5 seconds; recv alone would block
    // for good.
    pollfd p{log, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1) << "nothing reached the log";
    char buf[1024] = {};
    const ssize_t n = ::recv(log, buf, sizeof buf - 1, 0);
    ASSERT_GT(n, 0);
    const std::string line(buf, static_cast<size_t>(n));
    // The priority is facility times 8 plus severity: 1 x 8 + 4 = 12.
    EXPECT_EQ(line.rfind("<12>", 0), 0u) << line;  // user facility, warning
    EXPECT_NE(line.find("[" + std::to_string(getpid()) + "]: Benthora test message: depth 12.5 m"),
              std::string::npos) << line;

    ::close(log);
    ::unlink(path.c_str());
    // The variable still names the removed socket, so this send cannot reach the machine's own
    // log. It is unset only afterwards.
    EXPECT_NE(SendMsg::SendNetMessage("nobody listens"), 0);
    unsetenv("BENTHORA3D_SYSLOG_SOCKET");
}
