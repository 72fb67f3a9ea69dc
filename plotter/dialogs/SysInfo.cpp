/*
 * Collects the state of the plotter, its services, its database file and the tide data in shared
 * memory and shows it in a tabbed dialog. The functions in sysinfo only turn values into text.
 * Showing the dialog runs FormShow(), which leads to btnRefreshClick(), the one place that gathers
 * the facts and rewrites the first three tabs; the Refresh button, the auto-update timer and the
 * service buttons go through it too. The Tech Support tab is separate: its settings are read from
 * the profile when it is opened, and edits are written back at once, with contour changes also
 * going to BenthoraRecord and the host.
 */
#include "plotter/dialogs/SysInfo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

#include "Common/livedata/ShipDataX.h"
#include "Common/service/rsFileVersion.h"
#include "Common/service/uService.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/ini/IniFile.h"
#include "platform/winmsg/WinMsg.h"

using namespace uORV_Functions;
using uORV_Classes::BenthoraRecord;

namespace sysinfo {

namespace {
const char* const kCrLf = "\r\n";

// Groups the digits without their sign, which is put back at the end. A comma goes before a digit
// when the count of digits from there to the end is a multiple of three: for 1234567 that is at
// positions 1 and 4, giving 1,234,567.
std::string withThousands(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return (n < 0 ? "-" : "") + out;
}

// "0.0" and "0.0#####": one decimal at least, up to the given number.
std::string decimals(double v, int most) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", most, v);
  // Trailing zeros are dropped until one decimal is left: 54.500000 becomes 54.5 and 3.000000
  // becomes 3.0. The number of decimals must be at least 1, because without a decimal point the
  // loop would eat the zeros of a whole number such as 100.
  std::string s = buf;
  while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
  return s;
}

std::string dateTime(double t) { return platform::ini::formatDateTime(t); }
}  // namespace

std::string SharedMemoryText(int v) {
  if (v < 3) return "Old (" + std::to_string(v) + ")";
  if (v == 3) return "Latest (3)";
  return "Unknown (" + std::to_string(v) + ")";
}

std::string CameraModeText(int mode) {
  switch (mode) {
    case 1: return "Full";
    case 2: return "Default";
    case 3: return "Low";
    default: return std::to_string(mode) + " ?";
  }
}

// A kilobyte is 1000 bytes here, and exactly 1000 still counts as bytes: 1000 gives "1,000 bytes"
// and 1001 gives "1 KB". Halves round to the even number, so 1500 and 2500 both give "2 KB".
std::string SizeText(long long bytes) {
  if (bytes > 1000) return withThousands(std::llround(std::nearbyint(bytes / 1000.0))) + " KB";
  return withThousands(bytes) + " bytes";
}

// An empty Age or a negative Size means the value is not known, and its line is left out. The
// error text goes on a line of its own at the end, as it may be long or empty.
std::string DatabaseMemo(const TDatabaseFacts& f) {
  std::string m = "DB: " + f.Path + kCrLf;
  if (!f.Age.empty()) m += "DB Age: " + f.Age + kCrLf;
  if (f.Size >= 0) m += "DB Size: " + SizeText(f.Size) + kCrLf;
  m += kCrLf;
  m += "Data Path: " + f.DataPath + kCrLf;
  m += "Deepsea tables:" + std::to_string(f.Coarse) + kCrLf;
  m += "Inshore tables:" + std::to_string(f.Fine) + kCrLf;
  m += "Roughness tables:" + std::to_string(f.Rough) + kCrLf;
  m += "Last Error:" + std::string(kCrLf) + f.LastError;
  return m;
}

