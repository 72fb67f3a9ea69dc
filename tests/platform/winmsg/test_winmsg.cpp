/*
 * Exercises window registration, look-up and message posting between processes, and the presence
 * marks that show whether a program is running. The fixture points the runtime folder at a fresh
 * temporary folder through the environment; forked children inherit that setting, so both sides
 * meet in the same place. A typical test registers a window in the parent, lets a child find it
 * and post to it, then reads the messages after the child has ended. The last test delivers them
 * through the Qt event loop instead.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/winmsg/MessageWindow.h"
#include "platform/winmsg/WinMsg.h"

using namespace winmsg;

namespace {

class WinMsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/winmsg-test-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ::setenv("BENTHORA3D_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("BENTHORA3D_RUNTIME_DIR");
    std::filesystem::remove_all(dir_);
  }
  // Runs fn in a child process and returns its exit status.
  template <class F>
  int InChild(F fn) {
    // The child leaves through _exit, so neither the parent's copied stack objects nor its exit
    // handlers run their clean-up there. Waiting for it means that whatever it posted has been
    // sent when this returns. A child killed by a signal gives -1, which no exit code can equal.
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(fn());
    int st = 0;
    ::waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
  std::string dir_;
};

TEST_F(WinMsgTest, MessagesPostedFromAnotherProcessArriveInOrder) {
  // Registered before the fork, so that the child can find it. The messages wait in the window
  // until Receive is called after the child has ended.
  TWindowRegistration win("TfrmTideMain", "ORVKeelby Control Panel");
  int rc = InChild([] {
    WindowHandle h = FindWindow("TfrmTideMain", "ORVKeelby Control Panel");
    if (!h) return 1;
    if (!PostMessage(h, WM_USER + 111, 1, 1)) return 2;
    if (!PostMessage(h, WM_CLOSE, 0, -7)) return 3;
    // The extreme values show that all 32 bits and the signs survive the passage.
    if (!PostMessage(h, 0xFFFFFFFFu, INT32_MIN, INT32_MAX)) return 4;
    return 0;
  });
  ASSERT_EQ(rc, 0);
  auto a = win.Receive(), b = win.Receive(), c = win.Receive();
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->msg, WM_USER + 111);
  EXPECT_EQ(a->wParam, 1);
  EXPECT_EQ(a->lParam, 1);
  EXPECT_EQ(b->msg, WM_CLOSE);
  EXPECT_EQ(b->lParam, -7);
  EXPECT_EQ(c->msg, 0xFFFFFFFFu);
  EXPECT_EQ(c->wParam, INT32_MIN);
  EXPECT_EQ(c->lParam, INT32_MAX);
  // With nothing left, Receive returns an empty result and does not wait for more.
  EXPECT_FALSE(win.Receive());
}

TEST_F(WinMsgTest, FindWindowMatchesClassAndOrCaptionWithoutRegardToCase) {
  TWindowRegistration hub("TfrmTideMain", "ORVKeelby Control Panel");
  TWindowRegistration nav("TApplication", "Benthora Navigator");
  struct Case { const char* cls; const char* cap; const TWindowRegistration* want; };
  // An empty class or caption matches anything, but not both at once. When both are given both
  // must match, so the right class with another caption finds nothing.
  const std::vector<Case> cases = {
      {"TfrmTideMain", "ORVKeelby Control Panel", &hub},
      {"tfrmtidemain", "", &hub},
      {"", "orvkeelby control panel", &hub},
      {"TApplication", "Benthora Navigator", &nav},
      {"TfrmTideMain", "Benthora Tide", nullptr},
      {"TMainForm", "", nullptr},
      {"", "", nullptr},
  };
  for (const auto& c : cases) {
    WindowHandle h = FindWindow(c.cls, c.cap);
    if (c.want) {
      EXPECT_EQ(h, c.want->handle()) << c.cls << "/" << c.cap;
    } else {
      EXPECT_FALSE(h) << c.cls << "/" << c.cap;
    }
  }
}

TEST_F(WinMsgTest, WindowOfADeadProgramIsNotFoundAndIsCleared) {
  int rc = InChild([] {
    // Never deleted, so its destructor does not run and its entry stays in the folder when the
    // child ends.
    new TWindowRegistration("TfrmTideMain", "Benthora Tide");  // dies without unregistering
    return FindWindow("TfrmTideMain", "Benthora Tide") ? 0 : 1;
  });
  ASSERT_EQ(rc, 0);
  EXPECT_FALSE(FindWindow("TfrmTideMain", "Benthora Tide"));
  // Counted after the look-up above, which must itself have removed what the dead child left
  // behind.
  size_t left = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir_)) ++left;
  EXPECT_EQ(left, 0u);
}

TEST_F(WinMsgTest, ClosedWindowIsGoneAndPostsFail) {
  // Declared outside the block so that the handle outlives the window it names.
  WindowHandle h;
  {
    TWindowRegistration w("TMainForm", " ");
    h = w.handle();
    EXPECT_TRUE(IsWindow(h));
  }
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessage(h, WM_CLOSE, 0, 0));
  EXPECT_FALSE(PostMessage(WindowHandle{}, WM_CLOSE, 0, 0));
}

TEST_F(WinMsgTest, HandlesAsNumbers) {
  TWindowRegistration a("A", "1"), b("B", "2");
  // Zero is kept for the empty handle. Other numbers stay the same for the same window, however
  // its handle was obtained, and an unknown number turns into an empty handle.
  const uintptr_t ia = HandleToId(a.handle()), ib = HandleToId(b.handle());
  EXPECT_NE(ia, 0u);
  EXPECT_NE(ia, ib);
  EXPECT_EQ(HandleToId(FindWindow("A", "")), ia);
  EXPECT_EQ(IdToHandle(ib), b.handle());
  EXPECT_EQ(HandleToId(WindowHandle{}), 0u);
  EXPECT_FALSE(IdToHandle(0));
  EXPECT_FALSE(IdToHandle(99999));
}

TEST_F(WinMsgTest, RecordsOfTheWrongSizeAreDropped) {
  TWindowRegistration w("C", "D");
  int s = ::socket(AF_UNIX, SOCK_DGRAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address starts zeroed and at most size - 1 bytes are copied, so the path stays terminated.
  std::strncpy(addr.sun_path, w.handle().socketPath.c_str(), sizeof addr.sun_path - 1);
  const char shortRec[8] = {1, 0, 0, 0, 1, 0, 0, 0};
  const char longRec[16] = {};
  ::sendto(s, shortRec, sizeof shortRec, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::sendto(s, longRec, sizeof longRec, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(s);
  // Datagrams queue in order, so this message lies behind the two bad ones. The single Receive
  // below must pass over both and still return it.
  ASSERT_TRUE(PostMessage(w.handle(), 42, 1, 2));
  auto m = w.Receive();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->msg, 42u);
  EXPECT_FALSE(w.Receive());
}

TEST_F(WinMsgTest, RuntimeFolderIsPrivate) {
  ::chmod(dir_.c_str(), 0755);
  // The folder already exists with mode 0755, so the call has to tighten an existing folder, not
  // only create a private one.
  EXPECT_EQ(RuntimeFolder(), dir_);
  struct stat st{};
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  TWindowRegistration w("A", "B");
  ASSERT_EQ(::stat(w.handle().socketPath.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(WinMsgTest, PresenceRefusesASecondHolderInAnotherProcess) {
  EXPECT_FALSE(IsProgramRunning("orvkeelby3d"));
  auto first = TProgramPresence::TryAcquire("orvkeelby3d");
  ASSERT_TRUE(first);
  EXPECT_TRUE(IsProgramRunning("orvkeelby3d"));
  // The child returns 1 if it does get the presence, so 0 here means it was refused.
  EXPECT_EQ(InChild([] { return TProgramPresence::TryAcquire("orvkeelby3d") ? 1 : 0; }), 0);
  EXPECT_EQ(InChild([] { return IsProgramRunning("orvkeelby3d") ? 0 : 1; }), 0);
  first.reset();
  EXPECT_FALSE(IsProgramRunning("orvkeelby3d"));
  EXPECT_TRUE(TProgramPresence::TryAcquire("orvkeelby3d"));
  // A name that could lead out of the folder throws when acquiring, while the query merely answers
  // no.
  EXPECT_THROW(TProgramPresence::TryAcquire("../evil"), WinMsgError);
  EXPECT_FALSE(IsProgramRunning("../evil"));
}

// Another user's program (its own runtime folder) is seen through the run folder, not as this
// user's; without the run folder a program runs on, seen by its own user only; a FIFO planted in
// the group's folder neither blocks nor counts.
TEST_F(WinMsgTest, APresenceIsSeenByEveryUserThroughTheRunFolder) {
  const std::string run = dir_ + "/run", other = dir_ + "/other";
  ::setenv("BENTHORA3D_RUNDIR", run.c_str(), 1);
  ASSERT_EQ(::mkdir(run.c_str(), 02775), 0);
  {
    ::setenv("BENTHORA3D_RUNTIME_DIR", other.c_str(), 1);
    // Acquired while the runtime folder points elsewhere, then the setting is switched back. This
    // process thereby plays both users, and only the run folder connects them.
    auto clerk2 = TProgramPresence::TryAcquire("quaymaster");
    ::setenv("BENTHORA3D_RUNTIME_DIR", dir_.c_str(), 1);
    ASSERT_TRUE(clerk2);
    EXPECT_FALSE(IsProgramRunning("quaymaster"));
    EXPECT_TRUE(IsProgramRunningForAnyUser("quaymaster"));
    EXPECT_EQ(InChild([] { return IsProgramRunningForAnyUser("quaymaster") ? 0 : 1; }), 0);
    EXPECT_FALSE(IsProgramRunningForAnyUser("gridwright"));
    struct stat st {};
    ASSERT_EQ(::stat((run + "/quaymaster.present").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
  }
  EXPECT_FALSE(IsProgramRunningForAnyUser("quaymaster"));

  // Opening a FIFO for reading normally blocks until a writer appears, so a plain open of this
  // entry would hang the test.
  ASSERT_EQ(::mkfifo((run + "/gridwright.present").c_str(), 0666), 0);
  EXPECT_TRUE(TProgramPresence::TryAcquire("gridwright"));
  EXPECT_FALSE(IsProgramRunningForAnyUser("gridwright"));

  ::setenv("BENTHORA3D_RUNDIR", (dir_ + "/none").c_str(), 1);
  // The run folder does not exist here: acquiring still succeeds, and only the query for the
  // user's own programs sees it.
  auto alone = TProgramPresence::TryAcquire("quaymaster");
  EXPECT_TRUE(alone);
  EXPECT_TRUE(IsProgramRunning("quaymaster"));
  EXPECT_FALSE(IsProgramRunningForAnyUser("quaymaster"));
  ::unsetenv("BENTHORA3D_RUNDIR");
}

TEST_F(WinMsgTest, MessageWindowDispatchesOnTheEventLoop) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  std::vector<Message> got;
  // The callback holds a reference to got, which is declared first and so outlives the window.
  TMessageWindow win("TfrmTideMain", "ORVKeelby Control Panel",
                     [&](const Message& m) { got.push_back(m); });
  ASSERT_EQ(InChild([] {
              WindowHandle h = FindWindow("TfrmTideMain", "");
              return h && PostMessage(h, WM_USER + 112, 1, 1) && PostMessage(h, WM_CLOSE, 1, 1)
                         ? 0 : 1;
            }),
            0);
  // The messages were posted while the parent was waiting for the child, so they are dispatched
  // only once events are processed. The 3 second limit turns a lost message into a failure instead
  // of an endless loop.
  QElapsedTimer t;
  t.start();
  while (got.size() < 2 && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].msg, WM_USER + 112);
  EXPECT_EQ(got[1].msg, WM_CLOSE);
}

}  // namespace
