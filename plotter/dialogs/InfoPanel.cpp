/*
 * Two dialogs: one picks the information panel's size and the items it shows, the other sets the
 * default heights of lines and marks and the mark size. The first loads its choices from the
 * profile and writes them back on Apply. The second works directly on the shared BenthoraRecord: a
 * moved bar goes through heightChange, which redraws the picture, updates the height there and
 * calls the host at once. OK then stores the values in the profile and the host's settings, while
 * Exit puts back the heights that FormShow remembered.
 */
#include "plotter/dialogs/InfoPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

#include "Common/geo/UnitConversion.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "plotter/viewsettings/ViewSettings.h"

using namespace uORV_Functions;
using uORV_Classes::BenthoraRecord;

// A row's position is its index in checks and in the array from Items(), so reordering rows
// changes what callers of Items() get. Key is the profile entry, Control the check box's
// objectName, and Default the state used when the profile has none.
const std::array<TInfoPanelItem, 20> kInfoPanelItems{{
    {"DisplayInfoLL", "chkDisplayLL", "Lat Long", true},
    {"DisplayInfoSDepth", "chkDisplaySDepth", "Sounder Depth", true},
    {"DisplayInfoMDepth", "chkDisplaymdepth", "Model Depth", false},
    {"DisplayInfoBoatHeading", "chkDisplayBoatHeading", "Boat Heading", false},
    {"DisplayInfoTide", "chkDisplayTide", "Tide", true},
    {"DisplayRHInfoCursor", "chkRHCursor", "RH at Cursor", false},
    {"DisplayInfoCursor", "chkDisplayCursor", "Details at Cursor", false},
    {"DisplayInfoCursorPos", "chkCursorPosition", "Cursor Position", false},
    {"DisplayInfoSOG", "chkSOG", "SOG", false},
    {"DisplayInfoCOG", "chkCOG", "COG", false},
    {"DisplayInfoRH", "chkRHVal", "Hardness Roughness Value", false},
    {"DisplayInfoRHDesc", "chkRHDesc", "Hardness Roughness Desc", false},
    {"DisplayInfoNetDepth", "chkNetDepth", "Net Depth", false},
    {"DisplayInfoNetHeight", "chkNetHeight", "Net Height", false},
    {"DisplayInfoNetTemp", "chkNetTemp", "Net Temperature", false},
    {"DisplayInfoNetSpread", "chkNetSpread", "Net Spread", false},
    {"DisplayInfoNetOpening", "chkNetOpening", "Net Opening", false},
    {"DisplayInfoNetWireout", "chkNetWireOut", "Net Wireout", false},
    {"DisplayInfoNetCatchSensor", "chkCatchSensor", "Net Catch Sensors", false},
    {"DisplayInfoCamHeading", "chkDisplayCamHeading", "Camera Heading", false},
}};

// ------------------------------------------------------------------ TdlgInfoPanel
TdlgInfoPanel::TdlgInfoPanel(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("dlgInfoPanel");
  setWindowTitle("Information Panel");
  auto* size = new QGroupBox("Display Size", this);
  size->setObjectName("rgpInfoPanel");
  auto* sl = new QHBoxLayout(size);
  const char* sizes[] = {"Hide", "Small", "Large"};
  for (int i = 0; i < 3; ++i) {
    rgpInfoPanel[i] = new QRadioButton(sizes[i], size);
    rgpInfoPanel[i]->setObjectName(QString("rgpInfoPanel%1").arg(i));
    sl->addWidget(rgpInfoPanel[i]);
  }
  auto* options = new QGroupBox("Display Options", this);
  auto* g = new QGridLayout(options);
  for (size_t i = 0; i < kInfoPanelItems.size(); ++i) {
    checks[i] = new QCheckBox(kInfoPanelItems[i].Caption, options);
    checks[i]->setObjectName(kInfoPanelItems[i].Control);
    // Ten rows to a column, filled downwards: item 12, Net Depth, lands in row 2 of the second
    // column.
    g->addWidget(checks[i], static_cast<int>(i % 10), static_cast<int>(i / 10));
  }
  btnCloseIP = new QPushButton("Apply", this);
  btnCloseIP->setObjectName("btnCloseIP");
  connect(btnCloseIP, &QPushButton::clicked, this, [this] { btnCloseIPClick(); });
  auto* v = new QVBoxLayout(this);
  v->addWidget(size);
  v->addWidget(options);
  v->addWidget(btnCloseIP, 0, Qt::AlignHCenter);
  // The stored choices are loaded here, once the buttons and boxes they are set on exist.
  FormShow();
}

