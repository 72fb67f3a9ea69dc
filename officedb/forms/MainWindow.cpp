/*
 * Builds the office program's main window as a stack of pages with a menu, and runs the commands
 * behind them. The constructor creates and connects the widgets but opens no database; the first
 * show event runs FormShow, which connects to the default database, checks its version and fills
 * what depends on it. Paths chosen by the user are stored through uORV_Functions and read back by
 * RefreshPaths into the shared state_, from which the labels and edits are set. The other windows
 * are held as pointers and tested at each click. Copying a database into the collection and
 * reporting its statistics work on the names in their own edits, not on the default database.
 */
#include <QApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QShowEvent>
#include <QVBoxLayout>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Common/components/OnScreenKeyboard.h"
#include "Common/database/DbSvcDM.h"
#include "Common/forms/FileCopy.h"
#include "Common/forms/ORVAboutBox.h"
#include "Common/forms/ProgressFrm.h"
#include "Common/peano/Peano.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "officedb/core/QuaymasterCore.h"
#include "officedb/forms/Forms.h"
#include "officedb/forms/ImportForms.h"
#include "platform/peano/PeanoCurve.h"
#include "platform/system/Files.h"
#include "platform/system/Process.h"

namespace quaymaster {

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The button has no parent yet. Adding it to a page's layout gives it one, and Qt then deletes it
// together with the page; the same holds for the widgets of the helpers below.
QPushButton* Button(const char* name, const QString& text) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  b->setMinimumHeight(32);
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
QWidget* Page(const char* name) {
  auto* w = new QWidget;
  w->setObjectName(name);
  return w;
}
// A line edit with a browse button beside it.
QWidget* WithBrowse(QLineEdit* e, const std::function<void()>& browse) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(e, 1);
  auto* b = new QPushButton("...");
  // The name derives from the edit's, so the edit must be named first: edtDB gives edtDBBrowse.
  b->setObjectName(e->objectName() + "Browse");
  b->setFixedWidth(32);
  // The button is the context of the connection, so the browse callback goes when the button does.
  QObject::connect(b, &QPushButton::clicked, b, browse);
  l->addWidget(b);
  return w;
}

}  // namespace

