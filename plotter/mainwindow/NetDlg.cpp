/*
 * Lets the user describe a trawl net and hands it to the host through the callbacks and wire
 * spinner in host_. The edits hold lengths in the depth unit, while wire_, sweep_ and offset_ hold
 * metres, so values pass through EditMetres and SetEditMetres on the way. Showing the dialog
 * restores the stored system and type. Apply checks the entries, copies them into the members and
 * globals, writes the net file of the chosen type and closes. Closing by any button ends in
 * FormClose, which informs the host again. The geometry methods work from the metre members, not
 * from unapplied text.
 */
#include "plotter/mainwindow/NetDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <cmath>

#include "Common/components/IASciEdit.h"
#include "Common/components/Scale.h"
#include "Common/geo/UnitConversion.h"
#include "Common/settings/uORV_Functions.h"

// 0 means no net. Otherwise it is the index in cbxNetOpt plus one, so the seven entries 0 to 6
// give 1 to 7. Code that compares the combo index and code that compares NetSystem are therefore
// one apart.
int NetSystem = 0;
int NetSensor = 0;
// True when the opening is to come from the sensor (Dynamic) rather than from the edit.
// UseNetSpread is the same for the spread. Apply sets both, and FormShow puts the radio buttons
// back from them.
bool UseNetOpening = false;
bool UseNetSpread = false;

namespace {
TIASciEdit* numberEdit(QWidget* parent, const char* name, const char* text) {
  auto* e = new TIASciEdit(parent);
  e->setObjectName(name);
  e->SetSciType(TIASciType::iastFloat);
  // The dialog shows its lengths in whole units, as it loads and rounds them; a checked entry
  // keeps that form rather than the edit's own five decimals.
  e->SetSciNFixedAllDigits(1);
  e->SetSciNFixedPrecitionDigits(0);
  e->setText(text);
  e->setMaximumWidth(90);
  return e;
}
QString whole(double v) { return QString::number(std::lround(v)); }
}  // namespace

