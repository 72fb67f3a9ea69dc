/*
 * Lets the user pick a geographic window by dragging boxes on a world map. The constructor loads
 * the map first and then builds the TAreaSelection from the bitmap's size; after that the mouse
 * handlers pass view coordinates to that object, and ShowEdits copies its texts into the four
 * read-only edits. An accepted drop may replace the map with a relief picture, and Unzoom loads
 * the map again. If the map cannot be loaded at the start, unusable_ stays set for the life of the
 * dialog, and dragging and unzooming do nothing.
 */
#include "Common/forms/AreaSelect.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <set>
#include <stdexcept>
#include <sys/stat.h>

#include "platform/system/Files.h"

namespace {

bool IsFile(const std::string& p) {
  struct stat st{};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Copies row by row because a QImage hands out its rows through scanLine, while the source is one
// packed array: row 2 of a picture 100 pixels wide starts at pixel 200. The source pixels must
// already be 32-bit ARGB values, as nothing is converted.
QImage ToQImage(const TArgbImage& a) {
  QImage img(a.width, a.height, QImage::Format_ARGB32);
  for (int y = 0; y < a.height; ++y)
    std::copy_n(a.pixels.data() + static_cast<std::size_t>(y) * a.width, a.width,
                reinterpret_cast<std::uint32_t*>(img.scanLine(y)));
  return img;
}

QLineEdit* Edit(QWidget* parent, const char* name, const char* hint, const char* text) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(name);
  e->setToolTip(hint);
  e->setReadOnly(true);
  e->setFixedWidth(80);
  return e;
}

// A relief that is missing is told once a run: the world map serves without it, and each later
// opening would only repeat the box.
bool FirstTold(const std::string& path) {
  static std::set<std::string> told;
  return told.insert(path).second;
}

}  // namespace

// Returns null, after telling the user, when the file is missing, fails to load or has no band;
// the caller then goes on without a palette. The messages carry the dialog's title, so the title
// must be set before this is called.
std::unique_ptr<TDepthPalette32> TdlgAreaSelect::LoadPalette(const std::string& path) {
  try {
    if (!IsFile(path)) throw std::runtime_error("Missing file " + path);
    auto palette = std::make_unique<TDepthPalette32>(path);
    palette->SetContourMarks(false);
    palette->SetSmooth(true);
    if (palette->Bands().empty()) throw std::runtime_error("The palette " + path + " holds no colour band");
    return palette;
  } catch (const std::exception& e) {
    // The map still selects; only the zoom pictures need the palette.
    dialogs_.Message(e.what(), windowTitle());
    return nullptr;
  }
}

