#pragma once
// Readers of other plotters' sounding files: plain XYZ text, C-Plot track files, Seaplot depth
// files and Seaplot Pro / Instar files. Each turns accepted lines into depth points for the
// per-cell averaging of the import window; what differs between the office's and the vessel's
// reading of a format is a rule of TextRules.
#include <string>

#include "Common/exchange/ImportSink.h"
#include "Common/exchange/TextLines.h"

namespace exchange {

enum class TextFormat { XYZ, CPlot, Seaplot, Instar };

struct TextRules {
  double depthOffset = 0;       // added to every depth (before the XYZ sign change)
  bool negateDepth = false;     // XYZ: depths are negated
  bool allowLand = false;       // depths between -32700 and 32700 are taken
  bool latitudeFirst = false;   // XYZ: word 1 latitude, word 2 longitude
  // XYZ: the vessel's reading skips "#" lines and asks whether to go on after a bad first line;
  // the office's reading checks the first line strictly and refuses the file on any failure.
  bool vesselXYZ = false;
};

// The office's rules; `depthPositive` is its XYZ option "Depth positive".
inline TextRules OfficeRules(bool depthPositive = true) {
  TextRules r;
  r.negateDepth = !depthPositive;
  return r;
}

inline constexpr const char* kInvalidDepthWarning =
    "Invalid depth value. ie third value in string. Please check import file for correct format";
inline constexpr const char* kWrongFormatQuestion =
    "Import file appears to be in the wrong format do you wish to proceed?";

// Reads the whole file into the sink. False when the file was refused before any point (its
// message shown; nothing handed to the sink). A stop request ends the reading after the current
// line; the pending cell and the list are still written. Throws FileError when the file cannot
// be opened or read.
bool ImportTextFile(TextFormat format, const std::string& path, const TextRules& rules,
                    IPointSink& sink, IImportHost& host, ImportCounters& counters);
bool ImportText(TextFormat format, LineReader& lines, const TextRules& rules, IPointSink& sink,
                IImportHost& host, ImportCounters& counters);

// Only blanks, tabs, minus signs, points and digits.
bool IsXYZLine(std::string_view line);

}  // namespace exchange