TNetFrm::TNetFrm(TNetDialogHost host, QWidget* owner) : QDialog(owner), host_(std::move(host)) {
  setObjectName("NetFrm");
  setWindowTitle("Net Details");
  // On top but not modal, so the host's window and its wire spinner stay usable while the dialog
  // is open. Values can therefore change on either side during editing.
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setModal(false);
  auto* outer = new QVBoxLayout(this);

  auto* top = new QGridLayout;
  cbxNetOpt = new QComboBox(this);
  cbxNetOpt->setObjectName("cbxNetOpt");
  for (const char* s : net::kNetSystems) cbxNetOpt->addItem(s);
  cbxNettype = new QComboBox(this);
  cbxNettype->setObjectName("cbxNettype");
  cbxNettype->setToolTip("Select Nettype");
  for (const char* s : net::kNetTypes) cbxNettype->addItem(s);
  top->addWidget(new QLabel("Net system", this), 0, 0);
  top->addWidget(cbxNetOpt, 0, 1);
  top->addWidget(new QLabel("Net type", this), 1, 0);
  top->addWidget(cbxNettype, 1, 1);
  outer->addLayout(top);

  auto* dims = new QGroupBox("Trawl", this);
  auto* g = new QGridLayout(dims);
  int row = 0;
  // Adds one row of caption, edit and unit, and moves row on. Each unit label is also kept in
  // unitLabels, because "(m)" is just a start value that FormShow replaces with the current depth
  // unit.
  auto addRow = [&](const char* caption, QWidget* edit, QLabel** captionOut = nullptr, QLabel** unitOut = nullptr) {
    auto* c = new QLabel(caption, dims);
    auto* u = new QLabel("(m)", dims);
    unitLabels.push_back(u);
    g->addWidget(c, row, 0);
    g->addWidget(edit, row, 1);
    g->addWidget(u, row, 2);
    if (captionOut) *captionOut = c;
    if (unitOut) *unitOut = u;
    ++row;
  };
  WireEdit = numberEdit(dims, "WireEdit", "100");
  WireEdit->setToolTip("Wire length");
  addRow("Wire Out", WireEdit);
  SweepEdit = numberEdit(dims, "SweepEdit", "0");
  SweepEdit->setToolTip("Sweep length");
  addRow("Sweep", SweepEdit);
  NetLength = numberEdit(dims, "NetLength", "0");
  addRow("Net length", NetLength);
  edtOpening = numberEdit(dims, "edtOpening", "0");
  edtOpening->setToolTip("Net opening");
  addRow("Fixed Net Opening", edtOpening);
  // Fixed or as the sensor reports it: a pair of its own, fixed at first.
  const auto fixedOrDynamic = [&](QRadioButton*& fixed, const char* fixedName, const char* fixedText,
                                  QRadioButton*& dynamic, const char* dynamicName, const char* dynamicText) {
    fixed = new QRadioButton(fixedText, dims);
    fixed->setObjectName(fixedName);
    dynamic = new QRadioButton(dynamicText, dims);
    dynamic->setObjectName(dynamicName);
    fixed->setChecked(true);
    // Radio buttons with the same parent exclude one another by default. Both pairs sit in dims,
    // so without a group for each pair, choosing a dynamic spread would clear the choice made for
    // the opening.
    auto* group = new QButtonGroup(this);
    group->addButton(fixed);
    group->addButton(dynamic);
    g->addWidget(fixed, row, 1);
    g->addWidget(dynamic, row++, 2);
  };
  fixedOrDynamic(rbnNOFixed, "rbnNOFixed", "Fixed", rbnNODyn, "rbnNODyn", "Dynamic");
  edtSpread = numberEdit(dims, "edtSpread", "0");
  addRow("Fixed Spread", edtSpread);
  fixedOrDynamic(rbnSpFixed, "rbnSpFixed", "Fixed spread", rbnSpDyn, "rbnSpDyn", "Dynamic spread");
  edtNetWidth = numberEdit(dims, "edtNetWidth", "110");
  addRow("Net Width", edtNetWidth, &lblNetWidth, &lblNetWidthUnit);
  PortEdit = numberEdit(dims, "PortEdit", "0");
  addRow("Port offset", PortEdit);
  StarEdit = numberEdit(dims, "StarEdit", "0");
  addRow("Starboard offset", StarEdit);
  outer->addWidget(dims);

  grpSensor = new QGroupBox("Sensor", this);
  grpSensor->setObjectName("grpSensor");
  auto* sl = new QGridLayout(grpSensor);
  HeadLineRBtn = new QRadioButton("ITI Head Line", grpSensor);
  PortRBtn = new QRadioButton("ITI Port", grpSensor);
  StarRBtn = new QRadioButton("ITI Starboard", grpSensor);
  CodEndRBtn = new QRadioButton("ITI Cod End", grpSensor);
  HeadLineRBtn->setObjectName("HeadLineRBtn");
  PortRBtn->setObjectName("PortRBtn");
  StarRBtn->setObjectName("StarRBtn");
  CodEndRBtn->setObjectName("CodEndRBtn");
  sl->addWidget(HeadLineRBtn, 0, 0);
  sl->addWidget(PortRBtn, 0, 1);
  sl->addWidget(StarRBtn, 1, 0);
  sl->addWidget(CodEndRBtn, 1, 1);
  grpSensor->setVisible(false);
  outer->addWidget(grpSensor);

  DisplayDepthBox = new QCheckBox("Display net depth", this);
  DisplayDepthBox->setObjectName("DisplayDepthBox");
  DisplayDepthBox->setChecked(true);
  chkSearchArea = new QCheckBox("Display search area", this);
  chkSearchArea->setObjectName("chkSearchArea");
  chkSearchArea->setChecked(true);
  outer->addWidget(DisplayDepthBox);
  outer->addWidget(chkSearchArea);
  lblNetStatus = new QLabel("Cancelled", this);
  lblNetStatus->setObjectName("lblNetStatus");
  outer->addWidget(lblNetStatus);

  auto* buttons = new QHBoxLayout;
  applyBtn = new QPushButton("Apply Net", this);
  applyBtn->setObjectName("applyBtn");
  CancelBtn = new QPushButton("Cancel\n Net", this);
  CancelBtn->setObjectName("CancelBtn");
  BitBtn1 = new QPushButton("Exit", this);
  BitBtn1->setObjectName("BitBtn1");
  // Push buttons in a QDialog are auto-default, so Enter in a number edit would otherwise click
  // one of them and could apply or cancel the net in the middle of an entry.
  for (QPushButton* b : {applyBtn, CancelBtn, BitBtn1}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  outer->addLayout(buttons);

  // filling_ keeps this handler quiet while FormShow sets the combos, since FormShow calls
  // cbxNetOptChange itself once everything is in place.
  connect(cbxNetOpt, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
    if (!filling_) cbxNetOptChange();
  });
  // activated comes from the user's choice alone, not from setCurrentIndex, so restoring the
  // stored entry in FormShow does not write the profile again.
  connect(cbxNetOpt, QOverload<int>::of(&QComboBox::activated), this,
          [](int i) { uORV_Functions::WriteProfileValue("NetOption", "i", i); });
  connect(cbxNettype, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
    if (!filling_) cbxNettypeChange();
  });
  connect(cbxNettype, QOverload<int>::of(&QComboBox::activated), this,
          [](int i) { uORV_Functions::WriteProfileValue("NetType", "i", i); });
  connect(applyBtn, &QPushButton::clicked, this, [this] { applyBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { close(); });
  for (QRadioButton* b : {HeadLineRBtn, PortRBtn, StarRBtn, CodEndRBtn})
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on) sensorChosen_ = true;
    });
  for (QWidget* w : std::initializer_list<QWidget*>{PortEdit, StarEdit, WireEdit}) w->installEventFilter(this);
  // Fills the edits from the net file of the first type in the list, or from its defaults, so the
  // getters give usable values before the dialog has ever been shown. It must follow the creation
  // of all the edits.
  cbxNettypeChange();
  const int percent = net::DialogScalePercent(host_.FormScale);
  if (percent != 100) {
    adjustSize();  // the laid-out size is what shrinks
    TScale scale(this);
    scale.SetScaleByPercent(percent);
    scale.ApplyScale();
  }
}

