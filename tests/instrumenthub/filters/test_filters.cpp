// The data windows' accept, refuse and recover paths, and the auto-detection choices.
#include <gtest/gtest.h>

#include <algorithm>

#include "instrumenthub/filters/AutoDetect.h"
#include "instrumenthub/filters/DataWindows.h"

namespace {

using hubfilters::TWindowSettings;

// The settings are, in order: enabled, the allowed distance, the window length and the refusals
// before a restart. The length that Filter uses is its own second argument.
TEST(SounderWindow, RefusesSpikesAndRestartsAfterRecover) {
  hubfilters::TSounderWindow w;
  const TWindowSettings s{true, 50, 5, 10};
  // Filter takes the depth by reference and may change it, so a copy goes in and must come back
  // unchanged while averaging is off.
  for (float d : {100.f, 101.f, 99.f, 100.f, 100.f}) {
    float v = d;
    EXPECT_TRUE(w.Filter(v, 5, 3, s, false));
    EXPECT_EQ(v, d);
  }
  // The five readings have a mean of 100. With a limit of 50, 160 is 60 away and refused, while
  // 149 is 49 away and passes.
  float spike = 160;
  EXPECT_FALSE(w.Filter(spike, 5, 3, s, false));
  float near = 149;
  EXPECT_TRUE(w.Filter(near, 5, 3, s, false));
  // A real step: ten refusals in a row restart the window, which then fills without a test.
  for (int i = 1; i <= 10; ++i) {
    // The accepted 149 cleared the refusal of 160. Had that still counted, the ninth of these
    // would have restarted the window and the tenth would have passed.
    float v = 400;
    EXPECT_FALSE(w.Filter(v, 5, 3, s, false)) << i;
  }
  for (int i = 0; i < 5; ++i) {
    float v = 400 + i;
    EXPECT_TRUE(w.Filter(v, 5, 3, s, false)) << i;
  }
  // The window now holds 400 to 404, so the old depth is the one that is refused.
  float back = 100;
  EXPECT_FALSE(w.Filter(back, 5, 3, s, false));
}

TEST(SounderWindow, RecoverZeroRestartsAtEveryRefusalAndSmallWindowsPass) {
  hubfilters::TSounderWindow w;
  const TWindowSettings s{true, 10, 3, 0};
  for (float d : {50.f, 50.f, 50.f}) EXPECT_TRUE(w.Filter(d, 3, 3, s, false));
  float v = 200;
  EXPECT_FALSE(w.Filter(v, 3, 3, s, false));
  v = 200;  // the window restarted: slot N empty, so no test
  EXPECT_TRUE(w.Filter(v, 3, 3, s, false));
  hubfilters::TSounderWindow one;
  v = 5000;
  // A window of one point or none takes any depth without a test.
  EXPECT_TRUE(one.Filter(v, 1, 3, s, false));
  EXPECT_TRUE(one.Filter(v, 0, 3, s, false));
}

TEST(SounderWindow, RoughSeaAverageOfTheLastThree) {
  hubfilters::TSounderWindow w;
  const TWindowSettings s{true, 50, 5, 10};
  float v = 10;
  EXPECT_TRUE(w.Filter(v, 5, 3, s, true));
  EXPECT_EQ(v, 10);
  v = 20;
  EXPECT_TRUE(w.Filter(v, 5, 3, s, true));
  EXPECT_EQ(v, 20);
  // The third argument is the number of readings averaged. The mean starts with the third: (10 +
  // 20 + 30) / 3 = 20, then (20 + 30 + 40) / 3 = 30. The window keeps the readings as they came
  // in; with the averaged 20 stored, the last result would be lower.
  v = 30;
  EXPECT_TRUE(w.Filter(v, 5, 3, s, true));
  EXPECT_FLOAT_EQ(v, 20);
  v = 40;
  EXPECT_TRUE(w.Filter(v, 5, 3, s, true));
  EXPECT_FLOAT_EQ(v, 30);
}

TEST(NetWindow, AcceptRefuseRecoverAndRange) {
  // The flag is false for depth, which refuses 0, and true for height, which takes it; both refuse
  // 3000.
  hubfilters::TNetWindow depth(false);
  TWindowSettings s{true, 50, 5, 10};
  EXPECT_FALSE(depth.Accept(0, s));
  EXPECT_FALSE(depth.Accept(3000, s));
  for (double d : {100, 101, 99, 100, 100}) EXPECT_TRUE(depth.Accept(d, s));
  EXPECT_FALSE(depth.Accept(160, s));
  EXPECT_TRUE(depth.Accept(149, s));
  // The count starts from zero here because the accepted 149 cleared the earlier refusal.
  for (int i = 1; i <= 9; ++i) EXPECT_FALSE(depth.Accept(500, s)) << i;
  EXPECT_FALSE(depth.Accept(500, s));  // the tenth refusal restarts
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(depth.Accept(500 + i, s)) << i;

  // R = 0 never restarts: the counter is already 1 at the first refusal.
  hubfilters::TNetWindow never(false);
  s = {true, 10, 3, 0};
  for (double d : {50, 50, 50}) EXPECT_TRUE(never.Accept(d, s));
  // The sounder window with the same zero restarts at its first refusal, so the two classes must
  // not be given one shared rule.
  for (int i = 0; i < 40; ++i) EXPECT_FALSE(never.Accept(300, s));

  // Off: everything finite is taken, out of range too.
  s.enabled = false;
  EXPECT_TRUE(never.Accept(0, s));
  EXPECT_TRUE(never.Accept(4000, s));
}

TEST(NetWindow, HeightTakesZeroAndAWindowOfNoPointsNeverDivides) {
  hubfilters::TNetWindow height(true);
  // With a length of 0, and later -3, only the range is tested: 12 passes right after 2999.
  TWindowSettings s{true, 10, 0, 5};
  EXPECT_TRUE(height.Accept(0, s));
  EXPECT_TRUE(height.Accept(2999, s));
  EXPECT_FALSE(height.Accept(3000, s));
  EXPECT_FALSE(height.Accept(-1, s));
  s.last = -3;
  EXPECT_TRUE(height.Accept(12, s));
  s.last = 99;  // more than the ring holds: 30
  // Thirty readings fill the ring whatever was in it before; 25 is then 15 away from 10, over the
  // limit of 10.
  for (int i = 0; i < 30; ++i) EXPECT_TRUE(height.Accept(10, s));
  EXPECT_FALSE(height.Accept(25, s));
}

using Sel = std::vector<std::pair<std::string, std::string>>;
// Gives the last selection for a control, since a later one replaces an earlier one; an empty
// string means the control was not selected at all.
std::string Chosen(const Sel& s, const std::string& control) {
  std::string last;
  for (const auto& [c, t] : s)
    if (c == control) last = t;
  return last;
}

TEST(AutoDetect, RmcAndDbtOnly) {
  hubfilters::TAutoDetect a;
  // Start comes before the first Collect and opens a new round of collecting.
  a.Start();
  for (int i = 0; i < 5; ++i) {
    a.Collect("$GPRMC");
    a.Collect("$SDDBT");
  }
  const Sel s = a.Selections();
  EXPECT_EQ(Chosen(s, "cbxDateTime"), "RMC");
  EXPECT_EQ(Chosen(s, "cbxPosTalker"), "GP");
  EXPECT_EQ(Chosen(s, "cbxSOG"), "RMC");
  EXPECT_EQ(Chosen(s, "cbxCOG"), "RMC");
  EXPECT_EQ(Chosen(s, "cbxHeading"), "RMC");
  EXPECT_EQ(Chosen(s, "cbxPosSource"), "RMC");
  EXPECT_EQ(Chosen(s, "cbxDepth"), "DBT");
  EXPECT_EQ(Chosen(s, "cbxRoughnessBrand"), "");
  // No net sentence was seen, yet the net position still gets a choice, while net depth below is
  // left alone.
  EXPECT_EQ(Chosen(s, "cbxNetPos"), "GLL");
  EXPECT_EQ(Chosen(s, "cbxNetDepth"), "");  // no net depth seen: unchanged
}

TEST(AutoDetect, RulesInOrder) {
  // Each row checks one control only. Rows with several sentences show which one wins: ZDA over
  // RMC for the time, GLL over RMC for the net position. Others show the fallback, such as talker
  // GP for the unknown "$HUXXX" and DBS when nothing was collected.
  struct Case {
    std::vector<const char*> ids;
    const char* control;
    const char* want;
  } cases[] = {
      {{"$INZDA", "$INRMC"}, "cbxDateTime", "ZDA"},
      {{"$INRMC"}, "cbxPosTalker", "IN"},
      {{"$IIGLL"}, "cbxPosTalker", "II"},
      {{"$HUXXX"}, "cbxPosTalker", "GP"},
      {{"$GPVTG"}, "cbxSOG", "VTG"},
      {{"$HCHDT", "$GPRMC"}, "cbxCOG", "HCHDT"},
      {{"$APHDM", "$GPHDT"}, "cbxHeading", "APHDM"},
      {{"$GPGGA", "$GPGLL"}, "cbxPosSource", "GGA"},
      {{"$SDDPT", "$SDDPT", "$SDDBT"}, "cbxDepth", "DPT"},
      {{"$IJDBS", "$SDDBT"}, "cbxDepth", "DBS"},
      {{"$SDDBK"}, "cbxDepth", "DBK"},
      {{"$PSAP"}, "cbxDepth", "PSAP"},
      {{"$GPDBT"}, "cbxSndTalker", "GP"},
      {{}, "cbxDepth", "DBS"},
      {{"$PFEC"}, "cbxRoughnessBrand", "Furuno"},
      {{"$PJRCS"}, "cbxRoughness", "N/A"},
      {{"D1024 0777 1000"}, "cbxRoughnessBrand", "RoxAnn"},
      {{"$NTTRL"}, "cbxNetDepth", "N3D"},
      {{"$NTTRL"}, "cbxNetDepthTalker", "NT"},
      {{"$IIRMC"}, "cbxNetPos", "RMC"},
      {{"$IIRMC", "$IIGLL"}, "cbxNetPos", "GLL"},
      {{"$IIMTW", "$IIHFB", "$IIDPT", "$IISAL"}, "cbxNetDepth", "DPT"},
      {{"$IIHFB"}, "cbxNetHeight", "HFB"},
  };
  for (const Case& c : cases) {
    // A new detector for each row, so sentences seen in one row cannot influence the next.
    hubfilters::TAutoDetect a;
    a.Start();
    for (const char* id : c.ids) a.Collect(id);
    EXPECT_EQ(Chosen(a.Selections(), c.control), c.want) << c.control << " after " << (c.ids.empty() ? "" : c.ids[0]);
  }
}

}  // namespace
