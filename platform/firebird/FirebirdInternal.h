#pragma once
// Shared by this layer's sources only; includes Firebird's own header.

#include <firebird/Interface.h>

#include "platform/firebird/Firebird.h"

namespace benthora::fb {

Firebird::IMaster* Master();
Firebird::IUtil* Util();
Error ToError(const Firebird::IStatus* status);
[[noreturn]] void Rethrow(const Firebird::FbException& e);
// Keeps the embedded engine's module in use from the first embedded attachment to Shutdown.
void HoldEngine();
// The user and password for a database name, and the name to hand to the client library (a
// server name with the port of the credentials file).
std::string Credentials(const std::string& name, std::string& user, std::string& password);

// One status object of the client library, freed with the wrapper.
struct Status {
  Status();
  ~Status();
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  Firebird::ThrowStatusWrapper wrapper;
};

}  // namespace benthora::fb
