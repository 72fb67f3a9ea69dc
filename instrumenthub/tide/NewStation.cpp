#include "instrumenthub/tide/NewStation.h"
#include "platform/system/Files.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace NewStation {

namespace {

const char* const kCrLf = "\r\n";

// UTF-8 in, ISO-8859-1 out; characters beyond Latin-1 become XML character references.
std::string ToLatin1Escaped(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    unsigned cp = c;
    std::size_t len = 1;
    if (c >= 0xC0 && c < 0xE0 && i + 1 < s.size()) {
      cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
      len = 2;
    } else if (c >= 0xE0 && c < 0xF0 && i + 2 < s.size()) {
      cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
      len = 3;
    } else if (c >= 0xF0 && i + 3 < s.size()) {
      cp = ((c & 0x07) << 18) | ((s[i + 1] & 0x3F) << 12) | ((s[i + 2] & 0x3F) << 6) |
           (s[i + 3] & 0x3F);
      len = 4;
    }
    i += len;
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (cp < 0x20) out += "&#" + std::to_string(cp) + ";";  // keeps one item per line
        else if (cp < 0x100) out += static_cast<char>(cp);
        else out += "&#" + std::to_string(cp) + ";";
    }
  }
  return out;
}

void AppendUtf8(std::string& out, unsigned cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Latin-1 attribute text with XML references in, UTF-8 out.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = s[i];
    if (c == '&') {
      const auto semi = s.find(';', i);
      if (semi != std::string::npos) {
        const std::string ent = s.substr(i + 1, semi - i - 1);
        unsigned cp = 0;
        bool ok = true;
        if (ent == "amp") cp = '&';
        else if (ent == "lt") cp = '<';
        else if (ent == "gt") cp = '>';
        else if (ent == "quot") cp = '"';
        else if (ent == "apos") cp = '\'';
        else if (ent.size() > 1 && ent[0] == '#') {
          const bool hex = ent[1] == 'x';
          const char* b = ent.data() + (hex ? 2 : 1);
          ok = std::from_chars(b, ent.data() + ent.size(), cp, hex ? 16 : 10).ec == std::errc{} &&
               cp < 0x110000;
        } else {
          ok = false;
        }
        if (ok) {
          AppendUtf8(out, cp);
          i = semi;
          continue;
        }
      }
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string Quoted(const std::string& v) { return "\"" + ToLatin1Escaped(v) + "\""; }

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// The value of attribute `key` in a line of the file, if the line carries it.
std::optional<std::string> Attribute(const std::string& text, const std::string& key,
                                     std::size_t from = 0) {
  const std::string tag = key + "=\"";
  auto p = text.find(tag, from);
  while (p != std::string::npos && p > 0 && !std::isspace(static_cast<unsigned char>(text[p - 1])))
    p = text.find(tag, p + 1);
  if (p == std::string::npos) return std::nullopt;
  const auto b = p + tag.size();
  const auto e = text.find('"', b);
  if (e == std::string::npos) return std::nullopt;
  return Unescape(text.substr(b, e - b));
}

}  // namespace

bool IsValidStationName(const std::string& name) {
  if (name.empty() || name.size() > 200) return false;
  if (name[0] == '.' || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find("..") != std::string::npos)
    return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::string StationFileText(const TSubordinateStation& s) {
  std::vector<std::string> lines = {
      "<?xml version=\"1.0\" encoding='ISO-8859-1'?>",
      "<!--",
      "ORV Tide Station Offset",
      "********* NOT FOR NAVIGATION ********",
      "********* NOT FOR NAVIGATION ********",
      "********* NOT FOR NAVIGATION ********",
      "-->",
      "<document>",
      " ",
      "<subordinatestation name=" + Quoted(s.name),
      "\tlatitude=" + Quoted(s.latitude),
      "    longitude=" + Quoted(s.longitude),
  };
  if (!s.timezone.empty()) lines.push_back("    timezone=" + Quoted(s.timezone));
  lines.push_back("reference=" + Quoted(s.reference) + ">");
  lines.push_back("<offsets>");
  auto block = [&](const char* tag, const std::string& t, const std::string& m,
                   const std::string& a) {
    lines.push_back(std::string(" <") + tag + ">");
    lines.push_back("  <timeadd value=" + Quoted(Trim(t)) + " />");
    lines.push_back("  <levelmultiply value=" + Quoted(Trim(m)) + " />");
    lines.push_back("  <leveladd value=" + Quoted(Trim(a)) + " />");
    lines.push_back(std::string(" </") + tag + ">");
  };
  block("max", s.maxTimeAdd, s.maxLevelMultiply, s.maxLevelAdd);
  block("min", s.minTimeAdd, s.minLevelMultiply, s.minLevelAdd);
  lines.push_back("</offsets>");
  lines.push_back("</subordinatestation>");
  lines.push_back("</document>");
  std::string text;
  for (const auto& l : lines) text += l + kCrLf;
  return text;
}

std::string CreateStation(const std::string& folder, const TSubordinateStation& s) {
  namespace fs = std::filesystem;
  if (Trim(s.name).empty()) throw StationFileError("Enter new station name");
  if (!IsValidStationName(s.name))
    throw StationFileError("Invalid station name. A station name cannot contain \"/\", \"\\\" "
                           "or \"..\", nor begin with \".\"");
  std::error_code ec;
  if (!platform::makeFolders(folder))
    throw StationFileError("Unable to create directory " + folder +
                           " Please create this folder manually and try again");
  const fs::path path = fs::path(folder) / (s.name + ".xml");
  const fs::path temp = fs::path(folder) / ("." + s.name + ".xml.tmp" + std::to_string(::getpid()));
  const std::string text = StationFileText(s);
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    if (!out) {
      fs::remove(temp, ec);
      throw StationFileError("Unable to write " + path.string());
    }
  }
  platform::giveFolderMode(temp.string());
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw StationFileError("Unable to write " + path.string());
  }
  return path.string();
}

