/*
 * Runs the hub's control panel: it builds the tab pages and tray menu in code, ties their controls
 * to the settings file, and connects serial ports and UDP to the sentence sink. Controls are found
 * by object name, and the key table names the control of a setting, so loading, collecting and
 * change handling all walk that one table. The constructor loads the settings but opens no input;
 * Start() does that once the handlers are attached. Three timers then drive the tide state, the
 * saving and status display, and the incoming-data dialog. The flag loadingSettings_ tells
 * handlers that a change comes from the file and must not be written back.
 */
#include "instrumenthub/panel/TideMain.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QFileDialog>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>
#include <utility>

#include "Common/components/FRMPLACEMNT.h"
#include "Common/components/HelpPages.h"
#include "Common/components/IASciEdit.h"
#include "Common/components/OnScreenKeyboard.h"
#include "Common/settings/uORV_Functions.h"
#include "instrumenthub/core/HubMessages.h"
#include "platform/ini/IniFile.h"
#include "platform/system/FileVersion.h"

namespace hub {
namespace {

// Stands in when the caller gives no sink, so the ports and the UDP listener can pass sentences on
// without testing for null.
class TNullSink : public IHubSentenceSink {
 public:
  void ProcessSentence(const std::string&, int, bool, bool) override {}
  void SendString(const std::string&, int) override {}
};

// Sixteen numbered captions, for example Comm1 to Comm16. Row i of a list made from them means
// port i + 1, a shift that the probing, the terminal and the stored port lists rely on.
QStringList CommEntries(const char* prefix) {
  QStringList l;
  for (int i = 1; i <= 16; ++i) l << QString("%1%2").arg(prefix).arg(i);
  return l;
}

// The object name is the link to the key table, so renaming a control here without its key cuts it
// off from the settings. The settings hold the chosen index, not the text: reordering or inserting
// items changes what an existing file means.
QComboBox* Combo(QWidget* parent, const char* name, const QStringList& items) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->addItems(items);
  return c;
}

QCheckBox* Check(QWidget* parent, const char* name, const QString& caption) {
  auto* c = new QCheckBox(caption, parent);
  c->setObjectName(name);
  return c;
}

QLabel* Label(QWidget* parent, const char* name, const QString& text) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& caption) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  return b;
}

// The numeric edits take their limits from their keys, so the file is held to the same ones.
const THubKey& RangedKey(const char* control) {
  // A numeric edit whose name has no key with limits is a programming error. It throws while the
  // page is being built, so it shows at the first start and not when someone types a value.
  const THubKey* k = FindHubKeyOfControl(control);
  if (!k || !k->Ranged()) throw std::logic_error(std::string("No ranged setting for ") + control);
  return *k;
}

// A whole number outside the key's limits is moved to the nearest bound, and that correction
// reaches the settings through OnOutOfBounds. Text that is no number stays for the user to
// correct.
TIASciEdit* IntEdit(QWidget* parent, const char* name) {
  const THubKey& k = RangedKey(name);
  auto* e = new TIASciEdit(parent);
  e->setObjectName(name);
  e->SetSciType(TIASciType::iastInteger);
  e->SetSciIntMin(static_cast<int>(k.lo));
  e->SetSciIntMax(static_cast<int>(k.hi));
  e->SetSciReactOutBounds(TIASciReactionOnValueOutOfMinMax::iasrovoommSetNearestBound);
  e->SetSciReactNotNumber(TIASciReactionOnValueNotNumber::iasrovnnUserMustCorrect);
  return e;
}

// Unlike the integer edit, a value out of range is not moved to a bound: the user has to correct
// it. Point and comma both serve as the decimal sign, which is why CollectControl turns commas
// into points before parsing.
TIASciEdit* FloatEdit(QWidget* parent, const char* name) {
  const THubKey& k = RangedKey(name);
  auto* e = new TIASciEdit(parent);
  e->setObjectName(name);
  e->SetSciFloatMin(k.lo);
  e->SetSciFloatMax(k.hi);
  e->SetSciFloatPointType(TIASciDecimalPointType::iasdptPointAndCommaAreEqual);
  e->SetSciNFixedAllDigits(1);
  e->SetSciNFixedPrecitionDigits(3);
  e->SetSciNFloatAllDigits(1);
  e->SetSciReactNotNumber(TIASciReactionOnValueNotNumber::iasrovnnUserMustCorrect);
  e->SetSciReactOutBounds(TIASciReactionOnValueOutOfMinMax::iasrovoommUserMustcorrect);
  return e;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}

// The items can be checked but not selected. They start unchecked and enabled; ProbePorts then
// disables the ports that do not answer, and LoadSettingsNow sets the marks.
QListWidget* CheckList(QWidget* parent, const char* name) {
  auto* l = new QListWidget(parent);
  l->setObjectName(name);
  for (const QString& s : CommEntries("Comm")) {
    auto* it = new QListWidgetItem(s, l);
    it->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    it->setCheckState(Qt::Unchecked);
  }
  return l;
}

// Drawn in code, so the window and the tray need no image file. The white roof shape is two lines
// that meet at (16, 10).
QIcon HubIcon() {
  QPixmap pm(32, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0, 70, 140));
  p.setPen(Qt::NoPen);
  p.drawEllipse(1, 1, 30, 30);
  p.setPen(QPen(Qt::white, 3));
  p.drawLine(8, 20, 16, 10);
  p.drawLine(16, 10, 24, 20);
  return QIcon(pm);
}

// Days since 30/12/1899, the stored date-time form.
double ToDays(const QDateTime& t) {
  // Whole days count from midnight, and the fraction is the time of day: 1.5 is noon on
  // 31/12/1899. One day is 86400000 ms.
  const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
  return static_cast<double>(epoch.msecsTo(t)) / 86400000.0;
}
QDateTime FromDays(double d) {
  const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
  // Rounded to the nearest millisecond, because a fraction of a day is rarely exact in binary and
  // plain truncation could show a time one millisecond early.
  return epoch.addMSecs(static_cast<qint64>(std::llround(d * 86400000.0)));
}

}  // namespace

