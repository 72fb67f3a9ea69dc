#pragma once
// The questions and notices of the control panel, behind one interface so that the panel's
// logic runs without anyone at the screen.
#include <QString>
#include <QWidget>
#include <optional>

namespace hub {

class IHubDialogs {
 public:
  virtual ~IHubDialogs() = default;
  virtual bool AskWarning(QWidget* owner, const QString& text) = 0;      // Yes / No
  virtual bool AskInformation(QWidget* owner, const QString& text) = 0;  // Yes / No
  virtual void Inform(QWidget* owner, const QString& text) = 0;
  virtual void Warn(QWidget* owner, const QString& text) = 0;
  // An input box; nullopt when cancelled.
  virtual std::optional<QString> Input(QWidget* owner, const QString& title, const QString& prompt,
                                       bool secret) = 0;
};

class TQtHubDialogs : public IHubDialogs {
 public:
  bool AskWarning(QWidget* owner, const QString& text) override;
  bool AskInformation(QWidget* owner, const QString& text) override;
  void Inform(QWidget* owner, const QString& text) override;
  void Warn(QWidget* owner, const QString& text) override;
  std::optional<QString> Input(QWidget* owner, const QString& title, const QString& prompt,
                               bool secret) override;
};

}  // namespace hub
