#pragma once
// LED indicator: a 17 x 17 disc lit in ColorOn or ColorOff, optionally blinking.
#include <QColor>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <functional>

class TORVLED : public QWidget {
 public:
  explicit TORVLED(QWidget* parent = nullptr);

  QColor ColorOn() const { return colorOn_; }
  void SetColorOn(const QColor& c);
  QColor ColorOff() const { return colorOff_; }
  void SetColorOff(const QColor& c);
  bool Status() const { return status_; }
  void SetStatus(bool s);
  bool Active() const { return active_; }
  void SetActive(bool a);
  unsigned Interval() const { return static_cast<unsigned>(timer_.interval()); }
  void SetInterval(unsigned ms) { timer_.setInterval(static_cast<int>(ms)); }
  // The colour the LED is drawn in now.
  QColor LedColor() const { return ledColor_; }
  // Rebuilds the picture in the current colour and repaints.
  void Redraw();
  const QImage& Picture() const { return picture_; }
  // With AutoSize on, an LED placed by hand (not by a layout) keeps the picture's size whatever
  // bounds it is given.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool on);
  void SetBounds(int x, int y, int w, int h);
  QSize sizeHint() const override { return picture_.size(); }
  // In a crowded layout the LED keeps its disc rather than vanishing.
  QSize minimumSizeHint() const override { return picture_.size(); }

  std::function<void(TORVLED&)> OnChange;

  // The template: black outside a 13-pixel disc with a grey rim, a lime body and a white
  // highlight at its upper left; and its mask (white outside, black disc).
  static const QImage& TemplateImage();
  static const QImage& MaskImage();

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  QColor colorOn_ = QColor(0, 255, 0), colorOff_ = QColor(255, 0, 0), ledColor_;
  bool FitsPicture() const;
  bool status_ = true, active_ = false, autoSize_ = false;
  QTimer timer_;
  QImage picture_;
};
