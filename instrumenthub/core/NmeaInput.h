#pragma once
// How characters from the hub's inputs become sentences, and where the sentences go.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace hub {

// Receives every complete sentence. The sentence dispatcher and the forwarding implement it.
class IHubSentenceSink {
 public:
  virtual ~IHubSentenceSink() = default;
  // port: the input's port number (1..16), 0 for UDP.
  virtual void ProcessSentence(const std::string& text, int port, bool simulation, bool rawLog) = 0;
  // selector 0: the incoming data of the inputs.
  virtual void SendString(const std::string& text, int selector) = 0;
};

// One input's pending line: characters up to and including the line feed make a sentence.
// A line that grows past kMaxLine without a line feed is dropped and reading resynchronises at
// the next "$" or line feed, so a port sending garbage cannot eat memory.
class TLineAssembler {
 public:
  static constexpr size_t kMaxLine = 1024;
  using LineHandler = std::function<void(const std::string& line)>;

  void Feed(const char* data, size_t n, const LineHandler& onLine);
  void Feed(const std::string& s, const LineHandler& onLine) { Feed(s.data(), s.size(), onLine); }
  const std::string& Pending() const { return pending_; }
  size_t DroppedLines() const { return dropped_; }

 private:
  std::string pending_;
  bool resync_ = false;
  size_t dropped_ = 0;
};

// The sentences of one UDP datagram, cut by the inputs' line assembler: NMEA gateways send
// several in one, each ending in a line feed; a last one without a line feed is a sentence too.
std::vector<std::string> SplitDatagram(const std::string& datagram);

// The checksum rule: a sentence without "*" passes; otherwise the XOR of every character
// before the first "*" except "$" must equal the two upper-case hex digits after it.
bool VerifyChecksum(const std::string& sentence);

}  // namespace hub
