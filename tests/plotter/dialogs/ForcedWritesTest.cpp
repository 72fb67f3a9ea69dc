// Forced writes switched on a real database while the real logging service runs under the
// supervisor: the service is stopped around the change and runs again afterwards, and the state
// is read back from the database.
#include <gtest/gtest.h>

#include "Common/database/DbSvcDM.h"
#include "plotter/dialogs/ForcedWrites.h"
#include "support/LoggerServiceSetup.h"

namespace {

using namespace platform::services;

TEST(ForcedWrites, TheServiceStopsForTheChangeAndTheStateIsReadBack) {
  testsupport::LoggerServiceSetup setup{BRINEDBLOG3D_EXE};
  TB3DDataModule dm;
  dm.SetDatabaseName(setup.db);
  dm.Connect();
  ASSERT_EQ(uService::StartServiceByName(setup.kService), kRunning);
  const pid_t before = setup.ServicePid();

  EXPECT_FALSE(ChangeForcedWrites(dm, false, 0)) << dm.LastError();
  EXPECT_FALSE(ReadForcedWrites(setup.db));
  EXPECT_EQ(setup.State(), kRunning);
  EXPECT_NE(setup.ServicePid(), before);  // stopped and started again around the change

  EXPECT_TRUE(ChangeForcedWrites(dm, true, 0));
  EXPECT_TRUE(ReadForcedWrites(setup.db));

  // A stopped service is left stopped.
  ASSERT_EQ(uService::StopServiceByName(setup.kService), kStopped);
  EXPECT_FALSE(ChangeForcedWrites(dm, false, 0));
  EXPECT_EQ(setup.State(), kStopped);
}

TEST(ForcedWrites, ADatabaseThatCannotBeReachedReportsNoChange) {
  testsupport::LoggerServiceSetup setup{BRINEDBLOG3D_EXE};
  TB3DDataModule dm;
  dm.SetDatabaseName(setup.data + "/missing.fdb");
  EXPECT_FALSE(ChangeForcedWrites(dm, true, 0));
  EXPECT_TRUE(ChangeForcedWrites(dm, false, 0));
  EXPECT_FALSE(dm.LastError().empty());
}

}  // namespace
