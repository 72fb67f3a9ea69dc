/*
 * Tests the live-data link, TShipData, against the shared-memory blocks it reads and writes. The
 * ShipDataTest fixture creates the vessel record through one link and maps the same 512 bytes a
 * second time, so a test can write through a link and inspect raw bytes, or plant raw values and
 * read them back through a link. Links in one test share nothing but these blocks and the static
 * sinks, which is how hub, plotter and navigator are played side by side. Later tests start peer
 * processes to exercise the lock between programs. NoRecordTest starts with no record, to check
 * the failure paths and the late connection.
 */
#include "Common/livedata/ShipDataX.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "support/PeerProcess.h"

using namespace livedata;
using testsupport::PeerProcess;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Gives the value's bytes in the host's own order, the same order a direct store into the mapped
// record leaves, so expected bytes need no swapping.
template <typename T>
Bytes B(T value) {
  Bytes b(sizeof value);
  std::memcpy(b.data(), &value, sizeof value);
  return b;
}

// Pads with zeros up to n and cuts longer text at n. Text of n characters or more gets no
// terminator, so a caller that expects one must leave room for it.
Bytes Text(const std::string& s, std::size_t n) {
  Bytes b(n, 0);
  std::memcpy(b.data(), s.data(), std::min(n, s.size()));
  return b;
}

// Joins the parts with no padding between them, matching neighbouring record fields that follow
// each other without gaps.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A link with the live-data record created, as the logging service does, and a raw view of
// the record's bytes for the test.
class ShipDataTest : public ::testing::Test {
 protected:
  // The order matters: the record must exist before raw_ can open it, because raw_ only opens a
  // mapping and does not create one. A failed ASSERT here skips the test body, but gtest still
  // runs TearDown.
  void SetUp() override {
    testsupport::ShmNamespace();
    service_ = std::make_unique<TShipData>();
    ASSERT_TRUE(service_->CreateVesselData());
    raw_.SetShareName(kVesselBlockName);
    raw_.SetSize(512);
    ASSERT_TRUE(raw_.OpenMapping());
    bytes_ = static_cast<std::uint8_t*>(raw_.MapView());
    ASSERT_NE(bytes_, nullptr);
  }
  void TearDown() override {
    // bytes_ is still null if SetUp stopped early, so the view is released only when there is one.
    // The view, the mapping and the service all have to go before the leftover check below, which
    // expects no shared object to remain.
    if (bytes_) raw_.UnmapView(bytes_);
    raw_.CloseMapping();
    service_.reset();
    // The sinks are static and outlive the test. They may hold references to locals of a test
    // body, so they are emptied before another test starts.
    TShipData::SetLogSink(nullptr);
    TShipData::SetNetworkMessageSink(nullptr);
    EXPECT_TRUE(testsupport::LeftoverShmObjects().empty());
    testsupport::RemoveShmObjects();
  }
  // Access through this view bypasses the link's lock. Checks elsewhere write +Rec().Field because
  // the unary plus makes a temporary copy; fields can sit at odd offsets, such as the double at
  // 53, and the EXPECT macros would otherwise bind a reference to them.
  TVesselRecord& Rec() { return *reinterpret_cast<TVesselRecord*>(bytes_); }
  void Zero() { std::memset(bytes_, 0, 512); }
  // A fix as the hub leaves it: time, position, F1 clear.
  void Fix(int minute, int second, double lat, double lon) {
    // The date and hour are fixed, so the minute and second are what make one fix differ from the
    // next. With 20 and 30 the moment is 46369 + 37230 / 86400: day 46369 is 13 December 2026, and
    // 10:20:30 is 36000 + 1200 + 30 seconds.
    Rec().Year = 2026;
    Rec().Month = 12;
    Rec().Day = 13;
    Rec().Hour = 10;
    Rec().Minute = static_cast<std::uint16_t>(minute);
    Rec().Second = static_cast<std::uint16_t>(second);
    Rec().Latitude = lat;
    Rec().Longitude = lon;
    Rec().F1 = 0;
  }

  std::unique_ptr<TShipData> service_;
  TORVSharedMemory raw_;
  std::uint8_t* bytes_ = nullptr;
};

// ---- the record's bytes: a format between programs ----

struct Field {
  // Counted in bytes from the start of the vessel record.
  std::size_t offset;
  Bytes bytes;
};
// One write and the full set of bytes it may leave in a zeroed record. Any byte not covered by
// fields is expected to stay zero, so a write that touches two places must list both.
struct ChannelCase {
  std::string what;
  std::function<bool(TShipData&)> write;
  std::vector<Field> fields;
};

