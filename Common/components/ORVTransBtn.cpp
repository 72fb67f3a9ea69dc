/*
 * Keeps glyph images in lists and draws a button from them whose look follows the mouse. A
 * TImageList tells its subscribers of each change, and the button answers by rebuilding glyphs_,
 * one ready-made image per state. The mouse handlers set pressing_, tracking_, mouseOver_ and
 * pressedLook_, down_ holds the button in, and painting derives frame and glyph from these flags.
 * A click is reported through OnClick, on release inside the button or by the caption's shortcut.
 */
#include "Common/components/ORVTransBtn.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeySequence>
#include <QShortcutEvent>
#include <QMouseEvent>
#include <QPainter>

// The image is stretched to the list's size without regard to its proportions. Subscribers run
// before the caller has the new index.
int TImageList::Add(const QImage& img) {
  images_.push_back(img.scaled(width_, height_).convertToFormat(QImage::Format_ARGB32));
  Changed();
  return Count() - 1;
}

void TImageList::Clear() {
  images_.clear();
  Changed();
}

void TImageList::Changed() {
  // A copy is walked, because a callback may subscribe or unsubscribe and would otherwise disturb
  // the loop.
  auto subs = subscribers_;
  for (auto& [who, fn] : subs) fn();
}

namespace {

QColor Sys(QPalette::ColorRole r) { return QPalette().color(r); }
QColor BtnFace() { return Sys(QPalette::Button); }
QColor BtnHighlight() { return Sys(QPalette::Light); }
QColor BtnShadow() { return Sys(QPalette::Mid); }
QColor DkShadow() { return Sys(QPalette::Shadow); }

// Transparent where the glyph's own transparent colour (its pixel at 0, 0) is.
QImage Masked(const QImage& src) {
  QImage out = src.convertToFormat(QImage::Format_ARGB32);
  // The image needs at least one pixel. Every pixel equal to the corner vanishes, inside the glyph
  // as well as around it.
  const QRgb key = out.pixel(0, 0);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x)
      if (out.pixel(x, y) == key) out.setPixel(x, y, qRgba(0, 0, 0, 0));
  return out;
}

// The etched look of a disabled glyph: its silhouette in highlight one pixel right and down,
// then in shadow in place.
QImage Etched(const QImage& active) {
  const QRgb key = active.pixel(0, 0);
  QImage sil(active.size(), QImage::Format_ARGB32);
  sil.fill(Qt::transparent);
  for (int y = 0; y < active.height(); ++y)
    for (int x = 0; x < active.width(); ++x) {
      QRgb c = active.pixel(x, y);
      bool background = c == key || qAlpha(c) == 0 || (qRed(c) == 255 && qGreen(c) == 255 && qBlue(c) == 255);
      if (!background) sil.setPixel(x, y, qRgba(0, 0, 0, 255));
    }
  auto tinted = [&](const QColor& col) {
    QImage t = sil;
    for (int y = 0; y < t.height(); ++y)
      for (int x = 0; x < t.width(); ++x)
        if (qAlpha(t.pixel(x, y))) t.setPixel(x, y, col.rgb());
    return t;
  };
  QImage out(active.size(), QImage::Format_ARGB32);
  out.fill(Qt::transparent);
  QPainter p(&out);
  p.drawImage(1, 1, tinted(BtnHighlight()));
  p.drawImage(0, 0, tinted(BtnShadow()));
  return out;
}

QImage Grayed(const QImage& active) {
  QImage out = active.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) {
      QRgb c = out.pixel(x, y);
      int g = (11 * qRed(c) + 59 * qGreen(c) + 30 * qBlue(c)) / 100;
      out.setPixel(x, y, qRgba(g, g, g, qAlpha(c)));
    }
  return out;
}

// The top and left lines stop a pixel short, giving the top right and bottom left corners to the
// other colour.
void Frame3D(QPainter& p, QRect r, const QColor& topLeft, const QColor& bottomRight, int width) {
  for (int i = 0; i < width && r.width() > 1 && r.height() > 1; ++i) {
    p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    r.adjust(1, 1, -1, -1);
  }
}

bool ValidGlyph(TImageList* l, int i) { return l && i >= 0 && i < l->Count(); }

}  // namespace

TORVTransparentButton::TORVTransparentButton(QWidget* parent) : QWidget(parent) {
  resize(40, 40);
  color_ = Sys(QPalette::Base);
  hiFont_ = font();
  // Lets OnMouseMove report movement with no button held; the pressed look ignores such moves.
  setMouseTracking(true);
}

