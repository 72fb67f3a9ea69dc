#pragma once
// TfrmLookup: a tide update for a typed position, date and time, listing the stations found;
// embedded in the control panel's "Lookup" page.

#include <QWidget>
#include <functional>
#include <string>

#include "instrumenthub/tide/TideControl.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;

class TfrmLookup : public QWidget {
 public:
  TfrmLookup(TideControl::TTideControl& tide, std::string stationFolder, QWidget* parent = nullptr);

  // What the main form does for the page.
  std::function<void(const QString&)> ShowMessage;
  std::function<void()> Beep;
  std::function<void()> ShowGraphPage;
  std::function<void()> ShowCurrentTidePage;
  std::function<void(const std::string&)> StoreStationToUse;  // the settings key StationToUse
  std::function<void()> ShowOnScreenKeyboard;
  // Opens the new-station form (modal unless replaced).
  std::function<void(const QString& existing, const QString& newName, const QString& latitude,
                     const QString& longitude)>
      OpenNewStation;

  bool LookupOK = false;

  void btnLLClick();
  void butGraphClick();
  void btnDefaultClick();
  void btnNewStationClick();
  void Button1Click(int tag);  // the three "..." buttons

  QLineEdit* edtBoatLat = nullptr;
  QLineEdit* edtBoatLong = nullptr;
  QLineEdit* edtRange = nullptr;
  QDateEdit* dtDate = nullptr;
  QTimeEdit* dtTime = nullptr;
  QCheckBox* chkLocalDT = nullptr;
  QPlainTextEdit* mnoResults = nullptr;
  QComboBox* cbxUseStation = nullptr;
  QPushButton* btnNewStation = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  TideControl::TTideControl& tide_;
  std::string folder_;
};
