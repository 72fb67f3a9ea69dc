/*
 * Builds the setup dialog, fills it from the stored settings at each showing and writes them back
 * on OK. The pages are created once by the constructor; FormShow then loads the controls with
 * showing_ set, which keeps their handlers from taking the loading for user input. btnOkClick
 * checks the entries before SaveOptions copies them to the host's settings, to BenthoraRecord and
 * to the stored values. The caller supplies the line and mark heights before showing. Forced
 * writes and the roughness display style take effect at once, without waiting for OK.
 */
#include "plotter/dialogs/BenthoraOptions.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>

#include "Common/components/OnScreenKeyboard.h"
#include "Common/geo/UnitConversion.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/winmsg/WinMsg.h"
#include "plotter/viewsettings/ViewSettings.h"

using namespace uORV_Functions;
using uORV_Classes::BenthoraRecord;

namespace options {

namespace {
// In this and the next three lists the position is the item's place in a combo box and the entry
// is the stored value. The order must follow the addItems calls on the pages.
constexpr int kTrackList[] = {20, 30, 50, 80, 100};
constexpr int kBackupList[] = {0, 7, 14, 30};
constexpr int kDbModeList[] = {0, 2, 3};
// Low, medium and high in that order, so a faster update has the smaller stored number.
constexpr int kPinPList[] = {12, 8, 4};
// A stored value that is not in the list gets the fallback position; the caller must remember the
// real value if it is to survive a save.
template <size_t N>
int indexOf(const int (&list)[N], int value, int fallback) {
  for (size_t i = 0; i < N; ++i)
    if (list[i] == value) return static_cast<int>(i);
  return fallback;
}
// An index out of range, including the -1 of a combo box without a selection, gives the first
// entry.
template <size_t N>
int valueAt(const int (&list)[N], int index) {
  return index >= 0 && index < static_cast<int>(N) ? list[index] : list[0];
}
}  // namespace

// An unlisted distance shows as item 3: a stored 65 appears as 80, and SaveOptions still keeps 65
// if the box is left alone.
int TrackMetresIndex(int metres) { return indexOf(kTrackList, metres, 3); }
int BackupReminderIndex(int days) { return indexOf(kBackupList, days, 0); }
int DbModeIndex(int mode) { return indexOf(kDbModeList, mode, 0); }
int PinPRateIndex(int frames) { return indexOf(kPinPList, frames, 0); }
int BackupReminderValue(int index) { return valueAt(kBackupList, index); }
int DbModeValue(int index) { return valueAt(kDbModeList, index); }
int PinPRateValue(int index) { return valueAt(kPinPList, index); }

// There are 1852 metres in a nautical mile, so 40000 gives "22nm or 40000 metres".
std::string StationRangeText(int metres) {
  return std::to_string(static_cast<long long>(std::nearbyint(metres / 1852.0))) + "nm or " + std::to_string(metres) +
         " metres";
}

// Maps the bar's position to the picture's top edge, from 10 up to 50 pixels: position 500 of 500
// gives 50. A maximum of 0 would divide by zero and gives 10 instead.
int HeightPictureTop(int position, int maximum) {
  return maximum > 0 ? int(40.0 / maximum * position) + 10 : 10;
}
// The boat's bar has a fixed range, so position 1 gives 8 and position 1000 gives 88.
int BoatPictureTop(int position) { return int(80.0 / 1000 * position) + 8; }
}  // namespace options

namespace {
// The strip beside a height bar: the sea bed at its foot and the picture above it; the boat's
// strip draws the boat's dashed marker down toward the bed.
class THeightStrip : public QWidget {
public:
  // The fixed size matters to the drawing: the bed's height and the picture positions are plain
  // pixel numbers made for a strip 130 high.
  THeightStrip(QWidget* parent, bool marker) : QWidget(parent), marker_(marker) { setFixedSize(64, 130); }
  QLabel* picture = nullptr;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(200, 225, 245));
    QPolygonF bed;
    bed << QPointF(0, height());
    // The bed's surface waves between 113 and 119 pixels from the top; the two bottom corners
    // close the shape.
    for (int x = 0; x <= width(); x += 4) bed << QPointF(x, 116 + 3 * std::sin(x / 7.0));
    bed << QPointF(width(), height());
    p.setPen(QPen(QColor(110, 80, 40), 1));
    p.setBrush(QColor(170, 130, 80));
    p.drawPolygon(bed);
    // The marker starts at the picture's lower edge, so it follows the boat each time the strip is
    // repainted.
    if (marker_ && picture) {
      QPen dash(QColor(255, 128, 0), 2, Qt::DashLine);
      p.setPen(dash);
      const int x = picture->geometry().center().x();
      p.drawLine(x, picture->geometry().bottom(), x, options::kBoatMarkerBottom);
    }
  }

private:
  bool marker_;
};

QPixmap drawn(int w, int h, const std::function<void(QPainter&)>& paint) {
  QPixmap pm(w, h);
  // A new pixmap has undefined contents, so it is cleared before painting.
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p);
  return pm;
}

QPixmap boatPicture() {
  return drawn(44, 18, [](QPainter& p) {
    QPolygonF hull;
    hull << QPointF(1, 8) << QPointF(43, 8) << QPointF(36, 17) << QPointF(6, 17);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(200, 30, 30));
    p.drawPolygon(hull);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(14, 1, 14, 7));
  });
}

QPixmap linePicture() {
  return drawn(50, 10, [](QPainter& p) {
    p.setPen(QPen(QColor(255, 128, 0), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3, 5), QPointF(47, 5));
  });
}

QPixmap markPicture() {
  return drawn(16, 16, [](QPainter& p) {
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(230, 200, 0));
    p.drawEllipse(QRectF(2, 2, 12, 12));
  });
}

QLabel* addPicture(THeightStrip* strip, const QPixmap& pm, const char* name) {
  auto* l = new QLabel(strip);
  l->setObjectName(name);
  l->setPixmap(pm);
  l->resize(pm.size());
  // The strip needs this pointer to find where its marker starts; the label itself belongs to the
  // strip as a child.
  strip->picture = l;
  return l;
}

// Centres the picture across its strip, so a boat 44 wide in a strip of 64 starts at 10. The
// repaint is needed because the marker depends on where the picture stands.
void placePicture(QLabel* picture, int top) {
  if (!picture) return;
  picture->move((picture->parentWidget()->width() - picture->width()) / 2, top);
  picture->parentWidget()->update();
}
}  // namespace

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
// The readers ending in P or Pb use the personal profile, those with A or Ab the values for all
// users. A key must be read and written through the same kind.
int readP(const char* key, int def) { return VarToInt(ReadProfileValue(key, "i", def), def); }
bool readPb(const char* key, bool def) { return VarToBool(ReadProfileValue(key, "b", def), def); }
int readA(const char* key, int def) { return VarToInt(ReadAllUsersValue(key, "i", def), def); }
bool readAb(const char* key, bool def) { return VarToBool(ReadAllUsersValue(key, "b", def), def); }
// Halves go to the even number in the usual rounding mode, so 2.5 gives 2.
int roundi(double v) { return static_cast<int>(std::nearbyint(v)); }
// Whole numbers in both directions lose precision: in fathoms, 10 metres shows as 5, which
// converts back to 9. For this reason an untouched height is kept in metres and not read back from
// its label.
int toUnit(int metres) { return roundi(UnitConversion::MetresToDepthUnit(static_cast<float>(metres))); }
int toMetres(int shown) { return roundi(UnitConversion::DepthUnitToMetres(static_cast<float>(shown))); }
const char* unitWord(bool leadingBlank) {
  static const char* words[] = {" Metres", " Fathoms", " Feet"};
  const int u = UnitConversion::DepthUnit();
  // Skips the blank by starting one character further on. A unit outside 0..2 is shown as metres.
  return words[u < 0 || u > 2 ? 0 : u] + (leadingBlank ? 0 : 1);
}
// Windows colours carry red in the lowest byte, so 255 is red and 0xFF0000 is blue. toWindows
// packs them in the same order.
QColor fromWindows(int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
int toWindows(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }
// Red headings mark settings for all users and blue ones personal settings, as the legend under
// the pages explains.
QGroupBox* group(const char* title, bool allUsers, QWidget* parent) {
  auto* g = new QGroupBox(title, parent);
  g->setStyleSheet(allUsers ? "QGroupBox { color: #c00000; font-weight: bold; }"
                            : "QGroupBox { color: #0000c0; font-weight: bold; }");
  return g;
}
QSlider* slider(const char* name, int lo, int hi, Qt::Orientation o, QWidget* parent) {
  auto* s = new QSlider(o, parent);
  s->setObjectName(name);
  s->setRange(lo, hi);
  return s;
}
// Returns the widget it was given, so that creating, naming and assigning fit in one expression.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}
const char* const kDefaultFKey[7] = {"255", "16711680", "32768", "255", "16711680", "32768", "16777215"};
// One entry for each of F2 to F8, as Windows colours.
constexpr int kDefaultFColour[7] = {255, 0xFF0000, 0x8000, 255, 0xFF0000, 0x8000, 0xFFFFFF};
// Positions in the symbol list of the function key page: F2 and F3 start as Fish, F4 and F5 as
// Sphere, then Cone, Cube and Danger.
constexpr int kDefaultFIdx[7] = {0, 0, 1, 1, 2, 3, 4};
}  // namespace

