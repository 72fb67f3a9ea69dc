// The navigator's main window under a display, against a stand-in plotter process writing the
// real navigator block.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <cstdlib>

#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"
#include "navigator/core/uNavFunctions.h"
#include "navigator/ui/MainBN.h"
#include "platform/globe/TextureData.h"
#include "support/HelpPages.h"
#include "support/Installation.h"
#include "support/PeerProcess.h"
#include "support/TempDir.h"

using namespace nav;
using namespace globe;

namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "nav_ui";
  static char* argv[] = {name, nullptr};
  // Never destroyed: at exit, the toolkit's thread storage may be gone before a static
  // application's destructor deletes the windows left, which then crashes.
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// A tiny navigator data folder: a coastline layer with New Zealand and Australia, a countries
// layer, the two detail layers and small textures.
void writeNavData(const std::string& dir) {
  std::filesystem::create_directories(dir);
  testsupport::writeText(dir + "/tglobe.env", "[Globe]\nSurfaceColour=16711680\n[Layers]\nLayer1=coast.lyr\n");
  testsupport::writeText(dir + "/coast.lyr",
                         "BENTHORA-LAYER 1\ntitle Coast\n"
                         "object New Zealand\npresenter 50\nchain\n172 -47\n179 -37\n176 -35\n166 -46\nend\n"
                         "object Australia\npresenter 50\nchain\n114 -35\n150 -38\n146 -11\n114 -20\nend\n");
  testsupport::writeText(dir + "/countries.lyr",
                         "BENTHORA-LAYER 1\ntitle Countries\nobject Land\npresenter 50\nchain\n-20 0\n-10 0\n-10 10\nend\n");
  testsupport::writeText(dir + "/NZ.lyr",
                         "BENTHORA-LAYER 1\ntitle NZ\nobject North Island\npresenter 50\nchain\n174 -41.6\n178 -37.5\n175 -36\nend\n");
  // Australia.lyr left out: its layer is -1 and never switched.
  TBitmap8 b;
  b.Resize(64, 32);
  for (int i = 0; i < 256; ++i) b.Palette[size_t(i)] = 0x204080;
  b.Palette[1] = 0x40A040;
  for (int y = 10; y < 20; ++y)
    for (int x = 30; x < 40; ++x) b.Row(y)[x] = 1;
  WriteFileBytes(dir + "/world.bmp", WriteBitmap8(b));
  WriteFileBytes(dir + "/worldorg.bmp", WriteBitmap8(b));
}

class MainBNTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    testsupport::ShmNamespace();
    uORV_Classes::ConfigRecord.DataPath = dir.path().string();
    // Screenshots may use a full data folder (scripts/make-navdata) in place of the fixture.
    if (const char* full = std::getenv("BENTHORA_NAVDATA"))
      std::filesystem::copy(full, dir.file("navdata"), std::filesystem::copy_options::recursive);
    else
      writeNavData(dir.file("navdata"));
    paths.ProgramFolder = dir.path().string();
    paths.NavDataFolder = dir.file("navdata");
    paths.EnvOutFile = dir.file("benthoranav.ENV");
  }
  void TearDown() override { testsupport::RemoveShmObjects(); }
  std::unique_ptr<TfrmMainBN> makeForm() {
    auto f = std::make_unique<TfrmMainBN>(paths);
    f->Notify = [this](const QString& kind, const QString& text) { messages.push_back((kind + ": " + text).toStdString()); };
    return f;
  }
  static bool waitFrame(TGlobe4* g) {
    const long n = g->FramesDrawn() + 1;
    g->update();
    return QTest::qWaitFor([&] { return g->FramesDrawn() >= n; }, 5000);
  }
  // The window as its user sees it: the globes' own pictures (with their overlays) laid over
  // the grab, the overview where it floats.
  static void screenshot(TfrmMainBN& w, const char* name) {
    const char* d = std::getenv("BENTHORA_SCREENSHOTS");
    if (!d) return;
    QImage img = w.grab().toImage();
    QPainter p(&img);
    p.drawImage(w.Globe->mapTo(&w, QPoint(0, 0)), w.Globe->grabFramebuffer());
    for (QWidget* over : {static_cast<QWidget*>(w.lblMouse), w.pnlLoad})
      if (over->isVisible()) over->render(&p, over->mapTo(&w, QPoint(0, 0)));
    if (w.Overview() && w.Overview()->isVisible())
      p.drawImage(w.Overview()->pos() - w.pos(), w.Overview()->Globe2->grabFramebuffer());
    p.end();
    img.save(QString(d) + "/" + name);
  }
  testsupport::TempDir dir;
  TNavPaths paths;
  std::vector<std::string> messages;
};

