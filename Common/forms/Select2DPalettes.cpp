/*
 * Loads two palettes, draws whichever was shown last and accepts the pair only when both are
 * loaded with the same lookup scale. A path change or a Display button leads to Display, which
 * reads the file into that side's slot if needed and passes it to DrawPalette. Both sides share
 * one picture and one set of axis labels, while each keeps its own slot, from which the caller
 * later reads the chosen paths.
 */
#include "Common/forms/Select2DPalettes.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

namespace {

// Windows colours (0x00BBGGRR); a system colour shows as the window's button face.
QColor WinColour(std::int32_t c) {
  // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255. Any bit set in the
  // top byte marks a system colour. The unsigned copy keeps the shifts and masks free of sign
  // effects.
  const auto u = static_cast<std::uint32_t>(c);
  if ((u & 0xFF000000u) != 0) return QApplication::palette().color(QPalette::Button);
  return QColor(u & 0xFF, (u >> 8) & 0xFF, (u >> 16) & 0xFF);
}

// Fifteen significant digits show a decimal such as 0.1 as typed, without the binary rounding that
// 17 digits would reveal.
QString Number(double v) { return QString::number(v, 'g', 15); }

}  // namespace

TfrmSelect2DPalettes::TfrmSelect2DPalettes(TUserDialogs dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(std::move(dialogs)) {
  setObjectName("frmSelect2DPalettes");
  setWindowTitle("Select 2D Palettes");
  auto* v = new QVBoxLayout(this);
  // Builds one row of path box, browse button and display button. The last three parameters are
  // references to the member pointers, so the call itself fills the members.
  auto fileRow = [this, v](const char* caption, const char* edit, const char* browse, const char* display,
                           QLineEdit*& e, QPushButton*& b, QPushButton*& d) {
    v->addWidget(new QLabel(caption, this));
    auto* h = new QHBoxLayout;
    e = new QLineEdit(this);
    e->setObjectName(edit);
    e->setMinimumWidth(320);
    b = new QPushButton("...", this);
    b->setObjectName(browse);
    d = new QPushButton("Display", this);
    d->setObjectName(display);
    h->addWidget(e, 1);
    h->addWidget(b);
    h->addWidget(d);
    v->addLayout(h);
  };
  fileRow("Vessel RoxAnn 2D Palette", "fileVesselPath", "btnVesselBrowse", "butVesselDisplay", fileVesselPath,
          btnVesselBrowse, butVesselDisplay);
  fileRow("Quaymaster RoxAnn 2D Palette", "fileQMPath", "btnQMBrowse", "butQMDisplay", fileQMPath, btnQMBrowse,
          butQMDisplay);

  auto* g = new QGridLayout;
  auto label = [this](const char* name, Qt::Alignment a) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->setAlignment(a);
    return l;
  };
  lblE1max = label("lblE1max", Qt::AlignRight | Qt::AlignTop);
  lblE1min = label("lblE1min", Qt::AlignRight | Qt::AlignBottom);
  lblE2min = label("lblE2min", Qt::AlignLeft | Qt::AlignTop);
  lblE2max = label("lblE2max", Qt::AlignRight | Qt::AlignTop);
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setFixedSize(kPicture, kPicture);
  Image1->setFrameShape(QFrame::Box);
  auto* left = new QVBoxLayout;
  left->addWidget(lblE1max);
  left->addStretch(1);
  left->addWidget(lblE1min);
  g->addLayout(left, 0, 0);
  g->addWidget(Image1, 0, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(lblE2min);
  bottom->addStretch(1);
  bottom->addWidget(lblE2max);
  g->addLayout(bottom, 1, 1);
  g->setColumnStretch(2, 1);
  v->addLayout(g);

  auto* buttons = new QHBoxLayout;
  butSelect = new QPushButton("Select", this);
  butSelect->setObjectName("butSelect");
  butCancel = new QPushButton("Cancel", this);
  butCancel->setObjectName("butCancel");
  buttons->addStretch(1);
  buttons->addWidget(butSelect);
  buttons->addWidget(butCancel);
  v->addLayout(buttons);

  picture_ = QImage(kPicture, kPicture, QImage::Format_RGB32);
  picture_.fill(Qt::white);
  Image1->setPixmap(QPixmap::fromImage(picture_));

  connect(butVesselDisplay, &QPushButton::clicked, this, [this] { butVesselDisplayClick(); });
  connect(butQMDisplay, &QPushButton::clicked, this, [this] { butQMDisplayClick(); });
  // Runs for typed text, for a browsed file and for setText by the caller alike, so a palette is
  // drawn as soon as its path names a file.
  connect(fileVesselPath, &QLineEdit::textChanged, this, [this] { butVesselDisplayClick(); });
  connect(fileQMPath, &QLineEdit::textChanged, this, [this] { butQMDisplayClick(); });
  connect(butSelect, &QPushButton::clicked, this, [this] { butSelectClick(); });
  connect(butCancel, &QPushButton::clicked, this, [this] { butCancelClick(); });
  auto browse = [this](QLineEdit* box) {
    const QFileInfo at(box->text());
    // Browsing starts in the box's folder: the path itself when it is a directory, otherwise the
    // directory that holds the file.
    const QString start = at.isDir() ? at.filePath() : at.absolutePath();
    const QString name = QFileDialog::getOpenFileName(this, "RoxAnn 2D palette", start,
                                                      "Benthora 2D palettes (*.rhd *.rh);;All files (*)");
    if (!name.isEmpty()) box->setText(name);
  };
  connect(btnVesselBrowse, &QPushButton::clicked, this, [browse, this] { browse(fileVesselPath); });
  connect(btnQMBrowse, &QPushButton::clicked, this, [browse, this] { browse(fileQMPath); });
}

// Called on every edit of the path, so text that does not yet name a file is passed over without a
// message. A palette already loaded under the same path is drawn again from its slot and not read
// anew; changes made to that file on disk in the meantime do not show.
void TfrmSelect2DPalettes::Display(Side& side, QLineEdit* box) {
  const QString path = box->text().trimmed();
  if (!QFileInfo(path).isFile()) return;
  const std::string p = path.toStdString();
  if (!side.loaded || side.slot.name != p) {
    std::string why;
    side.loaded = rhpalette::LoadPalette(p, side.slot, why);
    if (!side.loaded) {
      // With the name cleared, VesselPalette or OfficePalette returns an empty string instead of a
      // path that failed to load.
      side.slot.name.clear();
      dialogs_.Message(QString::fromStdString(why), windowTitle());
      return;
    }
  }
  DrawPalette(side.slot);
}

bool TfrmSelect2DPalettes::DrawPalette(const rhpalette::Slot& slot) {
  lblE1max->setText(Number(slot.e1Max));
  lblE1min->setText(Number(slot.e1Min));
  lblE2max->setText(Number(slot.e2Max));
  lblE2min->setText(Number(slot.e2Min));
  std::vector<rhpalette::Rect> rects;
  const bool ok = rhpalette::ClassRects(slot, picture_.width(), picture_.height(), rects);
  {
    // The painter lives in its own block so that it has finished with picture_ before the image is
    // copied to the pixmap. The background fill also wipes the palette drawn before.
    QPainter p(&picture_);
    p.fillRect(picture_.rect(), WinColour(slot.noClassColour));
    for (const auto& r : rects) {
      // A class written high before low still covers its span.
      const int l = std::min(r.left, r.right), w = std::abs(r.right - r.left);
      const int t = std::min(r.top, r.bottom), h = std::abs(r.bottom - r.top);
      // Edges left = 100 and right = 40 give l = 40 and w = 60. A class without width or height is
      // not drawn.
      if (w > 0 && h > 0) p.fillRect(QRect(l, t, w, h), WinColour(r.colour));
    }
  }
  Image1->setPixmap(QPixmap::fromImage(picture_));
  // The message comes after the picture is updated, so the user sees the classes that could be
  // placed while reading it.
  if (!ok) {
    QApplication::beep();
    dialogs_.Message(rhpalette::kBadClassText, windowTitle());
  }
  return ok;
}

// Both refusals return without closing, so the user can correct a path and press Select again.
void TfrmSelect2DPalettes::butSelectClick() {
  if (!vessel_.loaded || !office_.loaded) {
    dialogs_.Message("Please choose both palettes (each is drawn when it is read) before you select them.",
                     windowTitle());
    return;
  }
  // Checked only once both sides are loaded, since before that a slot's scale says nothing about a
  // chosen file.
  if (vessel_.slot.scale != office_.slot.scale) {
    dialogs_.Message(
        "ERROR: The palettes selected have different lookup scales. You must choose palettes with the same lookup "
        "scale",
        windowTitle());
    return;
  }
  done(QDialog::Accepted);
}

void TfrmSelect2DPalettes::butCancelClick() {
  selected_ = false;
  done(QDialog::Rejected);
}
