/*
 * Builds the windows of the program's start and finds out what the graphics driver offers. The
 * splash holds a tiny OpenGL view; ShowAndCheck pumps events until that view has drawn once, and
 * the handler of that first render fills the graphics record and the labels. The caller uses the
 * record to decide whether to show the card warning, whose result tells it whether to go on. After
 * that the splash stays up as a progress display, driven by Progress. The history dialog stands
 * apart and shows a fixed text.
 */
#include "plotter/mainwindow/StartForms.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <cstdlib>

#include "Common/forms/ORVAboutBox.h"
#include "Common/service/rsFileVersion.h"
#include "Common/settings/uORV_Classes.h"
#include "platform/scene/GLApi.h"
#include "platform/scene/Viewer.h"
#include "plotter/startup/ProgramStart.h"

using uORV_Classes::ConfigRecord;

namespace {

QLabel* label(QWidget* parent, const char* name, const QString& text = {}) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

}  // namespace

TSplashfrm::TSplashfrm() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::SplashScreen) {
  setObjectName("Splashfrm");
  setWindowTitle("BENTHORA 3D");
  setFixedSize(494, 350);
  move(20, 20);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor(0, 0, 128));
  pal.setColor(QPalette::WindowText, Qt::white);
  setPalette(pal);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(24, 24, 24, 16);
  auto* title = new QLabel("BENTHORA 3D", this);
  QFont f = title->font();
  f.setPointSize(26);
  f.setBold(true);
  title->setFont(f);
  v->addWidget(title);
  lblMode = label(this, "lblMode");
  lblVersion = label(this, "lblVersion");
  lblRenderer = label(this, "lblRenderer");
  lblOpenGL = label(this, "lblOpenGL");
  lblTexUnits = label(this, "lblTexUnits");
  lblDB = label(this, "lblDB");
  // The window is fixed at 494 pixels, less 24 at each side, so a long renderer name has to wrap.
  // The labels start empty: the first render fills four of them, and the start code sets the mode
  // and the database.
  for (QLabel* l : {lblMode, lblVersion, lblRenderer, lblOpenGL, lblTexUnits, lblDB}) {
    l->setWordWrap(true);
    v->addWidget(l);
  }
  v->addStretch(1);
  PbarLbl = label(this, "PbarLbl", "Now loading...");
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setTextVisible(false);
  v->addWidget(PbarLbl);
  v->addWidget(ProgressBar1);
  // A 2 x 2 pixel view whose first render tells what the driver offers.
  GLSceneViewer1 = new TGLSceneViewer(this);
  GLSceneViewer1->setObjectName("GLSceneViewer1");
  // The view is tiny but must not be hidden: a hidden widget gets no paint event, so AfterRender
  // would not run and ShowAndCheck would wait for its whole time-out.
  GLSceneViewer1->setFixedSize(2, 2);
  GLSceneViewer1->AfterRender = [this] { GLSceneViewer1PostRender(); };
  v->addWidget(GLSceneViewer1);
}

// The view is deleted here, while the splash is still complete, because its AfterRender handler
// points back to the splash. Deleting a child also takes it off its parent's list, so the base
// class does not delete it again.
TSplashfrm::~TSplashfrm() {
  if (GLSceneViewer1) {
    GLSceneViewer1->hide();
    delete GLSceneViewer1;
    GLSceneViewer1 = nullptr;
  }
}

// Runs from the view's render, where the OpenGL context is current, as the gl calls below need.
// Later renders return at once, so the record is filled a single time.
void TSplashfrm::GLSceneViewer1PostRender() {
  if (info_.Rendered) return;
  info_.Rendered = true;
  const TGLApi& api = GLApi();
  const auto* ver = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // glGetString returns null on an error, and a std::string must not be built from null.
  info_.Version = ver ? ver : "";
  lblOpenGL->setText(QString("OpenGL: %1  GridSize: %2").arg(QString::fromStdString(info_.Version)).arg(ConfigRecord.GridSize));
  info_.Multitexture = api.Multitexture;
  // Starts at 1 because a failed glGetIntegerv leaves the variable untouched.
  int units = 1;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
  info_.TextureUnits = startup::TextureUnitsWithForceFiles(units, ConfigRecord.DataPath);
  lblTexUnits->setText(QString("Texture Units: %1").arg(info_.TextureUnits));
  info_.Renderer = api.Renderer;
  TrsFileVersion v;
  v.ReadFromFile(QCoreApplication::applicationFilePath().toStdString());
  lblVersion->setText(QString::fromStdString("Version: " + v.Version));
  lblRenderer->setText(QString::fromStdString("Renderer: " + info_.Renderer));
  // The handler unhooks itself (after this call returns).
  QMetaObject::invokeMethod(this, [this] { GLSceneViewer1->AfterRender = nullptr; }, Qt::QueuedConnection);
}

