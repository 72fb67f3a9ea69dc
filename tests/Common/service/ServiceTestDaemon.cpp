// service_test_daemon <service name> [--ready-after ms] [--ignore-stop] [--linger ms] [--lifetime ms] [--lets-go]
// Announces itself as the running service (after a delay when asked), stops on SIGTERM (unless
// told to ignore it), follows release and reopen requests when told to, and lingers after
// withdrawing when asked. Ends after its lifetime (a minute
// unless told) in any case, so that a failed test leaves nothing running.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/services/Services.h"

using namespace platform::services;

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    int readyAfter = 0, linger = 0, lifetime = 60000;
    bool ignoreStop = false, letsGo = false;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--ready-after") && i + 1 < argc) readyAfter = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--linger") && i + 1 < argc) linger = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--lifetime") && i + 1 < argc) lifetime = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--ignore-stop")) ignoreStop = true;
        else if (!std::strcmp(argv[i], "--lets-go")) letsGo = true;
    }
    if (ignoreStop)
        std::signal(SIGTERM, SIG_IGN);
    else
        installStopHandler();
    std::this_thread::sleep_for(std::chrono::milliseconds(readyAfter));
    {
        auto instance = ServiceInstance::announce(argv[1]);
        if (!instance) return 1;
        for (int waited = 0; waited < lifetime && !waitForStop(10); waited += 10)
            if (letsGo) instance->setReleased(releaseRequested());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(linger));
    return 0;
}
