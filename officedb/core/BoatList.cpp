/*
 * Turns a list of vessels into the text of a quoted, comma-separated file and back, and loads and
 * saves that file. Saving runs each value through Quote below a fixed header; loading cuts the
 * text into lines, finds the field line, then has SplitLine undo the quoting of each row. Because
 * Quote leaves no raw line break inside a value, splitting into lines first is sound. Bad layout
 * and file errors both reach the caller as BoatListError.
 */
#include "officedb/core/BoatList.h"

#include <algorithm>

#include "Common/exchange/WholeFile.h"

namespace boatlist {

namespace {

// Written out as they stand, not through Quote, so they must already be in escaped form. Decode
// compares the first line exactly and looks for the TABLEDEF END line, so changing either makes
// existing files unreadable.
const char* const kHeaderLines[] = {
    R"("@@FILE VERSION@@","251")",
    R"("@@TABLEDEF START@@")",
    R"("Shipname=String,20,""Shipname"","""",20,Data,""""")",
    R"("MachineId=String,40,""MachineId"","""",40,Data,""""")",
    R"("KeelbyCode=String,40,""KeelbyCode"","""",40,Data,""""")",
    R"("@@INDEXDEF START@@")",
    R"("@@INDEXDEF END@@")",
    R"("@@TABLEDEF END@@")",
    R"("Shipname","MachineId","KeelbyCode",)",
};

// For example, the value A"B% followed by a line feed becomes "A""B%%%n". Each escape added here
// needs its counterpart in SplitLine.
std::string Quote(const std::string& v) {
  std::string out = "\"";
  for (char c : v) {
    switch (c) {
      case '\0': out += "%0"; break;
      case '\n': out += "%n"; break;
      case '\r': out += "%c"; break;
      case '%': out += "%%"; break;
      case '"': out += "\"\""; break;
      default: out += c;
    }
  }
  return out + "\"";
}

// One line of quoted values, each followed by ",": "a","b""c",
std::vector<std::string> SplitLine(const std::string& line, std::size_t lineNo) {
  // Returns the exception instead of throwing it, so each call site has a visible throw. lineNo
  // counts from 1.
  auto fail = [&](const std::string& why) {
    return BoatListError("boatIDs.txt line " + std::to_string(lineNo) + ": " + why);
  };
  std::vector<std::string> values;
  std::size_t i = 0;
  // The comma after the last value is consumed and ends the loop, so "a","b", gives two values and
  // no empty third one. An empty line gives none.
  while (i < line.size()) {
    if (line[i] != '"') throw fail("a value does not start with a quote");
    ++i;
    std::string v;
    for (;;) {
      if (i >= line.size()) throw fail("a value has no closing quote");
      const char c = line[i];
      if (c == '"') {
        // A quote followed by another is one literal quote; any other quote closes the value. In
        // "b""c" the pair adds a single quote and reading goes on.
        if (i + 1 < line.size() && line[i + 1] == '"') {
          v += '"';
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      if (c == '%') {
        // Only a % at the very end of the line lands here; in "50%" the next character is the
        // closing quote, which is refused as an unknown escape.
        if (i + 1 >= line.size()) throw fail("a lone % ends a value");
        const char e = line[i + 1];
        if (e == '0') v += '\0';
        else if (e == 'n') v += '\n';
        else if (e == 'c') v += '\r';
        else if (e == '%') v += '%';
        else throw fail(std::string("unknown escape %") + e);
        i += 2;
        continue;
      }
      v += c;
      ++i;
    }
    values.push_back(std::move(v));
    if (i < line.size()) {
      if (line[i] != ',') throw fail("values are not separated by commas");
      ++i;
    }
  }
  return values;
}

}  // namespace

std::string Encode(const std::vector<TVessel>& vessels) {
  std::string out;
  for (const char* l : kHeaderLines) out += std::string(l) + "\r\n";
  for (const TVessel& v : vessels)
    out += Quote(v.Shipname) + "," + Quote(v.MachineId) + "," + Quote(v.KeelbyCode) + ",\r\n";
  return out;
}

std::vector<TVessel> Decode(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // Accepts both CR LF and plain LF files. A carriage return belonging to a value is stored as
    // %c, so this one is part of the line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  // Nine is the number of header lines, so an empty list just passes.
  if (lines.size() < 9) throw BoatListError("boatIDs.txt is not a vessel list (too few lines)");
  if (lines[0] != kHeaderLines[0]) throw BoatListError("boatIDs.txt is not a vessel list (wrong first line)");
  // The definitions may carry other sizes in a file edited elsewhere; the field line decides.
  std::size_t fieldsLine = 0;
  // Starts at 1 because it looks at the line before, which leaves 0 free to mean not found. A file
  // that stops right at the TABLEDEF END line also counts as not found.
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i - 1] == "\"@@TABLEDEF END@@\"") {
      fieldsLine = i;
      break;
    }
  if (fieldsLine == 0) throw BoatListError("boatIDs.txt has no end of its table definition");
  const auto fields = SplitLine(lines[fieldsLine], fieldsLine + 1);
  // Columns are found by name, so their order in the file may differ from the order Encode writes.
  // KeelbyCode may be absent and is then left empty.
  int ship = -1, machine = -1, keelby = -1;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i] == "Shipname") ship = static_cast<int>(i);
    if (fields[i] == "MachineId") machine = static_cast<int>(i);
    if (fields[i] == "KeelbyCode") keelby = static_cast<int>(i);
  }
  if (ship < 0 || machine < 0) throw BoatListError("boatIDs.txt lacks the Shipname or MachineId field");
  std::vector<TVessel> out;
  for (std::size_t i = fieldsLine + 1; i < lines.size(); ++i) {
    if (lines[i].empty()) continue;
    const auto v = SplitLine(lines[i], i + 1);
    // Equal counts guarantee that the column indexes taken from the field line are valid for this
    // row.
    if (v.size() != fields.size())
      throw BoatListError("boatIDs.txt line " + std::to_string(i + 1) + " has " + std::to_string(v.size()) +
                          " values, not " + std::to_string(fields.size()));
    out.push_back({v[ship], v[machine], keelby >= 0 ? v[keelby] : std::string()});
  }
  return out;
}

void CreateBoatListFile(const std::string& path) { Save(path, {}); }

std::vector<TVessel> Load(const std::string& path) {
  // Only file errors are translated; a BoatListError from Decode passes through unchanged.
  try {
    return Decode(exchange::ReadWholeFile(path));
  } catch (const exchange::FileError& e) {
    throw BoatListError(e.what());
  }
}

void Save(const std::string& path, const std::vector<TVessel>& vessels) {
  try {
    exchange::WriteFileAtomic(path, Encode(vessels));
  } catch (const exchange::FileError& e) {
    throw BoatListError(e.what());
  }
}

void SortByName(std::vector<TVessel>& vessels) {
  // Compares bytes, not letters of a language: "Zeta" sorts before "alpha".
  std::stable_sort(vessels.begin(), vessels.end(),
                   [](const TVessel& a, const TVessel& b) { return a.Shipname < b.Shipname; });
}

bool ValidVesselCode(const std::string& code) {
  if (code.size() != kVesselCodeLength) return false;
  // Bytes above 0x7F fail whether char is signed or not: they are either negative, so below 0x20,
  // or above 0x7E.
  for (char c : code)
    if (c < 0x20 || c > 0x7E) return false;
  return code.front() != ' ' && code.back() != ' ';
}

}  // namespace boatlist