// The initializers of settings_ and password_ read env_.dataFolder, and members are initialized in
// the order of their declaration. So env_ has to stay declared before both of them in the class,
// whatever the order written here.
TfrmTideMain::TfrmTideMain(THubEnvironment env, THubServices services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      env_(std::move(env)),
      svc_(services),
      settings_(env_.dataFolder + "/ORVKeelby.ini"),
      password_(env_.dataFolder + "/keelby.sys"),
      publisher_(services.link) {
  // The profile is the one service that must be given. Dialogs and sink get replacements below,
  // while link, autoDetect, the tray icon and the message window may be left out.
  if (!svc_.profile) throw std::invalid_argument("The hub needs the all-users profile");
  if (!svc_.dialogs) {
    ownDialogs_ = std::make_unique<TQtHubDialogs>();
    svc_.dialogs = ownDialogs_.get();
  }
  dialogs_ = svc_.dialogs;
  OnAutoDetect = svc_.autoDetect;
  PickFile = [this](const QString& start) { return QFileDialog::getOpenFileName(this, "Harmonics file", start); };
  if (!svc_.sink) {
    nullSink_ = std::make_unique<TNullSink>();
    svc_.sink = nullSink_.get();
  }
  setObjectName("frmTideMain");
  setWindowTitle(kCaption);
  setWindowIcon(HubIcon());

  // 1-2: older programs of the system go first.
  CloseOldPrograms();
  // The device path is looked up in settings_ each time the ports ask for it, so they follow a
  // reloaded settings file without being made again.
  ports_ = std::make_unique<THubSerialPorts>(*svc_.sink, [this](int n) {
    return QString::fromStdString(settings_.DevicePath(n));
  });
  // The callbacks are set before the pages exist, so they test the widget pointers first. Raw
  // characters reach the terminal only from the port chosen for display, and only while the pause
  // button reads "Pause".
  ports_->OnRawData = [this](int port, const QByteArray& data) {
    if (terminal_ && terminalPort_ && terminalPort_ == ports_->PortByNumber(port) && btnPause_ &&
        btnPause_->text() == "Pause")
      terminal_->Feed(data);
  };
  ports_->OnLineError = [this](int port, const QString& e) {
    if (statusBar_) statusBar_->showMessage(QString("Comm %1: %2").arg(port).arg(e), 10000);
  };
  // The text carries the retry interval in seconds, worked out from the ports' own constant, so
  // the message stays right when that constant changes.
  ports_->OnPortLost = [this](int port, const QString& device, const QString& why) {
    TellPortEvent(QString("Comm%1 (%2) went away (%3); trying it again every %4 s")
                      .arg(port).arg(device, why).arg(THubSerialPorts::kRetryMs / 1000), true);
  };
  ports_->OnPortBack = [this](int port, const QString& device) {
    TellPortEvent(QString("Comm%1 (%2) is back").arg(port).arg(device), false);
  };
  udp_.OnDatagram = [this](const std::string& text) {
    // Every sentence of the datagram is handled, not only its first.
    const bool forward = chkUDPOutComm_ && chkUDPOutComm_->isChecked();
    // The sink handles a sentence before it goes out to the comm ports. The forwarding box is read
    // once per datagram, so all sentences of one datagram are treated alike.
    for (const std::string& sentence : SplitDatagram(text)) {
      svc_.sink->ProcessSentence(sentence, 0, false, true);
      if (forward) svc_.sink->SendString(sentence, 0);
    }
    // The terminal gets the datagram as it came, not the split sentences, so line ends and odd
    // characters act on the view as received.
    if (btnUDP_ && btnUDP_->isChecked() && btnPause_->text() == "Pause")
      terminal_->Feed(QByteArray::fromStdString(text));
  };

  // 3: pages, version, Support page hidden, ports probed, first pages selected. The probe needs
  // the devices behind the "Comm" entries, which the settings file names.
  settings_.Load();
  BuildPages();
  // Possible only now: Control looks a widget up by name, so nothing before BuildPages may use it.
  Control<QPushButton>("btnDeletePW")->setEnabled(password_.Exists());
  // From these three assignments on, the callbacks above see real widgets. Until then their null
  // tests kept them quiet.
  btnUDP_ = Control<QPushButton>("btnUDP");
  btnPause_ = Control<QPushButton>("btnPause");
  chkUDPOutComm_ = Control<QCheckBox>("chkUDPOutComm");
  ProbePorts();
  pgcMain->setCurrentIndex(0);
  pgcTide->setCurrentIndex(0);
  pgcKeelby->setCurrentIndex(0);

  // 4: the incoming-data dialog lives as long as the program.
  dlgDataInfo_ = new TdlgDataInfo(this);
  // While it shows, the dialog follows the handlers' texts a few times a second; the copies are
  // taken under the handlers' own lock, never the live-data block's.
  tmrDataInfo_.setInterval(250);
  // The timer stops itself at the first tick that finds the dialog hidden. The "Display Incoming
  // data" button starts it again, so a hidden dialog costs nothing.
  QObject::connect(&tmrDataInfo_, &QTimer::timeout, [this] {
    if (dlgDataInfo_->isVisible()) RefreshDataInfo();
    else tmrDataInfo_.stop();
  });

  // 6: rough-sea averaging shows in the depth caption.
  dlgDataInfo_->SetRoughSeas(svc_.profile->ReadBool("RoughSeas", false));

  // 8: the tray icon, where the desktop has a tray.
  BuildTray();

  // 9: settings, tide profile values and the tide state.
  tideActive_ = true;
  Control<QLabel>("lblStationRange")->setText("0");
  // Still before Start(), so this fills the controls and tells the handlers but opens no port. The
  // messages it has are held back until the main loop runs.
  LoadSettings();
  // Takes the tide state and station range from the profile, so it has to run before
  // ShowTideRunning puts tideRunning_ on the tray menu and the check box.
  ApplyTideProfileSettings();
  ShowTideRunning(tideRunning_);
  if (tideRunning_ && OnTideRunning) OnTideRunning(true);
  // The timers are named children of the form, found by name as its controls are.
  for (auto [timer, name] : {std::pair{&tmrTide_, "tmrTide"}, {&tmrUpdate_, "tmrUpdate"}, {&tmrDataInfo_, "tmrDataInfo"}}) {
    timer->setObjectName(name);
    // The timers are members and also children. That is sound because members are destroyed before
    // the QWidget base deletes its children, and a destroyed QObject takes itself off its parent's
    // list, so none is deleted twice.
    timer->setParent(this);
  }
  tmrTide_.setInterval(60000);
  // Once a minute the rough-sea caption and the tide state are read again from the profile, so a
  // change made there by another program shows here within that time.
  QObject::connect(&tmrTide_, &QTimer::timeout, [this] {
    dlgDataInfo_->SetRoughSeas(svc_.profile->ReadBool("RoughSeas", false));
    if (OnTideTick) OnTideTick();
    SyncTripAndTideState();
  });
  tmrTide_.start();

  // 10: position problem and no depth since the last log entry.
  Control<QLabel>("lblLastFlag")->setText(QString::number(2 | 4));

  // 11: status tick. The inputs open and the first-run question is asked only from Start(),
  // once the parts that handle the sentences have taken the loaded settings.
  pgcKeelby->setCurrentIndex(0);
  tmrUpdate_.setInterval(6000);
  QObject::connect(&tmrUpdate_, &QTimer::timeout, [this] {
    // Stopped for the length of the tick and started again at its end. A callback that opens a box
    // runs its own event loop, and without this the tick could start again inside itself.
    tmrUpdate_.stop();
    try {
      // SaveSettings clears settingsChanged_ only after the file is written. When writing throws,
      // the flag stays set, the message goes to the status bar, and the next tick tries again.
      if (settingsChanged_) SaveSettings();
      publisher_.Tick();
      if (OnStatusTick) OnStatusTick();
      RefreshStatusLabels();
      if (dlgDataInfo_->isVisible()) RefreshDataInfo();
    } catch (const std::exception& e) {
      statusBar_->showMessage(QString("Status: %1").arg(e.what()), 10000);
    }
    tmrUpdate_.start();
  });
  tmrUpdate_.start();

  // Made last, because HandleMessage reaches for the tray menu, the buttons and the dialogs. A
  // message must not arrive while these are still being built.
  if (svc_.registerWindow)
    window_ = std::make_unique<winmsg::TMessageWindow>(kClassName, kCaption,
                                                        [this](const winmsg::Message& m) { HandleMessage(m); });

  resize(760, 560);
}

// Runs once; further calls do nothing. The owner attaches its callbacks between the constructor
// and this call, so that the first sentence finds handlers which already have the settings.
void TfrmTideMain::Start() {
  if (started_) return;
  started_ = true;
  // Opened straight away, while errors are only collected. The boxes that tell them come from the
  // queued call below, when the main loop is running.
  OpenInputs();
  // 12: the hub runs.
  publisher_.PublishKept(0, 1);
  // One call for all of them: each box waits in its own loop, and the next one comes after it.
  QTimer::singleShot(0, this, [this] {
    TellHeldNotes();
    AskFirstRunAutoDetect();
  });
}

// For errors that come up while inputs are being opened. A modal box in the middle of that would
// run the event loop with only some of the ports open, so the text waits in heldNotes_.
void TfrmTideMain::Tell(const QString& text) {
  if (holdNotes_) heldNotes_ << text;
  else dialogs_->Inform(this, text);
}

void TfrmTideMain::TellHeldNotes() {
  // Cleared before the first box shows, so a note that comes up while a box is open is told
  // directly and not stored after the list was emptied.
  holdNotes_ = false;
  // The list is taken out and emptied in one step. Each box runs an event loop, and a nested call
  // must find an empty list or the same notes would be told twice.
  for (const QString& note : std::exchange(heldNotes_, {})) dialogs_->Inform(this, note);
}

// Saves what the last status tick has not yet written, then takes things down from the outside in.
// Timers and the message window go before UDP and the ports, so no late event works with closed
// inputs.
TfrmTideMain::~TfrmTideMain() {
  try {
    // Nothing derived from std::exception may leave here, since an exception that escapes a
    // destructor ends the program at once.
    if (settingsChanged_) SaveSettings();
  } catch (const std::exception&) {
    // The settings could not be written; the hub still ends cleanly.
  }
  tmrTide_.stop();
  tmrUpdate_.stop();
  // Slot 0 got the value 1 in Start(); other programs now read 0 there and see that the hub has
  // ended.
  publisher_.Forget(0);
  publisher_.Publish(0, 0);
  if (svc_.link) svc_.link->SetTimedValue(0);
  window_.reset();
  udp_.Stop();
  ports_->CloseAll();
  // Hidden by hand so the icon does not stay in the tray until the desktop notices that its
  // program has gone.
  if (tray_) tray_->hide();
}

// Empty when the caller asked for no registered window, and also while the constructor is still
// running.
winmsg::WindowHandle TfrmTideMain::WindowHandle() const {
  return window_ ? window_->handle() : winmsg::WindowHandle{};
}

void TfrmTideMain::Beep() {
  // Counted as well as sounded, so the beep leaves a trace even where the desktop makes no sound.
  ++beeps_;
  QApplication::beep();
}

// Asks each older program to close, waits a fixed time, and tells the user if its window is still
// there. It blocks for up to five seconds, 3 s and 2 s, which is acceptable only because it runs
// before the panel has anything to show. This hub's own window does not exist yet, so it cannot
// find itself.
void TfrmTideMain::CloseOldPrograms() {
  // Older programs of the system answer by their windows (no process walk on this platform).
  if (auto old = winmsg::FindWindow("TMainForm", " ")) {
    winmsg::PostMessage(old, winmsg::WM_CLOSE, 0, 0);
    QThread::msleep(3000);
    if (winmsg::IsWindow(old))
      dialogs_->Inform(this, "Please ensure old Keelby program is not running before continuing");
  }
  if (auto tide = winmsg::FindWindow("TfrmTideMain", "Benthora Tide")) {
    winmsg::PostMessage(tide, winmsg::WM_CLOSE, 1, 1);
    QThread::msleep(2000);
    if (winmsg::IsWindow(tide))
      dialogs_->Inform(this, "Please ensure old Benthora Tide program is not running before continuing");
  }
}

// ReactTo decides what a message means, and this method only carries the decision out. A shutdown
// by message asks no question, while showing the panel still asks for the password.
void TfrmTideMain::HandleMessage(const winmsg::Message& m) {
  const THubReaction r = ReactTo(m);
  if (r.beep) Beep();
  switch (r.action) {
    case THubAction::Shutdown: mnuCloseClick(true); break;
    case THubAction::HidePanel: hide(); break;
    case THubAction::ShowPanel: ShowPanelFromMessage(); break;
    case THubAction::AutoDetect:
      // Goes through the button and not the callback, so a disabled button also blocks the request
      // that comes by message.
      if (auto* b = Control<QPushButton>("btnAutoDetect")) b->click();
      break;
    case THubAction::TrayMenu:
      if (trayMenu_) trayMenu_->popup(QCursor::pos());
      break;
    case THubAction::None: break;
  }
}

// True at once when no password is stored. Otherwise one try is given per call, and a wrong entry
// is told before returning false; the callers then leave the panel as it was.
bool TfrmTideMain::PasswordAccepted() {
  if (!password_.Exists()) return true;
  auto entry = dialogs_->Input(this, "Password Dialog", "Please enter access password", true);
  // A cancelled dialog is checked like an empty entry, so cancelling takes the same path as a
  // wrong password.
  if (password_.Check(entry.value_or(QString()).toStdString())) return true;
  dialogs_->Warn(this, "Invalid password. Access denied");
  return false;
}

void TfrmTideMain::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The panel is placed only at its first show by the program. A spontaneous event comes from the
  // window system, for example on restoring a minimized window, and later shows must leave the
  // window where the user moved it.
  if (placed_ || e->spontaneous()) return;
  placed_ = true;
  PlaceOnScreen();
}

void TfrmTideMain::PlaceOnScreen() {
  // The panel's real size is known only now: the other parts of the program add their controls
  // after the form is made, and its combo boxes take their widths when they first show (just
  // before this). The window is not on the screen yet, so it appears where it belongs.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (QLayout* l = layout()) l->activate();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect avail = screen->availableGeometry();
  // Never smaller than the layout needs. With 760 x 560 on a free area of 1920 x 1080 at the
  // origin, the centred window starts at (580, 260).
  QRect r(QPoint(), size().expandedTo(minimumSizeHint()));
  r.moveCenter(avail.center());
  // A centred window larger than the free area would start above or left of it, so the rectangle
  // is fitted into the area before both size and position are taken from it.
  r = WhollyWithin(r, avail);
  resize(r.size());
  move(r.topLeft());
}

// Page 0 is "NMEA Processing" and page 1 "Tide Adjustment", the order in which BuildPages adds
// them. It does not check the password; the callers must have done so.
void TfrmTideMain::ShowPanelOn(int mainPage) {
  pgcMain->setCurrentIndex(mainPage);
  pgcKeelby->setCurrentIndex(0);
  show();
  raise();
  activateWindow();
  // A question asked while the panel was hidden (the first-run question) stays over it, in its
  // middle: the panel keeps above other programs' windows, never above its own questions.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this && modal->isWindow()) {
    // Moves the box by the distance between the two centres. With the panel's centre at (500,
    // 400), the box's at (300, 200) and its position at (200, 150), it goes to (400, 350).
    modal->move(frameGeometry().center() - modal->frameGeometry().center() + modal->pos());
    modal->raise();
    modal->activateWindow();
  }
}

void TfrmTideMain::Setup1Click() {
  if (!PasswordAccepted()) return;
  // Set again at every opening, as the password file may have come or gone since the constructor
  // looked.
  Control<QPushButton>("btnDeletePW")->setEnabled(password_.Exists());
  ShowPanelOn(0);
}

// Every route to the panel asks for the password when one is set.
void TfrmTideMain::mnuideAdjustmentClick() {
  if (!PasswordAccepted()) return;
  ShowPanelOn(1);
}

void TfrmTideMain::ShowPanelFromMessage() {
  if (!PasswordAccepted()) return;
  ShowPanelOn(0);
}

// The panel and the data dialog are hidden before the question is asked, so after a "No" the hub
// runs on with both out of sight. A request by message skips the question.
void TfrmTideMain::mnuCloseClick(bool fromMessage) {
  Beep();
  dlgDataInfo_->close();
  hide();
  if (!fromMessage &&
      !dialogs_->AskWarning(this, "Warning! Closing this program will stop depth data being logged "
                                  "and stop tide information. Are you sure you wish to continue?"))
    return;
  // Must be set before events are processed: from here on closeEvent accepts a close, where it
  // would otherwise refuse it and only hide the panel.
  closing_ = true;
  QCoreApplication::processEvents();
  if (tray_) tray_->hide();
  QCoreApplication::processEvents();
  // With a callback set, its owner ends the program and must also quit the main loop; without one
  // the application is asked to quit here.
  if (OnShutdown) OnShutdown();
  else QCoreApplication::quit();
}

void TfrmTideMain::closeEvent(QCloseEvent* e) {
  if (closing_) {
    e->accept();
    return;
  }
  // Closing the panel only hides it.
  e->ignore();
  hide();
}

// Always goes back to the first page, so the support page never stays in front when it is hidden,
// nor jumps to the front when it is shown.
void TfrmTideMain::ToggleSupportPage() {
  const int i = pgcKeelby->indexOf(tabTecSupport_);
  pgcKeelby->setTabVisible(i, !pgcKeelby->isTabVisible(i));
  pgcKeelby->setCurrentIndex(0);
}