void TORVTransparentButton::SetCaption(const QString& s) {
  if (s == caption_) return;
  caption_ = s;
  // The old shortcut has to go before its number is overwritten. A caption such as &Open yields
  // Alt+O; one without a mnemonic grabs nothing and leaves 0.
  if (shortcutId_) releaseShortcut(shortcutId_);
  shortcutId_ = 0;
  const QKeySequence accelerator = QKeySequence::mnemonic(caption_);
  if (!accelerator.isEmpty()) shortcutId_ = grabShortcut(accelerator);
  update();
}

// A shortcut goes straight to OnClick, without the pressed look or the mouse callbacks.
bool TORVTransparentButton::event(QEvent* e) {
  if (e->type() == QEvent::Shortcut && static_cast<QShortcutEvent*>(e)->shortcutId() == shortcutId_) {
    if (isEnabled() && OnClick) OnClick(*this);
    return true;
  }
  return QWidget::event(e);
}

// The callbacks given to the lists hold a bare pointer to this button, so they must be withdrawn
// before it goes.
TORVTransparentButton::~TORVTransparentButton() {
  for (TImageList* l : {activeImage_, disabledImage_, downImage_, grayImage_})
    if (l) l->Unsubscribe(this);
}

void TORVTransparentButton::SetList(TImageList*& slot, TImageList* l) {
  if (slot) slot->Unsubscribe(this);
  slot = l;
  if (l) {
    l->Subscribe(this, [this] { RebuildGlyphs(); });
    TImageList** where = &slot;
    // where points at a member of this button, and the connection ends with the button, so the
    // pointer stays valid. Comparing addresses keeps a later list in place when an earlier,
    // replaced one is destroyed.
    QObject::connect(l, &QObject::destroyed, this, [this, where, l] {
      if (*where == l) *where = nullptr;  // a removed list is forgotten
      RebuildGlyphs();
    });
  }
  RebuildGlyphs();
}

// glyphs_ ends up either empty or with four images in the order active, disabled, down, gray,
// which must match the constants CurrentGlyph returns. Without a valid active image the others are
// not used; a missing one of those is derived from it.
void TORVTransparentButton::RebuildGlyphs() {
  glyphs_.clear();
  update();
  if (!ValidGlyph(activeImage_, activeIndex_)) return;
  const QImage active = activeImage_->Image(activeIndex_);
  glyphs_.push_back(Masked(active));
  glyphs_.push_back(ValidGlyph(disabledImage_, disabledIndex_)
                        ? Masked(disabledImage_->Image(disabledIndex_)) : Etched(active));
  glyphs_.push_back(ValidGlyph(downImage_, downIndex_) ? Masked(downImage_->Image(downIndex_))
                                                       : Masked(active));
  glyphs_.push_back(ValidGlyph(grayImage_, grayIndex_) ? Masked(grayImage_->Image(grayIndex_))
                                                       : Masked(Grayed(active)));
}

void TORVTransparentButton::SetDown(bool b) {
  if (b == down_) return;
  down_ = b;
  pressedLook_ = b;
  update();
}

// The order is a ranking: disabled outranks pressed, and pressed outranks gray.
int TORVTransparentButton::CurrentGlyph() const {
  if (!isEnabled()) return kDisabled;
  if (pressedLook_) return kDown;
  if (frameStyle_ == TJvFrameStyle::fsExplorer && autoGray_ && !mouseOver_) return kGray;
  return kActive;
}

// The glyph goes to the side opposite the caption: with ttaTop in a button 40 high, a glyph of 16
// and spacing 2 starts at row 22. The active glyph's size serves for every state, and corner
// alignments move it vertically only.
QPoint TORVTransparentButton::GlyphPosition() const {
  if (glyphs_.empty()) return {};
  const int w = glyphs_[0].width(), h = glyphs_[0].height(), W = width(), H = height();
  int top, left;
  switch (textAlign_) {
    case TJvTextAlign::ttaBottomLeft: case TJvTextAlign::ttaBottom: case TJvTextAlign::ttaBottomRight:
      top = spacing_; break;
    case TJvTextAlign::ttaTopLeft: case TJvTextAlign::ttaTop: case TJvTextAlign::ttaTopRight:
      top = H - h - spacing_; break;
    default: top = (H - h) / 2;
  }
  switch (textAlign_) {
    case TJvTextAlign::ttaLeft: left = W - w - spacing_; break;
    case TJvTextAlign::ttaRight: left = spacing_; break;
    default: left = (W - w) / 2;
  }
  return {left, top};
}

