/*
 * Checks the helpers that turn sentence text into values: strict number reading, splitting at
 * commas, and positions in degrees and minutes. The readers return whether the text was accepted
 * and give the value through a reference. The tables pair texts with the expected result, and the
 * value is compared only where the text is good.
 */
#include <gtest/gtest.h>

#include "instrumenthub/nmea/NmeaDispatcher.h"
#include "instrumenthub/nmea/NmeaFields.h"

using namespace hubnmea;

TEST(NmeaNumbers, ReadNumberIsStrictAndFinite) {
  struct Case {
    const char* text;
    bool ok;
    double value;
  } cases[] = {
      {"12.5", true, 12.5}, {" +3 ", true, 3},   {"-0.5", true, -0.5}, {"1e3", true, 1000},
      {".5", true, 0.5},    {"7.", true, 7},     {"", false, 0},       {"abc", false, 0},
      {"nan", false, 0},    {"inf", false, 0},   {"-inf", false, 0},   {"1e999", false, 0},
      {"12,5", false, 0},   {"1.2.3", false, 0}, {"+", false, 0},      {"1e", false, 0},
      {"0x10", false, 0},   {"12 5", false, 0},  {"--1", false, 0},
  };
  for (const Case& c : cases) {
    double v = -99;
    EXPECT_EQ(ReadNumber(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
  }
  double v = 0;
  // 65 digits would still be a finite double, so it is the length that is refused.
  EXPECT_FALSE(ReadNumber(std::string(65, '1'), v));  // bounded
}

TEST(NmeaNumbers, ReadIntegerFitsAnInt) {
  int v = 0;
  EXPECT_TRUE(ReadInteger("42", v));
  EXPECT_EQ(v, 42);
  EXPECT_TRUE(ReadInteger("+7", v));
  EXPECT_EQ(v, 7);
  EXPECT_TRUE(ReadInteger("-3", v));
  EXPECT_EQ(v, -3);
  // After a leading plus no second sign is allowed, and a number too large for an int is refused
  // rather than cut.
  for (const char* bad : {"", "1.5", "99999999999", "+-1", "x", "1e2"}) EXPECT_FALSE(ReadInteger(bad, v)) << bad;
}

TEST(NmeaFields, SplitKeepsFieldsTrimmedAndFieldFifteenPastFifteenCommas) {
  TNmeaFields f;
  f.Split("$GPGGA, 1 ,2,,4*5A");
  EXPECT_EQ(f[0], "$GPGGA");
  EXPECT_EQ(f[1], "1");
  EXPECT_EQ(f[3], "");
  // The checksum is not split off but stays with the last field.
  EXPECT_EQ(f[4], "4*5A");
  EXPECT_EQ(f[5], "");
  // 20 fields: 15 and beyond not read; field 15 keeps the previous sentence's value.
  f.Split("$A,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16");
  EXPECT_EQ(f[14], "14");
  EXPECT_EQ(f[15], "");
  f.Split("$C,a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q,r,s");
  EXPECT_EQ(f[14], "n");
  EXPECT_EQ(f[15], "");
  f.Split("$D,x");
  EXPECT_EQ(f[1], "x");
  EXPECT_EQ(f[2], "");
  // Field 14 held n before, so a short sentence does not see fields left over from a longer one.
  EXPECT_EQ(f[14], "");
}

// The two digits before the point are minutes and those ahead of them degrees: 12345.6 is 123 +
// 45.6 / 60 = 123.76. The minus sign counts even when the degrees are 0. Minutes of 60 and a text
// without a point are refused.
TEST(NmeaPositionText, DegreesAndMinutesAreReadAndRangeChecked) {
  struct Case {
    const char* text;
    bool ok;
    double degrees;
  } cases[] = {
      {"4109.137", true, 41.152283333},  {"-4109.137", true, -41.152283333},
      {"-0030.5", true, -0.508333333},   {"00030.0", true, 0.5},
      {"12345.6", true, 123.76},         {"4807", false, 0},
      {"4860.0", false, 0},              {"48x7.0", false, 0},
      {"", false, 0},                    {"-", false, 0},
      {"48-07.0", false, 0},             {"4807.0.1", false, 0},
      {"nan", false, 0},
  };
  for (const Case& c : cases) {
    double v = -999;
    EXPECT_EQ(TNmeaDispatcher::DegMinTextToDegrees(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_NEAR(v, c.degrees, 1e-8) << c.text;
    }
  }
}
