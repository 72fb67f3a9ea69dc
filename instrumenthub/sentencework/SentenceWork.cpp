/*
 * Connects the sentence dispatcher and its helpers (net handler, forwarder, raw log,
 * auto-detector) to the hub's form. The constructor wires the helpers together before there is a
 * form; Attach then hooks the form's callbacks, adds a few controls and pushes the first
 * configuration. From then on ApplySettings and ApplyNmeaConfig carry stored settings and control
 * states to the handlers at each status tick and on control changes, while depth source and
 * logging state flow back to the form. Auto-detection is a timed session: ids reported by the
 * dispatcher go to the detector, whose selections are finally put into the combo boxes.
 */
#include "instrumenthub/sentencework/SentenceWork.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <cmath>

#include "Common/components/MessageBoxes.h"
#include "instrumenthub/panel/TideMain.h"

namespace hub {

namespace {

constexpr const char* kNoData =
    "No incoming NMEA data detected! Please ensure your GPS and Sounder is turned on before proceeding";
constexpr const char* kRhHelp =
    "Note! Benthora stores all hardness and roughness values in the database as values between 0 and 10,000. "
    "The values you have defined as your input range will be used to scale raw input values to a new 0-10000 "
    "scale before saving to your database.";
constexpr const char* kLogHelp =
    "Records your incoming NMEA data to a text file that can be played back through ORVKeelby at a later date.";

}  // namespace

// The dispatcher receives the addresses of net_ and window_ and callbacks that hold this, so it
// must not process sentences once this object is gone. The control pointers tested in the
// callbacks are filled by Attach; until then those callbacks do nothing.
THubSentenceWork::THubSentenceWork(hubnmea::TNmeaDispatcher& dispatcher, hubnmea::IHubBlockWriter& writer,
                                   hubnmea::INetBlockWriter& netWriter, std::string dataFolder, bool roughSeas)
    : d_(dispatcher),
      writer_(writer),
      dataFolder_(std::move(dataFolder)),
      net_(dispatcher, writer, netWriter),
      forwarder_([this](int slot, const QByteArray& data) { return form_ && form_->Ports().WriteOutput(slot, data); }),
      router_(dispatcher, forwarder_),
      rawLog_(dataFolder_) {
  Inform = [](const QString& text) { boxes::Inform(nullptr, "ORVKeelby3D", text); };
  window_.roughSeas = roughSeas;
  d_.AddHandler(&net_);
  d_.SetDepthWindow(&window_);
  d_.OnAutoDetect = [this](const std::string& id) { detector_.Collect(id); };
  d_.OnNewPosition = [this](double lat, double lon) { rawLog_.NewPosition(lat, lon); };
  // A failed write is caught here and shown in the status bar, so a log error does not break off
  // the processing of the sentence that caused it.
  d_.OnRawLog = [this](const std::string& line) {
    try {
      rawLog_.WriteRawLog(line);
    } catch (const std::exception& e) {
      ShowError(e.what());
    }
  };
  d_.OnMissedData = [this](const std::string& line) {
    if (chkMissedData_ && chkMissedData_->isChecked()) hubforward::MissedDataLog(dataFolder_, line);
  };
  forwarder_.OnError = [this](const std::string& e) {
    if (chkDisplayExceptions_ && chkDisplayExceptions_->isChecked()) ShowError(e);
  };
  // This timer ends an auto-detect session and fires once per start. The one-second timer below
  // only drives the countdown label.
  tmrauto_.setSingleShot(true);
  tmrauto_.setInterval(hubfilters::TAutoDetect::kSeconds * 1000);
  QObject::connect(&tmrauto_, &QTimer::timeout, [this] { tmrautoTimer(); });
  tmrCtd_.setInterval(1000);
  QObject::connect(&tmrCtd_, &QTimer::timeout, [this] { tmrCtdTimer(); });
}

// Detach still uses the form, so the form has to outlive this object unless Detach was called
// earlier.
THubSentenceWork::~THubSentenceWork() { Detach(); }

bool THubSentenceWork::Checked(const char* name) const {
  auto* c = form_ ? form_->Control<QCheckBox>(name) : nullptr;
  return c && c->isChecked();
}

// The message stays for 10000 ms; without a status bar the error is dropped.
void THubSentenceWork::ShowError(const std::string& e) {
  if (statusBar_) statusBar_->showMessage(QString::fromStdString(e), 10000);
}

void THubSentenceWork::Attach(TfrmTideMain& form) {
  form_ = &form;
  forwarder_.broadcastComm = [this] { return chkBroadcastComm_ && chkBroadcastComm_->isChecked(); };
  // Read from the edit each time it is asked for, so a new port counts at once. "12000" is cut to
  // 10000, and text that is no number gives 0; 2000 is used only when the form has no such edit.
  forwarder_.udpPort = [this] {
    auto* e = form_->Control<QLineEdit>("edtudp");
    return static_cast<quint16>(e ? std::clamp(e->text().trimmed().toInt(), 0, 10000) : 2000);
  };
  // Lets the listener skip datagrams the forwarder itself sent, which would otherwise come back in
  // as new input.
  form.Udp().IgnoreSender = [this](const QHostAddress& a, quint16 p) { return forwarder_.IsOwnDatagram(a, p); };
  form.OnAutoDetect = [this] { btnAutoDetectClick(); };
  // The handler already on the form is kept and called from within the new one, so both run at
  // each tick. Settings are applied first, so that the net handler's tick works with the current
  // configuration.
  auto previous = form.OnStatusTick;
  form.OnStatusTick = [this, previous] {
    ApplySettings();
    net_.StatusTick();
    if (previous) previous();
    ApplyNmeaConfig();
    ShowDepthSource();
    SyncDatabaseLogging();
  };
  // The "Comms" page shows the logging switch as the live data holds it (the plotter may have
  // changed it).
  QObject::connect(form.pgcKeelby, &QTabWidget::currentChanged, [this] {
    if (form_ && form_->pgcKeelby->currentWidget() == form_->Control<QWidget>("tabComms")) SyncDatabaseLogging();
  });
  form.OnControlsChanged = [this] {
    ApplySettings();
    ApplyNmeaConfig();
  };
  form.DataInfoSource = [this] {
    // One lock spans both copies, so the dispatcher's and the net handler's values in a view
    // belong to the same moment.
    const std::lock_guard lock(d_.DisplayMutex());
    TDataInfoView v;
    auto copy = d_.DisplayCopy();
    v.nav = std::move(copy.nav);
    v.f1 = copy.f1;
    v.f2 = copy.f2;
    v.net = net_.DisplayCopy();
    return v;
  };
  form.OnClearSharedMemory = [this] { writer_.ClearVesselRecord(); };
  form.OnDatabaseLogging = [this](bool on) { d_.SetDatabaseLogging(on); };
  // Has to run before the lookups below and before ConnectControls: chkMissedData and the buttons
  // those look up by name are created here.
  BuildControls();
  chkMissedData_ = form.Control<QCheckBox>("chkMissedData");
  chkBroadcastComm_ = form.Control<QCheckBox>("chkBroadcastComm");
  chkDisplayExceptions_ = form.Control<QCheckBox>("chkDisplayExceptions");
  chkSetupMode_ = form.Control<QCheckBox>("chkSetupMode");
  chkCarMode_ = form.Control<QCheckBox>("chkCarMode");
  chkForceDepth_ = form.Control<QCheckBox>("chkForceDepth");
  chkForceNeg_ = form.Control<QCheckBox>("chkForceNeg");
  edtDepth_ = form.Control<QLineEdit>("edtDepth");
  statusBar_ = form.Control<QStatusBar>("StatusBar1");
  ConnectControls();
  ApplySettings();
  ApplyNmeaConfig();
  net_.BrandChosen();
  // Auto-detection asked for while there was no form was only remembered; it starts now that the
  // controls exist and the configuration is applied.
  if (pendingAutoDetect_) {
    pendingAutoDetect_ = false;
    btnAutoDetectClick();
  }
}

// A second call returns at once, so the destructor may follow an explicit Detach. form_ is cleared
// last because the lines before it still go through it.
void THubSentenceWork::Detach() {
  if (!form_) return;
  rawLog_.Close();
  form_->Udp().IgnoreSender = nullptr;
  form_->OnControlsChanged = nullptr;
  form_->DataInfoSource = nullptr;
  form_->OnClearSharedMemory = nullptr;
  form_->OnDatabaseLogging = nullptr;
  form_ = nullptr;
}

// Reads the stored settings, not the controls, so a handler that changes a control must write the
// value to Settings() before calling this.
void THubSentenceWork::ApplySettings() {
  if (!form_) return;
  const THubSettings& s = form_->Settings();
  net_.SetConfig(hubnmea::NetConfigFromSettings(s));
  window_.settings = {s.Bool("Filtering", "ChkDepthWindow"), s.Int("Filtering", "DepthWithIn"),
                      s.Int("Filtering", "DepthLast"), s.Int("Filtering", "DepthRecover")};
  hubforward::TRawLogSettings log;
  log.enabled = s.Bool("System", "LogSIM");
  log.interval = s.Int("System", "LogInterval");
  log.stopOnDate = s.Bool("System", "StopLoggingOnDate");
  // The stop date is a day count from 30 December 1899 with the time of day as its fraction.
  // 45000.75 is floored to 45000, which gives 15 March 2023. Infinite, NaN or huge values are
  // skipped, since they could not be converted to a whole day count, and the log settings then
  // keep their default date.
  const double days = s.Float("System", "StopLogDate");
  if (std::isfinite(days) && std::fabs(days) < 3e6) {
    const QDate d = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(days)));
    log.stopYear = d.year();
    log.stopMonth = d.month();
    log.stopDay = d.day();
  }
  if (!log.enabled) rawLog_.Close();
  rawLog_.SetSettings(log);
}

