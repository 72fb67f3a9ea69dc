// A program's link to the named blocks the suite shares: the live vessel record, the outside
// chart plotter's three exchange blocks and the navigator block.
//
// Blocks are opened lazily and each keeps one mapped view for the life of the link. Every access
// to a block's contents happens under that block's mutex (5000 ms time-out), only for the copy of
// the fields. Values read from a block are checked: a non-finite or implausible number is taken
// as missing (0), and texts are read bounded by their field.
//
// One link per thread: the object keeps reading state (last fix, position ring, net-depth ring).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Common/livedata/LiveDataBlocks.h"
#include "Common/shm/ORVSharedMemory.h"

// What ReadVesselRecord hands out. Fields the read does not reach keep their values.
struct TVesselReading {
  double Latitude = 0;
  double Longitude = 0;
  bool RecordingSuspended = false;
  double Speed = 0;
  double FixDateTime = 0;  // days since 30/12/1899
  std::uint16_t F1 = 0;
  std::uint16_t F2 = 0;
  int Roughness = 0;
  int Hardness = 0;
  double WaterTemperature = 0;
  double Course = 0;
  double Heading = 0;
  double Depth = 0;  // metres times the depth factor
  // The hub wrote the record since the last read (its fix time moved), whether or not the
  // position in it is valid: the depth and status words in it are current.
  bool Fresh = false;
};

struct TTargetReading {
  int Number = 0;
  int Valid = 0;
  double Range = 0;
  double Bearing = 0;
  double Heading = 0;
  double Speed = 0;
  double Cpa = 0;
  double TimeToCpa = 0;
  int NewData = 0;
};

struct TNetRecord {
  int Valid = 0;  // 1 when Depth passed the spike filter
  double Depth = 0;
  double WaterTemperature = 0;
  double Height = 0;
  double Heading = 0;
  double Spread = 0;
  std::int32_t Value105 = 0;
  std::int32_t Value109 = 0;
  double Opening = 0;
  double NetLatitude = 0;
  double NetLongitude = 0;
  std::int32_t NetPosition[4] = {};
  float NetSensors[6] = {};  // channels 19..23, 28
  std::int32_t Ntddt448 = 0;
  std::int32_t Ntddt452 = 0;
  float PortSensors[3] = {};
  float StarboardSensors[3] = {};
  std::int32_t Nttrp480 = 0;
  std::int32_t Nttrs484 = 0;
  std::int32_t Ntwgs488 = 0;
  float Ntwgs492 = 0;
  int NetSystemKind = 1;  // 6 when the hub marks the data kind 3
  std::uint16_t F2 = 0;   // the hub's status word 2: which net values it holds bad or missing
};

struct TTideStatus {
  double TideWritten = 0;
  double HandOver = 0;
  double Latitude = 0;
  double Longitude = 0;
  std::int32_t PeanoLevel = 0;
  std::uint16_t TideInUse = 0;
  double Depth = 0;
  double TideHeight = 0;
  double StreamSpeed = 0;
  double StreamDirection = 0;
  std::string StationName;
  double FixDateTime = 0;
  std::string DatabasePath;
  std::uint16_t F1 = 0;
  std::uint16_t F2 = 0;
  std::int32_t CellsWritten = 0;
  std::int32_t CellsCleaned = 0;
  std::uint16_t Suspended = 0;
  bool HubRunning = false;
};

class TShipData {
 public:
  enum Block { VesselBlock, PlotterDataBlock, PlotterMarksBlock, PlotterLinesBlock, NavBlock };

  // Messages meant for the user (the "not available" warning) go out through this sink; by
  // default as the suite's network message to the own computer. Lock trouble (time-outs,
  // abandoned locks) goes to the log sink, the system log by default. Both are process-wide;
  // tests catch the messages here.
  using TMessageSink = std::function<void(const std::string& text)>;
  static void SetNetworkMessageSink(TMessageSink sink);
  static void SetLogSink(TMessageSink sink);

  TShipData();
  ~TShipData();
  TShipData(const TShipData&) = delete;
  TShipData& operator=(const TShipData&) = delete;

  TORVSharedMemory& SharedBlock(Block b) { return blocks_[b]; }

  bool OpenVesselData();
  bool OpenPlotterData();
  bool OpenPlotterMarks();
  bool OpenPlotterLines();
  bool OpenPlotterBlocks();
  bool OpenNavData();
  bool CreatePlotterData();
  bool CreatePlotterMarks();
  bool CreatePlotterLines();
  // The logging service's and the navigator's own blocks.
  bool CreateVesselData();
  bool CreateNavData();

