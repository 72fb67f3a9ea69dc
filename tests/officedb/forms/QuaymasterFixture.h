#pragma once
// An installation in a temporary folder with Quaymaster's windows on it, scripted answers to
// their questions, and screenshots on request.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "Common/database/DbSvcDM.h"
#include "Common/database_upgrade/UpgradeFixture.h"
#include "Common/exchange/AreaFile.h"
#include "Common/exchange/WholeFile.h"
#include "Common/forms/ProgressFrm.h"
#include "Common/geo/Mercator.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "officedb/core/BoatList.h"
#include "officedb/core/QuaymasterCore.h"
#include "officedb/forms/Forms.h"
#include "platform/ini/IniFile.h"
#include "support/PeerProcess.h"

namespace fs = std::filesystem;
using namespace quaymaster;


inline const std::string kCode = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

// Answers to the windows' questions, in order, and the messages they showed.
struct DialogScript {
  std::vector<bool> answers;
  std::vector<std::optional<QString>> inputs;
  std::vector<QString> messages;
  std::vector<QString> warnings;  // the messages shown with the warning icon (also in `messages`)
  std::vector<QString> questions;
  TUserDialogs Dialogs() {
    TUserDialogs d;
    d.Message = [this](const QString& t, const QString&) { messages.push_back(t); };
    d.Warning = [this](const QString& t, const QString&) {
      messages.push_back(t);
      warnings.push_back(t);
    };
    d.Question = [this](const QString& t, const QString&) {
      questions.push_back(t);
      if (answers.empty()) return false;
      const bool a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    d.Input = [this](const QString&, const QString&, const QString&) -> std::optional<QString> {
      if (inputs.empty()) return std::nullopt;
      auto v = inputs.front();
      inputs.erase(inputs.begin());
      return v;
    };
    return d;
  }
};

// Answers the modal windows that commands open (their exec blocks the test meanwhile): each step
// takes the next modal window, which must be of its type, and closes it.
class ModalAnswers {
 public:
  ModalAnswers() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  template <class T>
  void Then(std::function<void(T&)> answer) {
    steps_.push_back([answer](QWidget* w) {
      auto* window = dynamic_cast<T*>(w);
      if (!window) return false;
      answer(*window);
      return true;
    });
  }
  size_t Pending() const { return steps_.size(); }

 private:
  void Poll() {
    QWidget* w = QApplication::activeModalWidget();
    if (busy_ || steps_.empty() || !w || !w->isVisible()) return;
    busy_ = true;
    auto step = steps_.front();
    if (step(w)) steps_.erase(steps_.begin());
    busy_ = false;
  }
  QTimer timer_;
  std::vector<std::function<bool(QWidget*)>> steps_;
  bool busy_ = false;
};

// Screenshots for people to look at, when BENTHORA_SCREENSHOTS names a folder.
inline void Shot(QWidget* w, const char* name) {
  const char* dir = std::getenv("BENTHORA_SCREENSHOTS");
  if (!dir || !*dir) return;
  QApplication::processEvents();
  w->grab().save(QString("%1/%2.png").arg(dir, name));
}

// Answers the next `count` message boxes with OK, keeping their texts and icons (and a shot each).
struct MessageBoxesSeen {
  MessageBoxesSeen(int count, const char* shot) {
    for (int i = 0; i < count; ++i)
      modal.Then<QMessageBox>([this, shot](QMessageBox& box) {
        texts << box.text();
        icons << box.icon();
        Shot(&box, shot);
        box.accept();
      });
  }
  QStringList texts;
  QList<QMessageBox::Icon> icons;
  ModalAnswers modal;
};

// An installation in a temporary folder: registry file, config file, data folder with the master
// database; the windows of the program on it.
class QuaymasterWindows : public UpgradeFixture {
 protected:
  void SetUp() override {
    root = tmp.Path();
    data = root + "/data";
    fs::create_directories(data + "/profiles");
    master = data + "/bathymetry.fdb";
    TB3DDataModule::CreateDatabase(master);
    benthora::fb::Services(master).SetForcedWrites(false);
    {
      std::ofstream(root + "/registry.ini") << "[SOFTWARE\\Benthora3D]\nDataPath=" << data << "\nInstallPath=" << root
                                            << "\nConfigFile=" << root << "/config\n";
      std::ofstream(root + "/config") << "[ALLUSERS]\nDataPath=" << data << "\nDefaultDB=" << master
                                      << "\nDualMode=" << dualMode << "\n";
      std::ofstream(data + "/AllUsers.profile") << "[ALLUSERS]\nCompanyCode=4242\n";
    }
    ::setenv("BENTHORA3D_REGISTRY", (root + "/registry.ini").c_str(), 1);
    uORV_Functions::InitPaths(root);
    dialogs = script.Dialogs();
    // As the program wires it: the module's own messages reach the user's boxes.
    dm.OnMessage = [this](const std::string& text) { dialogs.Message(QString::fromStdString(text), ""); };
    ReadStartSettings(state, root + "/quaymaster", dialogs);
    progress = std::make_unique<TProgressFrm>();
    main = std::make_unique<TfrmMain>(dm, *progress, state, dialogs);
    edit = std::make_unique<TEditboatFrm>(vessels, dialogs, main.get());
    boats = std::make_unique<TBoatdb>(vessels, *edit, state, main.get());
    exportD = std::make_unique<TExportD>(dm, state, vessels, dialogs, main.get());
    main->SetWindows(boats.get(), exportD.get());
  }
  void TearDown() override {
    exportD.reset();
    boats.reset();
    edit.reset();
    main.reset();
    progress.reset();
    dm.OnMessage = nullptr;
    dm.Disconnect();
    ::unsetenv("BENTHORA3D_REGISTRY");
  }
  std::string IniValue(const std::string& key) {
    return uORV_Functions::ReadIniSetting(root + "/quaymaster", key, "<none>");
  }

  int dualMode = 1;
  std::string root, data, master;
  DialogScript script;
  TUserDialogs dialogs;
  TB3DDataModule dm;
  TQuaymasterState state;
  TBoatListModel vessels;
  std::unique_ptr<TProgressFrm> progress;
  std::unique_ptr<TfrmMain> main;
  std::unique_ptr<TEditboatFrm> edit;
  std::unique_ptr<TBoatdb> boats;
  std::unique_ptr<TExportD> exportD;
};
