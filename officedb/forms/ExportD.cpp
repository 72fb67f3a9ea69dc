/*
 * Runs the export dialog: it builds the controls, enables those that fit the chosen export type
 * and carries out the export. Each opening resets the form in showEvent and loads the shared
 * vessel list, which done closes again. ExpOKBtnClick checks the choices, sets mode and coder in
 * the shared state and hands over to CreateVesselDatabase, WriteExportFile or ExportXYZ. Meanwhile
 * one wait cursor sits on Qt's override stack; code that takes it off for a dialog must put it
 * back, because ExpOKBtnClick removes it at the end.
 */
#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QShowEvent>
#include <QVBoxLayout>
#include <filesystem>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/WholeFile.h"
#include "Common/forms/AreaSelect.h"
#include "Common/forms/RoxAnnImport.h"
#include "Common/forms/Select2DPalettes.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/peano/Peano.h"
#include "Common/settings/uORV_Functions.h"
#include "officedb/core/Favourites.h"
#include "officedb/core/QuaymasterCore.h"
#include "officedb/forms/Forms.h"
#include "platform/system/Files.h"

namespace quaymaster {

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Removes every double quote, as around a pasted path, and writes the result back, so the field
// shows the path that is really used.
std::string NoQuotes(QLineEdit* e) {
  QString t = e->text();
  t.remove('"');
  e->setText(t);
  return S(t);
}

const char* const kStep3Boat = "3. Select the boat you want to create the data for";
const char* const kStep6Area = "6. Enter the coordinates of the area you wish to export";

}  // namespace

