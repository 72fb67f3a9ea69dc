/*
 * Holds the program's global records and writes its boot log. WriteBootLog stamps each line with
 * local time and sets the file's mode after every write.
 */
#include "Common/settings/uORV_Classes.h"

#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/system/Files.h"

namespace uORV_Classes {

TConfigRecord ConfigRecord;
TBenthoraRecord BenthoraRecord;
TLakeRecord LakeRecord;
TPaletteRecord PaletteRecord;
std::array<TDropKey, kDropKeyCount> DropKeys;
std::array<TMarkRecord, kMarkTableSize> MarkTable;
std::string BootLogPath;
std::vector<std::string> GroupList;

std::string BootLogTimeStamp(int year, int month, int day, int hour, int minute, int second) {
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char buf[64];
    // The month counts from 1, and its name does not depend on the locale: 2024, 3, 5, 9, 7, 2
    // gives "05-Mar-24 09:07:02".
    std::snprintf(buf, sizeof buf, "%02d-%s-%02d %02d:%02d:%02d", day, kMonths[(month - 1) % 12], year % 100,
                  hour, minute, second);
    return buf;
}

void WriteBootLog(const std::string& text, bool append) {
    try {
        // While BootLogPath is empty the path needs ConfigRecord.DataPath, so that must be filled
        // before the first line is logged.
        const std::string path = !BootLogPath.empty() ? BootLogPath : ConfigRecord.DataPath + "/BenthoraBootLog.txt";
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        {
            // The inner block ends the stream's life, so the line is written out and the file
            // closed before its mode is set.
            std::ofstream out(path, append ? std::ios::app : std::ios::trunc);
            if (!out) return;
            out << BootLogTimeStamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                    local.tm_min, local.tm_sec)
                << "  " << text << "\n";
        }
        // Every program of the group appends to the one log.
        ::chmod(path.c_str(), platform::modeForFileIn(path));
    } catch (...) {
    }
}

}  // namespace uORV_Classes
