/*
 * Exercises named shared memory within one process and between processes: creating, opening,
 * mapping, locking and the lifetime of a block. Tests that need another program start a peer
 * process and read its output line before going on, which orders the two sides without sleeps. An
 * instance gets its name, size and timeout first, is then created or opened, and only then mapped
 * or locked. After the test body, TearDown checks that nothing is left in the system.
 */
#include "Common/shm/ORVSharedMemory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "support/PeerProcess.h"

using platform::shm::LockResult;
using testsupport::PeerProcess;

namespace {

using Clock = std::chrono::steady_clock;

// Uses a steady clock, so a change of system time cannot disturb the measured waits; fractions of
// a millisecond are cut off.
long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

class ORVSharedMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::ShmNamespace(); }
  // Runs after the test's local instances and peers are destroyed, so their destructors have
  // already closed whatever the body left open. The removal afterwards keeps a failed test from
  // spoiling the next one.
  void TearDown() override {
    EXPECT_TRUE(testsupport::LeftoverShmObjects().empty()) << "the last close leaves nothing";
    testsupport::RemoveShmObjects();
  }
  static void Setup(TORVSharedMemory& m, const char* name, int size, int timeout = -1) {
    m.SetShareName(name);
    m.SetSize(size);
    m.SetTimeout(timeout);
  }
};

TEST_F(ORVSharedMemoryTest, DefaultsAndNaming) {
  TORVSharedMemory m;
  EXPECT_EQ(m.ShareName(), "");
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Timeout(), -1);
  EXPECT_FALSE(m.ReadOnly());
  EXPECT_FALSE(m.Owner());
  EXPECT_EQ(m.LastError(), "");
  m.SetName("SPP_Data");
  EXPECT_EQ(m.ShareName(), "SPP_Data");
}

// Two instances in one process stand for two programs. Bytes are written through one view and read
// through the other, each under the lock, and b's mapping is left to its destructor.
TEST_F(ORVSharedMemoryTest, CreatorAndOpenerShareTheBytes) {
  TORVSharedMemory a, b;
  Setup(a, "Global\\Shared", 64);
  Setup(b, "Global\\Shared", 64);
  ASSERT_TRUE(a.CreateMapping(false));
  EXPECT_TRUE(a.Owner());
  ASSERT_TRUE(b.OpenMapping());
  EXPECT_FALSE(b.Owner());
  auto* va = static_cast<unsigned char*>(a.MapView());
  auto* vb = static_cast<unsigned char*>(b.MapView());
  ASSERT_TRUE(va && vb);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(va[i], 0) << "a new block is zeroed";
  ASSERT_TRUE(a.Lock());
  std::memset(va, 0x5A, 64);
  EXPECT_TRUE(a.Unlock());
  ASSERT_TRUE(b.Lock());
  EXPECT_EQ(vb[63], 0x5A);
  EXPECT_TRUE(b.Unlock());
  EXPECT_TRUE(a.UnmapView(va));
  EXPECT_FALSE(a.UnmapView(va)) << "a view is unmapped once";
  EXPECT_TRUE(b.UnmapView(vb));
  EXPECT_TRUE(a.CloseMapping());
  EXPECT_FALSE(a.Owner());
}

TEST_F(ORVSharedMemoryTest, CreateRefusesAnOpenInstanceAndAnExistingBlock) {
  TORVSharedMemory a;
  Setup(a, "Twice", 16);
  ASSERT_TRUE(a.CreateMapping(false));
  EXPECT_FALSE(a.CreateMapping(false));
  EXPECT_EQ(a.LastError(), "MEMORY_ALREADY_OPEN");
  // The refused second create must not disturb the mapping that is already open.
  EXPECT_TRUE(a.IsOpen());

  PeerProcess peer({LIVEDATA_PEER, "create", "Held", "16"});
  // Waiting for this line guarantees that the block exists before b tries to create it.
  ASSERT_EQ(peer.ReadLine(), "created");
  TORVSharedMemory b;
  Setup(b, "Held", 16);
  EXPECT_FALSE(b.CreateMapping(false));
  EXPECT_EQ(b.LastError(), "MEMORY_ALREADY_EXISTS");
  EXPECT_FALSE(b.IsOpen());
  EXPECT_FALSE(b.Owner());
  // A failed create leaves the instance closed but usable, so the same object can still open the
  // existing block.
  EXPECT_TRUE(b.OpenMapping());
  peer.CloseInput();
  EXPECT_EQ(peer.Wait(), 0);
}

