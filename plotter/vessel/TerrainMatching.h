#pragma once
// Where a trawl without a position sensor is: the recent sea-bed depths under the net matched
// against the gridded terrain behind the boat. Plain state kept between frames; the caller
// holds the height source's read lock and hands the grid in as a view.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace net {

// A height grid as the estimate reads it: element (i, j) at Heights[i * Size + j], its corner
// at Origin + (i, j) x Cell in Mercator metres; heights in stored units (DepthScale a metre),
// negative below the surface.
struct TGridView {
  const int16_t* Heights = nullptr;
  int Size = 0;
  double Cell = 40;
  double OriginX = 0, OriginY = 0;
  double DepthScale = 1;
  bool Ready = true;
  bool Inside(int i, int j) const { return i >= 0 && j >= 0 && i < Size && j < Size; }
  double Metres(int i, int j) const { return Heights[static_cast<long>(i) * Size + j] / DepthScale; }
};

class TCandidateList {
public:
  static constexpr int kCapacity = 25;
  struct TEntry { float Score; int32_t X, Y; float Distance; };
  void Add(int x, int y, float distance, float score);
  float WorstScore() const { return count_ ? entries_[size_t(count_ - 1)].Score : 10000.0f; }
  float BestScore() const { return count_ ? entries_[0].Score : 10000.0f; }
  // Fractional cell position around the best entry that also fits the expected distance.
  void WeightedPosition(double expected, double& x, double& y, float& best) const;
  int Count() const { return count_; }
  const TEntry& Entry(int i) const { return entries_[size_t(i)]; }
  void Clear() { count_ = 0; }
private:
  int count_ = 0;
  std::array<TEntry, kCapacity> entries_{};
};

struct TNetPoint { double X = 0, Y = 0; };

class TTerrainMatching {
public:
  struct TInput {
    double NetDepth = 0;   // D, metres
    double NetHeight = 0;  // H above the bottom; <= 0 = no reading
    int Wire = 0;          // W, whole metres
    int Sweep = 0;         // S, whole metres
    double K = 1;          // cos(latitude)
    double BoatX = 0, BoatY = 0;  // absolute Mercator metres
    double Heading = 0;    // degrees
  };
  struct TOutput {
    int Code = 2;
    float Score = 0;
    float Coverage = 0;
    double X = 0, Y = 0;  // absolute Mercator metres
  };
  // Result codes: 1 expected position from the wire, 2 dead reckoning (and every failure),
  // 3 new match far from the last one, 4 match or tolerated dead reckoning.
  bool EstimateNetPosition(const TGridView& grid, const TInput& in, TOutput& out);
  void ResetNetMatch() { restartRequest_ = true; }
  void AddHeadingSample(int heading);
  void ResetHeadingSamples(int heading);
  void GetNetSearchArea(float& nearDist, float& farDist, int& turning) const;
  // Four box corners, then four sector corners (absolute Mercator metres).
  const std::array<TNetPoint, 8>& GetSearchCorners() const { return corners_; }
  int Turning() const { return turning_; }
  bool HasEstimate() const { return lastX_ != 0; }
  int Misses() const { return misses_; }
  int HistoryCount() const { return histFull_ ? kHistory : histPos_; }
  const TCandidateList& Candidates() const { return candidates_; }
  std::string LastError() const { return error_; }

  // Pieces of the estimate, open to tests. Positions relative to the grid origin.
  bool InSearchSector(double px, double py, double& g, double& l) const;
  float ScoreCell(const TGridView& grid, int i, int j, double bedHeight, float worst) const;
  void AddHistorySample(double cell, float angle, float bedHeight);
  void SetSearch(double boatX, double boatY, double theta, float nearDist, float farDist) {
    boatX_ = boatX, boatY_ = boatY, theta_ = theta, near_ = nearDist, far_ = farDist;
    cosTheta_ = std::cos(theta), sinTheta_ = std::sin(theta);
  }
  void SetTravelled(float t) { travelled_ = t; }
  // The search scores the area row by row (the fast pass) unless told to take it cell by cell,
  // the plain form the fast pass must always agree with.
  void SetCellByCellSearch(bool on) { cellByCell_ = on; }

private:
  static constexpr int kHistory = 16, kHeadings = 60;
  struct TSample { float Angle = 0, Distance = 0, Bed = 0; };

  bool restartRequest_ = false;
  float travelled_ = 0;
  double prevBoatX_ = 0, prevBoatY_ = 0;
  int prevWire_ = 0;
  double lastX_ = 0, lastY_ = 0;
  float prevH_ = 0;
  int misses_ = 0;
  std::array<TSample, kHistory> hist_{};
  int histPos_ = 0;
  bool histFull_ = false;
  std::array<int, kHeadings> headings_{};
  int headPos_ = 0;
  bool headFull_ = false;
  int turning_ = 0;
  float near_ = 0, far_ = 0;
  std::array<TNetPoint, 8> corners_{};
  // the current call's boat (relative to the origin) and heading angle
  double boatX_ = 0, boatY_ = 0, theta_ = 0;
  double cosTheta_ = 1, sinTheta_ = 0;
  // The walk back through the history is the same from every cell of a search: its offsets in
  // cells are summed once, again after the history changed.
  mutable std::array<int, kHistory> walkI_{}, walkJ_{};
  mutable bool walkStale_ = true;
  mutable double walkCell_ = 0;
  void UpdateWalk(const TGridView& grid) const;
  void ScoreRows(const TGridView& grid, int i0, int i1, int j0, int j1, double t, int& inSector, int& scored);
  bool cellByCell_ = false;
  // Buffers of the row pass, kept between searches: the heights around the box in metres, and
  // per cell of a row its running score and the most it may reach, and the row's cells to finish.
  std::vector<double> metres_, sums_, limits_;
  std::vector<int> pending_;
  TCandidateList candidates_;
  std::string error_;
};

}  // namespace net