// A missing host is replaced by the built-in nullHost_, so host_ is never null. Its Settings can
// still be null and has to be tested at each use.
TdlgBenthoraOptions::TdlgBenthoraOptions(IPlotterHost* host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      host_(host ? host : &nullHost_) {
  setObjectName("dlgBenthoraOptions");
  setWindowTitle("Benthora Setup");
  (void)kDefaultFKey;
  build();
  // FormCreate: the boat distance as the main window holds it.
  viewsettings::TViewSettings* s = host_->Settings();
  boatHeight_ = s ? s->BoatHeight : readP("BoatHeight", 0);
  if (boatHeight_ != 0) {
    radControlDistance->setChecked(true);
    // The bar runs against the distance: 1 metre is position 1000 and 1000 metres is position 1.
    // Only the bar is limited; boatHeight_ keeps the value it was given.
    tbBoatHeight->setValue(1001 - std::clamp(boatHeight_, 1, 1000));
  } else {
    radSeaLevel->setChecked(true);
  }
}

TdlgBenthoraOptions::~TdlgBenthoraOptions() = default;

// Call this and SetMarkHeight before showing the dialog, since FormShow places the bars from these
// values and remembers them for Exit.
void TdlgBenthoraOptions::SetLineHeight(int metres) { lineHeight_ = metres; }
void TdlgBenthoraOptions::SetMarkHeight(int metres) { markHeight_ = metres; }

// ------------------------------------------------------------------ building
void TdlgBenthoraOptions::build() {
  pgcOptions = named(new QTabWidget(this), "pgcOptions");
  // The page order is used elsewhere: btnOkClick goes to page 1 for the boat name and to page 2
  // for the sea height.
  pgcOptions->addTab(pageSystem(), "System");
  pgcOptions->addTab(pageBoat(), "Boat");
  pgcOptions->addTab(pageMap(), "Map");
  pgcOptions->addTab(pageSeafloor(), "Seafloor");
  pgcOptions->addTab(pageMarksLines(), "Marks && Lines");
  pgcOptions->addTab(pageDatabase(), "Database");
  pgcOptions->addTab(pagePerformance(), "Performance");
  pgcOptions->addTab(pageFunctionKeys(), "Function Keys");
  pgcOptions->addTab(pageKeelby(), "ORVKeelby");
  pgcOptions->addTab(pageDualMode(), "Dual Mode");
  pgcOptions->addTab(pageTide(), "Tide");
  pgcOptions->setUsesScrollButtons(false);
  pgcOptions->setStyleSheet("QTabBar::tab { color: black; padding: 4px; }");

  auto* legendBlue = new QLabel("Blue personal settings", this);
  legendBlue->setStyleSheet("color: #0000c0;");
  auto* legendRed = new QLabel("Red all users settings", this);
  legendRed->setStyleSheet("color: #c00000;");
  btnOk = named(new QPushButton("OK", this), "btnOk");
  btnCancel = named(new QPushButton("Exit", this), "btnCancel");
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(legendBlue);
  bottom->addWidget(legendRed);
  bottom->addStretch();
  bottom->addWidget(btnOk);
  bottom->addWidget(btnCancel);
  auto* v = new QVBoxLayout(this);
  v->addWidget(pgcOptions);
  v->addLayout(bottom);
  setMinimumSize(640, 470);
}

QWidget* TdlgBenthoraOptions::pageSystem() {
  auto* p = new QWidget;
  chkLastCamera = named(new QCheckBox("Start Benthora at last camera position", p), "chkLastCamera");
  cbxBearing = named(new QComboBox(p), "cbxBearing");
  cbxBearing->addItems({"NM", "KM"});
  chkDisplayCompass = named(new QCheckBox("Display 3d Compass", p), "chkDisplayCompass");
  // Hidden but still loaded and saved like the others, so the stored compass setting passes
  // through unchanged.
  chkDisplayCompass->setVisible(false);
  chkGhostCursor = named(new QCheckBox("Show Ghost cursor with Plotter", p), "chkGhostCursor");
  chkGhostMapview = named(new QCheckBox("Show Ghost cursor with Mapviewer", p), "chkGhostMapview");
  auto* general = group("General", false, p);
  auto* gl = new QFormLayout(general);
  gl->addRow(chkLastCamera);
  gl->addRow("Bearing distance", cbxBearing);
  gl->addRow(chkGhostCursor);
  gl->addRow(chkGhostMapview);

  auto* colours = group("Interface Colours", false, p);
  // Buttons with the same parent exclude one another. They are stored as 1, 2 and 3 in this order.
  rbninterface1 = named(new QRadioButton("Alternate day and night", colours), "rbninterface1");
  rbninterface2 = named(new QRadioButton("Always dark", colours), "rbninterface2");
  rbninterface3 = named(new QRadioButton("Always light", colours), "rbninterface3");
  auto* cl = new QVBoxLayout(colours);
  for (auto* r : {rbninterface1, rbninterface2, rbninterface3}) cl->addWidget(r);

  auto* trip = group("Trip Logs", true, p);
  chkLogging = named(new QCheckBox("Enable trip logging", trip), "chkLogging");
  (new QVBoxLayout(trip))->addWidget(chkLogging);

  auto* ve = group("Vertical Exaggeration", false, p);
  rbnVEManual = named(new QRadioButton("Manual", ve), "rbnVEManual");
  rbnVEAuto = named(new QRadioButton("Automatic", ve), "rbnVEAuto");
  auto* vl = new QHBoxLayout(ve);
  vl->addWidget(rbnVEManual);
  vl->addWidget(rbnVEAuto);

  auto* g = new QGridLayout(p);
  g->addWidget(general, 0, 0);
  g->addWidget(colours, 0, 1);
  g->addWidget(trip, 1, 0);
  g->addWidget(ve, 1, 1);
  g->setRowStretch(2, 1);
  return p;
}

QWidget* TdlgBenthoraOptions::pageBoat() {
  auto* p = new QWidget;
  auto* height = group("Boat Height", false, p);
  radSeaLevel = named(new QRadioButton("Boat always at sea level", height), "radSeaLevel");
  radControlDistance = named(new QRadioButton("Control boat distance off bottom", height), "radControlDistance");
  tbBoatHeight = slider("tbBoatHeight", 1, 1000, Qt::Vertical, height);
  // Puts position 1 at the top, so the handle moves the same way as the boat picture: up for a
  // greater distance off the bottom.
  tbBoatHeight->setInvertedAppearance(true);
  tbBoatHeight->setMinimumHeight(110);
  lblBoatHeight = named(new QLabel(height), "lblBoatHeight");
  lblBoatUnit = named(new QLabel("Metres", height), "lblBoatUnit");
  connect(tbBoatHeight, &QSlider::valueChanged, this, [this] {
    // Only a move by the user counts. The flag makes the label and btnOkClick take the distance
    // from the bar and not from the stored height.
    if (!showing_) boatMoved_ = true;
    showBoatHeight();
  });
  // The distance means something only while the boat keeps it.
  connect(radControlDistance, &QRadioButton::toggled, this, [this](bool on) {
    tbBoatHeight->setEnabled(on);
    lblBoatHeight->setEnabled(on);
  });
  // The toggled signal comes only with a change, so the bar and label have to start disabled to
  // match an unchecked button.
  tbBoatHeight->setEnabled(false);
  lblBoatHeight->setEnabled(false);
  auto* boatStrip = new THeightStrip(height, true);
  imgBoat = addPicture(boatStrip, boatPicture(), "imgBoat");
  auto* hl = new QGridLayout(height);
  hl->addWidget(radSeaLevel, 0, 0, 1, 4);
  hl->addWidget(radControlDistance, 1, 0, 1, 4);
  hl->addWidget(tbBoatHeight, 2, 0, 2, 1);
  hl->addWidget(boatStrip, 2, 1, 2, 1);
  hl->addWidget(lblBoatHeight, 2, 2);
  hl->addWidget(lblBoatUnit, 2, 3);

  auto* tracking = group("Boat Tracking", true, p);  // red, though kept per profile
  cbxTrackMetres = named(new QComboBox(tracking), "cbxTrackMetres");
  cbxTrackMetres->setEditable(true);
  cbxTrackMetres->addItems({"20", "30", "50", "80", "100"});
  // Lets an empty box pass while the user is typing; btnOkClick then refuses it because it is not
  // a number.
  cbxTrackMetres->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), cbxTrackMetres));
  Button1 = named(new QPushButton("?", tracking), "Button1");
  Button1->setFixedWidth(28);
  connect(Button1, &QPushButton::clicked, this, [] {
    ShowDialogMessage("Each track line has a limit of 2000 points. Therefore metres per track x 2000 will be the "
                      "maximum length of your trackline. ");
  });
  auto* tl = new QHBoxLayout(tracking);
  tl->addWidget(cbxTrackMetres);
  tl->addWidget(new QLabel("metres between tracks", tracking));
  tl->addWidget(Button1);

  auto* id = group("Boat ID", true, p);
  edtName = named(new QLineEdit(id), "edtName");
  // This limit counts characters, while an accented letter takes two bytes in UTF-8, so btnOkClick
  // checks the length in bytes as well.
  edtName->setMaxLength(options::kBoatNameBytes);
  auto* il = new QFormLayout(id);
  il->addRow("Boat Name", edtName);

  auto* markers = group("Boat Markers", false, p);
  chkBullseye = named(new QCheckBox("Display bullseye", markers), "chkBullseye");
  chkDirection = named(new QCheckBox("Direction vector", markers), "chkDirection");
  cboHVTime = named(new QComboBox(markers), "cboHVTime");
  cboHVTime->setEditable(true);
  cboHVTime->addItems({"1", "2", "3", "5", "10", "20", "50"});
  // Keeps letters out but accepts a minus sign anywhere, so a text such as "5-" can still be
  // entered and is caught by the handler below.
  cboHVTime->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9-]*"), cboHVTime));
  connect(chkDirection, &QCheckBox::toggled, cboHVTime, &QWidget::setEnabled);
  connect(cboHVTime, &QComboBox::currentTextChanged, this, [this](const QString& t) {
    bool ok = false;
    t.toInt(&ok);
    // An empty box is let through in silence, as it occurs while the number is being replaced.
    // Loading by FormShow raises no message either.
    if (!showing_ && !t.isEmpty() && !ok) ShowDialogMessage("Invalid value entered");
  });
  auto* ml = new QGridLayout(markers);
  ml->addWidget(chkBullseye, 0, 0, 1, 2);
  ml->addWidget(chkDirection, 1, 0, 1, 2);
  ml->addWidget(cboHVTime, 2, 0);
  ml->addWidget(new QLabel("minutes ahead of boat", markers), 2, 1);

  auto* g = new QGridLayout(p);
  g->addWidget(height, 0, 0, 2, 1);
  g->addWidget(tracking, 0, 1);
  g->addWidget(id, 1, 1);
  g->addWidget(markers, 2, 1);
  g->setRowStretch(3, 1);
  return p;
}

