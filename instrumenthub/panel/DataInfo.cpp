/*
 * Builds and refreshes the window of incoming data, and a small dialog that explains a pair of
 * status words. The constructor creates the read-only boxes through AddBox, which files each one
 * under its name; ShowView later copies a view's texts into them by those names. Widgets are
 * rewritten only when their text differs. The error memo is not filled by ShowView directly:
 * writing the flag boxes fires textChanged, and edtFlagsChange reads the flags back from the
 * boxes. The status dialog takes its words once, at construction, and does not follow later
 * changes.
 */
#include "instrumenthub/panel/DataInfo.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace hub {

namespace {

// The Notus sensor boxes: the caption the handlers use, the box's name.
const std::pair<const char*, const char*> kNotusBoxes[] = {
    {"Port Door", "edtPortDoor"},     {"Inner Portr", "edtInnerPort"}, {"Clump", "edtClump"},
    {"Inner Starb", "edtInnerStarb"}, {"Starb Door", "edtStarbDoor"},  {"Spread Port", "edtSpreadPort"},
    {"Spread Starb", "edtSpreadStarb"}};

// Gives false for an empty box or a text that is not an unsigned number; v is then 0, so the
// result has to be tested to tell that from a real 0.
bool ReadFlag(const QString& text, unsigned& v) {
  bool ok = false;
  v = text.trimmed().toUInt(&ok);
  return ok;
}

}  // namespace

TdlgDataInfo::TdlgDataInfo(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName("dlgDataInfo");
  setWindowTitle("Incoming Data");
  auto* top = new QGridLayout(this);

  auto* vessel = new QGroupBox("Vessel Data", this);
  vessel->setObjectName("grpVessel");
  // The grid has to exist before the first AddBox, which fetches it from the group with an
  // unchecked cast.
  new QGridLayout(vessel);
  AddBox(vessel, "edtTime", "UTC Time", 0, 0);
  AddBox(vessel, "edtDate", "Date", 0, 2);
  AddBox(vessel, "edtLat", "Latitude", 1, 0);
  AddBox(vessel, "edtLong", "Longitude", 1, 2);
  AddBox(vessel, "edtHeading", "Heading", 2, 0);
  AddBox(vessel, "edtSOG", "SOG", 2, 2);
  AddBox(vessel, "edtCOG", "COG", 3, 0);
  AddBox(vessel, "edtDepth", "Depth(m)", 3, 2);
  // Works only after the "edtDepth" box is added, since AddBox gives that one caption its object
  // name. SetRoughSeas uses the pointer without a test.
  depthCaption_ = vessel->findChild<QLabel*>("lblDepth");
  AddBox(vessel, "edtTide", "Tide", 4, 0);
  AddBox(vessel, "edtDepthOffset", "Depth offset", 4, 2);
  progress_ = new QLabel("/", vessel);
  progress_->setObjectName("lblProgress");
  static_cast<QGridLayout*>(vessel->layout())->addWidget(progress_, 5, 0);
  rmcWarning_ = new QLabel(vessel);
  rmcWarning_->setObjectName("lblRMCWarning");
  rmcWarning_->setStyleSheet("color: red");
  static_cast<QGridLayout*>(vessel->layout())->addWidget(rmcWarning_, 5, 1, 1, 3);
  top->addWidget(vessel, 0, 0);

  auto* net = new QGroupBox("Data From Net", this);
  net->setObjectName("grpNet");
  auto* ng = new QGridLayout(net);
  AddBox(net, "edtNetLat", "Net Latitude", 0, 0);
  AddBox(net, "edtNetLong", "Net Longitude", 0, 2);
  AddBox(net, "edtNetDepth", "Net Depth", 1, 0);
  AddBox(net, "edtNetHeight", "Net Height", 1, 2);
  AddBox(net, "edtNetHeading", "Net Heading", 2, 0);
  AddBox(net, "edtSpread", "Spread", 2, 2);
  AddBox(net, "edtOpening", "Opening", 3, 0);
  AddBox(net, "edtTemp", "Temperature", 3, 2);
  // The sensor boxes go two to a row, with the caption in column 0 or 2 and the box to its right.
  // The seven entries fill rows 4 to 6 and the left half of row 7.
  int row = 4, column = 0;
  for (const auto& [caption, name] : kNotusBoxes) {
    AddBox(net, name, caption, row, column);
    column = column == 0 ? 2 : 0;
    if (column == 0) ++row;
  }
  // A half-filled last row is closed before the radar group is placed: after seven boxes row goes
  // from 7 to 8, so the group does not land on the last box.
  if (column != 0) ++row;
  auto* arpa = new QGroupBox("Arpa Targets", net);
  auto* av = new QVBoxLayout(arpa);
  arpa_ = new QLabel(arpa);
  arpa_->setObjectName("lblArpaData");
  arpaRaw_ = new QLabel(arpa);
  arpaRaw_->setObjectName("lblArpaDataRaw");
  for (QLabel* l : {arpa_, arpaRaw_}) {
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    av->addWidget(l);
  }
  ng->addWidget(arpa, row, 0, 1, 4);
  // Spans two rows, beside both the vessel and the roughness groups; talkers and flags share the
  // row below.
  top->addWidget(net, 0, 1, 2, 1);

  auto* rh = new QGroupBox("Roughness Hardness", this);
  rh->setObjectName("grpRoughness");
  new QGridLayout(rh);
  AddBox(rh, "edtRoughRaw", "Roughness", 0, 0);
  AddBox(rh, "edtHardRaw", "Hardness", 0, 2);
  AddBox(rh, "edtRoughScaled", "Scaled roughness", 1, 0);
  AddBox(rh, "edtHardScaled", "Scaled hardness", 1, 2);
  AddBox(rh, "edtRHDepth", "Depth", 2, 0);
  top->addWidget(rh, 1, 0);

  auto* talkers = new QGroupBox("Available NMEA Talkers", this);
  talkers->setObjectName("grpTalkers");
  talkers_ = new QLabel(talkers);
  talkers_->setObjectName("lblTalkers");
  talkers_->setWordWrap(true);
  talkers_->setMinimumHeight(36);
  (new QVBoxLayout(talkers))->addWidget(talkers_);
  top->addWidget(talkers, 2, 0);

  auto* flags = new QGroupBox("Data Error Flags", this);
  flags->setObjectName("grpFlags");
  auto* fg = new QGridLayout(flags);
  AddBox(flags, "edtFlags", "Flags", 0, 0);
  AddBox(flags, "edtFlags2", "Flags2", 0, 2);
  fg->addWidget(new QLabel("Errors", flags), 1, 0);
  errors_ = new QPlainTextEdit(flags);
  errors_->setObjectName("memErrors");
  errors_->setReadOnly(true);
  errors_->setMaximumHeight(90);
  fg->addWidget(errors_, 1, 1, 1, 3);
  top->addWidget(flags, 2, 1);

  // Every change of the flags or of the classification boxes rebuilds the memo.
  for (const char* name : {"edtFlags", "edtFlags2", "edtRoughRaw", "edtHardRaw", "edtRoughScaled", "edtHardScaled",
                           "edtRHDepth"})
    connect(boxes_[name], &QLineEdit::textChanged, this, [this] { edtFlagsChange(); });
}

