/*
 * Puts message boxes, a colour dialog and a beep behind the replaceable prompt table, with three
 * helpers that call it for the dialogs. A text prompt left empty is skipped, and the answer is
 * then No or Cancel. The default light handling is here too: it stores a converted angle in the
 * shared record.
 */
#include "plotter/dialogs/PlotterHost.h"

#include <QApplication>
#include <QColorDialog>

#include "Common/components/MessageBoxes.h"
#include "Common/settings/uORV_Classes.h"

using uORV_Classes::BenthoraRecord;

// Built on first use and returned by reference, so assigning a member replaces that prompt for
// every later caller.
TDialogPrompts& DialogPrompts() {
  static TDialogPrompts prompts{
      [](const std::string& text) { boxes::Inform(nullptr, "Benthora", QString::fromStdString(text)); },
      [](const std::string& text) {
        return boxes::Show(nullptr, QMessageBox::Question, "Benthora", QString::fromStdString(text),
                           QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
      },
      [](const std::string& text) {
        const auto b = boxes::Show(nullptr, QMessageBox::Question, "Benthora", QString::fromStdString(text),
                                   QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
        return b == QMessageBox::Yes ? 1 : b == QMessageBox::No ? 0 : -1;
      },
      [](QColor& colour) {
        const QColor c = QColorDialog::getColor(colour, boxes::Owner(nullptr));
        // An invalid colour means the dialog was cancelled; the caller's colour then stays
        // untouched.
        if (!c.isValid()) return false;
        colour = c;
        return true;
      },
      [] { QApplication::beep(); }};
  return prompts;
}

void ShowDialogMessage(const std::string& text) {
  if (DialogPrompts().Message) DialogPrompts().Message(text);
}

bool AskDialogYesNo(const std::string& text) { return DialogPrompts().AskYesNo && DialogPrompts().AskYesNo(text); }

int AskDialogYesNoCancel(const std::string& text) {
  return DialogPrompts().AskYesNoCancel ? DialogPrompts().AskYesNoCancel(text) : -1;
}

// 270 gives 450 and so 90, while 180 gives exactly 360 and is kept as 360.
int LightAngleFor(int dialogAngle) {
  const int a = dialogAngle + 180;
  return a > 360 ? a - 360 : a;
}

void IPlotterHost::SetLightDirection(int angle) { BenthoraRecord.LightAngle = LightAngleFor(angle); }
