/*
 * Runs the navigator's main globe window and the small overview globe beside it. The constructor
 * builds the widgets and callbacks and ends in FormCreate, which loads the map data and creates
 * the track and boat objects; the first show runs FormShow, which makes the overview and restores
 * projection and tracking. Boat positions are polled from the shared memory link and pass through
 * UpdateBoatPosition and HandleReading into boatTrack_. Drawing the main globe also picks the
 * coastline detail and notes in renderSource_ which globe moved, and a timer then copies that
 * globe's centre to the other.
 */
#include "navigator/ui/MainBN.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <cmath>

#include "Common/components/FRMPLACEMNT.h"
#include "Common/components/HelpPages.h"
#include "Common/components/MessageBoxes.h"
#include "Common/settings/uORV_Classes.h"
#include "navigator/core/uNavFunctions.h"

namespace nav {
using namespace globe;
using namespace uNavFunctions;

namespace {
constexpr int kTopPanelHeight = 45;
// The same grey as the 63 / 255 background given to both globes, so window and globe surroundings
// blend.
const QColor kBackground(63, 63, 63);

// The button pictures: small line drawings of our own.
QIcon drawIcon(const char* name) {
  QPixmap pm(28, 28);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(230, 230, 230), 2));
  const QString n = name;
  // The three zoom buttons share a magnifier with a minus bar. Stepping in adds an upright to make
  // it a plus, and zooming right out adds an outer ring.
  if (n == "btnStepIn" || n == "btnStepOut" || n == "btnOut") {
    p.drawEllipse(QRectF(4, 4, 15, 15));
    p.drawLine(QPointF(17, 17), QPointF(25, 25));
    p.drawLine(QPointF(8, 11.5), QPointF(15, 11.5));
    if (n == "btnStepIn") p.drawLine(QPointF(11.5, 8), QPointF(11.5, 15));
    if (n == "btnOut") p.drawEllipse(QRectF(1, 1, 21, 21));
  } else if (n == "btnCentre") {
    p.drawEllipse(QRectF(6, 6, 16, 16));
    p.drawLine(QPointF(14, 2), QPointF(14, 26));
    p.drawLine(QPointF(2, 14), QPointF(26, 14));
  } else if (n == "btnTrackBoat") {
    QPolygonF track;
    track << QPointF(3, 24) << QPointF(9, 16) << QPointF(15, 19) << QPointF(24, 5);
    p.drawPolyline(track);
    p.setBrush(QColor(230, 230, 230));
    p.drawEllipse(QPointF(24, 5), 3, 3);
  } else if (n == "btnOptions") {
    for (int y : {8, 14, 20}) p.drawLine(QPointF(5, y), QPointF(23, y));
  }
  // A name with no drawing above comes back as a fully transparent picture.
  return QIcon(pm);
}
}  // namespace

// ---- overview ----

TdlgEarth::TdlgEarth(TfrmMainBN* main)
    : QWidget(main, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), main_(main) {
  setObjectName("dlgEarth");
  setWindowTitle("Earth Overview");
  setFixedSize(141, 132);
  Globe2 = new TGlobe4(this);
  Globe2->setObjectName("Globe2");
  Globe2->setGeometry(0, 0, 141, 132);
  // The main globe has Tag 1. These numbers are the values renderSource_ takes, with 0 for
  // neither.
  Globe2->Tag = 2;
  Globe2->SetProjectionClass("TSphericalPrj");
  Globe2->MouseZoomButton = Qt::NoButton;
  Globe2->MouseSelectButton = Qt::NoButton;
  Globe2->Graticule = false;
  Globe2->SetSurfaceColour(QColor(0, 255, 255));
  Globe2->BackgroundColor[0] = Globe2->BackgroundColor[1] = Globe2->BackgroundColor[2] = 63 / 255.f;
  Globe2->OnPaint = [this](QPainter& c) { Globe2Paint(c); };
  // Counts as a move only while the overview is the active window. Without the test, the redraw
  // that follows tmrUpdateTimer copying the main centre here would be taken for a user's move and
  // sent back to the main globe.
  Globe2->OnRender = [this](QPainter&) {
    if (isActiveWindow()) main_->renderSourceFromOverview();
  };
  placement_ = std::make_unique<TPlacement>(this);
  placement_->SetIniFileName("BenthoraNav.ini");
  placement_->SetSection("dlgEarth");
}

TdlgEarth::~TdlgEarth() = default;

void TdlgEarth::SavePlacement() { placement_->SavePlacement(); }

// Lines up the right edges, less the gap, below the top panel. With the main window at 100, 100
// and 651 wide, a panel of 45 and gaps of 30 and 5, the 141 wide overview goes to x = 100 + 651 -
// 141 - 5 = 605 and y = 175.
void TdlgEarth::PlaceBeside(int mainLeft, int mainTop, int mainWidth, int topPanelHeight, int gapTop, int gapRight) {
  move(mainLeft + mainWidth - width() - gapRight, mainTop + topPanelHeight + gapTop);
}

// A first placing by fixed gaps; PlaceOverview moves the window again with its own gaps once
// FormShow has shown it.
void TdlgEarth::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  const QRect g = main_->geometry();
  PlaceBeside(g.left(), g.top(), g.width(), kTopPanelHeight, 28, 0);
}