std::string SharedMemoryMemo(const TTideStatus& s) {
  std::string m;
  // Ends every entry with a line break. The labels are padded with leading spaces, which relies on
  // the fixed-width font the constructor gives memSharedMemory.
  auto line = [&m](const std::string& l) { m += l + kCrLf; };
  line(" DB update count: " + std::to_string(s.CellsWritten));
  line(" DB clean count: " + std::to_string(s.CellsCleaned));
  // Zero stands for "nothing yet" in the times, the latitude and the depth, which then show their
  // label alone. The tide height is always printed, as 0.0 is an ordinary height.
  line(s.HandOver != 0 ? " Last DB Update: " + dateTime(s.HandOver) : std::string(" Last DB update: "));
  line(s.TideWritten != 0 ? "Last Tide Update: " + dateTime(s.TideWritten) : std::string("Last Tide update: "));
  line("  Last Location: " + (s.Latitude != 0 ? decimals(s.Latitude, 6) + " " + decimals(s.Longitude, 6) : std::string()));
  switch (s.PeanoLevel) {
    case 0: line("   DB Precision: 0"); break;
    case 9: line("   DB Precision: 20m"); break;
    case 11: line("   DB Precision: 10"); break;
    case 13: line("   DB Precision: 5"); break;
    case 15: line("   DB Precision: 2.5m"); break;
    // A level without a label is shown as its bare number with a "b" in front, so 7 reads "b7".
    default: line("  DB Precision: b" + std::to_string(s.PeanoLevel)); break;
  }
  line(s.TideInUse ? "    Tide Active: Yes" : "    Tide Active: No");
  line("  Last Depth(m): " + (s.Depth != 0 ? decimals(s.Depth, 1) : std::string()));
  line("Current Tide(m): " + decimals(s.TideHeight, 1));
  line("   Tide Station: " + s.StationName);
  line("       GPS Time: " + (s.FixDateTime != 0 ? dateTime(s.FixDateTime) : std::string()));
  line("BrineDBlog DB: " + s.DatabasePath);
  line("ORVKeelby Flag Status " + std::to_string(s.F1) + (s.F1 == 0 ? ": Successful" : ""));
  static const char* bits[] = {"Invalid date from GPS.", "Position problem - usually no new position from GPS.",
                               "No Depth received since last log entry.", "Depth outside predefined range.",
                               "Suspend logging."};
  // Bit 0 belongs to the first text and bit 4 to the last, so the order of the array matters. A
  // value of 5 has bits 0 and 2 set and adds the invalid date and the missing depth lines. Higher
  // bits show only in the number printed above.
  for (int b = 0; b < 5; ++b)
    if (s.F1 & (1u << b)) line(bits[b]);
  return m;
}

// Level 15 is expected inshore and 9 otherwise, which the memo labels 2.5m and 20m. Level 0 never
// counts as a mismatch, while 11 does in both modes.
bool PrecisionMismatch(int order, bool inshore) { return order != 0 && order != (inshore ? 15 : 9); }

// Each pair is a file name below the install folder's bin directory and the label put before its
// version. The messages appear in this order.
std::vector<std::pair<std::string, std::string>> VersionPrograms() {
  return {{"benthora", "Benthora: "},       {"gridwright", "Gridwright: "},
          {"quaymaster", "Quay Master: "},  {"brinedblog3d", "BrineDBLog: "},
          {"benthoranav", "Benthora Navigator: "}, {"orvkeelby3d", "ORVKeelby3D: "}};
}

}  // namespace sysinfo

namespace {
void setState(QLabel* l, bool running) {
  l->setText(running ? "Running" : "Not Active");
  l->setStyleSheet(running ? "color: green; font-weight: bold;" : "color: red; font-weight: bold;");
}
QString q(const std::string& s) { return QString::fromStdString(s); }
// Hands the label back so that the constructor can create, name, store and add it in one
// expression.
QLabel* named(QLabel* l, const char* n) {
  l->setObjectName(n);
  return l;
}
QPushButton* button(const char* text, const char* n, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(n);
  return b;
}
}  // namespace

