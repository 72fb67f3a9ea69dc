#include "platform/system/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "support/ChildProgram.h"
#include "support/TempDir.h"

using namespace platform;

TEST(Process, SplitsACommandLineLikeWindowsPrograms) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"vaultkeeper /r", {"vaultkeeper", "/r"}},
        {"  a   b\tc ", {"a", "b", "c"}},
        {"\"/opt/My Programs/x\" \"two words\" last", {"/opt/My Programs/x", "two words", "last"}},
        {"say \\\"hi\\\"", {"say", "\"hi\""}},
        {"a\"b c\"d", {"ab cd"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(splitCommandLine(c.line), c.args) << c.line;
}

TEST(Process, ArgumentsReachTheProgramUnchangedWithoutAShell) {
    testsupport::TempDir dir;
    const std::string out = dir.file("out");
    pid_t pid;
    // A shell would expand these; the program must see them as they are.
    ASSERT_EQ(startProcess({"sh", "-c", "printf '%s|' \"$@\" > \"$0\"", out, "$HOME", "a;b", "*"}, pid), 0);
    int code = -2;
    EXPECT_EQ(waitProcess(pid, 5000, &code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testsupport::readText(out), "$HOME|a;b|*|");
}

TEST(Process, WaitReportsTimeOutAndFailedStart) {
    pid_t pid;
    EXPECT_EQ(startProcess({"no-such-program-benthora"}, pid), ENOENT);
    EXPECT_EQ(startProcess({}, pid), ENOENT);
    ASSERT_EQ(startProcess({"sleep", "5"}, pid), 0);
    EXPECT_EQ(waitProcess(pid, 50), kWaitTimeout);
    EXPECT_TRUE(processAlive(pid));
    ::kill(pid, SIGKILL);
    ASSERT_EQ(startProcess({"sh", "-c", "exit 3"}, pid), 0);
    int code = 0;
    EXPECT_EQ(waitProcess(pid, 5000, &code), 0);
    EXPECT_EQ(code, 3);
}

TEST(Process, DetachedProgramRunsInItsOwnSession) {
    pid_t pid = -1;
    ASSERT_EQ(startDetached({"sleep", "5"}, &pid), 0);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(processAlive(pid));
    EXPECT_NE(::getsid(pid), ::getsid(0));  // a session of its own, away from our terminal
    ::kill(pid, SIGKILL);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !processAlive(pid); }, std::chrono::seconds(60)));
    EXPECT_EQ(startDetached({"/no/such/program"}), ENOENT);
    testsupport::TempDir dir;
    const std::string notExecutable = dir.file("plain");
    testsupport::writeText(notExecutable, "text");
    EXPECT_EQ(startDetached({notExecutable}), EACCES);
}

TEST(Process, WatchedStartTellsAnEarlyEndAndLeavesARunningProgramOnItsOwn) {
    // Ends at once: its exit code and what it wrote on standard error.
    const WatchedStart failed = startWatched({"sh", "-c", "echo first >&2; echo 'last reason' >&2; exit 3"}, 10000);
    EXPECT_EQ(failed.error, 0);
    EXPECT_TRUE(failed.ended);
    EXPECT_EQ(failed.exitCode, 3);
    EXPECT_EQ(failed.errorOutput, "first\nlast reason\n");
    // More than the kept tail: its end.
    const WatchedStart chatty = startWatched(
        {"sh", "-c", "i=0; while [ $i -lt 2000 ]; do echo line$i >&2; i=$((i+1)); done; exit 1"}, 10000);
    EXPECT_TRUE(chatty.ended);
    EXPECT_EQ(chatty.errorOutput.size(), 4096u);
    EXPECT_TRUE(chatty.errorOutput.ends_with("\nline1999\n"));
    // Still running after the watch: on its own, in a session of its own, not our child.
    const WatchedStart running = startWatched({"sleep", "30"}, 200);
    EXPECT_EQ(running.error, 0);
    EXPECT_FALSE(running.ended);
    ASSERT_GT(running.pid, 0);
    EXPECT_TRUE(processAlive(running.pid));
    EXPECT_NE(::getsid(running.pid), ::getsid(0));
    EXPECT_EQ(::waitpid(running.pid, nullptr, WNOHANG), -1);
    ::kill(running.pid, SIGKILL);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !processAlive(running.pid); }, std::chrono::seconds(60)));
    EXPECT_EQ(startWatched({"/no/such/program"}, 100).error, ENOENT);
    testsupport::TempDir dir;
    const std::string notExecutable = dir.file("plain");
    testsupport::writeText(notExecutable, "text");
    EXPECT_EQ(startWatched({notExecutable}, 100).error, EACCES);
}

// Watched for as long as it runs: a late end is told whenever it comes; meanwhile the watcher
// holds none of our descriptors, so what we close is closed.
TEST(Process, WatchingTellsAnEndHoweverLateItComes) {
    int ours[2];
    ASSERT_EQ(::pipe2(ours, O_CLOEXEC), 0);
    const WatchedProgram w = startWatching({"sh", "-c", "sleep 2; echo 'late reason' >&2; exit 4"});
    ASSERT_EQ(w.error, 0);
    ASSERT_GE(w.reportFd, 0);
    ::close(ours[1]);
    pollfd hup{ours[0], POLLIN, 0};
    EXPECT_EQ(::poll(&hup, 1, 5000), 1);
    EXPECT_EQ(::read(ours[0], &hup, 1), 0);  // end of file: no copy of the write end is left open
    ::close(ours[0]);

    pollfd report{w.reportFd, POLLIN, 0};
    EXPECT_EQ(::poll(&report, 1, 0), 0);  // still running
    EXPECT_EQ(::poll(&report, 1, 60000), 1);
    const WatchedStart end = readWatchedEnd(w.reportFd);
    ::close(w.reportFd);
    EXPECT_EQ(end.error, 0);
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.exitCode, 4);
    EXPECT_EQ(end.errorOutput, "late reason\n");

    // A name not on the PATH fails at once; a path that cannot be run, in the report.
    const WatchedProgram missing = startWatching({"no-such-program-here"});
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.reportFd, -1);
    const WatchedProgram unrunnable = startWatching({"/no/such/program"});
    ASSERT_EQ(unrunnable.error, 0);
    EXPECT_EQ(readWatchedEnd(unrunnable.reportFd).error, ENOENT);
    ::close(unrunnable.reportFd);
}

TEST(Process, CapturesOutput) {
    ProcessOutput r = runAndCapture({"sh", "-c", "echo active; exit 2"}, 5000);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.output, "active\n");
    EXPECT_EQ(runAndCapture({"sleep", "5"}, 50).error, kWaitTimeout);
}
