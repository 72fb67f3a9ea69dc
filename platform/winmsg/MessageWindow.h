#pragma once
// A registered window whose messages are handed, one at a time, to a handler on the thread
// that created it (the Qt GUI thread), as the window procedure would be. Header-only, so that
// the window-message layer itself stays plain POSIX for programs without Qt; whoever includes
// this links Qt Core.
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

#include "platform/winmsg/WinMsg.h"

namespace winmsg {

class TMessageWindow {
 public:
  using Handler = std::function<void(const Message&)>;

  TMessageWindow(const std::string& className, const std::string& caption, Handler handler)
      : reg_(className, caption), handler_(std::move(handler)) {
    notifier_ = std::make_unique<QSocketNotifier>(reg_.fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
  }
  ~TMessageWindow() { notifier_->setEnabled(false); }
  TMessageWindow(const TMessageWindow&) = delete;
  TMessageWindow& operator=(const TMessageWindow&) = delete;

  WindowHandle handle() const { return reg_.handle(); }

 private:
  void Drain() {
    // A bounded batch per wake-up keeps a flood of posts from starving the event loop.
    for (int i = 0; i < 64; ++i) {
      auto m = reg_.Receive();
      if (!m) return;
      if (handler_) handler_(*m);
    }
  }

  TWindowRegistration reg_;
  Handler handler_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace winmsg
