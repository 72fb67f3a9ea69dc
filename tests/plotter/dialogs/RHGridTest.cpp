// The classification editor and the depth palette creator through their widgets.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableWidget>
#include <QTest>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Common/heightsource/BQXHeightData.h"
#include "DialogTestSupport.h"
#include "plotter/dialogs/PaletteCreator.h"
#include "plotter/dialogs/RHGrid.h"
#include "plotter/dialogs/SmallDialogs.h"
#include "support/XDisplayDriver.h"

using namespace dialogtest;
namespace fs = std::filesystem;

namespace {

// Drives the classification editor and the depth palette creator as a user would, with synthetic
// mouse, key and X events, then checks widgets, models and the files on disk. Host records what a
// dialog tells its owner, Folder gives a test its own directory, and ModalScript answers modal
// windows from a timer, because the click that opens one does not return until it closes. A test
// therefore builds its script first, then clicks, then checks done(). Several tests start from the
// kPalette text written to disk, and saved files are read back through a second dialog to show
// that the result does not depend on memory.
struct Host : IPaletteHost {
  // Refreshes and selections in the order they came. A new palette name goes to rhName instead, so
  // calls.back() still shows the last refresh after a save.
  std::vector<std::string> calls;
  std::string rhName;
  void RefreshSeafloorTexture() override { calls.push_back("texture"); }
  void RefreshSeafloorLegend() override { calls.push_back("legend"); }
  void FillSeafloorPaletteList() override { calls.push_back("list"); }
  void SetSeafloorPaletteName(const std::string& f) override { rhName = f; }
  void SelectPalette(const std::string& name, bool add) override {
    calls.push_back("select " + name + (add ? " new" : " old"));
  }
};

// The path joins the process id and the test name, so parallel runs and neighbouring tests stay
// apart. It needs a running test, since current_test_info() is null outside one. Two in one test
// would share the path, and the second would wipe the first.
struct Folder {
  std::string path;
  Folder() {
    path = ::testing::TempDir() + "/rhgrid" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(path);
    fs::create_directories(path);
  }
  // Tests declare the Folder before their dialogs, so it is destroyed after them and the files
  // outlive their users.
  ~Folder() { fs::remove_all(path); }
};

// Answers the modal dialogs as they come up, one step each, in order.
class ModalScript {
public:
  using Step = std::function<void(QWidget*)>;
  // The timer is served by the modal window's own event loop, which is how a step gets to run
  // while the opening click is still blocked.
  explicit ModalScript(std::vector<Step> steps) : steps_(std::move(steps)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* w = QApplication::activeModalWidget();
      // The property marks a window as answered, so a later tick cannot spend the next step on one
      // that is still closing. A modal window that comes up after the last step gets no answer.
      if (!w || w->property("scripted").isValid() || next_ >= steps_.size()) return;
      w->setProperty("scripted", true);
      // The index advances before the step runs, so done() turns true when the last step starts,
      // not when it has finished.
      steps_[next_++](w);
    });
    timer_.start();
  }
  bool done() const { return next_ == steps_.size(); }

private:
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  // Declared last and so destroyed first: no tick can reach steps_ after it has gone, and leaving
  // the script's scope ends the answering.
  QTimer timer_;
};

// Fills in the text question and presses OK, or Cancel when ok is false. Text and flag are
// captured by value because the step runs long after this function has returned.
ModalScript::Step input(const std::string& text, bool ok = true) {
  return [text, ok](QWidget* w) {
    auto* f = dynamic_cast<TTxtInpFrm*>(w);
    ASSERT_NE(f, nullptr);
    f->InfoEdit->setText(QString::fromStdString(text));
    (ok ? f->OkBtn : f->Cancelbtn)->click();
  };
}