// The menu and its two tide actions are made even where no tray icon can be shown, because the
// tide check box, the minute timer and the tray-menu message use them too.
void TfrmTideMain::BuildTray() {
  trayMenu_ = new QMenu(this);
  trayMenu_->setObjectName("PopupMenu1");
  QObject::connect(trayMenu_->addAction("Control Panel"), &QAction::triggered, [this] { Setup1Click(); });
  QObject::connect(trayMenu_->addAction("Tide Adjustment"), &QAction::triggered, [this] { mnuideAdjustmentClick(); });
  QObject::connect(trayMenu_->addAction("Display incoming data"), &QAction::triggered, [this] {
    // Through the button, so that the menu and the page share one handler, which fills the dialog
    // before it shows it and starts its timer.
    Control<QPushButton>("btnDisplayIncoming")->click();
  });
  trayMenu_->addSeparator();
  QObject::connect(trayMenu_->addAction("Tide Graph"), &QAction::triggered, [this] {
    if (OnTideGraph) OnTideGraph();
  });
  actStartTide_ = trayMenu_->addAction("Start Tide Adjustment");
  actStopTide_ = trayMenu_->addAction("Stop Tide Adjustment ");
  // The two actions behave as a pair, but no action group ties them: ShowTideRunning sets both
  // marks after every change.
  actStartTide_->setCheckable(true);
  actStopTide_->setCheckable(true);
  QObject::connect(actStartTide_, &QAction::triggered, [this] {
    // Qt has already flipped the mark of the clicked action, so choosing "Start" while the tide
    // runs would clear it. This call sets the marks from the state again.
    ShowTideRunning(true);
    if (OnTideRunning) OnTideRunning(true);
  });
  QObject::connect(actStopTide_, &QAction::triggered, [this] {
    ShowTideRunning(false);
    if (OnTideRunning) OnTideRunning(false);
  });
  trayMenu_->addSeparator();
  QObject::connect(trayMenu_->addAction("Help"), &QAction::triggered, [this] {
    // The help's table of contents, by its absolute path: the hub's current folder stays as it was.
    const std::string problem = helppages::Open(helppages::PagePath(env_.installFolder, ""));
    if (!problem.empty()) dialogs_->Warn(this, QString::fromStdString(problem));
  });
  trayMenu_->addAction("Exit this menu")->setVisible(false);
  QObject::connect(trayMenu_->addAction("Shutdown ORVKeelby"), &QAction::triggered, [this] { mnuCloseClick(false); });
  // The tide state is read from the profile just before the menu opens, so its marks are right
  // without waiting for the minute timer.
  QObject::connect(trayMenu_, &QMenu::aboutToShow, [this] { SyncTripAndTideState(); });

  if (!svc_.trayIcon || !QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = new QSystemTrayIcon(HubIcon(), this);
  tray_->setToolTip("ORVKeelby3D");
  tray_->setContextMenu(trayMenu_);
  QObject::connect(tray_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
    // A plain click opens the menu as well; the context click is already served by setContextMenu.
    if (r == QSystemTrayIcon::Trigger) trayMenu_->popup(QCursor::pos());
  });
  tray_->show();
}

// Sets the state and its three displays, but does not tell the tide engine: the callers call
// OnTideRunning themselves. It is safe to call from the actions' own handlers, since setChecked on
// an action does not emit triggered.
void TfrmTideMain::ShowTideRunning(bool running) {
  tideRunning_ = running;
  if (actStartTide_) actStartTide_->setChecked(running);
  if (actStopTide_) actStopTide_->setChecked(!running);
  auto* box = Control<QCheckBox>("chkTideActive");
  const QSignalBlocker block(box);
  box->setChecked(running);
}

void TfrmTideMain::RefreshDataInfo() {
  if (!DataInfoSource) return;
  TDataInfoView v = DataInfoSource();
  // The tide text is the one part of the view that does not come from the source. It is kept by
  // the panel and put in just before showing.
  v.tide = dialogTide_;
  dlgDataInfo_->ShowView(v);
}

// Fills the labels of the System page from one copy of the view, so they all belong to the same
// moment. Without a data source the starting texts stay.
void TfrmTideMain::RefreshStatusLabels() {
  if (!DataInfoSource) return;
  const TDataInfoView v = DataInfoSource();
  // The table points into v, which lives until the end of the method; the entries must not outlive
  // it.
  const std::pair<const char*, const std::string*> labels[] = {
      {"lblLastStatus", &v.nav.lastStatus}, {"lblLastLat", &v.nav.lastLat},
      {"lblLastLong", &v.nav.lastLong},     {"lblLastDepth", &v.nav.lastDepth},
      {"lblLastDateTime", &v.nav.lastDateTime}};
  for (const auto& [name, text] : labels) Control<QLabel>(name)->setText(QString::fromStdString(*text));
  Control<QLabel>("lblLastFlag")->setText(QString("F1:%1 F2:%2").arg(v.f1).arg(v.f2));
  // A port waiting for its device stays said while no data comes.
  if (v.nav.waiting) {
    if (ports_->LostNumbers().empty()) statusBar_->clearMessage();
    else statusBar_->showMessage(ports_->StatusText());
  }
}

void TfrmTideMain::btnFlagHelpClick() {
  // Without a data source the window explains the starting words, 6 and 0, as the flag label does.
  std::uint16_t f1 = 6, f2 = 0;
  if (DataInfoSource) {
    const TDataInfoView v = DataInfoSource();
    f1 = v.f1;
    f2 = v.f2;
  }
  auto* dlg = new TdlgStatus(f1, f2, this);
  // The window shows the two words as they were when it opened. It stays modal until closed and is
  // then deleted here, since its parent would otherwise keep it until the panel ends.
  dlg->exec();
  delete dlg;
}

// Follows a logging state that was decided elsewhere. The box is clicked and not just set, so its
// handler runs and passes the state to OnDatabaseLogging; when the box already agrees nothing is
// clicked, which keeps the two from calling each other without end.
void TfrmTideMain::ShowDatabaseLogging(bool enabled) {
  auto* box = Control<QCheckBox>("chkEnableLogging");
  Control<QLabel>("lblLastDBLogging")->setText(enabled ? "Active" : "Disabled");
  if (box->isChecked() != enabled) box->click();
}

void TfrmTideMain::SyncTripAndTideState() {
  const bool trip = svc_.profile->ReadBool("TripLogging", true);
  Control<QLabel>("lblLastTripLogging")->setText(trip ? "Active" : "Disabled");
  // The profile has the last word on whether the tide runs. The action is triggered only on a
  // difference, so its handler updates the display and tells the engine once per change.
  const bool wanted = ReadUseTide(*svc_.profile) == 1;
  // Slot 1 carries the tide switch, as slot 2 carries the station range and slot 0 the running
  // hub.
  publisher_.PublishKept(1, wanted ? 1 : 0);
  if (tideRunning_ && !wanted) actStopTide_->trigger();
  else if (!tideRunning_ && wanted) actStartTide_->trigger();
}

// Brings the tide switch and the station range from the profile into the panel and the shared
// slots 1 and 2. The Update button goes off, because the box now shows the stored range.
void TfrmTideMain::ApplyTideProfileSettings() {
  const int useTide = ReadUseTide(*svc_.profile);
  publisher_.PublishKept(1, useTide != 0 ? 1 : 0);
  tideRunning_ = tideActive_ = useTide != 0;
  stationRange_ = ReadStationRange(*svc_.profile);
  Control<QLineEdit>("edtStationR")->setText(QString::number(stationRange_));
  Control<QPushButton>("btnUpdateSR")->setEnabled(false);
  publisher_.PublishKept(2, stationRange_);
  ShowStationRange(stationRange_);
}

void TfrmTideMain::ShowStationRange(int range) {
  // A nautical mile is 1852 m and the miles are rounded to a whole number: 40000 m is 21.6 miles
  // and shows as "40000m or 22nm".
  Control<QLabel>("lblStationRange")->setText(
      QString("%1m or %2nm").arg(range).arg(static_cast<long long>(std::nearbyint(range / 1852.0))));
}

void TfrmTideMain::AskFirstRunAutoDetect() {
  // The mark in the profile is written only further down, so while no input is chosen the question
  // stays open for a later start.
  if (svc_.profile->ReadBool("ORVKeelbySet", false)) return;
  bool anyInput = false;
  for (int i = 0; i < clbRead_->count(); ++i) anyInput |= clbRead_->item(i)->checkState() == Qt::Checked;
  if (!anyInput && !Control<QCheckBox>("chkListenBC")->isChecked()) return;
  // Once a run: pending events run below, and a second call among them must not ask again.
  if (std::exchange(askingFirstRun_, true)) return;
  // setChecked does not emit clicked, so the handler that opens the ports has to be called by
  // hand.
  Control<QCheckBox>("chkProcessComms")->setChecked(true);
  chkProcessCommsClick();
  QCoreApplication::processEvents();
  // Written before the question is asked: whether the answer is Yes or No, the next start does not
  // ask again.
  svc_.profile->WriteBool("ORVKeelbySet", true);
  if (dialogs_->AskInformation(this, "ORVKeelby running for the first time. Do you wish ORVKeelby to "
                                     "automatically detect best NMEA settings? Requires Sounder and GPS to be On.")) {
    dialogs_->Inform(this, "Please ensure your Sounder and GPS is turned on before proceeding.");
    if (OnAutoDetect) OnAutoDetect();
  }
}

void TfrmTideMain::btnRestoreClick() {
  if (!dialogs_->AskWarning(this, "Warning this function will reset all your settings to the factory "
                                  "defaults. Do you wish to proceed?"))
    return;
  // The defaults are what loading gives once the file is gone. LoadSettings also clears
  // settingsChanged_, so the next tick does not write the old values back, and it opens the inputs
  // again. The password and the profile's values live elsewhere and stay as they are.
  if (::unlink(settings_.Path().c_str()) == 0) LoadSettings();
}

void TfrmTideMain::btnPWClick() {
  if (!dialogs_->AskInformation(this, "This function allows you to control access to the control panel "
                                      "by setting a pasword. Do you wish to proceed?"))
    return;
  auto entry = dialogs_->Input(this, "Password", "Please enter password", true);
  // Cancel and an empty entry both leave the present password, or its absence, untouched.
  if (!entry || entry->isEmpty()) return;
  // The message and the delete button follow only a password that was really stored.
  if (password_.Set(entry->toStdString())) {
    Control<QPushButton>("btnDeletePW")->setEnabled(true);
    dialogs_->Inform(this, "Pasword required next time you access control panel");
  }
}

void TfrmTideMain::btnDeletePWClick() {
  if (password_.Exists() && password_.Delete()) {
    Control<QPushButton>("btnDeletePW")->setEnabled(false);
    dialogs_->Inform(this, "Access password deleted");
  }
}

// Tries all sixteen ports and disables the entries that do not answer in both lists. It must run
// before the settings are applied, since loading enables the checked entries again.
void TfrmTideMain::ProbePorts() {
  // Changing an item's flags emits itemChanged, the same signal a check mark gives. Blocking it
  // keeps probing from looking like a choice by the user.
  const QSignalBlocker b1(clbRead_), b2(clbWrite_);
  for (int i = 0; i < 16; ++i) {
    const bool ok = ports_->Probe(i + 1);
    clbRead_->item(i)->setFlags(ok ? (Qt::ItemIsUserCheckable | Qt::ItemIsEnabled) : Qt::ItemIsUserCheckable);
    clbWrite_->item(i)->setFlags(clbRead_->item(i)->flags());
  }
}