// Outlines in red the part of the world the main globe shows. OverviewFrame works out the size
// from both scale factors, and the frame can simply sit in the middle because tmrUpdateTimer keeps
// the two globes on the same centre.
void TdlgEarth::Globe2Paint(QPainter& canvas) {
  TGlobe4* g = main_->Globe;
  const TOverviewFrame f = OverviewFrame(main_->PixelsPerInch(), g->ScaleFactor(), g->width(), g->height(),
                                         g->View().Projection() == TProjectionKind::Spherical, Globe2->ScaleFactor());
  if (!f.Show) return;
  canvas.setPen(QPen(Qt::red, 1));
  canvas.setBrush(Qt::NoBrush);
  const int w = Globe2->width(), h = Globe2->height();
  canvas.drawRect((w - f.Width) / 2, (h - f.Height) / 2, f.Width, f.Height);
  if (f.Cross) {
    canvas.drawLine(w / 2, 0, w / 2, h);
    canvas.drawLine(0, h / 2, w, h / 2);
  }
}

// ---- main window ----

QToolButton* TfrmMainBN::makeButton(const char* name, const QString& caption, const QString& hint) {
  auto* b = new QToolButton(pnlTop);
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setAutoRaise(true);
  // Keeps the keyboard focus where it was when a button is clicked.
  b->setFocusPolicy(Qt::NoFocus);
  b->setIconSize(QSize(28, 28));
  b->setMinimumSize(38, 38);
  // Without a caption the picture is chosen by object name, so the name must be one that drawIcon
  // knows.
  if (caption.isEmpty()) {
    b->setIcon(drawIcon(name));
  } else {
    b->setText(caption);
    QFont f = b->font();
    f.setBold(true);
    b->setFont(f);
  }
  b->setStyleSheet("QToolButton { color: rgb(235,235,235); } QToolButton:checked { background: rgb(95,95,95); }");
  return b;
}

