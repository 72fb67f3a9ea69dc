#include "logger/core/RegionCells.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace SvcThreads {

namespace {
bool ByCode(const TCellMap::Entry& a, const TCellMap::Entry& b) { return a.first < b.first; }
}  // namespace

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
}

void TCellMap::Replace(const std::vector<std::int32_t>& codes, std::vector<Entry> rows) {
    std::sort(rows.begin(), rows.end(), ByCode);
    // Into the block the last replace left: a region's block is too big to allocate afresh at
    // every batch.
    std::vector<Entry>& merged = spare_;
    merged.clear();
    merged.reserve(cells_.size() + rows.size());
    auto row = rows.begin();
    auto code = codes.begin();
    for (const Entry& e : cells_) {
        for (; row != rows.end() && row->first < e.first; ++row) merged.push_back(*row);
        while (code != codes.end() && *code < e.first) ++code;
        if (code == codes.end() || *code != e.first) merged.push_back(e);
    }
    merged.insert(merged.end(), row, rows.end());
    cells_.swap(merged);
}

void TCellMap::Erase(std::int32_t pcode) {
    const auto it = std::lower_bound(cells_.begin(), cells_.end(), Entry{pcode, {}}, ByCode);
    if (it != cells_.end() && it->first == pcode) cells_.erase(it);
}

std::int64_t TRegionCells::Others(benthora::fb::Attachment& db) const {
    const std::uint64_t own = db.TransactionsStarted() + counts_;
    return static_cast<std::int64_t>(db.NextTransaction()) - static_cast<std::int64_t>(own);
}

// A connection that cannot tell costs only the speed: the regions are read whole.
bool TRegionCells::Check(benthora::fb::Attachment& db) {
    try {
        if (mark_ && db_ == &db && db.Connected() && Others(db) == *mark_) return true;
    } catch (const std::exception&) {
    }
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

std::vector<std::int32_t> TRegionCells::TakeWritten(std::uint64_t region) {
    const auto it = regions_.find(region);
    return it == regions_.end() ? std::vector<std::int32_t>{} : std::exchange(it->second.written, {});
}

void TRegionCells::Clear() {
    regions_.clear();
    mark_.reset();
    read_.reset();
    db_ = nullptr;
}

}  // namespace SvcThreads
