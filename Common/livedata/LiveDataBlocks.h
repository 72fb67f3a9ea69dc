// Byte layouts of the named blocks the programs share. These are a format between programs:
// packed, little-endian, IEEE floats; every offset is pinned below. Texts are single-byte
// character arrays, zero-terminated when shorter than the field.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The structs describe the bytes as they lie, with no swapping, so a big-endian build has to fail
// here.
static_assert(std::endian::native == std::endian::little, "the shared blocks are little-endian");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE single and double expected");

namespace livedata {

// On Windows the Global prefix puts a named object in the namespace that all sessions share. The
// names below have no prefix and so belong to the namespace of the caller's session.
inline constexpr char kVesselBlockName[] = "Global\\ORVKEELBY_DATA";
inline constexpr char kPlotterDataName[] = "SPP_Data";
inline constexpr char kPlotterMarksName[] = "SPP_Marks";
inline constexpr char kPlotterLinesName[] = "SPP_Lines";
inline constexpr char kNavBlockName[] = "BENTHORANAV";
inline constexpr int kBlockTimeoutMs = 5000;

#pragma pack(push, 1)

// One radar target.
struct TTargetSlot {
  // With this field the slot has three 2-byte and six 4-byte fields, 30 bytes in all. Without the
  // packing, Range would move from offset 6 to 8 and the slot would grow to 32.
  std::uint16_t NewData;  // 1: written by the hub, not yet read
  std::int16_t Number;
  std::int16_t Valid;  // 1: valid
  float Range;
  float TimeToCpa;
  float Cpa;
  float Speed;
  float Heading;
  float Bearing;
};

// The live vessel record "Global\ORVKEELBY_DATA".
struct TVesselRecord {
  // Other programs find the fields by offset, so these two bytes must stay to keep Year at 2. A
  // field must not be inserted, resized or moved; a new one would have to take reserved bytes of
  // the same length.
  std::uint8_t Reserved0[2];
  std::uint16_t Year;  // of the last fix (UTC)
  std::uint16_t Month;
  std::uint16_t Day;
  std::uint16_t Hour;
  std::uint16_t Minute;
  std::uint16_t Second;
  double Latitude;
  double Longitude;
  float Depth;               // ch 8, sounder depth, metres
  float Heading;             // ch 6
  float Course;              // ch 5
  float Speed;               // ch 4
  std::uint16_t F1;          // status word 1
  std::uint16_t F2;          // status word 2
  std::uint16_t Suspended;   // ch 16, 1 while database logging is off
  // This single byte puts the next fields on odd offsets, from NetLatitude at 53 to NetKind at
  // 117; NetKind, also one byte, brings Roughness back to an even 118. Copy such fields out by
  // value, since a pointer to one is not aligned for its type.
  std::uint8_t NetDataKind;  // 3: net system of kind 6
  double NetLatitude;
  double NetLongitude;
  std::int32_t NetPosition[4];  // passed through to the net display
  float NetDepth;               // ch 9
  float WaterTemperature;       // ch 7
  float NetHeight;              // ch 10
  float NetHeading;             // ch 18
  float NetSpread;              // ch 11
  // The number in this name is the byte offset, as in NetValue109 and Ntddt448. In Sensor107 it is
  // the channel, and that field lies at 416.
  std::int32_t NetValue105;
  std::int32_t NetValue109;
  float NetOpening;          // ch 17
  char NetKind;              // 'M' midwater, 'B' other
  std::int16_t Roughness;    // ch 15
  std::int16_t Hardness;     // ch 13
  std::int32_t RHDepth;      // ch 14
  std::int32_t PeanoLevel;   // ch 103
  std::int32_t CellsWritten; // ch 106
  std::int32_t CellsCleaned; // ch 113
  // A text of 40 characters fills the field and has no closing zero, so a reader must stop at the
  // field's size. The same holds for StationName.
  char DatabasePath[40];     // ch 104
  std::uint16_t HubRunning;  // ch 0
  std::uint16_t TideInUse;   // ch 1
  std::uint16_t Reserved182;
  std::uint16_t RHLogging;     // ch 108
  std::int32_t StationRange;   // ch 2, metres
  double TideHeight;           // metres
  double FixDateTime;          // date-time of offsets 2..12
  double TideWritten;          // local date-time of the last tide height
  double HandOver;             // local date-time of the logging service's last hand-over
  char StationName[40];        // ch 3
  // Five slots of 30 bytes take up 262 to 411, which puts the next field at 412.
  TTargetSlot Targets[5];
  std::uint32_t Reserved412;
  float Sensor107;             // ch 107
  std::uint32_t Reserved420;
  // The index does not follow the channel all the way: entries 0 to 4 are channels 19 to 23, entry
  // 5 is channel 28.
  float NetSensors[6];         // ch 19, 20, 21, 22, 23, 28
  std::int32_t Ntddt448;       // ch 24
  std::int32_t Ntddt452;       // ch 25
  float PortSensors[3];        // ch 29, 30, 31
  float StarboardSensors[3];   // ch 33, 34, 35
  std::int32_t Nttrp480;       // ch 32
  std::int32_t Nttrs484;       // ch 36
  std::int32_t Ntwgs488;       // ch 38
  float Ntwgs492;              // ch 37
  // Entry i is channel 39 + i, so the stream speed is entry 2 and its direction entry 3. These 16
  // bytes from 496 end the record at 512.
  float TideExtra[4];          // ch 39..42 (41 stream speed, 42 stream direction)
};

// "SPP_Data": only the fields this system touches; the outside plotter owns the rest.
struct TPlotterDataBlock {
  // The plotter's own bytes are here as filler that puts the fields in place: 65 + 16 + 48 + 32 +
  // 50 = 211. Write single fields and not a whole copy of the struct, or bytes the plotter has
  // changed since would go back to old values.
  std::uint8_t Outside0[65];
  double NetLatitude;
  double NetLongitude;
  std::uint8_t Outside81[48];
  double ViewLatitude1;
  double ViewLongitude1;
  double ViewLatitude2;
  double ViewLongitude2;
  std::uint8_t Outside161[50];
};

struct TPlotterMark {
  double Latitude;
  double Longitude;
  std::uint8_t Symbol;  // 254 fish, 87 danger, 99 shapes
  std::int32_t Colour;
  // Room for 10 characters and a closing zero, or for 11 without one.
  char Name[11];
  float Height;
};

// The array is indexed from 0, so marks 1..64 are entries 0..63 and ours are entries 64..95.
// kOutsideMarkSlots is thus also the index of our first entry.
inline constexpr int kPlotterMarkSlots = 96;   // 1..64 the outside plotter's, 65..96 ours
inline constexpr int kOutsideMarkSlots = 64;

struct TPlotterMarksBlock {
  std::uint8_t OutsideChanged;
  std::uint8_t PlotterChanged;
  TPlotterMark Marks[kPlotterMarkSlots];
};

// Because of the end mark a line cannot contain the point at latitude 0, longitude 0. A line that
// uses all 100 points has no room for the mark, so a reader must also stop at kLinePoints.
struct TPlotterLinePoint {
  double Latitude;  // a point with both zero ends the line
  double Longitude;
};

inline constexpr int kLinePoints = 100;
inline constexpr int kLinesPerSet = 32;

// The fields before the points take 1 + 4 + 1 + 4 = 10 bytes, and 100 points of 16 bytes bring the
// line to 1610.
struct TPlotterLine {
  std::uint8_t Style;  // 0..4
  std::uint8_t Reserved1[4];
  std::uint8_t Attribute;
  std::int32_t Colour;
  TPlotterLinePoint Points[kLinePoints];
};

// After the two flags each set takes 32 * 1610 = 51520 bytes, so the second starts at 51522 and
// the block ends at 103042. Changing kLinePoints or kLinesPerSet therefore changes the shared
// format.
struct TPlotterLinesBlock {
  std::uint8_t OutsideChanged;
  std::uint8_t PlotterChanged;
  TPlotterLine Outside[kLinesPerSet];  // set 1
  TPlotterLine Own[kLinesPerSet];      // set 2
};

// "BENTHORANAV".
struct TNavRecord {
  std::uint8_t Reserved0;
  std::uint8_t Request;  // 1: a go-to request is pending
  std::int32_t Reserved2;
  // The position is split into whole degrees and minutes, so 12.5 degrees is 12 here and 30 in
  // LatMinutes. As the sign is ignored, the hemisphere has to come from North and East.
  std::int32_t LatDegrees;  // sign ignored
  std::int32_t LonDegrees;
  std::uint8_t North;
  std::uint8_t East;
  double LatMinutes;
  double LonMinutes;
  double BoatLatitude;
  double BoatLongitude;
  // Reserved fields carry their offset in the name: this one fills 48..95 and the next 96..135.
  std::uint8_t Reserved48[48];
  char Reserved96[40];
  // This last byte counts toward the size of 137 that the tests below expect, so it cannot be
  // dropped as unused.
  std::uint8_t Reserved136;
};

#pragma pack(pop)

// The layouts are shared with programs built elsewhere: pin every offset.
static_assert(sizeof(TTargetSlot) == 30);
// The size alone would not catch two fields of equal width that changed places, so the offsets are
// tested too.
static_assert(offsetof(TTargetSlot, NewData) == 0 && offsetof(TTargetSlot, Number) == 2 &&
              offsetof(TTargetSlot, Valid) == 4 && offsetof(TTargetSlot, Range) == 6 &&
              offsetof(TTargetSlot, TimeToCpa) == 10 && offsetof(TTargetSlot, Cpa) == 14 &&
              offsetof(TTargetSlot, Speed) == 18 && offsetof(TTargetSlot, Heading) == 22 &&
              offsetof(TTargetSlot, Bearing) == 26);

// The offsets below have a test each, so a failed build points at the field that moved. Look at
// the first failure, as the fields behind it shift along.
static_assert(sizeof(TVesselRecord) == 512);
static_assert(offsetof(TVesselRecord, Year) == 2);
static_assert(offsetof(TVesselRecord, Month) == 4);
static_assert(offsetof(TVesselRecord, Day) == 6);
static_assert(offsetof(TVesselRecord, Hour) == 8);
static_assert(offsetof(TVesselRecord, Minute) == 10);
static_assert(offsetof(TVesselRecord, Second) == 12);
static_assert(offsetof(TVesselRecord, Latitude) == 14);
static_assert(offsetof(TVesselRecord, Longitude) == 22);
static_assert(offsetof(TVesselRecord, Depth) == 30);
static_assert(offsetof(TVesselRecord, Heading) == 34);
static_assert(offsetof(TVesselRecord, Course) == 38);
static_assert(offsetof(TVesselRecord, Speed) == 42);
static_assert(offsetof(TVesselRecord, F1) == 46);
static_assert(offsetof(TVesselRecord, F2) == 48);
static_assert(offsetof(TVesselRecord, Suspended) == 50);
static_assert(offsetof(TVesselRecord, NetDataKind) == 52);
static_assert(offsetof(TVesselRecord, NetLatitude) == 53);
static_assert(offsetof(TVesselRecord, NetLongitude) == 61);
static_assert(offsetof(TVesselRecord, NetPosition) == 69);
static_assert(offsetof(TVesselRecord, NetDepth) == 85);
static_assert(offsetof(TVesselRecord, WaterTemperature) == 89);
static_assert(offsetof(TVesselRecord, NetHeight) == 93);
static_assert(offsetof(TVesselRecord, NetHeading) == 97);
static_assert(offsetof(TVesselRecord, NetSpread) == 101);
static_assert(offsetof(TVesselRecord, NetValue105) == 105);
static_assert(offsetof(TVesselRecord, NetValue109) == 109);
static_assert(offsetof(TVesselRecord, NetOpening) == 113);
static_assert(offsetof(TVesselRecord, NetKind) == 117);
static_assert(offsetof(TVesselRecord, Roughness) == 118);
static_assert(offsetof(TVesselRecord, Hardness) == 120);
static_assert(offsetof(TVesselRecord, RHDepth) == 122);
static_assert(offsetof(TVesselRecord, PeanoLevel) == 126);
static_assert(offsetof(TVesselRecord, CellsWritten) == 130);
static_assert(offsetof(TVesselRecord, CellsCleaned) == 134);
static_assert(offsetof(TVesselRecord, DatabasePath) == 138);
static_assert(offsetof(TVesselRecord, HubRunning) == 178);
static_assert(offsetof(TVesselRecord, TideInUse) == 180);
static_assert(offsetof(TVesselRecord, Reserved182) == 182);
static_assert(offsetof(TVesselRecord, RHLogging) == 184);
static_assert(offsetof(TVesselRecord, StationRange) == 186);
static_assert(offsetof(TVesselRecord, TideHeight) == 190);
static_assert(offsetof(TVesselRecord, FixDateTime) == 198);
static_assert(offsetof(TVesselRecord, TideWritten) == 206);
static_assert(offsetof(TVesselRecord, HandOver) == 214);
static_assert(offsetof(TVesselRecord, StationName) == 222);
static_assert(offsetof(TVesselRecord, Targets) == 262);
static_assert(offsetof(TVesselRecord, Reserved412) == 412);
static_assert(offsetof(TVesselRecord, Sensor107) == 416);
static_assert(offsetof(TVesselRecord, Reserved420) == 420);
static_assert(offsetof(TVesselRecord, NetSensors) == 424);
static_assert(offsetof(TVesselRecord, Ntddt448) == 448);
static_assert(offsetof(TVesselRecord, Ntddt452) == 452);
static_assert(offsetof(TVesselRecord, PortSensors) == 456);
static_assert(offsetof(TVesselRecord, StarboardSensors) == 468);
static_assert(offsetof(TVesselRecord, Nttrp480) == 480);
static_assert(offsetof(TVesselRecord, Nttrs484) == 484);
static_assert(offsetof(TVesselRecord, Ntwgs488) == 488);
static_assert(offsetof(TVesselRecord, Ntwgs492) == 492);
static_assert(offsetof(TVesselRecord, TideExtra) == 496);

static_assert(sizeof(TPlotterDataBlock) == 211);
static_assert(offsetof(TPlotterDataBlock, NetLatitude) == 65);
static_assert(offsetof(TPlotterDataBlock, NetLongitude) == 73);
static_assert(offsetof(TPlotterDataBlock, ViewLatitude1) == 129);
static_assert(offsetof(TPlotterDataBlock, ViewLongitude1) == 137);
static_assert(offsetof(TPlotterDataBlock, ViewLatitude2) == 145);
static_assert(offsetof(TPlotterDataBlock, ViewLongitude2) == 153);

static_assert(sizeof(TPlotterMark) == 36);
static_assert(offsetof(TPlotterMark, Longitude) == 8 && offsetof(TPlotterMark, Symbol) == 16 &&
              offsetof(TPlotterMark, Colour) == 17 && offsetof(TPlotterMark, Name) == 21 &&
              offsetof(TPlotterMark, Height) == 32);
// Two flag bytes and 96 marks of 36 bytes: 2 + 3456.
static_assert(sizeof(TPlotterMarksBlock) == 3458);
static_assert(offsetof(TPlotterMarksBlock, Marks) == 2);

static_assert(sizeof(TPlotterLinePoint) == 16);
static_assert(sizeof(TPlotterLine) == 1610);
static_assert(offsetof(TPlotterLine, Attribute) == 5 && offsetof(TPlotterLine, Colour) == 6 &&
              offsetof(TPlotterLine, Points) == 10);
static_assert(sizeof(TPlotterLinesBlock) == 103042);
static_assert(offsetof(TPlotterLinesBlock, Outside) == 2);
static_assert(offsetof(TPlotterLinesBlock, Own) == 51522);

static_assert(sizeof(TNavRecord) == 137);
static_assert(offsetof(TNavRecord, Request) == 1);
static_assert(offsetof(TNavRecord, LatDegrees) == 6);
static_assert(offsetof(TNavRecord, LonDegrees) == 10);
static_assert(offsetof(TNavRecord, North) == 14);
static_assert(offsetof(TNavRecord, East) == 15);
static_assert(offsetof(TNavRecord, LatMinutes) == 16);
static_assert(offsetof(TNavRecord, LonMinutes) == 24);
static_assert(offsetof(TNavRecord, BoatLatitude) == 32);
static_assert(offsetof(TNavRecord, BoatLongitude) == 40);
static_assert(offsetof(TNavRecord, Reserved48) == 48);
static_assert(offsetof(TNavRecord, Reserved96) == 96);
static_assert(offsetof(TNavRecord, Reserved136) == 136);

}  // namespace livedata
