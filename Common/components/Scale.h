#pragma once
// Scales its form by a percentage so that fixed-size forms fit smaller screens.
#include <QWidget>

class TScale {
 public:
  explicit TScale(QWidget* owner) : owner_(owner) {}
  int ScaleByPercent() const { return percent_; }
  void SetScaleByPercent(int p) { percent_ = p; }
  // Called by the form once its controls exist.
  void ApplyScale();

 private:
  QWidget* owner_;
  int percent_ = 100;
};
