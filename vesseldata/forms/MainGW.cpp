/*
 * Runs the main window through which data enters and leaves the vessel database. The constructor
 * builds four tabs, a shared bottom panel and the menu, then fills them from the settings. One
 * button starts imports and exports alike: btnImportClick copies the widgets into a RunState, has
 * it checked before and after connecting, and runs the work on the GUI thread. Meanwhile the
 * nested Host carries messages, progress and the stop flag between import and window, and pumps
 * events so that the Stop button can be pressed. SetBusy keeps idle_ and the controls in step, and
 * each return after SetBusy(true) first calls SetBusy(false) and disconnects.
 */
#include "vesseldata/forms/MainGW.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QStatusBar>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <utility>
#include <vector>

#include "Common/components/IASciEdit.h"
#include "Common/components/MessageBoxes.h"
#include "Common/components/OnScreenKeyboard.h"
#include "Common/database/DbSvcDM.h"
#include "Common/exchange/ImportRun.h"
#include "Common/forms/AreaSelect.h"
#include "Common/forms/FileCopy.h"
#include "Common/forms/Licence.h"
#include "Common/forms/ORVAboutBox.h"
#include "Common/forms/PasswordDlg.h"
#include "Common/forms/RoxAnnImport.h"
#include "vesseldata/forms/LinesMarks.h"
#include "vesseldata/forms/MainGWHosts.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"

namespace gridwright {

namespace fs = std::filesystem;

// Fills the callbacks with real message boxes and dialogs. Most of them capture the bare parent
// pointer, so the parent must live as long as the returned callbacks are used.
TGWDialogs TGWDialogs::Standard(QWidget* parent) {
  TGWDialogs d;
  d.Message = [parent](Icon icon, const QString& text, const QString& caption) {
    if (icon == Icon::Warning)
      boxes::Warn(parent, caption, text);
    else if (icon == Icon::Error)
      boxes::Error(parent, caption, text);
    else
      boxes::Inform(parent, caption, text);
  };
  // Anything but Yes counts as a refusal, so a caller can put a destructive step straight behind a
  // true result.
  d.Question = [parent](const QString& text, const QString& caption) {
    return boxes::Show(parent, QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  // Differs from Question in its icon and in offering Cancel instead of No. TfrmMainGW::Confirm
  // falls back to Question when this callback is empty.
  d.Confirm = [parent](const QString& text, const QString& caption) {
    return boxes::Show(parent, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::Cancel) ==
           QMessageBox::Yes;
  };
  d.Beep = [] { QApplication::beep(); };
  // The shared pointer lets every copy of the Password callback use one set of dialogs, which
  // stays alive as long as any copy does.
  auto userDialogs = std::make_shared<TUserDialogs>(TUserDialogs::Standard(parent));
  d.Password = [parent, userDialogs](const std::string& prompt, bool note) {
    TfrmPassword dialog(*userDialogs, parent);
    return dialog.Ask(prompt, note);
  };
  // The result of exec() is not looked at, so leaving the dialog without OK still returns the
  // checked option, which is 0 if nothing was touched.
  d.LinesMarks = [parent] {
    TdlgLinesMarks dialog(parent);
    dialog.exec();
    return dialog.ItemIndex();
  };
  return d;
}

// The import's view of the window: messages, questions, the bar, the stop flag. Long loops call
// it for every record, so pending events are let run at most every 50 ms.
class TfrmMainGW::Host : public exchange::IImportHost {
 public:
  // The timer must run before the first Pump reads it. The window is still under construction
  // here, so only the reference is stored and no widget is touched.
  explicit Host(TfrmMainGW& w) : w_(w) { pumped_.start(); }
  // While an import runs, what the readers say waits for its end, so that a refusal is said in
  // one box; a question shows what was said before it.
  void Hold() {
    // Drops anything left from an earlier run, so that old messages cannot turn up among those of
    // the new one.
    held_.clear();
    holding_ = true;
  }
  // Holding ends before the texts are handed over, so a caller that loops over the result and
  // calls Show gets boxes instead of filling the list again. The exchange leaves held_ empty, and
  // a second Release returns nothing.
  std::vector<std::pair<Kind, std::string>> Release() {
    holding_ = false;
    return std::exchange(held_, {});
  }
  // While holding, a text is stored with its kind and in its order of arrival. Otherwise it
  // becomes a box at once; only the Format kind brings a caption of its own.
  void Show(Kind kind, const std::string& text) override {
    if (holding_) {
      held_.emplace_back(kind, text);
      return;
    }
    const QString t = QString::fromStdString(text);
    switch (kind) {
      case Kind::Format: w_.Message(TGWDialogs::Icon::Information, t, kBoxCaption); break;
      case Kind::Warning: w_.Message(TGWDialogs::Icon::Warning, t); break;
      case Kind::Error: w_.Message(TGWDialogs::Icon::Error, t); break;
      case Kind::Information: w_.Message(TGWDialogs::Icon::Information, t); break;
    }
  }
  // Release switches holding off, so each Show in the loop reaches the screen. The saved flag is
  // then put back: with two warnings held, a question is preceded by two boxes, later messages are
  // held again, and the two do not reappear at the end of the run.
  void ShowHeld() {
    const bool holding = holding_;
    for (const auto& [kind, text] : Release()) Show(kind, text);
    holding_ = holding;
  }
  bool Ask(const std::string& text) override {
    ShowHeld();
    return w_.dialogs_.Question(QString::fromStdString(text), QString());
  }
  void Beep() override {
    // The callback may be left empty, and calling an empty std::function would throw.
    if (w_.dialogs_.Beep) w_.dialogs_.Beep();
  }
  void SetInfo(const std::string& text) override {
    w_.lblInFo->setText(QString::fromStdString(text));
    // Pumps without regard to the 50 ms, so the new text is painted even if the import makes no
    // further call for a while.
    Pump(true);
  }
  void SetProgressMax(std::int64_t max) override {
    // The bar works in int while counts come as 64-bit values, so 3000000000 becomes INT_MAX. The
    // lower limit of 1 matters for an empty input: a range of 0 to 0 would turn the bar into Qt's
    // busy indicator.
    w_.ProgressBar1->setMaximum(static_cast<int>(std::clamp<std::int64_t>(max, 1, INT_MAX)));
  }
  void SetProgress(std::int64_t position) override {
    QProgressBar* bar = w_.ProgressBar1;
    // QProgressBar ignores a value outside its range, so an overshoot would leave the bar standing
    // short. With a maximum of 500, position 620 is shown as 500.
    bar->setValue(static_cast<int>(std::clamp<std::int64_t>(position, bar->minimum(), bar->maximum())));
    Pump(false);
  }
  // Pumps before reading the flag, because a click on Stop only sets stop_ once its event is
  // handled. Owing to the 50 ms limit the click may be noticed a few calls later.
  bool StopRequested() override {
    Pump(false);
    return w_.stop_;
  }
  // The argument makes no difference here: events are handled on each call.
  void Yield(bool) override { Pump(true); }

 private:
  // The timer restarts before the events are handled, so a handler that leads back here without
  // "now" returns at once instead of nesting. Handlers run in the middle of the import, which is
  // why SetBusy has to disable whatever must not start then.
  void Pump(bool now) {
    if (!now && pumped_.elapsed() < 50) return;
    pumped_.restart();
    QCoreApplication::processEvents();
  }
  TfrmMainGW& w_;
  QElapsedTimer pumped_;
  bool holding_ = false;
  std::vector<std::pair<Kind, std::string>> held_;
};

namespace {

// The parent owns the new widget, as in the helpers below, so the pointers kept by the window need
// no delete.
QRadioButton* Radio(QWidget* parent, const char* name, const char* caption) {
  auto* b = new QRadioButton(caption, parent);
  b->setObjectName(name);
  return b;
}

// The tick is set before any caller can connect a signal, so the initial state does not set off a
// handler.
QCheckBox* Check(QWidget* parent, const char* name, const char* caption, bool ticked) {
  auto* b = new QCheckBox(caption, parent);
  b->setObjectName(name);
  b->setChecked(ticked);
  return b;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QString& text = {}) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(name);
  return e;
}

// For a list that is not editable, setCurrentText selects only an entry that exists, so the
// initial text must be one of the items.
QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items, const QString& current, bool editable) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->setEditable(editable);
  c->addItems(items);
  c->setCurrentText(current);
  return c;
}

// "desc|pattern|desc|pattern" as Qt name filters.
QStringList NameFilters(const char* filter) {
  const QStringList parts = QString(filter).split('|');
  QStringList out;
  // Walks the parts in pairs, and a last description without a pattern is dropped.
  // "Text|*.txt;*.asc|All|*.*" gives "Text (*.txt *.asc)" and "All (*)".
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    // As a Qt wildcard "*.*" asks for a dot in the name, so "*" is used to list files without an
    // extension too.
    if (patterns == "*.*") patterns = "*";
    out << parts[i] + " (" + patterns + ")";
  }
  return out;
}

}  // namespace

