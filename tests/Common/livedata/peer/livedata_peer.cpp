// The other program in multi-process tests of the shared blocks. Commands (argv):
//   create <block> <size>         create the block, say "created" or the error, hold it until
//                                 stdin ends
//   lock <block> <size> <ms>      open the block, take its lock, say "locked"; hold it for ever
//                                 when ms < 0, else for ms and then say "unlocked"; stay until
//                                 stdin ends
//   writer <count>                write <count> records into the live-data record, each under
//                                 the lock, latitude and longitude always equal
//   hub                           write one fix through the link's channel writers
//   churn <block> <rounds>        open or create the block, bump its first byte under the lock,
//                                 close it again, <rounds> times
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include "Common/livedata/ShipDataX.h"

namespace {

void Say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

void WaitForEndOfInput() {
  char c;
  while (read(0, &c, 1) > 0) {
  }
}

int Create(const char* name, int size) {
  TORVSharedMemory block;
  block.SetShareName(name);
  block.SetSize(size);
  if (block.CreateMapping(false))
    Say("created");
  else
    Say(("failed:" + block.LastError()).c_str());
  WaitForEndOfInput();
  return 0;
}

int Lock(const char* name, int size, int holdMs) {
  TORVSharedMemory block;
  block.SetShareName(name);
  block.SetSize(size);
  if (!block.OpenMapping() || !block.Lock()) {
    Say("failed");
    return 1;
  }
  Say("locked");
  if (holdMs < 0)
    for (;;) pause();
  std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
  block.Unlock();
  Say("unlocked");
  WaitForEndOfInput();
  return 0;
}

int Writer(int count) {
  TORVSharedMemory block;
  block.SetShareName(livedata::kVesselBlockName);
  block.SetSize(sizeof(livedata::TVesselRecord));
  block.SetTimeout(livedata::kBlockTimeoutMs);
  if (!block.OpenMapping()) return 1;
  auto* rec = static_cast<livedata::TVesselRecord*>(block.MapView());
  if (!rec) return 1;
  for (int k = 1; k <= count; ++k) {
    if (!block.Lock()) return 2;
    rec->Latitude = k * 0.001;
    // Give a reader that ignored the lock every chance to see the two fields apart.
    std::this_thread::yield();
    rec->Longitude = k * 0.001;
    rec->Minute = static_cast<std::uint16_t>(k / 60 % 60);
    rec->Second = static_cast<std::uint16_t>(k % 60);
    rec->F1 = 0;
    block.Unlock();
  }
  block.UnmapView(rec);
  return 0;
}

int Hub() {
  TShipData link;
  bool ok = link.SetDateOrTime(0, 13, 12, 2026) && link.SetDateOrTime(1, 10, 20, 30) &&
            link.WritePosition(57.5, -3.25) && link.SetFloatChannel(8, 42.5) &&
            link.SetFloatChannel(6, 90) && link.SetFloatChannel(5, 92) &&
            link.SetFloatChannel(4, 7.5) && link.WritePositionStatus(0);
  return ok ? 0 : 1;
}

int Churn(const char* name, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    TORVSharedMemory block;
    block.SetShareName(name);
    block.SetSize(64);
    // The block may vanish between a refused create and the next open, when its last holder
    // leaves just then: try again, as the programs do at their next access.
    bool open = false;
    for (int attempt = 0; attempt < 100 && !open; ++attempt)
      open = block.OpenMapping() || block.CreateMapping(false);
    if (!open) return 1;
    auto* v = static_cast<unsigned char*>(block.MapView());
    if (!v || !block.Lock()) return 2;
    ++v[0];
    block.Unlock();
    block.UnmapView(v);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "create" && argc == 4) return Create(argv[2], std::atoi(argv[3]));
  if (cmd == "lock" && argc == 5) return Lock(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  if (cmd == "writer" && argc == 3) return Writer(std::atoi(argv[2]));
  if (cmd == "hub" && argc == 2) return Hub();
  if (cmd == "churn" && argc == 4) return Churn(argv[2], std::atoi(argv[3]));
  std::fprintf(stderr, "usage: livedata_peer create|lock|writer|hub|churn ...\n");
  return 64;
}
