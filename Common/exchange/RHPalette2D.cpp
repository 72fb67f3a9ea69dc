/*
 * Reads and writes roughness/hardness palette files, turns their classes into pixel boxes and
 * copies a palette to a vessel's file name. LoadPalette checks and reads the file, and
 * ParsePalette fills a copy of the slot that replaces the original only on success. FormatPalette
 * builds the same line order in memory before SavePalette writes anything. Class bounds stay text
 * throughout and become numbers only in ClassRects, while descriptions are converted between
 * Windows-1252 and UTF-8 on the way in and out.
 */
#include "Common/exchange/RHPalette2D.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include "Common/database/ColourNames.h"
#include "Common/exchange/FileUtility.h"
#include "Common/exchange/WholeFile.h"
#include "platform/system/Files.h"

namespace rhpalette {

namespace {

// A carriage return is removed at the end only, which lets both CR LF and plain LF lines through.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// "." numbers with leading blanks ("  2.07000000000000E+0000"); nan and inf are not numbers.
std::optional<double> Number(std::string_view s) {
  s = Trim(s);
  // from_chars accepts a minus but no plus sign, so the plus is removed first. The whole text must
  // be used up: "2.07x" is not a number.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Text such as "1.5" or a value too large for int gives an empty result, not a truncated number.
std::optional<int> Integer(std::string_view s) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The bytes 0x80..0x9F of Windows-1252 (0: not assigned).
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// Writes at most three bytes, so c must be below 0x10000; the table's entries and 0xFFFD are. The
// euro sign 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Palette files are a few kilobytes; anything far larger is not a palette.
constexpr std::size_t kMaxFile = 1 << 20;
// A longer line is treated by ParsePalette as empty: a limit then takes its default and a row is
// passed over.
constexpr std::size_t kMaxLine = 4096;
constexpr std::string_view kMarker = "*DESC*,*DESC*,*DESC*";

// Doubles inner quotes, which SplitCommaText undoes: a"b is written as "a""b".
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Blanks separate fields just as commas do, so "a b" gives two fields and "a,,b" gives three with
// an empty one in the middle. A quote that is never closed takes the rest of the line.
std::vector<std::string> SplitCommaText(std::string_view line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  const std::size_t n = line.size();
  // The cast keeps bytes from 0x80 up from counting as blanks where char is signed. Tabs and
  // control characters do count.
  auto blank = [&](std::size_t k) { return static_cast<unsigned char>(line[k]) <= ' '; };
  while (i < n && blank(i)) ++i;
  while (i < n) {
    std::string field;
    if (line[i] == '"') {
      ++i;
      while (i < n) {
        if (line[i] == '"') {
          // A doubled quote stands for one quote inside the field; a single one ends the quoted
          // part.
          if (i + 1 < n && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += line[i++];
      }
      // Text right after the closing quote belongs to the field.
      while (i < n && line[i] != ',' && !blank(i)) field += line[i++];
    } else {
      while (i < n && line[i] != ',' && !blank(i)) field += line[i++];
    }
    out.push_back(std::move(field));
    while (i < n && blank(i)) ++i;
    if (i < n && line[i] == ',') {
      ++i;
      // An empty field between two commas counts; a comma at the end of the line adds none.
      while (i < n && blank(i)) ++i;
      while (i < n && line[i] == ',') {
        out.emplace_back();
        ++i;
        while (i < n && blank(i)) ++i;
      }
    }
  }
  return out;
}

std::string FromWindows1252(std::string_view bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b >= 0x80 && b < 0xA0) {
      const char16_t c = kHigh1252[b - 0x80];
      // A byte without a character, such as 0x81, becomes the replacement character. ToWindows1252
      // refuses that character, so such a description cannot be saved again unchanged.
      AppendUtf8(out, c ? c : 0xFFFD);
    } else {
      AppendUtf8(out, b);
    }
  }
  return out;
}

// Decodes one UTF-8 sequence at a time and looks its code point up among the 1252 characters. On
// failure out holds the part converted so far.
bool ToWindows1252(std::string_view utf8, std::string& out, std::string& refused) {
  out.clear();
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    char32_t c = 0;
    std::size_t len = 1;
    if (b < 0x80) c = b;
    else if ((b & 0xE0) == 0xC0) c = b & 0x1F, len = 2;
    else if ((b & 0xF0) == 0xE0) c = b & 0x0F, len = 3;
    else if ((b & 0xF8) == 0xF0) c = b & 0x07, len = 4;
    else len = 0;
    // Refuses a sequence cut off by the end of the text before its continuation bytes are read.
    bool ok = len != 0 && i + len <= utf8.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto cb = static_cast<unsigned char>(utf8[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (cb & 0x3F);
    }
    if (!ok) {
      refused = "\\x" + std::to_string(b);
      return false;
    }
    const std::string_view whole = utf8.substr(i, len);
    i += len;
    // These code points have the same value as their 1252 byte. Only 0x80 to 0x9F differ and need
    // the table.
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
      // A line break inside a description would split its row in the file, so control characters
      // other than the tab are refused.
      if (c < 0x20 && c != '\t') {
        refused = "control character " + std::to_string(static_cast<unsigned>(c));
        return false;
      }
      out += static_cast<char>(c);
      continue;
    }
    bool found = false;
    for (int k = 0; k < 32; ++k)
      if (kHigh1252[k] == c) {
        out += static_cast<char>(0x80 + k);
        found = true;
      }
    if (!found) {
      refused = std::string(whole);
      return false;
    }
  }
  return true;
}

std::string FormatLimit(double v) {
  // Number refuses nan and inf when the file is read back, so 0 is stored in their place.
  if (!std::isfinite(v)) v = 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14E", v);  // "1.00000000000000E+04"
  std::string s(buf);
  const auto e = s.find('E');
  std::string mant = s.substr(0, e);
  const char sign = s[e + 1];
  // printf writes a two-digit exponent here, while the file uses four: 10000 goes from E+04 to
  // E+0004. The e + 2 steps over the letter and the sign.
  int exp = std::atoi(s.c_str() + e + 2);
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%04d", sign, exp);
  // The blank stands where a minus would, which keeps the width the same for both signs.
  if (mant[0] != '-') mant = " " + mant;
  return mant + tail;
}

// Nine header lines, seven in version 1, are read by position, then rows until the end. A file
// that ends early is not refused: missing limits take their defaults. Classes without a row keep
// the slot's old bounds with present cleared.
bool ParsePalette(std::string_view bytes, const std::string& name, Slot& slot, std::string& message) {
  Slot read = slot;
  read.name = name;
  std::size_t pos = 0;
  bool atEnd = false;
  std::string line;
  // Returns a view into line, which the next call overwrites; a value needed later must be copied,
  // as version is. After the end it returns empty text.
  auto next = [&]() -> std::string_view {
    if (pos >= bytes.size()) {
      atEnd = true;
      line.clear();
      return line;
    }
    auto nl = bytes.find('\n', pos);
    if (nl == std::string_view::npos) nl = bytes.size();
    line.assign(bytes.substr(pos, nl - pos));
    pos = nl + 1;
    // Set together with the last line, so a final line break does not produce one more empty line.
    if (pos >= bytes.size()) atEnd = true;
    if (line.size() > kMaxLine) line.clear();
    return Trim(line);
  };
  const std::string version(next());
  next();
  read.scale = Integer(next()).value_or(0);
  read.e1Max = Number(next()).value_or(10000);
  read.e2Max = Number(next()).value_or(10000);
  if (version != "1") {
    read.e1Min = Number(next()).value_or(0);
    read.e2Min = Number(next()).value_or(0);
  } else {
    read.e1Min = read.e2Min = 0;
  }
  read.e1Range = read.e1Max - read.e1Min;
  read.e2Range = read.e2Max - read.e2Min;
  next();
  read.noClassColourRead = false;
  // Text that is not a colour leaves the slot's earlier colour in place and is no error, unlike a
  // bad colour in a class row.
  if (auto c = colournames::ColourFromText(next())) {
    read.noClassColour = *c;
    read.noClassColourRead = true;
  }
  for (Class& c : read.classes) c.present = false;
  for (Description& d : read.descriptions) d.present = false;
  bool descriptions = false;
  // Starts at the number of header lines already read, so that the error message names the true
  // line of the file.
  int lineNo = version == "1" ? 7 : 9;
  while (!atEnd) {
    const std::string_view l = next();
    ++lineNo;
    if (l.empty()) continue;
    if (!descriptions && l == kMarker) {
      descriptions = true;
      continue;
    }
    const auto f = SplitCommaText(l);
    const std::size_t need = descriptions ? 3 : 6;
    // Checked before the row number, so a short line refuses the whole file even where its number
    // would have been skipped.
    if (f.size() < need) {
      message = "Invalid palette file. Error=Line " + std::to_string(lineNo) + " has " + std::to_string(f.size()) +
                " fields, " + std::to_string(need) + " are needed";
      return false;
    }
    if (descriptions) {
      if (f[0].size() < 2 || (f[0][0] != 'D' && f[0][0] != 'd')) continue;
      const auto n = Integer(std::string_view(f[0]).substr(1));
      // The comparison with to_string accepts only the plain spelling: "D7" is read, "D07" and
      // "D+7" are skipped.
      if (!n || *n < 1 || *n > 30 || f[0].substr(1) != std::to_string(*n)) continue;
      Description& d = read.descriptions[static_cast<std::size_t>(*n - 1)];
      d.key = FromWindows1252(f[1]);
      d.text = FromWindows1252(f[2]);
      d.present = true;
      continue;
    }
    const auto n = Integer(f[0]);
    if (!n || *n < 1 || *n > 30 || f[0] != std::to_string(*n)) continue;
    const auto colour = colournames::ColourFromText(f[5]);
    if (!colour) {
      message = "Invalid palette file. Error='" + FromWindows1252(f[5]) + "' is not a valid colour (class " +
                std::to_string(*n) + ")";
      return false;
    }
    // When a number is listed twice, the later row wins.
    Class& c = read.classes[static_cast<std::size_t>(*n - 1)];
    c.e1Low = f[1];
    c.e1High = f[2];
    c.e2Low = f[3];
    c.e2High = f[4];
    c.colour = *colour;
    // Only an empty bound switches a class off. Text that is not a number still counts as used and
    // is reported by ClassRects.
    c.used = !Trim(c.e1Low).empty();
    c.present = true;
  }
  slot = std::move(read);
  return true;
}

bool LoadPalette(const std::string& path, Slot& slot, std::string& message) {
  struct stat st{};
  // Checked separately so that a missing file gets its own message instead of a general read
  // error.
  if (::stat(path.c_str(), &st) != 0) {
    message = "Missing RH palette " + path;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    message = "Invalid palette file. Error=Cannot open " + path + ": " + std::strerror(EISDIR);
    return false;
  }
  // The size is tested before reading, so a huge file is never loaded into memory.
  if (static_cast<std::size_t>(st.st_size) > kMaxFile) {
    message = "Invalid palette file. Error=" + path + " is too large for a palette";
    return false;
  }
  std::string bytes;
  try {
    bytes = exchange::ReadWholeFile(path);
  } catch (const std::exception& e) {
    message = std::string("Invalid palette file. Error=") + e.what();
    return false;
  }
  // ParsePalette starts from the slot's old content, so classes the new file lacks still hold
  // their old bounds and used flag. The loop below clears that flag.
  Slot read = slot;
  if (!ParsePalette(bytes, path, read, message)) return false;
  // The office programs take a palette whole: classes the file does not list are not used.
  for (Class& c : read.classes)
    if (!c.present) c.used = false;
  slot = std::move(read);
  return true;
}

// The order must match ParsePalette, which reads by position: both maxima come before both minima.
// On failure out holds only part of the text and must not be written.
bool FormatPalette(const Slot& slot, const std::string& dateText, std::string& out, std::string& message) {
  out.clear();
  auto put = [&](const std::string& l) { out += l + "\r\n"; };
  put("2");
  put("30");
  put(std::to_string(slot.scale));
  put(FormatLimit(slot.e1Max));
  put(FormatLimit(slot.e2Max));
  put(FormatLimit(slot.e1Min));
  put(FormatLimit(slot.e2Min));
  put("Last Update ddmmyyyy:" + dateText);
  put(colournames::ColourName(slot.noClassColour));
  for (int n = 30; n >= 1; --n) {
    const Class& c = slot.classes[static_cast<std::size_t>(n - 1)];
    // Bounds are written without quotes, so a blank, comma or quote would change how the row
    // splits. An empty bound is allowed and is read back as an empty field.
    for (const std::string* t : {&c.e1Low, &c.e1High, &c.e2Low, &c.e2High})
      if (std::any_of(t->begin(), t->end(), [](char ch) {
            return static_cast<unsigned char>(ch) <= ' ' || ch == ',' || ch == '"';
          })) {
        message = "The bound \"" + *t + "\" of line " + std::to_string(n) + " is not a number";
        return false;
      }
    put(std::to_string(n) + "," + c.e1Low + "," + c.e1High + "," + c.e2Low + "," + c.e2High + "," +
        colournames::ColourName(c.colour));
  }
  put(std::string(kMarker));
  for (int n = 1; n <= 30; ++n) {
    const Description& d = slot.descriptions[static_cast<std::size_t>(n - 1)];
    std::string key, text, refused;
    if (!ToWindows1252(d.key, key, refused) || !ToWindows1252(d.text, text, refused)) {
      message = "The description of line " + std::to_string(n) + " holds \"" + refused +
                "\", which a palette file cannot store";
      return false;
    }
    // An unquoted key must stay one field when read back; an empty key or one with a separator or
    // quote therefore needs quotes.
    if (key.empty() || key.find_first_of(",\" \t") != std::string::npos) key = Quoted(key);
    put("D" + std::to_string(n) + "," + key + "," + Quoted(text));
  }
  return true;
}

std::string SavePalette(const std::string& path, const Slot& slot, const std::string& dateText) {
  std::string text, message;
  if (!FormatPalette(slot, dateText, text, message)) return message;
  try {
    exchange::WriteFileAtomic(path, text);
  } catch (const std::exception& e) {
    return "The palette " + path + " could not be saved: " + e.what();
  }
  return {};
}

bool ClassRects(const Slot& slot, int width, int height, std::vector<Rect>& rects) {
  rects.clear();
  // The ranges are divisors below, so a zero range ends here with no boxes.
  if (!(slot.e1Range != 0) || !(slot.e2Range != 0) || width <= 0 || height <= 0) return true;
  auto px = [](double v) {
    // Far outside the picture is still outside; keep it within int.
    return static_cast<int>(std::lround(std::clamp(v, -1e6, 1e6)));
  };
  for (const Class& c : slot.classes) {
    if (!c.used) continue;
    const auto e1Low = Number(c.e1Low), e1High = Number(c.e1High), e2Low = Number(c.e2Low), e2High = Number(c.e2High);
    if (!e1Low || !e1High || !e2Low || !e2High) return false;
    Rect r;
    // E2 runs from left to right: with minimum 0, range 2.07 and width 207, a low bound of 1.656
    // gives 165.6 and so pixel 166. Classes sharing a bound get the same pixel and meet without a
    // gap.
    r.left = px((*e2Low - slot.e2Min) / slot.e2Range * width);
    r.right = px((*e2High - slot.e2Min) / slot.e2Range * width);
    // Pixel rows count downwards while E1 grows upwards, hence the subtraction. With minimum 0,
    // range 2.07 and height 100, bounds 1.725 and 2.070 give bottom 17 and top 0.
    r.bottom = height - px((*e1Low - slot.e1Min) / slot.e1Range * height);
    r.top = height - px((*e1High - slot.e1Min) / slot.e1Range * height);
    r.colour = c.colour;
    rects.push_back(r);
  }
  return true;
}

std::string RoxAnnFileName(const std::string& vessel) { return vessel + "_" + kSuffix; }

// The source is checked first, then the name, then the folder, so the first problem found decides
// the message.
std::string TransferRoxAnnPalette(const std::string& source, const std::string& folder, const std::string& fileName) {
  struct stat st{};
  if (source.empty() || ::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return kNoSource;
  // The name is built from the vessel's name; requiring a single plain component keeps the copy
  // inside the folder.
  if (!platform::isPlainFileName(fileName))
    return "Error: RoxAnn 2D palette import failed. The vessel name \"" + fileName +
           "\" cannot be part of a file name.";
  // Trailing slashes are dropped because one is added below; a lone "/" is kept as given.
  std::string dir = folder;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty()) return kCopyFailed;  // no destination set: never the file system's root
  try {
    exchange::CopyFileWithProgress(source, dir + "/" + fileName);
  } catch (const exchange::FileError&) {
    return kCopyFailed;
  }
  return {};
}

}  // namespace rhpalette
