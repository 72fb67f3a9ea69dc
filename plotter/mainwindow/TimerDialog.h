#pragma once
// TdlgTimerDialog: "Trackline Limit Reached". Offers to continue (1), stop and save (6) or stop
// without saving (7); after 120 s without an answer it closes with "continue".
#include <QDialog>

class QLabel;
class QPushButton;
class QTimer;

class TdlgTimerDialog : public QDialog {
public:
  // track: 0 boat, 1 net.
  explicit TdlgTimerDialog(int track, QWidget* parent = nullptr);
  void FormShow();
  void Timer1Timer();
  int Count = 120;
  QLabel* lblTmrDialog;
  QLabel* lblSeconds;
  QPushButton* btnContinue;
  QPushButton* btnStopSave;
  QPushButton* btnStopNoSave;
  QTimer* Timer1;

protected:
  void showEvent(QShowEvent* e) override;
};
