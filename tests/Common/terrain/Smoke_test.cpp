/*
 * Always succeeds, showing only that the test binary links and starts.
 */
#include <gtest/gtest.h>
TEST(TerrainSmoke, Builds) { SUCCEED(); }
