#pragma once
// "System Information": which of the hub, the logging service and the database server run, the
// database's facts, what the logging service and the hub publish in the live-data block, and
// the support functions (service start and stop, counter reset, grid size, contour style,
// delete-all). The texts are built by the plain functions of sysinfo, which tests check alone.

#include <QDateTime>
#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "plotter/dialogs/PlotterHost.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimer;
class TShipData;
struct TTideStatus;

namespace sysinfo {
std::string SharedMemoryText(int version);  // "Old (2)", "Latest (3)", "Unknown (4)"
std::string CameraModeText(int mode);       // "Full", "Default", "Low", "5 ?"
std::string SizeText(long long bytes);      // "999 bytes", "2 KB", "1,234 KB"
struct TDatabaseFacts {
  std::string Path, DataPath, LastError, Age;  // Age empty: the file does not exist
  long long Size = -1;
  int Coarse = 0, Fine = 0, Rough = 0;
};
std::string DatabaseMemo(const TDatabaseFacts& f);
std::string SharedMemoryMemo(const TTideStatus& s);
// The logging service runs at another precision than the plotter (order 0: not started).
bool PrecisionMismatch(int publishedOrder, bool inshore);
// The programs "File versions" looks for below the install folder: (file, label).
std::vector<std::pair<std::string, std::string>> VersionPrograms();
}  // namespace sysinfo

class TdlgSysInfo : public QDialog {
public:
  explicit TdlgSysInfo(IPlotterHost* host, QWidget* parent = nullptr);
  ~TdlgSysInfo() override;
  void FormShow();
  void btnRefreshClick();
  void btnStopBrineClick();
  void btnStartBrineClick();
  void btnResetCountersClick();
  void btnFileVersionsClick();
  void cbxGSChange();
  void edtContourSizeChange();
  void btnContourColourClick();
  void btnDeleteDepthClick();
  void btnDeleteRHClick();
  // When the hub was last looked for (invalid: never since the dialog was shown).
  QDateTime LastProcessScan;

  QTabWidget* pgcSysInfo = nullptr;
  QTabWidget* pgcTech = nullptr;
  QLabel* lblLastUpdate = nullptr;
  QLabel* lblKeelby = nullptr;
  QLabel* lblBrineDB = nullptr;
  QLabel* lblFirebird = nullptr;
  QLabel* lblPlotter = nullptr;
  QLabel* lblSharedMemory = nullptr;
  QLabel* lblCameraMode = nullptr;
  QLabel* lblGridSize = nullptr;
  QLabel* lblTextureUnits = nullptr;
  QLabel* lblGraphicsCard = nullptr;
  QPlainTextEdit* memDatabase = nullptr;
  QLabel* lblServiceState = nullptr;
  QPlainTextEdit* memSharedMemory = nullptr;
  QLabel* lblPrecisionWarning = nullptr;
  QCheckBox* chkAutoUpdate = nullptr;
  QTimer* tmrAutoUpdate = nullptr;
  QPushButton* btnRefresh = nullptr;
  QPushButton* btnExit = nullptr;
  QPushButton* btnStopBrine = nullptr;
  QPushButton* btnStartBrine = nullptr;
  QPushButton* btnResetCounters = nullptr;
  QPushButton* btnFileVersions = nullptr;
  QPushButton* btnTechSupport = nullptr;
  QComboBox* cbxGS = nullptr;
  QLineEdit* edtContourSize = nullptr;
  QPushButton* btnContourColour = nullptr;
  QLabel* lblContourColour = nullptr;
  QPushButton* btnDeleteRH = nullptr;
  QPushButton* btnDeleteDepth = nullptr;
  QPushButton* btnShowOpenQueries = nullptr;

protected:
  void showEvent(QShowEvent* e) override;

private:
  void showTech();
  void showAdvanced();
  IPlotterHost* host_;
  std::unique_ptr<TShipData> ship_;
  bool filling_ = false;
};
