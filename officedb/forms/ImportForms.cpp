/*
 * Runs the import of outside data into a database and keeps the file of partner access codes. In
 * TfrmImport the chosen file type sets up the other controls; Import then copies the choices into
 * one options record, offers a backup and a palette copy, and hands over to ImportRunner. The
 * runner works on the window's own thread and calls back into the form for messages, questions and
 * progress. Those callbacks let events through, so Stop, Exit and close arrive in the middle of a
 * run and leave their wish in flags. The running_ flag guards against a second start and against
 * closing too early.
 */
#include "officedb/forms/ImportForms.h"

#include <QApplication>
#include <algorithm>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>
#include <filesystem>

#include "Common/database/DbSvcDM.h"
#include "Common/forms/RoxAnnImport.h"
#include "Common/forms/Select2DPalettes.h"
#include "Common/peano/Peano.h"
#include "Common/settings/uORV_Functions.h"
#include "officedb/core/BoatList.h"
#include "officedb/core/ExportGate.h"
#include "platform/system/Files.h"

namespace quaymaster {

namespace fs = std::filesystem;
using exchange::ImportType;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Made without a parent; the layout it is added to gives it one, and with that an owner. The other
// small makers below work the same way.
QPushButton* Button(const char* name, const QString& text) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  return b;
}
QLineEdit* Edit(const char* name) {
  auto* e = new QLineEdit;
  e->setObjectName(name);
  return e;
}
QLabel* Label(const char* name, const QString& text = {}) {
  auto* l = new QLabel(text);
  l->setObjectName(name);
  return l;
}
QRadioButton* Radio(const char* name, const QString& text) {
  auto* r = new QRadioButton(text);
  r->setObjectName(name);
  return r;
}
QCheckBox* Check(const char* name, const QString& text, bool on) {
  auto* c = new QCheckBox(text);
  c->setObjectName(name);
  c->setChecked(on);
  return c;
}
QGroupBox* Group(const char* name, const QString& title) {
  auto* g = new QGroupBox(title);
  g->setObjectName(name);
  return g;
}
// Puts the box and a "..." button in one row widget, so that hiding the row hides both. The row is
// the context of the connection, so the browse call is dropped when the row is destroyed.
QWidget* WithBrowse(QLineEdit* e, const std::function<void()>& browse) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(e, 1);
  auto* b = new QPushButton("...");
  b->setFixedWidth(32);
  QObject::connect(b, &QPushButton::clicked, w, browse);
  l->addWidget(b);
  return w;
}

// Qt stacks override cursors, so each set needs its restore; tying them to a scope keeps the pair
// together on an early return or an exception too.
struct TBusy {
  TBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusy() { QApplication::restoreOverrideCursor(); }
};

// What choosing each import type sets up.
struct TTypeSetup {
  // Whether the hardness and roughness boxes can be used.
  bool rhEnabled;
  // True shows the folder box, false the file box; never both.
  bool folder;
  const char* caption;
  const char* filter;  // nullptr: unchanged
  const char* text;    // below the data folder; nullptr: unchanged; "": emptied
  // Whether the RoxAnn group is offered.
  bool roxann;
};

// RawLogs is the one type read from a folder. CPlot leaves filter and path as the type before it
// set them, so coming from TripFile the box still ends in /import/GWExport.gw. Instar, Seaplot and
// XYZ share the default, which empties the file box. A new type lands there too unless it gets its
// own case.
TTypeSetup SetupOf(ImportType t) {
  switch (t) {
    case ImportType::TripFile:
      return {true, false, "3. Select the Gridwright file to import", "Gridwright export", "/import/GWExport.gw", true};
    case ImportType::RawLogs: return {true, true, "3. Select the directory to import from", nullptr, "/import", true};
    case ImportType::MarksLines:
      return {false, false, "3. Select the file to import", "Marks Lines", "/import/markslines.ml", false};
    case ImportType::DataSharing:
      return {true, false, "3. Select the file to import", "Benthora data file", "/import/export.bd", true};
    case ImportType::Fleet:
      return {true, false, "3. Select the file to import", "QuayMaster file", "/import/export.qm", true};
    case ImportType::CPlot: return {false, false, "3. Select the file to import", nullptr, nullptr, false};
    default: return {false, false, "3. Select the file to import", "All Files", "", false};
  }
}

