#pragma once
// The real logging service under the suite's supervisor, for tests of work around the database
// file: a private registry, service definitions and run folders, and a data folder holding an
// empty sounding database. Everything goes again at the end, the service too.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Common/database/DbSvcDM.h"
#include "Common/service/uService.h"
#include "Common/settings/uORV_Functions.h"
#include "platform/ini/IniFile.h"
#include "support/FirebirdTestSupport.h"
#include "support/TempDir.h"

namespace testsupport {

class LoggerServiceSetup {
public:
    static constexpr const char* kService = "BrineDBSvc3D";

    explicit LoggerServiceSetup(const std::string& serviceProgram, const std::string& arguments = "--service") {
        benthora::testing::UseTestFirebirdRoot();  // exported: the service uses the same root
        data = dir.file("data");
        std::filesystem::create_directories(data);
        db = data + "/bathymetry.fdb";
        TB3DDataModule::CreateDatabase(db);
        writeText(dir.file("registry.ini"), "[SOFTWARE\\Benthora3D]\nDataPath=" + data + "\nInstallPath=" +
                                                dir.path().string() + "\nConfigFile=" + dir.file("config") + "\n");
        platform::IniFile(data + "/AllUsers.profile").update([](platform::IniDocument& d) {
            d.setValue("ALLUSERS", "DualMode", "0");
            d.setValue("ALLUSERS", "CompanyCode", "321");
        });
        std::filesystem::create_directories(dir.file("services"));
        writeText(dir.file("services/BrineDBSvc3D.ini"),
                  "[Service]\nProgram=" + serviceProgram + "\nArguments=" + arguments + "\n");
        ::setenv("BENTHORA3D_REGISTRY", dir.file("registry.ini").c_str(), 1);
        ::setenv("BENTHORA3D_SERVICES", dir.file("services").c_str(), 1);
        ::setenv("BENTHORA3D_RUNDIR", dir.file("run").c_str(), 1);
        ::setenv("BENTHORA3D_RUNTIME_DIR", dir.file("winrun").c_str(), 1);
        ::setenv("BENTHORA3D_SHM_NAMESPACE", ("filework" + std::to_string(::getpid())).c_str(), 1);
        // The programs' own patience (ten polls a second apart): a sanitised service on a loaded
        // machine can take longer than three seconds to start or to end.
        uService::SetPollInterval(1000);
        uService::RegisterServiceBackend(kService, std::make_shared<platform::services::SupervisorBackend>());
        uORV_Functions::InitPaths(dir.path().string());
    }
    ~LoggerServiceSetup() {
        using namespace platform::services;
        const int state = uService::GetServiceState(kService);
        if (state == kRunning || state == kPaused) uService::StopServiceByName(kService);
        if (const pid_t p = ServicePid(); p > 0 && ::kill(p, 0) == 0) {
            ::kill(p, SIGKILL);
            for (int i = 0; i < 100 && ::kill(p, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        uService::RegisterServiceBackend(kService, nullptr);
        uService::SetPollInterval(1000);
        for (const char* v : {"BENTHORA3D_REGISTRY", "BENTHORA3D_SERVICES", "BENTHORA3D_RUNDIR", "BENTHORA3D_RUNTIME_DIR",
                              "BENTHORA3D_SHM_NAMESPACE"})
            ::unsetenv(v);
        // The service's live-data block goes with its last holder; a killed one may leave it.
        for (const auto& e : std::filesystem::directory_iterator("/dev/shm")) {
            if (e.path().filename().string().rfind("filework" + std::to_string(::getpid()) + ".", 0) == 0) {
                std::error_code ec;
                std::filesystem::remove(e.path(), ec);
            }
        }
    }
    LoggerServiceSetup(const LoggerServiceSetup&) = delete;
    LoggerServiceSetup& operator=(const LoggerServiceSetup&) = delete;

    int State() const { return uService::GetServiceState(kService); }
    pid_t ServicePid() const {
        std::ifstream in(dir.file("run/BrineDBSvc3D.pid"));
        pid_t p = 0;
        in >> p;
        return p;
    }

    TempDir dir;
    std::string data, db;
};

}  // namespace testsupport
