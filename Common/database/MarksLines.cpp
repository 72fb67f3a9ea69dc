// Marks, lines and tracks with their points, the mark groups and the lakes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "Common/database/DbSvcDM.h"
#include "Common/database/MarksLinesFile.h"
#include "Common/geo/uLLFunctions.h"
#include "Common/database/ColourNames.h"
#include "Common/settings/uORV_Classes.h"
#include "platform/system/AtomicFile.h"
#include "platform/system/Files.h"

namespace fb = benthora::fb;

namespace {

using colournames::ColourName;

// Searches the "key=description" entries that LoadGroups puts in GroupList. The '=' must stand
// right after the whole key: key 1 does not match "12=North", whose '=' is at 2, not 1. The result
// is empty for an unknown key or a list not yet loaded.
std::string GroupDescription(int64_t key) {
  const std::string k = std::to_string(key);
  for (const std::string& line : uORV_Classes::GroupList) {
    const size_t eq = line.find('=');
    if (eq == k.size() && line.compare(0, eq, k) == 0) return line.substr(eq + 1);
  }
  return {};
}

// The description as stored: its first 80 characters, which WIN1251 must be able to hold.
std::string StoredDescription(const std::string& desc) {
  // Cut before the check, so a character past the limit that WIN1251 lacks does not get the
  // description refused.
  const std::string cut = dbtext::FirstChars(desc, TMarkRecord::kMaxDescLength);
  dbtext::CheckWin1251(cut, "description");
  return cut;
}

// The values of a mark row in the order type, date, group, latitude, longitude.
std::vector<fb::Value> MarkHead(const TMarkRecord& m) {
  // UpdateMarkLine binds these as ?P0 to ?P4 and appends the other values, so the order here must
  // match its SQL.
  return {int64_t{m.MLType}, dbdate::FromDateTime(m.Date), int64_t{m.GroupKey},
          int64_t{uLLFunctions::DegreesToMicro360(false, m.Lat)},
          int64_t{uLLFunctions::DegreesToMicro360(true, m.Lon)}};
}

std::string FloatText(double v) {
  char buf[32];
  // Seven significant digits, not seven decimals: -123.456789 becomes "-123.4568". The longest
  // such text, with sign and exponent, fits well within the 32 bytes.
  std::snprintf(buf, sizeof buf, "%.7g", v);
  return buf;
}

}  // namespace

// Numbers below 100 are marks, those from 100 up are lines and tracks; the list and export queries
// split the table at the same number.
void TB3DDataModule::MarkTypeName(int type, std::string& name) {
  switch (type) {
    case 1: name = "Fish"; break;
    case 2: name = "Danger Sign"; break;
    case 3: name = "Sphere"; break;
    case 6: name = "Cone"; break;
    case 7: name = "Cube"; break;
    case 100: name = "Line"; break;
    case 101: name = "Boat Track"; break;
    case 102: name = "Net Track"; break;
    default: name = "Unknown"; break;
  }
}

