// The palette toolbar (the left panel): palette, range, flat or smooth, contours, Apply, the
// depth legend and the boat-depth marker; the light or dark panel colours; the cross-section
// panel under the 3D view.
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <filesystem>

#include "Common/components/GradientBar.h"
#include "Common/geo/UnitConversion.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/mainwindow/XSection.h"
#include "plotter/palette/PaletteLogic.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::ConfigRecord;
using uORV_Classes::LakeRecord;
using uORV_Classes::PaletteRecord;
using namespace uORV_Functions;

namespace {

// Height units in one metre: 12 m is 120 units at a scale of 10. A zero or negative setting falls
// back to 10, so the divisions by this value further down can't meet zero.
int depthScale() { return BenthoraRecord.DepthScale > 0 ? BenthoraRecord.DepthScale : 10; }

// The legend's paint box: its painting is the window's.
class TPaintBox : public QWidget {
public:
  using QWidget::QWidget;
  // Empty until the window sets it; paintEvent tests it, so a legend painted before then stays
  // blank instead of throwing on an empty function.
  std::function<void(QPainter&)> OnPaint;

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (OnPaint) OnPaint(p);
  }
};

// Hands back the same pointer with its own type, so a widget can be created, named and stored in
// one expression. The names matter beyond lookup: the style sheet in SetPanelColours selects
// panels by them, so renaming one takes its colours away.
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}

// The parent owns the button; callers still have to put it in a layout and connect it.
QToolButton* button(QWidget* parent, const char* name, const QString& caption, const QString& hint, bool checkable) {
  auto* b = named(new QToolButton(parent), name);
  b->setText(caption);
  b->setToolTip(hint);
  b->setCheckable(checkable);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  b->setAutoRaise(true);
  return b;
}

// A number as the platform reads it: the whole text, "." decimals.
bool readNumber(const QString& text, double& v) {
  bool ok = false;
  v = text.trimmed().toDouble(&ok);
  return ok && std::isfinite(v);
}

// Fifteen significant digits give back a short decimal as it was entered: 0.2 comes out as "0.2"
// and 100 as "100", without binary rounding digits.
std::string floatToStr(double v) { return QString::number(v, 'g', 15).toStdString(); }

// The strip above the bars that leaves room for the minimum box. It also enters the height of the
// legend panel and of the seafloor table, 22 + 211 + 30 = 263 pixels, so a change here moves both
// together.
constexpr int kLegendTop = 22;
constexpr int kLegendLabelLeft = 25;  // the labels' left edge in the legend

}  // namespace

