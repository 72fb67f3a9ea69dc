/*
 * Lets the user build a depth palette by clicking colours on a chart, previews it as a strip and
 * saves it under a typed name. Mouse events on the chart come through eventFilter, which updates
 * Hover and then hands the colour to the model on a press. The strip is repainted from the model's
 * bands, and saving checks the name, asks before overwriting, writes the file and tells the host.
 * Save and Clear are enabled just while the model holds colours.
 */
#include "plotter/dialogs/PaletteCreator.h"

#include <QCheckBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <filesystem>

#include "Common/components/GradientBar.h"
#include "plotter/dialogs/PlotterHost.h"
#include "plotter/dialogs/RHGrid.h"
#include "plotter/dialogs/SmallDialogs.h"

using namespace palettecreator;

QImage MakeColourChart(int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  // The middle is also the divisor of both blends, so a chart needs a width of at least 2. At 240
  // it is 119.5: x = 0 gives black and x = 239 gives white.
  const double mid = (width - 1) / 2.0;
  for (int y = 0; y < height; ++y) {
    // The hue goes once round over the height, so row 230 of 461 is 0.5, cyan. The cap holds the
    // last row just short of a full turn, and max() avoids dividing by zero for a single row.
    const QColor full = QColor::fromHsvF(std::min(0.9999, double(y) / std::max(1, height - 1)) , 1.0, 1.0);
    QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < width; ++x) {
      auto mix = [](int a, int b, double t) { return int(std::lround(a + (b - a) * t)); };
      int r, g, b;
      if (x <= mid) {
        const double t = x / mid;
        r = mix(0, full.red(), t), g = mix(0, full.green(), t), b = mix(0, full.blue(), t);
      } else {
        const double t = (x - mid) / mid;
        r = mix(full.red(), 255, t), g = mix(full.green(), 255, t), b = mix(full.blue(), 255, t);
      }
      line[x] = qRgb(r, g, b);
    }
  }
  return img;
}

TdlgPalette::TdlgPalette(IPaletteHost* host, std::string dataFolder, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      host_(host), dataFolder_(std::move(dataFolder)), chart_(MakeColourChart()) {
  setObjectName("dlgPalette");
  setWindowTitle("Depth Palette Creator");
  setFixedSize(332, 573);
  grpColours = new QGroupBox("Pick Colours", this);
  grpColours->setObjectName("grpColours");
  grpColours->setGeometry(2, 4, 252, 520);
  Image1 = new QLabel(grpColours);
  Image1->setObjectName("Image1");
  Image1->setPixmap(QPixmap::fromImage(chart_));
  // The label has exactly the chart's size, so a mouse position in it is also a pixel position in
  // chart_.
  Image1->setGeometry(6, 18, chart_.width(), chart_.height());
  // Without tracking, moves would arrive only while a button is held and the hover colour would
  // not follow the mouse.
  Image1->setMouseTracking(true);
  Image1->setCursor(Qt::CrossCursor);
  Image1->installEventFilter(this);
  imgOver = new QLabel(grpColours);
  imgOver->setObjectName("imgOver");
  imgOver->setGeometry(6, 481, 239, 35);
  imgOver->setAutoFillBackground(true);
  GroupBox3 = new QGroupBox("Example", this);
  GroupBox3->setObjectName("GroupBox3");
  GroupBox3->setGeometry(256, 4, 74, 520);
  DepthLegend = new QWidget(GroupBox3);
  DepthLegend->setObjectName("DepthLegend");
  DepthLegend->setGeometry(12, 18, 49, 459);
  DepthLegend->installEventFilter(this);
  chkCon = new QCheckBox("Continous", GroupBox3);
  chkCon->setObjectName("chkCon");
  chkCon->setChecked(true);
  QFont small = chkCon->font();
  small.setPointSizeF(small.pointSizeF() * 0.85);
  chkCon->setFont(small);
  chkCon->setGeometry(2, 490, 72, 20);
  auto button = [&](const char* text, const char* name, int x) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(name);
    b->setGeometry(x, 536, 76, 28);
    return b;
  };
  btnSavePal = button("Save", "btnSavePal", 4);
  btnClearPal = button("Clear", "btnClearPal", 86);
  btnHelp = button("Help", "btnHelp", 168);
  btnExitPal = button("Exit", "btnExitPal", 250);
  btnSavePal->setEnabled(false);
  btnClearPal->setEnabled(false);
  // The box changes just the preview; the saved file does not depend on it.
  connect(chkCon, &QCheckBox::clicked, this, [this] { DepthLegend->update(); });
  connect(btnSavePal, &QPushButton::clicked, this, [this] { btnSavePalClick(); });
  connect(btnClearPal, &QPushButton::clicked, this, [this] { btnClearPalClick(); });
  connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
  connect(btnExitPal, &QPushButton::clicked, this, [this] { btnExitPalClick(); });
}