TfrmMainGW::TfrmMainGW(TB3DDataModule& dm, const TSettings& settings, TGWDialogs dialogs, QWidget* parent)
    : QMainWindow(parent),
      FileWork(StandardFileWork()),
      dm_(dm),
      s_(settings),
      dialogs_(std::move(dialogs)),
      host_(std::make_unique<Host>(*this)),
      exportHost_(std::make_unique<ExportHost>(*this)) {
  setObjectName("frmMainGW");
  setWindowTitle(kCaption);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  pgSelect = new QTabWidget(central);
  pgSelect->setObjectName("pgSelect");
  // The page pointers are kept because CurrentTab tells the tabs apart by them, not by position.
  // All pages and the bottom panel must exist before pgSelectChange runs, since it touches widgets
  // of several of them.
  pgSelect->addTab(tabImport = BuildImportTab(), "Import");
  pgSelect->addTab(tabQMExport = BuildTripTab(), "Trip Log Export");
  pgSelect->addTab(tabXYZExport = BuildAreaTab(), "Area Export");
  pgSelect->addTab(tabMarks = BuildMarksTab(), "Marks && Lines Export");
  layout->addWidget(pgSelect, 1);
  // Holds what the tabs share: file name, run and stop buttons, messages and progress. The area
  // tab's handlers already refer to edtImportFile, but they run only on a click, by which time it
  // exists.
  layout->addWidget(BuildBottom());
  setCentralWidget(central);
  BuildMenu();

  StatusPanel0 = new QLabel(statusBar());
  StatusPanel0->setObjectName("StatusPanel0");
  StatusPanel1 = new QLabel(statusBar());
  StatusPanel1->setObjectName("StatusPanel1");
  statusBar()->setObjectName("StatusBar1");
  statusBar()->addWidget(StatusPanel0, 1);
  statusBar()->addWidget(StatusPanel1, 1);

  // FormCreate
  chkImportD->setChecked(true);
  chkImportH->setChecked(true);
  chkImportR->setChecked(true);
  // These three keys are the ones the click handlers in BuildAreaTab write. setChecked emits no
  // clicked signal, so restoring a tick does not write it back.
  chkExportD->setChecked(ReadExportBox("GW_ExportDepth"));
  chkExportR->setChecked(ReadExportBox("GW_ExportRough"));
  chkExportH->setChecked(ReadExportBox("GW_ExportHard"));
  lblExport1->setText(s_.inshore ? "Area export from vessel database" : "Data export for QuayMaster");
  rbnQMExport->setChecked(true);
  btnStop->setEnabled(false);
  // Only names the database. Connections come later, and btnImportClick names it again before each
  // run.
  dm_.SetDatabaseName(s_.prefix + s_.databasePath);
  StatusPanel0->setText(QString::fromStdString("DB: " + s_.databasePath));
  PrepareFolders(s_);
  StatusPanel1->setText(QString::fromStdString("Data: " + s_.dataFolder));
  ListLogFolder(true);
  pgSelect->setCurrentIndex(0);
  // Called by hand because the signal is connected only on the next line, and because selecting
  // the tab that is already current emits nothing. Without it the step label, button text and file
  // name would stay unset.
  pgSelectChange();
  connect(pgSelect, &QTabWidget::currentChanged, this, [this] { pgSelectChange(); });
  SetStandardDialogs();
  resize(720, 620);
}

// Installs the two callbacks that open larger dialogs. They are members, so they can be replaced,
// and their callers test them for being empty. Both return false on cancel, and AreaSelector
// writes its four results only after the dialog was accepted.
void TfrmMainGW::SetStandardDialogs() {
  AreaSelector = [this](double& west, double& east, double& north, double& south) {
    TdlgAreaSelect dialog(uORV_Functions::ConfigInstallPath(), s_.dataFolder, TUserDialogs::Standard(this), this);
    if (dialog.exec() != QDialog::Accepted) return false;
    west = dialog.LonWest->text().toDouble();
    east = dialog.LonEast->text().toDouble();
    north = dialog.LatNorth->text().toDouble();
    south = dialog.LatSouth->text().toDouble();
    return true;
  };
  PaletteTransfer = [this](const std::string& destination, const std::string& source) {
    TfrmRoxAnnImport dialog(TUserDialogs::Standard(this), this);
    dialog.lblDest->setText(QString::fromStdString(destination));
    dialog.SetSourceFolder(QString::fromStdString(source));
    return dialog.exec() == QDialog::Accepted;
  };
}

// Defined in this file because Host is complete only here, and the unique_ptr needs the complete
// type to delete it. The edits' handlers write to correctedEdges_, a member already gone when Qt
// deletes the child widgets, so they are taken off first.
TfrmMainGW::~TfrmMainGW() {
  // The edits outlive this part of the window (Qt deletes children later).
  for (TIASciEdit* e : EdgeEdits()) e->OnNotNumber = e->OnOutOfBounds = nullptr;
}

