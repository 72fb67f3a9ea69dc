/*
 * Shows one mark's details in a small tool window that stays on top, and passes what the user does
 * with it to optional callbacks. It stores nothing itself beyond the shown state: saving,
 * deleting, plot, colour, depth and text changes go out through the On... functions. The owner
 * fills it through the Set... methods; SetText, SetSliderRange and SetLocked raise quiet_ while
 * they work, so their own changes are not reported as the user's. Two free functions convert
 * between a height and a slider position.
 */
#include "plotter/vessel/dTBMarks.h"

#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include "Common/components/ORVPanel.h"
#include "Common/settings/uORV_Functions.h"
#include "plotter/vessel/WinColour.h"

namespace marks {
// The two functions are exact inverses and must be changed together. Height -30 over bed depth 200
// at altitude 0 gives -30 + 200 - 0 - 100 = 70, and 70 - 200 + 0 + 100 gives -30 again. Neither
// limits its result to the slider's range.
int SliderPosition(int height, int bedDepth, int lakeAltitude) { return height + bedDepth - lakeAltitude - 100; }
int SliderHeight(int position, int bedDepth, int lakeAltitude) { return position - bedDepth + lakeAltitude + 100; }
}  // namespace marks

namespace {
template <class W>
W* named(W* w, const char* name) {
  w->setObjectName(name);
  return w;
}
bool keyboardInstalled() { return !uORV_Functions::OnScreenKeyboardProgram().empty(); }
}  // namespace