// Only ever adds ports: an entry enabled in either list is passed over and none is disabled. Ports
// already in use are enabled, so they are not probed while open.
void TfrmTideMain::ReprobePorts() {
  const QSignalBlocker b1(clbRead_), b2(clbWrite_);
  for (int i = 0; i < 16; ++i) {
    if ((clbRead_->item(i)->flags() & Qt::ItemIsEnabled) || (clbWrite_->item(i)->flags() & Qt::ItemIsEnabled))
      continue;
    if (ports_->Probe(i + 1)) {
      clbRead_->item(i)->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
      clbWrite_->item(i)->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    }
  }
}

// Brings the ports in line with the page: it closes them all, or opens the checked ones at the
// chosen rate. It is the handler of the box and is also called directly after a change of the
// lists or the rate, at the first run and when the inputs open.
void TfrmTideMain::chkProcessCommsClick() {
  const bool on = Control<QCheckBox>("chkProcessComms")->isChecked();
  settings_.SetBool("COMM", "CommsEnabled", on);
  WriteOwnKey("COMM", "CommsEnabled");
  if (!on) {
    ports_->CloseAll();
    ShowCommsState();
    // The pointer may no longer name a live port after closing. It is used here for comparison
    // only, and null matches no incoming data.
    terminalPort_ = nullptr;
    return;
  }
  std::array<bool, kPortEntries> read{}, write{};
  for (int i = 0; i < 16; ++i) {
    read[size_t(i)] = clbRead_->item(i)->checkState() == Qt::Checked;
    write[size_t(i)] = clbWrite_->item(i)->checkState() == Qt::Checked;
  }
  // No chosen rate gives index -1, which is raised to 0, the first rate in the group.
  const auto errors = ports_->Open(read, write, std::max(0, rgpBaud_->ItemIndex()));
  // The label is set before the errors are told, as a box may hold this method up until the user
  // answers.
  ShowCommsState();
  for (const QString& e : errors) {
    std::fprintf(stderr, "ORVKeelby3D: %s\n", qPrintable(e));
    Tell(e);
  }
  statusBar_->showMessage(ports_->StatusText());
  BindTerminal(true);
}

void TfrmTideMain::ShowCommsState() {
  auto* label = Control<QLabel>("lblCOMM");
  QString text = Control<QCheckBox>("chkProcessComms")->isChecked() ? "Enabled" : "Disabled";
  const std::vector<int> lost = ports_->LostNumbers();
  // With ports 3 and 5 gone the label reads "Enabled - lost: Comm3, Comm5, trying again".
  for (size_t i = 0; i < lost.size(); ++i) text += QString(i == 0 ? " - lost: Comm%1" : ", Comm%1").arg(lost[i]);
  if (!lost.empty()) text += ", trying again";
  label->setText(text);
  label->setStyleSheet(lost.empty() ? QString() : QString("color: #c00000; font-weight: bold;"));
}

// Says a lost or returned port in four places: the error output, the Comms label, the status bar
// and the tray. It opens no box, so nothing waits for an answer at sea while the ports go on
// trying.
void TfrmTideMain::TellPortEvent(const QString& text, bool lost) {
  std::fprintf(stderr, "ORVKeelby3D: %s\n", qPrintable(text));
  ShowCommsState();
  statusBar_->showMessage(ports_->StatusText());
  // The panel is hidden most of the time: the tray is where a loose cable shows.
  if (tray_) tray_->showMessage("ORVKeelby3D", text, lost ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
}

void TfrmTideMain::BindTerminal(bool keepWhenNone) {
  // The group counts from 0 and the ports from 1. With keepWhenNone an unopened port leaves the
  // terminal's former choice in place; without it the terminal is tied to nothing and stays empty.
  QSerialPort* p = ports_->PortByNumber(rgpDisplay_->ItemIndex() + 1);
  if (p || !keepWhenNone) terminalPort_ = p;
}

// Starts or stops the listener to match the box. A listener that already runs is left alone, so
// calling this again while inputs are opened does no harm.
void TfrmTideMain::chkListenBCClick() {
  auto* box = Control<QCheckBox>("chkListenBC");
  if (box->isChecked()) {
    if (!udp_.Listening()) {
      QString err;
      // Text that does not read as a number gives 0, and the result is held to 0 to 10000 so that
      // it fits the 16-bit port type.
      const int port = std::clamp(Control<TIASciEdit>("edtudp")->text().trimmed().toInt(), 0, 10000);
      if (udp_.Start(static_cast<quint16>(port), &err)) {
        Control<QLabel>("lblUDP")->setText("Enabled");
      } else {
        // The box says whether the hub listens, as the status page does.
        box->setChecked(false);
        Control<QLabel>("lblUDP")->setText("Disabled");
        statusBar_->showMessage("UDP: " + err, 10000);
        const QString said = QString("Error opening UDP port %1. Please check your UDP settings in ORVKeelby. %2").arg(port).arg(err);
        std::fprintf(stderr, "ORVKeelby3D: %s\n", qPrintable(said));
        // Held back like the serial ports' errors while the inputs are being opened, and otherwise
        // shown at once.
        Tell(said);
      }
    }
  } else {
    Control<QLabel>("lblUDP")->setText("Disabled");
    udp_.Stop();
  }
  // Only a change by the user marks the settings for saving. When the file itself set the box,
  // saving it back would be pointless.
  if (!loadingSettings_) settingsChanged_ = true;
}

// Writes one key at once and does not wait for the status tick. The caller must have put the value
// into settings_ first. A failure goes to the status bar only, so that a read-only folder does not
// stop the panel.
void TfrmTideMain::WriteOwnKey(const char* section, const char* key) {
  if (loadingSettings_) return;
  try {
    settings_.Write(section, key);
  } catch (const std::exception& e) {
    statusBar_->showMessage(QString("Unable to write %1: %2").arg(key, e.what()), 10000);
  }
}

// Copies all sixteen marks of one list into the settings and writes them in one call. Keys count
// from 0, so COMMINPUT0 belongs to Comm1.
void TfrmTideMain::WritePortList(bool readList) {
  QListWidget* l = readList ? clbRead_ : clbWrite_;
  std::vector<std::pair<std::string, std::string>> keys;
  for (int i = 0; i < 16; ++i) {
    const std::string key = (readList ? "COMMINPUT" : "COMMOUTPUT") + std::to_string(i);
    settings_.SetBool("COMM", key, l->item(i)->checkState() == Qt::Checked);
    keys.emplace_back("COMM", key);
  }
  if (loadingSettings_) return;
  try {
    settings_.Write(keys);
  } catch (const std::exception& e) {
    statusBar_->showMessage(QString("Unable to write the port list: %1").arg(e.what()), 10000);
  }
}

void TfrmTideMain::ListCheckChanged(bool readList, int row) {
  if (loadingSettings_ || row < 0) return;
  // Only a change of the check mark counts (enabling an entry changes the item too).
  const std::string key = (readList ? "COMMINPUT" : "COMMOUTPUT") + std::to_string(row);
  QListWidget* list = readList ? clbRead_ : clbWrite_;
  // An item that is merely enabled still agrees with the stored value, so nothing happens.
  // Checking Comm3 for reading differs from COMMINPUT2 and goes on.
  if ((list->item(row)->checkState() == Qt::Checked) == settings_.Bool("COMM", key)) return;
  QListWidget* mine = readList ? clbRead_ : clbWrite_;
  QListWidget* other = readList ? clbWrite_ : clbRead_;
  // A port is never in both lists.
  {
    // Unchecking below would emit itemChanged and enter this method again. Only the list that just
    // changed is altered, so only that one is blocked.
    const QSignalBlocker block(mine);
    // The list just clicked gives way: checking Comm3 for reading while it is checked for output
    // takes the new mark off again. To move a port, uncheck it in its old list first.
    for (int i = 0; i < 16; ++i)
      if (other->item(i)->checkState() == Qt::Checked) mine->item(i)->setCheckState(Qt::Unchecked);
  }
  const bool comms = Control<QCheckBox>("chkProcessComms")->isChecked();
  if (readList) {
    if (comms) chkProcessCommsClick();
    WritePortList(true);
  } else {
    WritePortList(false);
    if (comms) chkProcessCommsClick();
  }
}

// Puts one stored value on its control, choosing the conversion by the kind of widget. A key
// without a control, or whose control is not on the page, is passed over. The caller must have set
// loadingSettings_, because some setters emit change signals.
void TfrmTideMain::ApplyControl(const THubKey& k) {
  if (k.control.empty()) return;
  QObject* c = findChild<QObject*>(QString::fromStdString(k.control));
  if (!c) return;
  const QString text = QString::fromStdString(settings_.String(k.section, k.key));
  if (auto* combo = qobject_cast<QComboBox*>(c)) {
    int i = settings_.Int(k.section, k.key);
    // An index outside the list falls back to the default, and the settings are corrected with it:
    // with three entries, 3 and -1 are both replaced. The key's default must read as a whole
    // number, or std::stoi throws.
    if (i < 0 || i >= combo->count()) {
      i = std::stoi(k.def);
      settings_.SetInt(k.section, k.key, i);
    }
    combo->setCurrentIndex(i);
  } else if (auto* chk = qobject_cast<QCheckBox*>(c)) {
    chk->setChecked(settings_.Bool(k.section, k.key));
  } else if (auto* dt = qobject_cast<QDateTimeEdit*>(c)) {
    const double d = settings_.Float(k.section, k.key);
    // Zero means that no date was ever stored. The control then offers this time tomorrow, so that
    // a stop date never starts out in the past.
    dt->setDateTime(d == 0 ? QDateTime::currentDateTime().addDays(1) : FromDays(d));
  } else if (auto* spin = qobject_cast<QSpinBox*>(c)) {
    spin->setValue(settings_.Int(k.section, k.key));
  } else if (auto* edit = qobject_cast<QLineEdit*>(c)) {
    // Also serves the numeric edits, which derive from QLineEdit. The text goes in as stored and
    // is not parsed here.
    edit->setText(text);
  } else if (auto* group = dynamic_cast<TRadioGroup*>(c)) {
    // TRadioGroup has no Q_OBJECT of its own, so qobject_cast cannot be used on it and
    // dynamic_cast takes its place.
    int i = settings_.Int(k.section, k.key);
    if (i < 0 || i >= group->Count()) {
      i = std::stoi(k.def);
      settings_.SetInt(k.section, k.key, i);
    }
    group->SetItemIndex(i);
  }
}

// The reverse of ApplyControl: reads one control into settings_ in memory. It writes no file; that
// is left to WriteOwnKey or the next SaveSettings. The order of the widget tests matches
// ApplyControl, so a new kind of control has to be added to both.
void TfrmTideMain::CollectControl(const THubKey& k) {
  if (k.control.empty()) return;
  QObject* c = findChild<QObject*>(QString::fromStdString(k.control));
  if (!c) return;
  if (auto* combo = qobject_cast<QComboBox*>(c)) {
    settings_.SetInt(k.section, k.key, combo->currentIndex());
  } else if (auto* chk = qobject_cast<QCheckBox*>(c)) {
    settings_.SetBool(k.section, k.key, chk->isChecked());
  } else if (auto* dt = qobject_cast<QDateTimeEdit*>(c)) {
    settings_.SetFloat(k.section, k.key, ToDays(dt->dateTime()));
  } else if (auto* spin = qobject_cast<QSpinBox*>(c)) {
    settings_.SetString(k.section, k.key, std::to_string(spin->value()));
  } else if (auto* edit = qobject_cast<QLineEdit*>(c)) {
    const std::string t = edit->text().trimmed().toStdString();
    // A number that does not read keeps the value held so far: nothing bad reaches the file.
    // So does a number outside the edit's limits: while its "Out Of Bounds" box waits for OK,
    // the status tick saves, and the value refused must not be what the file keeps.
    switch (k.type) {
      case THubKeyType::Integer:
        if (auto v = platform::ini::parseInteger(t); v && k.InRange(static_cast<double>(*v)))
          settings_.SetInt(k.section, k.key, *v);
        break;
      case THubKeyType::Float: {
        // A comma is accepted as the decimal sign, so "3,5" is parsed as 3.5. The text in the edit
        // itself is not changed.
        std::string dotted = t;
        for (char& ch : dotted) if (ch == ',') ch = '.';
        if (auto v = platform::ini::parseFloat(dotted); v && k.InRange(*v)) settings_.SetFloat(k.section, k.key, *v);
        break;
      }
      default:
        // Text settings keep the blanks the user typed; only the numbers are parsed from the
        // trimmed text.
        settings_.SetString(k.section, k.key, edit->text().toStdString());
    }
  } else if (auto* group = dynamic_cast<TRadioGroup*>(c)) {
    settings_.SetInt(k.section, k.key, group->ItemIndex());
  }
}

// Loads in a fixed order: values onto the controls, dependent controls enabled, handlers told, and
// only then the inputs opened. It serves the constructor, which stops before the inputs, and the
// factory reset, which runs it to the end.
void TfrmTideMain::LoadSettings() {
  LoadSettingsNow();
  // Called by hand because choosing a radio button from code does not raise OnClick.
  EnableTideEngineGroups(rgpTideEngine_->ItemIndex());
  for (const char* box : {"chkDepthWindow", "chkNetDepthWindow", "chkFilterCNBX", "chkOutputCNBX"}) EnableWithBox(box);
  // The handlers take the settings before the inputs bring the first sentence.
  if (OnControlsChanged) OnControlsChanged();
  // Boxes wait until the inputs are open again; at start, until the main loop runs.
  if (started_) holdNotes_ = true;
  // A stored UDP port the panel could never hold is said as the ports' own errors are.
  if (const std::string bad = settings_.Corrected("COMM", "UDPPort"); !bad.empty())
    Tell(QString("The stored UDP port %1 is outside 0 to 10000: port %2 is used. Please check your UDP settings "
                 "in ORVKeelby.")
             .arg(QString::fromStdString(bad)).arg(settings_.Int("COMM", "UDPPort")));
  // In the constructor this is the end: Start() opens the inputs later and tells what was held
  // back.
  if (!started_) return;
  OpenInputs();
  TellHeldNotes();
}

// Runs both input handlers as though their boxes had been clicked, but with loadingSettings_ set,
// so that they neither write keys nor mark the settings as changed.
void TfrmTideMain::OpenInputs() {
  const bool loading = std::exchange(loadingSettings_, true);
  struct Finally {
    TfrmTideMain* f;
    bool loading;
    // Puts back the former value and not plain false, so a call made during a load does not end
    // that load's protection. Being a destructor, it also runs when a handler throws.
    ~Finally() { f->loadingSettings_ = loading; }
  } finally{this, loading};
  chkListenBCClick();
  chkProcessCommsClick();
  // Values of the file put right on loading: told after the ports' own status.
  if (!settings_.LoadNotes().empty()) {
    QStringList notes;
    for (const std::string& n : settings_.LoadNotes()) {
      std::fprintf(stderr, "ORVKeelby3D: %s\n", n.c_str());
      notes << QString::fromStdString(n);
    }
    // Shown for a minute, as this is the only place on the panel where corrected values are told.
    statusBar_->showMessage(notes.join("; "), 60000);
  }
}

// Reads the file and fills the controls without acting on them. Both flags are raised before the
// first control changes: one stops change handlers from writing, the other keeps the Comms and UDP
// boxes from opening anything.
void TfrmTideMain::LoadSettingsNow() {
  loadingSettings_ = true;
  commsHandlerAttached_ = false;
  struct Finally {
    TfrmTideMain* f;
    ~Finally() {
      f->commsHandlerAttached_ = true;
      // Cleared at the end, and on an exception too: what the controls show now came from the
      // file, so there is nothing to save.
      f->settingsChanged_ = false;
      f->loadingSettings_ = false;
    }
  } finally{this};
  settings_.Load();
  for (const auto& k : HubKeys()) ApplyControl(k);
  const bool auto_ = settings_.Bool("Tide", "AutoStation");
  Control<QRadioButton>("rbnStation1")->setChecked(auto_);
  Control<QRadioButton>("rbnStation2")->setChecked(!auto_);
  // Set directly as well, because the radio button's handler runs only when its state really
  // changes, and it may already have had the loaded value.
  Control<QPushButton>("btnSet")->setEnabled(!auto_);
  int clean = svc_.profile->ReadInt("CleaningLevel", 1);
  // The list has three entries, so only 0 to 2 are valid; anything else shows as 1, "Normal". The
  // profile keeps its value until the user picks an entry.
  Control<QComboBox>("cbxClean")->setCurrentIndex(clean >= 0 && clean < 3 ? clean : 1);
  const int net = settings_.Int("NET", "NetType");
  // Nine net monitors carry the tags 0 to 8. A stored number outside that range selects the first,
  // so the vector is never read past its end.
  netTypes_[size_t(net >= 0 && net <= 8 ? net : 0)]->setChecked(true);
  for (int i = 0; i < 16; ++i) {
    const bool in = settings_.Bool("COMM", "COMMINPUT" + std::to_string(i));
    const bool out = settings_.Bool("COMM", "COMMOUTPUT" + std::to_string(i));
    // Setting a mark emits itemChanged. ListCheckChanged returns at once because loadingSettings_
    // is set; otherwise the first marks would already reopen ports.
    clbRead_->item(i)->setCheckState(in ? Qt::Checked : Qt::Unchecked);
    clbWrite_->item(i)->setCheckState(out ? Qt::Checked : Qt::Unchecked);
    // A checked port that failed the probe is offered again.
    if (in) clbRead_->item(i)->setFlags(clbRead_->item(i)->flags() | Qt::ItemIsEnabled);
    if (out) clbWrite_->item(i)->setFlags(clbWrite_->item(i)->flags() | Qt::ItemIsEnabled);
  }
}

void TfrmTideMain::SaveSettings() {
  // Reads the controls once more before writing, so the file gets what the panel shows now. Each
  // pair in SaveSettingsOrder must have an entry in the key table, as the result is used without a
  // test.
  for (const auto& [section, key] : SaveSettingsOrder()) CollectControl(*FindHubKey(section, key));
  settings_.SaveSettings();
  settingsChanged_ = false;
}

// ---- pages ----

void TfrmTideMain::BuildPages() {
  // Builds the widgets in code and connects them at the very end. Nothing is loaded here; until
  // LoadSettings runs the controls hold only their starting values. The order of the tabs matters,
  // because the main pages are selected by number.
  auto* top = new QVBoxLayout(this);
  pgcMain = new QTabWidget(this);
  pgcMain->setObjectName("pgcMain");
  top->addWidget(pgcMain);
  statusBar_ = new QStatusBar(this);
  statusBar_->setObjectName("StatusBar1");
  top->addWidget(statusBar_);

  auto* tabKeelby = new QWidget;
  tabKeelby->setObjectName("TabKeelby");
  pgcKeelby = new QTabWidget(tabKeelby);
  pgcKeelby->setObjectName("pgcKeelby");
  (new QVBoxLayout(tabKeelby))->addWidget(pgcKeelby);
  pgcMain->addTab(tabKeelby, "NMEA Processing");
  pgcMain->addTab(BuildTidePage(), "Tide Adjustment");
  pgcMain->addTab(BuildAboutPage(), "About ORVKeelby");

  pgcKeelby->addTab(BuildSystemPage(), "System");
  pgcKeelby->addTab(BuildCommsPage(), "Comms");
  pgcKeelby->addTab(BuildBoatNmeaPage(), "Boat NMEA");
  pgcKeelby->addTab(BuildBoatNmea2Page(), "Boat NMEA 2");
  pgcKeelby->addTab(BuildNetPage(), "Net NMEA");
  pgcKeelby->addTab(BuildFilteringPage(), "Filtering");
  pgcKeelby->addTab(BuildNetFilteringPage(), "Net Filtering");
  pgcKeelby->addTab(BuildTerminalPage(), "Terminal");
  QWidget* presets = nullptr;
  // One call builds two pages: the simulation page is returned and the preset page comes back
  // through the argument.
  QWidget* sim = BuildSimPages(presets);
  pgcKeelby->addTab(presets, "Preset SIMs");
  pgcKeelby->addTab(sim, "Simulation");
  tabTecSupport_ = BuildSupportPage();
  pgcKeelby->addTab(tabTecSupport_, "Support");
  pgcKeelby->setTabVisible(pgcKeelby->indexOf(tabTecSupport_), false);
  // The form sees Alt+T before the focused control, so an edit never takes it as a letter.
  auto* altT = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_T), this);
  altT->setContext(Qt::WindowShortcut);
  QObject::connect(altT, &QShortcut::activated, this, [this] { ToggleSupportPage(); });
  // Has to come after the last page, because the handlers look their controls up by name.
  ConnectChangeHandlers();
}

