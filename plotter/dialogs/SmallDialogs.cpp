/*
 * Builds the plotter's small dialogs and the free functions that run them. The dialogs lay out
 * their widgets in the constructor and report an answer either as the exec() result passed to
 * done() or, for the two- or three-button question, in Choice. InputText keeps its form only for
 * the length of one call, while the notice and the please-wait window are shown without blocking,
 * delete themselves on close and are tracked through QPointers that turn null with them. The help
 * functions build a page path and hand it to one shared, replaceable opener.
 */
#include "plotter/dialogs/SmallDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <vector>

#include "Common/components/HelpPages.h"
#include "Common/components/MessageBoxes.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
// CustomizeWindowHint switches off the default title bar buttons, so a dialog gets only what is
// listed. One that wants a close button has to add WindowCloseButtonHint itself, as the text input
// and the question do.
constexpr Qt::WindowFlags kFixedDialog = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                                         Qt::WindowTitleHint;
}  // namespace

// ---------------------------------------------------------------- TTxtInpFrm
// It stands as a message box does: over the window that asks, which may stay on top.
TTxtInpFrm::TTxtInpFrm(QWidget* parent)
    : QDialog(parent, kFixedDialog | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
  setObjectName("TxtInpFrm");
  setWindowTitle("Get Input");
  inpLbl = new QLabel(this);
  inpLbl->setObjectName("inpLbl");
  InfoEdit = new QLineEdit(this);
  InfoEdit->setObjectName("InfoEdit");
  InfoEdit->setMinimumWidth(260);
  OkBtn = new QPushButton("OK", this);
  OkBtn->setObjectName("OkBtn");
  OkBtn->setDefault(true);
  Cancelbtn = new QPushButton("Cancel", this);
  Cancelbtn->setObjectName("Cancelbtn");
  DeleteBtn = new QPushButton("Delete", this);
  DeleteBtn->setObjectName("DeleteBtn");
  // The codes given to done() are what exec(), and through it InputText, returns. Escape and the
  // title bar's close button go through QDialog::reject() instead and come back as 0.
  connect(OkBtn, &QPushButton::clicked, this, [this] { done(1); });
  connect(Cancelbtn, &QPushButton::clicked, this, [this] { done(2); });
  connect(DeleteBtn, &QPushButton::clicked, this, [this] { done(7); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(OkBtn);
  buttons->addWidget(Cancelbtn);
  buttons->addWidget(DeleteBtn);
  auto* v = new QVBoxLayout(this);
  v->addWidget(inpLbl);
  v->addWidget(InfoEdit);
  v->addLayout(buttons);
}

int InputText(const std::string& title, const std::string& prompt, std::string& value, int buttons) {
  // The unit's one form, freed on every way out.
  static QPointer<TTxtInpFrm> form;
  // The QPointer turns null by itself if the owner window is destroyed and takes the form with it.
  if (!form) form = new TTxtInpFrm(boxes::Owner(nullptr));
  // The guard's destructor runs on a normal return and on an exception alike. It runs after value
  // has been read, and clearing the pointer makes the next call start with a new form. Deleting a
  // null pointer does nothing, so a form that is already gone does no harm.
  struct Free {
    ~Free() {
      delete form.data();
      form = nullptr;
    }
  } free;
  // Only the Delete bit is tested: 4 or 7 shows the button, 3 hides it.
  form->DeleteBtn->setVisible((buttons & kInputDelete) != 0);
  form->setWindowTitle(q(title));
  form->inpLbl->setText(q(prompt));
  form->InfoEdit->setText(q(value));
  const int result = form->exec();
  // exec() runs a nested event loop in which the form can be destroyed along with its owner; value
  // then keeps what the caller passed in. Otherwise it is overwritten whatever button was pressed,
  // so a caller that wants Cancel to change nothing must look at the result first.
  if (form) value = form->InfoEdit->text().toStdString();
  return result;
}

// ---------------------------------------------------------------- TdlgMessage
TdlgMessage::TdlgMessage(QWidget* parent)
    : QDialog(parent, kFixedDialog | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
  setObjectName("dlgMessage");
  setWindowTitle("Benthora");
  lblMsg = new QLabel(this);
  lblMsg->setObjectName("lblMsg");
  lblMsg->setWordWrap(true);
  lblMsg->setMinimumWidth(300);
  // The buttons stand at fixed places in their strip, as the callers' two- and three-button
  // layouts expect.
  strip_ = new QWidget(this);
  strip_->setFixedSize(337, 33);
  btnMsg1 = new QPushButton(strip_);
  btnMsg2 = new QPushButton(strip_);
  btnMsg3 = new QPushButton("Cancel", strip_);
  QPushButton* all[] = {btnMsg1, btnMsg2, btnMsg3};
  for (int i = 0; i < 3; ++i) {
    all[i]->setObjectName(QString("btnMsg%1").arg(i + 1));
    // i is captured by value, so each button keeps its own number, 1 to 3, for Choice.
    connect(all[i], &QPushButton::clicked, this, [this, i] { pressed(i + 1); });
  }
  placeButtons();
  auto* v = new QVBoxLayout(this);
  v->addWidget(lblMsg);
  v->addWidget(strip_, 0, Qt::AlignHCenter);
}

// Style is stored because placeButtons() runs again in showEvent() and must choose the same layout
// there.
void TdlgMessage::SetStyle(int style) {
  Style = style;
  if (style == 1) btnMsg3->hide();
  placeButtons();
}

void TdlgMessage::showEvent(QShowEvent* e) {
  placeButtons();  // the captions are the caller's, set after creation
  QDialog::showEvent(e);
}

// The buttons stand at fixed places in their strip, as the callers' two- and three-button layouts
// expect; a caption that needs more room than 75 pixels widens all of them alike, keeping the
// 20-pixel gaps and the row centred, so that no caption is cut.
void TdlgMessage::placeButtons() {
  const bool two = Style == 1;
  std::vector<QPushButton*> shown{btnMsg1, btnMsg2};
  if (!two) shown.push_back(btnMsg3);
  int w = 75;
  for (QPushButton* b : shown) {
    QStyleOptionButton o;
    o.initFrom(b);
    o.text = b->text();
    // The style's contents rectangle is the part of the button left for text, so width minus room
    // is what frame and padding take up.
    const int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &o, b).width();
    // A doubled ampersand is drawn as a single one, so it is measured as one.
    const int text = b->fontMetrics().horizontalAdvance(QString(b->text()).replace("&&", "&"));
    // A 75-pixel button with 65 pixels of room and a 100-pixel caption needs 75 - 65 + 100 + 4 =
    // 114. Frame and padding are measured afresh from the present width, so calling this again on
    // widened buttons does not make them grow further.
    w = std::max(w, b->width() - room + text + 4);
  }
  const int n = int(shown.size()), gap = 20, row = n * w + (n - 1) * gap;
  // No caption needs more room, so the fixed places apply. They have the same 20-pixel gap, as in
  // 131 - 36 - 75. The third place is only reached with three buttons. The strip's width is set
  // back too, in case longer captions had widened it earlier.
  if (w == 75) {
    strip_->setFixedWidth(337);
    const int lefts[] = {two ? 88 : 36, two ? 183 : 131, 226};
    for (int i = 0; i < n; ++i) shown[std::size_t(i)]->setGeometry(lefts[i], 4, 75, 25);
    return;
  }
  // The strip keeps at least 36 pixels on both sides. Three buttons of 114 make a row of 3 * 114 +
  // 2 * 20 = 382 and a strip of 454, with the buttons at 36, 170 and 304.
  const int stripWidth = std::max(337, row + 2 * 36);
  strip_->setFixedWidth(stripWidth);
  for (int i = 0; i < n; ++i) shown[std::size_t(i)]->setGeometry((stripWidth - row) / 2 + i * (w + gap), 4, w, 25);
}

// accept() gives the same exec() result for all three buttons, so callers tell them apart by
// Choice, which is set before the dialog ends.
void TdlgMessage::pressed(int n) {
  Choice = n;
  accept();
}

// ---------------------------------------------------------------- TdlgMsg
TdlgMsg::TdlgMsg(QWidget* parent) : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("dlgMsg");
  setWindowTitle("Benthora 3D");
  // Closing deletes the window, so it must be created with new and watched through a QPointer.
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0x80, 0xFF, 0xFF));  // pale cyan
  setPalette(p);
  lblMsg = new QLabel(this);
  lblMsg->setObjectName("lblMsg");
  lblMsg->setWordWrap(true);
  lblMsg->setFrameStyle(QFrame::Box | QFrame::Plain);
  lblMsg->setMargin(8);
  QFont f("Arial");
  f.setBold(true);
  lblMsg->setFont(f);
  lblMsg->setMinimumWidth(280);
  auto* v = new QVBoxLayout(this);
  v->addWidget(lblMsg);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(5000);
  connect(Timer1, &QTimer::timeout, this, [this] { close(); });
  // The five seconds run from construction, not from show().
  Timer1->start();
}

