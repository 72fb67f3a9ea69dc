/*
 * Turns numbers into the texts the mark tools show, and checks typed lake and plot data before it
 * goes to the database. Small helpers trim and parse the input; a refusal fills message and
 * returns false, so a check can end its function in one statement. The plot writes check a name
 * against the group list, run their SQL and then reload that list, on which the next check
 * depends.
 */
#include "plotter/vessel/MarkTexts.h"

#include <QLocale>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "Common/database/DbSvcDM.h"
#include "Common/settings/uORV_Classes.h"
#include "Common/settings/uORV_Functions.h"

namespace fb = benthora::fb;

namespace marks {

double CompassBearing(const TVector3f& v) {
  // atan2 gives -180 to 180, so a lies between -90 and 270 before the wrap. A target due east has
  // v = (1, 0, 0): 180 + 90 = 270, and 360 - 270 = 90. Due north gives a = 0 and b = 360, which
  // the return turns into 0.
  double a = std::atan2(double(v.z), double(-v.x)) * 180.0 / M_PI + 90.0;
  if (a < 0) a += 360;
  const double b = 360.0 - a;
  return b >= 360.0 ? b - 360.0 : b;
}

std::string BearingText(double bearing) {
  long r = std::lround(bearing);
  if (r >= 360) r -= 360;
  return std::to_string(r);
}

namespace {
// Delphi's "#,###,##0.00"-style number: thousands separated by commas.
std::string grouped(double v, int decimals) {
  return QLocale(QLocale::English, QLocale::UnitedStates).toString(v, 'f', decimals).toStdString();
}
std::string plain(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
// The whole trimmed text has to be a number: "12x" stops stod early and is refused, and the finite
// test refuses "inf" and "nan", which stod accepts. A refusal may still have written v.
bool toDouble(const std::string& s, double& v) {
  const std::string t = trim(s);
  if (t.empty()) return false;
  size_t used = 0;
  try {
    v = std::stod(t, &used);
  } catch (...) {
    return false;
  }
  return used == t.size() && std::isfinite(v);
}
bool toInt(const std::string& s, int& v) {
  const std::string t = trim(s);
  if (t.empty()) return false;
  size_t used = 0;
  try {
    v = std::stoi(t, &used);
  } catch (...) {
    return false;
  }
  // "12.5" is refused, since stoi stops at the point; a value too large for int throws and is
  // refused above.
  return used == t.size();
}
bool fail(std::string& message, const std::string& text) {
  message = text;
  return false;
}
// The text must fit its column: WIN1251 characters, at most `limit` characters.
bool storable(const std::string& text, size_t limit, const char* what, std::string& message) {
  // Counted in QString's UTF-16 units and not in UTF-8 bytes, so a two-byte Cyrillic letter counts
  // once against the limit.
  if (QString::fromStdString(text).size() > qsizetype(limit))
    return fail(message, std::string(what) + " is longer than " + std::to_string(limit) + " characters.");
  try {
    dbtext::CheckWin1251(text, what);
  } catch (const std::exception& e) {
    return fail(message, e.what());
  }
  return true;
}
bool plotExists(const std::string& name) {
  return std::any_of(uORV_Classes::GroupList.begin(), uORV_Classes::GroupList.end(), [&](const std::string& l) {
    // An entry holds the plot name after its first '='; the match is exact, so the same name in
    // other letter case counts as new.
    const auto eq = l.find('=');
    return eq != std::string::npos && l.compare(eq + 1, std::string::npos, name) == 0;
  });
}
}  // namespace

bool StorableDescription(const std::string& text, std::string& message) {
  return storable(text, TMarkRecord::kMaxDescLength, "Description", message);
}

std::string PointToPointText(double metres, bool metric) {
  if (metric) return metres > 1000 ? plain(metres / 1000, 3) + "km" : plain(metres, 1) + "m";
  return metres >= 200 ? grouped(metres / 1852, 2) + " nm" : grouped(metres, 1) + " m";
}

bool ReadLake(const TLakeInput& in, bool withPosition, TLake& out, std::string& message, std::string& field) {
  out = TLake();
  std::string name = trim(in.Name);
  // Done before the empty test, so a name of nothing but apostrophes counts as missing.
  name.erase(std::remove(name.begin(), name.end(), '\''), name.end());
  if (name.empty()) return field = "name", fail(message, "Missing lake name");
  if (!storable(name, 80, "Lake name", message)) return field = "name", false;
  out.Name = name;
  if (!toInt(in.Altitude, out.Altitude)) return field = "altitude", fail(message, "Invalid altitude.");
  if (!withPosition) return true;
  double latD = 0, lonD = 0, latM = 0, lonM = 0;
  // Degrees past the pole or the date line, and minutes of 60 or more, are no position.
  if (!toDouble(in.LatDegrees, latD) || latD < 0 || latD > 90) return field = "lat", fail(message, "Invalid latitude.");
  if (!toDouble(in.LongDegrees, lonD) || lonD < 0 || lonD > 180)
    return field = "long", fail(message, "Invalid longtitude.");
  if (!toDouble(in.LatMinutes, latM)) latM = 0;
  if (!toDouble(in.LongMinutes, lonM)) lonM = 0;
  // The sum is checked too: 90 degrees with 30 minutes is 90.5 and lies past the pole.
  if (latM < 0 || latM >= 60 || latD + latM / 60 > 90) return field = "lat", fail(message, "Invalid latitude.");
  if (lonM < 0 || lonM >= 60 || lonD + lonM / 60 > 180) return field = "long", fail(message, "Invalid longtitude.");
  const auto decimal = [](double d, double m, bool negative) {
    const float v = float(d + m / 60);
    return negative ? -v : v;
  };
  out.Lat = decimal(latD, latM, in.South);
  out.Lon = decimal(lonD, lonM, in.West);
  return true;
}

bool AddPlot(TB3DDataModule& dm, const std::string& name, std::string& message) {
  const std::string n = trim(name);
  if (n.empty()) return fail(message, "Missing plot name.");
  if (plotExists(n)) return fail(message, "Plot already exists.");
  if (!storable(n, kMaxPlotName, "Plot name", message)) return false;
  if (!dm.ExecuteSQL("insert into mlgroup (GRPDESC) values(?P0)", {n})) return fail(message, dm.LastError());
  // plotExists reads the list in memory, so without the reload the new name would not be found
  // there.
  dm.LoadGroups();
  return true;
}

bool RenamePlot(TB3DDataModule& dm, const std::string& oldName, const std::string& newName, std::string& message) {
  const std::string n = trim(newName);
  if (n.empty()) return fail(message, "Missing plot name.");
  if (plotExists(n)) return fail(message, "Plot name already exists.");
  if (!storable(n, kMaxPlotName, "Plot name", message)) return false;
  if (!dm.ExecuteSQL("update mlgroup set grpdesc = ?P0 where grpdesc = ?P1", {n, oldName}))
    return fail(message, dm.LastError());
  dm.LoadGroups();
  return true;
}

bool DeletePlot(TB3DDataModule& dm, const std::string& name, std::string& message) {
  // Records refer to a plot by its key, so the use check needs the key although the delete goes by
  // name.
  const int key = std::stoi(uORV_Functions::GroupKeyOfName(name));
  bool used = false;
  // A check that could not run is no proof that the plot is free.
  if (!dm.QueryFindsRow("select grpid from markline where GRPID = ?P0", {int64_t{key}}, used))
    return fail(message, "Can not delete plot " + name + ": " + dm.LastError());
  if (used) return fail(message, "Can not delete plot " + name + " as it is in use.");
  if (!dm.ExecuteSQL("delete from mlgroup where grpdesc = ?P0", {name})) return fail(message, dm.LastError());
  dm.LoadGroups();
  return true;
}

bool UpdateRecords(TB3DDataModule& dm, const std::vector<int>& keys, int plotKey, const std::string* description,
                   std::string& message) {
  if (keys.size() == 1 && description) {
    // Cut first, so an overlong text is shortened and not refused for its length.
    const std::string d = dbtext::FirstChars(*description, TMarkRecord::kMaxDescLength);
    if (!StorableDescription(d, message)) return false;
    if (!dm.ExecuteSQL("update markline set mldesc = ?P0, grpid = ?P1 where mlkey = ?P2",
                       {d, int64_t{plotKey}, int64_t{keys[0]}}))
      return fail(message, dm.LastError());
    return true;
  }
  for (int k : keys)
    if (!dm.ExecuteSQL("update markline set grpid = ?P0 where mlkey = ?P1", {int64_t{plotKey}, int64_t{k}}))
      return fail(message, dm.LastError());
  return true;
}

bool AddLake(TB3DDataModule& dm, const TLake& l) {
  // Altitude is stored with its sign reversed: a lake 350 m above the sea is written as -350.
  return dm.ExecuteSQL("INSERT INTO LAKES (ALTITUDE,LAT,LNG,LAKEDESC) VALUES (?P0,?P1,?P2,?P3)",
                       {int64_t{-l.Altitude}, double(l.Lat), double(l.Lon), l.Name});
}

bool UpdateLake(TB3DDataModule& dm, int lakeId, const TLake& l) {
  // Same reversed sign as in AddLake. The position is not written, so Lat and Lon of l are ignored
  // here.
  return dm.ExecuteSQL("update LAKES set ALTITUDE = ?P0, LAKEDESC = ?P1 where LAKEID = ?P2",
                       {int64_t{-l.Altitude}, l.Name, int64_t{lakeId}});
}

}  // namespace marks
