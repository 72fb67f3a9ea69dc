// The real benthora program under the virtual display: it draws the logged sea bed, a second
// start ends at once, a stop signal ends it without saving, a normal close saves.
#include <QApplication>
#include <QComboBox>
#include <QToolButton>
#include <QtTest/QTest>
#include <QWindow>
#include <functional>
#include <map>

#include "support/XDisplayDriver.h"
#include <sys/wait.h>

#include <QImage>
#include <csignal>

#include "Common/service/uService.h"
#include "View3DFixture.h"
#include "support/ChildProgram.h"
#include "platform/winmsg/WinMsg.h"
#include "support/TempDir.h"
#include "support/ScreenImage.h"

namespace {

using namespace std::chrono_literals;

class ProgramTest : public View3DFixture {
protected:
  void SetUp() override {
    View3DFixture::SetUp();
    ::setenv("BENTHORA3D_SERVICES", (root + "/services").c_str(), 1);
    ::setenv("BENTHORA3D_RUNDIR", (root + "/run").c_str(), 1);
    ::setenv("BENTHORA3D_FIREBIRD_ROOT", benthora::fb::DefaultRootFolder().c_str(), 1);
    std::filesystem::create_directories(root + "/services");
    // The logging service: a stand-in that runs, so that the start asks nothing. It outlives the
    // test's longest wait (the tear-down stops it), or a slow start would find it gone.
    std::ofstream(root + "/services/BrineDBSvc3D.ini")
        << "[Service]\nProgram=" << SERVICE_TEST_DAEMON << "\nArguments=BrineDBSvc3D --lifetime 1800000\n";
    uService::SetPollInterval(100);
    ASSERT_EQ(uService::StartServiceByName("BrineDBSvc3D"), 4);
  }
  void TearDown() override {
    programs.KillAll();
    uService::StopServiceByName("BrineDBSvc3D");
    uService::SetPollInterval(1000);
    for (const char* v : {"BENTHORA3D_SERVICES", "BENTHORA3D_RUNDIR", "BENTHORA3D_FIREBIRD_ROOT",
                          "BENTHORA_SCREENSHOT_DIR", "BENTHORA_SCREENSHOT_CLOSE"})
      ::unsetenv(v);
    View3DFixture::TearDown();
  }
  pid_t Start() {
    EXPECT_EQ(uService::StartServiceByName("BrineDBSvc3D"), 4);
    const pid_t pid = programs.Start({BENTHORA_EXE}, {"/dev/null", root + "/stderr.txt", true});
    EXPECT_GT(pid, 0);
    return pid;
  }
  int WaitExit(pid_t pid, std::chrono::milliseconds limit) { return programs.WaitExit(pid, limit); }
  bool WaitFile(const std::string& f, std::chrono::seconds limit) {
    return testsupport::WaitUntil([&] { return std::filesystem::exists(f); }, limit, 100ms);
  }
  testsupport::ChildPrograms programs;
};

TEST_F(ProgramTest, DrawsTheSeaBedEndsASecondStartAndSavesOnlyOnANormalClose) {
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  const std::string shots = root + "/shots", png = shots + "/benthora.png";
  ::setenv("BENTHORA_SCREENSHOT_DIR", shots.c_str(), 1);
  const pid_t first = Start();
  ASSERT_TRUE(WaitFile(png, 180s)) << testsupport::readText(root + "/stderr.txt");
  QImage img;
  // The file shows before its last byte is written.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return img.load(QString::fromStdString(png)); }, 60s, 100ms));
  EXPECT_GT(img.pixelColor(img.width() / 4, img.height() * 3 / 5).red(),
            img.pixelColor(img.width() * 3 / 4, img.height() * 3 / 5).red() + 40);
  // Gridwright refuses to start beside the plotter it finds by this application window.
  EXPECT_TRUE(winmsg::FindWindow("TApplication", "Benthora"));

  // A second plotter ends at once and leaves the first running.
  const pid_t second = Start();
  EXPECT_EQ(WaitExit(second, 60s), 0);
  EXPECT_EQ(WaitExit(first, 100ms), -1);

  // A stop signal ends the plotter at once; nothing is saved.
  ::kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first, 30s), 0);
  EXPECT_EQ(profileValue("NetLength"), "<none>");
  EXPECT_FALSE(std::filesystem::exists(data + "/BenthoraForms.ini"));
  const std::string log = testsupport::readText(data + "/bootlog.txt");
  EXPECT_NE(log.find("Run Benthora"), std::string::npos);

  // Closing the normal way saves the settings and the window's place.
  std::filesystem::remove(png);
  ::setenv("BENTHORA_SCREENSHOT_CLOSE", "1", 1);
  const pid_t again = Start();
  EXPECT_EQ(WaitExit(again, 240s), 0) << "boot log:\n"
                                      << testsupport::readText(data + "/bootlog.txt") << "\nstderr:\n"
                                      << testsupport::readText(root + "/stderr.txt");
  EXPECT_TRUE(std::filesystem::exists(png));
  EXPECT_EQ(profileValue("NetLength"), "40");
  EXPECT_TRUE(std::filesystem::exists(data + "/BenthoraForms.ini"));
}

}  // namespace

