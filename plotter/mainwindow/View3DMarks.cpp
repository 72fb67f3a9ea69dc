// The main window's mark, line and bearing tools: the Marks and Lines menus, the drop keys, the
// picked object with its editor, moving, deleting, the bearing and point-to-point measures and
// the marks-and-lines and lakes dialogs.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <cmath>

#include "Common/components/ColourMenuItems.h"
#include "Common/components/OnScreenKeyboard.h"
#include "Common/database/DbSvcDM.h"
#include "Common/geo/Mercator.h"
#include "Common/geo/UnitConversion.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/scene/Shapes.h"
#include "plotter/chart/MapView.h"
#include "plotter/mainwindow/View3DImpl.h"
#include "plotter/vessel/MarkTexts.h"
#include "plotter/vessel/MarksLines.h"
#include "plotter/vessel/TrackLines.h"
#include "plotter/vessel/WinColour.h"
#include "plotter/vessel/dLakes.h"
#include "plotter/vessel/dLinesMarks.h"
#include "plotter/vessel/dTBMarks.h"

using uORV_Classes::BenthoraRecord;
using uORV_Classes::LakeRecord;
using namespace marks;

namespace {

// One row of the drop table: the mark type given to the model, the menu caption and the image
// index kept as the action's data.
struct DropKind {
  int type;
  const char* caption;
  int image;
};
// Indexed by the Symbol of a drop key, 0 to 4, so the order of rows is part of the meaning of that
// setting. Symbol 3 gives kCube, "Drop Cube" and image 30.
constexpr DropKind kDropKinds[] = {
    {kFish, "Drop Fish", 0}, {kSphere, "Drop Sphere", 28}, {kCone, "Drop Cone", 29}, {kCube, "Drop Cube", 30},
    {kDanger, "Drop Danger Sign", 5}};
// Colours carry red in the low byte and blue in the high one: 255 is red, 0xFF0000 blue. The order
// must match the colour names and line captions in buildMarkMenus, which use the same index.
constexpr int32_t kToolColours[] = {255, 0xFF0000, 0xFFFFFF, 0x8000};

// The fish and danger pictures of the mark sprites; the top-left colour is the transparent one.
QImage fishPicture() {
  // Twice as wide as high, to fit the 2 by 1 sprite that CreateMarkToolbar gives it without
  // distortion.
  QImage img(128, 64, QImage::Format_ARGB32);
  img.fill(QColor(255, 0, 255));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(40, 40, 40), 3));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(10, 14, 86, 36));
  const QPointF tail[] = {{92, 32}, {122, 10}, {122, 54}};
  p.drawPolygon(tail, 3);
  p.setBrush(QColor(40, 40, 40));
  p.drawEllipse(QRectF(24, 24, 8, 8));
  return img;
}

QImage dangerPicture() {
  QImage img(64, 64, QImage::Format_ARGB32);
  // The triangle must leave the top-left pixel unpainted, since that pixel decides which colour
  // becomes transparent.
  img.fill(QColor(255, 0, 255));
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 3));
  p.setBrush(QColor(230, 20, 20));
  const QPointF tri[] = {{32, 3}, {61, 59}, {3, 59}};
  p.drawPolygon(tri, 3);
  p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(32, 20), QPointF(32, 42));
  p.drawPoint(QPointF(32, 51));
  return img;
}

// Both helpers work on four-float colours and check no lengths; set4 fixes alpha at 1.
void copy4(float* dst, const float* src) { std::copy(src, src + 4, dst); }
void set4(float* dst, float r, float g, float b) { dst[0] = r, dst[1] = g, dst[2] = b, dst[3] = 1; }

}  // namespace

// State shared by the mark, line and bearing tools. The struct is built once and stays, while the
// model comes with createMarksModel and goes with destroyMarksModel, so the methods test for it
// before use. Scene objects belong to the scene and widgets to their Qt parents; the raw pointers
// here own nothing.
struct TView3Dfrm::TMarkTools {
  std::unique_ptr<TMarksLines> model;
  TdlgTBMarks* editor = nullptr;
  QMenu* popMarks = nullptr;
  QMenu* popLines = nullptr;
  std::array<QAction*, 7> drop{};
  QAction *changeDetails = nullptr, *deleteMark = nullptr, *unselect = nullptr, *bearingNet = nullptr,
          *pointToPoint = nullptr, *cancelBearing = nullptr, *viewMarks = nullptr, *viewLines = nullptr,
          *lineHelp = nullptr, *lakes = nullptr;
  // Points into the scene, so a rebuild of marks or lines can leave it stale. UnhighlightPicked
  // asks the model whether it still knows the object before touching it.
  TGLSceneObject* picked = nullptr;
  // Working copy of the picked object's record. Edits and moves are written here first and then
  // handed to SaveMark.
  TMarkRecord current;
  std::string refusedText;  // the editor's text last refused: said once, not at every save after it
  // The line that is taking nodes between its first click and its end; null at other times.
  TGLPipe* drawing = nullptr;
  // Colours from before the highlight. There is room for one object, so the old pick must be
  // unhighlighted before a new one is saved.
  float savedEmission[4]{}, savedDiffuse[4]{}, savedAmbient[4]{}, savedLine[4]{};
  // moveFlag says the picked object may be moved, dragging that the pointer holds a point on its
  // plane. dropArmed is cleared by a drop and set again on key release, so a held key does not
  // drop mark after mark. justCreated lets a new mark keep its own colour once.
  bool enabled = false, moveFlag = false, dropArmed = true, justCreated = false, dragging = false;
  bool shiftAtKeyDown = false;
  bool downPicked = false;  // the last press picked a mark, line or track
  QMenu* ppmMarkOptions = nullptr;
  QAction *mnuDisplayOnPlotter = nullptr, *mnuRemoveAll = nullptr;
  // The last pointer position on the horizontal plane through the picked object, in scene units.
  // Each drag step moves the object by the difference from it.
  TVector3f lastDragPoint;
  // Depth of the bed under the picked object in whole metres, the lower limit of the height
  // slider.
  int sliderMax = 0;
  // Kept here and not only in the model, so a newly created model starts with the plot already
  // chosen.
  int plotFilter = kPlotAll;
  QTimer* tmrSaveMark = nullptr;
  TGLDummyCube* lineLayer = nullptr;
  TGLDummyCube *bearingCube = nullptr, *startCube = nullptr, *endCube = nullptr;
  TGLHUDText *bearingText = nullptr, *startText = nullptr, *mouseInfo = nullptr;
  TGLLines *bearingLine = nullptr, *startLine = nullptr;
  TGLSceneObject* bearingArrow = nullptr;
  TGLPipe* endPipe = nullptr;
  std::string lastError;
};

// Defined here because deleting needs the complete TMarkTools, which only this source file has.
void TView3Dfrm::TMarkToolsDeleter::operator()(TMarkTools* t) const { delete t; }


// Null both before the toolbar is built and while there is no model.
TMarksLines* TView3Dfrm::MarksLines() const { return marks_ ? marks_->model.get() : nullptr; }
TdlgTBMarks* TView3Dfrm::MarkEditor() const { return marks_ ? marks_->editor : nullptr; }
// Unlike its neighbours this dereferences marks_ without a test, so the toolbar must exist first.
const TMarkRecord& TView3Dfrm::CurrentMarkRecord() const { return marks_->current; }
TGLSceneObject* TView3Dfrm::PickedObject() const { return marks_ ? marks_->picked : nullptr; }

