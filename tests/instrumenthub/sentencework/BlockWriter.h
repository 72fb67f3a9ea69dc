#pragma once
// What the sentence work writes into the live data, kept by channel for the tests to read.
#include <cstdint>
#include <map>

#include "instrumenthub/nmea/HubBlockWriter.h"
#include "instrumenthub/nmea/NetSentences.h"

namespace hubtest {

struct TBlockWriter : hubnmea::IHubBlockWriter, hubnmea::INetBlockWriter {
  std::map<int, double> channels;
  void WritePosition(double, double) override {}
  void WriteFloat(int ch, float v) override { channels[ch] = v; }
  void WriteDateTime(int, int, int, int, int, int) override {}
  void WriteTarget(int, int, float, float, float, float, float, float) override {}
  void WriteStatusWords(std::uint16_t, std::uint16_t) override {}
  void WriteInt(int ch, std::int32_t v) override { channels[ch] = v; }
  void WriteNetPosition(double, double) override {}
};

}  // namespace hubtest
