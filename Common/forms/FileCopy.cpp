/*
 * Asks for an input file and an output folder and runs a copy, move or unzip on them. Each run
 * passes CheckPaths first, then locks the controls, calls the exchange function with Progress as
 * its callback, unlocks and shows the result message. The exchange call holds up the click handler
 * until it returns, so it is Progress that keeps the window painted meanwhile.
 */
#include "Common/forms/FileCopy.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Common/exchange/FileCopyTool.h"

namespace {

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  return b;
}

QLabel* Label(QWidget* parent, const QString& text) {
  auto* l = new QLabel(text, parent);
  return l;
}

// Drops spaces around a typed or pasted path. CheckPaths and the runs both read the edits through
// this, so they work on the same text.
std::string S(const QString& q) { return q.trimmed().toStdString(); }

}  // namespace

TdlgFileCopy::TdlgFileCopy(TUserDialogs dialogs, QWidget* parent) : QDialog(parent), dialogs_(std::move(dialogs)) {
  setObjectName("dlgFileCopy");
  setWindowTitle("File Copy Utility");
  auto* v = new QVBoxLayout(this);
  auto* title = Label(this, "File utility to copy, move, zip, unzip files. ");
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  v->addWidget(title);

  v->addWidget(Label(this, "1. Select file to copy or move or unzip"));
  auto* in = new QHBoxLayout;
  edtInput = new QLineEdit(this);
  edtInput->setObjectName("edtInput");
  edtInput->setMinimumWidth(360);
  btnInputBrowse = Button(this, "btnInputBrowse", "...");
  in->addWidget(edtInput, 1);
  in->addWidget(btnInputBrowse);
  v->addLayout(in);

  v->addWidget(Label(this, "2. Select output directory"));
  auto* out = new QHBoxLayout;
  edtOutput = new QLineEdit(QDir::homePath(), this);
  edtOutput->setObjectName("edtOutput");
  btnOutputBrowse = Button(this, "btnOutputBrowse", "...");
  out->addWidget(edtOutput, 1);
  out->addWidget(btnOutputBrowse);
  v->addLayout(out);

  v->addWidget(Label(this, "3. Options"));
  chkZip = new QCheckBox("Compress file. (compresses into a zip archive and adds .zip to the file name)", this);
  chkZip->setObjectName("chkZip");
  v->addWidget(chkZip);

  auto* buttons = new QHBoxLayout;
  btnCopy = Button(this, "btnCopy", "Copy File");
  btnMove = Button(this, "btnMove", "Move File");
  btnUnzip = Button(this, "btnUnzip", "Unzip File");
  btnExit = Button(this, "btnExit", "Exit");
  // Enter in a path field closes the window instead of starting a copy or a move.
  btnExit->setDefault(true);
  for (QPushButton* b : {btnCopy, btnMove, btnUnzip}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(btnExit);
  v->addLayout(buttons);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  v->addWidget(ProgressBar1);
  adjustSize();

  connect(btnInputBrowse, &QPushButton::clicked, this, [this] {
    // Browsing starts in the folder of the present input, or in the home folder when the field is
    // empty. A cancelled dialog returns an empty name, and the field then keeps its text.
    const QString start = edtInput->text().isEmpty() ? QDir::homePath() : QFileInfo(edtInput->text()).absolutePath();
    const QString name = QFileDialog::getOpenFileName(
        this, "Select file", start,
        "All Files (*);;Text files (*.txt *.xyz);;Quay Master file (*.qm);;Benthora database (*.fdb);;"
        "Marks Lines (*.ml);;Benthora data file (*.bd)");
    if (!name.isEmpty()) edtInput->setText(name);
  });
  connect(btnOutputBrowse, &QPushButton::clicked, this, [this] {
    const QString name = QFileDialog::getExistingDirectory(this, "Select output directory", edtOutput->text());
    if (!name.isEmpty()) edtOutput->setText(name);
  });
  connect(btnCopy, &QPushButton::clicked, this, [this] { btnCopyClick(false); });
  connect(btnMove, &QPushButton::clicked, this, [this] { btnCopyClick(true); });
  connect(btnUnzip, &QPushButton::clicked, this, [this] { btnUnzipClick(); });
  connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });
}

// Returns true only when a run may start. It can change the disk: a missing output folder is
// created here once the user agrees, and a refusal or a failed creation stops the run.
bool TdlgFileCopy::CheckPaths() {
  const std::string input = S(edtInput->text()), output = S(edtOutput->text());
  switch (exchange::CheckCopyPaths(input, output)) {
    case exchange::PathState::MissingInput:
      dialogs_.Message("Missing input file", windowTitle());
      return false;
    case exchange::PathState::MissingOutput:
      dialogs_.Message("missing output directory", windowTitle());
      return false;
    case exchange::PathState::NoFolder:
      if (!dialogs_.Question("Directory does not exist. Do you wish to create it now?", windowTitle())) return false;
      if (!exchange::CreateFolder(output)) {
        dialogs_.Message("Error! Can not create output directory.", windowTitle());
        return false;
      }
      return true;
    case exchange::PathState::Ok:
      return true;
  }
  // Reached only for a state outside the listed values; the run is then refused.
  return false;
}

// Progress handles pending events in the middle of a run, so a click on an enabled button could
// start a second run inside the first. The list spells out QWidget* because the members have
// different pointer types.
void TdlgFileCopy::SetWorking(bool on) {
  for (QWidget* w : std::initializer_list<QWidget*>{btnCopy, btnMove, btnUnzip, btnExit, btnInputBrowse,
                                                    btnOutputBrowse, edtInput, edtOutput, chkZip})
    w->setEnabled(!on);
}

// repaint draws the new value at once instead of waiting for the event loop, and processEvents
// lets the rest of the window respond. The answer is true on each call.
bool TdlgFileCopy::Progress(int percent) {
  ProgressBar1->setValue(percent);
  ProgressBar1->repaint();
  QApplication::processEvents();
  return true;
}

// One exchange function does both jobs, chosen by move, and the zip box applies to either. The
// controls are freed before the closing message, which shows r.message whatever the outcome.
void TdlgFileCopy::btnCopyClick(bool move) {
  if (!CheckPaths()) return;
  exchange::ToolResult r;
  {
    TBusyCursor busy;
    SetWorking(true);
    r = exchange::CopyOrMoveFile(S(edtInput->text()), S(edtOutput->text()), chkZip->isChecked(), move,
                                 [this](int p) { return Progress(p); });
    SetWorking(false);
  }
  ProgressBar1->setValue(0);
  dialogs_.Message(QString::fromStdString(r.message), windowTitle());
}

// Keeps the order of btnCopyClick, but the zip box plays no part.
void TdlgFileCopy::btnUnzipClick() {
  if (!CheckPaths()) return;
  exchange::ToolResult r;
  {
    TBusyCursor busy;
    SetWorking(true);
    r = exchange::UnzipInto(S(edtInput->text()), S(edtOutput->text()), [this](int p) { return Progress(p); });
    SetWorking(false);
  }
  ProgressBar1->setValue(0);
  dialogs_.Message(QString::fromStdString(r.message), windowTitle());
}
