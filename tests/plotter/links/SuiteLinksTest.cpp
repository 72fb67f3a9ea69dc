// The plotter's links to the suite without a window: the data lights, the logging service's
// mode, the system tick, the navigator's go-to request and the starts of other programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "Common/livedata/ShipDataX.h"
#include "plotter/links/SuiteLinks.h"
#include "support/PeerProcess.h"
#include "support/TempDir.h"

using namespace links;

namespace {
// Set is looked at first: a change with Set false reads as "keep" whatever On holds.
const char* light(const TLightChange& l) { return !l.Set ? "keep" : l.On ? "on" : "off"; }
}  // namespace

TEST(DataLights, FrameLoopCases) {
  // The status is a sum of bits: 1 gives the date text, 2 the position text, and 12, which is 4 +
  // 8, both depth texts. The first row has 1, 2 and 4 set, yet outside follow boat mode none of
  // their texts appears.
  struct Case {
    std::uint16_t status;
    bool following, suspended;
    double depth;
    const char *gps, *depth_, *gpsHint, *sounderHint;
  } cases[] = {
      {7, false, true, 0, "on", "keep", "Incoming GPS status only available in follow boat mode.",
       "Incoming Sounder status only available in follow boat mode."},
      // Good data: both lights on (the GPS light too, which used to stay red).
      {0, true, false, 12.5, "on", "on", "Incoming Data Good.", ""},
      {1, true, true, 12.5, "on", "on", "Incoming Data Good. Info only! Invalid date from GPS. Note! Data logging suspended", ""},
      // Status 1 with no depth falls to the problem case; the sounder light keeps its state.
      {1, true, false, 0, "keep", "keep", "", "No depth data.  Invalid date from GPS. "},
      {2, true, false, 5, "off", "keep", " Position problem, usually no new position from GPS. ", ""},
      {12, true, false, 5, "keep", "off", "", " No depth received since last log entry. Depth outside predefined range. "},
  };
  for (const Case& c : cases) {
    const TDataLights r = UpdateDataLights(c.status, c.following, c.suspended, c.depth);
    // Status 1 stands in two rows, so after a failure the compared values have to tell which of
    // them it was.
    SCOPED_TRACE(c.status);
    EXPECT_STREQ(light(r.Gps), c.gps);
    EXPECT_STREQ(light(r.Depth), c.depth_);
    EXPECT_EQ(r.GpsHint, c.gpsHint);
    EXPECT_EQ(r.SounderHint, c.sounderHint);
  }
}

TEST(DataLights, FollowBoatSwitchedOn) {
  // An invalid date alone leaves the GPS light on and only adds a note to the good text.
  TDataLights r = ShowDataStatus(1);
  EXPECT_STREQ(light(r.Gps), "on");
  EXPECT_EQ(r.GpsHint, "Incoming Data Good. Info only! Invalid date from GPS.");
  // 15 is 1 + 2 + 4 + 8, so all four texts appear, two in each hint. They start without the
  // leading space that UpdateDataLights puts before them, and the exact comparison pins both
  // forms.
  r = ShowDataStatus(15);
  EXPECT_STREQ(light(r.Gps), "off");
  EXPECT_STREQ(light(r.Depth), "off");
  EXPECT_EQ(r.GpsHint, "Invalid date from GPS. Position problem, usually no new position from GPS. ");
  EXPECT_EQ(r.SounderHint, "No depth received since last log entry. Depth outside predefined range. ");
}

TEST(LoggerMode, OrderAgainstPlotterMode) {
  // Order 0 is right in both modes. 15 fits only the inshore plotter and 9 only the other one, so
  // both are tried on each side.
  struct Case {
    bool inshore;
    int order;
    bool right;
  } cases[] = {{true, 0, true}, {true, 15, true}, {true, 9, false}, {false, 0, true}, {false, 9, true}, {false, 15, false}};
  for (const Case& c : cases) EXPECT_EQ(LoggerOrderRight(c.inshore, c.order), c.right) << c.inshore << " " << c.order;
  // Only a part of each question is looked for, so the wording around it may change freely.
  EXPECT_NE(LoggerModeQuestion(true).find("restart BrineDBlog in Inshore mode?"), std::string::npos);
  EXPECT_NE(LoggerModeQuestion(false).find("running in Inshore mode"), std::string::npos);
}