QWidget* TdlgBenthoraOptions::pageMap() {
  auto* p = new QWidget;
  auto* map = group("Map", false, p);
  chkUseEtopoData = named(new QCheckBox("Enable predicted bathymetry background data. (Default On)", map), "chkUseEtopoData");
  chkAutoColour = named(
      new QCheckBox("Automatically adjust colour palette when a new map size or location is chosen", map), "chkAutoColour");
  chkLandRendering = named(new QCheckBox("Enable land rendering. Default On", map), "chkLandRendering");
  // The clicked signal does not come from setChecked, and the refresh is requested at the click
  // and not at OK.
  connect(chkLandRendering, &QCheckBox::clicked, this, [this] {
    if (!showing_) BenthoraRecord.TerrainRefreshPending = true;
  });
  edtSeaHeight = named(new QSpinBox(map), "edtSeaHeight");
  // Any figures may be typed: a height above the highest is refused with a word at OK, where the
  // box's own range would drop the last figure typed without one.
  edtSeaHeight->setRange(0, std::numeric_limits<int>::max());
  auto* sea = new QHBoxLayout;
  sea->addWidget(new QLabel("Display land over", map));
  sea->addWidget(edtSeaHeight);
  sea->addWidget(new QLabel("metres above sealevel (sea mode only)", map));
  sea->addStretch();
  auto* ml = new QVBoxLayout(map);
  ml->addWidget(chkUseEtopoData);
  ml->addWidget(chkAutoColour);
  ml->addWidget(chkLandRendering);
  ml->addLayout(sea);

  auto* smooth = group("Terrain Smoothing", false, p);
  cbxSmoothLvl = named(new QComboBox(smooth), "cbxSmoothLvl");
  // The stored level is one more than the position here: Low is 1 and Normal is 2.
  cbxSmoothLvl->addItems({"Low", "Normal"});
  (new QVBoxLayout(smooth))->addWidget(cbxSmoothLvl);
  auto* regrid = group("Dynamic Gridding", false, p);
  cbxRegrid = named(new QComboBox(regrid), "cbxRegrid");
  // The position is stored as it is: Small 0, Normal 1, Large 2.
  cbxRegrid->addItems({"Small", "Normal", "Large"});
  auto* rl = new QVBoxLayout(regrid);
  rl->addWidget(cbxRegrid);
  rl->addWidget(new QLabel("Large = 1/16, Normal = 1/32, Small = 1/64 of viewable terrain.", regrid));

  auto* g = new QGridLayout(p);
  g->addWidget(map, 0, 0, 1, 2);
  g->addWidget(smooth, 1, 0);
  g->addWidget(regrid, 1, 1);
  g->setRowStretch(2, 1);
  return p;
}

