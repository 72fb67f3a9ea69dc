// Net-sensor and seabed-classification sentences through the dispatcher into a real block.
#include <gtest/gtest.h>

#include "NmeaFixture.h"
#include "instrumenthub/nmea/NetSentences.h"

namespace {

using nmeatest::Nmea;
using S = hubnmea::THubStatusWords;

// Adds the net-sensor handler to the navigation fixture, so that a sentence passed to Send also
// reaches TNetSentences, whose values go to the same block. Net sensor settings live in net_cfg_,
// apart from the cfg_ of the base.
class NetFixture : public nmeatest::NmeaFixture {
 protected:
  void SetUp() override {
    NmeaFixture::SetUp();
    netWriter_ = std::make_unique<hubnmea::TShipDataNetWriter>(*link_);
    net_ = std::make_unique<hubnmea::TNetSentences>(*d_, *writer_, *netWriter_);
    // The handler runs on the test's own clock, so Advance() can age its readings without waiting.
    net_->SetClock([this] { return now_; });
    d_->AddHandler(net_.get());
  }
  void TearDown() override {
    // The reverse order of SetUp: net_ was built on netWriter_, and both on objects of the base
    // fixture, which therefore goes last.
    net_.reset();
    netWriter_.reset();
    NmeaFixture::TearDown();
  }
  // Tests change net_cfg_ and then call this to hand the settings to the handler.
  void Net() { net_->SetConfig(net_cfg_); }
  // Takes a bit number as THubStatusWords gives it, not a mask: bit 3 here is the 8u of the
  // navigation tests.
  bool Bit2(int bit) const { return (F2() >> bit) & 1u; }
  int I16(size_t o) const { return At<std::int16_t>(o); }
  int I32(size_t o) const { return At<std::int32_t>(o); }