TdlgSysInfo::TdlgSysInfo(IPlotterHost* host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), host_(host), ship_(std::make_unique<TShipData>()) {
  // Without a host, a default one stands in, so the other methods can use host_ without a null
  // check. It is static and therefore outlives every dialog that points to it.
  static IPlotterHost nullHost;
  if (!host_) host_ = &nullHost;
  setObjectName("dlgSysInfo");
  setWindowTitle("System Information");
  // The dialog must be created with new, since closing it deletes it.
  setAttribute(Qt::WA_DeleteOnClose);
  pgcSysInfo = new QTabWidget(this);
  pgcSysInfo->setObjectName("pgcSysInfo");

  // System
  auto* sys = new QWidget;
  auto* sf = new QFormLayout(sys);
  sf->addRow("ORVKeelby:", lblKeelby = named(new QLabel(sys), "lblKeelby"));
  sf->addRow("BrineDBLog:", lblBrineDB = named(new QLabel(sys), "lblBrineDB"));
  sf->addRow("Firebird:", lblFirebird = named(new QLabel(sys), "lblFirebird"));
  sf->addRow("Supported Plotter:", lblPlotter = named(new QLabel(sys), "lblPlotter"));
  sf->addRow("Shared Memory:", lblSharedMemory = named(new QLabel(sys), "lblSharedMemory"));
  sf->addRow("Camera Mode:", lblCameraMode = named(new QLabel(sys), "lblCameraMode"));
  sf->addRow("Gridsize:", lblGridSize = named(new QLabel(sys), "lblGridSize"));
  sf->addRow("# Textures Units:", lblTextureUnits = named(new QLabel(sys), "lblTextureUnits"));
  sf->addRow("Graphics Card:", lblGraphicsCard = named(new QLabel(sys), "lblGraphicsCard"));
  btnFileVersions = button("File versions", "btnFileVersions", sys);
  sf->addRow(QString(), btnFileVersions);
  pgcSysInfo->addTab(sys, "System");

  // Database
  auto* db = new QWidget;
  memDatabase = new QPlainTextEdit(db);
  memDatabase->setObjectName("memDatabase");
  memDatabase->setReadOnly(true);
  lblServiceState = named(new QLabel(db), "lblServiceState");
  btnStopBrine = button("Stop BrineDBLog service", "btnStopBrine", db);
  btnStartBrine = button("Start BrineDBLog service", "btnStartBrine", db);
  auto* dbButtons = new QHBoxLayout;
  dbButtons->addWidget(btnStopBrine);
  dbButtons->addWidget(btnStartBrine);
  dbButtons->addStretch();
  auto* dv = new QVBoxLayout(db);
  dv->addWidget(memDatabase);
  dv->addWidget(lblServiceState);
  dv->addLayout(dbButtons);
  pgcSysInfo->addTab(db, "Database");

  // Shared Memory
  auto* shm = new QWidget;
  memSharedMemory = new QPlainTextEdit(shm);
  memSharedMemory->setObjectName("memSharedMemory");
  memSharedMemory->setReadOnly(true);
  memSharedMemory->setFont(QFont("Monospace"));
  lblPrecisionWarning = named(new QLabel(
      "Warning BrineDBLog is running at a different precision to Benthora. Please reboot your PC to correct.", shm),
      "lblPrecisionWarning");
  lblPrecisionWarning->setWordWrap(true);
  lblPrecisionWarning->setStyleSheet("color: red; font-weight: bold;");
  lblPrecisionWarning->setVisible(false);
  btnResetCounters = button("Reset BrineDBLog counters", "btnResetCounters", shm);
  chkAutoUpdate = new QCheckBox("Auto Update", shm);
  chkAutoUpdate->setObjectName("chkAutoUpdate");
  auto* shmButtons = new QHBoxLayout;
  shmButtons->addWidget(btnResetCounters);
  shmButtons->addStretch();
  shmButtons->addWidget(chkAutoUpdate);
  auto* shv = new QVBoxLayout(shm);
  shv->addWidget(memSharedMemory);
  shv->addWidget(lblPrecisionWarning);
  shv->addLayout(shmButtons);
  pgcSysInfo->addTab(shm, "Shared Memory");

  // Tech Support
  auto* tech = new QWidget;
  pgcTech = new QTabWidget(tech);
  pgcTech->setObjectName("pgcTech");
  auto* adv = new QWidget;
  cbxGS = new QComboBox(adv);
  cbxGS->setObjectName("cbxGS");
  cbxGS->addItems({"512", "1024"});
  edtContourSize = new QLineEdit(adv);
  edtContourSize->setObjectName("edtContourSize");
  edtContourSize->setMaximumWidth(60);
  btnContourColour = button("Change Contour Colour", "btnContourColour", adv);
  lblContourColour = named(new QLabel("Contour Colour", adv), "lblContourColour");
  auto* af = new QFormLayout(adv);
  af->addRow("Benthora display grid size", cbxGS);
  af->addRow("Contour size (default 1)", edtContourSize);
  auto* colourRow = new QHBoxLayout;
  colourRow->addWidget(btnContourColour);
  colourRow->addWidget(lblContourColour);
  colourRow->addStretch();
  af->addRow(colourRow);
  pgcTech->addTab(adv, "Advanced Options");
  auto* data = new QWidget;
  btnDeleteRH = button("Delete all roughness and hardness data", "btnDeleteRH", data);
  btnDeleteDepth = button("Delete all depth data", "btnDeleteDepth", data);
  auto* dfv = new QVBoxLayout(data);
  auto* note = new QLabel("Note! These functions should only be used if directed by Tech Support.", data);
  note->setStyleSheet("color: red;");
  dfv->addWidget(note);
  dfv->addWidget(btnDeleteRH, 0, Qt::AlignLeft);
  dfv->addWidget(btnDeleteDepth, 0, Qt::AlignLeft);
  dfv->addStretch();
  pgcTech->addTab(data, "Data Functions");
  auto* info = new QWidget;
  btnShowOpenQueries = button("Show database tables currently open", "btnShowOpenQueries", info);
  auto* iv = new QVBoxLayout(info);
  iv->addWidget(btnShowOpenQueries, 0, Qt::AlignLeft);
  iv->addStretch();
  pgcTech->addTab(info, "System Info");
  (new QVBoxLayout(tech))->addWidget(pgcTech);
  // The tabs are addressed by position further down: 3 is this tab, and 0 in pgcTech is Advanced
  // Options. Adding or moving a tab means changing those numbers as well.
  pgcSysInfo->addTab(tech, "Tech Support");

  lblLastUpdate = named(new QLabel(this), "lblLastUpdate");
  btnRefresh = button("Refresh", "btnRefresh", this);
  btnTechSupport = button("Tech Support", "btnTechSupport", this);
  btnExit = button("Exit", "btnExit", this);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lblLastUpdate);
  bottom->addStretch();
  bottom->addWidget(btnTechSupport);
  bottom->addWidget(btnRefresh);
  bottom->addWidget(btnExit);
  auto* v = new QVBoxLayout(this);
  v->addWidget(pgcSysInfo);
  v->addLayout(bottom);
  resize(560, 480);

  tmrAutoUpdate = new QTimer(this);
  tmrAutoUpdate->setObjectName("tmrAutoUpdate");
  tmrAutoUpdate->setInterval(1000);
  // The signals are connected only after the tabs and the grid size items exist. Adding the first
  // of them already changes the current index, which would otherwise load the pages or write the
  // profile during construction.
  connect(tmrAutoUpdate, &QTimer::timeout, this, [this] { btnRefreshClick(); });
  connect(chkAutoUpdate, &QCheckBox::toggled, this, [this](bool on) { on ? tmrAutoUpdate->start() : tmrAutoUpdate->stop(); });
  connect(btnRefresh, &QPushButton::clicked, this, [this] { btnRefreshClick(); });
  connect(btnExit, &QPushButton::clicked, this, [this] { close(); });
  connect(btnStopBrine, &QPushButton::clicked, this, [this] { btnStopBrineClick(); });
  connect(btnStartBrine, &QPushButton::clicked, this, [this] { btnStartBrineClick(); });
  connect(btnResetCounters, &QPushButton::clicked, this, [this] { btnResetCountersClick(); });
  connect(btnFileVersions, &QPushButton::clicked, this, [this] { btnFileVersionsClick(); });
  connect(btnTechSupport, &QPushButton::clicked, this, [this] { pgcSysInfo->setCurrentIndex(3); });
  connect(pgcSysInfo, &QTabWidget::currentChanged, this, [this](int i) {
    if (i == 3) showTech();
  });
  connect(pgcTech, &QTabWidget::currentChanged, this, [this](int i) {
    if (i == 0) showAdvanced();
  });
  connect(cbxGS, &QComboBox::currentIndexChanged, this, [this] { cbxGSChange(); });
  // textEdited is sent for typing but not for setText(), so showAdvanced() can fill the field
  // without the value being written back.
  connect(edtContourSize, &QLineEdit::textEdited, this, [this] { edtContourSizeChange(); });
  connect(btnContourColour, &QPushButton::clicked, this, [this] { btnContourColourClick(); });
  connect(btnDeleteRH, &QPushButton::clicked, this, [this] { btnDeleteRHClick(); });
  connect(btnDeleteDepth, &QPushButton::clicked, this, [this] { btnDeleteDepthClick(); });
  connect(btnShowOpenQueries, &QPushButton::clicked, this, [this] {
    // Override cursors form a stack, so each one set needs its own restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    host_->ShowOpenQueries();
    QApplication::restoreOverrideCursor();
  });
}

