// The area selector driven through its picture with the mouse, over a synthetic world map and a
// sparse full-size relief, and over the world map the install step makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "Common/forms/AreaSelect.h"
#include "FormsFixture.h"
#include "QtApp.h"
#include "support/Installation.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr QRgb kMapWest = 0xFF30A030, kMapEast = 0xFF3050C0;  // the map's two halves

// An installation whose files are spelled in other cases than the program asks for.
struct Install {
  testsupport::TempDir dir;
  std::string install = dir.file("install"), data = dir.file("data");
  std::string relief = data + "/etopo1.BI2";
  Install(bool map = true, bool relief_ = true) {
    fs::create_directories(install + "/textures");
    fs::create_directories(data + "/benthorapalettes");
    if (map) {
      QImage img(720, 360, QImage::Format_RGB32);
      QPainter p(&img);
      p.fillRect(0, 0, 360, 360, QColor::fromRgb(kMapWest));
      p.fillRect(360, 0, 360, 360, QColor::fromRgb(kMapEast));
      p.end();
      EXPECT_TRUE(img.save(QString::fromStdString(install + "/textures/World.JPG"), "JPG", 95));
    }
    // Land 0..100 m red, deeper values are land too; 100..200 green.
    testsupport::writeText(data + "/benthorapalettes/PAL0.cpt",
                           "# depth palette\n0 255 0 0 100 255 0 0\n100 0 255 0 200 0 255 0\n");
    if (relief_) {
      const int fd = ::open(relief.c_str(), O_CREAT | O_WRONLY, 0644);
      EXPECT_EQ(::ftruncate(fd, 10800LL * TEtopo1::kColumns * 2), 0);
      ::close(fd);
      Fill(175, 176, 0, 2);
      Fill(-175, -174, 0, 2);
    }
  }
  // Height 150 in a box of whole arc-minutes.
  void Fill(double west, double east, double south, double north) {
    const int fd = ::open(relief.c_str(), O_WRONLY);
    const int c0 = static_cast<int>((west + 180) * 60), c1 = static_cast<int>((east + 180) * 60);
    std::string row;
    for (int c = c0; c < c1; ++c) row += std::string("\x00\x96", 2);
    for (int r = static_cast<int>((90 - north) * 60); r < (90 - south) * 60; ++r)
      EXPECT_EQ(::pwrite(fd, row.data(), row.size(), (static_cast<off_t>(r) * TEtopo1::kColumns + c0) * 2),
                static_cast<ssize_t>(row.size()));
    ::close(fd);
  }
};

void Drag(QWidget* w, QPoint from, QPoint to) {
  QTest::mousePress(w, Qt::LeftButton, {}, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), w->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  QTest::mouseRelease(w, Qt::LeftButton, {}, to);
}

bool Near(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) < 24 && std::abs(qGreen(a) - qGreen(b)) < 24 && std::abs(qBlue(a) - qBlue(b)) < 24;
}

int ColumnOf(const qmmercator::TMerc& m, double lon) {
  int column = 0;
  while (column < m.Width() && m.XToLong(column + 1) <= lon) ++column;
  return column;
}

int RowOf(const qmmercator::TMerc& m, double lat) {
  int row = 0;
  while (row < m.Height() && m.YToLat(row + 0.5) > lat) ++row;
  return row;
}

}  // namespace

TEST(AreaSelect, TheFourEditsAreLabelled) {
  TestApp();
  Install inst(true, false);
  ScriptedDialogs msgs;
  TdlgAreaSelect dlg(inst.install, inst.data, msgs.Make());
  const std::pair<QLineEdit*, const char*> edits[] = {
      {dlg.LonWest, "West"}, {dlg.LatNorth, "North"}, {dlg.LatSouth, "South"}, {dlg.LonEast, "East"}};
  const auto labels = dlg.findChildren<QLabel*>();
  for (const auto& [edit, text] : edits) {
    const auto it = std::find_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->buddy() == edit; });
    ASSERT_NE(it, labels.end()) << text;
    EXPECT_EQ((*it)->text().toStdString(), text);
  }
}