QWidget* TdlgBenthoraOptions::pageSeafloor() {
  auto* p = new QWidget;
  auto* rh = group("Roughness Hardness", true, p);
  chkRHEnabled = named(new QCheckBox("Enable Roughness Hardness mapping", rh), "chkRHEnabled");
  cbxInterpolate = named(new QComboBox(rh), "cbxInterpolate");
  cbxInterpolate->addItems({"Track line", "Full area"});
  // Written at once: the roughness/hardness display reads it while the dialog is open.
  connect(cbxInterpolate, &QComboBox::currentIndexChanged, this, [this](int i) {
    // Without this test, filling the box in FormShow would write the setting straight back. A
    // negative index means that no item is selected.
    if (showing_ || i < 0) return;
    WriteAllUsersValue("RHInterpolate", "i", i);
    BenthoraRecord.RHInterpolate = static_cast<int16_t>(i);
    // Keeps the host's settings in step with the stored value and the record, when the host has
    // any.
    if (auto* s = host_->Settings()) s->RHInterpolate = i;
  });
  auto* l = new QFormLayout(rh);
  l->addRow(chkRHEnabled);
  l->addRow("Display Style", cbxInterpolate);
  auto* v = new QVBoxLayout(p);
  v->addWidget(rh);
  v->addStretch();
  return p;
}

QWidget* TdlgBenthoraOptions::pageMarksLines() {
  auto* p = new QWidget;
  // Builds the same group for lines and for marks. The pointers come in by reference, so the
  // lambda fills the dialog's own fields and both groups can share the layout.
  auto heightGroup = [&](const char* title, QSlider*& bar, const char* barName, QLabel*& label, const char* labelName,
                         QLabel*& unit, const char* unitName, QSlider*& scale, const char* scaleName,
                         const char* scaleText, QLabel*& picture, const QPixmap& pm, const char* pictureName) {
    auto* g = group(title, false, p);
    bar = slider(barName, 1, 500, Qt::Vertical, g);
    // As with the boat, position 1 is at the top and stands for the greatest height.
    bar->setInvertedAppearance(true);
    bar->setMinimumHeight(120);
    auto* strip = new THeightStrip(g, false);
    picture = addPicture(strip, pm, pictureName);
    label = named(new QLabel(g), labelName);
    // A placeholder; FormShow puts in the unit in use.
    unit = named(new QLabel(" Metres", g), unitName);
    scale = slider(scaleName, 1, 8, Qt::Horizontal, g);
    auto* l = new QGridLayout(g);
    l->addWidget(bar, 0, 0, 3, 1);
    l->addWidget(strip, 0, 1, 3, 1);
    l->addWidget(label, 0, 2);
    l->addWidget(unit, 0, 3);
    l->addWidget(scale, 1, 2, 1, 2);
    l->addWidget(new QLabel(scaleText, g), 2, 2, 1, 2);
    return g;
  };
  auto* lines = heightGroup("Standard Lines", tbLineHeight, "tbLineHeight", lblLineHeight, "lblLineHeight", lblLineUnit,
                            "lblLineUnit", tbrLineScale, "tbrLineScale", "line thickness", imgLine, linePicture(),
                            "imgLine");
  auto* marks = heightGroup("Marks", tbMarkHeight, "tbMarkHeight", lblMarkHeight, "lblMarkHeight", lblMarkUnit,
                            "lblMarkUnit", tbrMarkScale, "tbrMarkScale", "Mark thickness", imgMark, markPicture(),
                            "imgMark");
  connect(tbLineHeight, &QSlider::valueChanged, this, [this] {
    // From the first move by the user the height is taken from the bar. Until then the label shows
    // the height as supplied, even one that the bar cannot reach.
    if (!showing_) lineMoved_ = true;
    showLineHeight();
  });
  connect(tbMarkHeight, &QSlider::valueChanged, this, [this] {
    if (!showing_) markMoved_ = true;
    showMarkHeight();
  });
  auto* tracks = group("Track Lines", false, p);
  tbrTracklines = slider("tbrTracklines", 1, 8, Qt::Horizontal, tracks);
  auto* tl = new QVBoxLayout(tracks);
  tl->addWidget(tbrTracklines);
  tl->addWidget(new QLabel("line thickness", tracks));
  auto* share = group("Marks && Lines Plotter Defaults", false, p);
  chkSharePlotter = named(new QCheckBox("Share marks and lines with Plotter", share), "chkSharePlotter");
  chkShowAllML = named(new QCheckBox("Default show all marks and lines on plotter", share), "chkShowAllML");
  auto* sl = new QVBoxLayout(share);
  sl->addWidget(chkSharePlotter);
  sl->addWidget(chkShowAllML);
  auto* g = new QGridLayout(p);
  g->addWidget(lines, 0, 0);
  g->addWidget(marks, 0, 1);
  g->addWidget(tracks, 1, 0);
  g->addWidget(share, 1, 1);
  return p;
}

QWidget* TdlgBenthoraOptions::pageDatabase() {
  auto* p = new QWidget;
  auto* backup = group("Backup", true, p);
  cbxBackupReminder = named(new QComboBox(backup), "cbxBackupReminder");
  // The order follows kBackupList: 0, 7, 14 and 30 days.
  cbxBackupReminder->addItems({"Never", "7 days after last backup", "14 days after last backup", "1 month after last backup"});
  (new QFormLayout(backup))->addRow("Remind me to backup", cbxBackupReminder);
  auto* mode = group("Database Update Mode", true, p);
  cbxDBMode = named(new QComboBox(mode), "cbxDBMode");
  // The order follows kDbModeList, so the three items are stored as 0, 2 and 3.
  cbxDBMode->addItems({"Update & insert. Default", "Insert new data only", "Replace old data"});
  (new QFormLayout(mode))->addRow("DB update mode", cbxDBMode);
  auto* fw = group("Forced Writes", true, p);
  chkForceWrites = named(new QCheckBox("Enable forced writes.", fw), "chkForceWrites");
  lblUpdating = named(new QLabel("Updating please wait...", fw), "lblUpdating");
  lblUpdating->setVisible(false);
  // Acts at the click, not at OK. Since setChecked does not send clicked, FormShow can show the
  // current state without changing the database.
  connect(chkForceWrites, &QCheckBox::clicked, this, [this] { chkForceWritesClick(); });
  auto* fl = new QVBoxLayout(fw);
  fl->addWidget(chkForceWrites);
  fl->addWidget(lblUpdating);
  auto* v = new QVBoxLayout(p);
  v->addWidget(backup);
  v->addWidget(mode);
  v->addWidget(fw);
  v->addStretch();
  return p;
}

QWidget* TdlgBenthoraOptions::pagePerformance() {
  auto* p = new QWidget;
  auto* detail = group("Terrain Detail Distance", true, p);
  rbnLowTB = named(new QRadioButton("Low", detail), "rbnLowTB");
  rbnMedTB = named(new QRadioButton("Medium", detail), "rbnMedTB");
  rbnHighTB = named(new QRadioButton("High", detail), "rbnHighTB");
  auto* dl = new QHBoxLayout(detail);
  for (auto* r : {rbnLowTB, rbnMedTB, rbnHighTB}) dl->addWidget(r);
  auto* other = group("Display", true, p);
  chkDisplayIntro = named(new QCheckBox("Display sealevel intro on startup", other), "chkDisplayIntro");
  cbxPinPRate = named(new QComboBox(other), "cbxPinPRate");
  // The order follows kPinPList, where Low is 12 and High is 4.
  cbxPinPRate->addItems({"Low", "Medium", "High"});
  auto* ol = new QFormLayout(other);
  ol->addRow(chkDisplayIntro);
  ol->addRow("Picture in Picture update rate", cbxPinPRate);
  auto* v = new QVBoxLayout(p);
  v->addWidget(detail);
  v->addWidget(other);
  v->addWidget(new QLabel("Some settings will take effect next time you restart Benthora.", p));
  v->addStretch();
  return p;
}

