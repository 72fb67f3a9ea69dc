#pragma once
// The hub's single main form: the control panel, hidden most of the time, with its tray icon,
// tray menu, timers and the window messages by which the plotter drives it.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "instrumenthub/core/HubInputs.h"
#include "instrumenthub/core/HubProfile.h"
#include "instrumenthub/core/HubSettings.h"
#include "instrumenthub/core/LivePublisher.h"
#include "instrumenthub/core/NmeaInput.h"
#include "instrumenthub/core/PanelPassword.h"
#include "instrumenthub/panel/DataInfo.h"
#include "instrumenthub/panel/HubDialogs.h"
#include "instrumenthub/panel/RadioGroup.h"
#include "instrumenthub/panel/TerminalView.h"
#include "platform/winmsg/MessageWindow.h"

namespace hub {

struct THubEnvironment {
  std::string dataFolder;     // without a trailing "/"
  std::string installFolder;
  std::string programFile;    // for the version shown on the About page
};

struct THubServices {
  IHubProfile* profile = nullptr;      // required
  IHubSentenceSink* sink = nullptr;    // the sentence dispatcher; none: sentences are dropped
  ILiveDataLink* link = nullptr;       // the live-data block; none: nothing is published
  IHubDialogs* dialogs = nullptr;      // none: the Qt message and input boxes
  bool registerWindow = true;          // answer window messages as "TfrmTideMain"
  bool trayIcon = true;                // where the desktop has a tray
  std::function<void()> autoDetect;    // NMEA auto-detection, also asked for at the first run
};

class TfrmTideMain : public QWidget {
 public:
  static constexpr const char* kClassName = "TfrmTideMain";
  static constexpr const char* kCaption = "ORVKeelby Control Panel";

  TfrmTideMain(THubEnvironment env, THubServices services, QWidget* parent = nullptr);
  ~TfrmTideMain() override;

  // Window procedure of the registered window (and of the tests).
  void HandleMessage(const winmsg::Message& m);

  // Routes to the panel.
  void Setup1Click();             // tray "Control Panel"
  void mnuideAdjustmentClick();   // tray "Tide Adjustment"
  void ShowPanelFromMessage();    // WM_USER+111 (1, 1)
  void mnuCloseClick(bool fromMessage = false);

  // Opens the inputs on the loaded settings and publishes that the hub runs. Called once every part
  // that handles their sentences is in place; the boxes of the start (a port that cannot be
  // opened, a stored UDP port put right, the first-run question) follow from the main loop, with
  // the data already flowing.
  void Start();
  void LoadSettings();
  void SaveSettings();
  void ApplyTideProfileSettings();
  // The first-run question; asked from the main loop after Start().
  void AskFirstRunAutoDetect();
  void SyncTripAndTideState();
  void btnRestoreClick();
  void btnPWClick();
  void btnDeletePWClick();
  void ProbePorts();
  void ReprobePorts();
  void chkProcessCommsClick();
  void chkListenBCClick();
  // "?" of "Current Status": the status dialog, modal.
  void btnFlagHelpClick();
  // The dialog and the status labels from DataInfoSource.
  void RefreshDataInfo();
  void RefreshStatusLabels();
  TdlgDataInfo* DataInfo() const { return dlgDataInfo_; }
  // The tide's value in the dialog ("0" while tide adjustment is stopped).
  void SetDialogTide(const std::string& text) { dialogTide_ = text; }
  // Start/Stop Tide Adjustment set the box and the menu checks without running their handlers.
  void ShowTideRunning(bool running);
  bool TideRunning() const { return tideRunning_; }
  // "Enable database logging" as the live data says, running its handler when it changes.
  void ShowDatabaseLogging(bool enabled);

  THubSettings& Settings() { return settings_; }
  THubSerialPorts& Ports() { return *ports_; }
  THubUdpListener& Udp() { return udp_; }
  THubPublisher& Publisher() { return publisher_; }
  bool SettingsChangedFlag() const { return settingsChanged_; }
  bool Closing() const { return closing_; }
  int Beeps() const { return beeps_; }
  winmsg::WindowHandle WindowHandle() const;
  bool HasTrayIcon() const { return tray_ != nullptr; }
  QMenu* TrayMenu() const { return trayMenu_; }

  // Filled by the parts that own these jobs (auto-detection, tide adjustment, the simulator).
  std::function<void()> OnAutoDetect;
  std::function<void()> OnTideTick;
  std::function<void(bool)> OnTideRunning;  // start (true) or stop tide adjustment
  std::function<void()> OnTideGraph;
  std::function<void()> OnStatusTick;
  // A control that the sentence handlers read has changed (its value is already in Settings()):
  // the handlers take it now, not at the next status tick.
  std::function<void()> OnControlsChanged;
  // What the incoming-data dialog and the status labels show (copied under the handlers' lock).
  std::function<TDataInfoView()> DataInfoSource;
  // "Clear Shared Memory" and "Enable database logging".
  std::function<void()> OnClearSharedMemory;
  std::function<void(bool enabled)> OnDatabaseLogging;
  // The "..." pickers of the harmonics files; by default the open-file dialog.
  std::function<QString(const QString& start)> PickFile;
  // Ends the program; by default the application's event loop.
  std::function<void()> OnShutdown;

