/*
 * Keeps each region's cells in an array sorted by code, beside an array of cleaning points, and
 * judges by transaction counts whether they may be reused. A whole read goes through BeforeRead,
 * Add, one Sort and Keep; a later batch goes through Check, Find and Replace, with the codes from
 * TakeWritten. Range and Points then feed the cleaning, and RemoveFrom drops what it took out.
 * While pointsMade_ holds, point i belongs to cell i, so a change to one array must be matched in
 * the other.
 */
#include "logger/core/RegionCells.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace SvcThreads {

namespace {
bool ByCode(const TCellMap::Entry& a, const TCellMap::Entry& b) { return a.first < b.first; }
}  // namespace

// Find, Erase and Replace use binary search, so they work only after this. The stable sort keeps
// equal codes in the order added: 7a, 3b, 7c becomes 3b, 7c.
void TCellMap::Sort() {
    std::stable_sort(cells_.begin(), cells_.end(), ByCode);
    // Of equal codes the last added stands: keep it, at the first's place.
    std::vector<Entry> unique;
    unique.reserve(cells_.size());
    for (const Entry& e : cells_) {
        if (!unique.empty() && unique.back().first == e.first)
            unique.back() = e;
        else
            unique.push_back(e);
    }
    cells_.swap(unique);
    pointsMade_ = rangeKnown_ = false;
}

// Every row's code must be among `codes`; otherwise the merge could leave an old cell beside a new
// row of the same code.
void TCellMap::Replace(const std::vector<std::int32_t>& codes, std::vector<Entry> rows) {
    std::sort(rows.begin(), rows.end(), ByCode);
    // Mostly every code read has its row and its cell already (a boat over its own track): the
    // cells change where they stand.
    std::vector<std::size_t>& at = spareAt_;
    at.clear();
    bool inPlace = rows.size() == codes.size();
    for (std::size_t k = 0; inPlace && k < rows.size(); ++k) {
        const auto it = std::lower_bound(cells_.begin(), cells_.end(), rows[k], ByCode);
        inPlace = rows[k].first == codes[k] && it != cells_.end() && it->first == codes[k];
        if (inPlace) at.push_back(static_cast<std::size_t>(it - cells_.begin()));
    }
    if (inPlace) {
        // The old depths must be read before the cells are overwritten. With a range of 2 to 10,
        // replacing the 10 by 6 makes the range unknown, and Range scans again when next asked.
        for (std::size_t k = 0; k < rows.size(); ++k) Leaving(cells_[at[k]].second.depth);
        for (std::size_t k = 0; k < rows.size(); ++k) {
            cells_[at[k]] = rows[k];
            if (pointsMade_) points_[at[k]] = PointOf(rows[k]);
            Arriving(rows[k].second.depth);
        }
        return;
    }
    // Into the blocks the last replace left: a region's block is too big to allocate afresh at
    // every batch. The points of the cells kept go along; only the rows' are worked out.
    std::vector<Entry>& merged = spare_;
    std::vector<peano::TXPoint>& mergedPoints = sparePoints_;
    merged.clear();
    mergedPoints.clear();
    merged.reserve(cells_.size() + rows.size());
    if (pointsMade_) mergedPoints.reserve(cells_.size() + rows.size());
    auto take = [&](const Entry& row) {
        merged.push_back(row);
        if (pointsMade_) mergedPoints.push_back(PointOf(row));
        Arriving(row.second.depth);
    };
    auto row = rows.begin();
    auto code = codes.begin();
    // One pass over three sorted lists: cells 2, 5, 9 with codes 5, 7 and a row for 7 give 2, 7,
    // 9. The 5 has no row and is dropped.
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        const Entry& e = cells_[i];
        for (; row != rows.end() && row->first < e.first; ++row) take(*row);
        while (code != codes.end() && *code < e.first) ++code;
        if (code == codes.end() || *code != e.first) {
            merged.push_back(e);
            if (pointsMade_) mergedPoints.push_back(points_[i]);
        } else {
            Leaving(e.second.depth);
        }
    }
    for (; row != rows.end(); ++row) take(*row);
    cells_.swap(merged);
    points_.swap(mergedPoints);
}

void TCellMap::Erase(std::int32_t pcode) {
    const auto it = std::lower_bound(cells_.begin(), cells_.end(), Entry{pcode, {}}, ByCode);
    if (it == cells_.end() || it->first != pcode) return;
    Leaving(it->second.depth);
    // The point goes first, because erasing the cell invalidates `it`, which gives the index.
    if (pointsMade_) points_.erase(points_.begin() + (it - cells_.begin()));
    cells_.erase(it);
}

const TRegionCell* TCellMap::Find(std::int32_t pcode) const {
    const auto it = std::lower_bound(cells_.begin(), cells_.end(), Entry{pcode, {}}, ByCode);
    return it != cells_.end() && it->first == pcode ? &it->second : nullptr;
}

void TCellMap::Arriving(double depth) {
    if (rangeKnown_) lo_ = std::min(lo_, depth), hi_ = std::max(hi_, depth);
}

void TCellMap::Leaving(double depth) {
    if (depth == lo_ || depth == hi_) rangeKnown_ = false;
}

void TCellMap::Range(double& lo, double& hi) {
    if (!rangeKnown_) {
        const auto [low, high] = std::minmax_element(cells_.begin(), cells_.end(), [](const Entry& a, const Entry& b) {
            return a.second.depth < b.second.depth;
        });
        lo_ = low != cells_.end() ? low->second.depth : 0;
        hi_ = high != cells_.end() ? high->second.depth : 0;
        rangeKnown_ = true;
    }
    lo = lo_, hi = hi_;
}

