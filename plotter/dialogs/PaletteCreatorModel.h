#pragma once
// The depth palette creator without its window: up to 30 picked colours from the shallowest to
// the deepest, the preview's bands and the ".cpt" file of the folder "UserPalettes".
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace palettecreator {

inline constexpr int kMaxColours = 30;
inline constexpr const char* kLimitReached = "ERROR: Limit of 30 colors reached";
inline constexpr const char* kNoName = "ERROR: Please enter a color palette name";
inline constexpr const char* kOverwrite =
    "ERROR: The color palette name you entered has already been used. Would you to save over the existing color "
    "palette?";

struct TRgb {
  int R = 0, G = 0, B = 0;
  bool operator==(const TRgb&) const = default;
};

// One preview band: rows Top..Bottom (exclusive), the top and bottom colours.
struct TBand {
  int Top = 0, Bottom = 0;
  TRgb TopColour, BottomColour;
};

class TPaletteCreatorModel {
public:
  int Count() const { return count_; }
  const TRgb& Entry(int i) const { return entries_[std::size_t(i)]; }
  // False when 30 colours are already picked (nothing changes).
  bool AddColour(const TRgb& c);
  void Clear() { count_ = 0; }
  // The preview's bands for a strip of the given height; solid bands unless continuous.
  std::vector<TBand> Bands(int height, bool continuous) const;
  // The file's text: one line per colour, the deepest first.
  std::string FileText() const;

  // The palette name from what the user typed: trimmed; empty with the refusal in `refusal`.
  static std::string CheckName(const std::string& typed, std::string& refusal);
  // dataFolder/UserPalettes/<name>.cpt
  static std::string FileFor(const std::string& dataFolder, const std::string& name);
  // Writes the file (the folder made first), all or nothing; empty on success, else the message.
  std::string Save(const std::string& dataFolder, const std::string& name) const;

private:
  int count_ = 0;
  std::array<TRgb, kMaxColours + 1> entries_{};
};

}  // namespace palettecreator
