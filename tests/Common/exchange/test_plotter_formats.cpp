/*
 * Runs small texts held in memory through LineReader and ImportText, one format at a time, and
 * checks what comes out. ReadText bundles the result with a recording sink, a recording host and
 * the counters, so a test can compare points, messages and progress after one call. The early
 * tests cover the line, number and rounding helpers; the later ones cover refusals, the rules of
 * each format and stopping.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Common/exchange/PlotterFormats.h"
#include "ExchangeFakes.h"

using namespace exchange;

namespace {

struct Outcome {
  bool read = false;
  RecordingSink sink;
  RecordingHost host;
  ImportCounters counters;
};

Outcome ReadText(TextFormat f, const std::string& text, const TextRules& rules = OfficeRules(),
            bool answer = true) {
  Outcome o;
  // The reply must be set before ImportText runs, because the question is asked during the read.
  o.host.answer = answer;
  LineReader lines(text, LineReader::FromMemory{});
  o.read = ImportText(f, lines, rules, o.sink, o.host, o.counters);
  return o;
}

std::vector<float> Depths(const Outcome& o) {
  std::vector<float> d;
  for (const auto& p : o.sink.points) d.push_back(p.depth);
  return d;
}

}  // namespace

TEST(TextLines, SplitsNumbersAndLines) {
  // Tabs and runs of spaces both separate words, CR LF is removed, a blank line is returned as an
  // empty string, and the last line needs no line end.
  LineReader r("a\tb  c\r\n\r\nlast", LineReader::FromMemory{});
  std::string line;
  ASSERT_TRUE(r.Next(line));
  const auto w = SplitWords(line);
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[2], "c");
  ASSERT_TRUE(r.Next(line));
  EXPECT_EQ(line, "");
  ASSERT_TRUE(r.Next(line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(r.Next(line));

  EXPECT_EQ(ParseNumber("-12.5"), -12.5);
  EXPECT_EQ(ParseNumber("+3"), 3.0);
  // A number must match as a whole: "1,5" is refused rather than read as 1, and the words for
  // infinity and not-a-number are refused too.
  for (const char* bad : {"", "nan", "inf", "1,5", "0x10", "1.2.3", "--1", "++1"}) EXPECT_FALSE(ParseNumber(bad)) << bad;
  // The sign is accepted as the single byte B0 (Latin-1) and as the pair C2 B0 (UTF-8).
  EXPECT_EQ(WithoutDegreeSign("45\xB0"), "45");
  EXPECT_EQ(WithoutDegreeSign("45\xC2\xB0"), "45");

  // The line is ten characters too long. It comes back cut to the limit with the flag set, and its
  // rest is dropped, so the next call gives "2" and clears the flag.
  std::string huge(kMaxLineLength + 10, '1');
  LineReader big(huge + "\n2", LineReader::FromMemory{});
  bool overlong = false;
  ASSERT_TRUE(big.Next(line, overlong));
  EXPECT_TRUE(overlong);
  EXPECT_EQ(line.size(), kMaxLineLength);
  ASSERT_TRUE(big.Next(line, overlong));
  EXPECT_FALSE(overlong);
  EXPECT_EQ(line, "2");
}

TEST(TextLines, StoredDepthRoundsHalfToEven) {
  // Both products are exact ties in binary: 122.5 goes down to the even 122 and 127.5 goes up to
  // the even 128.
  EXPECT_EQ(StoredDepth(12.25f, 10), 122);
  EXPECT_EQ(StoredDepth(12.75f, 10), 128);
  EXPECT_EQ(StoredDepth(123.4f, 1), 123);
  EXPECT_EQ(StoredDepth(1234.0f, 10), 12340);
  // 3270.0 times 10 is 32700, the first value refused here, while 32699 below is still accepted.
  EXPECT_EQ(StoredDepth(3270.0f, 10), std::nullopt);
  EXPECT_EQ(StoredDepth(3269.9f, 10), 32699);
}

// Files refused before any point: the messages shown, nothing handed on.
TEST(PlotterFormats, RefusedFiles) {
  struct Case {
    TextFormat format;
    const char* text;
    std::vector<std::string> messages;
  } cases[] = {
      {TextFormat::XYZ, "S 45 20\n174.1 -41.2 20\n", {kFormatMessage, kFormatMessage, kInvalidDepthWarning}},
      {TextFormat::XYZ, "Latitude Longitude Depth\n", {kFormatMessage, kFormatMessage, kInvalidDepthWarning}},
      {TextFormat::XYZ, "174.1 -95 20\n174.1 -41 20\n", {kFormatMessage}},
      {TextFormat::XYZ, "", {kFormatMessage}},
      {TextFormat::CPlot, "header\ntrack 1 2 3 XYZ\n174.19.3302E 41.10.5S 5 6\n", {kFormatMessage}},
      {TextFormat::CPlot, "track 1 2 3 D\n", {kFormatMessage}},
      {TextFormat::Seaplot, "Id Latitude Deg Min Longitude Deg Min Depth\n1 S 41 10.5 E 174 19.3 20\n", {kFormatMessage}},
      {TextFormat::Instar, "Latitude\nS 41 10.5 E 174 19.3 20\nS 4x 10.5 E 174 19.3 20\n", {kFormatMessage}},
  };
  // The message list is compared whole, so order and repeats count. A heading in an XYZ file gives
  // the format message twice and then the depth warning, but a latitude of -95 gives it once and
  // the good line after it is not used.
  for (const auto& c : cases) {
    const auto o = ReadText(c.format, c.text);
    EXPECT_FALSE(o.read) << c.text;
    EXPECT_EQ(o.host.shown, c.messages) << c.text;
    EXPECT_TRUE(o.sink.points.empty()) << c.text;
    EXPECT_EQ(o.sink.finished, 0) << c.text;
  }
}

TEST(PlotterFormats, XYZLinesToPoints) {
  // CR LF, a blank first line read past, tabs, edge depths, a letter, a bad number.
  const std::string text =
                     "\r\n174.5\t-41.25 -20\r\n174.6 -41.3 -0\r\n174.6 -41.3 -32700\r\n"
                     "\r\n174.6 -41.3 -x\r\n174.7 -41.4 -32699.5\r\n1-2 3 4\r\n";
  // With false the sign is turned, so -20 becomes 20. Both bounds are open: -0 and -32700 give 0
  // and 32700, which are dropped, while 32699.5 is kept.
  const auto o = ReadText(TextFormat::XYZ, text, OfficeRules(false));
  ASSERT_TRUE(o.read);
  EXPECT_EQ(Depths(o), (std::vector<float>{20, 32699.5f}));
  // The counted lines are -20, -0, -32700, -32699.5 and "1-2 3 4". Blank lines and the one with
  // the letter x are left out.
  EXPECT_EQ(o.counters.recordsRead, 5);  // every line of the allowed characters
  EXPECT_DOUBLE_EQ(o.sink.points[0].lon, 174.5);
  EXPECT_DOUBLE_EQ(o.sink.points[0].lat, -41.25);
  EXPECT_EQ(o.counters.first->lat, -41.25);
  EXPECT_EQ(o.counters.last->lon, 174.7);
  EXPECT_EQ(o.sink.startMarks, 1);
  EXPECT_EQ(o.sink.finished, 1);
  // The maximum is an estimate from the text's size, at 22 bytes a line, not a count of lines.
  EXPECT_EQ(o.host.progressMax, std::llround(text.size() / 22.0));

  // "Depth positive" ticked: the negative depths are counted but not taken.
  const auto kept = ReadText(TextFormat::XYZ, "174.5 -41.25 -20\n174.6 -41.3 -30\n", OfficeRules(true));
  EXPECT_TRUE(kept.sink.points.empty());
  EXPECT_EQ(kept.counters.recordsRead, 2);
}

TEST(PlotterFormats, VesselXYZRules) {
  TextRules rules;
  rules.vesselXYZ = true;
  rules.latitudeFirst = true;
  rules.negateDepth = true;
  // The offset is subtracted after the sign is turned: -20 becomes 20 and then 19.
  rules.depthOffset = 1;
  auto o = ReadText(TextFormat::XYZ, "# comment\n\n-41.25 174.5 -20\nA line\n-41.3 174.6 -40\n", rules);
  ASSERT_TRUE(o.read);
  EXPECT_EQ(Depths(o), (std::vector<float>{19, 39}));
  EXPECT_DOUBLE_EQ(o.sink.points[0].lon, 174.5);
  EXPECT_EQ(o.counters.recordsRead, 2);
  // A leading comment line does not count as a bad first line, so no question is asked.
  EXPECT_EQ(o.host.asked, 0);

  // A bad first line asks; "No" writes nothing, "Yes" goes on.
  const char* text = "lat lon depth\n-41.25 174.5 -20\n";
  auto no = ReadText(TextFormat::XYZ, text, rules, false);
  EXPECT_FALSE(no.read);
  EXPECT_EQ(no.host.shown, std::vector<std::string>{kWrongFormatQuestion});
  EXPECT_EQ(no.sink.finished, 0);
  auto yes = ReadText(TextFormat::XYZ, text, rules, true);
  EXPECT_TRUE(yes.read);
  EXPECT_EQ(Depths(yes), std::vector<float>{19});

  // With land allowed, a value that turns negative is kept: 20 becomes -20, and the offset makes
  // it -21.
  rules.allowLand = true;
  EXPECT_EQ(Depths(ReadText(TextFormat::XYZ, "-41 174 20\n", rules)), std::vector<float>{-21});
}

TEST(PlotterFormats, CPlotBlocks) {
  const char* text =
                     "C-Plot export\n"
                     "track 1 a b D\n"
                     "174.19.3302E 41.10.5000S 1.004\n"  // rounds to 1.00: open at 1
                     "174.19.3302E 41.10.5000S 20.126\n"
                     "174.19.3302e 41.10.5000n 21\n"
                     "174.19.3302X 41.10.5000S 21\n"     // no hemisphere: skipped
                     "track 2 a b XYZ\n"
                     "174.20.0000E 41.11.0000S 30\n"     // block without depth column
                     "track 3 a b TD\n"
                     "174.21.0000W 41.12.0000S 9 40\n";   // last line taken too
  const auto o = ReadText(TextFormat::CPlot, text);
  ASSERT_TRUE(o.read);
  // The letters that end a track line place the depth column: D takes the first value and TD the
  // second, so "9 40" gives 40. The XYZ block has no D and is skipped. Depths are rounded to two
  // decimals, 20.126 to 20.13.
  EXPECT_EQ(Depths(o), (std::vector<float>{20.13f, 21, 40}));
  // "174.19.3302E" is 174 degrees and 19.3302 minutes; the first dot separates the two and is no
  // decimal point.
  EXPECT_NEAR(o.sink.points[0].lon, 174 + 19.3302 / 60, 1e-12);
  EXPECT_NEAR(o.sink.points[0].lat, -(41 + 10.5 / 60), 1e-12);
  EXPECT_GT(o.sink.points[1].lat, 0);
  EXPECT_LT(o.sink.points[2].lon, 0);
  // Here only the points taken are counted, unlike XYZ, where a line with a dropped depth counts
  // as well.
  EXPECT_EQ(o.counters.recordsRead, 3);
  EXPECT_EQ(o.sink.startMarks, 2);  // the rejected first data line and the first point
  EXPECT_NEAR(o.counters.first->lon, o.sink.points[0].lon, 1e-12);
  EXPECT_EQ(o.host.progressMax, std::llround(std::string_view(text).size() / 13.0));
}

TEST(PlotterFormats, SeaplotAndInstarLines) {
  // The same heading as a first line refuses the file, as the refusal cases above show; once a
  // point has been read it is merely skipped.
  const auto sea = ReadText(TextFormat::Seaplot,
                       "1 S 41 10.5 E 174 19.3 20\r\n"
                       "2 s 41 10.5 w 174 19.3 1\r\n"   // 1 m: open bound
                       "Id Latitude Deg Min Longitude Deg Min Depth\r\n"  // skipped after a point
                       "3 N 1 30 E 2 0 32699\r\n");
  ASSERT_TRUE(sea.read);
  EXPECT_EQ(Depths(sea), (std::vector<float>{20, 32699}));
  EXPECT_NEAR(sea.sink.points[0].lat, -(41 + 10.5 / 60), 1e-12);
  EXPECT_NEAR(sea.sink.points[1].lat, 1.5, 1e-12);
  // For this format the maximum is the number of lines, not an estimate from the size.
  EXPECT_EQ(sea.host.progressMax, 4);
  EXPECT_NEAR(sea.counters.last->lon, 2, 1e-12);

  const std::string instar =
                       "Latitude Longitude Depth\n"
                       "N 0 0 E 0 0 0\n"
                       "S 41\xB0 12.34567 E 174\xC2\xB0 12 20\n"
                       "S 41 10 W 174 19.3 1\n";
  const auto ins = ReadText(TextFormat::Instar, instar);
  ASSERT_TRUE(ins.read);
  // The lines with depths 0 and 1 are dropped, because the lower bound of 1 m is open.
  EXPECT_EQ(Depths(ins), std::vector<float>{20});
  // Minutes are cut, not rounded, to three decimals: 12.34567 becomes 12.345, and the tolerance is
  // tight enough to tell it from 12.346.
  EXPECT_NEAR(ins.sink.points[0].lat, -(41 + 12.345 / 60), 1e-12);
  EXPECT_NEAR(ins.sink.points[0].lon, 174 + 12 / 60.0, 1e-12);  // minutes without "." kept whole
  EXPECT_EQ(ins.host.progressMax, std::llround(instar.size() / 13.0));

  // A heading before an empty line keeps the line count as the maximum.
  const auto empty = ReadText(TextFormat::Instar, "Latitude\n\n");
  // A file with a valid heading but no points still counts as read.
  EXPECT_TRUE(empty.read);
  EXPECT_EQ(empty.host.progressMax, 2);
}

TEST(PlotterFormats, StopEndsAfterTheLineAndStillFinishes) {
  Outcome o;
  o.host.stopAfter = 1;
  LineReader lines("174 -41 20\n174 -41 21\n174 -41 22\n", LineReader::FromMemory{});
  EXPECT_TRUE(ImportText(TextFormat::XYZ, lines, OfficeRules(), o.sink, o.host, o.counters));
  // The stop takes effect between lines: the second line is handed on in full, the third is not,
  // and the sink is still finished once.
  EXPECT_EQ(Depths(o), (std::vector<float>{20, 21}));
  EXPECT_EQ(o.sink.finished, 1);
}