QWidget* TfrmMainGW::BuildImportTab() {
  auto* page = new QWidget;
  page->setObjectName("tabImport");
  auto* grid = new QGridLayout(page);

  auto* types = new QGroupBox("1. Select file type to import", page);
  auto* tl = new QGridLayout(types);
  auto* group = new QButtonGroup(this);
  int i = 0;
  for (const ImportTypeRow& row : ImportTypes()) {
    QRadioButton* b = Radio(types, row.objectName, row.caption);
    typeButtons_[row.type] = b;
    group->addButton(b);
    // Five types go in a column before the next one starts: the eighth button (i = 7) lands in row
    // 2 of column 1.
    tl->addWidget(b, i % 5, i / 5);
    ++i;
    // The handler captures a copy of the type. It listens to clicked, so only a user's choice, not
    // a setChecked from code, resets the file name and the boxes.
    const ImportType t = row.type;
    connect(b, &QRadioButton::clicked, this, [this, t] { ImportTypeClick(t); });
  }
  // These lookups rely on the loop above having met each type. Indexing a type that has no row
  // would add a null entry, which SelectedImportType would later dereference.
  rbnQMImport = typeButtons_[ImportType::QMImport];
  rbnQM_fdb = typeButtons_[ImportType::QMFdb];
  rbnMarks = typeButtons_[ImportType::Marks];
  rbnBDImport = typeButtons_[ImportType::BDImport];
  radCPlot = typeButtons_[ImportType::CPlot];
  rbnInstar = typeButtons_[ImportType::Instar];
  rbnSPDepth = typeButtons_[ImportType::SPDepth];
  rbnXYZ = typeButtons_[ImportType::XYZ];
  rbnXYZ2 = typeButtons_[ImportType::XYZ2];
  rbnRough = typeButtons_[ImportType::Rough];
  chkImportPalette = Check(types, "chkImportPalette", "Import 2D palette", false);
  // Stays off until ImportTypeClick meets a type whose row allows a palette.
  chkImportPalette->setEnabled(false);
  tl->addWidget(chkImportPalette, 6, 0);
  btnHelp3 = new QPushButton("?", types);
  btnHelp3->setObjectName("btnHelp3");
  btnHelp3->setFixedWidth(28);
  tl->addWidget(btnHelp3, 6, 1, Qt::AlignRight);
  connect(btnHelp3, &QPushButton::clicked, this, [this] {
    Message(TGWDialogs::Icon::Information,
            "QuayMaster Import: Encyrpted data extract from company QuayMaster.\n"
            "QuayMaster replacement fdb: Replacement database from company QuayMaster.\n"
            "Benthora marks and lines: Import a vessels Marks and lines.\n"
            "Benthora data file: Unsecure file format for sharing data amongst all Benthora users.\n"
            "Ascii file: space delimited, decimal long,lat,depth.");
  });
  grid->addWidget(types, 0, 0, 1, 2);

  auto* kinds = new QGroupBox("2. Import data type", page);
  auto* kl = new QVBoxLayout(kinds);
  chkImportD = Check(kinds, "chkImportD", "Import depth", true);
  chkImportH = Check(kinds, "chkImportH", "Import hardness", true);
  chkImportR = Check(kinds, "chkImportR", "Import roughness", true);
  for (QWidget* w : std::initializer_list<QWidget*>{chkImportD, chkImportH, chkImportR}) kl->addWidget(w);
  auto* offsetRow = new QHBoxLayout;
  auto* offsetCaption = new QLabel("Depth offset", kinds);
  offsetCaption->setObjectName("lblOffset");
  edtOffset = Edit(kinds, "edtOffset", "0");
  edtOffset->setMaximumWidth(90);
  auto* offsetHint = new QLabel("(metres)    positive value add depth, negative value subtract depth", kinds);
  offsetHint->setObjectName("lblOffsetHint");
  offsetHint->setWordWrap(true);
  offsetRow->addWidget(offsetCaption);
  offsetRow->addWidget(edtOffset);
  offsetRow->addStretch();
  kl->addSpacing(6);
  kl->addLayout(offsetRow);
  kl->addWidget(offsetHint);
  kl->addStretch();
  // The key is a string literal, so the pointer the handler captures stays valid for the life of
  // the program.
  for (auto [box, key] : {std::pair{chkImportD, "GW_ImportDepth"}, {chkImportH, "GW_ImportHard"}, {chkImportR, "GW_ImportRough"}})
    connect(box, &QCheckBox::clicked, this, [key](bool on) { WriteBox(key, on); });
  grid->addWidget(kinds, 1, 0);

  auto* update = new QGroupBox("3. Update options", page);
  auto* ul = new QVBoxLayout(update);
  rbnMerge = Radio(update, "rbnMerge", "Merge data");
  rbnReplace = Radio(update, "rbnReplace", "Override exisiting data");
  rbnInsertOnly = Radio(update, "rbnInsertOnly", "Insert new data only");
  // Merge is also what btnImportClick falls back to when neither of the other two buttons is
  // checked.
  rbnMerge->setChecked(true);
  chkUpdatePerm = Check(update, "chkUpdatePerm", "Update permanent records", false);
  // Hidden, yet still read by btnImportClick for the permanent option, so its unticked start
  // decides how depths are merged as long as it stays hidden.
  chkUpdatePerm->setVisible(false);
  btnHelp2 = new QPushButton("?", update);
  btnHelp2->setObjectName("btnHelp2");
  btnHelp2->setFixedWidth(28);
  for (QWidget* w : std::initializer_list<QWidget*>{rbnMerge, rbnReplace, rbnInsertOnly, chkUpdatePerm}) ul->addWidget(w);
  ul->addWidget(btnHelp2, 0, Qt::AlignRight);
  ul->addStretch();
  connect(btnHelp2, &QPushButton::clicked, this, [this] {
    Message(TGWDialogs::Icon::Information,
            "Merge depth data: If a point exists it's depth will be averaged with the new value.\n\n"
            "Insert new data only: Existing data will not be updated, only new points added.\n\n"
            "Override exisiting data: If a point exists it's depth will be replaced by the new value.");
  });
  grid->addWidget(update, 1, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  return page;
}

QWidget* TfrmMainGW::BuildTripTab() {
  auto* page = new QWidget;
  page->setObjectName("tabQMExport");
  auto* l = new QVBoxLayout(page);
  auto* row = new QHBoxLayout;
  btnMainDir = new QToolButton(page);
  btnMainDir->setObjectName("btnMainDir");
  btnMainDir->setText("Main directory");
  btnBackDir = new QToolButton(page);
  btnBackDir->setObjectName("btnBackDir");
  btnBackDir->setText("Backup directory");
  auto* dirs = new QButtonGroup(this);
  // Checkable tool buttons in one QButtonGroup exclude each other like radio buttons, so exactly
  // one folder is chosen once the main one is checked below.
  for (QToolButton* b : {btnMainDir, btnBackDir}) {
    b->setCheckable(true);
    dirs->addButton(b);
    row->addWidget(b);
  }
  btnMainDir->setChecked(true);
  row->addStretch();
  l->addLayout(row);
  lblTripCaption = new QLabel("Tick files to export from main directory", page);
  lblTripCaption->setObjectName("lblTripCaption");
  l->addWidget(lblTripCaption);
  chkLTripLogs = new QListWidget(page);
  chkLTripLogs->setObjectName("chkLTripLogs");
  JvFileListBox1 = new QListWidget(page);
  JvFileListBox1->setObjectName("JvFileListBox1");
  // This hidden list takes the plain file names of the folder. ListLogFolder fills it first and
  // builds the visible, tickable list from it.
  JvFileListBox1->setVisible(false);
  l->addWidget(chkLTripLogs, 1);
  chkValidate = Check(page, "chkValidate", "Validate data against your database", true);
  chkRoxann = Check(page, "chkRoxann", "Export with a copy of the RoxAnn 2D palette", false);
  edtPaletteName = Edit(page, "edtPaletteName");
  edtPaletteName->setEnabled(false);
  btnPaletteName = new QToolButton(page);
  btnPaletteName->setObjectName("btnPaletteName");
  btnPaletteName->setText("...");
  btnPaletteName->setToolTip("Browse for the 2D palette file");
  btnPaletteName->setEnabled(false);
  l->addWidget(chkValidate);
  l->addWidget(chkRoxann);
  auto* paletteRow = new QHBoxLayout;
  paletteRow->addWidget(edtPaletteName, 1);
  paletteRow->addWidget(btnPaletteName);
  l->addLayout(paletteRow);
  // Clicking the button that is already down works too: it reads the folder again, and with that
  // ticks every file again.
  connect(btnMainDir, &QToolButton::clicked, this, [this] { ListLogFolder(true); });
  connect(btnBackDir, &QToolButton::clicked, this, [this] { ListLogFolder(false); });
  // Uses toggled, not clicked, so the edit and the browse button also follow a change made by
  // code. Both start disabled to match the unticked box.
  connect(chkRoxann, &QCheckBox::toggled, edtPaletteName, &QLineEdit::setEnabled);
  connect(chkRoxann, &QCheckBox::toggled, btnPaletteName, &QToolButton::setEnabled);
  connect(btnPaletteName, &QToolButton::clicked, this, [this] {
    QFileDialog dialog(this, "2D palette file");
    dialog.setObjectName("dlgPaletteName");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({"default 2D palette file (*.rh)", "custom 2D palette file (*.rhd)"});
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QString current = edtPaletteName->text();
    // Starts in the folder of the palette already named, or in RHPalettes under the data folder
    // while the box is empty.
    dialog.setDirectory(current.isEmpty() ? QString::fromStdString(s_.dataFolder + "/RHPalettes")
                                          : QFileInfo(current).absolutePath());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      edtPaletteName->setText(dialog.selectedFiles().first());
  });
  return page;
}

QWidget* TfrmMainGW::BuildAreaTab() {
  auto* page = new QWidget;
  page->setObjectName("tabXYZExport");
  auto* grid = new QGridLayout(page);
  lblExport1 = new QLabel(page);
  lblExport1->setObjectName("lblExport1");
  grid->addWidget(lblExport1, 0, 0, 1, 2);

  auto* types = new QGroupBox("1. Select export type", page);
  auto* tl = new QVBoxLayout(types);
  rbnQMExport = Radio(types, "rbnQMExport", "Quay master file (.qm)");
  rbnBDExport = Radio(types, "rbnBDExport", "Benthora data file (.bd) ");
  rbnAsciiExport = Radio(types, "rbnAsciiExport", "XYZ  (Space delimited)");
  // Ties each button to its filter number, counted from 1 as BrowseClick expects, and to its
  // default file name. A click on the .bd button sets filter 6 and puts "export.bd" in the export
  // folder into the file box.
  struct ExportType {
    QRadioButton* button;
    int filter;
    const char* file;
  };
  for (const ExportType& t : {ExportType{rbnQMExport, 3, "export.qm"}, ExportType{rbnBDExport, 6, "export.bd"},
                              ExportType{rbnAsciiExport, 2, "export.xyz"}}) {
    tl->addWidget(t.button);
    // The row is captured by value, because the list the loop runs over is gone when the click
    // comes.
    connect(t.button, &QRadioButton::clicked, this, [this, t] {
      SetFilter(t.filter);
      edtImportFile->setText(QString::fromStdString(s_.ExportFolder() + "/" + t.file));
    });
  }
  grid->addWidget(types, 1, 0);

  auto* kinds = new QGroupBox("2. Select data type", page);
  auto* kl = new QVBoxLayout(kinds);
  chkExportD = Check(kinds, "chkExportD", "Export depth", true);
  chkExportH = Check(kinds, "chkExportH", "Export hardness", false);
  chkExportR = Check(kinds, "chkExportR", "Export roughness", false);
  for (auto [box, key] : {std::pair{chkExportD, "GW_ExportDepth"}, {chkExportR, "GW_ExportRough"}, {chkExportH, "GW_ExportHard"}}) {
    kl->addWidget(box);
    connect(box, &QCheckBox::clicked, this, [key](bool on) { WriteBox(key, on); });
  }
  grid->addWidget(kinds, 1, 1);

  auto* area = new QGroupBox("3. Select area", page);
  auto* al = new QGridLayout(area);
  // One row per edge of the area. The rows hold the addresses of the member pointers, so the loop
  // below can create each widget and store it in its member. Until that loop has run, EdgeEdits
  // and the combo members must not be used.
  struct Edge {
    const char* caption;
    TIASciEdit** degrees;
    const char* degName;
    TIASciEdit** minutes;
    const char* minName;
    QComboBox** combo;
    const char* comboName;
    QStringList items;
    const char* initial;
    int maxDegrees;
    bool editable;
    bool nearestBound;
  } edges[] = {
      {"North", &ExportN1_Edit, "ExportN1_Edit", &ExportN2_Edit, "ExportN2_Edit", &ExportN_Combo, "ExportN_Combo", {"S", "N"}, "N", 90, false, true},
      {"West", &ExportW1_Edit, "ExportW1_Edit", &ExportW2_Edit, "ExportW2_Edit", &ExportW_Combo, "ExportW_Combo", {"W", "E"}, "E", 180, true, false},
      {"East", &ExportE1_Edit, "ExportE1_Edit", &ExportE2_Edit, "ExportE2_Edit", &ExportE_Combo, "ExportE_Combo", {"W", "E"}, "W", 180, true, false},
      {"South", &ExportS1_Edit, "ExportS1_Edit", &ExportS2_Edit, "ExportS2_Edit", &ExportS_Combo, "ExportS_Combo", {"S", "N"}, "S", 90, false, false},
  };
  int r = 0;
  for (Edge& e : edges) {
    al->addWidget(new QLabel(e.caption, area), r, 0);
    *e.degrees = EdgeEdit(area, e.degName, TIASciType::iastInteger, e.maxDegrees, e.nearestBound);
    *e.minutes = EdgeEdit(area, e.minName, TIASciType::iastFloat, 60, e.nearestBound);
    *e.combo = Combo(area, e.comboName, e.items, e.initial, e.editable);
    al->addWidget(*e.degrees, r, 1);
    al->addWidget(*e.minutes, r, 2);
    al->addWidget(*e.combo, r, 3);
    ++r;
  }
  for (QComboBox* c : {ExportW_Combo, ExportE_Combo})
    connect(c, &QComboBox::currentTextChanged, this, [c](const QString& t) {
      // The west and east lists can be typed into, so any other text is turned into "W". That
      // change sends the signal once more, but "W" passes the test and the recursion ends there.
      if (t != "W" && t != "E") c->setCurrentText("W");
    });
  btnChart = new QPushButton("Area Selector", area);
  btnChart->setObjectName("btnChart");
  chkExportAll = Check(area, "chkExportAll", "Export all records i.e. not area selection", false);
  chkDelete = Check(area, "chkDelete", "Delete exported depth points", false);
  // The counter goes on from the four edge rows, so the button and the two boxes take rows 4, 5
  // and 6.
  al->addWidget(btnChart, r++, 0, 1, 2);
  al->addWidget(chkExportAll, r++, 0, 1, 4);
  al->addWidget(chkDelete, r++, 0, 1, 4);
  grid->addWidget(area, 2, 0, 1, 2);
  connect(btnChart, &QPushButton::clicked, this, [this] { btnChartClick(); });
  connect(chkExportAll, &QCheckBox::toggled, this, [this](bool all) {
    // The edits are only greyed and keep their texts, so unticking the box brings the former area
    // back.
    for (TIASciEdit* e : EdgeEdits()) e->setEnabled(!all);
  });
  // The box is already ticked when clicked arrives, so a refusal has to untick it. setChecked
  // emits no clicked, hence the question does not come a second time, and unticking by hand asks
  // nothing.
  connect(chkDelete, &QCheckBox::clicked, this, [this](bool on) {
    if (on && !dialogs_.Question("This will permanently delete all exported depth data from the database. Are you "
                                 "sure you wish to permanently delete this depth data?",
                                 QString()))
      chkDelete->setChecked(false);
  });
  return page;
}

// Makes one degrees or minutes box. Both start at 0 because the side of the equator or meridian is
// held by the combo beside them, not by a sign.
TIASciEdit* TfrmMainGW::EdgeEdit(QWidget* parent, const char* name, TIASciType type, int max, bool nearestBound) {
  auto* e = new TIASciEdit(parent);
  e->setObjectName(name);
  e->SetSciType(type);
  if (type == TIASciType::iastInteger) {
    e->SetSciIntMin(0);
    e->SetSciIntMax(max);
  } else {
    e->SetSciFloatMin(0);
    e->SetSciFloatMax(max);
    e->SetSciNFixedAllDigits(1);
    e->SetSciNFixedPrecitionDigits(2);
  }
  // Asked for only by the two North boxes; the other six keep the control's own default reaction.
  if (nearestBound) e->SetSciReactOutBounds(TIASciReactionOnValueOutOfMinMax::iasrovoommSetNearestBound);
  // The edit put a value of its own in place of the typed text: the box must be seen before use.
  e->OnNotNumber = e->OnOutOfBounds = [this](TIASciEdit& edit) { correctedEdges_.insert(&edit); };
  // textEdited is sent for typing but not for setText. A text put in by the control itself
  // therefore keeps its mark, and the first keystroke of the user removes it.
  connect(e, &QLineEdit::textEdited, this, [this, e] { correctedEdges_.erase(e); });
  return e;
}

// The order is north, west, east, south, with degrees before minutes in each pair. The members are
// set by BuildAreaTab, so this must not be called before it.
std::array<TIASciEdit*, 8> TfrmMainGW::EdgeEdits() const {
  return {ExportN1_Edit, ExportN2_Edit, ExportW1_Edit, ExportW2_Edit,
          ExportE1_Edit, ExportE2_Edit, ExportS1_Edit, ExportS2_Edit};
}

QWidget* TfrmMainGW::BuildMarksTab() {
  auto* page = new QWidget;
  page->setObjectName("tabMarks");
  auto* l = new QVBoxLayout(page);
  cbxMarks = new QComboBox(page);
  cbxMarks->setObjectName("cbxMarks");
  auto* caption = new QLabel("1. Select marks and lines to export", page);
  caption->setObjectName("lblMarks");
  caption->setBuddy(cbxMarks);
  l->addWidget(caption);
  l->addWidget(cbxMarks);
  l->addStretch();
  return page;
}

QWidget* TfrmMainGW::BuildBottom() {
  auto* panel = new QWidget;
  panel->setObjectName("pnlBottom");
  auto* l = new QVBoxLayout(panel);
  l->setContentsMargins(0, 0, 0, 0);
  lblStep2 = new QLabel(panel);
  lblStep2->setObjectName("lblStep2");
  l->addWidget(lblStep2);
  auto* fileRow = new QHBoxLayout;
  edtImportFile = Edit(panel, "edtImportFile");
  btnBrowse = new QToolButton(panel);
  btnBrowse->setObjectName("btnBrowse");
  btnBrowse->setText("...");
  fileRow->addWidget(edtImportFile, 1);
  fileRow->addWidget(btnBrowse);
  l->addLayout(fileRow);
  lblMessage = new QLabel(panel);
  lblMessage->setObjectName("lblMessage");
  lblInFo = new QLabel(panel);
  lblInFo->setObjectName("lblInFo");
  ProgressBar1 = new QProgressBar(panel);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  l->addWidget(lblMessage);
  l->addWidget(lblInFo);
  l->addWidget(ProgressBar1);
  auto* buttons = new QHBoxLayout;
  // Takes the member pointer by reference and fills it. The buttons stand in the order of the
  // calls, and the stretch between them pushes Help and Exit to the right.
  auto button = [&](QPushButton*& b, const char* name, const char* caption) {
    b = new QPushButton(caption, panel);
    b->setObjectName(name);
    buttons->addWidget(b);
  };
  button(btnImport, "btnImport", "Import");
  button(btnStop, "btnStop", "Stop");
  buttons->addStretch();
  button(btnHelp, "btnHelp", "Help");
  button(btnExit, "btnExit", "Exit");
  l->addLayout(buttons);
  btnImport->setEnabled(false);
  // textChanged also fires for setText, so the run button follows names set by a type click, a tab
  // change or the browse dialog. The test of idle_ keeps it off if the text changes during a run.
  connect(edtImportFile, &QLineEdit::textChanged, this,
          [this](const QString& t) { btnImport->setEnabled(idle_ && !t.isEmpty()); });
  connect(btnBrowse, &QToolButton::clicked, this, [this] { BrowseClick(); });
  connect(btnImport, &QPushButton::clicked, this, [this] { btnImportClick(); });
  connect(btnStop, &QPushButton::clicked, this, [this] { btnStopClick(); });
  connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });
  connect(btnHelp, &QPushButton::clicked, this, [this] { ShowHelp(); });
  return panel;
}

