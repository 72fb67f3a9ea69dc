#pragma once
// Push button drawn by itself in its own back and text colours, with a hover colour.
#include <QColor>
#include <QPushButton>

class TColorButton : public QPushButton {
 public:
  explicit TColorButton(QWidget* parent = nullptr);

  QColor BackColor() const { return back_; }
  void SetBackColor(const QColor& c) { if (c != back_) { back_ = c; update(); } }
  QColor ForeColor() const { return fore_; }
  void SetForeColor(const QColor& c) { if (c != fore_) { fore_ = c; update(); } }
  QColor HoverColor() const { return hover_; }
  void SetHoverColor(const QColor& c) { if (c != hover_) { hover_ = c; update(); } }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  QColor back_, fore_, hover_, saved_;
  bool hovering_ = false;
};
