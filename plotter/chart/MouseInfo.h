#pragma once
// The cursor information window: range, bearing, depth, latitude and longitude of the 3D view's
// cursor, fed by the main window.
#include <QDialog>
#include <string>

class QLabel;

namespace chart {
std::string RangeText(float nm);          // "0.00" + "nm"
std::string BearingText(float degrees);   // "000" + "º"
std::string CursorDepthText(float height);  // the depth unit's "000" + suffix
}  // namespace chart

class TfrmMouseInfo : public QDialog {
public:
  explicit TfrmMouseInfo(QWidget* parent = nullptr);
  void SetRange(float nm);
  void SetBearing(float degrees);
  void SetDepth(float height);
  QLabel *lblRange, *lblbearing, *lblDepth, *lblLat, *lblLong;

private:
  float depth_ = 0, range_ = 0, bearing_ = 0;
};
