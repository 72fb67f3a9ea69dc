#pragma once
// The plotter's small shared windows: the one-line text input, the two- or three-button
// question, the self-closing notice, the single "please wait" window, the backup reminder, the
// sea-level plane form, the texts with two spellings and the help pages.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTimer;

// ---- one-line text input
class TTxtInpFrm : public QDialog {
public:
  explicit TTxtInpFrm(QWidget* parent = nullptr);
  QLabel* inpLbl = nullptr;
  QLineEdit* InfoEdit = nullptr;
  QPushButton* OkBtn = nullptr;
  QPushButton* Cancelbtn = nullptr;
  QPushButton* DeleteBtn = nullptr;
};

// The buttons of InputText: OK and Cancel always show, Delete only with its bit.
inline constexpr int kInputDelete = 4;
// Returns 1 (OK), 2 (Cancel) or 7 (Delete); value always receives the edit box's final text.
int InputText(const std::string& title, const std::string& prompt, std::string& value, int buttons);

// ---- question with two or three buttons
class TdlgMessage : public QDialog {
public:
  explicit TdlgMessage(QWidget* parent = nullptr);
  // 1: two buttons (btnMsg3 hidden, the others at 88 and 183); else three at 36, 131 and 226.
  // A caption wider than its 75-pixel button widens all the buttons alike when shown.
  void SetStyle(int style);
  int Choice = -1;  // 1, 2 or 3 by the pressed button; -1 when closed otherwise
  int Style = 0;
  QLabel* lblMsg = nullptr;
  QPushButton* btnMsg1 = nullptr;
  QPushButton* btnMsg2 = nullptr;
  QPushButton* btnMsg3 = nullptr;

protected:
  void showEvent(QShowEvent* e) override;

private:
  void pressed(int n);
  void placeButtons();
  QWidget* strip_ = nullptr;
};

// ---- notice that closes itself after five seconds and frees itself
class TdlgMsg : public QDialog {
public:
  explicit TdlgMsg(QWidget* parent = nullptr);
  QLabel* lblMsg = nullptr;
  QTimer* Timer1 = nullptr;
};
// Shows the notice without waiting; creates it when the holder holds none. The holder forgets
// the window when it closes.
void ShowNotice(QPointer<TdlgMsg>& holder, const std::string& text, QWidget* parent = nullptr);

// ---- the one "please wait" window of the program
class TdlgProgress : public QDialog {
public:
  explicit TdlgProgress(QWidget* parent = nullptr);
  void SetMessage(const std::string& text);
  const std::string& Message() const { return text_; }
  QLabel* Label1 = nullptr;

private:
  std::string text_ = "Updating please wait....";
};
void ShowPleaseWait(const std::string& text);
// Closes the window only when it shows this same text.
void ClosePleaseWait(const std::string& text);
TdlgProgress* PleaseWaitWindow();

// ---- backup reminder: answers "Ignore Backup" (5) by itself after 120 seconds; the Escape key
// presses "Start Backup Wizard" (6).
class TdlgBkTimerDialog : public QDialog {
public:
  explicit TdlgBkTimerDialog(QWidget* parent = nullptr);
  void Timer1Timer();  // one second passed
  int SecondsLeft = 120;
  QLabel* lblTmrDialog = nullptr;
  QLabel* lblBkText = nullptr;
  QLabel* lblSeconds = nullptr;
  QPushButton* btnStartBackup = nullptr;
  QPushButton* btnIgnore = nullptr;
  QTimer* Timer1 = nullptr;

protected:
  void showEvent(QShowEvent* e) override;
  void reject() override;
};
// "It has been <days> days since your last backup. Do you wish to backup now?"
std::string BackupReminderText(double daysSinceBackup);

// ---- the sea-level plane's options (filled and read by the main window)
class TdlgSealevel : public QDialog {
public:
  explicit TdlgSealevel(QWidget* parent = nullptr);
  QCheckBox* chkDisplaySealevel = nullptr;
  QSlider* tbTransp = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
};

// ---- texts that exist in two spellings; other numbers leave text as it was
void MessageText(int number, bool capitalise, std::string& text);

// ---- help: the plotter's HTML pages below the install folder ("<install>/help/benthora/")
std::string HelpPagePath(int context);  // 0: the contents page
bool ShowHelpContents();
bool ShowHelpContext(int context);
// How a page is opened (the desktop's browser unless replaced); tests catch the path.
void SetHelpOpener(std::function<bool(const std::string& path)> opener);