// Adds a caption at the given column and its box one column further, so pairs in one row start at
// columns 0 and 2. The name serves as object name and as key in boxes_, and must be the same one
// ShowView uses. Qt's parent ownership deletes both widgets with the group.
QLineEdit* TdlgDataInfo::AddBox(QWidget* group, const char* name, const QString& caption, int row, int column) {
  auto* grid = static_cast<QGridLayout*>(group->layout());
  auto* label = new QLabel(caption, group);
  // The depth caption changes with rough-sea averaging.
  if (std::string(name) == "edtDepth") label->setObjectName("lblDepth");
  auto* box = new QLineEdit(group);
  box->setObjectName(name);
  box->setReadOnly(true);
  box->setMinimumWidth(90);
  grid->addWidget(label, row, column);
  grid->addWidget(box, row, column + 1);
  boxes_[name] = box;
  return box;
}

void TdlgDataInfo::SetRoughSeas(bool on) { depthCaption_->setText(on ? "Depth(Avg)(m)" : "Depth(m)"); }

// The comparison matters because setText moves the cursor and drops the selection even when the
// text is the same, which would disturb someone copying a value during refreshes.
void TdlgDataInfo::Set(QLineEdit* box, const std::string& text) {
  const QString t = QString::fromStdString(text);
  if (box->text() != t) box->setText(t);
}