QWidget* TdlgBenthoraOptions::pageFunctionKeys() {
  auto* p = new QWidget;
  auto* keys = group("Function Keys", false, p);
  auto* g = new QGridLayout(keys);
  // Index i stands for key F(i+2) throughout: in these arrays, in the defaults, in the stored
  // names and in DropKeys.
  for (int i = 0; i < 7; ++i) {
    g->addWidget(new QLabel(QString("F%1").arg(i + 2), keys), i, 0);
    cbxF[i] = named(new QComboBox(keys), qPrintable(QString("cbxF%1").arg(i + 2)));
    cbxF[i]->addItems({"Fish", "Sphere", "Cone", "Cube", "Danger"});
    pnlF[i] = named(new QPushButton("Change Colour", keys), qPrintable(QString("pnlF%1").arg(i + 2)));
    // i is captured by value, so each button keeps its own key number after the loop has ended.
    connect(pnlF[i], &QPushButton::clicked, this, [this, i] { pnlFClick(i); });
    g->addWidget(cbxF[i], i, 1);
    g->addWidget(pnlF[i], i, 2);
  }
  auto* fixed = new QLabel(
      "F9 - Start/Stop boat tracking\nF10 - Start/Stop net tracking\nF11 - Turn boat left in fishing camera mode\n"
      "F12 - Turn boat right in fishing camera mode",
      p);
  auto* v = new QHBoxLayout(p);
  v->addWidget(keys);
  v->addWidget(fixed, 0, Qt::AlignTop);
  return p;
}

QWidget* TdlgBenthoraOptions::pageKeelby() {
  auto* p = new QWidget;
  btnOpenKeelby = named(new QPushButton("Open ORVKeelby", p), "btnOpenKeelby");
  btnAutoKeelby = named(new QPushButton("Auto Detect NMEA", p), "btnAutoKeelby");
  btnOSK = named(new QPushButton("On-Screen Keyboard", p), "btnOSK");
  lblCountDown = named(new QLabel(p), "lblCountDown");
  lblCountDown->setVisible(false);
  lblCountDown->setStyleSheet("color: red; font-weight: bold;");
  tmrAutoDetect = new QTimer(this);
  tmrAutoDetect->setObjectName("tmrAutoDetect");
  // One tick a second drives the countdown; the timer is started by btnAutoKeelbyClick once the
  // request has been posted.
  tmrAutoDetect->setInterval(1000);
  connect(tmrAutoDetect, &QTimer::timeout, this, [this] { tmrAutoDetectTimer(); });
  connect(btnOpenKeelby, &QPushButton::clicked, this, [this] { btnOpenKeelbyClick(); });
  connect(btnAutoKeelby, &QPushButton::clicked, this, [this] { btnAutoKeelbyClick(); });
  connect(btnOSK, &QPushButton::clicked, this, [this] { btnOSKClick(); });
  auto* v = new QVBoxLayout(p);
  v->addWidget(btnOpenKeelby, 0, Qt::AlignLeft);
  v->addWidget(btnAutoKeelby, 0, Qt::AlignLeft);
  v->addWidget(lblCountDown);
  v->addWidget(btnOSK, 0, Qt::AlignLeft);
  v->addStretch();
  return p;
}

QWidget* TdlgBenthoraOptions::pageDualMode() {
  auto* p = new QWidget;
  auto* mode = group("Dual Mode", true, p);
  rbnInshore = named(new QRadioButton("Inshore mode", mode), "rbnInshore");
  rbnDeepSea = named(new QRadioButton("Deepsea mode", mode), "rbnDeepSea");
  auto* ml = new QVBoxLayout(mode);
  ml->addWidget(rbnInshore);
  ml->addWidget(rbnDeepSea);
  auto* what = new QGroupBox("What is Dual Mode?", p);
  auto* text = new QLabel(
      "Benthora keeps its soundings at one of two precisions. Inshore mode stores cells of about 2.5 m with depths "
      "to a tenth of a metre, for coastal and shallow water. Deepsea mode stores cells of about 20 m with depths in "
      "whole metres, for the open sea. Changing the mode restarts Benthora and the logging service.",
      what);
  text->setWordWrap(true);
  (new QVBoxLayout(what))->addWidget(text);
  auto* v = new QVBoxLayout(p);
  v->addWidget(mode);
  v->addWidget(what);
  v->addStretch();
  return p;
}

QWidget* TdlgBenthoraOptions::pageTide() {
  auto* p = new QWidget;
  auto* tide = group("Tide Adjustment", true, p);
  chkAutoTide = named(new QCheckBox("Adjust incoming depths for tide", tide), "chkAutoTide");
  // The bar counts metres, so the search range runs from 10 to 500 km.
  tbrRange = slider("tbrRange", 10000, 500000, Qt::Horizontal, tide);
  tbrRange->setSingleStep(1000);
  tbrRange->setPageStep(10000);
  lblRange = named(new QLabel(tide), "lblRange");
  connect(chkAutoTide, &QCheckBox::toggled, tbrRange, &QWidget::setEnabled);
  connect(tbrRange, &QSlider::valueChanged, this, [this] { showRange(); });
  auto* l = new QVBoxLayout(tide);
  l->addWidget(chkAutoTide);
  l->addWidget(new QLabel("Tide station search range", tide));
  l->addWidget(tbrRange);
  l->addWidget(lblRange);
  auto* v = new QVBoxLayout(p);
  v->addWidget(tide);
  v->addStretch();
  return p;
}

// ------------------------------------------------------------------ showing
void TdlgBenthoraOptions::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Spontaneous events come from the window system, for instance when a minimised window returns.
  // Loading again then would throw away what the user has entered.
  if (!e->spontaneous()) FormShow();
}

