#pragma once
// The averaging core of the imports into a sounding database: points are folded per Peano cell
// in memory (a pending cell for runs of points in one cell, and a most-recently-used list of at
// most 10000 cells for returns to recent ones) so that each cell costs one merge call per list
// flush. Readers feed points; the cells go to a CellSink (the database in the programs).

#include <cstdint>
#include <functional>
#include <list>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/exchange/ImportSink.h"
#include "Common/peano/Peano.h"

class TB3DDataModule;

namespace exchange {

enum class UpdateOption { Merge, InsertOnly, Replace };

// Receives the cells; a failure throws (the run then ends and is rolled back).
class CellSink {
 public:
  virtual ~CellSink() = default;
  // insertOnly: the merge leaves an existing cell alone; count -1: the depth replaces.
  virtual void WriteDepth(uint64_t code, int count, int storedDepth, bool insertOnly) = 0;
  virtual void WriteRH(uint64_t code, int16_t rough, int16_t hard, int umode, int utype) = 0;
  // Ends a list flush (the programs let their window repaint and answer Stop here).
  virtual void ListWritten() {}
};

// Writes through the data module's merge procedures, all in its update transaction, which the
// caller commits at the end of the run or rolls back on failure.
class DatabaseCellSink : public CellSink {
 public:
  DatabaseCellSink(TB3DDataModule& dm, int level, int scramblingKey);
  void WriteDepth(uint64_t code, int count, int storedDepth, bool insertOnly) override;
  void WriteRH(uint64_t code, int16_t rough, int16_t hard, int umode, int utype) override;

 private:
  TB3DDataModule& dm_;
  TPeanoDataBase peano_;
  int key_;
};

class ImportCore;

// Runs a reader over the core as one transaction of the data module: a fresh start (cells and
// counters cleared), then the reader, the pending cells and lists written and committed (also
// after a stop, which keeps what was read). Anything failing rolls the whole run back; the
// failure's text is returned, empty on success.
std::string RunInOneTransaction(TB3DDataModule& dm, ImportCore& core,
                                const std::function<void()>& read);


// Two palettes' ranges for carrying roughness and hardness across (E1 roughness, E2 hardness).
struct PaletteRange {
  int LookupScale = 0;  // 0 linear, 1 square root
  double E1Min = 0, E1Max = 10000, E2Min = 0, E2Max = 10000;
};

class PaletteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a palette file's ranges; throws PaletteError ("Missing RH palette " + path, or "Invalid
// palette file. Error=" + why).
PaletteRange ReadPaletteRange(const std::string& path);

class PalettePair {
 public:
  PalettePair() = default;
  PalettePair(const PaletteRange& vessel, const PaletteRange& office);
  // Both values changed in place; values outside 0..32767 after conversion are clamped first.
  void ConvertRH(int16_t& rough, int16_t& hard) const;
  bool Usable() const { return usable_; }

 private:
  PaletteRange vessel_, office_;
  double e1Factor_ = 1, e2Factor_ = 1;
  bool usable_ = false;  // a zero vessel range gives no factor: values pass unchanged
};

// The vessel's and the office's palettes of a conversion, read from their files (throws
// PaletteError with the file's message).
PalettePair ReadPalettePair(const std::string& vesselPath, const std::string& officePath);

class ImportCore {
 public:
  static constexpr size_t kListSize = 10000;
  static constexpr int32_t kMaxCount = 32767;
  static constexpr int kHighestStoredDepth = 32700;  // this and above are not written

  // level 9 (deep sea, whole metres) or 15 (inshore, tenths: depth scale 10).
  ImportCore(CellSink& sink, int level, UpdateOption option);

  // Roughness or hardness above 10000: dropped to 0 (false, the office's rule) or kept as 10000
  // (true, the vessel's rule).
  void SetKeepHighRH(bool keep) { keepHighRH_ = keep; }

  // Empties the cells and lists and zeroes the counters: each run starts clean.
  void Reset();

  void AddDepthPoint(double lat, double lon, double depth);
  void AddRHPoint(double lat, double lon, double rough, double hard);
  // The next point starts a new pending cell; the one pending goes to its list (nothing is lost).
  void StartNewDepthCell();
  void StartNewRHCell();
  // The pending cells go to their lists and both lists are written.
  void Finish();

  // Files that hold each cell once (area files): the points from here on are held instead of
  // averaged, and WriteHeld adds them to the lists in cell order when no two of a kind fall into
  // one cell, else in the order they came. With one point per cell the order changes nothing
  // in the database, while cell order lets each table's index grow at its end instead of
  // splitting pages all over it. `next` is asked before each held point is handed on (the points
  // handed on so far, the points held) and ends the handing on when it returns false; held
  // points not handed on are dropped. More than `maxHeld` points are not held: those held are
  // handed on in the order they came, and the rest go on as if none had been held.
  using HandOnFn = std::function<bool(size_t done, size_t total)>;
  static constexpr size_t kMaxHeld = size_t{1} << 21;
  void HoldPoints(HandOnFn next, size_t maxHeld = kMaxHeld);
  bool Holding() const { return holding_; }
  size_t HeldPoints() const { return heldDepth_.size() + heldRH_.size(); }
  void WriteHeld() { HandOnHeld(true); }
  void WriteDepthList();
  void WriteRHList();
  // One cell written at once (records already one per cell).
  void WriteDepthPoint(uint64_t code, int count, double depth);
  void WriteRHItem(uint64_t code, double rough, double hard);
  // One roughness/hardness cell as a trip file holds it, with its own update type and mode.
  void WriteRHPoint(uint64_t code, int16_t rough, int16_t hard, int utype, int umode);

  ImportCounters& Counters() { return counters_; }
  const ImportCounters& Counters() const { return counters_; }
  int DepthScale() const { return depthScale_; }
  size_t DepthListSize() const { return depthList_.size(); }
  size_t RHListSize() const { return rhList_.size(); }

 private:
  struct Cell {
    uint64_t Code = 0;
    double A = 0;  // depth, or roughness
    double B = 0;  // hardness
    int32_t Count = 0;
  };
  struct MruList {
    std::list<Cell> cells;  // most recent first
    std::unordered_map<uint64_t, std::list<Cell>::iterator> index;
    size_t size() const { return cells.size(); }
    void clear() { cells.clear(); index.clear(); }
  };
  struct Held {
    uint64_t code;
    double a, b;
  };
  bool CodeOf(double lat, double lon, uint64_t& code) const;
  void HandOnHeld(bool cellOrder);
  void AddDepthCell(const Cell& point);
  void AddRHCell(const Cell& point);
  void Fold(Cell& into, const Cell& add);
  void AddToList(MruList& list, const Cell& cell, bool depth);
  static void SortByCode(MruList& list);

  CellSink& sink_;
  int level_;
  int depthScale_;
  UpdateOption option_;
  bool keepHighRH_ = false;
  ImportCounters counters_;
  Cell pendingDepth_, pendingRH_;
  bool hasPendingDepth_ = false, hasPendingRH_ = false;
  MruList depthList_, rhList_;
  bool holding_ = false;
  size_t maxHeld_ = kMaxHeld;
  HandOnFn next_;
  std::vector<Held> heldDepth_, heldRH_;
};

}  // namespace exchange