QWidget* TfrmTideMain::BuildSystemPage() {
  auto* page = new QWidget;
  page->setObjectName("tabMain");
  auto* grid = new QGridLayout(page);

  auto* status = new QGroupBox("Current Status", page);
  auto* sf = new QFormLayout(status);
  sf->addRow("Status:", Label(status, "lblLastStatus", "waiting..."));
  sf->addRow("Latitude:", Label(status, "lblLastLat", ""));
  sf->addRow("Longitude:", Label(status, "lblLastLong", ""));
  sf->addRow("Depth:", Label(status, "lblLastDepth", ""));
  sf->addRow("Date/Time:", Label(status, "lblLastDateTime", ""));
  sf->addRow("Tide:", Label(status, "LblLastTide", ""));
  auto* flagRow = new QHBoxLayout;
  flagRow->addWidget(Label(status, "lblLastFlag", ""));
  flagRow->addWidget(Button(status, "btnFlagHelp", "?"));
  sf->addRow("Flags:", flagRow);
  sf->addRow("Database logging:", Label(status, "lblLastDBLogging", ""));
  sf->addRow("Trip logging:", Label(status, "lblLastTripLogging", ""));
  sf->addRow("Comms:", Label(status, "lblCOMM", "Disabled"));
  sf->addRow("UDP:", Label(status, "lblUDP", "Disabled"));
  grid->addWidget(status, 0, 0, 2, 1);

  auto* logs = new QGroupBox("NMEA Log Files", page);
  auto* lf = new QFormLayout(logs);
  lf->addRow(Check(logs, "chkSimLog", "Record NMEA log"));
  // The stored value is the position in this list: 0 is every line, 3 is every 20 metres. New
  // intervals belong at the end, or existing files change their meaning.
  lf->addRow("Interval:", Combo(logs, "cbxLogInterval",
                                {"Every line", "Every 2 metres", "Every 10 metres", "Every 20 metres",
                                 "Every 50 metres", "Every 100 metres", "Every 5 seconds",
                                 "Every 10 seconds", "Every 30 seconds", "Every minute"}));
  lf->addRow(Check(logs, "chkStopDate", "Stop recording on date"));
  auto* dtp = new QDateTimeEdit(QDateTime::currentDateTime(), logs);
  dtp->setObjectName("dtpStopDate");
  dtp->setDisplayFormat("dd/MM/yyyy HH:mm");
  lf->addRow("Stop date:", dtp);
  grid->addWidget(logs, 0, 1);

  auto* tools = new QGroupBox("Setup Tools", page);
  auto* tg = new QGridLayout(tools);
  tg->addWidget(Button(tools, "btnVKB", "OnScreen Keyboard"), 0, 0);
  tg->addWidget(Button(tools, "btnRestore", "Restore Factory Defaults"), 0, 1);
  tg->addWidget(Button(tools, "btnAutoDetect", "Auto Detect NMEA Settings"), 1, 0);
  tg->addWidget(Button(tools, "btnClearSM", "Clear Shared Memory"), 1, 1);
  tg->addWidget(Button(tools, "btnPW", "Create access password"), 2, 0);
  tg->addWidget(Button(tools, "btnDeletePW", "Delete access password"), 2, 1);
  auto* countdown = Label(tools, "lblCountDown", "");
  // Takes its place in the grid but stays hidden until some other part of the program shows it.
  countdown->hide();
  tg->addWidget(countdown, 3, 0);
  tg->addWidget(new QLabel("Data cleaning:", tools), 4, 0);
  // Its position goes into the shared profile as CleaningLevel, not into the settings file, which
  // is why LoadSettingsNow fills it apart from the others.
  tg->addWidget(Combo(tools, "cbxClean", {"None", "Normal", "High"}), 4, 1);
  tg->addWidget(Button(tools, "btnDisplayIncoming", "Display Incoming data"), 3, 1);
  grid->addWidget(tools, 1, 1);

  auto* setup = new QGroupBox("ORVKeeLby3D setup mode", page);
  auto* sv = new QVBoxLayout(setup);
  sv->addWidget(Check(setup, "chkSetupMode", "Enable ORVKeelby3D setup mode (this option is not saved)"));
  auto* expl = new QLabel("If setup is being done with the vessel at wharf. Enabling this option will ignore "
                          "some data warnings relating to the vessel not moving.", setup);
  expl->setWordWrap(true);
  sv->addWidget(expl);
  grid->addWidget(setup, 2, 0, 1, 2);
  return page;
}