std::vector<ChannelCase> ChannelCases() {
  std::vector<ChannelCase> cases;
  // Integer channels, with a value whose bytes show the field's width and sign.
  struct IntCh {
    int ch;
    std::size_t off;
    int width;
  } ints[] = {{13, 120, 2}, {14, 122, 4},  {15, 118, 2},  {16, 50, 2},  {24, 448, 4},
              {25, 452, 4}, {32, 480, 4},  {36, 484, 4},  {38, 488, 4}, {103, 126, 4},
              {106, 130, 4}, {108, 184, 2}, {113, 134, 4}};
  for (const IntCh& c : ints) {
    // The four-byte value does not fit in 16 bits, so a write that is too narrow shows up, and -2
    // shows the sign in a two-byte field. Channels 16 and 108 get 1 instead; channel 16, for one,
    // turns a negative number into 0, so -2 would not come back as written.
    const std::int32_t v = c.width == 2 ? (c.ch == 16 || c.ch == 108 ? 1 : -2) : -123456789;
    Bytes b = c.width == 2 ? B<std::int16_t>(static_cast<std::int16_t>(v)) : B<std::int32_t>(v);
    // The lambda copies c and v because it runs after this function has returned, when the table
    // and the loop variables are gone.
    cases.push_back({"int channel " + std::to_string(c.ch),
                     [c, v](TShipData& s) { return s.SetIntChannel(c.ch, v); },
                     {{c.off, b}}});
  }
  // Single-precision channels; channels 33, 34 and 35 each have their own offset.
  struct FloatCh {
    int ch;
    std::size_t off;
  } floats[] = {{4, 42},   {5, 38},   {6, 34},   {7, 89},   {8, 30},   {9, 85},   {10, 93},
                {11, 101}, {17, 113}, {18, 97},  {19, 424}, {20, 428}, {21, 432}, {22, 436},
                {23, 440}, {28, 444}, {29, 456}, {30, 460}, {31, 464}, {33, 468}, {34, 472},
                {35, 476}, {37, 492}, {39, 496}, {40, 500}, {41, 504}, {42, 508}, {107, 416}};
  for (const FloatCh& c : floats) {
    // Each channel gets its own number, for example 1004.25 for channel 4 and 1107.25 for channel
    // 107. All are exact in single precision, so the bytes can be compared without rounding.
    const double v = 1000.25 + c.ch;
    cases.push_back({"float channel " + std::to_string(c.ch),
                     [c, v](TShipData& s) { return s.SetFloatChannel(c.ch, v); },
                     {{c.off, B<float>(static_cast<float>(v))}}});
  }
  cases.push_back({"single channel 41", [](TShipData& s) { return s.SetSingleChannel(41, 2.5f); },
                   {{504, B<float>(2.5f)}}});
  cases.push_back({"mixed channel 0", [](TShipData& s) { return s.SetMixedChannel(0, 1, ""); },
                   {{178, B<std::uint16_t>(1)}}});
  cases.push_back({"mixed channel 1", [](TShipData& s) { return s.SetMixedChannel(1, 1, ""); },
                   {{180, B<std::uint16_t>(1)}}});
  cases.push_back({"mixed channel 2",
                   [](TShipData& s) { return s.SetMixedChannel(2, 20000, ""); },
                   {{186, B<std::int32_t>(20000)}}});
  cases.push_back({"mixed channel 3",
                   [](TShipData& s) { return s.SetMixedChannel(3, 0, "Aberdeen"); },
                   {{222, Text("Aberdeen", 40)}}});
  // The integer argument is stored as a float here, at the same offset that float channel 40 uses.
  cases.push_back({"mixed channel 40", [](TShipData& s) { return s.SetMixedChannel(40, 7, ""); },
                   {{500, B<float>(7.0f)}}});
  cases.push_back({"text channel 104",
                   [](TShipData& s) { return s.SetTextChannel(104, "/data/bathymetry.fdb"); },
                   {{138, Text("/data/bathymetry.fdb", 40)}}});
  cases.push_back({"position", [](TShipData& s) { return s.WritePosition(57.25, -3.5); },
                   {{14, B<double>(57.25)}, {22, B<double>(-3.5)}}});
  cases.push_back({"net position", [](TShipData& s) { return s.SetAuxPosition(-12.5, 170.75); },
                   {{53, B<double>(-12.5)}, {61, B<double>(170.75)}}});
  // The two bytes of the value differ, so a swapped or one-byte store is caught. The value after
  // it, 0x0021, does not need that.
  cases.push_back({"F1", [](TShipData& s) { return s.WritePositionStatus(0x0106); },
                   {{46, B<std::uint16_t>(0x0106)}}});
  cases.push_back({"F2", [](TShipData& s) { return s.SetAuxStatus(0x0021); },
                   {{48, B<std::uint16_t>(0x0021)}}});
  cases.push_back({"roughness/hardness on", [](TShipData& s) { return s.SetFlagField(true); },
                   {{184, B<std::uint16_t>(1)}}});
  // The letter follows directly after the four-byte float: 113 + 4 = 117. Float channel 17 writes
  // the same float but leaves the letter alone.
  cases.push_back({"net opening", [](TShipData& s) { return s.WriteNetOpening('M', 22.5f); },
                   {{113, Concat({B<float>(22.5f), Bytes{'M'}})}}});
  // The arguments run day, month, year while the record stores year, month, day. The date number
  // at 198 is whole because the record was zeroed first, so its time is 00:00:00.
  cases.push_back({"date", [](TShipData& s) { return s.SetDateOrTime(0, 13, 12, 2026); },
                   {{2, Concat({B<std::uint16_t>(2026), B<std::uint16_t>(12),
                                B<std::uint16_t>(13)})},
                    {198, B<double>(46369.0)}}});
  // Nothing is listed at 198: the zeroed record has no valid date to combine with the time, so the
  // combined date and time must stay zero.
  cases.push_back({"time", [](TShipData& s) { return s.SetDateOrTime(1, 10, 20, 30); },
                   {{8, Concat({B<std::uint16_t>(10), B<std::uint16_t>(20),
                                B<std::uint16_t>(30)})}}});
  // After the range the record holds the remaining floats in the reverse of the argument order.
  // Six different values make any exchange of two of them visible. In an empty record the target
  // goes to the first slot, at 262.
  cases.push_back({"target",
                   [](TShipData& s) { return s.WriteTarget(7, 1, 1.f, 2.f, 3.f, 4.f, 5.f, 6.f); },
                   {{262, Concat({B<std::uint16_t>(1), B<std::int16_t>(7), B<std::int16_t>(1),
                                  B<float>(1.f),    // range
                                  B<float>(6.f),    // time to closest approach
                                  B<float>(5.f),    // closest approach
                                  B<float>(4.f),    // speed
                                  B<float>(3.f),    // heading
                                  B<float>(2.f)})}}});  // bearing
  return cases;
}

