/*
 * Lets the user edit a roughness/hardness palette by map, by number and by list, with one model
 * behind all the views. User edits go into the model first; ShowModel then copies it back to the
 * controls with updating_ set, which keeps their handlers from taking the refresh for an edit. The
 * raster widget paints the model's pixels and hands its mouse events to the dialog, where a drag
 * sets the current line's bounds and a click selects a line. The enabled state of btnSave doubles
 * as the mark of unsaved changes: a load or a save clears it, and closing asks while it is set.
 */
#include "plotter/dialogs/RHGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "plotter/dialogs/PlotterHost.h"
#include "plotter/dialogs/SmallDialogs.h"

using namespace rhgrid;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
// Colours crossing between the model's integers and Qt pass through this function or wc below,
// because the two sides pack the channels by their own rules.
QColor qc(std::int32_t c) { return QColor::fromRgb(RgbOf(c)); }
std::int32_t wc(const QColor& c) { return WindowsColour(c.red(), c.green(), c.blue()); }

// Shows the wait cursor for the life of the object, so an early return or an exception still
// restores it. Qt stacks override cursors, so each set needs its own restore.
struct Busy {
  Busy() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~Busy() { QApplication::restoreOverrideCursor(); }
};

constexpr const char* kHelp =
    "Roughness / Hardness 2D Palette\n\n"
    "Each class of the sea bed is a rectangle of readings: drag a rectangle on the map with the mouse to give the "
    "current line its bounds and colour; click inside a rectangle to select its line.\n\n"
    "Y axis = roughness (E1), X axis  = Hardness (E2)\n"
    "Typical Default value range = 0 to 10,000\n"
    "Typical Roxann value range of 0 to 2.07\n\n"
    "Where rectangles overlap, the lower line number gives the colour and the description.\n"
    "\"Auto scale\" moves the lines with the axis limits when a limit changes.\n"
    "\"Save Palette\" writes the palette under a name of your choice; \"Undo\" reloads the palette last opened or "
    "saved.";

// Both tables are indexed by TLimit in AskLimit, so their order has to follow the values of that
// enumeration.
const char* kLimitCaption[4] = {"Roughness Min", "Roughness Max", "Hardness Min", "Hardness Max"};
const char* kLimitPrompt[4] = {"Enter new min Roughness value", "Enter new max Roughness value",
                               "Enter new min Hardness value", "Enter new max Hardness value"};

}  // namespace

// ---------------------------------------------------------------- TColourBox
TColourBox::TColourBox(QWidget* parent) : QPushButton(parent) {
  setFixedSize(44, 20);
  connect(this, &QPushButton::clicked, this, [this] {
    QColor c = qc(colour_);
    // A cancelled choice, or no prompt installed, leaves the colour as it was and does not call
    // OnChange.
    if (!DialogPrompts().ChooseColour || !DialogPrompts().ChooseColour(c)) return;
    SetColour(wc(c));
    if (OnChange) OnChange();
  });
}

// Does not call OnChange, so the dialog can refresh a box from the model without that counting as
// a user's edit.
void TColourBox::SetColour(std::int32_t c) {
  colour_ = c;
  update();
}

void TColourBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().button());
  p.fillRect(rect().adjusted(3, 3, -3, -3), qc(colour_));
  p.setPen(Qt::black);
  // A one pixel outline reaches one pixel beyond the rectangle's width and height, hence -4 where
  // the fill has -3. In the 44 wide box both end at column 40.
  p.drawRect(rect().adjusted(3, 3, -4, -4));
}

// ---------------------------------------------------------------- TRHRaster
TRHRaster::TRHRaster(TdlgRHGrid* owner) : QWidget(owner), owner_(owner) {
  setFixedSize(S, S);
  // Without tracking Qt reports moves only while a button is held, and the position readout under
  // the map would stand still.
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
}

void TRHRaster::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The image wraps the model's buffer without copying it, S * 4 being the bytes of one row. The
  // buffer therefore has to stay in place until the drawing is done.
  const QImage img(reinterpret_cast<const uchar*>(owner_->model.Raster().data()), S, S, S * 4, QImage::Format_RGB32);
  p.drawImage(0, 0, img);
  if (ShowPoints) {
    // The dots lie over the raster; the raster stays the classifier.
    p.setPen(QPen(QColor(0, 128, 0), 1));
    // Pen holds the current line's colour, so the dots are filled with it inside a green outline.
    p.setBrush(Pen);
    for (const auto& [x, y] : owner_->model.Points) p.drawRect(x - 2, y - 2, 4, 4);
  }
  // A rectangle of zero width and height is null, so neither an idle map nor a press that has not
  // moved yet draws a frame.
  if (!Dragged.isNull()) {
    // Exclusive-or with white inverts the pixels beneath, which keeps the dotted frame visible on
    // light and dark classes alike.
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(Qt::white, 1, Qt::DotLine));
    // The dots above may have left a brush set, which would fill the frame.
    p.setBrush(Qt::NoBrush);
    p.drawRect(Dragged.normalized());
  }
}