// Copies a whole view into the window. The tables below hold pointers to the view's strings, which
// is fine because they are used only within this call. Each name in them must have been given to
// AddBox, as boxes_[name] is used without a check.
void TdlgDataInfo::ShowView(const TDataInfoView& v) {
  const QString caption =
      QString("Incoming Data. Status = %1").arg(v.nav.waiting ? "Waiting" : "Processing");
  if (windowTitle() != caption) setWindowTitle(caption);
  const auto& n = v.nav;
  const std::pair<const char*, const std::string*> nav[] = {
      {"edtTime", &n.time},       {"edtDate", &n.date},   {"edtLat", &n.latitude},
      {"edtLong", &n.longitude},  {"edtHeading", &n.heading}, {"edtSOG", &n.speed},
      {"edtCOG", &n.course},      {"edtDepth", &n.depth}, {"edtDepthOffset", &n.depthOffset},
      {"edtTemp", &n.temperature}, {"edtTide", &v.tide}};
  for (const auto& [name, text] : nav) Set(boxes_[name], *text);
  const auto& t = v.net;
  const std::pair<const char*, const std::string*> net[] = {
      {"edtNetLat", &t.netLat},         {"edtNetLong", &t.netLon},       {"edtNetDepth", &t.netDepth},
      {"edtNetHeight", &t.netHeight},   {"edtNetHeading", &t.netHeading}, {"edtSpread", &t.netSpread},
      {"edtOpening", &t.netOpening},    {"edtRoughRaw", &t.roughRaw},    {"edtHardRaw", &t.hardRaw},
      {"edtRoughScaled", &t.roughScaled}, {"edtHardScaled", &t.hardScaled}, {"edtRHDepth", &t.rhDepth}};
  for (const auto& [name, text] : net) Set(boxes_[name], *text);
  for (const auto& [caption, name] : kNotusBoxes) {
    // The caption is also the key the sensor value is stored under, so its spelling has to match
    // exactly, "Inner Portr" included. A sensor with no entry empties its box instead of keeping
    // an old reading.
    auto it = t.sensors.find(caption);
    Set(boxes_[name], it == t.sensors.end() ? std::string() : it->second);
  }
  // Each changed flag box rebuilds the memo at once. Going from 3 and 0 to 5 and 8, the memo is
  // first made from 5 and 0, then from 5 and 8, so it ends up right. On the first fill the second
  // box is still empty, and the memo stays blank until it is written.
  Set(boxes_["edtFlags"], std::to_string(v.f1));
  Set(boxes_["edtFlags2"], std::to_string(v.f2));
  const QString mark = QString::fromStdString(n.progressMark);
  if (progress_->text() != mark) progress_->setText(mark);
  const QString rmc = QString::fromStdString(n.rmcWarning);
  if (rmcWarning_->text() != rmc) rmcWarning_->setText(rmc);
  const QString talkers = QString::fromStdString(n.availableTalkers);
  if (talkers_->text() != talkers) talkers_->setText(talkers);
  const QString arpa = QString::fromStdString(n.arpaData);
  if (arpa_->text() != arpa) arpa_->setText(arpa);
  // Trimmed before the comparison, so that the label's text and the new text are compared in the
  // same form; a trailing line end would otherwise make them differ at every refresh.
  const QString raw = QString::fromStdString(n.arpaRaw).trimmed();
  if (arpaRaw_->text() != raw) arpaRaw_->setText(raw);
}

// Builds the error list from the texts of the two flag boxes. Unless both read as numbers, the
// memo is emptied. The casts keep the low 16 bits: 65537 would count as 1.
void TdlgDataInfo::edtFlagsChange() {
  unsigned f1 = 0, f2 = 0;
  QString text;
  if (ReadFlag(boxes_["edtFlags"]->text(), f1) && ReadFlag(boxes_["edtFlags2"]->text(), f2)) {
    QStringList lines;
    for (const std::string& l : hubnmea::StatusErrorLines(static_cast<std::uint16_t>(f1), static_cast<std::uint16_t>(f2)))
      lines << QString::fromStdString(l);
    text = lines.join('\n');
  }
  // An unchanged list is left alone, so that a rebuild does not reset the memo's scroll position.
  if (errors_->toPlainText() != text) errors_->setPlainText(text);
}

// Looks the name up with find, so an unknown name gives an empty text and adds no null entry to
// boxes_.
QString TdlgDataInfo::Box(const char* name) const {
  auto it = boxes_.find(name);
  return it == boxes_.end() ? QString() : it->second->text();
}

QString TdlgDataInfo::Errors() const { return errors_->toPlainText(); }

TdlgStatus::TdlgStatus(std::uint16_t f1, std::uint16_t f2, QWidget* parent) : QDialog(parent) {
  setObjectName("dlgStatus");
  setWindowTitle("Incoming data status");
  auto* v = new QVBoxLayout(this);
  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName("memStatus");
  memo_->setReadOnly(true);
  memo_->setPlainText(QString::fromStdString(hubnmea::StatusDialogText(f1, f2)).replace("\r\n", "\n"));
  v->addWidget(memo_);
  auto* exit = new QPushButton("Exit", this);
  exit->setObjectName("btnExit");
  v->addWidget(exit, 0, Qt::AlignRight);
  connect(exit, &QPushButton::clicked, this, &QDialog::accept);
  resize(380, 240);
}

QString TdlgStatus::Text() const { return memo_->toPlainText(); }

}  // namespace hub