// FormCreate: the menus, the editor and the scene objects of the tools.
// The initial setup, which runs inside FormCreate, may need them first: built once.
void TView3Dfrm::CreateMarkToolbar() {
  if (marks_) return;
  marks_.reset(new TMarkTools);
  TMarkTools& t = *marks_;
  TGLSceneObject& root = GLScene1->Objects();
  // The sprite templates, hidden.
  auto* fish = root.AddNewChild<TGLSprite>();
  fish->Name = "Sprite1";
  fish->Width = 2, fish->Height = 1;
  fish->SetPicture(fishPicture());
  fish->Visible = false;
  auto* danger = root.AddNewChild<TGLSprite>();
  danger->Name = "SpriteDanger";
  danger->SetPicture(dangerPicture());
  danger->Visible = false;
  // Lines and tracks draw right after the terrain.
  t.lineLayer = new TGLDummyCube;
  t.lineLayer->Name = "MarksLinesLayer";
  t.lineLayer->Pickable = false;
  // The scene takes ownership through the unique_ptr; t.lineLayer remains a plain pointer to it.
  root.InsertChild(root.IndexOfChild(TerrainRenderer1) + 1, std::unique_ptr<TGLSceneObject>(t.lineLayer));

  // Builds a hidden anchor with a yellow arrow under it. Showing or hiding the anchor takes its
  // arrow, line and text along, so the methods below switch only the cube.
  auto cube = [&](const char* name) {
    auto* c = root.AddNewChild<TGLDummyCube>();
    c->Name = name;
    c->Visible = false;
    c->Pickable = false;
    auto* arrow = c->AddNewChild<TGLCone>();
    arrow->Name = std::string(name) == "BearingCube" ? "BearingArrow" : std::string(name) == "BearingCubeStart" ? "BearingArrowStart" : "BearingArrowEnd";
    // The negative y scale turns the cone over.
    arrow->SetScale(0.6f, -1.2f, 0.6f);
    set4(arrow->Material.FrontDiffuse, 1, 1, 0);
    set4(arrow->Material.FrontEmission, 0.5f, 0.5f, 0);
    arrow->Pickable = false;
    return c;
  };
  auto line = [&](TGLSceneObject* parent, const char* name) {
    auto* l = parent->AddNewChild<TGLLines>();
    l->Name = name;
    // The path runs from the anchor to node 1, back to the anchor and then 2000 units straight
    // down. Node 1 is the end that the bearing and the point-to-point measure overwrite with the
    // vector to the other point.
    l->Nodes = {{0, 0, 0}, {0, -2000, 0}, {0, 0, 0}, {0, -2000, 0}};
    // 52428 is binary 1100 repeated four times, which gives even dashes.
    l->LinePattern = 52428;
    l->LineWidth = 2;
    set4(l->LineColor, 1, 1, 0);
    l->Pickable = false;
    return l;
  };
  auto text = [&](TGLSceneObject* parent, const char* name) {
    auto* h = parent->AddNewChild<TGLHUDText>();
    h->Name = name;
    // The font is only borrowed, so it must outlive the text objects.
    h->BitmapFont = GLWindowsBitmapFont3.get();
    return h;
  };
  t.bearingCube = cube("BearingCube");
  t.bearingText = text(t.bearingCube, "BearingText");
  t.bearingLine = line(t.bearingCube, "BearingLine");
  // A click on the bearing's arrow, line or readout ends the bearing: they are picked.
  t.bearingArrow = t.bearingCube->FindChild("BearingArrow", false);
  t.bearingArrow->Pickable = true;
  t.bearingLine->Pickable = true;
  t.startCube = cube("BearingCubeStart");
  t.startText = text(t.startCube, "BearingTextStart");
  t.startLine = line(t.startCube, "BearingLineStart");
  t.endCube = cube("BearingCubeEnd");
  line(t.endCube, "BearingLineEnd");
  t.endPipe = root.AddNewChild<TGLPipe>();
  t.endPipe->Name = "GLEndPipe";
  t.endPipe->Radius = 2;
  t.endPipe->Visible = false;
  t.mouseInfo = text(&root, "MouseInfoHUD");
  t.mouseInfo->Visible = false;

  t.editor = new TdlgTBMarks(this);
  TdlgTBMarks* ed = t.editor;
  t.tmrSaveMark = new QTimer(this);
  t.tmrSaveMark->setObjectName("tmrSaveMark");
  t.tmrSaveMark->setSingleShot(true);
  t.tmrSaveMark->setInterval(2000);
  connect(t.tmrSaveMark, &QTimer::timeout, this, [this] { SaveMarkEdits(); });
  // Each change restarts the single-shot timer, so the text is saved two seconds after the last
  // keystroke and not at each one.
  ed->OnTextChanged = [this] { marks_->tmrSaveMark->start(); };
  // Leaving the text saves at once, but only when it differs from the record. The timer is stopped
  // first so the same text is not saved a second time.
  ed->OnTextLeft = [this] {
    marks_->tmrSaveMark->stop();
    if (marks_->editor->mmoMark->toPlainText().toStdString() != marks_->current.Desc) SaveMarkEdits();
  };
  ed->OnSave = [this] {
    marks_->tmrSaveMark->stop();
    // Kinds 1 and 2 are the live boat and net tracks, which have their own way of storing details;
    // any other kind is a stored object and goes through SaveMarkEdits.
    switch (marks_->editor->Kind()) {
      case 1: ApplyBoatTrackDetails(marks_->editor->Colour(), marks_->editor->mmoMark->toPlainText().toStdString()); break;
      case 2: ApplyNetTrackDetails(marks_->editor->Colour(), marks_->editor->mmoMark->toPlainText().toStdString()); break;
      default: SaveMarkEdits(); break;
    }
  };
  ed->OnDelete = [this] { DeleteMarkClick(); };
  ed->OnKeyboard = [ed] { components::ShowOnScreenKeyboard(ed); };
  ed->OnLockChanged = [](bool locked) { uORV_Functions::WriteProfileValue("MarkLock", "b", locked); };
  ed->ChooseColour = [this](QColor& c) { return chooseColour(c); };
  ed->OnSliderChanged = [this](int v) {
    TMarkTools& m = *marks_;
    // A live track shown in the editor has no height to set.
    if (!m.picked || !m.model || m.editor->Kind() != 0) return;
    const TVector3f p = m.picked->Position();
    const int lake = LakeRecord.Active ? LakeRecord.LakeAltitude : 0;
    // Only the height changes here. The slider value is turned into metres with the bed depth and
    // lake altitude, then into scene units.
    m.picked->SetPosition(p.x, float(m.model->MetresToScene(SliderHeight(v, m.sliderMax, lake))), p.z);
    m.model->FitDropLine(m.picked);
    UpdateMarkDepthLabel();
    // Entering mdMove is what makes the release of the slider save the new height. A stored track
    // is kept out of it, so its slider leads to no save.
    if (m.model->Mode() == mdNone && m.editor->lblLineMark->text() != "Trackline Details") m.model->SetMode(mdMove);
  };
  ed->OnSliderReleased = [this] {
    if (marks_->model && marks_->model->Mode() == mdMove) SaveMovedMark();
  };
  ed->OnColourChosen = [this](int32_t colour) {
    TMarkTools& m = *marks_;
    if (!m.picked || m.current.Colour == -1) return;
    HighlightPicked();
    float c[4], dim[4];
    TMarksLines::ColourToRgba(colour, c);
    TMarksLines::DimColour(colour, dim);
    // The new colour goes on the object and also into the saved set. Without the second copy,
    // UnhighlightPicked would bring back the colour from before the choice.
    if (IsTrack(m.current.MLType)) {
      copy4(static_cast<TGLLines*>(m.picked)->LineColor, c);
      copy4(m.savedLine, c);
    } else if (m.current.MLType == kFish || m.current.MLType == kDanger) {
      copy4(m.picked->Material.FrontDiffuse, c);
      copy4(m.picked->Material.FrontEmission, c);
      set4(m.picked->Material.FrontAmbient, 0.1f, 0.1f, 0.1f);
      copy4(m.savedDiffuse, c);
      copy4(m.savedEmission, c);
      set4(m.savedAmbient, 0.1f, 0.1f, 0.1f);
    } else {
      copy4(m.picked->Material.FrontDiffuse, c);
      copy4(m.picked->Material.FrontEmission, dim);
      set4(m.picked->Material.FrontAmbient, 0.2f, 0.2f, 0.2f);
      copy4(m.savedDiffuse, c);
      set4(m.savedEmission, 0, 0, 0);
      set4(m.savedAmbient, 0.2f, 0.2f, 0.2f);
    }
    SaveMarkEdits();
  };
  ed->OnPlotChosen = [this](int index) {
    cbxPlots->setCurrentIndex(index);
    // Row 0 is all plots, row 1 none, and later rows are groups starting at 2, so row 4 reads
    // GroupList[2]. A row past the list keeps the previous filter.
    const int n = int(uORV_Classes::GroupList.size());
    if (index <= 0) marks_->plotFilter = kPlotAll;
    else if (index == 1) marks_->plotFilter = kPlotNone;
    else if (index - 2 < n) marks_->plotFilter = std::atoi(uORV_Classes::GroupList[size_t(index - 2)].c_str());
    // Marks and lines are rebuilt with the new filter, which also drops the pick and closes the
    // editor.
    RefreshMarks();
    RefreshLines(false);
    if (MapFrm() && MapFrm()->isVisible()) MapFrm()->InvalidateMap();
  };
  // The editor's plot list is copied from the main window's each time it is shown, so both offer
  // the same rows and the same choice.
  ed->OnShown = [this] {
    TdlgTBMarks* e = marks_->editor;
    e->cbxPlots3->clear();
    for (int i = 0; i < cbxPlots->count(); ++i) e->cbxPlots3->addItem(cbxPlots->itemText(i));
    e->cbxPlots3->setCurrentIndex(cbxPlots->currentIndex());
  };
  buildMarkMenus();
}

