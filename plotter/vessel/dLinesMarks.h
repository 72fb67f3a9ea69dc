#pragma once
// "Marks and Lines": the stored marks, or the stored lines and tracks, of the whole database:
// go to one, delete some or all, change their description and plot, and keep the plots.

#include <QAbstractTableModel>
#include <QDialog>
#include <string>
#include <vector>

#include "Common/database/MarkLineTypes.h"
#include "plotter/vessel/DialogHooks.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableView;
class QTimer;
class TB3DDataModule;
class TMarksLines;

// The rows of the list: column 0 the caption, column c sub item c - 1.
class TMarkListModel : public QAbstractTableModel {
public:
  static constexpr int kColumns = 10;
  std::vector<TListItem> Rows;
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(Rows.size()); }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  const std::string& Cell(int row, int column) const;
  void SetCell(int row, int column, const std::string& text);
  void Reset(std::vector<TListItem> rows);
  void RemoveRow(int row);
  void SortBy(int column);
};

class TdlgLinesMarks : public QDialog {
public:
  TdlgLinesMarks(TB3DDataModule* dm, TMarksLines* model, TDialogHooks hooks, QWidget* parent = nullptr);
  void SetKind(int kind);  // 1 marks, 100 lines and tracks
  int Kind() const { return kind_; }
  std::string GotoLat, GotoLon;
  bool Changed = false;
  // Fills the list for the kind and the display filter.
  void LoadList();
  TMarkListModel& ListModel() { return rows_; }
  std::vector<int> SelectedRows() const;
  void SelectRow(int row);

  QTabWidget* pgcMain = nullptr;
  QTableView* lvLM = nullptr;
  QComboBox *cbxDisplay = nullptr, *cbxGrpID = nullptr;
  QListWidget* lbxGroups = nullptr;
  QLineEdit* edtDesc = nullptr;
  QCheckBox *chkMaintainDesc = nullptr, *chkMaintainPlot = nullptr;
  QLabel* lblRecords = nullptr;
  QPushButton *btnExit = nullptr, *btnGoto = nullptr, *btnDeleteSelected = nullptr, *btnDeleteAll = nullptr,
              *btnHelp = nullptr, *btnUpdate = nullptr, *btnAddPlot = nullptr, *btnRenamePlot = nullptr,
              *btnDeletePlot = nullptr, *btnEdit = nullptr;
  QTimer* tmrLoad = nullptr;

protected:
  void showEvent(QShowEvent* e) override;

private:
  void fillPlots();
  void displayChanged(int index);
  void selectionChanged();
  void gotoClick();
  bool deleteRow(int row);
  void deleteSelected();
  void deleteAll();
  void updateRecord();
  void addPlot();
  void renamePlot();
  void deletePlot();
  void pageChanged(int page);
  void refusePlot(const std::string& message);

  TB3DDataModule* dm_;
  TMarksLines* model_;
  TDialogHooks hooks_;
  TMarkListModel rows_;
  int kind_ = 1;
  int filter_ = 0;
};