// Adds controls to pages the form has already built and skips a page it cannot find. The pages own
// the new widgets, and the object names set here are the keys by which Control() finds them later.
void THubSentenceWork::BuildControls() {
  // The Support page's tools.
  if (auto* support = form_->findChild<QWidget*>("tabTecSupport")) {
    auto* layout = qobject_cast<QBoxLayout*>(support->layout());
    auto* missed = new QCheckBox("Record NMEA not processed", support);
    missed->setObjectName("chkMissedData");
    auto* group = new QGroupBox("Create Virtual SIM", support);
    auto* row = new QHBoxLayout(group);
    auto* combo = new QComboBox(group);
    combo->setObjectName("cbxVSIM");
    combo->setEditable(true);
    combo->addItems({"$GPRMC,120000,A,5530.000,N,00412.000,E,8.5,90.0,130626,,", "$SDDBT,328.1,f,100.0,M,54.7,F",
                     "$IIGLL,5529.900,N,00411.800,E", "$IIHFB,12.0,M,25.0,M", "$PSAP,x,01,x,100.0,M,x,5,x,2.5",
                     "Format: $<talker><sentence>,<fields>"});
    auto* add = new QPushButton("Add", group);
    add->setObjectName("btnAdd");
    auto* bc = new QCheckBox("Broadcast", group);
    bc->setObjectName("chkVSIM");
    row->addWidget(combo, 1);
    row->addWidget(add);
    row->addWidget(bc);
    if (layout) {
      // Inserts before the layout's last item. With 3 items the check box goes to index 2; the
      // count is then 4, so the group goes to index 3, right after the check box and still ahead
      // of the old last item.
      layout->insertWidget(std::max(0, layout->count() - 1), missed);
      layout->insertWidget(std::max(0, layout->count() - 1), group);
    }
  }
  // The brand's help and the TerraTrawl defaults.
  if (auto* brand = form_->Control<QComboBox>("cbxRoughnessBrand")) {
    auto* page = brand->parentWidget();
    auto* help = new QPushButton("?", page);
    help->setObjectName("btnHelpRH");
    auto* note = new QLabel(
        "Note! Benthora scales all incoming roughness and hardness values to a range of 0 to 10,000\n"
        "before using in Benthora. Please set the min max range given out by your roughness hardness hardware "
        "so Benthora can scale correctly.",
        page);
    note->setWordWrap(true);
    if (auto* l = page->layout()) {
      l->addWidget(help);
      l->addWidget(note);
    }
  }
  if (auto* log = form_->Control<QCheckBox>("chkSimLog")) {
    auto* help = new QPushButton("?", log->parentWidget());
    help->setObjectName("btnLogHelp");
    if (auto* l = log->parentWidget()->layout()) l->addWidget(help);
  }
  if (auto* cnbx = form_->Control<QComboBox>("cbxCNBXComm")) {
    auto* page = cnbx->parentWidget();
    auto* cn22 = new QPushButton("Setup CN22/24 default", page);
    cn22->setObjectName("btnCN22Default");
    auto* terra = new QPushButton("Setup CNBX default", page);
    terra->setObjectName("btnCNBXDefault");
    if (auto* l = page->layout()) {
      l->addWidget(cn22);
      l->addWidget(terra);
    }
  }
}

