/*
 * Holds the look of the panel as plain settings that paintEvent reads afresh at each paint. Every
 * setter stores its value unchecked and calls update, which merely schedules a repaint, so a run
 * of settings made together can end in one paint.
 */
#pragma once
// Panel drawn plain, with a drop shadow, or with coloured bevels.
#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

// DropShadow alone uses the offsets and the shadow colour; Borders draws both bevels in the border
// colour instead of light and dark.
enum class TPanelType { Plain, DropShadow, Borders };
// None also takes no room: what follows starts at the same rectangle.
enum class TPanelBevel { None, Lowered, Raised };

class TORVPanel : public QWidget {
 public:
  explicit TORVPanel(QWidget* parent = nullptr);

  TPanelType PanelType() const { return type_; }
  void SetPanelType(TPanelType t) { type_ = t; update(); }
  int XOffSet() const { return xOff_; }
  // Positive puts the shadow at the right, negative at the left, and zero gives none on this axis.
  void SetXOffSet(int v) { xOff_ = v; update(); }
  int YOffSet() const { return yOff_; }
  void SetYOffSet(int v) { yOff_ = v; update(); }
  QColor ShadowColor() const { return shadow_; }
  void SetShadowColor(const QColor& c) { shadow_ = c; update(); }
  QColor BorderColor() const { return border_; }
  void SetBorderColor(const QColor& c) { border_ = c; update(); }
  QColor Color() const { return color_; }
  void SetColor(const QColor& c) { color_ = c; update(); }
  QString Caption() const { return caption_; }
  void SetCaption(const QString& s) { caption_ = s; update(); }
  Qt::Alignment Alignment() const { return align_; }
  void SetAlignment(Qt::Alignment a) { align_ = a; update(); }
  TPanelBevel BevelOuter() const { return outer_; }
  void SetBevelOuter(TPanelBevel b) { outer_ = b; update(); }
  TPanelBevel BevelInner() const { return inner_; }
  void SetBevelInner(TPanelBevel b) { inner_ = b; update(); }
  int BevelWidth() const { return bevelWidth_; }
  // Pixels per bevel, so outer and inner together take twice this from each side; 0 or less draws
  // none.
  void SetBevelWidth(int w) { bevelWidth_ = w; update(); }
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int w) { borderWidth_ = w; update(); }

  // The rectangle the panel's face covers: the client area less the shadow's side.
  QRect FaceRect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;

 private:
  void DrawBevel(class QPainter& p, QRect& r, TPanelBevel bevel) const;

  TPanelType type_ = TPanelType::Plain;
  int xOff_ = 5, yOff_ = 5;
  QColor shadow_ = Qt::black;
  QColor border_ = Qt::red;
  // Filled from the palette's button colour by the constructor.
  QColor color_;
  QString caption_;
  Qt::Alignment align_ = Qt::AlignHCenter;
  TPanelBevel outer_ = TPanelBevel::Raised;
  TPanelBevel inner_ = TPanelBevel::None;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
};