// Presses button 1, 2 or 3 of a question; 0 closes the window without choosing. An empty title
// skips both the title check and the screenshot.
ModalScript::Step choose(int button, std::string title = {}) {
  return [button, title](QWidget* w) {
    auto* m = dynamic_cast<TdlgMessage*>(w);
    ASSERT_NE(m, nullptr);
    if (!title.empty()) EXPECT_EQ(m->windowTitle().toStdString(), title);
    // Every caption shows whole, and the buttons stand side by side inside the box.
    int right = 0;
    for (QPushButton* b : {m->btnMsg1, m->btnMsg2, m->btnMsg3}) {
      if (!b->isVisible()) continue;
      QStyleOptionButton o;
      o.initFrom(b);
      o.text = b->text();
      // The style reports the width left for the caption inside the button's frame, which is less
      // than the button's own width.
      const int room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &o, b).width();
      // A doubled ampersand is drawn as one, so "R && H Palette" is measured as "R & H Palette";
      // otherwise the check would ask for too much room.
      EXPECT_GE(room, b->fontMetrics().horizontalAdvance(QString(b->text()).replace("&&", "&")))
          << "\"" << b->text().toStdString() << "\" is cut";
      const QRect r(b->mapTo(m, QPoint(0, 0)), b->size());
      EXPECT_GE(r.left(), right) << b->text().toStdString();
      EXPECT_LE(r.right(), m->width()) << b->text().toStdString();
      // QRect::right() is the last pixel inside, so one more is the first free one: a button at 10
      // with width 80 has right() 89, and the next may start at 90.
      right = r.right() + 1;
    }
    if (const char* dir = std::getenv("BENTHORA_SCREENSHOT_DIR"); dir && !title.empty())
      m->grab().save(QString(dir) + "/rhgrid-question-" + QString::fromStdString(title).replace(' ', '-') + ".png");
    if (button == 0) {
      m->close();
      return;
    }
    (button == 1 ? m->btnMsg1 : button == 2 ? m->btnMsg2 : m->btnMsg3)->click();
  };
}

// Presses at one point, passes the halfway point and releases at the other, all in the widget's
// own coordinates.
void drag(QWidget* w, QPoint from, QPoint to) {
  QTest::mousePress(w, Qt::LeftButton, {}, from);
  QTest::mouseMove(w, (from + to) / 2);
  // A move names no button as its cause but lists the left one as held, which is what tells a drag
  // from a hover. sendEvent delivers it at once, before the release.
  QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(w, &move);
  QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

// Row 1 (red, "Mud") covers roughness 0 to 5000 and row 2 (blue) 5000 to 10000, both for hardness
// 0 to 5000. Harder readings have no class, which leaves half the map free for the tests to draw
// in. The rows are deliberately usable out of order: 2 stands before 1.
const char* kPalette =
    "2\r\n30\r\n0\r\n 1.00000000000000E+0004\r\n 1.00000000000000E+0004\r\n 0\r\n 0\r\nLast\r\nclBlack\r\n"
    "2,5000,10000,0,5000,clBlue\r\n1,0,5000,0,5000,clRed\r\n*DESC*,*DESC*,*DESC*\r\nD1,1,\"Mud\"\r\n";

}  // namespace