void TfrmMainGW::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu1");
  QMenu* file = bar->addMenu("File");
  mnuSetpwd = file->addAction("Set Export Password");
  mnuSetpwd->setObjectName("mnuSetpwd");
  mnuChangepwd = file->addAction("Change Export Password");
  mnuChangepwd->setObjectName("mnuChangepwd");
  mnuSetpwd->setVisible(false);
  mnuChangepwd->setVisible(false);
  for (QAction* a : {mnuSetpwd, mnuChangepwd}) connect(a, &QAction::triggered, this, [this] { mnuSetpwdClick(); });
  QMenu* options = file->addMenu("Data Options");
  // Starts unticked and is read when an import begins, so a change applies to the next run.
  mnuAllowlandimport = options->addAction("Allow land data import");
  mnuAllowlandimport->setObjectName("mnuAllowlandimport");
  mnuAllowlandimport->setCheckable(true);
  QMenu* format = file->addMenu("Ascii Input/Output Data Format");
  mnuDepthspositive = format->addAction("Depths positive");
  mnuDepthspositive->setObjectName("mnuDepthspositive");
  mnuDepthsnegative = format->addAction("Depths negative");
  mnuDepthsnegative->setObjectName("mnuDepthsnegative");
  // An action group is exclusive by default, so ticking one sign unticks the other. That is why
  // btnImportClick needs to read only mnuDepthsnegative.
  auto* signs = new QActionGroup(this);
  for (QAction* a : {mnuDepthspositive, mnuDepthsnegative}) {
    a->setCheckable(true);
    signs->addAction(a);
  }
  mnuDepthspositive->setChecked(true);
  file->addSeparator();
  mnuExit = file->addAction("&Exit Program");
  mnuExit->setObjectName("mnuExit");
  // Goes through closeEvent like the window's own close button, so the same rule about a run in
  // progress applies.
  connect(mnuExit, &QAction::triggered, this, [this] { close(); });

  QMenu* tools = bar->addMenu("Tools");
  mnuKeyboard = tools->addAction("On-Screen Keyboard");
  mnuKeyboard->setObjectName("mnuKeyboard");
  connect(mnuKeyboard, &QAction::triggered, this, [this] { components::ShowOnScreenKeyboard(this); });
  mnuFileCopy = tools->addAction("File Copy");
  mnuFileCopy->setObjectName("mnuFileCopy");
  connect(mnuFileCopy, &QAction::triggered, this, [this] {
    TdlgFileCopy dialog(TUserDialogs::Standard(this), this);
    dialog.exec();
  });

  QMenu* help = bar->addMenu("Help");
  mnuHelp = help->addAction("Help");
  mnuHelp->setObjectName("mnuHelp");
  connect(mnuHelp, &QAction::triggered, this, [this] { ShowHelp(); });
  mnuAbout = help->addAction("About");
  mnuAbout->setObjectName("mnuAbout");
  connect(mnuAbout, &QAction::triggered, this, [this] {
    TdlgORVAboutBox box(this);
    SetUpAboutBox(box, windowTitle());
    box.exec();
  });
}

