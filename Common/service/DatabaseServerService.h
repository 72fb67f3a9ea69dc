#pragma once
// The database server's service, "FirebirdServerDefaultInstance", as every program that uses the
// sounding database sees it. Programs stop it around work on the database file and start it
// again afterwards.
//
// With a Firebird server set up (scripts/setup-firebird-server: the service's definition for our
// supervisor, or systemd's unit) the service is that server: start and stop go to its process,
// and a stop reads as done only once the server process has ended.
//
// With the embedded engine (the default set-up) there is no server process: the service reads
// as running while the suite's Firebird root is usable. A stop reads as stopped until the next
// start; other programs' attachments are theirs to release.
//
// Either way a stop first releases this program's own attachments (through the release hooks
// the data modules add).

#include <functional>

namespace uService {

// Registers the back-end of "FirebirdServerDefaultInstance" for this program; one call at
// start-up. Calling it again does no harm.
void RegisterDatabaseServerService();

// A hook that closes this program's own attachments when the service is stopped. Returns a
// handle for RemoveAttachmentReleaseHook (call it before the owner goes away).
int AddAttachmentReleaseHook(std::function<void()> release);
void RemoveAttachmentReleaseHook(int handle);

}  // namespace uService
