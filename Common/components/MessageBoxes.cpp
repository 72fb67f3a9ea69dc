#include "Common/components/MessageBoxes.h"

#include <QApplication>
#include <QInputDialog>
#include <QPointer>
#include <QWidget>

namespace boxes {

QWidget* Owner(QWidget* fallback) {
  // The modal dialog comes first: the focus may not yet be back on it after an input box closed,
  // and the active window is then none.
  for (QWidget* w : {QApplication::activeModalWidget(), QApplication::activeWindow()})
    if (w && w->isVisible()) return w;
  return fallback ? fallback->window() : nullptr;
}

QMessageBox::StandardButton Show(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text,
                                 QMessageBox::StandardButtons buttons, QMessageBox::StandardButton byDefault) {
  // On the heap: the window it speaks for may close while the box is open, and takes the box.
  QPointer<QMessageBox> box = new QMessageBox(icon, caption, text, buttons, Owner(owner),
                                              Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
  if (byDefault != QMessageBox::NoButton) box->setDefaultButton(byDefault);
  const int answer = box->exec();
  if (!box) return QMessageBox::NoButton;
  delete box.data();
  return static_cast<QMessageBox::StandardButton>(answer);
}

std::optional<QString> Input(QWidget* owner, const QString& caption, const QString& prompt, const QString& preset,
                             QLineEdit::EchoMode echo) {
  bool ok = false;
  const QString text =
      QInputDialog::getText(Owner(owner), caption, prompt, echo, preset, &ok, Qt::Dialog | Qt::WindowStaysOnTopHint);
  if (!ok) return std::nullopt;
  return text;
}

}  // namespace boxes
