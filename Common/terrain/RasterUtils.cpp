/*
 * Allocates the zeroed lattice, refusing negative sizes before they are converted to unsigned.
 */
#include "Common/terrain/RasterUtils.h"

#include <stdexcept>

TGrid::TGrid(int columns, int rows) : Columns(columns), Rows(rows) {
  if (columns < 0 || rows < 0)
    throw std::invalid_argument("TGrid: negative lattice size");
  Nodes.assign(static_cast<std::size_t>(columns + 1) * static_cast<std::size_t>(rows + 1), 0.0);
}
