#pragma once
// A roughness/hardness palette as the palette selection reads it: axis limits, lookup scale, the
// colour where no class applies and 30 classes, each a box of E1 (roughness, vertical) against E2
// (hardness, horizontal). The file (".rh", ".rhd", CR LF lines):
//   2                      version ("1": lines 6 and 7 absent)
//   30                     ignored
//   1                      lookup scale (0 when not an integer)
//    2.07000000000000E+0000  E1 maximum, then E2 maximum (10000 when not a number)
//    0.00000000000000E+0000  E1 minimum, then E2 minimum (0 when not a number)
//   Last Update ddmmyyyy:13/12/2026   ignored
//   clBlack                no-class colour (ignored when not a colour)
//   30,1.725,2.070,1.656,2.070,$00FF8000   class rows: n,E1 low,E1 high,E2 low,E2 high,colour
//   *DESC*,*DESC*,*DESC*   then description rows: D1,1,"Rough / some Seagrass"
// Fields are comma text: commas and blanks separate them, a field between double quotes may hold
// both (a quote inside written twice). Descriptions are Windows-1252 in the file, UTF-8 here.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rhpalette {

struct Class {
  std::string e1Low, e1High, e2Low, e2High;  // as the file holds them
  std::int32_t colour = 0;                   // Windows colour 0x00BBGGRR
  bool used = false;                         // listed with an E1 low bound
  bool present = false;                      // listed in the file at all
};

struct Description {
  std::string key, text;
  bool present = false;  // listed in the file
};

struct Slot {
  std::string name;  // the file loaded
  int scale = 0;
  double e1Min = 0, e1Max = 10000, e2Min = 0, e2Max = 10000;
  double e1Range = 10000, e2Range = 10000;
  std::int32_t noClassColour = 0;
  bool noClassColourRead = false;  // the file's colour line was a colour
  std::array<Class, 30> classes;
  std::array<Description, 30> descriptions;
};

inline constexpr const char* kSuffix = "Roxann.rh";

// Loads the file into the slot; false with the message for the user ("Missing RH palette " +
// path, or "Invalid palette file. Error=" + why). The file is read whole first: on a failure the
// slot is left as it was. Rows outside 1..30 and other lines are skipped; a class row without its
// E1 low bound is listed but not used.
bool LoadPalette(const std::string& path, Slot& slot, std::string& message);
// The same from the file's bytes (name is kept in the slot and the messages).
bool ParsePalette(std::string_view bytes, const std::string& name, Slot& slot, std::string& message);

// Writes the slot as a version-2 file, all or nothing (a failure keeps the old file). Class
// texts are written as held, descriptions quoted. dateText follows "Last Update ddmmyyyy:".
// Empty on success, else the message for the user.
std::string SavePalette(const std::string& path, const Slot& slot, const std::string& dateText);
// The file's text without writing it (same refusals as SavePalette, message in `message`).
bool FormatPalette(const Slot& slot, const std::string& dateText, std::string& out, std::string& message);

// A limit as the file holds it: width 23, " 1.00000000000000E+0004".
std::string FormatLimit(double v);
// Comma text fields, as the reader splits a line.
std::vector<std::string> SplitCommaText(std::string_view line);
// UTF-8 text to Windows-1252; false with the first character it cannot hold.
bool ToWindows1252(std::string_view utf8, std::string& out, std::string& refused);
std::string FromWindows1252(std::string_view bytes);

struct Rect {
  int left, top, right, bottom;  // pixels, top left origin; right and bottom exclusive
  std::int32_t colour;
};

// The boxes of the used classes on a picture of width x height. False when a class text is not a
// number (the drawing stops there: the boxes before it are kept). A slot without range on either
// axis has no boxes.
bool ClassRects(const Slot& slot, int width, int height, std::vector<Rect>& rects);
inline constexpr const char* kBadClassText =
    "Please ensure all boxes have a valid value or first box in line is empty to ignore.";

// The RoxAnn palette's file name for a vessel: vessel + "_" + "Roxann.rh".
std::string RoxAnnFileName(const std::string& vessel);

// Copies the palette to folder + "/" + fileName (replaced; the source stays). Empty on success,
// else the message for the user. The file name must be one plain file-name component.
std::string TransferRoxAnnPalette(const std::string& source, const std::string& folder, const std::string& fileName);
inline constexpr const char* kCopyFailed = "Error: RoxAnn 2D palette import failed. Error during file copy.";
inline constexpr const char* kNoSource = "Error: RoxAnn 2D palette import failed. Error in file location";

}  // namespace rhpalette
