// The seafloor colours, legend and class descriptions from the classification editor, its
// palette list and the palette editors' commands, through the real main window.
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QTest>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "View3DFixture.h"
#include "plotter/dialogs/PaletteCreator.h"
#include "plotter/dialogs/RHGrid.h"
#include "plotter/dialogs/SmallDialogs.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "Common/settings/uORV_Functions.h"

namespace {

using SeafloorEditorTest = View3DFixture;

QColor probe(const QImage& img, double fx, double fy) {
  const int cx = int(img.width() * fx), cy = int(img.height() * fy);
  long r = 0, g = 0, b = 0, n = 0;
  for (int y = cy - 4; y <= cy + 4; ++y)
    for (int x = cx - 4; x <= cx + 4; ++x) {
      const QColor c = img.pixelColor(x, y);
      r += c.red(), g += c.green(), b += c.blue(), ++n;
    }
  return QColor(int(r / n), int(g / n), int(b / n));
}

}  // namespace

TEST_F(SeafloorEditorTest, TheEditorColoursDescribesAndFillsTheLegend) {
  // A second palette as the editor saves one: two classes in use, split at roughness 5000, and
  // the other rows empty (a row the file leaves out would keep what the last palette had).
  {
    std::ofstream reef(data + "/RHPalettes/Reef.rh");
    reef << "2\r\n30\r\n0\r\n10000\r\n10000\r\n0\r\n0\r\nLast Update\r\nclBlack\r\n";
    for (int n = 30; n >= 3; --n) reef << n << ",,,,,clBlack\r\n";
    reef << "2,5000,10000,0,10000,clBlue\r\n1,0,5000,0,10000,clRed\r\n*DESC*,*DESC*,*DESC*\r\nD1,1,\"Rock\"\r\n"
            "D2,2,\"Weed\"\r\n";
  }
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ASSERT_NE(w.RHEditor(), nullptr);
  EXPECT_FALSE(w.RHEditor()->isVisible());
  ASSERT_TRUE(bool(w.SeafloorLookup));
  // The installed palette: smooth and hard is class 25, rough and soft class 6.
  EXPECT_EQ(w.SeafloorLookup(100, 9000), 0xFFBF4000u);
  EXPECT_EQ(w.SeafloorDescription(100, 9000), "Cohesive Sand");
  EXPECT_EQ(w.SeafloorLookup(9000, 1000), 0xFF00FF00u);
  EXPECT_EQ(w.SeafloorDescription(9000, 1000), "Weed on rock");
  ASSERT_EQ(w.vleSeafloor->rowCount(), 30);
  EXPECT_EQ(w.vleSeafloor->item(24, 0)->text(), "25");
  EXPECT_EQ(w.vleSeafloor->item(24, 1)->text(), "Cohesive Sand");
  EXPECT_EQ(w.vleSeafloor->item(24, 0)->background().color(), QColor(0xBF, 0x40, 0));

  // Another palette from the list.
  const int i = w.cbxRHPalettes->findText("Reef.rh");
  ASSERT_GE(i, 0);
  w.cbxRHPalettes->setCurrentIndex(i);
  emit w.cbxRHPalettes->activated(i);
  EXPECT_EQ(w.SeafloorLookup(1000, 100), 0xFFFF0000u);
  EXPECT_EQ(w.SeafloorLookup(9000, 100), 0xFF0000FFu);
  EXPECT_EQ(w.SeafloorDescription(9000, 100), "Weed");
  ASSERT_EQ(w.vleSeafloor->rowCount(), 2);
  EXPECT_EQ(w.vleSeafloor->item(1, 1)->text(), "Weed");
  EXPECT_EQ(w.vleSeafloor->item(1, 0)->background().color(), QColor(0, 0, 255));

  // A save in the editor becomes the profile's palette and joins the list.
  QTimer::singleShot(50, [] {
    if (auto* f = dynamic_cast<TTxtInpFrm*>(QApplication::activeModalWidget())) {
      f->InfoEdit->setText("Mine");
      f->OkBtn->click();
    }
  });
  w.RHEditor()->btnSaveClick();
  EXPECT_EQ(uORV_Functions::VarToStr(uORV_Functions::ReadProfileValue("Pal-RHName", "s", std::string())), "Mine.rh");
  EXPECT_GE(w.cbxRHPalettes->findText("Mine.rh"), 0);
  EXPECT_EQ(w.cbxRHPalettes->currentText(), "Mine.rh");
  EXPECT_TRUE(std::filesystem::exists(data + "/RHPalettes/Mine.rh"));

  // The seafloor view draws the editor's colours.
  w.MutableSettings().EnableRH = true;
  w.UpdateSeafloorButton();
  ShowAndGrab();
  std::ofstream(data + "/RHPalettes/Mine.rh", std::ios::trunc)
      << "2\r\n30\r\n0\r\n10000\r\n10000\r\n0\r\n0\r\nx\r\nclBlack\r\n1,0,10000,0,10000,$0040C020\r\n";
  w.RHEditor()->btnReloadClick();
  w.btnRoughHard->click();
  w.Viewer()->update();
  for (int k = 0; k < 20; ++k) QApplication::processEvents(QEventLoop::AllEvents, 20);
  const QColor sea = probe(w.Viewer()->grabFramebuffer(), 0.5, 0.6);
  EXPECT_GT(sea.green(), sea.red() + 40) << sea.name().toStdString();
  EXPECT_GT(sea.green(), sea.blue() + 40) << sea.name().toStdString();

  // The palette button: the editor in the seafloor view, the creator in the depth view.
  w.btnPalEditor->click();
  EXPECT_TRUE(w.RHEditor()->isVisible());
  EXPECT_FALSE(w.RHEditor()->btnSave->isEnabled());
  w.RHEditor()->btnExit->click();
  EXPECT_FALSE(w.RHEditor()->isVisible());
  w.btnDepth->click();
  bool creator = false;
  QTimer::singleShot(50, [&] {
    if (auto* d = dynamic_cast<TdlgPalette*>(QApplication::activeModalWidget())) {
      creator = true;
      d->btnExitPal->click();
    }
  });
  w.btnPalEditor->click();
  EXPECT_TRUE(creator);
  // A live sample moves the editor's marker.
  w.SeafloorSample(10000, 0);
  EXPECT_EQ(w.RHEditor()->Shape1->pos(), QPoint(66, 20));
}