  // The controls by their names.
  template <class T>
  T* Control(const char* name) const { return findChild<T*>(QString::fromLatin1(name)); }

  QTabWidget* pgcMain = nullptr;
  QTabWidget* pgcKeelby = nullptr;
  QTabWidget* pgcTide = nullptr;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  void ToggleSupportPage();
  void BuildPages();
  QWidget* BuildSystemPage();
  QWidget* BuildCommsPage();
  QWidget* BuildBoatNmeaPage();
  QWidget* BuildBoatNmea2Page();
  QWidget* BuildNetPage();
  QWidget* BuildFilteringPage();
  QWidget* BuildNetFilteringPage();
  QWidget* BuildTerminalPage();
  QWidget* BuildSimPages(QWidget*& presets);
  QWidget* BuildSupportPage();
  QWidget* BuildTidePage();
  QWidget* BuildAboutPage();
  void BuildTray();
  void ConnectChangeHandlers();
  void ShowPanelOn(int mainPage);
  // Centres the panel on the screen at the size its layout gives it, at its first showing.
  void PlaceOnScreen();
  bool PasswordAccepted();
  void Beep();
  void ApplyControl(const THubKey& k);
  void CollectControl(const THubKey& k);
  void WriteOwnKey(const char* section, const char* key);
  void ListCheckChanged(bool readList, int row);
  void WritePortList(bool readList);
  void BindTerminal(bool keepWhenNone);
  // "Comms:" on the System page: enabled or not, and the ports waiting for their device.
  void ShowCommsState();
  // A port's device went or came back: said in the panel, the tray and the hub's log.
  void TellPortEvent(const QString& text, bool lost);
  void ShowStationRange(int range);
  void LoadSettingsNow();
  // The UDP listener and the serial ports brought into the loaded state.
  void OpenInputs();
  // A box about the inputs: held while they are being opened (until the main loop runs, at
  // start), so that no box stands between the settings and the first sentence.
  void Tell(const QString& text);
  void TellHeldNotes();
  void EnableTideEngineGroups(int engine);
  void EnableWithBox(const char* box);
  void CloseOldPrograms();

  THubEnvironment env_;
  THubServices svc_;
  std::unique_ptr<IHubDialogs> ownDialogs_;
  IHubDialogs* dialogs_;
  THubSettings settings_;
  TPanelPassword password_;
  std::unique_ptr<IHubSentenceSink> nullSink_;
  std::unique_ptr<THubSerialPorts> ports_;
  THubUdpListener udp_;
  THubPublisher publisher_;
  std::unique_ptr<winmsg::TMessageWindow> window_;

  QSystemTrayIcon* tray_ = nullptr;
  QMenu* trayMenu_ = nullptr;
  QAction* actStartTide_ = nullptr;
  QAction* actStopTide_ = nullptr;
  TdlgDataInfo* dlgDataInfo_ = nullptr;
  QTimer tmrDataInfo_;
  std::string dialogTide_;
  // Read for every datagram or serial chunk: kept, not looked up by name.
  QPushButton* btnUDP_ = nullptr;
  QPushButton* btnPause_ = nullptr;
  QCheckBox* chkUDPOutComm_ = nullptr;
  QStatusBar* statusBar_ = nullptr;
  TTerminalView* terminal_ = nullptr;
  QSerialPort* terminalPort_ = nullptr;
  QWidget* tabTecSupport_ = nullptr;
  QListWidget* clbRead_ = nullptr;
  QListWidget* clbWrite_ = nullptr;
  TRadioGroup* rgpBaud_ = nullptr;
  TRadioGroup* rgpDisplay_ = nullptr;
  TRadioGroup* rgpTideEngine_ = nullptr;
  std::vector<QRadioButton*> netTypes_;
  QTimer tmrTide_, tmrUpdate_;

  bool settingsChanged_ = false;
  bool loadingSettings_ = false;
  bool started_ = false;
  bool holdNotes_ = true;
  bool askingFirstRun_ = false;
  QStringList heldNotes_;
  bool commsHandlerAttached_ = true;
  bool closing_ = false;
  bool placed_ = false;  // centred once, at its first showing; later it stays where it was left
  bool tideRunning_ = false;
  bool tideActive_ = false;
  int beeps_ = 0;
  int stationRange_ = 40000;
};

}  // namespace hub
