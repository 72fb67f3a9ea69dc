// Calls the window makes at fixed steps of its life cycle into work that comes with other parts
// of the window. Each is called where its step says; until its work lands it does the least
// that keeps the window sound (noted per call).
//
// | call                        | step                                 | part of the window that fills it |
// |-----------------------------|--------------------------------------|----------------------------------|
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


void TView3Dfrm::LoadCursors() {
  cursorLeft_ = QCursor(Qt::ClosedHandCursor);
  cursorRight_ = QCursor(Qt::SizeAllCursor);
}

void TView3Dfrm::ShowHistory() {
  TdlgHistory dlg(this);
  dlg.exec();
}
