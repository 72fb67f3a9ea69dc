#pragma once
// Node lattice of the gridding pyramid.
#include <cstddef>
#include <vector>

// A lattice of (Columns + 1) x (Rows + 1) doubles, all 0.0 when made. Nodes 1..Columns x
// 1..Rows carry values; index 0 is a margin that only the pruning step looks at.
class TGrid {
public:
  TGrid() = default;
  TGrid(int columns, int rows);

  int Columns = 0;
  int Rows = 0;

  double& Node(int i, int j) { return Nodes[Index(i, j)]; }
  double Node(int i, int j) const { return Nodes[Index(i, j)]; }
  bool Empty() const { return Nodes.empty(); }

  // Element (i, j) at i * (Rows + 1) + j.
  std::vector<double> Nodes;

private:
  std::size_t Index(int i, int j) const {
    return static_cast<std::size_t>(i) * static_cast<std::size_t>(Rows + 1) +
           static_cast<std::size_t>(j);
  }
};