TEST(SystemTick, BackupReminderAndRearming) {
  // Times are counted in days with the time of day as the fraction, so day0 + 0.5 is noon.
  const double day0 = 46000;  // a date, midnight
  auto noMarker = [](std::string&) { return true; };
  // A reminder of 0 is off. With 7, a backup from midnight seven days before is 7.5 days old at
  // noon and still brings no reminder, so the part of a day does not count; at 8.5 days it is
  // shown.
  struct Case {
    int reminder;
    double backupDaysAgo;
    bool shown;
  } cases[] = {{0, 100, false}, {7, 7, false}, {7, 8, true}, {14, 8, false}, {7, 30.5, true}};
  for (const Case& c : cases) {
    // A new object for each row, because the tick remembers when it last showed the reminder and
    // one row would silence the next.
    TSystemTick t;
    const auto r = t.Tick(day0 + 0.5, false, noMarker, c.reminder, day0 - c.backupDaysAgo);
    EXPECT_EQ(r.ShowReminder, c.shown) << c.reminder << " " << c.backupDaysAgo;
  }
  // A failed read counts as today.
  TSystemTick t;
  EXPECT_FALSE(t.Tick(day0, false, noMarker, 7, std::nullopt).ShowReminder);
  // Shown once, then not again until a day has passed.
  auto r = t.Tick(day0 + 0.5, false, noMarker, 7, day0 - 10);
  // The tick half a day earlier showed nothing, and so it did not start the wait between two
  // reminders.
  EXPECT_TRUE(r.ShowReminder);
  // 10.5 days have gone by and 10 are reported: whole days only.
  EXPECT_EQ(r.DaysSinceBackup, 10);
  // The wait runs from the showing at day0 + 0.5, not from midnight. At 1.4 only 0.9 of a day has
  // passed, although the date is a new one; at 1.6 it is 1.1 days.
  EXPECT_FALSE(t.Tick(day0 + 1.4, false, noMarker, 7, day0 - 10).ShowReminder);
  EXPECT_TRUE(t.Tick(day0 + 1.6, false, noMarker, 7, day0 - 10).ShowReminder);
}

TEST(SystemTick, RestartMarkerReportedOnceWhenItStays) {
  TSystemTick t;
  int deletes = 0;
  // Stands for a marker file that cannot be deleted; it counts the attempts and gives the reason
  // through its argument.
  auto fails = [&](std::string& e) {
    ++deletes;
    e = "permission denied";
    return false;
  };
  // No restart while the marker stays: it would be found again on the next tick and ask for yet
  // another restart.
  auto r = t.Tick(46000, true, fails, 0, std::nullopt);
  EXPECT_FALSE(r.RestartService);
  EXPECT_NE(r.MarkerError.find("permission denied"), std::string::npos);
  // The same failure again is silent, but the deletion is still tried, as the count at the end
  // shows.
  r = t.Tick(46000.01, true, fails, 0, std::nullopt);
  EXPECT_TRUE(r.MarkerError.empty());
  EXPECT_FALSE(r.RestartService);
  // Once the deletion succeeds the restart is asked for, so the earlier failures have not used up
  // the request.
  r = t.Tick(46000.02, true, [](std::string&) { return true; }, 0, std::nullopt);
  EXPECT_TRUE(r.RestartService);
  // Two attempts come from the two failing ticks; the third tick has its own deleter, which does
  // not count.
  EXPECT_EQ(deletes, 2);
}

// Here nav plays the navigator and owns the block, while each test makes its own plotter side. The
// process id in the namespace keeps test processes that run together out of each other's blocks.
class NavigatorExchange : public ::testing::Test {
protected:
  void SetUp() override {
    ::setenv("BENTHORA3D_SHM_NAMESPACE", ("lnk" + std::to_string(::getpid())).c_str(), 1);
    nav = std::make_unique<TShipData>();
    ASSERT_TRUE(nav->CreateNavData());
  }
  void TearDown() override {
    // The navigator's side is let go before the shared memory objects are removed by name.
    nav.reset();
    testsupport::RemoveShmObjects("lnk" + std::to_string(::getpid()));
    ::unsetenv("BENTHORA3D_SHM_NAMESPACE");
  }
  livedata::TNavRecord request(std::uint8_t flag, int latDeg, double latMin, int lonDeg, double lonMin, bool n, bool e) {
    // The braces zero the fields not set below, so the boat's position starts at 0 and a later
    // value must come from the exchange.
    livedata::TNavRecord r{};
    r.Request = flag;
    r.LatDegrees = latDeg;
    r.LatMinutes = latMin;
    r.LonDegrees = lonDeg;
    r.LonMinutes = lonMin;
    r.North = n;
    r.East = e;
    return r;
  }
  std::unique_ptr<TShipData> nav;
};

