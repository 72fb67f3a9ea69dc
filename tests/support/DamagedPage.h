#pragma once
// Damages one data page of a table in a closed database file, as a disk fault would: the second
// half of the page (record data) overwritten with a pattern. Firebird's on-disk page header:
// byte 0 page type (5 = data page), bytes 20-21 the relation id (little-endian).

#include <fstream>
#include <string>
#include <vector>

#include "platform/firebird/Firebird.h"

namespace testsupport {

// The file offset of the damaged page, or -1 when the table has fewer data pages.
inline long DamageDataPage(const std::string& file, const std::string& table, int pageSize, int nth = 1) {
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
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> page(pageSize);
    int seen = 0;
    for (long at = 0; f.read(page.data(), pageSize); at += pageSize) {
        const int rel = static_cast<unsigned char>(page[20]) | static_cast<unsigned char>(page[21]) << 8;
        if (page[0] != 5 || rel != relation || ++seen < nth) continue;
        for (int i = pageSize / 2; i < pageSize; ++i) page[i] = static_cast<char>(0xA5);
        f.clear();
        f.seekp(at);
        f.write(page.data(), pageSize);
        return at;
    }
    return -1;
}

}  // namespace testsupport
