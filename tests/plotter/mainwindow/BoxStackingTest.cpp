// Under a real window manager, a box the plotter shows stands above the stay-on-top window it
// speaks for: each such window opened and made to speak with the real pointer, the box looked up
// in the X server's own stacking, and closed by a real click on its button. On a display of the
// test's own, so that its pointer and window manager touch no other test's windows.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "View3DFixture.h"
#include "XTestInput.h"
#include "plotter/dialogs/PaletteCreator.h"
#include "plotter/dialogs/PaletteCreatorModel.h"
#include "plotter/dialogs/RHGrid.h"
#include "plotter/dialogs/RHGridModel.h"
#include "plotter/dialogs/SmallDialogs.h"
#include "plotter/mainwindow/NetDlg.h"
#include "support/BoxScript.h"
#include "support/PrivateDisplay.h"

namespace {

using namespace boxscript;

// One window and one box it must show. The cases run in order on the same main window, so close
// has to leave the depth view on for the next one.
struct TCase {
  const char* window;   // the caption of the stay-on-top window
  const char* message;  // what the box says
  // The real clicks and keys that open the window and make it speak.
  std::function<std::vector<TStep>(TView3Dfrm&)> provoke;
  // Closes the window again.
  std::function<std::vector<TStep>(TView3Dfrm&)> close;
};

// The palette button opens a different editor for each view: this one for the seafloor, the Depth
// Palette Creator for the depth. The seafloor button must therefore be seen checked before the
// second click.
std::vector<TStep> OpenRHEditor(TView3Dfrm& w) {
  return {{"seafloor view", [&w] { Click(w.btnRoughHard); }, [&w] { return w.btnRoughHard->isChecked(); }},
          {"RH editor opened", [&w] { Click(w.btnPalEditor); }, Settled([&w] { return w.RHEditor(); })}};
}

// Going back to the depth view is part of closing, or the Depth Palette Creator case would get
// this editor instead.
std::vector<TStep> CloseRHEditor(TView3Dfrm& w) {
  return {{"RH editor closed", [&w] { Click(w.RHEditor()->btnExit); },
           AfterBoxes([&w] { return !w.RHEditor()->isVisible(); })},
          {"depth view", [&w] { Click(w.btnDepth); }, [&w] { return w.btnDepth->isChecked(); }}};
}

// The tab's rectangle is in the tab bar's coordinates, so the click goes to the bar and not to the
// tab widget. The page must belong to pages, as there is no tab to hit otherwise.
void ClickTab(QTabWidget* pages, QWidget* page) {
  QTabBar* tabs = pages->tabBar();
  Click(tabs, tabs->tabRect(pages->indexOf(page)).center());
}

// Text typed into an edit over what it held.
void TypeOver(QLineEdit* e, const char* text) {
  // With everything selected, the first key typed replaces the old text. The keys go straight to
  // the edit through QTest, not through the X server.
  e->setFocus();
  e->selectAll();
  QTest::keyClicks(e, text);
}

const TCase kCases[] = {
    // A new installation's first Apply Net: the sweep and spread the dialog starts with.
    {"Net Details", "Warning net sweep must be at least half distance of net spread",
     [](TView3Dfrm& w) -> std::vector<TStep> {
       // Steps are built before any of them runs, when the dialog may not exist yet. Each one
       // therefore asks the main window for the dialog at the time it runs instead of keeping a
       // pointer.
       return {{"Net Details opened", [&w] { Click(w.btnNetOut); }, Settled([&w] { return w.NetDialog(); })},
               {"Apply Net", [&w] { Click(w.NetDialog()->applyBtn); }, nullptr}};
     },
     [](TView3Dfrm& w) -> std::vector<TStep> {
       return {{"Net Details closed", [&w] { Click(w.NetDialog()->BitBtn1); },
                [&w] { return !w.NetDialog()->isVisible(); }}};
     }},
    {"Roughness / Hardness 2D Palette", rhgrid::kBadBoxes,
     [](TView3Dfrm& w) {
       std::vector<TStep> steps = OpenRHEditor(w);
       steps.push_back({"details page", [&w] { ClickTab(w.RHEditor()->PageControl1, w.RHEditor()->tabDetails); },
                        [&w] { return w.RHEditor()->PageControl1->currentWidget() == w.RHEditor()->tabDetails; }});
       // No condition follows the last step of a provoke list, since its outcome is the box
       // itself, and the answering steps are appended right after it.
       steps.push_back({"Redraw Grid with a bound that is no number", [&w] {
                          TypeOver(w.RHEditor()->Edit[8], "1..5");
                          Click(w.RHEditor()->btnUpdateGrid);
                        },
                        nullptr});
       return steps;
     },
     CloseRHEditor},
    // The range is the main window's, typed there while the editor stays open over it.
    {"Roughness / Hardness 2D Palette", "Invalid palette range. Please adjust",
     [](TView3Dfrm& w) {
       std::vector<TStep> steps = OpenRHEditor(w);
       // The view changes under the open editor, which is left as it is; the depth fields are then
       // used from the main window.
       steps.push_back({"depth view", [&w] { Click(w.btnDepth); }, [&w] { return w.btnDepth->isChecked(); }});
       // Both conditions matter: the editor was the window last used, so the main window has to be
       // active again and the edit focused before Return is sent through the X server.
       steps.push_back({"into the lowest depth", [&w] { Click(w.minDepth->lineEdit()); },
                        [&w] { return w.isActiveWindow() && w.minDepth->lineEdit()->hasFocus(); }});
       steps.push_back({"a lowest depth below the deepest", [&w] {
                          // Typing alone does not enter the value; the Return, pressed and
                          // released as a real key, does. 99999 is meant to lie below the deepest
                          // depth set.
                          TypeOver(w.minDepth->lineEdit(), "99999");
                          xinput::Key("Return", true);
                          xinput::Key("Return", false);
                        },
                        nullptr});
       return steps;
     },
     CloseRHEditor},
    {"Depth Palette Creator", palettecreator::kNoName,
     [](TView3Dfrm& w) -> std::vector<TStep> {
       // Looked up by caption at each use, and null while no such window is shown, which lets
       // Settled wait on it.
       auto creator = [] { return dynamic_cast<TdlgPalette*>(Shown("Depth Palette Creator")); };
       return {{"Depth Palette Creator opened", [&w] { Click(w.btnPalEditor); }, Settled(creator)},
               {"two colours picked", [creator] {
                  // Two points in the middle column, one near the top and one near the bottom: on
                  // a chart 200 high they are at y = 2 and y = 197. The Save button becoming
                  // enabled tells that the colours were taken.
                  QWidget* chart = creator()->Image1;
                  Click(chart, QPoint(chart->width() / 2, 2));
                  Click(chart, QPoint(chart->width() / 2, chart->height() - 3));
                },
                [creator] { return creator()->btnSavePal->isEnabled(); }},
               {"Save asks for a name", [creator] { Click(creator()->btnSavePal); },
                Settled([] { return dynamic_cast<TTxtInpFrm*>(QApplication::activeModalWidget()); })},
               {"no name given", [] {
                  // The name edit is left untouched, so OK is pressed without a name and the
                  // creator has to complain.
                  Click(dynamic_cast<TTxtInpFrm*>(QApplication::activeModalWidget())->OkBtn);
                },
                nullptr}};
     },
     [](TView3Dfrm&) -> std::vector<TStep> {
       return {{"Depth Palette Creator closed", [] {
                  Click(dynamic_cast<TdlgPalette*>(Shown("Depth Palette Creator"))->btnExitPal);
                },
                [] { return !Shown("Depth Palette Creator"); }}};
     }},
    // A palette saved with a box that is no number is reloaded on Exit, and refused again there.
    {"Roughness / Hardness 2D Palette", rhgrid::kBadBoxes,
     [](TView3Dfrm& w) {
       std::vector<TStep> steps = OpenRHEditor(w);
       steps.push_back({"details page", [&w] { ClickTab(w.RHEditor()->PageControl1, w.RHEditor()->tabDetails); },
                        [&w] { return w.RHEditor()->PageControl1->currentWidget() == w.RHEditor()->tabDetails; }});
       // Redraw Grid is not pressed here, so the bad bound brings no box yet; the enabled Save
       // button shows that the change was noticed.
       steps.push_back({"a bound that is no number", [&w] { TypeOver(w.RHEditor()->Edit[8], "1..5"); },
                        [&w] { return w.RHEditor()->btnSave->isEnabled(); }});
       auto input = [] { return dynamic_cast<TTxtInpFrm*>(QApplication::activeModalWidget()); };
       steps.push_back({"Save Palette asks for a name", [&w] { Click(w.RHEditor()->btnSave); }, Settled(input)});
       steps.push_back({"saved under a name", [input] {
                          // The name dialog must be gone and Save disabled again before Exit is
                          // clicked, so that Exit meets a palette already saved and not a pending
                          // change.
                          TypeOver(input()->InfoEdit, "Bad Boxes");
                          Click(input()->OkBtn);
                        },
                        [&w] { return !QApplication::activeModalWidget() && !w.RHEditor()->btnSave->isEnabled(); }});
       steps.push_back({"Exit", [&w] { Click(w.RHEditor()->btnExit); }, nullptr});
       return steps;
     },
     [](TView3Dfrm& w) -> std::vector<TStep> {
       // Exit was already clicked as the last step of provoke, so this step has no action and only
       // waits for the editor to go.
       return {{"RH editor closed", nullptr, AfterBoxes([&w] { return !w.RHEditor()->isVisible(); })},
               {"depth view", [&w] { Click(w.btnDepth); }, [&w] { return w.btnDepth->isChecked(); }}};
     }},
    // The chart's point editor, a depth that is no number sent with Update.
    {"Edit Depth Points", "Invalid depth",
     [](TView3Dfrm& w) -> std::vector<TStep> {
       // Null until the chart has been made, so it can be asked at any time, also before the first
       // click.
       auto editor = [&w] { return w.MapFrm() ? w.MapFrm()->PointEditor() : nullptr; };
       return {{"chart opened", [&w] { Click(w.btnMapView); }, Settled([&w] { return w.MapFrm(); })},
               {"edit points", [&w] { Click(w.MapFrm()->btnEditPoints); },
                [&w] { return w.MapFrm()->btnEditPoints->isChecked(); }},
               {"soundings round the vessel picked by a drag", [&w] {
                  // A drag over a square of 60 pixels round the centre, in screen coordinates
                  // because the X server moves the pointer. With the centre at (200, 150) on
                  // screen it runs from (170, 120) over (200, 150) to (230, 180); the stop halfway
                  // gives movement while the button is down.
                  QWidget* chart = w.MapFrm()->PaintBox1;
                  const QPoint c = chart->rect().center();
                  const QPoint from = Screen(chart, c - QPoint(30, 30)), to = Screen(chart, c + QPoint(30, 30));
                  xinput::Move(from.x(), from.y());
                  xinput::Button(1, true);
                  xinput::Move((from.x() + to.x()) / 2, (from.y() + to.y()) / 2);
                  xinput::Move(to.x(), to.y());
                  xinput::Button(1, false);
                },
                [editor, settled = Settled(editor)] {
                  // The editor alone is not enough: an empty list would leave the next step no row
                  // to click.
                  return settled() && editor()->lvPoints->model()->rowCount() > 0;
                }},
               {"a sounding chosen", [editor] {
                  QTableView* list = editor()->lvPoints;
                  // The first row's second column. visualRect answers in the viewport's
                  // coordinates, so the viewport is clicked and not the table.
                  Click(list->viewport(), list->visualRect(list->model()->index(0, 1)).center());
                },
                [editor] { return editor()->btnUpdate->isEnabled(); }},
               {"Update with a depth that is no number", [editor] {
                  TypeOver(editor()->edtDepth, "abc");
                  Click(editor()->btnUpdate);
                },
                nullptr}};
     },
     [](TView3Dfrm& w) -> std::vector<TStep> {
       // The editor may be hidden or gone altogether after Exit, and both count as closed. The
       // chart is closed with the same button that opened it.
       return {{"point editor closed", [&w] { Click(w.MapFrm()->PointEditor()->btnExit); },
                [&w] { return !w.MapFrm()->PointEditor() || !w.MapFrm()->PointEditor()->isVisible(); }},
               {"chart closed", [&w] { Click(w.btnMapView); }, [&w] { return !w.MapFrm()->isVisible(); }}};
     }},
};

class BoxStackingTest : public View3DFixture {
protected:
  void SetUp() override {
    // The base comes first because it sets up the data folder used below. The line is appended, so
    // what the profile already holds stays, and it is there before the test makes its window.
    View3DFixture::SetUp();
    // The seafloor classification on, as a skipper with the sensor has it.
    std::ofstream(data + "/AllUsers.profile", std::ios::app) << "EnableRH=1\n";
    wm = std::make_unique<testsupport::TWindowManager>();
    ASSERT_TRUE(wm->Running()) << "openbox did not take the test's display";
  }
  void TearDown() override {
    // The base is taken down while the window manager still runs, the reverse of the order in
    // SetUp.
    View3DFixture::TearDown();
    wm.reset();
  }

