#pragma once
// TMapFrm: the 2D chart window, floating (stay on top) or docked in the main window's left
// panel. Holds a TChartModel and a TChartRenderer; the mouse tools, tool bars and the recorder
// are here, the arithmetic is the model's.
#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "plotter/chart/ChartHost.h"
#include "plotter/chart/ChartModel.h"
#include "plotter/chart/ChartRenderer.h"
#include "plotter/chart/MakePoint.h"
#include "plotter/chart/PointEdit.h"
#include "plotter/chart/SimRecorder.h"

class QAction;
class QLabel;
class QTimer;
class QToolBar;
class QToolButton;
class TBQXBitmapHDS;
class TContourLines;
class TMapFrm;

// The chart's paint box.
class TChartPaintBox : public QWidget {
public:
  explicit TChartPaintBox(TMapFrm* owner);

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

private:
  TMapFrm* owner_;
};

class TMapFrm : public QWidget {
public:
  TMapFrm(IChartHost* host, QWidget* parent = nullptr);
  ~TMapFrm() override;

  // ---- what the main window calls
  void SetHeightData(TBQXBitmapHDS* source);
  void ResetView();
  // The chart keeps the lines alive: the height source swaps in new ones after a reload.
  void SetContours(std::shared_ptr<const TContourLines> contours);
  const TContourLines* Contours() const { return contours_.get(); }
  void SetBoatPosition(double lat, double lon);
  void SetViewAngle(float degrees);
  void SetBoatHeading(float degrees);
  void SetCursorPosition(double lat, double lon);
  void InvalidateMap();
  void RefreshMap();
  void RebuildMap();
  void DrawLivePoints();
  void SetDocked(bool docked);
  void UpdatePalette(int which);
  void SetNightColours(bool night);
  // The second palette button in its "show" state (the strip hidden).
  void ResetSecondPalette(bool night);
  void SetPaletteMode(int mode) { Model.PaletteMode = mode; }
  // Replaces the Mercator frame by one of GridSize x GridSize over the source's new window.
  void NewFrame();
  // After new heights (a reload, a far jump): the status texts read the pointer's place again, or
  // go blank when the pointer is off the chart, so that they never show a place of the old area.
  void RefreshCursorTexts();
  // (sender, heading, latitude, longitude); 0, 0 position: the chart went away.
  std::function<void(TMapFrm*, int, double, double)> OnMapUpdate;

  // ---- state
  chart::TChartModel Model;
  bool Docked = false, NightMode = false, Ready = false;
  bool Dragging = false;
  chart::TIntRect SelRect;
  chart::TIntPoint Anchor, Rubber;
  TBQXBitmapHDS* HeightSource = nullptr;
  std::unique_ptr<chart::TSimRecorder> Recorder;

  // ---- controls (objectNames as named)
  QWidget *pnlTop, *pnlOtherPalettes, *pnlStatus, *pnlStatus2;
  QToolBar *ToolBar1, *ToolBar2;
  TChartPaintBox* PaintBox1;
  QLabel *imgCursor, *lbl2, *Image1, *pnl1, *pnl2, *pnl3;
  QToolButton *btnBoat, *btnEditPoints, *btnRuler, *btnZoom, *btnUnzoom, *btnAdd, *btnHide, *btnReDraw,
      *btnShowDepth, *btnShowRH, *btnShowPoints, *btnShowMarks, *btnSIM, *btnForward;
  QToolButton *btnRedraw2, *btnShowDepth2, *btnShowRH2, *btnShowPoints2, *btnShowMarks2, *btnSecondPal;
  QTimer* Timer1;
  TdlgPointEdit* PointEditor() const { return pointEdit_; }
  TdlgMakePoint* MakePointDialog() const { return makePoint_; }
  // The picture the paint box shows (chart and overlays), for tests and screenshots.
  QImage Picture() const;
  const std::string& Caption() const { return caption_; }

  // ---- handlers (the tool bars and the paint box call them)
  void btnBoatClick();
  void btnEditPointsClick();
  void btnRulerClick();
  void btnZoomClick();
  void btnUnzoomClick();
  void btnForwardClick();
  void btnAddClick();
  void btnReDrawClick();
  void btnShowDepthClick();
  void btnShowRHClick();
  void UpdateDisplayButtons();
  void btnHideClick();
  void btnSecondPalClick();
  void Image1Click();
  void btnSIMClick();
  void ClearDistanceList();
  void MouseDown(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods, bool dbl);
  void MouseMove(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
  void MouseUp(int x, int y);
  void MouseLeave();
  // The paint box took a new size (its layout settles after docking or floating): the vessel
  // keeps its position on the chart, not its old pixel.
  void PaintBoxResized();
  void DblClick();
  void PaintTo(QPainter& p);
  static int ImageIndex(const QToolButton* b);
  // Tool-bar buttons show and hide through their tool-bar actions.
  void ShowTool(QToolButton* b, bool visible);

  void setVisible(bool visible) override;

protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  QToolButton* tool(QToolBar* bar, const char* name, const char* hint, int image, bool check);
  void setImage(QToolButton* b, int image);
  void layoutPaintBox();
  void updatePositionTexts(double lat, double lon);
  void setToolCursor();
  void hidePointEditor();
  void editPick(const chart::TIntRect& r, int x, int y);
  chart::TChartLayers layers() const;
  void paintChart();

  IChartHost* host_;
  chart::TChartRenderer renderer_;
  QImage base_;
  bool dirty_ = true;
  std::string caption_;
  std::vector<QImage> markIcons_;
  std::unique_ptr<chart::THeightSourcePoints> points_;
  std::map<QToolButton*, QAction*> actions_;
  std::shared_ptr<const TContourLines> contours_;
  QPointer<TdlgPointEdit> pointEdit_;
  QPointer<TdlgMakePoint> makePoint_;
  std::string simLat_, simLong_, simDepth_ = "0";
  std::optional<QPoint> hover_;  // where the pointer last moved on the chart without buttons
};

// The 34 x 34 tool-bar pictures by image index (our own drawings), for the night grey or the
// day's button face.
QImage ChartToolImage(int index, bool night);