peano::TXPoint TCellMap::PointOf(const Entry& e) const {
    peano::TXPoint p = e.second.point;
    // With pointsLo_ 10 and pointsHi_ 30, a depth of 15 becomes 25. Equal bounds would divide by
    // zero.
    p.Depth = static_cast<float>((e.second.depth - pointsLo_) * 100.0 / (pointsHi_ - pointsLo_));
    return p;
}

std::vector<peano::TXPoint>& TCellMap::Points(double lo, double hi) {
    if (!pointsMade_ || lo != pointsLo_ || hi != pointsHi_) {
        pointsLo_ = lo, pointsHi_ = hi;
        points_.resize(cells_.size());
        for (std::size_t i = 0; i < cells_.size(); ++i) points_[i] = PointOf(cells_[i]);
        pointsMade_ = true;
    }
    return points_;
}

// Points with codes 1, 8, 4, 6 and `first` 2 mean that cells 4 and 6 go. Until this has run,
// reordered points no longer match the cells by index.
void TCellMap::RemoveFrom(std::size_t first) {
    if (!pointsMade_ || first >= points_.size()) return;
    // Both the removed and the others are in the order of their codes.
    auto gone = points_.begin() + static_cast<std::ptrdiff_t>(first);
    std::size_t to = 0;
    for (std::size_t i = 0; i < cells_.size(); ++i) {
        while (gone != points_.end() && gone->Code < cells_[i].first) ++gone;
        if (gone != points_.end() && gone->Code == cells_[i].first) {
            Leaving(cells_[i].second.depth);
            continue;
        }
        cells_[to++] = std::move(cells_[i]);
    }
    cells_.resize(to);
    points_.resize(first);
    // A cell gone without its point (or the reverse) would leave them apart: make them again.
    if (points_.size() != cells_.size()) pointsMade_ = false;
}

std::int64_t TRegionCells::Others(benthora::fb::Attachment& db) const {
    // Only a change in the result matters. Next 120 with 17 of our own gives 103; three more of
    // ours give 123 - 20, still 103, while one from another connection makes it 104.
    const std::uint64_t own = db.TransactionsStarted() + counts_;
    return static_cast<std::int64_t>(db.NextTransaction()) - static_cast<std::int64_t>(own);
}

// A connection that cannot tell costs only the speed: the regions are read whole.
bool TRegionCells::Check(benthora::fb::Attachment& db) {
    try {
        if (mark_ && db_ == &db && db.Connected() && Others(db) == *mark_) return true;
    } catch (const std::exception&) {
    }
    // This also forgets read_, so a failed Check between BeforeRead and Keep makes Keep refuse the
    // region.
    Clear();
    return false;
}

void TRegionCells::BeforeRead(benthora::fb::Attachment& db) {
    Check(db);
    read_.reset();
    if (!db.Connected()) return;
    // Ours that the engine counts as active: a read-only one it counts as committed from its start.
    std::uint64_t own = 0;
    for (const benthora::fb::Transaction* t : db.Transactions()) own += t->Active() && !t->ActiveReadOnly() ? 1 : 0;
    try {
        // Taken ahead of the active count, so that a transaction started elsewhere in between
        // shows as a difference in Keep.
        const std::int64_t before = Others(db);
        const std::uint64_t active = db.ActiveTransactions();
        ++counts_;
        if (active <= own) read_ = before;
    } catch (const std::exception&) {
        Clear();
    }
}

bool TRegionCells::Keep(benthora::fb::Attachment& db, std::uint64_t region, const std::string& table, TCellMap& cells) {
    bool stands = false;
    try {
        // All kept regions share one mark, so a new one must match it and its connection, or all
        // are dropped. On refusal `cells` is left untouched.
        stands = read_ && db.Connected() && Others(db) == *read_ && (!mark_ || (db_ == &db && *mark_ == *read_));
    } catch (const std::exception&) {
    }
    if (!stands) {
        Clear();
        return false;
    }
    db_ = &db;
    mark_ = read_;
    regions_[region] = Region{table, std::move(cells), {}};
    return true;
}

// Compares only the table name, so Check has to come first. The pointer lasts until the region is
// dropped, which Written can also do.
TCellMap* TRegionCells::Find(std::uint64_t region, const std::string& table) {
    const auto it = regions_.find(region);
    return it != regions_.end() && it->second.table == table ? &it->second.cells : nullptr;
}

void TRegionCells::Written(std::uint64_t region, std::int32_t pcode) {
    const auto it = regions_.find(region);
    if (it == regions_.end()) return;
    // Long uncleaned (cleaning off a while): reading it whole again costs less.
    if (it->second.written.size() >= kMostWritten)
        regions_.erase(it);
    else
        it->second.written.push_back(pcode);
}

// The codes come in the order written, repeats included, so they need sorting before Replace. A
// region not kept gives an empty list, just like one with nothing written.
std::vector<std::int32_t> TRegionCells::TakeWritten(std::uint64_t region) {
    const auto it = regions_.find(region);
    return it == regions_.end() ? std::vector<std::int32_t>{} : std::exchange(it->second.written, {});
}

// counts_ survives, since the engine's counter still includes those counts.
void TRegionCells::Clear() {
    regions_.clear();
    mark_.reset();
    read_.reset();
    db_ = nullptr;
}

}  // namespace SvcThreads