const char* const kFilters =
    "All Files (*);;Marks Lines (*.ml);;Benthora data file (*.bd);;QuayMaster file (*.qm);;Gridwright export (*.gw)";

}  // namespace

// ---- TfrmPartners

TfrmPartners::TfrmPartners(TQuaymasterState& state, TUserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), state_(state), dialogs_(dialogs) {
  setObjectName("frmPartners");
  setWindowTitle("Parntership Access Codes");
  auto* explain = Label("lblExplain",
                        "To import data from another company you need the access code that company gives you.");
  explain->setWordWrap(true);
  auto* note = Label("lblNote", "Enter access code, partners company name then click [Add] to save");
  edtAccessCode = Edit("edtAccessCode");
  edtCompanyName = Edit("edtCompanyName");
  mmoPartners = new QPlainTextEdit;
  mmoPartners->setObjectName("mmoPartners");
  btnAdd = Button("btnAdd", "Add");
  btnSaveCode = Button("btnSaveCode", "Save");
  btnDelete = Button("btnDelete", "Delete ?");
  btnCancelcode = Button("btnCancelcode", "Exit");
  auto* l = new QVBoxLayout(this);
  l->addWidget(explain);
  l->addWidget(note);
  auto* g = new QGridLayout;
  g->addWidget(new QLabel("Access Code"), 0, 0);
  g->addWidget(new QLabel("Company or boat Name"), 0, 1);
  g->addWidget(edtAccessCode, 1, 0);
  g->addWidget(edtCompanyName, 1, 1);
  g->addWidget(btnAdd, 1, 2);
  l->addLayout(g);
  l->addWidget(mmoPartners, 1);
  auto* b = new QHBoxLayout;
  b->addWidget(btnSaveCode);
  b->addWidget(btnDelete);
  b->addStretch();
  b->addWidget(btnCancelcode);
  l->addLayout(b);
  connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
  connect(btnSaveCode, &QPushButton::clicked, this, [this] { btnSaveCodeClick(); });
  connect(btnDelete, &QPushButton::clicked, this, [this] {
    dialogs_.Message("To remove a code simply highlight the text and use your keyboard delete key to remove. Then "
                     "select [Save]",
                     "");
  });
  connect(btnCancelcode, &QPushButton::clicked, this, &QDialog::close);
  // Any edit of the memo offers Save. Code that fills the memo itself must block this signal or
  // switch the button off afterwards.
  connect(mmoPartners, &QPlainTextEdit::textChanged, this, [this] { btnSaveCode->setEnabled(true); });
  resize(480, 360);
  // Comes last because it fills the memo and sets the Save button, which must both exist by then.
  FormCreate();
}

std::string TfrmPartners::FileName() const { return state_.dataPath + "/" + exchange::kPartnerFileName; }

void TfrmPartners::FormCreate() {
  try {
    list_.Load(FileName());
  } catch (const std::exception& e) {
    dialogs_.Message(e.what(), "");
  }
  mmoPartners->setPlainText(Q(list_.Text()));
  // After setPlainText, not before: filling the memo fires textChanged, which would offer Save
  // with nothing changed.
  btnSaveCode->setEnabled(false);
}

// The memo's lines as the file keeps them: each ends in CR LF, no blank lines at the end.
static std::string MemoFileText(const QPlainTextEdit* memo) {
  // For example "a\nb\n\n" splits into a, b and two blanks; the loop drops the blanks and the
  // result is "a\r\nb\r\n". Blank lines between entries stay.
  QStringList lines = memo->toPlainText().split('\n');
  while (!lines.isEmpty() && lines.back().trimmed().isEmpty()) lines.removeLast();
  // An empty memo gives an empty text, not a lone CR LF.
  return lines.isEmpty() ? std::string() : S(lines.join("\r\n") + "\r\n");
}

// MemoFileText ends the old text in a line break, so the new entry starts on a line of its own,
// and it is saved at once. With both boxes empty the added line is a single space, which the save
// drops again as a blank last line.
void TfrmPartners::btnAddClick() {
  const QSignalBlocker quiet(mmoPartners);
  mmoPartners->setPlainText(QString::fromStdString(MemoFileText(mmoPartners)) + edtAccessCode->text() + " " +
                            edtCompanyName->text());
  btnSaveCodeClick();
}