void TfrmMainGW::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  lblInFo->clear();
  lblMessage->clear();
  // A window can be shown more than once, so the flag limits the password check to the first time.
  // The list of marks below is rebuilt on each showing and goes back to its first entry.
  if (!shownOnce_) {
    shownOnce_ = true;
    checkexportpassword();
  }
  cbxMarks->clear();
  cbxMarks->addItems({"All marks and lines", "All marks", "All lines"});
  std::error_code ec;
  // The error_code form does not throw. If the file cannot be found, the list simply keeps its
  // three fixed entries.
  if (fs::exists(s_.databasePath, ec)) {
    // No attachment is held while idle: the maintenance wizard's file work waits for none.
    const bool wasConnected = dm_.Connected();
    dm_.LoadGroups();
    // A connection that was open before the groups were loaded stays open for whoever uses it.
    if (!wasConnected) dm_.Disconnect();
    for (const std::string& g : uORV_Classes::GroupList) {
      // Shows what follows the first "=": "3=Wrecks" appears as "Wrecks" and "4=A=B" as "A=B". An
      // entry without "=" is shown whole.
      const auto eq = g.find('=');
      cbxMarks->addItem(QString::fromStdString(eq == std::string::npos ? g : g.substr(eq + 1)));
    }
  }
  cbxMarks->setCurrentIndex(0);
}