void THubSentenceWork::ConnectControls() {
  TfrmTideMain& f = *form_;
  // Only radio buttons with a "tag" property select a net type; the station buttons are left out
  // by name even if they have one. The tag is read at the click, not when connecting.
  for (QRadioButton* r : f.findChildren<QRadioButton*>()) {
    if (!r->property("tag").isValid() || r->objectName().startsWith("rbnStation")) continue;
    QObject::connect(r, &QRadioButton::clicked, [this, r] { ApplyNetTypePreset(r->property("tag").toInt()); });
  }
  // activated fires only for a choice made by the user, not for setCurrentIndex. That lets the
  // handlers change other combo boxes through Select without setting off further handlers.
  if (auto* c = f.Control<QComboBox>("cbxRoughnessBrand"))
    QObject::connect(c, &QComboBox::activated, [this] { cbxRoughnessBrandClick(); });
  if (auto* c = f.Control<QComboBox>("cbxRoughness"))
    QObject::connect(c, &QComboBox::activated, [this] { cbxRoughnessBrandClick(); });
  if (auto* b = f.Control<QPushButton>("btnHelpRH"))
    QObject::connect(b, &QPushButton::clicked, [this] { Inform(kRhHelp); });
  if (auto* b = f.Control<QPushButton>("btnAdd")) QObject::connect(b, &QPushButton::clicked, [this] { btnAddClick(); });
  if (auto* b = f.Control<QPushButton>("btnCN22Default"))
    QObject::connect(b, &QPushButton::clicked, [this] { Select("cbxNetDepth", "DBS"); });
  if (auto* b = f.Control<QPushButton>("btnCNBXDefault"))
    QObject::connect(b, &QPushButton::clicked, [this] { Select("cbxNetHeight", "HFB"); });
  // Closes the log at the click instead of waiting for the next ApplySettings.
  if (auto* c = f.Control<QCheckBox>("chkSimLog"))
    QObject::connect(c, &QCheckBox::clicked, [this](bool on) {
      if (!on) rawLog_.Close();
    });
  if (auto* r = f.Control<QRadioButton>("radPrimaryDepth"))
    QObject::connect(r, &QRadioButton::clicked, [this] { radPrimaryDepthClick(); });
  if (auto* r = f.Control<QRadioButton>("radSecondaryDepth"))
    QObject::connect(r, &QRadioButton::clicked, [this] { radSecondaryDepthClick(); });
  if (auto* c = f.Control<QComboBox>("cbxSndTalker"))
    QObject::connect(c, &QComboBox::activated, [this] { cbxSndTalkerClick(); });
  if (auto* c = f.Control<QComboBox>("cbxSndTalker2"))
    QObject::connect(c, &QComboBox::activated, [this] { cbxSndTalker2Click(); });
  if (auto* c = f.Control<QComboBox>("cbxDepth2"))
    QObject::connect(c, &QComboBox::activated, [this] { cbxDepth2Click(); });
  // Checked when the user leaves the edit, not at every key: an edit emptied to type a new
  // number is not yet a mistake.
  if (auto* e = f.Control<QLineEdit>("txtSwitchDepth"))
    QObject::connect(e, &QLineEdit::editingFinished, [this] { txtSwitchDepthChange(); });
  for (const char* name : {"chkSetupMode", "chkCarMode", "chkForceDepth", "chkForceNeg"})
    if (auto* c = f.Control<QCheckBox>(name)) QObject::connect(c, &QCheckBox::clicked, [this] { ApplyNmeaConfig(); });
  if (auto* e = f.Control<QLineEdit>("edtDepth"))
    QObject::connect(e, &QLineEdit::textEdited, [this] { ApplyNmeaConfig(); });
  if (auto* b = f.Control<QPushButton>("btnLogHelp"))
    QObject::connect(b, &QPushButton::clicked, [this] {
      Inform(kLogHelp);
      Inform(QString::fromStdString("Output directory = " + hubforward::KeelbyFolder(dataFolder_) + "/"));
    });
}