  hubnmea::TNetConfig net_cfg_;
  std::unique_ptr<hubnmea::TShipDataNetWriter> netWriter_;
  std::unique_ptr<hubnmea::TNetSentences> net_;
};

TEST_F(NetFixture, NetPositionSouthWestRepeatsAndBadLetters) {
  // 41 + 9.137 / 60 = 41.152283, negative for S.
  Send("IIGLL,4109.137,S,17430.500,W");
  EXPECT_NEAR(D(53), -41.152283, 1e-6);
  EXPECT_NEAR(D(61), -(174 + 30.5 / 60), 1e-9);
  EXPECT_FALSE(Bit2(S::BadNetPosition));
  // With the one above this makes six equal positions, the last number that is still accepted
  // without a flag.
  for (int i = 2; i <= 6; ++i) Send("IIGLL,4109.137,S,17430.500,W");
  EXPECT_FALSE(Bit2(S::BadNetPosition));
  bytes_[53] ^= 1;  // the seventh is still published
  Send("IIGLL,4109.137,S,17430.500,W");
  EXPECT_TRUE(Bit2(S::BadNetPosition));
  EXPECT_NEAR(D(53), -41.152283, 1e-6);
  Send("IIGLL,4109.200,S,17430.500,W");
  EXPECT_FALSE(Bit2(S::BadNetPosition));
  // Holds the 4109.200 position. A wrong hemisphere letter and an unreadable number must both
  // raise the flag and leave this value in place.
  const double before = D(53);
  Send("IIGLL,4109.300,X,17430.500,W");
  EXPECT_TRUE(Bit2(S::BadNetPosition));
  Send("IIGLL,41x9.300,N,17430.500,E");  // unreadable: never 0 degrees
  EXPECT_TRUE(Bit2(S::BadNetPosition));
  EXPECT_EQ(D(53), before);
  // A talker other than the position talker is not taken.
  Send("NTGLL,4109.500,N,17430.500,E");
  EXPECT_EQ(D(53), before);
}

TEST_F(NetFixture, GenericSentencesByTheSelectors) {
  // The depths and heights below leap about, 30.48 to 18.288 to 44.5, and a plausibility window
  // would refuse some of them.
  net_cfg_.netDepthWindow.enabled = false;
  net_cfg_.netHeightWindow.enabled = false;
  Net();
  Send("IIHFB,12,M,25,M");
  EXPECT_FLOAT_EQ(F(113), 12);  // opening
  EXPECT_FLOAT_EQ(F(93), 25);   // height
  // The two values of one HFB are judged apart: the opening is dropped, but the height 26 beside
  // it is taken.
  Send("IIHFB,100,M,26,M");     // an opening of 100 is not published
  EXPECT_FLOAT_EQ(F(113), 12);
  EXPECT_FLOAT_EQ(F(93), 26);
  // With metres empty the depth is worked out from another unit: 100 ft x 0.3048 = 30.48 m, and
  // below 10 fathoms x 1.8288 = 18.288 m.
  Send("IIDBT,100,f,,M,,F");
  EXPECT_FLOAT_EQ(F(85), 30.48f);
  Send("IIDBT,,f,,M,10,F");
  EXPECT_FLOAT_EQ(F(85), 18.288f);
  Send("IITDS,55.5,M");
  EXPECT_FLOAT_EQ(F(101), 55.5f);
  Send("IIMTW,+11.5,C");
  EXPECT_FLOAT_EQ(F(89), 11.5f);
  // An unreadable net depth is a bad net depth, never 0 m.
  Send("IIDBT,,f,abc,M,,F");
  EXPECT_TRUE(Bit2(S::BadNetDepth));
  EXPECT_FLOAT_EQ(F(85), 18.288f);

  // Each row switches the depth selector to another sentence. The first good depth also clears the
  // flag raised by the unreadable one above. DBS has to stay last, as the SAL check below expects
  // its 77 m.
  struct Case {
    const char* depth;
    const char* sentence;
    float want;
  } cases[] = {{"DPT", "IIDPT,44.5,0.5", 44.5f}, {"N3D", "IIN3D,,,,,66.25,,,,,,,", 66.25f},
               {"DBS", "IIDBS,,f,77,M,,F", 77.f}};
  for (const Case& c : cases) {
    net_cfg_.depth = c.depth;
    Net();
    Send(c.sentence);
    EXPECT_FLOAT_EQ(F(85), c.want) << c.sentence;
    EXPECT_FALSE(Bit2(S::BadNetDepth));
  }
  // With SAL selected, the 99 of an IISAL sentence does not go out as net depth; the block keeps
  // 77.
  net_cfg_.depth = "SAL";
  Net();
  Send("IISAL,99,M");
  EXPECT_FLOAT_EQ(F(85), 77.f);
}

TEST_F(NetFixture, NetView3DAndMarport) {
  net_cfg_ = {};
  net_cfg_.posTalker = "NT";
  // One N3D sentence carries position, depth, heading, height and temperature, so a single send
  // has to fill all five.
  net_cfg_.netPos = net_cfg_.height = net_cfg_.depth = net_cfg_.heading = net_cfg_.temp = "N3D";
  net_cfg_.netDepthWindow.enabled = net_cfg_.netHeightWindow.enabled = false;
  Net();
  // fields: 1-4 position, 5 depth, 7 heading, 8 height, 11 temperature
  Send("NTN3D,5530.000,N,00412.000,E,120.5,,87.0,14.5,,,7.5");
  EXPECT_NEAR(D(53), 55.5, 1e-9);
  EXPECT_NEAR(D(61), 4.2, 1e-9);
  EXPECT_FLOAT_EQ(F(85), 120.5f);
  EXPECT_FLOAT_EQ(F(97), 87.f);
  EXPECT_FLOAT_EQ(F(93), 14.5f);
  EXPECT_FLOAT_EQ(F(89), 7.5f);

  net_cfg_ = {};
  // The selectors come from the preset itself rather than from values typed here, so preset and
  // sentence handling are tested together. Only the four channels used below are copied over.
  for (const auto& [control, text] : hubnmea::NetTypePreset(hubnmea::Marport)) {
    if (control == "cbxNetPosTalker") net_cfg_.posTalker = text;
    if (control == "cbxNetHeight") net_cfg_.height = text;
    if (control == "cbxNetSpread") net_cfg_.spread = text;
    if (control == "cbxNetDepth") net_cfg_.depth = text;
  }
  net_cfg_.netType = hubnmea::Marport;
  net_cfg_.netHeightWindow.enabled = false;
  Net();
  Send("XXCLR,x,18.5");
  EXPECT_FLOAT_EQ(F(93), 18.5f);
  // In this dialect HGT fills the opening at 113, and CLR the height at 93. The height must
  // therefore still be the 18.5 sent before.
  Send("XXHGT,x,22.0,9");
  EXPECT_FLOAT_EQ(F(113), 22.f);
  EXPECT_FLOAT_EQ(F(93), 18.5f);
  Send("XXDST,x,x,140.0,M");
  EXPECT_FLOAT_EQ(F(101), 140.f);
  Send("XXDPT,310.0,0");
  EXPECT_FLOAT_EQ(F(85), 310.f);
}

TEST_F(NetFixture, SimradItiDialect) {
  net_cfg_.netType = hubnmea::SimradIti;
  net_cfg_.netDepthWindow.enabled = net_cfg_.netHeightWindow.enabled = false;
  Net();
  Send("IIDBS,,f,250.5,M,,F");
  EXPECT_FLOAT_EQ(F(85), 250.5f);
  // These lines start with @ and have no checksum, so they go through Raw, which sends the text as
  // given, instead of Send.
  Raw("@IIHFB,8.5,M,21.0,M\r\n");
  EXPECT_FLOAT_EQ(F(113), 8.5f);
  EXPECT_FLOAT_EQ(F(93), 21.f);
  Raw("@IITS2,130,M\r\n");
  EXPECT_FLOAT_EQ(F(101), 130.f);
  Send("PSIMS1,a,b,c,d,e,f,141.0,M");
  EXPECT_FLOAT_EQ(F(101), 141.f);
  // Field 5 is the heading and field 7 the depth.
  Send("PSIMDE,a,b,c,d,275,f,333.5");
  EXPECT_FLOAT_EQ(F(85), 333.5f);
  EXPECT_FLOAT_EQ(F(97), 275.f);
  Send("PSIMDE,a,b,c,d,,f,");  // both empty: nothing
  EXPECT_FLOAT_EQ(F(85), 333.5f);
  Send("IIGLL,5000.000,N,00100.000,W");
  EXPECT_NEAR(D(61), -1.0, 1e-9);
}

TEST_F(NetFixture, NotusFieldsToChannels) {
  net_cfg_.netType = hubnmea::Notus;
  net_cfg_.netDepthWindow.enabled = net_cfg_.netHeightWindow.enabled = false;
  Net();
  // Readings sit in every other field, 1, 3 and 5, and go to 468, 472 and 476; the third is also
  // the net opening at 113. Field 7 is a whole number.
  Send("NTTRS,40,x,41,x,42,x,7");
  EXPECT_FLOAT_EQ(F(468), 40.f);
  EXPECT_FLOAT_EQ(F(472), 41.f);
  EXPECT_FLOAT_EQ(F(476), 42.f);
  EXPECT_FLOAT_EQ(F(113), 42.f);
  EXPECT_EQ(I32(484), 7);
  Send("NTTRP,30,x,31,x,32,x,9");
  EXPECT_FLOAT_EQ(F(456), 30.f);
  EXPECT_FLOAT_EQ(F(464), 32.f);
  EXPECT_EQ(I32(480), 9);
  // A skipped field must not shift the ones after it: the 4.5 in field 7 still goes to the fourth
  // channel at 436, while 428 and 432 keep 0.
  Send("NTDDT,1.5,x,,x,abc,x,4.5,x,5.5");  // empty and non-numbers are skipped
  EXPECT_FLOAT_EQ(F(424), 1.5f);
  EXPECT_FLOAT_EQ(F(428), 0.f);
  EXPECT_FLOAT_EQ(F(432), 0.f);
  EXPECT_FLOAT_EQ(F(436), 4.5f);
  EXPECT_FLOAT_EQ(F(440), 5.5f);
  // Fields 1, 3, 5 and 7 are spread, height, depth and opening, so the 25 replaces the 42 that TRS
  // left at 113. Fields 9 and 10 are whole numbers, and 11 goes to 444, ahead of them in the
  // block.
  Send("NTTRL,120,x,15,x,400,x,25,x,3,4,9.5");
  EXPECT_FLOAT_EQ(F(101), 120.f);
  EXPECT_FLOAT_EQ(F(85), 400.f);
  EXPECT_FLOAT_EQ(F(93), 15.f);
  EXPECT_FLOAT_EQ(F(113), 25.f);
  EXPECT_EQ(I32(448), 3);
  EXPECT_EQ(I32(452), 4);
  EXPECT_FLOAT_EQ(F(444), 9.5f);
  Send("NTWGS,3.25");
  EXPECT_FLOAT_EQ(F(492), 3.25f);
  Send("NTMTW,6.5,C");
  EXPECT_FLOAT_EQ(F(89), 6.5f);
}

TEST_F(NetFixture, NetDepthWindowThroughTheHandler) {
  net_cfg_.netDepthWindow = {true, 20, 3, 5};
  Net();
  // Three depths close together give the window its base, and the last of them, 99, is the one on
  // show.
  for (const char* d : {"100", "101", "99"}) Send(std::string("IIDBT,,f,") + d + ",M,,F");
  EXPECT_FLOAT_EQ(F(85), 99.f);
  Send("IIDBT,,f,130,M,,F");  // outside 100 +- 20
  EXPECT_FLOAT_EQ(F(85), 99.f);
  // A refused depth is bad but not missing: the sounder did send something, so NoNetDepth stays
  // clear. 115 lies within 100 +- 20 and clears the bad flag again.
  EXPECT_TRUE(Bit2(S::BadNetDepth));
  EXPECT_FALSE(Bit2(S::NoNetDepth));
  Send("IIDBT,,f,115,M,,F");
  EXPECT_FLOAT_EQ(F(85), 115.f);
  EXPECT_FALSE(Bit2(S::BadNetDepth));
  Send("IIDBT,,f,0,M,,F");  // out of range before any window test
  EXPECT_TRUE(Bit2(S::BadNetDepth));
  Send("IIDBT,,f,3000,M,,F");
  EXPECT_TRUE(Bit2(S::BadNetDepth));
}

TEST_F(NetFixture, SeascanFurunoJrcRoxAnn) {
  net_cfg_.brand = "Seascan";
  net_cfg_.roughInput = "PSAP";
  Net();
  // type 2, depth 4, unit 5, roughness 7, hardness 9
  Send("PSAP,x,01,x,42.6,M,x,5,x,2.5");
  // 5 gives 4999, not 5000, because the scale starts just above 0; RangeEdges below has the same
  // numbers for 0.001 to 10. The depth is kept in whole metres, 42.6 becoming 43.
  EXPECT_EQ(I16(118), 4999);
  EXPECT_EQ(I16(120), 2499);
  EXPECT_EQ(I32(122), 43);
  EXPECT_FALSE(Bit2(S::BadRoughHard));
  const std::string before = Values();
  // Type 03 is refused where 01 was taken. The flag rises while Values() stays equal, so Values()
  // does not cover F2.
  Send("PSAP,x,03,x,42.6,M,x,5,x,2.5");
  EXPECT_TRUE(Bit2(S::BadRoughHard));
  EXPECT_EQ(Values(), before);
  Send("PSAP,x,01,x,0,M,x,7,x,7");  // depth 0: nothing changes, not even F2
  EXPECT_TRUE(Bit2(S::BadRoughHard));
  EXPECT_EQ(Values(), before);
  Send("PSAP,x,01,x,10,M,x,zz,x,7");  // unreadable roughness is a bad record, not 0
  EXPECT_EQ(Values(), before);

  net_cfg_.brand = "Furuno";
  net_cfg_.roughInput = "PFEC";
  // From 0, the scale gives the exact half and quarter: 5 becomes 5000 and 2.5 becomes 2500.
  // Hardness comes before roughness in this sentence, the other way round from PSAP.
  net_cfg_.roughMin = net_cfg_.hardMin = 0;
  Net();
  // sub 1, depth 3, type 5, hardness 7 + flag 8, roughness 10 + flag 11
  Send("PFEC,SDbtm,x,20.4,x,A,x,5,A,x,2.5,A");
  EXPECT_EQ(I16(120), 5000);
  EXPECT_EQ(I16(118), 2500);
  EXPECT_EQ(I32(122), 20);
  Send("PFEC,SDbtm,x,20.4,x,A,x,5,V,x,2.5,V");  // flags not A: both 0
  EXPECT_EQ(I16(120), 0);
  EXPECT_EQ(I16(118), 0);

  net_cfg_.brand = "JRC";
  net_cfg_.hardMin = 1;
  net_cfg_.hardMax = 8;
  Net();
  // (4.5 - 1) / (8 - 1) = 0.5, so 5000 of 10000. The XYZ sentence below carries 8, the top of the
  // range, so it would show as 10000 if it were taken.
  Send("PJRCS,BTH,4.5");
  EXPECT_EQ(I16(120), 5000);
  Send("PJRCS,XYZ,8");  // another tag changes nothing
  EXPECT_EQ(I16(120), 5000);

  net_cfg_.brand = "RoxAnn";
  net_cfg_.roughMin = net_cfg_.hardMin = 0;
  // 4095 is octal 7777, the most that four octal digits can hold.
  net_cfg_.roughMax = net_cfg_.hardMax = 4095;
  Net();
  // Naming RoxAnn as the sounder talker makes the same line feed the ship's depth at 30 as well.
  cfg_.sndTalker = "RoxAnn";
  Configure();
  Raw("D1024 0777 1000\r\n");  // depth 1024 x 1500 / 15360 = 100 m; octal 511 and 512
  // The scale rounds to the nearest: 511 / 4095 x 10000 = 1247.9 gives 1248, and 512 gives 1250.3
  // and so 1250.
  EXPECT_EQ(I32(122), 100);
  EXPECT_EQ(I16(118), 1248);  // 511 / 4095
  EXPECT_EQ(I16(120), 1250);
  EXPECT_FLOAT_EQ(F(30), 100.f);  // the sounder depth too
  const std::string good = Values();
  // A letter, the digits 8 and 9, which octal lacks, and a line cut short. After each, a good line
  // clears the flag, so the next bad line has to raise it by itself.
  for (const char* bad : {"D1024 07x7 1000\r\n", "D1024 0777 1008\r\n", "D1024 0797 1000\r\n", "D1024 07\r\n"}) {
    Raw(bad);
    EXPECT_TRUE(Bit2(S::BadRoughHard)) << bad;
    EXPECT_EQ(Values(), good) << bad;
    Raw("D1024 0777 1000\r\n");
    EXPECT_FALSE(Bit2(S::BadRoughHard));
  }
}

TEST(RhScale, RangeEdges) {
  hubnmea::TRhScale s;
  s.SetLimits(0.001, 10);
  EXPECT_EQ(s.Scale(5), 4999);
  // The bottom of the range works out as 0 but is lifted to 1, since 0 is kept for readings of 0
  // or less. Readings above the range stop at 10000.
  EXPECT_EQ(s.Scale(0.001), 1);
  EXPECT_EQ(s.Scale(12), 10000);
  EXPECT_EQ(s.Scale(0), 0);
  EXPECT_EQ(s.Scale(-3), 0);
  EXPECT_EQ(s.Scale(0.0005), 1);  // below the range: at least 1
  // Equal limits would otherwise mean dividing by max - min = 0.
  s.SetLimits(5, 5);              // an empty range gives 0
  EXPECT_EQ(s.Scale(7), 0);
  int v = 0;
  // 7 x 64 + 7 x 8 + 7 = 511. Digits 8 and 9 and an empty text are refused, not read up to the bad
  // digit.
  EXPECT_TRUE(hubnmea::OctalTextToInt("0777", v));
  EXPECT_EQ(v, 511);
  EXPECT_FALSE(hubnmea::OctalTextToInt("0778", v));
  EXPECT_FALSE(hubnmea::OctalTextToInt("09", v));
  EXPECT_FALSE(hubnmea::OctalTextToInt("", v));
}

TEST_F(NetFixture, StatusTickAgesNetAndClassification) {
  net_cfg_.brand = "Seascan";
  net_cfg_.netHeightWindow.enabled = false;
  Net();
  net_->BrandChosen();
  // The word at 184 tells whether a classification brand is in use; choosing Disabled further down
  // sets it back to 0.
  EXPECT_EQ(W(184), 1u);
  Send("PSAP,x,01,x,42.6,M,x,5,x,2.5");
  Send("IIHFB,12,M,25,M");
  Send("IIDBT,,f,100,M,,F");
  Send("IIGLL,4109.137,S,17430.500,W");
  // The age limit lies between 29 s and 31 s: nothing may lapse at the first tick, and everything
  // must at the second.
  Advance(29);
  net_->StatusTick();
  d_->StatusTick();
  // 0x37 covers bits 0, 1, 2, 4 and 5. Bit 3 is left out, being the one the radar target test
  // looks at.
  EXPECT_EQ(F2() & 0x37u, 0u);
  EXPECT_EQ(I16(120), 2499);
  Advance(2);
  net_->StatusTick();
  d_->StatusTick();
  EXPECT_TRUE(Bit2(S::BadRoughHard));
  EXPECT_TRUE(Bit2(S::BadNetPosition));
  EXPECT_TRUE(Bit2(S::NoNetDepth));
  EXPECT_TRUE(Bit2(S::BadNetHeight));
  // Stale roughness and hardness are set to 0, not left at their last values.
  EXPECT_EQ(I16(120), 0);
  EXPECT_EQ(I16(118), 0);
  net_cfg_.brand = "Disabled";
  Net();
  net_->BrandChosen();
  // Brings F2 up to date after the change of brand; with classification disabled its problem bit
  // must go too.
  d_->PublishStatusWords();
  EXPECT_EQ(W(184), 0u);
  EXPECT_FALSE(Bit2(S::BadRoughHard));
}

TEST(NetPresets, TypesAndBrands) {
  // Returns false both for another text and for a control the preset does not list, so a false
  // result alone does not tell which.
  auto has = [](int type, const char* control, const char* text) {
    for (const auto& [c, t] : hubnmea::NetTypePreset(type))
      if (c == control) return t == text;
    return false;
  };
  EXPECT_TRUE(has(hubnmea::Scanmar, "cbxNetDepthTalker", "SM"));
  EXPECT_TRUE(has(hubnmea::NetLink, "cbxNetDepth", "SAL"));
  EXPECT_TRUE(has(hubnmea::Notus, "cbxNetWireOut", "DDT"));
  EXPECT_FALSE(has(hubnmea::Notus, "cbxNetPos", "GLL"));  // unchanged by Notus
  EXPECT_TRUE(has(hubnmea::Marport, "cbxNetTemp", "TMP"));
  EXPECT_TRUE(has(hubnmea::NetView3D, "cbxNetPosTalker", "NT"));
  EXPECT_EQ(hubnmea::BrandPreset("Seascan").input, "PSAP");
  // The 4095 and the 1 are the same limits that the RoxAnn and JRC parts of the classification
  // test set by hand. Disabled brings no limits at all.
  EXPECT_EQ(hubnmea::BrandPreset("RoxAnn").max, 4095);
  EXPECT_EQ(hubnmea::BrandPreset("JRC").min, 1);
  EXPECT_FALSE(hubnmea::BrandPreset("Disabled").limits);
}

}  // namespace
