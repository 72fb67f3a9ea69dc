/*
 * Runs the light direction, camera selection and picture-in-picture dialogs of the 3D view and
 * holds the placements to which cameras can be put back. The light and camera dialogs act while
 * still open, through BenthoraRecord and the host, so leaving the light dialog without OK has to
 * put the opening state back. The camera dialog closes with the chosen camera's number as its
 * result. Its inset settings pass through ApplyPinP, which brings the sprite, the host's inset
 * camera and the profile into line with the record. StoreCamera must have filled a slot before
 * RecallCamera can return a real placement from it.
 */
#include "plotter/dialogs/LightCamera.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/scene/Hud.h"
#include "platform/scene/SceneObject.h"

using uORV_Classes::BenthoraRecord;
using uORV_Functions::WriteProfileValue;

// Until StoreCamera fills it, a slot holds the struct's defaults: the origin, looking along +Z,
// scale 1 and focal length 50. Recalling it then moves the camera there.
std::array<TCameraSlot, 8> CameraSlots{};

// Copies the placement by value, so later camera moves leave the slot as it was. A null camera or
// a slot outside 1..7 is ignored, which keeps index 0 untouched.
void StoreCamera(const TGLCamera* camera, int slot) {
  if (!camera || slot < 1 || slot > 7) return;
  TCameraSlot& s = CameraSlots[slot];
  const TVector3f p = camera->Position(), d = camera->Direction();
  s = {p.x, p.y, p.z, d.x, d.y, d.z, camera->SceneScale, camera->FocalLength};
}

// The same guard as in StoreCamera lets ResetBtnClick pass the host's cameras without testing them
// for null first.
void RecallCamera(TGLCamera* camera, int slot) {
  if (!camera || slot < 1 || slot > 7) return;
  const TCameraSlot& s = CameraSlots[slot];
  camera->SetPosition(s.PosX, s.PosY, s.PosZ);
  camera->SetDirection({s.DirX, s.DirY, s.DirZ});
  camera->SceneScale = s.SceneScale;
  camera->FocalLength = s.FocalLength;
}

// Inset tag -> camera slot: 1 fishing, 2 sky, 3 behind, 4 net, 5 from boat, 6 under boat, 7 at bottom.
int InsetCameraSlot(int tag) {
  // Index 0 is just a filler, since tags start at 1. Tag 3 gives slot 5 and tag 5 gives slot 3, so
  // the two numberings must not be mixed; tag 0 or 8 falls back to slot 3.
  static constexpr int kInsetSlot[8] = {3, 1, 2, 5, 6, 3, 4, 7};
  return tag >= 1 && tag <= 7 ? kInsetSlot[tag] : 3;
}

namespace {
constexpr double kPi = 3.14159265358979323846;

// Gives the picture functions a transparent canvas, so the dialog's background shows round the
// shapes. The callback draws in pixel coordinates of a w by h picture.
QPixmap drawPicture(int w, int h, const std::function<void(QPainter&)>& paint) {
  QPixmap pm(w, h);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p);
  return pm;
}

// The bow points up, at (40, 4), and the flat stern lies at y = 200. The size equals Image3's
// geometry in the light dialog, so nothing is cut off or scaled.
QPixmap boatFromAbove() {
  return drawPicture(81, 205, [](QPainter& p) {
    QPainterPath hull;
    hull.moveTo(40, 4);
    hull.cubicTo(74, 50, 72, 150, 64, 200);
    hull.lineTo(16, 200);
    hull.cubicTo(8, 150, 6, 50, 40, 4);
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(QColor(235, 235, 225));
    p.drawPath(hull);
    p.setBrush(QColor(120, 140, 170));
    p.drawRect(26, 70, 28, 46);
  });
}

QPixmap lamp(const QColor& c) {
  return drawPicture(16, 16, [c](QPainter& p) {
    p.setBrush(c);
    p.setPen(Qt::black);
    p.drawEllipse(2, 2, 12, 12);
  });
}

QPixmap sun() {
  return drawPicture(31, 31, [](QPainter& p) {
    p.setPen(QPen(QColor(230, 150, 0), 2));
    // Eight rays, 45 degrees apart, run from radius 9 to 14 round the middle of the 31 pixel
    // picture; the disc of radius 8 drawn afterwards stays just inside them.
    for (int i = 0; i < 8; ++i) {
      const double a = i * kPi / 4;
      p.drawLine(QPointF(15.5 + 9 * std::cos(a), 15.5 + 9 * std::sin(a)),
                 QPointF(15.5 + 14 * std::cos(a), 15.5 + 14 * std::sin(a)));
    }
    p.setBrush(QColor(255, 210, 0));
    p.drawEllipse(QPointF(15.5, 15.5), 8, 8);
  });
}