TEST_F(ORVSharedMemoryTest, ReadOnlyViewsCannotBeWritten) {
  TORVSharedMemory writer, reader;
  Setup(writer, "ReadOnly", 16);
  Setup(reader, "ReadOnly", 16);
  ASSERT_TRUE(writer.CreateMapping(false));
  ASSERT_TRUE(reader.OpenMapping());
  // Set after opening but before MapView, so the access mode has to be applied when the view is
  // mapped.
  reader.SetReadOnly(true);
  // volatile keeps the compiler from reusing an earlier read or dropping the store that is meant
  // to fault.
  auto* w = static_cast<volatile unsigned char*>(writer.MapView());
  auto* r = static_cast<volatile unsigned char*>(reader.MapView());
  ASSERT_TRUE(w && r);
  w[3] = 7;
  EXPECT_EQ(r[3], 7);
  // The write runs in a child process, so the fault does not end the test. The view is shared, so
  // the next check would show a write that got through.
  EXPECT_DEATH(r[3] = 8, "");
  EXPECT_EQ(w[3], 7);
}

// Lock has to return false at once even though the timeout of -1 would otherwise wait without
// limit. Closing what is not open counts as success.
TEST_F(ORVSharedMemoryTest, ClosedInstanceDoesNothing) {
  TORVSharedMemory m;
  Setup(m, "Closed", 16);
  EXPECT_FALSE(m.Lock());
  EXPECT_FALSE(m.Unlock());
  EXPECT_EQ(m.MapView(), nullptr);
  int dummy = 0;
  EXPECT_FALSE(m.UnmapView(&dummy));
  EXPECT_TRUE(m.CloseMapping());
}

TEST_F(ORVSharedMemoryTest, OpeningAMissingBlockFailsCleanly) {
  TORVSharedMemory m;
  Setup(m, "Global\\Missing", 512);
  EXPECT_FALSE(m.OpenMapping());
  EXPECT_FALSE(m.IsOpen());
  EXPECT_EQ(m.MapView(), nullptr);
  EXPECT_FALSE(m.Lock());
  // A failed open must not leave behind any object it made along the way.
  EXPECT_TRUE(testsupport::LeftoverShmObjects().empty());
}