// Builds the left panel from two kinds of control: those that exist already, which are moved here
// with setParent, and those created here. Texts and check marks are set before the signals are
// connected near the end, so the starting values don't run the handlers. The layout of
// pnlLeftToolbar has to be a box layout, and pnlTools has to hold one named toolsRow.
void TView3Dfrm::buildPaletteToolbar() {
  // btnApplyClick reads InApply through this pointer, so it has to exist before Apply can be
  // clicked.
  colours_ = std::make_unique<TTerrainColours>();
  auto* block = named(new QWidget(pnlLeftToolbar), "pnlPalette");
  block->setFixedWidth(141);
  auto* v = new QVBoxLayout(block);
  v->setContentsMargins(2, 2, 2, 2);
  v->setSpacing(3);
  QFont arial("Arial");
  arial.setPixelSize(11);
  block->setFont(arial);

  auto* views = new QHBoxLayout;
  btnDepth->setParent(block);
  btnRoughHard->setParent(block);
  btnDepth->setText("Depth");
  btnRoughHard->setText("Seafloor");
  btnDepth->setToolTip("Depth Palette");
  views->addWidget(btnDepth);
  views->addWidget(btnRoughHard);
  v->addLayout(views);
  cbxPalette->setParent(block);
  cbxPalette->setToolTip("Depth Palette ");
  cbxPalette->setEditable(false);
  v->addWidget(cbxPalette);
  cbxRHPalettes->setParent(block);
  v->addWidget(cbxRHPalettes);
  cbxRHPalettes->setVisible(false);

  // The legend with its range boxes over its top and under its bars.
  auto* legendPanel = named(new QWidget(block), "pnlLegend");
  legendPanel->setFixedSize(137, kLegendTop + 211 + 30);
  auto* legend = new TPaintBox(legendPanel);
  DepthLegend = named(static_cast<QWidget*>(legend), "DepthLegend");
  DepthLegend->setGeometry(6, kLegendTop, 77, 211);
  // The painting stays in the window's own method because it needs the palette, the range boxes
  // and the day or night state.
  legend->OnPaint = [this](QPainter& p) { paintDepthLegend(p); };
  minDepth = named(new QComboBox(legendPanel), "minDepth");
  maxDepth = named(new QComboBox(legendPanel), "maxDepth");
  for (QComboBox* c : {minDepth, maxDepth}) {
    c->setEditable(true);
    // The default completer of an editable box would finish typed digits from the list, and each
    // such change would be applied as a range.
    c->setCompleter(nullptr);
    // Return would otherwise add the typed figure to the list.
    c->setInsertPolicy(QComboBox::NoInsert);
    // Digits only: no sign, no decimal point.
    c->lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), c));
    c->setFixedWidth(64);
    c->setStyleSheet("QComboBox { background: black; color: white; font-family: Arial; }");
  }
  // Set before the edit signals are connected, so these starting figures don't count as a range
  // the skipper typed.
  minDepth->setEditText("0");
  maxDepth->setEditText("3000");
  minDepth->setToolTip("Minimum depth color range");
  maxDepth->setToolTip("Maximum depth color range");
  minDepth->move(28, 0);
  maxDepth->move(28, kLegendTop + 211);
  shpDepth = named(new QFrame(legendPanel), "shpDepth");
  shpDepth->setGeometry(4, kLegendTop, 80, 6);
  shpDepth->setStyleSheet("QFrame { background: red; border-radius: 3px; }");
  shpDepth->setVisible(false);
  v->addWidget(legendPanel);

  // The seafloor legend, in the legend's place in the Seafloor view.
  pnlRH->setParent(block);
  // A widget holds one layout at a time, and a new one is refused while the old one stands.
  // Deleting the layout leaves the panel's child widgets alive.
  delete pnlRH->layout();
  auto* rh = new QVBoxLayout(pnlRH);
  rh->setContentsMargins(0, 0, 0, 0);
  vleSeafloor = named(new QTableWidget(30, 2, pnlRH), "vleSeafloor");
  vleSeafloor->setHorizontalHeaderLabels({"Ln", "Description"});
  vleSeafloor->verticalHeader()->setVisible(false);
  vleSeafloor->horizontalHeader()->setStretchLastSection(true);
  vleSeafloor->setColumnWidth(0, 28);
  for (int r = 0; r < 30; ++r) vleSeafloor->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
  // The same height as the legend panel, so the controls below stay in place when one is swapped
  // for the other.
  vleSeafloor->setFixedHeight(kLegendTop + 211 + 30);
  rh->addWidget(vleSeafloor);
  v->addWidget(pnlRH);
  pnlRH->setVisible(false);

  auto* colourRow = new QHBoxLayout;
  btnColorSmooth = button(block, "btnColorSmooth", "Smooth", "Smooth palette colours", true);
  btnColorFlat = button(block, "btnColorFlat", "Flat", "Block palette colors", true);
  btnAuto = button(block, "btnAuto", "Auto", "Auto adjust palette colour range", false);
  popAuto = named(new QMenu(this), "popAuto");
  QAction* immediate = popAuto->addAction("Immediate area");
  immediate->setObjectName("mnuImediatearea");
  QAction* half = popAuto->addAction("Half area");
  half->setObjectName("mnuHalfarea1");
  QAction* full = popAuto->addAction("Full Area");
  full->setObjectName("mnuFullArea");
  btnAuto->setMenu(popAuto);
  // With an instant popup a press opens the menu and does nothing else, so btnAuto has no click
  // handler; the work hangs on the three menu actions.
  btnAuto->setPopupMode(QToolButton::InstantPopup);
  for (QWidget* w : std::initializer_list<QWidget*>{btnColorSmooth, btnColorFlat, btnAuto}) colourRow->addWidget(w);
  v->addLayout(colourRow);
  auto* contourRow = new QHBoxLayout;
  btnMouse = button(block, "btnMouse", "Click", "Click 3D terrain to set depth min/max values", false);
  btnContours = button(block, "btnContours", "Contours", "Contouring", true);
  btnContours->setProperty("Tag", 3);
  contourRow->addWidget(btnMouse);
  contourRow->addWidget(btnContours);
  v->addLayout(contourRow);
  lblContouring = named(new QLabel("Contouring On", block), "lblContouring");
  v->addWidget(lblContouring);
  cbxContourInterval->setParent(block);
  cbxContourInterval->setEditable(true);
  cbxContourInterval->setMaxVisibleItems(20);
  cbxContourInterval->setCurrentText("100");
  v->addWidget(cbxContourInterval);

  auto* shadeRow = new QHBoxLayout;
  btnShading = button(block, "btnShading", "Shade", "Shading level on terrain", false);
  btnSun = button(block, "btnSun", "Day", "day colors", true);
  btnMoon = button(block, "btnMoon", "Night", "Night colors", true);
  btnMoon->setProperty("Tag", 3);
  for (QWidget* w : std::initializer_list<QWidget*>{btnShading, btnSun, btnMoon}) shadeRow->addWidget(w);
  v->addLayout(shadeRow);
  cbxShading->setParent(block);
  cbxShading->clear();
  // The position in this list, not the percentage, goes to SetShadingIndex and into the profile as
  // Pal-Shading. Inserting or reordering entries would change what saved profiles mean; index 4 is
  // "100%".
  for (const char* s : {"1%", "10%", "20%", "50%", "100%", "150%", "200%"}) cbxShading->addItem(s);
  cbxShading->setCurrentIndex(4);
  cbxShading->setVisible(false);
  v->addWidget(cbxShading);
  auto* fileRow = new QHBoxLayout;
  btnPalEditor->setParent(block);
  btnPalEditor->setToolTip("Palette editor");
  btnDelete->setParent(block);
  btnDelete->setToolTip("delete current palette");
  fileRow->addWidget(btnPalEditor);
  fileRow->addWidget(btnDelete);
  v->addLayout(fileRow);
  btnApply = button(block, "btnApply", "Apply Changes", "apply changes above", false);
  btnApply->setAutoRaise(false);
  btnApply->setMinimumHeight(26);
  v->addWidget(btnApply);
  // Index 0 puts the palette block above whatever the left panel's layout holds already.
  static_cast<QBoxLayout*>(pnlLeftToolbar->layout())->insertWidget(0, block);
  pnlLeftToolbar->setFixedWidth(145);

  // The toolbar's own show and hide, outside the panel.
  btnStart = button(pnlTools, "btnStart", "Palette", "Hide Palette toolbar", false);
  btnStart->setProperty("Tag", 1);
  btnStart->setProperty("GreyIndex", 39);
  pnlTools->findChild<QHBoxLayout*>("toolsRow")->insertWidget(0, btnStart);
  mnuPaletteToolbar = mnuDisplay->addAction("Display Palette Toolbar");
  mnuPaletteToolbar->setObjectName("mnuPaletteToolbar");
  mnuPaletteToolbar->setCheckable(true);
  mnuPaletteToolbar->setChecked(true);
  mnuWireFrame = mnuDisplay->addAction("Wire Frame");
  mnuWireFrame->setObjectName("mnuWireFrame");
  mnuWireFrame->setCheckable(true);
  mnuRefreshTerrain = mnuDisplay->addAction("Refresh Terrain");
  mnuRefreshTerrain->setObjectName("actRefresh");
  QMenu* regrid = mnuDisplay->addMenu("Regrid Size");
  for (int i = 0; i < 3; ++i) {
    QAction* a = regrid->addAction(QString("Size %1").arg(i + 1));
    a->setObjectName(QString("mnuRegridSize%1").arg(i + 1));
    // The index is captured by value, since the loop variable is gone when the action fires. The
    // setting counts from zero: "Size 1" stores 0 and "Size 3" stores 2.
    connect(a, &QAction::triggered, this, [this, i] {
      settings_.RegridSize = i;
      UpdateRegridStep();
    });
  }
  // toggled also fires when code sets the check mark, so the setting follows the menu item however
  // it is changed.
  connect(mnuDynamicDepthRendering, &QAction::toggled, this, [this](bool on) { settings_.DynamicDepth = on; });
  connect(mnuDynamicRH, &QAction::toggled, this, [this](bool on) { settings_.DynamicRH = on; });

  // The palette editors' commands work once the editors exist (CreateRHEditor).
  btnPalEditor->setEnabled(false);
  actPaletteEditor->setEnabled(false);

  // A range typed or picked is the skipper's own: the first soundings leave it alone.
  connect(minDepth, &QComboBox::editTextChanged, this, [this](const QString&) {
    rangeFromNoData_ = false;
    RememberProfileState();
    // ApplyPaletteRange shows a message for an invalid range. Testing first keeps that message
    // away while a figure is half typed; finishRangeTyping complains once the typing is over.
    if (DepthRangeValid()) ApplyPaletteRange();
  });
  connect(maxDepth, &QComboBox::editTextChanged, this, [this](const QString&) {
    rangeFromNoData_ = false;
    RememberProfileState();
    if (DepthRangeValid()) ApplyPaletteRange();
  });
  for (QComboBox* c : {minDepth, maxDepth})
    connect(c, qOverload<int>(&QComboBox::activated), this, [this](int) {
      // Done before the focus moves: leaving the box makes focusChanged run the same check, which
      // then finds a refused range already put back and doesn't complain twice.
      finishRangeTyping();
      GLSceneViewer1->setFocus();
    });
  // While a limit is typed the range may pass through reversed figures; once it is typed (Return,
  // or the keyboard gone from both boxes to another control of this window) a reversed range is
  // refused. Going from one box to the other is still typing.
  for (QComboBox* c : {minDepth, maxDepth})
    connect(c->lineEdit(), &QLineEdit::returnPressed, this, [this] { finishRangeTyping(); });
  // The application object outlives this window. Passing the window as the context ends the
  // connection when the window is destroyed.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* from, QWidget* to) {
    // Nothing of the window is touched unless the keyboard went to another control of it: while
    // the window is taken down the focus goes nowhere.
    if (!to || to->window() != static_cast<QWidget*>(this)) return;
    if (inRangeBoxes(from) && !inRangeBoxes(to)) finishRangeTyping();
  });
  connect(cbxContourInterval, &QComboBox::editTextChanged, this, [this](const QString&) { cbxContourIntervalChange(); });
  connect(cbxPalette, qOverload<int>(&QComboBox::activated), this, [this](int) { cbxPaletteClick(); });
  connect(btnColorFlat, &QToolButton::clicked, this, [this] {
    // Comes first because ApplyPaletteRange reads the Smooth button when it builds the strip, and
    // LegendChanged then sends that strip to the terrain. It also puts the check mark back when
    // the button already chosen is clicked again, since a click on a checkable button flips it.
    SetSmoothButtons(false);
    ApplyPaletteRange();
    LegendChanged();
  });
  connect(btnColorSmooth, &QToolButton::clicked, this, [this] {
    SetSmoothButtons(true);
    ApplyPaletteRange();
    LegendChanged();
  });
  connect(btnContours, &QToolButton::clicked, this, [this] { btnContoursClick(); });
  connect(btnApply, &QToolButton::clicked, this, [this] { btnApplyClick(); });
  connect(btnMouse, &QToolButton::clicked, this, [this] {
    // Picks left over from an earlier round are dropped, so the new range starts from fresh
    // clicks.
    pickedDepths_.clear();
    depthPickArmed_ = true;
  });
  connect(btnStart, &QToolButton::clicked, this, [this] { btnStartClick(); });
  connect(mnuPaletteToolbar, &QAction::triggered, this, [this] {
    // The menu item follows the button, not its own auto-check.
    mnuPaletteToolbar->setChecked(pnlLeftToolbar->isVisible());
    btnStart->click();
  });
  // The numbers are the area codes of AutoPaletteRange: 0 for the full area, 1 for half, anything
  // else for the immediate one. The lambda copies the code under its own name because a structured
  // binding can't be captured directly before C++20.
  for (auto [a, area] : {std::pair{immediate, 2}, std::pair{half, 1}, std::pair{full, 0}})
    connect(a, &QAction::triggered, this, [this, area = area] {
      if (!hds_) return;
      waitReadyNoReentry();
      QApplication::setOverrideCursor(Qt::WaitCursor);
      try {
        AutoPaletteRange(area);
        LegendChanged();
        UpdateTerrainTextures();
        const TVector3f b = BoatCube->Position();
        // LegendChanged may have changed the vertical scale, so the boat keeps its x and z and
        // takes its height from the surface again.
        BoatCube->SetPosition(b.x, SurfaceHeightAt(b.x, b.z), b.z);
        mnuSavesettingsClick();
      } catch (const std::exception&) {
      }
      // Override cursors are stacked, one restore for each set. The catch above lets a failed
      // range reach this line, so the wait cursor doesn't stay on.
      QApplication::restoreOverrideCursor();
    });
  connect(btnDepth, &QToolButton::clicked, this, [this] { btnDepthClick(btnDepth); });
  connect(btnRoughHard, &QToolButton::clicked, this, [this] { btnDepthClick(btnRoughHard); });
  connect(btnShading, &QToolButton::clicked, this, [this] {
    if (cbxShading->isVisible()) {
      cbxShading->setVisible(false);
    } else {
      cbxShading->setVisible(true);
      cbxShading->setFocus();
    }
  });
  // activated fires for a pick by the user and not for an index set by code, so loading a profile
  // doesn't come through here.
  connect(cbxShading, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    SetShadingIndex(i);
    RefreshShading();
    cbxShading->setVisible(false);
  });
  connect(cbxShading, &QComboBox::currentTextChanged, this,
          [this](const QString& t) { btnShading->setToolTip("Shading: " + t); });
  connect(btnSun, &QToolButton::clicked, this, [this] { btnSunClick(); });
  connect(btnMoon, &QToolButton::clicked, this, [this] { btnMoonClick(); });
  connect(btnDelete, &QToolButton::clicked, this, [this] { btnDeleteClick(); });
  connect(mnuWireFrame, &QAction::toggled, this, [this](bool on) { SetWireframe(on); });
  connect(mnuRefreshTerrain, &QAction::triggered, this, [this] { actRefreshExecute(); });
}