TEST_F(SeafloorEditorTest, LiveRoughnessAndHardnessAreQueuedAndShownOnTheEditor) {
  std::ofstream(data + "/AllUsers.profile", std::ios::app) << "EnableRH=1\n";
  MakeDatabase(150, 450);
  PublishFix(kLat, kLon);
  ASSERT_TRUE(ship->SetDateAndTime(13, 12, 2026, 10, 0, 0));
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ASSERT_NE(w.RHEditor(), nullptr);
  ShowAndGrab();
  TBQXBitmapHDS* hds = w.HeightSource();
  const size_t before = hds->RHPointCount();
  // Rough and soft, 30 m under the keel, steaming west two cells a fix.
  ASSERT_TRUE(ship->SetIntChannel(15, 10000));
  ASSERT_TRUE(ship->SetIntChannel(13, 0));
  ASSERT_TRUE(ship->SetFloatChannel(8, 30));
  for (int i = 1; i <= 8; ++i) {
    double lat = 0, lon = 0;
    hds->GridToLatLong(float(-2 * i), 0, lat, lon);
    ASSERT_TRUE(ship->WritePosition(lat, lon));
    ASSERT_TRUE(ship->SetDateAndTime(13, 12, 2026, 10, 0, i));
    ASSERT_TRUE(WaitFor([&] { return std::fabs(-w.BoatCube->Position().x / w.Terrain()->Scale().x + 2 * i) < 0.5; }));
  }
  EXPECT_GE(hds->RHPointCount(), before + 5);
  int rough = 0;
  for (const TRHPoint& p : hds->RHPointsCopy()) rough += p.Rough == 10000 && p.Hard == 0;
  EXPECT_GE(rough, 5);
  // The editor's plot marks the last reading.
  EXPECT_EQ(w.RHEditor()->Shape1->pos(), QPoint(66, 20));
}