// Entering one offset edit is enough to zero the other; nothing has to be typed. Leaving WireEdit
// copies its length to the host's spinner in whole display units, with a negative entry becoming
// 0. The events are passed on, so the edits still handle them.
bool TNetFrm::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::FocusIn) {
    // Offsets are exclusive: one side at a time.
    if (o == PortEdit) StarEdit->setText("0");
    if (o == StarEdit) PortEdit->setText("0");
  } else if (e->type() == QEvent::FocusOut && o == WireEdit && host_.WireSpinner) {
    host_.WireSpinner->setValue(int(std::lround(EditMetres(WireEdit) >= 0 ? UnitConversion::MetresToDepthUnit(float(EditMetres(WireEdit))) : 0)));
  }
  return QDialog::eventFilter(o, e);
}

// Text that ParseNumber refuses counts as 0 metres, so a caller cannot tell it from a typed zero.
double TNetFrm::EditMetres(const TIASciEdit* e) const {
  double v = 0;
  if (!net::ParseNumber(e->text().toStdString(), v)) return 0;
  return UnitConversion::DepthUnitToMetres(float(v));
}

// Shows a length in metres as a whole number of display units. The fraction is lost: a converted
// 12.4 shows as 12, and a later EditMetres starts from 12.
void TNetFrm::SetEditMetres(TIASciEdit* e, double metres, bool wholeUnits) {
  const double shown = UnitConversion::MetresToDepthUnit(float(metres));
  e->setText(wholeUnits ? whole(shown) : QString::number(shown, 'f', 0));
}

// These getters read the edits directly, so they give what is typed at the moment, applied or not.
double TNetFrm::NetWidthMetres() const { return EditMetres(edtNetWidth); }
double TNetFrm::OpeningMetres() const { return EditMetres(edtOpening); }
double TNetFrm::SpreadMetres() const { return EditMetres(edtSpread); }
double TNetFrm::NetLengthMetres() const { return EditMetres(NetLength); }
bool TNetFrm::DisplayNetDepth() const { return DisplayDepthBox->isChecked(); }
// The check box is hidden for other systems but keeps its tick, so the index has to be tested as
// well.
bool TNetFrm::SearchAreaShown() const { return chkSearchArea->isChecked() && cbxNetOpt->currentIndex() == 1; }

void TNetFrm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
}

