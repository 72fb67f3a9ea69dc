// Under a real window manager, the notes the sentence work shows on the control panel, which
// stays on top, stand above the panel and a real click answers them. On a display of the test's
// own, made before the application connects to one.
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include "BlockWriter.h"
#include "instrumenthub/panel/PanelFixture.h"
#include "instrumenthub/sentencework/SentenceWork.h"
#include "support/BoxScript.h"
#include "support/PrivateDisplay.h"

namespace {

using namespace boxscript;

testsupport::TPrivateDisplay display;

class HubBoxStackingTest : public hubtest::PanelTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(display.Running());
    wm = std::make_unique<testsupport::TWindowManager>();
    ASSERT_TRUE(wm->Running()) << "openbox did not take the test's display";
    PanelTest::SetUp();
    work = std::make_unique<hub::THubSentenceWork>(dispatcher, writer, writer, dir.path().string(), false);
    Make();
    work->Attach(*form);
  }
  void TearDown() override {
    work.reset();
    PanelTest::TearDown();
    wm.reset();
  }
  std::unique_ptr<testsupport::TWindowManager> wm;
  hubtest::TBlockWriter writer;
  hubnmea::TNmeaDispatcher dispatcher{writer};
  std::unique_ptr<hub::THubSentenceWork> work;
};

// The steps that bring the button's page to the front and click the button, all with the pointer.
std::vector<TStep> ClickOnItsPage(hub::TfrmTideMain& f, const char* name) {
  auto* button = f.Control<QPushButton>(name);
  QWidget* page = button;
  while (page && f.pgcKeelby->indexOf(page) < 0) page = page->parentWidget();
  return {{std::string("the page of ") + name, [&f, page] {
             QTabBar* tabs = f.pgcKeelby->tabBar();
             Click(tabs, tabs->tabRect(f.pgcKeelby->indexOf(page)).center());
           },
           [&f, page, button] { return f.pgcKeelby->currentWidget() == page && button->isVisible(); }},
          {name, [button] { Click(button); }, nullptr}};
}

}  // namespace

TEST_F(HubBoxStackingTest, ANoteStandsAboveThePanelAndAClickAnswersIt) {
  struct Case {
    const char* button;
    const char* message;
  };
  const Case cases[] = {
      {"btnHelpRH",
       "Note! Benthora stores all hardness and roughness values in the database as values between 0 and 10,000. The "
       "values you have defined as your input range will be used to scale raw input values to a new 0-10000 scale "
       "before saving to your database."},
      {"btnAutoDetect",
       "No incoming NMEA data detected! Please ensure your GPS and Sounder is turned on before proceeding"},
  };
  hub::TfrmTideMain& f = *form;
  f.show();
  ASSERT_TRUE(WaitFor(Settled([&f] { return &f; }), 10000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    TSeen seen;
    std::vector<TStep> steps = ClickOnItsPage(f, c.button);
    for (TStep& s : AnswerBox(f.windowTitle(), seen, QString("box-over-panel-") + c.button)) steps.push_back(std::move(s));
    ExpectAnswered(std::move(steps), seen, c.message, [](auto done) { return WaitFor(done, 120000); });
  }
}