// A non-zero MarkType decides the selection alone; `Marks` counts only when MarkType is 0. The
// group column is looked up in GroupList, which is not loaded here, so LoadGroups has to run
// first.
void TB3DDataModule::FillMarkLineList(std::vector<TListItem>& list, bool Marks, int MarkType) {
  list.clear();
  std::string sql;
  std::vector<fb::Value> params;
  // Types 3 and 4 are listed together, so asking for either one returns both.
  if (MarkType == 3 || MarkType == 4) {
    sql = "Select * from markline where MLTYPE = 3 or MLTYPE = 4 order by grpid, lat";
  } else if (MarkType != 0) {
    sql = "Select * from markline where MLTYPE = ?P0 order by grpid, lat";
    params.push_back(int64_t{MarkType});
  } else if (Marks) {
    sql = "Select * from markline where MLTYPE < 100 order by grpid, lat";
  } else {
    sql = "Select * from markline where MLTYPE > 99 order by grpid, lat";
  }
  try {
    EnsureConnected();
    CommitIfActive(AdhocTrans);
    AdhocTrans.Start();
    AdhocQuery.Close();
    AdhocQuery.SetSQL(sql);
    AdhocQuery.SetParams(params);
    for (AdhocQuery.Execute(); !AdhocQuery.Eof(); AdhocQuery.Next()) {
      const int64_t type = fb::ToInteger(AdhocQuery.Field("MLTYPE"));
      // The query for all marks asks just for types below 100, so rows with type 0 or a negative
      // type can come back and are dropped here.
      if (type <= 0) continue;
      TListItem item;
      item.Caption = "N";
      const auto lat = static_cast<int32_t>(fb::ToInteger(AdhocQuery.Field("LAT")));
      const auto lng = static_cast<int32_t>(fb::ToInteger(AdhocQuery.Field("LNG")));
      std::string typeName;
      MarkTypeName(static_cast<int>(type), typeName);
      const fb::Value& date = AdhocQuery.Field("MLDATE");
      // Null when the column holds no timestamp; the date column then stays blank instead of
      // failing the row.
      const auto* ts = std::get_if<fb::Timestamp>(&date);
      // The readable columns come first, then the raw type number and MLKEY, which identify the
      // row in the database.
      item.SubItems = {
          uLLFunctions::MicroToLatLongText(lat, false),
          // Longitudes are stored 0..360; the text wants them back in -180..180.
          uLLFunctions::LatLongText(false, uLLFunctions::MicroToDegrees(lng, true)),
          ColourName(static_cast<int32_t>(fb::ToInteger(AdhocQuery.Field("COLOUR")))),
          typeName,
          GroupDescription(fb::ToInteger(AdhocQuery.Field("GRPID"))),
          fb::ToString(AdhocQuery.Field("MLDESC")),
          ts ? dbdate::DateTimeText(*ts) : std::string(),
          std::to_string(type),
          std::to_string(fb::ToInteger(AdhocQuery.Field("MLKEY")))};
      list.push_back(std::move(item));
    }
    AdhocQuery.Close();
    CommitIfActive(AdhocTrans);
  } catch (const std::exception& e) {
    // The failure shows only in lastError_, as nothing is returned. Rows read before it stay in
    // the list.
    lastError_ = e.what();
    AdhocQuery.Close();
    RollbackIfActive(AdhocTrans);
  }
}

void TB3DDataModule::LoadLakes(std::vector<TListItem>& list) {
  list.clear();
  try {
    EnsureConnected();
    CommitIfActive(AdhocTrans);
    AdhocTrans.Start();
    AdhocQuery.Close();
    AdhocQuery.SetSQL("Select * from Lakes");
    for (AdhocQuery.Execute(); !AdhocQuery.Eof(); AdhocQuery.Next()) {
      const double lat = fb::ToDouble(AdhocQuery.Field("LAT"));
      const double lng = fb::ToDouble(AdhocQuery.Field("LNG"));
      TListItem item;
      item.Caption = fb::ToString(AdhocQuery.Field("LAKEDESC"));
      // The sign of the stored altitude is turned round: 174 is listed as "-174". The position
      // goes in twice, as display text and, after LAKEID, as plain numbers from FloatText.
      item.SubItems = {std::to_string(-fb::ToInteger(AdhocQuery.Field("ALTITUDE"))),
                       uLLFunctions::LatLongDisplayText(true, lat),
                       uLLFunctions::LatLongDisplayText(false, lng),
                       std::to_string(fb::ToInteger(AdhocQuery.Field("LAKEID"))),
                       FloatText(lat), FloatText(lng)};
      list.push_back(std::move(item));
    }
    AdhocQuery.Close();
    CommitIfActive(AdhocTrans);
  } catch (const std::exception& e) {
    lastError_ = e.what();
    AdhocQuery.Close();
    RollbackIfActive(AdhocTrans);
  }
}

// Rebuilds the shared GroupList that GroupDescription and GroupIdOfDescription search. It is
// cleared before the query, so after a failure it holds no more than the groups read until then.
void TB3DDataModule::LoadGroups() {
  auto& groups = uORV_Classes::GroupList;
  groups.clear();
  try {
    EnsureConnected();
    CommitIfActive(AdhocTrans);
    AdhocTrans.Start();
    AdhocQuery.Close();
    // The order matters when two groups share a description: GroupIdOfDescription takes the first
    // match, which is the one with the lowest key.
    AdhocQuery.SetSQL("Select * from mlgroup order by grpkey");
    for (AdhocQuery.Execute(); !AdhocQuery.Eof(); AdhocQuery.Next())
      groups.push_back(std::to_string(fb::ToInteger(AdhocQuery.Field("GRPKEY"))) + "=" +
                       fb::ToString(AdhocQuery.Field("GRPDESC")));
    AdhocQuery.Close();
    CommitIfActive(AdhocTrans);
  } catch (const std::exception& e) {
    lastError_ = e.what();
    AdhocQuery.Close();
    RollbackIfActive(AdhocTrans);
  }
}

