#pragma once
// The main window's frame state: the live feed, held keys, request flags, the camera table,
// the recorder and the controls of the frame, navigation and command parts of the window.
#include <QImage>
#include <QPoint>
#include <array>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "platform/scene/AviWriter.h"
#include "platform/scene/SceneMath.h"
#include "plotter/frame/KeyTracker.h"
#include "plotter/frame/LiveFeed.h"

class QAction;
class QCheckBox;
class QMenu;
class QTimer;
class QToolButton;
class TGLBitmapFont;
class TGLDirectOpenGL;

struct TView3DLive {
  frame::TLiveFeed Feed;
  frame::TKeyTracker Keys;
  TMJpegAviWriter Avi;
  // The last captured frame, being encoded beside the next frame's drawing (declared after Avi:
  // it is finished before the writer goes).
  std::future<QByteArray> PendingFrame;
  bool Recording = false;

  // Requests of the frame, set elsewhere.
  bool Busy = false;
  bool ViewJumped = false;
  bool PlaceBoatPending = false;
  bool MapUpdatePending = false;
  bool MouseMoved = false;
  bool Dragging = false;
  bool InfoFade = false;
  bool SeaFlash = false;
  bool CameraChanged = false;  // rescale boat and marks at the next one-second tick
  bool KeepInView = false;

  double DeltaTime = 0;
  float CameraHeightOffset = 0;
  float RoamHeight = 5;
  double ShownLat = 0, ShownLon = 0;
  double BoatHeading = -1, CameraHeading = -1;
  double Cog = 0, Sog = 0, WaterTemperature = 0;
  bool TextureRefreshPending = false;

  // Timers and the first render.
  QTimer* tmrTest = nullptr;
  QTimer* tmrTasks = nullptr;
  double AverageFps = 0;
  int OneSecTicks = 0;
  // The shading texture's picture as last placed: the shading generation it shows and the
  // window corner it was turned for (a later shading made from it changes only some rows).
  QImage ShadingImage;
  uint64_t ShadingGeneration = 0;
  int ShadingLeft = 0, ShadingBottom = 0;
  bool PinPDisabled = false;
  bool FirstRender = true;
  bool FirstAfterRender = true;
  bool CompassShownByFrame = false;

  // Mouse and keys.
  QPoint LastMousePos;
  TVector3f LastDragPoint{0, 0, 0};
  bool Navigating = false;
  bool DragRejected = false;
  bool CameraMoved = false;
  bool CameraSettled = false;
  float FishingDistance = 0;
  bool DropKeyReady = true;
  bool TrackKeyReady = true;
  bool ShiftAtKeyDown = false;
  bool Roaming = false;
  std::tuple<const void*, int, unsigned long long, int> LastKeyEvent{nullptr, 0, 0, 0};

  bool CamerasStored = false;  // the program-wide camera table holds the placements to reset to
  std::map<int, std::unique_ptr<TGLBitmapFont>> ReadoutFonts;  // by point size
  int RecordRate = 10;
  bool CaptureDue = false;  // the recording takes the next drawn frame

  // Controls.
  QCheckBox* chkRecordData = nullptr;
  QToolButton* btnCameras = nullptr;
  QToolButton* btnNorth = nullptr;
  QToolButton* btnResetCam = nullptr;
  QAction* actResetCam = nullptr;
  QAction* CameraSelector1 = nullptr;
  QAction* mnuRoamCamera = nullptr;
  QAction* RoamCamera1 = nullptr;
  QAction* CameraRecord1 = nullptr;
  QAction* mnuKeepInView = nullptr;
  QAction* FPSTest1 = nullptr;
  QAction* mnuScreenShot = nullptr;
  QAction* actBenthoraOptions = nullptr;
  QAction* mnuInfoPanel = nullptr;
  QAction* Help2 = nullptr;
  QAction* About1 = nullptr;
  QAction* mnuShowErrorsDebug = nullptr;
  QAction* mnuShowITISphere = nullptr;
  QAction* mnuShowSearchArea = nullptr;
  TGLDirectOpenGL* GLDirectOpenGL1 = nullptr;
};
