// Partner access codes and the partner list file.
#include "Common/exchange/PartnerCodes.h"

#include "Common/exchange/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace exchange {

namespace {

using K = PartnerCodeConstants;

// The second modulo brings a negative n into 0..22 as well, so the letter lies between C and Y; -1
// gives Y.
char Letter(long long n) {
  return static_cast<char>(K::kBaseLetter + static_cast<int>(((n % K::kModulus) + K::kModulus) % K::kModulus));
}

std::string UpperAscii(std::string s) {
  // Only ASCII letters: a name in another script keeps its UTF-8 bytes whole.
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Cuts control characters too, such as the carriage return getline leaves on a CR LF line. The
// casts keep UTF-8 bytes from comparing as negative.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}


}  // namespace

// Own company 1 and other company 2 give the digits 0000200001. The character sums 242 and 241,
// times 7, are 1694 and 1687; the letters are R and X, and the code is R33811687XR71687X. The
// other company's digits come first, so the order of the arguments matters.
std::string MakePartnerCode(int ownCompany, int otherCompany) {
  if (ownCompany < 0 || ownCompany > 99999 || otherCompany < 0 || otherCompany > 99999) return {};
  char text[16];
  std::snprintf(text, sizeof text, "%.5d%.5d", otherCompany, ownCompany);
  long long s1 = 0, s2 = 0;
  for (int i = 0; i < 5; ++i) s1 += static_cast<unsigned char>(text[i]);
  for (int i = 5; i < 10; ++i) s2 += static_cast<unsigned char>(text[i]);
  s1 *= K::kMultiplier;
  s2 *= K::kMultiplier;
  const char a = Letter(s1), b = Letter((K::kMultiplier - 1) * s1);
  std::string code = a + std::to_string(s1 + s2) + std::to_string(s2) + b + a +
                     std::to_string(s1 > s2 ? s1 - s2 : s2 - s1) + std::to_string(s2) + b;
  for (char& c : code) {
    if (c == K::kMisreadDigit) c = K::kDigitStandIn;
    else if (c == K::kMisreadLetter) c = K::kLetterStandIn;
  }
  return code;
}

std::string AccessCodeOfLine(const std::string& line) {
  const std::string t = Trim(line);
  const size_t blank = t.find(' ');
  return blank == std::string::npos ? t : t.substr(0, blank);
}

void PartnerList::Load(const std::string& path) {
  // Cleared before the file is opened, so a failed read leaves an empty list, not the previous
  // one.
  text_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return;
    throw std::runtime_error("Cannot read " + path + ": " + std::strerror(errno));
  }
  std::stringstream s;
  s << in.rdbuf();
  if (in.bad()) throw std::runtime_error("Cannot read " + path);
  text_ = s.str();
}

void PartnerList::Save(const std::string& path, const std::string& text) {
  const std::string upper = UpperAscii(text);
  // Written before text_ changes: if this throws, the list in memory keeps its old text.
  WriteFileAtomic(path, upper);
  text_ = upper;
}

bool PartnerList::IsPartnerCode(int ownCompany, int otherCompany) const {
  const std::string code = MakePartnerCode(ownCompany, otherCompany);
  // Without this an empty code would match any blank line of the list.
  if (code.empty()) return false;
  std::istringstream lines(text_);
  std::string line;
  // Load keeps the file's letter case, so each access code is raised to upper case before
  // comparing.
  while (std::getline(lines, line))
    if (UpperAscii(AccessCodeOfLine(line)) == code) return true;
  return false;
}

}  // namespace exchange