// Returns the mark's own key, or -1 with the reason in lastError_. No message is shown, unlike in
// InsertMarkLine.
int TB3DDataModule::UpdateMarkLine(const TMarkRecord& mark) {
  int result = mark.Key;
  try {
    // The values are built before the transaction starts, so a description that WIN1251 cannot
    // hold is refused without touching the database.
    std::vector<fb::Value> p = MarkHead(mark);
    p.insert(p.end(), {int64_t{mark.Colour}, int64_t{mark.Locked}, StoredDescription(mark.Desc),
                       int64_t{mark.Height}, int64_t{mark.Key}});
    CommitIfActive(MarkTransaction);
    MarkTransaction.Start();
    MarkQuery.Close();
    MarkQuery.SetSQL(
        "update markline set MLType= ?P0, MLDate = ?P1, GRPID = ?P2, LAT = ?P3, LNG = ?P4,"
        "COLOUR =?P5, LOCKED=?P6, MLDESC =?P7, HEIGHT = ?P8 where mlKey = ?P9");
    MarkQuery.SetParams(p);
    MarkQuery.Execute();
    MarkQuery.Close();
    MarkTransaction.Commit();
  } catch (const std::exception& e) {
    RollbackIfActive(MarkTransaction);
    lastError_ = e.what();
    result = -1;
  }
  return result;
}

// Converts the degrees and lets InsertMarkRow do the work, turning its exceptions into -1 and a
// message. The import calls InsertMarkRow directly, since it converts positions with ExactMicro
// and gathers its errors line by line.
int TB3DDataModule::InsertMarkLine(const TMarkRecord& mark) {
  try {
    return InsertMarkRow(mark, uLLFunctions::DegreesToMicro360(false, mark.Lat),
                         uLLFunctions::DegreesToMicro360(true, mark.Lon));
  } catch (const std::exception& e) {
    lastError_ = e.what();
    Show(std::string("Error saving mark or line. ") + e.what());
    return -1;
  }
}

// Replacing, the row stored at the place goes in the same transaction as the insert: a mark
// the database refuses leaves the stored one as it was.
int TB3DDataModule::InsertMarkRow(const TMarkRecord& mark, int32_t latMicro, int32_t lngMicro,
                                  bool replacing) {
  try {
    // Built first, as in UpdateMarkLine: a refused description throws before the old row at the
    // place is deleted.
    const std::vector<fb::Value> p = {int64_t{mark.MLType}, dbdate::FromDateTime(mark.Date),
                                      int64_t{mark.GroupKey}, int64_t{latMicro},
                                      int64_t{lngMicro}, int64_t{mark.Height},
                                      int64_t{mark.Colour}, int64_t{mark.Locked},
                                      StoredDescription(mark.Desc)};
    CommitIfActive(MarkTransaction);
    MarkTransaction.Start();
    MarkQuery.Close();
    // Runs on this same MarkQuery and in this transaction, so it has to come before the insert's
    // SQL is set.
    if (replacing) DeleteRowAtMicro(latMicro, lngMicro);
    // The key comes back from the insert itself: never another row's.
    MarkQuery.SetSQL(
        "Insert into markline (MLType,MLDate,GRPID,LAT,LNG,HEIGHT,COLOUR,LOCKED,MLDESC)"
        "values(?P0,?P1,?P2,?P3,?P4,?P5,?P6,?P7,?P8) returning MLKEY");
    MarkQuery.SetParams(p);
    MarkQuery.Execute();
    // Read before Close, while the returned row is still there. Without a returned row the key is
    // -1, which the import counts as not saved.
    const int key =
        MarkQuery.Eof() ? -1 : static_cast<int>(fb::ToInteger(MarkQuery.Field("MLKEY")));
    MarkQuery.Close();
    MarkTransaction.Commit();
    return key;
  } catch (...) {
    MarkQuery.Close();
    RollbackIfActive(MarkTransaction);
    // Thrown on after the rollback; InsertMarkLine and the import each report it in their own way.
    throw;
  }
}

