// The main window's controls and its create event.
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QSpinBox>
#include <QToolButton>
#include <cmath>
#include <functional>

#include "Common/components/FRMPLACEMNT.h"
#include "Common/components/MessageBoxes.h"
#include "Common/components/Scale.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/scene/FreeForm.h"
#include "platform/scene/Hud.h"
#include "platform/scene/Viewer.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/View3DLinks.h"
#include "plotter/terrain/GLTerrainRenderer.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using uORV_Classes::WriteBootLog;

// Builds the plotter's main window and brings it to its starting state. The constructor fills
// hooks the caller left empty with defaults, publishes the window in the global pointer, and then
// builds controls, scene, frame parts and link controls before it runs FormCreate. That order
// matters, because FormCreate works on widgets, HUD items and scene objects that must exist by
// then. FormCreate copies stored settings into the shared BenthoraRecord, sets the window's size,
// prepares the scene unless the graphics card was refused, and ends early when the database is
// missing.
TView3Dfrm* View3Dfrm = nullptr;

namespace {

// Returns the pointer with its own type, so a widget can be created, named and stored in one
// expression. The object name is what findChild searches for, so changing one breaks lookups by
// that name.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// The parent owns the button. With checkable set, it stays down after a click and so shows a
// state.
QToolButton* toolButton(QWidget* parent, const char* name, const QString& caption, bool checkable = false) {
  auto* b = named(new QToolButton(parent), name);
  b->setText(caption);
  b->setCheckable(checkable);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

// A combo box that lets its owner refill the list as it drops down.
class DropDownComboBox : public QComboBox {
public:
  DropDownComboBox(QWidget* parent, std::function<void()> onDropDown)
      : QComboBox(parent), onDropDown_(std::move(onDropDown)) {}
  void showPopup() override {
    // The refill runs before the base class opens the list, so the user sees the new items at
    // once. An empty function leaves the list as it is.
    if (onDropDown_) onDropDown_();
    QComboBox::showPopup();
  }

private:
  std::function<void()> onDropDown_;
};

QFrame* shape(QWidget* parent, const char* name) {
  auto* f = named(new QFrame(parent), name);
  f->setFixedSize(10, 10);
  f->setFrameShape(QFrame::Box);
  return f;
}

}  // namespace

TView3Dfrm::TView3Dfrm(TB3DDataModule* dataModule, TView3DHooks hooks, QWidget* parent)
    : QMainWindow(parent), dm_(dataModule), hooks_(std::move(hooks)) {
  setObjectName("View3Dfrm");
  // A hook supplied by the caller is kept; only empty ones get a default. Here every answer but No
  // counts as yes, whereas AskOkCancel below accepts nothing but Ok.
  if (!hooks_.AskYesNo)
    hooks_.AskYesNo = [this](const std::string& t) {
      return boxes::Show(this, QMessageBox::Information, "Benthora", QString::fromStdString(t),
                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::No;
    };
  if (!hooks_.AskOkCancel)
    hooks_.AskOkCancel = [this](const std::string& t) {
      return boxes::Show(this, QMessageBox::Information, "Benthora", QString::fromStdString(t),
                         QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
  if (!hooks_.ShowMessage)
    hooks_.ShowMessage = [this](const std::string& t) {
      boxes::Inform(this, "Benthora", QString::fromStdString(t));
    };
  if (!hooks_.ShowWarning)
    hooks_.ShowWarning = [this](const std::string& t) {
      boxes::Warn(this, "Benthora", QString::fromStdString(t));
    };
  // A box opened while the 3D view draws runs its event loop inside the frame: the window may be
  // laid out and the viewer resized under the half-drawn first frame, which leaves the view
  // broken. Such a box waits until the frame is done.
  for (auto* hook : {&hooks_.ShowMessage, &hooks_.ShowWarning})
    *hook = [this, show = std::move(*hook)](const std::string& t) {
      // The null test covers messages shown before buildControls has made the viewer. In the
      // queued case the text is copied into the call, as the caller's string may be gone when it
      // runs, and the caller continues before the box has been seen.
      if (GLSceneViewer1 && GLSceneViewer1->IsRendering())
        QMetaObject::invokeMethod(this, [show, t] { show(t); }, Qt::QueuedConnection);
      else
        show(t);
    };
  if (!hooks_.WorkArea)
    hooks_.WorkArea = [] {
      QScreen* s = QGuiApplication::primaryScreen();
      // Without a primary screen the window is laid out for 1024 by 768, the same size ScreenSize
      // falls back to.
      return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    };
  if (!hooks_.ScreenSize)
    hooks_.ScreenSize = [] {
      QScreen* s = QGuiApplication::primaryScreen();
      return s ? s->size() : QSize(1024, 768);
    };
  // Handles waiting events for at most about 20 ms, so a long job that calls this often keeps the
  // window alive without being held up for long.
  if (!hooks_.ProcessMessages) hooks_.ProcessMessages = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); };
  // Set before the parts are built, so code that reads the global while they are being made
  // already finds this window.
  View3Dfrm = this;
  buildControls();
  buildScene();
  buildFrameParts();
  buildLinkControls();
  FormCreate();
}

// The tick is set before the caller can connect anything, so a starting state reaches no handler.
// Code that depends on an initially ticked item must read the state itself.
QAction* TView3Dfrm::addCheckAction(QMenu* menu, const char* name, const QString& caption, bool checked) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(name);
  a->setCheckable(true);
  a->setChecked(checked);
  return a;
}

void TView3Dfrm::buildMenus() {
  QMenuBar* bar = menuBar();
  Exit1 = bar->addAction("E&xit");
  Exit1->setObjectName("Exit1");
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });

  mnuSystem = named(bar->addMenu("System"), "mnuSystem");
  mnuRoughSeas = addCheckAction(mnuSystem, "mnuRoughSeas", "Rough Seas");
  mnuShowErrors = addCheckAction(mnuSystem, "mnuShowErrors", "Show Errors");
  // toggled also fires when code changes the tick, so the record follows the menu however it is
  // switched. Creating the item unticked does not write to the record.
  connect(mnuShowErrors, &QAction::toggled, this, [](bool on) { BenthoraRecord.ShowErrors = on; });
  mnuPlotter = mnuSystem->addAction("Plotter Setup...");
  mnuPlotter->setObjectName("mnuPlotter");

  mnuDisplay = named(bar->addMenu("Display"), "mnuDisplay");
  mnuDynamicDepthRendering = addCheckAction(mnuDisplay, "mnuDynamicDepthRendering", "Dynamic Depth Rendering", true);
  mnuDynamicRH = addCheckAction(mnuDisplay, "mnuDynamicRH", "Dynamic R/H Rendering", true);
  mnuTracking = addCheckAction(mnuDisplay, "mnuTracking", "Radar Targets");
  mnuDisplayDepth = addCheckAction(mnuDisplay, "mnuDisplayDepth", "Display Net Depth");
  mnuDisplayWireout = addCheckAction(mnuDisplay, "mnuDisplayWireout", "Display Wire Out");
  mnuSea = addCheckAction(mnuDisplay, "mnuSea", "Sea", true);
  mnuSetupLake = addCheckAction(mnuDisplay, "mnuSetupLake", "Lakes...");
  QMenu* units = mnuDisplay->addMenu("Depth Units");
  // The three units are separate checkable actions with no group made here; UnitClick keeps their
  // ticks exclusive. Metres is ticked to begin with and corresponds to unit 0.
  Metres1 = addCheckAction(units, "Metres1", "Metres", true);
  Fathoms1 = addCheckAction(units, "Fathoms1", "Fathoms");
  Feet1 = addCheckAction(units, "Feet1", "Feet");
  mnuXSection = mnuDisplay->addAction("Display Cross Section View");
  mnuXSection->setObjectName("mnuXSection");

  mnuTools = named(bar->addMenu("Tools"), "mnuTools");
  mnuPalette = mnuTools->addAction("Colour Palette Editor");
  mnuPalette->setObjectName("mnuPalette");
  // Two names for one action: enabling or disabling either affects both. The same goes for
  // mnuTrackNet and actTrackNet below.
  actPaletteEditor = mnuPalette;
  actRHEditor = mnuTools->addAction("Roughness / Hardness Palette Editor");
  actRHEditor->setObjectName("actRHEditor");
  // Starts greyed out, as its editor is created only late in FormCreate, and not at all with the
  // classic interface.
  actRHEditor->setEnabled(false);
  actTrackBoat = addCheckAction(mnuTools, "actTrackBoat", "Track Boat");
  actTrackNet = addCheckAction(mnuTools, "actTrackNet", "Track Net");
  mnuTrackNet = actTrackNet;
  actBearingBoat = addCheckAction(mnuTools, "actBearingBoat", "Bearing From Boat");
  mnuTrawlInfo = mnuTools->addAction("Trawl Information");
  mnuTrawlInfo->setObjectName("mnuTrawlInfo");
  mnuRecord = named(mnuTools->addMenu("Record AVI movie file"), "mnuRecord");
  // No member holds the start and stop actions here, so other code has to reach them by object
  // name.
  mnuRecord->addAction("Start Recording")->setObjectName("mnuRecordStart");
  mnuRecord->addAction("Stop Recording")->setObjectName("mnuRecordStop");

  mnuHelp = named(bar->addMenu("Help"), "mnuHelp");
  mnuHistory = mnuHelp->addAction("Recent Update History");
  mnuHistory->setObjectName("mnuHistory");

  mnuDebug = named(bar->addMenu("Debug"), "mnuDebug");
  // Hides the menu's entry in the bar while its actions still exist and can be found by name.
  // Making this action visible brings the whole menu back.
  mnuDebug->menuAction()->setVisible(false);
  mnuDebug->addAction("Roam Camera")->setObjectName("RoamCamera1");
  mnuDebug->addAction("Camera Record")->setObjectName("CameraRecord1");

  // This menu belongs to no menu bar; buildControls attaches it to the Profile button.
  popSettings = named(new QMenu(this), "popSettings");
  CreateNewProfile1 = popSettings->addAction("Create new profile");
  CreateNewProfile1->setObjectName("CreateNewProfile1");
  mnuSavesettings = popSettings->addAction("Save settings profile");
  mnuSavesettings->setObjectName("mnuSavesettings");
  mnuDeletecurrentprofile = popSettings->addAction("Delete current profile");
  mnuDeletecurrentprofile->setObjectName("mnuDeletecurrentprofile");
  connect(CreateNewProfile1, &QAction::triggered, this, [this] { CreateNewProfile1Click(); });
  connect(mnuSavesettings, &QAction::triggered, this, [this] { mnuSavesettingsClick(); });
  connect(mnuDeletecurrentprofile, &QAction::triggered, this, [this] { mnuDeletecurrentprofileClick(); });
}

