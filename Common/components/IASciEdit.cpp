/*
 * Turns typed text into a checked int or long double and writes the stored number back as
 * formatted text. Leaving the edit, pressing Enter or reading a value runs Validate, which parses
 * the text, compares it with the bounds and either stores the number through a setter or passes on
 * to NotNumber or OutOfBounds. Those show the message, apply the chosen reaction and call their
 * callback. UpdateText rebuilds the text from the stored value, and inError_ tells which pair of
 * colours the palette holds.
 */
#include "Common/components/IASciEdit.h"

#include <QKeyEvent>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "Common/components/MessageBoxes.h"

namespace {

void InformationBox(QWidget* owner, const QString& text) { boxes::Inform(owner, QString(), text); }

TIASciEdit::MessageShower& Shower() {
  static TIASciEdit::MessageShower shower = InformationBox;
  return shower;
}

}  // namespace

void TIASciEdit::SetMessageShower(MessageShower shower) {
  Shower() = shower ? std::move(shower) : MessageShower(InformationBox);
}

TIASciEdit::TIASciEdit(QWidget* parent) : QLineEdit(parent) {
  normalColor_ = palette().color(QPalette::Base);
  normalFontColor_ = palette().color(QPalette::Text);
  UpdateText();
}

// The fields are copied directly, because the setters would test values against bounds not yet
// copied. No callback fires and none is taken over; an edit in its error state stays in it.
void TIASciEdit::Assign(const TIASciEdit& o) {
  type_ = o.type_;
  intValue_ = o.intValue_; intDefault_ = o.intDefault_; intMin_ = o.intMin_; intMax_ = o.intMax_;
  floatValue_ = o.floatValue_; floatDefault_ = o.floatDefault_;
  floatMin_ = o.floatMin_; floatMax_ = o.floatMax_;
  reactNotNumber_ = o.reactNotNumber_; reactOutBounds_ = o.reactOutBounds_;
  notNumberText_ = o.notNumberText_; outBoundsText_ = o.outBoundsText_;
  errorColor_ = o.errorColor_; errorFontColor_ = o.errorFontColor_;
  pointType_ = o.pointType_; fixedMin_ = o.fixedMin_; fixedMax_ = o.fixedMax_;
  nIntAll_ = o.nIntAll_; nFloatAll_ = o.nFloatAll_; nFloatPrec_ = o.nFloatPrec_;
  nFixedAll_ = o.nFixedAll_; nFixedPrec_ = o.nFixedPrec_; nIntPrec_ = o.nIntPrec_;
  SetColor(o.normalColor_);
  SetFontColor(o.normalFontColor_);
  UpdateText();
}

// Delphi-style formats: "%w.pe" gives p significant digits and an exponent of at least three
// digits ("1.0000E+003"), "%w.pf" p decimals, both padded with blanks to width w.
QString TIASciEdit::FormatFloat(long double v, int width, int digits, bool exponent) {
  char buf[128];
  if (exponent) {
    // The C library counts digits after the point, so one significant digit goes to the place
    // before it: digits 5 gives four decimals, and 1000 becomes 1.0000E+03 before the exponent is
    // widened.
    std::snprintf(buf, sizeof buf, "%.*LE", std::max(0, digits - 1), v);
    std::string s = buf;
    auto e = s.find('E');
    if (e != std::string::npos && e + 2 <= s.size()) {
      std::string exp = s.substr(e + 2);
      while (exp.size() < 3) exp.insert(exp.begin(), '0');
      s = s.substr(0, e + 2) + exp;
    }
    QString out = QString::fromStdString(s);
    return out.rightJustified(width, ' ');
  }
  std::snprintf(buf, sizeof buf, "%*.*Lf", width, digits, v);
  return QString::fromLatin1(buf);
}

QString TIASciEdit::FormatInteger(int v, int minDigits) {
  // Widened before the sign is dropped, since the smallest int has no positive int counterpart.
  // The sign does not count towards minDigits: -7 with 3 gives -007.
  QString digits = QString::number(std::llabs(static_cast<long long>(v)));
  if (digits.size() < minDigits) digits = digits.rightJustified(minDigits, '0');
  return v < 0 ? "-" + digits : digits;
}

void TIASciEdit::UpdateText() {
  if (type_ == TIASciType::iastFloat) {
    // Values inside the fixed range are shown with decimals, the others with an exponent; the
    // negated comparison also sends NaN there. With the initial limits 100000 is still fixed,
    // while 250000 shows as 2.5000E+005.
    const bool exponent = floatValue_ < fixedMin_ || !(floatValue_ <= fixedMax_);
    setText(exponent ? FormatFloat(floatValue_, nFloatAll_, nFloatPrec_, true)
                     : FormatFloat(floatValue_, nFixedAll_, nFixedPrec_, false));
  } else {
    setText(FormatInteger(intValue_, nIntPrec_));
  }
}

