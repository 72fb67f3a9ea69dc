#pragma once
// Message boxes and questions of the suite's windows, behind functions a test replaces; and the
// busy cursor that a long step shows.
#include <QString>
#include <functional>
#include <optional>

class QWidget;

struct TUserDialogs {
  std::function<void(const QString& text, const QString& caption)> Message;
  // A refusal or failure (the warning icon); unset: shown through Message.
  std::function<void(const QString& text, const QString& caption)> Warning;
  // Yes/No (or Yes/Cancel) question: true for Yes.
  std::function<bool(const QString& text, const QString& caption)> Question;
  std::function<std::optional<QString>(const QString& caption, const QString& prompt, const QString& preset)> Input;
  static TUserDialogs Standard(QWidget* parent);
  void Warn(const QString& text, const QString& caption) const { (Warning ? Warning : Message)(text, caption); }
};

// The hourglass for a scope.
struct TBusyCursor {
  TBusyCursor();
  ~TBusyCursor();
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};
