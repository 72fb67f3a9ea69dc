#pragma once
// TdlgPointEdit: the point editor's window over TPointEditCore, with a virtual list.
#include <QDialog>
#include <functional>
#include <memory>

#include "plotter/chart/PointEditCore.h"

class QAbstractTableModel;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class TBQXBitmapHDS;

class TdlgPointEdit : public QDialog {
public:
  TdlgPointEdit(TBQXBitmapHDS* source, QWidget* parent);
  ~TdlgPointEdit() override;

  void BeginSelection() { core_.BeginSelection(); }
  void SetMode(int mode);
  chart::TPointEditCore& Core() { return core_; }
  // Questions and messages; message boxes unless a test sets its own.
  chart::IEditorPrompts* Prompts;
  std::function<void()> OnChanged;  // the chart repaints

  QTableView* lvPoints;
  QLabel *lblPoints, *lblInfo, *lblDel, *lblLoad;
  QComboBox *cbxSortList, *cbxDeleteBy;
  QPushButton *btnAll, *btnDelete, *btnUpdate, *btnDeleteRange, *btnExit;
  QLineEdit *edtDepth, *edtRough, *edtHard, *txtMin, *txtMax;

  void btnDeleteClick();
  void btnDeleteRangeClick();
  void btnUpdateClick();
  void lvPointsClick();

protected:
  void hideEvent(QHideEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  void refresh();
  chart::TPointEditCore core_;
  std::unique_ptr<chart::IEditorPrompts> boxes_;
  QAbstractTableModel* model_;
};