// Fills the menus and connects them. Most add commands only arm a tool through armTool; the work
// happens at a later click on the terrain in markToolClick.
void TView3Dfrm::buildMarkMenus() {
  TMarkTools& t = *marks_;
  connect(mnuSetupLake, &QAction::triggered, this, [this] { mnuSetupLakeClick(); });
  t.ppmMarkOptions = new QMenu(this);
  t.ppmMarkOptions->setObjectName("ppmMarkOptions");
  t.mnuDisplayOnPlotter = t.ppmMarkOptions->addAction("Display On Plotter");
  t.mnuDisplayOnPlotter->setObjectName("mnuDisplayOnPlotter");
  t.mnuDisplayOnPlotter->setCheckable(true);
  connect(t.mnuDisplayOnPlotter, &QAction::triggered, this, [this] { mnuDisplayOnPlotterClick(); });
  t.mnuRemoveAll = t.ppmMarkOptions->addAction("Remove all from Plotter");
  t.mnuRemoveAll->setObjectName("mnuRemoveAll");
  connect(t.mnuRemoveAll, &QAction::triggered, this, [this] { mnuRemoveAllClick(); });
  t.popMarks = new QMenu(this);
  t.popMarks->setObjectName("popMarks");
  btnMarks->setMenu(t.popMarks);
  btnMarks->setPopupMode(QToolButton::InstantPopup);
  const char* colourNames[] = {"Red", "Blue", "White", "Green"};
  const struct {
    const char* caption;
    int type;
    int firstTag;
  } shapes[] = {{"Add Fish", kFish, 10}, {"Add Sphere", kSphere, 1}, {"Add Cone", kCone, 1}, {"Add Cube", kCube, 1}};
  for (const auto& s : shapes) {
    QMenu* sub = t.popMarks->addMenu(s.caption);
    sub->setObjectName(QString("mnu") + QString(s.caption).remove(' '));
    for (int i = 0; i < 5; ++i) {
      const QString caption = i < 4 ? QString(colourNames[i]) + (s.type == kFish ? " Fish" : "") : "Custom Colour";
      QAction* a = sub->addAction(caption);
      // The name is the caption without spaces plus a number: the third fish item is mnuAddFish
      // with 10 + 2, so mnuAddFish12, and the first sphere item is mnuAddSphere1.
      a->setObjectName(sub->objectName() + QString::number(s.firstTag + i));
      const int type = s.type;
      connect(a, &QAction::triggered, this, [this, i, type] {
        int32_t colour = i < 4 ? kToolColours[i] : 0;
        // Cancelling the colour dialog leaves the tool unarmed and the current mode as it was.
        if (i == 4 && !chooseColour(colour)) return;
        armTool(type, colour, mdDropMark);
      });
    }
  }
  QAction* dangerItem = t.popMarks->addAction("Add Danger Sign");
  dangerItem->setObjectName("mnuAddDangerSign");
  connect(dangerItem, &QAction::triggered, this, [this] { armTool(kDanger, 0xFFFFFF, mdDropMark); });
  t.popMarks->addSeparator();
  for (int k = 0; k < 7; ++k) {
    QAction* a = new QAction(this);
    a->setObjectName(QString("actDropF%1").arg(k + 2));
    // k runs from 0 to 6, giving F2 to F8.
    a->setShortcut(QKeySequence(Qt::Key_F2 + k));
    a->setShortcutContext(Qt::WindowShortcut);
    // Added to the window as well as to the menu, so the shortcut works while the menu is closed.
    addAction(a);
    t.popMarks->addAction(a);
    connect(a, &QAction::triggered, this, [this, k] { DropKey(k); });
    t.drop[size_t(k)] = a;
  }
  TColourMenuItems::Install(t.popMarks);
  // A drop chosen from the menu has no key release before it, so opening the menu arms it.
  connect(t.popMarks, &QMenu::aboutToShow, this, [this] { marks_->dropArmed = true; });
  t.popMarks->addSeparator();
  t.viewMarks = t.popMarks->addAction("View Mark Records");
  t.viewMarks->setObjectName("mnuViewMarks");
  connect(t.viewMarks, &QAction::triggered, this, [this] { ShowMarksLinesDialog(1); });
  t.changeDetails = t.popMarks->addAction("Change Details");
  t.changeDetails->setObjectName("mnuChangeDetails");
  connect(t.changeDetails, &QAction::triggered, this, [this] {
    if (!marks_->picked) return;
    ShowMarkEditor(true);
    marks_->editor->mmoMark->setFocus();
    marks_->editor->mmoMark->selectAll();
  });
  t.deleteMark = t.popMarks->addAction("Delete Mark");
  t.deleteMark->setObjectName("mnuDeleteMark");
  connect(t.deleteMark, &QAction::triggered, this, [this] { DeleteMarkClick(); });
  t.unselect = t.popMarks->addAction("Unselect");
  t.unselect->setObjectName("mnuUnselect");
  connect(t.unselect, &QAction::triggered, this, [this] {
    UnhighlightPicked();
    marks_->moveFlag = false;
    ShowMarkEditor(false);
  });
  t.popMarks->addSeparator();
  t.popMarks->addAction(actBearingBoat);
  t.bearingNet = t.popMarks->addAction("Bearing From Net");
  t.bearingNet->setObjectName("actBearingNet");
  t.bearingNet->setCheckable(true);
  t.pointToPoint = t.popMarks->addAction("Point to Point");
  t.pointToPoint->setObjectName("actPointToPoint");
  t.pointToPoint->setCheckable(true);
  t.cancelBearing = t.popMarks->addAction("Cancel Bearing");
  t.cancelBearing->setObjectName("actCancelBearing");
  // Starts a bearing from the net or the boat. The handler runs after Qt has already toggled the
  // clicked item, so its check state tells a repeated choice from a change of origin.
  auto bearingFrom = [this](bool net) {
    TMarkTools& m = *marks_;
    QAction* self = net ? m.bearingNet : actBearingBoat;
    QAction* other = net ? actBearingBoat : m.bearingNet;
    const bool wasRunning = m.bearingCube->Visible || (m.model && m.model->Mode() == mdBearing);
    // Clicking the running origin again has just unchecked it: the old bearing is cancelled and a
    // new one begun. Changing to the net keeps a visible bearing point and only swaps the origin,
    // while the boat hides it until the next click.
    if (wasRunning && !self->isChecked()) CancelBearing();
    self->setChecked(true);
    other->setChecked(false);
    if (!net) m.bearingCube->Visible = false;
    GLSceneViewer1->setCursor(Qt::PointingHandCursor);
    if (m.model) m.model->SetMode(mdBearing);
  };
  connect(actBearingBoat, &QAction::triggered, this, [bearingFrom] { bearingFrom(false); });
  connect(t.bearingNet, &QAction::triggered, this, [bearingFrom] { bearingFrom(true); });
  connect(t.pointToPoint, &QAction::triggered, this, [this] {
    TMarkTools& m = *marks_;
    // Cancelling unchecks the action and resets the cursor, so it has to come before both are set
    // for the new measure.
    CancelPointToPoint();
    // Shrinks the old measuring line to nothing, so the new start point does not show the last
    // measurement's vector.
    m.startLine->Nodes[1] = {0, 0, 0};
    GLSceneViewer1->setCursor(Qt::PointingHandCursor);
    m.startCube->Visible = m.endCube->Visible = false;
    if (m.model) m.model->SetMode(mdMeasureStart);
    m.pointToPoint->setChecked(true);
  });
  connect(t.cancelBearing, &QAction::triggered, this, [this] {
    CancelBearing();
    CancelPointToPoint();
  });
  // The items are judged afresh at each opening: there is something to cancel only while a bearing
  // or start point shows, and a net bearing needs the net form to be visible.
  connect(t.popMarks, &QMenu::aboutToShow, this, [this] {
    TMarkTools& m = *marks_;
    m.cancelBearing->setEnabled(m.bearingCube->Visible || m.startCube->Visible);
    m.bearingNet->setEnabled(Netform && Netform->Visible);
  });

  t.popLines = new QMenu(this);
  t.popLines->setObjectName("popLines");
  btnLines->setMenu(t.popLines);
  btnLines->setPopupMode(QToolButton::InstantPopup);
  const char* lineCaptions[] = {"Add Red Line", "Add Blue Line", "Add White Line", "Add Green Line", "Custom Colour Line"};
  for (int i = 0; i < 5; ++i) {
    QAction* a = t.popLines->addAction(lineCaptions[i]);
    a->setObjectName(QString("mnuAddLine%1").arg(i + 1));
    connect(a, &QAction::triggered, this, [this, i] {
      GLSceneViewer1->setCursor(Qt::PointingHandCursor);
      int32_t colour = i < 4 ? kToolColours[i] : 0;
      if (i == 4 && !chooseColour(colour)) return;
      armTool(kLine, colour, mdStartLine);
    });
  }
  t.lineHelp = t.popLines->addAction("Add Line Help");
  t.lineHelp->setObjectName("mnuAddLineHelp");
  connect(t.lineHelp, &QAction::triggered, this, [this] {
    hooks_.ShowMessage(
        "To add a line..\r"
        "1. Select \"Add Line\". Cursor now changes to a hand pointer.\r"
        "2. Click on terrain where you would like the line to start.\r"
        "3. Click on the terrain where you would like the line to end.\r"
        "For a multiline hold down the left shift key while doing step 3, then continue clicking on the terrain to "
        "extend the line.");
  });
  t.viewLines = t.popLines->addAction("View Line Records");
  t.viewLines->setObjectName("mnuViewLines");
  connect(t.viewLines, &QAction::triggered, this, [this] { ShowMarksLinesDialog(100); });
  UpdateDropCaptions();
}

