/*
 * Drives the averaging core and lists the merges that come out of it. Points from Add go into the
 * core; its cells reach a sink that notes them in the caller's vector and then writes them to the
 * database. The data module and the vector are held by reference, so both must outlive the feeder.
 */
#include "BenchCore.h"

#include "Common/database/DbSvcDM.h"
#include "Common/exchange/ImportCore.h"
#include "Common/peano/Peano.h"

namespace {

struct RecordingCellSink : exchange::DatabaseCellSink {
  std::vector<Merge>& merges;
  int level;
  RecordingCellSink(TB3DDataModule& dm, int lvl, int key, std::vector<Merge>& m)
      : DatabaseCellSink(dm, lvl, key), merges(m), level(lvl) {}
  void WriteDepth(uint64_t code, int count, int storedDepth, bool insertOnly) override {
    TPeanoDataBase peano(level);
    const std::int32_t cell = peano.SelectBlock(code);
    merges.push_back({peano.DepthTable(), cell, storedDepth, count});
    DatabaseCellSink::WriteDepth(code, count, storedDepth, insertOnly);
  }
};

}  // namespace

struct CoreFeeder::Impl {
  TB3DDataModule& dm;
  RecordingCellSink cells;
  // Declared after cells, which must exist when the core is built on it.
  exchange::ImportCore core;
  Impl(TB3DDataModule& d, int level, int key, std::vector<Merge>& m)
      : dm(d), cells(d, level, key, m), core(cells, level, exchange::UpdateOption::Merge) {}
};

CoreFeeder::CoreFeeder(TB3DDataModule& dm, int level, int key, std::vector<Merge>& merges)
    : impl_(std::make_unique<Impl>(dm, level, key, merges)) {}
CoreFeeder::~CoreFeeder() = default;
void CoreFeeder::Add(double lat, double lon, double depth) { impl_->core.AddDepthPoint(lat, lon, depth); }
void CoreFeeder::Finish() { impl_->core.Finish(); }
std::string CoreFeeder::Run(const std::function<void()>& read) {
  return exchange::RunInOneTransaction(impl_->dm, impl_->core, read);
}