TfrmMain::TfrmMain(TB3DDataModule& dm, TProgressFrm& progress, TQuaymasterState& state, TUserDialogs& dialogs,
                   QWidget* parent)
    : QMainWindow(parent), dm_(dm), progress_(progress), state_(state), dialogs_(dialogs) {
  setObjectName("frmMain");
  setWindowTitle(kCaption);
  // Kept as a replaceable callback. It turns the platform's 0 for success into true, which
  // btnBkRestoreClick takes as leave to close the window.
  StartDetached = [](const std::string& program) { return platform::startDetached({program}) == 0; };

  // FormCreate: the cell coder at the mode's level over the suite's domain.
  state_.coder = std::make_unique<TPeanoDataBase>(state_.Level());
  (void)peano::peano_range(0, 40000000, -10000000, 10000000);

  pages = new QStackedWidget;
  pages->setObjectName("PageControl1");
  setCentralWidget(pages);

  // ---- main page
  tabMain = Page("tabMain");
  btnImport = Button("btnImport", "&Import Data");
  btnExport = Button("btnExport", "&Export Data");
  btnExit = Button("btnExit", "E&xit");
  btnOptions = Button("btnOptions", "&Options");
  btnImportDB = Button("btnImportDB", "&Add Database");
  // The doubled ampersand shows as one; a single one would mark a shortcut letter, as in the
  // buttons above.
  BitBtn2 = Button("BitBtn2", "Marks && Lines");
  btnChange = Button("btnChange", "Change");
  lblDefDB = Label("lblDefDB");
  lblDefDBPath = Label("lblDefDBPath");
  lblSafe = Label("lblSafe");
  {
    auto* l = new QVBoxLayout(tabMain);
    auto* title = new QLabel(kCaption);
    QFont f = title->font();
    f.setPointSize(f.pointSize() * 2);
    f.setBold(true);
    title->setFont(f);
    l->addWidget(title);
    auto* grid = new QGridLayout;
    grid->addWidget(btnImport, 0, 0);
    grid->addWidget(btnExport, 0, 1);
    grid->addWidget(btnImportDB, 1, 0);
    grid->addWidget(BitBtn2, 1, 1);
    grid->addWidget(btnOptions, 2, 0);
    grid->addWidget(btnExit, 2, 1);
    l->addLayout(grid);
    l->addStretch();
    auto* bottom = new QGroupBox;
    auto* b = new QFormLayout(bottom);
    b->addRow("Default Database: ", lblDefDB);
    b->addRow("Default DB Path: ", lblDefDBPath);
    auto* safe = new QHBoxLayout;
    safe->addWidget(lblSafe, 1);
    safe->addWidget(btnChange);
    b->addRow("Database Safe:", safe);
    l->addWidget(bottom);
  }

  // ---- options page
  tabOptions = Page("tabOptions");
  AddBoatBitBtn = Button("AddBoatBitBtn", "&Vessels");
  btnPartners = Button("btnPartners", "P&artners");
  btnPassword = Button("btnPassword", "&Password");
  btnPath = Button("btnPath", "&Default Paths");
  btnStats = Button("btnStats", "DB Stats");
  btnBkRestore = Button("btnBkRestore", "Bkup\\Restore");
  btnReturn = Button("btnReturn", "<  Return");
  {
    auto* l = new QGridLayout(tabOptions);
    l->addWidget(AddBoatBitBtn, 0, 0);
    l->addWidget(btnPartners, 0, 1);
    l->addWidget(btnPassword, 1, 0);
    l->addWidget(btnPath, 1, 1);
    l->addWidget(btnStats, 2, 0);
    l->addWidget(btnBkRestore, 2, 1);
    l->setRowStretch(3, 1);
    l->addWidget(btnReturn, 4, 0);
  }

  // ---- collection page
  tabImportDB = Page("tabImportDB");
  edtDB = Edit("edtDB");
  edtDir = Edit("edtDir");
  btnCopyDB = Button("btnCopyDB", "Copy database to directory");
  ProgressBar1 = new QProgressBar;
  ProgressBar1->setObjectName("ProgressBar1");
  // The copy's progress callback hands its number unscaled to setValue, and QProgressBar ignores
  // values outside the range, so the range here and the callback's scale must agree.
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  lblMessage = Label("lblMessage");
  btnReturnImportDB = Button("btnReturnImportDB", "<  Return");
  {
    auto* l = new QVBoxLayout(tabImportDB);
    auto* f = new QFormLayout;
    f->addRow("Database to add", WithBrowse(edtDB, [this] {
                const QString file = QFileDialog::getOpenFileName(
                    this, "Add Database", edtDB->text(), "Benthora Database (*.fdb *.FDB);;All files (*)");
                if (!file.isEmpty()) edtDB->setText(file);
              }));
    f->addRow("Database safe", WithBrowse(edtDir, [this] {
                const QString dir = QFileDialog::getExistingDirectory(this, "Database Safe", edtDir->text());
                if (!dir.isEmpty()) {
                  edtDir->setText(dir);
                  // setText does not emit editingFinished, so the new folder has to be applied by
                  // hand. Without this call the edit would show it while the collection path and
                  // the stored setting kept the old one.
                  edtDirChange();
                }
              }));
    l->addLayout(f);
    l->addWidget(btnCopyDB);
    l->addWidget(ProgressBar1);
    l->addWidget(lblMessage);
    l->addStretch();
    l->addWidget(btnReturnImportDB);
  }

  // ---- paths page
  tabPaths = Page("tabPaths");
  JvFilenameEdit1 = Edit("JvFilenameEdit1");
  JvDirectoryEdit1 = Edit("JvDirectoryEdit1");
  btnDefDB = Button("btnDefDB", "default");
  btnDefaultPath = Button("btnDefaultPath", "default");
  btnReturnPaths = Button("btnReturnPaths", "<  Return");
  {
    auto* l = new QVBoxLayout(tabPaths);
    auto* g = new QGridLayout;
    g->addWidget(new QLabel("Default database"), 0, 0);
    g->addWidget(WithBrowse(JvFilenameEdit1, [this] {
                   const QString file = QFileDialog::getOpenFileName(this, "Default database", JvFilenameEdit1->text(),
                                                                     "Benthora Database (*.fdb *.FDB);;All files (*)");
                   // ChooseDefaultDB writes the edit itself, so the chosen file is passed on
                   // without a setText here.
                   if (!file.isEmpty()) ChooseDefaultDB(file, true);
                 }),
                 0, 1);
    g->addWidget(btnDefDB, 0, 2);
    g->addWidget(new QLabel("Data folder"), 1, 0);
    g->addWidget(WithBrowse(JvDirectoryEdit1, [this] {
                   const QString dir = QFileDialog::getExistingDirectory(this, "Data folder", JvDirectoryEdit1->text());
                   if (!dir.isEmpty()) ChooseDataPath(dir);
                 }),
                 1, 1);
    g->addWidget(btnDefaultPath, 1, 2);
    l->addLayout(g);
    l->addStretch();
    l->addWidget(btnReturnPaths);
  }

  // ---- marks page (the exchange file itself comes with the marks-and-lines work)
  tabMarks = Page("tabMarks");
  cbxMarks = new QComboBox;
  cbxMarks->setObjectName("cbxMarks");
  edtMarksExport = Edit("edtMarksExport");
  edtMarksImport = Edit("edtMarksImport");
  btnExportMarks = Button("btnExportMarks", "Start Export");
  btnMarksImport = Button("btnMarksImport", "Start Import");
  lblDBMarks = Label("lblDBMarks");
  lblMarksImport = Label("lblMarksImport");
  btnReturnMarks = Button("btnReturnMarks", "<  Return");
  {
    auto* l = new QVBoxLayout(tabMarks);
    auto* ex = new QGroupBox("Export");
    auto* exl = new QFormLayout(ex);
    exl->addRow("Marks and lines", cbxMarks);
    exl->addRow("File", edtMarksExport);
    exl->addRow(lblDBMarks, btnExportMarks);
    auto* im = new QGroupBox("Import");
    auto* iml = new QFormLayout(im);
    iml->addRow("File", edtMarksImport);
    iml->addRow(lblMarksImport, btnMarksImport);
    l->addWidget(ex);
    l->addWidget(im);
    l->addStretch();
    l->addWidget(btnReturnMarks);
  }

  // ---- statistics page
  tabStats = Page("tabStats");
  edtDBStats = Edit("edtDBStats");
  btnReport = Button("btnReport", "Report");
  mmoStats = new QPlainTextEdit;
  mmoStats->setObjectName("mmoStats");
  mmoStats->setReadOnly(true);
  btnFWOn = Button("btnFWOn", "Turn On Forced Writes");
  btnFWOff = Button("btnFWOff", "Turn Off Forced Writes");
  // Both switches stay off until a report has read the current setting; btnReportClick then
  // enables the one that would change it.
  btnFWOn->setEnabled(false);
  btnFWOff->setEnabled(false);
  btnReturn3 = Button("btnReturn3", "<  Return");
  {
    auto* l = new QVBoxLayout(tabStats);
    auto* top = new QHBoxLayout;
    top->addWidget(edtDBStats, 1);
    top->addWidget(btnReport);
    l->addLayout(top);
    l->addWidget(mmoStats, 1);
    auto* fw = new QHBoxLayout;
    fw->addWidget(btnFWOn);
    fw->addWidget(btnFWOff);
    l->addLayout(fw);
    l->addWidget(btnReturn3);
  }

  // A page must be in the stack before setCurrentWidget can select it, so a new page has to be
  // added to this list as well. The stack also becomes the owner of the pages.
  for (QWidget* p : {tabMain, tabOptions, tabImportDB, tabPaths, tabMarks, tabStats}) pages->addWidget(p);
  pages->setCurrentWidget(tabMain);

  // ---- menu
  auto* file = menuBar()->addMenu("&File");
  mnuSetPwd = file->addAction("Set Export Password");
  mnuSetPwd->setObjectName("mnuSetPwd");
  mnuChangePwd = file->addAction("Change Export Password");
  mnuChangePwd->setObjectName("mnuChangePwd");
  // The two password entries stand for one command and only one shows at a time.
  // CheckExportPasswordSet swaps them once the database has been asked.
  mnuChangePwd->setVisible(false);
  file->addSeparator();
  Close1 = file->addAction("E&xit");
  Close1->setObjectName("Close1");
  auto* tools = menuBar()->addMenu("&Tools");
  mnuOnScreenKeyboard1 = tools->addAction("On-Screen Keyboard");
  mnuOnScreenKeyboard1->setObjectName("mnuOnScreenKeyboard1");
  FileUtility1 = tools->addAction("File Utility");
  FileUtility1->setObjectName("FileUtility1");
  BackupRestoreWizard1 = tools->addAction("Backup / Restore Wizard");
  BackupRestoreWizard1->setObjectName("BackupRestoreWizard1");
  auto* help = menuBar()->addMenu("&Help");
  Help1 = help->addAction("Help");
  Help1->setObjectName("Help1");
  About2 = help->addAction("About");
  About2->setObjectName("About2");

  // ---- navigation and commands
  connect(btnOptions, &QPushButton::clicked, this, [this] { ShowPage(tabOptions); });
  connect(btnImportDB, &QPushButton::clicked, this, [this] { ShowPage(tabImportDB); });
  connect(btnChange, &QPushButton::clicked, this, [this] { ShowPage(tabImportDB); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { ShowPage(tabMarks); });
  connect(btnPath, &QPushButton::clicked, this, [this] { ShowPage(tabPaths); });
  connect(btnStats, &QPushButton::clicked, this, [this] { ShowPage(tabStats); });
  for (QPushButton* r : {btnReturn, btnReturnImportDB, btnReturnPaths, btnReturnMarks})
    connect(r, &QPushButton::clicked, this, [this] { ShowPage(tabMain); });
  // Statistics are opened from the options page, so this button goes back there instead of joining
  // the loop above.
  connect(btnReturn3, &QPushButton::clicked, this, [this] { ShowPage(tabOptions); });
  connect(btnExit, &QPushButton::clicked, this, [this] {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    close();
    QApplication::restoreOverrideCursor();
  });
  connect(Close1, &QAction::triggered, this, [this] { close(); });
  connect(FileUtility1, &QAction::triggered, this, [this] { FileUtility1Click(); });
  connect(About2, &QAction::triggered, this, [this] { About2Click(); });
  // The window pointers are tested at the click, not here, because they may be set after
  // construction, as SetExchangeWindows does for the import and partner windows. While one is null
  // its button does nothing.
  connect(AddBoatBitBtn, &QPushButton::clicked, this, [this] {
    if (boats_) boats_->exec();
  });
  connect(btnExport, &QPushButton::clicked, this, [this] {
    if (export_) export_->exec();
  });
  connect(btnImport, &QPushButton::clicked, this, [this] {
    if (import_) import_->exec();
  });
  connect(btnPartners, &QPushButton::clicked, this, [this] {
    if (partners_) partners_->exec();
  });
  connect(btnPassword, &QPushButton::clicked, this, [this] { ChangeExportPassword(); });
  connect(mnuSetPwd, &QAction::triggered, this, [this] { ChangeExportPassword(); });
  connect(mnuChangePwd, &QAction::triggered, this, [this] { ChangeExportPassword(); });
  connect(btnExportMarks, &QPushButton::clicked, this, [this] { btnExportMarksClick(); });
  connect(btnMarksImport, &QPushButton::clicked, this, [this] { btnMarksImportClick(); });
  connect(btnCopyDB, &QPushButton::clicked, this, [this] { btnCopyDBClick(); });
  connect(edtDir, &QLineEdit::editingFinished, this, [this] { edtDirChange(); });
  connect(btnReport, &QPushButton::clicked, this, [this] { btnReportClick(); });
  // The switches act on the database of the last report.
  auto forcedWrites = [this](bool on, QPushButton* clicked) {
    TB3DDataModule reported;
    reported.SetDatabaseName(statsDatabase_);
    reported.SetForcedWrites(on);
    if (!reported.LastError().empty()) dialogs_.Message(Q(reported.LastError()), kCaption);
    clicked->setEnabled(false);
  };
  connect(btnFWOn, &QPushButton::clicked, this, [this, forcedWrites] { forcedWrites(true, btnFWOn); });
  connect(btnFWOff, &QPushButton::clicked, this, [this, forcedWrites] { forcedWrites(false, btnFWOff); });
  connect(JvFilenameEdit1, &QLineEdit::editingFinished, this, [this] {
    // editingFinished also comes when the edit merely loses focus. The comparison keeps that from
    // storing the same path again and from dropping and reopening the connection.
    if (Q(state_.defaultDB) != JvFilenameEdit1->text()) ChooseDefaultDB(JvFilenameEdit1->text(), true);
  });
  connect(JvDirectoryEdit1, &QLineEdit::editingFinished, this, [this] {
    if (Q(state_.dataPath) != JvDirectoryEdit1->text()) ChooseDataPath(JvDirectoryEdit1->text());
  });
  connect(btnDefDB, &QPushButton::clicked, this, [this] {
    // Passing false stores the default path and refreshes the window but leaves the present
    // connection open, unlike a file picked or typed, which reconnects.
    ChooseDefaultDB(Q(std::string(uORV_Functions::kDefaultDataPath) + "/bathymetry.fdb"), false);
  });
  connect(btnDefaultPath, &QPushButton::clicked, this, [this] { ChooseDataPath(uORV_Functions::kDefaultDataPath); });
  connect(btnBkRestore, &QPushButton::clicked, this, [this] { btnBkRestoreClick(); });
  connect(BackupRestoreWizard1, &QAction::triggered, this, [this] { btnBkRestoreClick(); });
  connect(mnuOnScreenKeyboard1, &QAction::triggered, this, [this] { components::ShowOnScreenKeyboard(this); });
  connect(Help1, &QAction::triggered, this, [this] {
    // The page by its absolute path: the current folder stays as it was.
    const std::string problem = ShowHelpContents(state_.installPath, "quaymaster");
    if (!problem.empty()) dialogs_.Message(Q(problem), kCaption);
  });

  JvFilenameEdit1->setText(Q(state_.defaultDB));
  JvDirectoryEdit1->setText(Q(state_.dataPath));
  resize(560, 420);
}

// state_ is only a reference and outlives the window, so the coder the constructor put there is
// released here and does not stay behind in it.
TfrmMain::~TfrmMain() { state_.coder.reset(); }

void TfrmMain::ShowPage(QWidget* page) {
  pages->setCurrentWidget(page);
  // The marks page is refilled at every visit, which also returns the choice to its first entry.
  // Its labels name the database of dm_, the one that marks are read from and written to, which
  // can differ from the stored default.
  if (page == tabMarks) {
    FillGroups();
    lblDBMarks->setText(Q("from " + dm_.DatabaseName()));
    lblMarksImport->setText(Q("to " + dm_.DatabaseName()));
  } else if (page == tabStats) {
    // Each visit puts the default database back, replacing a name typed earlier. The database of
    // the last report is kept apart in statsDatabase_.
    edtDBStats->setText(Q(state_.defaultDB));
  }
}

void TfrmMain::FillGroups() {
  cbxMarks->clear();
  // The order of these three is a contract with btnExportMarksClick, which uses their positions as
  // export modes and takes whatever follows for a group. A new fixed entry here needs a change
  // there.
  cbxMarks->addItems({"All marks and lines", "All marks", "All lines"});
  for (const std::string& g : uORV_Classes::GroupList) cbxMarks->addItem(Q(g));
  cbxMarks->setCurrentIndex(0);
}

void TfrmMain::showEvent(QShowEvent* e) {
  QMainWindow::showEvent(e);
  // Show events come again when the window is hidden and shown. The flag is set before the call,
  // so one that arrives while FormShow has a message open does not start it a second time.
  if (!shown_) {
    shown_ = true;
    FormShow();
  }
}

void TfrmMain::FormShow() {
  dm_.SetDatabaseName(state_.prefix + state_.defaultDB);
  lblDefDB->setText(Q(state_.defaultDB));
  lblDefDBPath->setText(Q(state_.dataPath));
  bool connected = false;
  try {
    dm_.Connect();
    // Set between the two calls on purpose of order: if LoadGroups throws, the database is still
    // open, so the version and password checks below run all the same.
    connected = true;
    dm_.LoadGroups();
  } catch (const std::exception& ex) {
    dialogs_.Message(QString("Error starting Quay Master. ") + ex.what(), "");
  }
  // Filled after a failed start too; the combo box then offers the three fixed entries and
  // whatever GroupList holds.
  FillGroups();
  // No version check on a database that did not open: one message, not a cascade.
  if (connected) {
    // The progress window must be in place before CheckVersion, so that work done there can report
    // to it. dm_ keeps a pointer, so progress_ has to live as long as dm_ may use it.
    dm_.Progress = &progress_;
    dm_.CheckVersion();
  }
  progress_.SendMessage(TProgressFrm::kCounterMessage, -1000, 0);
  // The suite's exchange folders, as the import and export windows and Gridwright use them.
  edtMarksImport->setText(Q(state_.dataPath + "/import/markslines.ml"));
  edtMarksExport->setText(Q(state_.dataPath + "/export/markslines.ml"));
  const std::string folder =
      uORV_Functions::ReadIniSetting(state_.programPath, kCollectionKey, state_.dataPath + "/DatabaseSafe");
  edtDir->setText(Q(folder));
  // Applies the folder as if it had been typed: it is created when missing, becomes the collection
  // path and is written back to the settings.
  edtDirChange();
  // The gate works through dm_, so it is asked only over an open connection. Otherwise the menu
  // keeps offering to set a password.
  if (connected) CheckExportPasswordSet();
}

// A folder takes effect only if it exists or can be made. On failure the method returns before the
// collection path, the label and the stored setting change, though the edit still shows the
// rejected text.
void TfrmMain::edtDirChange() {
  const std::string folder = S(edtDir->text());
  // With an error code is_directory does not throw; a missing or unreadable path simply counts as
  // no folder, and so does a plain file.
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    if (!platform::makeFolders(folder)) {
      dialogs_.Message(Q("Cannot create database directory " + folder + "  " + std::strerror(errno)), "");
      return;
    }
  }
  state_.collectionPath = folder;
  lblSafe->setText(Q(folder));
  uORV_Functions::WriteIniSetting(state_.programPath, kCollectionKey, folder);
}

