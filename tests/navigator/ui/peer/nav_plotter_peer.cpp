// Stand-in plotter for the navigator's tests.
//   nav_plotter_peer plotter <lat> <lon> [step]: once a second writes the vessel position (moved
//     north by `step` degrees each time) into the navigator block; a pending go-to request is
//     printed as "REQUEST <latdeg> <latmin> <north> <londeg> <lonmin> <east>", cleared, then
//     "CLEARED" is printed. Ends when its input closes.
//   nav_plotter_peer quit: posts WM_QUIT to the navigator's application window.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Common/livedata/ShipDataX.h"
#include "platform/winmsg/WinMsg.h"

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "quit") {
    auto w = winmsg::FindWindow("TApplication", "Benthora Navigator");
    const bool ok = w && winmsg::PostMessage(w, winmsg::WM_QUIT, 0, 0);
    std::printf(ok ? "POSTED\n" : "NOWINDOW\n");
    return ok ? 0 : 1;
  }
  if (mode != "plotter" || argc < 4) return 2;
  double lat = std::atof(argv[2]);
  const double lon = std::atof(argv[3]);
  const double step = argc > 4 ? std::atof(argv[4]) : 0;
  TShipData::SetLogSink([](const std::string&) {});
  TShipData::SetNetworkMessageSink([](const std::string&) {});
  TShipData link;
  auto last = std::chrono::steady_clock::now() - std::chrono::seconds(2);
  std::printf("READY\n");
  std::fflush(stdout);
  for (;;) {
    pollfd p{0, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buf[64];
      if (read(0, buf, sizeof buf) <= 0) return 0;
    }
    if (std::chrono::steady_clock::now() - last >= std::chrono::seconds(1)) {
      last = std::chrono::steady_clock::now();
      if (link.WriteNavPosition(lat, lon)) {
        std::printf("WROTE %.6f %.6f\n", lat, lon);
        std::fflush(stdout);
        lat += step;
      }
    }
    livedata::TNavRecord r{};
    if (link.ReadNavRecord(r) && r.Request == 1) {
      std::printf("REQUEST %d %.2f %d %d %.2f %d\n", int(r.LatDegrees), r.LatMinutes, int(r.North), int(r.LonDegrees),
                  r.LonMinutes, int(r.East));
      link.WriteNavValue(102, 0);
      std::printf("CLEARED\n");
      std::fflush(stdout);
    }
  }
}