// Places nothing itself. It gives the model colour, type and mode, and the next terrain click
// reads the mode to know what to do. Without a model the choice has no effect.
void TView3Dfrm::armTool(int type, int32_t colour, int mode) {
  if (!marks_->model) return;
  marks_->model->SetMarkColour(colour);
  marks_->model->SetMarkType(type);
  GLSceneViewer1->setCursor(Qt::PointingHandCursor);
  marks_->model->SetMode(mode);
}

void TView3Dfrm::UpdateDropCaptions() {
  if (!marks_) return;
  for (int k = 0; k < 7; ++k) {
    QAction* a = marks_->drop[size_t(k)];
    // A symbol outside 0 to 4 has no row in kDropKinds, so the item keeps its old caption and
    // image, while its colour is still updated.
    const int kind = uORV_Classes::DropKeys[size_t(k)].Symbol;
    if (kind >= 0 && kind <= 4) {
      a->setText(k == 4 && kind == 3 ? "Drop cube" : kDropKinds[kind].caption);
      a->setData(kDropKinds[kind].image);
    }
    TColourMenuItems::SetItemColour(a, WinColourToQColor(int32_t(uORV_Classes::DropKeys[size_t(k)].Colour)));
  }
}

void TView3Dfrm::RefreshDropKeyCaptions() { UpdateDropCaptions(); }

// InitialSetup: the model over the scene, the terrain and the height source.
void TView3Dfrm::createMarksModel() {
  // The scene objects and editor used below come from the toolbar, which may not have been built
  // yet; a second call returns at once.
  CreateMarkToolbar();
  TMarkTools& t = *marks_;
  t.model = std::make_unique<TMarksLines>(GLSceneViewer1, GLWindowsBitmapFont3.get(), GLMaterialLibrary1.get(),
                                          GLScene1.get(), dm_);
  t.model->SetLineLayer(t.lineLayer);
  t.model->SetTerrainRenderer(TerrainRenderer1);
  // The model is handed a raw pointer to the height source, which remains owned by the window.
  t.model->SetHeightData(hds_.get());
  t.model->OnMessage = [this](const std::string& m) { hooks_.ShowMessage(m); };
  t.model->SetPlot(t.plotFilter);
  t.editor->SetLocked(uORV_Functions::VarToBool(uORV_Functions::ReadProfileValue("MarkLock", "b", false)));
}

// Drops the model but leaves menus and editor in place. The save timer is stopped and the pick
// cleared first, so no delayed save works on objects of a model that is gone.
void TView3Dfrm::destroyMarksModel() {
  if (!marks_) return;
  marks_->tmrSaveMark->stop();
  marks_->picked = nullptr;
  marks_->model.reset();
}

namespace {
// Translates the view settings into the model's form and lifts unusable values: a scale or track
// width of 0 becomes 1, and a depth scale of 0 or less becomes 10.
marks::TMarkSettings markSettings(const viewsettings::TViewSettings& s) {
  marks::TMarkSettings m;
  m.MarkHeight = s.MarkHeight;
  m.LineHeight = s.LineHeight;
  m.MarkScale = float(std::max(1, s.MarkScale));
  m.LineScale = std::max(1, s.LineScale);
  m.TrackWidth = std::max(1, s.TrackWidth);
  m.ShowAllML = s.ShowAllML;
  m.Inshore = BenthoraRecord.Inshore;
  m.DepthScale = BenthoraRecord.DepthScale > 0 ? BenthoraRecord.DepthScale : 10;
  return m;
}
}  // namespace

// Brings the model up to date with settings, vertical scale and cell size, then redraws if a new
// table has arrived. markToolClick and DropAtBoat call it before they place anything, so positions
// are worked out with current values.
void TView3Dfrm::CheckMarkTable() {
  if (!marks_ || !marks_->model) return;
  TMarksLines& m = *marks_->model;
  // The readouts follow the boat and the camera.
  if (marks_->bearingCube->Visible) PlaceBearingText();
  if (marks_->startCube->Visible) PlaceBearingStartText();
  m.SetSettings(markSettings(settings_));
  m.SetVerticalScale(TerrainRenderer1->Scale().z);
  if (hds_) {
    m.SetCellSize(hds_->CellSize());
    // The loader's table of the area loaded last comes in on the main thread.
    hds_->ApplyPendingMarks();
  }
  // Tested after ApplyPendingMarks, so a table that has just come in is drawn in this same call.
  // The handing over of settings above does not depend on it.
  if (TableState() != kTableNew) return;
  RefreshMarks();
  RefreshLines(false);
}

void TView3Dfrm::EnableMarkLineButtons() { EnableMarksLines(dm_ && dm_->Connected()); }

// Besides the buttons, this reopens the editor for a picked object, or closes it and drops the
// pick when the tools are switched off.
void TView3Dfrm::EnableMarksLines(bool on) {
  if (!marks_) return;
  marks_->enabled = on;
  btnMarks->setEnabled(on);
  btnLines->setEnabled(on);
  if (marks_->picked) {
    if (on) ShowMarkEditor(true);
    else {
      ShowMarkEditor(false);
      UnhighlightPicked();
    }
  }
  // The plot chooser is filled by the chart-plotter exchange's FillPlots.
  if (cbxPlots->count() == 0) {
    // Groups are read before FillPlots. This happens only while the list is empty, which
    // ShowMarksLinesDialog uses by clearing it first.
    if (dm_ && dm_->Connected()) dm_->LoadGroups();
    FillPlots();
  }
}

// Looks through the direct children of the scene root and of the line layer, not deeper. The
// ObjectOf test leaves out scene objects that are not marks or lines though their Key matches.
// Null means the object was not redrawn, for instance because of the plot filter.
TGLSceneObject* TView3Dfrm::FindSceneObjectByTag(int key) {
  TGLSceneObject* found = nullptr;
  for (TGLSceneObject* parent : {&GLScene1->Objects(), static_cast<TGLSceneObject*>(marks_->lineLayer)})
    for (int i = 0; i < parent->Count(); ++i)
      if (parent->Child(i)->Key == key && marks_->model && marks_->model->ObjectOf(parent->Child(i)))
        found = parent->Child(i);
  return found;
}

// The pick is given up before the rebuild, since its object may be replaced. That happens even
// when the tools are disabled and nothing is redrawn.
void TView3Dfrm::RefreshMarks() {
  TMarkTools& t = *marks_;
  ShowMarkEditor(false);
  UnhighlightPicked();
  if (!t.enabled || !t.model) return;
  t.model->SetPlot(t.plotFilter);
  t.model->ShowMarks();
  SendMarksToPlotter(false);
}

// Rebuilds the lines. With keepPick the object picked before is found again by its key, as after
// moving a line; otherwise the pick ends and the editor closes.
void TView3Dfrm::RefreshLines(bool keepPick) {
  TMarkTools& t = *marks_;
  int key = 0;
  if (keepPick && t.picked) {
    key = int(t.picked->Key);
    // Only the pointer is dropped, without restoring colours, because the rebuild draws the line
    // anew. The key is what carries the pick across.
    t.picked = nullptr;
  } else {
    ShowMarkEditor(false);
    UnhighlightPicked();
  }
  if (!t.enabled || !t.model) {
    // Live tracks do not depend on the stored lines, so they are refreshed even when those cannot
    // be shown.
    RefreshLiveTracks();
    return;
  }
  t.model->SetPlot(t.plotFilter);
  t.model->ShowLines();
  if (keepPick && key) {
    if (TGLSceneObject* o = FindSceneObjectByTag(key)) {
      t.picked = o;
      // The fresh object's own colours are saved before the highlight covers them. If the key is
      // not found, nothing stays picked.
      saveCurrentColours(o);
      set4(o->Material.FrontEmission, 1, 0.5f, 0);
      set4(o->Material.FrontAmbient, 1, 0.5f, 0);
      set4(o->Material.FrontDiffuse, 1, 0.5f, 0);
    }
  }
  SendLinesToPlotter(false);
  RefreshLiveTracks();
}

// ---- the picked object

void TView3Dfrm::saveCurrentColours(TGLSceneObject* o) {
  TMarkTools& t = *marks_;
  // Line objects are drawn with LineColor, others with their material, so just the matching set is
  // saved. HighlightPicked and UnhighlightPicked branch on the same test.
  if (o->Kind == TSceneObjectKind::skLines) {
    copy4(t.savedLine, static_cast<TGLLines*>(o)->LineColor);
    return;
  }
  copy4(t.savedEmission, o->Material.FrontEmission);
  copy4(t.savedDiffuse, o->Material.FrontDiffuse);
  copy4(t.savedAmbient, o->Material.FrontAmbient);
}

// Saves the colours and then paints the pick. Calling it twice for one object would save the
// highlight as its own colour, so pickMarkAt calls it only for a new pick, and the colour chooser
// overwrites the saved set afterwards.
void TView3Dfrm::HighlightPicked() {
  TMarkTools& t = *marks_;
  if (!t.picked) return;
  if (t.picked->Kind == TSceneObjectKind::skLines) {
    saveCurrentColours(t.picked);
    set4(static_cast<TGLLines*>(t.picked)->LineColor, 1, 1, 0);
    return;
  }
  if (t.model && t.model->Mode() == mdAddNodes) return;
  saveCurrentColours(t.picked);
  // A mark just dropped shows its chosen colour instead of the highlight, though its colours are
  // still saved. The flag serves one call.
  if (!t.justCreated) {
    set4(t.picked->Material.FrontEmission, 1, 0.5f, 0);
    set4(t.picked->Material.FrontDiffuse, 1, 0.5f, 0);
  }
  t.justCreated = false;
}

