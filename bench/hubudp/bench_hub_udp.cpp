// The real orvkeelby3d fed NMEA over UDP on the loopback at a fixed rate, one sentence per
// datagram, while the kernel counts the datagrams its socket had to drop (the "drops" column of
// /proc/net/udp). `bench_hub_udp [sentences per second] [seconds]` (default 100000 for 10 s).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Common/livedata/ShipDataX.h"

// The run builds a private installation under /tmp, creates the live-data block and starts the hub
// as a child process that inherits the environment variables pointing to both. It waits for the
// hub's UDP socket to appear in /proc, sends recorded sentences at the paced rate and lets the
// receive queue empty. Drops and CPU time are differences between readings taken before and after
// the sending. Settings and variables must be in place before the spawn, and the child must still
// be running when its CPU time and socket are last read.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The hub's socket on the port: its receive queue (bytes) and drop count, or false when absent.
bool SocketState(int port, unsigned long& rxQueue, unsigned long& drops) {
  std::ifstream in("/proc/net/udp");
  std::string line;
  std::getline(in, line);
  char want[16];
  // The kernel lists the local address as hex address, colon and four upper-case hex digits of
  // port, so port 5000 is looked for as ":1388". Only this ending is compared, so the bound
  // address does not matter.
  std::snprintf(want, sizeof want, ":%04X", port);
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string sl, local, remote, st, queues, tr, retr, uid, timeout, inode, ref, pointer;
    unsigned long d = 0;
    // Thirteen blank-separated tokens per socket; the two queue sizes share one token, and the
    // drop count is the last.
    f >> sl >> local >> remote >> st >> queues >> tr >> retr >> uid >> timeout >> inode >> ref >> pointer >> d;
    if (local.size() < 5 || local.compare(local.size() - 5, 5, want) != 0) continue;
    // The token is send queue, colon, receive queue, both in hex: 00000000:00000A00 gives 2560
    // bytes.
    rxQueue = std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    drops = d;
    return true;
  }
  return false;
}

