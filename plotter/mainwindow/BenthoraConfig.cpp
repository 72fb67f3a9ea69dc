/*
 * Builds the startup configuration dialog in code and collects what the user picks in it. The
 * constructor creates the tabs and wires the signals, SetLevel then fits texts and visible
 * controls to the user's level, and Choices reads the widgets into one record for the caller. Some
 * handlers act at once through configactions (saving paths, deleting settings, the texture-unit
 * switch), while cancelling and clearing shared memory only set flags that travel out with
 * Choices.
 */
#include "plotter/mainwindow/BenthoraConfig.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include "Common/components/MessageBoxes.h"
#include "Common/settings/uORV_Classes.h"
#include "plotter/startup/ConfigActions.h"

namespace {

// Returns the pointer with its own type, so that a widget can be created, named and stored in one
// expression.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// The hourglass for one handler.
struct TBusy {
  // Qt keeps override cursors on a stack, so each set needs exactly one restore. Doing it in the
  // destructor covers early returns and exceptions too; a copy of this object would restore once
  // too often.
  TBusy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusy() { QApplication::restoreOverrideCursor(); }
};

// The button ids are the item indexes, so checkedId() later gives the position in the list
// directly. items must not be empty, because button 0 is checked without a test. The box owns the
// buttons and the group, and group stays valid as long as the box does.
QGroupBox* radioGroup(QWidget* parent, const char* name, const QString& caption, const QStringList& items,
                      QButtonGroup*& group) {
  auto* box = named(new QGroupBox(caption, parent), name);
  auto* v = new QVBoxLayout(box);
  group = new QButtonGroup(box);
  for (int i = 0; i < items.size(); ++i) {
    auto* r = new QRadioButton(items[i], box);
    r->setObjectName(QString("%1Item%2").arg(name).arg(i));
    group->addButton(r, i);
    v->addWidget(r);
  }
  group->button(0)->setChecked(true);
  return box;
}

}  // namespace

