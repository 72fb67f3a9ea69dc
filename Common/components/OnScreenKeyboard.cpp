#include "Common/components/OnScreenKeyboard.h"

#include <QMessageBox>

#include "Common/settings/uORV_Functions.h"

namespace components {

bool ShowOnScreenKeyboard(QWidget* owner, const std::function<void(const QString&)>& warn) {
  if (uORV_Functions::ShowOnScreenKeyboard(owner)) return true;
  if (warn)
    warn(kNoKeyboardText);
  else
    QMessageBox::warning(owner, kNoKeyboardCaption, kNoKeyboardText);
  return false;
}

}  // namespace components