TEST_F(ShipDataTest, EveryChannelLandsAtItsDocumentedOffsetAndNowhereElse) {
  TShipData hub;
  for (const ChannelCase& c : ChannelCases()) {
    SCOPED_TRACE(c.what);
    // Every case starts from zeros, which also frees the target slot and removes any date left by
    // an earlier case.
    Zero();
    ASSERT_TRUE(c.write(hub));
    Bytes expected(512, 0);
    for (const Field& f : c.fields)
      std::copy(f.bytes.begin(), f.bytes.end(), expected.begin() + static_cast<long>(f.offset));
    // The whole record is compared, not just the listed fields, so a write that spills into a
    // neighbour fails at the first wrong byte.
    for (std::size_t i = 0; i < 512; ++i)
      ASSERT_EQ(bytes_[i], expected[i]) << "byte " << i;
  }
}

TEST_F(ShipDataTest, StampedTimesGoToTheirFields) {
  TShipData link;
  Zero();
  const double before = TShipData::Now();
  ASSERT_TRUE(link.SetTimedValue(1.75));
  ASSERT_TRUE(link.StampTime());
  EXPECT_EQ(+Rec().TideHeight, 1.75);
  EXPECT_FLOAT_EQ(link.LastTideHeight(), 1.75f);
  EXPECT_GE(+Rec().TideWritten, before);
  // Times are counted in days, so 1.0 / 24 allows one hour between the two clock readings.
  EXPECT_LT(+Rec().TideWritten - before, 1.0 / 24);
  EXPECT_GE(+Rec().HandOver, +Rec().TideWritten);
}

// The return value tells whether the record could be locked, not whether the channel exists.
// Channel numbers belong to their own setter: 17 is a float channel, and as an integer channel it
// writes nothing.
TEST_F(ShipDataTest, UnknownChannelsWriteNothing) {
  TShipData link;
  Zero();
  EXPECT_TRUE(link.SetIntChannel(17, 99)) << "the lock was taken";
  EXPECT_TRUE(link.SetFloatChannel(12, 5.0));
  EXPECT_TRUE(link.SetMixedChannel(5, 5, "x"));
  EXPECT_TRUE(link.SetTextChannel(3, "x"));
  EXPECT_TRUE(link.SetSingleChannel(8, 5.0f));
  EXPECT_TRUE(link.SetDateOrTime(2, 1, 1, 1));
  for (int i = 0; i < 512; ++i) ASSERT_EQ(bytes_[i], 0) << "byte " << i;
}

TEST_F(ShipDataTest, TextFieldsAreCutToTheirFieldAndReadBounded) {
  TShipData link;
  // Fifty characters exceed both 40-byte fields, but the two are cut differently. The station name
  // keeps 39 characters and a terminator; the path fills all 40 bytes, 138 to 177, with none, so a
  // reader has to stop at the field's length.
  const std::string fifty(50, 'S');
  ASSERT_TRUE(link.SetMixedChannel(3, 0, fifty));
  EXPECT_EQ(FieldText(Rec().StationName, 40), std::string(39, 'S'));
  EXPECT_EQ(+Rec().StationName[39], '\0');
  ASSERT_TRUE(link.SetTextChannel(104, std::string(50, 'P')));
  EXPECT_EQ(bytes_[178], 0) << "nothing past the field";
  TTideStatus st;
  ASSERT_TRUE(link.ReadTideStatus(st));
  EXPECT_EQ(st.DatabasePath, std::string(40, 'P')) << "a full field has no terminator";
  EXPECT_EQ(st.StationName, std::string(39, 'S'));
}

TEST_F(ShipDataTest, IntegersTooWideForAWordAreHeldAtItsLimit) {
  TShipData link;
  // 70000 is held at 32767 instead of wrapping to 4464. Channel 16 has 0 as its lower limit, so -1
  // becomes 0, while the four-byte channel 106 keeps -1.
  ASSERT_TRUE(link.SetIntChannel(13, 70000));
  ASSERT_TRUE(link.SetIntChannel(16, -1));
  EXPECT_EQ(+Rec().Hardness, 32767);
  EXPECT_EQ(+Rec().Suspended, 0);
  std::int32_t v = 0;
  ASSERT_TRUE(link.GetIntChannel(13, v));
  EXPECT_EQ(v, 32767);
  ASSERT_TRUE(link.SetIntChannel(106, -1));
  ASSERT_TRUE(link.GetIntChannel(106, v));
  EXPECT_EQ(v, -1);
}

TEST_F(ShipDataTest, EncodesDelphiDates) {
  double d = 0;
  // Day 0 is 30 December 1899 and the time is the fraction of a day, so noon on 29 February 2024
  // gives 45351.5.
  ASSERT_TRUE(TShipData::EncodeDateTime(1899, 12, 30, 0, 0, 0, d));
  EXPECT_EQ(d, 0);
  ASSERT_TRUE(TShipData::EncodeDateTime(2000, 1, 1, 0, 0, 0, d));
  EXPECT_EQ(d, 36526);
  ASSERT_TRUE(TShipData::EncodeDateTime(2024, 2, 29, 12, 0, 0, d));
  EXPECT_EQ(d, 45351.5);
  // Each entry breaks one rule: 29 February in a common year, month 13, day 0, hour 24, year 0 and
  // minute 60.
  for (auto bad : {std::array{2023, 2, 29, 0, 0, 0}, std::array{2026, 13, 1, 0, 0, 0},
                   std::array{2026, 1, 0, 0, 0, 0}, std::array{2026, 1, 1, 24, 0, 0},
                   std::array{0, 1, 1, 0, 0, 0}, std::array{2026, 1, 1, 0, 60, 0}})
    EXPECT_FALSE(TShipData::EncodeDateTime(bad[0], bad[1], bad[2], bad[3], bad[4], bad[5], d));
}

