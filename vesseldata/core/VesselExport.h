#pragma once
// Gridwright's exports out of the vessel database: a fleet file (".qm") or data-sharing file
// (".bd") of an area or of everything, XYZ text, and the deletion of exported depth cells.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Common/exchange/AreaExport.h"
#include "Common/peano/Peano.h"
#include "vesseldata/core/ExportHost.h"
#include "vesseldata/core/GridwrightCore.h"

class TB3DDataModule;

namespace gridwright {

inline constexpr const char* kDeleteNote = "Deleting data from exported area. Please wait...";
inline constexpr const char* kNegativeNote = "Note! depth values will be exported as negative values";

struct TDeleteRecord {
  std::int64_t code = 0;  // PCODE
  std::string table;
};

struct AreaEdges {
  areaexport::TEdge north{0, 0, 'N'}, south{0, 0, 'S'}, east{0, 0, 'W'}, west{0, 0, 'E'};
};

// The area checks; the refusal text, or none with the area filled. With `all` the fleet and
// data-sharing exports check nothing; the XYZ export (`xyz`) still refuses a box across 0.
std::optional<std::string> CheckArea(const AreaEdges& e, bool all, bool xyz, areaexport::TArea& area);

// A file name whose file part has no "." gets `extension` (".qm", ".bd", ".txt").
std::string WithExtension(const std::string& name, const std::string& extension);

struct VesselExportRequest {
  bool fleetFile = true;  // false: data-sharing file
  bool all = false;
  areaexport::TArea area;
  bool depth = true, hardness = false, roughness = false;
  bool deleteExported = false;
  std::string target;
  int level = 15;
  int company = 0;
  bool depthsNegative = false;  // XYZ only
};

struct VesselExportResult {
  RunTotals totals;
  bool written = false;
  std::string extraLine;
  std::size_t deleted = 0;
};

class TVesselExporter {
 public:
  // The data module must be connected to the vessel database.
  TVesselExporter(TB3DDataModule& dm, IExportHost& host);

  // A stop, by area or of everything, ends it with the target left as it was; so does an XYZ
  // export without a single line (its extra line then says so).
  VesselExportResult ExportArea(const VesselExportRequest& r);
  VesselExportResult Exportxyz(const VesselExportRequest& r);

  // The gathered cells of a finished export, in one transaction; false (error shown) when the
  // deletion failed, nothing then deleted.
  bool DeleteExportedPoints(std::size_t& deleted);
  const std::vector<TDeleteRecord>& DeleteList() const { return deleteList_; }

 private:
  // Calls cell(pcode, a, b, table, x, y) for every cell of the mode's depth (or classification)
  // tables, all of them or those whose centre (x, y in equal-area metres; computed for every
  // cell when `position` is asked or an area is given) lies in the closed area; the coder's
  // block is the cell's.
  using CellFn = std::function<void(std::int32_t, std::int64_t, std::int64_t, const std::string&, double, double)>;
  void ForEachCell(const VesselExportRequest& r, bool depth, const CellFn& cell, bool stoppable, bool position);
  std::vector<std::string> Tables(bool depth, int level);

  TB3DDataModule& dm_;
  IExportHost& host_;
  TPeanoDataBase coder_{15};
  std::vector<TDeleteRecord> deleteList_;
};

// One XYZ line (CR LF), or empty when the cell is left out: exactly at 0,0 or without depth.
std::string writexyz(double depth, double longitude, double latitude, bool depthsNegative);

}  // namespace gridwright
