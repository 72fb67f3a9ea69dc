#pragma once
// An NMEA 0183 sentence as an instrument sends it: "$" + body + "*" + checksum + CR LF.
#include <cstdio>
#include <string>

namespace testsupport {

inline std::string NmeaSentence(const std::string& body) {
  unsigned char sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

}  // namespace testsupport
