#pragma once
// The small always-on-top "Marks" window that shows and edits the picked mark, line or track.
// The main window fills it and answers its events through the hooks.

#include <QWidget>
#include <cstdint>
#include <functional>

class QComboBox;
class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;
class TORVPanel;

namespace marks {
// The slider's position for an object height (metres, negative below the water) and back; the
// range is [-lakeAltitude - 100, bedDepth].
int SliderPosition(int height, int bedDepth, int lakeAltitude);
int SliderHeight(int position, int bedDepth, int lakeAltitude);
}  // namespace marks

class TdlgTBMarks : public QWidget {
public:
  explicit TdlgTBMarks(QWidget* parent = nullptr);

  int Kind() const { return kind_; }
  void SetKind(int kind) { kind_ = kind; }
  bool Night() const { return night_; }
  void SetNightColours(bool night);
  void SetColour(int32_t colour);  // the swatch; -1 shows white
  int32_t Colour() const { return colour_; }
  // Fills the memo without raising its change hook.
  void SetText(const QString& text);
  // Sets up the slider without raising its change hook.
  void SetSliderRange(int minimum, int maximum, int position);
  void SetLocked(bool locked);  // the lock button's state, as the saved setting has it
  bool Locked() const;

  // Hooks to the main window.
  std::function<void()> OnTextChanged, OnTextLeft, OnSave, OnDelete, OnSliderReleased, OnKeyboard;
  std::function<void(int position)> OnSliderChanged;
  std::function<void(int index)> OnPlotChosen;
  std::function<void(bool locked)> OnLockChanged;
  std::function<void(int32_t colour)> OnColourChosen;
  // The colour dialog; false when cancelled. Tests answer it.
  std::function<bool(QColor& colour)> ChooseColour;
  std::function<void()> OnShown;

  TORVPanel* pnlMain = nullptr;
  QLabel *lblLineMark = nullptr, *lblMkLat = nullptr, *lblMkLong = nullptr, *lblMkDepth = nullptr,
         *lblDepthCaption = nullptr, *lblMkDate = nullptr, *lblDistToBoat = nullptr, *lblBearing = nullptr,
         *lblMkGroup = nullptr, *lblHeight = nullptr;
  QFrame* shpColour = nullptr;
  QToolButton* btnColourSelector = nullptr;
  QPlainTextEdit* mmoMark = nullptr;
  QSlider* sldMarkDepth = nullptr;
  QToolButton* btnMarkLock = nullptr;
  QPushButton *btnSave = nullptr, *btnDelete = nullptr, *btnKeyboard = nullptr;
  QComboBox* cbxPlots3 = nullptr;

protected:
  void showEvent(QShowEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

private:
  void colourClicked();
  int kind_ = 0;
  bool night_ = false;
  int32_t colour_ = -1;
  bool quiet_ = false;
};