// Defined here, where TShipData is a complete type, because destroying ship_ needs its full
// definition.
TdlgSysInfo::~TdlgSysInfo() = default;

void TdlgSysInfo::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events come from the window system, for instance when the window is restored.
  // They must not throw the user back to the first tab.
  if (!e->spontaneous()) FormShow();
}

void TdlgSysInfo::FormShow() {
  pgcSysInfo->setCurrentIndex(0);
  // An invalid time makes the refresh below look for the hub at once instead of waiting out the
  // minute.
  LastProcessScan = QDateTime();
  btnRefreshClick();
}

void TdlgSysInfo::btnRefreshClick() {
  // The timer rests during a refresh and is started again at the end, so the second until the next
  // one counts from when this one finished, however long it took.
  const bool timed = tmrAutoUpdate->isActive();
  tmrAutoUpdate->stop();
  lblLastUpdate->setText(QDateTime::currentDateTime().toString("dd/MM/yyyy hh:mm:ss"));
  // State 4 is the one shown as running; any other value counts as not active.
  const bool logger = uService::GetServiceState(kLoggerServiceName) == 4;
  setState(lblBrineDB, logger);
  lblServiceState->setText(logger ? "BrineDBLog3D service is running" : "BrineDBLog3D service is not running");
  setState(lblFirebird, uService::GetServiceState(kDatabaseServerServiceName) == 4);

  const TPlotterFacts facts = host_->Facts();
  lblPlotter->setText(q(facts.PlotterText));
  const int shmVersion = VarToInt(ReadAllUsersValue("SharedMemoryVersion", "i", 3, false), 3);
  lblSharedMemory->setText(q(sysinfo::SharedMemoryText(shmVersion)));
  lblCameraMode->setText(q(sysinfo::CameraModeText(facts.CameraMode)));
  lblGridSize->setText(QString::number(facts.GridSize));
  lblTextureUnits->setText(QString::number(facts.TextureUnits));
  lblGraphicsCard->setText(q(facts.GraphicsCard));

  // The hub is looked for at most once a minute.
  const QDateTime now = QDateTime::currentDateTime();
  if (!LastProcessScan.isValid() || LastProcessScan.secsTo(now) > 60) {
    // Noted before the attempt, so a failing search also waits for its next turn. The label then
    // keeps the state it had. With one refresh a second the search repeats once more than 60 full
    // seconds have passed.
    LastProcessScan = now;
    try {
      setState(lblKeelby, winmsg::IsProgramRunning("orvkeelby3d"));
    } catch (const std::exception&) {
    }
  }

  sysinfo::TDatabaseFacts f;
  f.Path = facts.DatabasePath;
  f.DataPath = facts.DataPath;
  f.LastError = facts.LastError;
  struct stat st {};
  // With no path, or a file that cannot be examined, Age stays empty and DatabaseMemo() leaves its
  // line out.
  if (!f.Path.empty() && ::stat(f.Path.c_str(), &st) == 0) {
    f.Age = QDateTime::fromSecsSinceEpoch(st.st_mtime).toString("dd/MM/yyyy hh:mm:ss").toStdString();
    f.Size = static_cast<long long>(st.st_size);
  }
  // The arguments go fine, coarse, rough, while the memo prints coarse first as "Deepsea" and fine
  // second as "Inshore".
  host_->DatabaseStatistics(f.Fine, f.Coarse, f.Rough);
  memDatabase->setPlainText(q(sysinfo::DatabaseMemo(f)));

  TTideStatus s;
  if (ship_->ReadTideStatus(s)) {
    memSharedMemory->setPlainText(q(sysinfo::SharedMemoryMemo(s)));
    lblPrecisionWarning->setVisible(sysinfo::PrecisionMismatch(s.PeanoLevel, facts.Inshore));
  } else {
    memSharedMemory->setPlainText("Unable to get keelby shared memory");
    // With no status there is no level to compare, so a warning from an earlier refresh must not
    // stay up.
    lblPrecisionWarning->setVisible(false);
  }
  if (timed || chkAutoUpdate->isChecked()) tmrAutoUpdate->start();
}

