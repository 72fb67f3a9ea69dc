#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>

#include "instrumenthub/panel/TideMain.h"
#include "platform/ini/IniFile.h"
#include "support/TempDir.h"

namespace hubtest {

struct FakeProfile : hub::IHubProfile {
  std::map<std::string, int> values;
  int ReadInt(const std::string& key, int def) override {
    auto it = values.find(key);
    if (it == values.end()) return values[key] = def;
    return it->second;
  }
  bool ReadBool(const std::string& key, bool def) override { return ReadInt(key, def ? 1 : 0) != 0; }
  void WriteInt(const std::string& key, int v) override { values[key] = v; }
  void WriteBool(const std::string& key, bool v) override { values[key] = v ? 1 : 0; }
};

struct FakeDialogs : hub::IHubDialogs {
  QStringList shown;            // every text shown or asked, in order
  std::deque<bool> answers;     // Yes / No answers, in order (empty: No)
  std::deque<std::optional<QString>> inputs;
  bool Answer() {
    if (answers.empty()) return false;
    bool a = answers.front();
    answers.pop_front();
    return a;
  }
  bool AskWarning(QWidget*, const QString& t) override { shown << t; return Answer(); }
  bool AskInformation(QWidget*, const QString& t) override { shown << t; return Answer(); }
  void Inform(QWidget*, const QString& t) override { shown << t; }
  void Warn(QWidget*, const QString& t) override { shown << t; }
  std::optional<QString> Input(QWidget*, const QString& title, const QString&, bool) override {
    shown << title;
    if (inputs.empty()) return std::nullopt;
    auto v = inputs.front();
    inputs.pop_front();
    return v;
  }
};

struct FakeLink : hub::ILiveDataLink {
  bool open = true;
  std::map<int, int> channels;
  bool OpenVesselData() override { return open; }
  bool SetIntChannel(int ch, int v) override {
    if (!open) return false;
    channels[ch] = v;
    return true;
  }
};

struct FakeSink : hub::IHubSentenceSink {
  std::vector<std::pair<std::string, int>> sentences;
  void ProcessSentence(const std::string& t, int port, bool, bool) override { sentences.emplace_back(t, port); }
  std::function<void(const std::string&)> onSend;  // forwarding, when a test wants it
  void SendString(const std::string& t, int) override {
    if (onSend) onSend(t);
  }
};

class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("BENTHORA3D_RUNTIME_DIR", (dir.path() / "run").c_str(), 1);
    hub::TPanelPassword::SetHashCost(hub::TPanelPassword::HashCost::Minimal);
    // No real serial devices behind the entries: every probe fails quickly.
    testsupport::writeText(dir.file("ORVKeelby.ini"), extraIni);
    platform::IniFile ini(dir.file("ORVKeelby.ini"));
    ini.update([&](platform::IniDocument& d) {
      for (int i = 1; i <= 16; ++i)
        d.setValue("COMM", "Device" + std::to_string(i), dir.file("tty" + std::to_string(i)));
    });
  }
  void TearDown() override {
    form.reset();
    ::unsetenv("BENTHORA3D_RUNTIME_DIR");
    hub::TPanelPassword::SetHashCost(hub::TPanelPassword::HashCost::Interactive);
  }
  hub::TfrmTideMain& Make(bool registerWindow = false) {
    hub::THubServices s;
    s.profile = &profile;
    s.sink = &sink;
    s.link = &link;
    s.dialogs = &dialogs;
    s.registerWindow = registerWindow;
    s.trayIcon = false;
    s.autoDetect = [this] { ++autoDetects; };
    form = std::make_unique<hub::TfrmTideMain>(hub::THubEnvironment{dir.path().string(), dir.path().string(), ""}, s);
    form->OnShutdown = [this] { ++shutdowns; };
    form->Start();  // as the program does once its parts are in place
    return *form;
  }
  // Shows the panel with status ticks of 100 ms instead of 6 s, brings the edit's page to the
  // front and gives the edit the focus with its text selected, ready for typing; nullptr when
  // it would not take the focus.
  QLineEdit* ReadyToType(hub::TfrmTideMain& f, const char* page, const char* edit) {
    f.findChild<QTimer*>("tmrUpdate")->setInterval(100);
    f.show();
    f.pgcKeelby->setCurrentWidget(f.findChild<QWidget*>(page));
    auto* e = f.Control<QLineEdit>(edit);
    // Other tests' windows on the display may take the activation meanwhile: asked again.
    for (int attempt = 0; attempt < 20; ++attempt) {
      f.raise();
      f.activateWindow();
      if (!QTest::qWaitForWindowActive(&f, 1000)) continue;
      e->setFocus();
      if (!WaitFor([&] { return e->hasFocus(); }, 1000)) continue;
      e->selectAll();
      return e;
    }
    return nullptr;
  }
  template <class Pred>
  static bool WaitFor(Pred done, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  }

  std::string extraIni;
  testsupport::TempDir dir;
  FakeProfile profile;
  FakeDialogs dialogs;
  FakeLink link;
  FakeSink sink;
  std::unique_ptr<hub::TfrmTideMain> form;
  int shutdowns = 0, autoDetects = 0;
};

}  // namespace hubtest
