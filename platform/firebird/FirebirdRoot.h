#pragma once
// The suite's own Firebird root and the way a database name reaches the engine.
//
// Firebird's embedded engine opens a database file for one process only unless it runs in
// SuperClassic mode. The suite therefore keeps its own root folder (firebird.conf with
// "ServerMode = SuperClassic", real copies of intl/, links to the system's plugins and messages)
// and points FIREBIRD at it before the first call into the client library, so that the plotter,
// the logging service and the import programs can work on one file at the same time.

#include <string>
#include <string_view>

namespace benthora::fb {

// The root this process uses: $BENTHORA3D_FIREBIRD_ROOT when set; otherwise
// "/opt/Benthora3D/firebird" when it is complete and not refused, or can be built; otherwise a folder in the
// user's cache ($XDG_CACHE_HOME or ~/.cache, then "benthora3d/firebird").
std::string DefaultRootFolder();

// Empty when the root may be used; otherwise the reason it is refused. The engine loads code from
// the root, so the root, its settings and the engine and character-set libraries it leads to must
// belong to root or this user, and nobody else may write them.
std::string RootFolderDistrust(const std::string& folder);

// True when the folder holds a complete root of this layout.
bool RootFolderComplete(const std::string& folder);

// Builds the root in the folder when it is missing or incomplete. The folder is assembled under
// a temporary name and renamed into place, so processes racing to build it never see half a
// root. Throws std::runtime_error when it cannot be built.
void EnsureRootFolder(const std::string& folder);

// Chooses the root of this process (built when missing) and sets FIREBIRD. Must run before the
// first database call; a later call with another folder throws, and so does a root that
// RootFolderDistrust refuses. Without a call, the first
// database call uses DefaultRootFolder().
void UseRootFolder(const std::string& folder);

// Called by every entry point of this layer before it touches the client library.
void InitEngine();

// Keeps the engine and its intl module in memory for the life of the process. The client library
// unloads them (the intl module after each character-set look-up) while their thread-local
// storage is still registered, which crashes LeakSanitizer's thread scan at exit; the engine
// lives as long as the process anyway. Called before the first attachment and after each.
void PinLoadedEngine();

// The folder of the installed Firebird engine (plugins, intl, messages).
std::string SystemRootFolder();

// "host:path" or "host/port:path" (a Firebird server) rather than a local file for the
// embedded engine.
bool IsServerName(std::string_view databaseName);

struct ServerCredentials {
  std::string user;
  std::string password;
  int port = 0;  // 0: the name's own port, else Firebird's default
};

// The settings file with the credentials for a Firebird server: $BENTHORA3D_DBSERVER_AUTH, or
// "benthora3d/dbserver.conf" in $XDG_CONFIG_HOME (or ~/.config). Lines "User=...",
// "Password=..." and optionally "Port=..." (the port of the suite's server).
std::string CredentialsFile();

// The server part of a server name ("host" or "host/port") with the port added when the name
// gives none and port is not 0; the name's path goes after it when withPath is set.
std::string ServerAddress(std::string_view databaseName, int port, bool withPath = true);

// Reads the credentials; the file must be a regular file owned by this user and readable by
// nobody else. Throws std::runtime_error with a clear text otherwise.
ServerCredentials ReadServerCredentials(const std::string& file);

}  // namespace benthora::fb
