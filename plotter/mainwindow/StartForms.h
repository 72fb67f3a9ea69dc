#pragma once
// The windows of the plotter's start: the splash with its graphics-card check, the graphics card
// warning and the update history; the disclaimer is Common/forms/Licence.h.
#include <QDialog>
#include <QWidget>
#include <functional>
#include <string>

#include "Common/forms/Licence.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QPlainTextEdit;
class TGLSceneViewer;

// What the splash's first render found out about the OpenGL driver.
struct TGraphicsInfo {
  bool Rendered = false;
  bool Multitexture = false;
  int TextureUnits = 1;  // after the force files
  std::string Version;
  std::string Renderer;
};

class TSplashfrm : public QWidget {
public:
  TSplashfrm();
  ~TSplashfrm() override;  // FormDestroy: hides and frees its viewer
  // Shows the splash and waits (pumping events, at most the time-out) for its first render.
  const TGraphicsInfo& ShowAndCheck(int timeoutMs = 20000);
  // The splash's progress message: wParam not 0 sets the position; 0 with lParam not 0 sets the
  // maximum |lParam| and shows bar and label ("Extracting..." below 0, "Gridding..." above);
  // 0 and 0 hides them.
  void Progress(int wParam, int lParam);
  void GLSceneViewer1PostRender();
  const TGraphicsInfo& Info() const { return info_; }

  QLabel* lblMode = nullptr;
  QLabel* lblVersion = nullptr;
  QLabel* lblRenderer = nullptr;
  QLabel* lblOpenGL = nullptr;
  QLabel* lblTexUnits = nullptr;
  QLabel* lblDB = nullptr;
  QLabel* PbarLbl = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  TGLSceneViewer* GLSceneViewer1 = nullptr;

private:
  TGraphicsInfo info_;
};

class TdlgCardWarning : public QDialog {
public:
  TdlgCardWarning(const std::string& cardName, int textureUnits, QWidget* parent = nullptr);
  QLabel* lblGC = nullptr;
  QLabel* lblTS = nullptr;
};

class TdlgHistory : public QDialog {
public:
  explicit TdlgHistory(QWidget* parent = nullptr);
};
