/*
 * Turns a window message into a beep and an action, touching no state itself; the two panel
 * requests beep even when their parameters are not both 1, whereas WM_CLOSE without them only
 * hides the panel.
 */
#include "instrumenthub/core/HubMessages.h"

namespace hub {

THubReaction ReactTo(const winmsg::Message& m) {
  const bool ones = m.wParam == 1 && m.lParam == 1;
  switch (m.msg) {
    case winmsg::WM_CLOSE:
      return {false, ones ? THubAction::Shutdown : THubAction::HidePanel};
    case WM_TRAYICON:
      if (m.lParam == kLeftButtonDown || m.lParam == kRightButtonDown) return {false, THubAction::TrayMenu};
      return {};
    case WM_SHOWPANEL:
      return {true, ones ? THubAction::ShowPanel : THubAction::None};
    case WM_AUTODETECT:
      return {true, ones ? THubAction::AutoDetect : THubAction::None};
    default:
      return {};
  }
}

}  // namespace hub