std::optional<TSubordinateStation> ReadStationFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  const auto head = text.find("<subordinatestation");
  if (head == std::string::npos) return std::nullopt;
  const auto headEnd = text.find('>', head);
  const auto maxAt = text.find("<max>", headEnd);
  const auto minAt = text.find("<min>", headEnd);
  if (headEnd == std::string::npos || maxAt == std::string::npos || minAt == std::string::npos)
    return std::nullopt;
  const std::string header = text.substr(head, headEnd - head);
  TSubordinateStation s;
  auto name = Attribute(header, "name");
  auto lat = Attribute(header, "latitude");
  auto lon = Attribute(header, "longitude");
  auto ref = Attribute(header, "reference");
  if (!name || !lat || !lon || !ref) return std::nullopt;
  s.name = *name;
  s.latitude = *lat;
  s.longitude = *lon;
  s.reference = *ref;
  s.timezone = Attribute(header, "timezone").value_or("");
  auto values = [&](std::size_t at, std::string& t, std::string& m, std::string& a) {
    const auto tag = text.find("<timeadd", at), mul = text.find("<levelmultiply", at),
               add = text.find("<leveladd", at);
    if (tag == std::string::npos || mul == std::string::npos || add == std::string::npos)
      return false;
    auto tv = Attribute(text, "value", tag), mv = Attribute(text, "value", mul),
         av = Attribute(text, "value", add);
    if (!tv || !mv || !av) return false;
    t = *tv;
    m = *mv;
    a = *av;
    return true;
  };
  if (!values(maxAt, s.maxTimeAdd, s.maxLevelMultiply, s.maxLevelAdd) ||
      !values(minAt, s.minTimeAdd, s.minLevelMultiply, s.minLevelAdd))
    return std::nullopt;
  return s;
}

std::optional<double> ParseNumber(const std::string& text) {
  std::string t = Trim(text);
  if (!t.empty() && t[0] == '+') t.erase(0, 1);
  double v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || r.ec != std::errc{} || r.ptr != t.data() + t.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::optional<double> ParseTimeAddMinutes(const std::string& text) {
  std::string t = Trim(text);
  double sign = 1;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    sign = t[0] == '-' ? -1 : 1;
    t.erase(0, 1);
  }
  const auto sep = t.find_first_of(":.");
  const std::string hours = t.substr(0, sep);
  const std::string mins = sep == std::string::npos ? "" : t.substr(sep + 1);
  int h = 0, m = 0;
  auto whole = [](const std::string& s, int& v) {
    if (s.empty()) return v = 0, true;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc{} && r.ptr == s.data() + s.size() && v >= 0;
  };
  if (t.empty() || !whole(hours, h) || mins.size() > 2 || !whole(mins, m) || m >= 60 || h > 48)
    return std::nullopt;
  if (mins.size() == 1) m *= 10;  // "1.3" is 1 h 30 min, as "1.30"
  if (m >= 60) return std::nullopt;
  return sign * (h * 60 + m);
}

}  // namespace NewStation