TdlgBenthoraConfig::TdlgBenthoraConfig(QWidget* parent) : QDialog(parent, Qt::WindowStaysOnTopHint) {
  setObjectName("dlgBenthoraConfig");
  setWindowTitle("Benthora Config Dialog");
  resize(520, 400);
  auto* v = new QVBoxLayout(this);
  pages = named(new QTabWidget(this), "pages");
  v->addWidget(pages);

  // The pages are made without a parent; addTab hands them to the tab widget, which then owns
  // them.
  tabIntro = named(new QWidget, "tabIntro");
  mmoInfo = named(new QPlainTextEdit(tabIntro), "mmoInfo");
  mmoInfo->setReadOnly(true);
  // Mouse events of a scrolling text widget arrive at its viewport, so a filter on mmoInfo itself
  // would miss the clicks.
  mmoInfo->viewport()->installEventFilter(this);
  (new QVBoxLayout(tabIntro))->addWidget(mmoInfo);
  pages->addTab(tabIntro, "Intro");

  tabStartup = named(new QWidget, "tabStartup");
  auto* s = new QGridLayout(tabStartup);
  grpGrid = named(new QGroupBox("Gridsize", tabStartup), "grpGrid");
  rbn1024 = named(new QRadioButton("1024x1024", grpGrid), "rbn1024");
  rbn512 = named(new QRadioButton("512x512", grpGrid), "rbn512");
  rbn1024->setChecked(true);
  auto* g = new QVBoxLayout(grpGrid);
  g->addWidget(rbn1024);
  g->addWidget(rbn512);
  rgpMode = named(new QGroupBox("Run mode", tabStartup), "rgpMode");
  rbnNormal = named(new QRadioButton("Normal", rgpMode), "rbnNormal");
  rbnDebug = named(new QRadioButton("Debug", rgpMode), "rbnDebug");
  rbnNormal->setChecked(true);
  auto* m = new QVBoxLayout(rgpMode);
  m->addWidget(rbnNormal);
  m->addWidget(rbnDebug);
  // Hidden here, but Normal stays checked, so Choices still reports a normal run. SetLevel(3) or
  // the clicks on the intro text bring the group up.
  rgpMode->setVisible(false);
  rgpSS = radioGroup(tabStartup, "rgpSS", "Screen Size", {"Last Position", "Full screen", "800x600", "1024x768"}, ssItems);
  chkBorders = named(new QCheckBox("Window Borders", tabStartup), "chkBorders");
  chkBorders->setChecked(true);
  chkWireFrame = named(new QCheckBox("Wireframe", tabStartup), "chkWireFrame");
  chkWireFrame->setVisible(false);
  s->addWidget(grpGrid, 0, 0);
  s->addWidget(rgpMode, 0, 1);
  s->addWidget(rgpSS, 1, 0, 2, 1);
  s->addWidget(chkBorders, 1, 1);
  s->addWidget(chkWireFrame, 2, 1);
  pages->addTab(tabStartup, "Startup Config");

  tabDatabase = named(new QWidget, "tabDatabase");
  auto* d = new QVBoxLayout(tabDatabase);
  chkUseDefault = named(new QCheckBox("Use default. Untick to use Db  below", tabDatabase), "chkUseDefault");
  chkUseDefault->setChecked(true);
  edtDBPath = named(new QLineEdit(tabDatabase), "edtDBPath");
  lblRestartdb = named(new QLabel("Store this database as the default", tabDatabase), "lblRestartdb");
  btnRestartBrineDbLog = named(new QPushButton("Save Db path", tabDatabase), "btnRestartBrineDbLog");
  edtDataPath = named(new QLineEdit(tabDatabase), "edtDataPath");
  lblDefaultPath = named(new QLabel("Store this folder as the data folder", tabDatabase), "lblDefaultPath");
  btnDefaultPath = named(new QPushButton("Save Data Directory", tabDatabase), "btnDefaultPath");
  for (QWidget* w : std::initializer_list<QWidget*>{chkUseDefault, edtDBPath, lblRestartdb, btnRestartBrineDbLog,
                                                    new QLabel("Data folder", tabDatabase), edtDataPath, lblDefaultPath,
                                                    btnDefaultPath})
    d->addWidget(w);
  d->addStretch(1);
  pages->addTab(tabDatabase, "Database");

  tabPerformance = named(new QWidget, "tabPerformance");
  rgpTQD = radioGroup(tabPerformance, "rgpTQD", "Terrain Quality Distance", {"Default", "High", "Medium", "Low"}, tqdItems);
  (new QVBoxLayout(tabPerformance))->addWidget(rgpTQD);
  pages->addTab(tabPerformance, "Performance");

  TabSheet1 = named(new QWidget, "TabSheet1");
  auto* o = new QVBoxLayout(TabSheet1);
  btnDeleteLastPos = named(new QPushButton("Delete last screen position", TabSheet1), "btnDeleteLastPos");
  btnDelParams = named(new QPushButton("Delete setup parameters", TabSheet1), "btnDelParams");
  btnClearSH = named(new QPushButton("Clear shared memory", TabSheet1), "btnClearSH");
  chkForce = named(new QCheckBox("Force to use two texture units", TabSheet1), "chkForce");
  for (QWidget* w : std::initializer_list<QWidget*>{btnDeleteLastPos, btnDelParams, btnClearSH, chkForce}) o->addWidget(w);
  o->addStretch(1);
  pages->addTab(TabSheet1, "Options");

  tabMode = named(new QWidget, "tabMode");
  grpPrecision = named(new QGroupBox("Startup Mode", tabMode), "grpPrecision");
  auto* p = new QVBoxLayout(grpPrecision);
  rbnInshore = named(new QRadioButton("Inshore", grpPrecision), "rbnInshore");
  rbnDeepsea = named(new QRadioButton("Deepsea", grpPrecision), "rbnDeepsea");
  rbnClassic = named(new QRadioButton("Classic", grpPrecision), "rbnClassic");
  rbnDefault = named(new QRadioButton("Default", grpPrecision), "rbnDefault");
  rbnDefault->setChecked(true);
  for (QWidget* w : std::initializer_list<QWidget*>{rbnInshore, rbnDeepsea, rbnClassic, rbnDefault}) p->addWidget(w);
  (new QVBoxLayout(tabMode))->addWidget(grpPrecision);
  pages->addTab(tabMode, "Mode");

  auto* buttons = new QHBoxLayout;
  btnOk = named(new QPushButton("Proceed", this), "btnOk");
  btnCancel = named(new QPushButton("Cancel Startup", this), "btnCancel");
  btnOk->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  v->addLayout(buttons);

  connect(btnOk, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  // clicked and textEdited fire on user input only, so setting these widgets from code does not
  // run the handlers.
  connect(chkUseDefault, &QCheckBox::clicked, this, [this] { chkUseDefaultClick(); });
  connect(edtDBPath, &QLineEdit::textEdited, this, [this] { edtDBPathChange(); });
  connect(btnRestartBrineDbLog, &QPushButton::clicked, this, [this] { btnRestartBrineDbLogClick(); });
  connect(btnDefaultPath, &QPushButton::clicked, this, [this] { btnDefaultPathClick(); });
  connect(btnDeleteLastPos, &QPushButton::clicked, this, [this] { btnDeleteLastPosClick(); });
  connect(btnDelParams, &QPushButton::clicked, this, [this] { btnDelParamsClick(); });
  connect(btnClearSH, &QPushButton::clicked, this, [this] { btnClearSHClick(); });
  connect(chkForce, &QCheckBox::clicked, this, [this] { chkForceClick(); });
  // Connected after the pages were added, so building the tabs does not trigger it. The page is
  // compared as a widget, which keeps this right if the tab order changes.
  connect(pages, &QTabWidget::currentChanged, this, [this](int i) {
    if (pages->widget(i) == TabSheet1) TabSheet1Show();
  });
  // The check mark was set from code without a signal, so the dependent controls are brought in
  // line by hand.
  chkUseDefaultClick();
}

bool TdlgBenthoraConfig::eventFilter(QObject* o, QEvent* e) {
  // The event is only watched: it still goes on to the base class, and the text widget handles it
  // as usual.
  if (o == mmoInfo->viewport() && e->type() == QEvent::MouseButtonPress) mmoInfoClick();
  return QDialog::eventFilter(o, e);
}

void TdlgBenthoraConfig::message(const std::string& text) {
  if (OnMessage)
    OnMessage(text);
  else
    boxes::Inform(this, "Benthora", QString::fromStdString(text));
}

// Each case changes only what its level needs and does not undo another one: tabs hidden by level
// 1 stay hidden when level 3 is set later. An unlisted level keeps the constructor's layout, with
// the first tab and the first screen size selected.
void TdlgBenthoraConfig::SetLevel(int level) {
  level_ = level;
  const auto& cfg = uORV_Classes::ConfigRecord;
  pages->setCurrentIndex(0);
  ssItems->button(0)->setChecked(true);
  switch (level) {
    case 1:
      mmoInfo->setPlainText(QString::fromStdString("Bentohra User Options\n\nActive Database: \n" + cfg.DefaultDB +
                                                   "\nData Path: \n" + cfg.DataPath));
      // Tabs are looked up by widget, since setTabVisible wants an index and that depends on the
      // order of the addTab calls.
      pages->setTabVisible(pages->indexOf(tabStartup), false);
      pages->setTabVisible(pages->indexOf(tabPerformance), false);
      break;
    case 3:
      mmoInfo->setPlainText("Bentohra God Mode Setup\nWelcome Master");
      rbn1024->setChecked(true);
      chkWireFrame->setVisible(true);
      rgpMode->setVisible(true);
      break;
    case 6:
      mmoInfo->setPlainText("Bentohra Pro Setup\nPerformance and display options");
      rbn1024->setChecked(true);
      chkWireFrame->setVisible(false);
      // The hidden box keeps its check mark, so Choices goes on reporting borders.
      chkBorders->setVisible(false);
      break;
    default: break;
  }
  pages->setTabVisible(pages->indexOf(tabMode), true);
}

void TdlgBenthoraConfig::mmoInfoClick() {
  // The first three presses do nothing and the fourth opens the startup page with its hidden
  // groups. Qt reports the second press of a double click as a different event type, so it is not
  // counted here.
  if (++infoClicks_ < 4) return;
  pages->setTabVisible(pages->indexOf(tabStartup), true);
  for (QWidget* w : std::initializer_list<QWidget*>{grpPrecision, grpGrid, rgpMode, chkWireFrame}) w->setVisible(true);
}

// Ticked means the default database, so the path field and the save controls are greyed out;
// edtDataPath stays editable either way. Toggling the box also enables the save buttons again
// after a successful save has disabled them.
void TdlgBenthoraConfig::chkUseDefaultClick() {
  const bool on = !chkUseDefault->isChecked();
  edtDBPath->setEnabled(on);
  for (QWidget* w : std::initializer_list<QWidget*>{lblRestartdb, btnRestartBrineDbLog, lblDefaultPath, btnDefaultPath})
    w->setEnabled(on);
}

void TdlgBenthoraConfig::edtDBPathChange() { btnDefaultPath->setEnabled(true); }

void TdlgBenthoraConfig::btnRestartBrineDbLogClick() {
  std::string error;
  {
    // The inner block ends the hourglass before a message box can open, so the user does not face
    // a waiting cursor over a question to confirm.
    TBusy busy;
    error = configactions::SaveDatabasePath(edtDBPath->text().toStdString());
  }
  if (!error.empty()) {
    message(error);
    return;
  }
  // Reached only with an empty error text, which stands for success; after a failure the button
  // stays enabled for another try.
  btnRestartBrineDbLog->setEnabled(false);
}

void TdlgBenthoraConfig::btnDefaultPathClick() {
  std::string error;
  {
    TBusy busy;
    error = configactions::SaveDataPath(edtDataPath->text().toStdString());
  }
  if (!error.empty()) {
    message(error);
    return;
  }
  btnDefaultPath->setEnabled(false);
}

void TdlgBenthoraConfig::btnDeleteLastPosClick() {
  const std::string error = configactions::DeletePlacementFile();
  if (!error.empty()) message(error);
}

void TdlgBenthoraConfig::btnDelParamsClick() { configactions::DeleteProfileSettings(); }

// Nothing is cleared here: the wish is only noted, and the caller learns of it through Choices.
void TdlgBenthoraConfig::btnClearSHClick() { clearShared_ = true; }

void TdlgBenthoraConfig::btnCancelClick() {
  endRequest_ = true;
  done(QDialog::Rejected);
}

// Reads the stored setting again each time the page comes up. The blocker keeps this update from
// reaching slots as if the user had changed the box.
void TdlgBenthoraConfig::TabSheet1Show() {
  const QSignalBlocker block(chkForce);
  chkForce->setChecked(configactions::ForceTwoUnitsSet());
}

void TdlgBenthoraConfig::chkForceClick() {
  // An exception must not leave a slot into Qt's event loop, so a failed write is caught and shown
  // here.
  try {
    configactions::SetForceTwoUnits(chkForce->isChecked());
  } catch (const std::exception& e) {
    message(e.what());
  }
}

// Hidden controls are read like visible ones and so deliver their preset values. The widgets live
// as long as the dialog object, so this also works after done() has closed it.
startup::TConfigChoices TdlgBenthoraConfig::Choices() const {
  startup::TConfigChoices c;
  c.EndRequest = endRequest_;
  c.ClearSharedMemory = clearShared_;
  c.Normal = rbnNormal->isChecked();
  c.GridSize = rbn512->isChecked() ? 512 : 1024;
  c.UseDefaultDb = chkUseDefault->isChecked();
  c.DbPath = edtDBPath->text().trimmed().toStdString();
  c.DataPath = edtDataPath->text().trimmed().toStdString();
  // checkedId() is -1 when no button is checked, which counts as the first item.
  c.QualityDistance = tqdItems->checkedId() < 0 ? 0 : tqdItems->checkedId();
  c.ScreenSize = ssItems->checkedId() < 0 ? 0 : ssItems->checkedId();
  c.Borders = chkBorders->isChecked();
  c.Wireframe = chkWireFrame->isChecked();
  // Deepsea is the remaining case and gives 0, so -1 is needed to say that no mode was asked for.
  c.ModeRequest = rbnDefault->isChecked() ? -1 : rbnClassic->isChecked() ? 2 : rbnInshore->isChecked() ? 1 : 0;
  return c;
}
