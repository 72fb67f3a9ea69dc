/*
 * Feeds texts, values, keys and focus changes to a numeric edit and checks the value read, the
 * text shown, the colours and the notifications. The fixture gives each test a fresh edit whose
 * callbacks count into `cap`, and the message texts land there too. A text set with setText is
 * pending until something checks it: Validate, reading the value, the Enter key or leaving the
 * edit for another control. Tables that reuse one edit first validate "0" and then clear `cap`, so
 * a row sees its own effects only.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include "Common/components/IASciEdit.h"
#include "QtApp.h"

namespace {

// Assigning `{}` resets the messages and all three counters together, which is how the table tests
// separate their rows.
struct Captured {
  QStringList messages;
  int changes = 0, notNumbers = 0, outOfBounds = 0;
};

class IASciEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    // The message route is static, shared by the whole class, so edits that a test creates for
    // itself report into `cap` as well; the window-switch test depends on that.
    TIASciEdit::SetMessageShower([this](QWidget*, const QString& t) { cap.messages << t; });
    edit.OnNumberChange = [this](TIASciEdit&) { ++cap.changes; };
    edit.OnNotNumber = [this](TIASciEdit&) { ++cap.notNumbers; };
    edit.OnOutOfBounds = [this](TIASciEdit&) { ++cap.outOfBounds; };
  }
  // The installed lambda holds a pointer to this fixture. It has to go before the fixture does, or
  // an edit in a later test would write into a destroyed object.
  void TearDown() override { TIASciEdit::SetMessageShower(nullptr); }
  // Members are built in declaration order, before SetUp runs, so this one must stay above `edit`:
  // a QWidget cannot be created before the QApplication exists.
  QApplication& app_ = TestApp();
  Captured cap;
  TIASciEdit edit;
};

TEST_F(IASciEditTest, FloatTextsAreReadWithPointOrComma) {
  struct Case { const char* text; bool number; long double value; };
  // One comma or one point may separate the decimals, not both. Blanks are accepted before a
  // number but not after it, and the words "nan" and "inf" count as no number.
  const Case cases[] = {
      {"3,5", true, 3.5L}, {"3.5", true, 3.5L}, {"   42", true, 42}, {"-7", true, -7},
      {"1e3", true, 1000}, {"2.5E-2", true, 0.025L},
      {"3,5.2", false, 0}, {"42abc", false, 0}, {"", false, 0}, {"abc", false, 0},
      {"1.2.3", false, 0}, {"nan", false, 0}, {"inf", false, 0}, {"42 ", false, 0},
  };
  for (const auto& c : cases) {
    // No row holds the number -1 and the value before the row is 0, so a result of -1 can only be
    // the default.
    edit.SetSciFloatDefault(-1);
    edit.setText("0");
    edit.Validate();  // value 0
    cap = {};
    edit.setText(c.text);
    // There is no Validate call after setText here: reading the value checks the pending text
    // itself and raises the not-number callback.
    long double v = edit.SciFloatValue();
    if (c.number) {
      EXPECT_NEAR(static_cast<double>(v), static_cast<double>(c.value), 1e-12) << c.text;
      EXPECT_EQ(cap.notNumbers, 0) << c.text;
    } else {
      EXPECT_EQ(v, -1) << c.text << ": the default replaces a non-number";
      EXPECT_EQ(cap.notNumbers, 1) << c.text;
      EXPECT_EQ(cap.messages, QStringList{"The value is Not Number"}) << c.text;
    }
  }
}

TEST_F(IASciEditTest, CommaIsNoSeparatorWhenOnlyTheDecimalSeparatorCounts) {
  edit.SetSciFloatPointType(TIASciDecimalPointType::iasdptDecimalSeparatorOnly);
  edit.setText("3,5");
  edit.Validate();
  EXPECT_EQ(cap.notNumbers, 1);
}

TEST_F(IASciEditTest, FloatsShowFixedInsideTheFixedRangeElseExponent) {
  edit.setText("1e3");
  edit.Validate();
  // Results are padded on the left to 12 characters, the default total width: two blanks and the
  // ten characters of "1000.00000".
  EXPECT_EQ(edit.text(), "  1000.00000");
  // Lowering the limit reformats the shown text at once, without Validate. 1000 is now above 500,
  // so it changes to exponent form, still 12 characters wide.
  edit.SetSciFloatFixedMax(500);
  EXPECT_EQ(edit.text(), " 1.0000E+003");
  edit.SetSciFloatValue(-200000);
  EXPECT_EQ(edit.text(), "-2.0000E+005");
  EXPECT_EQ(TIASciEdit::FormatInteger(7, 3), "007");
  EXPECT_EQ(TIASciEdit::FormatInteger(0, 0), "0");
  EXPECT_EQ(TIASciEdit::FormatInteger(-42, 0), "-42");
}

TEST_F(IASciEditTest, OutOfBoundsReactions) {
  edit.SetSciType(TIASciType::iastInteger);
  struct Case {
    TIASciReactionOnValueOutOfMinMax react; const char* text; int value; QString shown; bool error;
  };
  using R = TIASciReactionOnValueOutOfMinMax;
  // The default integer range is -127 to 128, so 200 becomes 128 and -500 becomes -127. In the
  // last row the value stays at the 0 validated before, while the text keeps "200". That row must
  // remain last, because the checks after the loop need the edit still in its error state.
  const Case cases[] = {
      {R::iasrovoommSetNearestBound, "200", 128, "128", false},
      {R::iasrovoommSetNearestBound, "-500", -127, "-127", false},
      {R::iasrovoommSetDefault, "200", 5, "5", false},
      {R::iasrovoommUserMustcorrect, "200", 0, "200", true},
  };
  for (const auto& c : cases) {
    edit.SetSciIntDefault(5);
    edit.setText("0");
    edit.Validate();
    cap = {};
    edit.SetSciReactOutBounds(c.react);
    edit.setText(c.text);
    EXPECT_EQ(edit.SciIntegerValue(), c.value) << c.text;
    EXPECT_EQ(edit.text(), c.shown) << c.text;
    EXPECT_EQ(edit.InErrorState(), c.error) << c.text;
    EXPECT_GE(cap.outOfBounds, 1) << c.text;
    EXPECT_EQ(cap.changes, 0) << c.text << ": a bound or default is stored directly";
    EXPECT_EQ(cap.messages.value(0), "Out Of Bounds");
  }
  // The error colours go once a good number is entered.
  edit.setText("12");
  EXPECT_EQ(edit.SciIntegerValue(), 12);
  EXPECT_FALSE(edit.InErrorState());
  EXPECT_EQ(edit.palette().color(QPalette::Base), edit.Color());
}

TEST_F(IASciEditTest, UserMustCorrectKeepsTheTextInErrorColours) {
  edit.SetSciReactNotNumber(TIASciReactionOnValueNotNumber::iasrovnnUserMustCorrect);
  edit.SetSciNotNumberString("");
  edit.setText("12x");
  edit.Validate();
  EXPECT_EQ(edit.text(), "12x");
  EXPECT_TRUE(edit.InErrorState());
  EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(Qt::black));
  EXPECT_EQ(edit.palette().color(QPalette::Text), QColor(Qt::white));
  EXPECT_TRUE(cap.messages.isEmpty()) << "an empty text shows no message";
  EXPECT_EQ(cap.notNumbers, 1);
  // Colours set while in error are remembered as the normal ones, not shown yet.
  edit.SetColor(Qt::yellow);
  EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(Qt::black));
  edit.setText("1");
  edit.Validate();
  EXPECT_EQ(edit.palette().color(QPalette::Base), QColor(Qt::yellow));
}

TEST_F(IASciEditTest, ValueSettersAcceptOnlyChangedValuesInsideTheRange) {
  edit.SetSciType(TIASciType::iastInteger);
  edit.SetSciIntegerValue(10);
  EXPECT_EQ(cap.changes, 1);
  edit.SetSciIntegerValue(10);
  // 500 lies above the upper bound of 128 and is ignored, just as setting the same 10 again is;
  // neither counts as a change.
  edit.SetSciIntegerValue(500);
  EXPECT_EQ(cap.changes, 1);
  EXPECT_EQ(edit.SciIntegerValue(), 10);
  edit.SetSciIntDefault(1000);  // outside the range: refused
  EXPECT_EQ(edit.SciIntDefault(), 0);
  edit.SetSciNFixedAllDigits(0);  // widths refuse 0
  EXPECT_EQ(edit.SciNFixedAllDigits(), 12);
}

TEST_F(IASciEditTest, EnterValidatesAndAssignCopiesSettings) {
  edit.SetSciType(TIASciType::iastInteger);
  edit.setText("77");
  // The event goes straight to the edit, so it needs neither to be shown nor to have the focus.
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&edit, &enter);
  EXPECT_EQ(cap.changes, 1);
  TIASciEdit copy;
  copy.Assign(edit);
  EXPECT_EQ(copy.SciType(), TIASciType::iastInteger);
  EXPECT_EQ(copy.text(), "77");
  EXPECT_EQ(copy.SciIntMax(), 128);
}

// Leaving the edit for another control checks it; looking at another window does not.
TEST_F(IASciEditTest, ASwitchToAnotherWindowLeavesAHalfTypedNumberUnchecked) {
  QWidget form, other;
  auto* typed = new TIASciEdit(&form);
  auto* next = new QLineEdit(&form);
  typed->SetSciType(TIASciType::iastInteger);
  typed->SetSciReactOutBounds(TIASciReactionOnValueOutOfMinMax::iasrovoommSetNearestBound);
  next->move(0, 40);
  form.resize(200, 100);
  other.setGeometry(300, 0, 100, 100);
  other.show();
  form.show();
  // Window activation is only a request to the window system and may be refused or come late, so
  // it is repeated, with up to a second of waiting per attempt.
  const auto activate = [](QWidget& w) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      w.raise();
      w.activateWindow();
      if (QTest::qWaitForWindowActive(&w, 1000)) return true;
    }
    return false;
  };
  ASSERT_TRUE(activate(form));
  typed->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return typed->hasFocus(); }, 3000));
  typed->selectAll();
  QTest::keyClicks(typed, "999");
  ASSERT_TRUE(activate(other));
  // Lets late focus events arrive, so that the checks for no message and unchanged text mean
  // something.
  QTest::qWait(100);
  EXPECT_TRUE(cap.messages.isEmpty()) << cap.messages.join("|").toStdString();
  EXPECT_EQ(typed->text(), "999");
  ASSERT_TRUE(activate(form));
  ASSERT_TRUE(QTest::qWaitFor([&] { return typed->hasFocus(); }, 3000)) << "the edit keeps the focus";
  // Tab moves the focus to `next` inside the same window. That counts as leaving the edit, so 999
  // is checked now and becomes 128.
  QTest::keyClick(typed, Qt::Key_Tab);
  EXPECT_EQ(cap.messages, QStringList{"Out Of Bounds"});
  EXPECT_EQ(typed->text(), "128");
}

}  // namespace
