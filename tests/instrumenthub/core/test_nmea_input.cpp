/*
 * Checks the text side of the NMEA input: cutting a byte stream into lines, testing a sentence's
 * checksum, and splitting a datagram into sentences. The assembler keeps state between chunks, so
 * its tests feed one object several pieces; the other two are plain functions checked by tables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrumenthub/core/NmeaInput.h"

using hub::TLineAssembler;
using hub::VerifyChecksum;

namespace {

// Feeds all chunks to the same assembler, so an unfinished line carries over from one to the next.
std::vector<std::string> FeedAll(TLineAssembler& a, const std::vector<std::string>& chunks) {
  std::vector<std::string> lines;
  for (const auto& c : chunks) a.Feed(c, [&](const std::string& l) { lines.push_back(l); });
  return lines;
}

TEST(LineAssembly, ChunksBecomeLinesAtLineFeeds) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
    // What remains after the last line feed; a carriage return alone ends no line.
    std::string pending;
  };
  const Case cases[] = {
      {{"$GPGLL,1", ",2*00\r", "\n"}, {"$GPGLL,1,2*00\r\n"}, ""},
      {{"$A\r\n$B\r\n"}, {"$A\r\n", "$B\r\n"}, ""},
      {{"$A\r", "\r"}, {}, "$A\r\r"},
      {{"\n"}, {"\n"}, ""},
      {{"$A\n$B"}, {"$A\n"}, "$B"},
  };
  for (const auto& c : cases) {
    TLineAssembler a;
    EXPECT_EQ(FeedAll(a, c.chunks), c.lines);
    EXPECT_EQ(a.Pending(), c.pending);
  }
}

TEST(LineAssembly, OverlongLineIsDroppedAndReadingResynchronises) {
  TLineAssembler a;
  // Ten bytes over the limit with no line feed, so the line is dropped before its end is seen.
  // Reading picks up at the next "$", which is why the "yy" disappears.
  std::string junk(TLineAssembler::kMaxLine + 10, 'x');
  auto lines = FeedAll(a, {junk, "yy$GPDBT,1*00\r\n"});
  EXPECT_EQ(lines, std::vector<std::string>{"$GPDBT,1*00\r\n"});
  EXPECT_EQ(a.DroppedLines(), 1u);
  // Resynchronising at a line feed: the rest of the junk line is lost, the next line comes.
  TLineAssembler b;
  lines = FeedAll(b, {junk, "zz\n", "$B\n"});
  EXPECT_EQ(lines, std::vector<std::string>{"$B\n"});
  // A line of exactly the limit still passes.
  TLineAssembler c;
  // The limit counts the line feed: kMaxLine - 1 letters and "\n" make exactly kMaxLine bytes.
  std::string longest(TLineAssembler::kMaxLine - 1, 'a');
  lines = FeedAll(c, {longest + "\n"});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(c.DroppedLines(), 0u);
}

TEST(Checksum, Rule) {
  // The two digits are the exclusive-or of the characters between "$" and "*", in upper-case hex.
  // With nothing before the "*" the result is 0, so "*00" passes.
  struct Case { const char* sentence; bool passes; };
  const Case cases[] = {
      {"$GPGLL,5057.970,N,00146.110,E,142451,A*27", true},
      {"$GPGLL,5057.970,N,00146.110,E,142451,A*27\r\n", true},
      {"$GPVTG,089.0,T,,,15.2,N,,*7F", true},
      {"$GPVTG,089.0,T,,,15.2,N,,*7f", false},  // lower-case digits fail
      {"$GPVTG,089.0,T,,,15.2,N,,*7E", false},
      {"$GPVTG,089.0,T,,,15.2,N,,", true},  // no "*": passes
      {"$SDDBT,1.0,f,0.3,M,0.2,F*", false},  // no digits after "*"
      {"$SDDBT,1.0,f,0.3,M,0.2,F*0", false},
      {"$$GPVTG,089.0,T,,,15.2,N,,*7F", true},  // every "$" skipped
      {"*00", true},
  };
  for (const auto& c : cases) EXPECT_EQ(VerifyChecksum(c.sentence), c.passes) << c.sentence;
}

}  // namespace

TEST(SplitDatagram, EverySentenceOfADatagramIsHandedOn) {
  struct Case {
    std::string datagram;
    std::vector<std::string> sentences;
  };
  // Line ends stay on the sentences, and an empty datagram gives no sentence at all.
  const std::vector<Case> cases = {
      {"$GPGLL,1*00\r\n", {"$GPGLL,1*00\r\n"}},
      {"$GPGLL,1*00", {"$GPGLL,1*00"}},  // no line feed: still a sentence
      {"$GPGLL,1*00\r\n$IIDBT,2*00\r\n$GPZDA,3*00\r\n", {"$GPGLL,1*00\r\n", "$IIDBT,2*00\r\n", "$GPZDA,3*00\r\n"}},
      {"$GPGLL,1*00\n$IIDBT,2*00", {"$GPGLL,1*00\n", "$IIDBT,2*00"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(hub::SplitDatagram(c.datagram), c.sentences) << c.datagram;
}