double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s;
  std::getline(in, s);
  // The process name stands in parentheses and may itself contain blanks or brackets, so counting
  // starts after the last closing one. The first token read is then field 3, which is why the loop
  // starts at 3 and finds user time in 14 and system time in 15.
  std::istringstream f(s.substr(s.rfind(')') + 2));
  std::string v;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && f >> v; ++i) {
    if (i == 14) utime = std::stoul(v);
    if (i == 15) stime = std::stoul(v);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace

int main(int argc, char** argv) {
  const long rate = argc > 1 ? std::atol(argv[1]) : 100000;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
  std::vector<std::string> lines;
  std::ifstream rec(HUB_NMEA_RECORDING);
  // getline strips the line feed, so it is put back and each datagram ends as a line.
  for (std::string l; std::getline(rec, l);)
    if (!l.empty()) lines.push_back(l + "\n");
  if (lines.empty()) return 1;

  // A set-up of our own: data folder, registry, settings with UDP listening on a free port.
  char tmpl[] = "/tmp/bench-hub-udp-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string data = dir + "/data";
  std::filesystem::create_directories(data);
  int port = 0;
  // Starting from the process id makes parallel runs likely to begin at different ports: id 12345
  // starts at 5345. A port counts as free once a trial bind succeeds, and that socket is closed
  // again so that the hub can bind it.
  for (int p = 5000 + ::getpid() % 4000; p < 10000 && !port; ++p) {
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(p));
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) port = p;
    ::close(s);
  }
  WriteText(dir + "/registry.ini", "[SOFTWARE\\Benthora3D]\nDataPath=" + data + "\nInstallPath=" + dir + "\n");
  WriteText(data + "/AllUsers.profile", "[ALLUSERS]\nORVKeelbySet=1\n");
  std::string ini = "[COMM]\nUDPEnabled=1\nUDPPort=" + std::to_string(port) + "\n";
  // All sixteen devices name a path that is not created here, which leaves UDP as the input being
  // fed.
  for (int i = 1; i <= 16; ++i) ini += "Device" + std::to_string(i) + "=" + dir + "/none\n";
  ini += "[NMEA]\nPosSource=2\nVDHeading=3\n";
  WriteText(data + "/ORVKeelby.ini", ini);
  ::setenv("BENTHORA3D_REGISTRY", (dir + "/registry.ini").c_str(), 1);
  ::setenv("BENTHORA3D_RUNTIME_DIR", (dir + "/run").c_str(), 1);
  ::setenv("BENTHORA3D_SHM_NAMESPACE", ("benchudp" + std::to_string(::getpid())).c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int rc = 1;
  {
    TShipData service;  // the logging service's block
    if (!service.CreateVesselData()) return 1;

    pid_t hub = -1;
    char* hubArgv[] = {const_cast<char*>(ORVKEELBY3D_EXE), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child's standard output is discarded so that only the benchmark's figures are printed;
    // its error output still shows.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    if (::posix_spawn(&hub, ORVKEELBY3D_EXE, &fa, nullptr, hubArgv, environ) != 0) return 1;
    posix_spawn_file_actions_destroy(&fa);

    unsigned long queue = 0, drops0 = 0, drops = 0;
    const auto ready = Clock::now() + 30s;
    while (!SocketState(port, queue, drops0) && Clock::now() < ready) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(1s);  // the hub's start-up settles
    // Read again after the pause, so that drops during start-up are not counted.
    SocketState(port, queue, drops0);

    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // Paced in slices of 1 ms: each slice sends what the rate asks for by then.
    const double cpu0 = CpuSeconds(hub);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    unsigned long long sent = 0, failed = 0;
    size_t i = 0;
    unsigned long maxQueue = 0;
    for (auto now = start; now < end; now = Clock::now()) {
      // The target follows from the time since the start, not from the number of slices, so a late
      // wake-up is made up. At 100,000 a second, 100 are due after 1 ms; if the next slice begins
      // at 3 ms, 300 are due and 200 go out at once.
      const auto due = static_cast<unsigned long long>(std::chrono::duration<double>(now - start).count() * rate);
      while (sent < due) {
        if (::send(s, lines[i].data(), lines[i].size(), 0) < 0) ++failed;
        // Failed sends count as sent too: they are not retried and do not hold up the pacing.
        ++sent;
        if (++i == lines.size()) i = 0;
      }
      // Reading /proc in every slice would cost time, so at the default rate about one slice in
      // ten samples the queue. The figure is the largest sample, not a true peak.
      if (sent % 1000 < 100) {
        unsigned long q = 0, d = 0;
        if (SocketState(port, q, d) && q > maxQueue) maxQueue = q;
      }
      std::this_thread::sleep_until(now + 1ms);
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    // The hub works off what is queued.
    const auto drain = Clock::now() + 10s;
    while (SocketState(port, queue, drops) && queue > 0 && Clock::now() < drain) std::this_thread::sleep_for(20ms);
    SocketState(port, queue, drops);
    // Taken after the queue has drained, so work on the backlog is included, while the percentage
    // below divides by the sending time alone.
    const double cpu = CpuSeconds(hub) - cpu0;
    ::close(s);

    TTideStatus block;
    service.ReadTideStatus(block);
    std::printf("sent %llu sentences in %.2f s (%.0f/s), send errors %llu\n", sent, took, sent / took, failed);
    std::printf("hub's socket: %lu datagrams dropped by the kernel, largest receive queue %lu bytes\n",
                drops - drops0, maxQueue);
    std::printf("hub's CPU time %.2f s (%.0f %% of one core)\n", cpu, 100.0 * cpu / took);
    std::printf("block: lat %.5f lon %.5f depth %.2f F1 %u\n", block.Latitude, block.Longitude, block.Depth, block.F1);
    // Exit code 0 needs no drops and no failed sends, 2 means some were lost, and 1 is left for a
    // set-up that failed.
    rc = drops - drops0 == 0 && failed == 0 ? 0 : 2;

    ::kill(hub, SIGTERM);
    // Waiting for the hub to end keeps it from using the block or the folder while they are being
    // taken down.
    int status = 0;
    ::waitpid(hub, &status, 0);
  }
  std::filesystem::remove_all(dir);
  return rc;
}