void TdlgInfoPanel::FormShow() {
  const int size = VarToInt(ReadProfileValue("DisplayInfoPanelSize", "i", 1), 1);
  // A stored size outside 0 to 2 selects Small, so a stored 7 cannot index past the three buttons.
  rgpInfoPanel[size >= 0 && size <= 2 ? size : 1]->setChecked(true);
  for (size_t i = 0; i < kInfoPanelItems.size(); ++i) {
    const auto& item = kInfoPanelItems[i];
    checks[i]->setChecked(VarToBool(ReadProfileValue(item.Key, "b", item.Default), item.Default));
  }
}

// Size and items are written before accept() closes the dialog, so whoever waits for it finds the
// profile already up to date.
void TdlgInfoPanel::btnCloseIPClick() {
  int size = 1;
  for (int i = 0; i < 3; ++i)
    if (rgpInfoPanel[i]->isChecked()) size = i;
  WriteProfileValue("DisplayInfoPanelSize", "i", size);
  for (size_t i = 0; i < kInfoPanelItems.size(); ++i)
    WriteProfileValue(kInfoPanelItems[i].Key, "b", checks[i]->isChecked());
  accept();
}

// Answers the boxes as they are ticked now, which can differ from the profile until Apply is
// clicked.
std::array<bool, 20> TdlgInfoPanel::Items() const {
  std::array<bool, 20> on{};
  for (size_t i = 0; i < on.size(); ++i) on[i] = checks[i]->isChecked();
  return on;
}

// ------------------------------------------------------------------ TSeaplotproFrm
namespace {
// Draws a strip of sea bed as a closed polygon: bottom left corner, a wavy top edge, bottom right
// corner. The two waves add up to at most 10 pixels either way around y = 10, so the edge stays
// between 0 and 20.
QPixmap seabed(int w, int h) {
  QPixmap pm(w, h);
  // A new pixmap's contents are undefined, so it is cleared first; the part above the bed then
  // lets the group box show through.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPolygonF bed;
  bed << QPointF(0, h);
  for (int x = 0; x <= w; x += 6) bed << QPointF(x, 10 + 6 * std::sin(x / 9.0) + 4 * std::cos(x / 4.0));
  bed << QPointF(w, h);
  p.setBrush(QColor(170, 130, 80));
  p.setPen(QPen(QColor(110, 80, 40), 1));
  p.drawPolygon(bed);
  return pm;
}
}  // namespace