void TdlgSysInfo::btnStopBrineClick() {
  if (!AskDialogYesNo("Warning the BrineDBlog service is responsible for recording you depth data to the database. "
                      "Only stop this service if directed by Tech Support. Do you wish to proceed?"))
    return;
  // Reached only after a yes. The refresh that follows updates the state label and the service's
  // line on the System tab.
  SetLoggerServiceRunning(false);
  btnRefreshClick();
}

void TdlgSysInfo::btnStartBrineClick() {
  SetLoggerServiceRunning(true);
  btnRefreshClick();
}

// The logging service sees -1 and resets both of its counters.
void TdlgSysInfo::btnResetCountersClick() { ship_->SetIntChannel(106, -1); }

void TdlgSysInfo::btnFileVersionsClick() {
  const std::string bin = host_->Facts().InstallPath + "/bin/";
  for (const auto& [file, label] : sysinfo::VersionPrograms()) {
    TrsFileVersion v;
    // A program that is not installed, or whose version cannot be read, is passed over in silence.
    // The others each get a message of their own, so several may follow one another, and none
    // appears if nothing is found.
    if (!std::filesystem::exists(bin + file) || !v.ReadFromFile(bin + file)) continue;
    ShowDialogMessage(label + std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." +
                      std::to_string(v.Release) + "." + std::to_string(v.Build));
  }
}