// A seafloor palette the editor refuses (a class line of too few fields) leaves the palette shown
// as it was, and the list and the saved profile go on naming that palette, not the one refused:
// the next start does not open with the refusal.
TEST_F(SeafloorEditorTest, ARefusedPaletteLeavesTheListAndTheProfileNamingThePaletteShown) {
  std::ofstream(data + "/AllUsers.profile", std::ios::app) << "EnableRH=1\n";
  {
    std::ofstream reef(data + "/RHPalettes/Reef.rh");
    reef << "2\r\n30\r\n0\r\n10000\r\n10000\r\n0\r\n0\r\nLast Update\r\nclBlack\r\n";
    for (int n = 30; n >= 2; --n) reef << n << ",,,,,clBlack\r\n";
    reef << "1,0,10000,0,10000,clBlue\r\n*DESC*,*DESC*,*DESC*\r\nD1,1,\"Weed\"\r\n";
  }
  std::ofstream(data + "/RHPalettes/Broken.rh")
      << "2\r\n30\r\n0\r\n10000\r\n10000\r\n0\r\n0\r\nLast Update\r\nclBlack\r\n1,0,5000\r\n";
  MakeDatabase(150, 450);
  TView3Dfrm& w = Open();
  ASSERT_EQ(w.StartupStatus(), "");
  ShowAndGrab();
  w.btnRoughHard->click();
  ASSERT_TRUE(w.cbxRHPalettes->isVisible());
  ASSERT_EQ(w.cbxRHPalettes->currentText(), "Benthora.rhd");
  const std::uint32_t installed = w.SeafloorLookup(100, 9000);
  // The list chosen from the keyboard: Benthora.rhd, Broken.rh, Reef.rh.
  QStringList listed;
  for (int i = 0; i < w.cbxRHPalettes->count(); ++i) listed << w.cbxRHPalettes->itemText(i);
  ASSERT_EQ(listed.join(" | ").toStdString(), "Benthora.rhd | Broken.rh | Reef.rh");
  struct Step {
    Qt::Key key;
    const char* shown;
    bool refused;
    std::uint32_t colour;  // of a smooth, hard reading
  };
  for (const Step& s : {Step{Qt::Key_Down, "Benthora.rhd", true, installed}, Step{Qt::Key_End, "Reef.rh", false, 0xFF0000FFu},
                        Step{Qt::Key_Up, "Reef.rh", true, 0xFF0000FFu}}) {
    SCOPED_TRACE(QKeySequence(s.key).toString().toStdString() + " with " + s.shown + " shown");
    messages.clear();
    w.cbxRHPalettes->setFocus();
    QTest::keyClick(w.cbxRHPalettes, s.key);
    const bool told = std::any_of(messages.begin(), messages.end(),
                                  [](const std::string& m) { return m.rfind("Invalid palette file", 0) == 0; });
    EXPECT_EQ(told, s.refused);
    EXPECT_EQ(w.cbxRHPalettes->currentText().toStdString(), s.shown);
    EXPECT_EQ(w.SeafloorLookup(100, 9000), s.colour);
    EXPECT_EQ(w.RHEditor()->lblRHPalette->text().toStdString(), s.shown);
    // Apply saves the settings: the profile names the palette shown.
    w.btnApply->click();
    EXPECT_EQ(profileValue("Pal-RHName"), s.shown);
  }
  // Hiding the editor reloads the palette shown, without a word.
  messages.clear();
  w.btnPalEditor->click();
  ASSERT_TRUE(w.RHEditor()->isVisible());
  w.RHEditor()->btnExit->click();
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(w.SeafloorLookup(100, 9000), 0xFF0000FFu);
  // The next start opens the palette shown without a word.
  window.reset();
  messages.clear();
  TView3Dfrm& again = Open();
  ASSERT_EQ(again.StartupStatus(), "");
  EXPECT_EQ(again.cbxRHPalettes->currentText(), "Reef.rh");
  EXPECT_TRUE(std::none_of(messages.begin(), messages.end(),
                           [](const std::string& m) { return m.rfind("Invalid palette file", 0) == 0; }));
}