// Brings the controls in line with the globals, the profile and the current depth unit each time
// the dialog is shown.
void TNetFrm::FormShow() {
  const bool on = host_.NetDisplayOn && host_.NetDisplayOn();
  lblNetStatus->setText(on ? "Applied" : "Cancelled");
  lblNetStatus->setStyleSheet(on ? "color: green" : "color: red");
  filling_ = true;
  // A system already in use wins over the profile. With none, the stored option is clamped to 0 to
  // 6 and becomes current: a stored 9 selects index 6 and sets NetSystem to 7.
  if (NetSystem > 0) {
    cbxNetOpt->setCurrentIndex(NetSystem - 1);
  } else {
    const int i = std::clamp(uORV_Functions::VarToInt(uORV_Functions::ReadProfileValue("NetOption", "i", 0)), 0, 6);
    cbxNetOpt->setCurrentIndex(i);
    NetSystem = i + 1;
  }
  // -1 stands for nothing stored. Anything outside 0 to 2 leaves the present selection alone.
  const int type = uORV_Functions::VarToInt(uORV_Functions::ReadProfileValue("NetType", "i", -1));
  if (type >= 0 && type <= 2) cbxNettype->setCurrentIndex(type);
  netType_ = cbxNettype->currentIndex();
  filling_ = false;
  (UseNetOpening ? rbnNODyn : rbnNOFixed)->setChecked(true);
  (UseNetSpread ? rbnSpDyn : rbnSpFixed)->setChecked(true);
  const QString unit = QString("(%1)").arg(UnitConversion::DepthUnitSuffix());
  for (QLabel* l : unitLabels) l->setText(unit);
  const bool twin = cbxNettype->currentIndex() == net::kTwinrig;
  for (QWidget* w : std::initializer_list<QWidget*>{edtNetWidth, lblNetWidth, lblNetWidthUnit}) w->setVisible(twin);
  if (EditMetres(edtOpening) == 0) fillTypeDefaults();
  cbxNetOptChange();
  // The constructor loaded the file for the first type in the list, and filling_ kept the restored
  // type from loading its own. This does it once; later shows keep what the user has entered.
  if (firstShow_) {
    firstShow_ = false;
    LoadNetSettings();
  }
}

void TNetFrm::fillTypeDefaults() {
  double opening = 0, spread = 0;
  net::TypeDefaults(cbxNettype->currentIndex(), opening, spread);
  edtOpening->setText(QString::number(opening));
  edtSpread->setText(QString::number(spread));
}

// Sets which controls the chosen system allows. Indexes 0, 1 and 6 take a typed wire length, with
// side offsets for 0 and 6; the others lock wire and offsets, and 2, 4 and 5 also ask for a
// sensor.
void TNetFrm::cbxNetOptChange() {
  const int i = cbxNetOpt->currentIndex();
  chkSearchArea->setVisible(i == 1);
  QSpinBox* spin = host_.WireSpinner;
  auto wireToSpinner = [&](int v) {
    if (!spin) return;
    // Without the blocker, the spinner's listeners would take this synchronisation for a change
    // made by the user.
    QSignalBlocker block(spin);
    spin->setValue(v);
  };
  switch (i) {
    case 0:
    case 6:
    case 1:
      if (spin) {
        // The spinner's read-only state tells which side holds the wire length. If it was locked,
        // the edit is copied to it; if it was open, its value is the newer one and goes to the
        // edit, so a spinner at 250 gives "250". The test must come before setReadOnly(false).
        if (spin->isReadOnly()) {
          wireToSpinner(int(std::lround(UnitConversion::MetresToDepthUnit(float(EditMetres(WireEdit))))));
        } else {
          WireEdit->setText(QString::number(spin->value()));
        }
        spin->setReadOnly(false);
      }
      PortEdit->setEnabled(i != 1);
      StarEdit->setEnabled(i != 1);
      WireEdit->setEnabled(true);
      grpSensor->setVisible(false);
      break;
    case 3:
      grpSensor->setVisible(false);
      if (spin) spin->setReadOnly(true);
      PortEdit->setEnabled(false);
      StarEdit->setEnabled(false);
      WireEdit->setText("0");
      WireEdit->setEnabled(false);
      wireToSpinner(0);
      break;
    default:  // ITI, Scanmar, Netview 3D
      grpSensor->setVisible(true);
      if (spin) spin->setReadOnly(true);
      PortEdit->setEnabled(false);
      StarEdit->setEnabled(false);
      WireEdit->setText("0");
      WireEdit->setEnabled(false);
      wireToSpinner(0);
      CheckSensorChoice();
      break;
  }
}