// Loads the controls from the stored values and remembers several raw values beside them, so that
// SaveOptions can tell a change from a value that the control could not show exactly.
void TdlgBenthoraOptions::FormShow() {
  showing_ = true;
  const bool us = BenthoraRecord.UserLanguage == 1033;
  for (int i = 0; i < 7; ++i) pnlF[i]->setText(us ? "Change Color" : "Change Colour");

  // Any value other than 0 counts as inshore. The number itself is kept, because a stored 2 must
  // not turn into 1 merely by pressing OK.
  dualBefore_ = dualAfter_ = readA("DualMode", 1);
  dualInshoreAtShow_ = dualBefore_ != 0;
  (dualInshoreAtShow_ ? rbnInshore : rbnDeepSea)->setChecked(true);

  const bool feet = UnitConversion::DepthUnit() == UnitConversion::kFeet;
  // The range comes before the positions set further down, because each position is worked out
  // from the maximum. The bar counts metres in either case; the unit only changes how far it
  // reaches.
  tbLineHeight->setMaximum(feet ? 800 : 500);
  tbMarkHeight->setMaximum(feet ? 800 : 500);
  lblLineUnit->setText(unitWord(true));
  lblMarkUnit->setText(unitWord(true));
  lblBoatUnit->setText(unitWord(false));

  const bool inshore = BenthoraRecord.Inshore;
  chkLastCamera->setChecked(readPb("LastCamera", false));
  // A stored index outside the list is brought back to the nearest item; the other clamps on this
  // page of settings do the same.
  cbxBearing->setCurrentIndex(std::clamp(readP("BearingMeas", 0), 0, 1));
  chkDisplayCompass->setChecked(readPb("DisplayCompass", true));
  // 1 alternates, 3 is light, and everything else shows as dark.
  const int iface = readP("Interface", 2);
  (iface == 1 ? rbninterface1 : iface == 3 ? rbninterface3 : rbninterface2)->setChecked(true);
  chkLogging->setChecked(readAb("Triplogging", true));
  chkGhostCursor->setChecked(readPb("GhostCursor", true));
  chkGhostMapview->setChecked(readPb("GhostMapView", true));
  (readP("VEMode", 2) == 1 ? rbnVEManual : rbnVEAuto)->setChecked(true);

  trackMetresRead_ = readP("TrackMetres", 50);
  cbxTrackMetres->setCurrentIndex(options::TrackMetresIndex(trackMetresRead_));
  edtName->setText(q(GetVesselName()));
  const int showBoat = readP("ShowBoat", 1);
  // Bit 1 is the bullseye and bit 2 the direction vector, so 3 shows both.
  chkBullseye->setChecked(showBoat & 1);
  chkDirection->setChecked(showBoat & 2);
  cboHVTime->setEditText(QString::number(readP("HVTime", 0)));
  // Set directly, because no toggled signal comes when the check mark already had this state.
  cboHVTime->setEnabled(chkDirection->isChecked());

  chkUseEtopoData->setChecked(readPb("UseEtopoData", true));
  chkAutoColour->setChecked(readPb("AutoColour", false));
  chkLandRendering->setChecked(readPb("RenderLand", true));
  seaHeightRead_ = readP("SeaHeight", 0);
  // The box shows a limited value while seaHeightRead_ keeps the raw one, which SaveOptions
  // compares to decide on a terrain refresh.
  edtSeaHeight->setValue(std::clamp(seaHeightRead_, 0, options::kMaxSeaHeight));
  smoothRead_ = readP("SmoothLevel", 1);
  cbxSmoothLvl->setCurrentIndex(std::clamp(smoothRead_ - 1, 0, 1));
  cbxRegrid->setCurrentIndex(std::clamp(readP("RegridSize", 1), 0, 2));

  rhRead_ = readAb("EnableRH", false);
  chkRHEnabled->setChecked(rhRead_);
  cbxInterpolate->setCurrentIndex(std::clamp(readA("RHInterpolate", 1), 0, 1));

  // Without a stored value the thickness starts at 1 inshore and at 3 in deep sea.
  lineScaleRead_ = readP("LineScale", inshore ? 1 : 3);
  markScaleRead_ = readP("MarkScale", inshore ? 1 : 3);
  trackWidthRead_ = readP("TrackWidth", 1);
  tbrLineScale->setValue(lineScaleRead_);
  tbrMarkScale->setValue(markScaleRead_);
  tbrTracklines->setValue(trackWidthRead_);
  chkSharePlotter->setChecked(readPb("SharePlotter", true));
  chkShowAllML->setChecked(readPb("ShowAllML", false));

  backupRead_ = readA("BackupReminder", 7);
  cbxBackupReminder->setCurrentIndex(options::BackupReminderIndex(backupRead_));
  dbModeRead_ = readA("DBUpdateMode", 0);
  cbxDBMode->setCurrentIndex(options::DbModeIndex(dbModeRead_));
  chkForceWrites->setChecked(host_->GetForcedWrites());  // no click: nothing changes here

  const int cameraMode = readA("CameraMode", 2);
  (cameraMode == 3 ? rbnLowTB : cameraMode == 1 ? rbnHighTB : rbnMedTB)->setChecked(true);
  chkDisplayIntro->setChecked(readAb("DisplayIntro", true));
  pinpRead_ = readA("PinPFrameRate", 4);
  cbxPinPRate->setCurrentIndex(options::PinPRateIndex(pinpRead_));

  for (int i = 0; i < 7; ++i) {
    // Builds the stored names, so index 0 reads "F2Key" for the colour and "F2KeyIdx" for the
    // symbol.
    const std::string n = "F" + std::to_string(i + 2);
    setPanelColour(i, readP((n + "Key").c_str(), kDefaultFColour[i]));
    cbxF[i]->setCurrentIndex(std::clamp(readP((n + "KeyIdx").c_str(), kDefaultFIdx[i]), 0, 4));
  }

  chkAutoTide->setChecked(readA("UseTide", 1) != 0);
  tbrRange->setEnabled(chkAutoTide->isChecked());
  tbrRange->setValue(std::clamp(readA("StationRange", 40000), 10000, 500000));
  // Called directly because the bar sends no signal when its value does not change.
  showRange();

  // The height bars: position = maximum - height + 1; the label shows the height itself until
  // a bar moves, so a height beyond the bar's reach is shown and kept as it is.
  tbLineHeight->setValue(std::clamp(tbLineHeight->maximum() - lineHeight_ + 1, 1, tbLineHeight->maximum()));
  tbMarkHeight->setValue(std::clamp(tbMarkHeight->maximum() - markHeight_ + 1, 1, tbMarkHeight->maximum()));
  // Kept for Exit, because a refused height on OK replaces lineHeight_ or markHeight_ with 200.
  lineAtShow_ = lineHeight_;
  markAtShow_ = markHeight_;
  // Cleared before the three labels are set, as these flags decide whether a label shows the given
  // height or the bar's.
  lineMoved_ = markMoved_ = boatMoved_ = false;
  showLineHeight();
  showMarkHeight();
  showBoatHeight();
  pgcOptions->setCurrentIndex(0);
  showing_ = false;
}

void TdlgBenthoraOptions::showLineHeight() {
  const int metres = lineMoved_ ? tbLineHeight->maximum() - tbLineHeight->value() + 1 : lineHeight_;
  lblLineHeight->setText(QString::number(toUnit(metres)));
  placePicture(imgLine, options::HeightPictureTop(tbLineHeight->value(), tbLineHeight->maximum()));
}

void TdlgBenthoraOptions::showMarkHeight() {
  const int metres = markMoved_ ? tbMarkHeight->maximum() - tbMarkHeight->value() + 1 : markHeight_;
  lblMarkHeight->setText(QString::number(toUnit(metres)));
  placePicture(imgMark, options::HeightPictureTop(tbMarkHeight->value(), tbMarkHeight->maximum()));
}

void TdlgBenthoraOptions::showBoatHeight() {
  // A height of 0 means that the boat stays at sea level, so there is no distance to show and the
  // bar's is used.
  const int metres = boatMoved_ || boatHeight_ == 0 ? 1000 - tbBoatHeight->value() + 1 : boatHeight_;
  lblBoatHeight->setText(QString::number(toUnit(metres)));
  placePicture(imgBoat, options::BoatPictureTop(tbBoatHeight->value()));
}

void TdlgBenthoraOptions::showRange() { lblRange->setText(q(options::StationRangeText(tbrRange->value()))); }

// fColour_ holds the value that SaveOptions writes; the button only displays it, with black text
// on light colours and white on dark ones.
void TdlgBenthoraOptions::setPanelColour(int key, int windowsColour) {
  fColour_[key] = windowsColour;
  const QColor c = fromWindows(windowsColour);
  pnlF[key]->setStyleSheet(QString("background-color: %1; color: %2; border: 1px solid #444; padding: 3px 8px;")
                               .arg(c.name(), c.lightness() > 128 ? "black" : "white"));
}

// ------------------------------------------------------------------ OK and Exit
bool TdlgBenthoraOptions::acceptHeight(int& metres, bool moved, QSlider* bar, QLabel* label, const char* message) {
  const int taken = moved ? toMetres(label->text().toInt()) : metres;
  if (taken <= 0 || taken > options::kMaxHeightMetres) {
    if (DialogPrompts().Beep) DialogPrompts().Beep();
    ShowDialogMessage(message);
    bar->setFocus();
    metres = 200;
    label->setText(QString::number(toUnit(200)));
    return false;
  }
  metres = taken;
  return true;
}

