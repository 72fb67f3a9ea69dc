/*
 * Holds the picked colours from shallowest to deepest and turns them into preview bands and the
 * text of a palette file. Colours sit at 1..count_, and entry 0 repeats the first one, so band b
 * can run from entry b - 1 to entry b without a special case.
 */
#include "plotter/dialogs/PaletteCreatorModel.h"

#include <cstdio>
#include <filesystem>

#include "platform/system/AtomicFile.h"
#include "platform/system/Files.h"

namespace palettecreator {

// Returns false and changes nothing once kMaxColours are held.
bool TPaletteCreatorModel::AddColour(const TRgb& c) {
  if (count_ >= kMaxColours) return false;
  ++count_;
  entries_[std::size_t(count_)] = c;
  if (count_ == 1) entries_[0] = c;
  return true;
}

std::vector<TBand> TPaletteCreatorModel::Bands(int height, bool continuous) const {
  std::vector<TBand> out;
  if (count_ == 0) return out;
  // Whole pixels per band: 4 colours in 459 rows give 114 each, leaving the last 3 rows uncovered.
  const int a = height / count_;
  for (int b = count_; b >= 1; --b) {
    TBand band;
    band.Top = a * (b - 1);
    band.Bottom = a * b;
    band.BottomColour = entries_[std::size_t(b)];
    band.TopColour = continuous && count_ != 1 ? entries_[std::size_t(b - 1)] : entries_[std::size_t(b)];
    out.push_back(band);
  }
  return out;
}

// Writes one line per colour, deepest first, 1000 units apart. With two colours the lines run from
// 2000 to 1000, then from 1000 to 0.
std::string TPaletteCreatorModel::FileText() const {
  std::string out;
  char line[128];
  for (int a = count_; a >= 1; --a) {
    const TRgb& c = entries_[std::size_t(a)];
    const TRgb& p = entries_[std::size_t(a - 1)];
    std::snprintf(line, sizeof line, "%d %3d %3d %3d %d %3d %3d %3d\r\n", a * 1000, c.R, c.G, c.B, (a - 1) * 1000, p.R,
                  p.G, p.B);
    out += line;
  }
  return out;
}

std::string TPaletteCreatorModel::CheckName(const std::string& typed, std::string& refusal) {
  refusal.clear();
  const auto a = typed.find_first_not_of(" \t");
  // Trims blanks and tabs at both ends; a name of blanks alone becomes empty and is refused.
  const std::string name = a == std::string::npos ? "" : typed.substr(a, typed.find_last_not_of(" \t") - a + 1);
  if (name.empty()) {
    refusal = kNoName;
    return {};
  }
  // The palette list routes these names to the built-in palettes and refuses to delete them.
  if (name.rfind("Benthora", 0) == 0 || name.rfind("RoughHard", 0) == 0 || name == "C-Plot Pro") {
    refusal = "ERROR: \"" + name + "\" is the name of a Benthora palette. Please enter another name";
    return {};
  }
  if (!platform::isPlainFileName(name + ".cpt") || name.find('\\') != std::string::npos) {
    refusal = "ERROR: A palette name cannot hold \"/\" or \"\\\" or begin with \".\". Please enter another name";
    return {};
  }
  return name;
}

std::string TPaletteCreatorModel::FileFor(const std::string& dataFolder, const std::string& name) {
  return dataFolder + "/UserPalettes/" + name + ".cpt";
}

// Returns an empty string on success, otherwise the message to show; exceptions from the write do
// not leave this method.
std::string TPaletteCreatorModel::Save(const std::string& dataFolder, const std::string& name) const {
  platform::makeFolders(dataFolder + "/UserPalettes");
  try {
    platform::WriteFileAtomic(FileFor(dataFolder, name), FileText());
  } catch (const std::exception& e) {
    return std::string("The palette could not be saved: ") + e.what();
  }
  return {};
}

}  // namespace palettecreator