// Each point is stored in a transaction of its own, so a refused point does not undo the line or
// the points saved before it.
bool TB3DDataModule::InsertLineNode(const TLineNodeRecord& node) {
  try {
    CommitIfActive(MarkTransaction);
    MarkTransaction.Start();
    MarkQuery.Close();
    MarkQuery.SetSQL(
        "Insert into linenodes (LNFKEY,LNTYPE,LNLAT,LNLNG,DEPTH,TMP)values(?P0,?P1,?P2,?P3,?P4,?P5);");
    // Depth goes before Tmp, following the column list in the SQL; the record declares them the
    // other way round.
    MarkQuery.SetParams({node.FKey, node.LNType, node.Lat, node.Lon, node.Depth, node.Tmp});
    MarkQuery.Execute();
    MarkTransaction.Commit();
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(MarkTransaction);
    lastError_ = e.what();
    Show(e.what());
    return false;
  }
}

// The points and the row go in one transaction: a failure leaves the line whole.
bool TB3DDataModule::DeleteMark(int key, int type) {
  try {
    CommitIfActive(MarkTransaction);
    MarkTransaction.Start();
    MarkQuery.Close();
    // The caller's `type` decides whether points are deleted, as the stored type is not read here.
    // DeleteRowAtMicro in contrast removes points whatever the type is.
    if (type == 100 || type == 101 || type == 102) {
      MarkQuery.SetSQL("Delete from linenodes where LNFKEY = ?P0");
      MarkQuery.SetParams({key});
      MarkQuery.Execute();
    }
    MarkQuery.SetSQL("Delete from markline where MLKEY = ?P0");
    MarkQuery.SetParams({key});
    MarkQuery.Execute();
    MarkTransaction.Commit();
    MarkQuery.Close();
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(MarkTransaction);
    lastError_ = std::string("Error in DataModule.DeleteMark. Error=") + e.what();
    return false;
  }
}

// Returns true with an empty list when the key has no points; false means the read failed and the
// reason is in lastError_.
bool TB3DDataModule::ReadLineNodes(int key, std::vector<TLineNodeRecord>& nodes) {
  nodes.clear();
  try {
    EnsureConnected();
    CommitIfActive(LineNodeTrans);
    LineNodeTrans.Start();
    LineNodeQuery.Close();
    // InsertLineNode gives no LNKEY, so the order of the points along the line rests on the keys
    // the database hands out.
    LineNodeQuery.SetSQL("Select * from linenodes where lnfkey = ?P0 order by lnkey");
    LineNodeQuery.SetParams({int64_t{key}});
    for (LineNodeQuery.Execute(); !LineNodeQuery.Eof(); LineNodeQuery.Next()) {
      TLineNodeRecord n;
      n.FKey = key;
      n.LNType = static_cast<int32_t>(fb::ToInteger(LineNodeQuery.Field("LNTYPE")));
      n.Lat = static_cast<int32_t>(fb::ToInteger(LineNodeQuery.Field("LNLAT")));
      n.Lon = static_cast<int32_t>(fb::ToInteger(LineNodeQuery.Field("LNLNG")));
      n.Depth = static_cast<int32_t>(fb::ToInteger(LineNodeQuery.Field("DEPTH")));
      n.Tmp = static_cast<int32_t>(fb::ToInteger(LineNodeQuery.Field("TMP")));
      nodes.push_back(n);
    }
    LineNodeQuery.Close();
    CommitIfActive(LineNodeTrans);
    return true;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    LineNodeQuery.Close();
    RollbackIfActive(LineNodeTrans);
    return false;
  }
}

// Gives two answers: the return value says whether the query ran, `found` whether it had a row.
// After a failure `found` is false, so it means something only when the method returns true.
bool TB3DDataModule::QueryFindsRow(const std::string& sql, const std::vector<fb::Value>& params, bool& found) {
  found = false;
  try {
    EnsureConnected();
    CommitIfActive(AdhocTrans);
    AdhocTrans.Start();
    AdhocQuery.Close();
    AdhocQuery.SetSQL(sql);
    AdhocQuery.SetParams(params);
    AdhocQuery.Execute();
    // Eof() is asked only of a statement that has an open result.
    found = AdhocQuery.Open() && !AdhocQuery.Eof();
    AdhocQuery.Close();
    CommitIfActive(AdhocTrans);
    return true;
  } catch (const std::exception& e) {
    lastError_ = e.what();
    AdhocQuery.Close();
    RollbackIfActive(AdhocTrans);
    return false;
  }
}