TEST_F(ORVSharedMemoryTest, BlockLivesWhileHeldAndTheNextCreatorSeesZeros) {
  {
    PeerProcess creator({LIVEDATA_PEER, "create", "Life", "32"});
    ASSERT_EQ(creator.ReadLine(), "created");
    TORVSharedMemory user;
    Setup(user, "Life", 32);
    ASSERT_TRUE(user.OpenMapping());
    auto* v = static_cast<unsigned char*>(user.MapView());
    ASSERT_NE(v, nullptr);
    std::memset(v, 0xAB, 32);
    creator.CloseInput();  // the creator closes and leaves
    // Once the creator has exited, user is the only holder, so the block found by late is kept
    // alive by an opener, not by its creator.
    ASSERT_EQ(creator.Wait(), 0);

    TORVSharedMemory late;
    Setup(late, "Life", 32);
    ASSERT_TRUE(late.OpenMapping()) << "still held by one program";
    auto* lv = static_cast<unsigned char*>(late.MapView());
    ASSERT_NE(lv, nullptr);
    // Index 31 is the last of the 32 bytes, still holding the pattern user wrote.
    EXPECT_EQ(lv[31], 0xAB);
    late.UnmapView(lv);
    late.CloseMapping();
    user.UnmapView(v);
  }  // the last holder closes
  EXPECT_TRUE(testsupport::LeftoverShmObjects().empty());
  TORVSharedMemory again;
  Setup(again, "Life", 32);
  // The name must be gone before it is created again; the zeros below then show a new block rather
  // than the old 0xAB bytes.
  EXPECT_FALSE(again.OpenMapping());
  ASSERT_TRUE(again.CreateMapping(false));
  auto* v = static_cast<unsigned char*>(again.MapView());
  ASSERT_NE(v, nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(v[i], 0);
  again.UnmapView(v);
}

TEST_F(ORVSharedMemoryTest, BlockOfAKilledCreatorDiesWithIt) {
  {
    PeerProcess creator({LIVEDATA_PEER, "create", "Orphan", "32"});
    ASSERT_EQ(creator.ReadLine(), "created");
    // Killing the peer skips its own cleanup, so the stale block has to be recognised by whoever
    // uses the name next.
    creator.Kill();
    creator.Wait();
  }
  TORVSharedMemory m;
  Setup(m, "Orphan", 32);
  EXPECT_FALSE(m.OpenMapping()) << "nobody holds it any more";
  EXPECT_TRUE(m.CreateMapping(false));
}

TEST_F(ORVSharedMemoryTest, ProgramsComingAndGoingAtOnceNeverLoseTheBlockOrLeaveItBehind) {
  std::vector<std::unique_ptr<PeerProcess>> peers;
  for (int i = 0; i < 4; ++i)
    peers.push_back(std::make_unique<PeerProcess>(
        std::vector<std::string> {LIVEDATA_PEER, "churn", "Global\\Churn", "150"}));
  // The peers run at the same time on one name and report failure through their exit code; all
  // must have ended before leftovers are counted.
  for (auto& p : peers) EXPECT_EQ(p->Wait(), 0);
  peers.clear();
  EXPECT_TRUE(testsupport::LeftoverShmObjects().empty());
}

TEST_F(ORVSharedMemoryTest, HolderKilledWhileLockedDoesNotBlockTheNextLocker) {
  TORVSharedMemory m;
  // A finite timeout turns a lock that is never released into a failure instead of a hang.
  Setup(m, "Global\\Victim", 64, 5000);
  ASSERT_TRUE(m.CreateMapping(false));
  PeerProcess holder({LIVEDATA_PEER, "lock", "Global\\Victim", "64", "-1"});
  ASSERT_EQ(holder.ReadLine(), "locked");
  holder.Kill();
  holder.Wait();

  const auto start = Clock::now();
  EXPECT_TRUE(m.Lock());
  EXPECT_LT(MsSince(start), 5000);
  // Lock succeeds but reports that the previous holder died with it. Unlocking clears that state,
  // so the second round reports a plain Acquired.
  EXPECT_EQ(m.LastLockResult(), LockResult::Abandoned);
  EXPECT_TRUE(m.Unlock());
  EXPECT_TRUE(m.Lock()) << "the lock is sound again";
  EXPECT_EQ(m.LastLockResult(), LockResult::Acquired);
  EXPECT_TRUE(m.Unlock());
}

TEST_F(ORVSharedMemoryTest, TimeoutIsHonoured) {
  TORVSharedMemory m;
  Setup(m, "Busy", 64, 300);
  ASSERT_TRUE(m.CreateMapping(false));
  PeerProcess holder({LIVEDATA_PEER, "lock", "Busy", "64", "-1"});
  ASSERT_EQ(holder.ReadLine(), "locked");
  const auto start = Clock::now();
  EXPECT_FALSE(m.Lock());
  const long waited = MsSince(start);
  EXPECT_EQ(m.LastLockResult(), LockResult::TimedOut);
  EXPECT_GE(waited, 300);
  // The upper bound is loose on purpose, leaving room for a slow machine while still catching an
  // endless wait.
  EXPECT_LT(waited, 3000);
  // The timeout can be changed while the mapping is open and applies from the next Lock.
  m.SetTimeout(0);
  EXPECT_FALSE(m.Lock()) << "0 ms only tries";
}

TEST_F(ORVSharedMemoryTest, NegativeTimeoutWaitsUntilTheHolderLetsGo) {
  TORVSharedMemory m;
  Setup(m, "Patient", 64, -1);
  ASSERT_TRUE(m.CreateMapping(false));
  PeerProcess holder({LIVEDATA_PEER, "lock", "Patient", "64", "400"});
  ASSERT_EQ(holder.ReadLine(), "locked");
  const auto start = Clock::now();
  EXPECT_TRUE(m.Lock());
  // The clock starts only once the locked line has arrived, when part of the peer's 400 ms may
  // already have passed, hence the lower bound of 200.
  EXPECT_GE(MsSince(start), 200);
  EXPECT_EQ(m.LastLockResult(), LockResult::Acquired);
  EXPECT_TRUE(m.Unlock());
  EXPECT_EQ(holder.ReadLine(), "unlocked");
}

}  // namespace
