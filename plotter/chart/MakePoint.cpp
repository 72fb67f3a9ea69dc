/*
 * Builds the manual entry dialog and carries its texts to the point core, which parses, checks and
 * stores them. A clicked chart position arrives through SetPosition, the user types a value, and
 * either add button hands the texts to core_ as they stand. The outcome comes back through
 * after(), which turns it into a message box, a status line and a focus change. The hemispheres
 * live in the two combo boxes, so the position edits carry no sign.
 */
#include "plotter/chart/MakePoint.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QVBoxLayout>

#include "Common/components/MessageBoxes.h"
#include "Common/settings/uORV_Classes.h"

TdlgMakePoint::TdlgMakePoint(QWidget* parent) : QDialog(parent) {
  setObjectName("dlgMakePoint");
  setWindowTitle("Manual Point Entry");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  // Closing destroys the dialog and the typed texts with it. Whoever keeps a pointer to it needs
  // one that turns null by itself.
  setAttribute(Qt::WA_DeleteOnClose);
  QFont f("Arial");
  f.setPixelSize(11);
  setFont(f);
  ShowMessage = [this](const QString& t) { boxes::Inform(this, "Manual Point Entry", t); };

  auto* v = new QVBoxLayout(this);
  for (const char* step : {"Step 1. Click on mapview to select a lat long location.",
                           "Step 2. Enter point value and click [Add point]."}) {
    auto* l = new QLabel(step, this);
    l->setStyleSheet("color:blue;font-weight:bold");
    v->addWidget(l);
  }
  // The object names given here are also what after() searches for, so they have to match the
  // Focus strings the core returns.
  auto edit = [](QWidget* p, const char* name, const char* text = "") {
    auto* e = new QLineEdit(text, p);
    e->setObjectName(name);
    return e;
  };
  auto combo = [](QWidget* p, const char* name, QStringList items, const char* text) {
    auto* c = new QComboBox(p);
    c->setObjectName(name);
    c->addItems(items);
    c->setCurrentText(text);
    return c;
  };
  auto* pos = new QGridLayout;
  pos->addWidget(new QLabel("Latitude (decimal degrees)", this), 0, 0);
  pos->addWidget(edtlat = edit(this, "edtlat"), 1, 0);
  // SetPosition chooses the hemisphere by index while the add handlers read it by text, so the
  // order and the wording of these items both matter.
  pos->addWidget(cboNS = combo(this, "cboNS", {"North", "South"}, "South"), 1, 1);
  pos->addWidget(new QLabel("Longitude (decimal degrees)", this), 2, 0);
  pos->addWidget(edtLong = edit(this, "edtLong"), 3, 0);
  pos->addWidget(cboWE = combo(this, "cboWE", {"West", "East"}, "East"), 3, 1);
  v->addLayout(pos);
  // The key rules hold for typed and pasted text alike.
  const QRegularExpression position("[0-9.]*"), depth("[-0-9.]*");
  // The pattern limits characters, not form: an empty text or "1.2.3" can still be typed, and
  // ParseNumber has the last word when the point is added.
  edtlat->setValidator(new QRegularExpressionValidator(position, edtlat));
  edtLong->setValidator(new QRegularExpressionValidator(position, edtLong));

  auto* dg = new QGroupBox("Depth Point", this);
  auto* dl = new QGridLayout(dg);
  dl->addWidget(new QLabel("Depth", dg), 0, 0);
  dl->addWidget(edtDepth = edit(dg, "edtDepth"), 0, 1);
  edtDepth->setValidator(new QRegularExpressionValidator(depth, edtDepth));
  // These texts go to ToScaledDepth unchanged and are compared there letter by letter. A renamed
  // "Feet" would be taken as metres.
  dl->addWidget(cboUntis = combo(dg, "cboUntis", {"Meters", "Feet", "Fathoms"}, "Meters"), 0, 2);
  btnAdd = new QPushButton("Add point", dg);
  btnAdd->setObjectName("btnAdd");
  btnAdd->setToolTip("Add depth point");
  dl->addWidget(btnAdd, 0, 3);
  dl->addWidget(new QLabel("Note! Enter negative depth to add land", dg), 1, 0, 1, 3);
  lblAlt = new QLabel("Altitude : 0", dg);
  lblAlt->setObjectName("lblAlt");
  lblAlt->setStyleSheet("color:red");
  lblAlt->hide();
  dl->addWidget(lblAlt, 1, 3);
  v->addWidget(dg);

  auto* rg = new QGroupBox("Roughness Hardness Point", this);
  auto* rl = new QGridLayout(rg);
  rl->addWidget(new QLabel("Roughness", rg), 0, 0);
  rl->addWidget(edtRough = edit(rg, "edtRough", "0"), 0, 1);
  rl->addWidget(new QLabel("Hardness", rg), 1, 0);
  rl->addWidget(edtHard = edit(rg, "edtHard", "0"), 1, 1);
  // Five digits let 99999 be typed; the upper limit of 10000 is applied in AddRH.
  const QRegularExpression whole("[0-9]{0,5}");
  edtRough->setValidator(new QRegularExpressionValidator(whole, edtRough));
  edtHard->setValidator(new QRegularExpressionValidator(whole, edtHard));
  btnAddRough = new QPushButton("Add point", rg);
  btnAddRough->setObjectName("btnAddRough");
  btnAddRough->setToolTip("Add depth point");
  rl->addWidget(btnAddRough, 0, 2);
  rl->addWidget(new QLabel("Scale 1-10000 (min-max)", rg), 2, 0, 1, 3);
  v->addWidget(rg);

  lblStat = new QLabel("Status", this);
  lblStat->setObjectName("lblStat");
  v->addWidget(lblStat);
  auto* buttons = new QHBoxLayout;
  btnRefresh = new QPushButton("Refresh", this);
  btnRefresh->setObjectName("btnRefresh");
  btnRefresh->setToolTip("Refresh map view");
  btnCancel = new QPushButton("Exit", this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setToolTip("Close dialog");
  buttons->addWidget(btnRefresh);
  buttons->addWidget(btnCancel);
  v->addLayout(buttons);

  // 343 x 339 where the controls fit in it; with this platform's frames and fonts they need more,
  // and a squeezed group hides its edits and buttons.
  setFixedSize(sizeHint().expandedTo(QSize(343, 339)));
  // Centred on the screen, not over the chart (where a dialog with an owner goes by itself): the
  // chart stays free for the clicks that give the position.
  if (const QScreen* s = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
    QRect r(QPoint(), size());
    r.moveCenter(s->geometry().center());
    move(r.topLeft());
  }

  connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
  connect(btnAddRough, &QPushButton::clicked, this, [this] { btnAddRoughClick(); });
  connect(btnRefresh, &QPushButton::clicked, this, [this] {
    if (OnRefresh) OnRefresh();
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] { close(); });
}

// The lake altitude is read each time the dialog is shown, so a change made while it is open
// appears only at the next show. With no active lake the label keeps the text it had.
void TdlgMakePoint::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  lblAlt->show();
  if (uORV_Classes::LakeRecord.Active)
    lblAlt->setText("Altitude: " + QString::number(uORV_Classes::LakeRecord.LakeAltitude));
}

