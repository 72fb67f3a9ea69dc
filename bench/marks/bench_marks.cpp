// 10,000 marks and lines in one area:
//  1. the marks-and-lines list of all marks, loaded as the dialog loads it, against a bare
//     SELECT of the same rows (every field read);
//  2. a full mark table (2,000 entries: marks and lines with nodes) built into the scene,
//     against the bare SELECTs of its rows (the table's rows and each line's nodes).
// Best of 5 each:  QT_QPA_PLATFORM=offscreen bench_marks
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "Common/database/DbSvcDM.h"
#include "Common/heightsource/BQXHeightData.h"
#include "Common/settings/uORV_Classes.h"
#include "platform/firebird/FirebirdServices.h"
#include "platform/scene/SceneObject.h"
#include "plotter/terrain/GLTerrainRenderer.h"
#include "plotter/vessel/MarksLines.h"
#include "plotter/vessel/dLinesMarks.h"

namespace fb = benthora::fb;
using uORV_Classes::MarkTable;

namespace {
constexpr double kLat = 55.0, kLon = 5.0;
// Together 10,000 records, and the lines' nodes add another 10,000 rows.
constexpr int kMarks = 8000, kLines = 2000, kNodes = 5;

// Runs f several times and returns the shortest time in seconds, since other load on the machine
// can only lengthen a run. f must therefore be repeatable.
template <class F>
double best(F f, int runs = 5) {
  double b = 1e9;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer t;
    t.start();
    f();
    b = std::min(b, t.nsecsElapsed() * 1e-9);
  }
  return b;
}

