#pragma once
// TdlgORVAboutBox: the about box of Quaymaster, Gridwright and the plotter (product name set by
// the caller), and the routine that opens a program's help contents.
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <string>

class TdlgORVAboutBox : public QDialog {
 public:
  // programFile: the executable whose version is shown.
  explicit TdlgORVAboutBox(QWidget* parent = nullptr, const std::string& programFile = "/proc/self/exe");

  void SetProductName(const QString& name);
  QString ProductName() const { return productName_; }
  // The program's read-only disclaimer; without one the button is hidden.
  void SetDisclaimer(std::function<void(QWidget* owner)> show);
  void btnDISCLAIMERClick();

  QLabel *lblProductName, *lblVersion, *lblBuild, *lblNotice, *Image321;
  QGroupBox* GroupBox1;
  QLabel *lblComp, *lblName, *lblRes;
  QLabel *lblThanks, *lblLibraries;
  QPushButton *OKButton, *btnDISCLAIMER;

 private:
  QString productName_ = "Benthora 3D";
  std::function<void(QWidget*)> disclaimer_;
};

// Opens <install>/help/<program>/index.html in the browser; "" when it did, else the sentence
// for the user (the pages are not installed).
std::string ShowHelpContents(const std::string& installPath, const std::string& program);