// The camera positions round the boat and, with the net, the trawl behind it.
QPixmap cameraPicture(bool net) {
  // The water surface is at y = 60 and the bottom strip starts at y = 140. The net is drawn to the
  // left of the hull, joined to it at (305, 66) by two lines.
  return drawPicture(560, 150, [net](QPainter& p) {
    p.fillRect(0, 0, 560, 150, QColor(200, 225, 245));
    p.fillRect(0, 60, 560, 90, QColor(40, 90, 140));
    p.setBrush(QColor(235, 235, 225));
    p.setPen(QPen(Qt::black, 1.5));
    QPainterPath hull;
    hull.moveTo(300, 50);
    hull.lineTo(380, 50);
    hull.lineTo(365, 70);
    hull.lineTo(305, 70);
    hull.closeSubpath();
    p.drawPath(hull);
    p.drawRect(320, 36, 20, 14);
    if (net) {
      p.setPen(QPen(QColor(240, 240, 240), 1));
      p.drawLine(305, 66, 150, 125);
      p.drawLine(305, 66, 150, 100);
      p.setBrush(QColor(230, 150, 60));
      p.drawPolygon(QPolygon({{150, 100}, {150, 125}, {60, 118}, {60, 108}}));
    }
    p.fillRect(0, 140, 560, 10, QColor(150, 120, 80));
  });
}
}  // namespace

// ------------------------------------------------------------------ TfrmLight
TfrmLight::TfrmLight(IPlotterHost* host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), host_(host) {
  // A null host is replaced by one shared plain IPlotterHost, so the methods can call host_
  // without a null test.
  static IPlotterHost nullHost;
  if (!host_) host_ = &nullHost;
  setObjectName("frmLight");
  setWindowTitle("Light Direction");
  setFixedSize(270, 391);
  radTerrain = new QRadioButton("Terrain", this);
  radTerrain->setObjectName("radTerrain");
  radTerrain->setGeometry(30, 12, 90, 22);
  radBoat = new QRadioButton("Boat", this);
  radBoat->setObjectName("radBoat");
  radBoat->setGeometry(150, 12, 90, 22);
  radBoat->setChecked(true);
  Shape1 = new QFrame(this);
  Shape1->setObjectName("Shape1");
  Shape1->setGeometry(80, 112, 103, 127);
  Shape1->setStyleSheet("QFrame#Shape1 { border: 2px solid black; border-radius: 51px; }");
  const char* letters[] = {"N", "E", "S", "W"};
  const QPoint at[] = {{127, 92}, {190, 168}, {127, 242}, {64, 168}};
  for (int i = 0; i < 4; ++i) {
    compassLetters[i] = new QLabel(letters[i], this);
    compassLetters[i]->setObjectName(QString("Label%1").arg(i + 1));
    compassLetters[i]->move(at[i]);
    compassLetters[i]->setStyleSheet("font-weight: bold;");
  }
  Image3 = new QLabel(this);
  Image3->setObjectName("Image3");
  Image3->setPixmap(boatFromAbove());
  Image3->setGeometry(91, 73, 81, 205);
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setPixmap(lamp(Qt::red));
  Image1->setGeometry(72, 150, 16, 16);
  Image2 = new QLabel(this);
  Image2->setObjectName("Image2");
  Image2->setPixmap(lamp(QColor(0, 170, 0)));
  Image2->setGeometry(175, 150, 16, 16);
  imgSun = new QLabel(this);
  imgSun->setObjectName("imgSun");
  imgSun->setPixmap(sun());
  imgSun->resize(31, 31);
  // Both modes' pictures start hidden and showMode below reveals one set. The sun is not in this
  // list because it is shown in both modes.
  for (QWidget* w : {static_cast<QWidget*>(Shape1), static_cast<QWidget*>(compassLetters[0]),
                     static_cast<QWidget*>(compassLetters[1]), static_cast<QWidget*>(compassLetters[2]),
                     static_cast<QWidget*>(compassLetters[3]), static_cast<QWidget*>(Image1),
                     static_cast<QWidget*>(Image2), static_cast<QWidget*>(Image3)})
    w->setVisible(false);
  GaugeBar1 = new QSlider(Qt::Horizontal, this);
  GaugeBar1->setObjectName("GaugeBar1");
  // Both ends of the range mean the same direction; SetAngle turns 360 into 0.
  GaugeBar1->setRange(0, 360);
  GaugeBar1->setGeometry(20, 300, 190, 24);
  lblAngle = new QLabel("45", this);
  lblAngle->setObjectName("lblAngle");
  lblAngle->setGeometry(216, 302, 40, 20);
  btnOK = new QPushButton("OK", this);
  btnOK->setObjectName("btnOK");
  btnOK->setDefault(true);
  btnOK->setGeometry(12, 350, 75, 28);
  btnDefault = new QPushButton("&Default", this);
  btnDefault->setObjectName("btnDefault");
  btnDefault->setGeometry(97, 350, 75, 28);
  btnExit = new QPushButton("Exit", this);
  btnExit->setObjectName("btnExit");
  btnExit->setGeometry(182, 350, 75, 28);
  // Connected before the opening SetAngle below, so the slider's first move already goes through
  // this handler. The radio buttons use clicked, which a setChecked from code does not emit.
  connect(GaugeBar1, &QSlider::valueChanged, this, [this](int v) { SetAngle(v); });
  connect(radBoat, &QRadioButton::clicked, this, [this] { radBoatClick(); });
  connect(radTerrain, &QRadioButton::clicked, this, [this] { radTerrainClick(); });
  connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
  connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });
  connect(btnOK, &QPushButton::clicked, this, [this] { accept(); });

  // Opening: the current mode's button, without changing the mode; the light stays as it is.
  startAuto_ = BenthoraRecord.LightAuto;
  (startAuto_ ? radBoat : radTerrain)->setChecked(true);
  // Since setChecked ran no click handler, the matching picture has to be chosen here.
  showMode(startAuto_);
  // Turns the stored angle back into the dialog's: 225 gives 45, while 90 gives -90 and so 270.
  // The result is kept for btnExitClick.
  startAngle_ = BenthoraRecord.LightAngle - 180;
  if (startAngle_ < 0) startAngle_ += 360;
  SetAngle(startAngle_);
}

