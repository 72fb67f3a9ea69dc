#pragma once
// A UDP port nobody on this machine has bound yet, spread by process id so that test programs
// running side by side pick different ones; 0 when none was found.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace testsupport {

inline int FreeUdpPort() {
  for (int i = 0; i < 2000; ++i) {
    const int port = 4000 + (::getpid() * 13 + i * 7) % 6000;
    const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(static_cast<uint16_t>(port));
    const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (free) return port;
  }
  return 0;
}

}  // namespace testsupport
