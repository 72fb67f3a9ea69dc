#pragma once
// TfrmNetInfo, "Trawl Information": range and bearing to the net, its angle and offset from the
// line astern (a net picture left and right of a centre line), its position, depths and the
// sensor readings. It only shows what the main window hands it.
#include <QWidget>
#include <functional>
#include <memory>

class QFrame;
class QGroupBox;
class QLabel;
class QTimer;
class TPlacement;

class TfrmNetInfo : public QWidget {
public:
  explicit TfrmNetInfo(QWidget* owner);
  ~TfrmNetInfo() override;

  void SetRange(double metres);
  void SetBearing(double degrees);
  void SetCourse(double degrees) { course_ = degrees; }
  void SetDepth(double metres);
  void UpdateOffset();
  void SetLatitude(double degrees);
  void SetLongitude(double degrees);
  void SetModelDepth(double metres);
  void SetSensorDepth(double metres);
  void SetHeading(double degrees);
  void SetSpread(double metres);
  void SetTemperature(double value);
  void SetNetHeight(double metres);
  void SetOpening(double metres);
  void SetWireOut(double metres);
  // No net position: every figure that would measure to one says "No reading".
  void ShowNoReading();
  void SetNightColours(bool on);
  bool NightColours() const { return night_; }
  int PictureHome() const { return home_; }
  bool PlacementRestored() const;

  // Told when the window closes (the main window unticks its menu item).
  std::function<void()> OnClosed;
  std::function<void()> GiveFocusBack;
  bool MetricRange = false;  // BearingMeas

  QGroupBox* grpDetails = nullptr;
  QLabel *lblRange = nullptr, *lblBearing = nullptr, *lblDepth = nullptr, *lblDegrees = nullptr,
         *lblMeters = nullptr, *lblLat = nullptr, *lblLong = nullptr, *lblModelDepth = nullptr,
         *lblSensorDepth = nullptr, *lblHeading = nullptr, *lblSpread = nullptr, *lblTemperature = nullptr,
         *lblNetHeight = nullptr, *lblOpening = nullptr, *lblWireOut = nullptr;
  QFrame* shpLine = nullptr;
  QLabel* imgNet = nullptr;
  QTimer* Timer1 = nullptr;
  std::unique_ptr<TPlacement> Placement1;

protected:
  void closeEvent(QCloseEvent* e) override;

private:
  double range_ = 0, bearing_ = 0, course_ = 0, depth_ = 0, lat_ = 0, lon_ = 0;
  int home_ = 0;
  bool night_ = false;
  QWidget* picture_ = nullptr;
};