// The checks go from source to folder to target name to use by others, and each refusal returns
// before any data is copied. A folder created on the way remains, even if a later question is
// answered with no.
void TfrmMain::btnCopyDBClick() {
  // The progress callback below processes events during the copy, so an enabled button could be
  // clicked again and start a second copy inside the first.
  btnCopyDB->setEnabled(false);
  // The destructor enables the button again on every way out, so the early returns need no code of
  // their own.
  struct Enable {
    QPushButton* b;
    ~Enable() { b->setEnabled(true); }
  } enable{btnCopyDB};
  const std::string source = S(edtDB->text());
  std::error_code ec;
  if (source.empty() || !fs::is_regular_file(source, ec)) {
    dialogs_.Message("Please select a file to import.", "Warning");
    return;
  }
  // The separator is cut so that joining adds exactly one: "/data/safe/" and "survey.fdb" give
  // "/data/safe/survey.fdb".
  std::string folder = platform::withoutTrailingSeparator(S(edtDir->text()));
  if (!fs::is_directory(folder, ec)) {
    if (!dialogs_.Question("Directory does not exisit do you wish to create it?", "Confirm")) return;
    if (!platform::makeFolders(folder)) {
      dialogs_.Message("Could not create directory. Import cancelled", "");
      return;
    }
  }
  std::string name = fs::path(source).filename().string();
  std::string target = folder + "/" + name;
  if (fs::exists(target, ec)) {
    // An existing name leaves three ways. Yes asks for a new name, no leads to the question about
    // replacing, and a second no cancels the copy. Only the replacing branch goes on with a target
    // that exists.
    if (dialogs_.Question("File name already exisits. Do you wish to rename the file", "Confirm")) {
      const auto typed = dialogs_.Input("Rename import file", "Enter new file name", Q(name));
      // An empty optional means that the input was cancelled, which ends the import without a
      // message.
      if (!typed) return;
      name = S(typed->trimmed());
      // A new name is one plain file name in the collection folder, nothing else.
      if (!platform::isPlainFileName(name)) {
        dialogs_.Message(Q("\"" + name + "\" is not a plain file name. Import cancelled"), "");
        return;
      }
      target = folder + "/" + name;
      // The new name must be free as well. It gets no second offer to replace: the copy ends here
      // and the user starts over.
      if (fs::exists(target, ec)) {
        dialogs_.Message("file already exists", "");
        return;
      }
    } else if (!dialogs_.Question("Do you wish to replace the existing database", "Confirm")) {
      return;
    }
  }
  // InUse is optional; without it no such test is made. A renamed or new target does not exist
  // yet, so in practice the question arises for a database about to be replaced. It is asked with
  // the prefix, in the form used for connecting.
  if (InUse && fs::exists(target, ec) && InUse(state_.prefix + target)) {
    dialogs_.Message(Q("The database " + target + " is in use by another program. Import cancelled"), "");
    return;
  }
  lblMessage->setText("Copy in progress..");
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // An empty result means success; otherwise it is the text of the error. The target may be
  // replaced by this call, so the tests above must come first.
  const std::string err = CopyIntoCollection(
      dm_, state_.prefix, source, target,
      [this](int p) {
        ProgressBar1->setValue(p);
        // The copy runs in the window's own thread, so without this the bar would not move and the
        // window would not repaint until the end.
        QCoreApplication::processEvents();
      },
      [this](const std::string& s) {
        lblMessage->setText(Q(s));
        // Draws the new text at once, without waiting for the event loop.
        lblMessage->repaint();
      });
  // The wait cursor goes before the message below, which would otherwise open under it.
  QApplication::restoreOverrideCursor();
  ProgressBar1->setValue(0);
  if (err.empty()) {
    lblMessage->setText("Copy Complete.");
  } else {
    lblMessage->clear();
    dialogs_.Message(Q("Error copying file. " + err), "");
  }
}

