#pragma once
// The figure of a bench run in alternating turns: the median of its turns (the upper of the two
// middle ones for an even count; 0 for none).

#include <algorithm>
#include <vector>

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