// Puts the 3D view in the upper half of a vertical splitter and the cross section in the lower,
// then hands the splitter to the given column. The section pane starts hidden, so the view has the
// whole height until btnXSection is clicked.
void TView3Dfrm::buildSectionPanel(QBoxLayout* viewColumn) {
  Splitter1 = named(new QSplitter(Qt::Vertical), "Splitter1");
  Splitter1->addWidget(GLSceneViewer1);
  auto* pane = named(new QWidget, "pnlXSection");
  auto* h = new QHBoxLayout(pane);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(2);
  Xsection1 = new TXsection(pane);
  h->addWidget(Xsection1, 1);
  auto* side = new QVBoxLayout;
  TrackBar1 = named(new QSlider(Qt::Vertical, pane), "TrackBar1");
  TrackBar1->setRange(0, 10);
  // A vertical slider has its minimum at the bottom by default; inverted, 0 is at the top and the
  // values grow downwards.
  TrackBar1->setInvertedAppearance(true);
  chkXAuto = named(new QCheckBox("Auto", pane), "chkXAuto");
  // Checked before toggled is connected, so the handler doesn't run during the build. That is why
  // the slider is hidden separately below.
  chkXAuto->setChecked(true);
  side->addWidget(TrackBar1, 1);
  side->addWidget(chkXAuto);
  h->addLayout(side);
  Splitter1->addWidget(pane);
  // Extra height goes to the 3D view when the window grows.
  Splitter1->setStretchFactor(0, 1);
  // The two figures act as proportions: the splitter spreads its real height over the panes by
  // them.
  Splitter1->setSizes({600, 140});
  viewColumn->addWidget(Splitter1, 1);
  pane->setVisible(false);
  TrackBar1->setVisible(false);
  btnXSection->setCheckable(true);
  btnXSection->setToolTip("Terrain cross section view");
  connect(btnXSection, &QToolButton::clicked, this, [this] { btnXSectionClick(); });
  // The menu item clicks the button instead of calling the handler, so the button's check mark
  // flips the same way on both routes.
  connect(mnuXSection, &QAction::triggered, this, [this] { btnXSection->click(); });
  connect(TrackBar1, &QSlider::valueChanged, this, [this](int) {
    // The maximum goes along with each move, so the section doesn't need separate word when the
    // slider's range has been changed. Build follows once both are set.
    Xsection1->SetRangeMax(TrackBar1->maximum());
    Xsection1->SetRangePosition(TrackBar1->value());
    Xsection1->Build();
  });
  connect(chkXAuto, &QCheckBox::toggled, this, [this](bool on) {
    Xsection1->SetAutoRange(on);
    // The slider has a use just when the range is set by hand and the section is on show.
    TrackBar1->setVisible(!on && Xsection1->isVisible());
    Xsection1->Build();
  });
}

// Turns the box text into a depth below the datum. With a lake active its altitude is taken off:
// "50" at an altitude of 20 gives 30. Empty text, or a figure too large for an int, gives 0 with
// no altitude applied.
int TView3Dfrm::MinDepthValue() const {
  bool ok = false;
  const int v = minDepth->currentText().trimmed().toInt(&ok);
  return ok ? v - (LakeRecord.Active ? LakeRecord.LakeAltitude : 0) : 0;
}

// Works as MinDepthValue does, with the same 0 for text that can't be read, so an empty maximum
// box reads as 0 and not as "no limit".
int TView3Dfrm::MaxDepthValue() const {
  bool ok = false;
  const int v = maxDepth->currentText().trimmed().toInt(&ok);
  return ok ? v - (LakeRecord.Active ? LakeRecord.LakeAltitude : 0) : 0;
}

