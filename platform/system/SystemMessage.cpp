#include "platform/system/SystemMessage.h"

#include <cstdlib>
#include <string>
#include <syslog.h>

#include "platform/system/Process.h"

namespace platform {

int sendSystemMessage(std::string_view text) {
    std::string t(text);
    // No openlog: the program's own name stays the log's identity.
    ::syslog(LOG_USER | LOG_WARNING, "%s", t.c_str());
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (((display && *display) || (wayland && *wayland)) && bus && *bus) {
        std::string notify = findProgram("notify-send");
        if (!notify.empty()) startDetached({notify, "--", "Benthora", t});
    }
    return 0;
}

}  // namespace platform