// A click at -33.5, 151.25 gives "33.500000" with South and "151.250000" with East.
void TdlgMakePoint::SetPosition(float lat, float lon) {
  std::string la, lo;
  int ns = 0, we = 0;
  chart::TMakePointCore::PositionTexts(lat, lon, la, ns, lo, we);
  edtlat->setText(QString::fromStdString(la));
  cboNS->setCurrentIndex(ns);
  edtLong->setText(QString::fromStdString(lo));
  cboWE->setCurrentIndex(we);
}

void TdlgMakePoint::FocusDepth() {
  if (edtDepth->isVisible() && edtDepth->isEnabled()) edtDepth->setFocus();
}

// The focus moves last, after any message has been shown. The status line changes only for a
// stored point, so a refused entry leaves the previous status standing.
void TdlgMakePoint::after(const chart::TMakePointOutcome& o) {
  if (!o.Message.empty()) ShowMessage(QString::fromStdString(o.Message));
  if (o.Added) lblStat->setText(QString::fromStdString(o.Status));
  if (QWidget* w = findChild<QWidget*>(QString::fromStdString(o.Focus))) w->setFocus();
}

void TdlgMakePoint::btnAddClick() {
  after(core_.AddDepth(edtlat->text().toStdString(), cboNS->currentText() == "South", edtLong->text().toStdString(),
                       cboWE->currentText() == "West", edtDepth->text().toStdString(),
                       cboUntis->currentText().toStdString()));
}

// Both value edits start at "0", so an untouched one is sent as a valid zero, not as an empty
// text.
void TdlgMakePoint::btnAddRoughClick() {
  after(core_.AddRH(edtlat->text().toStdString(), cboNS->currentText() == "South", edtLong->text().toStdString(),
                    cboWE->currentText() == "West", edtRough->text().toStdString(), edtHard->text().toStdString()));
}