// The pick is cleared before anything else, so the object counts as unpicked even when its colours
// cannot be restored.
void TView3Dfrm::UnhighlightPicked() {
  TMarkTools& t = *marks_;
  TGLSceneObject* o = t.picked;
  t.picked = nullptr;
  // The object may be gone with a rebuild.
  if (!o || !t.model || !t.model->ObjectOf(o)) return;
  if (o->Kind == TSceneObjectKind::skLines) {
    copy4(static_cast<TGLLines*>(o)->LineColor, t.savedLine);
    return;
  }
  copy4(o->Material.FrontEmission, t.savedEmission);
  copy4(o->Material.FrontAmbient, t.savedAmbient);
  copy4(o->Material.FrontDiffuse, t.savedDiffuse);
}

// Places the editor at the left edge of the screen, 60 pixels below the top of the window's own
// area, and gives its text the focus.
void TView3Dfrm::ShowMarkEditor(bool show) {
  TdlgTBMarks* e = marks_->editor;
  if (!show) {
    e->close();
    return;
  }
  const QPoint at = mapToGlobal(QPoint(0, 60));
  e->move(0, at.y());
  e->show();
  e->raise();
  e->mmoMark->setFocus();
}

// Also writes current.Height, so SaveMarkEdits and SaveMovedMark call it before saving. A height
// of -37.4 m becomes depth 37. In a lake the label adds the altitude: at altitude 300, a mark 290
// m up has Height -290 and shows 10 m, in the chosen depth unit.
void TView3Dfrm::UpdateMarkDepthLabel() {
  TMarkTools& t = *marks_;
  if (!t.picked || !t.model) return;
  const int d = -int(std::lround(t.model->SceneToMetres(t.picked->Position().y)));
  if (t.current.MLType <= 100) {
    t.current.Height = d;
    const int lake = LakeRecord.Active ? LakeRecord.LakeAltitude : 0;
    t.editor->lblMkDepth->setText(QString::asprintf("%.0f", double(UnitConversion::MetresToDepthUnit(float(lake + d)))));
  } else {
    t.editor->lblMkDepth->setText("n/a");
  }
}

void TView3Dfrm::ShowMarkDetails(bool open) {
  TMarkTools& t = *marks_;
  if (!t.picked || !t.model) return;
  t.model->GetMarkRecord(int(t.picked->Key), t.current);
  TdlgTBMarks* e = t.editor;
  // Kind 0 sends the editor's Save to SaveMarkEdits; a live track shown earlier would have left 1
  // or 2 here.
  e->SetKind(0);
  const int type = t.current.MLType;
  if (type == kLine) {
    t.deleteMark->setText("Delete Line");
    e->lblLineMark->setText("Line Details");
    e->sldMarkDepth->setToolTip("Line Depth");
  } else if (IsTrack(type)) {
    t.deleteMark->setText("Delete Trackline");
    e->lblLineMark->setText("Trackline Details");
    e->sldMarkDepth->setToolTip("Line Depth");
  } else {
    t.deleteMark->setText("Delete Mark");
    e->lblLineMark->setText("Mark Details");
    e->sldMarkDepth->setToolTip("Mark Depth");
  }
  UpdateMarkDepthLabel();
  // The position is taken from where the object stands in the scene, replacing the one read with
  // the record.
  t.model->LatLongOf(t.picked->Position(), t.current.Lat, t.current.Lon);
  e->lblMkLat->setText(QString::fromStdString(Mercator::FormatDegMin(true, t.current.Lat)));
  e->lblMkLong->setText(QString::fromStdString(Mercator::FormatDegMin(false, t.current.Lon)));
  e->lblMkGroup->setText(QString::fromStdString("Plot: " + uORV_Functions::GroupNameOfKey(t.current.GroupKey)));
  // Dates are days counted from 30 December 1899 with the time as fraction: 1.5 is noon on 31
  // December 1899.
  const QDateTime date = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(t.current.Date * 86400000.0));
  e->lblMkDate->setText(date.toString("dd-MMM-yy"));
  e->SetText(QString::fromStdString(t.current.Desc));
  e->SetColour(t.current.Colour);
  if (open) ShowMarkEditor(true);
}

// Track 0 is the boat's, any other value the net's. The record is copied first, then the stored
// pick is dropped and the editor filled for the live track.
void TView3Dfrm::ShowTrackDetails(int track) {
  TMarkTools& t = *marks_;
  if (!trackLines_) return;
  const TMarkRecord r = (track == 0 ? trackLines_->Core().Boat : trackLines_->Core().Net).Record();
  // The editor now speaks for the live track: no stored object stays picked behind it.
  UnhighlightPicked();
  t.moveFlag = false;
  TdlgTBMarks* e = t.editor;
  e->SetKind(track == 0 ? 1 : 2);
  e->lblLineMark->setText(track == 0 ? "Boat Track" : "Net Track");
  e->lblMkLat->setText(QString::fromStdString(Mercator::FormatDegMin(true, r.Lat)));
  e->lblMkLong->setText(QString::fromStdString(Mercator::FormatDegMin(false, r.Lon)));
  e->lblMkGroup->setText(QString::fromStdString("Plot: " + uORV_Functions::GroupNameOfKey(r.GroupKey)));
  const QDateTime date = QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(qint64(r.Date * 86400000.0));
  e->lblMkDate->setText(date.toString("dd-MMM-yy"));
  e->SetText(QString::fromStdString(r.Desc));
  e->SetColour(r.Colour);
  ShowMarkEditor(true);
  // Comes after the editor is shown, because a live track is chosen as the target only while the
  // editor is visible.
  UpdateMarkRangeBearing();
}

void TView3Dfrm::SaveMarkEdits() {
  TMarkTools& t = *marks_;
  if (!t.picked || !t.model) return;
  const std::string text = t.editor->mmoMark->toPlainText().toStdString();
  // A text the database would cut or could not hold is not stored: the user hears what is wrong
  // in it once, whether the save came from his pause, leaving the text or the Save button.
  if (std::string why; !StorableDescription(text, why)) {
    // Remembering the refused text keeps the timer, the lost focus and the Save button from
    // repeating the same message. A changed text that is refused again is reported anew.
    if (text != t.refusedText) hooks_.ShowMessage(why);
    t.refusedText = text;
    return;
  }
  // Once a text is accepted the memory is cleared, so the earlier bad text would be reported again
  // if it came back.
  t.refusedText.clear();
  t.current.Desc = text;
  t.current.Colour = t.editor->Colour();
  // Takes the height from the scene into the record before it is saved.
  UpdateMarkDepthLabel();
  t.model->SaveMark(t.current, true);
}

// Shows range and bearing between the boat and the editor's object. The return value is the
// horizontal distance in scene units, not metres, and 0 when there is no target.
double TView3Dfrm::UpdateMarkRangeBearing() {
  TMarkTools& t = *marks_;
  TdlgTBMarks* e = t.editor;
  TGLSceneObject* target = t.picked;
  // A live track in the editor is measured at its line.
  if (e->isVisible() && e->Kind() == 1) target = BoatTrackLine;
  else if (e->isVisible() && e->Kind() == 2) target = NetTrackLine;
  if (!target || !t.model) {
    e->lblDistToBoat->setText("Range: ");
    e->lblBearing->setText("Bearing: ");
    return 0;
  }
  const TVector3f boat = BoatCube->AbsolutePosition(), at = target->AbsolutePosition();
  double bLat, bLon, tLat, tLon;
  t.model->LatLongOf(boat, bLat, bLon);
  t.model->LatLongOf(at, tLat, tLon);
  e->lblDistToBoat->setText(QString::fromStdString(
      "Range: " + uLLFunctions::DistanceBetweenText(settings_.BearingMeas != 0, bLat, bLon, tLat, tLon)));
  // Points from the target to the boat, with height left out so that only the horizontal direction
  // counts.
  const TVector3f v(boat.x - at.x, 0, boat.z - at.z);
  e->lblBearing->setText(QString::fromStdString("Bearing: " + BearingText(CompassBearing(v))));
  return Length(v);
}

// Ends a drag, whether the button was released or MarksMouseMove refused the next step, and resets
// the slider for the new place.
void TView3Dfrm::FinishMarkMove() {
  TMarkTools& t = *marks_;
  t.dragging = false;
  if (t.moveFlag && t.picked && t.model) {
    t.moveFlag = false;
    const int lake = LakeRecord.Active ? LakeRecord.LakeAltitude : 0;
    // The bed lies at a negative height, so the sign is turned: ground at -45 m gives 45, and
    // without a lake the slider runs from -100 to 45.
    t.sliderMax = int(std::lround(-t.model->SceneToMetres(t.model->TerrainHeightAt(t.picked->Position()))));
    const int height = int(std::lround(t.model->SceneToMetres(t.picked->Position().y)));
    t.editor->SetSliderRange(-lake - 100, t.sliderMax, SliderPosition(height, t.sliderMax, lake));
    // The mode becomes mdMove only when the object really moved, so a plain click on a mark writes
    // nothing.
    if (t.model->Mode() == mdMove) SaveMovedMark();
  }
  UpdateMarkRangeBearing();
}