TEST(RHGridWindow, DragPaintsTheCurrentRowAndSaveWritesTheFile) {
  Folder dir;
  Prompts prompts;
  Host host;
  TdlgRHGrid dlg(&host);
  // Must come before the file is written: the test itself never makes the RHPalettes subfolder,
  // and an ofstream does not create directories.
  dlg.SetPaletteFolder(dir.path + "/RHPalettes");
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // OpenPalette reads it.
  std::ofstream(dir.path + "/RHPalettes/Benthora.rhd", std::ios::binary) << kPalette;
  ASSERT_TRUE(dlg.OpenPalette("Benthora.rhd"));
  EXPECT_EQ(dlg.lblRHPalette->text(), "Benthora.rhd");
  EXPECT_EQ(dlg.LookupColour(1000, 1000), qRgb(255, 0, 0));
  EXPECT_EQ(dlg.GetClassDescription(1000, 1000), "Mud");
  dlg.show();
  QApplication::processEvents();

  // Line 3, yellow: a drag from (200, 20) to (300, 120) becomes its rectangle.
  dlg.SelectLine(3);
  prompts.colour = QColor(255, 255, 0);
  dlg.ColorBox32->click();
  drag(dlg.Image1, QPoint(200, 20), QPoint(300, 120));
  // Each row has four boxes: roughness from and to, then hardness from and to, so row 3 starts at
  // index 8. Roughness grows upwards, so the drag's lower edge, y 120, gives the "from" value.
  EXPECT_EQ(dlg.Edit[8]->text(), QString::fromStdString(rhgrid::FormatBound(dlg.model.PixelToRoughness(120))));
  EXPECT_EQ(dlg.Edit[11]->text(), QString::fromStdString(rhgrid::FormatBound(dlg.model.PixelToHardness(300))));
  // The box holds its colour with red in the lowest byte, so yellow is 0x00FFFF here and not
  // 0xFFFF00.
  EXPECT_EQ(dlg.ColorBox[2]->Colour(), 0x00FFFF);
  EXPECT_TRUE(dlg.btnSave->isEnabled());
  const QImage shot = dlg.Image1->grab().toImage();
  EXPECT_EQ(shot.pixel(250, 70), qRgb(255, 255, 0));
  EXPECT_EQ(shot.pixel(150, 70), qRgb(0, 0, 255));  // row 2 beside it
  EXPECT_EQ(shot.pixel(350, 70), qRgb(0, 0, 0));  // no class there
  EXPECT_EQ(shot.pixel(50, 350), qRgb(255, 0, 0));
  // Hardness 6000 lies outside rows 1 and 2, so yellow can come only from the new row 3.
  EXPECT_EQ(dlg.LookupColour(8000, 6000), qRgb(255, 255, 0));
  // A click inside selects the highest row there.
  QTest::mouseClick(dlg.Image1, Qt::LeftButton, {}, QPoint(250, 70));
  EXPECT_EQ(dlg.CurrentLine(), 3);
  saveShot(dlg, "rh-editor-map");

  // Save Palette: the name asked, the file written, the profile's palette and the main window told.
  ModalScript script({input("Reef")});
  dlg.btnSave->click();
  EXPECT_TRUE(script.done());
  EXPECT_TRUE(fs::exists(dir.path + "/RHPalettes/Reef.rh"));
  EXPECT_EQ(host.rhName, "Reef.rh");
  EXPECT_EQ(dlg.lblRHPalette->text(), "Reef.rh");
  EXPECT_FALSE(dlg.btnSave->isEnabled());
  EXPECT_EQ(host.calls.back(), "legend");
  EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "list"), host.calls.end());
  // A second editor without a host knows only the folder, so the colour it finds must come from
  // the saved file.
  TdlgRHGrid again(nullptr);
  again.SetPaletteFolder(dir.path + "/RHPalettes");
  ASSERT_TRUE(again.OpenPalette("Reef.rh"));
  EXPECT_EQ(again.LookupColour(8000, 6000), qRgb(255, 255, 0));
  dlg.PageControl1->setCurrentIndex(1);
  saveShot(dlg, "rh-editor-details");
  dlg.PageControl1->setCurrentIndex(0);
}

TEST(RHGridWindow, TheLineChosenInTheListIsPutBackAfterAMoveItsHandlerMissed) {
  TdlgRHGrid dlg(nullptr);
  dlg.show();
  QApplication::processEvents();
  QTableWidget* list = dlg.ValueListEditor1;
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(6, 1)).center());
  EXPECT_EQ(dlg.CurrentLine(), 7);
  EXPECT_EQ(dlg.cbxLine->currentIndex(), 6);
  // Without a running timer the wait below would end at once and prove nothing.
  ASSERT_TRUE(dlg.tmrUpdate->isActive());
  {
    // As the editor's own refreshes move it: the list's handler does not see this.
    const QSignalBlocker quiet(list);
    list->setCurrentCell(1, 1);
  }
  // The time limit turns a timer that never stops into a failed check instead of a hang.
  QElapsedTimer t;
  t.start();
  while (dlg.tmrUpdate->isActive() && t.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_FALSE(dlg.tmrUpdate->isActive()) << "the timer stops itself";
  EXPECT_EQ(dlg.CurrentLine(), 7);
  EXPECT_EQ(dlg.cbxLine->currentIndex(), 6);
}

