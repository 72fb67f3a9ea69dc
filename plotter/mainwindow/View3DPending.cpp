// Calls the window makes at fixed steps of its life cycle into work that comes with other parts
// of the window. Each is called where its step says; until its work lands it does the least
// that keeps the window sound (noted per call).
//
// | call                        | step                                 | part of the window that fills it |
// |-----------------------------|--------------------------------------|----------------------------------|
// | RefreshServiceLights        | FormShow 5                           | links to the other programs      |
// | ShowLoggingState            | FormShow 3                           | links to the other programs      |
// | ShowDataStatus              | InitialSetup 22                      | links to the other programs      |
// | SendLinesToPlotter(clear)   | InitialSetup 20, FormClose 8         | chart-plotter exchange           |
// | SendMarksToPlotter(clear)   | InitialSetup 20, FormClose 8         | chart-plotter exchange           |
// | ClearNetPositionForPlotter  | FormClose 7                          | chart-plotter exchange           |
// | LoadNetModel                | InitialSetup 29                      | trawl net display                |
// | FillPlots                   | InitialSetup 30                      | chart-plotter exchange           |
// | CreateRHEditor              | FormCreate 19                        | roughness/hardness editor        |
// | ReleaseOnDemandWindows      | FormDestroy 5                        | 2D chart, net and cursor windows |
// | LoadCursors                 | FormCreate 10                        | cameras and navigation           |
// | ShowHistory                 | Help menu                            | here: TdlgHistory                |
// The progress window reaches the window through TView3DHooks (DbProgress, LoadProgress,
// ProgressBar), set by the program body once it exists.

#include <QAction>
#include <QToolButton>

#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/scene/Hud.h"
#include "platform/scene/SceneObject.h"
#include "plotter/mainwindow/StartForms.h"
#include "plotter/mainwindow/View3DImpl.h"

using uORV_Classes::BenthoraRecord;

void TView3Dfrm::RefreshServiceLights() {}
void TView3Dfrm::ShowLoggingState() {}
void TView3Dfrm::ShowDataStatus() {}
void TView3Dfrm::SendLinesToPlotter(bool) {}
void TView3Dfrm::SendMarksToPlotter(bool) {}
void TView3Dfrm::ClearNetPositionForPlotter() {}
void TView3Dfrm::LoadNetModel() {}
void TView3Dfrm::FillPlots() {}
void TView3Dfrm::CreateRHEditor() {}
void TView3Dfrm::ReleaseOnDemandWindows() {}

void TView3Dfrm::LoadCursors() {
  cursorLeft_ = QCursor(Qt::ClosedHandCursor);
  cursorRight_ = QCursor(Qt::SizeAllCursor);
}

void TView3Dfrm::ShowHistory() {
  TdlgHistory dlg(this);
  dlg.exec();
}