// During a run this event is handled from inside the import's own calls, which go on using the
// widgets after it returns. Closing is therefore turned into a request to stop, and the user
// closes again once the run has ended.
void TfrmMainGW::closeEvent(QCloseEvent* e) {
  if (!idle_) {
    btnStopClick();  // a run in progress ends first; the window stays
    e->ignore();
    return;
  }
  QMainWindow::closeEvent(e);
}

// Compares page pointers, so the order of the tabs does not matter. Import is the answer for
// anything that is not one of the three export pages.
Tab TfrmMainGW::CurrentTab() const {
  QWidget* w = pgSelect->currentWidget();
  if (w == tabQMExport) return Tab::TripLogExport;
  if (w == tabXYZExport) return Tab::AreaExport;
  if (w == tabMarks) return Tab::MarksExport;
  return Tab::Import;
}

// Returns None until the user has picked a type, since no type button is checked when the window
// opens.
ImportType TfrmMainGW::SelectedImportType() const {
  for (const auto& [type, button] : typeButtons_)
    if (button->isChecked()) return type;
  return ImportType::None;
}

void TfrmMainGW::pgSelectChange() {
  lblMessage->clear();
  lblInFo->clear();
  const Tab tab = CurrentTab();
  const TabRow& row = TabInfo(tab);
  lblStep2->setText(row.step);
  btnImport->setText(row.button);
  saveDialog_ = row.save;
  // A file name is not kept per tab: each change of tab replaces what was typed with the default
  // of the new tab.
  edtImportFile->setText(QString::fromStdString(TabFileName(tab, s_.ExportFolder())));
  if (tab == Tab::AreaExport) rbnQMExport->setChecked(true);
  // Filter 0 means no particular one, since BrowseClick selects a filter only from 1 upwards.
  if (tab == Tab::MarksExport) SetFilter(0);
  // Reads the chosen folder again, so logs added since the last visit appear, and every file is
  // ticked anew.
  if (tab == Tab::TripLogExport) ListLogFolder(btnMainDir->isChecked());
}

// Sets the boxes from the type's table row. Disabling a box leaves its tick alone, and
// btnImportClick reads the tick whether or not the box is enabled.
void TfrmMainGW::ImportTypeClick(ImportType t) {
  const ImportTypeRow& row = ImportTypeInfo(t);
  chkImportR->setEnabled(row.rhEnabled);
  chkImportH->setEnabled(row.rhEnabled);
  chkImportD->setEnabled(row.depthEnabled);
  // Brings the depth tick back for a type that carries depths, in case it was cleared earlier.
  if (row.depthEnabled) chkImportD->setChecked(true);
  for (QRadioButton* b : {rbnMerge, rbnReplace, rbnInsertOnly}) b->setEnabled(row.updateEnabled);
  SetFilter(row.filter);
  edtImportFile->setText(QString::fromStdString(ImportFileName(t, s_.ImportFolder())));
  chkImportPalette->setEnabled(row.paletteEnabled);
}

void TfrmMainGW::SetFilter(int index) { filterIndex_ = index; }

