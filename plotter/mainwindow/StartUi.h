#pragma once
// The program body's windows: message boxes, the configuration dialog, the disclaimer, the keys
// held at start (from the X server's keymap, before any window shows), and the run of the
// plotter from the splash to the end of the message loop.
#include "plotter/startup/ProgramStart.h"

class TStartUi : public startup::IStartUi {
public:
  startup::THeldKeys HeldKeys() override;
  startup::TConfigChoices RunConfigDialog(int level, const std::string& dbPath, const std::string& dataPath) override;
  void Information(const std::string& text) override;
  void Warning(const std::string& text) override;
  bool AskWarningYesNo(const std::string& text) override;
  bool RunDisclaimer() override;
  void Sleep(int milliseconds) override;
  int RunPlotter() override;
  void RaiseFirstInstance() override;
  void FoldersKnown() override;
};

// Keys held now on the X display (none without one).
startup::THeldKeys ReadHeldKeysFromX();
