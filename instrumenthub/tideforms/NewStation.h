#pragma once
// TfrmNewStation: derives a subordinate tide station from an existing one by time and height
// offsets and writes its station file for tide engine 0.

#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;

class TfrmNewStation : public QDialog {
 public:
  TfrmNewStation(std::string stationFolder, QWidget* parent = nullptr);

  void Setup(const QString& existing, const QString& newName, const QString& latitude,
             const QString& longitude, const QString& timezone);

  std::function<void(const QString&)> ShowMessage;
  std::function<void()> Beep;

  void btnCreateClick();

  QLineEdit* edtExisting = nullptr;
  QLineEdit* edtNewName = nullptr;
  QLineEdit* edtLatitude = nullptr;
  QLineEdit* edtLongitude = nullptr;
  QLineEdit* edtTimeZone = nullptr;
  QLineEdit* edtMaxTime = nullptr;
  QLineEdit* edtMaxMultiply = nullptr;
  QLineEdit* edtMaxAdd = nullptr;
  QLineEdit* edtMinTime = nullptr;
  QLineEdit* edtMinMultiply = nullptr;
  QLineEdit* edtMinAdd = nullptr;

 private:
  std::string folder_;
};
