/*
 * Reads the vessel record once per frame, filters its fix, and turns soundings into points and
 * regrids for the height source. Each frame runs Advance, Step and EndFrame in that order: Step
 * uses the tick from Advance, and without EndFrame the accumulator would stay above its limit and
 * tick on every frame. Points go from Step into two pending lists and leave through flush once the
 * sink is ready. The counters, the last fix and the last point carry over between frames.
 */
#include "plotter/frame/LiveFeed.h"

#include "Common/geo/uLLFunctions.h"

namespace frame {

bool TLiveFeed::Advance(double deltaTime) {
  accumulator_ += deltaTime;
  tick_ = accumulator_ > 0.5;
  // 0 means not counting: Step sets the counter to 1 at the first read without a valid fix, and
  // ticks raise it from there.
  if (tick_ && noData_ > 0) ++noData_;
  if (tick_ && depthNoData_ > 0) ++depthNoData_;
  return tick_;
}

void TLiveFeed::EndFrame() {
  if (tick_) accumulator_ = 0;
}

void TLiveFeed::flush(ILiveSink& sink) {
  // A due point waits here while the loader grids, so a frame never blocks on the source.
  if (!sink.Ready()) return;
  if (!pendingRH_.empty()) {
    sink.AddRHPoints(pendingRH_);
    pendingRH_.clear();
  }
  if (!pendingDepth_.empty()) {
    sink.AddDepthPoints(pendingDepth_);
    pendingDepth_.clear();
  }
}

TLiveResult TLiveFeed::Step(bool readLive, const TLiveSettings& s, IVesselSource& vessel, ILiveSink& sink) {
  TLiveResult res;
  res.Tick = tick_;
  flush(sink);
  if (!readLive) return res;

  TVesselReading r;
  const bool valid = vessel.Read(r);
  res.Read = true;
  res.Valid = valid;
  res.Reading = r;
  // Judged apart from the position, so a fresh record with a refused position still keeps the
  // depth current.
  if (r.Fresh) {
    depthNoData_ = 0;
    depthStale_ = false;
    depthMissing_ = (r.F1 & 4) != 0;  // no depth received for 15 s
  } else {
    if (depthNoData_ == 0) depthNoData_ = 1;
    if (depthNoData_ > 6) depthStale_ = true;
  }
  if (!valid) {
    if (noData_ == 0) noData_ = 1;
    // Reached six ticks after the count began, a little over three seconds. Restarting at 1 lets
    // the warning repeat after six more.
    if (noData_ > 6) {
      res.Light = TGpsLight::gpsNoData;
      noData_ = 1;
      stale_ = true;
    }
    return res;
  }
  stale_ = false;

  // A fix further than three quarters of the grid from the last one is a jump: refused until
  // BadLLMax come in a row, then taken as a real move. The first fix has nothing to jump from.
  const double limit = double(s.GridSize / 4 * 3) * s.CellSize;
  const bool haveLast = !(lastLat_ == 0 && lastLon_ == 0);
  if (uLLFunctions::Distance(lastLat_, lastLon_, r.Latitude, r.Longitude) > limit) {
    ++jumpCount_;
    if (jumpCount_ < s.BadLLMax) {
      if (haveLast) {
        res.Light = TGpsLight::gpsOutlier;
        return res;
      }
    } else {
      jumpCount_ = 0;
      res.Light = TGpsLight::gpsTaken;
    }
  } else {
    res.Light = TGpsLight::gpsGood;
  }
  noData_ = 0;
  jumpCount_ = 0;
  res.Accepted = true;
  lastLat_ = r.Latitude;
  lastLon_ = r.Longitude;

  double gx = 0, gy = 0;
  sink.ToGrid(r.Latitude, r.Longitude, gx, gy);
  const double x = -gx, y = gy;
  res.GridX = x;
  res.GridY = y;
  const double d2 = (x - lastPointX_) * (x - lastPointX_) + (y - lastPointY_) * (y - lastPointY_);

  const double threshold = s.Inshore ? 3 : 20;
  // d2 is in cells squared: with 40 m cells, inshore needs d2 > 0.075, a move of about 11 m, and
  // offshore d2 > 0.5, about 28 m.
  const bool due = s.CellSize * d2 > threshold && r.F1 <= 1 && r.Depth != 0 && s.RecordData;
  if (due) {
    regridDistance_ += d2;
    lastPointX_ = float(x);
    lastPointY_ = float(y);
    double mx = 0, my = 0;
    sink.ToMercator(gx, gy, mx, my);
    const double rr = s.RegridStep;
    const double west = r.Longitude - rr, east = r.Longitude + rr, south = r.Latitude - rr, north = r.Latitude + rr;

    if (s.SeafloorPoints && (r.Roughness != 0 || r.Hardness != 0)) {
      pendingRH_.push_back(TRHPoint{float(mx), float(my), r.Roughness, r.Hardness});
      res.RHPointQueued = true;
      flush(sink);
      // The sum of squared moves is left as it is for the depth regrid below, which restarts it.
      if (regridDistance_ > 2 && s.DynamicRH && pendingRH_.empty()) {
        std::string err;
        sink.Regrid(west, east, south, north, true, err);
      }
      if (++seafloorSamples_ > 9) seafloorSamples_ = 0;
    }
    res.SeafloorSample = seafloorSamples_;

    if (s.DynamicDepth) {
      // A depth of 125 at scale 10 under a 2 m tide gives 20 - 125 = -105.
      double z = s.DepthScale * s.TideHeight - r.Depth;
      if (s.LakeMode) z += double(s.LakeAltitude) * s.DepthScale;
      pendingDepth_.push_back(TDepthPoint{float(mx), float(my), float(z)});
      res.DepthPointQueued = true;
      flush(sink);
      if (++depthSamples_ > 9) depthSamples_ = 0;
      res.DepthSample = depthSamples_;
      // The regrid waits until the boat has covered enough ground and the point is in.
      if (regridDistance_ > 2 && sink.Ready() && pendingDepth_.empty()) {
        std::string err;
        res.ShadingChanged = sink.Regrid(west, east, south, north, false, err);
        res.Regridded = err.empty();
        if (!err.empty()) {
          res.RegridError = err;
          // failing_ still holds the outcome of the previous regrid here, so it is read before it
          // is set.
          res.ShowRegridError = s.ShowErrors && !failing_;
          failing_ = true;
        } else {
          failing_ = false;
        }
        // Restarted after a failure too, so the next try waits for new ground.
        regridDistance_ = 0;
      }
    }
  }
  return res;
}

}  // namespace frame