// Starts from the stored settings and lays the live state of the test controls over them. A
// missing check box counts as off, and a missing depth edit leaves the text that came from the
// settings.
void THubSentenceWork::ApplyNmeaConfig() {
  if (!form_) return;
  hubnmea::TNmeaConfig cfg = hubnmea::NmeaConfigFromSettings(form_->Settings());
  const auto on = [](const QPointer<QCheckBox>& b) { return b && b->isChecked(); };
  cfg.setupMode = on(chkSetupMode_);
  cfg.carMode = on(chkCarMode_);
  cfg.forceDepth = on(chkForceDepth_);
  cfg.forceNegative = on(chkForceNeg_);
  if (edtDepth_) cfg.forcedDepthText = edtDepth_->text().trimmed().toStdString();
  d_.SetConfig(cfg);
}

// The live data holds "suspended", the opposite of what the box shows. If it cannot be read, the
// box stays as it is.
void THubSentenceWork::SyncDatabaseLogging() {
  bool suspended = false;
  if (form_ && writer_.ReadLoggingSuspended(suspended)) form_->ShowDatabaseLogging(!suspended);
}

void THubSentenceWork::ShowDepthSource() {
  if (!form_) return;
  auto* primary = form_->Control<QRadioButton>("radPrimaryDepth");
  auto* secondary = form_->Control<QRadioButton>("radSecondaryDepth");
  if (!primary || !secondary) return;
  // setChecked emits toggled, so signals are blocked: showing the dispatcher's choice must not
  // look like a change made by the user.
  const QSignalBlocker b1(primary), b2(secondary);
  (d_.SecondaryActive() ? secondary : primary)->setChecked(true);
}

