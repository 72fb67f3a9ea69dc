#pragma once
// TdlgBenthoraConfig, the start-up configuration dialog: database and data folder, grid size,
// screen size, borders, wireframe, terrain quality, start-up mode and small repairs. The program
// body reads its choices after it closes; the dialog itself writes only the default database,
// the data folder and the force file (through configactions).
#include <QDialog>
#include <functional>
#include <string>

#include "plotter/startup/ProgramStart.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

class TdlgBenthoraConfig : public QDialog {
public:
  explicit TdlgBenthoraConfig(QWidget* parent = nullptr);  // FormCreate
  void SetLevel(int level);
  int Level() const { return level_; }
  // The dialog's choices (read after it closed).
  startup::TConfigChoices Choices() const;
  // Messages to the user; tests catch them.
  std::function<void(const std::string&)> OnMessage;

  void mmoInfoClick();
  void chkUseDefaultClick();
  void edtDBPathChange();
  void btnRestartBrineDbLogClick();
  void btnDefaultPathClick();
  void btnDeleteLastPosClick();
  void btnDelParamsClick();
  void btnClearSHClick();
  void btnCancelClick();
  void TabSheet1Show();
  void chkForceClick();

  QTabWidget* pages = nullptr;
  QWidget* tabIntro = nullptr;
  QWidget* tabStartup = nullptr;
  QWidget* tabDatabase = nullptr;
  QWidget* tabPerformance = nullptr;
  QWidget* TabSheet1 = nullptr;  // "Options"
  QWidget* tabMode = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
  QPlainTextEdit* mmoInfo = nullptr;
  QGroupBox* grpGrid = nullptr;
  QRadioButton* rbn1024 = nullptr;
  QRadioButton* rbn512 = nullptr;
  QGroupBox* rgpMode = nullptr;
  QRadioButton* rbnNormal = nullptr;
  QRadioButton* rbnDebug = nullptr;
  QGroupBox* rgpSS = nullptr;
  QButtonGroup* ssItems = nullptr;
  QCheckBox* chkBorders = nullptr;
  QCheckBox* chkWireFrame = nullptr;
  QLineEdit* edtDBPath = nullptr;
  QCheckBox* chkUseDefault = nullptr;
  QLabel* lblRestartdb = nullptr;
  QPushButton* btnRestartBrineDbLog = nullptr;
  QLineEdit* edtDataPath = nullptr;
  QLabel* lblDefaultPath = nullptr;
  QPushButton* btnDefaultPath = nullptr;
  QGroupBox* rgpTQD = nullptr;
  QButtonGroup* tqdItems = nullptr;
  QPushButton* btnDeleteLastPos = nullptr;
  QPushButton* btnDelParams = nullptr;
  QPushButton* btnClearSH = nullptr;
  QCheckBox* chkForce = nullptr;
  QGroupBox* grpPrecision = nullptr;
  QRadioButton* rbnInshore = nullptr;
  QRadioButton* rbnDeepsea = nullptr;
  QRadioButton* rbnClassic = nullptr;
  QRadioButton* rbnDefault = nullptr;

protected:
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  void message(const std::string& text);
  int level_ = 0;
  int infoClicks_ = 0;
  bool clearShared_ = false;
  bool endRequest_ = false;
};
