#pragma once
// The real hub program runs on the test's main thread (its own main(), its own QApplication);
// a driver thread works its windows through their widgets, found by objectName, feeds it NMEA
// over UDP on the loopback and reads the live-data block as the logging service does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "Common/livedata/ShipDataX.h"
#include "instrumenthub/panel/TideMain.h"
#include "support/TempDir.h"

extern int OrvKeelby3DMain(int argc, char** argv);

namespace hubtest {

// "$" + body + "*" + checksum + CR LF.
std::string Nmea(const std::string& body);

// Sends its sentences over UDP to the hub again and again (every 50 ms) until paused or ended.
class TUdpFeed {
 public:
  explicit TUdpFeed(int port);
  ~TUdpFeed();
  // The sentences of each round, made afresh from the round's number.
  void SetSentences(std::function<std::vector<std::string>(int round)> make);
  void SendOnce(const std::string& sentence);
  std::atomic<bool> paused{false};

 private:
  int port_, socket_;
  std::mutex m_;
  std::function<std::vector<std::string>(int)> make_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class HubProgram : public ::testing::Test {
 public:
  QStringList modals;
  static hub::TfrmTideMain* FormForTests() { return Form(); }

 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the hub here until the driver (on its own thread) returns; the hub is then shut down
  // as the plotter does it (WM_CLOSE with 1, 1). The panel shows first, at the screen's top
  // left, unless `showPanel` is false.
  void RunHub(const std::function<void()>& driver);
  bool showPanel = true;

  // Runs f on the hub's GUI thread and returns its result.
  template <class F>
  auto Gui(F f) -> decltype(f()) {
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
      QMetaObject::invokeMethod(qApp, f, Qt::BlockingQueuedConnection);
    } else {
      R r{};
      QMetaObject::invokeMethod(qApp, [&] { r = f(); }, Qt::BlockingQueuedConnection);
      return r;
    }
  }
  // On the GUI thread: the panel and its controls by objectName.
  static hub::TfrmTideMain* Form();

  template <class T = QWidget>
  static T* W(const char* name) {
    return Form() ? Form()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
  }
  // On the GUI thread: brings the control's pages to the front, then clicks it; a modal window
  // it opens is read and closed (its texts are kept in `modals`).
  void Click(QWidget* w);
  void Choose(QComboBox* c, const QString& text);
  static void Reveal(QWidget* w);

  // Waits (from the driver) until pred() holds, polling every 50 ms.
  static bool WaitUntil(const std::function<bool()>& pred, int ms);
  // The live-data block as the logging service reads it.
  TTideStatus Block();
  std::string BlockBytes() const;
  std::string ReadFile(const std::string& path) const;

  testsupport::TempDir dir;
  std::string data;
  int port = 0;
  std::string shmNamespace;
  TShipData logger;  // the logging service's side: creates the block before the hub starts
  std::unique_ptr<TUdpFeed> feed;
};

}  // namespace hubtest