QWidget* TfrmTideMain::BuildCommsPage() {
  auto* page = new QWidget;
  page->setObjectName("tabComms");
  auto* grid = new QGridLayout(page);
  auto* readBox = new QGroupBox("Read input from (Max 5 ports)", page);
  clbRead_ = CheckList(readBox, "clbRead");
  (new QVBoxLayout(readBox))->addWidget(clbRead_);
  auto* writeBox = new QGroupBox("Send output to (Max 2 ports)", page);
  clbWrite_ = CheckList(writeBox, "clbWrite");
  (new QVBoxLayout(writeBox))->addWidget(clbWrite_);
  grid->addWidget(readBox, 0, 0, 3, 1);
  grid->addWidget(writeBox, 0, 1, 3, 1);
  // Two columns are filled downwards: six rates make three rows, with 4800, 9600 and 19200 on the
  // left. The index, 1 for 9600, is what the file holds and what opening the ports receives.
  rgpBaud_ = new TRadioGroup("I/O Baud Rate", {"4800", "9600", "19200", "38400", "57600", "115200"}, 2, page);
  rgpBaud_->setObjectName("rgpBaud");
  grid->addWidget(rgpBaud_, 0, 2);
  auto* opts = new QWidget(page);
  auto* ov = new QVBoxLayout(opts);
  ov->addWidget(Check(opts, "chkProcessComms", "Enable Comms"));
  auto* cs = Check(opts, "chkCheckSum", "Checksum incoming data");
  cs->setChecked(true);
  ov->addWidget(cs);
  ov->addWidget(Button(opts, "btnCheckPorts", "Check available ports"));
  ov->addWidget(Check(opts, "chkBroadcastComm", "Broadcast incoming data from comm ports"));
  ov->addWidget(Check(opts, "chkEnableLogging", "Enable database logging"));
  grid->addWidget(opts, 1, 2);
  auto* udp = new QGroupBox("UDP Broadcasted NMEA", page);
  auto* uf = new QFormLayout(udp);
  uf->addRow(Check(udp, "chkListenBC", "Listen for UDP NMEA"));
  uf->addRow("UDP Port", IntEdit(udp, "edtudp"));
  uf->addRow(Check(udp, "chkUDPOutComm", "Send incoming UDP out comm ports"));
  grid->addWidget(udp, 2, 2);
  return page;
}

QWidget* TfrmTideMain::BuildBoatNmeaPage() {
  auto* page = new QWidget;
  page->setObjectName("tabNMEA");
  auto* f = new QFormLayout(page);
  const QStringList headings = {"VTG", "RMC", "GPHDT", "HEHDT", "HCHDT", "AGHDT", "AGVHW", "APHDG", "APHDT", "APHDM"};
  const QStringList talkers = {"SD", "Seascan", "RoxAnn", "IJ", "GP", "II"};
  f->addRow("Own position sentence", Combo(page, "cbxPosSource", {"GLL", "GGA", "RMC"}));
  QStringList from = {"All input comm ports"};
  // Entry 0 means any port, so here, unlike in the port lists, the index equals the port number:
  // Com3 is entry 3.
  from << CommEntries("Com");
  f->addRow("Boat position from", Combo(page, "cbxFromPort", from));
  f->addRow("Position talker", Combo(page, "cbxPosTalker", {"GP", "IN", "HU", "SD", "II"}));
  f->addRow("Primary sounder talker", Combo(page, "cbxSndTalker", talkers));
  // "None" is added to a copy, so only the secondary source can be switched off. It stands last,
  // which keeps the other positions equal in both lists.
  f->addRow("Secondary sounder talker", Combo(page, "cbxSndTalker2", QStringList(talkers) << "None"));
  f->addRow("Date and time", Combo(page, "cbxDateTime", {"ZDA", "RMC"}));
  f->addRow("Heading", Combo(page, "cbxHeading", headings));
  f->addRow("Course over ground", Combo(page, "cbxCOG", headings));
  f->addRow("Speed over ground", Combo(page, "cbxSOG", {"VTG", "RMC"}));
  const QStringList depths = {"DBT", "DPT", "DBS", "PSAP", "DBK"};
  f->addRow("Primary depth sentence", Combo(page, "cbxDepth", depths));
  f->addRow("Secondary depth sentence", Combo(page, "cbxDepth2", QStringList(depths) << "None"));
  // The active depth source: not stored, the primary at every start.
  auto* sources = new QWidget(page);
  // The two buttons share this small widget as their parent, and Qt keeps radio buttons of one
  // parent exclusive, so they do not interfere with others on the page.
  auto* sr = new QHBoxLayout(sources);
  sr->setContentsMargins(0, 0, 0, 0);
  auto* primary = new QRadioButton("Primary Depth data source:", sources);
  primary->setObjectName("radPrimaryDepth");
  primary->setChecked(true);
  auto* secondary = new QRadioButton("Secondary Depth data source:", sources);
  secondary->setObjectName("radSecondaryDepth");
  sr->addWidget(primary);
  sr->addWidget(secondary);
  f->addRow("Active depth source", sources);
  f->addRow(Check(page, "chkIgnoreRMCCheck", "Ignore RMC warning flag"));
  f->addRow("GPS and Sounder offset (m)", FloatEdit(page, "edtGPSoffset"));
  f->addRow("Radar target sentence", Edit(page, "edtArpa"));
  f->addRow(Check(page, "chkOldJRC", "Support old JRC echo sounder NMEA output with a leading 'U' character"));
  return page;
}

QWidget* TfrmTideMain::BuildBoatNmea2Page() {
  auto* page = new QWidget;
  page->setObjectName("tabNMEA2");
  auto* f = new QFormLayout(page);
  f->addRow(Check(page, "chkSwitchDepth", "Switch sounders at depth"));
  f->addRow("Switch depth (m)", Edit(page, "txtSwitchDepth"));
  f->addRow("Seabed classification", Combo(page, "cbxRoughnessBrand", {"Disabled", "Seascan", "JRC", "RoxAnn", "Furuno"}));
  f->addRow("Classification sentence", Combo(page, "cbxRoughness", {"PSAP", "N/A", "PFEC"}));
  return page;
}

QWidget* TfrmTideMain::BuildNetPage() {
  auto* page = new QWidget;
  page->setObjectName("tabNet");
  auto* grid = new QGridLayout(page);
  auto* types = new QGroupBox("Net monitor", page);
  auto* tv = new QVBoxLayout(types);
  // The two arrays and the stored NetType share one order: position 2 is rbnScanmar, "Scanmar" and
  // the value 2. A new monitor has to go at the end of both, with the loop's count and the check
  // in LoadSettingsNow raised to match.
  const char* names[] = {"rbnNMTNMEA", "rbnNMTITI", "rbnScanmar", "rbnFuruno", "rbnPacha",
                         "rbnNetLink", "rbnNetView", "rbnNMTNotus", "rbnMarport"};
  const char* captions[] = {"NMEA TLL", "Simrad ITI", "Scanmar", "Furuno CN22", "Pacha",
                            "NetLink", "NetView 3D", "Notus", "Marport"};
  for (int i = 0; i < 9; ++i) {
    auto* r = new QRadioButton(captions[i], types);
    r->setObjectName(names[i]);
    // The click handler stores this number and has no need to search for the button's position.
    r->setProperty("tag", i);
    tv->addWidget(r);
    netTypes_.push_back(r);
  }
  grid->addWidget(types, 0, 0, 2, 1);
  auto* sentences = new QWidget(page);
  auto* f = new QFormLayout(sentences);
  f->addRow("Net position talker", Combo(sentences, "cbxNetPosTalker", {"II", "NT", "XX"}));
  f->addRow("Net height talker", Combo(sentences, "cbxNetHeightTalker", {"II", "NT", "XX"}));
  f->addRow("Net depth talker", Combo(sentences, "cbxNetDepthTalker", {"II", "SM", "NT", "XX"}));
  f->addRow("Net position", Combo(sentences, "cbxNetPos", {"GLL", "N3D", "RMC"}));
  f->addRow("Net spread", Combo(sentences, "cbxNetSpread", {"TDS", "TRL", "DST"}));
  f->addRow("Net heading", Combo(sentences, "cbxNetHeading", {"N/A", "N3D"}));
  f->addRow("Water temperature", Combo(sentences, "cbxNetTemp", {"MTW", "N3D", "TMP"}));
  f->addRow("Net height", Combo(sentences, "cbxNetHeight", {"HFB", "N3D", "TRL", "HGT"}));
  f->addRow("Net depth", Combo(sentences, "cbxNetDepth", {"DBT", "DPT", "DBS", "N3D", "SAL", "TRL"}));
  f->addRow("Wire out", Combo(sentences, "cbxNetWireOut", {"N/A", "DDT"}));
  f->addRow("Catch sensor", Combo(sentences, "cbxCatchSensor", {"N/A", "TRL"}));
  auto* terra = new QGroupBox("TerraTrawl", page);
  auto* tf = new QFormLayout(terra);
  auto* cnbxBox = Check(terra, "chkOutputCNBX", "Output net parameters to CNBX");
  cnbxBox->setChecked(true);
  tf->addRow(cnbxBox);
  QStringList cnbx;
  for (int i = 1; i <= 10; ++i) cnbx << QString("comm%1").arg(i);
  // The caption gets a name of its own because EnableWithBox turns it on and off together with the
  // list.
  tf->addRow(Label(terra, "lblCNBX", "CNBX port"), Combo(terra, "cbxCNBXComm", cnbx));
  grid->addWidget(terra, 1, 1);
  grid->addWidget(sentences, 0, 1);
  return page;
}