TdlgAreaSelect::TdlgAreaSelect(const std::string& installPath, const std::string& dataPath, TUserDialogs dialogs,
                               QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint),
      dialogs_(std::move(dialogs)) {
  setObjectName("dlgAreaSelect");
  setWindowTitle("Area Selector");
  auto* v = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  btnZoom = new QPushButton("Unzoom", this);
  btnZoom->setObjectName("btnZoom");
  LonWest = Edit(this, "LonWest", "West", "0");
  LatNorth = Edit(this, "LatNorth", "North", "77");
  LatSouth = Edit(this, "LatSouth", "South", "-77");
  LonEast = Edit(this, "LonEast", "East", "360");
  btnSelect = new QPushButton("Select", this);
  btnSelect->setObjectName("btnSelect");
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  top->addWidget(btnZoom);
  for (QLineEdit* e : {LonWest, LatNorth, LatSouth, LonEast}) {
    auto* label = new QLabel(e->toolTip(), this);
    label->setBuddy(e);
    top->addWidget(label);
    top->addWidget(e);
  }
  top->addWidget(btnSelect);
  top->addWidget(btnCancel);
  top->addStretch(1);
  v->addLayout(top);
  auto* hint = new QLabel("Click and drag mouse to select an area. West and South negative.", this);
  hint->setObjectName("lblHint");
  v->addWidget(hint);
  Image321 = new TImageView32(this);
  Image321->setObjectName("Image321");
  Image321->setFixedSize(TAreaSelection::kView, TAreaSelection::kView);
  v->addWidget(Image321, 0, Qt::AlignLeft);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  StatusBar1->showMessage("Use mouse to drag an area to zoom");
  v->addWidget(StatusBar1);
  v->setSizeConstraint(QLayout::SetFixedSize);

  connect(btnZoom, &QPushButton::clicked, this, [this] { btnZoomClick(); });
  connect(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  Image321->OnMouseDown = [this](QMouseEvent* e) { MouseDown(e); };
  Image321->OnMouseMove = [this](QMouseEvent* e) { MouseMove(e); };
  Image321->OnMouseUp = [this](QMouseEvent* e) { MouseUp(e); };

  // FormCreate
  worldMap_ = platform::pathNoCase(platform::pathNoCase(installPath, "Textures"), "world.jpg");
  // Both stay null when the map or the relief file is missing; the palette can also be null beside
  // a loaded relief.
  std::unique_ptr<TEtopo1> relief;
  std::unique_ptr<TDepthPalette32> palette;
  if (!IsFile(worldMap_)) {
    dialogs_.Message(QString::fromStdString("Missing file " + worldMap_), windowTitle());
    unusable_ = true;
  } else {
    const std::string reliefPath = platform::pathNoCase(dataPath, "Etopo1.bi2");
    if (IsFile(reliefPath)) {
      relief = std::make_unique<TEtopo1>(reliefPath);
      palette = LoadPalette(platform::pathNoCase(platform::pathNoCase(dataPath, "BenthoraPalettes"), "pal0.cpt"));
    } else if (FirstTold(reliefPath)) {
      dialogs_.Message("Missing etopo1.bi2 file", windowTitle());
    }
    // The file can exist and still not decode as an image, which also makes the form unusable.
    if (!LoadWorldMap()) {
      dialogs_.Message(QString::fromStdString("Missing file " + worldMap_), windowTitle());
      unusable_ = true;
    }
  }
  // Built even when the form is unusable, since Selection() and the Select button dereference it;
  // without a map the bitmap is null and its size 0 by 0. It takes over the relief and the
  // palette.
  selection_ = std::make_unique<TAreaSelection>(std::move(relief), std::move(palette), Image321->Bitmap().width(),
                                                Image321->Bitmap().height());
}

bool TdlgAreaSelect::LoadWorldMap() {
  QImage map(QString::fromStdString(worldMap_));
  if (map.isNull()) return false;
  Image321->SetBitmap(map.convertToFormat(QImage::Format_ARGB32));
  return true;
}

void TdlgAreaSelect::ShowEdits() {
  const TAreaEdits& e = selection_->Edits();
  LonWest->setText(QString::fromStdString(e.west));
  LatNorth->setText(QString::fromStdString(e.north));
  LatSouth->setText(QString::fromStdString(e.south));
  LonEast->setText(QString::fromStdString(e.east));
}

// The bitmap may be a relief picture by now, so the world map is read from disk again and the
// selection restarts from its size. A failed load returns first and leaves picture, edits and
// selection as they were.
void TdlgAreaSelect::btnZoomClick() {
  if (unusable_ || !LoadWorldMap()) return;
  selection_->Unzoom(Image321->Bitmap().width(), Image321->Bitmap().height());
  ShowEdits();
  Image321->SetSelection({});
}

void TdlgAreaSelect::btnSelectClick() {
  // Without a zoom the dialog stays open and the status bar says why, so this button gives
  // Accepted only when Zoomed() is true.
  if (!selection_->Zoomed()) {
    StatusBar1->showMessage("Drag an area on the map before you select it");
    return;
  }
  done(QDialog::Accepted);
}

void TdlgAreaSelect::btnCancelClick() { done(QDialog::Rejected); }

void TdlgAreaSelect::MouseDown(QMouseEvent* e) {
  if (unusable_) return;
  Image321->SetSelection({});
  dragging_ = true;
  Image321->setCursor(Qt::CrossCursor);
  start_ = e->position().toPoint();
}

void TdlgAreaSelect::MouseMove(QMouseEvent* e) {
  if (unusable_) return;
  const QPoint at = e->position().toPoint();
  // The rectangle follows the pointer only between press and release, and only while a button or
  // Shift is down; normalized() lets the drag run up or left. The status text is updated with or
  // without a drag.
  if (dragging_ && (e->buttons() != Qt::NoButton || (e->modifiers() & Qt::ShiftModifier)))
    Image321->SetSelection(QRect(start_, at).normalized());
  StatusBar1->showMessage(QString::fromStdString(selection_->StatusAt(at.x(), at.y())));
}

void TdlgAreaSelect::MouseUp(QMouseEvent* e) {
  if (unusable_ || !dragging_) return;
  dragging_ = false;
  Image321->unsetCursor();
  const QPoint at = e->position().toPoint();
  TAreaSelection::Zoom zoom;
  {
    TBusyCursor busy;
    zoom = selection_->Drop(start_.x(), start_.y(), at.x(), at.y());
  }
  // A refused drop leaves the edits and the bitmap alone and just clears the rectangle.
  if (!zoom.accepted) {
    Image321->SetSelection({});
    return;
  }
  ShowEdits();
  if (zoom.picture) {
    // The picture is the selected area now.
    Image321->SetSelection({});
    Image321->SetBitmap(ToQImage(*zoom.picture));
  } else {
    // The map stays: the rectangle shows on it what the edits hold, until the next drag.
    StatusBar1->showMessage("No relief picture of this area; the selection stands");
  }
}
