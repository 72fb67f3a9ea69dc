#pragma once
// What the sentence handlers publish into the live-data block, and the hub's two status words.
// The block side goes through the program's live-data link: each write opens the block when it
// can, holds its mutex for the write only, and is a silent no-op while the block is absent.
#include <cstdint>
#include <string>
#include <vector>

class TShipData;

namespace hubnmea {

class IHubBlockWriter {
 public:
  virtual ~IHubBlockWriter() = default;
  virtual void WritePosition(double latitude, double longitude) = 0;
  // The float channels (4 speed, 5 course, 6 heading, 7 water temperature, 8 depth, ...).
  virtual void WriteFloat(int channel, float value) = 0;
  // The fix's date and time, under one lock.
  virtual void WriteDateTime(int day, int month, int year, int hour, int minute, int second) = 0;
  // The first free target slot; dropped when all five are pending.
  virtual void WriteTarget(int number, int valid, float range, float bearing, float course,
                           float speed, float cpa, float timeToCpa) = 0;
  virtual void WriteStatusWords(std::uint16_t f1, std::uint16_t f2) = 0;
  // Integer and word channels (16 logging suspended, ...).
  virtual void WriteInt(int channel, std::int32_t value) = 0;
  // "Clear Shared Memory": the vessel fields of the block emptied.
  virtual void ClearVesselRecord() {}
  // The database-logging word (channel 16) as the block holds it; false when unreadable.
  virtual bool ReadLoggingSuspended(bool& /*suspended*/) { return false; }
};

// The writer over the program's live-data link.
class TShipDataBlockWriter : public IHubBlockWriter {
 public:
  explicit TShipDataBlockWriter(TShipData& link) : link_(link) {}
  void WritePosition(double latitude, double longitude) override;
  void WriteFloat(int channel, float value) override;
  void WriteDateTime(int day, int month, int year, int hour, int minute, int second) override;
  void WriteTarget(int number, int valid, float range, float bearing, float course, float speed,
                   float cpa, float timeToCpa) override;
  void WriteStatusWords(std::uint16_t f1, std::uint16_t f2) override;
  void WriteInt(int channel, std::int32_t value) override;
  void ClearVesselRecord() override;
  bool ReadLoggingSuspended(bool& suspended) override;

 private:
  TShipData& link_;
};

// Bit helpers of the status bytes.
constexpr std::uint8_t SetBit(std::uint8_t b, int bit) { return static_cast<std::uint8_t>(b | (1u << bit)); }
constexpr std::uint8_t ClearBit(std::uint8_t b, int bit) { return static_cast<std::uint8_t>(b & ~(1u << bit)); }

// F1 and F2 as the hub keeps them (bytes) with the meaning of their bits.
struct THubStatusWords {
  enum F1Bit { DateTimeProblem = 0, PositionProblem = 1, NoDepth = 2, DepthOutside = 3 };
  enum F2Bit { BadNetDepth = 0, BadNetHeight = 1, BadRoughHard = 2, BadTarget = 3,
               BadNetPosition = 4, NoNetDepth = 5 };
  std::uint8_t F1 = 6;  // at start: position problem, no depth
  std::uint8_t F2 = 0;
  bool F1Bit(int bit) const { return (F1 >> bit) & 1u; }
  bool F2Bit(int bit) const { return (F2 >> bit) & 1u; }
  void SetF1(int bit, bool on) { F1 = on ? SetBit(F1, bit) : ClearBit(F1, bit); }
  void SetF2(int bit, bool on) { F2 = on ? SetBit(F2, bit) : ClearBit(F2, bit); }
};

// The incoming-data dialog's "Errors" memo: one line per set bit, F1 bits 0..6 then F2 bits 0..5.
std::vector<std::string> StatusErrorLines(std::uint16_t f1, std::uint16_t f2);
// The status dialog's memo ("Incoming data status").
std::string StatusDialogText(std::uint16_t f1, std::uint16_t f2);

}  // namespace hubnmea
