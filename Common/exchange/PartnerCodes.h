#pragma once
// Partner access codes: the code another company gives this company so that this company may
// import that company's files, and the partner list "partners.dat" (one partner a line: the
// access code, then optionally a blank and the partner's name; kept in upper case).
// The codes are obfuscation, not protection; every installation uses the same constants.

#include <string>
#include <vector>

namespace exchange {

struct PartnerCodeConstants {
  static constexpr int kMultiplier = 7;
  static constexpr int kModulus = 23;
  static constexpr char kBaseLetter = 'C';
  // Characters easily misread, and what stands in their place.
  static constexpr char kMisreadDigit = '0', kDigitStandIn = 'Y';
  static constexpr char kMisreadLetter = 'O', kLetterStandIn = 'W';
};

constexpr const char* kPartnerFileName = "partners.dat";

// The access code of the pair; empty when a company code is outside 0..99999.
std::string MakePartnerCode(int ownCompany, int otherCompany);

// The access code of one line of the list: the text before its first blank, or the whole trimmed
// line.
std::string AccessCodeOfLine(const std::string& line);

class PartnerList {
 public:
  // Loads the list; a missing file gives an empty list. Throws std::runtime_error when it
  // exists but cannot be read.
  void Load(const std::string& path);
  // The text turned to upper case, written whole or not at all (the old file stays on failure).
  // Throws std::runtime_error.
  void Save(const std::string& path, const std::string& text);
  const std::string& Text() const { return text_; }
  // True when one of the list's access codes is the code of the pair.
  bool IsPartnerCode(int ownCompany, int otherCompany) const;

 private:
  std::string text_;
};

}  // namespace exchange
