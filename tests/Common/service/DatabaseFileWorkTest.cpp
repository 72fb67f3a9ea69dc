// The file-work routine with the real logging service under the supervisor and real database
// attachments: the service lets go of the file for the work and runs as before afterwards.

#include <gtest/gtest.h>

#include <stdexcept>

#include "Common/service/DatabaseFileWork.h"
#include "Common/service/DatabaseServerService.h"
#include "Common/service/uService.h"
#include "platform/firebird/Firebird.h"
#include "support/LoggerServiceSetup.h"
#include "support/PeerProcess.h"

namespace {
using namespace platform::services;
using uService::TFileWorkResult;

class DatabaseFileWork : public ::testing::Test {
protected:
    testsupport::LoggerServiceSetup setup{BRINEDBLOG3D_EXE};
};

TEST_F(DatabaseFileWork, TheLoggingServiceIsStoppedForTheWorkAndLeftAsItWas) {
    struct Case {
        const char* name;
        int before;  // the service's state before the work
        bool workThrows;
    } cases[] = {
        {"running", kRunning, false},
        {"paused", kPaused, false},
        {"running, work fails", kRunning, true},
        {"stopped", kStopped, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.before != kStopped) {
            ASSERT_EQ(uService::StartServiceByName(setup.kService), kRunning);
        }
        if (c.before == kPaused) {
            ASSERT_EQ(uService::PauseServiceByName(setup.kService), kPaused);
        }

        int during = -1;
        std::string message;
        auto work = [&] {
            during = setup.State();
            if (c.workThrows) throw std::runtime_error("disk full");
        };
        if (c.workThrows)
            EXPECT_THROW(uService::RunDatabaseFileWork(setup.db, work, message), std::runtime_error);
        else
            EXPECT_TRUE(uService::RunDatabaseFileWork(setup.db, work, message)) << message;
        EXPECT_EQ(during, kStopped);
        EXPECT_EQ(setup.State(), c.before);
        EXPECT_EQ(uService::GetServiceState("FirebirdServerDefaultInstance"), kRunning);

        if (setup.State() != kStopped) {
            ASSERT_EQ(uService::StopServiceByName(setup.kService), kStopped);
        }
    }
}

TEST_F(DatabaseFileWork, OwnAttachmentsAreReleasedAndAnotherProgramsRefuseTheWork) {
    ASSERT_EQ(uService::StartServiceByName(setup.kService), kRunning);
    // Our own attachment is no obstacle: the database-server service's stop releases it.
    benthora::fb::Attachment own;
    own.Open(setup.db);
    const int hook = uService::AddAttachmentReleaseHook([&] { own.Close(); });
    bool ran = false;
    std::string message;
    EXPECT_TRUE(uService::RunDatabaseFileWork(setup.db, [&] { ran = true; }, message)) << message;
    EXPECT_TRUE(ran);
    EXPECT_FALSE(own.Connected());
    uService::RemoveAttachmentReleaseHook(hook);

    // Another process's attachment: refused, nothing run, the service runs again.
    testsupport::PeerProcess holder({DB_ATTACH_HOLDER, setup.db});
    ASSERT_EQ(holder.ReadLine(), "attached");
    ran = false;
    {
        uService::TDatabaseFileWork work(setup.db);
        EXPECT_EQ(work.Begin(), TFileWorkResult::InUse);
        ASSERT_EQ(work.Others().size(), 1u);
        EXPECT_EQ(work.Others()[0].pid, holder.Pid());
        EXPECT_NE(work.Message().find("Another program is using the database"), std::string::npos);
    }
    EXPECT_EQ(setup.State(), kRunning);

    // Work that the server itself refuses on a shared file may go on.
    uService::TDatabaseFileWork validation(setup.db, {.requireSoleUse = false});
    EXPECT_EQ(validation.Begin(), TFileWorkResult::Ready);
    EXPECT_EQ(setup.State(), kStopped);
    validation.End();
    EXPECT_EQ(setup.State(), kRunning);
}

}  // namespace
