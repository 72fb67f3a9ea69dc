#include "platform/winmsg/MessageWindow.h"

namespace winmsg {

TMessageWindow::TMessageWindow(const std::string& className, const std::string& caption,
                               Handler handler)
    : reg_(className, caption), handler_(std::move(handler)) {
  notifier_ = std::make_unique<QSocketNotifier>(reg_.fd(), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

TMessageWindow::~TMessageWindow() { notifier_->setEnabled(false); }

void TMessageWindow::Drain() {
  // A bounded batch per wake-up keeps a flood of posts from starving the event loop.
  for (int i = 0; i < 64; ++i) {
    auto m = reg_.Receive();
    if (!m) return;
    if (handler_) handler_(*m);
  }
}

}  // namespace winmsg