void TRHRaster::mousePressEvent(QMouseEvent* e) { owner_->RasterPress(e->position().toPoint().x(), e->position().toPoint().y()); }
void TRHRaster::mouseMoveEvent(QMouseEvent* e) {
  // A move event has no button of its own, so the held state comes from buttons().
  owner_->RasterMove(e->position().toPoint().x(), e->position().toPoint().y(), e->buttons() & Qt::LeftButton);
}
void TRHRaster::mouseReleaseEvent(QMouseEvent* e) {
  owner_->RasterRelease(e->position().toPoint().x(), e->position().toPoint().y());
}

// ---------------------------------------------------------------- TdlgRHGrid
TdlgRHGrid::TdlgRHGrid(IPaletteHost* host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint), host_(host) {
  setObjectName("dlgRHGrid");
  setWindowTitle("Roughness / Hardness 2D Palette");
  setFixedSize(650, 549);
  QFont f("Arial");
  f.setPointSize(8);
  setFont(f);
  auto named = [](auto* w, const char* name) {
    w->setObjectName(name);
    return w;
  };

  PageControl1 = named(new QTabWidget(this), "PageControl1");
  PageControl1->setGeometry(4, 4, 642, 500);
  tabMap = named(new QWidget, "tabMap");
  tabDetails = named(new QWidget, "tabDetails");
  tabHelp = named(new QWidget, "tabHelp");
  PageControl1->addTab(tabMap, "Map");
  PageControl1->addTab(tabDetails, "Palette Details");
  PageControl1->addTab(tabHelp, "Help");

  // ---- Map
  auto* lbl = new QLabel("Palette:", tabMap);
  lbl->setGeometry(8, 6, 44, 16);
  lblRHPalette = named(new QLabel("Benthora.bnt", tabMap), "lblRHPalette");
  QFont bold = lblRHPalette->font();
  bold.setBold(true);
  lblRHPalette->setFont(bold);
  lblRHPalette->setGeometry(54, 6, 220, 16);
  chkShowPoints = named(new QCheckBox("Show points", tabMap), "chkShowPoints");
  chkShowPoints->setGeometry(300, 6, 150, 18);
  Image1 = named(new TRHRaster(this), "Image1");
  // The raster takes the dialog as its constructor argument because it needs it as owner; only
  // afterwards does it move to the page where its coordinates count.
  Image1->setParent(tabMap);
  Image1->move(74, 30);
  // These boxes cannot be typed in: the event filter turns a mouse release on one into the
  // question for a new limit, the same one its "..." button asks.
  auto limitBox = [&](const char* name, int x, int y) {
    auto* e = named(new QLineEdit(tabMap), name);
    e->setReadOnly(true);
    e->setGeometry(x, y, 56, 20);
    e->installEventFilter(this);
    return e;
  };
  auto dots = [&](const char* name, int x, int y) {
    auto* b = named(new QPushButton("...", tabMap), name);
    b->setGeometry(x, y, 20, 20);
    return b;
  };
  auto caption = [&](const char* text, int x, int y) {
    auto* l = new QLabel(text, tabMap);
    l->setGeometry(x, y, 60, 16);
  };
  caption("Max Rough", 8, 30);
  edtE1Max = limitBox("edtE1Max", 8, 46);
  btnMaxY = dots("btnMaxY", 44, 68);
  caption("Y", 30, 210);
  caption("Min Rough", 8, 372);
  edtE1Min = limitBox("edtE1Min", 8, 388);
  btnYMin = dots("btnYMin", 44, 410);
  caption("Min Hard", 74, 414);
  edtE2Min = limitBox("edtE2Min", 74, 430);
  btnMinX = dots("btnMinX", 132, 430);
  caption("X", 260, 414);
  caption("Max Hard", 398, 414);
  edtE2Max = limitBox("edtE2Max", 398, 430);
  btnMaxX = dots("btnMaxX", 456, 430);
  // The cursor marker is a plain widget painted by eventFilter. It lets mouse events through, so a
  // press on it still reaches the raster below.
  Shape1 = named(new QWidget(tabMap), "Shape1");
  Shape1->setGeometry(66, 20, 20, 20);
  Shape1->setAttribute(Qt::WA_TransparentForMouseEvents);
  Shape1->installEventFilter(this);
  Shape1->hide();
  lblPos = named(new QLabel("Mouse position:", tabMap), "lblPos");
  lblPos->setGeometry(74, 454, 380, 16);
  chkAutoScale = named(new QCheckBox("Auto scale", tabMap), "chkAutoScale");
  // The toggled handler is connected further down, so this initial check does not write to the
  // model.
  chkAutoScale->setChecked(true);
  chkAutoScale->setToolTip("auto adjust grid values to match new scale");
  chkAutoScale->setGeometry(470, 6, 100, 18);
  auto* nv = new QLabel("No Value Colour", tabMap);
  nv->setGeometry(470, 30, 100, 16);
  ColorBoxNoColour = named(new TColourBox(tabMap), "ColorBoxNoColour");
  ColorBoxNoColour->move(570, 28);
  auto* ld = new QLabel("Line Descriptions", tabMap);
  ld->setGeometry(470, 52, 150, 16);
  ValueListEditor1 = named(new QTableWidget(kRows, 2, tabMap), "ValueListEditor1");
  ValueListEditor1->setGeometry(470, 68, 162, 290);
  ValueListEditor1->setHorizontalHeaderLabels({"Line", "Description"});
  ValueListEditor1->verticalHeader()->setVisible(false);
  ValueListEditor1->verticalHeader()->setDefaultSectionSize(18);
  ValueListEditor1->setColumnWidth(0, 34);
  ValueListEditor1->horizontalHeader()->setStretchLastSection(true);
  ValueListEditor1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ValueListEditor1->setSelectionMode(QAbstractItemView::SingleSelection);
  // Every cell gets its item here, which lets ShowModel and the handlers use item() without a null
  // test.
  for (int r = 0; r < kRows; ++r) {
    auto* key = new QTableWidgetItem;
    // Leaving out the editable flag keeps the line column read-only; the description column keeps
    // the default flags and can be edited in place.
    key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    ValueListEditor1->setItem(r, 0, key);
    ValueListEditor1->setItem(r, 1, new QTableWidgetItem);
  }
  auto* grp = named(new QGroupBox("Current Line Selected", tabMap), "grpCurrentLine");
  grp->setGeometry(470, 362, 162, 100);
  cbxLine = named(new QComboBox(grp), "cbxLine");
  for (int n = 1; n <= kRows; ++n) cbxLine->addItem(QString::number(n));
  cbxLine->setGeometry(6, 18, 50, 20);
  ColorBox32 = named(new TColourBox(grp), "ColorBox32");
  ColorBox32->move(62, 18);
  btnClear2 = named(new QPushButton("Clear", grp), "btnClear2");
  btnClear2->setGeometry(110, 18, 46, 22);
  btnTop = named(new QPushButton("Top", grp), "btnTop");
  btnTop->setGeometry(6, 46, 46, 22);
  btnUp = named(new QPushButton("Up", grp), "btnUp");
  btnUp->setToolTip("move current line up");
  btnUp->setGeometry(58, 46, 46, 22);
  btnDown = named(new QPushButton("Down", grp), "btnDown");
  btnDown->setToolTip("move current line down");
  btnDown->setGeometry(110, 46, 46, 22);

  // ---- Palette Details
  const char* heads[5] = {"RghMin", "RghMax", "Hard Min", "Hard Max", "Colour"};
  const char* heads2[5] = {"Rgh Min", "Rgh Max", "Hard Min", "Hard Max", "Colour"};
  for (int c = 0; c < 5; ++c) {
    auto* h = new QLabel(heads[c], tabDetails);
    h->setGeometry(28 + c * 54, 4, 54, 14);
    auto* h2 = new QLabel(heads2[c], tabDetails);
    h2->setGeometry(346 + c * 54, 4, 54, 14);
  }
  QFont small = font();
  small.setPointSizeF(small.pointSizeF() * 0.9);
  for (int n = 1; n <= kRows; ++n) {
    const bool left = n <= 18;
    const int x0 = left ? 4 : 322, y = 20 + ((left ? n : n - 18) - 1) * 22;
    auto* rl = new QLabel(QString::number(n), tabDetails);
    rl->setObjectName(n == 1 ? QString("Label1") : QString("Label%1").arg(n + 5));
    rl->setGeometry(x0, y + 2, 22, 16);
    rl->setProperty("row", n);
    rl->installEventFilter(this);
    for (int k = 0; k < 4; ++k) {
      const int i = 4 * (n - 1) + k;
      auto* e = new QLineEdit(tabDetails);
      e->setObjectName(QString("Edit%1").arg(i + 1));
      e->setGeometry(x0 + 24 + k * 54, y, 52, 20);
      e->setTextMargins(0, 0, 0, 0);
      e->setFont(small);
      Edit[std::size_t(i)] = e;
      // textEdited fires for the user's typing and pasting but not for setText, so neither the
      // cleaned text written below nor ShowModel comes back in here.
      connect(e, &QLineEdit::textEdited, this, [this, e, n, k](const QString& t) {
        // Only digits and "." make a bound, typed or pasted.
        const std::string clean = BoundText(t.toStdString());
        if (clean != t.toStdString()) {
          // The cursor moves back by the number of characters dropped: after pasting "1a2" into an
          // empty box it goes from 3 to 2.
          const int pos = e->cursorPosition() - int(t.size() - clean.size());
          e->setText(q(clean));
          e->setCursorPosition(std::max(0, pos));
        }
        // The bound is kept as text, so a half-typed value is accepted here; a box that is no
        // number is reported when the palette is drawn.
        model.Boxes[std::size_t(n - 1)][std::size_t(k)] = clean;
        EnableSave();
      });
    }
    auto* cb = new TColourBox(tabDetails);
    cb->setObjectName(QString("ColorBox%1").arg(n));
    cb->move(x0 + 24 + 4 * 54, y);
    ColorBox[std::size_t(n - 1)] = cb;
    // Changes the model and the list but does not repaint the raster; opening the map page or
    // "Redraw Grid" does that.
    cb->OnChange = [this, cb, n] {
      model.Colours[std::size_t(n - 1)] = cb->Colour();
      ValueListEditor1->item(n - 1, 0)->setBackground(qc(cb->Colour()));
      EnableSave();
    };
  }
  rgpScale = named(new QGroupBox("Scale Used On Palette", tabDetails), "rgpScale");
  rgpScale->setToolTip("Determines how RH values are interrupted. Use Roxann scale if using Roxann hardware");
  rgpScale->setGeometry(322, 290, 300, 66);
  rbScale[0] = named(new QRadioButton("Default scale (1-1)", rgpScale), "rbScaleDefault");
  rbScale[1] = named(new QRadioButton("Roxann scale (sqrt)", rgpScale), "rbScaleRoxann");
  rbScale[0]->setGeometry(8, 18, 200, 18);
  rbScale[1]->setGeometry(8, 40, 200, 18);
  btnClear = named(new QPushButton("Clear Line", tabDetails), "btnClear");
  btnClear->setGeometry(322, 366, 80, 24);
  cbxClear = named(new QComboBox(tabDetails), "cbxClear");
  for (int n = 1; n <= kRows; ++n) cbxClear->addItem(QString::number(n));
  cbxClear->setGeometry(408, 368, 50, 20);
  btnUpdateGrid = named(new QPushButton("Redraw Grid", tabDetails), "btnUpdateGrid");
  btnUpdateGrid->setGeometry(322, 400, 100, 24);

  // ---- Help
  Memo1 = named(new QPlainTextEdit(kHelp, tabHelp), "Memo1");
  Memo1->setReadOnly(true);
  auto* hl = new QVBoxLayout(tabHelp);
  hl->addWidget(Memo1);

  // ---- buttons
  auto button = [&](const char* text, const char* name, const char* hint, int x) {
    auto* b = named(new QPushButton(text, this), name);
    if (*hint) b->setToolTip(hint);
    b->setGeometry(x, 514, 118, 26);
    return b;
  };
  btnCreateNew = button("Create New Palette", "btnCreateNew", "Clear all values ato start a new palette", 8);
  btnReload = button("Undo", "btnReload", "Reloads current palette", 134);
  btnRefresh = button("Refresh Terrain", "btnRefresh", "redraw main 3d terrain ", 260);
  btnSave = button("Save Palette", "btnSave", "", 386);
  btnSave->setEnabled(false);
  btnExit = button("Exit", "btnExit", "", 524);
  tmrUpdate = named(new QTimer(this), "tmrUpdate");
  // The handler stops the timer on its first tick, so each start gives one check 100 ms later.
  tmrUpdate->setInterval(100);

  // ---- events
  connect(chkShowPoints, &QCheckBox::clicked, this, [this] { chkShowPointsClick(); });
  connect(btnMaxY, &QPushButton::clicked, this, [this] { AskLimit(E1Max); });
  connect(btnYMin, &QPushButton::clicked, this, [this] { AskLimit(E1Min); });
  connect(btnMinX, &QPushButton::clicked, this, [this] { AskLimit(E2Min); });
  connect(btnMaxX, &QPushButton::clicked, this, [this] { AskLimit(E2Max); });
  connect(chkAutoScale, &QCheckBox::toggled, this, [this](bool on) { model.AutoScale = on; });
  ColorBoxNoColour->OnChange = [this] {
    model.NoValueColour = ColorBoxNoColour->Colour();
    EnableSave();
    DrawPalette();
  };
  connect(ValueListEditor1, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
    // The row is -1 when the table has no current cell, and a refresh by ShowModel is not a choice
    // of the user.
    if (updating_ || row < 0) return;
    const QSignalBlocker b(cbxLine);
    cbxLine->setCurrentIndex(row);
    cbxLineChange();
    chosenLine_ = row + 1;
    tmrUpdate->start();
  });
  // The line chosen in the list stays chosen: a move the list's handler did not see (the
  // editor's own refreshes) is put back.
  connect(tmrUpdate, &QTimer::timeout, this, [this] {
    tmrUpdate->stop();
    if (chosenLine_ >= 1 && CurrentLine() != chosenLine_) ValueListEditor1->setCurrentCell(chosenLine_ - 1, 1);
  });
  connect(ValueListEditor1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
    // itemChanged also fires when a cell's colour changes. Those changes fall on column 0 and drop
    // out here, as does the text that ShowModel writes while updating_ is set.
    if (updating_ || it->column() != 1) return;
    const std::size_t i = std::size_t(it->row());
    model.Descriptions[i] = it->text().toStdString();
    // The description is held in two places, and nothing here redraws the palette, so both are
    // written to keep them equal.
    model.ClassRows[i].Description = model.Descriptions[i];
    EnableSave();
  });
  // activated fires for the user's choice and not for setCurrentIndex, so a selection coming from
  // the list does not return through here.
  connect(cbxLine, qOverload<int>(&QComboBox::activated), this, [this](int i) {
    cbxLineChange();
    const QSignalBlocker b(ValueListEditor1);
    ValueListEditor1->setCurrentCell(i, 1);
  });
  ColorBox32->OnChange = [this] {
    Image1->Pen = qc(ColorBox32->Colour());
    const int line = cbxLine->currentIndex() + 1;
    model.Colours[std::size_t(line - 1)] = ColorBox32->Colour();
    ColorBox[std::size_t(line - 1)]->SetColour(ColorBox32->Colour());
    EnableSave();
    DrawPalette();
  };
  connect(btnClear, &QPushButton::clicked, this, [this] { ClearLine(cbxClear->currentIndex() + 1); });
  connect(btnClear2, &QPushButton::clicked, this, [this] {
    cbxClear->setCurrentIndex(cbxLine->currentIndex());
    ClearLine(cbxLine->currentIndex() + 1);
  });
  connect(btnUp, &QPushButton::clicked, this, [this] { RowCommand(model.Up(CurrentLine())); });
  connect(btnDown, &QPushButton::clicked, this, [this] { RowCommand(model.Down(CurrentLine())); });
  connect(btnTop, &QPushButton::clicked, this, [this] { RowCommand(model.Top(CurrentLine())); });
  for (int i = 0; i < 2; ++i)
    connect(rbScale[i], &QRadioButton::toggled, this, [this, i](bool on) {
      // Switching scale toggles both buttons; passing over the one going off makes the model
      // change once, with the right index.
      if (!on || updating_) return;
      model.SetScale(i);
      EnableSave();
    });
  connect(btnUpdateGrid, &QPushButton::clicked, this, [this] {
    // Showing the page "Map" paints it: one painting, one message when a box is bad.
    if (PageControl1->currentWidget() == tabMap)
      DrawPalette();
    else
      PageControl1->setCurrentWidget(tabMap);
  });
  // Edits made on the details page do not repaint the raster at once, so entering the map brings
  // it up to date.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) {
    if (PageControl1->currentWidget() == tabMap) DrawPalette();
  });
  connect(btnCreateNew, &QPushButton::clicked, this, [this] { btnCreateNewClick(); });
  connect(btnReload, &QPushButton::clicked, this, [this] { btnReloadClick(); });
  connect(btnRefresh, &QPushButton::clicked, this, [this] { btnRefreshClick(); });
  connect(btnSave, &QPushButton::clicked, this, [this] { btnSaveClick(); });
  connect(btnExit, &QPushButton::clicked, this, [this] { btnExitClick(); });

  // Painted through the model directly, so building the dialog neither beeps nor shows a message.
  model.DrawPalette();
  ShowModel();
  cbxLineChange();
}