QWidget* TfrmTideMain::BuildFilteringPage() {
  auto* page = new QWidget;
  page->setObjectName("tabFilter");
  auto* f = new QFormLayout(page);
  f->addRow(Check(page, "chkDistanceTravelled", "Ignore GPS position if 1km beyond last known good position"));
  auto* range = new QHBoxLayout;
  // The two limits stand in one row: depths have to be above edtDepthOver and below edtDepthUnder.
  range->addWidget(IntEdit(page, "edtDepthOver"));
  range->addWidget(new QLabel("and less than", page));
  range->addWidget(IntEdit(page, "edtDepthUnder"));
  auto* help = Button(page, "btnDepthHelp", "?");
  help->setFixedWidth(32);
  range->addWidget(help);
  f->addRow("Accept depths greater than", range);
  f->addRow(Check(page, "chkDepthWindow", "Enable depth validation"));
  f->addRow("Depth within (m)", IntEdit(page, "edtDepthWithin"));
  f->addRow("of the last points", IntEdit(page, "edtDepthLast"));
  f->addRow("Recover after rejected points", IntEdit(page, "edtDepthRecover"));
  f->addRow("Depth offset", FloatEdit(page, "edtDepthOffset"));
  f->addRow("", new QLabel("meters (distance transducer below surface) Note! Leave zero if your depth NMEA "
                           "sentence already applies an offset.", page));
  f->addRow("Rough Sea Mode. Average depth over last", IntEdit(page, "edtRoughMode"));
  f->addRow("Roughness offset", FloatEdit(page, "edtRoughOffset"));
  f->addRow("Hardness offset", FloatEdit(page, "edtHardOffset"));
  f->addRow("Roughness minimum", FloatEdit(page, "edtrmin"));
  f->addRow("Roughness maximum", FloatEdit(page, "edtrmax"));
  f->addRow("Hardness minimum", FloatEdit(page, "edthmin"));
  f->addRow("Hardness maximum", FloatEdit(page, "edthmax"));
  return page;
}

QWidget* TfrmTideMain::BuildNetFilteringPage() {
  auto* page = new QWidget;
  page->setObjectName("tabNetFilter");
  auto* f = new QFormLayout(page);
  f->addRow(Check(page, "chkFilterCNBX", "Filter net height (TerraTrawl Only)"));
  f->addRow("Net height within (m)", IntEdit(page, "edtHeightWithin"));
  f->addRow("of the last points", IntEdit(page, "edtHeightLast"));
  f->addRow("Recover after rejected points", IntEdit(page, "edtHeightRecover"));
  f->addRow(Check(page, "chkNetDepthWindow", "Net depth window"));
  f->addRow("Net depth within (m)", IntEdit(page, "edtNetWithin"));
  f->addRow("of the last points", IntEdit(page, "edtNetLast"));
  f->addRow("Recover after rejected points", IntEdit(page, "edtNetRecover"));
  return page;
}

// Turns the controls that depend on a check box on or off with it. It runs when the box is toggled
// and once more after loading, since a box that already had the loaded value emits no signal.
void TfrmTideMain::EnableWithBox(const char* box) {
  static const std::map<std::string, std::vector<const char*>> kEdits = {
      {"chkDepthWindow", {"edtDepthWithin", "edtDepthLast", "edtDepthRecover"}},
      {"chkNetDepthWindow", {"edtNetWithin", "edtNetLast", "edtNetRecover"}},
      {"chkFilterCNBX", {"edtHeightWithin", "edtHeightLast", "edtHeightRecover"}},
      {"chkOutputCNBX", {"cbxCNBXComm", "lblCNBX"}}};
  const bool on = Control<QCheckBox>(box)->isChecked();
  // A box that is missing from the table makes at() throw, so a new one needs an entry here as
  // well as in the two lists of names that call this method.
  for (const char* name : kEdits.at(box)) {
    auto* w = Control<QWidget>(name);
    w->setEnabled(on);
    // The edit's caption goes with it.
    if (auto* form = qobject_cast<QFormLayout*>(w->parentWidget()->layout()))
      if (QWidget* label = form->labelForField(w)) label->setEnabled(on);
  }
}

// Engine 0 has the station group and engine 2 the harmonics files. Engine 1, Total Tides, has no
// group here, so both are disabled for it.
void TfrmTideMain::EnableTideEngineGroups(int engine) {
  Control<QGroupBox>("grpBenthoraTide")->setEnabled(engine == 0);
  Control<QGroupBox>("grpProudman")->setEnabled(engine == 2);
}

QWidget* TfrmTideMain::BuildTerminalPage() {
  auto* page = new QWidget;
  page->setObjectName("tabTerminal");
  auto* grid = new QGridLayout(page);
  terminal_ = new TTerminalView(page);
  terminal_->setObjectName("AdTerminal1");
  grid->addWidget(terminal_, 0, 0, 3, 1);
  // Sixteen entries in two columns give eight rows: Comm1 to Comm8 on the left, Comm9 to Comm16 on
  // the right.
  rgpDisplay_ = new TRadioGroup("Display Input", CommEntries("Comm"), 2, page);
  rgpDisplay_->setObjectName("rgpDisplay");
  grid->addWidget(rgpDisplay_, 0, 1);
  // The caption is also the state: the data callbacks compare it with "Pause", so changing the
  // wording here alone would stop the terminal.
  auto* pause = Button(page, "btnPause", "Pause");
  grid->addWidget(pause, 1, 1);
  auto* row = new QHBoxLayout;
  auto* sim = Button(page, "btnSIMDisplay", "Display SIM data");
  sim->setCheckable(true);
  auto* udp = Button(page, "btnUDP", "Display UDP data");
  udp->setCheckable(true);
  row->addWidget(sim);
  row->addWidget(udp);
  grid->addLayout(row, 2, 1);
  return page;
}

// The preset buttons are named btnSIM1 to btnSIM3 and get no handler here; whoever runs the
// simulation finds them by name.
QWidget* TfrmTideMain::BuildSimPages(QWidget*& presets) {
  presets = new QWidget;
  presets->setObjectName("tabPresetSims");
  auto* pv = new QVBoxLayout(presets);
  for (int i = 1; i <= 3; ++i) {
    auto* b = new QPushButton(QString("Run SIM%1.txt").arg(i), presets);
    b->setObjectName(QString("btnSIM%1").arg(i));
    pv->addWidget(b);
  }
  pv->addStretch();
  auto* page = new QWidget;
  page->setObjectName("tabSimulation");
  auto* f = new QFormLayout(page);
  f->addRow("NMEA simulation file", Edit(page, "edtSimFile"));
  f->addRow("Line delay (ms)", Edit(page, "edtSimDelay"));
  return page;
}

// The page is built like the others but its tab starts hidden, and Alt+T shows it.
QWidget* TfrmTideMain::BuildSupportPage() {
  auto* page = new QWidget;
  page->setObjectName("tabTecSupport");
  auto* v = new QVBoxLayout(page);
  v->addWidget(Check(page, "chkDisplayExceptions", "Display hidden exceptions"));
  auto* depth = new QHBoxLayout;
  depth->addWidget(Check(page, "chkForceDepth", "Override depth recieved from port"));
  auto* forced = Edit(page, "edtDepth");
  forced->setText("300");
  depth->addWidget(forced);
  depth->addWidget(Check(page, "chkCarMode", "Car mode GPGGA"));
  depth->addWidget(Check(page, "chkForceNeg", "Force Negative height"));
  v->addLayout(depth);
  v->addStretch();
  return page;
}

QWidget* TfrmTideMain::BuildTidePage() {
  auto* page = new QWidget;
  page->setObjectName("TabTide");
  pgcTide = new QTabWidget(page);
  pgcTide->setObjectName("pgcTide");
  (new QVBoxLayout(page))->addWidget(pgcTide);

  auto* current = new QWidget;
  auto* cf = new QFormLayout(current);
  cf->addRow(Check(current, "chkTideActive", "Tide Adjustment Active"));
  cf->addRow("Station range:", Label(current, "lblStationRange", ""));
  pgcTide->addTab(current, "Current Tide");

  auto* setup = new QWidget;
  auto* sf = new QFormLayout(setup);
  rgpTideEngine_ = new TRadioGroup("Tide engine", {"Benthora Tide Engine", "Total Tides Tide Engine",
                                                   "Proudman Tide Engine"}, 1, setup);
  rgpTideEngine_->setObjectName("rgpTideEngine");
  sf->addRow(rgpTideEngine_);
  // Station options of the Benthora engine.
  auto* benthora = new QGroupBox("Benthora Tide Engine", setup);
  benthora->setObjectName("grpBenthoraTide");
  auto* bf = new QFormLayout(benthora);
  // Both station buttons have the group box as parent, although the second sits in a nested row. A
  // layout does not change the parent, so choosing one still clears the other.
  auto* r1 = new QRadioButton("Use closest station within range", benthora);
  r1->setObjectName("rbnStation1");
  auto* r2 = new QRadioButton("Always use station", benthora);
  r2->setObjectName("rbnStation2");
  bf->addRow(r1);
  auto* stationRow = new QHBoxLayout;
  stationRow->addWidget(r2);
  stationRow->addWidget(Edit(benthora, "edtStationToUse"));
  stationRow->addWidget(Button(benthora, "btnSet", "Set..."));
  bf->addRow(stationRow);
  sf->addRow(benthora);
  auto* rangeRow = new QHBoxLayout;
  rangeRow->addWidget(Edit(setup, "edtStationR"));
  rangeRow->addWidget(Button(setup, "btnUpdateSR", "Update"));
  sf->addRow("Station range (m)", rangeRow);
  auto* spn = new QSpinBox(setup);
  spn->setObjectName("spnTimeOffset");
  // Wide enough for about 69 days either way. A stored offset beyond that is cut to the limit when
  // the spin box takes it.
  spn->setRange(-100000, 100000);
  sf->addRow("Time Offset (minutes)", spn);
  sf->addRow("Datum (m)", Edit(setup, "edtDatum"));
  // The harmonic (Proudman) engine's files and compute mode.
  auto* proudman = new QGroupBox("Proudman Tide Engine", setup);
  proudman->setObjectName("grpProudman");
  auto* pf = new QFormLayout(proudman);
  pf->addRow("Compute mode", Combo(proudman, "cbxCompute", {"1", "2", "3"}));
  auto* dataRow = new QHBoxLayout;
  dataRow->addWidget(Edit(proudman, "edtDatafile"));
  dataRow->addWidget(Button(proudman, "btndatafiledir", "..."));
  pf->addRow("Harmonics data file", dataRow);
  auto* secondRow = new QHBoxLayout;
  secondRow->addWidget(Edit(proudman, "edtDatafile2"));
  secondRow->addWidget(Button(proudman, "btnlicfiledir", "..."));
  pf->addRow("Second harmonics file", secondRow);
  sf->addRow(proudman);
  pgcTide->addTab(setup, "Tide Setup");
  // This page and the next are added empty, with names by which other parts can find and fill
  // them.
  auto* lookup = new QWidget;
  lookup->setObjectName("tabLookup");
  pgcTide->addTab(lookup, "Lookup");
  auto* graph = new QWidget;
  graph->setObjectName("tabGraph");
  pgcTide->addTab(graph, "Graph");
  return page;
}

QWidget* TfrmTideMain::BuildAboutPage() {
  auto* page = new QWidget;
  page->setObjectName("TabSheet1");
  auto* v = new QVBoxLayout(page);
  auto* what = new QLabel(
      "<b>What is ORVKeelby?</b><ul>"
      "<li>A software multiplexor combining up to seven inputs, with output to two comm ports.</li>"
      "<li>Broadcast and receive NMEA via UDP.</li>"
      "<li>Filter incoming NMEA and place it into shared memory.</li>"
      "<li>Tide adjustment so depths are recorded at chart datum in Benthora.</li></ul>", page);
  what->setWordWrap(true);
  v->addWidget(what);
  platform::FileVersionWords w;
  QString version;
  // When the program file is not given or holds no readable version, the label shows the word
  // "Version" alone.
  if (!env_.programFile.empty() && platform::readFileVersion(env_.programFile, w))
    version = QString("%1.%2.%3.%4").arg(w.major).arg(w.minor).arg(w.release).arg(w.build);
  v->addWidget(Label(page, "lblVersion", "Version " + version));
  v->addStretch();
  return page;
}

