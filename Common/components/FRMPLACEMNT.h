#pragma once
// Saves and restores its form's window placement in a section of an ini file of the data folder.
#include <QRect>
#include <QString>
#include <QWidget>
#include <stdexcept>
#include <string>

// The silent abort: ends the calling handler without a message box.
class EAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `r` moved (and shrunk where it is larger) so that it lies wholly within `area`.
QRect WhollyWithin(QRect r, const QRect& area);

class TPlacement {
 public:
  // The section defaults to the owner's name.
  explicit TPlacement(QWidget* owner);
  virtual ~TPlacement() = default;

  const std::string& IniFileName() const { return iniFileName_; }
  // A file name only; the file lies in the data folder.
  void SetIniFileName(const std::string& name) { iniFileName_ = name; }
  const std::string& Section() const { return section_; }
  void SetSection(const std::string& s) { section_ = s; }

  virtual void SavePlacement();
  virtual void RestorePlacement();
  // A stored placement was applied by the last RestorePlacement.
  bool Restored() const { return restored_; }

  // The file used: data folder + "/" + IniFileName.
  std::string FilePath() const;

 private:
  QWidget* owner_;
  std::string iniFileName_;
  std::string section_;
  bool restored_ = false;
};
