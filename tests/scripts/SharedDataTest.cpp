// The data folder is shared by every member of the group "benthora": on an installation made by
// the install step, two crew members, each under their own user in the group, take turns at the
// day's jobs (crew_jobs: Vault Keeper's backup and restore, the plotter's profile and depth
// palette, Quaymaster's marks and XYZ exports, Gridwright's import and area export over the last
// export, the hub's raw log). Each turn must do all of them, and every folder and file they made
// must stay the group's to write: also the export folder that the first user's marks export made
// again after it was gone.
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/winmsg/WinMsg.h"
#include "support/ChildProgram.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int Shell(const std::string& command) { return std::system(command.c_str()); }

// One line of `ls -l` for a path (mode, owner, group, size, path below the data folder).
std::string Listed(const fs::path& p, const fs::path& data) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return "? " + p.string();
  char mode[11] = "----------";
  if (S_ISDIR(st.st_mode)) mode[0] = 'd';
  const char rwx[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i)
    if (st.st_mode & (0400 >> i)) mode[1 + i] = rwx[i];
  if (st.st_mode & S_ISGID) mode[6] = (st.st_mode & S_IXGRP) ? 's' : 'S';
  const passwd* pw = ::getpwuid(st.st_uid);
  const group* gr = ::getgrgid(st.st_gid);
  char line[512];
  std::snprintf(line, sizeof line, "%s %-10s %-9s %10lld  %s", mode, pw ? pw->pw_name : "?", gr ? gr->gr_name : "?",
                static_cast<long long>(st.st_size), p.lexically_relative(data).c_str());
  return line;
}

