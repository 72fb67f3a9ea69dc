// The real wizard program on a display of this test program's own, driven as a user drives it: a
// stop signal ends it, also after a database job, when the database engine has started in it.

#include <gtest/gtest.h>
#include <signal.h>

#include <QPushButton>
#include <chrono>
#include <memory>

#include "logger/vaultkeeper/forms/VKeeper.h"
#include "support/ChildProgram.h"
#include "support/LoggerServiceSetup.h"
#include "support/XDisplayDriver.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kTitle = "Benthora Vault Keeper";

// The program's message boxes (dialogs with the wizard's title).
int Boxes(pid_t pid) {
    int n = 0;
    for (const auto& w : xdrive::Windows(pid)) n += w.dialog && w.title == kTitle;
    return n;
}

class VaultKeeperProgram : public ::testing::Test {
protected:
    // Where the wizard's "Next >>" lies in a window of this size: the same window laid out here.
    QPoint NextButtonAt(const xdrive::TWindow& win) {
        TfrmMain twin({"/v"}, setup.db, setup.data, false);
        twin.setAttribute(Qt::WA_DontShowOnScreen);
        twin.resize(win.width, win.height);
        twin.show();
        const QPoint centre = twin.btnNext->mapTo(&twin, twin.btnNext->rect().center());
        twin.close();
        return {win.x + centre.x(), win.y + centre.y()};
    }

    testsupport::LoggerServiceSetup setup{BRINEDBLOG3D_EXE};
    testsupport::ChildPrograms programs;
};

// "/v" and Next validate the database (the engine starts in the program) and show "Validation
// Passed"; then SIGTERM, or SIGINT while the box is still open, ends the program at once.
TEST_F(VaultKeeperProgram, AStopSignalEndsItAfterADatabaseJob) {
    struct Case {
        int signal;
        bool boxClosed;
    } cases[] = {{SIGTERM, true}, {SIGINT, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        const pid_t pid = programs.Start({VAULTKEEPER_EXE, "/v"});
        ASSERT_GT(pid, 0);
        xdrive::TWindow win;
        ASSERT_TRUE(testsupport::WaitUntil([&] { return xdrive::FindWindow(pid, kTitle, win); }, 60s));
        const QPoint next = NextButtonAt(win);
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                xdrive::Raise(win);
                return xdrive::OnTop(win, next.x(), next.y());
            },
            30s));
        xdrive::Click(next.x(), next.y());
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Boxes(pid) == 1; }, 120s)) << "no box after the validation";
        if (c.boxClosed) {
            // The box takes the keyboard a moment after it is mapped; a key before that goes to
            // the wizard behind it, which the box blocks, so Return is pressed again until it closes.
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] {
                    for (const auto& w : xdrive::Windows(pid))
                        if (w.dialog) xdrive::Key(w.window, "Return");
                    return testsupport::WaitUntil([&] { return Boxes(pid) == 0; }, 1s);
                },
                30s));
        }
        ASSERT_EQ(::kill(pid, c.signal), 0);
        EXPECT_EQ(programs.WaitExit(pid, 30s), 0);
        programs.KillAll();
    }
}

}  // namespace
