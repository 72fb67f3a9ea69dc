// The hub's windows take keys only while active, and another test's window on a shared display
// can take the activation: these tests run on a display of their own. Each test's hub makes its
// own QApplication.
#include <gtest/gtest.h>

#include "support/PrivateDisplay.h"

int main(int argc, char** argv) {
  const auto display = testsupport::TestProgramDisplay(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
