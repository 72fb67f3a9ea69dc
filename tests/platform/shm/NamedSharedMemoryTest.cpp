/*
 * Checks named shared memory blocks and the mutex that goes with each, against the real objects
 * under /dev/shm. The tests work inside a namespace that prefixes object names, so expected names
 * and paths are built from it. Most create a block through one handle, then look at its files, map
 * it, lock it from a second thread or open it through another handle. Objects that another user
 * owns or that every user may write must be refused, with a reason the caller can read.
 */
#include "platform/shm/NamedSharedMemory.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <thread>

#include "support/PeerProcess.h"

using platform::shm::CreateResult;
using platform::shm::LockResult;
using platform::shm::NamedSharedMemory;
using platform::shm::ObjectName;

namespace {

class NamedSharedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { ns_ = testsupport::ShmNamespace(); }
  void TearDown() override {
    // The check comes before the removal: an object that a handle left behind fails its own test,
    // and is then cleared so that it cannot disturb the next one.
    EXPECT_TRUE(testsupport::LeftoverShmObjects().empty());
    testsupport::RemoveShmObjects();
  }
  std::string ns_;
};

TEST_F(NamedSharedMemoryTest, MapsWindowsNamesToObjectNames) {
  struct Case {
    const char* block;
    std::string object;
  } cases[] = {
      {"Global\\ORVKEELBY_DATA", "/" + ns_ + ".ORVKEELBY_DATA"},
      {"Local\\X", "/" + ns_ + ".X"},
      {"SPP_Data", "/" + ns_ + ".SPP_Data"},
      {"Global\\ORVKEELBY_DATA_SMMutex", "/" + ns_ + ".ORVKEELBY_DATA_SMMutex"},
      {"a\\b/c", "/" + ns_ + ".a_b_c"},
      {"../up", "/" + ns_ + "..._up"},
      {"", ""},
      {"Global\\", ""},
  };
  // A Global or Local prefix is dropped and the remaining slashes of both kinds become
  // underscores, so a block name cannot form a path. A name with nothing left after its prefix
  // maps to the empty string, which means refused.
  for (const Case& c : cases) EXPECT_EQ(ObjectName(c.block), c.object) << c.block;
  // With 300 characters the name is over the 255 that Linux allows for a file name.
  EXPECT_EQ(ObjectName(std::string(300, 'x')), "");
}

TEST_F(NamedSharedMemoryTest, RefusesAnUnsafeNamespace) {
  // A slash in the namespace is refused outright, not replaced as it is in a block name.
  setenv("BENTHORA3D_SHM_NAMESPACE", "../x", 1);
  EXPECT_EQ(ObjectName("SPP_Data"), "");
  NamedSharedMemory m;
  EXPECT_EQ(m.Create("SPP_Data", "SPP_Data_SMMutex", 16, false), CreateResult::Failed);
  // The environment belongs to the whole process, so the fixture's namespace is put back for what
  // runs after.
  setenv("BENTHORA3D_SHM_NAMESPACE", ns_.c_str(), 1);
}

TEST_F(NamedSharedMemoryTest, ObjectsAreGroupSharedWithMode0660) {
  // Under this umask a plain create with 0660 would end up as 0640, so the test shows that the
  // mode holds whatever the caller's umask is.
  const mode_t old = umask(022);
  NamedSharedMemory m;
  ASSERT_EQ(m.Create("Global\\ModeBlock", "Global\\ModeBlock_SMMutex", 64, false),
            CreateResult::Created);
  umask(old);
  const group* suite = getgrnam(platform::shm::kSuiteGroup);  // where the suite is installed
  for (const char* obj : {"ModeBlock", "ModeBlock_SMMutex", "ModeBlock.ref"}) {
    struct stat st {};
    ASSERT_EQ(stat(("/dev/shm/" + ns_ + "." + obj).c_str(), &st), 0) << obj;
    EXPECT_EQ(st.st_mode & 0777, 0660u) << obj;
    if (suite && geteuid() == 0) {
      EXPECT_EQ(st.st_gid, suite->gr_gid) << obj;
      // The suite's group vouches for an object of another of its users.
      ASSERT_EQ(chown(("/dev/shm/" + ns_ + "." + obj).c_str(), 65534, suite->gr_gid), 0);
    }
  }
  if (suite && geteuid() == 0) {
    // The block, its mutex and the .ref object now belong to user 65534 but keep the suite's
    // group, and that is enough for Open to accept them.
    NamedSharedMemory other;
    EXPECT_TRUE(other.Open("Global\\ModeBlock", "Global\\ModeBlock_SMMutex")) << other.Refusal();
  }
}