std::optional<long long> TIASciEdit::ParseWhole(const QString& text) {
  static const QRegularExpression re("^[+-]?[0-9]+$");
  // The pattern comes first because toLongLong alone would accept surrounding blanks. Too many
  // digits for a long long also give nullopt, so such text is not a number rather than out of
  // bounds.
  if (!re.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  long long v = text.toLongLong(&ok);
  if (!ok) return std::nullopt;
  return v;
}

std::optional<long double> TIASciEdit::ParseFloat(QString text) const {
  if (pointType_ == TIASciDecimalPointType::iasdptPointAndCommaAreEqual) {
    const int dot = text.indexOf('.'), comma = text.indexOf(',');
    // Only the earlier of the two signs becomes a point, so 1,5 reads as 1.5 while 1,234.5 turns
    // into 1.234.5 and fails the pattern below.
    int first = dot < 0 ? comma : (comma < 0 ? dot : std::min(dot, comma));
    if (first >= 0) text[first] = '.';
  }
  if (!text.contains('.') && !text.contains('e') && !text.contains('E')) {
    auto whole = ParseWhole(text);
    if (!whole) return std::nullopt;
    return static_cast<long double>(*whole);
  }
  static const QRegularExpression re("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$");
  if (!re.match(text).hasMatch()) return std::nullopt;
  const std::string s = text.toStdString();
  char* end = nullptr;
  long double v = std::strtold(s.c_str(), &end);  // "." is the process's decimal separator
  // strtold has to consume the whole text; with a comma as the process's separator it would stop
  // at the point and the text would be refused. Overflow to infinity is refused as well.
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Leading blanks come from the padding of the formats and are dropped; a trailing blank or an
// empty text makes it not a number. Both bounds belong to the range.
void TIASciEdit::Validate() {
  QString t = text();
  int lead = 0;
  while (lead < t.size() && t[lead] == ' ') ++lead;
  t = t.mid(lead);
  if (type_ == TIASciType::iastFloat) {
    auto v = ParseFloat(t);
    if (!v) return NotNumber();
    if (*v < floatMin_ || *v > floatMax_) return OutOfBounds(*v > floatMax_);
    RestoreColours();
    SetSciFloatValue(*v);
    // The setter returns early when the number is unchanged, yet a typed 1.5 still has to become
    // 1.50000.
    UpdateText();
  } else {
    auto v = ParseWhole(t);
    if (!v) return NotNumber();
    if (*v < intMin_ || *v > intMax_) return OutOfBounds(*v > intMax_);
    RestoreColours();
    SetSciIntegerValue(static_cast<int>(*v));
    UpdateText();
  }
}

void TIASciEdit::NotNumber() {
  if (!notNumberText_.isEmpty()) Message(notNumberText_);
  if (reactNotNumber_ == TIASciReactionOnValueNotNumber::iasrovnnSetDefault) {
    RestoreColours();
    // The setter calls OnNumberChange if the default is within the bounds and differs from the
    // stored value, and that comes before OnNotNumber.
    if (type_ == TIASciType::iastFloat) SetSciFloatValue(floatDefault_);
    else SetSciIntegerValue(intDefault_);
    UpdateText();
  } else {
    ShowErrorColours();
  }
  if (OnNotNumber) OnNotNumber(*this);
}

// The value is written straight to the field, so OnNumberChange does not fire and OnOutOfBounds
// carries the news. With the initial bounds -127 to 128, the nearest-bound reaction turns 300 into
// 128 and -500 into -127.
void TIASciEdit::OutOfBounds(bool above) {
  if (!outBoundsText_.isEmpty()) Message(outBoundsText_);
  const bool isFloat = type_ == TIASciType::iastFloat;
  switch (reactOutBounds_) {
    case TIASciReactionOnValueOutOfMinMax::iasrovoommSetDefault:
      if (isFloat) floatValue_ = floatDefault_; else intValue_ = intDefault_;
      RestoreColours();
      UpdateText();
      break;
    case TIASciReactionOnValueOutOfMinMax::iasrovoommSetNearestBound:
      RestoreColours();
      if (isFloat) floatValue_ = above ? floatMax_ : floatMin_;
      else intValue_ = above ? intMax_ : intMin_;
      UpdateText();
      break;
    case TIASciReactionOnValueOutOfMinMax::iasrovoommUserMustcorrect:
      ShowErrorColours();
      break;
  }
  if (OnOutOfBounds) OnOutOfBounds(*this);
}

int TIASciEdit::SciIntegerValue() {
  Validate();
  return intValue_;
}

long double TIASciEdit::SciFloatValue() {
  Validate();
  return floatValue_;
}

void TIASciEdit::SetSciType(TIASciType t) {
  if (t == type_) return;
  type_ = t;
  UpdateText();
}

// Out-of-range values are ignored without message or callback. The text is rewritten before
// OnNumberChange because a handler that reads the value validates the text on display, and the old
// text would bring the old number back.
void TIASciEdit::SetSciIntegerValue(int v) {
  if (v < intMin_ || v > intMax_ || v == intValue_) return;
  intValue_ = v;
  UpdateText();
  if (OnNumberChange) OnNumberChange(*this);
}

void TIASciEdit::SetSciFloatValue(long double v) {
  if (v < floatMin_ || v > floatMax_ || v == floatValue_) return;
  floatValue_ = v;
  UpdateText();
  if (OnNumberChange) OnNumberChange(*this);
}

// A default outside the present bounds is ignored, so widen the bounds first: 200 is refused while
// the maximum is 128.
void TIASciEdit::SetSciIntDefault(int v) {
  if (v >= intMin_ && v <= intMax_) intDefault_ = v;
}
void TIASciEdit::SetSciFloatDefault(long double v) {
  if (v >= floatMin_ && v <= floatMax_) floatDefault_ = v;
}
// Moving a bound leaves the stored value and the default alone; a value now outside is caught by
// the next Validate. Text typed but not yet validated is overwritten.
void TIASciEdit::SetSciIntMin(int v) { if (v != intMin_) { intMin_ = v; UpdateText(); } }
void TIASciEdit::SetSciIntMax(int v) { if (v != intMax_) { intMax_ = v; UpdateText(); } }
void TIASciEdit::SetSciFloatMin(long double v) { if (v != floatMin_) { floatMin_ = v; UpdateText(); } }
void TIASciEdit::SetSciFloatMax(long double v) { if (v != floatMax_) { floatMax_ = v; UpdateText(); } }
void TIASciEdit::SetSciFloatFixedMin(long double v) { if (v != fixedMin_) { fixedMin_ = v; UpdateText(); } }
void TIASciEdit::SetSciFloatFixedMax(long double v) { if (v != fixedMax_) { fixedMax_ = v; UpdateText(); } }
void TIASciEdit::SetSciNIntegerAllDigits(int v) { if (v > 0 && v != nIntAll_) { nIntAll_ = v; UpdateText(); } }
void TIASciEdit::SetSciNFloatAllDigits(int v) { if (v > 0 && v != nFloatAll_) { nFloatAll_ = v; UpdateText(); } }
void TIASciEdit::SetSciNFixedAllDigits(int v) { if (v > 0 && v != nFixedAll_) { nFixedAll_ = v; UpdateText(); } }
// Zero is allowed for the digit counts, unlike the widths: 1000 in exponent form then shows as
// 1E+003.
void TIASciEdit::SetSciNFloatPrecitionDigits(int v) { if (v >= 0 && v != nFloatPrec_) { nFloatPrec_ = v; UpdateText(); } }
void TIASciEdit::SetSciNFixedPrecitionDigits(int v) { if (v >= 0 && v != nFixedPrec_) { nFixedPrec_ = v; UpdateText(); } }
void TIASciEdit::SetSciNIntegerPrecitionDigits(int v) { if (v >= 0 && v != nIntPrec_) { nIntPrec_ = v; UpdateText(); } }

void TIASciEdit::SetColor(const QColor& c) {
  normalColor_ = c;
  if (!inError_) ApplyColours(normalColor_, normalFontColor_);
}

void TIASciEdit::SetFontColor(const QColor& c) {
  normalFontColor_ = c;
  if (!inError_) ApplyColours(normalColor_, normalFontColor_);
}

void TIASciEdit::ApplyColours(const QColor& back, const QColor& fore) {
  QPalette p = palette();
  p.setColor(QPalette::Base, back);
  p.setColor(QPalette::Text, fore);
  setPalette(p);
}

void TIASciEdit::ShowErrorColours() {
  inError_ = true;
  ApplyColours(errorColor_, errorFontColor_);
}

void TIASciEdit::RestoreColours() {
  inError_ = false;
  ApplyColours(normalColor_, normalFontColor_);
}

void TIASciEdit::Message(const QString& text) {
  if (Shower()) Shower()(this, text);
}

// The base class runs first and emits editingFinished, so a slot on that signal sees the text
// before Validate reformats it.
void TIASciEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // Leaving the edit checks it; switching to another window or opening a menu does not, so
  // that half-typed text gets no box while the user looks elsewhere.
  if (e->reason() == Qt::ActiveWindowFocusReason || e->reason() == Qt::PopupFocusReason) return;
  Validate();
}

void TIASciEdit::keyPressEvent(QKeyEvent* e) {
  QLineEdit::keyPressEvent(e);
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) Validate();
}