// Replaces the entries with those stored for the new type, so unsaved edits are lost. When no file
// can be read, just the opening and spread get defaults; wire, sweep and the other edits keep
// their values.
void TNetFrm::cbxNettypeChange() {
  const bool twin = cbxNettype->currentIndex() == net::kTwinrig;
  for (QWidget* w : std::initializer_list<QWidget*>{edtNetWidth, lblNetWidth, lblNetWidthUnit}) w->setVisible(twin);
  netType_ = cbxNettype->currentIndex();
  if (!LoadNetSettings()) fillTypeDefaults();
}

// Concerns indexes 2, 4 and 5, the systems that need a position sensor. The message appears only
// while the dialog is visible, but sensorChosen_ is updated either way, and ApplySettings relies
// on it.
void TNetFrm::CheckSensorChoice() {
  const int i = cbxNetOpt->currentIndex();
  if (i != 2 && i != 4 && i != 5) return;
  if (!HeadLineRBtn->isChecked() && !PortRBtn->isChecked() && !StarRBtn->isChecked() && !CodEndRBtn->isChecked()) {
    if (isVisible() && host_.ShowMessage) host_.ShowMessage("Please select which sensor you are using for position");
    sensorChosen_ = false;
  } else {
    sensorChosen_ = true;
  }
}

void TNetFrm::refuse(const std::string& text, QWidget* focus, bool warning) {
  QApplication::beep();
  const auto& show = warning ? host_.ShowWarning : host_.ShowMessage;
  if (show) show(text);
  focus->setFocus();
}

// The fixed or dynamic choices are stored before the check, so they hold even when an entry is
// refused. A refusal returns with the dialog open and the focus on the edit to correct.
void TNetFrm::applyBtnClick() {
  UseNetSpread = rbnSpDyn->isChecked();
  UseNetOpening = rbnNODyn->isChecked();
  uORV_Functions::WriteProfileValue("UseNetSpread", "b", UseNetSpread);
  uORV_Functions::WriteProfileValue("UseNetOpening", "b", UseNetOpening);
  const net::ApplyCheck c = net::CheckApply(EditMetres(WireEdit), EditMetres(edtSpread), EditMetres(SweepEdit),
                                            cbxNettype->currentIndex());
  switch (c) {
    case net::ApplyCheck::Ok: break;
    case net::ApplyCheck::WireTooLarge: refuse(net::ApplyMessage(c), WireEdit, false); return;
    case net::ApplyCheck::SpreadZero: refuse(net::ApplyMessage(c), edtSpread, true); return;
    default: refuse(net::ApplyMessage(c), SweepEdit, true); return;
  }
  ApplySettings();
  SaveNetSettings();
  close();
}

void TNetFrm::ApplySettings() {
  NetSystem = cbxNetOpt->currentIndex() + 1;
  sweep_ = EditMetres(SweepEdit);
  netType_ = cbxNettype->currentIndex();
  QSpinBox* spin = host_.WireSpinner;
  switch (NetSystem) {
    case 1:
    case 7:
      wire_ = EditMetres(WireEdit);
      offset_ = net::SideOffset(EditMetres(PortEdit), EditMetres(StarEdit));
      if (host_.ApplyNetSettings) host_.ApplyNetSettings();
      // The signal is not blocked here, unlike in cbxNetOptChange, so the spinner's listeners
      // learn of the applied length if it differs.
      if (spin) spin->setValue(int(std::lround(UnitConversion::MetresToDepthUnit(float(wire_)))));
      break;
    case 2:
      wire_ = EditMetres(WireEdit);
      offset_ = 0;
      if (host_.ApplyNetSettings) host_.ApplyNetSettings();
      if (spin) spin->setValue(int(std::lround(UnitConversion::MetresToDepthUnit(float(wire_)))));
      NetSensor = net::kStarboardDoor;
      break;
    case 4:
      NetSensor = net::kBothDoors;
      if (host_.ApplyNetSettings) host_.ApplyNetSettings();
      break;
    // Systems 3, 5 and 6, which are list indexes 2, 4 and 5.
    default:
      CheckSensorChoice();
      if (!sensorChosen_) return;
      // CheckSensorChoice has made sure that one button is checked, so the cod end is what remains
      // when the other three are not.
      NetSensor = PortRBtn->isChecked()   ? net::kPortDoor
                  : StarRBtn->isChecked() ? net::kStarboardDoor
                  : HeadLineRBtn->isChecked() ? net::kHeadline
                                              : net::kCodend;
      if (host_.ApplyNetSettings) host_.ApplyNetSettings();
      if (spin) spin->setValue(0);
      break;
  }
  if (host_.Repaint) host_.Repaint();
  if (host_.SetNetDisplay) host_.SetNetDisplay(true);
}