// Builds everything in dependency order: message callables, widgets, timers, menu, globe
// callbacks, and FormCreate last, since it uses all of them. The overview is not made here but in
// FormShow, so handlers have to allow for dlgEarth_ being null.
TfrmMainBN::TfrmMainBN(const TNavPaths& paths, QWidget* parent) : QWidget(parent), paths_(paths) {
  setObjectName("frmMainBN");
  setWindowTitle(kCaption);
  resize(651, 485);
  // Only a starting place; the first showEvent restores the saved placement over it.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, kBackground);
  setPalette(pal);
  setAutoFillBackground(true);

  // Message boxes, the colour dialog and the help viewer are reached through these three
  // callables. They are set first because FormCreate may already have a warning to give. A kind
  // other than "warning" or "error" is shown as information.
  Notify = [this](const QString& kind, const QString& text) {
    if (kind == "warning") boxes::Warn(this, kCaption, text);
    else if (kind == "error") boxes::Error(this, kCaption, text);
    else boxes::Inform(this, kCaption, text);
  };
  // False means the dialog was cancelled, and the caller's colour is then left as it was.
  PickColour = [this](QColor& c) {
    const QColor chosen = QColorDialog::getColor(c, this, "Track colour");
    if (!chosen.isValid()) return false;
    c = chosen;
    return true;
  };
  OpenHelp = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  pnlTop = new QWidget(this);
  pnlTop->setObjectName("pnlTop");
  pnlTop->setFixedHeight(kTopPanelHeight);
  pnlTop->installEventFilter(this);
  auto* top = new QHBoxLayout(pnlTop);
  top->setContentsMargins(6, 2, 6, 2);
  btnBenthora = makeButton("btnBenthora", "Goto", "Position Benthora at maps central position");
  lblGoto = new QLabel(pnlTop);
  lblGoto->setObjectName("lblGoto");
  lblGoto->setFrameShape(QFrame::Box);
  lblGoto->setMinimumWidth(250);
  lblGoto->setStyleSheet("QLabel { color: rgb(235,235,235); border: 1px solid rgb(150,150,150); padding: 2px; }");
  btnStepIn = makeButton("btnStepIn", {}, "Zoom in or use left mouse button to drag area to zoom");
  btnStepIn->setProperty("Tag", 75);
  btnStepOut = makeButton("btnStepOut", {}, "Zoom out");
  btnStepOut->setProperty("Tag", 125);
  btnOut = makeButton("btnOut", {}, "Zoom right out");
  btnCentre = makeButton("btnCentre", {}, "Centre screen on boat");
  btnTrackBoat = makeButton("btnTrackBoat", {}, "toogle boat tracking");
  btnTrackBoat->setCheckable(true);
  btnOptions = makeButton("btnOptions", {}, "Navigator options");
  top->addWidget(btnBenthora);
  top->addWidget(lblGoto);
  top->addStretch(1);
  for (auto* b : {btnStepIn, btnStepOut, btnOut, btnCentre, btnTrackBoat, btnOptions}) top->addWidget(b);
  layout->addWidget(pnlTop);

  Globe = new TGlobe4(this);
  Globe->setObjectName("Globe");
  Globe->Tag = 1;
  Globe->CacheCapacity = 10240;
  Globe->MouseSelectButton = Qt::NoButton;
  Globe->MouseZoomButton = Qt::RightButton;
  Globe->MouseRotateButton = Qt::LeftButton;
  Globe->BackgroundColor[0] = Globe->BackgroundColor[1] = Globe->BackgroundColor[2] = 63 / 255.f;
  layout->addWidget(Globe, 1);

  lblMouse = new QLabel(Globe);
  lblMouse->setObjectName("lblMouse");
  lblMouse->setToolTip("Mouse location");
  lblMouse->setStyleSheet("QLabel { color: black; background: rgb(235,235,235); border: 1px solid black; padding: 1px 3px; }");
  lblMouse->move(4, 4);

  // Made after the globe, so it is stacked above it, and kept out of the layout; showEvent and
  // resizeEvent centre it. It stays up until HandleReading finds there is no position, or
  // tmrOneTimeTimer has zoomed in on the boat.
  pnlLoad = new QLabel("Loading please wait...", this);
  pnlLoad->setObjectName("pnlLoad");
  pnlLoad->setStyleSheet(
      "QLabel { color: white; font-weight: bold; border: 1px solid rgb(20,20,20);"
      " background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 rgb(10,40,120), stop:1 rgb(60,130,220)); }");
  static_cast<QLabel*>(pnlLoad)->setAlignment(Qt::AlignCenter);
  pnlLoad->resize(240, 40);

  // Only tmrUpdate runs on by itself. The other three stop in their own handlers and act as single
  // shots, with tmrBoatTrack started again while tracking is on.
  tmrBoatTrack.setObjectName("tmrBoatTrack");
  tmrBoatTrack.setInterval(5000);
  tmrUpdate.setObjectName("tmrUpdate");
  tmrUpdate.setInterval(300);
  tmrRedraw.setObjectName("tmrRedraw");
  tmrRedraw.setInterval(300);
  tmrOneTime.setObjectName("tmrOneTime");
  tmrOneTime.setInterval(1000);
  connect(&tmrBoatTrack, &QTimer::timeout, this, [this] { tmrBoatTrackTimer(); });
  connect(&tmrUpdate, &QTimer::timeout, this, [this] { tmrUpdateTimer(); });
  connect(&tmrRedraw, &QTimer::timeout, this, [this] { tmrRedrawTimer(); });
  connect(&tmrOneTime, &QTimer::timeout, this, [this] { tmrOneTimeTimer(); });

  popOptions = new QMenu(this);
  popOptions->setObjectName("popOptions");
  QMenu* trackline = popOptions->addMenu("Trackline");
  trackline->setObjectName("Trackline1");
  Resettrackline1 = trackline->addAction("Reset trackline", this, [this] { Resettrackline1Click(); });
  Resettrackline1->setObjectName("Resettrackline1");
  ChangeTrackColor1 = trackline->addAction("Change Track Color", this, [this] { ChangeTrackColor1Click(); });
  ChangeTrackColor1->setObjectName("ChangeTrackColor1");
  QMenu* projection = popOptions->addMenu("Projection");
  projection->setObjectName("Projection1");
  mnuSpherical = projection->addAction("Spherical", this, [this] { mnuSphericalClick(0); });
  mnuMercator = projection->addAction("Mercator Map", this, [this] { mnuSphericalClick(1); });
  mnuCartesian = projection->addAction("Cartesian Map", this, [this] { mnuSphericalClick(2); });
  // The tags 0, 1 and 2 follow the order of the names in mnuSphericalClick and the values stored
  // under "Projection"; all three have to change together.
  int tag = 0;
  using Named = std::pair<QAction*, const char*>;
  for (auto [a, n] : {Named{mnuSpherical, "mnuSpherical"}, Named{mnuMercator, "mnuMercator"}, Named{mnuCartesian, "mnuCartesian"}}) {
    a->setObjectName(n);
    a->setCheckable(true);
    a->setProperty("Tag", tag++);
  }
  mnuSpherical->setChecked(true);
  QMenu* maps = popOptions->addMenu("Maps");
  maps->setObjectName("Maps1");
  mnuNoMap = maps->addAction("None", this, [this] { mnuNoMapClick(); });
  mnuNoMap->setObjectName("mnuNoMap");
  mnuNoMap->setCheckable(true);
  mnuWorldMap = maps->addAction("World", this, [this] { mnuWorldMapClick(); });
  mnuWorldMap->setObjectName("mnuWorldMap");
  mnuWorldMap->setCheckable(true);
  mnuCoastline = popOptions->addAction("Display Coastline");
  mnuCoastline->setObjectName("mnuCoastline");
  mnuCoastline->setCheckable(true);
  // QAction emits triggered for a click or trigger(), not for setChecked(), so FormCreate can set
  // the tick without running the handler.
  connect(mnuCoastline, &QAction::triggered, this, [this] { mnuCoastlineClick(); });
  mnuHelp = popOptions->addAction("Help", this, [this] { mnuHelpClick(); });
  mnuHelp->setObjectName("mnuHelp");
  mnuHelp->setShortcut(QKeySequence(Qt::Key_F1));
  About1 = popOptions->addAction("About...", this, [this] { About1Click(); });
  About1->setObjectName("About1");

  connect(btnBenthora, &QToolButton::clicked, this, [this] { btnBenthoraClick(); });
  connect(btnStepIn, &QToolButton::clicked, this, [this] { btnStepInClick(); });
  connect(btnStepOut, &QToolButton::clicked, this, [this] { btnStepOutClick(); });
  connect(btnOut, &QToolButton::clicked, this, [this] { btnOutClick(); });
  connect(btnCentre, &QToolButton::clicked, this, [this] { btnCentreClick(); });
  connect(btnTrackBoat, &QToolButton::clicked, this, [this] { btnTrackBoatClick(); });
  connect(btnOptions, &QToolButton::clicked, this, [this] {
    popOptions->popup(btnOptions->mapToGlobal(QPoint(0, btnOptions->height())));
  });

  Globe->OnMouseMove = [this](int x, int y) {
    UpdateMouseReadout(x, y);
    ComputeViewCentreNow();
  };
  Globe->OnMouseUp = [this](Qt::MouseButton, int x, int y) {
    UpdateMouseReadout(x, y);
    ComputeViewCentreNow();
  };
  Globe->OnMouseLeave = [this] { GlobeMouseLeave(); };
  Globe->OnDblClick = [this] { GlobeDblClick(); };
  Globe->OnRender = [this](QPainter& c) { GlobeRender(c); };
  Globe->OnPaint = [this](QPainter& c) { GlobePaint(c); };
  Globe->OnMouseWheel = [this](int delta) {
    FormMouseWheel(delta);
    return true;
  };
  // Key preview: the window sees every key first.
  qApp->installEventFilter(this);

  placement_ = std::make_unique<TPlacement>(this);
  placement_->SetIniFileName("BenthoraNav.ini");
  placement_->SetSection("frmMainBN");
  FormCreate();
}

