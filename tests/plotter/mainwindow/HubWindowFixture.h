#pragma once
// The main window beside the real hub (ORVKEELBY3D_EXE): the hub's serial devices point at
// nothing, its other settings are the test's; sentences reach it over UDP on the loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <thread>
#include <initializer_list>

#include "View3DFixture.h"
#include "support/FreeUdpPort.h"
#include "support/NmeaSentence.h"

extern char** environ;

class HubWindowFixture : public View3DFixture {
protected:
  using Setting = std::array<std::string, 3>;  // section, key, value

  void TearDown() override {
    StopHub();
    if (udp >= 0) ::close(udp);
    udp = -1;
    View3DFixture::TearDown();
  }

  // Starts the hub with these settings; its error output goes to "hub.err" in the root.
  void StartHub(std::initializer_list<Setting> settings = {}) {
    platform::IniFile(data + "/ORVKeelby.ini").update([&](platform::IniDocument& d) {
      for (int i = 1; i <= 16; ++i) d.setValue("COMM", "Device" + std::to_string(i), root + "/none");
      for (const Setting& s : settings) d.setValue(s[0], s[1], s[2]);
    });
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, (root + "/hub.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char* argv[] = {const_cast<char*>(ORVKEELBY3D_EXE), nullptr};
    ASSERT_EQ(::posix_spawn(&hub, ORVKEELBY3D_EXE, &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
  }

  // Starts the hub listening for UDP on a free port (positions from RMC) besides the settings;
  // Send then reaches it.
  void StartHubOnUdp(std::initializer_list<Setting> settings = {}) {
    const int port = testsupport::FreeUdpPort();
    ASSERT_GT(port, 0);
    std::vector<Setting> all = {{"COMM", "UDPEnabled", "1"}, {"COMM", "UDPPort", std::to_string(port)},
                                {"NMEA", "PosSource", "2"}};
    all.insert(all.end(), settings.begin(), settings.end());
    platform::IniFile(data + "/ORVKeelby.ini").update([&](platform::IniDocument& d) {
      for (const Setting& s : all) d.setValue(s[0], s[1], s[2]);
    });
    StartHub();
    udp = ::socket(AF_INET, SOCK_DGRAM, 0);
    hubAddress = sockaddr_in{};
    hubAddress.sin_family = AF_INET;
    hubAddress.sin_port = htons(uint16_t(port));
    hubAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  }

  // The sentence with its checksum, to the hub's UDP port.
  void Send(const std::string& body) { SendLine(testsupport::NmeaSentence(body)); }
  // A line as it stands (a recording's), to the hub's UDP port.
  void SendLine(const std::string& line) {
    ::sendto(udp, line.data(), line.size(), 0, reinterpret_cast<sockaddr*>(&hubAddress), sizeof hubAddress);
  }

  // Feeds the hub until a fix stands in the live-data block: datagrams sent before it listens
  // are lost.
  bool FedUntilAFixShows(const std::function<void()>& feed) {
    TShipData reader;
    TVesselReading r;
    return WaitFor([&] {
      feed();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      return reader.ReadVesselRecord(r) && r.Latitude != 0;
    }, 40000);
  }

  // Shows the plotter and has it follow the boat, through its real box.
  void ShowFollowingTheBoat(TView3Dfrm& w) {
    ShowAndGrab();
    if (!w.chkFollow->isChecked()) QTest::mouseClick(w.chkFollow, Qt::LeftButton);
    ASSERT_TRUE(w.chkFollow->isChecked());
  }

  void StopHub() {
    if (hub > 0) {
      ::kill(hub, hubStopSignal);
      ::waitpid(hub, nullptr, 0);
    }
    hub = -1;
  }

  pid_t hub = -1;
  int hubStopSignal = SIGKILL;

private:
  int udp = -1;
  sockaddr_in hubAddress{};
};