void TdlgRHGrid::Tell(const std::string& text) {
  if (OnMessage)
    OnMessage(text);
  else
    ShowDialogMessage(text);
}

void TdlgRHGrid::ShowModel() {
  // The earlier value is put back at the end, so a call made while updating_ is already set does
  // not lift the caller's guard.
  const bool was = updating_;
  updating_ = true;
  for (int n = 1; n <= kRows; ++n) {
    const std::size_t i = std::size_t(n - 1);
    for (int k = 0; k < 4; ++k) {
      QLineEdit* e = Edit[4 * i + std::size_t(k)];
      // A box that already shows its text is left alone, which keeps the cursor where the user is
      // typing.
      if (e->text().toStdString() == model.Boxes[i][std::size_t(k)]) continue;
      e->setText(q(model.Boxes[i][std::size_t(k)]));
      e->setCursorPosition(0);
    }
    ColorBox[i]->SetColour(model.Colours[i]);
    ValueListEditor1->item(n - 1, 0)->setText(q(model.Keys[i]));
    ValueListEditor1->item(n - 1, 0)->setBackground(qc(model.Colours[i]));
    // Dark backgrounds get white text: pure blue has a grey value of 39 and gets white, pure
    // yellow has 215 and gets black.
    ValueListEditor1->item(n - 1, 0)->setForeground(qGray(RgbOf(model.Colours[i])) < 110 ? Qt::white : Qt::black);
    ValueListEditor1->item(n - 1, 1)->setText(q(model.Descriptions[i]));
  }
  auto show = [](QLineEdit* e, double v) { e->setText(QString::number(v, 'f', 2)); };
  show(edtE1Min, model.Limit(E1Min));
  show(edtE1Max, model.Limit(E1Max));
  show(edtE2Min, model.Limit(E2Min));
  show(edtE2Max, model.Limit(E2Max));
  ColorBoxNoColour->SetColour(model.NoValueColour);
  if (model.Scale == 0 || model.Scale == 1) {
    rbScale[model.Scale]->setChecked(true);
  } else {
    // A scale other than 0 and 1 shows neither button checked. Qt refuses to uncheck the checked
    // button of an exclusive group, so exclusivity is lifted for the moment.
    for (auto* rb : rbScale) {
      rb->setAutoExclusive(false);
      rb->setChecked(false);
      rb->setAutoExclusive(true);
    }
  }
  ColorBox32->SetColour(model.Colours[std::size_t(cbxLine->currentIndex())]);
  Image1->update();
  updating_ = was;
}

