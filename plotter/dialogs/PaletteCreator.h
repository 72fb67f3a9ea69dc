#pragma once
// The depth palette creator: colours picked on a chart from the shallowest to the deepest, a
// preview strip, and the ".cpt" file that the main window lists and applies. The main window
// creates it, shows it modally and frees it; the work is in TPaletteCreatorModel.
#include <QDialog>
#include <QImage>
#include <string>

#include "plotter/dialogs/PaletteCreatorModel.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class IPaletteHost;

// The chart: hue from red at the top round to red at the bottom; each row from black at the left
// through the full colour in the middle to white at the right.
QImage MakeColourChart(int width = 240, int height = 461);

class TdlgPalette : public QDialog {
public:
  TdlgPalette(IPaletteHost* host, std::string dataFolder, QWidget* parent = nullptr);

  void Image1MouseMove(int x, int y);
  void Image1Click();
  void btnSavePalClick();
  void btnClearPalClick();
  void btnHelpClick();
  void btnExitPalClick();

  palettecreator::TPaletteCreatorModel model;
  QColor Hover;
  QGroupBox* grpColours = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* imgOver = nullptr;
  QGroupBox* GroupBox3 = nullptr;
  QWidget* DepthLegend = nullptr;
  QCheckBox* chkCon = nullptr;
  QPushButton* btnSavePal = nullptr;
  QPushButton* btnClearPal = nullptr;
  QPushButton* btnHelp = nullptr;
  QPushButton* btnExitPal = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

private:
  void PaintLegend();
  IPaletteHost* host_;
  std::string dataFolder_;
  QImage chart_;
};
