/*
 * Drives the progress window through its two kinds of numbered message, one for the bar and one
 * for the counters, and checks the labels, the bar and the visibility that result. Each message
 * carries a code and a value, and what it does not touch stays as it was. The tables therefore
 * send their rows to one window, and the order of the rows is part of the test. The last test
 * sends from a worker thread, where messages wait until the window's event loop runs.
 */
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "Common/forms/ProgressFrm.h"
#include "QtApp.h"

namespace {

constexpr std::uint32_t kBar = TProgressFrm::kBarMessage;
constexpr std::uint32_t kCount = TProgressFrm::kCounterMessage;

// Reads the colour from the label's palette, which is where the window has to set it for these
// checks to see it.
QColor FontColour(QLabel* l) { return l->palette().color(QPalette::WindowText); }

}  // namespace

TEST(ProgressFrm, CreatedVisibleWithItsLayout) {
  TestApp();
  TProgressFrm f;
  // Nothing calls show(): the constructor itself puts the window on screen.
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.size(), QSize(331, 117));
  EXPECT_TRUE(f.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(f.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(f.lblDP->text(), "Depth Pts:");
  EXPECT_EQ(f.lblML->text(), "Marks Lines:");
  EXPECT_EQ(f.lblPoints->text(), "0");
  EXPECT_EQ(f.lblPoints->pos(), QPoint(86, 8));
  EXPECT_EQ(f.lblMarkCt->pos(), QPoint(254, 50));
  EXPECT_EQ(f.ProgressBar1->geometry(), QRect(70, 90, 245, 17));
  EXPECT_EQ(f.ProgressBar1->maximum(), 100);
  EXPECT_EQ(FontColour(f.lblPoints), QColor(Qt::cyan));
  EXPECT_EQ(FontColour(f.lblDP), QColor(Qt::white));
}

// A negative value sets the maximum without its sign: {-1, -300} gives a maximum of 300 and puts
// the bar at 50. The {-3, 0} row after it hides the window but leaves stage, maximum and position
// alone.
TEST(ProgressFrm, BarMessages) {
  TestApp();
  TProgressFrm f;
  struct Case {
    int w, l;
    bool visible;
    QString stage;
    int max, pos;
  } cases[] = {
      {5, 0, true, "", 100, 0},             // a position, even 0, keeps the window
      {5, 40, true, "", 100, 40},
      {0, 0, false, "", 100, 40},           // hidden
      {-1, -300, true, "Rendering...", 300, 50},
      {-3, 0, false, "Rendering...", 300, 50},
      {0, -200, true, "Extracting...", 200, 0},
      {0, 700, true, "Gridding...", 700, 0},
      {1, 900, true, "Gridding...", 700, 700},  // clamped to the maximum
  };
  for (const Case& c : cases) {
    // The same window takes every row, so each expectation includes what earlier rows left behind.
    // Moving a row changes the results of those after it.
    f.SendMessage(kBar, c.w, c.l);
    EXPECT_EQ(f.isVisible(), c.visible) << c.w << "," << c.l;
    EXPECT_EQ(f.pbarlbl->text(), c.stage) << c.w << "," << c.l;
    EXPECT_EQ(f.ProgressBar1->maximum(), c.max) << c.w << "," << c.l;
    EXPECT_EQ(f.ProgressBar1->value(), c.pos) << c.w << "," << c.l;
  }
  // Fills lblEtopo first, so that the empty text below shows a clearing and not a label that was
  // never used.
  f.SendMessage(kCount, -6, 12);
  f.SendMessage(kBar, 0, -5);  // "Extracting..." clears the board but the depth points
  EXPECT_EQ(f.lblEtopo->text(), "");
  EXPECT_EQ(f.lblPoints->text(), "0");
}

// The code picks the label and the value is written with thousands separators, after a minus sign
// if negative. Codes with a fixed text ignore the value. Code -9 changes two labels, so it has a
// row for each.
TEST(ProgressFrm, CounterMessages) {
  TestApp();
  TProgressFrm f;
  struct Case {
    int w, l;
    QLabel* TProgressFrm::*label;
    QString text;
  } cases[] = {
      {1, 1234567, &TProgressFrm::lblPoints, "1,234,567"},
      {7, -1234, &TProgressFrm::lblPoints, "-1,234"},
      {-19, 12, &TProgressFrm::lblMarkCt, "12"},
      {-18, 1000, &TProgressFrm::lblRoughCt, "1,000"},
      {-15, 999, &TProgressFrm::lblHardCt, "999"},
      {-8, 100000, &TProgressFrm::lblLand, "100,000"},
      {-7, 0, &TProgressFrm::lblPoints, "wide area view"},
      {-6, 0, &TProgressFrm::lblEtopo, "0"},
      {-9, 3, &TProgressFrm::lblEtopo, "Stage: 3"},
      {-9, 3, &TProgressFrm::pbarlbl, "Upgrading dabatase..please wait"},
      {-17, 0, &TProgressFrm::pbarlbl, "Loading..please wait"},
      {-14, 0, &TProgressFrm::pbarlbl, "Processing roughness/hardness..."},
      {-13, 0, &TProgressFrm::pbarlbl, "Extracting roughness/hardness..."},
      {-12, 0, &TProgressFrm::pbarlbl, "Checking database for updates please wait..."},
      {-11, 0, &TProgressFrm::pbarlbl, "Loading data please wait..."},
      {-10, 0, &TProgressFrm::pbarlbl, "Starting Benthora..please wait"},
      {-5, 0, &TProgressFrm::pbarlbl, "Gridding......"},
      {-4, 0, &TProgressFrm::pbarlbl, "Gridding......"},
      {-3, 0, &TProgressFrm::pbarlbl, "Extracting...Processing.."},
      {-2, 0, &TProgressFrm::pbarlbl, "Extracting...Loading..."},
      {-1, 0, &TProgressFrm::pbarlbl, "Extracting...Etopo..."},
      {-101, -40, &TProgressFrm::lblEtopo, "processing..."},
  };
  for (const Case& c : cases) {
    f.SendMessage(kCount, c.w, c.l);
    // The member pointer lets each row name the label to look at in this window.
    EXPECT_EQ((f.*c.label)->text(), c.text) << c.w;
  }
  // Set by the last row of the table: the value -40 became a maximum of 40.
  EXPECT_EQ(f.ProgressBar1->maximum(), 40);
  // Code -102 moves the bar, and 25 fits under that maximum.
  f.SendMessage(kCount, -102, 25);
  EXPECT_EQ(f.ProgressBar1->value(), 25);
  // Runs only when a folder is named. Its messages change the labels, so the checks after it must
  // not count on the table's last texts.
  if (const char* dir = std::getenv("BENTHORA_SCREENSHOTS"); dir && *dir) {
    f.SendMessage(kCount, 1, 1234567);
    f.SendMessage(kCount, -9, 3);
    f.grab().save(QString("%1/progress-window.png").arg(dir));
    f.SetNightColours(false);
    f.grab().save(QString("%1/progress-window-day.png").arg(dir));
    // Back to the night colours the window starts with.
    f.SetNightColours(true);
  }
  // This value is only kept for StoredValue() to hand out.
  f.SendMessage(kCount, -100, 77);
  EXPECT_EQ(f.StoredValue(), 77);

  // Code -16 blanks the roughness and hardness counts together with their captions.
  f.SendMessage(kCount, -16, 0);
  EXPECT_EQ(f.lblRoughCt->text(), "");
  EXPECT_EQ(f.lblhardness->text(), "");
  // The next roughness count brings its caption back.
  f.SendMessage(kCount, -18, 5);
  EXPECT_EQ(f.lblRoughness->text(), "Rough Pts:");

  // Unlisted codes change nothing.
  const QString stage = f.pbarlbl->text(), points = f.lblPoints->text();
  // These lie right beside handled codes: -20 after -19, -99 and -103 around -100 to -102, -999
  // and -1001 around -1000.
  for (int code : {0, -20, -99, -103, -999, -1001}) f.SendMessage(kCount, code, 5);
  EXPECT_EQ(f.pbarlbl->text(), stage);
  EXPECT_EQ(f.lblPoints->text(), points);
  EXPECT_EQ(f.ProgressBar1->value(), 25);
  EXPECT_TRUE(f.isVisible());
  // Code -1000 hides the window, which the check above found still visible.
  f.SendMessage(kCount, -1000, 0);
  EXPECT_FALSE(f.isVisible());
}

TEST(ProgressFrm, ResetCountersAndColours) {
  TestApp();
  TProgressFrm f;
  // The depth caption becomes a title, the other captions and the counts go blank, and the bar
  // stands at half.
  f.ResetCounters();
  EXPECT_EQ(f.lblDP->text(), "Grid Wright");
  EXPECT_TRUE(f.lblDP->alignment() & Qt::AlignLeft);
  EXPECT_EQ(f.lblLP->text(), "");
  EXPECT_EQ(f.lblML->text(), "");
  EXPECT_EQ(f.lblPoints->text(), "");
  EXPECT_EQ(f.ProgressBar1->value(), 50);
  EXPECT_EQ(f.pbarlbl->text(), "Loading..please wait");
  EXPECT_EQ(FontColour(f.pbarlbl), QColor(Qt::black));

  // By day the counts are blue and the captions black; by night they are cyan and white.
  f.SetNightColours(false);
  EXPECT_FALSE(f.NightColours());
  EXPECT_EQ(FontColour(f.lblMarkCt), QColor(Qt::blue));
  EXPECT_EQ(FontColour(f.lblBP), QColor(Qt::black));
  f.SetNightColours(true);
  EXPECT_EQ(FontColour(f.lblMarkCt), QColor(Qt::cyan));
  EXPECT_EQ(FontColour(f.lblBP), QColor(Qt::white));
  EXPECT_EQ(f.ORVPanel1->Color(), QColor(0x3F, 0x3F, 0x3F));
  f.SetProgress(33);
  EXPECT_EQ(f.ProgressBar1->value(), 33);
}

// A worker thread's messages never wait for the window (its thread may be waiting for the
// worker); they are taken in order once the window's loop runs. The version check's interface
// reaches the same handler.
TEST(ProgressFrm, OtherThreadsSendWithoutWaiting) {
  TestApp();
  TProgressFrm f;
  // A known starting text, so that the 0 checked after the join shows that none of the worker's
  // messages has been taken yet.
  f.SendMessage(kCount, 1, 0);
  std::thread worker([&] {
    for (int i = 1; i <= 50; ++i) f.SendMessage(kCount, 1, i);
    // Stage messages go through the base interface, as a caller that knows nothing of the window
    // would send them.
    TDbProgress& p = f;
    p.StageMessage(TDbProgress::kChecking, 0);
    p.StageMessage(TDbProgress::kUpgrading, 4);
  });
  // The window's thread waits for the worker without running its loop: a waiting sender would
  // never finish.
  worker.join();
  EXPECT_EQ(f.lblPoints->text(), "0");
  // Delivers everything queued. Ending at 50 shows that the counts arrived in order, and the stage
  // text that the upgrade came after the check.
  QCoreApplication::processEvents();
  EXPECT_EQ(f.lblPoints->text(), "50");
  EXPECT_EQ(f.pbarlbl->text(), "Upgrading dabatase..please wait");
  EXPECT_EQ(f.lblEtopo->text(), "Stage: 4");
}
