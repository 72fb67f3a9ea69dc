/*
 * Fills the shared program state from the installation's settings and runs the vessel list window,
 * its edit dialog and the splash shown at start. TBoatdb and TEditboatFrm work on one
 * TBoatListModel: the list window opens the file when shown, puts the current record into insert
 * or edit state, then calls Prepare and exec on the dialog. The dialog's buttons post, cancel or
 * delete that record in the model, and the list window redraws itself afterwards. Nothing reaches
 * the disk until the list window closes, when done saves the model.
 */
#include "officedb/forms/Forms.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QScreen>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "Common/components/MessageBoxes.h"
#include "Common/database/DbSvcDM.h"
#include "Common/exchange/WholeFile.h"
#include "Common/forms/ProgressFrm.h"
#include "Common/peano/Peano.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "officedb/core/Favourites.h"
#include "officedb/core/QuaymasterCore.h"
#include "platform/peano/PeanoCurve.h"
#include "platform/system/Files.h"

namespace quaymaster {

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QPushButton* Button(const char* name, const QString& text, QWidget* parent = nullptr) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  return b;
}

QLineEdit* Edit(const char* name, QWidget* parent = nullptr) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

QLabel* Label(const char* name, const QString& text = {}) {
  auto* l = new QLabel(text);
  l->setObjectName(name);
  return l;
}