void TfrmMain::btnReportClick() {
  // Both switches go off before the new report, so a failed reading cannot leave one enabled from
  // the report before.
  btnFWOn->setEnabled(false);
  btnFWOff->setEnabled(false);
  mmoStats->clear();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TStatistics st = DatabaseStatistics(dm_, state_.prefix + S(edtDBStats->text()));
  QApplication::restoreOverrideCursor();
  for (const std::string& l : st.lines) mmoStats->appendPlainText(Q(l));
  // Only the opposite of the present state is offered: with forced writes on, btnFWOff is enabled.
  // If the setting was not read, both stay off.
  if (st.read) (st.forcedWrites ? btnFWOff : btnFWOn)->setEnabled(true);
  // Remembered with its prefix because the edit can be changed after the report, while the
  // switches must act on the database whose state was shown.
  statsDatabase_ = state_.prefix + S(edtDBStats->text());
}

// Call it after a path has been stored. InitPaths runs first, then the values of ConfigRecord go
// to state_ and the widgets, so the window shows the settings in effect and not merely what was
// typed. The collection path is not part of this.
void TfrmMain::RefreshPaths() {
  uORV_Functions::InitPaths(S(QCoreApplication::applicationDirPath()));
  state_.installPath = uORV_Classes::ConfigRecord.InstallPath;
  state_.defaultDB = uORV_Classes::ConfigRecord.DefaultDB;
  state_.dataPath = uORV_Classes::ConfigRecord.DataPath;
  lblDefDB->setText(Q(state_.defaultDB));
  lblDefDBPath->setText(Q(state_.dataPath));
  JvFilenameEdit1->setText(Q(state_.defaultDB));
  JvDirectoryEdit1->setText(Q(state_.dataPath));
}

