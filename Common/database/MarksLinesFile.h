#pragma once
// The marks-and-lines exchange file (".ml"): CR LF text, one record per line, every value in
// double quotes (inner quotes doubled), separated by commas. A mark or line record has 11 values
// starting with "v1", a line point 7 values starting with "LINENODES". Plain text work only: the
// database side is in the data module.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mlfile {

struct MarkLine {
  int64_t Key = 0;
  int32_t Type = 0;
  std::optional<double> Date;  // days since 30/12/1899; none when the text is not a date
  std::string Group;           // the group's description
  double Lat = 0;              // degrees
  double Lng = 0;              // degrees, 0..360
  int32_t Height = 0;
  int32_t Colour = 0;
  int32_t Locked = 0;
  std::string Desc;
};

struct Node {
  int64_t OwnerKey = 0;
  int32_t Type = 0;
  int32_t Lat = 0;  // millionths of a degree
  int32_t Lng = 0;
  int32_t Depth = 0;
  int32_t Tmp = 0;
};

// One line of the file read: a record, or why it could not be read.
using Parsed = std::variant<MarkLine, Node, std::string>;

// Splits a line as comma text: quoted values (doubled quotes inside stand for one), commas and
// blanks outside quotes separate values.
std::vector<std::string> SplitValues(const std::string& line);
Parsed ParseLine(const std::string& line);

// "dd/mm/yyyy", optionally followed by the time "hh:nn[:ss]" in 24 hours or with AM/PM.
std::optional<double> ParseDateTime(const std::string& text);
// "dd/mm/yyyy hh:nn:ss", the time left out at exactly midnight.
std::string DateTimeText(double dateTime);
// The shortest decimal text of a number with at most 15 significant digits, "." separator.
std::string NumberText(double v);

// The record lines with their CR LF.
std::string MarkLineText(const MarkLine& m);
std::string NodeText(const Node& n);

}  // namespace mlfile
