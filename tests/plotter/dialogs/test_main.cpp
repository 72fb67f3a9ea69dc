/*
 * Runs the gtest suites under one QApplication, its default surface format set first.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/scene/Viewer.h"

int main(int argc, char** argv) {
  QSurfaceFormat::setDefaultFormat(SceneSurfaceFormat());
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