TEST(RHGridWindow, LimitQuestionsRepeatUntilAValidValue) {
  Prompts prompts;
  TdlgRHGrid dlg(nullptr);
  dlg.show();
  QApplication::processEvents();
  {
    // One click leads to three questions: "abc" is no number, "0" is not above the minimum, and
    // "5000" is taken. The exact message list below also shows that the accepted value brings no
    // message.
    ModalScript script({input("abc"), input("0"), input("5000")});
    dlg.btnMaxY->click();
    EXPECT_TRUE(script.done());
  }
  EXPECT_EQ(prompts.messages,
            (std::vector<std::string>{"Invalid value. Please try again", "Value must be greater than min value"}));
  EXPECT_EQ(dlg.edtE1Max->text(), "5000.00");
  EXPECT_TRUE(dlg.btnSave->isEnabled());
  {
    ModalScript script({input("1", false)});  // Cancel changes nothing
    // The limit box itself opens the question when clicked, as its button does.
    QTest::mouseClick(dlg.edtE2Min, Qt::LeftButton);
    EXPECT_TRUE(script.done());
  }
  EXPECT_EQ(dlg.edtE2Min->text(), "0.00");
  // Bound boxes keep only digits and points, pasted text too.
  dlg.Edit[0]->setFocus();
  // The letters and the minus are dropped one key at a time, so "12a.5-x" leaves "12.5".
  QTest::keyClicks(dlg.Edit[0], "12a.5-x");
  EXPECT_EQ(dlg.Edit[0]->text(), "12.5");
  // The model follows the typing directly, without a redraw or a save.
  EXPECT_EQ(dlg.model.Boxes[0][0], "12.5");
}

TEST(RHGridWindow, CreateNewPaletteAndTheCloseQuery) {
  Folder dir;
  Prompts prompts;
  Host host;
  TdlgRHGrid dlg(&host);
  dlg.SetPaletteFolder(dir.path);
  std::ofstream(dir.path + "/Benthora.rhd", std::ios::binary) << kPalette;
  ASSERT_TRUE(dlg.OpenPalette("Benthora.rhd"));
  dlg.show();
  QApplication::processEvents();
  {
    // Closed at the scale question: the rows stay, the file is forgotten.
    ModalScript script({choose(0, "Palette Scale")});
    dlg.btnCreateNew->click();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(dlg.model.CurrentFile, "");
    EXPECT_FALSE(dlg.btnReload->isEnabled());
    EXPECT_EQ(dlg.Edit[0]->text(), "0");
  }
  {
    // The second step looks at the caption first and then hands the same window to choose(),
    // called directly so that the script's count is not touched.
    ModalScript script({choose(2, "Palette Scale"), [](QWidget* w) {
                          auto* m = dynamic_cast<TdlgMessage*>(w);
                          ASSERT_NE(m, nullptr);
                          EXPECT_EQ(m->btnMsg1->text(), "R && H Palette");  // shown "R & H Palette"
                          choose(2, "Palette Type")(w);
                        }});
    dlg.btnCreateNew->click();
    EXPECT_TRUE(script.done());
  }
  EXPECT_EQ(prompts.questions.back(), "Do you wish to pre-load default values");
  EXPECT_EQ(dlg.edtE1Max->text(), "2.07");
  // Thirty rows share the axis evenly, so the first ends at one thirtieth of the maximum.
  EXPECT_EQ(dlg.Edit[1]->text(), "0.069");  // "Rough Only", row 1: 2.07 / 30
  EXPECT_EQ(dlg.lblRHPalette->text(), "");
  EXPECT_EQ(dlg.ValueListEditor1->item(0, 1)->text(), "");
  EXPECT_TRUE(dlg.btnSave->isEnabled());

  // Close, No: the edits go and the palette last opened... is forgotten, so they stay unsaved.
  prompts.yes = false;
  dlg.close();
  EXPECT_EQ(prompts.questions.back(), "Do you wish to save your changes?");
  EXPECT_FALSE(dlg.btnSave->isEnabled());
  EXPECT_FALSE(fs::exists(dir.path + "/New.rh"));

  // Close, Yes: saved under the name given.
  dlg.show();
  dlg.OpenPalette("Benthora.rhd");
  dlg.Edit[0]->setText("100");
  // setText does not emit textEdited, which Qt keeps for the user's typing, so the signal is sent
  // by hand to make this count as an edit.
  emit dlg.Edit[0]->textEdited("100");
  prompts.yes = true;
  {
    // Yes to the close question leads on to the name question, which this step answers from within
    // close().
    ModalScript script({input("New")});
    dlg.close();
    EXPECT_TRUE(script.done());
  }
  EXPECT_TRUE(fs::exists(dir.path + "/New.rh"));
  EXPECT_EQ(dlg.model.CurrentFile, "New.rh");
  EXPECT_EQ(dlg.Edit[0]->text(), "100");  // hiding reloaded the saved palette
  EXPECT_EQ(host.calls.back(), "legend");
}

