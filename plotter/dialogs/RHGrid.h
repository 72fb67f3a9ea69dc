#pragma once
// The roughness/hardness classification editor: the class raster drawn with the mouse, the rows'
// boxes and colours, the descriptions, the axis limits and the palette files. The main window
// creates it once, keeps it hidden until asked and calls it for every seafloor texel; the work is
// in TRHGridModel. What the editor needs of the main window goes through IPaletteHost.

#include <QDialog>
#include <QPushButton>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "Common/terrain/TerrainPoints.h"
#include "plotter/dialogs/RHGridModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QGroupBox;
class QTabWidget;
class QTableWidget;
class QTimer;
class QWidget;

// The palette editors' calls into the main window.
class IPaletteHost {
public:
  virtual ~IPaletteHost() = default;
  virtual void RefreshSeafloorTexture() {}
  virtual void RefreshSeafloorLegend() {}
  virtual void FillSeafloorPaletteList() {}
  // Stores the saved roughness/hardness palette's file name as the profile's palette.
  virtual void SetSeafloorPaletteName(const std::string& fileName) { (void)fileName; }
  // Lists (when add) and selects a depth palette of the folder "UserPalettes" and applies it.
  virtual void SelectPalette(const std::string& name, bool add) { (void)name, (void)add; }
};

// A colour choice shown as a swatch; a click asks for a new colour.
class TColourBox : public QPushButton {
public:
  explicit TColourBox(QWidget* parent = nullptr);
  std::int32_t Colour() const { return colour_; }  // Windows colour 0x00BBGGRR
  void SetColour(std::int32_t c);
  std::function<void()> OnChange;  // after the user chose a colour

protected:
  void paintEvent(class QPaintEvent*) override;

private:
  std::int32_t colour_ = 0;
};

class TRHRaster;

class TdlgRHGrid : public QDialog {
public:
  explicit TdlgRHGrid(IPaletteHost* host, QWidget* parent = nullptr);

  // ---- what the main window calls
  void SetPaletteFolder(const std::string& folder) { model.SetPaletteFolder(folder); }
  bool OpenPalette(const std::string& fileName);
  // The live roughness/hardness points "Show points" plots.
  void SetHeightData(std::function<std::vector<TRHPoint>()> points) { points_ = std::move(points); }
  std::uint32_t LookupColour(int rough, int hard) const { return model.LookupColour(rough, hard); }
  std::string GetClassDescription(int rough, int hard) const { return model.GetClassDescription(rough, hard); }
  void ShowCursorPoint(int rough, int hard);
  std::vector<std::pair<std::string, std::string>> FillLegend() const { return model.FillLegend(); }
  std::int32_t RowColour(int n) const;

  // ---- commands
  void btnCreateNewClick();
  void btnReloadClick();  // "Undo"
  void btnRefreshClick();
  void btnSaveClick();
  void btnExitClick();
  void chkShowPointsClick();
  void AskLimit(rhgrid::TLimit which);
  void SelectLine(int line);  // the description list's line
  int CurrentLine() const;

  rhgrid::TRHGridModel model;
  // Where the editor's messages go (the dialogs' message box unless set).
  std::function<void(const std::string&)> OnMessage;
  // The controls under their names.
  QTabWidget* PageControl1 = nullptr;
  QWidget* tabMap = nullptr;
  QWidget* tabDetails = nullptr;
  QWidget* tabHelp = nullptr;
  QLabel* lblRHPalette = nullptr;
  QCheckBox* chkShowPoints = nullptr;
  TRHRaster* Image1 = nullptr;
  QLineEdit* edtE1Max = nullptr;
  QLineEdit* edtE1Min = nullptr;
  QLineEdit* edtE2Min = nullptr;
  QLineEdit* edtE2Max = nullptr;
  QPushButton* btnMaxY = nullptr;
  QPushButton* btnYMin = nullptr;
  QPushButton* btnMinX = nullptr;
  QPushButton* btnMaxX = nullptr;
  QWidget* Shape1 = nullptr;
  QLabel* lblPos = nullptr;
  QCheckBox* chkAutoScale = nullptr;
  TColourBox* ColorBoxNoColour = nullptr;
  QTableWidget* ValueListEditor1 = nullptr;
  QComboBox* cbxLine = nullptr;
  TColourBox* ColorBox32 = nullptr;
  QPushButton* btnClear2 = nullptr;
  QPushButton* btnTop = nullptr;
  QPushButton* btnUp = nullptr;
  QPushButton* btnDown = nullptr;
  std::array<QLineEdit*, 120> Edit{};  // Edit1..Edit120
  std::array<TColourBox*, 30> ColorBox{};  // ColorBox1..ColorBox30
  QGroupBox* rgpScale = nullptr;
  QRadioButton* rbScale[2] = {};
  QPushButton* btnClear = nullptr;
  QComboBox* cbxClear = nullptr;
  QPushButton* btnUpdateGrid = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* btnCreateNew = nullptr;
  QPushButton* btnReload = nullptr;
  QPushButton* btnRefresh = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* btnExit = nullptr;
  QTimer* tmrUpdate = nullptr;

  // The raster's mouse, in its pixels.
  void RasterPress(int x, int y);
  void RasterMove(int x, int y, bool leftDown);
  void RasterRelease(int x, int y);

protected:
  // Escape closes as the window's close button does: through the close query.
  void reject() override { close(); }
  void showEvent(class QShowEvent* e) override;
  void hideEvent(class QHideEvent* e) override;
  void closeEvent(class QCloseEvent* e) override;
  bool eventFilter(QObject* watched, class QEvent* e) override;

private:
  void Tell(const std::string& text);
  void ShowModel();  // the model into the controls
  void DrawPalette();
  void EnableSave() { if (!updating_) btnSave->setEnabled(true); }
  void LimitChanged();
  void cbxLineChange();
  void ClearLine(int line);
  void RowCommand(int newLine);
  void Loaded();
  bool LoadCurrent();
  void AfterLoad(bool ok, const std::string& message);

  IPaletteHost* host_;
  std::function<std::vector<TRHPoint>()> points_;
  bool updating_ = false;
  bool reloaded_ = false;  // "Exit" reloaded already: hiding need not reload again
  bool dragging_ = false;
  int chosenLine_ = 0;  // the line last chosen in the description list
  QPoint anchor_;
  friend class TRHRaster;
};

// The raster with the plotted points over it and the dragged rectangle.
class TRHRaster : public QWidget {
public:
  explicit TRHRaster(TdlgRHGrid* owner);
  bool ShowPoints = false;
  QRect Dragged;  // empty when none
  QColor Pen;

protected:
  void paintEvent(class QPaintEvent*) override;
  void mousePressEvent(class QMouseEvent* e) override;
  void mouseMoveEvent(class QMouseEvent* e) override;
  void mouseReleaseEvent(class QMouseEvent* e) override;

private:
  TdlgRHGrid* owner_;
};
