#pragma once
// Manual point entry without its window: reads the typed position and value, writes the
// database cell and puts the point at the front of the height source's list. A value the cell
// cannot hold, or a position off the chart's world, is refused before anything is written; a
// failed write adds no point.
#include <string>

class TBQXBitmapHDS;

namespace chart {

struct TMakePointOutcome {
  bool Added = false;
  std::string Message;  // shown in a message box when not empty
  std::string Status;   // the status line on success
  std::string Focus;    // the edit that takes the focus ("edtDepth", "edtRough", ...)
};

class TMakePointCore {
public:
  explicit TMakePointCore(TBQXBitmapHDS* source) : source_(source) {}

  // Value x unit factor x depth scale, in single precision; unknown unit texts count as metres.
  static float ToScaledDepth(double value, const std::string& unit, int depthScale);
  // The dialog's texts for a clicked position: "0.000000" of the absolute values, and the
  // hemisphere indexes (cboNS: 0 North, 1 South; cboWE: 0 West, 1 East).
  static void PositionTexts(float lat, float lon, std::string& latText, int& ns, std::string& lonText, int& we);
  // The typing rules of the position and depth edits, for keys and for pasted text alike.
  static bool KeyAllowed(char c, bool allowMinus);
  static std::string Filter(const std::string& text, bool allowMinus);

  TMakePointOutcome AddDepth(const std::string& latText, bool south, const std::string& lonText, bool west,
                             const std::string& depthText, const std::string& unit);
  TMakePointOutcome AddRH(const std::string& latText, bool south, const std::string& lonText, bool west,
                          const std::string& roughText, const std::string& hardText);

private:
  bool position(const std::string& latText, bool south, const std::string& lonText, bool west, double& x,
                double& y, TMakePointOutcome& out) const;
  TBQXBitmapHDS* source_;
};

}  // namespace chart
