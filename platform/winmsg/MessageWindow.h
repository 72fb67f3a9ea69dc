#pragma once
// A registered window whose messages are handed, one at a time, to a handler on the thread
// that created it (the Qt GUI thread), as the window procedure would be.
#include <functional>
#include <memory>
#include <QObject>
#include <QSocketNotifier>

#include "platform/winmsg/WinMsg.h"

namespace winmsg {

class TMessageWindow {
 public:
  using Handler = std::function<void(const Message&)>;
  TMessageWindow(const std::string& className, const std::string& caption, Handler handler);
  ~TMessageWindow();
  WindowHandle handle() const { return reg_.handle(); }

 private:
  void Drain();
  TWindowRegistration reg_;
  Handler handler_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace winmsg