// The two buttons are separate toggles, not an exclusive group, so both are set together here.
// setChecked doesn't emit clicked, so the click handlers don't run again.
void TView3Dfrm::SetSmoothButtons(bool smooth) {
  btnColorSmooth->setChecked(smooth);
  btnColorFlat->setChecked(!smooth);
}

// Carries the boxes' range, the contour interval and the smooth setting to the palette, the
// renderer and the height source, then rebuilds the colour strip and repaints the legend. The
// terrain's texture isn't touched: callers that want the new colours on the terrain call
// LegendChanged afterwards, and it uses the strip built here.
void TView3Dfrm::ApplyPaletteRange() {
  if (!palette_) return;
  if (!DepthRangeValid()) {
    hooks_.ShowMessage("Invalid palette range. Please adjust");
    return;
  }
  const auto r = palette::AppliedRange(MinDepthValue(), MaxDepthValue(), depthScale());
  // No range, or one without any width, is dropped without a message; the palette keeps the range
  // it had.
  if (!r || r->Shallow >= r->Deep) return;
  int landTop = 0;
  if (hds_) {
    // The lock is held for this one read and released before the palette is worked on.
    TBQXBitmapHDS::TReadLock lock(*hds_);
    landTop = hds_->TopLandHeight();
  }
  // The palette works in heights, where down is negative, so depths go in with their sign turned:
  // a Shallow of 50 and a Deep of 1000 become -50 and -1000. The land top is a height already and
  // goes in as it is.
  palette_->SetRange(-r->Shallow, -r->Deep, landTop);
  // A range set while neither box has the keyboard is a whole one: a refused typing returns to it.
  if (!inRangeBoxes(QApplication::focusWidget())) {
    typedMin_ = minDepth->currentText();
    typedMax_ = maxDepth->currentText();
  }
  double interval = 0;
  if (!readNumber(cbxContourInterval->currentText(), interval)) {
    hooks_.ShowMessage("'" + cbxContourInterval->currentText().toStdString() + "' is not a valid floating point value");
    return;
  }
  // The interval is kept in metres; the renderer counts in height units.
  const double metres = UnitConversion::DepthUnitToMetres(float(interval));
  // Zero means no contour lines. An interval of 20 m at 10 units a metre becomes 200. The height
  // source gets its interval whether or not contours are on.
  TerrainRenderer1->ContourInterval = btnContours->isChecked() ? metres * depthScale() : 0;
  if (hds_) hds_->SetContourInterval(metres);
  // Set before BuildStrip, so the strip is built with the current choice.
  palette_->Smooth = btnColorSmooth->isChecked();
  try {
    palette_->BuildStrip();
  } catch (const std::exception& e) {
    hooks_.ShowMessage(e.what());
  }
  // Paints at once instead of waiting for the event loop, so Apply shows the new legend before it
  // goes on to the terrain textures.
  DepthLegend->repaint();
}

// In an editable box the keyboard focus sits on the line edit inside it, so descendants count as
// the box too. No widget at all counts as outside.
bool TView3Dfrm::inRangeBoxes(const QWidget* w) const {
  return w && (w == minDepth || w == maxDepth || minDepth->isAncestorOf(w) || maxDepth->isAncestorOf(w));
}

// Decides what a finished typing leaves in the boxes. A readable pair with the minimum below the
// maximum becomes the pair to return to; anything else, an empty box or 500 above 300, is replaced
// by the last accepted pair. The raw figures can be compared without the lake altitude because it
// would be taken off both.
void TView3Dfrm::finishRangeTyping() {
  bool a = false, b = false;
  const int lo = minDepth->currentText().trimmed().toInt(&a);
  const int hi = maxDepth->currentText().trimmed().toInt(&b);
  // A limit past any whole number is no range either: refused as a reversed one is.
  if (a && b && lo < hi) {
    typedMin_ = minDepth->currentText();
    typedMax_ = maxDepth->currentText();
    return;
  }
  // Back to the range before the typing, the legend with it.
  {
    // Without the blocks, restoring the first box would run its handler while the other still
    // holds the refused figure.
    const QSignalBlocker x(minDepth), y(maxDepth);
    // With no accepted pair yet, the limits of the loaded profile stand in.
    minDepth->setEditText(typedMin_.isEmpty() ? QString::number(PaletteRecord.DLow) : typedMin_);
    maxDepth->setEditText(typedMax_.isEmpty() ? QString::number(PaletteRecord.DHigh) : typedMax_);
  }
  RememberProfileState();
  ApplyPaletteRange();
  QApplication::beep();
  hooks_.ShowMessage("Invalid palette range. Please adjust");
}

// Takes the strip that ApplyPaletteRange built to the terrain's texture and sets how heights map
// onto it, then renews the vertical scale and the contour interval and marks the height source
// dirty. Calling it without ApplyPaletteRange first would send the old strip again.
void TView3Dfrm::LegendChanged() {
  if (!palette_) return;
  TGLLibMaterial* tex = TerrainLibrary->LibMaterialByName("texture");
  if (palette_->HasStrip() && tex) {
    // The texture is a single row of pixels, one for each strip entry, running from the low end to
    // the high end.
    QImage strip(TDepthPalette::kStripWidth, 1, QImage::Format_RGB32);
    for (int i = 0; i < TDepthPalette::kStripWidth; ++i) {
      const TStripPixel& p = palette_->Strip()[size_t(i)];
      strip.setPixel(i, 0, qRgb(p.R, p.G, p.B));
    }
    tex->Material.Texture.SetImage(strip);
    const double low = palette_->StripLow;
    // With land above the water the strip reaches up to the land top; otherwise it ends at the
    // palette's own upper limit.
    double top = palette_->LandTop > 0 ? palette_->LandTop : palette_->StripHigh;
    // Equal ends would divide by zero below, so the range is given one unit of height.
    if (top == low) top = low + 1;
    TGLTexture& t = tex->Material.Texture;
    t.MappingMode = TTextureMapping::tmmObjectLinear;
    // The four factors apply to x, y, z and 1, so this works out as s = (z - low) / (top - low).
    // With low at -1000 and top at 0, a point at -250 gets 0.75, three quarters along the strip.
    // The t coordinate is a constant 0.5, the middle of the one-pixel row.
    t.MappingS[0] = 0, t.MappingS[1] = 0, t.MappingS[2] = float(1 / (top - low)), t.MappingS[3] = float(-low / (top - low));
    t.MappingT[0] = 0, t.MappingT[1] = 0, t.MappingT[2] = 0, t.MappingT[3] = 0.5f;
  }
  if (settings_.VEMode == 1) {
    const double v = VEEdit->value();
    // A zero in the box would flatten the terrain completely, so it counts as 0.5.
    verticalExaggeration_ = v == 0 ? 0.5f : float(v);
    ApplyVerticalScale();
  }
  double interval = 0;
  if (!readNumber(cbxContourInterval->currentText(), interval)) {
    hooks_.ShowMessage("'" + cbxContourInterval->currentText().toStdString() + "' is not a valid floating point value");
    return;
  }
  if (hds_) {
    hds_->SetContourInterval(UnitConversion::DepthUnitToMetres(float(interval)));
    hds_->MarkDirtyAll();
  }
  if (!isMinimized() && GLSceneViewer1->isVisible()) GLSceneViewer1->setFocus();
  GLSceneViewer1->update();
}