TEST_F(NavigatorExchange, RequestTakenOnceAndPositionWritten) {
  ASSERT_TRUE(nav->WriteNavRecord(request(1, 57, 12.345, 3, 0.5, false, false)));
  TShipData plotter;
  std::optional<TGoToRequest> g;
  // The place comes back as text: degrees as whole numbers, minutes with two decimals, so 12.345
  // reads 12.35 and 0.5 reads 0.50. North and East both false give S and W.
  ASSERT_TRUE(ExchangeWithNavigator(plotter, 55.5, -4.25, g));
  ASSERT_TRUE(g);
  EXPECT_EQ(g->NS, "S");
  EXPECT_EQ(g->EW, "W");
  EXPECT_EQ(g->Lat1, "57");
  EXPECT_EQ(g->Lat2, "12.35");
  EXPECT_EQ(g->Lon1, "3");
  EXPECT_EQ(g->Lon2, "0.50");
  livedata::TNavRecord back{};
  // Read through the navigator's own object, so the cleared flag and the position are seen to have
  // reached the shared block.
  ASSERT_TRUE(nav->ReadNavRecord(back));
  EXPECT_EQ(back.Request, 0);
  EXPECT_DOUBLE_EQ(back.BoatLatitude, 55.5);
  EXPECT_DOUBLE_EQ(back.BoatLongitude, -4.25);
  // g still holds the first request on the way in, so finding it empty shows that the exchange
  // resets it as well as taking each request once.
  ASSERT_TRUE(ExchangeWithNavigator(plotter, 55.5, -4.25, g));
  EXPECT_FALSE(g);
}

TEST_F(NavigatorExchange, OtherFlagsAndImpossiblePlacesAreNoRequest) {
  TShipData plotter;
  std::optional<TGoToRequest> g;
  // Flag 2 is no request, and the other two places lie half a degree beyond the pole and one
  // minute beyond 180 degrees. The flag is left as it was in each row; only a request that is
  // taken gets cleared.
  struct Case {
    livedata::TNavRecord r;
    std::uint8_t flagAfter;
  } cases[] = {{request(2, 57, 0, 3, 0, true, true), 2}, {request(1, 90, 30, 3, 0, true, true), 1},
               {request(1, 10, 0, 180, 1, true, true), 1}};
  for (const Case& c : cases) {
    ASSERT_TRUE(nav->WriteNavRecord(c.r));
    // The exchange itself still succeeds; a refused request shows only in the empty g.
    ASSERT_TRUE(ExchangeWithNavigator(plotter, 1, 2, g));
    EXPECT_FALSE(g);
    livedata::TNavRecord back{};
    ASSERT_TRUE(nav->ReadNavRecord(back));
    EXPECT_EQ(back.Request, c.flagAfter);
  }
}

TEST(NavigatorExchangeMissing, NoBlockNoExchange) {
  ::setenv("BENTHORA3D_SHM_NAMESPACE", ("lnkm" + std::to_string(::getpid())).c_str(), 1);
  TShipData::SetNetworkMessageSink([](const std::string&) {});
  {
    // The inner block ends the plotter's life before the message sink is taken off and the objects
    // are removed.
    TShipData plotter;
    std::optional<TGoToRequest> g;
    EXPECT_FALSE(ExchangeWithNavigator(plotter, 1, 2, g));
  }
  TShipData::SetNetworkMessageSink(nullptr);
  testsupport::RemoveShmObjects("lnkm" + std::to_string(::getpid()));
  ::unsetenv("BENTHORA3D_SHM_NAMESPACE");
}

