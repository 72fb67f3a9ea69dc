#include <gtest/gtest.h>

#include <QApplication>

#ifdef BENTHORA_PRIVATE_DISPLAY
#include "support/PrivateDisplay.h"
#endif

int main(int argc, char** argv) {
#ifdef BENTHORA_PRIVATE_DISPLAY
    // Tests that click the real pointer at a screen point run on a display of their own, where
    // no other test's window can come up under the point.
    const auto display = testsupport::TestProgramDisplay(argc, argv);
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