void TdlgBenthoraOptions::btnOkClick() {
  try {
    // Works on copies, so an accepted height is not stored until the later checks have passed too.
    int line = lineHeight_, mark = markHeight_;
    if (!acceptHeight(line, lineMoved_, tbLineHeight, lblLineHeight, "Invalid line height. Range 1 - 2000")) {
      lineHeight_ = line;
      lineMoved_ = false;
      return;
    }
    if (!acceptHeight(mark, markMoved_, tbMarkHeight, lblMarkHeight, "Invalid mark height. Range 1 - 2000")) {
      markHeight_ = mark;
      markMoved_ = false;
      return;
    }
    // The trip log keeps the name in a fixed field: a longer one would be cut there.
    if (edtName->text().toUtf8().size() > options::kBoatNameBytes) {
      // Checked in UTF-8 bytes, whereas the edit box limits characters.
      ShowDialogMessage("The boat name is too long: it must fit in " + std::to_string(options::kBoatNameBytes) +
                        " bytes.");
      pgcOptions->setCurrentIndex(1);
      edtName->setFocus();
      return;
    }
    if (edtSeaHeight->value() > options::kMaxSeaHeight) {
      if (DialogPrompts().Beep) DialogPrompts().Beep();
      ShowDialogMessage("Invalid sea height. Range 0 - " + std::to_string(options::kMaxSeaHeight));
      pgcOptions->setCurrentIndex(2);
      edtSeaHeight->setFocus();
      return;
    }
    bool ok = false;
    cbxTrackMetres->currentText().toInt(&ok);
    // The handler below shows the text and leaves the dialog open, since done is not reached.
    if (!ok) throw std::invalid_argument("'" + cbxTrackMetres->currentText().toStdString() + "' is not a valid integer value");
    lineHeight_ = line;
    markHeight_ = mark;
    // Compared with the values as read, so that the caller can learn whether lines or marks need
    // drawing again.
    linesChanged_ = tbrLineScale->value() != lineScaleRead_ || tbrTracklines->value() != trackWidthRead_;
    marksChanged_ = tbrMarkScale->value() != markScaleRead_;
    // DualMode moves only when the user changed the precision: a stored Classic value (2) stays.
    const bool inshoreNow = rbnInshore->isChecked();
    // A stored 2 shows as inshore: left alone it stays 2, changed to deep sea it becomes 0. A
    // change from 0 to inshore gives 1.
    dualAfter_ = inshoreNow == dualInshoreAtShow_ ? dualBefore_ : (inshoreNow ? 1 : 0);
    // Sea level is stored as 0. A distance is taken from the label only if the bar was moved or
    // none was set before; otherwise the old one stays free of rounding.
    if (radSeaLevel->isChecked())
      boatHeight_ = 0;
    else if (boatMoved_ || boatHeight_ == 0)
      boatHeight_ = toMetres(lblBoatHeight->text().toInt());
    // Set here because SaveOptions puts the grid size into the settings and the stored values but
    // not into the record.
    BenthoraRecord.RegridSize = static_cast<int16_t>(cbxRegrid->currentIndex());
    SaveOptions();
    done(QDialog::Accepted);
  } catch (const std::exception& e) {
    if (DialogPrompts().Beep) DialogPrompts().Beep();
    ShowDialogMessage(std::string("Invalid parameter. Error ") + e.what());
  }
}

bool TdlgBenthoraOptions::SaveOptions() {
  // Takes the assignments when the host has no settings, so the code below needs no test for it.
  // The record and the stored values are written all the same.
  viewsettings::TViewSettings scratch;
  viewsettings::TViewSettings& s = host_->Settings() ? *host_->Settings() : scratch;
  auto& r = BenthoraRecord;
  try {
    // The names follow the readers: p for the personal profile, a for all users, and b at the end
    // for a yes/no value. A key must go back to the place that FormShow reads it from.
    auto wp = [](const char* k, int v) { WriteProfileValue(k, "i", v); };
    auto wpb = [](const char* k, bool v) { WriteProfileValue(k, "b", v); };
    auto wa = [](const char* k, int v) { WriteAllUsersValue(k, "i", v); };
    auto wab = [](const char* k, bool v) { WriteAllUsersValue(k, "b", v); };
    // System
    s.LastCamera = r.LastCamera = chkLastCamera->isChecked();
    wpb("LastCamera", s.LastCamera);
    s.BearingMeas = r.BearingMeas = cbxBearing->currentIndex();
    wp("BearingMeas", s.BearingMeas);
    s.DisplayCompass = r.DisplayCompass = chkDisplayCompass->isChecked();
    wpb("DisplayCompass", s.DisplayCompass);
    s.Interface = r.Interface = rbninterface1->isChecked() ? 1 : rbninterface3->isChecked() ? 3 : 2;
    wp("Interface", s.Interface);
    wab("Triplogging", chkLogging->isChecked());
    s.GhostCursor = r.GhostCursor = chkGhostCursor->isChecked();
    wpb("GhostCursor", s.GhostCursor);
    s.GhostMapView = r.GhostMapView = chkGhostMapview->isChecked();
    wpb("GhostMapView", s.GhostMapView);
    s.VEMode = r.VEMode = rbnVEManual->isChecked() ? 1 : 2;
    wp("VEMode", s.VEMode);
    // Boat
    s.BoatHeight = boatHeight_;
    wp("BoatHeight", boatHeight_);
    // An odd stored distance is kept only if both the item and its text are as they were loaded.
    // With 65 stored and 80 shown, leaving the box alone saves 65; choosing 50 saves 50.
    int track = cbxTrackMetres->currentIndex() == options::TrackMetresIndex(trackMetresRead_) &&
                        cbxTrackMetres->currentText() == cbxTrackMetres->itemText(cbxTrackMetres->currentIndex())
                    ? trackMetresRead_
                    : cbxTrackMetres->currentText().toInt();
    // Distances below 10 are replaced by 50, so a typed 5 is stored as 50.
    if (track < 10) track = 50;
    s.TrackMetres = r.TrackMetres = track;
    wp("TrackMetres", track);
    WriteAllUsersValue("Vesselname", "s", edtName->text().toStdString());
    s.ShowBoat = r.ShowBoat = (chkBullseye->isChecked() ? 1 : 0) | (chkDirection->isChecked() ? 2 : 0);
    wp("ShowBoat", s.ShowBoat);
    bool hvOk = false;
    const int hv = cboHVTime->currentText().toInt(&hvOk);
    // If the text is not a number, the earlier minutes stay in the settings and are written again.
    if (hvOk) s.HVTime = r.HVTime = hv;
    wp("HVTime", s.HVTime);
    // Map
    s.UseEtopoData = r.UseEtopoData = chkUseEtopoData->isChecked();
    wpb("UseEtopoData", s.UseEtopoData);
    s.AutoColour = r.AutoColour = chkAutoColour->isChecked();
    wpb("AutoColour", s.AutoColour);
    s.RenderLand = r.RenderLand = chkLandRendering->isChecked();
    wpb("RenderLand", s.RenderLand);
    const int seaHeight = edtSeaHeight->value();
    // A changed sea height calls for new terrain only outside lake mode.
    if (seaHeight != seaHeightRead_ && !uORV_Classes::LakeRecord.Active) r.TerrainRefreshPending = true;
    s.SeaHeight = seaHeight;
    uORV_Classes::LakeRecord.SeaHeight = seaHeight;
    wp("SeaHeight", seaHeight);
    const int smooth = cbxSmoothLvl->currentIndex() + 1;
    // Compared with the raw stored level, so an unchanged choice does not cause the terrain to be
    // built again.
    if (smooth != smoothRead_) r.TerrainRefreshPending = true;
    s.SmoothLevel = smooth;
    r.SmoothLevel = static_cast<int16_t>(smooth);
    wp("SmoothLevel", smooth);
    s.RegridSize = cbxRegrid->currentIndex();
    wp("RegridSize", s.RegridSize);
    // Seafloor
    const bool rh = chkRHEnabled->isChecked();
    // Only switching the mapping off asks for a terrain refresh here; switching it on does not.
    if (rhRead_ && !rh) r.TerrainRefreshPending = true;
    s.EnableRH = r.EnableRH = rh;
    wab("EnableRH", rh);
    // Marks && Lines
    s.LineHeight = r.LineHeight = lineHeight_;
    wp("LineHeight", lineHeight_);
    s.LineScale = r.LineScale = tbrLineScale->value();
    wp("LineScale", s.LineScale);
    s.MarkHeight = r.MarkHeight = markHeight_;
    wp("MarkHeight", markHeight_);
    s.MarkScale = r.MarkScale = tbrMarkScale->value();
    wp("MarkScale", s.MarkScale);
    s.TrackWidth = r.TrackWidth = tbrTracklines->value();
    wp("TrackWidth", s.TrackWidth);
    s.SharePlotter = r.SharePlotter = chkSharePlotter->isChecked();
    wpb("SharePlotter", s.SharePlotter);
    s.ShowAllML = r.ShowAllML = chkShowAllML->isChecked();
    wpb("ShowAllML", s.ShowAllML);
    // Database: lists that show an odd stored value as another item keep it unless changed.
    const int backup = cbxBackupReminder->currentIndex() == options::BackupReminderIndex(backupRead_)
                           ? backupRead_
                           : options::BackupReminderValue(cbxBackupReminder->currentIndex());
    s.BackupReminder = r.BackupReminder = backup;
    wa("BackupReminder", backup);
    const int dbMode = cbxDBMode->currentIndex() == options::DbModeIndex(dbModeRead_)
                           ? dbModeRead_
                           : options::DbModeValue(cbxDBMode->currentIndex());
    wa("DBUpdateMode", dbMode);
    // Performance
    wa("CameraMode", rbnLowTB->isChecked() ? 3 : rbnHighTB->isChecked() ? 1 : 2);
    r.ShowIntro = chkDisplayIntro->isChecked();
    wab("DisplayIntro", r.ShowIntro);
    const int pinp = cbxPinPRate->currentIndex() == options::PinPRateIndex(pinpRead_)
                         ? pinpRead_
                         : options::PinPRateValue(cbxPinPRate->currentIndex());
    r.PinPFrameRate = static_cast<int16_t>(pinp);
    wa("PinPFrameRate", pinp);
    // Function Keys
    for (int i = 0; i < 7; ++i) {
      const std::string n = "F" + std::to_string(i + 2);
      s.FKey[i] = fColour_[i];
      s.FKeyIdx[i] = cbxF[i]->currentIndex();
      // DropKeys is updated together with the settings and the stored values, so all three agree
      // on each key's colour and symbol.
      uORV_Classes::DropKeys[size_t(i)].Colour = static_cast<uint32_t>(fColour_[i]);
      uORV_Classes::DropKeys[size_t(i)].Symbol = static_cast<int16_t>(s.FKeyIdx[i]);
      wp((n + "Key").c_str(), fColour_[i]);
      wp((n + "KeyIdx").c_str(), s.FKeyIdx[i]);
    }
    // Dual Mode
    if (dualAfter_ != dualBefore_) wa("DualMode", dualAfter_);
    // Tide
    s.UseTide = chkAutoTide->isChecked() ? 1 : 0;
    r.UseTide = s.UseTide != 0;
    wa("UseTide", s.UseTide);
    s.StationRange = r.StationRange = tbrRange->value();
    wa("StationRange", s.StationRange);
    // Comes last, when the settings above have already been assigned and written.
    host_->ReloadRHPalette();
    return true;
  } catch (const std::exception& e) {
    ShowDialogMessage(std::string("Error updating parameters in ini file ") + e.what());
    return false;
  }
}