// Position and depth are read from the scene into the record before it is stored. A moved line is
// then rebuilt with its pick kept, and the mode returns to mdNone so that later clicks pick again.
void TView3Dfrm::SaveMovedMark() {
  TMarkTools& t = *marks_;
  if (!t.picked || !t.model) return;
  t.model->LatLongOf(t.picked->Position(), t.current.Lat, t.current.Lon);
  UpdateMarkDepthLabel();
  t.model->SaveMark(t.current, true);
  if (t.current.MLType == kLine) RefreshLines(true);
  t.model->SetMode(mdNone);
  SendMarksToPlotter(false);
}

void TView3Dfrm::DeleteMarkClick() {
  TMarkTools& t = *marks_;
  if (!t.picked) return hooks_.ShowMessage("nothing selected to delete?");
  // A deletion that reports failure leaves the pick and the editor untouched.
  if (!t.model || !t.model->DeleteMark(t.current.Key, t.current.MLType, true)) return;
  // Cleared before the editor closes, so a save set off by closing it finds nothing picked and
  // does not write the deleted record.
  t.picked = nullptr;
  t.moveFlag = false;
  ShowMarkEditor(false);
  if (t.current.MLType >= 100) SendLinesToPlotter(false);
  else SendMarksToPlotter(false);
}

void TView3Dfrm::TrackSaved(const TMarkRecord& saved) {
  // Only a record with a positive key goes into the table and the scene. The callback below is
  // told in either case.
  if (marks_ && marks_->model && saved.Key > 0) {
    TMarksLines::AddToTable(saved);
    marks_->model->ShowTrackline(saved);
  }
  if (OnTrackSaved) OnTrackSaved(saved);
}

// ---- clicks

bool TView3Dfrm::MarksMouseDown(int x, int y, bool shift) {
  // The result says whether the press was used by the tools: true for a placed or refused tool
  // click and for a mark that can be dragged, false when the press is left for other uses.
  if (!marks_ || !marks_->model) return false;
  TMarkTools& t = *marks_;
  const int mode = t.model->Mode();
  if (mode == mdMove) return false;
  TGLSceneObject* o = GLSceneViewer1->GetPickedObject(x, y);
  // The readout is text laid over the picture, so it is tested by its own area beside the object
  // pick.
  const bool onBearing = isBearingObject(o) || (t.bearingCube->Visible && t.bearingText->HitTest(float(x), float(y)));
  if (mode == mdNone) {
    if (onBearing) {
      t.downPicked = false;
      CancelBearing();
      return false;
    }
    pickMarkAt(x, y, o);
    // A stored track is not moved: the drag turns the camera instead.
    return t.picked != nullptr && t.moveFlag;
  }
  // The tools never place a point on the bearing or on a mark or line (a stored track is no
  // obstacle).
  const TMarkObject* mo = t.model->ObjectOf(o);
  if (onBearing || (mo && !IsTrack(mo->Type))) QApplication::beep();
  else markToolClick(x, y, shift);
  return true;
}

// The arrow and line count only while the bearing shows. A null object gives false.
bool TView3Dfrm::isBearingObject(const TGLSceneObject* o) const {
  return o && marks_ && marks_->bearingCube->Visible && (o == marks_->bearingArrow || o == marks_->bearingLine);
}

void TView3Dfrm::pickMarkAt(int x, int y, TGLSceneObject* o) {
  TMarkTools& t = *marks_;
  t.downPicked = false;
  // The start markers stand for their tracks. ShowTrackDetails drops any stored pick, so after
  // this branch nothing is picked.
  if (o && (o == BoatTrackLine || o == frtBoatStart || o == NetTrackLine || o == frtNetStart)) {
    ShowTrackDetails(o == BoatTrackLine || o == frtBoatStart ? 0 : 1);
    t.downPicked = true;
    return;
  }
  TMarkObject* mo = t.model->ObjectOf(o);
  // A click on bare ground or on a foreign object leaves the earlier pick as it is.
  if (!mo) return;
  t.downPicked = true;
  // Clicking the same object again skips the highlight, which would otherwise save the highlight
  // colour as the object's own.
  if (o != t.picked) {
    UnhighlightPicked();
    t.picked = o;
    HighlightPicked();
    UpdateMarkRangeBearing();
  }
  t.moveFlag = !IsTrack(mo->Type);
  const int lake = LakeRecord.Active ? LakeRecord.LakeAltitude : 0;
  t.sliderMax = int(std::lround(-t.model->SceneToMetres(t.model->TerrainHeightAt(o->Position()))));
  const int height = int(std::lround(t.model->SceneToMetres(o->Position().y)));
  t.editor->SetSliderRange(-lake - 100, t.sliderMax, SliderPosition(height, t.sliderMax, lake));
  ShowMarkDetails(true);
  // The drag plane: the horizontal plane at the object's height.
  TVector3f start, dir;
  t.dragging = false;
  // A ray nearly level with the drag plane has no usable crossing, and the division below would
  // blow up; then no drag begins.
  if (GLSceneViewer1->ScreenRay(float(x), float(y), start, dir) && std::abs(dir.y) > 1e-6f) {
    // Steps along the ray to the object's height: from 50 down to -10 with dir.y -0.5 gives k =
    // 120. A k of 0 or less lies behind the viewer and does not start a drag.
    const float k = (o->Position().y - start.y) / dir.y;
    t.lastDragPoint = start + dir * k;
    t.dragging = k > 0;
  }
}

bool TView3Dfrm::MarksRightDown(int x, int y) {
  if (!marks_ || !marks_->model || marks_->model->Mode() != mdNone) return false;
  TMarkTools& t = *marks_;
  TGLSceneObject* o = GLSceneViewer1->GetPickedObject(x, y);
  if (isBearingObject(o)) {
    CancelBearing();
    return false;
  }
  pickMarkAt(x, y, o);
  t.moveFlag = false;  // the right button zooms, it never drags the mark
  // A live track also ends here, since showing its details clears the pick.
  if (!t.picked) return false;
  const bool storedTrack = IsTrack(t.current.MLType);
  t.mnuDisplayOnPlotter->setChecked(t.current.OnPlotter != 0);
  t.mnuDisplayOnPlotter->setEnabled(!storedTrack);
  // A set OnMarkMenu receives the prepared menu in place of the popup.
  if (OnMarkMenu) OnMarkMenu(t.ppmMarkOptions);
  else t.ppmMarkOptions->popup(GLSceneViewer1->mapToGlobal(QPoint(x, y)));
  return true;
}

bool TView3Dfrm::MarksDblClick() {
  // downPicked comes from the preceding press and is used up here, so a double click on bare
  // ground does not open the editor.
  if (!marks_ || !marks_->downPicked) return false;
  marks_->downPicked = false;
  ShowMarkEditor(true);
  marks_->editor->mmoMark->setFocus();
  return true;
}

void TView3Dfrm::mnuDisplayOnPlotterClick() {
  TMarkTools& t = *marks_;
  const bool on = t.mnuDisplayOnPlotter->isChecked();
  if (t.picked && t.model) {
    // The flag is set in the working record and the model first. The plotter is sent the marks or
    // lines only if storing the flag succeeded.
    t.current.OnPlotter = on ? 1 : 0;
    t.model->SetOnPlotter(t.current.Key, on);
    if (t.model->StorePlotterFlag(t.current.Key, on)) {
      if (t.current.MLType >= kLine) SendLinesToPlotter(false);
      else SendMarksToPlotter(false);
    }
  }
  t.mnuRemoveAll->setEnabled(true);
}

void TView3Dfrm::mnuRemoveAllClick() {
  TMarkTools& t = *marks_;
  if (!t.model) return;
  t.model->ClearPlotterFlags();
  t.current.OnPlotter = 0;
  if (t.current.MLType >= kLine) SendLinesToPlotter(false);
  else SendMarksToPlotter(false);
  t.mnuRemoveAll->setEnabled(false);
}