  // The mapped views; callers lock SharedBlock() themselves around multi-field work.
  bool GetPlotterData(livedata::TPlotterDataBlock*& view);
  bool GetPlotterMarks(livedata::TPlotterMarksBlock*& view);
  bool GetPlotterLines(livedata::TPlotterLinesBlock*& view);

  // Live-data record, reading.
  bool ReadVesselRecord(TVesselReading& out);
  bool ReadPosition(double& latitude, double& longitude, std::uint16_t& f1);
  bool ReadTarget(int slot, TTargetReading& out);
  bool ReadNetData(bool reset, TNetRecord& net, double& mean, bool& netPositionInvalid,
                   bool& noNetDepth);
  bool ReadTideStatus(TTideStatus& out);
  bool RecordingSuspended();
  bool GetIntChannel(int channel, std::int32_t& value);
  void SetDepthFactor(int factor) { depthFactor_ = factor; }

  // Live-data record, writing. Results tell whether the block was open and locked; a channel
  // number a writer does not know writes nothing.
  bool SetIntChannel(int channel, std::int32_t value);
  bool SetFloatChannel(int channel, double value);
  bool SetSingleChannel(int channel, float value);
  bool SetMixedChannel(int channel, std::int32_t value, std::string_view text);
  bool SetTextChannel(int channel, std::string_view text);
  bool SetTimedValue(double tideHeight);
  bool WritePosition(double latitude, double longitude);
  bool WriteTarget(int number, int valid, float range, float bearing, float course, float speed,
                   float cpa, float timeToCpa);
  bool WritePositionStatus(std::uint16_t f1);
  bool SetAuxStatus(std::uint16_t f2);
  bool SetFlagField(bool on);
  bool SetAuxPosition(double latitude, double longitude);
  bool SetDateOrTime(int kind, int first, int second, int third);
  // The fix's date and time together under one lock, so no reader sees a new date with the old
  // time at midnight.
  bool SetDateAndTime(int day, int month, int year, int hour, int minute, int second);
  bool WriteNetOpening(char kindLetter, float opening);
  bool StampTime();
  void ClearVesselRecord();
  void ResetVesselRecord();
  float LastTideHeight() const { return lastTide_; }

  // Plotter exchange blocks.
  void ClearPlotterMarks();
  void ClearPlotterLines();

  // Navigator block.
  bool ReadNavRecord(livedata::TNavRecord& out);
  bool WriteNavValue(int channel, double value);
  bool WriteNavRecord(const livedata::TNavRecord& request);
  // The plotter's vessel position: both values under one lock, so the navigator never reads
  // a new latitude with an old longitude.
  bool WriteNavPosition(double latitude, double longitude);

  // Days since 30/12/1899 for a calendar date and time; false when they are not a valid one.
  static bool EncodeDateTime(int year, int month, int day, int hour, int minute, int second,
                             double& out);
  static double Now();

 private:
  class Locked;
  bool OpenBlock(Block b);
  void ReportRefusal(Block b);
  bool CreateBlock(Block b);
  bool Lock(Block b);
  void Unlock(Block b);
  livedata::TVesselRecord* Vessel() { return static_cast<livedata::TVesselRecord*>(views_[VesselBlock]); }
  // Copies the record under its lock; false when it is not open or not locked.
  bool Snapshot(livedata::TVesselRecord& copy);

  TORVSharedMemory blocks_[5];
  void* views_[5] = {};
  bool open_[5] = {};
  std::string refusalSent_[5];
  long vesselRetries_ = 0;

  int lastMinute_ = -1;
  int lastSecond_ = -1;
  float lastRawHeading_ = 0;
  double ringLat_[15] = {};
  double ringLon_[15] = {};
  int ringIndex_ = 0;
  bool ringFull_ = false;
  int depthFactor_ = 1;
  float depthOffset_ = 0;
  float netRing_[5] = {};
  int netIndex_ = 0;
  int netRejections_ = 0;
  float lastTide_ = 0;
};

namespace livedata {
// A fixed-length text field as a string: up to the first zero byte, never past the field.
std::string FieldText(const char* field, std::size_t size);
// Copies `text` into a field: at most `maxChars` characters, zero-filled after them.
void PutFieldText(char* field, std::size_t size, std::string_view text, std::size_t maxChars);
}  // namespace livedata