TEST_F(ShipDataTest, InvalidDateKeepsTheFixDateTime) {
  TShipData link;
  ASSERT_TRUE(link.SetDateOrTime(0, 13, 12, 2026));
  ASSERT_TRUE(link.SetDateOrTime(1, 10, 20, 30));
  EXPECT_NEAR(+Rec().FixDateTime, 46369 + 37230 / 86400.0, 1e-9);
  // 31 February cannot be encoded, so the combined value must keep the last good date and time and
  // not fall to zero.
  ASSERT_TRUE(link.SetDateOrTime(0, 31, 2, 2026));
  EXPECT_NEAR(+Rec().FixDateTime, 46369 + 37230 / 86400.0, 1e-9);
}

// ---- reading the vessel record ----

TEST_F(ShipDataTest, ReadsANewFixOnceAndThenOnlyTheDepth) {
  TShipData plotter;
  // The factor multiplies the depth on reading: 42.5 becomes 425, and later 50 becomes 500.
  plotter.SetDepthFactor(10);
  Fix(20, 30, 57.5, -3.25);
  Rec().Depth = 42.5f;
  Rec().Heading = 90;
  Rec().Course = 92;
  Rec().Speed = 7.5f;
  Rec().WaterTemperature = 8.5f;
  Rec().Suspended = 1;
  Rec().Roughness = 123;
  Rec().Hardness = 456;
  Rec().F2 = 4;
  TVesselReading r;
  ASSERT_TRUE(plotter.ReadVesselRecord(r));
  EXPECT_EQ(r.Latitude, 57.5);
  EXPECT_EQ(r.Longitude, -3.25);
  EXPECT_EQ(r.Depth, 425);
  EXPECT_EQ(r.Heading, 90) << "first fix: heading and course from the heading";
  EXPECT_EQ(r.Course, 90);
  EXPECT_EQ(r.WaterTemperature, 8.5);
  EXPECT_TRUE(r.RecordingSuspended);
  EXPECT_EQ(r.Roughness, 123);
  EXPECT_EQ(r.Hardness, 456);
  EXPECT_EQ(r.F2, 4);
  EXPECT_NEAR(r.FixDateTime, 46369 + 37230 / 86400.0, 1e-9);

  // The minute and second are left unchanged, so the new latitude must not be picked up. The depth
  // is refreshed even though the call returns false, so false does not mean the reading was left
  // untouched.
  Rec().Latitude = 58;
  Rec().Depth = 50;
  EXPECT_FALSE(plotter.ReadVesselRecord(r)) << "same minute and second: nothing new";
  EXPECT_EQ(r.Latitude, 57.5);
  EXPECT_EQ(r.Depth, 500);

  // One second later the record counts as a new fix. It is no longer the first, so the course now
  // comes from its own field, 92, and not from the heading.
  Rec().Second = 31;
  ASSERT_TRUE(plotter.ReadVesselRecord(r));
  EXPECT_EQ(r.Latitude, 58);
  EXPECT_EQ(r.Course, 92);
  EXPECT_FLOAT_EQ(r.Speed, 7.5);
}

TEST_F(ShipDataTest, RejectedPositionsGiveOnlyDepthAndStatus) {
  TShipData plotter;
  TVesselReading r;
  // The limits themselves are already outside: 85 and 180 are refused with either sign. NaN needs
  // its own cases because comparisons with it are false.
  struct Case {
    double lat, lon;
    std::uint16_t f1;
  } cases[] = {{57, 3, 2}, {85, 3, 0}, {-85, 3, 0}, {57, 180, 0}, {57, -180, 0}, {kNaN, 3, 0},
               {57, kNaN, 0}, {std::numeric_limits<double>::infinity(), 3, 0}};
  int second = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat << " " << c.lon << " F1 " << c.f1);
    // The -1 marks show whether a refused position was written to the reading.
    r.Latitude = r.Longitude = -1;
    // The second advances for each case, so a refusal comes from the position or status and not
    // from a repeated time.
    Fix(0, ++second, c.lat, c.lon);
    Rec().F1 = c.f1;
    Rec().F2 = 8;
    Rec().Depth = 12;
    EXPECT_FALSE(plotter.ReadVesselRecord(r));
    EXPECT_EQ(r.Latitude, -1);
    EXPECT_EQ(r.Longitude, -1);
    EXPECT_EQ(r.Depth, 12);
    EXPECT_EQ(r.F1, c.f1);
    EXPECT_EQ(r.F2, 8);
  }
  Fix(0, ++second, 0, 3);
  EXPECT_FALSE(plotter.ReadVesselRecord(r)) << "latitude 0 is read but is no fix";
  EXPECT_EQ(r.Latitude, 0);
  EXPECT_EQ(r.Longitude, 3);
}

TEST_F(ShipDataTest, ImplausibleNumbersReadAsMissing) {
  TShipData plotter;
  TVesselReading r;
  Fix(1, 1, 50, 1);
  // Bad values in the other fields become 0 without costing the fix: the position is good, so the
  // read still returns true.
  Rec().Depth = std::numeric_limits<float>::quiet_NaN();
  Rec().Heading = std::numeric_limits<float>::infinity();
  Rec().WaterTemperature = 1e30f;
  ASSERT_TRUE(plotter.ReadVesselRecord(r));
  EXPECT_EQ(r.Depth, 0);
  EXPECT_EQ(r.Heading, 0);
  EXPECT_EQ(r.WaterTemperature, 0);
}

