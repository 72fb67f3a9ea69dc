#pragma once
// The tide in the hub's main form: the minute update into the live record, the tide page's
// readouts, the "Lookup" and "Graph" pages and the tray's "Tide Graph".

#include <QString>
#include <functional>
#include <string>

#include "instrumenthub/panel/TideMain.h"
#include "instrumenthub/tide/TideControl.h"

class QLabel;
class QWidget;
class TfrmLookup;
class TfrmTideGraph;

namespace hub {

class THubTide {
 public:
  // `link` reaches the live-data block and the profile; `installFolder` holds the station folder.
  THubTide(TfrmTideMain& form, TideControl::ITideLink& link, hubtide::TideEngineSources sources,
           const std::string& installFolder);
  // Releases the form's hooks and pages, which refer to this object.
  ~THubTide();
  THubTide(const THubTide&) = delete;
  THubTide& operator=(const THubTide&) = delete;

  TideControl::TTideControl& Tide() { return tide_; }
  TfrmLookup* Lookup() const { return lookup_; }
  TfrmTideGraph* Graph() const { return graph_; }

  // The last GPS date-time in UTC (the date/time sentences keep it); the tide's own value when
  // not given.
  std::function<double()> GpsUtcSource;
  // Messages of the tide ("No lat Long provided by Keelby.", ...); a message box unless replaced.
  std::function<void(const QString&)> ShowMessage;

  // The settings an update reads, from the form's settings and controls.
  void ReadSettings();
  // One update outside lookup mode, then the readouts.
  void Update();
  void ShowLabels();
  // The tray menu's "Tide Graph".
  void TideGraphClick();
  // "Set...": the lookup around the boat's last position, to pick a station from.
  void btnSetClick(QWidget* tabLookup);

 private:
  QLabel* AddReadout(const char* name, const QString& caption);

  TfrmTideMain& form_;
  TideControl::ITideLink& link_;
  TideControl::TTideControl tide_;
  TfrmLookup* lookup_ = nullptr;
  TfrmTideGraph* graph_ = nullptr;
  bool lookupShown_ = false;
};

}  // namespace hub
