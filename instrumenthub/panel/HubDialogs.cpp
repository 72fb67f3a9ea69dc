#include "instrumenthub/panel/HubDialogs.h"

#include <QInputDialog>
#include <QMessageBox>

namespace hub {

namespace {

// The panel keeps above other windows; its boxes keep above it.
QMessageBox::StandardButton Box(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton byDefault) {
  QMessageBox box(icon, "ORVKeelby3D", text, buttons, owner, Qt::Dialog | Qt::WindowStaysOnTopHint);
  box.setDefaultButton(byDefault);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

}  // namespace

bool TQtHubDialogs::AskWarning(QWidget* owner, const QString& text) {
  return Box(owner, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool TQtHubDialogs::AskInformation(QWidget* owner, const QString& text) {
  return Box(owner, QMessageBox::Information, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

void TQtHubDialogs::Inform(QWidget* owner, const QString& text) {
  Box(owner, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void TQtHubDialogs::Warn(QWidget* owner, const QString& text) {
  Box(owner, QMessageBox::Warning, text, QMessageBox::Ok, QMessageBox::Ok);
}

std::optional<QString> TQtHubDialogs::Input(QWidget* owner, const QString& title, const QString& prompt,
                                            bool secret) {
  bool ok = false;
  QString s = QInputDialog::getText(owner, title, prompt, secret ? QLineEdit::Password : QLineEdit::Normal,
                                    QString(), &ok, Qt::WindowStaysOnTopHint);
  if (!ok) return std::nullopt;
  return s;
}

}  // namespace hub