void TfrmPartners::btnSaveCodeClick() {
  try {
    list_.Save(FileName(), MemoFileText(mmoPartners));
  } catch (const std::exception& e) {
    dialogs_.Message(e.what(), "");
    return;  // Save stays offered
  }
  const QSignalBlocker quiet(mmoPartners);
  // The memo is refilled from the list, so that it shows the text list_ holds after the save and
  // not what was typed.
  mmoPartners->setPlainText(Q(list_.Text()));
  btnSaveCode->setEnabled(false);
}

// ---- TfrmImport

TfrmImport::TfrmImport(TB3DDataModule& dm, TQuaymasterState& state, TUserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), dm_(dm), state_(state), dialogs_(dialogs) {
  setObjectName("frmImport");
  setWindowTitle("Quay Master - Import Data");
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);

  // Each set of radio buttons sits in its own group box, because Qt makes buttons with the same
  // parent exclude each other. In one common parent, choosing an update option would clear the
  // file type.
  grpImport1 = Group("grpImport1", "1. Select file type");
  rbnGS = Radio("rbnGS", "Vessel trip data (.gw )");
  rbnLogFiles = Radio("rbnLogFiles", "Benthora raw log files (.log )");
  rbnMarks = Radio("rbnMarks", "Benthora marks and lines (.ml)");
  rbnBD = Radio("rbnBD", "Benthora data file (.bd)");
  rbnQM = Radio("rbnQM", "QuayMaster file (.qm)");
  radCPlot = Radio("radCPlot", "CPlot");
  rbnInstar = Radio("rbnInstar", "Seaplot Pro and Instar");
  rbnSPDepth = Radio("rbnSPDepth", "Seaplot");
  rbnxyz = Radio("rbnxyz", "ASCII (xyz)");
  chkDP = Check("chkDP", "Depth positive", true);
  btnHelp1 = Button("btnHelp1", "?");
  {
    auto* g = new QGridLayout(grpImport1);
    QRadioButton* col1[] = {rbnGS, rbnLogFiles, rbnMarks, rbnBD, rbnQM};
    QRadioButton* col2[] = {radCPlot, rbnInstar, rbnSPDepth, rbnxyz};
    // The loop limits are the lengths of the two arrays; the depth sign box then takes the free
    // place under the xyz button it belongs with.
    for (int i = 0; i < 5; ++i) g->addWidget(col1[i], i, 0);
    for (int i = 0; i < 4; ++i) g->addWidget(col2[i], i, 1);
    g->addWidget(chkDP, 4, 1);
    g->addWidget(btnHelp1, 0, 2, Qt::AlignTop);
  }
  grpImport2 = Group("grpImport2", "2. Select data type");
  chkImportD = Check("chkImportD", "Import depth", true);
  chkImportH = Check("chkImportH", "Import hardness", true);
  chkImportR = Check("chkImportR", "Import roughness", true);
  {
    auto* g = new QHBoxLayout(grpImport2);
    g->addWidget(chkImportD);
    g->addWidget(chkImportH);
    g->addWidget(chkImportR);
  }
  grpImport3 = Group("grpImport3", "3. Select import file");
  OpenFileEdit = Edit("OpenFileEdit");
  DirectoryEdit1 = Edit("DirectoryEdit1");
  DirectoryEdit1->setToolTip("Select the directory to import from");
  OpenFileBox = WithBrowse(OpenFileEdit, [this] {
    // The dialog writes the filter the user picks into this variable. Working on a copy keeps the
    // one SetUpType chose for the type.
    QString chosen = filter;
    const QString f = QFileDialog::getOpenFileName(this, "Open", OpenFileEdit->text(), kFilters, &chosen);
    // A cancelled dialog returns an empty name, and the path already in the box stays.
    if (!f.isEmpty()) OpenFileEdit->setText(f);
  });
  DirectoryBox = WithBrowse(DirectoryEdit1, [this] {
    const QString d = QFileDialog::getExistingDirectory(this, "Select the directory to import from", DirectoryEdit1->text());
    if (!d.isEmpty()) DirectoryEdit1->setText(d);
  });
  {
    auto* g = new QVBoxLayout(grpImport3);
    g->addWidget(OpenFileBox);
    g->addWidget(DirectoryBox);
  }
  grpImport4 = Group("grpImport4", "4. Select database to import into ");
  edtImportToDB = Edit("edtImportToDB");
  edtImportToDB->setToolTip("Select database (*.FDB ) to merge into");
  {
    auto* g = new QVBoxLayout(grpImport4);
    g->addWidget(WithBrowse(edtImportToDB, [this] {
      const QString f = QFileDialog::getOpenFileName(this, "Database", edtImportToDB->text(), "Database (*.FDB *.fdb)");
      if (!f.isEmpty()) edtImportToDB->setText(f);
    }));
  }
  grpImport5 = Group("grpImport5", "5. Select database precision to import into");
  rbnDeepsea = Radio("rbnDeepsea", "Deepsea tables (20m)");
  rbnInshore = Radio("rbnInshore", "Inshore tables (2.4m)");
  bthHelp2 = Button("bthHelp2", "?");
  {
    auto* g = new QHBoxLayout(grpImport5);
    g->addWidget(rbnDeepsea);
    g->addWidget(rbnInshore);
    g->addStretch();
    g->addWidget(bthHelp2);
  }
  grpImport6 = Group("grpImport6", "6. Update options");
  rbnMerge = Radio("rbnMerge", "Merge data");
  rbnInsertOnly = Radio("rbnInsertOnly", "Insert new data only");
  rbnReplace = Radio("rbnReplace", "Override exisiting data");
  btnHelp3 = Button("btnHelp3", "?");
  rbnMerge->setChecked(true);
  {
    auto* g = new QHBoxLayout(grpImport6);
    g->addWidget(rbnMerge);
    g->addWidget(rbnInsertOnly);
    g->addWidget(rbnReplace);
    g->addStretch();
    g->addWidget(btnHelp3);
  }
  gpRoxann = Group("gpRoxann", "7. RoxAnn data options");
  chkRoxann = Check("chkRoxann", "Import Roxann Palette", false);
  chkConvertRox = Check("chkConvertRox", "Convert data across palettes", false);
  {
    auto* g = new QHBoxLayout(gpRoxann);
    g->addWidget(chkRoxann);
    g->addWidget(chkConvertRox);
  }
  ProgressBar1 = new QProgressBar;
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setTextVisible(false);
  lblMessage = Label("lblMessage", "Status");
  lblInfo = Label("lblInfo");
  btnImport = Button("btnImport", "Import");
  btnImport->setToolTip("Start merging data");
  btnStop = Button("btnStop", "Stop");
  btnExit = Button("btnExit", "Exit");
  btnStop->setEnabled(false);

  auto* l = new QVBoxLayout(this);
  for (QGroupBox* g : {grpImport1, grpImport2, grpImport3, grpImport4, grpImport5, grpImport6, gpRoxann}) l->addWidget(g);
  l->addWidget(ProgressBar1);
  l->addWidget(lblMessage);
  l->addWidget(lblInfo);
  auto* b = new QHBoxLayout;
  b->addStretch();
  b->addWidget(btnImport);
  b->addWidget(btnStop);
  b->addWidget(btnExit);
  l->addLayout(b);

  // Ties each button to its type. ChosenType holds the same pairs the other way round, so a new
  // type has to be added in both.
  const std::pair<QRadioButton*, ImportType> types[] = {
      {rbnGS, ImportType::TripFile}, {rbnLogFiles, ImportType::RawLogs}, {rbnMarks, ImportType::MarksLines},
      {rbnBD, ImportType::DataSharing}, {rbnQM, ImportType::Fleet}, {radCPlot, ImportType::CPlot},
      {rbnInstar, ImportType::Instar}, {rbnSPDepth, ImportType::Seaplot}, {rbnxyz, ImportType::XYZ}};
  // Changing the choice fires toggled twice, once for the button going off and once for the one
  // going on; only the second sets anything up. The type is copied into the lambda by name because
  // C++17 does not let a structured binding be captured directly.
  for (const auto& [button, type] : types)
    connect(button, &QRadioButton::toggled, this, [this, type = type](bool on) {
      if (on) SetUpType(type);
    });
  // Both path boxes drive the same button, the hidden one too, which is why SetUpType sets the
  // button again at its end.
  connect(OpenFileEdit, &QLineEdit::textChanged, this, [this](const QString& t) { btnImport->setEnabled(!t.isEmpty()); });
  connect(DirectoryEdit1, &QLineEdit::textChanged, this, [this](const QString& t) { btnImport->setEnabled(!t.isEmpty()); });
  // Uses clicked and not toggled, so that only the user's own choice is written to the profile,
  // not a setChecked from code.
  connect(chkImportD, &QCheckBox::clicked, this, [this](bool on) { WriteKindKey("QM_ImportDepth", on); });
  connect(chkImportH, &QCheckBox::clicked, this, [this](bool on) { WriteKindKey("QM_ImportHard", on); });
  connect(chkImportR, &QCheckBox::clicked, this, [this](bool on) { WriteKindKey("QM_ImportRough", on); });
  connect(btnImport, &QPushButton::clicked, this, [this] { btnImportClick(); });
  connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
  connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });
  connect(btnHelp1, &QPushButton::clicked, this, [this] {
    dialogs_.Message("Gridwright Export: A daily record of a vessels trip data. Data is cleaned by users db.\n"
                     "Benthora raw log files: Trip logs that have not been filtered by the users database.\n"
                     "Benthora marks and lines: Import a vessels Marks and lines.\n"
                     "Benthora data file: Unsecure file format for sharing data amongst all Benthora users.\n"
                     "QuayMaster file:  Encyrpted file for keeping data within a company.\n"
                     "Ascii file: space delimited, decimal long,lat,depth.",
                     "Information");
  });
  connect(bthHelp2, &QPushButton::clicked, this, [this] {
    dialogs_.Message("Database precision refers to the minimum distance between any two depth points. Deepsea uses "
                     "20m due to the GPS and sounder accuracy at deeper depths.",
                     "Information");
  });
  connect(btnHelp3, &QPushButton::clicked, this, [this] {
    dialogs_.Message("Merge depth data: If a point exists it's depth will be averaged with the new value.\n\n"
                     "Insert new data only: All existing data will not be updated, only new points added.\n\n"
                     "Override exisiting data: If a point exists it's depth will be replaced by the new value.",
                     "Information");
  });
  for (QPushButton* help : {btnHelp1, bthHelp2, btnHelp3}) help->setFixedWidth(32);
  (state_.inshore ? rbnInshore : rbnDeepsea)->setChecked(true);
  // Must follow the connections above: checking this button fires toggled, which runs SetUpType
  // for the first time. The precision is taken from the program's mode only here; later openings
  // keep what the user picked.
  rbnGS->setChecked(true);
}

