#pragma once
// Fills depth cells of a sounding database in bulk, for tests and the load bench: the cells of
// given Mercator positions get a depth (tenths of a metre, positive down), stored scrambled as
// the merge procedures would store it.
#include <map>
#include <string>
#include <vector>

#include "Common/database/DbSvcDM.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Peano.h"
#include "Common/peano/Tencrypt.h"

namespace heightsource_testing {

struct TCellValue {
  double mercX = 0, mercY = 0;
  int depth = 0;
};

// Returns the number of cells written (positions falling into one cell count once, the last
// value wins).
inline size_t FillDepthCells(TB3DDataModule& dm, const std::vector<TCellValue>& cells, int key,
                             int level = TPeanoDataBase::kFineLevel) {
  TPeanoDataBase coder(level);
  std::map<std::string, std::map<int32_t, int>> byTable;
  for (const auto& c : cells) {
    double x, y;
    Mercator::MercatorToEqualAreaY(c.mercY, c.mercX, x, y);
    if (x < 0) x += 2 * Mercator::HalfCircumference;
    std::string table;
    const int32_t cell = coder.GetBathCell(table, x, y);
    int16_t mask = 0;
    byTable[table][cell] = Tencrypt::ScrambleDepth(c.depth, static_cast<int16_t>(key), cell, mask);
  }
  size_t written = 0;
  for (const auto& [table, rows] : byTable) {
    if (!dm.EnsureDepthTable(table)) throw std::runtime_error(dm.LastError());
    benthora::fb::Transaction tr(dm.Bathydatabase);
    benthora::fb::Query q(tr);
    tr.Start();
    std::string sql;
    int inBlock = 0;
    auto flush = [&] {
      if (!inBlock) return;
      q.SetSQL("EXECUTE BLOCK AS BEGIN " + sql + " END");
      q.Execute();
      sql.clear();
      inBlock = 0;
    };
    for (const auto& [cell, stored] : rows) {
      sql += "INSERT INTO " + table + " VALUES(" + std::to_string(cell) + "," + std::to_string(stored) +
             ",1);";
      if (++inBlock == 200) flush();  // the engine allows 255 contexts a statement
      ++written;
    }
    flush();
    tr.Commit();
  }
  return written;
}

}  // namespace heightsource_testing
