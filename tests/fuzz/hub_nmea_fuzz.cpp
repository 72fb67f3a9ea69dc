// libFuzzer target for the hub's sentence dispatcher (scripts/fuzz-hub-nmea builds and runs it).
// The first bytes choose the selectors; the rest is lines of sentences. Whatever comes, nothing
// that is not a finite number or a possible position may reach the block.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "instrumenthub/nmea/NetSentences.h"
#include "instrumenthub/nmea/NmeaDispatcher.h"

namespace {

// Serves as both the hub and the net block writer, so values from either path meet the same
// checks. A violation aborts the process, which the fuzzer reports as a crash.
class TCheckingWriter : public hubnmea::IHubBlockWriter, public hubnmea::INetBlockWriter {
 public:
  void WriteNetPosition(double lat, double lon) override { WritePosition(lat, lon); }
  void WritePosition(double lat, double lon) override {
    // The extra 0.001 degree leaves room for rounding at the poles and the date line.
    if (!std::isfinite(lat) || !std::isfinite(lon) || std::fabs(lat) > 90.001 || std::fabs(lon) > 180.001) std::abort();
  }
  void WriteFloat(int, float v) override {
    if (!std::isfinite(v)) std::abort();
  }
  void WriteDateTime(int d, int m, int y, int h, int n, int s) override {
    // Fields are checked one by one, not as a calendar date: 31 February would pass, while second
    // 60 aborts.
    if (d < 1 || d > 31 || m < 1 || m > 12 || y < 1 || y > 9999 || h < 0 || h > 23 || n < 0 || n > 59 || s < 0 ||
        s > 59)
      std::abort();
  }
  void WriteTarget(int, int, float a, float b, float c, float d, float e, float f) override {
    for (float v : {a, b, c, d, e, f})
      if (!std::isfinite(v)) std::abort();
  }
  void WriteStatusWords(std::uint16_t f1, std::uint16_t f2) override {
    // The parameters are 16 bits wide, but each word must fit in one byte.
    if (f1 > 255 || f2 > 255) std::abort();
  }
  void WriteInt(int channel, std::int32_t v) override {
    // Roughness and hardness are scaled to 0..10000.
    if ((channel == 13 || channel == 15) && (v < 0 || v > 10000)) std::abort();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned a = data[0], b = data[1];
  hubnmea::TNmeaConfig c;
  static const char* kSources[] = {"VTG", "RMC", "GPHDT", "HEHDT", "HCHDT", "AGHDT", "AGVHW", "APHDG"};
  // Each table has eight entries, repeating some where needed, so a three-bit index stays in
  // bounds.
  static const char* kTalkers[] = {"SD", "Seascan", "RoxAnn", "IJ", "GP", "II", "None", "SD"};
  static const char* kSentences[] = {"DBT", "DPT", "DBS", "PSAP", "DBK", "None", "DBT", "DPT"};
  c.checksum = a & 1;
  c.posSource = static_cast<hubnmea::TPosSource>((a >> 1) % 3);
  c.headingSource = kSources[(a >> 3) & 7];
  // The selectors share bits, so settings are not independent. With b = 96 the course source is
  // HEHDT, forceNegative is on, the date source is RMC and the first sounder sentence is DBK.
  c.courseSource = kSources[(b >> 5) & 7];
  c.ignoreRmcWarning = a & 64;
  c.carMode = a & 128;
  c.sndTalker = kTalkers[b & 7];
  c.sndSentence = kSentences[(b >> 3) & 7];
  c.sndTalker2 = kTalkers[(b >> 2) & 7];
  c.sndSentence2 = kSentences[(b >> 4) & 7];
  c.oldJrc = b & 1;
  c.switchDepth = b & 2;
  c.setupMode = b & 4;
  c.distanceTravelled = b & 8;
  c.gpsOffset = (b & 16) ? 12.5 : 0;
  c.forceNegative = b & 32;
  c.dateTimeSource = (b & 64) ? hubnmea::TDateTimeSource::RMC : hubnmea::TDateTimeSource::ZDA;

  TCheckingWriter writer;
  hubnmea::TNmeaDispatcher d(writer);
  // Time starts at the clock's epoch and moves only in the loop below, so a saved input replays
  // with the same timing. Both objects read this one variable by reference.
  auto now = hubnmea::TNmeaDispatcher::Clock::time_point{};
  d.SetClock([&now] { return now; });
  d.SetUtcClock([] { return std::int64_t{1781352000}; });
  d.SetConfig(c);
  // Net sensors and seabed classification by the same bytes.
  static const char* kBrands[] = {"Disabled", "Seascan", "JRC", "RoxAnn", "Furuno"};
  static const char* kInputs[] = {"PSAP", "N/A", "PFEC"};
  hubnmea::TNetConfig nc;
  // With a = 5 and b = 3 this gives net type 6, brand Disabled and input PFEC.
  nc.netType = static_cast<int>((a ^ b) % 9);
  nc.brand = kBrands[((a >> 2) ^ (b >> 1)) % 5];
  nc.roughInput = kInputs[(a + b) % 3];
  nc.posTalker = (b & 128) ? "NT" : "II";
  nc.netDepthWindow.last = static_cast<int>(b % 4);
  nc.netHeightWindow.recover = static_cast<int>(a % 3);
  hubnmea::TNetSentences net(d, writer, writer);
  net.SetClock([&now] { return now; });
  net.SetConfig(nc);
  // Registered before the first sentence, so the net handler is in place for the whole input.
  d.AddHandler(&net);
  std::string line;
  int n = 0;
  for (size_t i = 2; i < size; ++i) {
    line.push_back(static_cast<char>(data[i]));
    // The newline stays in the line, and a last line without one is still sent. An input of just
    // two bytes sets everything up but sends nothing.
    if (data[i] == '\n' || i + 1 == size) {
      // The second argument cycles through 0, 1 and 2, and the flag is true for every fifth line,
      // starting with n = 4; the combinations repeat after 15 lines.
      d.ProcessSentence(line, n % 3, n % 5 == 4, false);
      line.clear();
      // After every fourth line the shared clock jumps 7 seconds before both status ticks, so code
      // that depends on elapsed time runs without real waiting.
      if (++n % 4 == 0) {
        now += std::chrono::seconds(7);
        net.StatusTick();
        d.StatusTick();
      }
    }
  }
  return 0;
}
