/*
 * Cuts incoming characters into lines and verifies a sentence's checksum. SplitDatagram runs each
 * datagram through a fresh assembler, so no partial line carries over to the next datagram.
 */
#include "instrumenthub/core/NmeaInput.h"

namespace hub {

void TLineAssembler::Feed(const char* data, size_t n, const LineHandler& onLine) {
  for (size_t i = 0; i < n; ++i) {
    const char c = data[i];
    if (resync_) {
      if (c == '\n') {
        resync_ = false;
      } else if (c == '$') {
        resync_ = false;
        // This "$" already belongs to the next sentence, so it is kept as its first character.
        pending_.assign(1, c);
      }
      continue;
    }
    pending_.push_back(c);
    if (c == '\n') {
      std::string line;
      line.swap(pending_);
      if (onLine) onLine(line);
    } else if (pending_.size() > kMaxLine) {
      // Reached at the 1025th character when it is not a line feed.
      pending_.clear();
      resync_ = true;
      ++dropped_;
    }
  }
}

std::vector<std::string> SplitDatagram(const std::string& datagram) {
  std::vector<std::string> out;
  TLineAssembler lines;
  lines.Feed(datagram, [&out](const std::string& line) { out.push_back(line); });
  if (!lines.Pending().empty()) out.push_back(lines.Pending());
  return out;
}

bool VerifyChecksum(const std::string& sentence) {
  const auto star = sentence.find('*');
  if (star == std::string::npos) return true;
  unsigned char sum = 0;
  for (size_t i = 0; i < star; ++i)
    if (sentence[i] != '$') sum ^= static_cast<unsigned char>(sentence[i]);
  static const char kHex[] = "0123456789ABCDEF";
  const char want[2] = {kHex[sum >> 4], kHex[sum & 15]};
  // The size test comes first so that both digits exist before they are read. For "$AB*03", 0x41
  // XOR 0x42 is 0x03, which matches "03"; text after the digits is ignored.
  return sentence.size() >= star + 3 && sentence[star + 1] == want[0] && sentence[star + 2] == want[1];
}

}  // namespace hub