void TORVTransparentButton::DrawFrame(QPainter& p) {
  const QRect r = rect();
  const int W = width(), H = height();
  using S = TJvFrameStyle;
  if (!transparent_ && frameStyle_ != S::fsRegular && frameStyle_ != S::fsIndent) p.fillRect(r, color_);
  const bool pressed = frameStyle_ == S::fsExplorer ? (mouseOver_ || down_) && pressedLook_
                                                    : pressedLook_ && showPressed_;
  switch (frameStyle_) {
    case S::fsRegular:
      if (transparent_) { p.setPen(Qt::black); p.drawRect(r.adjusted(0, 0, -1, -1)); }
      else p.fillRect(QRect(1, 1, W - 1, H - 1), Qt::black);
      if (pressed) {
        // Swapping light and dark makes the frame look sunken. The second frame starts
        // borderWidth_ further in, so the two together take twice that width.
        Frame3D(p, r, Qt::black, BtnHighlight(), borderWidth_);
        Frame3D(p, r.adjusted(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_), BtnShadow(), BtnFace(), borderWidth_);
      } else {
        Frame3D(p, r, BtnHighlight(), Qt::black, borderWidth_);
        Frame3D(p, r.adjusted(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_), BtnFace(), BtnShadow(), borderWidth_);
      }
      break;
    case S::fsIndent:
      if (transparent_) { p.setPen(BtnShadow()); p.drawRect(QRect(0, 0, W - 1, H - 1).adjusted(0, 0, -1, -1)); }
      else p.fillRect(QRect(0, 0, W - 1, H - 1), BtnShadow());
      p.setPen(BtnHighlight());
      p.drawRect(QRect(1, 1, W - 1, H - 1).adjusted(0, 0, -1, -1));
      if (pressed) {
        Frame3D(p, r, Qt::black, BtnHighlight(), borderWidth_);
        Frame3D(p, r.adjusted(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_), BtnShadow(), BtnFace(), borderWidth_);
      } else {
        Frame3D(p, r, BtnShadow(), BtnHighlight(), borderWidth_);
      }
      break;
    case S::fsExplorer:
      // This style has no frame until the mouse is over it; down_ keeps the frame without the
      // mouse.
      if (pressedLook_ && (mouseOver_ || down_)) {
        if (showPressed_) Frame3D(p, r, BtnShadow(), BtnHighlight(), borderWidth_);
        else Frame3D(p, r, BtnHighlight(), BtnShadow(), borderWidth_);
      } else if (mouseOver_) {
        Frame3D(p, r, BtnHighlight(), BtnShadow(), borderWidth_);
      }
      break;
    case S::fsNone: break;
    case S::fsLight:
      // This style and the two below use one pixel whatever borderWidth_ says.
      pressed ? Frame3D(p, r, BtnShadow(), BtnHighlight(), 1) : Frame3D(p, r, BtnHighlight(), BtnShadow(), 1);
      break;
    case S::fsDark:
      pressed ? Frame3D(p, r, DkShadow(), BtnFace(), 1) : Frame3D(p, r, BtnFace(), DkShadow(), 1);
      break;
    case S::fsMono:
      pressed ? Frame3D(p, r, DkShadow(), BtnHighlight(), 1) : Frame3D(p, r, BtnHighlight(), DkShadow(), 1);
      break;
  }
}

