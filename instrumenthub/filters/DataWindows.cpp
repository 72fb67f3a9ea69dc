/*
 * Rejects values that stray too far from the mean of the last accepted ones. Both filters compare
 * with a TWindowRing, store what they accept, and restart the ring after enough rejections so that
 * a lasting change can get through.
 */
#include "instrumenthub/filters/DataWindows.h"

#include <algorithm>
#include <cmath>

namespace hubfilters {

double TWindowRing::Mean(int n) const {
  double sum = 0;
  // Slots are numbered from 1, and n must be at least 1 because it divides the sum.
  for (int i = 1; i <= n; ++i) sum += slots_[static_cast<size_t>(i)];
  return sum / n;
}

void TWindowRing::Store(double v, int n) {
  if (index_ < 1 || index_ > n) index_ = 1;  // N got smaller since the last value
  slots_[static_cast<size_t>(index_)] = v;
  index_ = index_ >= n ? 1 : index_ + 1;
}

void TWindowRing::Restart(int n) {
  index_ = 1;
  // Only slot n is zeroed; the older values in the other slots are overwritten as Store refills
  // from slot 1.
  slots_[static_cast<size_t>(n)] = 0;
  counter = 0;
}

bool TNetWindow::Accept(double value, const TWindowSettings& s) {
  if (!std::isfinite(value)) return false;
  if (!s.enabled) return true;
  const bool inRange = (lowInclusive_ ? value >= 0 : value > 0) && value < 3000;
  if (!inRange) return false;
  const int n = std::min(s.last, kMaxWindow);
  if (n < 1) return true;
  if (ring_.Full(n)) {
    const double m = ring_.Mean(n);
    // Both limits are exclusive: with a mean of 10 and a tolerance of 2, 11.9 passes and 12 does
    // not. A pass clears the rejection count.
    if (m - s.within < value && value < m + s.within) {
      ring_.counter = 0;
    } else {
      // The counter is compared after the step, so a recovery count of 0 never restarts.
      if (++ring_.counter == s.recover) ring_.Restart(n);
      return false;
    }
  }
  ring_.Store(value, n);
  return true;
}

bool TSounderWindow::Filter(float& depth, int windowCount, int roughCount, const TWindowSettings& s,
                            bool roughSeas) {
  // A window of 0 or 1 lets the depth through unchanged, even a non-finite one.
  if (windowCount <= 1 || !std::isfinite(depth)) return windowCount <= 1;
  const int n = std::min(windowCount, kMaxWindow);
  if (s.enabled && ring_.Full(n)) {
    const double m = ring_.Mean(n);
    if (m - s.within < depth && depth < m + s.within) {
      ring_.counter = 0;
    } else {
      // With >=, a recovery count of 0 restarts at the first rejection, unlike in TNetWindow.
      if (++ring_.counter >= s.recover) ring_.Restart(n);
      return false;
    }
  }
  if (roughSeas) {
    const int m = std::clamp(roughCount, 1, kMaxWindow);
    averageIndex_ = averageIndex_ >= m ? 1 : averageIndex_ + 1;
    average_[static_cast<size_t>(averageIndex_)] = depth;
    // Averaging waits until slot m is filled: from zeroed slots with m = 3, depths 10 and 12 pass
    // unchanged and a following 14 becomes 12.
    if (average_[static_cast<size_t>(m)] != 0) {
      double sum = 0;
      for (int i = 1; i <= m; ++i) sum += average_[static_cast<size_t>(i)];
      depth = static_cast<float>(sum / m);
    }
  }
  // The ring stores the averaged depth, while the test above compares the raw one.
  ring_.Store(depth, n);
  return true;
}

}  // namespace hubfilters