void TView3Dfrm::buildControls() {
  // Has to come first, because the Profile button below takes popSettings as its menu.
  buildMenus();
  buildDialogCommands();
  auto* central = new QWidget(this);
  auto* outer = new QVBoxLayout(central);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  pnlTools = named(new QWidget(central), "pnlTools");
  // Two rows, so that the position, Goto and wire-out boxes keep their room on a 1280 pixel
  // screen whatever the first row holds.
  auto* toolRows = new QVBoxLayout(pnlTools);
  toolRows->setContentsMargins(4, 2, 4, 2);
  toolRows->setSpacing(2);
  auto* tools = new QHBoxLayout;
  tools->setObjectName("toolsRow");
  toolRows->addLayout(tools);
  auto* place = new QHBoxLayout;
  toolRows->addLayout(place);
  lblVersion = named(new QLabel(pnlTools), "lblVersion");
  tools->addWidget(lblVersion);
  // The list of profiles is refilled each time it drops down, so profiles added or deleted
  // meanwhile are picked up. It is editable so that FormCreate can show the current profile's name
  // even while the list is empty.
  cbxSavedSettings =
      named(new DropDownComboBox(pnlTools, [this] { cbxSavedSettingsDropDown(); }), "cbxSavedSettings");
  cbxSavedSettings->setEditable(true);
  tools->addWidget(cbxSavedSettings);
  btnSaveSetting = toolButton(pnlTools, "btnSaveSetting", "Profile");
  btnSaveSetting->setMenu(popSettings);
  // A press opens the menu directly, so the button has no click action of its own.
  btnSaveSetting->setPopupMode(QToolButton::InstantPopup);
  tools->addWidget(btnSaveSetting);
  btnDelete = toolButton(pnlTools, "btnDelete", "Delete");
  tools->addWidget(btnDelete);
  cbxPalette = named(new QComboBox(pnlTools), "cbxPalette");
  tools->addWidget(cbxPalette);
  pnlRH = named(new QWidget(pnlTools), "pnlRH");
  auto* rh = new QHBoxLayout(pnlRH);
  rh->setContentsMargins(0, 0, 0, 0);
  cbxRHPalettes = named(new QComboBox(pnlRH), "cbxRHPalettes");
  rh->addWidget(cbxRHPalettes);
  tools->addWidget(pnlRH);
  btnDepth = toolButton(pnlTools, "btnDepth", "Depth", true);
  btnRoughHard = toolButton(pnlTools, "btnRoughHard", "R/H", true);
  tools->addWidget(btnDepth);
  tools->addWidget(btnRoughHard);
  btnPalEditor = toolButton(pnlTools, "btnPalEditor", "Palette");
  tools->addWidget(btnPalEditor);
  tools->addWidget(new QLabel("VE", pnlTools));
  VEEdit = named(new QDoubleSpinBox(pnlTools), "VEEdit");
  VEEdit->setRange(0.1, 100);
  VEEdit->setDecimals(0);
  tools->addWidget(VEEdit);
  cbxContourInterval = named(new QComboBox(pnlTools), "cbxContourInterval");
  for (const char* v : {"10", "20", "25", "50", "100", "200", "250", "500", "1000"}) cbxContourInterval->addItem(v);
  tools->addWidget(cbxContourInterval);
  cbxMapResolution = named(new QComboBox(pnlTools), "cbxMapResolution");
  tools->addWidget(cbxMapResolution);
  cbxShading = named(new QComboBox(pnlTools), "cbxShading");
  for (const char* v : {"None", "Low", "Medium", "High", "Normal"}) cbxShading->addItem(v);
  tools->addWidget(cbxShading);
  cbxPlots = named(new QComboBox(pnlTools), "cbxPlots");
  tools->addWidget(cbxPlots);
  chkFollow = named(new QCheckBox("Follow Boat", pnlTools), "chkFollow");
  tools->addWidget(chkFollow);
  Lat_1 = named(new QLineEdit(pnlTools), "Lat_1");
  Lat_2 = named(new QLineEdit(pnlTools), "Lat_2");
  cbxN = named(new QComboBox(pnlTools), "cbxN");
  cbxN->addItems({"N", "S"});
  Long_1 = named(new QLineEdit(pnlTools), "Long_1");
  Long_2 = named(new QLineEdit(pnlTools), "Long_2");
  cbxE = named(new QComboBox(pnlTools), "cbxE");
  cbxE->addItems({"E", "W"});
  // Room for the widest degrees and minutes, the box's frame and text margins.
  for (QLineEdit* e : {Lat_1, Long_1}) e->setMinimumWidth(e->fontMetrics().horizontalAdvance("180") + 12);
  for (QLineEdit* e : {Lat_2, Long_2}) e->setMinimumWidth(e->fontMetrics().horizontalAdvance("59.99") + 12);
  // The upper limit never falls below the minimum computed above. With a font in which "180" is 34
  // pixels wide the minimum is 46, and a fixed limit of 40 would cut the text.
  for (QLineEdit* e : {Lat_1, Long_1}) e->setMaximumWidth(std::max(40, e->minimumWidth()));
  for (QLineEdit* e : {Lat_2, Long_2}) e->setMaximumWidth(std::max(60, e->minimumWidth()));
  // The base type is spelled out because line edits and combo boxes share only QWidget, so the
  // compiler could not deduce one element type. The order in the list is the order on screen.
  for (QWidget* w : std::initializer_list<QWidget*>{Lat_1, Lat_2, cbxN, Long_1, Long_2, cbxE}) place->addWidget(w);
  // Boxes whose items come from the user's data (profile, plot and area names) keep their
  // width, so that the tool bar fits a 1280 pixel screen whatever they hold.
  for (QComboBox* c : {cbxSavedSettings, cbxMapResolution, cbxPlots}) {
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Room for ten characters in the profile box and eight in the other two; longer names are cut
    // off in the closed box.
    c->setMinimumContentsLength(c == cbxSavedSettings ? 10 : 8);
  }
  btnAcceptPos = toolButton(pnlTools, "btnAcceptPos", "Goto Location");
  place->addWidget(btnAcceptPos);
  lblWireout = named(new QLabel("Wire out", pnlTools), "lblWireout");
  spnWireOut = named(new QSpinBox(pnlTools), "spnWireOut");
  lblUnit = named(new QLabel("m", pnlTools), "lblUnit");
  place->addWidget(lblWireout);
  place->addWidget(spnWireOut);
  place->addWidget(lblUnit);
  // The stretch at the end of each row takes the spare width, so the controls stay together at the
  // left.
  place->addStretch(1);
  tools->addStretch(1);
  outer->addWidget(pnlTools);

  auto* body = new QHBoxLayout;
  body->setSpacing(0);
  pnlLeftToolbar = named(new QWidget(central), "pnlLeftToolbar");
  auto* left = new QVBoxLayout(pnlLeftToolbar);
  left->setContentsMargins(2, 2, 2, 2);
  btnXSection = toolButton(pnlLeftToolbar, "btnXSection", "X-Sect");
  Bevel1 = named(new QFrame(pnlLeftToolbar), "Bevel1");
  Bevel1->setFrameShape(QFrame::HLine);
  btnMarks = toolButton(pnlLeftToolbar, "btnMarks", "Marks");
  btnLines = toolButton(pnlLeftToolbar, "btnLines", "Lines");
  btnTracking = toolButton(pnlLeftToolbar, "btnTracking", "Tracks", true);
  shpBoatTracking = shape(pnlLeftToolbar, "shpBoatTracking");
  shpNetTracking = shape(pnlLeftToolbar, "shpNetTracking");
  btnNetOut = toolButton(pnlLeftToolbar, "btnNetOut", "Net");
  btnPlotter = toolButton(pnlLeftToolbar, "btnPlotter", "Plotter");
  btnSplit = toolButton(pnlLeftToolbar, "btnSplit", "Map");
  btnSplit->setToolTip("Display Map View");
  btnMapView = toolButton(pnlLeftToolbar, "btnMapView", "Map View", true);
  connect(btnSplit, &QToolButton::clicked, this, [this] { btnSplitClick(); });
  connect(btnMapView, &QToolButton::clicked, this, [this] { btnMapViewClick(); });
  // Listed from top to bottom as they appear; the stretch added after them keeps the buttons at
  // the upper end.
  for (QWidget* w : std::initializer_list<QWidget*>{btnXSection, Bevel1, btnMarks, btnLines, btnTracking, shpBoatTracking,
                                                    shpNetTracking, btnNetOut, btnPlotter, btnSplit, btnMapView})
    left->addWidget(w);
  left->addStretch(1);
  body->addWidget(pnlLeftToolbar);
  pnlLeft = named(new QWidget(central), "pnlLeft");
  pnlLeft->setMinimumWidth(150);  // lies over the 3D view's top-left corner (PlaceLeftPanel)

  auto* viewColumn = new QVBoxLayout;
  GLSceneViewer1 = named(new TGLSceneViewer(central), "GLSceneViewer1");
  GLSceneViewer1->setMinimumSize(320, 240);
  // The view takes the keyboard both on a click and through the Tab key, which it needs to receive
  // key presses at all.
  GLSceneViewer1->setFocusPolicy(Qt::StrongFocus);
  buildSectionPanel(viewColumn);
  auto* readout = new QHBoxLayout;
  txtMouse = named(new QLabel(central), "txtMouse");
  txtDepth = named(new QLabel(central), "txtDepth");
  txtAlt = named(new QLabel(central), "txtAlt");
  txtLake = named(new QLabel(central), "txtLake");
  // The status texts apart from one another, whatever the parent layouts' spacing.
  readout->setSpacing(18);
  readout->setContentsMargins(4, 0, 4, 0);
  for (QLabel* l : {txtMouse, txtDepth, txtAlt, txtLake}) {
    // A long cursor text may be cut short, but never widens the window beyond the screen.
    l->setMinimumWidth(20);
    readout->addWidget(l);
  }
  readout->addStretch(1);
  viewColumn->addLayout(readout);
  // Only this column has a stretch factor, so when the window widens, the 3D view's side grows and
  // the left tool bar keeps its width.
  body->addLayout(viewColumn, 1);
  outer->addLayout(body, 1);
  setCentralWidget(central);

  // activated fires only when the user picks an item. Text or an index set by code, as in
  // FormCreate, therefore does not load a profile.
  connect(cbxSavedSettings, qOverload<int>(&QComboBox::activated), this, [this](int) { cbxSavedSettingsChange(); });
  // While the boat is followed the position boxes cannot be typed in, but code can still write to
  // them. Unticking the box makes them editable again.
  connect(chkFollow, &QCheckBox::toggled, this, [this](bool on) {
    for (QLineEdit* e : {Lat_1, Lat_2, Long_1, Long_2}) e->setReadOnly(on);
  });
  connect(mnuHistory, &QAction::triggered, this, [this] { ShowHistory(); });

  // The timers are only created here; none is started. This one is single-shot, and starting it
  // again while it waits begins the 500 ms afresh, so a burst of starts ends in one tick.
  tmrRender = named(new QTimer(this), "tmrRender");
  tmrRender->setSingleShot(true);
  tmrRender->setInterval(500);
  tmrOneSec = named(new QTimer(this), "tmrOneSec");
  tmrOneSec->setInterval(1000);
  tmrSystem = named(new QTimer(this), "tmrSystem");
  // 600000 ms is ten minutes.
  tmrSystem->setInterval(600000);
  tmrPinP = named(new QTimer(this), "tmrPinP");
  // No interval yet: StartRecording sets it from the chosen frame rate each time.
  tmrRecord = named(new QTimer(this), "tmrRecord");
  SpeedTimer = named(new QTimer(this), "SpeedTimer");
  SpeedTimer->setInterval(1000);

  buildPaletteToolbar();

  Placement1 = std::make_unique<TPlacement>(this);
  Placement1->SetIniFileName("BenthoraForms.ini");
  Placement1->SetSection("View3Dfrm");
  Scale1 = std::make_unique<TScale>(this);
}

