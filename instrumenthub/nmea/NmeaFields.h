#pragma once
// The field split of a sentence and the number reading every handler uses: locale-independent,
// bounded, and strict (a text that is not a finite number is not a number).
#include <array>
#include <string>
#include <string_view>

namespace hubnmea {

// Blanks and control characters off both ends.
std::string_view Trim(std::string_view s);

// A decimal number with an optional sign, digits, one optional "." and an optional exponent;
// nothing else, at most 64 characters, and finite. The text is trimmed first.
bool ReadNumber(std::string_view text, double& out);
// A decimal integer with an optional sign that fits an int.
bool ReadInteger(std::string_view text, int& out);

// The 16 fields of the last sentence, kept between sentences: a sentence with 15 or more commas
// leaves field 15 as the previous sentence left it.
class TNmeaFields {
 public:
  static constexpr int kFields = 16;
  void Split(std::string_view sentence);
  const std::string& operator[](int i) const { return f_[static_cast<size_t>(i)]; }
  void Clear();

 private:
  std::array<std::string, kFields> f_;
};

}  // namespace hubnmea
