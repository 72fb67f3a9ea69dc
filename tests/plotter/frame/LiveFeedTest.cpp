// The live part of the frame on a fake clock, a fake vessel record and a fake height source.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "plotter/frame/LiveFeed.h"

using namespace frame;

namespace {

constexpr double kFrame = 0.02;  // 50 frames a second

struct FakeVessel : IVesselSource {
  std::deque<TVesselReading> fixes;  // taken one a frame; an empty queue repeats the last
  TVesselReading last;
  bool valid = true;
  bool Read(TVesselReading& r) override {
    if (!fixes.empty()) {
      last = fixes.front();
      fixes.pop_front();
    }
    r = last;
    return valid;
  }
};

// A grid of `cell` metres round 0 N 0 E: one degree of latitude ~ 111,195 m.
struct FakeSink : ILiveSink {
  int cell = 100;
  bool ready = true;
  bool failRegrid = false;
  std::vector<TDepthPoint> depth;
  std::vector<TRHPoint> rh;
  int regrids = 0, rhRegrids = 0;
  bool Ready() const override { return ready; }
  void ToGrid(double lat, double lon, double& gx, double& gy) const override {
    gx = lon * 111195.0 / cell;
    gy = lat * 111195.0 / cell;
  }
  void ToMercator(double gx, double gy, double& mx, double& my) const override {
    mx = gx * cell;
    my = gy * cell;
  }
  void AddDepthPoints(const std::vector<TDepthPoint>& p) override { depth.insert(depth.begin(), p.begin(), p.end()); }
  void AddRHPoints(const std::vector<TRHPoint>& p) override { rh.insert(rh.begin(), p.begin(), p.end()); }
  bool Regrid(double, double, double, double, bool seafloor, std::string& error) override {
    if (seafloor) {
      ++rhRegrids;
      return false;
    }
    ++regrids;
    if (failRegrid) error = "ReGridRaster Error. too few points";
    return !failRegrid;
  }
};

TVesselReading fixAt(double lat, double lon, double depth = 250) {
  TVesselReading r;
  r.Latitude = lat;
  r.Longitude = lon;
  r.Depth = depth;
  return r;
}

TLiveSettings deepSea(int cell) {
  TLiveSettings s;
  s.Inshore = false;
  s.DepthScale = 1;
  s.CellSize = cell;
  s.GridSize = 1024;
  return s;
}

// One frame: clock, live step, end.
TLiveResult frameStep(TLiveFeed& f, const TLiveSettings& s, FakeVessel& v, FakeSink& k, bool live = true) {
  f.Advance(kFrame);
  TLiveResult r = f.Step(live, s, v, k);
  f.EndFrame();
  return r;
}

}  // namespace