// While a notice is still open, its text is replaced and its timer runs on: a text set three
// seconds after the first one is shown for the remaining two.
void ShowNotice(QPointer<TdlgMsg>& holder, const std::string& text, QWidget* parent) {
  if (!holder) holder = new TdlgMsg(parent);
  holder->lblMsg->setText(q(text));
  holder->show();
}

// ---------------------------------------------------------------- TdlgProgress
namespace {
// Shared by the three please-wait functions. It also turns null when the parent window is
// destroyed together with the dialog.
QPointer<TdlgProgress> gPleaseWait;
}

TdlgProgress::TdlgProgress(QWidget* parent)
    : QDialog(parent, kFixedDialog | Qt::WindowStaysOnTopHint) {
  setObjectName("dlgProgress");
  setWindowTitle("Benthora");
  setAttribute(Qt::WA_DeleteOnClose);
  // text_ has its default from the class before this body runs, so the label is filled even if
  // SetMessage() is never called.
  Label1 = new QLabel(q(text_), this);
  Label1->setObjectName("Label1");
  Label1->setWordWrap(true);
  Label1->setAlignment(Qt::AlignCenter);
  QFont f("Arial");
  f.setPixelSize(17);
  Label1->setFont(f);
  auto* v = new QVBoxLayout(this);
  v->addWidget(Label1);
  setMinimumSize(340, 110);
}