// Repaints the raster from the boxes, then refreshes the controls. A bad box brings a beep and a
// message, and the controls are still refreshed after it.
void TdlgRHGrid::DrawPalette() {
  if (!model.DrawPalette()) {
    if (DialogPrompts().Beep) DialogPrompts().Beep();
    Tell(kBadBoxes);
  }
  ShowModel();
}

std::int32_t TdlgRHGrid::RowColour(int n) const {
  return n >= 1 && n <= kRows ? ColorBox[std::size_t(n - 1)]->Colour() : 0;
}

// Qt reports row -1 when nothing is selected, which makes this 0, a number no line has.
int TdlgRHGrid::CurrentLine() const { return ValueListEditor1->currentRow() + 1; }

// Moving to the row that is already current raises no signal, and the list's handler ignores moves
// during a refresh, so the combo box and the pen are set here as well.
void TdlgRHGrid::SelectLine(int line) {
  if (line < 1 || line > kRows) return;
  ValueListEditor1->setCurrentCell(line - 1, 1);
  const QSignalBlocker b(cbxLine);
  cbxLine->setCurrentIndex(line - 1);
  cbxLineChange();
}

void TdlgRHGrid::cbxLineChange() {
  const std::size_t i = std::size_t(cbxLine->currentIndex());
  ColorBox32->SetColour(model.Colours[i]);
  Image1->Pen = qc(model.Colours[i]);
}

