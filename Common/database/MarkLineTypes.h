#pragma once
// Records and interfaces of the data module's marks, lines, groups and lakes and of its version
// check: the line point record, a list view's row, and the progress reports of the check.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/firebird/Firebird.h"

// One point of a line or track, as LINENODES holds it.
struct TLineNodeRecord {
  int32_t FKey = 0;   // LNFKEY: MLKEY of the line or track
  int32_t LNType = 0; // LNTYPE: the owner's type (100, 101 or 102)
  int32_t Lat = 0;    // millionths of a degree
  int32_t Lon = 0;    // millionths of a degree, 0..360
  int32_t Tmp = 0;    // temperature value (tracks), else 0
  int32_t Depth = 0;  // depth (net tracks), else 0
};

// One row of a report-style list view: the caption and the sub-items in column order.
struct TListItem {
  std::string Caption;
  std::vector<std::string> SubItems;
};

// Where the version check sends its progress: the progress window's stage message (code and
// count, as the window's WM_USER+123 takes them). The window belongs to the program; the module
// sends nothing when it has none.
class TDbProgress {
 public:
  virtual ~TDbProgress() = default;
  virtual void StageMessage(int code, int value) = 0;
  // Lets the program handle its pending window messages during a long step.
  virtual void ProcessMessages() {}

  static constexpr int kChecking = -12;         // "Checking database for updates please wait..."
  static constexpr int kUpgrading = -9;         // "Upgrading dabatase..please wait", stage in value
  static constexpr int kStoreStage = -100;      // the upgrade stage in value
  static constexpr int kBarMaximum = -101;      // bar maximum |value|, position 0, shown
  static constexpr int kBarPosition = -102;     // bar position value
  static constexpr int kHide = -1000;
};

namespace dbtext {

// The database's text columns are WIN1251. Text is UTF-8 in the programs.
// Throws std::runtime_error naming the first character that WIN1251 cannot hold (or the first
// byte that is not UTF-8).
void CheckWin1251(const std::string& utf8, const std::string& what);
// The first `count` characters (not bytes) of UTF-8 text.
std::string FirstChars(const std::string& utf8, size_t count);

}  // namespace dbtext

namespace dbdate {

// Date-time values as the programs hold them: days since 30 December 1899, the fraction the
// time of day.
benthora::fb::Timestamp FromDateTime(double dateTime);
double ToDateTime(const benthora::fb::Timestamp& t);
// "dd/mm/yyyy hh:nn:ss"
std::string DateTimeText(const benthora::fb::Timestamp& t);

}  // namespace dbdate
