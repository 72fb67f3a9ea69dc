#pragma once
// The moving windows that keep sounder and net-sensor spikes out of the live data: a value too
// far from the mean of the recent accepted ones is refused, and a run of refusals restarts the
// window so that a real step in depth is taken up again. Plain C++; one instance per window.
#include <array>
#include <cstddef>

namespace hubfilters {

// One window's settings as the panel gives them.
struct TWindowSettings {
  bool enabled = true;
  int within = 20;   // metres either side of the mean
  int last = 3;      // N: the values averaged
  int recover = 5;   // R: refusals in a row that restart the window
};

constexpr int kMaxWindow = 30;

// The ring of slots 1..N with its index and refusal counter. The ring is full when slot N holds
// a non-zero value.
class TWindowRing {
 public:
  bool Full(int n) const { return slots_[static_cast<std::size_t>(n)] != 0; }
  double Mean(int n) const;
  void Store(double v, int n);
  void Restart(int n);
  int Index() const { return index_; }
  int counter = 0;

 private:
  std::array<double, kMaxWindow + 1> slots_{};
  int index_ = 1;
};

// The net depth and net height windows. A window of no points is not a window: every value in
// range is taken and nothing is averaged.
class TNetWindow {
 public:
  // lowInclusive: 0 is a valid value (net height) or not (net depth). Values must lie below
  // 3000 m while the window is on.
  explicit TNetWindow(bool lowInclusive) : lowInclusive_(lowInclusive) {}
  bool Accept(double value, const TWindowSettings& s);
  const TWindowRing& Ring() const { return ring_; }

 private:
  bool lowInclusive_;
  TWindowRing ring_;
};

// The sounder depth window with rough-sea averaging, shared by depth and car-mode altitude.
class TSounderWindow {
 public:
  // False refuses the depth; an accepted depth may be replaced by the rough-sea average.
  // windowCount N and roughCount M as the panel gives them (N of 1 or less: no window).
  bool Filter(float& depth, int windowCount, int roughCount, const TWindowSettings& s, bool roughSeas);
  const TWindowRing& Ring() const { return ring_; }

 private:
  TWindowRing ring_;
  std::array<double, kMaxWindow + 1> average_{};
  int averageIndex_ = 0;  // the first depth goes to slot 1
};

}  // namespace hubfilters