namespace {

// A point of the running plotter's screen: a widget's centre, or a fraction of its rectangle.
struct TScreenMap {
  int x0 = 0, y0 = 0;
  QPoint At(QWidget* w, QWidget* top, double fx = 0.5, double fy = 0.5) const {
    const QPoint p = w->mapTo(top, QPoint(int(w->width() * fx), int(w->height() * fy)));
    return {x0 + p.x(), y0 + p.y()};
  }
};

QColor screenProbe(QPoint p) {
  const std::vector<uint32_t> px = xdrive::Grab(p.x() - 4, p.y() - 4, 9, 9);
  long r = 0, g = 0, b = 0;
  for (uint32_t v : px) r += (v >> 16) & 255, g += (v >> 8) & 255, b += v & 255;
  const long n = std::max<long>(1, long(px.size()));
  return QColor(int(r / n), int(g / n), int(b / n));
}

void keepScreen(const std::string& dir, const char* name, int x, int y, int w, int h) {
  if (dir.empty()) return;
  const QImage img = testsupport::ScreenImage(x, y, w, h);
  if (!img.isNull()) img.save(QString::fromStdString(dir + "/" + name + ".png"));
}

}  // namespace

TEST_F(ProgramTest, TheToolbarOfTheRunningPlotterRecoloursTheTerrain) {
  const std::string keep = qEnvironmentVariable("BENTHORA_SCREENSHOT_DIR").toStdString();
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  std::filesystem::create_directories(data + "/UserPalettes");
  // Blue deep band, yellow shallow band, each lighter at its shallow end.
  std::ofstream(data + "/UserPalettes/Twin.cpt") << "0 40 60 220 1 120 140 250\n1 230 200 40 2 250 240 150\n";
  // Where the controls are: the same window, laid out here.
  std::map<std::string, QPoint> at;
  {
    TView3Dfrm& w = Open();
    ASSERT_EQ(w.StartupStatus(), "");
    w.show();
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      QApplication::processEvents();
      return w.windowHandle() && w.windowHandle()->isExposed();
    }, 60s));
    const TScreenMap m;
    for (QWidget* c : std::initializer_list<QWidget*>{w.cbxPalette, w.maxDepth, w.btnApply, w.btnAuto, w.btnColorFlat,
                                                      w.btnMoon, w.btnSun})
      at[c->objectName().toStdString()] = m.At(c, &w);
    at["west"] = m.At(w.Viewer(), &w, 0.3, 0.6);
    at["east"] = m.At(w.Viewer(), &w, 0.7, 0.6);
    // Night closes the toolbar's rows up: where Day is then, clicked here as a user would.
    QTest::mouseClick(w.btnMoon, Qt::LeftButton);
    QPoint last(-1, -1);
    int still = 0;
    testsupport::WaitUntil([&] {
      QApplication::processEvents();
      const QPoint now = m.At(w.btnSun, &w);
      still = now == last ? still + 1 : 0;
      last = now;
      // A second without a move: on a busy machine the rows close up late, and a place read
      // before then sends every later click past the button.
      return still >= 20;
    }, 20s);
    at["btnSunAtNight"] = last;
    // Day again, so that the program starts as this window was first.
    QTest::mouseClick(w.btnSun, Qt::LeftButton);
    QApplication::processEvents();
    window.reset();
  }
  const std::string shots = root + "/shots", png = shots + "/benthora.png";
  ::setenv("BENTHORA_SCREENSHOT_DIR", shots.c_str(), 1);
  const pid_t pid = Start();
  ASSERT_TRUE(WaitFile(png, 180s)) << testsupport::readText(root + "/stderr.txt");
  // Found by its process: the other tests on the display open windows of the same title.
  xdrive::TWindow win;
  ASSERT_TRUE(testsupport::WaitUntil([&] { return xdrive::FindWindow(pid, "Benthora 3D", win); }, 60s));
  const int ownWindows = xdrive::MappedTopLevels(pid);
  const auto p = [&](const char* name) { return at[name] + QPoint(win.x, win.y); };

  // The plotter may be slow on a busy machine: every change is waited for, with a time-out.
  const auto waitFor = [](const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
    return testsupport::WaitUntil(done, limit, 300ms);
  };
  // Other tests' windows may come and go over the plotter's: it is raised before each look and
  // click, and a look counts only while the plotter shows at that point.
  const auto shows = [&](QPoint q) {
    xdrive::Raise(win);
    return xdrive::OnTop(win, q.x(), q.y());
  };
  QColor westSeen, eastSeen;
  const auto look = [&](const char* name, QColor& c) {
    const QPoint q = p(name);
    if (!shows(q)) return false;
    const QColor seen = screenProbe(q);
    if (!xdrive::OnTop(win, q.x(), q.y())) return false;
    c = seen;
    return true;
  };
  const auto looks = [&](const std::function<bool(QColor, QColor)>& test) {
    return look("west", westSeen) && look("east", eastSeen) && test(westSeen, eastSeen);
  };
  const auto click = [&](const char* name, QPoint offset = {}) {
    const QPoint q = p(name) + offset;
    EXPECT_TRUE(waitFor([&] { return shows(q); }, 60s)) << name << " stays covered";
    xdrive::Click(q.x(), q.y());
  };
  // A step whose effect may be missed (a window over the plotter at the click) is done again;
  // each is harmless to repeat.
  const auto step = [&](const std::function<void()>& act, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      act();
      if (waitFor(done, 60s)) return true;
    }
    return false;
  };
  // Opens a control's popup, clicking until the plotter's popup shows, and sends it the keys, until
  // their effect shows. Keys sent before the popup took them leave it open: it is then closed, so
  // that the next try opens it afresh.
  const auto choose = [&](const char* name, std::initializer_list<const char*> keys, const std::function<bool()>& done) {
    const auto popupOpen = [&] { return xdrive::MappedTopLevels(pid) > ownWindows; };
    return step(
        [&] {
          if (!step([&] { click(name); }, popupOpen)) return;
          for (const char* k : keys) xdrive::Key(win, k);
          if (!waitFor([&] { return !popupOpen(); }, 10s)) xdrive::Key(win, "Escape");
        },
        done);
  };
  const auto saveScreen = [&](const char* name) { keepScreen(keep, name, win.x, win.y, win.width, win.height); };
  const auto colours = [&] { return westSeen.name().toStdString() + " " + eastSeen.name().toStdString(); };
  saveScreen("program_start");

  // The palette chosen in the list (smooth): yellow west, blue east.
  ASSERT_TRUE(choose("cbxPalette", {"T", "Return"}, [&] {
    return looks([](QColor wc, QColor ec) { return wc.red() > wc.blue() + 40 && ec.blue() > ec.red() + 60; });
  })) << colours();
  saveScreen("program_twin_smooth");
  const int smoothBlue = westSeen.blue();

  // Flat colours: the shallow band's start colour, less blue.
  EXPECT_TRUE(step([&] { click("btnColorFlat"); },
                   [&] { return looks([&](QColor wc, QColor) { return wc.blue() < smoothBlue - 30; }); }))
      << colours();

  // A deeper limit typed and applied: both halves fall in the shallow band.
  EXPECT_TRUE(step(
      [&] {
        click("maxDepth", {-10, 0});
        xdrive::Key(win, "End");
        for (int i = 0; i < 4; ++i) xdrive::Key(win, "BackSpace");
        xdrive::Type(win, "100");
        click("btnApply");
      },
      [&] { return looks([](QColor, QColor ec) { return ec.red() > ec.blue() + 40; }); }))
      << colours();
  saveScreen("program_range_100");

  // Auto, "Immediate area": the range fits the bed again, east is blue.
  EXPECT_TRUE(choose("btnAuto", {"Down", "Return"},
                     [&] { return looks([](QColor, QColor ec) { return ec.blue() > ec.red() + 60; }); }))
      << colours();

  // Night darkens the terrain; day brings it back. The shade by day is taken once the terrain
  // holds still: the look above may have read the west before the frame that turned the east.
  int day = -1;
  ASSERT_TRUE(waitFor([&] {
    QColor before, now;
    if (!look("west", before)) return false;
    std::this_thread::sleep_for(1s);
    if (!look("west", now)) return false;
    day = now.lightness();
    return std::abs(now.lightness() - before.lightness()) <= 3;
  })) << colours();
  EXPECT_TRUE(step([&] { click("btnMoon"); },
                   [&] { return looks([&](QColor wc, QColor) { return wc.lightness() < day - 25; }); }))
      << westSeen.lightness() << " by day " << day;
  saveScreen("program_night");
  EXPECT_TRUE(step([&] { click("btnSunAtNight"); },
                   [&] { return looks([&](QColor wc, QColor) { return std::abs(wc.lightness() - day) <= 12; }); }))
      << westSeen.lightness() << " by day " << day;
  saveScreen("program_day");
}

