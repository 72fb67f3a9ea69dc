// The embedded engine's database-server service: running while the engine root is usable; a
// stop releases the program's own attachments and reads as stopped until the next start.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Common/service/DatabaseServerService.h"
#include "Common/service/uService.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/firebird/Firebird.h"
#include "support/FirebirdTestServer.h"
#include "support/FirebirdTestSupport.h"
#include "support/TempDir.h"

namespace {
using namespace platform::services;
constexpr const char* kName = "FirebirdServerDefaultInstance";

TEST(DatabaseServerService, EmbeddedEngineStopsAndStartsThroughTheServiceLayer) {
    // The interval belongs to the service layer and not to this test, so the fixture below sets
    // its own.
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

// A real Firebird server set up for the suite: the service is that server's process.
namespace {
namespace fb = benthora::fb;

// Returns an empty string when the database opens, else the text of the exception. The attachment
// is local, so it is gone before the caller goes on.
std::string OpenError(const std::string& name) {
    try {
        fb::Attachment db;
        db.Open(name);
        return {};
    } catch (const std::exception& e) {
        return e.what();
    }
}

// Gives each test its own folder, server and database name. Members are destroyed in reverse
// order, so the folder, declared first, outlasts the server object. The server is set up here but
// not started: the tests do that through the service layer.
class DatabaseServerOnAServer : public ::testing::Test {
protected:
    void SetUp() override {
        benthora::testing::UseTestFirebirdRoot();
        // A failure here ends SetUp, and GoogleTest then skips the test body.
        ASSERT_TRUE(server.Ready());
        // The real interval: a server takes a second or more to end on a busy machine.
        uService::SetPollInterval(1000);
        uService::RegisterDatabaseServerService();
        // This name leads through the server, so opening it fails while the server is stopped.
        db = testsupport::FirebirdTestServer::Tcp(tmp.File("bathymetry.fdb"));
    }
    void TearDown() override { uService::SetPollInterval(1000); }

    benthora::testing::TempFolder tmp;
    testsupport::FirebirdTestServer server{BENTHORA_FBSERVER_EXE};
    std::string db;
};
}  // namespace

TEST_F(DatabaseServerOnAServer, StopAndStartReachTheServerProcess) {
    EXPECT_EQ(uService::GetServiceState(kName), kStopped);
    ASSERT_EQ(uService::StartServiceByName(kName), kRunning);
    EXPECT_EQ(uService::StartServiceByName(kName), kRunning);  // running already: no second server
    {
        fb::Attachment created;
        created.Create(db);
    }
    // A stop releases this program's attachment first, and is done only when the server has ended.
    auto held = std::make_unique<fb::Attachment>();
    held->Open(db);
    // The hook holds a reference to held, so it must be removed before held is destroyed.
    const int hook = uService::AddAttachmentReleaseHook([&] { held->Close(); });
    // Both process numbers are read while the server still runs. After the stop the server process
    // must be gone at once, while the service process has up to ten seconds to end.
    const pid_t service = server.ServicePid(), process = server.ServerPid();
    ASSERT_TRUE(testsupport::FirebirdTestServer::Alive(process));
    EXPECT_EQ(uService::StopServiceByName(kName), kStopped);
    EXPECT_FALSE(held->Connected());
    EXPECT_FALSE(testsupport::FirebirdTestServer::Alive(process));
    EXPECT_TRUE(testsupport::FirebirdTestServer::EndsWithin(service, std::chrono::seconds(10)));
    EXPECT_NE(OpenError(db), "");
    EXPECT_EQ(uService::StopServiceByName(kName), kStopped);

    EXPECT_TRUE(uORV_Functions::SetDatabaseServerRunning(true));
    EXPECT_EQ(OpenError(db), "");
    EXPECT_TRUE(uORV_Functions::SetDatabaseServerRunning(false));
    EXPECT_EQ(uService::GetServiceState(kName), kStopped);
    uService::RemoveAttachmentReleaseHook(hook);
}

TEST_F(DatabaseServerOnAServer, AWrongPasswordOrAnOpenCredentialsFileIsRefused) {
    ASSERT_EQ(uService::StartServiceByName(kName), kRunning);
    {
        fb::Attachment created;
        created.Create(db);
    }
    std::string text = testsupport::readText(server.CredentialsFile());
    const auto at = text.find("Password=");
    ASSERT_NE(at, std::string::npos);
    const std::string good = text;
    // "Password=" has 9 characters, so the x lands in front of the password and makes it wrong.
    // The server is not restarted in this test, so each change to the file has to show at the next
    // open.
    text.insert(at + 9, "x");
    testsupport::writeText(server.CredentialsFile(), text);
    EXPECT_THAT(OpenError(db), ::testing::HasSubstr("password"));

    testsupport::writeText(server.CredentialsFile(), good);
    // The password is right again, so the file mode alone causes this refusal: 0644 lets group and
    // others read the file, 0600 only its owner.
    chmod(server.CredentialsFile().c_str(), 0644);
    EXPECT_THAT(OpenError(db), ::testing::HasSubstr("readable by nobody else"));
    chmod(server.CredentialsFile().c_str(), 0600);
    EXPECT_EQ(OpenError(db), "");
}

TEST_F(DatabaseServerOnAServer, AServerThatCannotStartIsReported) {
    // Another program holds the server's port.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(server.Port()));
    // The port must be taken before the service is started, and stay taken until the checks are
    // done.
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(holder, 4), 0);
    std::vector<std::string> messages;
    // The handler writes into a local vector, so it has to be taken out before that vector goes
    // out of scope.
    uORV_Functions::SetMessageHandler([&](const std::string& m) { messages.push_back(m); });
    EXPECT_FALSE(uORV_Functions::SetDatabaseServerRunning(true));
    EXPECT_NE(uService::GetServiceState(kName), kRunning);
    // One failed start gives exactly one message; the check is an ASSERT because messages[0] is
    // read next.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_THAT(messages[0], ::testing::StartsWith("The database server (FirebirdServerDefaultInstance) could not be started"));
    uORV_Functions::SetMessageHandler(nullptr);
    close(holder);
}