TSeaplotproFrm::TSeaplotproFrm(IPlotterHost* host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      host_(host) {
  static IPlotterHost nullHost;
  if (!host_) host_ = &nullHost;
  setObjectName("SeaplotproFrm");
  setWindowTitle("Seaplot Pro");
  auto* tabs = new QTabWidget(this);
  auto* page = new QWidget;
  tabs->addTab(page, "Plotter");
  // A height group: the bar on the left, the picture with the line or mark and its post.
  auto heightGroup = [&](const char* title, QSlider*& bar, const char* barName, QLabel*& label, const char* labelName,
                         QLabel*& unit, const char* unitName, QFrame*& shape, const char* shapeName, QFrame*& post,
                         const char* postName, QLabel*& picture, const char* pictureName, bool mark) {
    auto* g = new QGroupBox(title, page);
    // The children are placed by pixel without a layout, and heightChange works from these
    // positions, so the group must not be resized.
    g->setFixedSize(190, 250);
    bar = new QSlider(Qt::Vertical, g);
    bar->setObjectName(barName);
    bar->setRange(10, 500);
    // Inverted, a vertical slider has its minimum at the top. The bar's value therefore runs
    // against the height: the top, 10, is 500 metres and the bottom, 500, is 10 metres.
    bar->setInvertedAppearance(true);
    bar->setTickPosition(QSlider::NoTicks);
    bar->setGeometry(10, 24, 24, 180);
    label = new QLabel(g);
    label->setObjectName(labelName);
    label->setGeometry(10, 212, 50, 20);
    unit = new QLabel(g);
    unit->setObjectName(unitName);
    unit->setGeometry(60, 212, 80, 20);
    picture = new QLabel(g);
    picture->setObjectName(pictureName);
    picture->setPixmap(seabed(130, 40));
    picture->setGeometry(50, 170, 130, 40);
    shape = new QFrame(g);
    shape->setObjectName(shapeName);
    if (mark) {
      shape->setGeometry(104, 40, 20, 20);
      shape->setStyleSheet("background: red; border-radius: 10px;");
    } else {
      shape->setGeometry(60, 40, 110, 6);
      shape->setStyleSheet("background: blue;");
    }
    post = new QFrame(g);
    post->setObjectName(postName);
    // Centred under the mark: both have their middle at x = 114. The y and height given here last
    // only until the first heightChange.
    post->setGeometry(112, 60, 4, 110);
    post->setStyleSheet("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 black, stop:0.5 #555, stop:1 black);");
    return g;
  };
  auto* lineGroup = heightGroup("Default line height", tbLineHeight, "tbLineHeight", lblLineHeight, "lblLineHeight",
                                lblunit1, "lblunit1", shpLine, "shpLine", shpLineMarker, "shpLineMarker", Image1,
                                "Image1", false);
  auto* markGroup = heightGroup("Default mark height", tbMarkHeight, "tbMarkHeight", lblMarkHeight, "lblMarkHeight",
                                lblunit2, "lblunit2", shpMark, "shpMark", shpMarkMarker, "shpMarkMarker", Image2,
                                "Image2", true);
  // Connected only after both groups are built. The handlers need the label, shape, post and
  // picture, and setRange has already moved the bar from 0 to 10, which would otherwise have
  // overwritten the height in BenthoraRecord.
  connect(tbLineHeight, &QSlider::valueChanged, this, [this] { tbLineHeightChange(); });
  connect(tbMarkHeight, &QSlider::valueChanged, this, [this] { tbMarkHeightChange(); });
  auto* sizeGroup = new QGroupBox("Default mark size", page);
  cbxPMSize = new QComboBox(sizeGroup);
  cbxPMSize->setObjectName("cbxPMSize");
  cbxPMSize->addItems({"Small", "Medium", "Large"});
  (new QVBoxLayout(sizeGroup))->addWidget(cbxPMSize);
  auto* pl = new QGridLayout(page);
  pl->addWidget(lineGroup, 0, 0);
  pl->addWidget(markGroup, 0, 1);
  pl->addWidget(sizeGroup, 1, 0, 1, 2);
  btnPlotterOk = new QPushButton("OK", this);
  btnPlotterOk->setObjectName("btnPlotterOk");
  btnPlotterCancel = new QPushButton("Exit", this);
  btnPlotterCancel->setObjectName("btnPlotterCancel");
  connect(btnPlotterOk, &QPushButton::clicked, this, [this] { btnPlotterOkClick(); });
  connect(btnPlotterCancel, &QPushButton::clicked, this, [this] { btnPlotterCancelClick(); });
  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(btnPlotterOk);
  bottom->addWidget(btnPlotterCancel);
  auto* v = new QVBoxLayout(this);
  v->addWidget(tabs);
  v->addLayout(bottom);
}

void TSeaplotproFrm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous show events come from the window system, for example when a minimised window is
  // restored. Reloading then would replace the heights that Exit has to put back with ones already
  // changed.
  if (!e->spontaneous()) FormShow();
}

void TSeaplotproFrm::FormShow() {
  auto& r = BenthoraRecord;
  // Remembered before the bars move: a bar's change already alters the main window's heights.
  lineAtShow_ = r.PlotterLineHeight;
  markAtShow_ = r.PlotterMarkHeight;
  // Turns the height into the bar's reversed value: 50 metres gives 500 - 50 + 10 = 460. The
  // slider clamps what lies outside 10 to 500, so a height of 600 metres ends at value 10, which
  // stands for 500.
  tbLineHeight->setValue(tbLineHeight->maximum() - r.PlotterLineHeight + 10);
  tbMarkHeight->setValue(tbMarkHeight->maximum() - r.PlotterMarkHeight + 10);
  static const char* units[] = {" Metres", " Fathoms", " Feet"};
  const int u = UnitConversion::DepthUnit();
  // An unknown unit number is labelled as metres.
  lblunit1->setText(units[u >= 0 && u <= 2 ? u : 0]);
  lblunit2->setText(lblunit1->text());
  // Called outright because setValue emits nothing when the value stays the same. A height of 500
  // metres, for instance, maps to 10, where a new bar already stands, and its label and picture
  // would not be filled in.
  tbMarkHeightChange();
  tbLineHeightChange();
  cbxPMSize->setCurrentIndex(r.PlotterMarkSize >= 0 && r.PlotterMarkSize <= 2 ? r.PlotterMarkSize : 1);
}

