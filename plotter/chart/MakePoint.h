/*
 * A dialog that gathers a position with either a depth or a roughness and hardness pair, and
 * leaves parsing, checks and storage to its core.
 */
#pragma once
// TdlgMakePoint: manual point entry over TMakePointCore.
#include <QDialog>
#include <functional>

#include "plotter/chart/MakePointCore.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TBQXBitmapHDS;

class TdlgMakePoint : public QDialog {
public:
  explicit TdlgMakePoint(QWidget* parent);
  // Replaces the whole core, which holds nothing but the source pointer. Until this is called the
  // source is null and no add can succeed.
  void SetHeightSource(TBQXBitmapHDS* source) { core_ = chart::TMakePointCore(source); }
  void SetPosition(float lat, float lon);
  void FocusDepth();
  std::function<void()> OnRefresh;                        // the chart's redraw
  std::function<void(const QString&)> ShowMessage;        // message boxes unless a test sets it

  QLineEdit *edtlat, *edtLong, *edtDepth, *edtRough, *edtHard;
  QComboBox *cboNS, *cboWE, *cboUntis;
  QPushButton *btnAdd, *btnAddRough, *btnRefresh, *btnCancel;
  QLabel *lblAlt, *lblStat;

  void btnAddClick();
  void btnAddRoughClick();

protected:
  void showEvent(QShowEvent* e) override;

private:
  void after(const chart::TMakePointOutcome& o);
  chart::TMakePointCore core_{nullptr};
};