// The application-wide filter goes first, so no event reaches a window that is being taken down.
// FormDestroy can still use Globe, because child widgets are deleted later, by the QWidget
// destructor.
TfrmMainBN::~TfrmMainBN() {
  qApp->removeEventFilter(this);
  FormDestroy();
}

// 2 is the Tag of the overview globe; tmrUpdateTimer then copies its centre to the main globe.
void TfrmMainBN::renderSourceFromOverview() { renderSource_ = 2; }

// The environment's first layer, when the environment gave one.
TGlobeLayer* TfrmMainBN::CoastlineLayer() const { return envLayers_ > 0 ? Globe->Data().Layer(0) : nullptr; }

// Loads the environment, then the outline layers, then adds the Track layer with its two objects,
// and last applies the saved menu choices. A failed shared memory link only warns, and the window
// opens all the same.
void TfrmMainBN::FormCreate() {
  if (!paths_.ProgramFolder.empty()) QDir::setCurrent(QString::fromStdString(paths_.ProgramFolder));
  if (!link_.CreateNavData()) Notify("warning", "Warning navigator shared memory could not be created");
  firstReading_ = true;
  lblMouse->clear();
  lblGoto->clear();

  Globe->LoadEnvironment(paths_.NavDataFolder + "/tglobe.env");
  // Counted before LoadOutlineLayers and the Track layer add their own, so that CoastlineLayer can
  // tell whether layer 0 really came from the environment.
  envLayers_ = Globe->Data().Layers.size();
  Globe->SetDataDirectory(paths_.NavDataFolder);
  Globe->SetSurfaceColour(QColor(0, 0, 255));
  Globe->SetSurfaceTexture(paths_.NavDataFolder + "/world.bmp");
  LoadOutlineLayers();

  mnuCoastline->setChecked(GetNavBool("OutLineActive", true));
  const bool world = GetNavBool("MapActive", true);
  mnuWorldMap->setChecked(world);
  mnuNoMap->setChecked(!world);
  // With neither coastline nor map the globe would show no land, so the world map is switched on.
  if (!mnuCoastline->isChecked() && mnuNoMap->isChecked()) {
    mnuNoMap->setChecked(false);
    mnuWorldMap->setChecked(true);
  }
  Globe->SetAltitude(0);

  TGlobeLayer* trackLayer = Globe->Data().CreateLayer("Track");
  trackLayer->Animated = true;
  auto track = std::make_unique<TGeoDataObject>();
  track->PresenterID = -2;
  track->Chain(0);
  track->Selected = true;
  // The layer owns the object and returns a plain pointer to it. boatTrack_ works on these
  // pointers, so the Track layer and its objects must stay for as long as boatTrack_ is used.
  TGeoDataObject* trackObj = trackLayer->Add(std::move(track));
  const QColor trackColour = ColourFromRef(TColourRef(GetTracklineColour()));
  if (TGlobePresenter* line = Globe->Data().Presenter(-2)) {
    line->PenColour = RefFromColour(trackColour);
    line->PenWidth = 2;
    Globe->SelectedPenColour = trackColour;
  }
  auto boat = std::make_unique<TGeoDataObject>();
  boat->Title = "Boat Position";
  boat->PresenterID = -1;
  boat->Hidden = false;
  TGeoDataObject* boatObj = trackLayer->Add(std::move(boat));
  if (TGlobePresenter* point = Globe->Data().Presenter(-1)) {
    point->PointStyle = TPointStyle::FontSymbol;
    point->Symbol = 111;
    point->FontName = "WebDings";
    point->FontColour = RefFromColour(trackColour);
    point->FontSize = 40;
  }
  boatTrack_ = std::make_unique<TBoatTrack>(boatObj, trackObj);

  Globe->handtooldown = true;
  Globe->setCursor(Qt::PointingHandCursor);
  // Runs the menu handler so that texture, ticks and stored setting agree from the start.
  if (mnuNoMap->isChecked()) mnuNoMapClick();
  else mnuWorldMapClick();
  if (TGlobeLayer* coast = CoastlineLayer()) coast->Visible = mnuCoastline->isChecked();
  SetCountriesOutline(mnuCoastline->isChecked());
}

// Registers presenter 50, the ID navdata_make writes into every outline object, then loads the
// three finer layers hidden. SetCountriesOutline and the two detail setters show them later. The
// kept indexes are looked up afresh on each use, and a null layer is passed over.
void TfrmMainBN::LoadOutlineLayers() {
  TGlobePresenter fill;
  fill.ID = 50;
  fill.Kind = TPresenterKind::Polygon;
  fill.PenColour = 0;  // black
  fill.BrushColour = fill.BrushBkColour = TColourRef(GetOutlineColour());
  fill.BrushStyle = GetNavBool("TransparentOutline", false) ? TBrushStyle::Clear : TBrushStyle::Solid;
  Globe->Data().Presenters[50] = fill;
  auto load = [this](const char* file) {
    const int n = Globe->LoadLayer(Globe->DataDirectory() + "/" + file);
    if (TGlobeLayer* l = Globe->Data().Layer(n)) l->Visible = false;
    return n;
  };
  countriesLayer_ = load("countries.lyr");
  nzLayer_ = load("NZ.lyr");
  australiaLayer_ = load("Australia.lyr");
}

