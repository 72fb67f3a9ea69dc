/*
 * Builds the about box and fills it once, in the constructor: the widgets come first, then the
 * texts from ReadAboutTexts are put into them. The owner can afterwards change the product name
 * and hand in a function that shows a disclaimer, which makes the button for it appear. Apart from
 * the dialog, ShowHelpContents opens a program's help page.
 */
#include "Common/forms/ORVAboutBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "Common/components/HelpPages.h"
#include "Common/forms/AboutInfo.h"

namespace {

QLabel* Named(QWidget* parent, const char* name, const QString& text = {}) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

// The product's mark: a sounding line over a sea bed.
QPixmap Logo() {
  QPixmap pm(72, 72);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sea(0, 0, 0, 72);
  sea.setColorAt(0, QColor(70, 160, 220));
  sea.setColorAt(1, QColor(10, 40, 110));
  p.fillRect(pm.rect(), sea);
  QPainterPath bed;
  // y grows downwards: the surface of the bed runs from 52 at the left edge through two curves to
  // 38, thus higher, at the right edge, and the bottom corners close the shape for filling.
  bed.moveTo(0, 72);
  bed.lineTo(0, 52);
  bed.cubicTo(18, 40, 30, 62, 46, 48);
  bed.cubicTo(56, 40, 64, 44, 72, 38);
  bed.lineTo(72, 72);
  bed.closeSubpath();
  p.fillPath(bed, QColor(214, 176, 90));
  p.setPen(QPen(Qt::white, 2, Qt::DashLine));
  p.drawLine(36, 6, 36, 50);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(36, 8), 5, 3);
  return pm;
}

}  // namespace

// The window flags ask for a title bar without a close button, so the box is left through OK or
// Esc.
TdlgORVAboutBox::TdlgORVAboutBox(QWidget* parent, const std::string& programFile)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName("dlgORVAboutBox");
  setWindowTitle("About Benthora");
  auto* v = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  Image321 = Named(this, "Image321");
  Image321->setPixmap(Logo());
  Image321->setFrameShape(QFrame::Panel);
  Image321->setFrameShadow(QFrame::Sunken);
  head->addWidget(Image321, 0, Qt::AlignTop);
  auto* names = new QVBoxLayout;
  lblProductName = Named(this, "lblProductName", productName_);
  QFont big = lblProductName->font();
  big.setPointSizeF(big.pointSizeF() * 1.6);
  big.setBold(true);
  lblProductName->setFont(big);
  lblVersion = Named(this, "lblVersion", "Version 1.0");
  lblBuild = Named(this, "lblBuild");
  lblNotice = Named(this, "lblNotice",
                    "Benthora 3D sea-bed charting for fishing vessels.\n"
                    "A fishing aid: not for navigation.\n"
                    "Copyright the Benthora developers. All rights reserved.");
  for (QLabel* l : {lblProductName, lblVersion, lblBuild, lblNotice}) names->addWidget(l);
  head->addLayout(names, 1);
  v->addLayout(head);

  GroupBox1 = new QGroupBox(this);
  GroupBox1->setObjectName("GroupBox1");
  auto* g = new QGridLayout(GroupBox1);
  lblComp = Named(GroupBox1, "lblComp");
  lblName = Named(GroupBox1, "lblName");
  lblRes = Named(GroupBox1, "lblRes");
  const char* captions[] = {"Machine Name:", "User Name:", "Screen Resolution:"};
  QLabel* values[] = {lblComp, lblName, lblRes};
  // Captions and values are paired by index alone, so a new row needs an entry at the same place
  // in both arrays and a higher bound.
  for (int i = 0; i < 3; ++i) {
    g->addWidget(new QLabel(captions[i], GroupBox1), i, 0);
    g->addWidget(values[i], i, 1);
  }
  g->setColumnStretch(1, 1);
  v->addWidget(GroupBox1);

  lblThanks = Named(this, "lblThanks", "ORV acknowledges the following communities support");
  v->addWidget(lblThanks);
  lblLibraries = Named(this, "lblLibraries",
                       "Qt  \u00b7  Firebird  \u00b7  zlib  \u00b7  libzip  \u00b7  libjpeg  \u00b7  assimp  \u00b7  "
                       "libtcd  \u00b7  libsodium  \u00b7  GoogleTest");
  // Without its own background fill the label would not show the white Window colour set below.
  lblLibraries->setAutoFillBackground(true);
  QPalette pal = lblLibraries->palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, QColor(20, 40, 120));
  lblLibraries->setPalette(pal);
  lblLibraries->setMargin(4);
  lblLibraries->setCursor(Qt::PointingHandCursor);
  lblLibraries->setToolTip(
      "qt.io  \u00b7  firebirdsql.org  \u00b7  zlib.net  \u00b7  libzip.org  \u00b7  libjpeg-turbo.org  \u00b7  "
      "assimp.org  \u00b7  flaterco.com/xtide  \u00b7  libsodium.org  \u00b7  github.com/google/googletest");
  v->addWidget(lblLibraries);

  auto* buttons = new QHBoxLayout;
  btnDISCLAIMER = new QPushButton("Disclaimer Agreement", this);
  btnDISCLAIMER->setObjectName("btnDISCLAIMER");
  // In a dialog a push button normally becomes the default while it has the focus; switching that
  // off keeps Enter on OK.
  btnDISCLAIMER->setAutoDefault(false);
  OKButton = new QPushButton("OK", this);
  OKButton->setObjectName("OKButton");
  OKButton->setDefault(true);
  buttons->addWidget(btnDISCLAIMER);
  buttons->addStretch(1);
  buttons->addWidget(OKButton);
  v->addLayout(buttons);
  // The window follows the layout's size, so it adapts when the texts arrive or the disclaimer
  // button appears.
  v->setSizeConstraint(QLayout::SetFixedSize);
  connect(OKButton, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(btnDISCLAIMER, &QPushButton::clicked, this, [this] { btnDISCLAIMERClick(); });
  btnDISCLAIMER->setVisible(false);

  // FormCreate
  const TAboutTexts t = ReadAboutTexts(programFile, InstalledCompanyCode());
  lblVersion->setText(QString::fromStdString(t.version));
  lblBuild->setText(QString::fromStdString(t.build));
  lblComp->setText(QString::fromStdString(t.computer));
  lblName->setText(QString::fromStdString(t.user));
  // The box itself is not shown yet, so the parent's screen counts if there is a parent. With no
  // screen at all the label stays empty.
  const QScreen* screen = parent ? parent->screen() : this->screen();
  if (screen) lblRes->setText(QString::asprintf("%d x %d", screen->size().width(), screen->size().height()));
}

void TdlgORVAboutBox::SetProductName(const QString& name) {
  productName_ = name;
  lblProductName->setText(name);
  setWindowTitle("About " + name);
}

// An empty function hides the button again, as it converts to false.
void TdlgORVAboutBox::SetDisclaimer(std::function<void(QWidget*)> show) {
  disclaimer_ = std::move(show);
  btnDISCLAIMER->setVisible(static_cast<bool>(disclaimer_));
}

// Passes the box itself as owner, so the disclaimer opens above it. The test covers direct calls
// made before a function is set.
void TdlgORVAboutBox::btnDISCLAIMERClick() {
  if (disclaimer_) disclaimer_(this);
}

// PagePath works out the page from the install folder and the program, and the string from Open
// goes back to the caller unchanged.
std::string ShowHelpContents(const std::string& installPath, const std::string& program) {
  return helppages::Open(helppages::PagePath(installPath, program));
}
