/*
 * Backs up the vessel database and replaces it with another file, keeping the user's marks if
 * wanted. Both jobs disconnect the data module, do their file work inside the FileWorkFn they are
 * given, and reconnect afterwards. A replacement is copied beside the database, opened and checked
 * there, and renamed into place once it has passed. Marks to be kept are exported before the swap
 * and imported after it. Failures reach the user through the host, and the callers get a bool.
 */
#include "vesseldata/core/VesselDbFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/FileUtility.h"
#include "Common/service/DatabaseFileWork.h"
#include "platform/firebird/Firebird.h"
#include "platform/system/Files.h"

namespace gridwright {

namespace fs = std::filesystem;
namespace fb = benthora::fb;

namespace {

// On POSIX systems a rename is lasting once its folder has been synced, not just the file. A
// folder that cannot be opened is passed over, as the rename itself has already happened.
void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// A missing database file gives false without a message; a failed connection is shown. `withPath`
// adds the path and the box caption to that message.
bool Reconnect(const TSettings& s, TB3DDataModule& dm, IExportHost& host, bool withPath) {
  std::error_code ec;
  if (!fs::exists(s.databasePath, ec)) return false;
  try {
    dm.Disconnect();
    dm.SetDatabaseName(s.prefix + s.databasePath);
    dm.Connect();
    return true;
  } catch (const std::exception& e) {
    host.Show(std::string("Couldnt establish connection to database. ") + (withPath ? s.databasePath + " " : "") +
                  e.what(),
              withPath ? kBoxCaption : "");
    return false;
  }
}

// Sets the bar to percent and returns a callback that holds `host` by reference, so the host must
// outlive the copy.
exchange::ProgressFn Bar(IExportHost& host) {
  host.SetProgressMax(100);
  return [&host](int percent) {
    host.SetProgress(percent);
    (void)host.StopRequested();  // the window stays responsive; a copy is not cut
    return true;
  };
}

// The replacement is copied to a hidden temporary of ours, which reasons from the engine or the
// file system name; the user knows only the chosen file and the database. The temporary's name
// becomes `shown`, and a detail line that still names it in another form is left out.
std::string Renamed(std::string text, const fs::path& temp, const std::string& shown) {
  const std::string hidden = temp.string();
  // The search resumes behind the inserted text; otherwise a `shown` that contains the hidden path
  // would be replaced without end.
  for (std::size_t at = 0; (at = text.find(hidden, at)) != std::string::npos; at += shown.size())
    text.replace(at, hidden.size(), shown);
  // What remains is the bare name without its folder. The text is cut from the line break before
  // it to the end: "Cannot open" followed by a line naming the temporary leaves "Cannot open". If
  // the first line names it, nothing remains.
  const std::string name = temp.filename().string();
  for (std::size_t at; (at = text.find(name)) != std::string::npos;) {
    const std::size_t cut = text.rfind('\n', at);
    text.erase(cut == std::string::npos ? 0 : cut);
  }
  return text;
}

}  // namespace

// Hands the real file work over as a function value, so a caller can pass another in its place.
FileWorkFn StandardFileWork() {
  return [](const std::string& database, const std::function<void()>& work, std::string& message) {
    return uService::RunDatabaseFileWork(database, work, message);
  };
}

std::string BackupFolder(const TSettings& s) { return (fs::path(s.dataFolder) / "backups").string(); }

// The copy counts as made when the file work returns true. A false return with its reason and an
// exception both end in the one warning below.
bool BackupDatabase(const TSettings& s, TB3DDataModule& dm, IExportHost& host, const FileWorkFn& fileWork) {
  host.SetMessage("Backing up database...");
  const fs::path folder = BackupFolder(s);
  const fs::path target = folder / fs::path(s.databasePath).filename();
  host.SetInfo("Destination: " + target.string());
  bool made = false;
  std::string why;
  // Our own connection has to be closed before the file work takes over the database file.
  dm.Disconnect();
  std::error_code ec;
  // A folder in the backup's place is cleared; the delete never leaves the backups folder.
  if (fs::is_directory(fs::symlink_status(target, ec)) && target.parent_path() == folder) fs::remove_all(target, ec);
  platform::makeFolders(folder.string());
  try {
    const bool ran = fileWork(s.prefix + s.databasePath,
                              [&] { exchange::CopyFileWithProgress(s.databasePath, target.string(), Bar(host)); },
                              why);
    made = ran;
  } catch (const std::exception& e) {
    why = e.what();
  }
  host.SetProgress(0);
  host.SetMessage("");
  host.SetInfo("");
  if (!made) host.Warn("The database was not backed up. " + why + "\n" + kNothingImported, kBoxCaption);
  // Done after success and failure alike, so that the program is not left without a database. Its
  // result does not alter the answer about the backup.
  Reconnect(s, dm, host, true);
  return made;
}

bool IsFdbName(const std::string& file) {
  std::string ext = fs::path(file).extension().string();
  // toupper is undefined for negative values, which a plain char of a non-ASCII name can have;
  // hence the unsigned char.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::toupper(c); });
  return ext == ".FDB";
}

bool DeleteAllMarks(TB3DDataModule& dm) {
  // Declared outside the try block so that the handler can still end it. Both deletes share it, so
  // the marks go together or not at all.
  fb::Transaction tr(dm.Bathydatabase);
  try {
    if (!dm.Connected()) dm.Connect();
    fb::Query q(tr);
    tr.Start();
    // The points first: they belong to their lines.
    for (const char* sql : {"delete from LINENODES", "delete from MARKLINE"}) {
      q.SetSQL(sql);
      q.Execute();
    }
    q.Close();
    tr.Commit();
    return true;
  } catch (const std::exception& e) {
    tr.EndQuietly(false);
    dm.SetLastError(e.what());
    return false;
  }
}

// Saves the marks, swaps the file, then restores the marks. Until the rename the old database is
// untouched, and a failure up to there reconnects to it.
bool ReplaceDatabase(const ReplaceRequest& r, const TSettings& s, TB3DDataModule& dm, IExportHost& host,
                     const FileWorkFn& fileWork) {
  host.SetMessage("Processing.....");
  // The user's own marks need saving unless there is no database to take them from or the imported
  // ones alone are wanted.
  const bool carry = r.databaseExists && r.option != MarksOption::KeepImported;
  exchange::PrivateTemp marks("marks.dat");
  if (carry) {
    if (!Reconnect(s, dm, host, false)) return false;
    if (!dm.ExportMarksLines(marks.Path(), 0)) {
      host.Warn("Your marks and lines could not be saved, the database was not replaced. " + dm.LastError(), "");
      host.SetMessage("");
      return false;
    }
  }
  dm.Disconnect();

  const fs::path database(s.databasePath);
  // In the database's own folder, so the rename stays within one file system and replaces the old
  // file in one step: "/data/vessel.fdb" is prepared as "/data/.vessel.fdb.new".
  const fs::path temp = database.parent_path() / ("." + database.filename().string() + ".new");
  std::string why;
  bool replaced = false;
  try {
    const bool ran = fileWork(s.prefix + s.databasePath, [&] {
      std::error_code ec;
      // A temporary left by an interrupted run would otherwise be in the way of the copy.
      fs::remove(temp, ec);
      try {
        exchange::CopyFileWithProgress(r.source, temp.string(), Bar(host));
        if (fs::file_size(temp) != fs::file_size(r.source))
          throw std::runtime_error("The copy of " + r.source + " is not whole");
        {
          // It must open as a sounding database that this suite knows.
          TB3DDataModule check;
          check.SetDatabaseName(temp.string());  // the server is stopped: the engine in this process
          int version = 0;
          try {
            check.Connect();
            version = check.StoredVersion();
            // The check must let go of the temporary before it is renamed.
            check.Disconnect();
          } catch (const std::exception& e) {
            // The engine speaks of the file's content: the chosen file's.
            throw std::runtime_error(r.source + " does not open as a database.\n" + Renamed(e.what(), temp, r.source));
          }
          if (version < 1 || version > TB3DDataModule::LatestVersion)
            throw std::runtime_error(r.source + " is not a Benthora database this program can use (version " +
                                     std::to_string(version) + ")");
        }
        fs::rename(temp, database);
        SyncFolder(database.parent_path());
      } catch (...) {
        // Clears the temporary after any failure and passes the exception on to the handler
        // outside, which words it for the user.
        fs::remove(temp, ec);
        throw;
      }
    }, why);
    replaced = ran;
  } catch (const std::exception& e) {
    why = Renamed(e.what(), temp, s.databasePath);  // a copy that failed was writing the database's place
  }
  host.SetProgress(0);
  if (!replaced) {
    host.Warn("The database was not replaced. " + why, "");
    host.SetMessage("");
    Reconnect(s, dm, host, false);
    return false;
  }

  // The new file is in place from here on, so false now means that the connection or the marks
  // failed, not that the old database is back.
  bool ok = Reconnect(s, dm, host, false);
  // Must run before the import below, or it would delete the user's marks just brought back. With
  // KeepMine the imported marks go; with another option that carries marks, the user's are added
  // to them.
  if (ok && r.databaseExists && r.option == MarksOption::KeepMine && !DeleteAllMarks(dm)) {
    host.Warn("The new database's marks and lines could not be removed. " + dm.LastError(), "");
    ok = false;
  }
  if (ok && carry && !dm.ImportMarksLines(marks.Path())) ok = false;  // the marks routine said why
  host.SetMessage("");
  if (ok) host.Show(kReplaced, kBoxCaption);
  return ok;
}

}  // namespace gridwright