TEST(LiveFeed, DeepSeaRunQueuesPointsPastTwentyAndRegridsPastTwo) {
  FakeVessel v;
  FakeSink k;
  k.cell = 100;
  const TLiveSettings s = deepSea(k.cell);
  TLiveFeed f;
  // The first fix is far from (0, 0): taken, a point, and the first regrid at once.
  v.fixes.push_back(fixAt(0.1, 0.1));
  TLiveResult r = frameStep(f, s, v, k);
  ASSERT_TRUE(r.Accepted);
  EXPECT_TRUE(r.DepthPointQueued);
  EXPECT_TRUE(r.Regridded);
  ASSERT_EQ(k.depth.size(), 1u);
  EXPECT_FLOAT_EQ(k.depth[0].z, -250);  // tide 0 - depth
  EXPECT_EQ(f.RegridDistance(), 0);

  // Steaming east 0.09 cell a frame: cell 100 x d2 > 20 first at 0.45 cells (d2 = 0.2025), so
  // one point every 5 frames; the regrid once the squared distances sum past 2.
  const double cellDeg = k.cell / 111195.0;
  int points = 0, frames = 0, regridsBefore = k.regrids;
  double lon = 0.1;
  std::vector<int> pointFrames;
  while (k.regrids == regridsBefore && frames < 200) {
    lon += 0.09 * cellDeg;
    v.fixes.push_back(fixAt(0.1, lon));
    r = frameStep(f, s, v, k);
    ++frames;
    if (r.DepthPointQueued) {
      ++points;
      pointFrames.push_back(frames);
    }
  }
  ASSERT_GE(pointFrames.size(), 2u);
  EXPECT_EQ(pointFrames[0], 5);
  EXPECT_EQ(pointFrames[1], 10);
  // Each point adds d2 = 0.2025: the tenth passes 2.
  EXPECT_EQ(points, 10);
  EXPECT_EQ(f.RegridDistance(), 0);

  // In inshore mode the same step with a 2 m cell needs cell x d2 > 3.
  TLiveSettings in = s;
  in.Inshore = true;
  in.CellSize = 2;
  TLiveFeed g;
  FakeSink k2;
  k2.cell = 2;
  v.fixes.push_back(fixAt(0.01, 0.01));
  frameStep(g, in, v, k2);
  const double c2 = 2 / 111195.0;
  double lon2 = 0.01;
  int firstPoint = 0;
  for (int i = 1; i <= 20 && !firstPoint; ++i) {
    lon2 += c2 * 0.5;
    v.fixes.push_back(fixAt(0.01, lon2));
    if (frameStep(g, in, v, k2).DepthPointQueued) firstPoint = i;
  }
  EXPECT_EQ(firstPoint, 3);  // d2 = 2.25 x 2 = 4.5 > 3; at 1.0 cell 2 x 1 = 2 is not
}

TEST(LiveFeed, JumpsAreRefusedUntilBadLLMaxInARow) {
  FakeVessel v;
  FakeSink k;
  const TLiveSettings s = deepSea(100);
  TLiveFeed f;
  v.fixes.push_back(fixAt(10, 10));
  ASSERT_TRUE(frameStep(f, s, v, k).Accepted);  // first fix: nothing to jump from
  // Two grids away (2 x 1024 cells of 100 m).
  const double far = 10 + 2 * 1024 * 100 / 111195.0;
  for (int i = 1; i <= 5; ++i) {
    v.fixes.push_back(fixAt(10, far));
    const TLiveResult r = frameStep(f, s, v, k);
    EXPECT_FALSE(r.Accepted) << i;
    EXPECT_TRUE(r.Valid) << i;  // a refused fix is still a position: the seafloor light judges it
    EXPECT_EQ(r.Light, TGpsLight::gpsOutlier);
    EXPECT_EQ(f.LastLon(), 10);
  }
  v.fixes.push_back(fixAt(10, far));
  const TLiveResult sixth = frameStep(f, s, v, k);
  EXPECT_TRUE(sixth.Accepted);
  EXPECT_EQ(sixth.Light, TGpsLight::gpsTaken);
  EXPECT_EQ(f.JumpCount(), 0);
  EXPECT_DOUBLE_EQ(f.LastLon(), far);
  // A good fix between outliers resets the run.
  v.fixes.push_back(fixAt(10, 10));
  EXPECT_FALSE(frameStep(f, s, v, k).Accepted);
  v.fixes.push_back(fixAt(10, far + 0.0001));
  EXPECT_EQ(frameStep(f, s, v, k).Light, TGpsLight::gpsGood);
  EXPECT_EQ(f.JumpCount(), 0);
}

TEST(LiveFeed, NoFixWarnsEveryThreeSeconds) {
  FakeVessel v;
  v.valid = false;
  FakeSink k;
  const TLiveSettings s = deepSea(100);
  TLiveFeed f;
  std::vector<double> warnings;
  for (int i = 1; i <= 500; ++i) {  // 10 s
    const TLiveResult r = frameStep(f, s, v, k);
    ASSERT_FALSE(r.Valid);
    if (r.Light == TGpsLight::gpsNoData) warnings.push_back(i * kFrame);
    // The readings are stale from the first warning on, and stay so.
    EXPECT_EQ(f.Stale(), !warnings.empty()) << i;
  }
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_NEAR(warnings[0], 3.0, 0.25);
  EXPECT_NEAR(warnings[1] - warnings[0], 3.0, 0.25);
  // A fix stops the count and makes the readings current again.
  v.valid = true;
  v.fixes.push_back(fixAt(1, 1));
  frameStep(f, s, v, k);
  EXPECT_EQ(f.NoDataCount(), 0);
  EXPECT_FALSE(f.Stale());
}