void TfrmMain::ChooseDefaultDB(const QString& file, bool reconnect) {
  JvFilenameEdit1->setText(file);
  uORV_Functions::StoreDefaultDB(S(file));
  // Replaces state_.defaultDB, so the test and the connection below use the value read back from
  // the settings, not the argument.
  RefreshPaths();
  std::error_code ec;
  // For a file that does not exist the choice is still stored, but dm_ keeps its present database.
  if (!reconnect || !fs::exists(state_.defaultDB, ec)) return;
  try {
    // The old connection is closed before the name changes. If Connect then throws, the user is
    // told and the former database is not opened again.
    dm_.Disconnect();
    dm_.SetDatabaseName(state_.prefix + state_.defaultDB);
    dm_.Connect();
  } catch (const std::exception& e) {
    dialogs_.Message(QString("Couldnt establish connection to database. ") + e.what(), "");
  }
}

// Only the stored data path and its displays change. The marks files and the collection folder,
// which FormShow derived from the old path, stay as they are in their edits.
void TfrmMain::ChooseDataPath(const QString& folder) {
  JvDirectoryEdit1->setText(folder);
  uORV_Functions::SetDataPath(S(folder));
  RefreshPaths();
}

void TfrmMain::btnBkRestoreClick() {
  const std::string wizard = state_.installPath + "/bin/vaultkeeper";
  const std::string beside = state_.installPath + "/vaultkeeper";
  std::error_code ec;
  // The copy under bin wins over the one directly in the install folder. If neither exists the
  // command ends without a message.
  const std::string program = fs::exists(wizard, ec) ? wizard : fs::exists(beside, ec) ? beside : std::string();
  if (program.empty()) return;
  // The window closes only when the wizard has been started; after a failed start it stays open.
  if (StartDetached(program)) close();
}

void TfrmMain::FileUtility1Click() {
  TdlgFileCopy dlg(dialogs_, this);
  dlg.exec();
}

void TfrmMain::About2Click() {
  // No disclaimer here: the office program has none to show.
  TdlgORVAboutBox box;
  // The title is the caption set in the constructor, so the box and the window show the same name.
  box.SetProductName(windowTitle());
  box.exec();
}

}  // namespace quaymaster