TEST_F(NamedSharedMemoryTest, ViewLargerThanTheBlockIsRefused) {
  NamedSharedMemory m;
  ASSERT_EQ(m.Create("Small", "Small_SMMutex", 100, false), CreateResult::Created);
  // 100 bytes take up one page of 4096, so a view of two pages is too large even after rounding
  // up.
  EXPECT_EQ(m.Map(4096 * 2, false), nullptr);
  void* v = m.Map(100, false);
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(NamedSharedMemory::Unmap(v, 100));
}

TEST_F(NamedSharedMemoryTest, MutexIsRecursiveAndOwnedByOneThread) {
  NamedSharedMemory m;
  ASSERT_EQ(m.Create("Rec", "Rec_SMMutex", 8, false), CreateResult::Created);
  ASSERT_EQ(m.Lock(0), LockResult::Acquired);
  EXPECT_EQ(m.Lock(0), LockResult::Acquired);  // as a Windows mutex: the owner may wait again
  // Both start at values the checks below reject, so a thread that never ran its calls could not
  // pass. The join makes them readable here without a race.
  LockResult other = LockResult::Error;
  bool otherUnlock = true;
  std::thread([&] {
    other = m.Lock(50);
    otherUnlock = m.Unlock();
  }).join();
  EXPECT_EQ(other, LockResult::TimedOut);
  EXPECT_FALSE(otherUnlock);
  EXPECT_TRUE(m.Unlock());
  // Two locks need two unlocks; only after the second can the other thread get the mutex.
  EXPECT_TRUE(m.Unlock());
  std::thread([&] {
    other = m.Lock(50);
    m.Unlock();
  }).join();
  EXPECT_EQ(other, LockResult::Acquired);
}

TEST_F(NamedSharedMemoryTest, ClosedHandleRefusesEverything) {
  NamedSharedMemory m;
  EXPECT_EQ(m.Map(8, false), nullptr);
  EXPECT_EQ(m.Lock(0), LockResult::Error);
  EXPECT_FALSE(m.Unlock());
  EXPECT_FALSE(m.Open("Nothing", "Nothing_SMMutex"));
  // A size of zero is refused, and TearDown sees to it that the failed calls left no object
  // behind.
  EXPECT_EQ(m.Create("Zero", "Zero_SMMutex", 0, false), CreateResult::Failed);
}

// Another local user who makes an object first, or any object every user may write, could stop
// the live data or rewrite it: such an object is refused, whichever of the four it is.
TEST_F(NamedSharedMemoryTest, ObjectsNotOfTheSuiteAreRefused) {
  const bool root = geteuid() == 0;  // only root can give an object to another user
  for (const char* suffix : {".lock", ".ref", "", "_SMMutex"}) {
    for (bool foreign : {false, true}) {
      if (foreign && !root) continue;
      const std::string obj = ns_ + ".Live" + suffix;
      SCOPED_TRACE(obj + (foreign ? " of another user" : " writable by all"));
      // Spoils an object after a proper Create, so that ownership or mode is the one thing wrong
      // with it when the second handle opens it.
      auto spoil = [&] {
        const std::string path = "/dev/shm/" + obj;
        ASSERT_EQ(foreign ? chown(path.c_str(), 65534, 65534) : chmod(path.c_str(), 0666), 0);
      };
      const std::string why = foreign ? "belongs to user 65534" : "every user may write it";
      {
        // The inner block ends both handles before the objects are removed, since the next round
        // creates the same names again.
        NamedSharedMemory owner;
        ASSERT_EQ(owner.Create("Live", "Live_SMMutex", 64, false), CreateResult::Created);
        EXPECT_EQ(owner.Refusal(), "");
        spoil();
        NamedSharedMemory other;
        EXPECT_FALSE(other.Open("Live", "Live_SMMutex"));
        EXPECT_NE(other.Refusal().find("\"/" + obj + "\" is refused"), std::string::npos) << other.Refusal();
        EXPECT_NE(other.Refusal().find(why), std::string::npos) << other.Refusal();
      }
      testsupport::RemoveShmObjects();
    }
  }
  // Made first by someone else, the guard alone keeps a creator out: refused, not waited on.
  const std::string guard = "/" + ns_ + ".Live.lock";
  const int fd = shm_open(guard.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // The mode is set on the descriptor because the umask would cut it down if it were given to
  // shm_open.
  ASSERT_EQ(root ? fchown(fd, 65534, 65534) : fchmod(fd, 0666), 0);
  // A flock belongs to the open file, so it holds out other opens even in this process: a creator
  // that waited for the guard before checking it would hang here.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  NamedSharedMemory creator;
  EXPECT_EQ(creator.Create("Live", "Live_SMMutex", 64, false), CreateResult::Failed);
  EXPECT_NE(creator.Refusal().find(guard), std::string::npos) << creator.Refusal();
  // Closing frees the lock but leaves the object, which has to be removed by hand or TearDown
  // would report it.
  close(fd);
  testsupport::RemoveShmObjects();
}

}  // namespace