class SharedData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::umask(022);
    dir_ = new testsupport::TempDir;
    root_ = dir_->path().string();
    // The crew reach the installation below the scratch folder.
    ::chmod(root_.c_str(), 0755);
    installed_ = Shell("BENTHORA_BUILD='" + std::string(BENTHORA_BUILD_DIR) + "' bash '" + BENTHORA_SOURCE_DIR +
                     "/scripts/install' --root '" + root_ + "' >'" + root_ + "/install.log' 2>&1") == 0;
    std::istringstream env(testsupport::readText(root_ + "/etc/benthora3d/environment"));
    for (std::string line; std::getline(env, line);)
      if (const auto eq = line.find('='); eq != std::string::npos)
        ::setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
    // The logging service runs as root, as the install started it: Vault Keeper's restore, run
    // by a crew member, must still stop it and start it again.
  }
  static void TearDownTestSuite() {
    if (installed_) Shell("'" + root_ + "/opt/Benthora3D/bin/brinedblog3d' stop >/dev/null 2>&1");
    for (const std::string& u : users_) Shell("userdel '" + u + "' >/dev/null 2>&1");
    users_.clear();
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(installed_) << testsupport::readText(root_ + "/install.log"); }

  static std::string data() { return root_ + "/opt/Benthora3D/data"; }

  // A new user in the group "benthora" (and "firebird", for the engine's lock files), as the
  // install step makes the crew; with a home of their own.
  struct Crew {
    std::string name, home;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
  };
  static Crew NewCrewMember(const std::string& role) {
    Crew c;
    c.name = "bt" + role + std::to_string(::getpid() % 100000);
    c.home = root_ + "/home/" + c.name;
    users_.push_back(c.name);
    Shell("userdel '" + c.name + "' >/dev/null 2>&1");  // left by a run that was killed
    if (Shell("useradd --no-create-home --no-user-group --gid benthora --groups firebird --shell /usr/sbin/nologin "
            "--home-dir '" + c.home + "' '" + c.name + "'") != 0)
      return c;
    const passwd* pw = ::getpwnam(c.name.c_str());
    if (!pw) return c;
    c.uid = pw->pw_uid;
    c.gid = pw->pw_gid;
    int n = 16;
    c.groups.resize(n);
    if (::getgrouplist(c.name.c_str(), c.gid, c.groups.data(), &n) < 0) return c.uid = 0, c;
    c.groups.resize(n);
    fs::create_directories(c.home);
    ::chown(c.home.c_str(), c.uid, c.gid);
    ::chmod(c.home.c_str(), 0700);
    return c;
  }

  // A program started as the crew member, with umask 022, in the environment their session has
  // (plus `extra`); its output goes to `out`.
  static pid_t StartAs(const Crew& c, const std::vector<std::string>& args, const std::string& out,
                       const std::vector<std::string>& extra = {}) {
    std::vector<std::string> env = {"HOME=" + c.home, "USER=" + c.name, "LOGNAME=" + c.name,
                                    "BENTHORA3D_RUNTIME_DIR=" + c.home + "/run"};
    for (char** e = environ; *e; ++e) {
      const std::string v = *e, name = v.substr(0, v.find('='));
      if (name == "HOME" || name == "USER" || name == "LOGNAME" || name == "BENTHORA3D_RUNTIME_DIR" ||
          name == "XDG_CACHE_HOME" || name == "XDG_CONFIG_HOME")
        continue;
      bool replaced = false;
      for (const std::string& x : extra) replaced = replaced || x.substr(0, x.find('=')) == name;
      if (replaced) continue;
      env.push_back(name == "LSAN_OPTIONS" ? "LSAN_OPTIONS=suppressions=" + root_ + "/lsan.supp:print_suppressions=0" : v);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (fd < 0 || ::dup2(fd, 1) < 0 || ::dup2(fd, 2) < 0) _exit(125);
      if (::setgroups(c.groups.size(), c.groups.data()) != 0 || ::setgid(c.gid) != 0 || ::setuid(c.uid) != 0) _exit(126);
      ::umask(022);
      if (::chdir(c.home.c_str()) != 0) _exit(125);
      ::execve(args[0].c_str(), argv.data(), envp.data());
      _exit(127);
    }
    if (fd >= 0) ::close(fd);
    return pid;
  }

  // The exit status of a program started with StartAs (128 + signal); killed and -1 when it has
  // not ended within the limit.
  static int WaitExit(pid_t pid, std::chrono::seconds limit) {
    int status = -1;
    testsupport::WaitUntil(
        [&] {
          int st = 0;
          if (::waitpid(pid, &st, WNOHANG) != pid) return false;
          status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          return true;
        },
        limit);
    if (status == -1) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    return status;
  }

  // crew_jobs as the crew member with these arguments after the install prefix; its output, and
  // its exit status in `status`.
  static std::string RunJobs(const Crew& c, const std::vector<std::string>& args, const std::string& tag, int& status) {
    const std::string out = root_ + "/jobs-" + tag + ".txt";
    std::vector<std::string> all = {root_ + "/crew_jobs", root_ + "/opt/Benthora3D"};
    all.insert(all.end(), args.begin(), args.end());
    status = WaitExit(StartAs(c, all, out), 300s);
    return testsupport::readText(out);
  }

  // What crew_jobs needs from outside the data folder, readable by the crew.
  static void ProvideCrewJobs() {
    fs::copy_file(CREW_JOBS_EXE, root_ + "/crew_jobs", fs::copy_options::overwrite_existing);
    fs::copy_file(std::string(BENTHORA_SOURCE_DIR) + "/tests/lsan.supp", root_ + "/lsan.supp",
                  fs::copy_options::overwrite_existing);
    fs::create_directories(root_ + "/home");
  }

  static testsupport::TempDir* dir_;
  static std::string root_;
  static bool installed_;
  static std::vector<std::string> users_;
};

testsupport::TempDir* SharedData::dir_ = nullptr;
std::string SharedData::root_;
bool SharedData::installed_ = false;
std::vector<std::string> SharedData::users_;