void TView3Dfrm::MarksMouseMove(int x, int y) {
  if (!marks_ || !marks_->model) return;
  TMarkTools& t = *marks_;
  // Needs a grabbed point, a movable pick and an unlocked editor, and line drawing must not be
  // under way.
  if (!t.dragging || !t.moveFlag || !t.picked || t.editor->Locked() || t.model->Mode() == mdAddNodes) return;
  TVector3f start, dir;
  if (!GLSceneViewer1->ScreenRay(float(x), float(y), start, dir) || std::abs(dir.y) < 1e-6f) return;
  const TVector3f p = start + dir * ((t.picked->Position().y - start.y) / dir.y);
  // The object moves by the pointer's change, not to the pointer itself, so a mark gripped 3 units
  // off its centre stays 3 units off and does not jump.
  const TVector3f to = t.picked->Position() + (p - t.lastDragPoint);
  // Never under the bed; beyond the loaded area there is no bed to check.
  const float bed = t.model->TerrainHeightAt(to);
  double lat, lon;
  t.model->LatLongOf(to, lat, lon);
  // The refused step is not applied: the object stays at the last accepted place, and
  // FinishMarkMove saves it there if it had moved.
  if (to.y < bed || !hds_ || hds_->State() != TBQXBitmapHDS::kStateReady) {
    QApplication::beep();
    FinishMarkMove();
    return;
  }
  t.picked->SetPosition(to);
  t.model->FitDropLine(t.picked);
  t.lastDragPoint = p;
  // Marks the drag as a real move; FinishMarkMove looks for this mode when deciding to save.
  if (t.model->Mode() == mdNone) t.model->SetMode(mdMove);
  t.editor->lblMkLat->setText(QString::fromStdString(Mercator::FormatDegMin(true, lat)));
  t.editor->lblMkLong->setText(QString::fromStdString(Mercator::FormatDegMin(false, lon)));
}

void TView3Dfrm::MarksMouseUp() {
  if (marks_ && marks_->model) FinishMarkMove();
}

void TView3Dfrm::MarksKeyDown(bool shift) {
  if (marks_) marks_->shiftAtKeyDown = shift;
}

void TView3Dfrm::MarksKeyUp(bool shift) {
  // Runs at each key release. It arms the drop keys again and ends a multi-node line when Shift is
  // let go.
  if (!marks_) return;
  TMarkTools& t = *marks_;
  t.dropArmed = true;
  // Shift let go while drawing: the line ends once it has a node.
  if (t.model && t.model->Mode() == mdAddNodes && t.drawing && t.shiftAtKeyDown && !shift && t.model->LineHasNodes()) {
    t.model->SetMode(mdNone);
    GLSceneViewer1->unsetCursor();
    // The editor shows the line just drawn, not the mark it showed before: its Save would
    // otherwise write that mark's text and colour into the new line.
    t.picked = t.drawing;
    ShowMarkDetails(true);
    t.mouseInfo->Visible = false;
    t.drawing = nullptr;
  }
  t.shiftAtKeyDown = shift;
}

// Carries out a click for the armed tool, chosen by the model's mode. Most branches end by
// returning to mdNone, so one menu choice serves one placement. A false result means that nothing
// was placed.
bool TView3Dfrm::markToolClick(int x, int y, bool shift) {
  TMarkTools& t = *marks_;
  TMarksLines& m = *t.model;
  CheckMarkTable();
  TVector3f hit;
  // A click beside the terrain changes neither mode nor cursor, so the user can simply click
  // again.
  if (!m.PickTerrain(x, y, hit)) return false;
  switch (m.Mode()) {
    case mdDropMark: {
      TMarkRecord r;
      if (!m.CreateMark(x, y, r, hit, false)) return false;
      t.current = r;
      // The old pick gets its colours back before the new mark's colours take over the single
      // saved set.
      UnhighlightPicked();
      t.justCreated = true;
      t.picked = m.LastCreated();
      HighlightPicked();
      // Lets the coming button release run the move branch of FinishMarkMove, which sets the
      // slider range for the new mark.
      t.moveFlag = true;
      ShowMarkDetails(true);
      GLSceneViewer1->unsetCursor();
      return true;
    }
    case mdStartLine: {
      UnhighlightPicked();
      TMarkRecord r;
      TGLPipe* pipe = nullptr;
      if (!m.CreateLine(x, y, r, pipe)) {
        GLSceneViewer1->unsetCursor();
        return false;
      }
      t.drawing = pipe;
      t.current = r;
      // The line is not highlighted while drawn, but MarksKeyUp may make it the pick; these are
      // the colours UnhighlightPicked will then put back.
      saveCurrentColours(pipe);
      t.mouseInfo->Visible = true;
      return true;
    }
    case mdAddNodes:
      // Without Shift the first node added ends the line, giving a single segment. With Shift
      // held, or when adding the node fails, the tool stays in this mode for the next click.
      if (t.drawing && AddPipeNode(x, y) && !shift) {
        m.SetMode(mdNone);
        t.mouseInfo->Visible = false;
        t.picked = nullptr;
        t.drawing = nullptr;
        // Nothing is picked now: an editor left open on the earlier mark would save into the line.
        ShowMarkEditor(false);
        GLSceneViewer1->unsetCursor();
        SendLinesToPlotter(false);
      }
      return true;
    case mdBearing: {
      // The bearing point sits at the boat's height above the clicked spot, or one unit above the
      // bed where the ground is higher.
      TVector3f p(hit.x, BoatCube->AbsolutePosition().y, hit.z);
      const float bed = m.TerrainHeightAt(p);
      if (p.y < bed) p.y = bed + 1;
      t.bearingCube->SetPosition(p);
      // Shown before the readout is placed, because UpdateBearingReadout may find the point too
      // far away and hide it again.
      t.bearingCube->Visible = true;
      PlaceBearingText();
      m.SetMode(mdNone);
      GLSceneViewer1->unsetCursor();
      return true;
    }
    case mdMeasureStart:
    case mdMeasureEnd: {
      // Both ends of the measure stand one metre above the clicked ground and are lifted if the
      // bed there is still higher.
      TVector3f p(hit.x, hit.y + float(m.MetresToScene(1)), hit.z);
      const float bed = m.TerrainHeightAt(p);
      if (p.y < bed) p.y = bed + 1;
      if (m.Mode() == mdMeasureStart) {
        t.startCube->SetPosition(p);
        t.startCube->Visible = true;
        m.SetMode(mdMeasureEnd);
        t.startText->Text = "Select end point";
        PlaceBearingStartText();
      } else {
        t.endCube->SetPosition(p);
        // Nodes are relative to the start anchor: a start at x 10 and an end at x 14 give a vector
        // with x 4.
        t.startLine->Nodes[1] = p - t.startCube->Position();
        ShowPointToPoint();
        m.SetMode(mdNone);
        t.endCube->Visible = true;
        GLSceneViewer1->unsetCursor();
      }
      return true;
    }
    default:
      return false;
  }
}

// Extends the line being drawn to the clicked point, following the ground in between, and stores
// the point in the database. Failures and exceptions both come back as false.
bool TView3Dfrm::AddPipeNode(int x, int y) {
  TMarkTools& t = *marks_;
  try {
    TMarksLines& m = *t.model;
    TVector3f hit;
    if (!t.drawing || !m.PickTerrain(x, y, hit)) return false;
    const auto& s = m.Settings();
    double h = m.MetresToScene(s.LineHeight);
    // In water shallower than 50 m a line height above 50 would be out of proportion. With 60 set
    // and ground at -30 m the line runs 20 m above the bed, or 5 m inshore.
    if (m.SceneToMetres(hit.y) > -50 && s.LineHeight > 50) h = m.MetresToScene(s.Inshore ? 5 : 20);
    const TVector3f end(hit.x, float(hit.y + h), hit.z);
    t.endPipe->SetPosition(end);
    double lat, lon;
    m.LatLongOf(end, lat, lon);
    TGLPipe* pipe = t.drawing;
    // Pipe nodes are kept relative to the pipe's position. Heights are left at 0 here because each
    // sample below gets its own from the terrain.
    const TVector3f rel(end.x - pipe->Position().x, 0, end.z - pipe->Position().z);
    TVector3f q = pipe->Nodes.back();
    q.y = 0;
    for (TVector3f n : SegmentSamples(q, rel)) {
      // Terrain height plus clearance, less the pipe's own height, so the stretch between two
      // clicks follows the bed instead of cutting through a ridge.
      n.y = float(m.TerrainHeightAt(pipe->Position() + n) + h - pipe->Position().y);
      pipe->Nodes.push_back(n);
    }
    // Only the clicked point is stored; the samples in between exist in the scene alone.
    if (!m.AddLineNode(t.current.Key, 0, t.current.MLType, t.current.Height, lat, lon)) return false;
    m.AddNodePoint(t.current.Key, lat, lon);
    return true;
  } catch (const std::exception& e) {
    t.lastError = std::string("Unexpected error occured in AddPipeNode. Error=") + e.what();
    return false;
  }
}

// ---- drop keys

void TView3Dfrm::DropKey(int index) {
  TMarkTools& t = *marks_;
  // Also ignores key repeat: dropArmed is cleared just below and stays so until a key is released
  // or the marks menu opens.
  if (!t.dropArmed || !t.model || !t.enabled) return;
  t.dropArmed = false;
  const auto& key = uORV_Classes::DropKeys[size_t(index)];
  t.model->SetMarkColour(int32_t(key.Colour));
  // A symbol outside the table leaves the type last set in the model.
  if (key.Symbol >= 0 && key.Symbol <= 4) t.model->SetMarkType(kDropKinds[key.Symbol].type);
  DropAtBoat();
}