void TORVTransparentButton::DrawGlyphAndCaption(QPainter& p) {
  const bool shift = pressedLook_ && showPressed_;
  QRect glyphRect;
  if (!glyphs_.empty()) {
    QPoint at = GlyphPosition() + (shift ? QPoint(1, 1) : QPoint());
    const QImage& g = glyphs_[static_cast<size_t>(CurrentGlyph())];
    p.drawImage(at, g);
    glyphRect = QRect(at, g.size());
  } else {
    // An empty rectangle at the centre stands in for the glyph, so a caption above or below is
    // still placed from the middle: bottom() + 1 is then the centre row itself.
    glyphRect = QRect(width() / 2, height() / 2, 0, 0);
  }
  if (caption_.isEmpty()) return;
  const QFont f = mouseOver_ ? hiFont_ : font();
  p.setFont(f);
  QFontMetrics fm(f);
  const int flags = (wordWrap_ ? Qt::TextWordWrap : Qt::TextSingleLine) | Qt::TextShowMnemonic;
  // The rectangle just serves to measure; 10000 is roomy enough that an unwrapped caption keeps
  // its full width.
  QRect t = fm.boundingRect(QRect(0, 0, wordWrap_ ? width() : 10000, 10000), flags, caption_);
  const int W = width(), H = height(), sp = spacing_;
  int x = (W - t.width()) / 2, y = (H - t.height()) / 2;
  using A = TJvTextAlign;
  switch (textAlign_) {
    case A::ttaTopLeft: case A::ttaTop: case A::ttaTopRight: y = glyphRect.top() - sp - t.height(); break;
    case A::ttaBottomLeft: case A::ttaBottom: case A::ttaBottomRight: y = glyphRect.bottom() + 1 + sp; break;
    default: break;
  }
  switch (textAlign_) {
    case A::ttaTopLeft: case A::ttaLeft: case A::ttaBottomLeft: x = sp; break;
    case A::ttaTopRight: case A::ttaRight: case A::ttaBottomRight: x = W - sp - t.width(); break;
    default: break;
  }
  if (shift) { ++x; ++y; }
  QRect box(x, y, t.width(), t.height());
  if (isEnabled()) {
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(box, flags | Qt::AlignCenter, caption_);
  } else {
    // The highlight goes first, one pixel off, so the shadow text lies on top and the caption
    // looks etched.
    p.setPen(BtnHighlight());
    p.drawText(box.translated(1, 1), flags | Qt::AlignCenter, caption_);
    p.setPen(BtnShadow());
    p.drawText(box, flags | Qt::AlignCenter, caption_);
  }
}

void TORVTransparentButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  DrawFrame(p);
  DrawGlyphAndCaption(p);
}

void TORVTransparentButton::mousePressEvent(QMouseEvent* e) {
  if (!isEnabled() || pressing_) return;
  pressing_ = true;
  if (OnMouseDown) OnMouseDown(*this, e);
  if (rect().contains(e->position().toPoint())) {
    tracking_ = true;
    pressedLook_ = true;
    update();
  }
  if (popup_) {
    // exec blocks until the menu closes. The press event then stands in for the release; with its
    // position inside the button, OnClick runs after the menu.
    popup_->exec(mapToGlobal(QPoint(0, height())));
    mouseReleaseEvent(e);
  }
}

void TORVTransparentButton::mouseMoveEvent(QMouseEvent* e) {
  if (OnMouseMove) OnMouseMove(*this, e);
  if (!tracking_) return;
  const bool inside = rect().contains(e->position().toPoint());
  // Dragging out while held raises the button and coming back sinks it again, unless down_ holds
  // it in.
  if (inside != pressedLook_) {
    pressedLook_ = inside || down_;
    update();
  }
}

void TORVTransparentButton::mouseReleaseEvent(QMouseEvent* e) {
  // pressing_ is cleared when the button is disabled during a press, so a release that arrives
  // later is ignored.
  if (!isEnabled() || !pressing_) return;
  pressing_ = false;
  const bool inside = rect().contains(e->position().toPoint());
  if (down_) {
    tracking_ = false;
  } else {
    if (OnMouseUp) OnMouseUp(*this, e);
    tracking_ = false;
    pressedLook_ = false;
    update();
  }
  if (inside && OnClick) OnClick(*this);
}

void TORVTransparentButton::enterEvent(QEnterEvent*) {
  if (!isEnabled()) return;
  mouseOver_ = true;
  if (OnMouseEnter) OnMouseEnter(*this);
  if (frameStyle_ == TJvFrameStyle::fsExplorer) update();
}

void TORVTransparentButton::leaveEvent(QEvent*) {
  if (!isEnabled()) return;
  mouseOver_ = false;
  if (OnMouseExit) OnMouseExit(*this);
  if (frameStyle_ == TJvFrameStyle::fsExplorer) update();
}

void TORVTransparentButton::changeEvent(QEvent* e) {
  // The release and leave handlers return early on a disabled button, so the flags are cleared
  // here; otherwise it would look pressed or hovered once enabled again. A button held by down_
  // keeps its pressed look.
  if (e->type() == QEvent::EnabledChange && !isEnabled()) {
    pressedLook_ = down_;
    tracking_ = pressing_ = mouseOver_ = false;
    update();
  }
  QWidget::changeEvent(e);
}
