#include "Common/forms/UserDialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>

TUserDialogs TUserDialogs::Standard(QWidget* parent) {
  TUserDialogs d;
  d.Message = [parent](const QString& text, const QString& caption) {
    QMessageBox::information(parent, caption, text);
  };
  d.Warning = [parent](const QString& text, const QString& caption) { QMessageBox::warning(parent, caption, text); };
  d.Question = [parent](const QString& text, const QString& caption) {
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
  };
  d.Input = [parent](const QString& caption, const QString& prompt, const QString& preset) -> std::optional<QString> {
    bool ok = false;
    const QString v = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, preset, &ok);
    if (!ok) return std::nullopt;
    return v;
  };
  return d;
}

TBusyCursor::TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
TBusyCursor::~TBusyCursor() { QApplication::restoreOverrideCursor(); }
