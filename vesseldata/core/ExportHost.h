#pragma once
// What the exports, the backup and the replacement tell the window while they run. Every member
// has a quiet default, so a test overrides only what it looks at.
#include <cstdint>
#include <string>

namespace gridwright {

class IExportHost {
 public:
  virtual ~IExportHost() = default;
  virtual void SetMessage(const std::string&) {}  // the upper message line
  virtual void SetInfo(const std::string&) {}     // the lower message line
  // A message box; an empty caption is the plain one.
  virtual void Show(const std::string&, const std::string&) {}
  // A message box of a failure (a warning); the plain message box by default.
  virtual void Warn(const std::string& text, const std::string& caption) { Show(text, caption); }
  virtual void Beep() {}
  virtual void SetProgressMax(std::int64_t) {}
  virtual void SetProgress(std::int64_t) {}
  // Also lets pending window events run.
  virtual bool StopRequested() { return false; }
  // False while a step that must not be cut runs: Stop is refused meanwhile.
  virtual void AllowStop(bool) {}
};

}  // namespace gridwright