// Busy cursor for a scope.
struct TBusy {
  TBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusy() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

void ReadStartSettings(TQuaymasterState& state, const std::string& programPath, TUserDialogs& dialogs) {
  using namespace uORV_Functions;
  state.prefix = ConnectionPrefix(VarToBool(ReadAllUsersValue("UseTCP", "b", false), false));
  state.inshore = InshoreMode(VarToInt(ReadConfigValue("DualMode", "i", 0, true), 0));
  state.defaultDB = uORV_Classes::ConfigRecord.DefaultDB;
  state.dataPath = uORV_Classes::ConfigRecord.DataPath;
  state.installPath = uORV_Classes::ConfigRecord.InstallPath;
  state.programPath = programPath;
  state.vesselCode = VarToStr(ReadAllUsersValue("VesselCode", "s", std::string(), false));
  // A company code that cannot be had does not stop the start: the reason is shown, the fields set
  // above stay filled, and companyCode keeps the value it had, 0 in a fresh state.
  try {
    state.companyCode = CompanyCode();
  } catch (const std::exception& e) {
    dialogs.Message(e.what(), kCaption);
  }
}

// The flag is set before Level() is asked, since Level() derives from it: true gives the coder
// level 15, false gives 9. With no coder yet only the flag changes.
void TQuaymasterState::SetMode(bool inshoreMode) {
  inshore = inshoreMode;
  if (coder) coder->SetLevel(Level());
}

// ============================================================ vessel dialog

TEditboatFrm::TEditboatFrm(TBoatListModel& model, TUserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), model_(model), dialogs_(dialogs) {
  setObjectName("EditboatFrm");
  setWindowTitle("Vessel Edit");
  edtShipname = Edit("edtShipname");
  edtShipname->setMaxLength(static_cast<int>(boatlist::kShipnameSize));
  edtMachineId = Edit("edtMachineId");
  edtMachineId->setMaxLength(static_cast<int>(boatlist::kMachineIdSize));
  // Never shown, but it carries the value through the dialog: Prepare loads it and btnOkClick
  // writes it back with the two visible fields.
  edtKeelbyCode = Edit("edtKeelbyCode");
  edtKeelbyCode->setVisible(false);
  btnOk = Button("btnOk", "OK");
  btnCancel = Button("btnCancel", "Cancel");
  auto* form = new QFormLayout;
  form->addRow("Vessel Name", edtShipname);
  form->addRow("Benthora Code", edtMachineId);
  form->addRow("", new QLabel("i.e. Boats MachineID"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addWidget(edtKeelbyCode);
  top->addLayout(buttons);
  // The code is 32 characters long, so a width of 34 of the widest letter shows it whole with a
  // little room to spare.
  edtMachineId->setMinimumWidth(edtMachineId->fontMetrics().horizontalAdvance(QString(34, 'W')));
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

// Call this after the model has been put into insert or edit state and before exec, because it
// copies the current record into the boxes. The caption is more than a title: btnOkClick reads it
// back from the window to decide between deleting, adding and editing, so the texts must match
// there exactly. With no current vessel the boxes are blank.
void TEditboatFrm::Prepare(const QString& caption, const QString& okHint) {
  setWindowTitle(caption);
  btnOk->setText(okHint == "Delete" ? "Delete" : "OK");
  btnOk->setToolTip(okHint);
  const auto v = model_.CurrentVessel().value_or(boatlist::TVessel{});
  edtShipname->setText(Q(v.Shipname));
  edtMachineId->setText(Q(v.MachineId));
  edtKeelbyCode->setText(Q(v.KeelbyCode));
  const bool del = caption == "Delete Vessel";
  edtShipname->setReadOnly(del);
  edtMachineId->setReadOnly(del);
}

void TEditboatFrm::btnOkClick() {
  const QString caption = windowTitle();
  if (caption == "Delete Vessel" && !model_.Empty()) {
    // Answering no leaves the dialog open with the vessel untouched; only a confirmed deletion
    // closes it.
    if (dialogs_.Question("Are you sure you wish to delete this vessel from the database?", "Confirm")) {
      model_.DeleteCurrent();
      accept();
    }
    return;
  }
  if (caption == "Delete Vessel") {
    reject();
    return;
  }
  // The boxes go into the pending record before they are checked, so each failing branch below has
  // to take the record back, and only Post keeps it.
  model_.SetField(TBoatListModel::ColShipname, S(edtShipname->text()));
  model_.SetField(TBoatListModel::ColMachineId, S(edtMachineId->text()));
  model_.SetField(TBoatListModel::ColKeelbyCode, S(edtKeelbyCode->text()));
  if (!edtShipname->text().isEmpty()) {
    if (!boatlist::ValidVesselCode(S(edtMachineId->text()))) {
      dialogs_.Message("Length Benthora Code not correct(32 characters)", "");
      if (caption == "New Vessel")
        model_.DeleteCurrent();  // the new vessel is dropped
      else
        model_.Cancel();
    } else {
      model_.Post();
    }
  } else {
    dialogs_.Message("Name of boat missing", "");
    model_.DeleteCurrent();
  }
  // Reached after a refused entry too: the dialog closes once the message is read, and the user
  // starts again from the list.
  accept();
}

void TEditboatFrm::btnCancelClick() {
  model_.Cancel();
  reject();
}

// ============================================================ vessel list

TBoatdb::TBoatdb(TBoatListModel& model, TEditboatFrm& edit, TQuaymasterState& state, QWidget* parent)
    : QDialog(parent), model_(model), edit_(edit), state_(state) {
  setObjectName("Boatdb");
  setWindowTitle("Grid Wright - Add Boat");
  ShipnameDBEdit = Edit("ShipnameDBEdit");
  MachineIdDBEdit = Edit("MachineIdDBEdit");
  KeelbyCodeDBEdit = Edit("KeelbyCodeDBEdit");
  for (QLineEdit* e : {ShipnameDBEdit, MachineIdDBEdit, KeelbyCodeDBEdit}) e->setReadOnly(true);
  KeelbyCodeDBEdit->setVisible(false);
  MachineIdDBEdit->setMinimumWidth(MachineIdDBEdit->fontMetrics().horizontalAdvance(QString(34, 'W')));
  btnPrior = Button("btnPrior", "<");
  btnNext = Button("btnNext", ">");
  NewVesselBtn = Button("NewVesselBtn", "New Vessel");
  EditVesselBtn = Button("EditVesselBtn", "Edit Vessel");
  DelVesselBtn = Button("DelVesselBtn", "Delete Vessel");
  Button4 = Button("Button4", "Exit");
  lblError = Label("lblError");
  lblError->setStyleSheet("color: red");
  auto* form = new QFormLayout;
  form->addRow("Vessel Name", ShipnameDBEdit);
  form->addRow("Benthora Code", MachineIdDBEdit);
  auto* nav = new QHBoxLayout;
  nav->addWidget(btnPrior);
  nav->addWidget(btnNext);
  nav->addStretch();
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {NewVesselBtn, EditVesselBtn, DelVesselBtn}) buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(Button4);
  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addWidget(KeelbyCodeDBEdit);
  top->addLayout(nav);
  top->addWidget(lblError);
  top->addLayout(buttons);
  // Neither step checks the range itself. Refresh disables the button that would leave the list,
  // so it has to run after every move.
  connect(btnPrior, &QPushButton::clicked, this, [this] {
    model_.SetCurrent(model_.Current() - 1);
    Refresh();
  });
  connect(btnNext, &QPushButton::clicked, this, [this] {
    model_.SetCurrent(model_.Current() + 1);
    Refresh();
  });
  connect(NewVesselBtn, &QPushButton::clicked, this, [this] { NewVesselBtnClick(); });
  connect(EditVesselBtn, &QPushButton::clicked, this, [this] { EditVesselBtnClick(); });
  connect(DelVesselBtn, &QPushButton::clicked, this, [this] { DelVesselBtnClick(); });
  connect(Button4, &QPushButton::clicked, this, [this] { accept(); });
}

std::string TBoatdb::ListPath() const { return state_.dataPath + "/" + boatlist::kFileName; }

void TBoatdb::Refresh() {
  const auto v = model_.CurrentVessel().value_or(boatlist::TVessel{});
  ShipnameDBEdit->setText(Q(v.Shipname));
  MachineIdDBEdit->setText(Q(v.MachineId));
  KeelbyCodeDBEdit->setText(Q(v.KeelbyCode));
  btnPrior->setEnabled(model_.Current() > 0);
  // Positions count from 0: with three vessels and position 2, 3 < 3 is false and the button goes
  // off. The cast keeps the comparison signed.
  btnNext->setEnabled(model_.Current() + 1 < static_cast<int>(model_.Vessels().size()));
}

void TBoatdb::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A restore after minimising is the window system's show: reading the file again would drop
  // the changes not yet saved.
  if (e->spontaneous()) return;
  lblError->clear();
  try {
    model_.Open(ListPath());
  } catch (const std::exception& ex) {
    // A list that cannot be read is not overwritten on close.
    model_.Close();
    lblError->setText(QString("The vessel list cannot be read: ") + ex.what());
  }
  // Without an open list there is nothing to edit, so these three follow the model's state; Exit
  // stays usable.
  for (QPushButton* b : {NewVesselBtn, EditVesselBtn, DelVesselBtn}) b->setEnabled(model_.IsOpen());
  Refresh();
}

// Both accept() and reject() end here, so the list is saved whether the user leaves by Exit,
// Escape or the window's close button. A model closed by a failed read is skipped.
void TBoatdb::done(int r) {
  if (model_.IsOpen()) {
    try {
      model_.Save(ListPath());
    } catch (const std::exception& ex) {
      boxes::Warn(this, kCaption, QString("The vessel list could not be saved: ") + ex.what());
    }
    model_.Close();
  }
  QDialog::done(r);
}

void TBoatdb::NewVesselBtnClick() {
  const auto cur = model_.CurrentVessel();
  // A current record without a name is filled in instead of adding a second blank one; otherwise a
  // new record is inserted. Either call must come before Prepare, which reads the record.
  if (model_.Empty() || (cur && !cur->Shipname.empty())) {
    model_.Insert();
  } else {
    model_.Edit();
  }
  edit_.Prepare("New Vessel", "Accept");
  edit_.exec();
  Refresh();
}

void TBoatdb::EditVesselBtnClick() {
  if (model_.Empty()) return;
  model_.Edit();
  edit_.Prepare("Edit Vessel", "Accept");
  edit_.exec();
  model_.Cancel();  // nothing stays pending after the dialog
  Refresh();
}

void TBoatdb::DelVesselBtnClick() {
  // With an empty list the dialog is not opened at all. No edit state is needed here, as the
  // dialog deletes the current record directly.
  if (model_.Empty()) return;
  edit_.Prepare("Delete Vessel", "Delete");
  edit_.exec();
  Refresh();
}

// ============================================================ splash

TdlgSplash::TdlgSplash(QWidget* parent) : QDialog(parent) {
  setObjectName("dlgSplash");
  setWindowTitle("QuayMaster");
  // No frame means no title bar or close button, and the top hint keeps the splash above the
  // windows that appear while loading.
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint);
  auto* l = new QVBoxLayout(this);
  auto* title = new QLabel("Quay Master");
  QFont f = title->font();
  f.setPointSize(f.pointSize() * 2);
  f.setBold(true);
  title->setFont(f);
  title->setAlignment(Qt::AlignCenter);
  auto* wait = Label("lblLoading", "Loading Please Wait...");
  wait->setAlignment(Qt::AlignCenter);
  l->addWidget(title);
  l->addWidget(wait);
  setMinimumSize(320, 140);
  // Half of the 320 by 140 minimum size is taken from the screen's centre: on a 1920 by 1080
  // screen at the origin, (959, 539) becomes (799, 469). A larger minimum size needs a new offset.
  // Without a primary screen the window system places it.
  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - QPoint(160, 70));
}

}  // namespace quaymaster