void TfrmImport::WriteKindKey(const char* key, bool on) { uORV_Functions::WriteProfileValue(key, "b", on); }

// The buttons exclude each other, so the order of the tests does not matter. The trip file button
// needs no test, being the answer when no other is checked.
exchange::ImportType TfrmImport::ChosenType() const {
  if (rbnLogFiles->isChecked()) return ImportType::RawLogs;
  if (rbnMarks->isChecked()) return ImportType::MarksLines;
  if (rbnBD->isChecked()) return ImportType::DataSharing;
  if (rbnQM->isChecked()) return ImportType::Fleet;
  if (radCPlot->isChecked()) return ImportType::CPlot;
  if (rbnInstar->isChecked()) return ImportType::Instar;
  if (rbnSPDepth->isChecked()) return ImportType::Seaplot;
  if (rbnxyz->isChecked()) return ImportType::XYZ;
  return ImportType::TripFile;
}

// Runs when a type is chosen and again at each opening, so a path typed earlier gives way to the
// type's preset wherever it has one.
void TfrmImport::SetUpType(ImportType type) {
  const TTypeSetup s = SetupOf(type);
  chkImportH->setEnabled(s.rhEnabled);
  chkImportR->setEnabled(s.rhEnabled);
  OpenFileBox->setVisible(!s.folder);
  DirectoryBox->setVisible(s.folder);
  grpImport3->setTitle(s.caption);
  if (s.filter) filter = QString(s.filter);
  QLineEdit* box = s.folder ? DirectoryEdit1 : OpenFileEdit;
  // A null text leaves the box alone, an empty one clears it, and any other is appended to the
  // data folder.
  if (s.text) box->setText(*s.text ? Q(state_.dataPath + s.text) : QString());
  if (type == ImportType::CPlot) DirectoryEdit1->setText(Q(state_.dataPath + "/import/Data"));
  // Disabling the group makes isEnabled() false for the boxes in it as well. btnImportClick relies
  // on that to ignore a tick left over from another type.
  gpRoxann->setEnabled(s.roxann);
  // Has to be last. Setting DirectoryEdit1 for CPlot fires its textChanged, which enables Import
  // even when the file box in use is empty; this line decides by the visible box.
  btnImport->setEnabled(!box->text().isEmpty());
}