void TdlgRHGrid::ClearLine(int line) {
  model.ClearLine(line);
  EnableSave();
  DrawPalette();
}

// Takes the line's new number from the model's move, where 0 means that nothing moved and Save
// stays as it was. The rows are refreshed before the selection follows the line to its new place.
void TdlgRHGrid::RowCommand(int newLine) {
  if (newLine == 0) return;
  EnableSave();
  ShowModel();
  SelectLine(newLine);
}

void TdlgRHGrid::LimitChanged() {
  EnableSave();
  DrawPalette();
}

void TdlgRHGrid::AskLimit(TLimit which) {
  QLineEdit* box = which == E1Min ? edtE1Min : which == E1Max ? edtE1Max : which == E2Min ? edtE2Min : edtE2Max;
  std::string text = box->text().toStdString();
  // Asks until the text is accepted or the user cancels. The refused text stays in the input, so
  // it can be corrected instead of typed again.
  for (;;) {
    if (InputText(kLimitCaption[which], kLimitPrompt[which], text, 0) != 1) return;
    double v = 0;
    const std::string refusal = model.CheckLimitText(which, text, v);
    if (refusal.empty()) {
      model.SetLimit(which, v);
      LimitChanged();
      return;
    }
    Tell(refusal);
  }
}

void TdlgRHGrid::ShowCursorPoint(int rough, int hard) {
  const auto at = model.ShowCursorPoint(rough, hard);
  // Without a position for the reading the marker stays as it was, shown or hidden.
  if (!at) return;
  // The marker's centre sits on the reading.
  Shape1->move(at->first, at->second);
  Shape1->show();
  Shape1->raise();
}