void THubSentenceWork::radPrimaryDepthClick() {
  d_.SelectPrimary();
  ShowDepthSource();
}

// With no secondary sounder the primary stays active.
void THubSentenceWork::radSecondaryDepthClick() {
  // The dispatcher needs the current secondary sounder settings before it is asked to switch.
  // ShowDepthSource then shows what it really chose, which may move the mark back to primary.
  ApplyNmeaConfig();
  d_.SelectSecondary();
  ShowDepthSource();
}

// Keeps the talker and its depth sentence matched. Choosing "Seascan" sets PSAP; going back to
// "SD" replaces that PSAP with DBT, while "SD" with another sentence, such as DBS, leaves it
// alone.
void THubSentenceWork::cbxSndTalkerClick() {
  auto* talker = form_->Control<QComboBox>("cbxSndTalker");
  auto* sentence = form_->Control<QComboBox>("cbxDepth");
  if (talker->currentText() == "Seascan") Select("cbxDepth", "PSAP");
  else if (talker->currentText() == "SD" && sentence->currentText() == "PSAP") Select("cbxDepth", "DBT");
  ApplyNmeaConfig();
}

// The secondary talker and sentence are switched off as a pair: "None" here sets the other box to
// "None" too, and the primary sounder is made active. cbxDepth2Click does the same from the other
// side.
void THubSentenceWork::cbxSndTalker2Click() {
  if (form_->Control<QComboBox>("cbxSndTalker2")->currentText() == "None") {
    Select("cbxDepth2", "None");
    ApplyNmeaConfig();
    radPrimaryDepthClick();
  }
  ApplyNmeaConfig();
}