void TdlgProgress::SetMessage(const std::string& text) {
  text_ = text;
  Label1->setText(q(text));
}

void ShowPleaseWait(const std::string& text) {
  if (!gPleaseWait) gPleaseWait = new TdlgProgress(QApplication::activeWindow());
  gPleaseWait->SetMessage(text);
  gPleaseWait->show();
  // The caller is usually about to block the event loop, so the window has to be painted now. This
  // also delivers other waiting events, so slots may run before the function returns.
  QApplication::processEvents();
}

void ClosePleaseWait(const std::string& text) {
  // After ShowPleaseWait("A") and ShowPleaseWait("B"), closing "A" does nothing and the window
  // stays until "B" is closed.
  if (gPleaseWait && gPleaseWait->Message() == text) {
    TdlgProgress* w = gPleaseWait;
    // Deletion on close is deferred to the event loop. Letting go of the pointer first makes a
    // ShowPleaseWait() that follows at once create a new window instead of reusing the dying one.
    gPleaseWait = nullptr;
    w->close();
  }
}

TdlgProgress* PleaseWaitWindow() { return gPleaseWait; }

// ---------------------------------------------------------------- TdlgBkTimerDialog
TdlgBkTimerDialog::TdlgBkTimerDialog(QWidget* parent)
    : QDialog(parent, kFixedDialog) {
  setObjectName("dlgBkTimerDialog");
  setWindowTitle("Backup Reminder");
  lblTmrDialog = new QLabel("Warning backup overdue!", this);
  lblTmrDialog->setObjectName("lblTmrDialog");
  lblTmrDialog->setStyleSheet("color: red; font-weight: bold;");
  lblBkText = new QLabel("It has been 7 days since your last backup", this);
  lblBkText->setObjectName("lblBkText");
  lblBkText->setWordWrap(true);
  lblBkText->setMinimumWidth(340);
  lblSeconds = new QLabel("120", this);
  lblSeconds->setObjectName("lblSeconds");
  lblSeconds->setStyleSheet("color: red;");
  btnStartBackup = new QPushButton("Start Backup Wizard", this);
  btnStartBackup->setObjectName("btnStartBackup");
  btnIgnore = new QPushButton("Ignore Backup", this);
  btnIgnore->setObjectName("btnIgnore");
  connect(btnStartBackup, &QPushButton::clicked, this, [this] { done(6); });
  connect(btnIgnore, &QPushButton::clicked, this, [this] { done(5); });
  auto* count = new QHBoxLayout;
  count->addWidget(new QLabel("Default ignore backup in", this));
  count->addWidget(lblSeconds);
  count->addWidget(new QLabel("seconds", this));
  count->addStretch();
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnStartBackup);
  buttons->addWidget(btnIgnore);
  auto* v = new QVBoxLayout(this);
  v->addWidget(lblTmrDialog);
  v->addWidget(lblBkText);
  v->addLayout(count);
  v->addLayout(buttons);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

