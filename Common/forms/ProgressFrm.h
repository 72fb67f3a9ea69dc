#pragma once
// TProgressFrm: the small stay-on-top progress window of the plotter, Quaymaster and Gridwright.
// Workers on any thread and the database module drive it by two messages (WM_USER+100: bar and
// stage; WM_USER+123: counters and stage texts). The handler runs on the window's (GUI) thread:
// at once for that thread, queued in order (the sender never waits) for any other. It is the
// TDbProgress of the version check, so the upgrade stages show in it.
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <cstdint>

#include "Common/components/ORVPanel.h"
#include "Common/database/MarkLineTypes.h"

class TProgressFrm : public QWidget, public TDbProgress {
 public:
  static constexpr std::uint32_t kBarMessage = 0x400 + 100;      // 1124
  static constexpr std::uint32_t kCounterMessage = 0x400 + 123;  // 1147

  // Created visible, as each program's start expects.
  explicit TProgressFrm(QWidget* parent = nullptr);

  // Delivers a message from any thread: handled before returning on the window's thread, queued
  // (handled when the window's event loop next runs) from any other.
  void SendMessage(std::uint32_t msg, int wParam, int lParam);

  // Day look and an empty board, the program's title top left.
  void ResetCounters(const QString& title = QStringLiteral("Grid Wright"));
  void SetProgress(int position);
  void SetNightColours(bool night);
  bool NightColours() const { return night_; }
  // The value a sender stored with WM_USER+123 code -100 (never shown).
  std::int32_t StoredValue() const { return stored_; }

  // TDbProgress
  void StageMessage(int code, int value) override { SendMessage(kCounterMessage, code, value); }
  void ProcessMessages() override;

  // "#,###,##0"
  static QString FormatCount(long long v);

  TORVPanel* ORVPanel1;
  QLabel *lblDP, *lblBP, *lblLP, *lblhardness, *lblRoughness, *lblML;
  QLabel *lblPoints, *lblEtopo, *lblLand, *lblHardCt, *lblRoughCt, *lblMarkCt;
  QLabel *lblStep, *pbarlbl, *lblProgress;
  QProgressBar* ProgressBar1;

 private:
  void HandleBar(int wParam, int lParam);
  void HandleCounter(int wParam, int lParam);
  void Stage(const QString& text);
  void ShowWindow();
  static void Repaint(QWidget* w);
  void PlaceCaptions();

  bool night_ = true;
  std::int32_t stored_ = 0;
};
