#pragma once
// What the plotter's dialogs need of the main window, through one small interface: the cameras,
// the inset and the viewer, the light, contours, the outside plotter's plots, the database's
// forced writes and the values shown by the system information. Every call runs on the main
// thread. The defaults do nothing, so a test host overrides only what it watches.
//
// How dialogs ask and tell the user goes through TDialogPrompts: the program shows message
// boxes and colour dialogs, tests answer.

#include <QColor>
#include <QSize>
#include <functional>
#include <string>

class TGLCamera;
class TGLHUDSprite;
namespace viewsettings {
struct TViewSettings;
}

struct TDialogPrompts {
  std::function<void(const std::string& text)> Message;
  std::function<bool(const std::string& text)> AskYesNo;
  // Yes 1, No 0, Cancel (or the question closed) -1.
  std::function<int(const std::string& text)> AskYesNoCancel;
  // Starts from the given colour; false when cancelled.
  std::function<bool(QColor& colour)> ChooseColour;
  std::function<void()> Beep;
};
// The program-wide prompts (message boxes until replaced).
TDialogPrompts& DialogPrompts();
void ShowDialogMessage(const std::string& text);
bool AskDialogYesNo(const std::string& text);
int AskDialogYesNoCancel(const std::string& text);

// Values of the plotter that the system information shows.
struct TPlotterFacts {
  std::string PlotterText;  // the detected outside chart plotter
  int CameraMode = 2;
  int GridSize = 1024;
  int TextureUnits = 0;
  std::string GraphicsCard;
  std::string DatabasePath;
  std::string DataPath;
  std::string InstallPath;
  std::string LastError;
  bool Inshore = true;
};

class IPlotterHost {
public:
  virtual ~IPlotterHost() = default;
  // The seven cameras in the camera dialog's slot numbering: 1 fishing, 2 sky, 3 from boat,
  // 4 under boat, 5 behind, 6 net, 7 at bottom.
  virtual TGLCamera* Camera(int slot) { (void)slot; return nullptr; }
  virtual QSize ViewerSize() { return {1024, 768}; }
  virtual void InvalidateViewer() {}
  virtual void ProcessMessages() {}
  virtual TGLHUDSprite* InsetSprite() { return nullptr; }
  virtual void SetInsetCamera(TGLCamera* camera) { (void)camera; }
  // Frames between two renderings of the inset's counter (set to force the next one).
  virtual void SetInsetFrameCounter(int frames) { (void)frames; }
  // Stores LightAngle from the dialog angle and places the light.
  virtual void SetLightDirection(int angle);
  virtual void ApplyContourStyle(bool redraw) { (void)redraw; }
  virtual void SyncPlotterPlots(bool rebuild) { (void)rebuild; }
  virtual void RequestRescale() {}
  virtual void ReloadRHPalette() {}
  virtual bool GetForcedWrites() { return false; }
  // Sets the database's forced writes (the logging service stopped around it); answers the
  // state read back afterwards.
  virtual bool SetForcedWrites(bool on) { return on; }
  // The main window's working settings (null: the dialogs keep to the stores).
  virtual viewsettings::TViewSettings* Settings() { return nullptr; }
  virtual TPlotterFacts Facts() { return {}; }
  // Deletes every row of every depth or roughness table of the open database.
  virtual void DeleteAllDepthData() {}
  virtual void DeleteAllRoughData() {}
  virtual void ShowOpenQueries() {}
  // Database statistics: fine, coarse and roughness table counts.
  virtual bool DatabaseStatistics(int& fine, int& coarse, int& rough) { fine = coarse = rough = 0; return false; }
};

// LightAngle from a dialog angle (0..359): angle + 180, less 360 above 360. The default
// SetLightDirection stores it in the program-wide record and places no light.
int LightAngleFor(int dialogAngle);
