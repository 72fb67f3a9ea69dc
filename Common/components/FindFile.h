#pragma once
// Recursive file search reporting every match through an event.
#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>

enum TFindAttribute : unsigned {
  ffNormal = 1, ffArchive = 2, ffReadonly = 4, ffHidden = 8, ffSystem = 16, ffDirectory = 32
};

class TFindFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a match carries: its name (no folder), size, modification time and attributes. On this
// platform a regular writable file is "normal", one without write permission read-only, a
// folder a directory, and sockets, pipes and devices "system".
struct TSearchRec {
  std::string Name;
  uint64_t Size = 0;
  std::time_t Time = 0;
  unsigned Attr = 0;  // TFindAttribute bits; 0 for a normal file
};

class TFindFile {
 public:
  using FoundEvent = std::function<void(TFindFile& sender, const std::string& folder, TSearchRec& rec)>;
  using NewFolderEvent = std::function<void(TFindFile& sender, const std::string& folder, bool& ignore)>;

  TFindFile() = default;

  unsigned Attributes() const { return attributes_; }
  void SetAttributes(unsigned a) { attributes_ = a; }
  const std::string& Filename() const { return filename_; }
  void SetFilename(const std::string& name);
  const std::string& Location() const { return location_; }
  void SetLocation(const std::string& folder);
  bool Subfolders() const { return subfolders_; }
  void SetSubfolders(bool b) { subfolders_ = b; }

  FoundEvent OnFound;
  NewFolderEvent OnNewFolder;

  void Execute();

 private:
  void SearchFolder(const std::string& folder, const std::string& pattern);
  unsigned attributes_ = ffNormal | ffArchive | ffReadonly | ffHidden | ffSystem;
  std::string filename_ = "*.*";
  std::string location_;
  bool subfolders_ = true;
};
