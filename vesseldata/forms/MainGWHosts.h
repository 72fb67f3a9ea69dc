/*
 * Passes texts, progress and stop queries between long-running work and the main window, which
 * must outlive this object. Setting a text runs pending events at once, while progress and stop
 * queries share one timer that spaces them out. Window handlers can therefore run inside these
 * calls.
 */
#pragma once
// The window's side of the exports, the backup and the replacement: the message lines, the bar,
// message boxes and the stop flag. Long loops call it often; events run at most every 50 ms.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <climits>

#include "vesseldata/core/ExportHost.h"
#include "vesseldata/forms/MainGW.h"

namespace gridwright {

class TfrmMainGW::ExportHost : public IExportHost {
 public:
  explicit ExportHost(TfrmMainGW& w) : w_(w) { pumped_.start(); }
  void SetMessage(const std::string& t) override {
    w_.lblMessage->setText(QString::fromStdString(t));
    Pump(true);
  }
  void SetInfo(const std::string& t) override {
    w_.lblInFo->setText(QString::fromStdString(t));
    Pump(true);
  }
  void Show(const std::string& text, const std::string& caption) override {
    w_.Message(TGWDialogs::Icon::Information, QString::fromStdString(text), QString::fromStdString(caption));
  }
  void Warn(const std::string& text, const std::string& caption) override {
    w_.Message(TGWDialogs::Icon::Warning, QString::fromStdString(text), QString::fromStdString(caption));
  }
  void Beep() override {
    if (w_.dialogs_.Beep) w_.dialogs_.Beep();
  }
  void SetProgressMax(std::int64_t max) override {
    // A total of 0 becomes 1, because Qt shows a busy indicator when minimum and maximum are both
    // 0.
    w_.ProgressBar1->setMaximum(static_cast<int>(std::clamp<std::int64_t>(max, 1, INT_MAX)));
  }
  void SetProgress(std::int64_t position) override {
    w_.ProgressBar1->setValue(
        static_cast<int>(std::clamp<std::int64_t>(position, w_.ProgressBar1->minimum(), w_.ProgressBar1->maximum())));
    Pump(false);
  }
  bool StopRequested() override {
    // Events run before the flag is read, so a stop set by a handler here counts immediately.
    Pump(false);
    return w_.stop_;
  }
  void AllowStop(bool allow) override {
    w_.stopRefused_ = !allow;
    // Allowing stops again does not re-enable the button once a stop is pending.
    w_.btnStop->setEnabled(allow && !w_.stop_);
  }

 private:
  void Pump(bool now) {
    if (!now && pumped_.elapsed() < 50) return;
    // Forced calls restart the 50 ms wait too.
    pumped_.restart();
    QCoreApplication::processEvents();
  }
  TfrmMainGW& w_;
  QElapsedTimer pumped_;
};

}  // namespace gridwright