void TfrmImport::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A restore after minimising is the window system's show: the user's choices stay.
  if (!e->spontaneous()) FormShow();
}

void TfrmImport::FormShow() {
  // A run in progress owns the labels, the stop flag and the paths, so showing the window again
  // must not reset them.
  if (running_) return;
  edtImportToDB->setText(Q(state_.defaultDB));
  stop_ = false;
  lblMessage->clear();  // the last run's status belongs to the last opening
  lblInfo->clear();
  try {
    vessels_.Open(state_.dataPath + "/" + boatlist::kFileName);  // made empty when missing
  } catch (const std::exception& ex) {
    // The import does not need the list; it is only not touched.
    vessels_.Close();
    lblInfo->setText(QString("The vessel list cannot be read: ") + ex.what());
  }
  // Sets up the type still checked from the last opening, since no toggled signal comes when the
  // choice has not changed.
  SetUpType(ChosenType());
}

// Only raises the flag. The click gets here through Pump, in the middle of the run's own call, so
// nothing can be torn down at this point.
void TfrmImport::btnStopClick() {
  lblMessage->setText("Stopping ..");
  stop_ = true;
}

void TfrmImport::btnExitClick() {
  stop_ = true;
  // While a run is on, the window must outlive it, because the runner calls back into this object.
  // The wish to close is noted and carried out at the end of btnImportClick.
  if (running_) {
    closeAfterRun_ = true;
    return;
  }
  // The base class is named on purpose: a plain reject() would come back to this method through
  // the override below and never end.
  QDialog::reject();
}