void TdlgBenthoraOptions::btnCancelClick() {
  // Brings back the heights from the time of showing, since a refused OK may have replaced them
  // with 200.
  lineHeight_ = lineAtShow_;
  markHeight_ = markAtShow_;
  // Keeps the bar handlers from marking these positions as moved by the user.
  showing_ = true;
  tbLineHeight->setValue(std::clamp(tbLineHeight->maximum() - lineHeight_ + 1, 1, tbLineHeight->maximum()));
  tbMarkHeight->setValue(std::clamp(tbMarkHeight->maximum() - markHeight_ + 1, 1, tbMarkHeight->maximum()));
  lineMoved_ = markMoved_ = false;
  showLineHeight();
  showMarkHeight();
  showing_ = false;
  done(QDialog::Rejected);
}

// ------------------------------------------------------------------ at once
void TdlgBenthoraOptions::chkForceWritesClick() {
  const bool wanted = chkForceWrites->isChecked();
  lblUpdating->setVisible(true);
  // Lets the notice appear before the call below, which holds up the event loop while it runs.
  QApplication::processEvents();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The result is the mode that the database has afterwards and not a success flag, so it is
  // compared with the wish.
  const bool now = host_->SetForcedWrites(wanted);
  QApplication::restoreOverrideCursor();
  lblUpdating->setVisible(false);
  if (now != wanted) {
    // The database kept its mode: say so and show the mode it has.
    const QSignalBlocker block(chkForceWrites);
    chkForceWrites->setChecked(now);
    ShowDialogMessage("Unable to change forced writes. The database still has forced writes " +
                      std::string(now ? "on." : "off."));
    return;
  }
  ShowDialogMessage("Change completed. It is recommended you now reboot this PC or at least restart Benthora.");
}

void TdlgBenthoraOptions::btnOpenKeelbyClick() {
  const winmsg::WindowHandle h = winmsg::FindWindow(options::kHubClass, options::kHubCaption);
  // A missing window and a message that could not be posted are reported alike.
  if (!h || !winmsg::PostMessage(h, options::kShowControlPanel, 1, 1)) ShowDialogMessage("ORVKeelby not running");
}

void TdlgBenthoraOptions::btnAutoKeelbyClick() {
  ShowDialogMessage("Please ensure your GPS and Sounder are turned on before proceeding. NMEA autodetect function runs "
                    "in the background and takes approx 30 seconds to complete.");
  const winmsg::WindowHandle h = winmsg::FindWindow(options::kHubClass, options::kHubCaption);
  // The countdown starts only if the request was posted.
  if (!h || !winmsg::PostMessage(h, options::kStartAutoDetect, 1, 1)) {
    ShowDialogMessage("ORVKeelby not running");
    return;
  }
  // The countdown is only a clock for the user; nothing here waits for a result of the detection.
  countDown_ = 30;
  lblCountDown->setText("30 seconds");
  lblCountDown->setVisible(true);
  tmrAutoDetect->start();
}

// Shows the count and then lowers it, so the first tick repeats 30. The 31st tick reaches 0, and
// the timer stops and the label disappears at once.
void TdlgBenthoraOptions::tmrAutoDetectTimer() {
  lblCountDown->setText(QString::number(countDown_) + " seconds");
  --countDown_;
  if (countDown_ < 0) {
    tmrAutoDetect->stop();
    lblCountDown->setVisible(false);
  }
}

void TdlgBenthoraOptions::btnOSKClick() { components::ShowOnScreenKeyboard(this); }

void TdlgBenthoraOptions::pnlFClick(int key) {
  QColor c = fromWindows(fColour_[key]);
  // Without a colour chooser, or when it is cancelled, the key keeps its colour. A new colour
  // changes the button and fColour_ now and is stored at OK.
  if (DialogPrompts().ChooseColour && DialogPrompts().ChooseColour(c)) setPanelColour(key, toWindows(c));
}

void TdlgBenthoraOptions::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Home && (e->modifiers() & Qt::ControlModifier)) {
    // Ctrl+Home makes the window 400 pixels taller; the minimum height set in build is lifted
    // first. The key is used up here and not passed on.
    setMinimumHeight(0);
    resize(width(), height() + 400);
    return;
  }
  QDialog::keyPressEvent(e);
}
