#pragma once
// The live part of the 3D view's frame: what each frame does with the vessel record. It takes
// or refuses the fix (jump filter), counts the half seconds without one (GPS warning), decides
// when a live sounding is due (the boat has moved far enough), queues it until the height
// source is free, and decides when the sea bed round the boat is gridded again.
//
// The window owns one and calls Step once per frame; the vessel record and the height source
// come in through two small interfaces, so a test drives the frame on a fake clock.
#include <cstdint>
#include <string>
#include <vector>

#include "Common/livedata/ShipDataX.h"
#include "Common/terrain/TerrainPoints.h"

namespace frame {

class IVesselSource {
public:
  virtual ~IVesselSource() = default;
  // The vessel record; false when there is no valid position.
  virtual bool Read(TVesselReading& r) = 0;
};

// The height source as the frame uses it.
class ILiveSink {
public:
  virtual ~ILiveSink() = default;
  virtual bool Ready() const = 0;
  virtual void ToGrid(double lat, double lon, double& gx, double& gy) const = 0;
  virtual void ToMercator(double gx, double gy, double& mx, double& my) const = 0;
  virtual void AddDepthPoints(const std::vector<TDepthPoint>& points) = 0;
  virtual void AddRHPoints(const std::vector<TRHPoint>& points) = 0;
  // Regrids the box (degrees); true when the shading was remade; a failure leaves its text.
  virtual bool Regrid(double west, double east, double south, double north, bool seafloor, std::string& error) = 0;
};

// What the frame reads of the window's state.
struct TLiveSettings {
  bool Inshore = true;
  int DepthScale = 10;
  int CellSize = 40;
  int GridSize = 1024;
  int BadLLMax = 6;
  bool RecordData = true;     // the Record Data box
  bool DynamicDepth = true;
  bool DynamicRH = true;
  bool SeafloorPoints = false;  // EnableRH with the seafloor editor present
  double TideHeight = 0;      // metres
  bool LakeMode = false;
  int LakeAltitude = 0;
  double RegridStep = 0.001;  // degrees each side of the fix
  bool ShowErrors = false;
};

enum class TGpsLight { gpsUnchanged, gpsGood, gpsOutlier, gpsTaken, gpsNoData };

struct TLiveResult {
  bool Tick = false;           // the half-second tick of this frame
  bool Read = false;           // the record was read
  bool Valid = false;          // ... and held a new, valid position (taken or refused)
  bool Accepted = false;       // a fix was taken: the boat moves
  TVesselReading Reading;
  double GridX = 0, GridY = 0; // the fix on the grid, x negated (scene x)
  TGpsLight Light = TGpsLight::gpsUnchanged;
  bool DepthPointQueued = false;
  bool RHPointQueued = false;
  int SeafloorSample = 0;      // the seafloor sample counter after this frame (0..9)
  int DepthSample = 0;
  bool Regridded = false;      // the bed round the boat was gridded again
  bool ShadingChanged = false; // ... and its shading bitmap remade
  std::string RegridError;     // always logged
  bool ShowRegridError = false;  // first failure of a run, with Show Errors on
};

class TLiveFeed {
public:
  // Half-second tick (steps 2 and 6): the accumulator and the no-data counter.
  bool Advance(double deltaTime);
  // The live-data step of a frame; Advance ran first. `readLive` is false when Follow Boat is
  // off, a key moved the view or a drag runs: only queued points are handed on.
  TLiveResult Step(bool readLive, const TLiveSettings& s, IVesselSource& vessel, ILiveSink& sink);
  // The end of a frame: the accumulator restarts on the tick.
  void EndFrame();

  bool Tick() const { return tick_; }
  double LastLat() const { return lastLat_; }
  double LastLon() const { return lastLon_; }
  int JumpCount() const { return jumpCount_; }
  int NoDataCount() const { return noData_; }
  // No new valid fix for the no-data time: the last readings are no longer current.
  bool Stale() const { return stale_; }
  // The sounder's depth is no longer current: the hub has written no record for the no-data
  // time (it is gone), or its last record says no depth comes. A position the hub refuses
  // does not make the depth that comes with it stale.
  bool DepthStale() const { return depthStale_ || depthMissing_; }
  double RegridDistance() const { return regridDistance_; }
  size_t PendingDepthPoints() const { return pendingDepth_.size(); }
  // A new origin: the next fix starts the live points afresh.
  void ResetLastPoint() { lastPointX_ = lastPointY_ = 0; }

private:
  void flush(ILiveSink& sink);
  double accumulator_ = 0;
  bool tick_ = false;
  int noData_ = 0;
  bool stale_ = false;
  int depthNoData_ = 0;  // half seconds without a record from the hub, counted as noData_
  bool depthStale_ = false, depthMissing_ = false;
  int jumpCount_ = 0;
  double lastLat_ = 0, lastLon_ = 0;
  float lastPointX_ = 0, lastPointY_ = 0;
  double regridDistance_ = 0;
  int seafloorSamples_ = 0, depthSamples_ = 0;
  bool failing_ = false;
  std::vector<TDepthPoint> pendingDepth_;
  std::vector<TRHPoint> pendingRH_;
};

}  // namespace frame