// Restoring the placement and FormShow happen on the first show only; later shows just centre the
// loading panel again.
void TfrmMainBN::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  pnlLoad->move((width() - pnlLoad->width()) / 2, (height() - pnlLoad->height()) / 2);
  if (!shownOnce_) {
    shownOnce_ = true;
    placement_->RestorePlacement();
    FormShow();
  }
}

// Creates the overview before triggering a projection, because mnuSphericalClick sets the
// projection on both globes and skips an overview that is not there yet. Tracking comes last.
void TfrmMainBN::FormShow() {
  if (!dlgEarth_) {
    dlgEarth_ = new TdlgEarth(this);
    dlgEarth_->Globe2->SetXRotation(Globe->XRotation());
    dlgEarth_->Globe2->SetYRotation(Globe->YRotation());
    dlgEarth_->Globe2->SetSurfaceTexture(Globe->DataDirectory() + "/worldorg.bmp");
    dlgEarth_->Globe2->SetAltitude(0);
    dlgEarth_->show();
    PlaceOverview();
    dlgEarth_->Globe2->handtooldown = true;
    tmrUpdate.start();
  }
  ComputeViewCentreNow();
  const int proj = GetNavInt("Projection", 0);
  if (proj == 1) mnuMercator->trigger();
  else if (proj == 2) mnuCartesian->trigger();
  else mnuSpherical->trigger();
  storedPosition_ = pos();
  if (GetNavBool("TrackingActive", true)) {
    // click() toggles a checkable button, so it is released first to make sure the click ends in
    // the pressed state and btnTrackBoatClick starts tracking.
    btnTrackBoat->setChecked(false);
    btnTrackBoat->click();
  } else {
    UpdateBoatPosition();
  }
}

void TfrmMainBN::closeEvent(QCloseEvent* e) {
  placement_->SavePlacement();
  if (dlgEarth_) {
    dlgEarth_->SavePlacement();
    dlgEarth_->close();
  }
  QWidget::closeEvent(e);
}

// The flag makes a second call harmless. The environment is written only when a path for it was
// given.
void TfrmMainBN::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  tmrBoatTrack.stop();
  tmrUpdate.stop();
  if (!paths_.EnvOutFile.empty()) Globe->SaveEnvironment(paths_.EnvOutFile);
}

// Stopped while the reading is handled, because HandleReading may run the event loop and this
// timer could otherwise fire inside its own handler. The five seconds therefore count from the end
// of one reading to the start of the next.
void TfrmMainBN::tmrBoatTrackTimer() {
  tmrBoatTrack.stop();
  UpdateBoatPosition();
  if (btnTrackBoat->isChecked()) tmrBoatTrack.start();
}

// Reads one record and passes its position on. Until the first position has been placed, 0, 0 is
// taken as a record not yet filled in and a second reading is scheduled; calls in between return
// at once. A failed read leaves the boat as it is, and an exception is reported to the user.
void TfrmMainBN::UpdateBoatPosition() {
  if (retryPending_) return;
  double lat = 0, lon = 0;
  try {
    livedata::TNavRecord r{};
    if (!link_.ReadNavRecord(r)) return;
    lat = r.BoatLatitude;
    lon = r.BoatLongitude;
  } catch (const std::exception&) {
    Notify("error", "Navaigator shared memory closed");
    QApplication::beep();
    return;
  }
  if (firstReading_ && lat == 0 && lon == 0) {
    // One more reading 1300 ms later; the window stays live meanwhile.
    retryPending_ = true;
    QTimer::singleShot(1300, this, [this] { SecondReading(); });
    return;
  }
  HandleReading(lat, lon);
}

// Takes the reading as it comes: a second 0, 0 goes on to HandleReading and is not retried here.
// The pending flag is cleared first, so a failed read does not block later ones.
void TfrmMainBN::SecondReading() {
  retryPending_ = false;
  livedata::TNavRecord r{};
  try {
    if (!link_.ReadNavRecord(r)) return;
  } catch (const std::exception&) {
    Notify("error", "Navaigator shared memory closed");
    QApplication::beep();
    return;
  }
  HandleReading(r.BoatLatitude, r.BoatLongitude);
}

// Acts on what TBoatTrack made of the position. No position, or a boat already hidden, ends the
// loading message; an unchanged one does nothing; anything else repaints. The first of these
// repaints also starts the one-time zoom to the boat.
void TfrmMainBN::HandleReading(double latitude, double longitude) {
  const TBoatTrack::TResult res = boatTrack_->Apply(latitude, longitude);
  if (res == TBoatTrack::NoPosition || res == TBoatTrack::AlreadyHidden) {
    pnlLoad->hide();
    Globe->update();
    return;
  }
  if (res == TBoatTrack::Unchanged) return;
  Globe->update();
  if (firstReading_) {
    // Cleared before processEvents, since an event handled there may bring another reading, which
    // must not start the zoom a second time.
    firstReading_ = false;
    QCoreApplication::processEvents();
    tmrOneTime.start();
  }
}

// Centres first, so that the 21 steps close in on the boat and not on the start view. Both go
// through the buttons' click(), the same path a user takes.
void TfrmMainBN::tmrOneTimeTimer() {
  tmrOneTime.stop();
  btnCentre->click();
  for (int i = 0; i < 21; ++i) btnStepIn->click();
  pnlLoad->hide();
  ComputeViewCentreNow();
  // A "Boat position unknown" from before the first position would stand beside the boat.
  if (lblMouse->text() == "Boat position unknown") {
    lblMouse->setText(QString::fromStdString(centre_.LatText + "  " + centre_.LonText));
    lblMouse->adjustSize();
  }
}