// Reads the points afresh on each call, when the box is being unchecked too, so the count in the
// caption belongs to this reading.
void TdlgRHGrid::chkShowPointsClick() {
  model.Points.clear();
  if (points_) {
    try {
      for (const TRHPoint& p : points_()) model.Points.push_back(model.ReadingPixel(p.Rough, p.Hard));
    } catch (const std::exception&) {
    }
  }
  Image1->ShowPoints = chkShowPoints->isChecked();
  chkShowPoints->setText(chkShowPoints->isChecked() ? QString("Show Points: %1").arg(model.Points.size())
                                                    : QString("Show points"));
  Image1->update();
}

// ---- the raster's mouse
void TdlgRHGrid::RasterPress(int x, int y) {
  dragging_ = true;
  // A press within 5 pixels of the left or top edge snaps to it, so that a rectangle can reach the
  // axis without exact aim: a press at (3, 120) anchors at (0, 120).
  anchor_ = QPoint(x < 5 ? 0 : x, y < 5 ? 0 : y);
  Image1->Dragged = QRect(anchor_, QSize(0, 0));
  Image1->Pen = qc(ColorBox32->Colour());
}

void TdlgRHGrid::RasterMove(int x, int y, bool leftDown) {
  if (dragging_ && leftDown) {
    // The clamp goes to S, one past the last pixel, so a drag beyond the map still ends on its
    // outer edge.
    Image1->Dragged = QRect(anchor_, QPoint(std::clamp(x, 0, S), std::clamp(y, 0, S)));
    Image1->update();
  }
  lblPos->setText(QString::asprintf("Benthora value: X: %.2f Y: %.2f", model.PixelToHardness(x), model.PixelToRoughness(y)));
}