TdlgTBMarks::TdlgTBMarks(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("dlgTBMarks");
  setWindowTitle("Marks");
  setFixedSize(228, 415);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  pnlMain = named(new TORVPanel(this), "pnlMain");
  pnlMain->SetColor(QColor(0x3F, 0x3F, 0x3F));
  outer->addWidget(pnlMain);
  auto* g = new QGridLayout(pnlMain);
  g->setContentsMargins(6, 6, 6, 6);
  g->setVerticalSpacing(3);
  lblLineMark = named(new QLabel("Current Mark", pnlMain), "lblLineMark");
  QFont f = lblLineMark->font();
  f.setBold(true);
  lblLineMark->setFont(f);
  // Tag 2 marks the heading, which SetNightColours paints aqua where other labels turn white.
  lblLineMark->setProperty("tag", 2);
  g->addWidget(lblLineMark, 0, 0, 1, 3);
  lblMkLat = named(new QLabel(pnlMain), "lblMkLat");
  lblMkLong = named(new QLabel(pnlMain), "lblMkLong");
  lblDepthCaption = named(new QLabel("Depth", pnlMain), "lblDepthCaption");
  lblMkDepth = named(new QLabel(pnlMain), "lblMkDepth");
  lblMkDate = named(new QLabel(pnlMain), "lblMkDate");
  lblDistToBoat = named(new QLabel("Range:", pnlMain), "lblDistToBoat");
  lblBearing = named(new QLabel("Bearing:", pnlMain), "lblBearing");
  lblMkGroup = named(new QLabel("Plot:", pnlMain), "lblMkGroup");
  g->addWidget(lblMkLat, 1, 0, 1, 2);
  g->addWidget(lblMkLong, 2, 0, 1, 2);
  auto* depthRow = new QHBoxLayout;
  depthRow->setSpacing(8);  // the caption and its value apart
  depthRow->addWidget(lblDepthCaption);
  depthRow->addWidget(lblMkDepth, 1);
  g->addLayout(depthRow, 3, 0, 1, 2);
  g->addWidget(lblMkDate, 4, 0, 1, 2);
  g->addWidget(lblDistToBoat, 5, 0, 1, 2);
  g->addWidget(lblBearing, 6, 0, 1, 2);
  g->addWidget(lblMkGroup, 7, 0, 1, 2);
  cbxPlots3 = named(new QComboBox(pnlMain), "cbxPlots3");
  g->addWidget(cbxPlots3, 8, 0, 1, 2);
  auto* colourRow = new QHBoxLayout;
  shpColour = named(new QFrame(pnlMain), "shpColour");
  shpColour->setFixedSize(22, 22);
  btnColourSelector = named(new QToolButton(pnlMain), "btnColourSelector");
  btnColourSelector->setText("...");
  colourRow->addWidget(shpColour);
  colourRow->addWidget(btnColourSelector);
  colourRow->addStretch(1);
  g->addLayout(colourRow, 9, 0, 1, 2);
  mmoMark = named(new QPlainTextEdit(pnlMain), "mmoMark");
  g->addWidget(mmoMark, 10, 0, 1, 2);
  btnSave = named(new QPushButton("Save", pnlMain), "btnSave");
  btnDelete = named(new QPushButton("Delete", pnlMain), "btnDelete");
  btnKeyboard = named(new QPushButton("Virtual Keyboard", pnlMain), "btnKeyboard");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnSave);
  buttons->addWidget(btnDelete);
  g->addLayout(buttons, 11, 0, 1, 2);
  g->addWidget(btnKeyboard, 12, 0, 1, 2);
  // Decided once, when the window is built; a keyboard program set up later does not bring the
  // button back in this window.
  btnKeyboard->setVisible(keyboardInstalled());
  lblHeight = named(new QLabel("Height", pnlMain), "lblHeight");
  sldMarkDepth = named(new QSlider(Qt::Vertical, pnlMain), "sldMarkDepth");
  sldMarkDepth->setToolTip("mark or line depth");
  btnMarkLock = named(new QToolButton(pnlMain), "btnMarkLock");
  btnMarkLock->setCheckable(true);
  btnMarkLock->setText("Lock");
  btnMarkLock->setToolTip("Lock Mark in place");
  g->addWidget(lblHeight, 1, 2);
  // Spans nine rows, 2 to 10, beside the texts, which leaves row 1 for its caption and row 11 for
  // the lock.
  g->addWidget(sldMarkDepth, 2, 2, 9, 1, Qt::AlignHCenter);
  g->addWidget(btnMarkLock, 11, 2);
  // Both calls must follow the creation of the widgets: SetColour paints shpColour, and
  // SetNightColours reaches only the labels and buttons that exist by then.
  SetColour(-1);
  SetNightColours(false);

  connect(mmoMark, &QPlainTextEdit::textChanged, this, [this] {
    if (!quiet_ && OnTextChanged) OnTextChanged();
  });
  mmoMark->installEventFilter(this);
  connect(sldMarkDepth, &QSlider::valueChanged, this, [this](int v) {
    if (!quiet_ && OnSliderChanged) OnSliderChanged(v);
  });
  // Needs no quiet_ check, because only letting go of a dragged handle emits it. Keys and the
  // wheel change the value without a release, so they reach OnSliderChanged alone.
  connect(sldMarkDepth, &QSlider::sliderReleased, this, [this] {
    if (OnSliderReleased) OnSliderReleased();
  });
  // The slider and colour button follow the lock in any case; quiet_ holds back only the report to
  // the owner.
  connect(btnMarkLock, &QToolButton::toggled, this, [this](bool down) {
    sldMarkDepth->setEnabled(!down);
    btnColourSelector->setEnabled(!down);
    if (!quiet_ && OnLockChanged) OnLockChanged(down);
  });
  connect(btnSave, &QPushButton::clicked, this, [this] {
    // The callback runs before close, so the owner can still read the fields of the open window.
    if (OnSave) OnSave();
    close();
  });
  connect(btnDelete, &QPushButton::clicked, this, [this] {
    if (OnDelete) OnDelete();
    close();
  });
  connect(btnKeyboard, &QPushButton::clicked, this, [this] {
    // Focus goes to the text first, so that what the on-screen keyboard types lands there.
    mmoMark->setFocus();
    if (OnKeyboard) OnKeyboard();
  });
  // activated is emitted for the user's choice only, so filling the box or setting its index needs
  // no quiet_.
  connect(cbxPlots3, &QComboBox::activated, this, [this](int index) {
    if (OnPlotChosen) OnPlotChosen(index);
  });
  connect(btnColourSelector, &QToolButton::clicked, this, [this] { colourClicked(); });
}