// Works out a range from the depths of the chosen area, writes it into the boxes and applies it
// from there, so the boxes and the palette can't disagree. The terrain keeps its old colours until
// the caller runs LegendChanged and UpdateTerrainTextures.
void TView3Dfrm::AutoPaletteRange(int area) {
  if (!hds_) return;
  float low = 0, high = 0;
  {
    TBQXBitmapHDS::TReadLock lock(*hds_);
    if (area == 0) hds_->GetDepthRange(low, high);
    else if (area == 1) hds_->GetDepthRangeHalf(low, high);
    else hds_->GetDepthRangeImmediate(low, high);
  }
  // A range from an area without a sounding or relief value is only a stand-in: the frame
  // replaces it once the first soundings are gridded in.
  rangeFromNoData_ = hds_->DepthCount() == 0 && hds_->ReliefCount() == 0;
  const int ds = depthScale();
  // The altitude is turned into height units to match low and high: 20 m at a scale of 10 is 200.
  const float lake = LakeRecord.Active ? float(LakeRecord.LakeAltitude * ds) : 0.f;
  const palette::TBoxRange r = palette::AutoRange(low, high, float(WaterLevel()), BenthoraRecord.Inshore, ds, lake);
  {
    // The edit handlers would clear rangeFromNoData_, set just above, and so take this computed
    // range for one the skipper typed.
    const QSignalBlocker a(minDepth), b(maxDepth);
    minDepth->setEditText(QString::number(r.Min));
    maxDepth->setEditText(QString::number(r.Max));
  }
  ApplyPaletteRange();
}

void TView3Dfrm::FollowFirstSoundings() {
  // The texts before the update, compared below so that an unchanged range costs no new textures.
  const QString lo = minDepth->currentText(), hi = maxDepth->currentText();
  AutoPaletteRange(2);
  // The range rests on this session's soundings alone until the skipper sets one or an area
  // with soundings is loaded; it follows them as they come.
  rangeFromNoData_ = true;
  if (minDepth->currentText() == lo && maxDepth->currentText() == hi) return;
  LegendChanged();
  UpdateTerrainTextures();
}

void TView3Dfrm::FillPaletteList() {
  // The first name added to an emptied list becomes the current one, so a caller that wants
  // another palette has to select it afterwards, as SelectPalette and LoadPaletteSettings do.
  const QSignalBlocker block(cbxPalette);
  cbxPalette->clear();
  for (const std::string& n : palette::DepthPaletteNames(ConfigRecord.DataPath, BenthoraRecord.PlotterFamily))
    cbxPalette->addItem(QString::fromStdString(n));
}

void TView3Dfrm::FillDepthRangeLists() {
  const bool inshore = BenthoraRecord.Inshore;
  const QStringList mins = inshore ? QStringList{"0", "1", "2", "5", "10", "20", "40", "50", "70", "100", "200", "300",
                                                 "400", "500", "600", "700", "800", "900", "1000", "2000", "3000"}
                                   : QStringList{"0", "5", "10", "50", "100", "200", "300", "400", "500", "600", "700",
                                                 "800", "900", "1000", "2000", "3000"};
  QStringList maxs = mins;
  maxs.removeFirst();
  maxs.prepend("1");
  if (!inshore) maxs = QStringList{"1", "5", "10", "50", "100", "200", "300", "400", "500", "600", "700", "800", "900",
                                  "1000", "2000", "3000"};
  for (auto [box, items] : {std::pair{minDepth, mins}, std::pair{maxDepth, maxs}}) {
    const QSignalBlocker block(box);
    // Clearing the box and filling it again would replace the text with the first entry. It is
    // kept and written back, so a typed figure that isn't in the list survives, and the blocked
    // signals keep the refill from passing for typing.
    const QString text = box->currentText();
    box->clear();
    box->addItems(items);
    box->setEditText(text);
  }
}

namespace {

// The palette file of a name, or the first built-in palette when it is missing or not a plain
// name; what was missing is named in `missing`.
std::string paletteFile(const std::string& name, std::string& missing) {
  std::string path;
  try {
    path = PaletteFileForName(ConfigRecord.DataPath, name);
  } catch (const std::exception&) {
    path = ConfigRecord.DataPath + "/UserPalettes/" + name + ".cpt";
  }
  if (!std::filesystem::exists(path)) {
    // Left untouched when the file is there, so callers test for an empty string to learn whether
    // the default was used.
    missing = path;
    path = PaletteFileForName(ConfigRecord.DataPath, "Benthora #1");
  }
  return path;
}

}  // namespace

// Loads the palette and limits held in PaletteRecord, not those in the boxes; LoadPaletteByName is
// the one that ends by applying the boxes. It rebuilds the strip and the legend but leaves the
// terrain's texture to LegendChanged.
void TView3Dfrm::LoadSavedPalette() {
  if (!palette_) return;
  const std::string name = QString::fromStdString(PaletteRecord.DName).trimmed().toStdString();
  std::string missing;
  const std::string path = paletteFile(name, missing);
  if (!missing.empty()) {
    QApplication::beep();
    hooks_.ShowMessage("Missing palette file " + missing + ". Switching to default");
  }
  try {
    palette_->Smooth = btnColorSmooth->isChecked();
    palette_->LoadPaletteFile(path);
    // Written after the load has succeeded. If the load throws, this still names the palette shown
    // before, which the handler below puts back in the list and the profile record.
    shownPalette_ = missing.empty() ? name : "Benthora #1";
    int landTop = 0;
    if (hds_) {
      TBQXBitmapHDS::TReadLock lock(*hds_);
      landTop = hds_->TopLandHeight();
    }
    // Saved limits are positive depths, so they are scaled and negated: 20 and 300 at a scale of
    // 10 become -200 and -3000.
    palette_->SetRange(-PaletteRecord.DLow * depthScale(), -PaletteRecord.DHigh * depthScale(), landTop);
    palette_->BuildStrip();
  } catch (const std::exception& e) {
    hooks_.ShowMessage(e.what());
    const QSignalBlocker block(cbxPalette);
    const int i = cbxPalette->findText(QString::fromStdString(shownPalette_));
    if (i >= 0) cbxPalette->setCurrentIndex(i);
    PaletteRecord.DName = shownPalette_;
  }
  DepthLegend->update();
}

// Loads a palette by its list name and applies the boxes' range to it. An empty name, or no
// palette object yet, changes nothing.
void TView3Dfrm::LoadPaletteByName(const std::string& rawName) {
  const std::string name = QString::fromStdString(rawName).trimmed().toStdString();
  if (name.empty() || !palette_) return;
  minDepth->setToolTip("Minimum depth colour range");
  maxDepth->setToolTip("Maximum depth colour range");
  std::string missing;
  const std::string path = paletteFile(name, missing);
  if (!missing.empty()) {
    QApplication::beep();
    hooks_.ShowMessage("Missing palette file " + missing + ". Switching to default");
    const QSignalBlocker block(cbxPalette);
    cbxPalette->setCurrentIndex(0);
  }
  try {
    palette_->LoadPaletteFile(path);  // replaces the bands only when the file gives some
  } catch (const std::exception& e) {
    hooks_.ShowMessage(e.what());
    // The palette shown stays, and so the list and the profile name it, not the one refused.
    const QSignalBlocker block(cbxPalette);
    const int i = cbxPalette->findText(QString::fromStdString(shownPalette_));
    if (i >= 0) cbxPalette->setCurrentIndex(i);
    PaletteRecord.DName = shownPalette_;
    return;
  }
  // When the file was missing, the name comes from the list, which was moved to its first entry
  // above.
  shownPalette_ = missing.empty() ? name : cbxPalette->currentText().toStdString();
  ApplyPaletteRange();
}