// The countdown starts here and not in the constructor, so a dialog shown again begins at 120 once
// more.
void TdlgBkTimerDialog::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  QApplication::beep();
  SecondsLeft = 120;
  lblSeconds->setText("120");
  Timer1->start();
}

void TdlgBkTimerDialog::Timer1Timer() {
  --SecondsLeft;
  lblSeconds->setText(QString::number(SecondsLeft));
  if (SecondsLeft <= 0) {
    // Stopped before done(), since a dialog that outlives its closing would otherwise go on
    // ticking below zero.
    Timer1->stop();
    done(5);
  }
}

// Escape is the dialog's cancel key, and its cancel button is "Start Backup Wizard".
void TdlgBkTimerDialog::reject() { btnStartBackup->click(); }

std::string BackupReminderText(double days) {
  // nearbyint() rounds halves to the even number in the default rounding mode: 6.5 days gives 6
  // and 7.5 gives 8.
  return "It has been " + std::to_string(static_cast<long long>(std::nearbyint(days))) +
         " days since your last backup. Do you wish to backup now?";
}

// ---------------------------------------------------------------- TdlgSealevel
TdlgSealevel::TdlgSealevel(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
  setObjectName("dlgSealevel");
  setWindowTitle("Sealevel Plane");
  chkDisplaySealevel = new QCheckBox("Display sealevel plane", this);
  chkDisplaySealevel->setObjectName("chkDisplaySealevel");
  tbTransp = new QSlider(Qt::Horizontal, this);
  tbTransp->setObjectName("tbTransp");
  // 0 is the end labelled Transparent and 10 the end labelled Opaque.
  tbTransp->setRange(0, 10);
  tbTransp->setTickPosition(QSlider::TicksBelow);
  btnOk = new QPushButton("Ok", this);
  btnOk->setObjectName("btnOk");
  btnCancel = new QPushButton("Cancel", this);
  btnCancel->setObjectName("btnCancel");
  connect(btnOk, &QPushButton::clicked, this, [this] { done(1); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
  auto* bar = new QHBoxLayout;
  bar->addWidget(new QLabel("Transparent", this));
  bar->addWidget(tbTransp, 1);
  bar->addWidget(new QLabel("Opaque", this));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  auto* v = new QVBoxLayout(this);
  v->addWidget(chkDisplaySealevel);
  v->addWidget(new QLabel("Sealevel plane transparency level", this));
  v->addLayout(bar);
  v->addLayout(buttons);
  setMinimumWidth(320);
}

// ---------------------------------------------------------------- texts
void MessageText(int number, bool capitalise, std::string& text) {
  switch (number) {
    case 1: text = "colour"; break;
    case 2: text = "metre"; break;
    case 3: text = "metres"; break;
    case 100:
      text = "To create a new palette click on the colour palette to start adding different colours from top to "
             "bottom(deepest color). Finally click [Save]";
      break;
    default: break;
  }
  // This also applies to a number without a text of its own: the caller's string then stays but
  // gets a capital first letter. The cast is needed because toupper() is undefined for negative
  // char values.
  if (capitalise && !text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
}

// ---------------------------------------------------------------- help
namespace {
std::function<bool(const std::string&)>& helpOpener() {
  // The function-local static is built on first use, and the returned reference lets
  // SetHelpOpener() replace it for all later calls. fromLocalFile() turns the path into a proper
  // file URL, spaces included.
  static std::function<bool(const std::string&)> opener = [](const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(q(path)));
  };
  return opener;
}
}  // namespace

void SetHelpOpener(std::function<bool(const std::string& path)> opener) { helpOpener() = std::move(opener); }

// Always the absolute install folder: a page is never looked up from the current folder.
std::string HelpPagePath(int context) {
  // Context 12 gives "12.html". The install path is read on every call, so a later change to the
  // record takes effect.
  const std::string page = context == 0 ? "index.html" : std::to_string(context) + ".html";
  return helppages::PagePath(uORV_Classes::ConfigRecord.InstallPath, "benthora", page);
}

// An empty opener set through SetHelpOpener() makes this return false instead of throwing.
bool ShowHelpContents() { return helpOpener() && helpOpener()(HelpPagePath(0)); }

bool ShowHelpContext(int context) {
  std::string path = HelpPagePath(context);
  // A context without a page of its own opens the contents.
  if (!std::filesystem::exists(path)) path = HelpPagePath(0);
  // The contents page itself is not checked for; the result is whatever the opener reports.
  return helpOpener() && helpOpener()(path);
}