  std::unique_ptr<testsupport::TWindowManager> wm;
};

}  // namespace

TEST_F(BoxStackingTest, ABoxStandsAboveTheStayOnTopWindowItSpeaksForAndAClickAnswersIt) {
  MakeDatabase(300, 300);
  PublishFix(kLat, kLon);
  window = std::make_unique<TView3Dfrm>(&dm, TView3DHooks{});  // the window's own boxes
  TView3Dfrm& w = *window;
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  // A window manager puts a window it has taken over into a frame of its own. Until the frame
  // differs from the window itself, the stacking is not yet the manager's.
  ASSERT_TRUE(WaitFor([&] { return testsupport::FrameOf(w.winId()) != w.winId(); }, 10000));
  for (const TCase& c : kCases) {
    SCOPED_TRACE(std::string(c.window) + ": " + c.message);
    TSeen seen;
    std::vector<TStep> steps = c.provoke(w);
    // The caption becomes part of a name, with each run of other characters turned into one dash:
    // "Roughness / Hardness 2D Palette" gives "box-over-Roughness-Hardness-D-Palette". The cases
    // that share this caption share the name too.
    for (TStep& s : AnswerBox(c.window, seen, QString("box-over-") + QString(c.window).replace(QRegularExpression("[^A-Za-z]+"), "-")))
      steps.push_back(std::move(s));
    for (TStep& s : c.close(w)) steps.push_back(std::move(s));
    // Opening, answering and closing run as one list. The steps may write to seen, which lives in
    // this loop pass, so they must be finished with before it ends.
    ExpectAnswered(std::move(steps), seen, c.message, [this](auto done) { return WaitFor(done, 300000); });
    // Whatever a failed step left open goes, so that the next window starts on a clear screen.
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t != &w && t->isVisible() && t->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) t->hide();
    // Done with QTest and not the real pointer, so it reaches the button even if something still
    // covers it. Without the depth view the next case could open the wrong editor.
    if (!w.btnDepth->isChecked()) QTest::mouseClick(w.btnDepth, Qt::LeftButton);
  }
  w.close();
}
