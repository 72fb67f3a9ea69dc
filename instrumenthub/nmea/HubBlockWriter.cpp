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
  link_.WritePositionStatus(f1);
  link_.SetAuxStatus(f2);
}

void TShipDataBlockWriter::WriteInt(int channel, std::int32_t value) { link_.SetIntChannel(channel, value); }

}  // namespace hubnmea