void TdlgRHGrid::RasterRelease(int x, int y) {
  // A release without a press on the raster before it has no anchor and is ignored.
  if (!dragging_) return;
  dragging_ = false;
  Image1->Dragged = QRect();
  Image1->update();
  x = std::clamp(x, 0, S);
  y = std::clamp(y, 0, S);
  // With no width or no height there is no area, so this counts as a click: an anchor of (100, 50)
  // released at (140, 50) selects a line and draws none.
  if (x == anchor_.x() || y == anchor_.y()) {
    const int n = model.SelectRowAt(model.PixelToHardness(x), model.PixelToRoughness(y));
    if (n < 0) Tell("A box of a line in use is not a valid floating point value");
    // Zero means that no line's rectangle holds the point; the current selection then stays.
    if (n > 0) SelectLine(n);
    return;
  }
  // Normalising lets the drag run in any direction, so the corners reach the model as left, top,
  // right and bottom.
  const QRect r = QRect(anchor_, QPoint(x, y)).normalized();
  const int line = cbxLine->currentIndex() + 1;
  model.SetRowFromRect(line, r.left(), r.top(), r.right(), r.bottom(), ColorBox32->Colour());
  ValueListEditor1->setFocus();
  ShowModel();
  btnSave->setEnabled(true);
}

// ---- palette files
void TdlgRHGrid::AfterLoad(bool ok, const std::string& message) {
  if (!message.empty()) Tell(message);
  if (!ok) return;
  ShowModel();
  lblRHPalette->setText(q(model.CurrentFile));
  btnSave->setEnabled(false);
  if (host_) host_->RefreshSeafloorLegend();
}

bool TdlgRHGrid::OpenPalette(const std::string& fileName) {
  std::string message;
  const bool ok = model.OpenPalette(fileName, message);
  AfterLoad(ok, message);
  return ok;
}

// Reads the model's current file again, which is how "Undo" drops edits that were not saved.
bool TdlgRHGrid::LoadCurrent() {
  std::string message;
  const bool ok = model.LoadRHPalette(model.CurrentFile, message);
  AfterLoad(ok, message);
  return ok;
}

void TdlgRHGrid::btnReloadClick() {
  Busy busy;
  LoadCurrent();
}

void TdlgRHGrid::btnRefreshClick() {
  Busy busy;
  if (host_) host_->RefreshSeafloorTexture();
}

void TdlgRHGrid::btnSaveClick() {
  std::string name = model.PaletteName;
  // Leaving here, or after a failed write below, keeps btnSave enabled; closeEvent takes that as
  // the sign that nothing was saved.
  if (InputText("Save Palette", "Enter Palette Name (no file extention)", name, 0) != 1 || name.empty()) return;
  std::string message;
  if (!model.SaveRHPalette(name, QDate::currentDate().toString("dd/MM/yyyy").toStdString(), message)) {
    Tell(message);
    return;
  }
  lblRHPalette->setText(q(model.SavedFileName));
  btnSave->setEnabled(false);
  if (!host_) return;
  host_->SetSeafloorPaletteName(model.SavedFileName);
  host_->RefreshSeafloorTexture();
  host_->FillSeafloorPaletteList();
  host_->RefreshSeafloorLegend();
}

// Leaves without asking: a successful reload drops the edits and disables btnSave, so closeEvent
// has no question to put.
void TdlgRHGrid::btnExitClick() {
  chkShowPoints->setChecked(false);
  chkShowPointsClick();
  btnReloadClick();
  // The reload has just been done, and the flag keeps hideEvent from doing it again during
  // close().
  reloaded_ = true;
  close();
  // Cleared here as well, because a close that was refused never reaches hideEvent.
  reloaded_ = false;
}