// ChooseColour, when set, stands in for Qt's colour dialog; it receives the present colour, may
// change it, and returns false to cancel. In Qt's dialog a cancel comes back as an invalid colour,
// and then nothing changes.
void TdlgTBMarks::colourClicked() {
  QColor c = WinColourToQColor(colour_);
  const bool ok = ChooseColour ? ChooseColour(c) : [&] {
    const QColor picked = QColorDialog::getColor(c, this, "Colour");
    if (!picked.isValid()) return false;
    c = picked;
    return true;
  }();
  if (!ok) return;
  // Has to be read before SetColour, which overwrites colour_.
  const int32_t old = colour_;
  SetColour(QColorToWinColour(c));
  // A record without a colour of its own only shows the choice.
  if (old == -1) return;
  if (OnColourChosen) OnColourChosen(colour_);
}

// Changes the swatch without calling OnColourChosen, so the owner can use it to load a record. The
// number is kept as given, -1 included, because colourClicked tests for it.
void TdlgTBMarks::SetColour(int32_t colour) {
  colour_ = colour;
  const QColor c = WinColourToQColor(colour);
  // The radius of 11 is half the fixed size of 22, which makes the swatch a circle.
  shpColour->setStyleSheet(QString("background:%1; border:1px solid black; border-radius:11px;").arg(c.name()));
}

void TdlgTBMarks::SetText(const QString& text) {
  quiet_ = true;
  mmoMark->setPlainText(text);
  quiet_ = false;
}

void TdlgTBMarks::SetSliderRange(int minimum, int maximum, int position) {
  // setRange alone can emit valueChanged, as Qt moves a value that falls outside the new limits;
  // quiet_ covers that step too. A position out of range is likewise pulled to the nearest limit.
  quiet_ = true;
  sldMarkDepth->setRange(minimum, maximum);
  sldMarkDepth->setValue(position);
  // Small ranges move by 1 and larger ones by 10: a maximum of 80 steps by 1, one of 400 by 10.
  sldMarkDepth->setSingleStep(maximum <= 100 ? 1 : 10);
  sldMarkDepth->setPageStep(maximum <= 100 ? 1 : 10);
  quiet_ = false;
}

void TdlgTBMarks::SetLocked(bool locked) {
  quiet_ = true;
  btnMarkLock->setChecked(locked);
  // setChecked emits toggled only when the state changes, so the two widgets are set here as well
  // and are right even if the lock already had this state.
  sldMarkDepth->setEnabled(!locked);
  btnColourSelector->setEnabled(!locked);
  quiet_ = false;
}

bool TdlgTBMarks::Locked() const { return btnMarkLock->isChecked(); }

// Restyles the widgets found at the time of the call; one added later keeps its default look until
// the next call. By day an empty sheet gives the buttons back their normal style, while the labels
// are set to black.
void TdlgTBMarks::SetNightColours(bool night) {
  night_ = night;
  pnlMain->SetColor(night ? QColor(0x3F, 0x3F, 0x3F) : palette().color(QPalette::Button));
  const QString button = night ? "background:#3F3F3F; color:white;" : "";
  for (QPushButton* b : findChildren<QPushButton*>()) b->setStyleSheet(button);
  for (QToolButton* b : findChildren<QToolButton*>()) b->setStyleSheet(button);
  for (QLabel* l : findChildren<QLabel*>())
    l->setStyleSheet(!night ? "color:black;" : l->property("tag").toInt() == 2 ? "color:aqua;" : "color:white;");
}

void TdlgTBMarks::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The owner gets its turn before the text takes the focus, so it can fill the window first.
  if (OnShown) OnShown();
  mmoMark->setFocus();
}

// Reports that the text has lost the focus, by a click elsewhere or a switch to another window.
// The event is passed on and not swallowed, so the text box still does its own focus handling.
bool TdlgTBMarks::eventFilter(QObject* o, QEvent* e) {
  if (o == mmoMark && e->type() == QEvent::FocusOut && OnTextLeft) OnTextLeft();
  return QWidget::eventFilter(o, e);
}