TEST_F(ShipDataTest, HeadingFallsBackToCourseAndThenToTheBearingFromThePreviousFix) {
  TShipData plotter;
  TVesselReading r;
  Fix(0, 1, 10, 10);
  ASSERT_TRUE(plotter.ReadVesselRecord(r));
  // Heading and course are both 0 in the record, so the bearing from the previous fix is used. The
  // narrow tolerance matters: an initial great-circle bearing between these points would be about
  // 89.99 and would fail.
  Fix(0, 2, 10, 10.1);  // east
  ASSERT_TRUE(plotter.ReadVesselRecord(r));
  EXPECT_NEAR(r.Heading, 90, 1e-9);
  EXPECT_NEAR(r.Course, 90, 1e-9) << "a zero course becomes the heading";
  Fix(0, 3, 9.9, 10.1);  // south
  ASSERT_TRUE(plotter.ReadVesselRecord(r));
  EXPECT_NEAR(r.Heading, 180, 1e-9);
  Fix(0, 4, 9.9, 10.0);  // west: negative bearing turned positive
  ASSERT_TRUE(plotter.ReadVesselRecord(r));
  EXPECT_NEAR(r.Heading, 270, 1e-9);
  // The position repeats the previous one, so the heading can only come from the course. -45 is
  // brought into range as 360 - 45 = 315.
  Fix(0, 5, 9.9, 10.0);
  Rec().Course = -45;
  ASSERT_TRUE(plotter.ReadVesselRecord(r));
  EXPECT_EQ(r.Heading, 315) << "the course when there is no heading";
  EXPECT_EQ(r.Course, 315);
}

TEST_F(ShipDataTest, PositionRingWrapsAfterFifteenFixes) {
  TShipData plotter;
  TVesselReading r;
  // Fifteen fixes fill the ring, each 0.01 degrees further east, ending at longitude 10.14. If the
  // sixteenth were compared with the first entry, at longitude 10, the bearing would be nearly
  // east and not 0.
  for (int i = 0; i < 15; ++i) {
    Fix(0, i + 1, 10, 10 + 0.01 * i);
    ASSERT_TRUE(plotter.ReadVesselRecord(r));
  }
  Fix(0, 20, 10.01, 10.14);  // north of the 15th fix, which sits in the ring's last entry
  ASSERT_TRUE(plotter.ReadVesselRecord(r));
  EXPECT_NEAR(r.Heading, 0, 1e-6);
}

TEST_F(ShipDataTest, ReadPositionChecksRangeOnly) {
  TShipData link;
  double lat = -1, lon = -1;
  std::uint16_t f1 = 0;
  Fix(0, 0, 57, -3);
  // ReadVesselRecord refuses a position with this status; ReadPosition hands it over with the
  // status and leaves the decision to the caller. Out of range, it sets both coordinates to 0
  // instead of keeping the earlier ones.
  Rec().F1 = 2;
  EXPECT_TRUE(link.ReadPosition(lat, lon, f1));
  EXPECT_EQ(lat, 57);
  EXPECT_EQ(lon, -3);
  EXPECT_EQ(f1, 2);
  Rec().Latitude = 85;
  EXPECT_FALSE(link.ReadPosition(lat, lon, f1));
  EXPECT_EQ(lat, 0);
  EXPECT_EQ(lon, 0);
}

TEST_F(ShipDataTest, NetDepthSpikeFilter) {
  TShipData plotter;
  TNetRecord net;
  double mean = -1;
  bool posInvalid = false, noDepth = false;
  // Plants one depth, reads it through the link and tells whether it was accepted. ReadNetData
  // returns true for a rejected depth too, so net.Valid carries the verdict. EXPECT is used
  // because ASSERT cannot return from a lambda that yields a bool.
  auto read = [&](float d) {
    Rec().NetDepth = d;
    EXPECT_TRUE(plotter.ReadNetData(false, net, mean, posInvalid, noDepth));
    return net.Valid == 1;
  };
  for (float d : {0.0f, 2500.0f, -5.0f, std::numeric_limits<float>::quiet_NaN()})
    EXPECT_FALSE(read(d)) << d;
  // With only tens accepted the mean is 10 and the limit 10 * 1.5 = 15. The limit itself is
  // refused, and 14.9 passes.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(read(10));
  EXPECT_FALSE(read(15)) << "not below 1.5 times the mean";
  EXPECT_EQ(mean, 10);
  EXPECT_TRUE(read(14.9f));
  EXPECT_FLOAT_EQ(net.Depth, 14.9f);

  // A new, settled depth: the tenth rejection in a row empties the ring.
  EXPECT_TRUE(plotter.ReadNetData(true, net, mean, posInvalid, noDepth));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(read(10));
  // The tenth 40 empties the ring but is still rejected itself. The eleventh finds no mean to be
  // compared with and is accepted.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(read(40)) << i;
  EXPECT_TRUE(read(40)) << "accepted once the ring has been emptied";
}

TEST_F(ShipDataTest, NetDataCarriesTheNetFields) {
  TShipData plotter;
  // The stored kind is translated, not copied: 3 is reported as 6, and 2 further down as 1.
  Rec().NetDataKind = 3;
  Rec().NetLatitude = 57.1;
  Rec().NetLongitude = kNaN;
  Rec().NetHeight = 4.5f;
  Rec().NetSensors[5] = 28.0f;
  Rec().StarboardSensors[2] = 35.0f;
  Rec().Ntwgs488 = 38;
  Rec().F2 = 0x30;
  TNetRecord net;
  double mean = 0;
  bool posInvalid = false, noDepth = false;
  ASSERT_TRUE(plotter.ReadNetData(false, net, mean, posInvalid, noDepth));
  EXPECT_EQ(net.NetSystemKind, 6);
  EXPECT_EQ(net.NetLatitude, 57.1);
  EXPECT_EQ(net.NetLongitude, 0) << "a non-finite coordinate is no coordinate";
  EXPECT_FLOAT_EQ(net.Height, 4.5);
  EXPECT_EQ(net.NetSensors[5], 28.0f);
  EXPECT_EQ(net.StarboardSensors[2], 35.0f);
  EXPECT_EQ(net.Ntwgs488, 38);
  EXPECT_TRUE(posInvalid);
  EXPECT_TRUE(noDepth);
  Rec().NetDataKind = 2;
  ASSERT_TRUE(plotter.ReadNetData(false, net, mean, posInvalid, noDepth));
  EXPECT_EQ(net.NetSystemKind, 1);
}