// Closed in the Seafloor view and started again, the plotter shows the Seafloor view as the
// button left it: its legend where the depth legend stood and the seafloor colours on the bed.
TEST_F(ProgramTest, ARestartInTheSeafloorViewShowsItsLegendAndColours) {
  const std::string keep = qEnvironmentVariable("BENTHORA_SCREENSHOT_DIR").toStdString();
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  std::ofstream(data + "/AllUsers.profile", std::ios::app) << "EnableRH=1\n";
  // Where the controls are: the same window, laid out here.
  std::map<std::string, QPoint> at;
  QRect legend;
  {
    TView3Dfrm& w = Open();
    ASSERT_EQ(w.StartupStatus(), "");
    w.show();
    ASSERT_TRUE(testsupport::WaitUntil([&] {
      QApplication::processEvents();
      return w.windowHandle() && w.windowHandle()->isExposed();
    }, 60s));
    const TScreenMap m;
    at["btnRoughHard"] = m.At(w.btnRoughHard, &w);
    at["west"] = m.At(w.Viewer(), &w, 0.3, 0.6);
    at["east"] = m.At(w.Viewer(), &w, 0.7, 0.6);
    legend = QRect(w.DepthLegend->mapTo(&w, QPoint(0, 0)), w.DepthLegend->size());
    window.reset();
  }
  const std::string shots = root + "/shots", png = shots + "/benthora.png";
  ::setenv("BENTHORA_SCREENSHOT_DIR", shots.c_str(), 1);
  const auto waitFor = [](const std::function<bool()>& done, std::chrono::seconds limit = 120s) {
    return testsupport::WaitUntil(done, limit, 300ms);
  };
  // The legend's area and two points of the bed, as the plotter shows them now.
  struct TLook {
    std::vector<uint32_t> legend;
    QColor west, east;
  };
  xdrive::TWindow win;
  const auto lookNow = [&](TLook& l) {
    xdrive::Raise(win);
    for (const char* p : {"west", "east"}) {
      const QPoint q = at[p] + QPoint(win.x, win.y);
      if (!xdrive::OnTop(win, q.x(), q.y())) return false;
    }
    l.legend = xdrive::Grab(win.x + legend.x(), win.y + legend.y(), legend.width(), legend.height());
    l.west = screenProbe(at["west"] + QPoint(win.x, win.y));
    l.east = screenProbe(at["east"] + QPoint(win.x, win.y));
    return xdrive::OnTop(win, win.x + legend.center().x(), win.y + legend.center().y());
  };
  // Mean difference per channel of two pictures of the legend's area.
  const auto apart = [](const TLook& a, const TLook& b) {
    if (a.legend.size() != b.legend.size() || a.legend.empty()) return 255.0;
    double sum = 0;
    for (std::size_t i = 0; i < a.legend.size(); ++i)
      for (int shift : {0, 8, 16}) sum += std::abs(int((a.legend[i] >> shift) & 255) - int((b.legend[i] >> shift) & 255));
    return sum / (3.0 * double(a.legend.size()));
  };
  const auto near = [](QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
  };

  // First run: the depth view, then the Seafloor button.
  pid_t pid = Start();
  ASSERT_TRUE(WaitFile(png, 180s)) << testsupport::readText(root + "/stderr.txt");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return xdrive::FindWindow(pid, "Benthora 3D", win); }, 60s));
  TLook depth, seafloor, restarted;
  ASSERT_TRUE(waitFor([&] { return lookNow(depth); }));
  const auto allUsers = [&] { return testsupport::readText(data + "/AllUsers.profile"); };
  for (int attempt = 0; attempt < 3 && allUsers().find("DepthView=0") == std::string::npos; ++attempt) {
    const QPoint q = at["btnRoughHard"] + QPoint(win.x, win.y);
    if (waitFor([&] { xdrive::Raise(win); return xdrive::OnTop(win, q.x(), q.y()); }, 60s)) xdrive::Click(q.x(), q.y());
    waitFor([&] { return allUsers().find("DepthView=0") != std::string::npos; }, 60s);
  }
  ASSERT_NE(allUsers().find("DepthView=0"), std::string::npos) << "the Seafloor button was not taken";
  // Its legend and colours, once they settle.
  TLook before;
  ASSERT_TRUE(waitFor([&] {
    TLook now;
    if (!lookNow(now)) return false;
    const bool settled = apart(before, now) < 2 && near(before.west, now.west) && apart(now, depth) > 10;
    before = seafloor = now;
    return settled;
  })) << "the Seafloor view shows no legend of its own";
  keepScreen(keep, "program_seafloor", win.x, win.y, win.width, win.height);
  EXPECT_FALSE(near(seafloor.west, depth.west) && near(seafloor.east, depth.east)) << "the bed keeps its depth colours";
  xdrive::Close(win);
  ASSERT_EQ(WaitExit(pid, 120s), 0) << testsupport::readText(root + "/stderr.txt");

  // The restart shows the Seafloor view as it was left.
  std::filesystem::remove(png);
  pid = Start();
  ASSERT_TRUE(WaitFile(png, 180s)) << testsupport::readText(root + "/stderr.txt");
  ASSERT_TRUE(testsupport::WaitUntil([&] { return xdrive::FindWindow(pid, "Benthora 3D", win); }, 60s));
  EXPECT_TRUE(waitFor([&] {
    return lookNow(restarted) && apart(restarted, seafloor) < 6 && near(restarted.west, seafloor.west) &&
           near(restarted.east, seafloor.east);
  })) << "legend " << apart(restarted, seafloor) << " from the Seafloor view's, " << apart(restarted, depth)
      << " from the depth legend; bed " << restarted.west.name().toStdString() << " "
      << restarted.east.name().toStdString() << ", the Seafloor view's " << seafloor.west.name().toStdString() << " "
      << seafloor.east.name().toStdString();
  keepScreen(keep, "program_seafloor_restarted", win.x, win.y, win.width, win.height);
}
