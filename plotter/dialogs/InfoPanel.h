#pragma once
// The head-up information panel's choices ("Information Panel") and the outside chart plotter's
// drawing defaults ("Seaplot Pro"), both kept in the current profile.

#include <QDialog>
#include <array>
#include <string>

#include "plotter/dialogs/PlotterHost.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;

struct TInfoPanelItem {
  const char* Key;
  const char* Control;
  const char* Caption;
  bool Default;
};
// The panel's items in their on-screen order (left column first).
extern const std::array<TInfoPanelItem, 20> kInfoPanelItems;

class TdlgInfoPanel : public QDialog {
public:
  explicit TdlgInfoPanel(QWidget* parent = nullptr);
  void FormShow();
  void btnCloseIPClick();  // "Apply"
  // The check boxes' states in the table's order (the main window copies them however the
  // dialog closed).
  std::array<bool, 20> Items() const;

  std::array<QRadioButton*, 3> rgpInfoPanel{};  // "Hide", "Small", "Large"
  std::array<QCheckBox*, 20> checks{};
  QPushButton* btnCloseIP = nullptr;
};

class TSeaplotproFrm : public QDialog {
public:
  explicit TSeaplotproFrm(IPlotterHost* host, QWidget* parent = nullptr);
  void FormShow();
  void tbLineHeightChange();
  void tbMarkHeightChange();
  void btnPlotterOkClick();
  void btnPlotterCancelClick();

  QSlider* tbLineHeight = nullptr;
  QLabel* lblLineHeight = nullptr;
  QLabel* lblunit1 = nullptr;
  QFrame* shpLine = nullptr;
  QFrame* shpLineMarker = nullptr;
  QLabel* Image1 = nullptr;
  QSlider* tbMarkHeight = nullptr;
  QLabel* lblMarkHeight = nullptr;
  QLabel* lblunit2 = nullptr;
  QFrame* shpMark = nullptr;
  QFrame* shpMarkMarker = nullptr;
  QLabel* Image2 = nullptr;
  QComboBox* cbxPMSize = nullptr;
  QPushButton* btnPlotterOk = nullptr;
  QPushButton* btnPlotterCancel = nullptr;

protected:
  void showEvent(QShowEvent* e) override;
  void reject() override {}  // closes only through OK or Exit

private:
  void heightChange(QSlider* bar, QLabel* label, QFrame* shape, QFrame* post, QLabel* picture, int32_t& value);
  IPlotterHost* host_;
  int lineAtShow_ = 0, markAtShow_ = 0;
};
