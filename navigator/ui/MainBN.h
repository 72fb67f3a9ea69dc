/*
 * Declares a globe window that works from a ship data object, and a second window with a globe of
 * its own. The main window keeps that data, the view centre, the boat track and its timers as
 * members, and its handlers are public, so outside code can call them directly as well. The two
 * windows refer to each other: the overview is constructed with a pointer to the main window,
 * which in turn hands out its pointer to the overview. Globe and control pointers start null and
 * layer numbers start at -1, so code that runs early must allow for both.
 */
#pragma once
// The navigator's main window and its overview globe.
#include <QColor>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "Common/livedata/ShipDataX.h"
#include "navigator/core/NavLogic.h"
#include "platform/globe/Globe4.h"

class QAction;
class QLabel;
class QMenu;
class QPainter;
class QToolButton;
class TPlacement;

namespace nav {

class TfrmMainBN;

class TdlgEarth : public QWidget {
 public:
  explicit TdlgEarth(TfrmMainBN* main);
  // Must be defined where TPlacement is a complete type, because destroying placement_ deletes it
  // and this header only forward-declares the class. The same holds for ~TfrmMainBN.
  ~TdlgEarth() override;
  globe::TGlobe4* Globe2 = nullptr;
  // Beside the main window's top-right corner.
  void PlaceBeside(int mainLeft, int mainTop, int mainWidth, int topPanelHeight, int gapTop, int gapRight);
  void SavePlacement();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void Globe2Paint(QPainter& canvas);
  // Not owned: the main window has to stay alive for as long as this window may use it.
  TfrmMainBN* main_;
  std::unique_ptr<TPlacement> placement_;
};

struct TNavPaths {
  std::string ProgramFolder;
  std::string NavDataFolder;  // data folder + "/navdata"
  std::string EnvOutFile;     // the ".ENV" written at the end
};

// There is no Q_OBJECT macro here, so string-based SLOT() connections cannot find the handlers;
// connect to them with member function pointers or lambdas.
class TfrmMainBN : public QWidget {
 public:
  explicit TfrmMainBN(const TNavPaths& paths, QWidget* parent = nullptr);
  ~TfrmMainBN() override;

  // Messages shown to the user: kind "warning", "error" or "information". Tests replace it.
  std::function<void(const QString& kind, const QString& text)> Notify;
  // The colour dialog; false when cancelled.
  std::function<bool(QColor& colour)> PickColour;
  // Opens the help page.
  std::function<void(const QString& path)> OpenHelp;

  globe::TGlobe4* Globe = nullptr;
  // Null until the overview has been created, so test the result when calling early.
  TdlgEarth* Overview() const { return dlgEarth_; }
  TShipData& Link() { return link_; }
  const TViewCentre& ViewCentre() const { return centre_; }
  // Dereferences boatTrack_ without a test; call it only once the track exists.
  TBoatTrack& BoatTrack() { return *boatTrack_; }
  int CountriesLayer() const { return countriesLayer_; }
  int NZLayer() const { return nzLayer_; }
  int AustraliaLayer() const { return australiaLayer_; }
  bool NZDetail() const { return nzDetail_; }
  bool AustraliaDetail() const { return australiaDetail_; }
  bool FirstReading() const { return firstReading_; }
  int RenderSource() const { return renderSource_; }
  globe::TGlobeLayer* CoastlineLayer() const;
  void renderSourceFromOverview();
  const TScaleValue& LastScale() const { return lastScale_; }

  // Handlers, by their names.
  void FormShow();
  void UpdateBoatPosition();
  void tmrBoatTrackTimer();
  void tmrOneTimeTimer();
  void ComputeViewCentreNow();
  void btnBenthoraClick();
  void UpdateMouseReadout(int x, int y);
  void GlobeMouseLeave();
  void GlobeDblClick();
  void GlobeRender(QPainter& canvas);
  void GlobePaint(QPainter& canvas);
  void tmrUpdateTimer();
  void tmrRedrawTimer();
  void FormMouseWheel(int delta);
  void btnStepInClick();
  void btnStepOutClick();
  void btnOutClick();
  void btnCentreClick();
  void btnTrackBoatClick();
  void Resettrackline1Click();
  void ChangeTrackColor1Click();
  void mnuSphericalClick(int tag);
  void mnuNoMapClick();
  void mnuWorldMapClick();
  void mnuCoastlineClick();
  void mnuHelpClick();
  void About1Click();
  void SetNZDetail(bool on);
  void SetAustraliaDetail(bool on);
  void SetCountriesOutline(bool on);
  void PlaceOverview();
  double PixelsPerInch() const;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void FormCreate();
  void LoadOutlineLayers();
  void HandleReading(double latitude, double longitude);
  void SecondReading();
  void ApplyTracklineColour(const QColor& c);
  void FormDestroy();
  QToolButton* makeButton(const char* name, const QString& caption, const QString& hint);

  // Held by value, so the caller's TNavPaths may go away after construction.
  TNavPaths paths_;
  TShipData link_;
  bool firstReading_ = true;
  bool retryPending_ = false;
  TViewCentre centre_;
  globe::TPointLL lastPointer_{};
  int renderSource_ = 0;
  bool nzDetail_ = false, australiaDetail_ = false;
  size_t envLayers_ = 0;
  // -1 means no layer number has been assigned, which keeps 0 free to be a real one.
  int countriesLayer_ = -1, nzLayer_ = -1, australiaLayer_ = -1;
  // Starts far outside ordinary screen coordinates, so the initial value cannot be confused with a
  // real window position.
  QPoint storedPosition_{-100000, -100000};
  TScaleValue lastScale_;
  std::unique_ptr<TBoatTrack> boatTrack_;
  TdlgEarth* dlgEarth_ = nullptr;
  std::unique_ptr<TPlacement> placement_;
  bool destroyed_ = false;
  bool shownOnce_ = false;

 public:
  QWidget* pnlTop = nullptr;
  QToolButton *btnBenthora = nullptr, *btnStepIn = nullptr, *btnStepOut = nullptr, *btnOut = nullptr,
              *btnCentre = nullptr, *btnTrackBoat = nullptr, *btnOptions = nullptr;
  QLabel *lblGoto = nullptr, *lblMouse = nullptr;
  QWidget* pnlLoad = nullptr;
  // Held by value and declared after the data and the track. Members are destroyed in reverse
  // order, so the timers stop before link_, centre_ and boatTrack_ are gone.
  QTimer tmrBoatTrack, tmrUpdate, tmrRedraw, tmrOneTime;
  QMenu* popOptions = nullptr;
  QAction *Resettrackline1 = nullptr, *ChangeTrackColor1 = nullptr, *mnuSpherical = nullptr,
          *mnuMercator = nullptr, *mnuCartesian = nullptr, *mnuNoMap = nullptr, *mnuWorldMap = nullptr,
          *mnuCoastline = nullptr, *mnuHelp = nullptr, *About1 = nullptr;
};

}  // namespace nav
