#include "platform/system/SystemMessage.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/system/Process.h"

namespace platform {

namespace {

constexpr int kUserWarning = (1 << 3) | 4;  // facility "user", severity "warning"

// The system log's socket; BENTHORA3D_SYSLOG_SOCKET names another (tests listen on their own).
std::string LogSocket() {
    const char* env = std::getenv("BENTHORA3D_SYSLOG_SOCKET");
    return env && *env ? env : "/dev/log";
}

// One line to the system log, as syslog(3) sends it (user facility, warning), but with the
// outcome told: 0 when the log took it, else the error number.
int SendToLog(const std::string& text) {
    const std::string path = LogSocket();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return ENAMETOOLONG;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    const std::string line = "<" + std::to_string(kUserWarning) + ">" + stamp + " " +
                             program_invocation_short_name + "[" + std::to_string(getpid()) + "]: " + text;

    int err = 0;
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0) return errno;
        bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        if (sent) {
            // A stream log reads up to the terminating zero.
            const size_t n = line.size() + (type == SOCK_STREAM ? 1 : 0);
            sent = ::send(fd, line.c_str(), n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
        }
        err = sent ? 0 : errno;
        ::close(fd);
        if (err != EPROTOTYPE) break;  // the socket is of the other kind: try that
    }
    return err;
}

}  // namespace

int sendSystemMessage(std::string_view text) {
    std::string t(text);
    const int result = SendToLog(t);
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (((display && *display) || (wayland && *wayland)) && bus && *bus) {
        std::string notify = findProgram("notify-send");
        if (!notify.empty()) startDetached({notify, "--", "Benthora", t});
    }
    return result;
}

}  // namespace platform
