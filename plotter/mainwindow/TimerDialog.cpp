/*
 * Asks the user what to do with a track line that is full, and answers for them when a countdown
 * runs out. The constructor builds the controls and an idle one-second timer. Each show event
 * resets and starts the countdown, and a button or the last tick ends the dialog through done(),
 * whose code is the result the caller reads.
 */
#include "plotter/mainwindow/TimerDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

TdlgTimerDialog::TdlgTimerDialog(int track, QWidget* parent) : QDialog(parent) {
  setObjectName("dlgTimerDialog");
  setWindowTitle("Trackline Limit Reached");
  auto* v = new QVBoxLayout(this);
  // Any value other than 0 gives the net text.
  lblTmrDialog = new QLabel(track == 0 ? "Boat track line has reached maximum length."
                                       : "Net track line has reached maximum length.", this);
  lblTmrDialog->setObjectName("lblTmrDialog");
  lblTmrDialog->setStyleSheet("color: red; font-weight: bold;");
  v->addWidget(lblTmrDialog);
  auto* select = new QLabel("Select", this);
  select->setStyleSheet("font-weight: bold;");
  v->addWidget(select);
  for (const char* line : {"1. To continue tracking with end position reducing each point.",
                           "2. Stop tracking and save track line.", "3. Stop tracking and do not save track line.", "",
                           "Countdown timer will default to 1. continue if no option is selected.",
                           "Note! trackline will turn green if option one is selected to indicate a reducing trackline. "})
    v->addWidget(new QLabel(line, this));
  auto* count = new QHBoxLayout;
  count->addWidget(new QLabel("Continue tracking in", this));
  lblSeconds = new QLabel("120", this);
  lblSeconds->setObjectName("lblSeconds");
  count->addWidget(lblSeconds);
  count->addWidget(new QLabel("seconds", this));
  count->addStretch();
  v->addLayout(count);
  auto* buttons = new QHBoxLayout;
  btnContinue = new QPushButton("1. Continue Tracking", this);
  // The doubled ampersand shows as one; a single one would mark a shortcut key.
  btnStopSave = new QPushButton("2. Stop && Save", this);
  btnStopNoSave = new QPushButton("3. Stop && No Save", this);
  btnContinue->setObjectName("btnContinue");
  btnStopSave->setObjectName("btnStopSave");
  btnStopNoSave->setObjectName("btnStopNoSave");
  for (QPushButton* b : {btnContinue, btnStopSave, btnStopNoSave}) buttons->addWidget(b);
  v->addLayout(buttons);
  connect(btnContinue, &QPushButton::clicked, this, [this] { done(1); });
  connect(btnStopSave, &QPushButton::clicked, this, [this] { done(6); });
  connect(btnStopNoSave, &QPushButton::clicked, this, [this] { done(7); });
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

void TdlgTimerDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

void TdlgTimerDialog::FormShow() {
  QApplication::beep();
  // Set again here so that a dialog shown a second time starts from the full count, not from where
  // it stopped.
  Count = 120;
  lblSeconds->setText(QString::number(Count));
  Timer1->start();
}

void TdlgTimerDialog::Timer1Timer() {
  // Counts down before showing the figure: the first tick shows 119, the 120th shows 0 and closes.
  --Count;
  lblSeconds->setText(QString::number(Count));
  if (Count <= 0) {
    // Without this, a dialog object that outlives its closing would tick on below zero and call
    // done() again.
    Timer1->stop();
    done(1);
  }
}
