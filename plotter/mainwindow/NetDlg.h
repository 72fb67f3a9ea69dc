#pragma once
// TNetFrm, "Net Details": the net system and type, the trawl's dimensions in the depth unit,
// the sensor a sensor system reports, and one settings file per net type.
#include <QDialog>
#include <functional>
#include <string>

#include "plotter/vessel/NetCore.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TIASciEdit;

// The net system (0 none, 1..7 = list index + 1) and the reported sensor bits, for the plotter.
extern int NetSystem;
extern int NetSensor;
extern bool UseNetOpening;
extern bool UseNetSpread;

// What the dialog asks of the main window.
struct TNetDialogHost {
  std::function<void()> ApplyNetSettings;
  std::function<void(bool on)> SetNetDisplay;
  std::function<bool()> NetDisplayOn;
  std::function<void()> CancelNet;  // net position cleared, net at 0, sky camera, bearing tool off
  std::function<void()> Repaint;
  std::function<void()> RequestModelReload;
  std::function<void(const std::string& text)> ShowMessage;  // information
  std::function<void(const std::string& text)> ShowWarning;
  std::function<std::string()> DataFolder;
  QSpinBox* WireSpinner = nullptr;  // the main window's wire-out spinner
  int FormScale = 100;               // the main window's form-scale percentage
};

class TNetFrm : public QDialog {
public:
  TNetFrm(TNetDialogHost host, QWidget* owner);

  void FormShow();
  void cbxNetOptChange();
  void cbxNettypeChange();
  void applyBtnClick();
  void ApplySettings();
  void CancelBtnClick();
  void FormClose();
  void CheckSensorChoice();
  bool SensorChosen() const { return sensorChosen_; }

  void SetWireOut(double displayUnits);
  int GetWireOut() const;
  int GetSpread() const;
  double SweepMetres() const { return sweep_; }
  int NetType() const { return netType_; }
  double OffsetMetres() const { return offset_; }
  double WireMetres() const { return wire_; }
  // Computed nets: horizontal distance p and side offset q in metres.
  net::TNetGeometry VirtualGeometry(double netDepth);
  net::TNetGeometry NotusGeometry(double wire, double netDepth) const;

  bool LoadNetSettings();
  bool SaveNetSettings();
  // Lengths of the edits in metres (the edits hold the display unit).
  double EditMetres(const TIASciEdit* e) const;
  void SetEditMetres(TIASciEdit* e, double metres, bool whole);
  double NetWidthMetres() const;
  double OpeningMetres() const;
  double SpreadMetres() const;
  double NetLengthMetres() const;
  bool DisplayNetDepth() const;
  bool SearchAreaShown() const;

  QComboBox* cbxNetOpt = nullptr;
  QComboBox* cbxNettype = nullptr;
  TIASciEdit* WireEdit = nullptr;
  TIASciEdit* SweepEdit = nullptr;
  TIASciEdit* NetLength = nullptr;
  TIASciEdit* edtOpening = nullptr;
  QRadioButton* rbnNOFixed = nullptr;
  QRadioButton* rbnNODyn = nullptr;
  TIASciEdit* edtSpread = nullptr;
  QRadioButton* rbnSpFixed = nullptr;
  QRadioButton* rbnSpDyn = nullptr;
  TIASciEdit* edtNetWidth = nullptr;
  QLabel* lblNetWidth = nullptr;
  QLabel* lblNetWidthUnit = nullptr;
  TIASciEdit* PortEdit = nullptr;
  TIASciEdit* StarEdit = nullptr;
  QRadioButton* HeadLineRBtn = nullptr;
  QRadioButton* PortRBtn = nullptr;
  QRadioButton* StarRBtn = nullptr;
  QRadioButton* CodEndRBtn = nullptr;
  QWidget* grpSensor = nullptr;
  QCheckBox* DisplayDepthBox = nullptr;
  QCheckBox* chkSearchArea = nullptr;
  QLabel* lblNetStatus = nullptr;
  std::vector<QLabel*> unitLabels;
  QPushButton* applyBtn = nullptr;
  QPushButton* CancelBtn = nullptr;
  QPushButton* BitBtn1 = nullptr;

protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  void fillTypeDefaults();
  void refuse(const std::string& text, QWidget* focus, bool warning);  // warning or information box
  TNetDialogHost host_;
  double wire_ = 100, sweep_ = 0, offset_ = 0;
  int netType_ = 0;
  bool sensorChosen_ = false;
  bool firstShow_ = true;
  bool filling_ = false;
};
