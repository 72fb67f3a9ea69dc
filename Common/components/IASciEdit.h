/*
 * Keeps a number behind a QLineEdit and treats the text as input to be checked. The type selects
 * between two parallel sets of fields, one for int and one for long double, and both keep their
 * contents when it changes. Setters for what is on display rewrite the text at once; those for
 * reactions, messages, error colours and the decimal point just store, and count from the next
 * check. The value getters are not const because they run that check first.
 */
#pragma once
// One-line edit taking an integer or a floating-point number with a permitted range, a default,
// a display format and a fixed reaction to bad input.
#include <QColor>
#include <QLineEdit>
#include <QString>
#include <functional>
#include <optional>

enum class TIASciType { iastFloat, iastInteger };
// SetDefault replaces rejected text with the default; UserMustCorrect leaves the text, shows the
// error colours and keeps the last stored number, which the getters go on returning.
enum class TIASciReactionOnValueNotNumber { iasrovnnSetDefault, iasrovnnUserMustCorrect };
enum class TIASciReactionOnValueOutOfMinMax {
  iasrovoommSetDefault, iasrovoommSetNearestBound, iasrovoommUserMustcorrect
};
// DecimalSeparatorOnly refuses a comma, because the pattern in ParseFloat knows just the point.
enum class TIASciDecimalPointType { iasdptDecimalSeparatorOnly, iasdptPointAndCommaAreEqual };

class TIASciEdit : public QLineEdit {
 public:
  using Notify = std::function<void(TIASciEdit&)>;
  // Shows the configured texts; a plain information box unless replaced (tests capture them);
  // nullptr puts the box back.
  using MessageShower = std::function<void(QWidget* owner, const QString& text)>;
  static void SetMessageShower(MessageShower shower);

  explicit TIASciEdit(QWidget* parent = nullptr);

  // Copies every setting, the values, texts, colours and reactions of another edit.
  void Assign(const TIASciEdit& other);

  TIASciType SciType() const { return type_; }
  // Shows the other stored number without converting: a float of 2.7 does not become an int of 2.
  void SetSciType(TIASciType t);
  // May open the message box, change the stored number and run callbacks before it returns.
  int SciIntegerValue();  // validates first
  void SetSciIntegerValue(int v);
  long double SciFloatValue();  // validates first
  void SetSciFloatValue(long double v);
  int SciIntDefault() const { return intDefault_; }
  void SetSciIntDefault(int v);
  long double SciFloatDefault() const { return floatDefault_; }
  void SetSciFloatDefault(long double v);
  int SciIntMin() const { return intMin_; }
  void SetSciIntMin(int v);
  int SciIntMax() const { return intMax_; }
  void SetSciIntMax(int v);
  long double SciFloatMin() const { return floatMin_; }
  void SetSciFloatMin(long double v);
  long double SciFloatMax() const { return floatMax_; }
  void SetSciFloatMax(long double v);
  TIASciReactionOnValueNotNumber SciReactNotNumber() const { return reactNotNumber_; }
  void SetSciReactNotNumber(TIASciReactionOnValueNotNumber r) { reactNotNumber_ = r; }
  TIASciReactionOnValueOutOfMinMax SciReactOutBounds() const { return reactOutBounds_; }
  void SetSciReactOutBounds(TIASciReactionOnValueOutOfMinMax r) { reactOutBounds_ = r; }
  QString SciNotNumberString() const { return notNumberText_; }
  void SetSciNotNumberString(const QString& s) { notNumberText_ = s; }
  QString SciOutBoundsString() const { return outBoundsText_; }
  void SetSciOutBoundsString(const QString& s) { outBoundsText_ = s; }
  QColor SciErrorColor() const { return errorColor_; }
  void SetSciErrorColor(const QColor& c) { errorColor_ = c; }
  QColor SciErrorFontColor() const { return errorFontColor_; }
  void SetSciErrorFontColor(const QColor& c) { errorFontColor_ = c; }
  TIASciDecimalPointType SciFloatPointType() const { return pointType_; }
  void SetSciFloatPointType(TIASciDecimalPointType t) { pointType_ = t; }
  long double SciFloatFixedMin() const { return fixedMin_; }
  // A limit of the decimal notation, not of the input: numbers beyond it are accepted but shown
  // with an exponent.
  void SetSciFloatFixedMin(long double v);
  long double SciFloatFixedMax() const { return fixedMax_; }
  void SetSciFloatFixedMax(long double v);
  int SciNIntegerAllDigits() const { return nIntAll_; }
  void SetSciNIntegerAllDigits(int v);
  int SciNFloatAllDigits() const { return nFloatAll_; }
  void SetSciNFloatAllDigits(int v);
  int SciNFloatPrecitionDigits() const { return nFloatPrec_; }
  void SetSciNFloatPrecitionDigits(int v);
  int SciNFixedAllDigits() const { return nFixedAll_; }
  void SetSciNFixedAllDigits(int v);
  int SciNFixedPrecitionDigits() const { return nFixedPrec_; }
  void SetSciNFixedPrecitionDigits(int v);
  int SciNIntegerPrecitionDigits() const { return nIntPrec_; }
  void SetSciNIntegerPrecitionDigits(int v);