// Turns the pixel in the middle of the globe into a position, for example x = 326 for a width of
// 651, since 325.5 is rounded. The result in centre_ feeds the Goto label and request, the mouse
// label and the choice of detail layers, so it has to be refreshed after the view moves.
void TfrmMainBN::ComputeViewCentreNow() {
  try {
    const TPointLL c = Globe->PixelToUnits(std::round(Globe->width() / 2.0), std::round(Globe->height() / 2.0));
    ComputeViewCentre(c, centre_);
    lblGoto->setText(QString::fromStdString(GotoLabel(centre_)));
  } catch (const std::exception& e) {
    Notify("error", QString("Error: ") + e.what());
  }
}

// Works out the centre afresh so that the request matches what is on screen. The window closes
// only after the request has gone out; without a central position, or on an exception, it stays
// open with a message.
void TfrmMainBN::btnBenthoraClick() {
  try {
    ComputeViewCentreNow();
    if (HasCentralPosition(centre_)) {
      SendGotoRequest(link_, centre_.LatDegrees, centre_.LonDegrees, centre_.LatMinutes, centre_.LonMinutes,
                      centre_.North, centre_.East);
      close();
    } else {
      Notify("warning", "No central position.");
    }
  } catch (const std::exception& e) {
    Notify("error", QString("Error: ") + e.what());
  }
}

// Also keeps the position in lastPointer_, which is where GlobeDblClick goes, because the
// double-click callback brings no coordinates. An object under the pointer adds its title to the
// window caption.
void TfrmMainBN::UpdateMouseReadout(int x, int y) {
  const TPointLL p = Globe->PixelToUnits(x, y);
  lastPointer_ = p;
  lblMouse->setText(QString::fromStdString(MouseReadout(p)));
  lblMouse->adjustSize();
  if (const TGeoDataObject* o = Globe->ObjectAtPixel(x, y)) {
    setWindowTitle(QString(kCaption) + "   " + QString::fromStdString(o->Title));
  } else if (windowTitle() != kCaption) {
    setWindowTitle(kCaption);
  }
}

// With the pointer gone, the label falls back to the position of the view's centre.
void TfrmMainBN::GlobeMouseLeave() {
  ComputeViewCentreNow();
  lblMouse->setText(QString::fromStdString(centre_.LatText + "  " + centre_.LonText));
  lblMouse->adjustSize();
  setWindowTitle(kCaption);
}

void TfrmMainBN::GlobeDblClick() {
  // Off the globe the pointer position is the marker, which is no place to go.
  if (lastPointer_.x == kOffGlobe && lastPointer_.y == kOffGlobe) return;
  if (lastPointer_.x != 0 && lastPointer_.y != 0) Globe->CentreOnUnits(lastPointer_);
}

// Falls back to 96 when the widget reports no resolution, so the scale bar always has a length.
double TfrmMainBN::PixelsPerInch() const { return Globe->logicalDpiX() > 0 ? Globe->logicalDpiX() : 96; }

// Draws the scale bar, then uses the same scale value to decide on the coastline detail. The bar
// is one logical inch long: at 96 dots an inch and a width of 651 it runs from x = 501 to 597, and
// its right end is labelled with the distance that inch stands for.
void TfrmMainBN::GlobeRender(QPainter& canvas) {
  const int inch = int(PixelsPerInch());
  const int x0 = Globe->width() - 150, y = Globe->height() - 50;
  lastScale_ = ScaleValue(inch, Globe->ScaleFactor());
  canvas.save();
  canvas.setPen(Qt::red);
  const QFontMetrics fm(canvas.font());
  auto centred = [&](int x, const QString& t) { canvas.drawText(x - fm.horizontalAdvance(t) / 2, y + fm.ascent() / 2, t); };
  centred(x0, "0");
  centred(x0 + inch, QString::asprintf("%ld %s", lastScale_.Value, lastScale_.Unit.c_str()));
  canvas.restore();
  canvas.drawLine(x0, y + 16, x0, y + 20);
  canvas.drawLine(x0, y + 20, x0 + inch, y + 20);
  canvas.drawLine(x0 + inch, y + 20, x0 + inch, y + 15);

  // The decision depends on the tick, the scale, the view's centre and what is switched on now.
  // Switching on happens in the middle of a drawing, so a full redraw follows 300 ms later; if
  // both countries switch on, restarting the timer still gives a single redraw.
  const TDetailSwitch d = DecideDetail(mnuCoastline->isChecked(), lastScale_, centre_.LatDegrees, centre_.LonDegrees,
                                       nzDetail_, australiaDetail_);
  if (d.NZOn) {
    SetNZDetail(true);
    tmrRedraw.start();
  }
  if (d.AustraliaOn) {
    SetAustraliaDetail(true);
    tmrRedraw.start();
  }
  if (d.NZOff) SetNZDetail(false);
  if (d.AustraliaOff) SetAustraliaDetail(false);
  // Notes a move of the main globe only while its window is active, the counterpart of the test in
  // the overview's OnRender.
  if (isActiveWindow()) renderSource_ = Globe->Tag;
}

void TfrmMainBN::GlobePaint(QPainter& canvas) {
  if (!boatTrack_->Boat().Hidden) canvas.setPen(Qt::blue);
  // Lets the overview follow the main window. moveEvent only asks for a repaint, and the changed
  // position is noticed here.
  if (dlgEarth_ && pos() != storedPosition_) {
    PlaceOverview();
    storedPosition_ = pos();
  }
}

