#pragma once
// The 3D view's light direction, camera selection and picture-in-picture dialogs, and the table
// of the seven cameras' default placements (CameraSlots, StoreCamera, RecallCamera).
//
// The light dialog works with a dialog angle A (0..359, the sun's compass bearing); the stored
// LightAngle is A + 180, less 360 above 360. Inset buttons number the cameras differently from
// the camera buttons (tables below).

#include <QDialog>
#include <QPixmap>
#include <array>

#include "plotter/dialogs/PlotterHost.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSlider;
class QToolButton;
class QFrame;

struct TCameraSlot {
  float PosX = 0, PosY = 0, PosZ = 0;
  float DirX = 0, DirY = 0, DirZ = 1;
  float SceneScale = 1;
  float FocalLength = 50;
};
// Slots 1..7 (index 0 unused).
extern std::array<TCameraSlot, 8> CameraSlots;
void StoreCamera(const TGLCamera* camera, int slot);
void RecallCamera(TGLCamera* camera, int slot);

// The camera slot (1..7) that an inset button's tag shows; any other tag the from-boat camera.
int InsetCameraSlot(int insetTag);

// ---- "Light Direction"
class TfrmLight : public QDialog {
public:
  explicit TfrmLight(IPlotterHost* host, QWidget* parent = nullptr);
  void SetAngle(double a);
  void PlaceSunIcon(double bearing);
  void radBoatClick();
  void radTerrainClick();
  void btnDefaultClick();
  void btnExitClick();
  int StartAngle() const { return startAngle_; }

  QRadioButton* radTerrain = nullptr;
  QRadioButton* radBoat = nullptr;
  QFrame* Shape1 = nullptr;
  std::array<QLabel*, 4> compassLetters{};  // Label1..Label4: N, E, S, W
  QLabel* Image1 = nullptr;  // port lamp
  QLabel* Image2 = nullptr;  // starboard lamp
  QLabel* Image3 = nullptr;  // the boat from above
  QLabel* imgSun = nullptr;
  QSlider* GaugeBar1 = nullptr;
  QLabel* lblAngle = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnDefault = nullptr;
  QPushButton* btnExit = nullptr;

protected:
  void reject() override { btnExitClick(); }

private:
  void showMode(bool boat);
  IPlotterHost* host_;
  bool startAuto_ = false;
  int startAngle_ = 0;
};

// ---- "Picture in Picture Setup"
class TfrmPinP : public QDialog {
public:
  explicit TfrmPinP(QWidget* parent = nullptr);
  QRadioButton* rbnLeftTop = nullptr;      // rgpPinPPosition item 0
  QRadioButton* rbnBottomRight = nullptr;  // item 1
  QRadioButton* rbn256 = nullptr;          // rgpPiniPSize item 0
  QRadioButton* rbn512 = nullptr;          // item 1
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
};

// ---- "Camera Selection"
class TCameraFrm : public QDialog {
public:
  explicit TCameraFrm(IPlotterHost* host, QWidget* parent = nullptr);  // FormCreate
  // The main window's preparation before showing: the current camera's button down, the net
  // picture and the net-only buttons by whether the trawl net is shown.
  void Prepare(int currentCamera, bool netShown);
  void CameraButtonClick(int tag);
  void ResetBtnClick();
  void InsetButtonClick(int tag);
  void chkPinPClick();
  void ApplyPinP();
  void btnPinPClick();
  bool CameraChosen = false;
  // The setup dialog while it is open (tests answer it).
  TfrmPinP* SetupDialog = nullptr;

  QLabel* NetImage = nullptr;
  QLabel* NoNetImage = nullptr;
  std::array<QToolButton*, 8> SpeedButton{};  // 1..7
  std::array<QToolButton*, 8> sbn{};          // 1..7
  QPushButton* ResetBtn = nullptr;
  QPushButton* btnExit = nullptr;
  QPushButton* btnPinP = nullptr;
  QCheckBox* chkPinP = nullptr;

private:
  void refreshInset();
  IPlotterHost* host_;
  QButtonGroup* cameraGroup_ = nullptr;
  QButtonGroup* insetGroup_ = nullptr;
};