TEST(AreaSelect, DragsZoomIntoTheReliefAcrossTheDateLine) {
  TestApp();
  Install inst;
  ScriptedDialogs msgs;
  TdlgAreaSelect dlg(inst.install, inst.data, msgs.Make());
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  EXPECT_TRUE(msgs.messages.empty()) << msgs.Last();
  EXPECT_EQ(dlg.windowTitle(), "Area Selector");
  EXPECT_EQ(dlg.StatusBar1->currentMessage(), "Use mouse to drag an area to zoom");
  EXPECT_EQ(dlg.Image321->DisplayedSize(), QSize(338, 169));
  QImage shown = dlg.Image321->Shown();
  EXPECT_TRUE(Near(shown.pixel(80, 80), kMapWest));
  EXPECT_TRUE(Near(shown.pixel(250, 80), kMapEast));
  Shot(dlg, "area_select_world");

  // "Select" before any zoom is refused.
  dlg.btnSelect->click();
  EXPECT_EQ(dlg.result(), QDialog::Rejected);
  EXPECT_TRUE(dlg.isVisible());

  // The pointer's place in the status bar, west negative.
  QMouseEvent hover(QEvent::MouseMove, QPointF(178, 84), dlg.Image321->mapToGlobal(QPointF(178, 84)), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(dlg.Image321, &hover);
  EXPECT_EQ(dlg.StatusBar1->currentMessage(), "Lat:0.7364 Long:-170.4142");

  // 170.4° E to 170.4° W, about 6° N to 6° S: drawn in two passes.
  Drag(dlg.Image321, {160, 78}, {178, 92});
  EXPECT_EQ(dlg.LonWest->text(), "170.4142");
  EXPECT_EQ(dlg.LonEast->text(), "-170.4142");
  EXPECT_GT(dlg.LatNorth->text().toDouble(), 5);
  EXPECT_LT(dlg.LatSouth->text().toDouble(), -5);
  const qmmercator::TMerc& frame = dlg.Selection().Frame();
  EXPECT_NEAR(frame.West(), 170.4142, 1e-3);
  EXPECT_NEAR(frame.East(), 189.5858, 1e-3);
  EXPECT_EQ(QSize(frame.Width(), frame.Height()), dlg.Image321->DisplayedSize());
  QApplication::processEvents();
  shown = dlg.Image321->Shown();
  auto column = [&](double lon) {
    return static_cast<int>((lon - frame.West()) / (frame.East() - frame.West()) * frame.Width());
  };
  const int row = RowOf(frame, 1);
  EXPECT_EQ(shown.pixel(column(175.5), row), qRgb(0, 255, 0));  // first pass: 150 m
  EXPECT_EQ(shown.pixel(column(185.5), row), qRgb(0, 255, 0));  // second pass: -174.5
  EXPECT_EQ(shown.pixel(column(180.5), row), qRgb(255, 0, 0));  // 0 m
  EXPECT_EQ(shown.pixel(column(175.5), RowOf(frame, -4)), qRgb(255, 0, 0));
  Shot(dlg, "area_select_zoom");

  // A second drag zooms on the relief picture: its frame, not the world's.
  Drag(dlg.Image321, {column(175), row - 20}, {column(176.5), row + 20});
  EXPECT_NEAR(dlg.LonWest->text().toDouble(), 175, 0.1);
  EXPECT_NEAR(dlg.LonEast->text().toDouble(), 176.5, 0.1);

  dlg.btnZoom->click();
  EXPECT_EQ(dlg.LonWest->text(), "0.0000");
  EXPECT_EQ(dlg.LonEast->text(), "360.0000");
  EXPECT_EQ(dlg.LatNorth->text(), "77.0000");
  EXPECT_EQ(dlg.LatSouth->text(), "-77.0000");
  EXPECT_TRUE(Near(dlg.Image321->Shown().pixel(80, 80), kMapWest));

  // A drag of 2 pixels is no selection; a real one is, and Select hands it back.
  Drag(dlg.Image321, {40, 40}, {42, 90});
  EXPECT_EQ(dlg.LonWest->text(), "0.0000");
  Drag(dlg.Image321, {40, 40}, {60, 90});
  dlg.btnSelect->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(AreaSelect, MissingFilesAreMessages) {
  TestApp();
  {
    Install noMap(false, false);
    ScriptedDialogs msgs;
    TdlgAreaSelect dlg(noMap.install, noMap.data, msgs.Make());
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.messages[0], "Missing file " + noMap.install + "/textures/world.jpg");
    EXPECT_TRUE(dlg.Unusable());
    dlg.show();
    Drag(dlg.Image321, {40, 40}, {100, 90});
    EXPECT_EQ(dlg.LonWest->text(), "0");
    dlg.btnZoom->click();
    EXPECT_EQ(dlg.LonWest->text(), "0");
    dlg.btnCancel->click();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
  }
  {
    // With relief, a missing palette is told: the zooms would have no colours.
    Install noPalette(true, true);
    fs::remove(noPalette.data + "/benthorapalettes/PAL0.cpt");
    ScriptedDialogs msgs;
    TdlgAreaSelect dlg(noPalette.install, noPalette.data, msgs.Make());
    ASSERT_EQ(msgs.messages.size(), 1u);
    EXPECT_EQ(msgs.messages[0], "Missing file " + noPalette.data + "/benthorapalettes/pal0.cpt");
  }
  // Without relief the map still selects; the zoom keeps the map and its frame. The palette
  // would colour only relief pictures, so its absence is no second box.
  Install noRelief(true, false);
  fs::remove(noRelief.data + "/benthorapalettes/PAL0.cpt");
  ScriptedDialogs msgs;
  TdlgAreaSelect dlg(noRelief.install, noRelief.data, msgs.Make());
  ASSERT_EQ(msgs.messages.size(), 1u);
  EXPECT_EQ(msgs.messages[0], "Missing etopo1.bi2 file");
  dlg.show();
  Drag(dlg.Image321, {40, 40}, {100, 90});
  EXPECT_NE(dlg.LonWest->text(), "0");
  EXPECT_DOUBLE_EQ(dlg.Selection().Frame().East(), 360);
  EXPECT_TRUE(Near(dlg.Image321->Shown().pixel(80, 80), kMapWest));
  dlg.btnSelect->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// Without a relief picture the map stays after a drag: the rectangle stays drawn on it, showing
// what the edits hold, until the next drag begins.
TEST(AreaSelect, TheSelectionStaysDrawnOnTheMapUntilTheNextDrag) {
  TestApp();
  Install inst(true, false);
  ScriptedDialogs msgs;
  TdlgAreaSelect dlg(inst.install, inst.data, msgs.Make());
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
  const QRect area(QPoint(40, 40), QPoint(100, 90));
  Drag(dlg.Image321, area.topLeft(), area.bottomRight());
  EXPECT_NE(dlg.LonWest->text(), "0");
  // Pixels of an edge (and the one beside it on either side) that are not the map's.
  auto marked = [&](const QImage& shown, bool vertical, int at, int from, int to) {
    int n = 0;
    for (int i = from; i <= to; ++i) {
      bool off = false;
      for (int d = -1; d <= 1; ++d) {
        const QPoint p = vertical ? QPoint(at + d, i) : QPoint(i, at + d);
        off = off || !Near(shown.pixel(p), kMapWest);
      }
      n += off;
    }
    return n;
  };
  auto edges = [&](const QImage& shown) {
    return std::vector<int>{marked(shown, true, area.left(), area.top() + 2, area.bottom() - 2),
                            marked(shown, true, area.right(), area.top() + 2, area.bottom() - 2),
                            marked(shown, false, area.top(), area.left() + 2, area.right() - 2),
                            marked(shown, false, area.bottom(), area.left() + 2, area.right() - 2)};
  };
  QApplication::processEvents();
  QImage shown = dlg.Image321->grab().toImage();
  Shot(dlg, "area_select_selection");
  const int up = area.height() - 4, across = area.width() - 4;
  EXPECT_EQ(edges(shown), (std::vector<int>{up, up, across, across}));  // whole lines, not dots
  EXPECT_TRUE(Near(shown.pixel(area.center()), kMapWest));

  // The next drag's press takes it away.
  QTest::mousePress(dlg.Image321, Qt::LeftButton, {}, {200, 30});
  QApplication::processEvents();
  shown = dlg.Image321->grab().toImage();
  EXPECT_EQ(edges(shown), (std::vector<int>{0, 0, 0, 0}));
  QTest::mouseRelease(dlg.Image321, Qt::LeftButton, {}, {200, 30});
}

// A fresh installation: the world map made by the install step, no relief grid, no palette. One
// box tells of the missing relief (answered with OK as a person would), then the map shows land
// and sea where the selector's frame puts them; a second opening in the same run asks nothing.
TEST(AreaSelect, FreshInstallationShowsTheMadeWorldMapAfterOneBox) {
  TestApp();
  testsupport::TempDir dir;
  const std::string install = dir.file("install"), data = dir.file("data");
  ASSERT_TRUE(testsupport::InstallComponent(install, "worldmap"));
  fs::create_directories(data);

  std::vector<std::string> boxes;
  QTimer person;
  QObject::connect(&person, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || !box->button(QMessageBox::Ok)) return;
    boxes.push_back(box->text().toStdString());
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
  });
  person.start(50);

  for (int opening = 1; opening <= 2; ++opening) {
    SCOPED_TRACE(opening);
    TdlgAreaSelect dlg(install, data, TUserDialogs::Standard(nullptr));
    EXPECT_EQ(boxes, std::vector<std::string>{"Missing etopo1.bi2 file"});
    EXPECT_FALSE(dlg.Unusable());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const qmmercator::TMerc& frame = dlg.Selection().Frame();
    EXPECT_EQ(QSize(frame.Width(), frame.Height()), dlg.Image321->DisplayedSize());
    const QImage shown = dlg.Image321->Shown();
    if (opening == 1) Shot(dlg, "area_select_installed_world");

    struct Probe {
      const char* where;
      double lat, lon;
      QRgb colour;
    } probes[] = {
        {"mid-Atlantic", 30, -40, worldmap::kSea},
        {"mid-Pacific", 0, -150, worldmap::kSea},
        {"Indian Ocean", -30, 80, worldmap::kSea},
        {"central Africa", 0, 22, worldmap::kLand},
        {"Australia's interior", -25, 134, worldmap::kLand},
        {"Siberia", 62, 100, worldmap::kLand},
    };
    for (const Probe& p : probes) {
      const int x = ColumnOf(frame, p.lon < 0 ? p.lon + 360 : p.lon), y = RowOf(frame, p.lat);
      EXPECT_TRUE(Near(shown.pixel(x, y), p.colour)) << p.where << " at " << x << "," << y << ": " << std::hex
                                                     << shown.pixel(x, y);
    }

    // The pointer over Australia's interior reads about that position.
    const QPoint australia(ColumnOf(frame, 134), RowOf(frame, -25));
    QMouseEvent hover(QEvent::MouseMove, QPointF(australia), dlg.Image321->mapToGlobal(QPointF(australia)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(dlg.Image321, &hover);
    const QStringList parts = dlg.StatusBar1->currentMessage().split(' ');
    ASSERT_EQ(parts.size(), 2) << dlg.StatusBar1->currentMessage().toStdString();
    EXPECT_NEAR(parts[0].mid(4).toDouble(), -25, 1);
    EXPECT_NEAR(parts[1].mid(5).toDouble(), 134, 1);
    dlg.btnCancel->click();
  }
}
