/*
 * Feeds text input to callers line by line, from an open file or a string held in memory, and
 * turns single words into numbers. LineReader::Next fills the caller's string, SplitWords cuts
 * views out of it, and the parsers accept a word only when it is a number to its last character.
 * StoredDepth stands apart and scales metres to a 16-bit value.
 */
#include "Common/exchange/TextLines.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "Common/exchange/ImportSink.h"
#include "Common/exchange/WholeFile.h"

namespace exchange {

std::optional<std::int16_t> StoredDepth(float metres, int depthScale) {
  const double v = std::nearbyint(static_cast<double>(metres) * depthScale);  // halves to even
  // The range is tested before the cast, because casting a double that does not fit is undefined.
  // At scale 10, 12.25 m gives 122.5 and is stored as 122, while 3270 m gives 32700, the first
  // value refused.
  if (!std::isfinite(v) || v >= 32700 || v < -32768) return std::nullopt;
  return static_cast<std::int16_t>(v);
}

LineReader::LineReader(const std::string& path) : path_(path) {
  f_ = std::fopen(path.c_str(), "rbe");
  if (!f_) throw FileError("Cannot open " + path + ": " + std::strerror(errno));
  struct stat st{};
  if (::fstat(fileno(f_), &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
}

// mem_ is declared before size_, so it already holds the moved text when its size is taken; keep
// the fields in that order.
LineReader::LineReader(std::string content, FromMemory) : mem_(std::move(content)), size_(mem_.size()) {}

LineReader::~LineReader() {
  if (f_) std::fclose(f_);
}

void LineReader::Rewind() {
  if (f_) {
    std::rewind(f_);
  } else {
    memPos_ = 0;
  }
}

int LineReader::Get() {
  // The cast keeps a 0xFF byte apart from EOF, which is negative.
  if (!f_) return memPos_ < mem_.size() ? static_cast<unsigned char>(mem_[memPos_++]) : EOF;
  const int c = getc_unlocked(f_);
  if (c == EOF && std::ferror(f_)) throw FileError("Cannot read " + path_ + ": " + std::strerror(errno));
  return c;
}

bool LineReader::Next(std::string& line, bool& overlong) {
  line.clear();
  overlong = false;
  int c = Get();
  // Only an end of input before the first character gives false, so a last line without LF is
  // still returned and an empty line gives true.
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = Get()) {
    if (line.size() < kMaxLineLength) {
      line.push_back(static_cast<char>(c));
    } else {
      // Reading goes on to the LF, so that the next call starts on a new line and not in the rest
      // of this one.
      overlong = true;
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// The views point into the caller's text and are void once that string is refilled, as by the next
// LineReader::Next.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

std::optional<double> ParseNumber(std::string_view word) {
  // std::from_chars takes no leading "+", so one is removed here.
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty() || word.front() == '+') return std::nullopt;
  // Only plain decimal texts: "nan", "inf" and hexadecimal forms are not numbers here.
  for (char c : word)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+'))
      return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  // "1.5-2" fails because parsing stops at the "-", and "1e999" because it is out of range.
  if (ec != std::errc() || end != word.data() + word.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::int32_t> ParseInteger(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (word.empty() || word.front() == '+') return std::nullopt;
  std::int32_t v = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return v;
}

std::string_view WithoutDegreeSign(std::string_view word) {
  // The UTF-8 pair is tested first: it also ends in 0xB0, and the one-byte rule would leave its
  // 0xC2 behind.
  if (word.size() >= 2 && static_cast<unsigned char>(word[word.size() - 2]) == 0xC2 &&
      static_cast<unsigned char>(word.back()) == 0xB0)
    return word.substr(0, word.size() - 2);
  if (!word.empty() && static_cast<unsigned char>(word.back()) == 0xB0)
    return word.substr(0, word.size() - 1);
  return word;
}

}  // namespace exchange
