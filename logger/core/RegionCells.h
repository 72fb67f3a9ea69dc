#pragma once
// The cells of the regions the writer cleans, kept between batches so that a batch reads back
// only the cells it wrote instead of its whole region. What is kept stands only while no other
// connection can have changed the database: none had a transaction active when a region was
// read whole, and none has started one since. Anything else drops it all, and the regions are
// read whole again.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/firebird/Firebird.h"
#include "platform/peano/PeanoCleanup.h"

namespace SvcThreads {

struct TRegionCell {
    double depth = 0;      // metres, positive
    peano::TXPoint point;  // position, count and code; its depth is set for each cleaning
};
// A region's cells in the order of their codes, in one block of memory: a cleaning walks them all
// at every batch, and a tree's scattered nodes made that walk cost more than the judging.
class TCellMap {
public:
    using Entry = std::pair<std::int32_t, TRegionCell>;
    // Rows come in any order: add them all, then Sort once (of one code, the last added stays).
    void Add(std::int32_t pcode, const TRegionCell& cell) { cells_.emplace_back(pcode, cell); }
    void Sort();
    // The cells of `codes` (sorted) become `rows` (in any order; a code without a row is gone).
    void Replace(const std::vector<std::int32_t>& codes, std::vector<Entry> rows);
    void Erase(std::int32_t pcode);
    // The cell of the code, or null.
    const TRegionCell* Find(std::int32_t pcode) const;
    std::size_t size() const { return cells_.size(); }
    bool empty() const { return cells_.empty(); }
    std::vector<Entry>::const_iterator begin() const { return cells_.begin(); }
    std::vector<Entry>::const_iterator end() const { return cells_.end(); }
    // The shallowest and deepest of the cells (none: 0 and 0).
    void Range(double& lo, double& hi);
    // The cells as the cleaning takes them, in the same order, their depths in percent of lo..hi
    // (hi > lo). Kept from call to call: where the range is the last call's, only the cells
    // changed since are worked out again. A cleaning may reorder them; RemoveFrom tells how.
    std::vector<peano::TXPoint>& Points(double lo, double hi);
    // A cleaning moved the points of the cells it removed to Points()[first..], the others
    // keeping their order: those cells are gone.
    void RemoveFrom(std::size_t first);

private:
    peano::TXPoint PointOf(const Entry& e) const;
    // A cell of this depth comes or goes: the kept range widens, or is found again when it held an end.
    void Arriving(double depth);
    void Leaving(double depth);

    std::vector<Entry> cells_;
    std::vector<Entry> spare_;
    // Points() for pointsLo_..pointsHi_, one for each cell, while pointsMade_.
    std::vector<peano::TXPoint> points_;
    std::vector<peano::TXPoint> sparePoints_;
    std::vector<std::size_t> spareAt_;
    bool pointsMade_ = false;
    double pointsLo_ = 0, pointsHi_ = 0;
    // The cells' range, while rangeKnown_: a cell at either end replaced or gone makes it unknown.
    bool rangeKnown_ = false;
    double lo_ = 0, hi_ = 0;
};

class TRegionCells {
public:
    // Whether what is kept still stands for this connection; drops it all when not.
    bool Check(benthora::fb::Attachment& db);
    // Before a region is read whole: notes whether another connection has a transaction active,
    // which may commit changes the read does not see.
    void BeforeRead(benthora::fb::Attachment& db);
    // Keeps a region read whole since BeforeRead (taking the cells), unless another connection
    // had a transaction active then or has started one since.
    bool Keep(benthora::fb::Attachment& db, std::uint64_t region, const std::string& table, TCellMap& cells);
    // The region's cells in the table, when kept.
    TCellMap* Find(std::uint64_t region, const std::string& table);
    // A cell of the region written since: read again before the region is next cleaned, whether
    // or not this batch cleans it. Beyond kMostWritten the region is dropped.
    static constexpr std::size_t kMostWritten = 240;
    void Written(std::uint64_t region, std::int32_t pcode);
    std::vector<std::int32_t> TakeWritten(std::uint64_t region);
    void Clear();

private:
    // How many of the database's transactions this connection did not start.
    std::int64_t Others(benthora::fb::Attachment& db) const;

    struct Region {
        std::string table;
        TCellMap cells;
        std::vector<std::int32_t> written;
    };
    std::map<std::uint64_t, Region> regions_;
    const benthora::fb::Attachment* db_ = nullptr;
    std::optional<std::int64_t> mark_;  // Others() while what is kept stands
    std::optional<std::int64_t> read_;  // Others() at BeforeRead, when no other had one active
    // The engine counts each of its own counts of active transactions as a transaction started.
    std::uint64_t counts_ = 0;
};

}  // namespace SvcThreads