// Escape arrives here, so it gets the same treatment during a run as the Exit button.
void TfrmImport::reject() { btnExitClick(); }

// The base reject() ends in done(), so the vessel list opened in FormShow is closed on that path
// as well.
void TfrmImport::done(int r) {
  vessels_.Close();
  QDialog::done(r);
}

// The title bar's close button follows the rule of btnExitClick: ask for a stop, refuse to close
// now, and close after the run.
void TfrmImport::closeEvent(QCloseEvent* e) {
  if (running_) {
    stop_ = true;
    closeAfterRun_ = true;
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void TfrmImport::btnImportClick() {
  // Pump lets clicks through during a run, so a second start has to be turned away here as well as
  // by the disabled button.
  if (running_) return;
  lblMessage->clear();
  lblInfo->clear();
  stop_ = false;
  // A path pasted with quotation marks would otherwise have them taken as part of its name.
  OpenFileEdit->setText(OpenFileEdit->text().remove('"'));
  edtImportToDB->setText(edtImportToDB->text().remove('"'));
  // Read once and used to the end, so the checks, the options and the summary all speak of the
  // same type.
  const ImportType type = ChosenType();
  if (type == ImportType::RawLogs && DirectoryEdit1->text().isEmpty()) {
    dialogs_.Message("Please select directory to import from", "GridWright");
    DirectoryEdit1->setFocus();
    return;
  }
  if (type != ImportType::RawLogs && OpenFileEdit->text().isEmpty()) {
    dialogs_.Message("Please select file to import", "GridWright");
    OpenFileEdit->setFocus();
    return;
  }
  if (!dialogs_.Question("This process can take a long time. Are you sure you wish to continue?", "Confirm")) return;

  // The choices are copied out of the controls before the run, since the user can still click in
  // the window while events are let through; the runner gets values, not widgets.
  exchange::ImportOptions o;
  o.type = type;
  o.file = S(type == ImportType::RawLogs ? DirectoryEdit1->text() : OpenFileEdit->text());
  o.target = S(edtImportToDB->text());
  o.connectionPrefix = state_.prefix;
  // The same levels as TQuaymasterState::Level(), but taken from this window's choice, which may
  // differ from the program's mode.
  o.level = rbnInshore->isChecked() ? 15 : 9;
  o.update = rbnReplace->isChecked()      ? exchange::UpdateOption::Replace
             : rbnInsertOnly->isChecked() ? exchange::UpdateOption::InsertOnly
                                          : exchange::UpdateOption::Merge;
  o.importDepth = chkImportD->isChecked();
  // A box may stay ticked while disabled, for example after switching from a trip file to marks
  // and lines, so both states count. Depth is never disabled and needs only its tick.
  o.importHardness = chkImportH->isChecked() && chkImportH->isEnabled();
  o.importRoughness = chkImportR->isChecked() && chkImportR->isEnabled();
  o.depthPositive = chkDP->isChecked();
  o.companyCode = static_cast<int>(state_.companyCode);
  o.ownVesselCode = state_.vesselCode;
  o.isPartner = IsPartner;
  // The group's boxes count only where the type carries roughness and hardness.
  if (chkConvertRox->isChecked() && chkConvertRox->isEnabled()) o.selectPalettes = [this] { return SelectPalettes(); };

  // Set before the backup, because its progress callback already lets events through; from here on
  // Exit and close only leave their wish.
  running_ = true;
  btnStop->setEnabled(true);
  btnImport->setEnabled(false);
  const QString word = "Import";
  {
    std::error_code ec;
    // A backup is offered only when the target is an existing file. The error code form answers
    // false instead of throwing, so an empty or unreachable path just skips the question.
    if (FileWork && fs::is_regular_file(o.target, ec) &&
        dialogs_.Question("Do you want to make a backup first?", "Confirm")) {
      // The program's own connection is let go first, so that it does not hold the database while
      // the backup is made.
      if (dm_.Connected()) dm_.Disconnect();
      lblInfo->setText("Making a backup...");
      const std::string why = BackupBeforeImport(state_.prefix, o.target, state_.dataPath, FileWork, [this](int p) {
        ProgressBar1->setMaximum(100);
        ProgressBar1->setValue(p);
        Pump(false);
        return true;
      });
      lblInfo->clear();
      ProgressBar1->setValue(0);
      // An empty text means the backup was made. Otherwise the user decides: yes goes on without
      // one, no puts the buttons back and ends before anything is imported.
      if (!why.empty() &&
          !dialogs_.Question(Q("The backup could not be made: " + why + "\nDo you want to import anyway?"), "Backup")) {
        running_ = false;
        btnStop->setEnabled(false);
        btnImport->setEnabled(true);
        lblMessage->setText(word + " cancelled.");
        if (closeAfterRun_) QDialog::reject();
        return;
      }
    }
  }
  // Done before the run, while dialogs can still open without the wait cursor. Raw logs are given
  // as a folder and used as it is; for a trip file the folder around it is taken, so
  // /data/import/GWExport.gw gives /data/import.
  if ((type == ImportType::TripFile || type == ImportType::RawLogs) && chkRoxann->isChecked() && chkRoxann->isEnabled())
    MoveRoxAnnPalette(type == ImportType::RawLogs ? Q(o.file) : Q(fs::path(o.file).parent_path().string()));
  {
    // The block ends before the result is shown, so the wait cursor is gone when the message box
    // opens.
    TBusy busy;
    held_.clear();
    pumped_.start();
    // A placeholder range that keeps the bar near empty until SetProgressMax supplies a real one.
    ProgressBar1->setMaximum(0x7fffffff);
    // A coder of its own at the chosen level; the one in state_ stays at the level of the
    // program's mode.
    TPeanoDataBase coder(o.level);
    exchange::ImportRunner runner(dm_, coder, *this);
    outcome_ = runner.Run(o);
    ProgressBar1->setValue(0);
    btnStop->setEnabled(false);
    lblMessage->setText(word + " Closing db connection....");
    dm_.Disconnect();
    const bool refused = !outcome_.error.empty();
    // A stop wins over a refusal in this line; the box below goes by the error text alone.
    lblMessage->setText(word + (stop_ ? " cancelled." : refused ? " refused: nothing was written." : " complete."));
    lblInfo->clear();
  }
  running_ = false;
  btnImport->setEnabled(true);
  // One box: why the file was refused, or the summary after whatever the readers said on the way.
  if (!outcome_.error.empty()) {
    dialogs_.Warn(Q(exchange::RefusalText(held_, outcome_.error)), "Import");
  } else {
    QStringList lines;
    for (const std::string& h : held_) lines << Q(h);
    lines << Q(exchange::ImportSummary(type, outcome_));
    dialogs_.Message(lines.join("\n\n"), "Information");
  }
  held_.clear();
  // The wish left by Exit or close during the run is met only now, after the result has been read.
  // The flag is cleared first so that the next opening starts without it.
  if (closeAfterRun_) {
    closeAfterRun_ = false;
    QDialog::reject();
  }
}

// The vessel's RoxAnn palette is copied into the office's palette folder under the vessel's name.
void TfrmImport::MoveRoxAnnPalette(const QString& sourceFolder) {
  const std::string dest = state_.dataPath + "/RHPalettes";
  // The folder must exist before the dialog offers it as the destination. SelectPalettes later
  // opens in the same folder, so a palette copied here is at hand when a conversion is chosen.
  platform::makeFolders(dest);
  TfrmRoxAnnImport dlg(dialogs_, this);
  dlg.lblDest->setText(Q(dest));
  dlg.fileRoxann->setText(sourceFolder);
  dlg.SetSourceFolder(sourceFolder);
  dlg.exec();
}

// Called through the options' selectPalettes, which is set only when the conversion box is ticked
// and enabled. Both boxes start in the office's palette folder. No selection and an unreadable
// palette both give no pair.
std::optional<exchange::PalettePair> TfrmImport::SelectPalettes() {
  const QString folder = Q(state_.dataPath + "/RHPalettes");
  TfrmSelect2DPalettes dlg(dialogs_, this);
  dlg.fileVesselPath->setText(folder);
  dlg.fileQMPath->setText(folder);
  dlg.exec();
  if (!dlg.Selected()) return std::nullopt;
  // A palette that cannot be read gives no pair: converting with an earlier one would store
  // wrong classes.
  try {
    return exchange::ReadPalettePair(S(dlg.VesselPalette()), S(dlg.OfficePalette()));
  } catch (const exchange::PaletteError& e) {
    dialogs_.Message(Q(e.what()), "");
    return std::nullopt;
  }
}

// ---- the readers' calls

void TfrmImport::Show(Kind kind, const std::string& text) {
  // During a run the message waits for the outcome, so that a refusal is said once; a repeat adds nothing.
  if (running_) {
    // Repeats are found by the exact text and the order of first arrival is kept, so a message
    // raised for a thousand lines is held once.
    if (std::find(held_.begin(), held_.end(), text) == held_.end()) held_.push_back(text);
    return;
  }
  dialogs_.Message(Q(text), kind == Kind::Format ? "GridWright" : "");
}

// What the readers said before a question is read before it is answered.
void TfrmImport::ShowHeld() {
  if (held_.empty()) return;
  QStringList lines;
  for (const std::string& h : held_) lines << Q(h);
  // Emptied before the box opens, so what is read here does not come again in the summary at the
  // end.
  held_.clear();
  dialogs_.Message(lines.join('\n'), "Import");
}

bool TfrmImport::Ask(const std::string& text) {
  ShowHeld();
  return dialogs_.Question(Q(text), "Confirm");
}

void TfrmImport::SetInfo(const std::string& text) {
  lblInfo->setText(Q(text));
  Pump(false);
}

// The 64-bit count is cut to what the bar's int can hold: 3,000,000,000 becomes 2,147,483,647. The
// lower bound is 1 because a QProgressBar whose range is 0 to 0 shows a busy animation instead of
// a position.
void TfrmImport::SetProgressMax(std::int64_t max) {
  ProgressBar1->setMaximum(static_cast<int>(std::clamp<std::int64_t>(max, 1, 0x7fffffff)));
}

void TfrmImport::SetProgress(std::int64_t position) {
  const int p = static_cast<int>(std::clamp<std::int64_t>(position, 0, 0x7fffffff));
  // QProgressBar ignores a value beyond its maximum, so the range grows first: position 250 with a
  // maximum of 200 makes it 250, and the bar stands full instead of sticking.
  if (p > ProgressBar1->maximum()) ProgressBar1->setMaximum(p);
  ProgressBar1->setValue(p);
  Pump(false);
}

void TfrmImport::Yield(bool) { Pump(false); }

// The window repaints and answers Stop during a run, without paying for it on every line.
void TfrmImport::Pump(bool force) {
  // Events are handled at most once in 40 ms, about 25 times a second, however often the runner
  // reports. A timer not yet started does not hold the call back, and force skips the wait.
  if (!force && pumped_.isValid() && pumped_.elapsed() < 40) return;
  // Any slot of the window can run inside this call, btnStopClick and closeEvent among them, which
  // is why those only set flags while running_ is true.
  QApplication::processEvents();
  pumped_.restart();
}

}  // namespace quaymaster