// True means the statement ran without an error; an id that no lake has gives true as well.
bool TB3DDataModule::DeleteLake(int lakeId) {
  try {
    CommitIfActive(MarkTransaction);
    MarkTransaction.Start();
    MarkQuery.Close();
    MarkQuery.SetSQL("Delete from lakes where lakeid = ?P0");
    MarkQuery.SetParams({lakeId});
    MarkQuery.Execute();
    MarkTransaction.Commit();
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(MarkTransaction);
    lastError_ = std::string("Error in DataModule.DeleteLake. Error=") + e.what();
    return false;
  }
}

bool TB3DDataModule::ExecuteSQL(const std::string& sql, const std::vector<fb::Value>& params) {
  try {
    // Only the string parameters are checked, not the text of `sql`, so user text belongs in
    // `params`. The check comes before the transaction starts.
    for (const auto& v : params)
      if (const auto* s = std::get_if<std::string>(&v)) dbtext::CheckWin1251(*s, "text");
    CommitIfActive(Adhoc2Trans);
    Adhoc2Trans.Start();
    // Uses Adhoc2 and its own transaction, so a result being read through AdhocQuery is not closed
    // by this call.
    Adhoc2.Close();
    Adhoc2.SetSQL(sql);
    Adhoc2.SetParams(params);
    Adhoc2.Execute();
    Adhoc2.Close();
    CommitIfActive(Adhoc2Trans);
    return true;
  } catch (const std::exception& e) {
    RollbackIfActive(Adhoc2Trans);
    lastError_ = e.what();
    Show(std::string("[ExecuteSQL] unexpected error=") + e.what());
    return false;
  }
}

// ---- marks-and-lines exchange file and groups

namespace {

// Exact millionths: the file's degrees came from millionths and must go back to the same ones.
int32_t ExactMicro(double degrees, bool to360) {
  // NaN and infinity are refused before the range test. Within 360 degrees the result is at most
  // 360000000, which fits in 32 bits.
  if (!std::isfinite(degrees) || std::fabs(degrees) > 360.0)
    throw std::runtime_error("position out of range");
  // Western longitudes move to the stored 0..360 range: -5.25 becomes 354.75 and is returned as
  // 354750000.
  if (to360 && degrees < 0) degrees += 360.0;
  // Rounded, not truncated: a decimal such as 12.345678 has no exact double, and a product just
  // under 12345678 would otherwise lose one millionth and miss the row in DeleteRowAtMicro.
  return static_cast<int32_t>(std::llround(degrees * 1000000.0));
}

// Local time as a date-time value, for imported marks whose line has no date. tm counts years from
// 1900 and months from 0, so 124 and 0 become 2024 and 1.
double NowDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  fb::Timestamp t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return dbdate::ToDateTime(t);
}


}  // namespace

