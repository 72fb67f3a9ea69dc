#pragma once
// The averaging core behind a narrow door: its header and the readers' header each declare a
// counters struct of the same name, so the two live in separate files.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TB3DDataModule;

// One merge as the database gets it, kept to be replayed bare.
struct Merge {
  std::string table;
  std::int32_t cell;
  int depth;
  int count;
};

// Feeds points to the averaging core, whose cells go to the database through
// TB3DDataModule::WriteDepth; every merge is noted.
class CoreFeeder {
 public:
  CoreFeeder(TB3DDataModule& dm, int level, int key, std::vector<Merge>& merges);
  ~CoreFeeder();
  void Add(double lat, double lon, double depth);
  void Finish();
  // The reader as one run in one transaction; the failure's text, empty on success.
  std::string Run(const std::function<void()>& read);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
