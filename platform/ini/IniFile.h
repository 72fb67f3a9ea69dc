#pragma once
// Ini files with the semantics of the Windows private-profile functions: sections and keys are
// matched without regard to (ASCII) case, every other line (comments, blank lines, unknown text)
// is kept in place, a write creates a missing file or section, and each write replaces the file
// atomically under an exclusive flock, so two processes writing one file lose no key.
// Numbers are read and written with "." whatever the locale.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

class IniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Value conversions shared by the readers and writers.
namespace ini {
// Decimal with optional sign, or hexadecimal with "$" or "0x"; nullopt when not a 32-bit integer.
std::optional<int> parseInteger(std::string_view text);
// "." as separator, finite values only.
std::optional<double> parseFloat(std::string_view text);
std::string formatFloat(double value);  // shortest text that reads back to the same value
// Dates are days since 30/12/1899 (the date-time convention of the stored files); the text
// forms are "dd/mm/yyyy" and "dd/mm/yyyy hh:nn:ss" (24 h).
std::string formatDate(double dateTime);
std::string formatDateTime(double dateTime);
// A date, optionally followed by a time; a text that has a time part yields date and time.
std::optional<double> parseDateTime(std::string_view text);
double encodeDateTime(int year, unsigned month, unsigned day, unsigned hour = 0, unsigned minute = 0,
                      unsigned second = 0);
bool equalNoCase(std::string_view a, std::string_view b);
std::string_view trim(std::string_view s);
}  // namespace ini

// The parsed contents of one ini file, line by line.
class IniDocument {
public:
    IniDocument() = default;
    static IniDocument parse(std::string_view text);
    std::string serialize() const;

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    bool sectionExists(std::string_view section) const;
    bool valueExists(std::string_view section, std::string_view key) const {
        return value(section, key).has_value();
    }
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;
    std::vector<std::pair<std::string, std::string>> sectionValues(std::string_view section) const;

    std::string readString(std::string_view section, std::string_view key, std::string_view def) const;
    int readInteger(std::string_view section, std::string_view key, int def) const;
    double readFloat(std::string_view section, std::string_view key, double def) const;
    bool readBool(std::string_view section, std::string_view key, bool def) const;  // non-zero integer
    double readDate(std::string_view section, std::string_view key, double def) const;
    double readDateTime(std::string_view section, std::string_view key, double def) const;

    // Throws IniError for a section or key that cannot be stored (empty, line breaks, "=" in a
    // key, "]" in a section) or a value with a line break: the file would no longer read back.
    void setValue(std::string_view section, std::string_view key, std::string_view value);
    bool deleteKey(std::string_view section, std::string_view key);
    bool eraseSection(std::string_view section);

private:
    enum class Kind { Other, Section, Key };
    struct Line {
        std::string text;
        Kind kind = Kind::Other;
        std::string name;   // section or key name, trimmed
        std::string value;  // key value, trimmed
    };
    static Line makeLine(std::string text);
    // [begin, end) of the first section of that name, begin at its header; nullopt when absent.
    std::optional<std::pair<size_t, size_t>> findSection(std::string_view section) const;
    std::vector<Line> lines_;
    bool crlf_ = false;
    bool bom_ = false;
};

// One ini file on disk. Every read loads the file anew (another program may have changed it);
// reads never fail: a missing or unreadable file or key yields the default. Writes throw IniError
// and leave the file as it was when they fail.
class IniFile {
public:
    explicit IniFile(std::string fileName) : fileName_(std::move(fileName)) {}
    const std::string& fileName() const { return fileName_; }

    // The file's contents; an empty document when it does not exist. Throws IniError when it
    // exists but cannot be read.
    IniDocument load() const;
    IniDocument loadOrEmpty() const noexcept;

    std::string readString(std::string_view section, std::string_view key, std::string_view def) const;
    int readInteger(std::string_view section, std::string_view key, int def) const;
    double readFloat(std::string_view section, std::string_view key, double def) const;
    bool readBool(std::string_view section, std::string_view key, bool def) const;
    double readDate(std::string_view section, std::string_view key, double def) const;
    double readDateTime(std::string_view section, std::string_view key, double def) const;
    bool valueExists(std::string_view section, std::string_view key) const;
    bool sectionExists(std::string_view section) const;
    std::vector<std::string> readSections() const;
    std::vector<std::string> readSection(std::string_view section) const;  // key names
    std::vector<std::pair<std::string, std::string>> readSectionValues(std::string_view section) const;

    void writeString(std::string_view section, std::string_view key, std::string_view value);
    void writeInteger(std::string_view section, std::string_view key, int value);
    void writeFloat(std::string_view section, std::string_view key, double value);
    void writeBool(std::string_view section, std::string_view key, bool value);  // "1" or "0"
    void writeDate(std::string_view section, std::string_view key, double value);
    void writeDateTime(std::string_view section, std::string_view key, double value);
    void deleteKey(std::string_view section, std::string_view key);
    void eraseSection(std::string_view section);

    // Reads, changes and replaces the file as one step under the file's lock; several keys can
    // be written at once this way. The file is not rewritten when nothing changed.
    void update(const std::function<void(IniDocument&)>& change);

private:
    std::string fileName_;
};

}  // namespace platform
