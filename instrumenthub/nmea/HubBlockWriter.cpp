/*
 * Passes the sentence handlers' values on to the live-data link and turns the two status words
 * into text for the dialogs. The writer keeps no state beyond the link reference, so the link must
 * outlive it. The two text functions do not touch the link and work from the words they are given.
 */
#include "instrumenthub/nmea/HubBlockWriter.h"

#include "Common/livedata/ShipDataX.h"

namespace hubnmea {

void TShipDataBlockWriter::WritePosition(double latitude, double longitude) {
  link_.WritePosition(latitude, longitude);
}

void TShipDataBlockWriter::WriteFloat(int channel, float value) { link_.SetFloatChannel(channel, value); }

void TShipDataBlockWriter::WriteDateTime(int day, int month, int year, int hour, int minute, int second) {
  link_.SetDateAndTime(day, month, year, hour, minute, second);
}

void TShipDataBlockWriter::WriteTarget(int number, int valid, float range, float bearing, float course,
                                       float speed, float cpa, float timeToCpa) {
  link_.WriteTarget(number, valid, range, bearing, course, speed, cpa, timeToCpa);
}

void TShipDataBlockWriter::WriteStatusWords(std::uint16_t f1, std::uint16_t f2) {
  // The words go out as two separate link writes, F1 first.
  link_.WritePositionStatus(f1);
  link_.SetAuxStatus(f2);
}

// Bit b picks entry b of its table, so the order of the texts is the order of the bits, and each
// loop limit must match its table's length or the read runs past the end. An f1 of 6 has bits 1
// and 2 set and gives the position line and then the missing depth line.
std::vector<std::string> StatusErrorLines(std::uint16_t f1, std::uint16_t f2) {
  static const char* const kF1[] = {"Datetime problem from GPS",
                                    "Position problem - usually no new position from GPS",
                                    "No depth received since last log entry",
                                    "Depth outside predefined window",
                                    "Suspend data recording",
                                    "Invalid net depth",
                                    "Invalid net height"};
  static const char* const kF2[] = {"Bad or missing net depth", "Bad or missing net height",
                                    "Bad roughness hardness data", "Bad target",
                                    "Bad or missing net position", "No net depth"};
  std::vector<std::string> lines;
  for (int b = 0; b < 7; ++b)
    if ((f1 >> b) & 1u) lines.emplace_back(kF1[b]);
  for (int b = 0; b < 6; ++b)
    if ((f2 >> b) & 1u) lines.emplace_back(kF2[b]);
  return lines;
}

std::string StatusDialogText(std::uint16_t f1, std::uint16_t f2) {
  static const char* const kF1[] = {"Invalid or No datetime from vessel GPS.",
                                    "Position problem - usually no new position from GPS.",
                                    "No depth received since last log entry.", "Depth outside predefined range."};
  static const char* const kF2[] = {"Bad net depth", "Bad net height", "Bad roughness hardness record",
                                    "Bad target record"};
  std::string t = "Data Status Value1: " + std::to_string(f1) + "\r\n" + "Data Status Value2: " +
                  std::to_string(f2) + "\r\n";
  if (f1 == 0) t += "No errors";
  // Only the low four bits of each word have a text here; higher ones show just in the numbers
  // above. Each text brings its own line break in front, which leaves a blank line after the two
  // values.
  for (int b = 0; b < 4; ++b)
    if ((f1 >> b) & 1u) t += std::string("\r\n") + kF1[b];
  for (int b = 0; b < 4; ++b)
    if ((f2 >> b) & 1u) t += std::string("\r\n") + kF2[b];
  return t;
}

void TShipDataBlockWriter::WriteInt(int channel, std::int32_t value) { link_.SetIntChannel(channel, value); }

void TShipDataBlockWriter::ClearVesselRecord() { link_.ClearVesselRecord(); }

// Only a stored 1 means suspended. When the channel cannot be read the caller's variable is left
// as it was, so the result must be checked first.
bool TShipDataBlockWriter::ReadLoggingSuspended(bool& suspended) {
  std::int32_t v = 0;
  if (!link_.GetIntChannel(16, v)) return false;
  suspended = v == 1;
  return true;
}

}  // namespace hubnmea
