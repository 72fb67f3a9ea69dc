#pragma once
// Window messages between the suite's programs: a registered window is a Unix-domain datagram
// socket in a per-user runtime folder (mode 0700), so only the same user can post to it.
// Plain POSIX; TMessageWindow (MessageWindow.h) dispatches on the Qt GUI thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace winmsg {

constexpr uint32_t WM_NULL = 0;
constexpr uint32_t WM_CLOSE = 16;
constexpr uint32_t WM_QUIT = 18;
constexpr uint32_t WM_USER = 0x400;
// A second start of a program posts this to the running one, which comes to the front.
constexpr uint32_t WM_BRINGTOFRONT = 0x8000 + 0x101;

struct Message {
  uint32_t msg = 0;
  int32_t wParam = 0;
  int32_t lParam = 0;
};
constexpr size_t kMessageSize = 12;

class WinMsgError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The per-user folder holding the window sockets and presence locks. BENTHORA3D_RUNTIME_DIR
// names it outright (tests); else $XDG_RUNTIME_DIR/benthora3d; else /run/user/<uid>/benthora3d
// when that folder is the user's; else /tmp/benthora3d-<uid>.
// Created mode 0700; a folder owned by someone else or open to others is refused.
std::string RuntimeFolder();

// A found window; empty when none.
struct WindowHandle {
  std::string socketPath;
  explicit operator bool() const { return !socketPath.empty(); }
  bool operator==(const WindowHandle&) const = default;
};

// Class and/or caption, each compared without regard to case (as FindWindow does); an empty
// one matches any. Both empty find nothing.
WindowHandle FindWindow(const std::string& className, const std::string& caption);
bool IsWindow(const WindowHandle& h);
// Queues the message for the window; false when it is gone or its queue is full.
bool PostMessage(const WindowHandle& h, uint32_t msg, int32_t wParam, int32_t lParam);

// One registered window: holds its socket and the lock that marks it alive.
class TWindowRegistration {
 public:
  TWindowRegistration(const std::string& className, const std::string& caption);
  ~TWindowRegistration();
  TWindowRegistration(const TWindowRegistration&) = delete;
  TWindowRegistration& operator=(const TWindowRegistration&) = delete;

  int fd() const { return sock_; }
  WindowHandle handle() const { return {sockPath_}; }
  // Next queued message, without waiting; records from another user or of the wrong size are
  // dropped.
  std::optional<Message> Receive();

 private:
  int sock_ = -1;
  int lockFd_ = -1;
  std::string sockPath_;
  std::string infoPath_;
};

// Per-program presence: held while the program runs, so a second instance and other programs
// can tell that it does. Besides the user's own lock (one instance per user), a running program
// holds a shared lock on "<program>.present" in the installation's run folder (the group's, as
// the service layer names it), so that every user's programs can tell it runs.
class TProgramPresence {
 public:
  // Null when another process of this user holds it already.
  static std::unique_ptr<TProgramPresence> TryAcquire(const std::string& programName);
  ~TProgramPresence();
  TProgramPresence(const TProgramPresence&) = delete;
  TProgramPresence& operator=(const TProgramPresence&) = delete;

 private:
  TProgramPresence(int fd, int machineFd) : fd_(fd), machineFd_(machineFd) {}
  int fd_;
  int machineFd_;  // -1 when the run folder cannot hold it
};

// Whether the program runs for this user.
bool IsProgramRunning(const std::string& programName);
// Whether the program runs for any user of the machine (only the same user's can be posted to).
bool IsProgramRunningForAnyUser(const std::string& programName);

// Handles as plain numbers, for interfaces that keep a window as an integer (0: none). A number
// stands for the same window for the life of the process.
uintptr_t HandleToId(const WindowHandle& h);
WindowHandle IdToHandle(uintptr_t id);

}  // namespace winmsg