// Connects the controls once, after all pages exist. Most come from the key table through one
// general handler; the rest need actions of their own, such as reopening ports, and are connected
// one by one below it.
void TfrmTideMain::ConnectChangeHandlers() {
  auto changed = [this] {
    if (!loadingSettings_) settingsChanged_ = true;
  };
  // Keys with writers of their own, by control.
  const std::map<std::string, std::pair<const char*, const char*>> own = {
      {"cbxCNBXComm", {"NET", "cbxCNBXComm"}},     {"chkOutputCNBX", {"NET", "chkOutputCNBX"}},
      {"cbxLogInterval", {"System", "LogInterval"}}, {"chkStopDate", {"System", "StopLoggingOnDate"}},
      {"dtpStopDate", {"System", "StopLogDate"}},    {"chkBroadcastComm", {"System", "BroadcastCOMM"}},
      {"chkUDPOutComm", {"System", "UDPOutComm"}},   {"edtSimFile", {"Simulation", "LastSIMFile"}},
      {"edtSimDelay", {"Simulation", "SIMDelay"}},   {"edtStationToUse", {"Tide", "StationToUse"}},
      {"spnTimeOffset", {"Tide", "TideOffset"}},     {"cbxCompute", {"Tide", "TideCompute"}},
      {"edtDatafile", {"Tide", "TideDataFile"}},     {"edtDatafile2", {"Tide", "TideDataFile2"}},
      {"chkCheckSum", {"Filtering", "ChecksumData"}},
  };
  for (const auto& k : HubKeys()) {
    if (k.control.empty()) continue;
    QObject* c = findChild<QObject*>(QString::fromStdString(k.control));
    if (!c) continue;
    auto it = own.find(k.control);
    // The handlers keep this pointer for as long as the panel lives, so the key table must stay in
    // place and not be rebuilt.
    const THubKey* key = &k;
    // The value goes into the settings at once, so the handlers take it now; the file is
    // written at the next status tick (or at once for keys with writers of their own).
    std::function<void()> handler = [this, key] {
      if (loadingSettings_) return;
      settingsChanged_ = true;
      CollectControl(*key);
      if (OnControlsChanged) OnControlsChanged();
    };
    if (it != own.end()) {
      // Differs from the general handler in that the key is written at once and settingsChanged_
      // is not set, so a later tick has nothing left to do for it.
      handler = [this, key] {
        if (loadingSettings_) return;
        CollectControl(*key);
        WriteOwnKey(key->section.c_str(), key->key.c_str());
        if (OnControlsChanged) OnControlsChanged();
      };
    }
    // Check boxes use clicked, which only a click raises. Lists, dates and spin boxes also signal
    // changes made by code, which is why the handlers test loadingSettings_. Text edits use
    // textEdited, so setText stays silent.
    if (auto* combo = qobject_cast<QComboBox*>(c))
      QObject::connect(combo, &QComboBox::currentIndexChanged, handler);
    else if (auto* chk = qobject_cast<QCheckBox*>(c))
      QObject::connect(chk, &QCheckBox::clicked, handler);
    else if (auto* dt = qobject_cast<QDateTimeEdit*>(c))
      QObject::connect(dt, &QDateTimeEdit::dateTimeChanged, handler);
    else if (auto* spin = qobject_cast<QSpinBox*>(c))
      QObject::connect(spin, &QSpinBox::valueChanged, handler);
    else if (auto* edit = qobject_cast<QLineEdit*>(c))
      QObject::connect(edit, &QLineEdit::textEdited, handler);
    // The edit's own correction of a value out of range is no typing: take the corrected value.
    if (auto* sci = dynamic_cast<TIASciEdit*>(c)) sci->OnOutOfBounds = [handler](TIASciEdit&) { handler(); };
  }
  // "Record NMEA log" also closes an open raw log when unchecked (the raw log's owner acts).
  QObject::connect(Control<QCheckBox>("chkSimLog"), &QCheckBox::clicked, [this] {
    if (loadingSettings_) return;
    CollectControl(*FindHubKey("System", "LogSIM"));
    WriteOwnKey("System", "LogSIM");
  });
  for (QRadioButton* r : netTypes_) {
    QObject::connect(r, &QRadioButton::clicked, [this, r] {
      if (loadingSettings_) return;
      settings_.SetInt("NET", "NetType", r->property("tag").toInt());
      WriteOwnKey("NET", "NetType");
    });
  }
  // One connection serves both buttons: choosing the second one clears the first, which emits
  // toggled with false. "Set..." is therefore enabled only while a fixed station is in use.
  QObject::connect(Control<QRadioButton>("rbnStation1"), &QRadioButton::toggled, [this](bool on) {
    Control<QPushButton>("btnSet")->setEnabled(!on);
    if (loadingSettings_) return;
    settings_.SetBool("Tide", "AutoStation", on);
    WriteOwnKey("Tide", "AutoStation");
  });
  // This group is not covered by the loop above, which has no branch for radio groups, so it
  // stores its own key.
  rgpTideEngine_->OnClick = [this](int i) {
    EnableTideEngineGroups(i);
    if (loadingSettings_) return;
    settings_.SetInt("Tide", "TideEngine", i);
    WriteOwnKey("Tide", "TideEngine");
  };
  // The tide actions are made after the pages, so the pointers are read at the click and not when
  // connecting. The action's handler then sets the box, the menu marks and the engine alike.
  QObject::connect(Control<QCheckBox>("chkTideActive"), &QCheckBox::clicked, [this](bool on) {
    (on ? actStartTide_ : actStopTide_)->trigger();
  });
  // Here toggled is used and not clicked, so that loading the settings also moves the dependent
  // controls.
  for (const char* name : {"chkDepthWindow", "chkNetDepthWindow", "chkFilterCNBX", "chkOutputCNBX"})
    QObject::connect(Control<QCheckBox>(name), &QCheckBox::toggled, [this, name] { EnableWithBox(name); });
  // setText does not emit textEdited, so the edit's own handler stays silent and the key has to be
  // stored here. Cancelling the file dialog gives an empty name and changes nothing.
  const auto pick = [this](const char* edit, const char* key) {
    auto* e = Control<QLineEdit>(edit);
    const QString file = PickFile ? PickFile(e->text()) : QString();
    if (file.isEmpty()) return;
    e->setText(file);
    settings_.SetString("Tide", key, file.toStdString());
    WriteOwnKey("Tide", key);
  };
  QObject::connect(Control<QPushButton>("btndatafiledir"), &QPushButton::clicked,
                   [pick] { pick("edtDatafile", "TideDataFile"); });
  QObject::connect(Control<QPushButton>("btnlicfiledir"), &QPushButton::clicked,
                   [pick] { pick("edtDatafile2", "TideDataFile2"); });
  QObject::connect(Control<QPushButton>("btnFlagHelp"), &QPushButton::clicked, [this] { btnFlagHelpClick(); });
  QObject::connect(Control<QPushButton>("btnClearSM"), &QPushButton::clicked, [this] {
    if (OnClearSharedMemory) OnClearSharedMemory();
  });
  QObject::connect(Control<QCheckBox>("chkEnableLogging"), &QCheckBox::clicked, [this](bool on) {
    Control<QLabel>("lblLastDBLogging")->setText(on ? "Active" : "Disabled");
    if (OnDatabaseLogging) OnDatabaseLogging(on);
  });
  QObject::connect(Control<QPushButton>("btnDepthHelp"), &QPushButton::clicked, [this] {
    dialogs_->Inform(this, "Deepsea max depth 32700 metres. Inshore max depth 3270 metres");
  });
  // The signal activated comes only from a choice by the user, so filling the list from the
  // profile does not write the profile.
  QObject::connect(Control<QComboBox>("cbxClean"), &QComboBox::activated, [this](int i) {
    svc_.profile->WriteInt("CleaningLevel", i);
  });
  QObject::connect(Control<QCheckBox>("chkProcessComms"), &QCheckBox::clicked, [this] {
    if (commsHandlerAttached_) chkProcessCommsClick();
  });
  QObject::connect(Control<QCheckBox>("chkListenBC"), &QCheckBox::clicked, [this] {
    if (commsHandlerAttached_) chkListenBCClick();
  });
  // Typing a port number does not move the listener at each digit. The number is read the next
  // time listening starts.
  QObject::connect(Control<TIASciEdit>("edtudp"), &QLineEdit::textEdited, changed);
  rgpBaud_->OnClick = [this](int i) {
    settings_.SetInt("COMM", "Baud", i);
    WriteOwnKey("COMM", "Baud");
    // Open ports are opened again at the new rate; with Comms off the rate is only stored.
    if (Control<QCheckBox>("chkProcessComms")->isChecked()) chkProcessCommsClick();
  };
  rgpDisplay_->OnClick = [this](int i) {
    // Passing false lets the terminal go empty when the chosen port is not open. Otherwise it
    // would go on showing the former port under the new choice.
    BindTerminal(false);
    terminal_->clear();
    settings_.SetInt("COMM", "ShowPort", i);
    WriteOwnKey("COMM", "ShowPort");
  };
  QObject::connect(clbRead_, &QListWidget::itemChanged, [this](QListWidgetItem* it) {
    ListCheckChanged(true, clbRead_->row(it));
  });
  QObject::connect(clbWrite_, &QListWidget::itemChanged, [this](QListWidgetItem* it) {
    ListCheckChanged(false, clbWrite_->row(it));
  });
  // Data that arrives during a pause is dropped, not kept. The view is cleared on resuming, so old
  // and new lines do not stand together as if nothing were missing.
  QObject::connect(Control<QPushButton>("btnPause"), &QPushButton::clicked, [this] {
    auto* b = Control<QPushButton>("btnPause");
    if (b->text() == "Pause") {
      b->setText("Start");
    } else {
      terminal_->clear();
      b->setText("Pause");
    }
  });
  QObject::connect(Control<QPushButton>("btnCheckPorts"), &QPushButton::clicked, [this] { ReprobePorts(); });
  QObject::connect(Control<QPushButton>("btnRestore"), &QPushButton::clicked, [this] { btnRestoreClick(); });
  QObject::connect(Control<QPushButton>("btnPW"), &QPushButton::clicked, [this] { btnPWClick(); });
  QObject::connect(Control<QPushButton>("btnDeletePW"), &QPushButton::clicked, [this] { btnDeletePWClick(); });
  QObject::connect(Control<QPushButton>("btnAutoDetect"), &QPushButton::clicked, [this] {
    if (OnAutoDetect) OnAutoDetect();
  });
  QObject::connect(Control<QPushButton>("btnDisplayIncoming"), &QPushButton::clicked, [this] {
    // Filled before it shows, so the dialog does not open with the texts of its last use; the
    // timer then keeps it current until it is closed.
    RefreshDataInfo();
    dlgDataInfo_->show();
    dlgDataInfo_->raise();
    tmrDataInfo_.start();
  });
  QObject::connect(Control<QPushButton>("btnVKB"), &QPushButton::clicked, [this] {
    components::ShowOnScreenKeyboard(this, [this](const QString& text) { dialogs_->Warn(this, text); });
  });
  QObject::connect(Control<QLineEdit>("edtStationR"), &QLineEdit::textEdited, [this] {
    // Only typing enables the button. The range is stored when it is pressed, not letter by
    // letter.
    Control<QPushButton>("btnUpdateSR")->setEnabled(true);
  });
  QObject::connect(Control<QPushButton>("btnUpdateSR"), &QPushButton::clicked, [this] {
    auto* e = Control<QLineEdit>("edtStationR");
    auto v = platform::ini::parseInteger(e->text().trimmed().toStdString());
    // A text that is no whole number is replaced by 40000 but not stored. The button stays
    // enabled, so the user can accept that value with a second press or type another.
    if (!v) {
      dialogs_->Inform(this, "Invalid value");
      e->setText("40000");
      return;
    }
    WriteStationRange(*svc_.profile, *v);
    Control<QPushButton>("btnUpdateSR")->setEnabled(false);
  });
}

}  // namespace hub