void TdlgRHGrid::btnCreateNewClick() {
  model.CurrentFile.clear();
  btnReload->setEnabled(false);
  int scale = -1;
  {
    // The inner block destroys this dialog before the next question opens.
    TdlgMessage dlg(this);
    dlg.setWindowTitle("Palette Scale");
    dlg.lblMsg->setText("Select palette lookup scale to use.");
    dlg.btnMsg1->setText("Default");
    dlg.btnMsg2->setText("Roxann");
    dlg.SetStyle(1);
    dlg.exec();
    if (dlg.Choice == 1) scale = 0;
    if (dlg.Choice == 2) scale = 1;
  }
  // Closing the question without choosing a scale leaves -1, and the lines, colours and bounds are
  // kept.
  if (scale < 0) return;
  model.StartNewPalette(scale);
  lblRHPalette->clear();
  ShowModel();
  if (AskDialogYesNo("Do you wish to pre-load default values")) {
    TdlgMessage dlg(this);
    dlg.setWindowTitle("Palette Type");
    dlg.lblMsg->setText("Select type of palette to create.");
    // A single ampersand would mark a shortcut key; doubled, it shows as one.
    dlg.btnMsg1->setText("R && H Palette");
    dlg.btnMsg2->setText("Rough Only");
    dlg.btnMsg3->setText("Hard Only");
    dlg.SetStyle(2);
    dlg.exec();
    if (dlg.Choice >= 1 && dlg.Choice <= 3) {
      model.Preload(dlg.Choice == 1 ? TRHGridModel::RoughAndHard
                                    : dlg.Choice == 2 ? TRHGridModel::RoughOnly : TRHGridModel::HardOnly);
      PageControl1->setCurrentWidget(tabMap);
    }
  }
  // Runs with or without preloaded values, so a palette started empty has its colours too.
  model.SetDefaultColours();
  btnSave->setEnabled(true);
  DrawPalette();
  // The refresh sets the colour box but not the map's pen, which would otherwise keep the colour
  // from before the defaults.
  cbxLineChange();
}

// ---- life cycle
void TdlgRHGrid::showEvent(QShowEvent* e) {
  PageControl1->setCurrentWidget(tabMap);
  // Starting a new palette switches Undo off; the next showing of the dialog makes it available
  // again.
  btnReload->setEnabled(true);
  reloaded_ = false;
  QDialog::showEvent(e);
}

void TdlgRHGrid::closeEvent(QCloseEvent* e) {
  if (btnSave->isEnabled()) {
    // Cancel, or a save that did not happen (its name not given), keeps the editor open with
    // the edits: closing would drop them.
    const int answer = AskDialogYesNoCancel("Do you wish to save your changes?");
    if (answer < 0) {
      e->ignore();
      return;
    }
    if (answer > 0) {
      btnSaveClick();
      // Save still enabled means that the name was not given or the file was not written.
      if (btnSave->isEnabled()) {
        e->ignore();
        return;
      }
    } else {
      btnReloadClick();
      // The answer No has already reloaded the file, so hideEvent need not.
      reloaded_ = true;
    }
  }
  // Reached by every close that goes ahead, so the terrain is redrawn after a save, after dropped
  // edits and when nothing was changed.
  btnRefreshClick();
  btnSave->setEnabled(false);
  e->accept();
}

void TdlgRHGrid::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  // Hiding the dialog returns the model to its file unless that was just done. A spontaneous hide
  // comes from the window system, as when minimising, and must not cost the user the edits.
  if (!e->spontaneous() && !reloaded_) btnReloadClick();
  reloaded_ = false;
}

bool TdlgRHGrid::eventFilter(QObject* watched, QEvent* e) {
  if (watched == Shape1 && e->type() == QEvent::Paint) {
    QPainter p(Shape1);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2));
    // The circle is inset by 1 because half of the 2 wide pen falls outside it; drawn at 0 it
    // would be cut off by the 20 by 20 widget.
    p.drawEllipse(QRectF(1, 1, 18, 18));
    // Returning true ends the event here, so the widget's own painting does not follow.
    return true;
  }
  if (e->type() == QEvent::MouseButtonRelease) {
    // The comma runs the question first and then returns true, which keeps the release from the
    // box itself.
    if (watched == edtE1Max) return AskLimit(E1Max), true;
    if (watched == edtE1Min) return AskLimit(E1Min), true;
    if (watched == edtE2Min) return AskLimit(E2Min), true;
    if (watched == edtE2Max) return AskLimit(E2Max), true;
    const QVariant row = watched->property("row");
    // Only the line number labels carry this property. A click on one picks its line for "Clear
    // Line"; other watched widgets go on to the default handling.
    if (row.isValid()) {
      cbxClear->setCurrentIndex(row.toInt() - 1);
      return true;
    }
  }
  return QDialog::eventFilter(watched, e);
}
