/*
 * Reads cells from the depth and classification tables and writes them to an area file or to XYZ
 * text, then deletes the exported depth cells when asked. Both exports run ForEachCell with a
 * callback that decodes and writes one cell. The callback relies on coder_ standing on that cell's
 * block, so full codes and table names are right only while it runs. Cells to delete are gathered
 * in a local list, which becomes deleteList_ only after the output file is committed.
 * DeleteExportedPoints then removes them in a transaction of its own and empties the list.
 */
#include "vesseldata/core/VesselExport.h"

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/AreaFile.h"
#include "Common/exchange/WholeFile.h"
#include "Common/geo/Mercator.h"
#include "Common/peano/Tencrypt.h"
#include "platform/firebird/Firebird.h"
#include "platform/system/Files.h"

namespace gridwright {

namespace fs = std::filesystem;
namespace fb = benthora::fb;

namespace {

// A file of part of the area would pass for the whole: the target stays as it was.
VesselExportResult Stopped(VesselExportResult out, IExportHost& host, const std::string& target) {
  // The totals go back to zero because the cells counted so far are in no file. The caller
  // releases its unfinished file before coming here, and written is still false.
  host.SetProgress(0);
  out.totals = {};
  out.extraLine = "Export stopped: " + target + " was not written.";
  return out;
}

// The summary's word on an export with "delete" ticked: how many cells it removed.
std::string DeletedLine(std::size_t deleted) {
  return "\nDepth cells deleted from the database: " + std::to_string(deleted);
}

}  // namespace

// Longitudes are read before latitudes, so with both wrong the longitude text is the one returned.
// With all and xyz set, a longitude refusal other than the crossing of 0 is ignored and the
// latitudes are not read.
std::optional<std::string> CheckArea(const AreaEdges& e, bool all, bool xyz, areaexport::TArea& area) {
  if (all && !xyz) return std::nullopt;
  const std::string lon = areaexport::ReadLongitudes(e.west, e.east, area);
  if (all) {
    // Everything is exported; only the box across 0 is refused, as the XYZ export always did.
    if (lon == areaexport::kMsgCrossesZero) return lon;
    return std::nullopt;
  }
  if (!lon.empty()) return lon;
  const std::string lat = areaexport::ReadLatitudes(e.north, e.south, area);
  if (!lat.empty()) return lat;
  return std::nullopt;
}

// Only a dot in the last path component counts: "/data.d/area" with ".qm" becomes
// "/data.d/area.qm", while "area.1" stays as it is.
std::string WithExtension(const std::string& name, const std::string& extension) {
  const fs::path p(name);
  if (p.filename().string().find('.') != std::string::npos) return name;
  return name + extension;
}

// A cell is left out only when both coordinates are 0; one on the equator or the zero meridian is
// kept. With depthsNegative a depth of 12.5 goes out as -12.5.
std::string writexyz(double depth, double longitude, double latitude, bool depthsNegative) {
  if ((longitude == 0 && latitude == 0) || depth == 0) return {};
  return areaexport::XyzLine(depthsNegative ? -depth : depth, longitude, latitude);
}

TVesselExporter::TVesselExporter(TB3DDataModule& dm, IExportHost& host) : dm_(dm), host_(host) {}

// Level 15 has its own table families, and other levels share the second pair. The pattern allows
// nothing but digits after the prefix, which lets ForEachCell turn the rest of the name into a
// block number. On an error the names found so far are returned.
std::vector<std::string> TVesselExporter::Tables(bool depth, int level) {
  const std::string prefix = depth ? (level == 15 ? "BATHI" : "BATHY") : (level == 15 ? "ROUGHI" : "ROUGHD");
  const std::regex pattern("^" + prefix + "[0-9]+$");
  std::vector<std::string> out;
  try {
    for (const std::string& t : dm_.Bathydatabase.UserTables())
      if (std::regex_match(t, pattern)) out.push_back(t);
  } catch (const std::exception& e) {
    host_.Show(e.what(), areaexport::kCaption);
  }
  return out;
}

void TVesselExporter::ForEachCell(const VesselExportRequest& r, bool depth, const CellFn& cell, bool stoppable,
                                  bool position) {
  // The level is set before any block is selected or any position computed, since both are done by
  // this coder.
  coder_.SetLevel(r.level);
  if (!r.all) {
    const areaexport::TMetreBox box = areaexport::MetreBox(coder_, r.level, r.area);
    const std::size_t from = depth ? 5 : 6;
    areaexport::ForEachCellInBox(
        dm_, coder_, box, depth, from, 20,
        [&](std::int32_t pcode, std::int64_t a, std::int64_t b) {
          // Cells handed over by the box scan are tested again by their own position, so one
          // outside the box does not reach the callback. The position is therefore computed here
          // whatever `position` says.
          double x, y;
          coder_.CellToPosition(pcode, x, y);
          if (x < box.xW || x > box.xE || y < box.yS || y > box.yN) return;  // edges belong to the box
          cell(pcode, a, b, depth ? coder_.DepthTable() : coder_.RoughTable(), x, y);
        },
        [this](const std::string& text) { host_.Show(text, areaexport::kCaption); },
        [&] { return stoppable && host_.StopRequested(); });
    return;
  }
  const std::vector<std::string> tables = Tables(depth, r.level);
  host_.SetProgressMax(static_cast<std::int64_t>(tables.size()));
  auto& tr = dm_.BathyTransaction;
  auto& q = dm_.BathyQuery;
  // This is the length of the table prefix: 5 for BATHI or BATHY, 6 for ROUGHI or ROUGHD. The
  // block number starts there.
  const std::size_t from = depth ? 5 : 6;
  std::int64_t index = 0;
  for (const std::string& table : tables) {
    // Progress counts tables in this branch, which is why the callbacks leave the progress bar
    // alone when everything is exported.
    host_.SetProgress(index++);
    if (host_.StopRequested()) return;
    try {
      const std::uint64_t block = std::stoull(table.substr(from));
      // A block number must fit in as many bits as the level: at level 15, 32767 passes and 40000
      // is passed over.
      if ((block >> r.level) != 0) continue;  // no block of this level
      // The block number moves to the top bits of a 64-bit code, the form SelectBlock takes; at
      // level 15 it is shifted left by 49.
      coder_.SelectBlock(block << (64 - r.level));
      // The transaction belongs to the data module and may still be open from other work. It is
      // closed first so that each table is read in one of its own.
      if (tr.Active()) tr.Commit();
      tr.Start();
      q.SetSQL(depth ? "SELECT PCODE,DEPTH,ICOUNT from " + table : "SELECT PCODE,ROUGH,HARD from " + table);
      q.Execute();
      std::int64_t rows = 0;
      while (!q.Eof()) {
        const auto pcode = static_cast<std::int32_t>(q.AsInteger(0));
        double x = 0, y = 0;
        if (position) coder_.CellToPosition(pcode, x, y);
        // A null value column reaches the callback as 0. Without `position`, x and y are 0 too and
        // must not be used.
        cell(pcode, q.IsNull(1) ? 0 : q.AsInteger(1), q.IsNull(2) ? 0 : q.AsInteger(2), table, x, y);
        q.Next();
        // The break leaves only the row loop, so the query is still closed and the transaction
        // ended. The table loop then sees the stop, and after the last table the callers' own
        // check does.
        if (++rows % 100 == 0 && host_.StopRequested()) break;
      }
      q.Close();
      tr.Commit();
    } catch (const std::exception& e) {
      tr.EndQuietly(false);
      host_.Show(std::string(areaexport::kMsgUntrapped) + e.what(), areaexport::kCaption);
    }
  }
}

// The file is opened first, so a bad target ends the run before a cell is read. The depth section
// comes before the classification section, then the stop check, the commit and last the deletion.
VesselExportResult TVesselExporter::ExportArea(const VesselExportRequest& r) {
  VesselExportResult out;
  deleteList_.clear();
  areafile::Header h;
  h.vesselCode = areafile::AllVesselsCode();
  h.companyCode = areafile::CompanyCodeText(r.company);
  h.mode = r.level == 15 ? areafile::kModeInshore : areafile::kModeDeepSea;
  h.origin = areafile::kOriginVessel;
  h.type = r.fleetFile ? areafile::kTypeFleet : areafile::kTypeDataSharing;
  std::unique_ptr<areafile::Writer> w;
  try {
    const fs::path folder = fs::path(r.target).parent_path();
    if (!folder.empty()) platform::makeFolders(folder.string());
    w = std::make_unique<areafile::Writer>(r.target, h);
  } catch (const std::exception& e) {
    host_.Show(std::string(areaexport::kMsgNoZip) + "\n" + e.what(), kBoxCaption);
    return out;
  }
  // The key comes from the company number. Together with the cell's PCODE it turns a stored depth
  // back into a plain one, so a wrong company gives wrong depths.
  const std::int16_t key = Tencrypt::ScrambleKey(r.company);
  const bool inshore = r.level == 15;
  std::vector<TDeleteRecord> written;
  try {
    if (r.depth) {
      w->BeginDepthSection();
      ForEachCell(
          r, true,
          [&](std::int32_t pcode, std::int64_t stored, std::int64_t count, const std::string& table, double, double) {
            const std::int32_t d = Tencrypt::UnscrambleDepth(static_cast<std::int32_t>(stored), key, pcode);
            // Inshore depths are kept in tenths: a decoded 123 is exported as 12.3 at level 15 and
            // as 123 at the other levels.
            const float value = inshore ? static_cast<float>(d / 10.0) : static_cast<float>(d);
            w->Add({static_cast<std::int64_t>(coder_.FullCode(pcode)), value, static_cast<std::int16_t>(count)});
            ++out.totals.depthPoints;
            ++out.totals.recordsRead;
            if (!r.all) host_.SetProgress(out.totals.depthPoints);
            // Only an area export gathers cells, so an export of everything deletes nothing even
            // with deleteExported set.
            if (!r.all && r.deleteExported) written.push_back({pcode, table});
          },
          true, false);
    }
    if (r.hardness || r.roughness) {
      w->BeginRoughSection();
      ForEachCell(
          r, false,
          [&](std::int32_t pcode, std::int64_t rough, std::int64_t hard, const std::string&, double, double) {
            const std::int64_t rv = r.roughness ? rough : 0;
            const std::int64_t hv = r.hardness ? hard : 0;
            // An unticked layer has already been set to 0. With only roughness asked, a cell with
            // rough 0 and hard 50 is dropped from an export of everything, while an area export
            // writes it with two zeros.
            if (r.all && (pcode == 0 || (rv == 0 && hv == 0))) return;
            w->Add({static_cast<std::int64_t>(coder_.FullCode(pcode)), static_cast<float>(rv),
                    static_cast<std::int16_t>(hv)});
            if (rv != 0) ++out.totals.roughPoints;
            if (hv != 0) ++out.totals.hardPoints;
          },
          true, false);
    }
    if (host_.StopRequested()) {
      // The writer is released without Commit, which leaves the target as it was. The early return
      // also keeps the gathered cells out of deleteList_.
      w.reset();
      return Stopped(out, host_, r.target);
    }
    host_.SetMessage(areaexport::kMsgZipping);
    w->Commit();
    // Set only after Commit has returned. If it throws, written stays false and the function
    // returns before the deletion.
    out.written = true;
  } catch (const std::exception& e) {
    w.reset();
    host_.Show(std::string(areaexport::kMsgNoZip) + "\n" + e.what(), kBoxCaption);
  }
  host_.SetProgress(0);
  host_.SetMessage("");
  if (!out.written) return out;
  out.extraLine = "Export file: " + r.target;
  // Only once the file stands, and only the cells it holds.
  deleteList_ = std::move(written);
  if (!deleteList_.empty()) DeleteExportedPoints(out.deleted);
  if (r.deleteExported) out.extraLine += DeletedLine(out.deleted);
  return out;
}

// Follows the same order as ExportArea, but asks ForEachCell for positions and writes text lines.
// Only depth cells are exported.
VesselExportResult TVesselExporter::Exportxyz(const VesselExportRequest& r) {
  VesselExportResult out;
  deleteList_.clear();
  std::unique_ptr<areaexport::TXyzFile> file;
  try {
    const fs::path folder = fs::path(r.target).parent_path();
    if (!folder.empty()) platform::makeFolders(folder.string());
    file = std::make_unique<areaexport::TXyzFile>(r.target);
  } catch (const std::exception& e) {
    host_.Show(std::string("Error writing Ascii file: , ") + e.what(), areaexport::kCaption);
    return out;
  }
  const std::int16_t key = Tencrypt::ScrambleKey(r.company);
  const bool inshore = r.level == 15;
  std::vector<TDeleteRecord> written;
  try {
    ForEachCell(
        r, true,
        [&](std::int32_t pcode, std::int64_t stored, std::int64_t, const std::string& table, double x, double y) {
          const std::int32_t d = Tencrypt::UnscrambleDepth(static_cast<std::int32_t>(stored), key, pcode);
          double lat, lon;
          // The cell centre is in equal-area metres, and the call takes y before x, just as it
          // gives latitude before longitude.
          Mercator::EqualAreaToLatLong(y, x, lat, lon);
          const std::string line = writexyz(inshore ? d / 10.0 : d, lon, lat, r.depthsNegative);
          ++out.totals.recordsRead;
          ++out.totals.depthPoints;
          if (!r.all) host_.SetProgress(out.totals.depthPoints);
          // The cell is already counted in the totals here, so they can exceed the lines written.
          // A cell without a line is not gathered either, and so stays in the database.
          if (line.empty()) return;
          file->Write(line);
          if (!r.all && r.deleteExported) written.push_back({pcode, table});
        },
        true, true);
    if (host_.StopRequested()) {
      file.reset();
      return Stopped(out, host_, r.target);
    }
    out.written = file->Commit();
    // Without a single line there is no file; this text is kept because the return below comes
    // before extraLine is set again.
    if (!out.written) out.extraLine = areaexport::kMsgNoXyzRecords;
  } catch (const std::exception& e) {
    file.reset();
    host_.Show(std::string("Error writing Ascii file: , ") + e.what(), areaexport::kCaption);
  }
  host_.SetProgress(0);
  host_.SetInfo("");
  if (!out.written) return out;
  out.extraLine = "Export file: " + r.target;
  deleteList_ = std::move(written);
  if (!deleteList_.empty()) DeleteExportedPoints(out.deleted);
  if (r.deleteExported) out.extraLine += DeletedLine(out.deleted);
  return out;
}

bool TVesselExporter::DeleteExportedPoints(std::size_t& deleted) {
  deleted = 0;
  // The file already holds these cells: the deletion is one transaction that runs to its end, so
  // the report can say the export is complete.
  host_.AllowStop(false);
  host_.SetMessage(kDeleteNote);
  host_.SetProgressMax(static_cast<std::int64_t>(deleteList_.size()));
  host_.SetProgress(0);
  // A table name cannot be an SQL parameter and is joined into the statement text, so each name
  // must match this pattern first. One that does not match fails the whole deletion.
  const std::regex pattern("^(BATH|ROUGH)[IYD][0-9-]+$");
  fb::Transaction tr(dm_.Bathydatabase);
  std::map<std::string, std::unique_ptr<fb::Query>> statements;
  bool ok = true;
  try {
    tr.Start();
    std::size_t i = 0;
    for (const TDeleteRecord& d : deleteList_) {
      if (!std::regex_match(d.table, pattern)) throw std::runtime_error("Not a cell table: " + d.table);
      // One statement is prepared per table and reused with a new PCODE, so cells of the same
      // table do not prepare it again.
      auto& q = statements[d.table];
      if (!q) {
        q = std::make_unique<fb::Query>(tr);
        q->SetSQL("DELETE FROM " + d.table + " WHERE PCODE = ?P0");
      }
      q->SetParams({d.code});
      q->Execute();
      if (++i % 1000 == 0) {
        host_.SetProgress(static_cast<std::int64_t>(i));
        (void)host_.StopRequested();  // lets the window breathe; Stop is refused meanwhile
      }
    }
    // The queries were made on this transaction, so they are destroyed before it ends, here and in
    // the error path.
    statements.clear();
    tr.Commit();
    // Set only after the commit, so a failed deletion reports 0. It is the number of gathered
    // cells, not a row count from the database.
    deleted = deleteList_.size();
  } catch (const std::exception& e) {
    statements.clear();
    tr.EndQuietly(false);
    host_.Show(std::string("Unexpected error occured exporting ") + e.what(), "");
    ok = false;
  }
  // Emptied after success and failure alike, so a second call has nothing to delete. Both paths
  // also reach the line that allows Stop again.
  deleteList_.clear();
  host_.SetMessage("");
  host_.SetProgress(0);
  host_.AllowStop(true);
  return ok;
}

}  // namespace gridwright
