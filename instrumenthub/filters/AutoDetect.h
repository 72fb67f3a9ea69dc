#pragma once
// NMEA auto-detection: for a while the hub counts the talkers and sentences it receives, then
// chooses the panel's selectors from the counts. Plain C++; the timers live with the panel.
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hubfilters {

class TAutoDetect {
 public:
  static constexpr int kSeconds = 30;

  void Start();  // all counters to 0
  // One identifier the dispatcher let through.
  void Collect(std::string_view id);
  int Count(const std::string& key) const;

  // The selectors to set, in order: (objectName of the combo, entry text). Selectors that are
  // not listed keep their choice.
  std::vector<std::pair<std::string, std::string>> Selections() const;

 private:
  void Add(const std::string& key) { ++counts_[key]; }
  std::map<std::string, int> counts_;
};

}  // namespace hubfilters