void TView3Dfrm::DropAtBoat() {
  TMarkTools& t = *marks_;
  CheckMarkTable();
  TVector3f p = BoatCube->AbsolutePosition();
  // The mark goes on the bed straight below the boat, not at the boat's height.
  p.y = t.model->TerrainHeightAt(p);
  TMarkRecord r;
  if (t.model->CreateMark(0, 0, r, p, true)) t.current = r;
  // A dropped mark does not become the pick. Where something is picked, this reloads t.current
  // from it, since the line above has just put the dropped mark's record there.
  if (t.picked) ShowMarkDetails(false);
  t.dropArmed = false;
}

// ---- bearings and measures

void TView3Dfrm::UpdateBearingReadout() {
  TMarkTools& t = *marks_;
  if (!t.model) return;
  // With the boat's action unchecked the net is the origin.
  TGLSceneObject* origin = actBearingBoat->isChecked() ? static_cast<TGLSceneObject*>(BoatCube) : NetCube;
  const TVector3f o = origin->AbsolutePosition(), c = t.bearingCube->AbsolutePosition();
  // The line starts at the bearing point, so its far end is the origin relative to that point. Run
  // again as the boat or net moves, this keeps the line attached.
  t.bearingLine->Nodes[1] = o - c;
  double oLat, oLon, cLat, cLon;
  t.model->LatLongOf(o, oLat, oLon);
  t.model->LatLongOf(c, cLat, cLon);
  // Cell size times grid size is the side of the loaded area: 20 m cells in a grid of 1000 give
  // 20000. A bearing longer than that is cancelled, not shown.
  const double limit = double(t.model->CellSize()) * uORV_Classes::ConfigRecord.GridSize;
  if (uLLFunctions::Distance(oLat, oLon, cLat, cLon) > limit) return CancelBearing();
  t.bearingText->Text = "Range: " + uLLFunctions::DistanceBetweenText(settings_.BearingMeas != 0, oLat, oLon, cLat, cLon) +
                        "\r\nBearing: " + BearingText(CompassBearing({o.x - c.x, 0, o.z - c.z}));
}

void TView3Dfrm::PlaceBearingText() {
  TMarkTools& t = *marks_;
  UpdateBearingReadout();
  float sx, sy;
  // Text is placed from the bottom of the view while ScreenPosition counts from the top: in a view
  // 800 high a point at 300 puts the text at 455, and 16 to the right. Without a screen position
  // the text keeps its place.
  if (GLSceneViewer1->ScreenPosition(t.bearingCube->AbsolutePosition(), sx, sy))
    t.bearingText->SetAbsolutePosition({0, 0, 0}), t.bearingText->SetPosition(sx + 16, float(GLSceneViewer1->height()) - sy - 45, 0);
}

void TView3Dfrm::PlaceBearingStartText() {
  TMarkTools& t = *marks_;
  float sx, sy;
  if (GLSceneViewer1->ScreenPosition(t.startCube->AbsolutePosition(), sx, sy))
    t.startText->SetPosition(sx + 16, float(GLSceneViewer1->height()) - sy - 45, 0);
}

// Measures horizontally between the two anchors, so a difference in height does not lengthen the
// range.
void TView3Dfrm::ShowPointToPoint() {
  TMarkTools& t = *marks_;
  const TVector3f s = t.startCube->Position(), e = t.endCube->Position();
  const TVector3f v(s.x - e.x, 0, s.z - e.z);
  double lat, lon;
  t.model->LatLongOf(s, lat, lon);
  // Scene units times cell size are stretched as in a Mercator chart, and the cosine of the start
  // latitude takes that out: 100 units of 20 m at 60 degrees are 1000 m.
  const double metres = Length(v) * t.model->CellSize() * std::cos(lat * M_PI / 180);
  t.startText->Text = "Range: " + PointToPointText(metres, settings_.BearingMeas != 0) + "  \r\nBearing: " +
                      BearingText(CompassBearing(v));
  PlaceBearingStartText();
}

void TView3Dfrm::CancelBearing() {
  TMarkTools& t = *marks_;
  // The mode is reset only if it belongs to the bearing, so cancelling does not disarm another
  // tool.
  if (t.model && t.model->Mode() == mdBearing) t.model->SetMode(mdNone);
  GLSceneViewer1->unsetCursor();
  t.bearingCube->Visible = false;
  actBearingBoat->setChecked(false);
  t.bearingNet->setChecked(false);
}

void TView3Dfrm::CancelPointToPoint() {
  TMarkTools& t = *marks_;
  t.pointToPoint->setChecked(false);
  // Either stage of the measure may be cancelled; other modes are left alone.
  if (t.model && (t.model->Mode() == mdMeasureStart || t.model->Mode() == mdMeasureEnd)) t.model->SetMode(mdNone);
  GLSceneViewer1->unsetCursor();
  t.startCube->Visible = t.endCube->Visible = false;
}

// ---- dialogs

void TView3Dfrm::ShowMarksLinesDialog(int kind) {
  TDialogHooks h{hooks_.AskYesNo, hooks_.ShowMessage, {}};
  std::string lat, lon;
  bool changed = false, gotoPos = false;
  {
    TdlgLinesMarks dlg(dm_, MarksLines(), h, this);
    dlg.SetKind(kind);
    if (OnModalDialog) OnModalDialog(&dlg);
    // The position counts only if the dialog was accepted with a latitude filled in. Changed is
    // read separately, so edits made before a cancel still lead to a refresh.
    gotoPos = dlg.exec() == QDialog::Accepted && !dlg.GotoLat.empty();
    lat = dlg.GotoLat, lon = dlg.GotoLon;
    changed = dlg.Changed;
  }
  // The two menu checks are set from the lake record after the dialog, so exactly one of them
  // shows.
  mnuSea->setChecked(!LakeRecord.Active);
  mnuSetupLake->setChecked(LakeRecord.Active);
  if (gotoPos) {
    // "S 41 30.1234": hemisphere, degrees, the first 5 characters of the minutes.
    auto split = [](const std::string& text, QComboBox* hemi, QLineEdit* deg, QLineEdit* min) {
      const QStringList parts = QString::fromStdString(text).split(' ', Qt::SkipEmptyParts);
      // Text with fewer than three parts leaves the boxes as they were.
      if (parts.size() < 3) return;
      hemi->setCurrentIndex(parts[0] == "N" || parts[0] == "E" ? 0 : 1);
      deg->setText(parts[1]);
      min->setText(parts[2].left(5));
    };
    split(lat, cbxN, Lat_1, Lat_2);
    split(lon, cbxE, Long_1, Long_2);
    btnAcceptPos->click();
  }
  if (changed) {
    dm_->LoadGroups();
    // The row is remembered before the list is cleared. EnableMarksLines then finds an empty list
    // and fills it; if it has become shorter and the old row no longer exists, row 0 is taken.
    const int index = cbxPlots->currentIndex();
    cbxPlots->clear();
    EnableMarksLines(marks_->enabled);
    cbxPlots->setCurrentIndex(index < cbxPlots->count() ? index : 0);
    FillPlots();
    RefreshMarks();
    RefreshLines(false);
  }
}

void TView3Dfrm::mnuSetupLakeClick() { ShowLakesDialog(); }

void TView3Dfrm::ShowLakesDialog() {
  TDialogHooks h{hooks_.AskYesNo, hooks_.ShowMessage, {}};
  TdlgLakes dlg(dm_, h, this);
  double lat = 0, lon = 0;
  // The dialog starts at the boat's position. Without a model it gets 0, 0.
  if (marks_->model) marks_->model->LatLongOf(BoatCube->AbsolutePosition(), lat, lon);
  dlg.SetLatitude(float(lat));
  dlg.SetLongitude(float(lon));
  if (OnModalDialog) OnModalDialog(&dlg);
  dlg.exec();
  mnuSea->setChecked(!LakeRecord.Active);
  mnuSetupLake->setChecked(LakeRecord.Active);
  // The status texts change only if this dialog activated a lake and it is still active.
  if (dlg.Activated && LakeRecord.Active) {
    txtLake->setText(QString::fromStdString("Lake: " + LakeRecord.LakeName));
    txtAlt->setText(QString::fromStdString("Mode: Lake  Alt: " + std::to_string(LakeRecord.LakeAltitude) + "m"));
  }
  // A 0 in either coordinate means no place was chosen, so the position boxes stay untouched.
  if (dlg.GotoLat != 0 && dlg.GotoLon != 0) {
    auto fill = [](double v, bool latitude, QComboBox* hemi, QLineEdit* deg, QLineEdit* min) {
      std::string d, m;
      uLLFunctions::DegMinStrings(d, m, false, v);
      // Row 0 is north or east and row 1 south or west, so -41.5 as latitude selects south.
      hemi->setCurrentIndex(v >= 0 ? 0 : 1);
      deg->setText(QString::fromStdString(d));
      min->setText(QString::fromStdString(m));
      (void)latitude;
    };
    fill(dlg.GotoLat, true, cbxN, Lat_1, Lat_2);
    fill(dlg.GotoLon, false, cbxE, Long_1, Long_2);
    btnAcceptPos->click();
  }
}
