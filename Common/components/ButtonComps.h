#pragma once
// Flat button of the mark details toolbar: raised edges, a caption of one or two lines and an
// optional setting value in a small label at the bottom.
#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>
#include <functional>

class TAOLButton : public QWidget {
 public:
  explicit TAOLButton(QWidget* parent = nullptr);

  QString Caption() const { return caption_; }
  void SetCaption(const QString& s);
  QColor Color() const { return color_; }
  void SetColor(const QColor& c) { color_ = c; update(); }
  QColor RaiseColor() const { return raiseColor_; }
  void SetRaiseColor(const QColor& c);
  QFont CaptionFont() const { return font_; }
  void SetCaptionFont(const QFont& f) { font_ = f; update(); }
  QString SettingVal() const { return settingVal_; }
  void SetSettingVal(const QString& s) { settingVal_ = s; update(); }
  int Action() const { return action_; }
  void SetAction(int a);
  bool Hide() const { return hide_; }
  void SetHide(bool h);
  bool IsDown() const { return isDown_; }

  // How the caption is laid out for a width: split at its first blank into two lines when it
  // is wider than width - 10 (extra: a width added to the text's, as the pressed look tests).
  QStringList CaptionLines(int extra = 0) const;
  // The setting label's text: the value with two blanks on each side.
  QString SettingLabel() const { return "  " + settingVal_ + "  "; }

  std::function<void(TAOLButton&)> OnClick;
  std::function<void(TAOLButton&, QMouseEvent*)> OnMouseDown, OnMouseUp, OnMouseMove;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  void DrawNormal(class QPainter& p);
  void DrawPressed(class QPainter& p);

  QString caption_, settingVal_;
  QColor color_ = QColor(0x3F, 0x3F, 0x3F), raiseColor_ = QColor(192, 192, 192);
  QFont font_, valueFont_;
  int action_ = 0;
  bool hide_ = false, isDown_ = false;
};