  // The normal colours, remembered whenever set outside the error state.
  QColor Color() const { return normalColor_; }
  void SetColor(const QColor& c);
  QColor FontColor() const { return normalFontColor_; }
  void SetFontColor(const QColor& c);
  bool InErrorState() const { return inError_; }

  // These run after the value, text and colours are settled. While the user has to correct the
  // text, reading the value inside OnNotNumber or OnOutOfBounds validates the same bad text and
  // calls the handler again without end.
  Notify OnNumberChange, OnNotNumber, OnOutOfBounds;

  // Rewrites the text from the stored number, discarding what was typed.
  void UpdateText();
  void Validate();

  // The edit's number formats, exposed for the callers that show values alike.
  static QString FormatFloat(long double v, int width, int digits, bool exponent);
  static QString FormatInteger(int v, int minDigits);

 protected:
  void focusOutEvent(QFocusEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::optional<long double> ParseFloat(QString text) const;
  static std::optional<long long> ParseWhole(const QString& text);
  void NotNumber();
  void OutOfBounds(bool above);
  void ShowErrorColours();
  void RestoreColours();
  void ApplyColours(const QColor& back, const QColor& fore);
  void Message(const QString& text);

  TIASciType type_ = TIASciType::iastFloat;
  int intValue_ = 0, intDefault_ = 0, intMin_ = -127, intMax_ = 128;
  long double floatValue_ = 0, floatDefault_ = 0, floatMin_ = -100000000.0L, floatMax_ = 100000000.0L;
  TIASciReactionOnValueNotNumber reactNotNumber_ = TIASciReactionOnValueNotNumber::iasrovnnSetDefault;
  TIASciReactionOnValueOutOfMinMax reactOutBounds_ = TIASciReactionOnValueOutOfMinMax::iasrovoommSetDefault;
  // An empty text suppresses the box; the reaction and the callback still happen.
  QString notNumberText_ = "The value is Not Number";
  QString outBoundsText_ = "Out Of Bounds";
  QColor errorColor_ = Qt::black, errorFontColor_ = Qt::white;
  TIASciDecimalPointType pointType_ = TIASciDecimalPointType::iasdptPointAndCommaAreEqual;
  long double fixedMin_ = -100000.0L, fixedMax_ = 100000.0L;
  // Widths are minimums filled with blanks on the left, so a longer number is not cut to them.
  // nFloatPrec_ counts significant digits and nFixedPrec_ decimals: 5 gives 1.5000E+000 in one and
  // 1.50000 in the other.
  int nIntAll_ = 5, nFloatAll_ = 12, nFloatPrec_ = 5, nFixedAll_ = 12, nFixedPrec_ = 5, nIntPrec_ = 0;
  QColor normalColor_, normalFontColor_;
  // While this is true, SetColor and SetFontColor just remember their colour, and RestoreColours
  // shows it later.
  bool inError_ = false;
};