void THubSentenceWork::cbxDepth2Click() {
  if (form_->Control<QComboBox>("cbxDepth2")->currentText() == "None") {
    Select("cbxSndTalker2", "None");
    ApplyNmeaConfig();
    radPrimaryDepthClick();
  }
  ApplyNmeaConfig();
}

// Only whole numbers pass: an empty edit, "12.5" and "32a" are all put back to 3200. The setting
// is written here as well, because ApplyNmeaConfig takes the value from the settings and not from
// the edit.
void THubSentenceWork::txtSwitchDepthChange() {
  auto* e = form_->Control<QLineEdit>("txtSwitchDepth");
  bool ok = false;
  e->text().trimmed().toInt(&ok);
  if (ok) return;
  Inform("The number entered was not valid. Please try again.");
  e->setText("3200");
  form_->Settings().SetString("NMEA", "SwitchDepth", "3200");
  ApplyNmeaConfig();
}

// The match is exact and case-sensitive. A text that is not in the list, or a missing control,
// leaves everything unchanged without a message.
void THubSentenceWork::Select(const std::string& control, const std::string& text) {
  auto* c = form_ ? form_->Control<QComboBox>(control.c_str()) : nullptr;
  if (!c) return;
  const int i = c->findText(QString::fromStdString(text));
  if (i >= 0) c->setCurrentIndex(i);
}

void THubSentenceWork::ApplyNetTypePreset(int type) {
  for (const auto& [control, text] : hubnmea::NetTypePreset(type)) Select(control, text);
  if (type == hubnmea::Marport) Inform(hubnmea::kMarportNote);
}

// Fills in the brand's usual input and value limits where the preset has them, then stores and
// applies them. It also runs at the end of auto-detection when a brand was found.
void THubSentenceWork::cbxRoughnessBrandClick() {
  auto* brand = form_ ? form_->Control<QComboBox>("cbxRoughnessBrand") : nullptr;
  if (!brand) return;
  const hubnmea::TBrandPreset p = hubnmea::BrandPreset(brand->currentText().toStdString());
  if (!p.input.empty()) Select("cbxRoughness", p.input);
  if (p.limits) {
    // The edits show three decimals, so 0.5 appears as "0.500"; the settings below get the
    // unrounded numbers.
    const QString lo = QString::number(p.min, 'f', 3), hi = QString::number(p.max, 'f', 3);
    for (const char* name : {"edtrmin", "edthmin"})
      if (auto* e = form_->Control<QLineEdit>(name)) e->setText(lo);
    for (const char* name : {"edtrmax", "edthmax"})
      if (auto* e = form_->Control<QLineEdit>(name)) e->setText(hi);
  }
  // The choice and the new limits reach the handlers now, not at the next save.
  THubSettings& s = form_->Settings();
  if (p.limits) {
    for (const char* key : {"RoughMin", "HardMin"}) s.SetFloat("Filtering", key, p.min);
    for (const char* key : {"RoughMax", "HardMax"}) s.SetFloat("Filtering", key, p.max);
  }
  // Brand and input are stored as list positions, so reordering the items of these combo boxes
  // would change the meaning of saved settings.
  s.SetInt("NMEA", "RoughEnable", brand->currentIndex());
  if (auto* input = form_->Control<QComboBox>("cbxRoughness")) s.SetInt("NMEA", "RoughTalker", input->currentIndex());
  // The new configuration must reach net_ before BrandChosen, and the status words are published
  // last, after the brand has taken effect.
  ApplySettings();
  net_.BrandChosen();
  d_.PublishStatusWords();
}