// Resizing can call this before FormShow has made the overview, hence the test.
void TfrmMainBN::PlaceOverview() {
  if (!dlgEarth_) return;
  const QRect g = geometry();
  dlgEarth_->PlaceBeside(g.left(), g.top(), g.width(), pnlTop->height(), 30, 5);
}

void TfrmMainBN::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  pnlLoad->move((width() - pnlLoad->width()) / 2, (height() - pnlLoad->height()) / 2);
  PlaceOverview();
}

void TfrmMainBN::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  Globe->update();
}

// Copies the centre one way per tick, from the globe drawn last while its window was active.
// Resetting the source to 0 keeps an idle view from being copied again and again.
void TfrmMainBN::tmrUpdateTimer() {
  if (!dlgEarth_) return;
  TGlobe4* g2 = dlgEarth_->Globe2;
  if (renderSource_ == 1) {
    g2->SetCentre(Globe->CentreLatitude(), Globe->CentreLongitude());
  } else if (renderSource_ == 2) {
    Globe->SetCentre(g2->CentreLatitude(), g2->CentreLongitude());
  }
  renderSource_ = 0;
}

void TfrmMainBN::tmrRedrawTimer() {
  tmrRedraw.stop();
  Globe->RedrawAll();
}

void TfrmMainBN::FormMouseWheel(int delta) { Globe->SetAltitude(WheelAltitude(Globe->Altitude(), delta)); }

// The button's Tag, 75 here and 125 for stepping out, is the step handed to StepAltitude.
void TfrmMainBN::btnStepInClick() {
  Globe->SetAltitude(StepAltitude(Globe->Altitude(), btnStepIn->property("Tag").toInt()));
}

void TfrmMainBN::btnStepOutClick() {
  Globe->SetAltitude(StepAltitude(Globe->Altitude(), btnStepOut->property("Tag").toInt()));
}

void TfrmMainBN::btnOutClick() { Globe->SetAltitude(0); }

// Reached directly when the window has the focus and through eventFilter when a child has it. With
// an altitude of 54,000,000 units, which is 10 degrees, an arrow key turns the globe by 1 degree.
// Other keys go to QWidget unaccepted.
void TfrmMainBN::keyPressEvent(QKeyEvent* e) {
  // Turning by the arrow keys: a tenth of the view's half height in degrees. The altitude is in
  // globe units (5,400,000 a degree); altitude / 50,000 degrees, meant for another unit, would
  // turn the whole-globe view by thousands of degrees a key press and a close view by a jump.
  const double step = Globe->Altitude() / kUnitsPerDegree / 10.0;
  switch (e->key()) {
    case Qt::Key_F1: mnuHelp->trigger(); break;
    case Qt::Key_PageUp: btnStepInClick(); break;
    case Qt::Key_PageDown: btnStepOutClick(); break;
    case Qt::Key_Left: Globe->SetYRotation(Globe->YRotation() - step); break;
    case Qt::Key_Right: Globe->SetYRotation(Globe->YRotation() + step); break;
    case Qt::Key_Up: Globe->SetXRotation(Globe->XRotation() + step); break;
    case Qt::Key_Down: Globe->SetXRotation(Globe->XRotation() - step); break;
    default: QWidget::keyPressEvent(e); return;
  }
  e->accept();
}

void TfrmMainBN::wheelEvent(QWheelEvent* e) {
  FormMouseWheel(e->angleDelta().y());
  e->accept();
}

// Does two jobs: a press on the top panel hands the window to the system's move, as a title bar
// would, and navigation keys aimed at a child widget are sent to keyPressEvent.
bool TfrmMainBN::eventFilter(QObject* watched, QEvent* e) {
  if (watched == pnlTop && e->type() == QEvent::MouseButtonPress) {
    if (QWindow* w = windowHandle()) w->startSystemMove();
    return true;
  }
  if (e->type() == QEvent::KeyPress && watched != this) {
    auto* w = qobject_cast<QWidget*>(watched);
    // The overview is a window of its own, so its keys are left alone. While the options menu is
    // open the arrow keys belong to the menu.
    if (w && w->window() == this && !popOptions->isVisible()) {
      auto* k = static_cast<QKeyEvent*>(e);
      switch (k->key()) {
        case Qt::Key_F1: case Qt::Key_PageUp: case Qt::Key_PageDown: case Qt::Key_Left: case Qt::Key_Right:
        case Qt::Key_Up: case Qt::Key_Down:
          keyPressEvent(k);
          return true;
        default: break;
      }
    }
  }
  return QWidget::eventFilter(watched, e);
}

// Takes a fresh reading before centring. A centroid of exactly 0, 0 counts as no position yet;
// tmrOneTimeTimer compares the label with this same text, so the two must stay alike.
void TfrmMainBN::btnCentreClick() {
  UpdateBoatPosition();
  const TPointLL c = boatTrack_->Boat().Centroid();
  if (c.x == 0 && c.y == 0) {
    lblMouse->setText("Boat position unknown");
    lblMouse->adjustSize();
  } else {
    Globe->CentreOnObject(boatTrack_->Boat());
    Globe->update();
  }
}

// The button has already toggled when this runs. Pressing it starts the timer and also centres at
// once, without waiting five seconds for the first reading. Releasing it stops the polling but
// leaves the track drawn.
void TfrmMainBN::btnTrackBoatClick() {
  const bool down = btnTrackBoat->isChecked();
  if (down) {
    tmrBoatTrack.start();
    btnCentre->click();
    boatTrack_->Track().Hidden = false;
  } else {
    tmrBoatTrack.stop();
  }
  boatTrack_->Track().Redraw();
  Globe->update();
  SetNavBool("TrackingActive", down);
}

