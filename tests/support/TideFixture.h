/*
 * Writes a tide database of four stations and an empty station folder before each test, and leaves
 * their paths in sources_, ready to hand to the tide engine. TearDown removes the folder again.
 */
#pragma once
// A small synthetic harmonics file around Wellington harbour and a station folder, per test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "instrumenthub/tide/TideCatalogue.h"
#include "support/TcdWriter.h"

class TideFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test name keep tests running at the same time out of each other's
    // folders.
    dir_ = std::filesystem::temp_directory_path() /
           ("hubtide-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process number may have left.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ / "stations");
    tcd_ = (dir_ / "harbours.tcd").string();
    // Four yearly values each: with the start year 2024 below they cover 2024 to 2027.
    std::vector<tcdtest::Constituent> cs = {
        {"M2", 28.9841042, {10.5f, 200.25f, 30.75f, 310.0f}, {1.02f, 0.98f, 1.0f, 1.035f}},
        {"K1", 15.0410686, {45.0f, 90.5f, 180.0f, 270.25f}, {1.1f, 0.9f, 1.05f, 0.95f}}};
    tcdtest::Reference a{"Harbour A", -41.28, 174.78, 1200, 1.1, {0.6, 0.1}, {123.45, 301.5}};
    tcdtest::Reference c{"Harbour C", -41.30, 174.78, 1200, 0.9, {0.5, 0.05}, {130.0, 290.0}};
    // Both amplitudes are zero, so this station has no tide at all.
    tcdtest::Reference dry{"Dry Dock", -45.0, 170.0, 1200, 0.0, {0, 0}, {0, 0}};
    // Lies in the other hemisphere, far from the harbours, and behind UTC.
    tcdtest::Reference far{"Far Away", 42.0, -70.0, -500, 1.5, {1.4, 0.1}, {10.0, 20.0}};
    tcdtest::Write(tcd_, 2024, cs, {a, c, dry, far});
    sources_.harmonicsFiles = {tcd_};
    sources_.stationFolder = (dir_ / "stations").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path dir_;
  std::string tcd_;
  hubtide::TideEngineSources sources_;
};
