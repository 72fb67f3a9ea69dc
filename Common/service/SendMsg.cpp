/*
 * Sends a warning through the platform's message call and, when a copy file is set, first appends
 * the text to it. The copy is best effort: if the file cannot be opened, the message still goes
 * out and the result is the platform's alone.
 */
#include "Common/service/SendMsg.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>

#include "platform/system/SystemMessage.h"

namespace SendMsg {

namespace {
std::mutex g_copiesMutex;
std::string g_copies;
}  // namespace

void KeepCopies(const std::string& file) {
  std::lock_guard lock(g_copiesMutex);
  g_copies = file;
}

int SendNetMessage(const std::string& text) {
  {
    std::lock_guard lock(g_copiesMutex);
    if (!g_copies.empty()) {
      const int fd = ::open(g_copies.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
      if (fd >= 0) {
        std::string line = text;
        // A line feed within the text would split one message over two lines.
        for (char& c : line)
          if (c == '\n') c = ' ';
        line += '\n';
        // One write: lines of several threads never mix.
        [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
        ::close(fd);
      }
    }
  }
  return platform::sendSystemMessage(text);
}

}  // namespace SendMsg