// Escape and the window's close button, each with an edit not saved, through the X display (the
// key as a user's, the close as a window manager's request): the editor asks, Yes saves the edit
// under the name given, No drops it, Cancel keeps the editor open with the edit.
TEST(RHGridWindow, EscapeAndTheCloseButtonAskWhetherToSaveTheEdits) {
  Folder dir;
  Host host;
  std::ofstream(dir.path + "/Benthora.rhd", std::ios::binary) << kPalette;
  // One way of closing with one answer, and the state expected afterwards.
  struct Case {
    const char* how;
    QMessageBox::StandardButton answer;
    bool open;      // the editor stays
    QString max;    // Max Rough afterwards
    bool saved;     // "Reef.rh" written
  };
  // Max Rough is changed from 10000 to 6000 before each case. Yes and Cancel leave 6000 showing,
  // while No brings back the 10000 of the file.
  const Case cases[] = {
      {"Escape", QMessageBox::Yes, false, "6000.00", true},   {"Escape", QMessageBox::No, false, "10000.00", false},
      {"Escape", QMessageBox::Cancel, true, "6000.00", false}, {"close", QMessageBox::Yes, false, "6000.00", true},
      {"close", QMessageBox::No, false, "10000.00", false},    {"close", QMessageBox::Cancel, true, "6000.00", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " answered " + (c.answer == QMessageBox::Yes  ? "Yes"
                                                      : c.answer == QMessageBox::No ? "No"
                                                                                    : "Cancel"));
    // The cases share one folder, so a file saved by an earlier Yes would spoil the check of a
    // later No or Cancel.
    fs::remove(dir.path + "/Reef.rh");
    std::vector<std::string> told;
    TdlgRHGrid dlg(&host);
    // Collects the editor's messages; none is expected in these cases.
    dlg.OnMessage = [&](const std::string& t) { told.push_back(t); };
    dlg.SetPaletteFolder(dir.path);
    ASSERT_TRUE(dlg.OpenPalette("Benthora.rhd"));
    dlg.show();
    dlg.activateWindow();
    // A key sent through the display needs the window to be active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    {
      ModalScript script({input("6000")});
      QTest::mouseClick(dlg.edtE1Max, Qt::LeftButton);
      ASSERT_TRUE(script.done());
    }
    ASSERT_EQ(dlg.edtE1Max->text(), "6000.00");
    ASSERT_TRUE(dlg.btnSave->isEnabled());
    xdrive::TWindow x;
    ASSERT_TRUE(xdrive::FindWindow(int(::getpid()), "Roughness / Hardness 2D Palette", x));

    std::string question;
    std::vector<ModalScript::Step> steps{[&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      // Some other window is reported and closed, so that the test fails instead of waiting on it.
      if (!box) {
        ADD_FAILURE() << "no question but " << w->metaObject()->className();
        w->close();
        return;
      }
      question = box->text().toStdString();
      QAbstractButton* b = box->button(c.answer);
      EXPECT_NE(b, nullptr) << "the question offers no such answer";
      if (b)
        b->click();
      else
        box->reject();
    }};
    // Only Yes is followed by the name question. With the other answers an extra step would never
    // be used and done() would stay false.
    if (c.answer == QMessageBox::Yes) steps.push_back(input("Reef"));
    ModalScript script(steps);
    // Compared as a string, since comparing the bare pointers would not compare the text.
    if (std::string(c.how) == "Escape")
      xdrive::Key(x, "Escape");
    else
      xdrive::Close(x);
    // The key or close request arrives through the event loop, so events are pumped until the
    // script has answered, for ten seconds at most.
    QElapsedTimer t;
    t.start();
    while (!script.done() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    // done() is already true when the last step begins, so a few more rounds let the events still
    // queued take effect.
    for (int i = 0; i < 10; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(question, "Do you wish to save your changes?");
    EXPECT_EQ(dlg.isVisible(), c.open);
    EXPECT_EQ(dlg.edtE1Max->text(), c.max);
    // The two go together: an editor kept open still has its edit, and one that closed has either
    // saved or dropped it.
    EXPECT_EQ(dlg.btnSave->isEnabled(), c.open) << "an edit kept open stays to be saved";
    EXPECT_EQ(fs::exists(dir.path + "/Reef.rh"), c.saved);
    // front() is evaluated only if the check fails, that is, only when the list has an entry.
    EXPECT_TRUE(told.empty()) << told.front();
    if (c.saved && fs::exists(dir.path + "/Reef.rh")) {
      TdlgRHGrid again(nullptr);
      again.OnMessage = [&](const std::string& t) { told.push_back(t); };
      again.SetPaletteFolder(dir.path);
      ASSERT_TRUE(again.OpenPalette("Reef.rh"));
      EXPECT_EQ(again.edtE1Max->text(), "6000.00");
    }
  }
}

// A bound that is not a number is told once for one Redraw Grid, and once for one Exit after the
// palette was saved with it.
TEST(RHGridWindow, ABadBoundIsToldOnceARedrawAndOnceAnExit) {
  Folder dir;
  Prompts prompts;
  Host host;
  TdlgRHGrid dlg(&host);
  dlg.SetPaletteFolder(dir.path);
  std::ofstream(dir.path + "/Benthora.rhd", std::ios::binary) << kPalette;
  ASSERT_TRUE(dlg.OpenPalette("Benthora.rhd"));
  dlg.show();
  QApplication::processEvents();
  dlg.PageControl1->setCurrentWidget(dlg.tabDetails);
  // Row 3: "1..5" is no number.
  const char* row3[] = {"1..5", "2000", "0", "1000"};
  // Boxes 8 to 11 are row 3. They are typed and not set, so the input filter is in play; it lets
  // "1..5" through because it looks at single characters.
  for (int k = 0; k < 4; ++k) {
    dlg.Edit[std::size_t(8 + k)]->setFocus();
    QTest::keyClicks(dlg.Edit[std::size_t(8 + k)], row3[k]);
  }
  ASSERT_EQ(dlg.Edit[8]->text(), "1..5");
  ASSERT_TRUE(dlg.btnSave->isEnabled());
  const auto told = [&] { return std::count(prompts.messages.begin(), prompts.messages.end(), std::string(rhgrid::kBadBoxes)); };
  struct Step {
    const char* what;
    std::function<void()> act;
    int beeps;  // the painting's beeps (a reload tells without one)
  };
  const Step steps[] = {
      {"Redraw Grid", [&] { QTest::mouseClick(dlg.btnUpdateGrid, Qt::LeftButton); }, 1},
      {"Exit after saving", [&] {
         {
           // The script lives only in this inner block, so nothing answers a question at Exit: the
           // palette is already saved and none is expected.
           ModalScript script({input("Bad")});
           dlg.btnSave->click();
           ASSERT_TRUE(script.done());
         }
         ASSERT_TRUE(fs::exists(dir.path + "/Bad.rh"));
         // Drops whatever saving itself told, so that the counts below belong to Exit alone.
         prompts.messages.clear();
         prompts.beeps = 0;
         dlg.btnExit->click();
         EXPECT_FALSE(dlg.isVisible());
       }, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    prompts.messages.clear();
    prompts.beeps = 0;
    s.act();
    EXPECT_EQ(told(), 1);
    EXPECT_EQ(prompts.beeps, s.beeps);
  }
}

TEST(RHGridWindow, ShowPointsLeavesTheClassifierAndTheEditsAlone) {
  Folder dir;
  Prompts prompts;
  TdlgRHGrid dlg(nullptr);
  dlg.SetPaletteFolder(dir.path);
  std::ofstream(dir.path + "/Benthora.rhd", std::ios::binary) << kPalette;
  ASSERT_TRUE(dlg.OpenPalette("Benthora.rhd"));
  TBQXBitmapHDS hds(512);
  // Gives the readings (1000, 2000), (4000, 4500) and (7000, 7000). The middle one is looked for
  // in the picture below.
  for (int i = 0; i < 3; ++i) hds.AddLiveRH(TRHPoint{float(i), float(i), 1000 + 3000 * i, 2000 + 2500 * i});
  dlg.SetHeightData([&hds] { return hds.RHPointsCopy(); });
  dlg.show();
  // An edit not yet saved.
  dlg.Edit[4]->setText("7000");
  emit dlg.Edit[4]->textEdited("7000");
  // Samples 21 by 21 readings after the edit and before the points are shown, so any difference
  // later comes from showing them.
  std::vector<std::uint32_t> before;
  for (int r = 0; r <= 10000; r += 500)
    for (int h = 0; h <= 10000; h += 500) before.push_back(dlg.LookupColour(r, h));
  dlg.chkShowPoints->click();
  EXPECT_EQ(dlg.chkShowPoints->text(), "Show Points: 3");
  const QImage shot = dlg.Image1->grab().toImage();
  const auto [px, py] = dlg.model.ReadingPixel(4000, 4500);
  EXPECT_EQ(shot.pixel(px - 2, py), qRgb(0, 128, 0));  // the dot's green edge
  std::vector<std::uint32_t> during;
  for (int r = 0; r <= 10000; r += 500)
    for (int h = 0; h <= 10000; h += 500) during.push_back(dlg.LookupColour(r, h));
  EXPECT_EQ(during, before);
  saveShot(dlg, "rh-editor-points");
  dlg.chkShowPoints->click();
  // Switching the points off again must not reload the file, which would put 5000 back in this
  // box.
  EXPECT_EQ(dlg.Edit[4]->text(), "7000");
  EXPECT_TRUE(dlg.btnSave->isEnabled());
  // The live-sample marker follows the reading.
  dlg.ShowCursorPoint(0, 10000);
  EXPECT_EQ(dlg.Shape1->pos(), QPoint(379 + 66, 379 + 20));
}

TEST(PaletteCreatorWindow, PicksPreviewAndSaves) {
  Folder dir;
  Prompts prompts;
  Host host;
  TdlgPalette dlg(&host, dir.path);
  dlg.show();
  QApplication::processEvents();
  // Red at the top of the chart's middle, blue further down.
  const QImage chart = MakeColourChart();
  // Expected colours are read from the chart at the clicked points, so the test holds no colour
  // values of its own.
  QTest::mouseMove(dlg.Image1, QPoint(120, 0));
  QTest::mouseClick(dlg.Image1, Qt::LeftButton, {}, QPoint(120, 0));
  QTest::mouseClick(dlg.Image1, Qt::LeftButton, {}, QPoint(120, 307));
  EXPECT_EQ(dlg.model.Count(), 2);
  EXPECT_EQ(dlg.imgOver->grab().toImage().pixel(100, 10), chart.pixel(120, 307));
  EXPECT_TRUE(dlg.btnSavePal->isEnabled());
  const QRgb top = chart.pixel(120, 0), second = chart.pixel(120, 307);
  QImage preview = dlg.DepthLegend->grab().toImage();
  EXPECT_EQ(preview.pixel(20, 5), top);
  EXPECT_EQ(preview.pixel(20, 220), top);  // band 1 is solid
  // Allows 4 steps per channel, as a blend need not reach its end colour exactly on the row
  // sampled.
  auto near = [](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 4 && std::abs(qGreen(a) - qGreen(b)) <= 4 && std::abs(qBlue(a) - qBlue(b)) <= 4;
  };
  EXPECT_TRUE(near(preview.pixel(20, 456), second));  // band 2 ends in the second colour
  EXPECT_FALSE(near(preview.pixel(20, 240), second));  // ...blending from the first
  dlg.chkCon->click();
  preview = dlg.DepthLegend->grab().toImage();
  // Row 240 is near the start of band 2: blended it is still close to the first colour, solid it
  // is exactly the second.
  EXPECT_EQ(preview.pixel(20, 240), second);
  saveShot(dlg, "palette-creator");

  // Blank name, then a name taken: No keeps the file; then Yes overwrites.
  {
    // A name of blanks only brings the message and ends the attempt; the picked colours remain for
    // the next one.
    ModalScript script({input("   ")});
    dlg.btnSavePal->click();
    EXPECT_TRUE(script.done());
  }
  EXPECT_EQ(prompts.messages.back(), palettecreator::kNoName);
  fs::create_directories(dir.path + "/UserPalettes");
  // Planted content: finding "old" afterwards proves that No left the file untouched.
  std::ofstream(dir.path + "/UserPalettes/Reef.cpt") << "old";
  prompts.yes = false;
  {
    // The blanks around the name are dropped, or it would not meet the existing Reef.cpt and no
    // overwrite question would come.
    ModalScript script({input(" Reef ")});
    dlg.btnSavePal->click();
  }
  EXPECT_EQ(prompts.questions.back(), palettecreator::kOverwrite);
  std::ifstream old(dir.path + "/UserPalettes/Reef.cpt");
  std::string text((std::istreambuf_iterator<char>(old)), {});
  EXPECT_EQ(text, "old");
  prompts.yes = true;
  {
    ModalScript script({input("Reef")});
    dlg.btnSavePal->click();
  }
  // An overwritten palette is selected as "old", so that the list does not get the same name
  // twice.
  EXPECT_EQ(host.calls.back(), "select Reef old");
  EXPECT_EQ(dlg.model.Count(), 0);
  EXPECT_FALSE(dlg.isVisible());
  // A new name is listed as new; the 31st colour is refused.
  TdlgPalette more(&host, dir.path);
  more.show();
  // Clicks at y 0, 10 and so on to 300. The first thirty are taken, and the last brings the
  // message and leaves the count at 30.
  for (int i = 0; i < 31; ++i) QTest::mouseClick(more.Image1, Qt::LeftButton, {}, QPoint(60, 10 * i));
  EXPECT_EQ(prompts.messages.back(), palettecreator::kLimitReached);
  EXPECT_EQ(more.model.Count(), 30);
  {
    ModalScript script({input("Shelf")});
    more.btnSavePal->click();
  }
  EXPECT_EQ(host.calls.back(), "select Shelf new");
}
