#pragma once
// Reading other plotters' text files: lines of any length ending in LF or CR LF, split into words
// at blanks and tabs, numbers with "." as decimal separator.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace exchange {

// Longer lines are read as unreadable lines (their rest is passed over), never buffered whole.
inline constexpr std::size_t kMaxLineLength = 64 * 1024;

class LineReader {
 public:
  // Throws FileError when the file cannot be opened.
  explicit LineReader(const std::string& path);
  // Reads from memory (tests and fuzzing).
  struct FromMemory {};
  LineReader(std::string content, FromMemory);
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its end; false at the end of the file. `overlong` tells a line that
  // was cut at kMaxLineLength. Throws FileError on a read error.
  bool Next(std::string& line, bool& overlong);
  bool Next(std::string& line) {
    bool overlong = false;
    return Next(line, overlong);
  }
  void Rewind();
  std::uint64_t Size() const { return size_; }

 private:
  int Get();
  std::FILE* f_ = nullptr;
  std::string path_;
  std::string mem_;
  std::size_t memPos_ = 0;
  std::uint64_t size_ = 0;
};

// Words separated by runs of blanks and tabs.
std::vector<std::string_view> SplitWords(std::string_view line);

// "." numbers, an optional sign, no blanks; non-finite values refused.
std::optional<double> ParseNumber(std::string_view word);
std::optional<std::int32_t> ParseInteger(std::string_view word);

// A trailing degree sign (Windows-1252 or UTF-8) removed.
std::string_view WithoutDegreeSign(std::string_view word);

}  // namespace exchange