// Writes everything in one transaction on its own attachment, committed before the data module
// connects. Records 0 to 7,999 become marks and the rest lines.
void fill(const std::string& path) {
  fb::Attachment db;
  db.Open(path);
  fb::Transaction tr(db);
  fb::Query q(tr), n(tr);
  tr.Start();
  // The returned key is what ties each line's nodes to it.
  q.SetSQL("insert into markline (MLTYPE, MLDATE, GRPID, LAT, LNG, HEIGHT, COLOUR, LOCKED, MLDESC) "
           "values (?, current_timestamp, 1, ?, ?, 20, 255, 0, ?) returning MLKEY");
  n.SetSQL("insert into linenodes (LNFKEY, LNTYPE, LNLAT, LNLNG, DEPTH, TMP) values (?, 100, ?, ?, 0, 0)");
  // A fixed seed gives the same positions in every run, so figures can be compared.
  std::mt19937 rng(7);
  // Positions are stored in millionths of a degree, so the spread is 0.004 degrees either way
  // around the centre.
  std::uniform_int_distribution<int> d(-4000, 4000);
  const int types[] = {1, 2, 3, 6, 7};
  for (int i = 0; i < kMarks + kLines; ++i) {
    const bool line = i >= kMarks;
    const int64_t lat = int64_t(kLat * 1e6) + d(rng), lng = int64_t(kLon * 1e6) + d(rng);
    q.SetParams({int64_t{line ? 100 : types[i % 5]}, lat, lng, std::string("mark ") + std::to_string(i)});
    q.Execute();
    const int64_t key = fb::ToInteger(q.Field(0));
    q.Close();
    if (line)
      for (int k = 1; k <= kNodes; ++k) {
        // Each node lies a fixed step north-east of the line's own position; the fifth is 750
        // millionths north and 1,000 east of it.
        n.SetParams({key, lat + 150 * k, lng + 200 * k});
        n.Execute();
      }
  }
  tr.Commit();
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  char tmpl[] = "/tmp/benthora-bench-marks-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string path = dir + "/bathymetry.fdb";
  TB3DDataModule::CreateDatabase(path);
  // Without forced writes the filling does not wait for the disk at each page written.
  fb::Services(path).SetForcedWrites(false);
  fill(path);
  TB3DDataModule dm;
  dm.OnMessage = [](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); };
  dm.SetDatabaseName(path);
  dm.Connect();

  // 1. The list of all marks.
  size_t rows = 0;
  // Opening the database and preparing the statement are inside the timing, whereas the dialog
  // uses a module that is already connected.
  const double bareList = best([&] {
    fb::Attachment db;
    db.Open(path);
    fb::Transaction tr(db);
    fb::Query q(tr);
    q.SetSQL("Select * from markline where MLTYPE < 100 order by grpid, lat");
    tr.Start();
    // Reset in each run, so the printed count is that of one run and not the sum of five.
    rows = 0;
    for (q.Execute(); !q.Eof(); q.Next()) {
      for (int f = 0; f < q.FieldCount(); ++f) (void)q.Field(f);
      ++rows;
    }
    tr.Commit();
  });
  // Built once outside the timing, so only the loading of the list is measured.
  TdlgLinesMarks dlg(&dm, nullptr, {});
  const double list = best([&] { dlg.LoadList(); });
  std::printf("list of all marks: %zu rows, bare SELECT %.3f s, dialog %.3f s, ratio %.2f\n", rows, bareList, list,
              list / bareList);

  // 2. A full table: 1,500 marks and 500 lines with their nodes.
  std::vector<TMarkRecord> entries;
  {
    fb::Attachment db;
    db.Open(path);
    fb::Transaction tr(db);
    fb::Query q(tr);
    tr.Start();
    q.SetSQL("select first 1500 mlkey, mltype, lat, lng from markline where mltype < 100 union all "
             "select first 500 mlkey, mltype, lat, lng from markline where mltype = 100");
    for (q.Execute(); !q.Eof(); q.Next()) {
      TMarkRecord m;
      m.Key = int32_t(fb::ToInteger(q.Field(0)));
      m.MLType = int32_t(fb::ToInteger(q.Field(1)));
      // Back from millionths to degrees: 55001234 becomes 55.001234.
      m.Lat = fb::ToInteger(q.Field(2)) / 1e6;
      m.Lon = fb::ToInteger(q.Field(3)) / 1e6;
      // Not read back: these are the same constants that fill() wrote.
      m.Height = 20, m.GroupKey = 1, m.Colour = 255;
      entries.push_back(m);
    }
    tr.Commit();
  }
  const double bareTable = best([&] {
    fb::Attachment db;
    db.Open(path);
    fb::Transaction tr(db);
    fb::Query q(tr), n(tr);
    tr.Start();
    q.SetSQL("select * from markline where mlkey = ?");
    n.SetSQL("select * from linenodes where lnfkey = ?");
    // One query per entry and a second one for each line, so 2,000 entries with 500 lines take
    // 2,500 executions.
    for (const auto& e : entries) {
      q.SetParams({int64_t{e.Key}});
      q.Execute();
      // No end-of-data check is needed, because the keys were just read from this same table.
      for (int f = 0; f < q.FieldCount(); ++f) (void)q.Field(f);
      q.Close();
      if (e.MLType != 100) continue;
      n.SetParams({int64_t{e.Key}});
      for (n.Execute(); !n.Eof(); n.Next())
        for (int f = 0; f < n.FieldCount(); ++f) (void)n.Field(f);
      n.Close();
    }
    tr.Commit();
  });
  TGLScene scene;
  auto* terrain = scene.Objects().AddNewChild<TGLTerrainRenderer>();
  terrain->SetScale(1, 1, 0.32f);
  // This grid gets a cell size and an origin but no data module, and no load is started, so
  // reading depths is not part of the build time.
  TBQXBitmapHDS hds(1024);
  hds.SetCellSize(5);
  hds.SetOrigin(kLon, kLat);
  TMarksLines model(nullptr, nullptr, nullptr, &scene, &dm);
  model.SetTerrainRenderer(terrain);
  model.SetHeightData(&hds);
  model.SetVerticalScale(0.32f);
  model.SetPlot(-2);
  const double build = best([&] {
    // Entries go in from slot 1, leaving slot 0 untouched. The copying is part of the timed build.
    for (size_t i = 0; i < entries.size(); ++i) MarkTable[i + 1] = entries[i];
    // The slot after the last entry gets type -1 if the table reaches that far: 2,000 entries fill
    // slots 1 to 2,000, and slot 2,001 is stamped.
    if (entries.size() + 1 < MarkTable.size()) MarkTable[entries.size() + 1].MLType = -1;
    model.ShowMarks();
    model.ShowLines();
  });
  std::printf("full table: %zu entries, %zu objects, bare SELECTs %.3f s, build %.3f s, ratio %.2f\n", entries.size(),
              model.Objects().size(), bareTable, build, build / bareTable);
  // Emptied while the scene, terrain and height grid handed to the model still exist.
  model.ClearAll();
  std::filesystem::remove_all(dir);
  return 0;
}
