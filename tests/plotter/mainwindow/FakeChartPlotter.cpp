// fake_chart_plotter: an outside chart plotter's main window for the plotter's tests. Registers
// the window class "Seaplot Pro", prints every message it receives as "<msg> <wParam> <lParam>",
// and posts what its input asks: "post <msg> <wParam> <lParam>" to the window "TView3Dfrm".
// Leaves when its input ends, or after two minutes.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>

#include "platform/winmsg/WinMsg.h"

int main() {
  winmsg::TWindowRegistration window("Seaplot Pro", "SeaPlot Pro");
  std::printf("ready\n");
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::string input;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p[2] = {{window.fd(), POLLIN, 0}, {0, POLLIN, 0}};
    if (::poll(p, 2, 200) <= 0) continue;
    while (auto m = window.Receive()) {
      std::printf("%u %d %d\n", m->msg, m->wParam, m->lParam);
      std::fflush(stdout);
    }
    if (p[1].revents & (POLLIN | POLLHUP)) {
      char buf[256];
      const ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) return 0;
      input.append(buf, std::size_t(n));
      for (std::size_t nl; (nl = input.find('\n')) != std::string::npos; input.erase(0, nl + 1)) {
        std::istringstream line(input.substr(0, nl));
        std::string word;
        unsigned msg = 0;
        int w = 0, l = 0;
        if (line >> word >> msg >> w >> l && word == "post")
          winmsg::PostMessage(winmsg::FindWindow("TView3Dfrm", ""), msg, w, l);
      }
    }
  }
  return 0;
}