// Reads peer lines until one starts with the prefix.
std::string lineStarting(testsupport::PeerProcess& p, const std::string& prefix, int ms = 120000) {
  for (;;) {
    const std::string l = p.ReadLine(ms);
    if (l.empty() || l.rfind(prefix, 0) == 0) return l;
  }
}

}  // namespace

TEST_F(MainBNTest, BoatAndTrackFromThePlotterThenGotoClosesTheWindow) {
  auto form = makeForm();
  TfrmMainBN& f = *form;
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_TRUE(f.btnTrackBoat->isChecked());
  EXPECT_TRUE(f.pnlLoad->isVisible());
  EXPECT_TRUE(f.mnuWorldMap->isChecked());
  EXPECT_TRUE(f.Globe->HasTexture());
  EXPECT_EQ(f.CountriesLayer(), 1);
  EXPECT_EQ(f.NZLayer(), 2);
  EXPECT_EQ(f.AustraliaLayer(), -1);
  ASSERT_NE(f.Overview(), nullptr);
  EXPECT_TRUE(f.Overview()->isVisible());

  testsupport::PeerProcess plotter({NAV_PLOTTER_PEER, "plotter", "-41.3", "174.8", "0.002"});
  ASSERT_EQ(plotter.ReadLine(), "READY");
  ASSERT_FALSE(lineStarting(plotter, "WROTE").empty());
  // First reading, the one-time timer, centring and 21 steps in.
  const double whole = f.Globe->View().WholeGlobeAltitude();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.FirstReading() && !f.pnlLoad->isVisible(); }, 15000));
  EXPECT_NEAR(f.Globe->Altitude(), whole * std::pow(0.75, 21), whole * 1e-6 + 30);
  const TPointLL boat = f.BoatTrack().Boat().Chains[0][0];
  EXPECT_NEAR(f.Globe->CentreLatitude(), UnitsToDeg(boat.y), 1e-6);
  EXPECT_NEAR(f.Globe->CentreLongitude(), UnitsToDeg(boat.x), 1e-6);
  EXPECT_EQ(f.ViewCentre().LatDegrees, -41);
  EXPECT_FALSE(f.ViewCentre().North);
  EXPECT_TRUE(f.lblGoto->text().startsWith("Centre: 41."));

  // Two more readings at the tracking timer's ticks make a track north of the first point: the
  // peer moves the boat north at each write, so each new position lies north of the one before.
  for (int i = 0; i < 2; ++i) {
    const TPointLL before = f.BoatTrack().Boat().Chains[0][0];
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(f.BoatTrack().Boat().Chains[0][0] == before); }, 60000))
        << "no new position after reading " << i + 1;
  }
  ASSERT_GE(f.BoatTrack().Track().Chains[0].size(), 2u);
  ASSERT_TRUE(waitFrame(f.Globe));
  const QImage img = f.Globe->grabFramebuffer();
  double bx, by;
  ASSERT_TRUE(f.Globe->View().UnitsToPixel(f.BoatTrack().Boat().Chains[0][0], bx, by));
  // The boat glyph (trackline colour black) at the boat's pixel; the track runs south of it.
  int dark = 0;
  for (int dy = -20; dy <= 20; ++dy)
    for (int dx = -8; dx <= 8; ++dx) dark += qGray(img.pixel(int(bx) + dx, int(by) + dy)) < 40;
  EXPECT_GT(dark, 20);
  double tx, ty;
  ASSERT_TRUE(f.Globe->View().UnitsToPixel(f.BoatTrack().Track().Chains[0].front(), tx, ty));
  EXPECT_GT(ty, by + 5);
  EXPECT_LT(qGray(img.pixel(int(tx), int(ty) + 1)) + qGray(img.pixel(int(tx), int(ty) - 1)) +
                qGray(img.pixel(int(tx), int(ty))),
            3 * 120);
  screenshot(f, "navigator_boat.png");

  // Goto: the plotter reads the request from the block and clears it; the navigator closes.
  f.ComputeViewCentreNow();
  const TViewCentre vc = f.ViewCentre();
  QTest::mouseClick(f.btnBenthora, Qt::LeftButton);
  const std::string req = lineStarting(plotter, "REQUEST");
  char expected[96];
  std::snprintf(expected, sizeof expected, "REQUEST %d %.2f %d %d %.2f %d", vc.LatDegrees, vc.LatMinutes, vc.North ? 1 : 0,
                vc.LonDegrees, vc.LonMinutes, vc.East ? 1 : 0);
  EXPECT_EQ(req, expected);
  EXPECT_EQ(plotter.ReadLine(), "CLEARED");
  EXPECT_FALSE(f.isVisible());
  const std::string placements = testsupport::readText(dir.file("BenthoraNav.ini"));
  EXPECT_NE(placements.find("[frmMainBN]"), std::string::npos) << placements;
  EXPECT_NE(placements.find("[dlgEarth]"), std::string::npos) << placements;
  livedata::TNavRecord r{};
  ASSERT_TRUE(f.Link().ReadNavRecord(r));
  EXPECT_EQ(r.Request, 0);
}

