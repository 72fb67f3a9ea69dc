#pragma once
// The control panel's access password in "keelby.sys": one line, a salted slow hash of the
// lower-cased password. No file means no password.
#include <string>

namespace hub {

class TPanelPassword {
 public:
  explicit TPanelPassword(std::string path) : path_(std::move(path)) {}
  enum class HashCost { Interactive, Minimal };
  // Interactive for the product; Minimal only where many hashes must be quick (tests).
  static void SetHashCost(HashCost cost);
  bool Exists() const;
  // True when the entry opens the panel: no file, an empty file and an empty entry, or the
  // lower-cased entry matching. A file from an older installation holding the password in the
  // clear is accepted once and then stored as a hash.
  bool Check(const std::string& entry) const;
  // Stores a non-empty entry, lower-cased, as the file's only line; an empty one changes nothing.
  bool Set(const std::string& entry);
  // True when the file existed and is gone.
  bool Delete();

 private:
  bool ReadFirstLine(std::string& line) const;
  std::string path_;
};

}  // namespace hub
