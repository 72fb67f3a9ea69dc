#pragma once
// The message boxes of every program. A box opens over the window it speaks for -- the modal
// dialog in front, else the active window, else the one the caller names -- and itself stays on
// top: many of the suite's tool windows stay on top, and a window manager keeps a box that is
// only over the main window below them, where its modality leaves the program looking hung.
#include <QLineEdit>
#include <QMessageBox>
#include <QString>
#include <optional>

class QWidget;

namespace boxes {

// The window a box opened now belongs over; `fallback` when no window of the program is in
// front (a timer's message while another program has the focus).
QWidget* Owner(QWidget* fallback);

// A modal box over Owner(owner); the button that closed it (Escape or the close box give the
// escape button, NoButton when the box had to go with its window).
QMessageBox::StandardButton Show(QWidget* owner, QMessageBox::Icon icon, const QString& caption, const QString& text,
                                 QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                 QMessageBox::StandardButton byDefault = QMessageBox::NoButton);

inline void Inform(QWidget* owner, const QString& caption, const QString& text) {
  Show(owner, QMessageBox::Information, caption, text);
}
inline void Warn(QWidget* owner, const QString& caption, const QString& text) {
  Show(owner, QMessageBox::Warning, caption, text);
}
inline void Error(QWidget* owner, const QString& caption, const QString& text) {
  Show(owner, QMessageBox::Critical, caption, text);
}

// A line of text asked for in a box that stands as a message box does; nullopt when cancelled.
std::optional<QString> Input(QWidget* owner, const QString& caption, const QString& prompt, const QString& preset = {},
                             QLineEdit::EchoMode echo = QLineEdit::Normal);

}  // namespace boxes