// Mode 1 exports marks, 2 lines and tracks, 3 what belongs to `groupKey`, and any other value
// everything. The whole text is built in memory and written after both queries have succeeded, so
// a failed read leaves an existing file alone.
bool TB3DDataModule::ExportMarksLines(const std::string& file, int mode,
                                      const std::string& groupKey) {
  marksHandled_ = 0;
  linesHandled_ = 0;
  int marks = 0, lines = 0;
  try {
    // Must come before the query below: LoadGroups uses AdhocQuery too and would close a result
    // being read.
    LoadGroups();
    EnsureConnected();
    const char* sql = mode == 1   ? "select * from markline where MLTYPE < 100 order by MLKEY"
                      : mode == 2 ? "select * from markline where MLTYPE > 99 order by MLKEY"
                                  : "select * from markline order by MLKEY";
    CommitIfActive(AdhocTrans);
    AdhocTrans.Start();
    AdhocQuery.Close();
    AdhocQuery.SetSQL(sql);
    std::string text;
    std::unordered_set<int64_t> lineKeys;
    for (AdhocQuery.Execute(); !AdhocQuery.Eof(); AdhocQuery.Next()) {
      const int64_t group = fb::ToInteger(AdhocQuery.Field("GRPID"));
      // Compared as text, so the key must be written as to_string writes it: "7" matches group 7,
      // "07" does not.
      if (mode == 3 && std::to_string(group) != groupKey) continue;
      mlfile::MarkLine m;
      m.Key = fb::ToInteger(AdhocQuery.Field("MLKEY"));
      m.Type = static_cast<int32_t>(fb::ToInteger(AdhocQuery.Field("MLTYPE")));
      if (m.Type < 100) {
        ++marks;
      } else {
        ++lines;
        // Remembers which lines were written, so that the second query can leave out the points of
        // all others.
        lineKeys.insert(m.Key);
      }
      if (const auto* ts = std::get_if<fb::Timestamp>(&AdhocQuery.Field("MLDATE")))
        m.Date = dbdate::ToDateTime(*ts);
      m.Group = GroupDescription(group);
      // A row whose group is not in the list gets a name anyway, because the import finds groups
      // by name and not by key.
      if (m.Group.empty()) m.Group = "Main";
      m.Lat = static_cast<double>(fb::ToInteger(AdhocQuery.Field("LAT"))) * 0.000001;
      m.Lng = static_cast<double>(fb::ToInteger(AdhocQuery.Field("LNG"))) * 0.000001;
      m.Height = static_cast<int32_t>(fb::ToInteger(AdhocQuery.Field("HEIGHT")));
      m.Colour = static_cast<int32_t>(fb::ToInteger(AdhocQuery.Field("COLOUR")));
      m.Locked = static_cast<int32_t>(fb::ToInteger(AdhocQuery.Field("LOCKED")));
      m.Desc = fb::ToString(AdhocQuery.Field("MLDESC"));
      text += mlfile::MarkLineText(m);
    }
    AdhocQuery.Close();
    // Points follow after all the marks and lines. The import needs this order, since it can store
    // a point only once its line has a new key.
    AdhocQuery.SetSQL("select * from linenodes order by LNKEY");
    for (AdhocQuery.Execute(); !AdhocQuery.Eof(); AdhocQuery.Next()) {
      mlfile::Node n;
      n.OwnerKey = fb::ToInteger(AdhocQuery.Field("LNFKEY"));
      if (!lineKeys.count(n.OwnerKey)) continue;
      n.Type = static_cast<int32_t>(fb::ToInteger(AdhocQuery.Field("LNTYPE")));
      n.Lat = static_cast<int32_t>(fb::ToInteger(AdhocQuery.Field("LNLAT")));
      n.Lng = static_cast<int32_t>(fb::ToInteger(AdhocQuery.Field("LNLNG")));
      n.Depth = static_cast<int32_t>(fb::ToInteger(AdhocQuery.Field("DEPTH")));
      n.Tmp = static_cast<int32_t>(fb::ToInteger(AdhocQuery.Field("TMP")));
      text += mlfile::NodeText(n);
    }
    AdhocQuery.Close();
    AdhocTrans.Commit();
    // A data folder without its export folder yet: made as every folder of the shared tree is.
    if (const auto slash = file.find_last_of('/'); slash != std::string::npos && slash > 0)
      platform::makeFolders(file.substr(0, slash));
    platform::WriteFileAtomic(file, text);
  } catch (const std::exception& e) {
    AdhocQuery.Close();
    RollbackIfActive(AdhocTrans);
    lastError_ = e.what();
    Show(std::string("Error exporting lines and marks. ") + e.what());
    return false;
  }
  // Published only now that the file is written; after a failure both counts stay 0.
  marksHandled_ = marks;
  linesHandled_ = lines;
  return true;
}