void TfrmMainGW::BrowseClick() {
  const QStringList filters = NameFilters(kImportFilter);
  QFileDialog dialog(this);
  dialog.setObjectName("dlgImportFile");
  dialog.setNameFilters(filters);
  // The index counts from 1 while the list counts from 0, so filter 3 selects filters[2]. An index
  // of 0 or beyond the list leaves the dialog's own first choice.
  if (filterIndex_ >= 1 && filterIndex_ <= filters.size()) dialog.selectNameFilter(filters[filterIndex_ - 1]);
  dialog.setAcceptMode(saveDialog_ ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // An export may name a file that does not exist yet, while an import must pick an existing one.
  dialog.setFileMode(saveDialog_ ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  const QString current = edtImportFile->text();
  dialog.setDirectory(current.isEmpty() ? QString::fromStdString(s_.ImportFolder()) : QFileInfo(current).absolutePath());
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    edtImportFile->setText(dialog.selectedFiles().first());
}

// Fills both lists again from one of the two log folders. A folder that does not exist gives empty
// lists, not an error.
void TfrmMainGW::ListLogFolder(bool main) {
  const QString folder = QString::fromStdString(main ? s_.LogFolder() : s_.BackupLogFolder());
  lblTripCaption->setText(main ? "Tick files to export from main directory" : "Tick files to export from backup directory");
  JvFileListBox1->clear();
  JvFileListBox1->addItems(QDir(folder).entryList({"*.log"}, QDir::Files, QDir::Name));
  chkLTripLogs->clear();
  for (int i = 0; i < JvFileListBox1->count(); ++i) {
    // Passing the list as parent appends the item, so no addItem follows. The names come sorted,
    // and each starts ticked, so earlier unticking is lost.
    auto* item = new QListWidgetItem(JvFileListBox1->item(i)->text(), chkLTripLogs);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
}

void TfrmMainGW::btnChartClick() {
  if (!AreaSelector) return;
  double west = 0, east = 0, north = 0, south = 0;
  // A cancelled selection returns before any edit is touched, leaving the typed area as it was.
  if (!AreaSelector(west, east, north, south)) return;
  struct Target {
    double value;
    bool latitude;
    TIASciEdit *degrees, *minutes;
    QComboBox* combo;
  };
  for (const Target& t : {Target{west, false, ExportW1_Edit, ExportW2_Edit, ExportW_Combo},
                          Target{east, false, ExportE1_Edit, ExportE2_Edit, ExportE_Combo},
                          Target{north, true, ExportN1_Edit, ExportN2_Edit, ExportN_Combo},
                          Target{south, true, ExportS1_Edit, ExportS2_Edit, ExportS_Combo}}) {
    // Splits one coordinate into the texts for its three widgets. The latitude flag goes along
    // because latitudes and longitudes use different hemisphere letters.
    const EdgeTexts e = HandBack(t.value, t.latitude);
    t.degrees->setText(QString::fromStdString(e.degrees));
    t.minutes->setText(QString::fromStdString(e.minutes));
    t.combo->setCurrentText(QString::fromStdString(e.hemisphere));
  }
  // setText emits no textEdited, so the handler in EdgeEdit does not clear these marks. The
  // corrected values have just been replaced, so their marks go too.
  for (TIASciEdit* e : EdgeEdits()) correctedEdges_.erase(e);
}

// Only raises a flag: the import ends when it next asks StopRequested. While stopRefused_ is set
// the click does nothing, not even to the label.
void TfrmMainGW::btnStopClick() {
  if (stopRefused_) return;
  stop_ = true;
  lblMessage->setText("Stopping...Please wait");
  btnStop->setEnabled(false);
  // Paints the new label and the disabled button now, before the running work gets control back.
  QCoreApplication::processEvents();
}

// When idle this closes the window. During a run it only asks for the stop, and a second click is
// needed after the run has ended.
void TfrmMainGW::btnExitClick() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  btnStopClick();
  QApplication::restoreOverrideCursor();
  if (idle_) close();
}

void TfrmMainGW::ShowHelp() {
  // The install folder the program started with (configuration, else registry, else the default).
  const std::string problem = ShowHelpContents(uORV_Classes::ConfigRecord.InstallPath, "gridwright");
  if (!problem.empty()) Message(TGWDialogs::Icon::Warning, QString::fromStdString(problem));
}

// Once the program is terminating no box is opened, as it would wait for an answer. The test is
// for a null caption, so an empty one that is not null is passed on as it is.
void TfrmMainGW::Message(TGWDialogs::Icon icon, const QString& text, const QString& caption) {
  if (Terminating) return;
  dialogs_.Message(icon, text, caption.isNull() ? QString(kCaption) : caption);
}

bool TfrmMainGW::Confirm(const QString& text) {
  return dialogs_.Confirm ? dialogs_.Confirm(text, kCaption) : dialogs_.Question(text, kCaption);
}

// Calls must come in pairs: setOverrideCursor puts the wait cursor on a stack, and each true needs
// one false to take it off again. The run button comes back only if a file name is present.
void TfrmMainGW::SetBusy(bool busy) {
  idle_ = !busy;
  // No second run, tab change or menu command from events pumped during the run.
  btnImport->setEnabled(!busy && !edtImportFile->text().isEmpty());
  pgSelect->setEnabled(!busy);
  menuBar()->setEnabled(!busy);
  edtImportFile->setReadOnly(busy);
  btnBrowse->setEnabled(!busy);
  btnStop->setEnabled(busy);
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    ProgressBar1->setValue(0);
    QApplication::restoreOverrideCursor();
  }
}

// Takes a run from the widgets to the summary: snapshot, first check, connection, second check,
// question, then the work itself. Until SetBusy(true) a return needs no clearing up of the busy
// state; after it, each return must undo that state and disconnect.
void TfrmMainGW::btnImportClick() {
  if (!idle_) return;
  // Exit and Stop share btnStopClick, which can set the flag outside a run, so an old request must
  // be cleared or it would cancel this run.
  stop_ = false;
  bool number = false;
  const float offset = ParseOffset(edtOffset->text().toStdString(), number);
  // Shows the user that the text was not taken as a number.
  if (!number) edtOffset->setText("0");

  // Gathers the choices in plain values, so the checks below work without the widgets.
  RunState st;
  st.tab = CurrentTab();
  st.type = SelectedImportType();
  st.file = StripQuotes(edtImportFile->text().toStdString());
  std::error_code ec;
  // A folder, or a path that cannot be read, counts as no file. With the error_code neither test
  // throws.
  st.fileExists = fs::is_regular_file(st.file, ec);
  st.databaseExists = fs::exists(s_.databasePath, ec);
  st.exportDepth = chkExportD->isChecked();
  st.exportHardness = chkExportH->isChecked();
  st.exportRoughness = chkExportR->isChecked();
  st.importDepth = chkImportD->isChecked();
  st.importHardness = chkImportH->isChecked();
  st.importRoughness = chkImportR->isChecked();

  auto refuse = [this](const Refusal& r) {
    if (r.beep && dialogs_.Beep) dialogs_.Beep();
    Message(TGWDialogs::Icon::Warning, QString::fromStdString(r.text),
            r.caption.empty() ? QString(kCaption) : QString::fromStdString(r.caption));
    if (r.focusFile) edtImportFile->setFocus();
  };
  // Comes before anything is changed: a refusal here leaves the labels, the last summary and the
  // connection as they were.
  if (const auto r = CheckBeforeConnect(st, s_.databasePath)) {
    refuse(*r);
    return;
  }

  lblMessage->clear();
  lblInFo->clear();
  lastSummary_.clear();
  extraLine_.clear();
  // Puts the name back without its quotes, so the box shows the path that is really used.
  edtImportFile->setText(QString::fromStdString(st.file));
  dm_.SetLastError("");
  // Closes whatever connection is still open, so that the run connects afresh under the name set
  // below.
  dm_.Disconnect();
  if (st.databaseExists) {
    dm_.SetDatabaseName(s_.prefix + s_.databasePath);
    try {
      dm_.Connect();
    } catch (const std::exception& e) {
      dialogs_.Message(TGWDialogs::Icon::Error,
                       QString::fromStdString(std::string("Couldnt establish connection to database. ") + e.what()),
                       QString());
      return;
    }
  }
  if (const auto r = CheckAfterConnect(st)) {
    refuse(*r);
    return;
  }
  // Asked before SetBusy, so declining needs no busy state undone.
  if (AsksLongWork(st) && !Confirm(kLongWork)) return;

  SetBusy(true);
  QString verb = "Import";
  SummaryKind kind = SummaryKind::Import;
  RunTotals totals;
  std::optional<RunEnd> end;  // set by an action that knows better than the stop flag
  QString refusal;            // a refused import's one box, in place of the summary
  if (st.tab == Tab::Import) {
    if (backupdb() == false) {
      // The user wanted a copy to go back to before the database changes: without it, nothing
      // changes (the backup's box has said why and that nothing was imported).
      SetBusy(false);
      lblMessage->setText(QString::fromStdString(EndMessage(verb.toStdString(), RunEnd::Refused)));
      dm_.CommitAllTransactions();
      dm_.Disconnect();
      return;
    }
    // Tested after the backup, so the replacement also goes ahead only if backupdb did not return
    // false.
    if (st.type == ImportType::QMFdb) {
      // The replacement ends the run at once, without a summary.
      QMReplaceDB(st.file);
      SetBusy(false);
      dm_.Disconnect();
      return;
    }
    ImportOptions o;
    o.type = st.type;
    o.file = st.file;
    o.offset = offset;
    o.importDepth = st.importDepth;
    o.importHardness = st.importHardness;
    o.importRoughness = st.importRoughness;
    o.option = rbnReplace->isChecked()      ? exchange::UpdateOption::Replace
               : rbnInsertOnly->isChecked() ? exchange::UpdateOption::InsertOnly
                                            : exchange::UpdateOption::Merge;
    o.permanent = chkUpdatePerm->isChecked();
    o.depthsNegative = mnuDepthsnegative->isChecked();
    o.allowLand = mnuAllowlandimport->isChecked();
    // Without the tick paletteTransfer stays empty. The source is the folder of the chosen file:
    // "/data/fleet/a.dat" gives "/data/fleet". Both paths are captured by value, so the callback
    // does not depend on these locals.
    if (chkImportPalette->isChecked() && PaletteTransfer) {
      const std::string source = fs::path(st.file).parent_path().string();
      const std::string destination = s_.PaletteFolder();
      o.paletteTransfer = [this, destination, source] { return PaletteTransfer(destination, source); };
    }
    // Must come before the run, and both branches after it call Release, so no text stays behind
    // in the host.
    host_->Hold();
    const ImportOutcome out = gridwright::RunImport(o, s_, dm_, *host_);
    totals = out.totals;
    if (out.marks) kind = SummaryKind::MarksImport;
    // A marks run counts marks and lines, any other the points of the three kinds, so the test has
    // to look at the totals that belong to the run.
    const bool nothingWritten = out.marks ? totals.marks + totals.lines == 0
                                          : totals.depthPoints + totals.roughPoints + totals.hardPoints == 0;
    // Both conditions are needed. A run that reports nothing read but has 40 depth points in its
    // totals still gets the ordinary summary, because the database has changed.
    if (!out.read && nothingWritten) {
      end = RunEnd::Refused;
      std::vector<std::string> said;
      for (auto& [k, text] : host_->Release()) said.push_back(std::move(text));
      refusal = QString::fromStdString(exchange::RefusalText(said));
    } else {
      // Release is evaluated once, before the loop starts, so holding is already off and each Show
      // opens its box.
      for (const auto& [k, text] : host_->Release()) host_->Show(k, text);
    }
  } else {
    verb = "Export";
    kind = st.tab == Tab::MarksExport ? SummaryKind::MarksExport : SummaryKind::Export;
    bool ran = false;
    if (st.tab == Tab::TripLogExport)
      ran = RunTripExport(totals);
    else if (st.tab == Tab::AreaExport)
      ran = RunAreaExport(totals, end);
    else
      ran = RunMarksExport(totals);
    // An export that did not run leaves without an end message or a summary, but still has to free
    // the controls and the database.
    if (!ran) {
      SetBusy(false);
      dm_.CommitAllTransactions();
      dm_.Disconnect();
      return;
    }
  }

  SetBusy(false);
  // An end set by the action wins over the stop flag: if Stop was pressed during an import that
  // was then refused, the label reports the refusal, not a cancellation.
  lblMessage->setText(
      QString::fromStdString(EndMessage(verb.toStdString(), end.value_or(stop_ ? RunEnd::Cancelled : RunEnd::Complete))));
  lastSummary_ = QString::fromStdString(Summary(kind, totals));
  if (!extraLine_.isEmpty()) lastSummary_ += "\n\n" + extraLine_;
  // Commit and disconnect come before the box below, so no transaction or connection is held while
  // it waits for the user.
  dm_.CommitAllTransactions();
  dm_.Disconnect();
  // The refusal goes through Message, which tests Terminating itself, while the summary calls the
  // callback directly and needs its own test.
  if (!refusal.isEmpty())
    Message(TGWDialogs::Icon::Warning, refusal);
  else if (!Terminating)
    dialogs_.Message(TGWDialogs::Icon::Information, lastSummary_, QString(kCaption));
}

// ---- splash

TfrmSplashGW::TfrmSplashGW(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog) {
  // The window has no frame and no buttons, so whoever shows it must also close it.
  setObjectName("frmSplashGW");
  setWindowTitle(kCaption);
  auto* l = new QVBoxLayout(this);
  auto* label = new QLabel("Loading Grid Wright please wait...", this);
  label->setObjectName("lblLoading");
  QFont f = label->font();
  // Grows from the label's own font size, so the text keeps its proportion to the system's font.
  f.setPointSize(f.pointSize() + 4);
  f.setBold(true);
  label->setFont(f);
  l->addWidget(label);
  l->setContentsMargins(30, 24, 30, 24);
}

}  // namespace gridwright