// Feeds the typed sentence to the dispatcher as it stands, and sends it out as well when
// "Broadcast" is checked.
void THubSentenceWork::btnAddClick() {
  auto* combo = form_ ? form_->Control<QComboBox>("cbxVSIM") : nullptr;
  if (!combo) return;
  const std::string text = combo->currentText().toStdString();
  d_.ProcessSentence(text, 0, true, false);
  if (Checked("chkVSIM")) forwarder_.SendVirtual(text);
}

// Without a form the request is kept for Attach; during a running session it is ignored. While the
// status is still "waiting..." the user gets a message and no session starts, as there would be
// nothing to detect from.
void THubSentenceWork::btnAutoDetectClick() {
  if (!form_) {
    pendingAutoDetect_ = true;
    return;
  }
  if (running_) return;
  if (d_.Display().lastStatus == "waiting...") {
    Inform(kNoData);
    return;
  }
  // The detector is started before the dispatcher is told that a session is running, so it is
  // ready for the first id.
  detector_.Start();
  running_ = true;
  d_.autoDetectRunning = true;
  if (auto* b = form_->Control<QPushButton>("btnAutoDetect")) b->setEnabled(false);
  tmrauto_.start();
  countdown_ = hubfilters::TAutoDetect::kSeconds;
  if (auto* l = form_->Control<QLabel>("lblCountDown")) {
    l->setText(QString("reset settings in %1 seconds").arg(countdown_));
    l->show();
  }
  tmrCtd_.start();
}

// Runs a whole session at once on the given sentences, without timers or countdown. The ids reach
// the detector through the dispatcher's OnAutoDetect, and the timer handler is called directly to
// finish.
void THubSentenceWork::AutoDetectFrom(const std::vector<std::string>& sentences) {
  if (running_) return;
  detector_.Start();
  running_ = true;
  d_.autoDetectRunning = true;
  for (const std::string& s : sentences) d_.ProcessSentence(s, 0, false, false);
  tmrautoTimer();
}

// Display only; the session itself is ended by tmrauto_. From a count of 3 the ticks show 2 and 1,
// and the third tick stops the timer and hides the label.
void THubSentenceWork::tmrCtdTimer() {
  countdown_ = std::max(0, countdown_ - 1);
  auto* l = form_ ? form_->Control<QLabel>("lblCountDown") : nullptr;
  if (countdown_ > 0) {
    if (l) l->setText(QString("reset settings in %1 seconds").arg(countdown_));
    return;
  }
  tmrCtd_.stop();
  if (l) l->hide();
}

// The running flags are cleared before the form is checked, so a session that ends with no form
// attached does not block the next one.
void THubSentenceWork::tmrautoTimer() {
  tmrauto_.stop();
  running_ = false;
  d_.autoDetectRunning = false;
  if (!form_) return;
  bool brandChosen = false;
  for (const auto& [control, text] : detector_.Selections()) {
    Select(control, text);
    brandChosen |= control == "cbxRoughnessBrand";
  }
  // Select does not run the brand's click handler, so it is called here, once all selections are
  // in place. An input named by the brand's preset therefore wins over a detected one.
  if (brandChosen) cbxRoughnessBrandClick();
  if (auto* b = form_->Control<QPushButton>("btnAutoDetect")) b->setEnabled(true);
}

}  // namespace hub