// Before the scaler exists the window counts as unscaled, so callers may ask at any point during
// construction.
int TView3Dfrm::ScalePercent() const { return Scale1 ? Scale1->ScaleByPercent() : 100; }

// The steps depend on one another: settings are read before the parts that use them are set up,
// and the scene is prepared before the cursors and the mark scale. The function can end after step
// 9, so later steps cannot be relied on in every start.
void TView3Dfrm::FormCreate() {
  // 1. Panels, the pick list, the current profile in the profile box.
  pnlRH->move(4, pnlRH->y());
  pickedDepths_.clear();
  cbxSavedSettings->setEditText(QString::fromStdString(BenthoraRecord.CurrentProfile));

  // 2. Some Intel drivers build mipmaps wrongly; the terrain then makes its own.
  if (BenthoraRecord.GraphicsRenderer.find("Intel") != std::string::npos) noAutoMipmaps_ = true;

  // 3. Hidden until the scene is ready.
  WriteBootLog("Mainform Create begin", true);
  GLSceneViewer1->setVisible(false);
  pnlLeft->setVisible(false);
  pnlRH->setVisible(false);
  hudInfo->Text.clear();
  hudInfo->ModulateColor[3] = 0;
  SpriteCursor->Visible = false;
  // Contours are off until a later step sets an interval.
  TerrainRenderer1->ContourInterval = 0;
  actBearingBoat->setChecked(false);
  BenthoraRecord.RenderLand = true;

  // 4. Window geometry from the configured screen size.
  switch (ConfigRecord.ScreenSize) {
    case 2: setGeometry(0, 0, 800, 600); break;
    case 3: setGeometry(0, 0, 1024, 768); break;
    default: {
      // Width and height of the work area (its right and bottom edges are positions).
      const QRect a = hooks_.WorkArea();
      // One pixel short of the work area's full height: a work area of 1920 by 1040 gives a window
      // of 1920 by 1039. The left and top edges matter when a task bar sits on either side.
      setGeometry(a.left(), a.top(), a.width(), a.height() - 1);
    }
  }
  // Changing a window flag hides a window that is already on screen, so this belongs here, before
  // the window is shown.
  if (!ConfigRecord.WindowBorders) setWindowFlag(Qt::FramelessWindowHint, true);

  // 5. Picture-in-picture settings, the sea settings, the intro.
  using namespace uORV_Functions;
  // Each read names a type, "i" for a whole number or "b" for a switch, and the default to use.
  // This value is shared by all users, while most of those below belong to the profile.
  BenthoraRecord.PinPFrameRate = int16_t(VarToInt(ReadAllUsersValue("PinPFrameRate", "i", 4)));
  PinPCoverage = VarToInt(ReadProfileValue("PinPCoverage", "i", ConfigRecord.GridSize));
  // A coverage outside 16 to 2048 is replaced by the grid size, not clamped: 5000 does not become
  // 2048. The check runs on the full integer, before the value is narrowed to 16 bits.
  if (PinPCoverage < 16 || PinPCoverage > 2048) PinPCoverage = ConfigRecord.GridSize;
  BenthoraRecord.PinPCoverage = int16_t(PinPCoverage);
  BenthoraRecord.PinPOnRight = VarToBool(ReadProfileValue("PinPOnRight", "b", false));
  BenthoraRecord.PinPSize = int16_t(VarToInt(ReadProfileValue("PinPSize", "i", 256)));
  BenthoraRecord.PinPCam = int16_t(VarToInt(ReadProfileValue("PinPCam", "i", 5)));
  hudPinP->Visible = false;
  BenthoraRecord.SeaAlpha = int16_t(VarToInt(ReadProfileValue("SeaAlpha", "i", 5)));
  BenthoraRecord.SeaLevel = VarToBool(ReadProfileValue("SeaLevel", "b", false));
  BenthoraRecord.ShowIntro = VarToBool(ReadAllUsersValue("DisplayIntro", "b", true));
  // Comes after the reads above so that the picture-in-picture values are already in the record.
  setUpPictureInPicture();

  // 6. The sea plane.
  createSeaPlane();

  // 7. The outside chart plotter and the cursor materials.
  uint8_t family = 0;
  std::string version;
  const int detected = DetectPlotter(family, version);
  BenthoraRecord.PlotterFamily = family;
  BenthoraRecord.PlotterVersion = version;
  // The detected version serves only as the default; a stored setting overrides what was found.
  BenthoraRecord.SharedMemoryVersion = VarToInt(ReadAllUsersValue("SharedMemoryVersion", "i", detected));
  CursorMaterial = BenthoraRecord.PlotterFamily == 2 ? "TMQCursor" : "SPPCursor";  // by the plotter kind

  // 8.-9. The scene, unless the graphics card was refused.
  if (BenthoraRecord.StartupState != "GRAPHICCARDPROBLEM") {
    WriteBootLog("Mainform Create run inital setup", true);
    // This call may change the start-up state, which is why the state is tested again below for a
    // missing database.
    InitialSetup(scrambleKeyFromSettings());
  } else {
    // With the card refused, the window stays but without its tools and 3D view, and the System
    // menu is disabled. The steps below still run, so they must cope with a scene that was not set
    // up.
    pnlTools->setVisible(false);
    GLSceneViewer1->setVisible(false);
    pnlLeftToolbar->setVisible(false);
    mnuSystem->setEnabled(false);
  }
  // Leaves out everything from the orbit cursors on, including form scaling, the mark toolbar and
  // the window title. Anything needed without a database has to be set up above this line.
  if (BenthoraRecord.StartupState == "MISSINGDB") return;

  // 10. The orbit cursors.
  LoadCursors();

  // 11. The vertical scale for the marks.
  if (setupRan_) ProgramScaleZ = TerrainRenderer1->Scale().z;

  // 12. Work bitmaps.
  workBitmaps_.assign(3, QImage());

  // 13. Form scaling for small screens.
  const QSize screen = hooks_.ScreenSize();
  // The smaller of the two ratios to 1024 by 768 decides, and the form is never enlarged. A screen
  // of 1280 by 720 gives 125 and 94, so 94 is used; 1920 by 1080 gives 188 and 141, which are
  // limited to 100.
  int p = int(std::nearbyint(screen.width() / 1024.0 * 100));
  p = std::min(p, int(std::nearbyint(screen.height() / 768.0 * 100)));
  p = std::min(p, 100);
  BenthoraRecord.ScreenScale = p;
  // At 100 percent nothing is applied, so the layout stays exactly as built.
  if (p != 100) {
    Scale1->SetScaleByPercent(p);
    Scale1->ApplyScale();
  }

  // 14. Light, readouts, day or night colours.
  SetLightDirection(float(settings_.LightAngle - 180));
  hudBoatDepth->Visible = false;
  HUDWire->Visible = false;
  // Without a stored choice the value is 0. This follows the scaling step, when the widgets
  // already exist and have their size.
  ApplyDayNightColours(VarToInt(ReadProfileValue("DayPalette", "i", 0)));

  // 15.-16. Exception log, mark toolbar.
  TagErrorLogWithGraphicsCard();
  // Created after ApplyScale has run, so that pass did not touch this toolbar.
  CreateMarkToolbar();

  // 17.-19. Classic interface, logo, roughness/hardness editor.
  if (ConfigRecord.Classic) SetupClassicInterface();
  hudBenthora->Visible = false;
  // The classic interface does without the roughness and hardness editor, so code that uses it
  // must allow for its absence.
  if (!ConfigRecord.Classic) {
    WriteBootLog("Mainform Load RH Palettes", true);
    CreateRHEditor();
  }

  // 20.
  WriteBootLog("Mainform Create end", true);
  // The About box takes its caption from this title, so changing the text here changes it there
  // too.
  setWindowTitle("Benthora 3D");
}