void TdlgPalette::Image1MouseMove(int x, int y) {
  // Outside the chart the last colour stays in Hover and in the sample field.
  if (!chart_.rect().contains(x, y)) return;
  Hover = QColor(chart_.pixel(x, y));
  QPalette p = imgOver->palette();
  p.setColor(QPalette::Window, Hover);
  imgOver->setPalette(p);
}

void TdlgPalette::Image1Click() {
  // Hover is invalid until the mouse has been over the chart.
  if (!Hover.isValid()) return;
  if (!model.AddColour({Hover.red(), Hover.green(), Hover.blue()})) {
    ShowDialogMessage(kLimitReached);
    return;
  }
  DepthLegend->update();
  btnSavePal->setEnabled(true);
  btnClearPal->setEnabled(true);
}

// Called from eventFilter during DepthLegend's paint event, the time when Qt lets a painter open
// on a widget.
void TdlgPalette::PaintLegend() {
  QPainter p(DepthLegend);
  for (const TBand& b : model.Bands(DepthLegend->height(), chkCon->isChecked())) {
    // Bands have no height when there are more colours than pixel rows.
    if (b.Bottom <= b.Top) continue;
    DrawGradientBar(p, QRect(0, b.Top, DepthLegend->width(), b.Bottom - b.Top),
                    QColor(b.TopColour.R, b.TopColour.G, b.TopColour.B),
                    QColor(b.BottomColour.R, b.BottomColour.G, b.BottomColour.B));
  }
}

void TdlgPalette::btnClearPalClick() {
  model.Clear();
  DepthLegend->update();
  btnSavePal->setEnabled(false);
  btnClearPal->setEnabled(false);
}

void TdlgPalette::btnHelpClick() {
  std::string text;
  MessageText(100, false, text);
  ShowDialogMessage(text);
}

// Drops the picked colours before closing, so a dialog shown again starts empty. A successful save
// ends here too.
void TdlgPalette::btnExitPalClick() {
  btnClearPalClick();
  accept();
}

void TdlgPalette::btnSavePalClick() {
  std::string typed;
  InputText("Color Palette Creator", "Please enter new palette name", typed, 0);
  std::string refusal;
  const std::string name = TPaletteCreatorModel::CheckName(typed, refusal);
  if (name.empty()) {
    ShowDialogMessage(refusal);
    return;
  }
  std::error_code ec;
  // Looked up before saving, because afterwards the file is there in either case. The answer
  // decides the overwrite question and tells the host whether the palette is new. With ec, a
  // failed lookup counts as not existing instead of throwing.
  const bool exists = std::filesystem::exists(TPaletteCreatorModel::FileFor(dataFolder_, name), ec);
  if (exists && !AskDialogYesNo(kOverwrite)) return;
  const std::string failure = model.Save(dataFolder_, name);
  // After a failure the dialog stays open with its colours, so another name can be tried.
  if (!failure.empty()) {
    ShowDialogMessage(failure);
    return;
  }
  if (host_) host_->SelectPalette(name, !exists);
  btnExitPalClick();
}

bool TdlgPalette::eventFilter(QObject* watched, QEvent* e) {
  if (watched == DepthLegend && e->type() == QEvent::Paint) {
    PaintLegend();
    // Reporting the event as handled keeps the widget's own painting from running.
    return true;
  }
  if (watched == Image1) {
    if (e->type() == QEvent::MouseMove) {
      const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
      Image1MouseMove(at.x(), at.y());
    } else if (e->type() == QEvent::MouseButtonPress) {
      const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
      // Hover is refreshed from the press position first, so the colour added is the one under the
      // pointer even if no move came before.
      Image1MouseMove(at.x(), at.y());
      Image1Click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}
