// Sentences per second through the hub's dispatcher: the recorded sentences of recording.nmea
// (or a file named on the command line) fed again and again, first without block writes, then
// into a real live-data block under its mutex. `bench_hub_nmea [recording] [seconds per run]`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Common/livedata/ShipDataX.h"
#include "instrumenthub/nmea/NmeaDispatcher.h"

namespace {

// Takes every write and keeps nothing: the dispatcher's own cost.
class TNullWriter : public hubnmea::IHubBlockWriter {
 public:
  void WritePosition(double, double) override { ++writes; }
  void WriteFloat(int, float) override { ++writes; }
  void WriteDateTime(int, int, int, int, int, int) override { ++writes; }
  void WriteTarget(int, int, float, float, float, float, float, float) override { ++writes; }
  void WriteStatusWords(std::uint16_t, std::uint16_t) override { ++writes; }
  void WriteInt(int, std::int32_t) override { ++writes; }
  std::uint64_t writes = 0;
};

double Run(hubnmea::TNmeaDispatcher& d, const std::vector<std::string>& lines, double seconds,
           std::uint64_t& count) {
  using C = std::chrono::steady_clock;
  const auto start = C::now();
  count = 0;
  double elapsed = 0;
  do {
    for (const std::string& l : lines) d.ProcessSentence(l, 0, false, false);
    count += lines.size();
    elapsed = std::chrono::duration<double>(C::now() - start).count();
  } while (elapsed < seconds);
  return static_cast<double>(count) / elapsed;
}

hubnmea::TNmeaConfig BenchConfig() {
  hubnmea::TNmeaConfig c;
  c.headingSource = "HEHDT";
  c.dateTimeSource = hubnmea::TDateTimeSource::ZDA;
  c.distanceTravelled = true;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc > 1 ? argv[1] : HUB_NMEA_RECORDING;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l + "\n");
  if (lines.empty()) {
    std::fprintf(stderr, "no sentences in %s\n", path.c_str());
    return 1;
  }
  std::printf("%zu recorded sentences from %s\n", lines.size(), path.c_str());

  TNullWriter null;
  hubnmea::TNmeaDispatcher plain(null);
  plain.SetConfig(BenchConfig());
  std::uint64_t n = 0;
  const double rate1 = Run(plain, lines, seconds, n);
  std::printf("parsed and dispatched, no block writes: %12.0f sentences/s (%llu sentences, %.2f writes each)\n",
              rate1, static_cast<unsigned long long>(n), static_cast<double>(null.writes) / static_cast<double>(n));
  std::printf("  bad checksums %llu, malformed %llu, unhandled %llu\n",
              static_cast<unsigned long long>(plain.Counters().badChecksum),
              static_cast<unsigned long long>(plain.Counters().malformed),
              static_cast<unsigned long long>(plain.Counters().unhandled));

  // A block of our own, as the logging service creates it.
  const std::string ns = "bench" + std::to_string(getpid());
  setenv("BENTHORA3D_SHM_NAMESPACE", ns.c_str(), 1);
  TShipData service;
  if (!service.CreateVesselData()) {
    std::fprintf(stderr, "cannot create the live-data block\n");
    return 1;
  }
  TShipData link;
  hubnmea::TShipDataBlockWriter writer(link);
  hubnmea::TNmeaDispatcher written(writer);
  written.SetConfig(BenchConfig());
  const double rate2 = Run(written, lines, seconds, n);
  std::printf("with block writes under the mutex:      %12.0f sentences/s (%llu sentences)\n", rate2,
              static_cast<unsigned long long>(n));
  TVesselReading r;
  if (link.ReadVesselRecord(r))
    std::printf("block: lat %.6f lon %.6f depth %.2f heading %.1f F1 %u\n", r.Latitude, r.Longitude, r.Depth,
                r.Heading, r.F1);
  return 0;
}
