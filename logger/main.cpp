// brinedblog3d: the logging service "BrineDBSvc3D". Run with "--service" by the service layer
// (our supervisor or systemd); with start, stop, pause, continue or status it controls the
// installed service by its name.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "Common/service/DatabaseServerService.h"
#include "Common/service/SendMsg.h"
#include "Common/service/uService.h"
#include "Common/settings/uORV_Functions.h"
#include "logger/core/SvcThreads.h"
#include "platform/services/Services.h"

namespace {

using namespace platform::services;
constexpr const char* kServiceName = uORV_Functions::kLoggerServiceName;
constexpr const char* kDisplayName = "BrineDBLog3D Database Service ";

std::string ProgramFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

const char* StateText(int state) {
    switch (state) {
        case kStopped: return "stopped";
        case kStartPending: return "start pending";
        case kStopPending: return "stop pending";
        case kRunning: return "running";
        case kContinuePending: return "continue pending";
        case kPausePending: return "pause pending";
        case kPaused: return "paused";
        case kRequestRefused: return "request refused";
        default: return "not installed";
    }
}

int RunService() {
    installStopHandler();
    std::string error;
    auto instance = ServiceInstance::announce(kServiceName, &error);
    if (!instance) {
        std::fprintf(stderr, "%s: %s\n", kDisplayName, error.c_str());
        return 1;
    }
    // The warnings also go where the suite's tools read them: a machine may have no system log.
    const std::string messages = runFolder() + "/" + uORV_Functions::kLoggerMessagesFileName;
    std::error_code ec;
    std::filesystem::remove(messages, ec);
    SendMsg::KeepCopies(messages);
    SvcThreads::TDBThread sampler;
    sampler.Start();
    bool paused = false, releaseAsked = false, released = false;
    while (!waitForStop(100)) {
        if (pauseRequested() != paused) {
            paused = !paused;
            if (paused)
                sampler.Suspend();
            else
                sampler.Resume();
            instance->setPaused(paused);
        }
        // A switch of road: the database is let go and taken back while sampling goes on.
        if (releaseRequested() != releaseAsked) {
            releaseAsked = !releaseAsked;
            if (releaseAsked)
                sampler.Release();
            else
                sampler.Reopen();
        }
        if (const bool now = sampler.Released(); now != released) {
            released = now;
            instance->setReleased(released);
        }
    }
    // The sampling thread ends after its pass and hands its list over, waiting for the writer.
    sampler.Terminate();
    return 0;
}

int Control(const std::string& verb) {
    int state = kNoState;
    if (verb == "start")
        state = uService::StartServiceByName(kServiceName);
    else if (verb == "stop")
        state = uService::StopServiceByName(kServiceName);
    else if (verb == "pause")
        state = uService::PauseServiceByName(kServiceName);
    else if (verb == "continue")
        state = uService::ContinueServiceByName(kServiceName);
    else
        state = uService::GetServiceState(kServiceName);
    std::printf("%s: %s\n", kServiceName, StateText(state));
    const int wanted = verb == "start" || verb == "continue" ? kRunning
                       : verb == "stop"                      ? kStopped
                       : verb == "pause"                     ? kPaused
                                                             : state;
    return state == wanted && state != kNoState ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
    const std::string verb = argc > 1 ? argv[1] : "";
    if (verb == "--service") {
        uORV_Functions::InitPaths(ProgramFolder());
        uService::RegisterDatabaseServerService();
        return RunService();
    }
    if (verb == "start" || verb == "stop" || verb == "pause" || verb == "continue" || verb == "status")
        return Control(verb);
    std::fprintf(stderr, "usage: brinedblog3d --service | start | stop | pause | continue | status\n");
    return 2;
}
