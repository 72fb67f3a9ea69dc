/*
 * Connects the simulation controls of the panel to the file player and to the spiral simulation.
 * The constructor fills the player's hooks with the hub's services, builds the controls and then
 * looks up those it keeps using. Start and the preset buttons block in the player, whose Wait hook
 * runs an event loop so that the panel stays responsive and the buttons can change the player's
 * flags. The spiral simulation runs from a timer instead and reads its edits at each tick.
 * Sentences to be processed from either source go through Process into the hub's sentence sink.
 */
#include "instrumenthub/simlink/HubSim.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTime>
#include <QUdpSocket>
#include <QVBoxLayout>

#include "Common/components/MessageBoxes.h"
#include "instrumenthub/sim/SimUtil.h"

namespace hub {

namespace {

// The object name is what later lookups on the form go by, so a control renamed here must be
// renamed in each of them as well.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

QPushButton* Toggle(QWidget* parent, const char* name, const char* caption) {
  auto* b = Named(new QPushButton(caption, parent), name);
  b->setCheckable(true);
  return b;
}

}  // namespace

std::string PresetFolder(const std::string& installFolder) { return installFolder + "/ORVKeelby"; }

THubSim::THubSim(TfrmTideMain& form, THubSimServices services, std::string programFolder)
    : form_(form), svc_(std::move(services)), programFolder_(std::move(programFolder)) {
  // Set before the hooks and controls are made, so the rest of the class can call showMessage
  // without testing it.
  if (!svc_.showMessage)
    svc_.showMessage = [this](const QString& m) { boxes::Inform(&form_, "ORVKeelby", m); };
  udp_ = new QUdpSocket(&form_);

  SimPlayer::TSimHooks hooks;
  hooks.ProcessSentence = [this](const std::string& line) { Process(line); };
  hooks.SendString = [this](int selector, const std::string& line) {
    if (svc_.sink) svc_.sink->SendString(line, selector);
  };
  hooks.SetBroadcast = [this](bool on) { broadcast_ = on; };
  hooks.Broadcast = [this](const std::string& line) {
    // SetBroadcast opens and closes this gate around a play. The port is read from the settings
    // for each datagram, so a changed UDPPort takes effect with the next line.
    if (!broadcast_) return;
    const auto port = static_cast<quint16>(form_.Settings().Int("COMM", "UDPPort"));
    udp_->writeDatagram(line.data(), static_cast<qint64>(line.size()), QHostAddress::Broadcast, port);
  };
  hooks.ClearVesselRecord = [this] {
    if (svc_.clearVesselRecord) svc_.clearVesselRecord();
  };
  hooks.Progress = [this](const std::string& text, int position, int maximum) {
    // Both kinds of play report through this one hook; presetShowing_ picks the page whose label
    // and bar are updated.
    QLabel* label = presetShowing_ ? lblSIMStatus2_ : lblSimStatus_;
    QProgressBar* bar = presetShowing_ ? prgSIM2_ : prgSim_;
    label->setText(QString::fromStdString(text));
    bar->setMaximum(maximum);
    bar->setValue(position);
  };
  hooks.ShowInTerminal = [this](const std::string& line) {
    if (terminal_) terminal_->Feed(QByteArray::fromStdString(line));
  };
  hooks.Status = [this](const std::string& text) {
    if (auto* bar = form_.findChild<QStatusBar*>("StatusBar1")) bar->showMessage(QString::fromStdString(text));
  };
  hooks.ShowMessage = [this](const std::string& m) { svc_.showMessage(QString::fromStdString(m)); };
  hooks.Wait = [](int ms) {
    // Without a delay only the events already waiting are handled. Otherwise a local event loop
    // runs until the timer ends it, so clicks, repaints and other timers are served while the
    // player's call is still on the stack.
    if (ms <= 0) {
      QApplication::processEvents();
      return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  };
  hooks.Terminating = [this] { return form_.Closing() || (svc_.terminating && svc_.terminating()); };
  player_ = std::make_unique<SimPlayer::TSimPlayer>(hooks);

  // The player has to exist by now, because the insert edits are filled from its lines. The
  // lookups below have to come after this call, because it creates the status labels and progress
  // bars.
  BuildControls();
  lblSimStatus_ = form_.Control<QLabel>("lblSimStatus");
  lblSIMStatus2_ = form_.Control<QLabel>("lblSIMStatus2");
  prgSim_ = form_.Control<QProgressBar>("prgSim");
  prgSIM2_ = form_.Control<QProgressBar>("prgSIM2");
  terminal_ = form_.Control<TTerminalView>("AdTerminal1");
  // "Display SIM data" shows the simulated lines in the terminal while it is not paused.
  if (auto* display = form_.Control<QPushButton>("btnSIMDisplay"))
    QObject::connect(display, &QPushButton::toggled, [this](bool down) { player_->DisplaySimData = down; });
  // The button's caption decides: any text other than "Pause" after the click counts as paused.
  if (auto* pause = form_.Control<QPushButton>("btnPause"))
    QObject::connect(pause, &QPushButton::clicked, [this, pause] { player_->TerminalPaused = pause->text() != "Pause"; });
  QObject::connect(&tmrSIM_, &QTimer::timeout, [this] { tmrSIMTimer(); });
}

THubSim::~THubSim() {
  tmrSIM_.stop();
  player_->StopDown = true;
  player_->StopPreset();
}

void THubSim::Process(const std::string& line) {
  // Port 0, marked as simulated and kept out of the raw log, for the player and the spiral
  // simulation alike.
  if (svc_.sink) svc_.sink->ProcessSentence(line, 0, true, false);
}

void THubSim::BuildControls() {
  // "Simulation" page.
  QWidget* sim = form_.findChild<QWidget*>("tabSimulation");
  auto* f = qobject_cast<QFormLayout*>(sim->layout());
  auto* open = Named(new QPushButton("...", sim), "btnOpenSim");
  f->addRow("", open);
  auto* fromStart = Named(new QRadioButton("From start", sim), "rbnFromStart");
  auto* fromLine = Named(new QRadioButton("From line", sim), "rbnFromLine");
  auto* cont = Named(new QRadioButton("Continue", sim), "rbnContinue");
  fromStart->setChecked(true);
  auto* startRow = new QHBoxLayout;
  startRow->addWidget(fromStart);
  startRow->addWidget(fromLine);
  startRow->addWidget(Named(new QLineEdit(sim), "edtSimLine"));
  startRow->addWidget(cont);
  f->addRow("Start", startRow);
  // The index is cast to TPlayTimes, so the entries have to keep the order of that enum.
  auto* times = Named(new QComboBox(sim), "cbxPlayTimes");
  times->addItems({"Play once", "Play twice", "Repeat forever"});
  f->addRow("Play", times);
  // The index is cast to TSimControl; a new entry needs its enum value at the same place.
  auto* control = Named(new QComboBox(sim), "rgpSIMControl");
  control->addItems({"Process and dont send NMEA to output (comm port)", "Process and send NMEA to output",
                     "Dont process but send NMEA to output", "Process and Broadcast UDP SIM"});
  f->addRow("Processing", control);
  // The index is the routing choice, 0 to 6, and picks the row of the table in RouteSelector.
  // Reordering the entries would route lines by the wrong row.
  auto* route = Named(new QComboBox(sim), "cbxOutputGP");
  route->addItems({"Output GP & SD to same port", "Output GP to first port, SD second",
                   "Output SD to first port, GP second", "Output GP only", "Output SD only",
                   "Output Roughness to first port, rest second", "Roughness Only"});
  f->addRow("Output", route);
  auto* start = Toggle(sim, "btnStartSim", "Start SIM");
  auto* pause = Toggle(sim, "btnPauseSim", "Pause SIM");
  auto* stop = Toggle(sim, "btnStopSIM", "Stop SIM");
  stop->setChecked(true);
  auto* group = new QButtonGroup(sim);
  // Pressing one button releases the one that was down, and the toggled signals of both keep the
  // player's three flags in step.
  group->setExclusive(true);
  for (auto* b : {start, pause, stop}) group->addButton(b);
  auto* buttons = new QHBoxLayout;
  for (auto* b : {start, pause, stop}) buttons->addWidget(b);
  f->addRow(buttons);
  f->addRow(Named(new QLabel(sim), "lblSimStatus"));
  f->addRow(Named(new QProgressBar(sim), "prgSim"));

  QObject::connect(open, &QPushButton::clicked, [this] {
    const QString file = QFileDialog::getOpenFileName(&form_, "NMEA simulation file",
                                                      form_.Control<QLineEdit>("edtSimFile")->text());
    if (!file.isEmpty()) form_.Control<QLineEdit>("edtSimFile")->setText(file);
  });
  // The speed buttons reach a running playback between its lines.
  QObject::connect(start, &QPushButton::toggled, [this](bool on) { player_->StartDown = on; });
  QObject::connect(pause, &QPushButton::toggled, [this](bool on) { player_->PauseDown = on; });
  QObject::connect(stop, &QPushButton::toggled, [this](bool on) {
    player_->StopDown = on;
    // This ends a paused playback at once. A running one is not paused, so there the call does
    // nothing and the loop stops when it next looks at StopDown.
    if (on) player_->StopPaused();
  });
  // Bound to clicked and not to toggled, because btnStartSimClick checks the button itself and
  // must not start a second playback by doing so.
  QObject::connect(start, &QPushButton::clicked, [this] { btnStartSimClick(); });

  // "Preset SIMs" page.
  QWidget* presets = form_.findChild<QWidget*>("tabPresetSims");
  auto* pv = qobject_cast<QVBoxLayout*>(presets->layout());
  auto* presetStop = Named(new QPushButton("Stop SIM", presets), "btnStop");
  presetStop->setEnabled(false);
  // The positions 3 to 7 count on the items the panel has already put into this layout; a change
  // there moves these controls.
  pv->insertWidget(3, presetStop);
  auto* delayRow = new QHBoxLayout;
  delayRow->addWidget(new QLabel("Line delay (ms)", presets));
  delayRow->addWidget(Named(new QLineEdit("300", presets), "edtDelaySIM2"));
  pv->insertLayout(4, delayRow);
  pv->insertWidget(5, Named(new QCheckBox("Broadcast SIM", presets), "chkBCSIM"));
  pv->insertWidget(6, Named(new QLabel(presets), "lblSIMStatus2"));
  pv->insertWidget(7, Named(new QProgressBar(presets), "prgSIM2"));
  for (int i = 1; i <= 3; ++i) {
    auto* b = form_.Control<QPushButton>(("btnSIM" + std::to_string(i)).c_str());
    QObject::connect(b, &QPushButton::clicked, [this, i] { btnSIMClick(i); });
  }
  QObject::connect(presetStop, &QPushButton::clicked, [this, presetStop] {
    player_->StopPreset();
    presetStop->setEnabled(false);
  });

  // The controlled simulation on the Support page.
  QWidget* support = form_.findChild<QWidget*>("tabTecSupport");
  auto* sv = qobject_cast<QVBoxLayout*>(support->layout());
  auto* box = new QWidget(support);
  auto* sf = new QFormLayout(box);
  sf->addRow("Timer (ms)", Named(new QLineEdit("300", box), "edtMilSec"));
  auto* startPos = new QHBoxLayout;
  startPos->addWidget(Named(new QLineEdit("-41.31", box), "Edit1"));
  startPos->addWidget(Named(new QLineEdit("174.31", box), "Edit2"));
  sf->addRow("Start latitude, longitude", startPos);
  // Three values per quadrant, in the order depth, roughness, hardness. They go into Edit3 to
  // Edit14: quadrant 2 has index 1 and so gets 110, 2 and 0.1 in Edit6, Edit7 and Edit8.
  // tmrSIMTimer uses the same formula to read them back.
  const char* defaults[12] = {"100", "2", "2", "110", "2", "0.1", "115", "0.1", "0.1", "110", "0.1", "2"};
  for (int q = 0; q < 4; ++q) {
    auto* row = new QHBoxLayout;
    for (int k = 0; k < 3; ++k) {
      const std::string name = "Edit" + std::to_string(3 + q * 3 + k);
      row->addWidget(Named(new QLineEdit(defaults[q * 3 + k], box), name.c_str()));
    }
    sf->addRow(QString("Quadrant %1 depth, roughness, hardness").arg(q + 1), row);
  }
  sf->addRow("Quadrant", Named(new QLabel(box), "lblQuad"));
  auto* simStart = Named(new QPushButton("Start", box), "btnSIMStart");
  auto* simPause = Toggle(box, "btnSImPause", "Pause");
  auto* simStop = Named(new QPushButton("Stop", box), "btnSIMStop");
  auto* row = new QHBoxLayout;
  for (auto* b : {simStart, simPause, simStop}) row->addWidget(b);
  sf->addRow(row);
  // Lines put into the playback in place of its next line sent out.
  auto* l1 = new QHBoxLayout;
  l1->addWidget(Named(new QLineEdit(QString::fromStdString(player_->InsertLine1), box), "edtL1"), 1);
  l1->addWidget(Named(new QPushButton("Insert", box), "btnInsertSIM"));
  sf->addRow("Insert line 1", l1);
  auto* l2 = new QHBoxLayout;
  l2->addWidget(Named(new QLineEdit(QString::fromStdString(player_->InsertLine2), box), "edtL2"), 1);
  l2->addWidget(Named(new QPushButton("Insert", box), "btnInsertLineSIM"));
  sf->addRow("Insert line 2", l2);
  sv->insertWidget(1, box);
  QObject::connect(form_.Control<QPushButton>("btnInsertSIM"), &QPushButton::clicked, [this] {
    // The text is taken at the click, so later typing does not alter a line that is already
    // pending. It stays pending until a playback that sends reaches its next line.
    player_->InsertLine1 = form_.Control<QLineEdit>("edtL1")->text().trimmed().toStdString();
    player_->Insert1Pending = true;
  });
  QObject::connect(form_.Control<QPushButton>("btnInsertLineSIM"), &QPushButton::clicked, [this] {
    player_->InsertLine2 = form_.Control<QLineEdit>("edtL2")->text().trimmed().toStdString();
    player_->Insert2Pending = true;
  });
  QObject::connect(simStart, &QPushButton::clicked, [this] { btnSIMStartClick(); });
  // Releasing the button starts the timer with the interval it had. The spiral's state is not
  // touched, so the vessel goes on from where it was.
  QObject::connect(simPause, &QPushButton::toggled, [this](bool down) {
    if (down) tmrSIM_.stop();
    else tmrSIM_.start();
  });
  QObject::connect(simStop, &QPushButton::clicked, [this] { btnSIMStopClick(); });
}

// Copies the page into the player just before a playback. Edits made while it runs take effect at
// the next start; the speed buttons are the exception, as their signals reach the player directly.
void THubSim::ReadPlayerSettings() {
  auto& p = *player_;
  p.SimFile = form_.Control<QLineEdit>("edtSimFile")->text().toStdString();
  p.SimDelay = form_.Control<QLineEdit>("edtSimDelay")->text().toStdString();
  p.StartMode = form_.Control<QRadioButton>("rbnFromLine")->isChecked()   ? SimPlayer::FromLine
                : form_.Control<QRadioButton>("rbnContinue")->isChecked() ? SimPlayer::Continue
                                                                          : SimPlayer::FromStart;
  p.SimLine = form_.Control<QLineEdit>("edtSimLine")->text().toStdString();
  p.PlayTimes = static_cast<SimPlayer::TPlayTimes>(form_.Control<QComboBox>("cbxPlayTimes")->currentIndex());
  p.Control = static_cast<SimPlayer::TSimControl>(form_.Control<QComboBox>("rgpSIMControl")->currentIndex());
  p.OutputChoice = form_.Control<QComboBox>("cbxOutputGP")->currentIndex();
  p.RoughnessTalker = form_.Settings().String("NMEA", "RoughTalker");
  p.StartDown = form_.Control<QPushButton>("btnStartSim")->isChecked();
  p.PauseDown = form_.Control<QPushButton>("btnPauseSim")->isChecked();
  p.StopDown = form_.Control<QPushButton>("btnStopSIM")->isChecked();
}

void THubSim::btnStartSimClick() {
  auto* start = form_.Control<QPushButton>("btnStartSim");
  // Checking Start releases Pause and Stop. This has to come before ReadPlayerSettings: with
  // StopDown still true the player would leave its loop before the first line.
  start->setChecked(true);
  // Play runs an event loop between lines, so a second click could otherwise start a playback
  // inside the running one.
  start->setEnabled(false);
  if (svc_.simulationStarted) svc_.simulationStarted();
  presetShowing_ = false;
  ReadPlayerSettings();
  player_->Play();
  // The playback left its buttons as the player says.
  if (player_->StopDown) form_.Control<QPushButton>("btnStopSIM")->setChecked(true);
  start->setEnabled(true);
}

void THubSim::btnSIMClick(int preset) {
  form_.Control<QPushButton>("btnStop")->setEnabled(true);
  // Set before the play, so that its progress goes to the preset page, and cleared once PlayPreset
  // returns, which may be long after the click.
  presetShowing_ = true;
  player_->PresetDelay = form_.Control<QLineEdit>("edtDelaySIM2")->text().toStdString();
  player_->PresetBroadcast = form_.Control<QCheckBox>("chkBCSIM")->isChecked();
  player_->PlayPreset(programFolder_ + "/SIM" + std::to_string(preset) + ".txt");
  form_.Control<QPushButton>("btnStop")->setEnabled(false);
  presetShowing_ = false;
}

void THubSim::btnSIMStartClick() {
  // Stopped before the input is checked, so wrong input leaves the simulation standing and not
  // running on with old values.
  tmrSIM_.stop();
  bool okMs = false, okLat = false, okLon = false;
  const int ms = form_.Control<QLineEdit>("edtMilSec")->text().trimmed().toInt(&okMs);
  const double lat = form_.Control<QLineEdit>("Edit1")->text().trimmed().toDouble(&okLat);
  const double lon = form_.Control<QLineEdit>("Edit2")->text().trimmed().toDouble(&okLon);
  // A timer of 0 ms is refused as well: Qt would fire it each time the event loop has nothing else
  // to do.
  if (!okMs || !okLat || !okLon || ms <= 0) {
    svc_.showMessage("Enter numbers for the timer and the start position");
    return;
  }
  tmrSIM_.setInterval(ms);
  // Each start begins a new spiral. From -41.31 the first tick goes one step of 0.0001 north, to
  // -41.3099.
  SimUtil::SetSimStart(lat, lon);
  tmrSIM_.start();
}

void THubSim::btnSIMStopClick() {
  bool okLat = false, okLon = false;
  const double lat = form_.Control<QLineEdit>("Edit1")->text().trimmed().toDouble(&okLat);
  const double lon = form_.Control<QLineEdit>("Edit2")->text().trimmed().toDouble(&okLon);
  // Puts the spiral back to its start. If either text is not a number, the position stays where
  // the last tick left it, without a message.
  if (okLat && okLon) SimUtil::SetSimStart(lat, lon);
  tmrSIM_.stop();
}

// One step of the spiral simulation. All twelve edits are read and checked first, so a wrong text
// neither moves the vessel nor sends part of a tick, and a valid change takes effect at the next
// tick.
void THubSim::tmrSIMTimer() {
  SimUtil::TQuadrant q[4];
  for (int i = 0; i < 4; ++i) {
    const auto text = [&](int k) {
      return form_.Control<QLineEdit>(("Edit" + std::to_string(3 + i * 3 + k)).c_str())->text().trimmed();
    };
    bool okD = false, okR = false, okH = false;
    text(0).toDouble(&okD);
    q[i].depth = text(0).toStdString();
    q[i].roughness = text(1).toDouble(&okR);
    q[i].hardness = text(2).toDouble(&okH);
    if (!okD || !okR || !okH) {
      // A text that is not a number stops the simulation instead of feeding it on.
      tmrSIM_.stop();
      svc_.showMessage("Enter numbers for the depth, roughness and hardness of every quadrant");
      return;
    }
  }
  // This call moves the vessel. The time is passed as six digits, so 14:05:09 becomes "140509".
  const auto tick = SimUtil::ControlledSimTick(q, QTime::currentTime().toString("hhmmss").toStdString());
  form_.Control<QLabel>("lblQuad")->setText(QString::number(tick.quadrant));
  for (const auto& s : tick.sentences) Process(s);
  if (svc_.injectRoughHardness) svc_.injectRoughHardness(tick.roughness, tick.hardness);
  // The position goes last, when the depth, roughness and hardness of its quadrant have been
  // handed over.
  Process(tick.position);
}

}  // namespace hub
