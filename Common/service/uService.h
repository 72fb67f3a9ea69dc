#pragma once
// Query, start and stop a service by its service name (systemd or our own supervisor, see
// platform/services). States are those of the Windows service control manager (4 running,
// 1 stopped, 2/3 pending), 0 when the service does not exist or the query failed, 8 when the
// start or stop request was refused.

#include <functional>
#include <memory>
#include <string>

#include "platform/services/Services.h"

namespace uService {

int GetServiceState(const std::string& serviceName);
// Starts a stopped service and polls its state until it runs (at most ten polls).
int StartServiceByName(const std::string& serviceName);
// Stops a running or paused service and polls its state until it has stopped (at most ten polls).
int StopServiceByName(const std::string& serviceName);

// Pauses a running service, or continues a paused one, and polls until it has (at most ten
// polls); 8 when the service does not allow it.
int PauseServiceByName(const std::string& serviceName);
int ContinueServiceByName(const std::string& serviceName);

// Asks a running or paused service to let go of its outside resource (the logging service: its
// database connection) without stopping, or to take it back, and polls IsServiceReleased until
// it has (at most ten polls). Returns the service's state: unchanged when it neither runs nor is
// paused, 8 when the request was refused.
int ReleaseServiceByName(const std::string& serviceName);
int ReopenServiceByName(const std::string& serviceName);
// The service has let go, and not taken back yet.
bool IsServiceReleased(const std::string& serviceName);

// Milliseconds between two polls (1000 by default).
void SetPollInterval(int milliseconds);

// Called with true before a start or stop request and its polls, and with false after them; a
// program with windows shows the busy cursor meanwhile.
void SetBusyHook(std::function<void(bool busy)> hook);

// A service that is not a process of its own (the embedded database engine's "server") answers
// through the back-end registered for its name; nullptr removes it.
void RegisterServiceBackend(const std::string& serviceName, std::shared_ptr<platform::services::ServiceBackend> backend);

}  // namespace uService