// On a time-out the record keeps its defaults: no multitexture, one texture unit and empty
// strings. The caller then treats it like a card that is too weak and shows the warning. The
// reference points into the splash, so a copy is needed to outlive it.
const TGraphicsInfo& TSplashfrm::ShowAndCheck(int timeoutMs) {
  show();
  raise();
  QElapsedTimer t;
  t.start();
  while (!info_.Rendered && t.elapsed() < timeoutMs) {
    // update only asks for a repaint; the paint itself happens inside processEvents. The time is
    // checked between passes, so a slow first render can run past the limit.
    GLSceneViewer1->update();
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return info_;
}

// For example, (0, -40) sets the maximum to 40 with "Extracting...", and (1, 25) then moves the
// bar to 25. The maximum has to come first, as QProgressBar ignores a value outside its range.
// Before a maximum is sent the range is Qt's 0 to 100, which is what the start code's 55 and 80
// rely on.
void TSplashfrm::Progress(int wParam, int lParam) {
  if (wParam != 0) {
    ProgressBar1->setValue(lParam);
  } else if (lParam != 0) {
    ProgressBar1->setMaximum(std::abs(lParam));
    PbarLbl->setText(lParam < 0 ? "Extracting..." : "Gridding...");
    ProgressBar1->setVisible(true);
    PbarLbl->setVisible(true);
  } else {
    ProgressBar1->setVisible(false);
    PbarLbl->setVisible(false);
  }
  // Lets the splash repaint during long work that does not return to the event loop. Clicks and
  // keys are held back until later, so they cannot start anything in the middle of that work.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The caller opens this when multitexture is missing or there are fewer than two units. Both
// values are shown as passed in, so the name is blank if the driver was never read.
TdlgCardWarning::TdlgCardWarning(const std::string& cardName, int textureUnits, QWidget* parent) : QDialog(parent) {
  setObjectName("dlgCardWarning");
  setWindowTitle("Graphics Card Warning");
  auto* v = new QVBoxLayout(this);
  auto* text = new QLabel(
      "Benthora draws the sea bed with several texture layers at once. This graphics card (or its driver) offers "
      "fewer than it needs, so the terrain may be drawn plainly, slowly or not at all.\n\n"
      "Updating the graphics driver, or a card with at least four texture units, solves this.",
      this);
  text->setWordWrap(true);
  v->addWidget(text);
  lblGC = label(this, "lblGC", QString::fromStdString("Graphics card: " + cardName));
  lblTS = label(this, "lblTS", QString("Texture units: %1").arg(textureUnits));
  v->addWidget(lblGC);
  v->addWidget(lblTS);
  auto* buttons = new QHBoxLayout;
  auto* proceed = new QPushButton("&Proceed", this);
  proceed->setObjectName("btnProceed");
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("btnCancel");
  buttons->addStretch(1);
  buttons->addWidget(proceed);
  buttons->addWidget(cancel);
  v->addLayout(buttons);
  connect(proceed, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  // Escape and the window's close button also end in Rejected, so anything but Proceed counts as a
  // refusal, and the caller then records a graphics card problem as the start-up state.
  connect(cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

TdlgHistory::TdlgHistory(QWidget* parent) : QDialog(parent, Qt::WindowStaysOnTopHint) {
  setObjectName("dlgHistory");
  setWindowTitle("Recent Update History");
  resize(480, 360);
  auto* v = new QVBoxLayout(this);
  auto* memo = new QPlainTextEdit(this);
  memo->setObjectName("memo");
  memo->setReadOnly(true);
  // The notes are part of the program, not read from a file, so a new entry means a change here.
  memo->setPlainText(
      "Version 3.0\n"
      "- Runs on Linux with the embedded Firebird engine; the plotter, the logging service and the import programs "
      "share one sounding database.\n"
      "- New start-up configuration dialog: database, data folder, grid size, screen size and start-up mode.\n"
      "- Profiles: create, save and delete display profiles from the palette toolbar.\n"
      "- The sea bed is drawn with depth colours, slope shading and contour lines.\n");
  v->addWidget(memo);
  auto* close = new QPushButton("Close", this);
  close->setObjectName("btnClose");
  connect(close, &QPushButton::clicked, this, &QDialog::accept);
  v->addWidget(close, 0, Qt::AlignRight);
}