// Returns false only when the file cannot be read. Lines that were refused still give true; they
// are listed in skippedLines_ and shown in one message at the end.
bool TB3DDataModule::ImportMarksLines(const std::string& file) {
  marksHandled_ = 0;
  linesHandled_ = 0;
  skippedLines_.clear();
  std::string content;
  try {
    content = platform::ReadWholeFile(file);
  } catch (const platform::FileError& e) {
    // A file that is there but not ours to read (another user's) is not said to be missing.
    const int err = e.Error();
    Show(err == ENOENT || err == ENOTDIR ? "file " + file + " does not exist."
                                         : "file " + file + " cannot be read: " + e.Reason() + ".");
    return false;
  }
  std::istringstream in(content);
  // GroupIdOfDescription searches this list, so it has to be loaded before the first mark is
  // handled.
  LoadGroups();
  std::unordered_map<int64_t, int> newKeys;  // the file's key -> the stored key
  std::string line;
  int number = 0;
  auto skip = [&](const std::string& why) {
    skippedLines_.push_back("line " + std::to_string(number) + ": " + why);
  };
  while (std::getline(in, line)) {
    // Blank lines are counted too, so the number in a message is the line's place in the file.
    ++number;
    // getline removes the '\n' but leaves the '\r' of a file with Windows line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const mlfile::Parsed parsed = mlfile::ParseLine(line);
    // A string in the result is the reason why the line could not be parsed.
    if (const auto* why = std::get_if<std::string>(&parsed)) {
      skip(*why);
      continue;
    }
    try {
      if (const auto* n = std::get_if<mlfile::Node>(&parsed)) {
        const auto owner = newKeys.find(n->OwnerKey);
        if (owner == newKeys.end()) continue;  // its line is not in the file or was not saved
        TLineNodeRecord node;
        // The file's keys come from the exporting database, so the point is tied to the key its
        // line was given here.
        node.FKey = owner->second;
        node.LNType = n->Type;
        node.Lat = n->Lat;
        node.Lon = n->Lng;
        node.Depth = n->Depth;
        node.Tmp = n->Tmp;
        if (!InsertLineNode(node)) skip("the line point was not saved: " + lastError_);
        continue;
      }
      const auto& m = std::get<mlfile::MarkLine>(parsed);
      TMarkRecord rec;
      rec.MLType = m.Type;
      rec.Date = m.Date ? *m.Date : NowDateTime();
      int group = GroupIdOfDescription(m.Group);
      // The full name is tried first, then its cut form, because AddGroup stores the cut form.
      // After adding, the list is loaded again to learn the new key, and later lines with the same
      // group find it there. If all this fails, the mark goes into group 1.
      if (group == -1) {
        const std::string cut = dbtext::FirstChars(m.Group, kMaxGroupLength);
        group = GroupIdOfDescription(cut);
        if (group == -1 && AddGroup(cut)) {
          LoadGroups();
          group = GroupIdOfDescription(cut);
        }
        if (group == -1) group = 1;
      }
      rec.GroupKey = group;
      rec.Lat = m.Lat;
      rec.Lon = m.Lng;
      rec.Height = m.Height;
      rec.Colour = m.Colour;
      rec.Locked = m.Locked;
      rec.Desc = m.Desc;
      // With `replacing` true, a row already stored at exactly this position is deleted with its
      // points. Importing the same file again therefore replaces the rows instead of doubling
      // them. A position out of range throws in ExactMicro before anything is deleted, and just
      // this line is skipped.
      const int key =
          InsertMarkRow(rec, ExactMicro(m.Lat, false), ExactMicro(m.Lng, true), true);
      if (key <= 0) {
        skip("the mark or line was not saved");
        continue;
      }
      // emplace keeps the first entry, so if the file repeats a key, points with that key go to
      // the row stored first.
      newKeys.emplace(m.Key, key);
      // Counted once stored: a refused mark is named among the skipped lines, never as imported.
      if (m.Type < 100) ++marksHandled_; else ++linesHandled_;
    } catch (const std::exception& e) {
      // Caught inside the loop, so one refused line does not stop the ones after it.
      lastError_ = e.what();
      skip(std::string("Error saving mark or line. ") + e.what());
    }
  }
  if (!skippedLines_.empty()) {
    std::string text = std::to_string(skippedLines_.size()) + " lines of " + file +
                       " were not imported:";
    // Shows ten reasons at most: with 12 skipped lines the heading says 12, ten follow, and "..."
    // stands for the other two. skippedLines_ keeps them all.
    for (size_t i = 0; i < skippedLines_.size() && i < 10; ++i) text += "\n" + skippedLines_[i];
    if (skippedLines_.size() > 10) text += "\n...";
    Show(text);
  }
  return true;
}


