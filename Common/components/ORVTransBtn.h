/*
 * Declares a push button that paints itself from its own state, and the image list its glyphs come
 * from. Setters such as SetColor store a value only when it differs and then ask Qt for a repaint,
 * while the index setters rebuild the glyph list. Each glyph state has its own list and index, so
 * a picture is chosen by two separate calls. Image lists report changes through plain callbacks
 * registered under the address of the subscriber. Mouse and keyboard input comes in through the Qt
 * event overrides, and a program attaches its own code to the public callback members.
 */
#pragma once
// Image button without a background of its own, with frame styles, four glyph states and a
// caption placed around the glyph.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <vector>

// A list of equally sized images; buttons that use it are told of every change.
class TImageList : public QObject {
 public:
  TImageList(int width, int height) : width_(width), height_(height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(images_.size()); }
  // The range check is the one in at(): a negative index turns into a huge unsigned number and
  // throws std::out_of_range just as one past the end does. The reference points into the vector,
  // so don't keep it across Add or Clear.
  const QImage& Image(int i) const { return images_.at(static_cast<size_t>(i)); }
  int Add(const QImage& img);
  void Clear();
  // There is one entry for each address. A second call with the same address replaces the first
  // callback, and a single Unsubscribe removes it however often it was registered.
  void Subscribe(const void* who, std::function<void()> onChange) { subscribers_[who] = std::move(onChange); }
  void Unsubscribe(const void* who) { subscribers_.erase(who); }

 private:
  void Changed();
  int width_, height_;
  std::vector<QImage> images_;
  // The key is a bare address and keeps nobody alive, so a subscriber has to unsubscribe before it
  // is destroyed.
  std::map<const void*, std::function<void()>> subscribers_;
};

enum class TJvFrameStyle { fsRegular, fsIndent, fsExplorer, fsNone, fsLight, fsDark, fsMono };
enum class TJvTextAlign {
  ttaTopLeft, ttaTop, ttaTopRight, ttaRight, ttaBottomRight, ttaBottom, ttaBottomLeft, ttaLeft, ttaCenter
};

class TORVTransparentButton : public QWidget {
 public:
  explicit TORVTransparentButton(QWidget* parent = nullptr);
  ~TORVTransparentButton() override;

  enum Glyph { kActive = 0, kDisabled = 1, kDown = 2, kGray = 3 };

  QString Caption() const { return caption_; }
  // "&" marks the accelerator: the letter is underlined and Alt+letter clicks the button.
  void SetCaption(const QString& s);
  QColor Color() const { return color_; }
  void SetColor(const QColor& c) { if (c != color_) { color_ = c; update(); } }
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool b) { if (b != transparent_) { transparent_ = b; update(); } }
  TJvFrameStyle FrameStyle() const { return frameStyle_; }
  void SetFrameStyle(TJvFrameStyle s) { if (s != frameStyle_) { frameStyle_ = s; update(); } }
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int w) { if (w != borderWidth_) { borderWidth_ = w; update(); } }
  bool ShowPressed() const { return showPressed_; }
  void SetShowPressed(bool b) { if (b != showPressed_) { showPressed_ = b; update(); } }
  bool Down() const { return down_; }
  void SetDown(bool b);
  bool AutoGray() const { return autoGray_; }
  void SetAutoGray(bool b) { if (b != autoGray_) { autoGray_ = b; update(); } }
  void SetActiveImage(TImageList* l) { SetList(activeImage_, l); }
  // Unlike the setters above, the index setters rebuild even when the number stays the same.
  void SetActiveIndex(int i) { activeIndex_ = i; RebuildGlyphs(); }
  void SetDisabledImage(TImageList* l) { SetList(disabledImage_, l); }
  void SetDisabledIndex(int i) { disabledIndex_ = i; RebuildGlyphs(); }
  void SetDownImage(TImageList* l) { SetList(downImage_, l); }
  void SetDownIndex(int i) { downIndex_ = i; RebuildGlyphs(); }
  void SetGrayImage(TImageList* l) { SetList(grayImage_, l); }
  void SetGrayIndex(int i) { grayIndex_ = i; RebuildGlyphs(); }
  TImageList* ActiveImage() const { return activeImage_; }
  QFont HiFont() const { return hiFont_; }
  void SetHiFont(const QFont& f) { hiFont_ = f; update(); }
  TJvTextAlign TextAlign() const { return textAlign_; }
  void SetTextAlign(TJvTextAlign a) { if (a != textAlign_) { textAlign_ = a; update(); } }
  int Spacing() const { return spacing_; }
  void SetSpacing(int s) { if (s != spacing_) { spacing_ = s; update(); } }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool b) { if (b != wordWrap_) { wordWrap_ = b; update(); } }
  void SetPopupMenu(QMenu* m) { popup_ = m; }

  // State as drawn: the glyph list, the glyph shown now, the pressed look, the pointer.
  const std::vector<QImage>& Glyphs() const { return glyphs_; }
  int CurrentGlyph() const;
  bool PressedLook() const { return pressedLook_; }
  bool MouseOver() const { return mouseOver_; }
  QPoint GlyphPosition() const;

  // Each is empty until the program assigns it, and calling an empty std::function throws, so test
  // it before the call.
  std::function<void(TORVTransparentButton&)> OnClick, OnMouseEnter, OnMouseExit;
  std::function<void(TORVTransparentButton&, QMouseEvent*)> OnMouseDown, OnMouseUp, OnMouseMove;

  void RebuildGlyphs();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  // Qt delivers the second press of a quick pair as a double click instead of a press. Passing it
  // on makes two fast clicks count as two presses.
  void mouseDoubleClickEvent(QMouseEvent* e) override { mousePressEvent(e); }
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void changeEvent(QEvent* e) override;
  bool event(QEvent* e) override;

 private:
  // Takes the field itself by reference, so that one routine serves the four image list members.
  void SetList(TImageList*& slot, TImageList* l);
  void DrawFrame(class QPainter& p);
  void DrawGlyphAndCaption(class QPainter& p);

  QString caption_;
  int shortcutId_ = 0;
  QColor color_;
  bool transparent_ = true;
  TJvFrameStyle frameStyle_ = TJvFrameStyle::fsExplorer;
  int borderWidth_ = 1;
  bool showPressed_ = true, down_ = false, autoGray_ = true;
  // Plain pointers, unlike popup_ below: they don't turn null when a list is deleted, so a list
  // must stay alive while it is set here.
  TImageList *activeImage_ = nullptr, *disabledImage_ = nullptr, *downImage_ = nullptr,
             *grayImage_ = nullptr;
  // Images count from 0, so -1 means that none has been chosen yet.
  int activeIndex_ = -1, disabledIndex_ = -1, downIndex_ = -1, grayIndex_ = -1;
  QFont hiFont_;
  TJvTextAlign textAlign_ = TJvTextAlign::ttaCenter;
  int spacing_ = 2;
  bool wordWrap_ = false;
  QPointer<QMenu> popup_;
  std::vector<QImage> glyphs_;
  bool pressedLook_ = false, tracking_ = false, mouseOver_ = false, pressing_ = false;
};
