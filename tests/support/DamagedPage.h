#pragma once
// Damages one data page of a table in a closed database file, as a disk fault would. Firebird's
// on-disk data page: byte 0 page type (5 = data page), bytes 20-21 the relation id, 22-23 the
// number of record slots, then per slot its offset and length (all little-endian). A record
// begins with a 13-byte header (transaction 4, back page 4, back line 2, flags 2, format 1), then
// its run-length compressed data.

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/firebird/Firebird.h"

namespace testsupport {

namespace damaged_page_detail {

inline int RelationId(const std::string& file, const std::string& table) {
    int relation = -1;
    {
        benthora::fb::Attachment att;
        att.Open(file);
        benthora::fb::Transaction tr(att);
        benthora::fb::Query q(tr);
        q.SetSQL("SELECT RDB$RELATION_ID FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = ?");
        q.SetParam(0, table);
        tr.Start();
        q.Execute();
        if (!q.Eof()) relation = static_cast<int>(q.AsInteger(0));
        tr.Commit();
    }
    return relation;
}

inline int Word(const std::vector<char>& page, int at) {
    return static_cast<unsigned char>(page[at]) | static_cast<unsigned char>(page[at + 1]) << 8;
}

// Finds the nth data page of the table and rewrites it through `damage`; its offset, or -1.
template <class Damage>
long RewriteDataPage(const std::string& file, const std::string& table, int pageSize, int nth, Damage damage) {
    const int relation = RelationId(file, table);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> page(pageSize);
    int seen = 0;
    for (long at = 0; f.read(page.data(), pageSize); at += pageSize) {
        if (page[0] != 5 || Word(page, 20) != relation || ++seen < nth) continue;
        damage(page);
        f.clear();
        f.seekp(at);
        f.write(page.data(), pageSize);
        return at;
    }
    return -1;
}

}  // namespace damaged_page_detail

// Each returns the file offset of the damaged page, or -1 when the table has fewer data pages.

// The second half of the page (record headers and data) overwritten with a pattern: the engine
// reports the records as damaged.
inline long DamageDataPage(const std::string& file, const std::string& table, int pageSize, int nth = 1) {
    return damaged_page_detail::RewriteDataPage(file, table, pageSize, nth, [&](std::vector<char>& page) {
        for (int i = pageSize / 2; i < pageSize; ++i) page[i] = static_cast<char>(0xA5);
    });
}

// The page claims more record slots than it can hold: the engine's validation counts a data page
// error.
inline long MiscountDataPage(const std::string& file, const std::string& table, int pageSize, int nth = 1) {
    return damaged_page_detail::RewriteDataPage(file, table, pageSize, nth, [](std::vector<char>& page) {
        page[22] = static_cast<char>(0xFF);
        page[23] = 0x7F;
    });
}

// Every record's data on the page replaced by runs longer than the record, headers kept: reading
// any of them trips the engine's internal consistency check ("decompression overran buffer").
inline long OverrunDataPage(const std::string& file, const std::string& table, int pageSize, int nth = 1) {
    return damaged_page_detail::RewriteDataPage(file, table, pageSize, nth, [&](std::vector<char>& page) {
        using damaged_page_detail::Word;
        constexpr int kHeader = 13;
        for (int slot = 0, count = Word(page, 22); slot < count; ++slot) {
            const int offset = Word(page, 24 + 4 * slot), length = Word(page, 26 + 4 * slot);
            if (offset == 0 || length <= kHeader || offset + length > pageSize) continue;
            for (int i = offset + kHeader; i < offset + length; ++i) page[i] = 0x7F;
        }
    });
}

// Whole data pages, the nth and each `step`th after it, overwritten with random bytes, their
// headers too, as misdirected writes would: the engine may take one for an encrypted page and
// stop. The offset of the first, or -1 when the table has fewer data pages.
inline long ScrambleDataPages(const std::string& file, const std::string& table, int pageSize, int nth, int count,
                              int step, unsigned seed) {
    using damaged_page_detail::Word;
    const int relation = damaged_page_detail::RelationId(file, table);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> page(pageSize);
    std::vector<long> offsets;
    int seen = 0;
    for (long at = 0; f.read(page.data(), pageSize); at += pageSize)
        if (page[0] == 5 && Word(page, 20) == relation && ++seen >= nth && (seen - nth) % step == 0 &&
            static_cast<int>(offsets.size()) < count)
            offsets.push_back(at);
    if (static_cast<int>(offsets.size()) < count) return -1;
    std::mt19937 random(seed);
    f.clear();
    for (long at : offsets) {
        for (char& c : page) c = static_cast<char>(random());
        f.seekp(at);
        f.write(page.data(), pageSize);
    }
    return offsets.front();
}

// The nth leaf page of the table's indices overwritten with zeros, as a lost write would: the
// engine finds a page of the wrong type where the index points. The index page header: byte 0
// page type (7), bytes 28-29 the relation id, byte 33 the level (0 for a leaf).
inline long ClearIndexPage(const std::string& file, const std::string& table, int pageSize, int nth = 1) {
    using damaged_page_detail::Word;
    const int relation = damaged_page_detail::RelationId(file, table);
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> page(pageSize);
    int seen = 0;
    for (long at = 0; f.read(page.data(), pageSize); at += pageSize) {
        if (page[0] != 7 || Word(page, 28) != relation || page[33] != 0 || ++seen < nth) continue;
        std::fill(page.begin(), page.end(), 0);
        f.clear();
        f.seekp(at);
        f.write(page.data(), pageSize);
        return at;
    }
    return -1;
}

}  // namespace testsupport