void TView3Dfrm::SelectPalette(const std::string& name, bool add) {
  const QString q = QString::fromStdString(name);
  if (add) {
    // Read again from the folder, so the new palette stands in its name order as at the next start.
    FillPaletteList();
    // A palette the folder listing doesn't give is added at the end, so it can still be selected.
    if (cbxPalette->findText(q) < 0) cbxPalette->addItem(q);
  }
  const int i = cbxPalette->findText(q);
  if (i >= 0) cbxPalette->setCurrentIndex(i);
  // Selecting by code doesn't emit activated, so the handler for a user's pick is called by hand.
  cbxPaletteClick();
  btnApply->click();
}

// Fills the controls from PaletteRecord without loading a palette or applying a range. With no
// saved name the limits are left alone too. A name that isn't in the list gives index -1, which
// leaves nothing selected.
void TView3Dfrm::ShowSavedPalette() {
  if (PaletteRecord.DName.empty()) return;
  const int i = cbxPalette->findText(QString::fromStdString(PaletteRecord.DName));
  const QSignalBlocker a(cbxPalette), b(minDepth), c(maxDepth);
  cbxPalette->setCurrentIndex(i);
  minDepth->setEditText(QString::number(PaletteRecord.DLow));
  maxDepth->setEditText(QString::number(PaletteRecord.DHigh));
}

// Reads the palette part of a profile, clamps it, and spreads it over PaletteRecord, the controls
// and the height source. While the window is starting up it stops short of the shading refresh and
// the palette load; on a later profile change it does both. An exception ends the reading with a
// message, and what was set before it stays.
void TView3Dfrm::LoadPaletteSettings() {
  // The lists have to be filled before the saved name is looked up in them below.
  if (cbxPalette->count() == 0) FillPaletteList();
  if (cbxRHPalettes->count() == 0) FillSeafloorPaletteList();
  try {
    // Set ahead of the reads below, which name no profile themselves.
    if (!startingUp_) BenthoraRecord.CurrentProfile = cbxSavedSettings->currentText().trimmed().toStdString();
    palette::TPaletteSettings s;
    s.Low = VarToInt(ReadProfileValue("Pal-DLow", "i", 0));
    s.High = VarToInt(ReadProfileValue("Pal-DHigh", "i", 100));
    s.DName = VarToStr(ReadProfileValue("Pal-DName", "s", std::string("Benthora #1")));
    s.RHName = VarToStr(ReadProfileValue("Pal-RHName", "s", std::string("Benthora.rhd")));
    s.ContourInterval = VarToFloat(ReadProfileValue("Pal-ContourInterval", "f", BenthoraRecord.Inshore ? 10.0 : 100.0), 10);
    s.ContourOn = VarToBool(ReadProfileValue("Pal-ContourOn", "b", true), true);
    s.Smooth = VarToBool(ReadProfileValue("Pal-SmoothPal", "b", true), true);
    s.Shading = VarToInt(ReadProfileValue("Pal-Shading", "i", 4), 4);
    s.DayTime = VarToBool(ReadProfileValue("Pal-DayTime", "b", true), true);
    s.VScale = VarToInt(ReadProfileValue("Pal-VScale", "i", 1), 1);
    // Changes s in place, so everything after this line has to use s and not the values as read.
    // The auto-range request is picked up from the clamped settings for the same reason.
    palette::ClampPaletteSettings(s, BenthoraRecord.Inshore);
    autoRangeRequest_ = s.AutoRangeRequest;
    PaletteRecord.DLow = s.Low;
    PaletteRecord.DHigh = s.High;
    PaletteRecord.DName = s.DName;
    PaletteRecord.RHName = s.RHName;
    verticalExaggeration_ = float(s.VScale);
    {
      // A loaded range isn't a typed one: unblocked, the edit handlers would clear
      // rangeFromNoData_ and apply the first limit against the old second one.
      const QSignalBlocker a(minDepth), b(maxDepth), c(cbxContourInterval);
      minDepth->setEditText(QString::number(s.Low));
      maxDepth->setEditText(QString::number(s.High));
      cbxContourInterval->setEditText(QString::fromStdString(floatToStr(s.ContourInterval)));
    }
    if (hds_) hds_->SetContourInterval(UnitConversion::DepthUnitToMetres(float(s.ContourInterval)));
    SetSmoothButtons(s.Smooth);
    // setChecked doesn't emit clicked, so btnContoursClick doesn't run; the label and the enabled
    // state of the interval box are set here instead.
    btnContours->setChecked(s.ContourOn);
    lblContouring->setText(s.ContourOn ? "Contouring On" : "Contouring Off");
    cbxContourInterval->setEnabled(s.ContourOn);
    const int i = cbxPalette->findText(QString::fromStdString(QString::fromStdString(s.DName).trimmed().toStdString()));
    {
      const QSignalBlocker block(cbxPalette);
      // A palette name no longer in the list falls back to the first entry, and the load below
      // goes by what the list shows.
      cbxPalette->setCurrentIndex(i >= 0 ? i : 0);
    }
    SetDayNightColours(!s.DayTime);
    btnSun->setChecked(s.DayTime);
    btnMoon->setChecked(!s.DayTime);
    SetShadingIndex(s.Shading);
    if (!startingUp_) {
      RefreshShading();
      LoadPaletteByName(cbxPalette->currentText().toStdString());
    }
  } catch (const std::exception& e) {
    hooks_.ShowMessage(std::string("Could not read saved settings. ") + e.what());
  }
}

// The limits and palette names come from PaletteRecord, the remaining values from the controls as
// they stand, so changed limits are saved just when they have reached PaletteRecord.
void TView3Dfrm::SavePaletteSettings() {
  try {
    WriteProfileValue("Pal-DLow", "i", PaletteRecord.DLow);
    WriteProfileValue("Pal-DHigh", "i", PaletteRecord.DHigh);
    WriteProfileValue("Pal-DName", "s", PaletteRecord.DName);
    WriteProfileValue("Pal-RHName", "s", PaletteRecord.RHName);
    double interval = 10;
    // readNumber has overwritten the 10 set above with 0 or an unusable figure by the time it
    // fails, so the default is given again.
    if (!readNumber(cbxContourInterval->currentText(), interval)) interval = 10;
    WriteProfileValue("Pal-ContourInterval", "f", interval);
    WriteProfileValue("Pal-ContourOn", "b", btnContours->isChecked());
    WriteProfileValue("Pal-SmoothPal", "b", btnColorSmooth->isChecked());
    WriteProfileValue("Pal-Shading", "i", cbxShading->currentIndex());
    WriteProfileValue("Pal-DayTime", "b", btnSun->isChecked());
    // The profile stores a whole number, so fractions are lost: 2.6 is saved as 3. Under the
    // default rounding mode halves go to the even neighbour, so 2.5 is saved as 2.
    WriteProfileValue("Pal-VScale", "i", int(std::nearbyint(VEEdit->value())));
  } catch (const std::exception& e) {
    hooks_.ShowMessage(std::string("Save Settings Error. ") + "File could not be written. " + "  " + e.what());
  }
}