// Applies a dialog angle to the slider, the light, the label and the sun. The slider handler calls
// back into this method, but by then the slider already holds the value, so the nesting ends
// there. Dragging to 360 arrives as 0, moves the slider back to 0 and shows "0".
void TfrmLight::SetAngle(double a) {
  if (a == 360) a = 0;
  const int pos = static_cast<int>(std::trunc(a));
  if (GaugeBar1->value() != pos) GaugeBar1->setValue(pos);  // its change handler runs first
  host_->SetLightDirection(pos);
  lblAngle->setText(QString::number(GaugeBar1->value()));
  // PlaceSunIcon takes the opposite bearing, so 45 becomes 225 and 270 becomes 90.
  PlaceSunIcon(a < 180 ? a + 180 : a - 180);
}

// Puts the sun on a circle of 110 pixels round the centre of Shape1, which has its geometry even
// while hidden. Bearing 0 is at the bottom and 180 at the top. For 225 both offsets are -77, so
// from the centre (131, 175) the icon's corner lands at (193, 83), to the upper right, after half
// its size (15) is taken off.
void TfrmLight::PlaceSunIcon(double b) {
  const int cx = Shape1->x() + Shape1->width() / 2, cy = Shape1->y() + Shape1->height() / 2;
  const double r = b * kPi / 180;
  imgSun->move(cx - static_cast<int>(std::trunc(std::sin(r) * 110)) - imgSun->width() / 2,
               cy + static_cast<int>(std::trunc(std::cos(r) * 110)) - imgSun->height() / 2);
}

// Terrain mode shows the compass ring and its letters, boat mode the hull with its two lamps. The
// light itself is not touched.
void TfrmLight::showMode(bool boat) {
  Shape1->setVisible(!boat);
  for (QLabel* l : compassLetters) l->setVisible(!boat);
  for (QLabel* l : {Image1, Image2, Image3}) l->setVisible(boat);
}

// The mode is stored before SetAngle, so the host already finds the new LightAuto in the record
// when it is given the direction. radTerrainClick keeps the same order.
void TfrmLight::radBoatClick() {
  BenthoraRecord.LightAuto = true;
  SetAngle(BenthoraRecord.LightAngle);
  showMode(true);
}

