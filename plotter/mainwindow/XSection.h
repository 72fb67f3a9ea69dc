#pragma once
// TXsection: the profile of the sea bed along the line through the boat and its trawl net, drawn
// under the 3D view: the bed as a red outline, the net at its depth, a scale bar and a depth axis.
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QWidget>
#include <functional>
#include <vector>

class TBQXBitmapHDS;

class TXsection : public QWidget {
public:
  explicit TXsection(QWidget* parent = nullptr);

  void SetHeightSource(TBQXBitmapHDS* hds) { hds_ = hds; }
  // Grid positions of the net and the boat, the net's height in metres, the boat's heading.
  void SetSection(QPointF net, QPointF boat, float netHeight, float heading);
  void Build();
  void SetRangePosition(int v) { rangePosition_ = v; }
  void SetRangeMax(int v) { rangeMax_ = v; }
  void SetAutoRange(bool on) { autoRange_ = on; }
  bool AutoRange() const { return autoRange_; }
  void SetShowNet(bool on) { showNet_ = on; }
  void SetCellSize(int metres) { cellSize_ = metres > 0 ? metres : 40; }
  void SetNightColours(bool night) { night_ = night; }
  bool NightColours() const { return night_; }

  // Step of the depth axis over the span a..b: a tenth of the power of ten that four spans reach.
  static float TickStep(float a, float b);

  // Heights of the terrain at a grid position (stored units); the height source's when unset.
  std::function<float(float x, float y)> HeightAt;
  // Waits (pumping events) until the height source is ready.
  std::function<void()> WaitReady;

  // What the last build found (tests and diagnostics).
  int ProfileLength() const { return length_; }
  int SampleCount() const { return samples_; }
  int Lowest() const { return lowest_; }
  int Range() const { return range_; }
  int BoatX() const { return boatX_; }
  int NetX() const { return netX_; }
  const std::vector<QPoint>& Outline() const { return outline_; }
  const std::vector<float>& Heights() const { return heights_; }  // the samples, from beyond the net

protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

private:
  TBQXBitmapHDS* hds_ = nullptr;
  QImage boat_, net_;
  QPointF netEnd_, boatEnd_;  // scene metres (grid cells x 40)
  float heading_ = 0;
  float netLevel_ = 0;  // stored units
  int rangePosition_ = 0, rangeMax_ = 10;
  bool autoRange_ = true, showNet_ = true, night_ = false, haveSection_ = false;
  int cellSize_ = 40;
  int length_ = 0, samples_ = 0;
  int lowest_ = 0, highest_ = 0, range_ = 1;
  int boatX_ = 0, netX_ = 0, netY_ = 0;
  std::vector<float> heights_;
  std::vector<QPoint> outline_;
  void layoutPixels();
};