TEST_F(ShipDataTest, TargetsFillFreeSlotsAndAreReadOnce) {
  TShipData hub, plotter;
  // The record has five slots. The sixth write finds none free and is dropped, yet returns true,
  // so the caller cannot tell from the result that the target was lost.
  for (int n = 1; n <= 6; ++n) ASSERT_TRUE(hub.WriteTarget(n, 1, n, 0, 0, 0, 0, 0));
  for (int k = 0; k < 5; ++k) EXPECT_EQ(+Rec().Targets[k].Number, k + 1);
  TTargetReading t;
  ASSERT_TRUE(plotter.ReadTarget(1, t));
  EXPECT_EQ(t.Number, 1);
  EXPECT_EQ(t.Range, 1);
  EXPECT_FALSE(plotter.ReadTarget(1, t)) << "read once";
  EXPECT_EQ(t.NewData, 0);
  // Reading target 1 cleared its new-data mark in the shared record, which is what frees the slot
  // for the hub. Slots are numbered from 1 for readers, so 0 and 6 are out of range.
  ASSERT_TRUE(hub.WriteTarget(7, 1, 7, 0, 0, 0, 0, 0));
  EXPECT_EQ(+Rec().Targets[0].Number, 7) << "the sixth was dropped; the seventh takes slot 1";
  EXPECT_FALSE(plotter.ReadTarget(0, t));
  EXPECT_FALSE(plotter.ReadTarget(6, t));
  // Slot 3 has not been read yet, so its data is still new and only the cleared Valid can cause
  // the refusal.
  Rec().Targets[2].Valid = 0;
  EXPECT_FALSE(plotter.ReadTarget(3, t)) << "not valid";
}

TEST_F(ShipDataTest, ClearVesselRecordKeepsHourNewDataFlagsAndServiceFields) {
  TShipData hub;
  // A non-zero fill lets cleared and kept bytes be told apart everywhere. Hour and NewData are
  // then set to plain values that can be checked by number.
  std::memset(bytes_, 0x11, 512);
  Rec().Hour = 9;
  for (TTargetSlot& s : Rec().Targets) s.NewData = 1;
  hub.ClearVesselRecord();
  EXPECT_EQ(+Rec().Hour, 9);
  EXPECT_EQ(+Rec().F1, 2);
  EXPECT_EQ(+Rec().F2, 0);
  for (const TTargetSlot& s : Rec().Targets) {
    EXPECT_EQ(+s.NewData, 1);
    EXPECT_EQ(+s.Number, 0);
    EXPECT_EQ(+s.Valid, 0);
    // The clear leaves the old range in place, so a slot must be judged by Valid and not by its
    // numbers.
    EXPECT_NE(+s.Range, 0);
  }
  // Both ends of the range are included.
  auto zero = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i <= to; ++i) EXPECT_EQ(bytes_[i], 0) << "byte " << i;
  };
  zero(2, 7);
  zero(10, 45);
  zero(53, 116);
  zero(118, 125);
  zero(190, 205);
  zero(496, 511);
  // Several of these sit right beside a cleared range, to catch a clear that runs one byte too
  // far. Byte 117, the net opening's letter, stays while the float before it, 113 to 116, is
  // zeroed.
  for (std::size_t kept : {0u, 50u, 52u, 117u, 126u, 138u, 178u, 186u, 206u, 214u, 222u, 416u,
                           424u, 480u, 495u})
    EXPECT_EQ(bytes_[kept], 0x11) << "byte " << kept;
  // Suspended still holds the fill, 0x1111, so this shows that a non-zero value is not enough; 1
  // is what counts as suspended.
  EXPECT_FALSE(hub.RecordingSuspended());
  Rec().Suspended = 1;
  EXPECT_TRUE(hub.RecordingSuspended());
}

TEST_F(ShipDataTest, ResetVesselRecordStartsAFreshRecord) {
  std::memset(bytes_, 0x22, 512);
  Rec().Hour = 9;
  // Goes further than ClearVesselRecord: the Peano level, the database path and the targets'
  // new-data marks are emptied too, and the station range gets its starting value of 20000. The
  // hour survives both.
  service_->ResetVesselRecord();
  EXPECT_EQ(+Rec().F1, 2);
  EXPECT_EQ(+Rec().StationRange, 20000);
  EXPECT_EQ(+Rec().Hour, 9);
  EXPECT_EQ(+Rec().PeanoLevel, 0);
  EXPECT_EQ(+Rec().DatabasePath[0], 0);
  EXPECT_EQ(+Rec().Targets[4].NewData, 0);
}

TEST_F(ShipDataTest, TideStatusSnapshot) {
  TShipData link;
  Fix(1, 2, 57, -3);
  Rec().HubRunning = 1;
  Rec().TideInUse = 1;
  Rec().TideHeight = 1.25;
  Rec().TideExtra[2] = 1.5f;
  Rec().TideExtra[3] = 270;
  Rec().PeanoLevel = 15;
  Rec().CellsWritten = 12;
  Rec().CellsCleaned = 3;
  // A time that is not a number must reach the caller as 0.
  Rec().HandOver = kNaN;
  PutFieldText(Rec().StationName, 40, "Wick", 39);
  TTideStatus st;
  ASSERT_TRUE(link.ReadTideStatus(st));
  EXPECT_TRUE(st.HubRunning);
  EXPECT_EQ(st.TideInUse, 1);
  EXPECT_EQ(st.TideHeight, 1.25);
  EXPECT_EQ(st.StreamSpeed, 1.5);
  EXPECT_EQ(st.StreamDirection, 270);
  EXPECT_EQ(st.StationName, "Wick");
  EXPECT_EQ(st.PeanoLevel, 15);
  EXPECT_EQ(st.CellsWritten, 12);
  EXPECT_EQ(st.CellsCleaned, 3);
  EXPECT_EQ(st.HandOver, 0);
  // Only 1 is taken as running here; another non-zero value reads as not running.
  Rec().HubRunning = 2;
  ASSERT_TRUE(link.ReadTideStatus(st));
  EXPECT_FALSE(st.HubRunning);
}