// Does not look for an existing group of that name and does not touch GroupList. The caller checks
// first and calls LoadGroups afterwards, as the import does.
bool TB3DDataModule::AddGroup(const std::string& description) {
  try {
    const std::string cut = dbtext::FirstChars(description, kMaxGroupLength);
    dbtext::CheckWin1251(cut, "group name");
    EnsureConnected();
    CommitIfActive(Adhoc2Trans);
    Adhoc2Trans.Start();
    Adhoc2.Close();
    Adhoc2.SetSQL("insert into mlgroup (grpdesc) values(?P0)");
    Adhoc2.SetParams({cut});
    Adhoc2.Execute();
    Adhoc2.Close();
    Adhoc2Trans.Commit();
    return true;
  } catch (const std::exception& e) {
    Adhoc2.Close();
    RollbackIfActive(Adhoc2Trans);
    lastError_ = e.what();
    return false;
  }
}

// The reverse of GroupDescription: splits each entry at its first '=' and compares the rest
// exactly, capitals included. "5=Main" gives 5 for "Main". Returns -1 when nothing matches, so a
// missing group differs from any stored positive key.
int TB3DDataModule::GroupIdOfDescription(const std::string& description) {
  for (const std::string& entry : uORV_Classes::GroupList) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos || entry.compare(eq + 1, std::string::npos, description) != 0)
      continue;
    int key = 0;
    const auto [p, ec] = std::from_chars(entry.data(), entry.data() + eq, key);
    // The number must fill everything before the '='; an entry whose key part is not a plain
    // integer is passed over.
    if (ec == std::errc() && p == entry.data() + eq) return key;
  }
  return -1;
}

bool TB3DDataModule::DeleteMarkAtPosition(const TMarkRecord& mark) {
  try {
    // ExactMicro throws on a bad position before DeleteMarkAtMicro is entered, so that method's
    // own handler would not catch it.
    return DeleteMarkAtMicro(ExactMicro(mark.Lat, false), ExactMicro(mark.Lon, true));
  } catch (const std::exception& e) {
    lastError_ = std::string("Error in DataModule.DeleteMark. Error=") + e.what();
    return false;
  }
}

// The found row goes with its points whatever it was (a line stored where a mark now comes
// leaves none behind), in one transaction.
bool TB3DDataModule::DeleteMarkAtMicro(int32_t latMicro, int32_t lngMicro) {
  try {
    EnsureConnected();
    CommitIfActive(MarkTransaction);
    MarkTransaction.Start();
    MarkQuery.Close();
    // Finding no row there is not an error: the empty transaction is committed and the result is
    // true.
    DeleteRowAtMicro(latMicro, lngMicro);
    MarkTransaction.Commit();
    return true;
  } catch (const std::exception& e) {
    MarkQuery.Close();
    RollbackIfActive(MarkTransaction);
    lastError_ = std::string("Error in DataModule.DeleteMark. Error=") + e.what();
    return false;
  }
}

// In the open mark transaction; throws.
void TB3DDataModule::DeleteRowAtMicro(int32_t latMicro, int32_t lngMicro) {
  // The match is exact to the millionth, with longitude in 0..360, so callers must pass converted
  // values. One row is deleted per call, the first that the query returns.
  MarkQuery.SetSQL("Select mlkey from markline where lat = ?P0 and lng = ?P1");
  MarkQuery.SetParams({latMicro, lngMicro});
  MarkQuery.Execute();
  // 0 stands for "no row", and the test below then leaves the database unchanged. The key is
  // copied out before Close because MarkQuery is used again for the deletes.
  const int64_t key = MarkQuery.Eof() ? 0 : fb::ToInteger(MarkQuery.Field("MLKEY"));
  MarkQuery.Close();
  if (key <= 0) return;
  // The points go first, while the key of their line is at hand. Nothing is committed here:
  // InsertMarkRow or DeleteMarkAtMicro ends the transaction, and its rollback brings both the row
  // and its points back.
  MarkQuery.SetSQL("Delete from linenodes where LNFKEY = ?P0");
  MarkQuery.SetParams({key});
  MarkQuery.Execute();
  MarkQuery.Close();
  MarkQuery.SetSQL("Delete from markline where MLKEY = ?P0");
  MarkQuery.SetParams({key});
  MarkQuery.Execute();
  MarkQuery.Close();
}