// Moves the red marker to the boat's depth on the legend, or hides it when the depth lies outside
// the range. The sounder depth comes in height units and its sign is ignored. If a limit can't be
// read, or the two are equal, the marker stays as it was.
void TView3Dfrm::PlaceDepthMarker(float sounderDepth) {
  double lo = 0, hi = 0;
  if (!readNumber(minDepth->currentText(), lo) || !readNumber(maxDepth->currentText(), hi)) return;
  const double min = std::nearbyint(lo), max = std::nearbyint(hi);
  // Equal limits would divide by zero in the placing below.
  if (max == min) return;
  const double depth = UnitConversion::MetresToDepthUnit(std::fabs(sounderDepth) / float(depthScale()));
  if (depth >= min && depth <= max) {
    // The depth's share of the range is taken over the height of the bars, and the 3 centres the
    // 6-pixel marker on it. In a legend 211 high at y 22, depth 50 in a range of 0 to 200 gives
    // 209 * 50 / 200 = 52.25, rounded to 52, and so y 71.
    shpDepth->move(shpDepth->x(), int(std::nearbyint((DepthLegend->height() - 2) * (depth - min) / (max - min))) +
                                      DepthLegend->y() - 3);
    shpDepth->setVisible(true);
    shpDepth->raise();
  } else {
    shpDepth->setVisible(false);
  }
}

// Works out text, font and place of the figures beside the bars, apart from the painting. The
// result is empty when there is no palette, no band, or so many bands that a bar would be less
// than a pixel high.
std::vector<TView3Dfrm::TLegendLabel> TView3Dfrm::LegendLabels() const {
  std::vector<TLegendLabel> out;
  if (!palette_) return out;
  const int n = palette_->BandCount();
  const int h = n > 0 ? (DepthLegend->height() - 2) / n : 0;
  if (h <= 0) return out;
  // Thins the labels out when there are many bands: 9 bands give a step of 1, 16 a step of 2 and
  // 25 a step of 3.
  const int step = n / 10 + 1;
  const int ds = depthScale();
  const double lake = LakeRecord.Active ? LakeRecord.LakeAltitude : 0;
  // The width left for a figure: 77 - 25 - 1 = 51 pixels in a legend 77 wide.
  const int room = DepthLegend->width() - kLegendLabelLeft - 1;
  // The strip spreads the bands evenly over the range, so a band's edge lies at its share of the
  // range; the band's own edge in whole height units is that share cut down, which over a narrow
  // range gives several edges one figure.
  const double low = palette_->GetBand(0).From;
  const double span = double(palette_->GetBand(n - 1).To) - low;
  std::vector<std::pair<double, int>> ticks;  // value in the display unit, tick row
  int y = 1;
  // Runs from the highest band down, as the bars are drawn from top to bottom. The bottom edge of
  // band 0 gets no label, because the maximum box stands there.
  for (int i = n - 1; i >= 0; --i) {
    if (i > 0 && i % step == 0) {
      // Heights become depths by the turned sign, and the lake altitude that MinDepthValue took
      // off is added back. With low -1000, span 1000, 10 bands and a scale of 10, the lower edge
      // of band 5 is at height -500, which reads as 50 m without a lake.
      const double metres = (lake * ds - (low + span * i / n)) / ds;
      ticks.emplace_back(UnitConversion::MetresToDepthUnit(float(metres)), y + h - 1);
    }
    y += h;
  }
  // As many decimals as the labels need to differ from their neighbours (one at least).
  const auto differ = [&](int decimals) {
    for (size_t k = 1; k < ticks.size(); ++k)
      if (QString::asprintf("%.*f", decimals, ticks[k - 1].first) == QString::asprintf("%.*f", decimals, ticks[k].first))
        return false;
    return true;
  };
  int decimals = 1;
  while (decimals < 6 && !differ(decimals)) ++decimals;
  const bool wholeDiffer = differ(0);
  for (const auto& [value, tickY] : ticks) {
    TLegendLabel l{QString::asprintf("%.*f", decimals, value), DepthLegend->font(), kLegendLabelLeft, tickY};
    // A deep typed range gives long figures: the decimals go first (while the figures still
    // differ), then the type shrinks until the figure fits beside the bars instead of running
    // off the legend.
    if (wholeDiffer && QFontMetrics(l.Font).horizontalAdvance(l.Text) > room) l.Text = QString::asprintf("%.0f", value);
    // A font set in points reports no pixel size, so it is worked out from the screen resolution:
    // 9 points at 96 dpi are 12 pixels. The shrinking below stops at 6 pixels, even if the figure
    // is still too wide.
    int px = l.Font.pixelSize() > 0 ? l.Font.pixelSize()
                                     : int(std::lround(l.Font.pointSizeF() * DepthLegend->logicalDpiY() / 72.0));
    while (QFontMetrics(l.Font).horizontalAdvance(l.Text) > room && px > 6) l.Font.setPixelSize(--px);
    out.push_back(l);
  }
  return out;
}

// Draws the bars, ticks and labels, and moves the two range boxes to the ends of the bars, so
// their places follow the number of bands and the legend's position.
void TView3Dfrm::paintDepthLegend(QPainter& p) {
  if (!palette_) return;
  const int n = palette_->BandCount();
  if (n == 0) return;
  const int H = DepthLegend->height();
  // Whole pixels for each bar: 16 bands in a height of 211 get 13 each, 208 together. The
  // remainder stays empty below the last bar. LegendLabels uses the same division, and the two
  // have to agree for the figures to meet their ticks.
  const int h = (H - 2) / n;
  if (h <= 0) return;
  p.setPen(Qt::white);
  p.setBrush(Qt::white);
  // One pixel larger than the bars at the left and top, so it shows as a white frame round them.
  p.drawRect(QRect(QPoint(1, 0), QPoint(20, n * h + 1)));
  minDepth->move(ScalePercent() < 100 ? 30 : 28, DepthLegend->y() - minDepth->height() / 2 - 4);
  const bool nightLook = btnMoon->isChecked() || settings_.Interface == 2;
  int y = 1;
  for (int i = n - 1; i >= 0; --i) {
    const TPaletteBand& b = palette_->GetBand(i);
    const QRect bar(QPoint(2, y), QPoint(19, y + h - 1));
    // A band runs from Start at its deep edge to End at its shallow one, and shallow is at the
    // top, so End comes first. A flat band uses the Start colour throughout.
    if (palette_->Smooth) DrawGradientBar(p, bar, QColor(b.EndR, b.EndG, b.EndB), QColor(b.StartR, b.StartG, b.StartB));
    else p.fillRect(bar, QColor(b.StartR, b.StartG, b.StartB));
    p.setPen(Qt::white);
    p.drawLine(22, y + h - 1, 24, y + h - 1);
    y += h;
  }
  for (const TLegendLabel& l : LegendLabels()) {
    p.setFont(l.Font);
    p.setPen(nightLook ? Qt::white : Qt::black);
    const QFontMetrics fm = p.fontMetrics();
    const int th = fm.height();
    // Clears the ground behind the figure in the panel's own colour. The night grey is the same
    // one SetPanelColours uses, so the two have to be changed together or the labels show as
    // patches.
    p.fillRect(QRect(l.Left - 1, l.TickY - th / 2, fm.horizontalAdvance(l.Text) + 2, th),
               nightLook ? QColor(0x3F, 0x3F, 0x3F) : palette().color(QPalette::Button));
    p.drawText(QPoint(l.Left, l.TickY + fm.ascent() / 2 - 1), l.Text);
  }
  // Placed from where the bars really ended, not from the legend's height, because of the
  // remainder left by the whole-pixel bars.
  maxDepth->move(maxDepth->x(), DepthLegend->y() + y - maxDepth->height() / 2 + 5);
}