void TNetFrm::CancelBtnClick() {
  // Must be cleared before close(), because FormClose applies the net again while NetSystem is
  // above 0.
  NetSystem = 0;
  if (host_.CancelNet) host_.CancelNet();
  close();
}

void TNetFrm::closeEvent(QCloseEvent* e) {
  FormClose();
  QDialog::closeEvent(e);
}

// Runs for Exit and Cancel as well as Apply. After Apply the host's ApplyNetSettings is thus
// called a second time, so it has to bear repetition.
void TNetFrm::FormClose() {
  if (host_.RequestModelReload) host_.RequestModelReload();
  if (NetSystem > 0 && host_.ApplyNetSettings) host_.ApplyNetSettings();
  if (host_.WireSpinner) host_.WireSpinner->setReadOnly(NetSystem != 1 && NetSystem != 2);
}

// Takes display units. wire_ keeps the fraction while the edit shows a rounded value: 120.6 shows
// as 121. The spinner is not touched.
void TNetFrm::SetWireOut(double displayUnits) {
  wire_ = UnitConversion::DepthUnitToMetres(float(displayUnits));
  WireEdit->setText(whole(displayUnits));
}

// Whole metres of the wire length in force, whereas GetSpread rounds what its edit holds now.
int TNetFrm::GetWireOut() const { return int(std::lround(wire_)); }
int TNetFrm::GetSpread() const { return int(std::lround(EditMetres(edtSpread))); }

// Uses the applied sweep and offset. When the calculation returns a new wire length, that length
// replaces wire_ and is shown in the edit and the spinner, with signals blocked so that the
// correction does not come back as user input. A call can therefore change the result of the next
// one.
net::TNetGeometry TNetFrm::VirtualGeometry(double d) {
  net::TNetGeometry g = net::VirtualGeometry(wire_, sweep_, offset_, d);
  if (g.NewWire) {
    wire_ = *g.NewWire;
    const int shown = int(std::lround(UnitConversion::MetresToDepthUnit(float(wire_))));
    WireEdit->setText(QString::number(shown));
    if (host_.WireSpinner) {
      QSignalBlocker block(host_.WireSpinner);
      host_.WireSpinner->setValue(shown);
    }
  }
  return g;
}

net::TNetGeometry TNetFrm::NotusGeometry(double wire, double d) const {
  return net::NotusGeometry(wire, sweep_, offset_, d);
}

// Returns false when no type is selected, no data folder is known or the file cannot be read, with
// the edits untouched. On success all eight edits are overwritten.
bool TNetFrm::LoadNetSettings() {
  const int type = cbxNettype->currentIndex();
  if (type < 0 || !host_.DataFolder) return false;
  net::TNetFileValues v;
  std::string error;
  if (!net::ReadNetFile(host_.DataFolder(), type, v, error)) {
    // A damaged file is named once; a missing one simply leaves the type's defaults.
    if (error != "no file" && host_.ShowMessage) host_.ShowMessage("The net settings were not read: " + error);
    return false;
  }
  SetEditMetres(WireEdit, v.Wire, true);
  SetEditMetres(SweepEdit, v.Sweep, false);
  SetEditMetres(NetLength, v.Length, false);
  SetEditMetres(edtOpening, v.Opening, false);
  SetEditMetres(edtSpread, v.Spread, false);
  SetEditMetres(PortEdit, v.Port, false);
  SetEditMetres(StarEdit, v.Starboard, false);
  SetEditMetres(edtNetWidth, v.Width, true);
  return true;
}

bool TNetFrm::SaveNetSettings() {
  const int type = cbxNettype->currentIndex();
  if (type < 0 || !host_.DataFolder) return false;
  // The values are matched by position, so their order must follow the field order of
  // TNetFileValues. They come from the edits and so carry the edits' rounding.
  const net::TNetFileValues v{EditMetres(WireEdit), EditMetres(SweepEdit),  EditMetres(NetLength),
                              EditMetres(edtOpening), EditMetres(edtSpread), EditMetres(PortEdit),
                              EditMetres(StarEdit),  EditMetres(edtNetWidth)};
  std::string error;
  if (!net::WriteNetFile(host_.DataFolder(), type, v, error)) {
    if (host_.ShowMessage) host_.ShowMessage(error);
    return false;
  }
  return true;
}
