#pragma once
// TdlgFileCopy: the file utility of Quaymaster and Gridwright (copy, move, copy into a zip archive,
// unpack an archive). The work is exchange::CopyOrMoveFile / UnzipInto; a move keeps its input
// unless the copy was verified.
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "Common/forms/UserDialogs.h"

class TdlgFileCopy : public QDialog {
 public:
  explicit TdlgFileCopy(TUserDialogs dialogs, QWidget* parent = nullptr);

  bool CheckPaths();
  void btnCopyClick(bool move);
  void btnUnzipClick();
  void btnExitClick() { close(); }

  QLineEdit *edtInput, *edtOutput;
  QPushButton *btnInputBrowse, *btnOutputBrowse;
  QCheckBox* chkZip;
  QPushButton *btnCopy, *btnMove, *btnUnzip, *btnExit;
  QProgressBar* ProgressBar1;

 private:
  void SetWorking(bool on);
  bool Progress(int percent);
  TUserDialogs dialogs_;
};
