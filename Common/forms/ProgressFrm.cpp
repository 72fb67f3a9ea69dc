/*
 * Shows a long job's stage text, six counters and a bar in a frameless window that other code
 * drives by numbered messages. SendMessage passes two integers to HandleBar or HandleCounter on
 * the window's thread, where wParam (with the sign of lParam for the bar) picks the action and
 * lParam carries a count, position or maximum. The constructor leaves two properties on the labels
 * that later methods rely on: "tag" marks a counter for SetNightColours, and "right" tells
 * PlaceCaptions where a caption must end.
 */
#include "Common/forms/ProgressFrm.h"

#include <QApplication>
#include <QMetaObject>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <limits>

namespace {

const QColor kNightFace(0x3F, 0x3F, 0x3F);

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  l->move(left, top);
  return l;
}

// Works on a copy of the label's palette and changes one role, so its other colours stay as they
// were.
void SetFontColour(QLabel* l, const QColor& c) {
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, c);
  l->setPalette(p);
}

// The bar takes a value outside its range as its nearest end, as the window's users expect.
void SetBarPosition(QProgressBar* bar, long long v) {
  // QProgressBar ignores a value outside its range, so without these limits the bar would stay at
  // its old place. With a range of 0 to 100, 150 becomes 100.
  if (v < bar->minimum()) v = bar->minimum();
  if (v > bar->maximum()) v = bar->maximum();
  bar->setValue(static_cast<int>(v));
}

// A caption ends where its counter begins, whatever the width of the font that draws it.
void PlaceRight(QLabel* l, int right) {
  // For right = 82, a text 60 pixels wide gets w = 62 and x = 20. One 90 wide would start at -10,
  // so x becomes 2 and the label is cut to 80 pixels.
  const int w = l->fontMetrics().horizontalAdvance(l->text()) + 2;
  const int x = std::max(2, right - w);
  l->setGeometry(x, l->y(), right - x, l->sizeHint().height());
}

// The smallest int has no positive counterpart and std::abs on it is undefined, so it maps to the
// largest int.
int Magnitude(int v) { return v == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(v); }

}  // namespace

TProgressFrm::TProgressFrm(QWidget* parent) : QWidget(parent) {
  setObjectName("ProgressFrm");
  setWindowTitle("Progress");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
  setFixedSize(331, 117);
  QFont f("Arial");
  f.setPixelSize(13);
  setFont(f);
  setAutoFillBackground(true);

  ORVPanel1 = new TORVPanel(this);
  ORVPanel1->setObjectName("ORVPanel1");
  ORVPanel1->SetPanelType(TPanelType::Borders);
  ORVPanel1->SetBevelWidth(2);
  ORVPanel1->SetBorderColor(Qt::white);
  ORVPanel1->SetShadowColor(Qt::black);
  ORVPanel1->setGeometry(0, 0, 331, 117);

  // Each row holds the addresses of two member pointers, so the loop below both creates the labels
  // and fills the members. A new counter needs a row here as well as its members.
  struct Row {
    QLabel** caption;
    const char* captionName;
    const char* text;
    int captionLeft;
    QLabel** counter;
    const char* counterName;
    int counterLeft;
    int top;
  } rows[] = {
      {&lblDP, "lblDP", "Depth Pts:", 19, &lblPoints, "lblPoints", 86, 8},
      {&lblBP, "lblBP", "Bkgrd Pts:", 19, &lblEtopo, "lblEtopo", 86, 29},
      {&lblLP, "lblLP", "Land Pts:", 25, &lblLand, "lblLand", 86, 50},
      {&lblhardness, "lblhardness", "Hard Pts:", 192, &lblHardCt, "lblHardCt", 254, 8},
      {&lblRoughness, "lblRoughness", "Rough Pts:", 184, &lblRoughCt, "lblRoughCt", 254, 29},
      {&lblML, "lblML", "Marks Lines:", 174, &lblMarkCt, "lblMarkCt", 254, 50},
  };
  for (const Row& r : rows) {
    *r.caption = MakeLabel(ORVPanel1, r.captionName, r.text, r.captionLeft, r.top);
    (*r.caption)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    *r.counter = MakeLabel(ORVPanel1, r.counterName, "0", r.counterLeft, r.top);
    (*r.counter)->setProperty("tag", 2);
    // Counters grow to the right; the captions end where the counters begin.
    (*r.counter)->setMinimumWidth(r.counterLeft < 200 ? 80 : 70);
    (*r.caption)->setProperty("right", r.counterLeft - 4);
  }

  QFont narrow("Arial Narrow");
  narrow.setPixelSize(11);
  narrow.setBold(true);
  lblStep = MakeLabel(ORVPanel1, "lblStep", "Process", 25, 68);
  lblStep->setFont(narrow);
  pbarlbl = MakeLabel(ORVPanel1, "pbarlbl", "", 68, 68);
  pbarlbl->setFixedWidth(250);
  pbarlbl->setAttribute(Qt::WA_TranslucentBackground);
  lblProgress = MakeLabel(ORVPanel1, "lblProgress", "Progress", 22, 90);
  lblProgress->setFont(narrow);
  ProgressBar1 = new QProgressBar(ORVPanel1);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setGeometry(70, 90, 245, 17);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  for (QLabel* l : findChildren<QLabel*>()) l->adjustSize();
  pbarlbl->setFixedWidth(250);
  // These two captions have no counter; their right edges are set by hand to end before the stage
  // text and the bar.
  lblStep->setProperty("right", 66);
  lblProgress->setProperty("right", 68);
  PlaceCaptions();

  // This colours all the labels, so the grey of the two captions must be set after it. A later
  // call of SetNightColours turns them white or black like the other captions.
  SetNightColours(true);
  SetFontColour(lblStep, Qt::lightGray);
  SetFontColour(lblProgress, Qt::lightGray);

  if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - rect().center());
  show();
}