TEST_F(SharedData, EveryCrewMemberOfTheGroupDoesEveryJobAndLeavesWhatTheyMadeToTheGroup) {
  ProvideCrewJobs();
  testsupport::writeText(root_ + "/survey.xyz", "174.25 -41.5 12.3\n174.25 -41.51 20\n174.3 -41.52 30\n");

  // The install step makes the suite's exchange folders; a data folder may still lose its export
  // folder (an older installation, a clerk tidying up): then the first export makes it.
  for (const char* folder : {"/export", "/import"}) EXPECT_TRUE(fs::is_directory(data() + folder)) << folder;
  fs::remove_all(data() + "/export");

  // Every folder the install step made below the data folder keeps what is made in it in the group.
  std::set<std::string> installed;
  for (const auto& e : fs::recursive_directory_iterator(data())) {
    installed.insert(e.path().string());
    struct stat st {};
    if (::lstat(e.path().c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      EXPECT_EQ(st.st_mode & 02070, 02070u) << Listed(e.path(), data());
  }

  const std::string serviceRuns = "'" + root_ + "/opt/Benthora3D/bin/brinedblog3d' status | grep -q ': running$'";
  ASSERT_EQ(Shell(serviceRuns), 0) << "the install step left the logging service stopped";

  const Crew first = NewCrewMember("first"), second = NewCrewMember("second");
  ASSERT_NE(first.uid, 0u) << "no first crew member";
  ASSERT_NE(second.uid, 0u) << "no second crew member";
  // The second works on what the first made, then the first on what the second made.
  struct Turn {
    const Crew* crew;
    const char* tag;
  };
  for (const Turn t : {Turn{&first, "A1"}, Turn{&second, "B"}, Turn{&first, "A2"}}) {
    SCOPED_TRACE(t.crew->name);
    int status = 0;
    const std::string output = RunJobs(*t.crew, {root_ + "/survey.xyz", t.tag}, t.tag, status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("done"), std::string::npos) << output;
    std::printf("The export folder after %s's turn:\n", t.crew->name.c_str());
    std::fflush(stdout);
    Shell("cd '" + data() + "' && ls -ld export && ls -l export");
  }

  // Each restore stopped the logging service and started it again, whoever ran it before.
  EXPECT_EQ(Shell(serviceRuns), 0) << "the logging service was not started again";

  // The hub's raw log holds every turn's lines.
  std::string rawLog;
  for (const auto& e : fs::directory_iterator(data() + "/Keelby")) rawLog += testsupport::readText(e.path().string());
  for (const char* tag : {"*A1", "*B", "*A2"}) EXPECT_NE(rawLog.find(tag), std::string::npos) << tag;

  // Everything the programs made: the group's to write, folders keeping new files in the group.
  const group* benthora = ::getgrnam("benthora");
  ASSERT_NE(benthora, nullptr);
  std::string listing;
  for (const auto& e : fs::recursive_directory_iterator(data())) {
    const std::string p = e.path().string();
    if (installed.count(p)) continue;
    listing += Listed(e.path(), data()) + "\n";
    struct stat st {};
    ASSERT_EQ(::lstat(p.c_str(), &st), 0) << p;
    EXPECT_EQ(st.st_gid, benthora->gr_gid) << p;
    if (S_ISDIR(st.st_mode))
      EXPECT_EQ(st.st_mode & 02070, 02070u) << p;
    else
      EXPECT_EQ(st.st_mode & 0060, 0060u) << p;
    EXPECT_EQ(st.st_mode & 0002, 0u) << p;
  }
  // The installed database that the restores replaced, too.
  listing += Listed(data() + "/bathymetry.fdb", data()) + "\n";
  struct stat db {};
  ASSERT_EQ(::stat((data() + "/bathymetry.fdb").c_str(), &db), 0);
  EXPECT_EQ(db.st_mode & 0060, 0060u);
  std::printf("Made in the data folder during the turns:\n%s", listing.c_str());
}

// One clerk's Quay Master runs; another clerk starts Vault Keeper and the plotter: both refuse,
// though they can post to none of the first clerk's windows. Once Quay Master has ended, both go on.
TEST_F(SharedData, AnotherClerksQuaymasterStopsVaultKeeperAndThePlotter) {
  ProvideCrewJobs();
  const Crew clerk1 = NewCrewMember("clerk1"), clerk2 = NewCrewMember("clerk2");
  ASSERT_NE(clerk1.uid, 0u);
  ASSERT_NE(clerk2.uid, 0u);
  const pid_t quaymaster = StartAs(clerk2, {root_ + "/opt/Benthora3D/bin/quaymaster"}, root_ + "/quaymaster.txt",
                                   {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(testsupport::WaitUntil([] { return winmsg::IsProgramRunningForAnyUser("quaymaster"); }, 60s))
      << testsupport::readText(root_ + "/quaymaster.txt");
  int status = 0;
  std::string said = RunJobs(clerk1, {"--starts"}, "starts-beside", status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("vault keeper: Please close Quay Master first if you use Vault Keeper\n"), std::string::npos) << said;
  EXPECT_NE(said.find("plotter: Please close Quay Master before using Benthora.\n"), std::string::npos) << said;
  EXPECT_EQ(said.find("plotter ran"), std::string::npos) << said;

  ::kill(quaymaster, SIGTERM);
  EXPECT_EQ(WaitExit(quaymaster, 60s), 0) << testsupport::readText(root_ + "/quaymaster.txt");
  said = RunJobs(clerk1, {"--starts"}, "starts-alone", status);
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("vault keeper: \n"), std::string::npos) << said;
  EXPECT_NE(said.find("plotter ran\n"), std::string::npos) << said;
}

}  // namespace
