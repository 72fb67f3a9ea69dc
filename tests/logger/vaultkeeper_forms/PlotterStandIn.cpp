// Stands in for another program's main window: registers a window by class and caption, prints
// "ready", and ends on WM_CLOSE unless told to stay ("stays").
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/winmsg/WinMsg.h"

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const bool stays = std::string(argv[3]) == "stays";
    winmsg::TWindowRegistration window(argv[1], argv[2]);
    std::printf("ready\n");
    std::fflush(stdout);
    for (int i = 0; i < 1200; ++i) {  // a minute at most
        while (auto m = window.Receive())
            if (m->msg == winmsg::WM_CLOSE && !stays) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 1;
}