void TfrmLight::radTerrainClick() {
  BenthoraRecord.LightAuto = false;
  SetAngle(BenthoraRecord.LightAngle);
  showMode(false);
}

// The click handler is called by hand because setChecked does not emit clicked. Angle 180 must
// come last, as the handler sets an angle of its own; it puts the sun at the bottom, at S.
void TfrmLight::btnDefaultClick() {
  radTerrain->setChecked(true);
  radTerrainClick();
  SetAngle(180);
}

// Undoes what was tried out: the opening mode first, then the opening angle, because the mode
// handlers set an angle too. Escape also arrives here through reject().
void TfrmLight::btnExitClick() {
  QRadioButton* start = startAuto_ ? radBoat : radTerrain;
  if (!start->isChecked()) {
    start->setChecked(true);
    startAuto_ ? radBoatClick() : radTerrainClick();
  }
  SetAngle(startAngle_);
  // The base class is named outright, since this class's own reject() would call btnExitClick
  // again without end.
  QDialog::reject();
}

// ------------------------------------------------------------------ TfrmPinP
TfrmPinP::TfrmPinP(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint) {
  // This dialog neither reads nor writes the record; btnPinPClick sets the buttons before it opens
  // and reads them after OK. Each pair of radio buttons has its own group box as parent, which
  // keeps the two choices independent.
  setObjectName("frmPinP");
  setWindowTitle("Picture in Picture Setup");
  setMinimumSize(307, 148);
  auto* pos = new QGroupBox("Picture in Picture Position", this);
  pos->setObjectName("rgpPinPPosition");
  rbnLeftTop = new QRadioButton("Left Top", pos);
  rbnLeftTop->setObjectName("rbnLeftTop");
  rbnBottomRight = new QRadioButton("Bottom Right", pos);
  rbnBottomRight->setObjectName("rbnBottomRight");
  auto* pl = new QHBoxLayout(pos);
  pl->addWidget(rbnLeftTop);
  pl->addWidget(rbnBottomRight);
  auto* size = new QGroupBox("Picture in Picture Size", this);
  size->setObjectName("rgpPiniPSize");
  rbn256 = new QRadioButton("256 pixels", size);
  rbn256->setObjectName("rbn256");
  rbn512 = new QRadioButton("512 pixels", size);
  rbn512->setObjectName("rbn512");
  auto* sl = new QHBoxLayout(size);
  sl->addWidget(rbn256);
  sl->addWidget(rbn512);
  Button1 = new QPushButton("Ok", this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton("Cancel", this);
  Button2->setObjectName("Button2");
  connect(Button1, &QPushButton::clicked, this, [this] { accept(); });
  connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
  auto* b = new QHBoxLayout;
  b->addStretch();
  b->addWidget(Button1);
  b->addWidget(Button2);
  auto* v = new QVBoxLayout(this);
  v->addWidget(pos);
  v->addWidget(size);
  v->addLayout(b);
}

// ------------------------------------------------------------------ TCameraFrm
TCameraFrm::TCameraFrm(IPlotterHost* host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), host_(host) {
  static IPlotterHost nullHost;
  if (!host_) host_ = &nullHost;
  setObjectName("CameraFrm");
  setWindowTitle("Camera Selection");
  NetImage = new QLabel(this);
  NetImage->setObjectName("NetImage");
  NetImage->setPixmap(cameraPicture(true));
  NoNetImage = new QLabel(this);
  NoNetImage->setObjectName("NoNetImage");
  NoNetImage->setPixmap(cameraPicture(false));
  NoNetImage->setVisible(false);

  const char* hints[8] = {"", "Follow boat camera", "Sky camera", "Aft view camera", "Forward view camera",
                          "Behind net camera", "In net camera", "Front camera"};
  // Short names on the buttons: the inset row numbers the cameras in its own order.
  const char* names[8] = {"", "Follow", "Sky", "Aft", "Forward", "Behind net", "In net", "Front"};
  // The groups let one button per row be down and use the tags as ids, so checkedId() gives the
  // camera number directly.
  cameraGroup_ = new QButtonGroup(this);
  insetGroup_ = new QButtonGroup(this);
  auto* cams = new QHBoxLayout;
  auto* insets = new QHBoxLayout;
  cams->addWidget(new QLabel("Camera:", this));
  insets->addWidget(new QLabel("Inset:", this));
  for (int t = 1; t <= 7; ++t) {
    SpeedButton[t] = new QToolButton(this);
    SpeedButton[t]->setObjectName(QString("SpeedButton%1").arg(t));
    SpeedButton[t]->setText(names[t]);
    SpeedButton[t]->setToolTip(hints[t]);
    SpeedButton[t]->setCheckable(true);
    SpeedButton[t]->setAutoRaise(true);
    SpeedButton[t]->setMinimumSize(56, 30);
    cameraGroup_->addButton(SpeedButton[t], t);
    connect(SpeedButton[t], &QToolButton::clicked, this, [this, t] { CameraButtonClick(t); });
    cams->addWidget(SpeedButton[t]);
    sbn[t] = new QToolButton(this);
    sbn[t]->setObjectName(QString("sbn%1").arg(t));
    // names is ordered by camera slot, so the inset tag is translated first: sbn3 reads "Behind
    // net", the name of slot 5.
    sbn[t]->setText(names[InsetCameraSlot(t)]);
    sbn[t]->setToolTip("Picture in Picture Camera");
    sbn[t]->setCheckable(true);
    sbn[t]->setMinimumSize(56, 24);
    insetGroup_->addButton(sbn[t], t);
    connect(sbn[t], &QToolButton::clicked, this, [this, t] { InsetButtonClick(t); });
    insets->addWidget(sbn[t]);
  }
  cams->addStretch();
  insets->addStretch();
  // The aft camera stays selected if the stored PinPCam is outside 1..7; otherwise the exclusive
  // group releases it below.
  sbn[5]->setChecked(true);
  ResetBtn = new QPushButton("Reset Current Cam", this);
  ResetBtn->setObjectName("ResetBtn");
  ResetBtn->setToolTip("Press this button to reset all cameras to their default positions");
  btnExit = new QPushButton("Exit", this);
  btnExit->setObjectName("btnExit");
  btnExit->setDefault(true);
  btnPinP = new QPushButton("PinP Settings...", this);
  btnPinP->setObjectName("btnPinP");
  chkPinP = new QCheckBox("Enabled PinP", this);
  chkPinP->setObjectName("chkPinP");
  chkPinP->setToolTip("enable picture in picture");
  connect(ResetBtn, &QPushButton::clicked, this, [this] { ResetBtnClick(); });
  connect(btnExit, &QPushButton::clicked, this, [this] { CameraChosen ? done(result()) : reject(); });
  connect(btnPinP, &QPushButton::clicked, this, [this] { btnPinPClick(); });
  connect(chkPinP, &QCheckBox::clicked, this, [this] { chkPinPClick(); });
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(chkPinP);
  bottom->addWidget(btnPinP);
  bottom->addStretch();
  bottom->addWidget(ResetBtn);
  bottom->addWidget(btnExit);
  auto* v = new QVBoxLayout(this);
  v->addWidget(NetImage);
  v->addWidget(NoNetImage);
  v->addLayout(cams);
  v->addLayout(insets);
  v->addLayout(bottom);

  // FormCreate.
  CameraChosen = false;
  const int cam = BenthoraRecord.PinPCam;
  if (cam >= 1 && cam <= 7) sbn[cam]->setChecked(true);
  // A new check box is off, so this branch runs when the record has the inset switched on.
  // chkPinPClick then sizes, places and shows the inset while the dialog is still being built.
  if (chkPinP->isChecked() != BenthoraRecord.PinPDisplay) {
    chkPinP->setChecked(BenthoraRecord.PinPDisplay);
    chkPinPClick();
  }
}

void TCameraFrm::Prepare(int currentCamera, bool netShown) {
  if (currentCamera >= 1 && currentCamera <= 7) SpeedButton[currentCamera]->setChecked(true);
  NetImage->setVisible(netShown);
  NoNetImage->setVisible(!netShown);
  // Inset tags 3 and 4 show slots 5 and 6, the two net cameras, so they go together with
  // SpeedButton 5 and 6. The insets are hidden without a net, the camera buttons just disabled.
  sbn[3]->setVisible(netShown);
  sbn[4]->setVisible(netShown);
  SpeedButton[5]->setEnabled(netShown);
  SpeedButton[6]->setEnabled(netShown);
}

// The tag becomes the dialog's result, so exec() returns 1..7 for a chosen camera. Camera 1 has
// the same value as QDialog::Accepted.
void TCameraFrm::CameraButtonClick(int tag) {
  CameraChosen = true;
  SpeedButton[tag]->setChecked(true);
  done(tag);
}

// Puts back the seven cameras, not just the current one, then closes as if the pressed camera
// button had been clicked. With no button down checkedId() is -1 and the dialog stays open.
void TCameraFrm::ResetBtnClick() {
  CameraChosen = true;
  for (int slot = 1; slot <= 7; ++slot) RecallCamera(host_->Camera(slot), slot);
  const int down = cameraGroup_->checkedId();
  if (down >= 1 && down <= 7) done(down);
}

// Saves the choice and shows it at once. Choosing an inset camera also switches the inset on if it
// was off, and chkPinPClick is called by hand because setChecked emits no clicked.
void TCameraFrm::InsetButtonClick(int tag) {
  BenthoraRecord.PinPCam = static_cast<int16_t>(tag);
  WriteProfileValue("PinPCam", "i", tag);
  host_->SetInsetCamera(host_->Camera(InsetCameraSlot(tag)));
  if (!chkPinP->isChecked()) {
    chkPinP->setChecked(true);
    chkPinPClick();
  }
  refreshInset();
}

void TCameraFrm::chkPinPClick() {
  BenthoraRecord.PinPDisplay = chkPinP->isChecked();
  if (TGLHUDSprite* s = host_->InsetSprite()) s->Visible = BenthoraRecord.PinPDisplay;
  ApplyPinP();
}

// Brings the inset into line with the record, and can be repeated without harm to the settings. A
// stored size other than 512 counts as 256. The sprite may be null; the camera and the profile are
// still updated then.
void TCameraFrm::ApplyPinP() {
  auto& r = BenthoraRecord;
  const int size = r.PinPSize == 512 ? 512 : 256;
  if (TGLHUDSprite* s = host_->InsetSprite()) {
    s->Width = s->Height = static_cast<float>(size);
    const QSize v = host_->ViewerSize();
    // The sprite is placed by its centre, hence the half sizes. In a 1000 by 700 view a 256 inset
    // goes to (872, 572) at the bottom right or (128, 128) at the left top.
    if (r.PinPOnRight)
      s->SetPosition(static_cast<float>(v.width() - size / 2), static_cast<float>(v.height() - size / 2), 0);
    else
      s->SetPosition(static_cast<float>(size / 2), static_cast<float>(size / 2), 0);
  }
  host_->SetInsetCamera(host_->Camera(InsetCameraSlot(r.PinPCam)));
  WriteProfileValue("PinPCam", "i", static_cast<int>(r.PinPCam));
  r.PinPDisplay = chkPinP->isChecked();
  if (TGLHUDSprite* s = host_->InsetSprite()) s->Visible = r.PinPDisplay;
  WriteProfileValue("PinPDisplay", "b", r.PinPDisplay);
  if (r.PinPDisplay) refreshInset();
}

// Twice, so that the frames after the messages also redraw the inset.
void TCameraFrm::refreshInset() {
  for (int i = 0; i < 2; ++i) {
    host_->SetInsetFrameCounter(BenthoraRecord.PinPFrameRate);
    host_->InvalidateViewer();
    // Messages are handled between the two rounds, so the second sets the counter again after
    // whatever they caused.
    if (i == 0) host_->ProcessMessages();
  }
}

void TCameraFrm::btnPinPClick() {
  auto& r = BenthoraRecord;
  TfrmPinP dlg(this);
  (r.PinPSize == 512 ? dlg.rbn512 : dlg.rbn256)->setChecked(true);
  (r.PinPOnRight ? dlg.rbnBottomRight : dlg.rbnLeftTop)->setChecked(true);
  // SetupDialog points at a local object, so it is cleared straight after exec(), before the early
  // return on Cancel. Cancel leaves the record and profile as they were.
  SetupDialog = &dlg;
  const int result = dlg.exec();
  SetupDialog = nullptr;
  if (result != QDialog::Accepted) return;
  r.PinPSize = static_cast<int16_t>(dlg.rbn512->isChecked() ? 512 : 256);
  WriteProfileValue("PinPSize", "i", static_cast<int>(r.PinPSize));
  r.PinPOnRight = dlg.rbnBottomRight->isChecked();
  WriteProfileValue("PinPOnRight", "b", r.PinPOnRight);
  // Must follow the new size and position in the record, since ApplyPinP reads them from there.
  ApplyPinP();
}
