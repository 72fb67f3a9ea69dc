/*
 * Lets the user work on stored lakes reached through a data module, with a second small dialog
 * that holds only a help text. A caller can hand in a position beforehand through the two setters,
 * and afterwards reads the outcome, a position to go to or a lake made active, from the public
 * fields.
 */
#pragma once
// "Lakes": the stored lakes, new and edited lakes, and lake mode for one of them; "Lake Help".
#include <QDialog>
#include <string>
#include <vector>

#include "Common/database/MarkLineTypes.h"
#include "plotter/vessel/DialogHooks.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QStatusBar;
class QTreeWidget;
class TB3DDataModule;

class TdlgLakeHelp : public QDialog {
public:
  explicit TdlgLakeHelp(QWidget* parent = nullptr);
  QPlainTextEdit* mmoHelp = nullptr;
};

class TdlgLakes : public QDialog {
public:
  TdlgLakes(TB3DDataModule* dm, TDialogHooks hooks, QWidget* parent = nullptr);
  // Only keeps the value; no widget changes here, so setting it does not by itself alter what is
  // shown.
  void SetLatitude(float lat) { presetLat_ = lat; }
  void SetLongitude(float lon) { presetLon_ = lon; }
  float GotoLat = 0, GotoLon = 0;
  std::string ActiveLake;
  bool Activated = false;
  void LoadList();
  // Help opens modally; tests replace it.
  std::function<void()> ShowHelp;

  QPushButton *btnExit = nullptr, *btnActivate = nullptr, *btnGoto = nullptr, *btnNew = nullptr, *btnEdit = nullptr,
              *btnDelete = nullptr, *btnHelp = nullptr, *btnAddLake = nullptr, *btnCancel = nullptr;
  QStackedWidget* pgcLakes = nullptr;
  QTreeWidget* lvLakes = nullptr;
  QLineEdit *edtName = nullptr, *edtAlt = nullptr, *edtLatDegree = nullptr, *edtLatMin = nullptr,
            *edtLongDegree = nullptr, *edtLongMin = nullptr;
  QComboBox *cbxNS = nullptr, *cbxEW = nullptr;
  QWidget* pnlPosition = nullptr;
  QStatusBar* StatusBar1 = nullptr;

protected:
  void showEvent(QShowEvent* e) override;

private:
  void showPage(int page);
  void refreshButtons();
  void newClick();
  void editClick();
  void addOrUpdate();
  void deleteClick();
  bool activate();
  void gotoClick();
  int selectedRow() const;

  // A plain pointer with no destructor declared to delete it: the data module stays the caller's
  // and must outlive the dialog.
  TB3DDataModule* dm_;
  TDialogHooks hooks_;
  float presetLat_ = 0, presetLon_ = 0;
  int editKey_ = 0;
};