// Puts a comma wherever the number of digits still to come is a multiple of three: 1234567 has 7
// digits, so commas go before index 1 (6 left) and index 4 (3 left), giving 1,234,567. The
// magnitude is taken in unsigned arithmetic because negating the smallest long long would
// overflow.
QString TProgressFrm::FormatCount(long long v) {
  const bool neg = v < 0;
  unsigned long long u = neg ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  QString digits = QString::number(u);
  QString out;
  for (int i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return neg ? "-" + out : out;
}

// repaint() draws before it returns, whereas update() would wait for the event loop, which does
// not run while this thread is busy with a job.
void TProgressFrm::Repaint(QWidget* w) { w->repaint(); }

// Must run again whenever a caption's text changes, since the left edge depends on the text's
// width. Labels whose "right" is missing or 0 are left where they are.
void TProgressFrm::PlaceCaptions() {
  for (QLabel* l : {lblDP, lblBP, lblLP, lblhardness, lblRoughness, lblML, lblStep, lblProgress})
    if (const int right = l->property("right").toInt(); right > 0) PlaceRight(l, right);
}

void TProgressFrm::ShowWindow() {
  if (!isVisible()) show();
}

void TProgressFrm::Stage(const QString& text) {
  pbarlbl->setText(text);
  pbarlbl->adjustSize();
  pbarlbl->setFixedWidth(250);
  Repaint(pbarlbl);
}

void TProgressFrm::SendMessage(std::uint32_t msg, int wParam, int lParam) {
  // The arguments are captured by value because a queued call runs after the sender has returned.
  // Other message numbers do nothing.
  auto handle = [this, msg, wParam, lParam] {
    if (msg == kBarMessage)
      HandleBar(wParam, lParam);
    else if (msg == kCounterMessage)
      HandleCounter(wParam, lParam);
  };
  // Another thread's message is queued in order and never waits for the window: a worker that
  // reports while the window's thread waits for that worker must not stall both.
  if (QThread::currentThread() == thread())
    handle();
  else
    QMetaObject::invokeMethod(this, handle, Qt::QueuedConnection);
}

// The tests run in order: a positive wParam moves the bar to lParam; otherwise an lParam of 0
// hides the window; a negative wParam starts rendering; and for wParam 0 the sign of lParam picks
// the stage. So (0, -500) starts extracting and (0, 500) gridding, both with a maximum of 500.
void TProgressFrm::HandleBar(int wParam, int lParam) {
  if (wParam > 0) {
    SetBarPosition(ProgressBar1, lParam);
  } else if (lParam == 0) {
    hide();
  } else if (wParam < 0) {
    pbarlbl->setText("Rendering...");
    ProgressBar1->setMaximum(Magnitude(lParam));
    // The maximum is set first because the position is limited to it: with lParam 30 the bar ends
    // at 30, not 50.
    SetBarPosition(ProgressBar1, 50);
    ShowWindow();
  } else if (lParam < 0) {
    pbarlbl->setText("Extracting...");
    // lblPoints is not in this list, so the depth count stays on show when extraction starts.
    for (QLabel* l : {lblEtopo, lblLand, lblMarkCt, lblRoughCt, lblHardCt}) l->clear();
    SetBarPosition(ProgressBar1, 0);
    ProgressBar1->setMaximum(Magnitude(lParam));
    ShowWindow();
  } else {
    pbarlbl->setText("Gridding...");
    ProgressBar1->setMaximum(lParam);
    ShowWindow();
  }
  Repaint(pbarlbl);
}

// A positive wParam, whatever its value, means a new depth point count: it is painted at once and
// skips the rest. Zero and unlisted negative codes change no text. Codes that only set a counter
// leave the painting to the event loop.
void TProgressFrm::HandleCounter(int wParam, int lParam) {
  const QString n = FormatCount(lParam);
  if (wParam > 0) {
    lblPoints->setText(n);
    lblPoints->adjustSize();
    Repaint(lblPoints);
    return;
  }
  switch (wParam) {
    case -1000:
      hide();
      break;
    case -102:
      SetBarPosition(ProgressBar1, 0);
      ShowWindow();
      SetBarPosition(ProgressBar1, lParam);
      break;
    case -101:
      // An lParam of 0 gives the range 0 to 0, which Qt draws as a busy bar without a position.
      ProgressBar1->setMaximum(Magnitude(lParam));
      SetBarPosition(ProgressBar1, 0);
      ShowWindow();
      lblEtopo->setText("processing...");
      break;
    case -100:
      stored_ = lParam;
      break;
    case -19:
      lblMarkCt->setText(n);
      break;
    case -18:
      // Code -16 and ResetCounters blank this caption, so it is written again with the count and
      // then placed for its new width.
      lblRoughness->setText("Rough Pts:");
      PlaceCaptions();
      lblRoughCt->setText(n);
      break;
    case -17:
      Repaint(lblStep);
      Repaint(lblProgress);
      Stage("Loading..please wait");
      break;
    case -16:
      for (QLabel* l : {lblRoughCt, lblHardCt, lblRoughness, lblhardness}) l->clear();
      break;
    case -15:
      lblhardness->setText("Hard Pts:");
      PlaceCaptions();
      lblHardCt->setText(n);
      break;
    case -14:
      Stage("Processing roughness/hardness...");
      break;
    case -13:
      Stage("Extracting roughness/hardness...");
      break;
    case -12:
      Stage("Checking database for updates please wait...");
      break;
    case -11:
      Stage("Loading data please wait...");
      break;
    case -10:
      Repaint(lblStep);
      Repaint(lblProgress);
      Stage("Starting Benthora..please wait");
      break;
    case -9:
      Stage("Upgrading dabatase..please wait");
      lblEtopo->setText("Stage: " + n);
      // Sized here because the label is painted on the next line, before the common resizing after
      // the switch.
      lblEtopo->adjustSize();
      Repaint(lblEtopo);
      break;
    case -8:
      lblLand->setText(n);
      break;
    case -7:
      lblPoints->setText("wide area view");
      break;
    case -6:
      lblEtopo->setText(n);
      break;
    case -5:
    case -4:
      Stage("Gridding......");
      break;
    case -3:
      Stage("Extracting...Processing..");
      break;
    case -2:
      Stage("Extracting...Loading...");
      break;
    case -1:
      Stage("Extracting...Etopo...");
      break;
    default:
      break;
  }
  // Labels do not grow with their text by themselves; without this a longer number would be cut
  // off at the old width.
  for (QLabel* l : {lblPoints, lblEtopo, lblLand, lblHardCt, lblRoughCt, lblMarkCt}) l->adjustSize();
}

void TProgressFrm::ResetCounters(const QString& title) {
  for (QLabel* l : {pbarlbl, lblDP, lblStep, lblProgress}) SetFontColour(l, Qt::black);
  const QColor face = QApplication::palette().color(QPalette::Button);
  ORVPanel1->SetColor(face);
  lblDP->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lblDP->setText(title);
  // PlaceCaptions skips a "right" of 0. Otherwise the next -15 or -18 message would move the title
  // back beside its old counter.
  lblDP->setProperty("right", 0);  // the title stands at the top left from now on
  lblDP->move(8, 8);
  lblDP->adjustSize();
  for (QLabel* l : {lblBP, lblLP, lblRoughness, lblhardness, lblML, lblPoints, lblEtopo, lblLand, lblHardCt,
                    lblRoughCt, lblMarkCt})
    l->clear();
  SetBarPosition(ProgressBar1, 50);
  Repaint(lblStep);
  Repaint(lblProgress);
  Stage("Loading..please wait");
}

// Touches the bar directly instead of queueing, so it must be called on the window's thread;
// workers send kBarMessage with a positive wParam for the same effect.
void TProgressFrm::SetProgress(int position) { SetBarPosition(ProgressBar1, position); }

void TProgressFrm::SetNightColours(bool night) {
  night_ = night;
  const QColor face = night ? kNightFace : QApplication::palette().color(QPalette::Button);
  QPalette p = palette();
  p.setColor(QPalette::Window, face);
  setPalette(p);
  ORVPanel1->SetColor(face);
  // Labels without a "tag" read as 0 and get the caption colour; the counters carry 2.
  for (QLabel* l : findChildren<QLabel*>()) {
    const bool counter = l->property("tag").toInt() == 2;
    SetFontColour(l, counter ? (night ? QColor(Qt::cyan) : QColor(Qt::blue)) : (night ? Qt::white : Qt::black));
  }
}

// Lets a long job on the window's thread handle waiting events, including messages queued by
// workers. Other event handlers can run inside this call, so the caller's state must be
// consistent. On any other thread it does nothing.
void TProgressFrm::ProcessMessages() {
  if (QThread::currentThread() == thread()) QCoreApplication::processEvents();
}