TEST(LiveFeed, NoPointWithoutRecordDataOrWithFlagsAboveBitZero) {
  struct Case {
    const char* name;
    uint16_t f1;
    bool record;
    double depth;
    bool point;
  } cases[] = {{"normal", 0, true, 250, true},
               {"bit 0 only", 1, true, 250, true},
               {"bit 1", 2, true, 250, false},
               {"bit 8", 0x100, true, 250, false},
               {"Record Data off", 0, false, 250, false},
               {"no depth", 0, true, 0, false}};
  for (const Case& c : cases) {
    FakeVessel v;
    FakeSink k;
    TLiveSettings s = deepSea(100);
    s.RecordData = c.record;
    TLiveFeed f;
    TVesselReading r = fixAt(5, 5, c.depth);
    r.F1 = c.f1;
    v.fixes.push_back(r);
    const TLiveResult res = frameStep(f, s, v, k);
    EXPECT_TRUE(res.Accepted) << c.name;  // the boat moves in every case
    EXPECT_EQ(res.DepthPointQueued, c.point) << c.name;
    EXPECT_EQ(k.depth.size(), c.point ? 1u : 0u) << c.name;
  }
}

TEST(LiveFeed, PointsWaitWhileTheSourceGridsAndRegridErrorsShowOncePerRun) {
  FakeVessel v;
  FakeSink k;
  k.ready = false;
  TLiveSettings s = deepSea(100);
  s.ShowErrors = true;
  TLiveFeed f;
  v.fixes.push_back(fixAt(3, 3));
  TLiveResult r = frameStep(f, s, v, k);
  EXPECT_TRUE(r.DepthPointQueued);
  EXPECT_FALSE(r.Regridded);
  EXPECT_TRUE(k.depth.empty());
  EXPECT_EQ(f.PendingDepthPoints(), 1u);
  // The next frame with the source free hands it on, even without reading the record.
  k.ready = true;
  frameStep(f, s, v, k, false);
  EXPECT_EQ(k.depth.size(), 1u);
  EXPECT_EQ(f.PendingDepthPoints(), 0u);

  k.failRegrid = true;
  const double step = 3 * 100 / 111195.0;  // 3 cells: d2 = 9 > 2, a regrid each point
  std::vector<bool> shown;
  for (int i = 1; i <= 3; ++i) {
    v.fixes.push_back(fixAt(3, 3 + i * step));
    r = frameStep(f, s, v, k);
    ASSERT_FALSE(r.RegridError.empty());
    shown.push_back(r.ShowRegridError);
  }
  EXPECT_EQ(shown, (std::vector<bool>{true, false, false}));
  k.failRegrid = false;
  v.fixes.push_back(fixAt(3, 3 + 4 * step));
  EXPECT_TRUE(frameStep(f, s, v, k).Regridded);
  k.failRegrid = true;
  v.fixes.push_back(fixAt(3, 3 + 5 * step));
  EXPECT_TRUE(frameStep(f, s, v, k).ShowRegridError);  // a new run of failures
  s.ShowErrors = false;
  k.failRegrid = false;
  v.fixes.push_back(fixAt(3, 3 + 6 * step));
  frameStep(f, s, v, k);
  k.failRegrid = true;
  v.fixes.push_back(fixAt(3, 3 + 7 * step));
  r = frameStep(f, s, v, k);
  EXPECT_FALSE(r.ShowRegridError);
  EXPECT_FALSE(r.RegridError.empty());  // still handed on to the log
}