void TView3Dfrm::SetPanelColours(bool day) {
  // Interface 2 forces the dark panel and 3 the light one, whatever the caller asked for; other
  // values leave the choice to the caller. nightFlag_ keeps the outcome, not the request.
  if (settings_.Interface == 2) day = false;
  if (settings_.Interface == 3) day = true;
  nightFlag_ = !day;
  const QString panel = day ? "palette(button)" : "#3F3F3F";
  const QString text = day ? "black" : "white";
  const QString box = day ? "white" : "#C0C0C0";
  // The places stand for: %1 panel ground, %2 text, %3 input box ground, %4 ground of a checked
  // button, %5 text of a disabled button.
  const QString sheet = QString("QWidget#pnlLeftToolbar, QWidget#pnlPalette, QWidget#pnlLegend, QWidget#pnlTools,"
                                " QWidget#pnlRH { background-color: %1; }"
                                " QToolButton, QLabel, QCheckBox { background-color: %1; color: %2; }"
                                " QToolButton:checked { background-color: %4; color: %2; border: 1px solid %2; }"
                                " QToolButton:disabled { color: %5; }"
                                " QComboBox, QLineEdit, QDoubleSpinBox, QSpinBox { background-color: %3; color: black; }")
                            .arg(panel, text, box, day ? "#B0B0B0" : "#6A6A6A", day ? "#A0A0A0" : "#7A7A7A");
  for (QWidget* w : {pnlLeftToolbar, pnlTools}) {
    // A plain widget may leave out a style sheet's background without this attribute.
    w->setAttribute(Qt::WA_StyledBackground, true);
    w->setStyleSheet(sheet);
  }
  // The range boxes keep their own look.
  for (QComboBox* c : {minDepth, maxDepth})
    c->setStyleSheet("QComboBox { background: black; color: white; font-family: Arial; }");
  // The cross section is made in buildSectionPanel, so the panel colours can be set before it
  // exists.
  if (Xsection1) {
    Xsection1->SetNightColours(!day);
    Xsection1->update();
  }
  DepthLegend->update();
}

// Switching contours off stores the interval in the profile, and switching them on reads it back,
// so the figure outlasts the time the box is disabled. Both ways end by applying the range and
// sending the result to the terrain.
void TView3Dfrm::btnContoursClick() {
  if (btnContours->isChecked()) {
    cbxContourInterval->setEnabled(true);
    const double v = VarToFloat(ReadProfileValue("Pal-ContourInterval", "f", 10.0), 10);
    const QSignalBlocker block(cbxContourInterval);
    cbxContourInterval->setEditText(QString::fromStdString(floatToStr(v)));
    lblContouring->setText("Contouring On");
  } else {
    double v = 0;
    if (!readNumber(cbxContourInterval->currentText(), v)) {
      hooks_.ShowMessage("'" + cbxContourInterval->currentText().toStdString() + "' is not a valid floating point value");
      return;
    }
    WriteProfileValue("Pal-ContourInterval", "f", v);
    lblContouring->setText("Contouring Off");
    cbxContourInterval->setEnabled(false);
    // ApplyPaletteRange sets this too, but it can return early, for instance on an invalid range;
    // set here, the lines go off regardless.
    TerrainRenderer1->ContourInterval = 0;
  }
  ApplyPaletteRange();
  LegendChanged();
}

// Runs on each change of the interval's text and passes the figure to the height source alone; the
// renderer's interval changes with the next ApplyPaletteRange. An empty box is let through without
// a message, as it is when cleared for a new figure.
void TView3Dfrm::cbxContourIntervalChange() {
  const QString text = cbxContourInterval->currentText();
  if (text.isEmpty()) return;
  double v = 0;
  if (!readNumber(text, v)) {
    hooks_.ShowMessage("'" + text.toStdString() + "' is not a valid floating point value");
    return;
  }
  // The smallest interval accepted is 0.2: a zero or a negative figure is replaced by it. The
  // block keeps the replacement from calling this method again.
  if (v < 0.2) {
    const QSignalBlocker block(cbxContourInterval);
    cbxContourInterval->setEditText("0.2");
  }
  if (hds_) {
    double again = 0;
    // The box is read anew because its text may just have been replaced. This fallback is needed
    // for the same reason as elsewhere: a failed read leaves no usable default in the variable.
    if (!readNumber(cbxContourInterval->currentText(), again)) again = 100;
    hds_->SetContourInterval(UnitConversion::DepthUnitToMetres(float(again)));
  }
}

// Picking a palette takes effect at once: after the load it clicks Apply, which colours the
// terrain and saves the settings. RememberProfileState comes first, while the old palette is still
// in force.
void TView3Dfrm::cbxPaletteClick() {
  const std::string name = cbxPalette->currentText().trimmed().toStdString();
  if (name.empty()) return;
  RememberProfileState();
  LoadPaletteByName(name);
  btnApply->click();
}

// Brings the panel's settings to the terrain in a fixed order: range and strip, then the texture
// and its mapping, then the terrain textures, then the boat's height, and last the saving. An
// invalid range is turned away before any waiting starts.
void TView3Dfrm::btnApplyClick() {
  if (!DepthRangeValid()) {
    QApplication::beep();
    hooks_.ShowMessage("Warning! Invalid palette range. Please adjust before applying.");
    return;
  }
  // A second Apply while the first waits for the height source does nothing.
  if (colours_->InApply) return;
  // Set before the wait, so a click that arrives during it is caught by the test above.
  colours_->InApply = true;
  waitReadyNoReentry();
  busy_ = true;
  try {
    ApplyPaletteRange();
    LegendChanged();
    UpdateTerrainTextures();
    if (!isMinimized()) GLSceneViewer1->setFocus();
    // The surface height is asked for just when the height source is ready; otherwise the boat
    // stays where it is.
    if (hds_ && hds_->State() == TBQXBitmapHDS::kStateReady) {
      const TVector3f b = BoatCube->Position();
      BoatCube->SetPosition(b.x, SurfaceHeightAt(b.x, b.z), b.z);
    }
    mnuSavesettingsClick();
  } catch (const std::exception&) {
  }
  // Both flags are cleared after the catch, so a failed step doesn't leave Apply blocked for the
  // rest of the session.
  busy_ = false;
  colours_->InApply = false;
}

// Goes by whether the panel is on show, not by a flag of its own, and sets the button's hint, its
// picture index and the menu's check mark to match the new state.
void TView3Dfrm::btnStartClick() {
  if (!pnlLeftToolbar->isVisible()) {
    pnlLeftToolbar->setVisible(true);
    btnStart->setProperty("GreyIndex", 39);
    mnuPaletteToolbar->setChecked(true);
    btnStart->setToolTip("Hide Palette toolbar");
  } else {
    btnStart->setToolTip("Show Palette toolbar");
    pnlLeftToolbar->setVisible(false);
    btnStart->setProperty("GreyIndex", 38);
    mnuPaletteToolbar->setChecked(false);
  }
  // The place is counted from the viewer's width and height, half the inset's size in from each:
  // with a viewer 1000 wide and a size of 200, x is 900. It is set again here because showing or
  // hiding the panel can change that width.
  if (BenthoraRecord.PinPOnRight && hudPinP)
    hudPinP->SetPosition(float(GLSceneViewer1->width() - BenthoraRecord.PinPSize / 2),
                         float(GLSceneViewer1->height() - BenthoraRecord.PinPSize / 2), 0);
  PlaceLeftPanel();
}
