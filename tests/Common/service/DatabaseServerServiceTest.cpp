// The embedded engine's database-server service: running while the engine root is usable; a
// stop releases the program's own attachments and reads as stopped until the next start.

#include <gtest/gtest.h>

#include "Common/service/DatabaseServerService.h"
#include "Common/service/uService.h"
#include "Common/settings/uORV_Functions.h"

namespace {
using namespace platform::services;
constexpr const char* kName = "FirebirdServerDefaultInstance";

TEST(DatabaseServerService, EmbeddedEngineStopsAndStartsThroughTheServiceLayer) {
    uService::SetPollInterval(10);
    uService::RegisterDatabaseServerService();
    EXPECT_EQ(uService::GetServiceState(kName), kRunning);

    int released = 0;
    const int handle = uService::AddAttachmentReleaseHook([&] { ++released; });
    EXPECT_TRUE(uORV_Functions::SetDatabaseServerRunning(false));
    EXPECT_EQ(released, 1);
    EXPECT_EQ(uService::GetServiceState(kName), kStopped);

    EXPECT_TRUE(uORV_Functions::SetDatabaseServerRunning(true));
    EXPECT_EQ(uService::GetServiceState(kName), kRunning);

    uService::RemoveAttachmentReleaseHook(handle);
    EXPECT_EQ(uService::StopServiceByName(kName), kStopped);
    EXPECT_EQ(released, 1);  // a removed hook is not called
    EXPECT_EQ(uService::StartServiceByName(kName), kRunning);
}

}  // namespace