void TdlgSysInfo::showTech() {
  // setCurrentIndex() calls cbxGSChange() before it returns. The flag keeps that call from writing
  // the profile, which matters for a stored size the list does not offer: 2048 selects the 512
  // entry but must not be replaced by 512 just because the tab was opened.
  filling_ = true;
  cbxGS->setCurrentIndex(VarToInt(ReadProfileValue("GridSize", "i", 1024), 1024) == 1024 ? 1 : 0);
  filling_ = false;
  // Opening the outer tab does not change pgcTech's own index, so no signal of its own would fill
  // the Advanced Options page.
  if (pgcTech->currentIndex() == 0) showAdvanced();
}

void TdlgSysInfo::showAdvanced() {
  edtContourSize->setText(QString::number(VarToInt(ReadProfileValue("ContourSize", "i", 1), 1)));
  // The colour is packed with red in the lowest byte, then green, then blue: 255 is pure red and
  // 16711680 (0xFF0000) pure blue.
  const int c = VarToInt(ReadProfileValue("ContourColour", "i", 0), 0);
  // btnContourColourClick() starts from this record, so it is brought in line with the profile
  // whenever the page is filled.
  BenthoraRecord.ContourColour = c;
  lblContourColour->setStyleSheet(
      QString("color: %1;").arg(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF).name()));
}

void TdlgSysInfo::cbxGSChange() {
  if (filling_) return;
  WriteProfileValue("GridSize", "i", cbxGS->currentIndex() == 1 ? 1024 : 512);
}

// Runs on each keystroke, so it also sees half-typed input. An empty field or text that is no
// whole number changes nothing.
void TdlgSysInfo::edtContourSizeChange() {
  bool ok = false;
  const int size = edtContourSize->text().trimmed().toInt(&ok);
  if (!ok) return;
  // Only 1 to 5 is stored. Typing 12 stores the 1 first and then leaves it in place, since 12 is
  // out of range.
  if (size >= 1 && size <= 5) {
    WriteProfileValue("ContourSize", "i", size);
    BenthoraRecord.ContourSize = size;
  }
  host_->ApplyContourStyle(true);
}

void TdlgSysInfo::btnContourColourClick() {
  const int c = BenthoraRecord.ContourColour;
  QColor colour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  // Nothing happens if no colour chooser is set or the user cancels. The chooser starts from the
  // present colour and puts the new one into the same variable.
  if (!DialogPrompts().ChooseColour || !DialogPrompts().ChooseColour(colour)) return;
  // Packs the colour in the order showAdvanced() unpacks it: red 0x12, green 0x34 and blue 0x56
  // become 0x563412. Transparency is not kept.
  const int w = colour.red() | (colour.green() << 8) | (colour.blue() << 16);
  WriteProfileValue("ContourColour", "i", w);
  BenthoraRecord.ContourColour = w;
  lblContourColour->setStyleSheet(QString("color: %1;").arg(colour.name()));
  // Called after the profile and the record are up to date, so the host finds the new colour in
  // both.
  host_->ApplyContourStyle(true);
}

void TdlgSysInfo::btnDeleteRHClick() {
  if (!AskDialogYesNo("Warning! this function will delete all your roughness and hardness points. Ok to proceed?"))
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The counts on the Database tab are not touched here; they follow with the next refresh.
  host_->DeleteAllRoughData();
  QApplication::restoreOverrideCursor();
}

void TdlgSysInfo::btnDeleteDepthClick() {
  // Depth points have their own question and their own host call, so neither delete button removes
  // the other's data through this dialog.
  if (!AskDialogYesNo("Warning! this function will delete all your depth points. Ok to proceed?")) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  host_->DeleteAllDepthData();
  QApplication::restoreOverrideCursor();
}