void TfrmMainBN::Resettrackline1Click() {
  boatTrack_->Reset();
  Globe->update();
}

// The boat symbol, the track line and the selected pen change together; the last is included
// because FormCreate marks the track object as selected.
void TfrmMainBN::ApplyTracklineColour(const QColor& c) {
  if (TGlobePresenter* point = Globe->Data().Presenter(-1)) point->FontColour = RefFromColour(c);
  if (TGlobePresenter* line = Globe->Data().Presenter(-2)) line->PenColour = RefFromColour(c);
  Globe->SelectedPenColour = c;
}

// A cancelled dialog changes nothing. Otherwise the colour is applied, then stored for FormCreate
// to read at the next start, and everything is redrawn.
void TfrmMainBN::ChangeTrackColor1Click() {
  QColor c = ColourFromRef(TColourRef(GetTracklineColour()));
  if (!PickColour(c)) return;
  ApplyTracklineColour(c);
  uNavFunctions::SetTracklineColour(int(RefFromColour(c)));
  boatTrack_->Track().Redraw();
  Globe->RedrawAll();
}

// Sets one projection on both globes and resets their scale factors afterwards. A tag outside 0 to
// 2 falls back to spherical.
void TfrmMainBN::mnuSphericalClick(int tag) {
  static const char* names[] = {"TSphericalPrj", "TMercatorPrj", "TCartesianPrj"};
  if (tag < 0 || tag > 2) tag = 0;
  Globe->SetProjectionClass(names[tag]);
  if (dlgEarth_) {
    dlgEarth_->Globe2->SetProjectionClass(names[tag]);
    dlgEarth_->Globe2->MouseRotateButton = Qt::LeftButton;
  }
  // Set by hand because a click toggles a checkable action: choosing the ticked projection again
  // would otherwise clear its tick.
  mnuSpherical->setChecked(tag == 0);
  mnuMercator->setChecked(tag == 1);
  mnuCartesian->setChecked(tag == 2);
  Globe->ResetScaleFactor();
  if (dlgEarth_) dlgEarth_->Globe2->ResetScaleFactor();
  SetNavInt("Projection", tag);
}

void TfrmMainBN::mnuNoMapClick() {
  mnuWorldMap->setChecked(false);
  mnuNoMap->setChecked(true);
  Globe->SetSurfaceTexture("");
  SetNavBool("MapActive", false);
}

// Counterpart of mnuNoMapClick. The two ticks exclude each other only because each handler sets
// both.
void TfrmMainBN::mnuWorldMapClick() {
  mnuWorldMap->setChecked(true);
  mnuNoMap->setChecked(false);
  Globe->SetSurfaceTexture(Globe->DataDirectory() + "/world.bmp");
  SetNavBool("MapActive", true);
}

void TfrmMainBN::mnuCoastlineClick() {
  const bool on = mnuCoastline->isChecked();
  if (TGlobeLayer* coast = CoastlineLayer()) coast->Visible = on;
  // The finer layers go off whichever way the tick went; the next GlobeRender decides again
  // whether they are wanted.
  if (nzDetail_) SetNZDetail(false);
  if (australiaDetail_) SetAustraliaDetail(false);
  SetNavBool("OutlineActive", on);
  Globe->update();
}

void TfrmMainBN::mnuHelpClick() {
  QString page = QString::fromStdString(helppages::PagePath(uORV_Classes::ConfigRecord.InstallPath, "benthoranav"));
  const QString beside = QString::fromStdString(paths_.ProgramFolder) + "/help/benthoranav/index.html";
  // The installed page comes first, and the copy beside the program is used only when that is
  // missing. If neither exists, the warning names the installed path.
  if (!QFileInfo::exists(page) && QFileInfo::exists(beside)) page = beside;
  if (!QFileInfo::exists(page))
    return Notify("warning", QString::fromStdString(helppages::NotInstalledText(page.toStdString())));
  OpenHelp(page);
}

void TfrmMainBN::About1Click() { Notify("information", "Benthira Navigator version 4"); }

// Swaps New Zealand's coarse outline for its fine layer, or back, so the two are not drawn over
// each other. The object is found by the title navdata_make gives it, and the flag goes into the
// next DecideDetail call.
void TfrmMainBN::SetNZDetail(bool on) {
  nzDetail_ = on;
  if (TGlobeLayer* l = Globe->Data().Layer(nzLayer_)) l->Visible = on;
  if (TGlobeLayer* coast = CoastlineLayer())
    if (TGeoDataObject* o = coast->ObjectByTitle("New Zealand")) {
      o->Hidden = on;
      o->Redraw();
    }
  SetCountriesOutline(!on);
  Globe->update();
}

// Works like SetNZDetail, for the layer and coastline object titled "Australia".
void TfrmMainBN::SetAustraliaDetail(bool on) {
  australiaDetail_ = on;
  if (TGlobeLayer* l = Globe->Data().Layer(australiaLayer_)) l->Visible = on;
  if (TGlobeLayer* coast = CoastlineLayer())
    if (TGeoDataObject* o = coast->ObjectByTitle("Australia")) {
      o->Hidden = on;
      o->Redraw();
    }
  SetCountriesOutline(!on);
  Globe->update();
}

// Does nothing while the coastline is unticked, so leaving a detail view cannot bring the
// countries layer up against the user's choice.
void TfrmMainBN::SetCountriesOutline(bool on) {
  if (!mnuCoastline->isChecked()) return;
  if (TGlobeLayer* l = Globe->Data().Layer(countriesLayer_)) l->Visible = on;
}

}  // namespace nav