// ---- the other blocks ----

TEST_F(ShipDataTest, PlotterBlocksAreCreatedOnceAndClearedWhole) {
  TShipData plotter, other;
  TPlotterMarksBlock* marks = nullptr;
  TPlotterLinesBlock* lines = nullptr;
  TPlotterDataBlock* data = nullptr;
  // Getting a block does not create it, so this must fail until a link has made the marks.
  EXPECT_FALSE(plotter.GetPlotterMarks(marks));
  ASSERT_TRUE(plotter.CreatePlotterData());
  ASSERT_TRUE(plotter.CreatePlotterMarks());
  ASSERT_TRUE(plotter.CreatePlotterLines());
  EXPECT_TRUE(plotter.SharedBlock(TShipData::PlotterLinesBlock).Owner());
  ASSERT_TRUE(other.CreatePlotterLines()) << "an existing block is opened, not created";
  EXPECT_FALSE(other.SharedBlock(TShipData::PlotterLinesBlock).Owner());
  ASSERT_TRUE(other.GetPlotterData(data));
  ASSERT_TRUE(other.GetPlotterMarks(marks));
  ASSERT_TRUE(other.GetPlotterLines(lines));
  data->NetLatitude = 57;

  // The fills show what a clear leaves behind. Change flags and coordinates go to zero, while a
  // mark's symbol and a line's colour keep their old bytes.
  std::memset(marks, 0x33, sizeof *marks);
  std::memset(lines, 0x44, sizeof *lines);
  plotter.ClearPlotterMarks();
  plotter.ClearPlotterLines();
  EXPECT_EQ(+marks->OutsideChanged, 0);
  EXPECT_EQ(+marks->PlotterChanged, 0);
  for (const TPlotterMark& m : marks->Marks) {
    EXPECT_EQ(+m.Latitude, 0);
    EXPECT_EQ(+m.Longitude, 0);
    EXPECT_EQ(+m.Height, 0);
    EXPECT_EQ(+m.Symbol, 0x33);
  }
  EXPECT_EQ(+lines->OutsideChanged, 0);
  EXPECT_EQ(+lines->PlotterChanged, 0);
  for (const TPlotterLine& l : lines->Own) {
    EXPECT_EQ(+l.Colour, 0x44444444);
    for (const TPlotterLinePoint& p : l.Points) {
      ASSERT_EQ(+p.Latitude, 0);
      ASSERT_EQ(+p.Longitude, 0) << "a cleared point ends the line";
    }
  }
  EXPECT_NE(+lines->Outside[0].Points[0].Latitude, 0) << "the outside plotter's set is its own";
  TPlotterDataBlock* mine = nullptr;
  ASSERT_TRUE(plotter.GetPlotterData(mine));
  EXPECT_EQ(+mine->NetLatitude, 57);
}

TEST_F(ShipDataTest, NavigatorRequestIsCarriedOutOnce) {
  TShipData navigator, plotter;
  TNavRecord rec {};
  EXPECT_FALSE(plotter.ReadNavRecord(rec)) << "no navigator yet";
  ASSERT_TRUE(navigator.CreateNavData());
  TNavRecord request {};
  request.Request = 1;
  request.LatDegrees = 57;
  request.LonDegrees = 3;
  request.North = 1;
  request.East = 0;
  request.LatMinutes = 30.5;
  request.LonMinutes = 12.25;
  ASSERT_TRUE(navigator.WriteNavRecord(request));

  // Values 100 and 101 set the boat's latitude and longitude, and 102 below withdraws the request
  // once it has been carried out. None of them may disturb the position fields the navigator
  // filled in.
  ASSERT_TRUE(plotter.WriteNavValue(100, 57.25));
  ASSERT_TRUE(plotter.WriteNavValue(101, -3.5));
  ASSERT_TRUE(plotter.ReadNavRecord(rec));
  EXPECT_EQ(+rec.Request, 1);
  EXPECT_EQ(+rec.LatDegrees, 57);
  EXPECT_EQ(+rec.LonMinutes, 12.25);
  EXPECT_EQ(+rec.North, 1);
  EXPECT_EQ(+rec.BoatLatitude, 57.25);
  EXPECT_EQ(+rec.BoatLongitude, -3.5);
  ASSERT_TRUE(plotter.WriteNavValue(102, 0));
  ASSERT_TRUE(plotter.ReadNavRecord(rec));
  EXPECT_EQ(+rec.Request, 0);
  ASSERT_TRUE(plotter.WriteNavPosition(-45.5, 170.25));
  ASSERT_TRUE(navigator.ReadNavRecord(rec));
  EXPECT_EQ(+rec.BoatLatitude, -45.5);
  EXPECT_EQ(+rec.BoatLongitude, 170.25);
  EXPECT_EQ(+rec.LatDegrees, 57) << "the request's fields are left alone";

  // Request is still 1 in what the navigator writes. The reader sees the non-finite minutes and
  // reports 0, so a plotter never acts on such a position.
  request.LatMinutes = kNaN;
  ASSERT_TRUE(navigator.WriteNavRecord(request));
  ASSERT_TRUE(plotter.ReadNavRecord(rec));
  EXPECT_EQ(+rec.Request, 0) << "a request for no real place is no request";
}

// ---- several processes ----