// Shared by both bars: reads the height from the bar, places the shape and its post, writes the
// label and updates value, which refers to the field in BenthoraRecord.
void TSeaplotproFrm::heightChange(QSlider* bar, QLabel* label, QFrame* shape, QFrame* post, QLabel* picture,
                                  int32_t& value) {
  const int metres = bar->maximum() - bar->value() + 10;
  // The shape travels about 40 pixels over the whole bar. At 50 metres the bar stands at 460, so
  // 40 / 500 * 460 = 36.8 is cut to 36, and with the bar's y of 24 and the 10 added the top is 70.
  const int top = static_cast<int>(std::trunc(40.0 / bar->maximum() * bar->value())) + bar->y() + 10;
  shape->move(shape->x(), top);
  post->move(post->x(), top + shape->height());
  // Must follow the move, as it uses the post's new y. The post ends 10 pixels inside the sea bed
  // picture, so it meets the wavy edge: for a line at top 70 it starts at 76 and is 104 long, down
  // to 180.
  post->resize(post->width(), std::max(0, picture->y() - post->y() + 10));
  // A height the bar stands at already keeps its metres (50 m shown as 164 ft stays 50 m); a
  // moved bar, or a height beyond its reach, takes the shown number back in whole units.
  const int shownMetres = metres == value ? value : metres;
  label->setText(QString::number(std::nearbyint(UnitConversion::MetresToDepthUnit(static_cast<float>(shownMetres))), 'f', 0));
  // The stored height comes from the rounded label, so it matches what the user reads. In fathoms
  // a bar moved to 50 metres shows 27, and 27 fathoms are stored as 49 metres.
  if (metres != value)
    value = static_cast<int32_t>(std::nearbyint(UnitConversion::DepthUnitToMetres(label->text().toFloat())));
  host_->SyncPlotterPlots(true);
}

void TSeaplotproFrm::tbLineHeightChange() {
  heightChange(tbLineHeight, lblLineHeight, shpLine, shpLineMarker, Image1, BenthoraRecord.PlotterLineHeight);
}

void TSeaplotproFrm::tbMarkHeightChange() {
  heightChange(tbMarkHeight, lblMarkHeight, shpMark, shpMarkMarker, Image2, BenthoraRecord.PlotterMarkHeight);
}

void TSeaplotproFrm::btnPlotterOkClick() {
  auto& r = BenthoraRecord;
  // Only the mark size is fetched from its control here; the bars have already put both heights
  // into the record.
  r.PlotterMarkSize = cbxPMSize->currentIndex();
  WriteProfileValue("PlotterLineHeight", "i", static_cast<int>(r.PlotterLineHeight));
  WriteProfileValue("PlotterMarkHeight", "i", static_cast<int>(r.PlotterMarkHeight));
  WriteProfileValue("PlotterMarkSize", "i", static_cast<int>(r.PlotterMarkSize));
  // The host may have no settings object; the record and the profile are still updated then.
  if (auto* s = host_->Settings()) {
    s->PlotterLineHeight = r.PlotterLineHeight;
    s->PlotterMarkHeight = r.PlotterMarkHeight;
    s->PlotterMarkSize = r.PlotterMarkSize;
  }
  host_->SyncPlotterPlots(true);
  host_->RequestRescale();
  accept();
}

void TSeaplotproFrm::btnPlotterCancelClick() {
  auto& r = BenthoraRecord;
  // Only the heights need restoring, because the mark size does not reach the record before OK.
  // The profile has not been written either.
  if (r.PlotterLineHeight != lineAtShow_) r.PlotterLineHeight = lineAtShow_;
  if (r.PlotterMarkHeight != markAtShow_) r.PlotterMarkHeight = markAtShow_;
  // The plots have followed the bars while the dialog was open, so the host is called again once
  // the old heights are back.
  host_->SyncPlotterPlots(true);
  QDialog::reject();
}
