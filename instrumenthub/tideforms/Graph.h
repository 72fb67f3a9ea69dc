#pragma once
// TfrmTideGraph: one day of hourly heights at a station of tide engine 0, embedded in the control
// panel's "Graph" page.

#include <QDate>
#include <QWidget>
#include <functional>
#include <memory>

#include "instrumenthub/tide/TideControl.h"
#include "instrumenthub/tide/TideStations.h"

class QComboBox;
class QLabel;
class QPushButton;
class QChart;
class QChartView;
class QLineSeries;
class QAreaSeries;
class QValueAxis;

class TfrmTideGraph : public QWidget {
 public:
  // `today` gives today's date (the clock unless given); the year list starts a year before it.
  explicit TfrmTideGraph(TideControl::TTideControl& tide, std::function<QDate()> today = {},
                         QWidget* parent = nullptr);
  ~TfrmTideGraph() override;

  // Messages ("End of data search", ...); a message box unless replaced.
  std::function<void(const QString&)> ShowMessage;
  std::function<QDate()> Today;

  void LoadStations();
  void DrawGraph();
  void butnextClick();
  void butprevClick();
  void butTodayClick();

  QComboBox* cboStation = nullptr;
  QComboBox* cboYear = nullptr;
  QComboBox* cboMonth = nullptr;
  QComboBox* cboDay = nullptr;
  QLabel* lblStation = nullptr;
  QLineSeries* Series1Upper = nullptr;
  QAreaSeries* Series1 = nullptr;
  QValueAxis* AxisBottom = nullptr;
  QValueAxis* AxisLeft = nullptr;
  QChartView* Chart1 = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillDays();
  void SyncBoxes();
  QString station_;
  TideControl::TTideControl& tide_;
  std::unique_ptr<TideStations::TGraphCalendar> calendar_;
  bool syncing_ = false;
};