TEST_F(ShipDataTest, HubProcessWritesAFixThePlotterReads) {
  // Puts the record in a state whose position is refused, so the read below can succeed only if
  // the other process really wrote its fix.
  Rec().F1 = 2;
  PeerProcess hub({LIVEDATA_PEER, "hub"});
  ASSERT_EQ(hub.Wait(), 0);
  TShipData plotter;
  TVesselReading r;
  ASSERT_TRUE(plotter.ReadVesselRecord(r));
  EXPECT_EQ(r.Latitude, 57.5);
  EXPECT_EQ(r.Longitude, -3.25);
  EXPECT_EQ(r.Depth, 42.5);
  EXPECT_EQ(r.Heading, 90);
  EXPECT_NEAR(r.FixDateTime, 46369 + 37230 / 86400.0, 1e-9);
}

TEST_F(ShipDataTest, ReaderNeverSeesAHalfWrittenRecord) {
  PeerProcess writer({LIVEDATA_PEER, "writer", "3000"});
  TShipData reader;
  int reads = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    double lat = 0, lon = 0;
    std::uint16_t f1 = 0;
    // The result is ignored on purpose. The writer keeps both coordinates equal, and a failed read
    // sets both to 0, so the comparison holds either way and only a mix of two records breaks it.
    reader.ReadPosition(lat, lon, f1);
    ASSERT_EQ(lat, lon) << "after " << reads << " reads";
    ++reads;
    if (reads % 64 == 0 && lat >= 3.0) break;  // the writer's last record
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the writer never finished";
  }
  EXPECT_EQ(writer.Wait(), 0);
}

TEST_F(ShipDataTest, LockTroubleIsReportedAndADeadHolderIsRecovered) {
  std::vector<std::string> log;
  TShipData::SetLogSink([&](const std::string& s) { log.push_back(s); });
  TShipData link;
  // Shortens the wait on this link's lock, and the same 200 appears in the expected message.
  link.SharedBlock(TShipData::VesselBlock).SetTimeout(200);
  PeerProcess holder({LIVEDATA_PEER, "lock", kVesselBlockName, "512", "-1"});
  // The peer reports only after it holds the lock. Without this wait the write below could get in
  // first and succeed.
  ASSERT_EQ(holder.ReadLine(), "locked");
  EXPECT_FALSE(link.SetIntChannel(16, 1));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_THAT(log[0], testing::HasSubstr("not obtained within 200 ms"));
  EXPECT_EQ(+Rec().Suspended, 0);

  // Killing the peer leaves the lock held by a dead process, and Wait makes sure it is gone before
  // the next attempt. The next writer takes the lock over, logs that once and completes its write;
  // the write after it logs nothing more.
  holder.Kill();
  holder.Wait();
  EXPECT_TRUE(link.SetIntChannel(16, 1));
  EXPECT_EQ(+Rec().Suspended, 1);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_THAT(log[1], testing::HasSubstr("ended while holding it"));
  EXPECT_TRUE(link.SetIntChannel(16, 0));
  EXPECT_EQ(log.size(), 2u);
}

// ---- no record ----

class NoRecordTest : public ::testing::Test {
 protected:
  // Creates no record, unlike ShipDataTest, so links made in these tests start unconnected.
  void SetUp() override { testsupport::ShmNamespace(); }
  void TearDown() override {
    TShipData::SetNetworkMessageSink(nullptr);
    EXPECT_TRUE(testsupport::LeftoverShmObjects().empty());
    testsupport::RemoveShmObjects();
  }
};

TEST_F(NoRecordTest, EveryOperationFailsQuietlyAndConnectsOnceTheRecordExists) {
  TShipData plotter;
  TVesselReading r;
  TTargetReading t;
  TNetRecord net;
  double mean = 0, lat = 1, lon = 1;
  bool a = false, b = false;
  std::uint16_t f1 = 0;
  EXPECT_FALSE(plotter.ReadVesselRecord(r));
  EXPECT_FALSE(plotter.ReadPosition(lat, lon, f1));
  EXPECT_EQ(lat, 0);
  EXPECT_FALSE(plotter.ReadTarget(1, t));
  // Set beforehand to show that a failed read clears it and does not leave an old depth looking
  // valid.
  net.Valid = 1;
  EXPECT_FALSE(plotter.ReadNetData(false, net, mean, a, b));
  EXPECT_EQ(net.Valid, 0);
  EXPECT_FALSE(plotter.SetIntChannel(16, 1));
  EXPECT_FALSE(plotter.WriteNetOpening('B', 1));
  EXPECT_FALSE(plotter.RecordingSuspended());
  // These two return nothing; without a block they must simply come back, and must not create one.
  plotter.ClearVesselRecord();
  plotter.ClearPlotterLines();
  EXPECT_TRUE(testsupport::LeftoverShmObjects().empty()) << "looking creates nothing";

  TShipData service;
  ASSERT_TRUE(service.CreateVesselData());
  // The same link that failed above now succeeds without being told to reopen, so a plotter
  // started before the service does not need a restart.
  EXPECT_TRUE(plotter.SetIntChannel(16, 1));
  EXPECT_TRUE(plotter.RecordingSuspended());
}

TEST_F(NoRecordTest, MissingRecordIsReportedOnceADay) {
  std::vector<std::string> sent;
  TShipData::SetNetworkMessageSink([&](const std::string& s) { sent.push_back(s); });
  TShipData first, second;  // each tries once as it is made
  // Construction is attempt 1 and the loop makes 119999 more, so 120000 attempts pass in silence
  // and the next one sends the warning.
  for (int i = 1; i < 120000; ++i) first.OpenVesselData();
  EXPECT_TRUE(sent.empty());
  first.OpenVesselData();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0],
            "Warning! ORVKeelby shared memory not available. Please ensure ORVKeelby is running");
  // With its construction the second link also reaches 120001 attempts, the count at which the
  // first one warned. It stays silent because the daily limit is shared by all links in the
  // program.
  for (int i = 1; i < 120001; ++i) second.OpenVesselData();
  EXPECT_EQ(sent.size(), 1u) << "one warning a day for the whole program";
}

}  // namespace
