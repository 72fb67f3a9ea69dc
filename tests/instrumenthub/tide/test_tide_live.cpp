#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "support/TideFixture.h"
#include "instrumenthub/tide/TideLiveLink.h"

using namespace TideControl;
using DateTimeFunctions::EncodeDateTime;

// The update through the real live-data block: what the logging service and the plotter read.
TEST_F(TideFiles, CorrectionReachesTheLiveRecord) {
  const std::string ns = "tidelive" + std::to_string(::getpid());
  ::setenv("BENTHORA3D_SHM_NAMESPACE", ns.c_str(), 1);
  TShipData logger;  // the block's creator
  ASSERT_TRUE(logger.CreateVesselData());
  TShipData hub;
  ASSERT_TRUE(hub.WritePosition(-41.29, 174.78));

  int useTide = 0;
  TTideProfile profile;
  profile.ReadStationRange = [] { return 5000; };
  profile.ReadUseTide = [&] { return useTide; };
  profile.WriteUseTide = [&](int v) { useTide = v; };
  TShipDataTideLink link(hub, profile);
  TTideControl tide(link, sources_);
  tide.Settings.TideEngine = EngineProudman;
  tide.Settings.TideDataFile = tcd_;
  tide.PcUtc = [] { return EncodeDateTime(2025, 6, 30, 12, 0); };
  tide.GpsUtc = EncodeDateTime(2025, 6, 30, 12, 0);
  tide.NowLocal = [] { return EncodeDateTime(2025, 6, 30, 12, 0); };

  tide.StartTide();
  TTideStatus status;
  ASSERT_TRUE(logger.ReadTideStatus(status));
  EXPECT_EQ(status.TideInUse, 1);
  EXPECT_EQ(status.StationName, "Harbour A");
  auto db = platform::tide::TideDatabase::Open(tcd_);
  const double expected =
      db->Predict(*db->FindStation("Harbour A"),
                  DateTimeFunctions::ToUtcTime(EncodeDateTime(2025, 6, 30, 12, 0)))
          .value;
  EXPECT_NEAR(status.TideHeight, expected, 1e-9);
  auto& block = logger.SharedBlock(TShipData::VesselBlock);
  void* view = block.MapView();
  ASSERT_NE(view, nullptr);
  std::int32_t range = 0;  // the record is packed
  std::memcpy(&range, static_cast<char*>(view) + offsetof(livedata::TVesselRecord, StationRange),
              sizeof range);
  EXPECT_EQ(range, 5000);
  block.UnmapView(view);

  // The vessel steams out of range: the next minute's update withdraws the tide.
  ASSERT_TRUE(hub.WritePosition(-30.0, 160.0));
  tide.TideTimerTick();
  ASSERT_TRUE(logger.ReadTideStatus(status));
  EXPECT_EQ(status.TideInUse, 1);
  EXPECT_EQ(status.StationName, "");
  EXPECT_EQ(status.TideHeight, 0);

  tide.StopTide();
  ASSERT_TRUE(logger.ReadTideStatus(status));
  EXPECT_EQ(status.TideInUse, 0);
  EXPECT_EQ(useTide, 0);
  ::unsetenv("BENTHORA3D_SHM_NAMESPACE");
}
