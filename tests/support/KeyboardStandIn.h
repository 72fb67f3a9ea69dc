#pragma once
// The on-screen keyboard as the tests see it: PATH narrowed to one scratch folder for the test's
// lifetime, holding (on request) a stand-in "onboard" that writes a mark file when it starts, or
// one that cannot start.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/TempDir.h"

namespace testsupport {

class KeyboardPath {
public:
    KeyboardPath() {
        const char* old = std::getenv("PATH");
        hadPath_ = old != nullptr;
        if (old) oldPath_ = old;
        ::setenv("PATH", dir_.path().c_str(), 1);
    }
    ~KeyboardPath() {
        if (hadPath_) ::setenv("PATH", oldPath_.c_str(), 1);
        else ::unsetenv("PATH");
    }
    KeyboardPath(const KeyboardPath&) = delete;
    KeyboardPath& operator=(const KeyboardPath&) = delete;

    // Puts the stand-in keyboard on the PATH.
    void InstallStandIn() {
        const std::string program = dir_.file("onboard");
        std::ofstream(program) << "#!/bin/sh\necho started > '" << Mark() << "'\n";
        ::chmod(program.c_str(), 0755);
    }
    // Puts a stand-in on the PATH that cannot start, as Debian's onboard without a session bus:
    // a traceback on its error output, exit code 1, after `seconds` (a busy machine takes some).
    void InstallFailingStandIn(int seconds = 0) {
        const std::string program = dir_.file("onboard");
        std::ofstream(program) << "#!/bin/sh\n"
                               << (seconds > 0 ? Sleep() + " " + std::to_string(seconds) + "\n" : std::string())
                               << "echo 'Traceback (most recent call last):' >&2\n"
                                  "echo '  File \"/usr/bin/onboard\", line 32, in <module>' >&2\n"
                                  "echo '" << kFailingReason << "' >&2\n"
                                  "exit 1\n";
        ::chmod(program.c_str(), 0755);
    }
    static constexpr const char* kFailingReason =
        "gi.repository.GLib.GError: g-io-error-quark: Could not connect: No such file or directory (1)";
    std::string Mark() const { return dir_.file("keyboard-started"); }
    // Whether the stand-in started, waiting at most `limit` for it (the wait only bounds a failure).
    bool StandInStarted(std::chrono::milliseconds limit = std::chrono::seconds(20),
                        const std::function<void()>& meanwhile = {}) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!std::filesystem::exists(Mark())) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (meanwhile) meanwhile();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    // By its full name: the stand-in's PATH holds only the scratch folder.
    static std::string Sleep() {
        return std::filesystem::exists("/usr/bin/sleep") ? "/usr/bin/sleep" : "/bin/sleep";
    }
    TempDir dir_;
    std::string oldPath_;
    bool hadPath_ = false;
};

}  // namespace testsupport