TEST_F(MainBNTest, ControlsMenusAndSettings) {
  uNavFunctions::SetNavBool("TrackingActive", false);
  uNavFunctions::SetNavInt("Projection", 2);
  auto form = makeForm();
  TfrmMainBN& f = *form;
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  // No placement kept yet: the window opens in the middle of the screen.
  const QPoint middle = QGuiApplication::primaryScreen()->availableGeometry().center();
  EXPECT_LE((f.geometry().center() - middle).manhattanLength(), 4) << f.geometry().x() << "," << f.geometry().y();
  EXPECT_FALSE(f.btnTrackBoat->isChecked());
  EXPECT_TRUE(f.mnuCartesian->isChecked());
  EXPECT_EQ(f.Globe->ProjectionClass(), "TCartesianPrj");
  EXPECT_EQ(f.Overview()->Globe2->ProjectionClass(), "TCartesianPrj");

  // Defaults written back.
  const std::string profile = testsupport::readText(dir.file("AllUsers.profile"));
  for (const char* key : {"OutLineActive=", "MapActive=", "Projection=2", "TransparentOutline=", "OutLineColour=",
                          "TracklineColour="})
    EXPECT_NE(profile.find(key), std::string::npos) << key;

  // Zoom controls.
  f.btnOut->click();
  const double whole = f.Globe->Altitude();
  f.btnStepIn->click();
  EXPECT_NEAR(f.Globe->Altitude(), std::nearbyint(whole * 0.75), 1);
  f.btnStepOut->click();
  EXPECT_NEAR(f.Globe->Altitude(), std::nearbyint(std::nearbyint(whole * 0.75) * 1.25), 1);
  QTest::keyClick(&f, Qt::Key_PageDown);  // out by 1.25
  const double afterDown = f.Globe->Altitude();
  EXPECT_NEAR(afterDown, std::nearbyint(std::nearbyint(std::nearbyint(whole * 0.75) * 1.25) * 1.25), 1);
  QTest::keyClick(&f, Qt::Key_PageUp);
  EXPECT_NEAR(f.Globe->Altitude(), std::nearbyint(afterDown * 0.75), 1);
  const double yBefore = f.Globe->YRotation();
  QTest::keyClick(&f, Qt::Key_Left);
  EXPECT_LT(f.Globe->YRotation(), yBefore);
  f.FormMouseWheel(120);
  f.Globe->SetAltitude(6);
  f.FormMouseWheel(-120);
  EXPECT_EQ(f.Globe->Altitude(), 5);
  f.btnOut->click();
  EXPECT_DOUBLE_EQ(f.Globe->Altitude(), f.Globe->View().WholeGlobeAltitude());

  // No boat yet: centring says so.
  f.btnCentre->click();
  EXPECT_EQ(f.lblMouse->text(), "Boat position unknown");

  // Projection, maps, coastline: each written at once.
  f.mnuMercator->trigger();
  EXPECT_EQ(f.Globe->ProjectionClass(), "TMercatorPrj");
  ASSERT_TRUE(waitFrame(f.Globe));
  screenshot(f, "navigator_mercator.png");
  EXPECT_TRUE(f.mnuMercator->isChecked() && !f.mnuSpherical->isChecked() && !f.mnuCartesian->isChecked());
  EXPECT_EQ(uNavFunctions::GetNavInt("Projection", 0), 1);
  f.mnuNoMap->trigger();
  EXPECT_FALSE(f.Globe->HasTexture());
  EXPECT_FALSE(uNavFunctions::GetNavBool("MapActive", true));
  f.mnuWorldMap->trigger();
  EXPECT_TRUE(f.Globe->HasTexture());
  EXPECT_TRUE(uNavFunctions::GetNavBool("MapActive", false));

  // Detail outlines: New Zealand near 24 NM an inch, off again at 25; coastline off ends it.
  f.mnuSpherical->trigger();
  f.Globe->SetCentre(-40.5, 175.5);
  f.Globe->SetAltitude(24 * 90000.0 * (f.Globe->height() / 2.0) / f.PixelsPerInch());
  f.ComputeViewCentreNow();
  ASSERT_TRUE(waitFrame(f.Globe));
  EXPECT_EQ(f.LastScale().Value, 24);
  EXPECT_TRUE(f.NZDetail());
  EXPECT_TRUE(f.Globe->Data().Layer(f.NZLayer())->Visible);
  EXPECT_TRUE(f.CoastlineLayer()->ObjectByTitle("New Zealand")->Hidden);
  EXPECT_FALSE(f.Globe->Data().Layer(f.CountriesLayer())->Visible);
  screenshot(f, "navigator_detail.png");
  f.Globe->SetAltitude(25 * 90000.0 * (f.Globe->height() / 2.0) / f.PixelsPerInch());
  ASSERT_TRUE(waitFrame(f.Globe));
  EXPECT_EQ(f.LastScale().Value, 25);
  EXPECT_FALSE(f.NZDetail());
  EXPECT_FALSE(f.CoastlineLayer()->ObjectByTitle("New Zealand")->Hidden);
  EXPECT_TRUE(f.Globe->Data().Layer(f.CountriesLayer())->Visible);
  f.Globe->SetAltitude(10 * 90000.0 * (f.Globe->height() / 2.0) / f.PixelsPerInch());
  ASSERT_TRUE(waitFrame(f.Globe));
  ASSERT_TRUE(f.NZDetail());
  const bool countriesBefore = f.Globe->Data().Layer(f.CountriesLayer())->Visible;
  f.mnuCoastline->trigger();
  EXPECT_FALSE(f.NZDetail());
  EXPECT_FALSE(f.CoastlineLayer()->Visible);
  EXPECT_EQ(f.Globe->Data().Layer(f.CountriesLayer())->Visible, countriesBefore) << "keeps its visibility";
  EXPECT_FALSE(uNavFunctions::GetNavBool("OutLineActive", true));

  // Pointer readout, caption of the object under it, double click off the globe.
  f.btnOut->click();
  f.Globe->SetCentre(-40, 172);
  ASSERT_TRUE(waitFrame(f.Globe));
  f.mnuCoastline->trigger();  // back on
  double px, py;
  ASSERT_TRUE(f.Globe->View().DegToPixel(172, -41, px, py));
  f.UpdateMouseReadout(int(px), int(py));
  EXPECT_EQ(f.windowTitle(), "Benthora Navigator   New Zealand");
  EXPECT_TRUE(f.lblMouse->text().endsWith(" E "));
  f.UpdateMouseReadout(2, 2);  // off the globe
  EXPECT_EQ(f.windowTitle(), "Benthora Navigator");
  f.GlobeDblClick();
  EXPECT_DOUBLE_EQ(f.Globe->CentreLatitude(), -40);
  ASSERT_TRUE(f.Globe->View().DegToPixel(170, -45, px, py));
  f.UpdateMouseReadout(int(px), int(py));
  f.GlobeDblClick();
  EXPECT_NEAR(f.Globe->CentreLatitude(), -45, 0.5);

  // Goto with no central position: the warning, nothing written.
  f.Globe->SetCentre(0.5, -0.5);
  messages.clear();
  f.btnBenthora->click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "warning: No central position.");
  livedata::TNavRecord r{};
  ASSERT_TRUE(f.Link().ReadNavRecord(r));
  EXPECT_EQ(r.Request, 0);
  EXPECT_TRUE(f.isVisible());

  // Track colour and tracking toggle.
  f.PickColour = [](QColor& c) {
    c = QColor(255, 0, 0);
    return true;
  };
  f.ChangeTrackColor1->trigger();
  EXPECT_EQ(uNavFunctions::GetTracklineColour(), 255);
  EXPECT_EQ(f.Globe->Data().Presenter(-2)->PenColour, 255u);
  f.btnTrackBoat->click();
  EXPECT_TRUE(f.tmrBoatTrack.isActive());
  EXPECT_TRUE(uNavFunctions::GetNavBool("TrackingActive", false));
  f.btnTrackBoat->click();
  EXPECT_FALSE(f.tmrBoatTrack.isActive());
  EXPECT_FALSE(uNavFunctions::GetNavBool("TrackingActive", true));
  f.About1->trigger();
  EXPECT_EQ(messages.back(), "information: Benthira Navigator version 4");
  QString helpAsked;
  f.OpenHelp = [&](const QString& p) { helpAsked = p; };
  ASSERT_TRUE(testsupport::InstallComponent(dir.file("install")));
  uORV_Classes::ConfigRecord.InstallPath = dir.file("install");
  QTest::keyClick(&f, Qt::Key_F1);
  EXPECT_TRUE(helpAsked.endsWith("help/benthoranav/index.html"));

  form.reset();  // the environment is written at the end
  std::string why;
  TGlobeEnvironment env;
  EXPECT_TRUE(ReadEnvironmentFile(paths.EnvOutFile, env, &why)) << why;
}