// Controls are created without a parent and get one when the layouts take them. Signals are
// connected after the first checks are set, so that setup calls no handler, and the closing
// UpdateKind brings the enabled states into line.
TExportD::TExportD(TB3DDataModule& dm, TQuaymasterState& state, TBoatListModel& model, TUserDialogs& dialogs,
                   QWidget* parent)
    : QDialog(parent), dm_(dm), state_(state), model_(model), dialogs_(dialogs) {
  setObjectName("ExportD");
  setWindowTitle("Quay Master - Export Data");
  auto radio = [](const char* name, const QString& text) {
    auto* r = new QRadioButton(text);
    r->setObjectName(name);
    return r;
  };
  auto check = [](const char* name, const QString& text) {
    auto* c = new QCheckBox(text);
    c->setObjectName(name);
    return c;
  };
  auto edit = [](const char* name) {
    auto* e = new QLineEdit;
    e->setObjectName(name);
    return e;
  };
  auto button = [](const char* name, const QString& text) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    return b;
  };

  rbnNew = radio("rbnNew", "New Database");
  rbnExportQMData = radio("rbnExportQMData", "QM Export");
  rbnBD = radio("rbnBD", "Benthora Export");
  rbnXYZ = radio("rbnXYZ", "Export XYZ");
  // Explicit groups keep the choices apart. Radio buttons with the same parent exclude one another
  // by default, and the precision and sign buttons share one group box.
  auto* kinds = new QButtonGroup(this);
  for (QRadioButton* r : {rbnNew, rbnExportQMData, rbnBD, rbnXYZ}) kinds->addButton(r);
  rbnInshore = radio("rbnInshore", "Inshore");
  rbnDeepsea = radio("rbnDeepsea", "Deepsea");
  auto* precision = new QButtonGroup(this);
  precision->addButton(rbnInshore);
  precision->addButton(rbnDeepsea);
  rbnXYZPositive = radio("rbnXYZPositive", "XYZ depths positive (default)");
  rbnXYZNegative = radio("rbnXYZNegative", "XYZ depths negative");
  auto* sign = new QButtonGroup(this);
  sign->addButton(rbnXYZPositive);
  sign->addButton(rbnXYZNegative);
  rbnXYZPositive->setChecked(true);

  edtExportFromDB = edit("edtExportFromDB");
  edtExportDir = edit("edtExportDir");
  edtExportData = edit("edtExportData");
  edtExportBD = edit("edtExportBD");
  edtXYZFile = edit("edtXYZFile");
  chkExportD = check("chkExportD", "Export depth");
  chkExportH = check("chkExportH", "Export hardness");
  chkExportR = check("chkExportR", "Export roughness");
  chkAllow = check("chkAllow", "Allow export data for all company boats");
  chkRoxann = check("chkRoxann", "Export Roxann 2D palette");
  chkConvertRox = check("chkConvertRox", "Convert data across palettes");
  DBGrid1 = new QTableView;
  DBGrid1->setObjectName("DBGrid1");
  // This also creates the selection model that is connected further down; setting a model again
  // later would lose that connection.
  DBGrid1->setModel(&model_);
  // Starts at 1 so that only the ship name shows; the other columns are hidden in this view but
  // stay in the model.
  for (int c = 1; c < TBoatListModel::ColCount; ++c) DBGrid1->setColumnHidden(c, true);
  DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBGrid1->horizontalHeader()->setStretchLastSection(true);
  DBGrid1->setMinimumHeight(90);
  lblStep3 = new QLabel(kStep3Boat);
  lblStep3->setObjectName("lblStep3");
  lblStep6 = new QLabel(kStep6Area);
  lblStep6->setObjectName("lblStep6");
  lblStatus = new QLabel;
  lblStatus->setObjectName("lblStatus");
  cbxFav = new QComboBox;
  cbxFav->setObjectName("cbxFav");
  cbxFav->setMinimumWidth(180);
  btnSave = button("btnSave", "Save");
  btnDelete = button("btnDelete", "Delete");
  btnLoad = button("btnLoad", "Load");
  btnChart = button("btnChart", "Area Selector");
  ExpOKBtn = button("ExpOKBtn", "Export");
  CancelBitBtn = button("CancelBitBtn", "Exit");
  btnHelp3 = button("btnHelp3", "Help");
  ProgressBar2 = new QProgressBar;
  ProgressBar2->setObjectName("ProgressBar2");
  ProgressBar2->setValue(0);

  // Makes the three controls of one edge. The spin boxes clamp whatever is set to these ranges,
  // and the sign of a coordinate is held by the hemisphere box alone.
  auto edge = [&](const char* prefix, int maxDegrees, QStringList hemis) {
    TEdgeControls c;
    c.degrees = new QSpinBox;
    c.degrees->setObjectName(QString("edt%1Deg").arg(prefix));
    c.degrees->setRange(0, maxDegrees);
    c.minutes = new QDoubleSpinBox;
    c.minutes->setObjectName(QString("edt%1Min").arg(prefix));
    c.minutes->setRange(0, 60);
    c.minutes->setDecimals(2);
    // The C locale keeps the decimal point on every system: 12.50, not 12,50.
    c.minutes->setLocale(QLocale::c());
    c.hemisphere = new QComboBox;
    c.hemisphere->setObjectName(QString("cbx%1").arg(prefix));
    c.hemisphere->addItems(hemis);
    return c;
  };
  // The favourites file stores the index of the hemisphere, so the item order is part of its
  // format: S and W are 0, N and E are 1. Swapping items would flip saved areas.
  north = edge("North", 90, {"S", "N"});
  south = edge("South", 90, {"S", "N"});
  east = edge("East", 180, {"W", "E"});
  west = edge("West", 180, {"W", "E"});
  // Set once here: showEvent puts W and E back at each opening but leaves the north and south
  // boxes as the user last had them.
  north.hemisphere->setCurrentIndex(1);
  south.hemisphere->setCurrentIndex(1);

  // Layout: the steps top to bottom.
  auto* top = new QVBoxLayout(this);
  auto* step1 = new QGroupBox("1. Select the export type");
  auto* s1 = new QHBoxLayout(step1);
  for (QRadioButton* r : {rbnNew, rbnExportQMData, rbnBD, rbnXYZ}) s1->addWidget(r);
  top->addWidget(step1);
  auto* step2 = new QGroupBox("2. Select the master database");
  (new QHBoxLayout(step2))->addWidget(edtExportFromDB);
  top->addWidget(step2);
  auto* mid = new QHBoxLayout;
  auto* step3 = new QGroupBox;
  auto* s3 = new QVBoxLayout(step3);
  s3->addWidget(lblStep3);
  s3->addWidget(DBGrid1);
  s3->addWidget(chkAllow);
  mid->addWidget(step3, 1);
  auto* step45 = new QGroupBox("4. Precision and 5. data");
  auto* s45 = new QGridLayout(step45);
  s45->addWidget(rbnInshore, 0, 0);
  s45->addWidget(rbnDeepsea, 0, 1);
  s45->addWidget(chkExportD, 1, 0);
  s45->addWidget(chkExportH, 2, 0);
  s45->addWidget(chkExportR, 3, 0);
  s45->addWidget(rbnXYZPositive, 1, 1);
  s45->addWidget(rbnXYZNegative, 2, 1);
  s45->addWidget(chkRoxann, 4, 0, 1, 2);
  s45->addWidget(chkConvertRox, 5, 0, 1, 2);
  mid->addWidget(step45, 1);
  top->addLayout(mid);
  auto* step6 = new QGroupBox;
  auto* s6 = new QGridLayout(step6);
  s6->addWidget(lblStep6, 0, 0, 1, 8);
  const std::pair<const char*, TEdgeControls*> edges[] = {
      {"North", &north}, {"South", &south}, {"West", &west}, {"East", &east}};
  // Two edges share a row, four columns each: West (i = 2) starts at row 2, column 0, and East (i
  // = 3) at row 2, column 4. Row 0 holds the label and row 3 the favourites.
  for (int i = 0; i < 4; ++i) {
    const int row = 1 + i / 2, col = (i % 2) * 4;
    s6->addWidget(new QLabel(edges[i].first), row, col);
    s6->addWidget(edges[i].second->degrees, row, col + 1);
    s6->addWidget(edges[i].second->minutes, row, col + 2);
    s6->addWidget(edges[i].second->hemisphere, row, col + 3);
  }
  auto* fav = new QHBoxLayout;
  fav->addWidget(new QLabel("Favourites"));
  fav->addWidget(cbxFav, 1);
  for (QPushButton* b : {btnSave, btnDelete, btnLoad, btnChart}) fav->addWidget(b);
  s6->addLayout(fav, 3, 0, 1, 8);
  top->addWidget(step6);
  auto* step7 = new QGroupBox("7. Target file");
  auto* s7 = new QGridLayout(step7);
  const std::pair<const char*, QLineEdit*> targets[] = {
      {"Vessel database", edtExportDir}, {"QM file", edtExportData}, {"Benthora file", edtExportBD}, {"XYZ file", edtXYZFile}};
  for (int i = 0; i < 4; ++i) {
    s7->addWidget(new QLabel(targets[i].first), i, 0);
    s7->addWidget(targets[i].second, i, 1);
  }
  top->addWidget(step7);
  top->addWidget(lblStatus);
  top->addWidget(ProgressBar2);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnHelp3);
  buttons->addStretch();
  buttons->addWidget(ExpOKBtn);
  buttons->addWidget(CancelBitBtn);
  top->addLayout(buttons);
  resize(720, 760);

  // FormCreate: the precision follows the main window's mode.
  (state_.inshore ? rbnInshore : rbnDeepsea)->setChecked(true);

  for (QRadioButton* r : {rbnNew, rbnExportQMData, rbnBD, rbnXYZ})
    connect(r, &QRadioButton::toggled, this, [this] { UpdateKind(); });
  connect(chkAllow, &QCheckBox::toggled, this, [this] { UpdateKind(); });
  const std::pair<QCheckBox*, const char*> keys[] = {
      {chkExportD, "QM_ExportDepth"}, {chkExportH, "QM_ExportHard"}, {chkExportR, "QM_ExportRough"}};
  // The clicked signal comes from the user and not from setChecked, so filling the boxes in
  // showEvent does not write the settings back.
  for (auto [box, key] : keys)
    connect(box, &QCheckBox::clicked, this,
            [key](bool on) { uORV_Functions::WriteProfileValue(key, "b", on); });
  connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& i) {
            // An invalid index means that the grid has no current row; the model then keeps its
            // own.
            if (i.isValid()) model_.SetCurrent(i.row());
          });
  connect(ExpOKBtn, &QPushButton::clicked, this, [this] { ExpOKBtnClick(); });
  connect(CancelBitBtn, &QPushButton::clicked, this, [this] { reject(); });
  connect(btnHelp3, &QPushButton::clicked, this, [this] { btnHelp3Click(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  connect(btnLoad, &QPushButton::clicked, this, [this] { btnLoadClick(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
  // The activated signal comes only from a choice by the user, so refilling the box in
  // LoadFavourites leaves the area edges alone.
  connect(cbxFav, &QComboBox::activated, this, [this] { btnLoadClick(); });
  connect(btnChart, &QPushButton::clicked, this, [this] { btnChartClick(); });
  UpdateKind();
}

// Derives the enabled states from the radio buttons and chkAllow and keeps nothing of its own, so
// it can be called again at any time. With no type chosen, the area fields, the target fields and
// the grid are all disabled.
void TExportD::UpdateKind() {
  const bool vesselDb = rbnNew->isChecked(), fleet = rbnExportQMData->isChecked(), sharing = rbnBD->isChecked(),
             xyz = rbnXYZ->isChecked();
  const bool areaFile = fleet || sharing;
  for (QCheckBox* c : {chkExportD, chkExportR, chkExportH}) c->setEnabled(areaFile);
  rbnXYZPositive->setEnabled(xyz);
  rbnXYZNegative->setEnabled(xyz);
  const bool area = fleet || sharing || xyz;
  for (const TEdgeControls* c : {&north, &south, &east, &west}) {
    c->degrees->setEnabled(area);
    c->minutes->setEnabled(area);
    c->hemisphere->setEnabled(area);
  }
  edtExportDir->setEnabled(vesselDb);
  edtExportData->setEnabled(fleet);
  edtExportBD->setEnabled(sharing);
  edtXYZFile->setEnabled(xyz);
  const bool grid = vesselDb || fleet;
  lblStep3->setText(grid ? kStep3Boat : "3. N/A");
  DBGrid1->setEnabled(grid);
  lblStep6->setText(vesselDb ? "6. N/A" : kStep6Area);
  lblStep6->setEnabled(!vesselDb);
  // The permission for all boats belongs to the QM export, so leaving that type clears the tick.
  // The blocker stops the toggled signal from calling this method again in the middle of its run.
  if (!fleet && chkAllow->isChecked()) {
    const QSignalBlocker b(chkAllow);
    chkAllow->setChecked(false);
  }
  chkAllow->setEnabled(fleet);
  // Read after the tick may have been cleared above, so the grid returns when the type changes.
  DBGrid1->setVisible(!chkAllow->isChecked());
  // A vessel database copy needs the file-work routine that stops the logging service.
  rbnNew->setEnabled(static_cast<bool>(FileWork));
  if (!FileWork) rbnNew->setToolTip("Not available in this version");
}

std::string TExportD::FavPath() const { return state_.dataPath + "/" + favourites::kFileName; }

// Fills the form afresh at each opening, so one dialog object can be shown repeatedly. UpdateKind
// comes last because it reads the radio buttons that are cleared here.
void TExportD::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A restore after minimising is the window system's show: the user's choices stay.
  if (e->spontaneous()) return;
  edtExportFromDB->setText(Q(state_.defaultDB));
  using uORV_Functions::ReadProfileValue;
  using uORV_Functions::VarToBool;
  chkExportD->setChecked(VarToBool(ReadProfileValue("QM_ExportDepth", "b", true), true));
  chkExportH->setChecked(VarToBool(ReadProfileValue("QM_ExportHard", "b", false), false));
  chkExportR->setChecked(VarToBool(ReadProfileValue("QM_ExportRough", "b", false), false));
  try {
    // Success makes the first vessel current. After a failure the model is closed and empty, so an
    // export that needs a vessel is refused later.
    model_.Open(state_.dataPath + "/" + boatlist::kFileName);
  } catch (const std::exception& ex) {
    model_.Close();
    dialogs_.Message(QString("The vessel list cannot be read: ") + ex.what(), kCaption);
  }
  // The grid has a current row of its own; selecting here brings it into step with the model's.
  if (!model_.Empty()) DBGrid1->selectRow(model_.Current());
  for (const TEdgeControls* c : {&north, &south, &east, &west}) {
    c->degrees->setValue(0);
    c->minutes->setValue(0);
  }
  // No kind chosen at the start: the user picks one.
  for (QRadioButton* r : {rbnNew, rbnExportQMData, rbnBD, rbnXYZ}) {
    // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted
    // for a moment.
    r->group()->setExclusive(false);
    r->setChecked(false);
    r->group()->setExclusive(true);
  }
  west.hemisphere->setCurrentText("W");
  east.hemisphere->setCurrentText("E");
  lblStatus->clear();
  LoadFavourites();
  // The target paths return to these defaults at each opening; a path typed earlier is not kept.
  const std::string exp = state_.dataPath + "/export/";
  edtExportDir->setText(Q(exp + "Bathymetry.fdb"));
  edtExportData->setText(Q(exp + "QMExport.qm"));
  edtExportBD->setText(Q(exp + "Export.bd"));
  edtXYZFile->setText(Q(exp + "Export.txt"));
  (state_.inshore ? rbnInshore : rbnDeepsea)->setChecked(true);
  UpdateKind();
}

// Accepting and rejecting both end here, so the list is closed either way, and a pending change is
// dropped with it.
void TExportD::done(int r) {
  model_.Close();  // the export window never saves the list
  QDialog::done(r);
}

areaexport::TEdge TExportD::Edge(const TEdgeControls& c) const {
  // The exporter gets the hemisphere as a letter, not as the index that favourites store. The
  // fallback keeps [0] from being read on an empty text.
  return {c.degrees->value(), c.minutes->value(), c.hemisphere->currentText().isEmpty() ? 'N' : c.hemisphere->currentText()[0].toLatin1()};
}

// The callbacks capture this dialog and must not outlive it; both callers pass them to an exporter
// that is a local variable.
areaexport::TProgress TExportD::Progress() {
  areaexport::TProgress p;
  // A maximum of 0 would turn the bar into a busy indicator, so at least 1 is used, and larger
  // longs are cut to INT32_MAX before the cast.
  p.SetMaximum = [this](long m) { ProgressBar2->setMaximum(static_cast<int>(std::clamp<long>(m, 1, INT32_MAX))); };
  // QProgressBar ignores values above its maximum, so 120 of 100 is set as 100.
  p.SetPosition = [this](long v) { ProgressBar2->setValue(static_cast<int>(std::min<long>(v, ProgressBar2->maximum()))); };
  p.SetStatus = [this](const std::string& s) {
    lblStatus->setText(Q(s));
    // Draws the text at once; setText alone would wait for the event loop, which is held up during
    // an export.
    lblStatus->repaint();
  };
  p.ProcessMessages = [] { QCoreApplication::processEvents(); };
  p.Error = [this](const std::string& s) { dialogs_.Message(Q(s), kCaption); };
  return p;
}

void TExportD::Show(const areaexport::TResult& r) {
  if (!r.message.empty()) dialogs_.Message(Q(r.message), Q(r.caption));
}

void TExportD::ExpOKBtnClick() {
  dm_.SetLastError("");
  NoQuotes(edtExportFromDB);
  const auto vessel = model_.CurrentVessel();
  // A vessel without a MachineId counts as none, because that is the vessel code an export file is
  // given.
  const bool noVessel = !vessel || vessel->MachineId.empty();
  // A QM export for all boats needs no vessel, nor do the Benthora and XYZ exports. With no type
  // chosen both halves are false, and the next check gives its own message.
  if ((rbnNew->isChecked() && noVessel) || (rbnExportQMData->isChecked() && noVessel && !chkAllow->isChecked())) {
    dialogs_.Message("Please select a target vessel first", "");
    return;
  }
  if (!rbnNew->isChecked() && !rbnExportQMData->isChecked() && !rbnBD->isChecked() && !rbnXYZ->isChecked()) {
    dialogs_.Message("Please select export option first", "");
    return;
  }
  if (!dialogs_.Question("This process can take a long time. Are you sure you wish to continue?", "Confirm")) return;
  lblStatus->setText("Processing. Please wait...");
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The mode is set before Level() is read, here for the coder and later for the requests.
  state_.SetMode(rbnInshore->isChecked());
  // The area exports dereference the coder, so it must exist from here on. One that the state
  // already has is kept.
  if (!state_.coder) state_.coder = std::make_unique<TPeanoDataBase>(state_.Level());
  // The order of this chain decides who is asked for the password: it comes up only after the
  // first two types are ruled out, so for Benthora and XYZ exports.
  if (rbnNew->isChecked()) {
    CreateVesselDatabase();
  } else if (rbnExportQMData->isChecked()) {
    WriteExportFile(true);
  } else if (!AskExportPassword()) {
    // The cursor comes off for the message and goes back on, so that the shared restore below has
    // one to remove.
    QApplication::restoreOverrideCursor();
    dialogs_.Message("Password Incorrect", "");
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (rbnBD->isChecked()) {
    WriteExportFile(false);
  } else {
    ExportXYZ();
  }
  QApplication::restoreOverrideCursor();
  lblStatus->clear();
  ProgressBar2->setValue(0);
}

// Serves both the QM export (fleet true) and the Benthora export (fleet false), which differ in
// target field and file flag. The wait cursor must be on at the call and is on again at each
// return.
void TExportD::WriteExportFile(bool fleet) {
  areaexport::TAreaFileRequest r;
  r.fleetFile = fleet;
  r.depth = chkExportD->isChecked();
  r.rough = chkExportR->isChecked();
  r.hard = chkExportH->isChecked();
  r.allowAll = chkAllow->isChecked();
  // A QM export for all boats and a Benthora export may run without a vessel; code and name then
  // keep the request's defaults.
  if (const auto v = model_.CurrentVessel()) {
    r.vesselCode = v->MachineId;
    r.vesselName = v->Shipname;
  }
  r.north = Edge(north);
  r.south = Edge(south);
  r.east = Edge(east);
  r.west = Edge(west);
  r.target = NoQuotes(fleet ? edtExportData : edtExportBD);
  r.database = state_.prefix + NoQuotes(edtExportFromDB);
  r.level = state_.Level();
  r.companyCode = state_.companyCode;
  // Palettes concern only roughness and hardness, so the two palette ticks have no effect on an
  // export of depth alone.
  if (r.rough || r.hard) {
    if (chkRoxann->isChecked()) MoveRoxAnnPalette();
    if (chkConvertRox->isChecked()) {
      r.conversion = SelectConversion();
      // Without a pair the roughness/hardness section is left out rather than written unconverted.
      if (!r.conversion) {
        r.rough = r.hard = false;
        // With depth off as well there is nothing to write. SelectConversion has already told the
        // user why there is no pair.
        if (!r.depth) return;
      }
    }
  }
  areaexport::TAreaExporter ex(dm_, *state_.coder, Progress());
  const auto res = ex.WriteExportFile(r);
  QApplication::restoreOverrideCursor();
  Show(res);
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TExportD::ExportXYZ() {
  areaexport::TXyzRequest r;
  r.north = Edge(north);
  r.south = Edge(south);
  r.east = Edge(east);
  r.west = Edge(west);
  r.target = NoQuotes(edtXYZFile);
  r.database = state_.prefix + NoQuotes(edtExportFromDB);
  r.level = state_.Level();
  r.companyCode = state_.companyCode;
  r.negativeDepths = rbnXYZNegative->isChecked();
  areaexport::TAreaExporter ex(dm_, *state_.coder, Progress());
  const auto res = ex.ExportXYZ(r);
  // The path in the result replaces the one in the field; an empty one leaves the field as typed.
  if (!res.target.empty()) edtXYZFile->setText(Q(res.target));
  QApplication::restoreOverrideCursor();
  Show(res);
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

// Copies the master under a temporary name, opens the copy once as a test and renames it over the
// target. FileWork must be set, since calling an empty std::function throws; UpdateKind disables
// rbnNew without it.
void TExportD::CreateVesselDatabase() {
  // An earlier export may have left another maximum on the bar, and the copy reports against 100.
  ProgressBar2->setMaximum(100);
  ProgressBar2->setValue(5);
  if (chkRoxann->isChecked()) MoveRoxAnnPalette();
  const std::string target = NoQuotes(edtExportDir);
  const std::string source = NoQuotes(edtExportFromDB);
  std::error_code ec;
  // The temporary goes into this folder too, so it has to exist before the copy starts.
  platform::makeFolders(fs::path(target).parent_path().string());
  // With an error code, a path that cannot be examined gives false instead of an exception and
  // ends in the same message.
  if (!fs::exists(source, ec)) {
    dialogs_.Message("Selected Masterfile not available", kCaption);
    return;
  }
  // Committing comes before disconnecting, so that the work of open transactions is in the file
  // when it is copied.
  dm_.CommitAllTransactions();
  dm_.Disconnect();
  // Lies beside the target so that the rename stays within one file system; process 42 uses
  // .vessel-42.fdb.
  const std::string temp = fs::path(target).parent_path().string() + "/.vessel-" +
                           std::to_string(QCoreApplication::applicationPid()) + ".fdb";
  // The copy is made while nothing else holds the master; the target is replaced only by a
  // complete copy that opens.
  const std::string err = FileWork(state_.prefix + source, [&]() -> std::string {
    // A failure leaves this function as text, not as an exception; an empty string means success.
    try {
      exchange::CopyFileBlocks(source, temp, [this](int p) {
        ProgressBar2->setValue(p);
        QCoreApplication::processEvents();
        return true;
      });
      return {};
    } catch (const std::exception& e) {
      return e.what();
    }
  });
  QApplication::restoreOverrideCursor();
  if (!err.empty()) {
    // A copy that failed early may have left no temporary, which the error code form accepts
    // quietly. The old target is still in place.
    fs::remove(temp, ec);
    dialogs_.Message(Q("Error copying file. " + err), kCaption);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return;
  }
  try {
    dm_.SetDatabaseName(state_.prefix + temp);
    dm_.Connect();
    // The connection only proves that the copy opens. It is closed first so that the file is not
    // in use while it is renamed.
    dm_.Disconnect();
    fs::rename(temp, target);
  } catch (const std::exception& e) {
    // The rename may have failed after a good connection or Connect itself may have failed, so the
    // module is disconnected in either case before the file goes.
    dm_.Disconnect();
    fs::remove(temp, ec);
    dialogs_.Message(QString("Could not establish connection to database. ") + e.what(), kCaption);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return;
  }
  lblStatus->clear();
  const auto v = model_.CurrentVessel();
  dialogs_.Message(Q("The file " + target + " can now be taken to the boat named: " + (v ? v->Shipname : "")), kCaption);
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TExportD::MoveRoxAnnPalette() {
  const QString source = Q(state_.dataPath + "/RHPalettes");
  // The quotes are removed from the copy that text() returns, so unlike NoQuotes this leaves the
  // field as typed.
  const std::string dest = fs::path(S(edtExportDir->text().remove('"'))).parent_path().string();
  platform::makeFolders(dest);  // made later by the export itself; the palette comes first
  TfrmRoxAnnImport dlg(dialogs_, this);
  dlg.lblDest->setText(Q(dest));
  dlg.fileRoxann->setText(source);
  dlg.SetSourceFolder(source);
  // The user has to work in the dialog, so the wait cursor comes off while it is open.
  QApplication::restoreOverrideCursor();
  dlg.exec();
  QApplication::setOverrideCursor(Qt::WaitCursor);
}

// Gives a pair only when both palettes were chosen and both load. Otherwise a message has been
// shown and the empty result makes WriteExportFile leave out roughness and hardness.
std::optional<areaexport::TPaletteConversion> TExportD::SelectConversion() {
  const QString folder = Q(state_.dataPath + "/RHPalettes");
  TfrmSelect2DPalettes dlg(dialogs_, this);
  dlg.fileVesselPath->setText(folder);
  dlg.fileQMPath->setText(folder);
  QApplication::restoreOverrideCursor();
  dlg.exec();
  std::optional<areaexport::TPaletteConversion> pair;
  if (!dlg.Selected()) {
    dialogs_.Message(kPalettesUnselected, "");
  } else {
    try {
      // Both files are read before the pair is built, so an error in either leaves it empty, never
      // half filled.
      pair.emplace(areaexport::LoadPaletteRanges(S(dlg.VesselPalette())),
                   areaexport::LoadPaletteRanges(S(dlg.OfficePalette())));
    } catch (const std::exception& e) {
      dialogs_.Message(Q(e.what()), "");
    }
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  return pair;
}

void TExportD::btnChartClick() {
  TdlgAreaSelect dlg(state_.installPath, state_.dataPath, dialogs_, this);
  if (dlg.exec() != QDialog::Accepted) return;
  auto set = [](const TEdgeControls& c, const QString& text, const char* positive, const char* negative) {
    // Expects a decimal point whatever the system's language, and gives 0 for text that is not a
    // number.
    const double v = text.toDouble();
    int degrees = 0;
    double minutes = 0;
    uLLFunctions::DegMinValues(degrees, minutes, false, v);
    c.degrees->setValue(degrees);
    c.minutes->setValue(minutes);
    // The sign picks the letter: longitude 3.5 gives E and -3.5 gives W. Exactly 0 falls on the
    // negative side, W or S.
    c.hemisphere->setCurrentText(v > 0 ? positive : negative);
  };
  set(west, dlg.LonWest->text(), "E", "W");
  set(east, dlg.LonEast->text(), "E", "W");
  set(north, dlg.LatNorth->text(), "N", "S");
  set(south, dlg.LatSouth->text(), "N", "S");
}

void TExportD::LoadFavourites() {
  cbxFav->clear();
  try {
    QStringList names;
    // Names are read as Latin-1, one byte per character, and the other handlers turn them back
    // with toLatin1. Another encoding here would keep accented names from being found again.
    for (const auto& f : favourites::Load(FavPath())) names << QString::fromLatin1(f.name.data(), static_cast<int>(f.name.size()));
    // Only the box is sorted; the file keeps the order of saving.
    names.sort();
    cbxFav->addItems(names);
    if (cbxFav->count() > 0) cbxFav->setCurrentIndex(0);
  } catch (const std::exception& e) {
    dialogs_.Message(QString("unexpected error loading favourites. ") + e.what(), "");
  }
}

void TExportD::btnSaveClick() {
  const auto typed = dialogs_.Input("Input Box", "Enter favourite name", "");
  if (!typed) return;
  const QString name = QString::fromStdString(favourites::FavouriteName(S(typed->left(40))));
  if (name.isEmpty()) return;
  // The comparison is exact and minds case, so Harbour and harbour can both exist. A repeated name
  // is refused because loading takes the first match while deleting removes them all.
  if (cbxFav->findText(name) >= 0) {
    dialogs_.Message("Favourite name already exists", "");
    return;
  }
  auto edgeRecord = [](const TEdgeControls& c) {
    // Minutes up to 60 with two decimals survive the narrowing to float: they round back to the
    // same value in the spin box.
    return favourites::TFavEdge{c.degrees->value(), static_cast<float>(c.minutes->value()), c.hemisphere->currentIndex()};
  };
  const QByteArray latin = name.toLatin1();
  favourites::TFavourite f{std::string(latin.constData(), static_cast<std::size_t>(latin.size())), edgeRecord(north),
                           edgeRecord(south), edgeRecord(east), edgeRecord(west)};
  try {
    favourites::Append(FavPath(), f);
  } catch (const std::exception& e) {
    dialogs_.Message(QString("unexpected error saving favourite. ") + e.what(), "");
    return;
  }
  cbxFav->addItem(name);
  // Sorting moves the new entry, so it is then selected by its text and not by a position.
  cbxFav->model()->sort(0);
  cbxFav->setCurrentText(name);
}

void TExportD::btnLoadClick() {
  if (cbxFav->currentIndex() < 0) return;
  try {
    const QByteArray wanted = cbxFav->currentText().toLatin1();
    for (const auto& f : favourites::Load(FavPath())) {
      if (f.name != std::string(wanted.constData(), static_cast<std::size_t>(wanted.size()))) continue;
      auto fill = [](const TEdgeControls& c, const favourites::TFavEdge& e) {
        c.degrees->setValue(e.degrees);
        c.minutes->setValue(e.minutes);
        // The spin boxes clamp a bad number, 95 degrees north becoming 90, but a combo box would
        // lose its selection on a bad index, so that is checked.
        if (e.hemisphere >= 0 && e.hemisphere < c.hemisphere->count()) c.hemisphere->setCurrentIndex(e.hemisphere);
      };
      fill(north, f.north);
      fill(south, f.south);
      fill(east, f.east);
      fill(west, f.west);
      // The first record with the name is used; without a match the edges keep their values.
      return;
    }
  } catch (const std::exception& e) {
    dialogs_.Message(QString("unexpected error loading favourite. ") + e.what(), "");
  }
}

void TExportD::btnDeleteClick() {
  // Remove writes a file even when there was none, so a missing one ends the deletion here.
  if (cbxFav->currentIndex() < 0 || !fs::exists(FavPath())) return;
  try {
    const QByteArray name = cbxFav->currentText().toLatin1();
    favourites::Remove(FavPath(), std::string(name.constData(), static_cast<std::size_t>(name.size())));
  } catch (const std::exception& e) {
    dialogs_.Message(QString("unexpected error loading favourite. ") + e.what(), "");
  }
  // Runs after a failure too, so the box is rebuilt from what the file now holds.
  LoadFavourites();
}

void TExportD::btnHelp3Click() {
  dialogs_.Message(".New database:  Create replacement database for company vessel.\n"
                   "......QM Export:  Encyrpted data extract from company vessels.\n"
                   "Benthora Export:  Unsecure file format for sharing data amongst all Benthora users.\n"
                   ".....Export XYZ:  Space delimited, decimal long,lat,depth.",
                   "Information");
}

}  // namespace quaymaster