TEST(ProgramStarts, CommandTable) {
  testsupport::TempDir dir;
  const std::string install = dir.path().string();
  // Small scripts with the executable bit are enough to count as installed; the Start hook below
  // takes the place of running them.
  for (const char* p : {"vaultkeeper", "gridwright", "benthoranav", "hullwright"}) {
    std::ofstream(dir.file(p)) << "#!/bin/sh\n";
    ::chmod(dir.file(p).c_str(), 0755);
  }
  struct Case {
    TProgramCommand command;
    bool classic, answer;
    const char* args;  // joined by "|"; "-" when nothing starts
    int questions;
    bool closed;
  } cases[] = {
      {TProgramCommand::Backup, false, true, "vaultkeeper:", 0, false},
      {TProgramCommand::Restore, false, true, "vaultkeeper:/r", 1, true},
      {TProgramCommand::Restore, false, false, "-", 1, false},
      {TProgramCommand::Validate, false, true, "vaultkeeper:/v", 1, true},
      {TProgramCommand::GridWright, false, true, "gridwright:/p", 1, true},
      {TProgramCommand::GridWright, false, false, "-", 1, false},
      {TProgramCommand::Navigator, false, true, "benthoranav:", 0, false},
      {TProgramCommand::BoatPainter, true, true, "hullwright:classic:", 0, false},
      {TProgramCommand::BoatPainter, false, true, "hullwright:", 0, false},
  };
  for (const Case& c : cases) {
    std::string started = "-";
    int questions = 0;
    bool closed = false;
    TLaunchHooks h;
    h.Start = [&](const std::string& path, const std::vector<std::string>& args) {
      // The colon is added even without arguments, so "vaultkeeper:" differs from "-", where Start
      // was not called. The boat painter's classic argument is "classic:" with a colon of its own,
      // which gives "hullwright:classic:".
      started = path.substr(path.rfind('/') + 1) + ":";
      for (std::size_t i = 0; i < args.size(); ++i) started += (i ? "|" : "") + args[i];
      return true;
    };
    h.Ask = [&](const std::string&, bool) {
      ++questions;
      return c.answer;
    };
    h.CloseWindow = [&] { closed = true; };
    RunProgramCommand(c.command, install, c.classic, h);
    EXPECT_EQ(started, c.args) << int(c.command);
    EXPECT_EQ(questions, c.questions) << int(c.command);
    EXPECT_EQ(closed, c.closed) << int(c.command);
  }
}

TEST(ProgramStarts, MissingOrNotExecutableCountsAsMissing) {
  testsupport::TempDir dir;
  std::filesystem::create_directory(dir.file("vaultkeeper"));             // a folder
  std::ofstream(dir.file("gridwright")) << "x";                            // not executable
  ::symlink("/bin/sh", dir.file("benthoranav").c_str());                   // a link to a real program is followed
  EXPECT_EQ(SuiteProgramPath(dir.path().string(), "vaultkeeper"), "");
  EXPECT_EQ(SuiteProgramPath(dir.path().string(), "gridwright"), "");
  EXPECT_NE(SuiteProgramPath(dir.path().string(), "benthoranav"), "");
  EXPECT_EQ(SuiteProgramPath(dir.path().string(), "../bin/sh"), "");
  std::vector<std::string> messages;
  int asked = 0;
  TLaunchHooks h;
  h.Start = [](const std::string&, const std::vector<std::string>&) { return true; };
  h.Ask = [&](const std::string&, bool) { return ++asked, true; };
  h.Message = [&](const std::string& m) { messages.push_back(m); };
  // Nothing is started in this test, so the window must stay open, even after the yes to Grid
  // Wright.
  h.CloseWindow = [] { FAIL() << "closed without a program"; };
  EXPECT_FALSE(RunProgramCommand(TProgramCommand::Restore, dir.path().string(), false, h));
  EXPECT_EQ(asked, 0);  // a missing Vaultkeeper asks nothing
  EXPECT_FALSE(RunProgramCommand(TProgramCommand::GridWright, dir.path().string(), false, h));
  EXPECT_EQ(asked, 1);  // Grid Wright asks before the file is looked for
  EXPECT_FALSE(RunProgramCommand(TProgramCommand::BoatPainter, dir.path().string(), false, h));
  // One message after three refused commands: Restore and Grid Wright return false without using
  // the Message hook.
  EXPECT_EQ(messages, std::vector<std::string>{"Missing boat editor."});
  ::unlink(dir.file("benthoranav").c_str());
  messages.clear();
  EXPECT_FALSE(RunProgramCommand(TProgramCommand::Navigator, dir.path().string(), false, h));
  EXPECT_EQ(messages, std::vector<std::string>{"Missing navigator."});
}