TEST_F(MainBNTest, OptionsHelpAndF1OpenTheInstalledPageOrSayItIsMissing) {
  const std::string install = dir.file("install");
  ASSERT_TRUE(testsupport::InstallComponent(install));
  testsupport::writeText(dir.file("registry.ini"), "[SOFTWARE\\Benthora3D]\nDataPath=" + dir.path().string() +
                                                       "\nInstallPath=" + install + "\n");
  ::setenv("BENTHORA3D_REGISTRY", dir.file("registry.ini").c_str(), 1);
  uORV_Functions::InitPaths(dir.path().string());
  ::unsetenv("BENTHORA3D_REGISTRY");
  testsupport::OpenedPages opened;
  auto form = makeForm();
  TfrmMainBN& f = *form;
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  const std::string page = install + "/help/benthoranav/index.html";
  // The page names every item of the options menu, and none it does not show.
  EXPECT_EQ(testsupport::MenuItemsNotShown(page, f.popOptions), std::vector<std::string>{});
  EXPECT_EQ(testsupport::MenuItemsNotOnPage(page, f.popOptions), std::vector<std::string>{});
  const std::pair<const char*, std::function<bool()>> routes[] = {
      {"options menu",
       [&] {
         QTest::mouseClick(f.btnOptions, Qt::LeftButton);
         return testsupport::ClickMenuItem(f.popOptions, "Help");
       }},
      {"F1", [&] { QTest::keyClick(&f, Qt::Key_F1); return true; }},
  };
  for (const auto& [route, choose] : routes) {
    ASSERT_TRUE(choose()) << route;
    const auto pages = opened.Take();
    ASSERT_EQ(pages.size(), 1u) << route;
    EXPECT_EQ(pages[0].path, page) << route;
    EXPECT_EQ(pages[0].title, "Benthora Navigator") << route;
  }
  EXPECT_TRUE(messages.empty());

  std::filesystem::remove_all(install + "/help/benthoranav");
  QTest::keyClick(&f, Qt::Key_F1);
  EXPECT_TRUE(opened.Take().empty());
  EXPECT_EQ(messages, std::vector<std::string>{"warning: The help pages are not installed: " + page});
}

TEST_F(MainBNTest, FirstReadingWithoutPositionHidesTheBoat) {
  auto form = makeForm();
  TfrmMainBN& f = *form;
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  // The block holds 0, 0: one more reading after 1300 ms (the window stays live), then the
  // loading panel goes and boat and track are hidden.
  EXPECT_TRUE(f.pnlLoad->isVisible()) << "the retry waits on a timer";
  f.btnStepIn->click();  // and the window answers meanwhile
  EXPECT_LT(f.Globe->Altitude(), f.Globe->View().WholeGlobeAltitude());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.pnlLoad->isVisible(); }, 10000));
  EXPECT_TRUE(f.BoatTrack().Boat().Hidden);
  EXPECT_TRUE(f.BoatTrack().Track().Hidden);
  EXPECT_TRUE(f.FirstReading());
  // The next real position shows them.
  TShipData plotter;
  ASSERT_TRUE(plotter.WriteNavPosition(0, 3.5));  // on the equator: a real place
  f.UpdateBoatPosition();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !f.FirstReading(); }, 5000));
  EXPECT_FALSE(f.BoatTrack().Boat().Hidden);
}
