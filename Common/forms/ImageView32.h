#pragma once
// A picture view that scales its bitmap to fit (aspect kept, nearest pixel) at its top left and
// draws a dashed selection rectangle over it; mouse events go to the owner's handlers.
#include <QImage>
#include <QRect>
#include <QWidget>
#include <functional>

class TImageView32 : public QWidget {
 public:
  explicit TImageView32(QWidget* parent = nullptr);

  void SetBitmap(const QImage& image);
  const QImage& Bitmap() const { return image_; }
  QSize DisplayedSize() const { return shown_; }
  // The view's content as shown (for probes and screenshots).
  QImage Shown() const;

  void SetSelection(const QRect& r);  // empty: none
  QRect Selection() const { return selection_; }

  std::function<void(QMouseEvent*)> OnMouseDown, OnMouseMove, OnMouseUp;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void Fit();
  QImage image_;
  QImage scaled_;
  QSize shown_{0, 0};
  QRect selection_;
};
