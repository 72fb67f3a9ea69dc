#include "instrumenthub/panel/HubDialogs.h"

#include <QInputDialog>
#include <QMessageBox>

namespace hub {

bool TQtHubDialogs::AskWarning(QWidget* owner, const QString& text) {
  return QMessageBox::warning(owner, "ORVKeelby3D", text, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No) == QMessageBox::Yes;
}

bool TQtHubDialogs::AskInformation(QWidget* owner, const QString& text) {
  return QMessageBox::information(owner, "ORVKeelby3D", text, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::No) == QMessageBox::Yes;
}

void TQtHubDialogs::Inform(QWidget* owner, const QString& text) {
  QMessageBox::information(owner, "ORVKeelby3D", text);
}

void TQtHubDialogs::Warn(QWidget* owner, const QString& text) {
  QMessageBox::warning(owner, "ORVKeelby3D", text);
}

std::optional<QString> TQtHubDialogs::Input(QWidget* owner, const QString& title, const QString& prompt,
                                            bool secret) {
  bool ok = false;
  QString s = QInputDialog::getText(owner, title, prompt, secret ? QLineEdit::Password : QLineEdit::Normal,
                                    QString(), &ok);
  if (!ok) return std::nullopt;
  return s;
}

}  // namespace hub
