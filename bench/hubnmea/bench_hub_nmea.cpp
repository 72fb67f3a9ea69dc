// Sentences per second through the hub's dispatcher: the recorded sentences of recording.nmea
// (or a file named on the command line) fed again and again, first without block writes, then
// into a real live-data block under its mutex, then on an event loop (as the hub's main thread
// takes datagrams) without and with the incoming-data dialog shown (offscreen) and refreshed as
// the panel refreshes it. `bench_hub_nmea [recording] [seconds per run]`.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "Common/livedata/ShipDataX.h"
#include "instrumenthub/nmea/NetSentences.h"
#include "instrumenthub/nmea/NmeaDispatcher.h"
#include "instrumenthub/panel/DataInfo.h"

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

class TNullNetWriter : public hubnmea::INetBlockWriter {
 public:
  void WriteNetPosition(double, double) override {}
};

// The recording on the event loop in batches of 64 sentences (a burst of datagrams), with or
// without the dialog; the dialog is refreshed every 250 ms from copies taken under the
// handlers' lock, as the panel does it.
double RunOnEventLoop(hubnmea::TNmeaDispatcher& d, hubnmea::TNetSentences& net, const std::vector<std::string>& lines,
                      double seconds, bool withDialog, std::uint64_t& count, int& refreshes) {
  hub::TdlgDataInfo dialog;
  QTimer refresh;
  refreshes = 0;
  if (withDialog) {
    dialog.show();
    refresh.setInterval(250);
    QObject::connect(&refresh, &QTimer::timeout, [&] {
      hub::TDataInfoView v;
      {
        const std::lock_guard lock(d.DisplayMutex());
        auto copy = d.DisplayCopy();
        v.nav = std::move(copy.nav);
        v.f1 = copy.f1;
        v.f2 = copy.f2;
        v.net = net.DisplayCopy();
      }
      dialog.ShowView(v);
      ++refreshes;
    });
    refresh.start();
  }
  count = 0;
  size_t i = 0;
  QElapsedTimer t;
  t.start();
  while (t.nsecsElapsed() < static_cast<qint64>(seconds * 1e9)) {
    for (int k = 0; k < 64; ++k) {
      d.ProcessSentence(lines[i], 0, false, false);
      if (++i == lines.size()) i = 0;
    }
    count += 64;
    QCoreApplication::processEvents();
  }
  return static_cast<double>(count) / (static_cast<double>(t.nsecsElapsed()) / 1e9);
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

  // The hub's main thread: the event loop with and without the incoming-data dialog.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  int qargc = 1;
  char qname[] = "bench_hub_nmea";
  char* qargv[] = {qname, nullptr};
  QApplication app(qargc, qargv);
  TNullNetWriter netWriter;
  hubnmea::TNetSentences net(written, writer, netWriter);
  written.AddHandler(&net);
  int refreshes = 0;
  const double rate3 = RunOnEventLoop(written, net, lines, seconds, false, n, refreshes);
  std::printf("event loop, no dialog:                  %12.0f sentences/s (%llu sentences)\n", rate3,
              static_cast<unsigned long long>(n));
  const double rate4 = RunOnEventLoop(written, net, lines, seconds, true, n, refreshes);
  std::printf("event loop, incoming-data dialog shown: %12.0f sentences/s (%llu sentences, %d refreshes)\n", rate4,
              static_cast<unsigned long long>(n), refreshes);
  std::printf("with the dialog: %.1f %% of the rate without it (goal: at least 80 %%)\n", 100.0 * rate4 / rate3);
  return rate4 >= 0.8 * rate3 ? 0 : 2;
}
