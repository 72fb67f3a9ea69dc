#pragma once
// What the hub's main window does with each window message it receives.
#include <cstdint>

#include "platform/winmsg/WinMsg.h"

namespace hub {

constexpr uint32_t WM_TRAYICON = winmsg::WM_USER + 94;      // 1118
constexpr uint32_t WM_SHOWPANEL = winmsg::WM_USER + 111;    // 1135
constexpr uint32_t WM_AUTODETECT = winmsg::WM_USER + 112;   // 1136
constexpr int32_t kLeftButtonDown = 513, kRightButtonDown = 516;

enum class THubAction { None, ShowPanel, AutoDetect, Shutdown, HidePanel, TrayMenu };

struct THubReaction {
  bool beep = false;
  THubAction action = THubAction::None;
  bool operator==(const THubReaction&) const = default;
};

THubReaction ReactTo(const winmsg::Message& m);

}  // namespace hub
