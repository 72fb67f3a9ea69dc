/*
 * Connects the suite's replaceable dialog functions to the real message boxes and shows a wait
 * cursor for the length of a scope.
 */
#include "Common/forms/UserDialogs.h"

#include <QApplication>

#include "Common/components/MessageBoxes.h"

TUserDialogs TUserDialogs::Standard(QWidget* parent) {
  TUserDialogs d;
  // The functions keep the bare parent pointer, so that window must outlive their use.
  d.Message = [parent](const QString& text, const QString& caption) { boxes::Inform(parent, caption, text); };
  d.Warning = [parent](const QString& text, const QString& caption) { boxes::Warn(parent, caption, text); };
  d.Question = [parent](const QString& text, const QString& caption) {
    return boxes::Show(parent, QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
  };
  d.Input = [parent](const QString& caption, const QString& prompt, const QString& preset) {
    return boxes::Input(parent, caption, prompt, preset);
  };
  return d;
}

// Qt stacks override cursors, so nested scopes work: each destructor removes one entry and the
// wait cursor stays until the outermost ends.
TBusyCursor::TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TBusyCursor::~TBusyCursor() { QApplication::restoreOverrideCursor(); }
