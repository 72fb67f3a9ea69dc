/*
 * Reads and edits ini text while keeping its comments, order and spacing. The ini helpers convert
 * between text and numbers or dates; IniDocument holds the raw lines with their parsed names and
 * values; IniFile ties a document to a file on disk. Each IniFile read loads the file anew and
 * falls back to the caller's default. Each write goes through update, which locks the file, parses
 * it, applies one change and replaces the file by rename, so it must lock before it reads.
 */
#include "platform/ini/IniFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace ini {

namespace {
// Folds ASCII letters only and ignores the locale, so bytes of UTF-8 letters compare exactly.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Days from 1970-01-01 for a proleptic Gregorian date.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years are counted from 1 March, so January and February belong to the year before and a leap
    // day falls at the year's end.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: 1 March is 0 and 1 January is (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days, and 719468 shifts the origin to 1970. For 1970-01-01 the era
    // is 4 and doe is 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Inverse of daysFromCivil, by the same March-based eras. Day 0 gives era 4, yoe 369, doy 306 and
// mp 10, hence day 1, month 1 and, after the January correction, year 1970.
void civilFromDays(long long z, int& y, unsigned& m, unsigned& d) {
    z += 719468;
    // Division truncates toward zero, so negative day counts are shifted first to land in the era
    // below.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yy + (m <= 2));
}

constexpr long long kDelphiEpoch = -25569;  // 30/12/1899 in days from 1970-01-01

struct Parts {
    int year;
    unsigned month, day, hour, minute, second;
};

Parts split(double dateTime) {
    double dayPart = std::trunc(dateTime);
    // The fraction is a time of day counted forward even for negative values: -1.25 means day -1
    // at 06:00, matching encodeDateTime.
    double frac = std::fabs(dateTime - dayPart);
    // Rounds to whole seconds, since a fraction such as 1/86400 isn't exact in binary and
    // truncating could show one second too few.
    long long secs = static_cast<long long>(std::nearbyint(frac * 86400.0));
    if (secs >= 86400) {  // rounding reached the next day
        secs -= 86400;
        dayPart += dateTime < 0 ? -1 : 1;
    }
    Parts p{};
    civilFromDays(static_cast<long long>(dayPart) + kDelphiEpoch, p.year, p.month, p.day);
    p.hour = static_cast<unsigned>(secs / 3600);
    p.minute = static_cast<unsigned>(secs / 60 % 60);
    p.second = static_cast<unsigned>(secs % 60);
    return p;
}

// Takes up to maxDigits leading digits off the front of s and leaves the rest there. False means
// there was no digit; the limit also keeps out from overflowing for the widths of 2 and 4 used
// here.
bool readNumber(std::string_view& s, unsigned maxDigits, unsigned& out) {
    unsigned n = 0;
    out = 0;
    while (n < s.size() && n < maxDigits && s[n] >= '0' && s[n] <= '9') {
        out = out * 10 + static_cast<unsigned>(s[n] - '0');
        ++n;
    }
    s.remove_prefix(n);
    return n > 0;
}

// Removes c from the front of s if it is there; otherwise s stays as it was, which lets
// parseDateTime test for optional seconds.
bool consume(std::string_view& s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}
}  // namespace

bool equalNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Accepts surrounding blanks, one sign, and decimal or hexadecimal digits after $ or 0x. Anything
// else, including an empty text or a number out of range, gives nullopt, which the document
// readers turn into the default.
std::optional<int> parseInteger(std::string_view text) {
    std::string_view s = trim(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return std::nullopt;
    long long v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // The whole text must be used up, so "12abc" is refused. The test for v < 0 catches a second
    // minus as in "--5", which from_chars would accept.
    if (ec != std::errc() || ptr != s.data() + s.size() || v < 0) return std::nullopt;
    if (negative) v = -v;
    // Hexadecimal texts name a bit pattern (colours such as $FFFFFFFF), as they always have.
    if (base == 16 && !negative && v > std::numeric_limits<int>::max() && v <= 0xFFFFFFFFLL)
        return static_cast<int>(static_cast<unsigned>(v));
    // The value is held in a long long until here, so -2147483648 passes although its positive
    // half doesn't fit an int.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
}

std::optional<double> parseFloat(std::string_view text) {
    std::string_view s = trim(text);
    // from_chars doesn't take a leading plus, so one is removed here; a second one is refused
    // below.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // from_chars also understands "inf" and "nan"; isfinite keeps them out. The decimal separator
    // is a point in every locale.
    if (ec != std::errc() || ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string formatFloat(double value) {
    char buf[64];
    // Writes the shortest text that reads back as the same double, so 0.1 is stored as "0.1" and
    // parseFloat restores it exactly.
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return "0";
    return std::string(buf, ptr);
}

std::string formatDate(double dateTime) {
    Parts p = split(dateTime);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", p.day, p.month, p.year);
    return buf;
}

std::string formatDateTime(double dateTime) {
    Parts p = split(dateTime);
    char buf[60];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d %02u:%02u:%02u", p.day, p.month, p.year, p.hour, p.minute,
                  p.second);
    return buf;
}

// Does not check its arguments; parseDateTime does so before calling.
double encodeDateTime(int year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second) {
    double date = static_cast<double>(daysFromCivil(year, month, day) - kDelphiEpoch);
    double time = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the epoch the time moves the value away from zero: 29/12/1899 06:00 is day -1 and
    // becomes -1.25. split undoes this by taking the absolute fraction.
    return date >= 0 ? date + time : date - time;
}

// Reads day/month/year with an optional hour:minute and optional seconds, the layout that
// formatDate and formatDateTime write. A short year is taken literally: 99 is the year 99.
std::optional<double> parseDateTime(std::string_view text) {
    std::string_view s = trim(text);
    unsigned d, m, y;
    if (!readNumber(s, 2, d) || !consume(s, '/') || !readNumber(s, 2, m) || !consume(s, '/') ||
        !readNumber(s, 4, y))
        return std::nullopt;
    static const unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is checked before kDays is indexed with it. February is allowed 29 days here, and
    // the leap year test below settles that case.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return std::nullopt;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (m == 2 && d == 29 && !leap) return std::nullopt;
    double date = static_cast<double>(daysFromCivil(y, m, d) - kDelphiEpoch);
    s = trim(s);
    if (s.empty()) return date;
    unsigned hh, nn, ss = 0;
    if (!readNumber(s, 2, hh) || !consume(s, ':') || !readNumber(s, 2, nn)) return std::nullopt;
    // Seconds may be left out together with their colon: "12:30" is accepted, "12:30:" is not.
    if (consume(s, ':') && !readNumber(s, 2, ss)) return std::nullopt;
    if (!trim(s).empty() || hh > 23 || nn > 59 || ss > 59) return std::nullopt;
    return encodeDateTime(static_cast<int>(y), m, d, hh, nn, ss);
}

}  // namespace ini

// ---------------------------------------------------------------------------------------------

IniDocument::Line IniDocument::makeLine(std::string text) {
    // The text is stored untouched beside the parsed parts, so serialize can give back the user's
    // own spacing and comments.
    Line line;
    line.text = std::move(text);
    std::string_view t = ini::trim(line.text);
    if (!t.empty() && t.front() == '[') {
        t.remove_prefix(1);
        size_t close = t.find(']');
        line.kind = Kind::Section;
        // Text after the closing bracket is ignored by the parser. Without a bracket close is
        // npos, so "[abc" still opens section abc.
        line.name = std::string(ini::trim(t.substr(0, close)));
    } else if (!t.empty() && t.front() != ';') {
        // The first equals sign splits the line, so "a=b=c" has the value "b=c". A semicolon
        // starts a comment only at the front of a line; later ones belong to the value.
        size_t eq = t.find('=');
        if (eq != std::string_view::npos) {
            std::string_view key = ini::trim(t.substr(0, eq));
            if (!key.empty()) {
                line.kind = Kind::Key;
                line.name = std::string(key);
                line.value = std::string(ini::trim(t.substr(eq + 1)));
            }
        }
    }
    return line;
}

IniDocument IniDocument::parse(std::string_view text) {
    IniDocument doc;
    // The byte order mark is taken off so that it doesn't become part of the first line, and bom_
    // makes serialize put it back.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        doc.bom_ = true;
        text.remove_prefix(3);
    }
    size_t firstLf = text.find('\n');
    // The first line break decides the ending of the whole document when it is written. The test
    // for firstLf > 0 guards the look at the character before it.
    doc.crlf_ = firstLf != std::string_view::npos && firstLf > 0 && text[firstLf - 1] == '\r';
    while (!text.empty()) {
        size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // A last line without a break needs its own case: npos + 1 wraps to 0, which would remove
        // nothing and loop forever.
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        doc.lines_.push_back(makeLine(std::string(line)));
    }
    return doc;
}

// Every line gets an ending, so a file that lacked the final one gains it, and mixed endings
// become uniform.
std::string IniDocument::serialize() const {
    std::string out;
    if (bom_) out = "\xEF\xBB\xBF";
    const char* eol = crlf_ ? "\r\n" : "\n";
    for (const Line& l : lines_) {
        out += l.text;
        out += eol;
    }
    return out;
}

// Returns the header's index and the index one past the section's last line. Only the first
// section of that name is found, so value, setValue and deleteKey all work on the same one.
std::optional<std::pair<size_t, size_t>> IniDocument::findSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Kind::Section || !ini::equalNoCase(lines_[i].name, section)) continue;
        size_t end = i + 1;
        while (end < lines_.size() && lines_[end].kind != Kind::Section) ++end;
        return std::make_pair(i, end);
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::value(std::string_view section, std::string_view key) const {
    auto range = findSection(section);
    if (!range) return std::nullopt;
    std::string_view k = ini::trim(key);
    // The first of several equal keys wins; sectionValues drops the later ones to agree with this.
    for (size_t i = range->first + 1; i < range->second; ++i)
        if (lines_[i].kind == Kind::Key && ini::equalNoCase(lines_[i].name, k)) return lines_[i].value;
    return std::nullopt;
}

bool IniDocument::sectionExists(std::string_view section) const { return findSection(section).has_value(); }

std::vector<std::string> IniDocument::sections() const {
    std::vector<std::string> out;
    for (const Line& l : lines_) {
        if (l.kind != Kind::Section) continue;
        bool seen = false;
        for (const std::string& s : out) seen = seen || ini::equalNoCase(s, l.name);
        // Sections that differ only in case are listed once, in the spelling of the first.
        if (!seen) out.push_back(l.name);
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> IniDocument::sectionValues(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> out;
    auto range = findSection(section);
    if (!range) return out;
    for (size_t i = range->first + 1; i < range->second; ++i) {
        if (lines_[i].kind != Kind::Key) continue;
        bool seen = false;
        for (const auto& kv : out) seen = seen || ini::equalNoCase(kv.first, lines_[i].name);
        if (!seen) out.emplace_back(lines_[i].name, lines_[i].value);
    }
    return out;
}

std::vector<std::string> IniDocument::keys(std::string_view section) const {
    std::vector<std::string> out;
    for (auto& kv : sectionValues(section)) out.push_back(std::move(kv.first));
    return out;
}

std::string IniDocument::readString(std::string_view section, std::string_view key, std::string_view def) const {
    auto v = value(section, key);
    // A key that is present but empty gives an empty string; the default is for a missing key or
    // section.
    return v ? *v : std::string(def);
}

int IniDocument::readInteger(std::string_view section, std::string_view key, int def) const {
    auto v = value(section, key);
    if (!v) return def;
    return ini::parseInteger(*v).value_or(def);
}

double IniDocument::readFloat(std::string_view section, std::string_view key, double def) const {
    auto v = value(section, key);
    if (!v) return def;
    return ini::parseFloat(*v).value_or(def);
}

bool IniDocument::readBool(std::string_view section, std::string_view key, bool def) const {
    // Any nonzero number is true. Words such as "true" don't parse as integers, so they give the
    // default.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

double IniDocument::readDate(std::string_view section, std::string_view key, double def) const {
    auto v = value(section, key);
    if (!v) return def;
    auto d = ini::parseDateTime(*v);
    // A stored time of day is cut off, leaving the whole day number.
    return d ? std::trunc(*d) : def;
}

double IniDocument::readDateTime(std::string_view section, std::string_view key, double def) const {
    auto v = value(section, key);
    if (!v) return def;
    return ini::parseDateTime(*v).value_or(def);
}

namespace {
bool hasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }
}  // namespace

// Refuses names and values that would read back as something else: a bracket would end a section
// name early, an equals sign would split a key, and a line break would start a new line. The
// checks come before the first change, so a throw leaves the document as it was.
void IniDocument::setValue(std::string_view section, std::string_view key, std::string_view value) {
    std::string_view sec = ini::trim(section);
    std::string_view k = ini::trim(key);
    if (sec.empty() || hasLineBreak(sec) || sec.find(']') != std::string_view::npos)
        throw IniError("invalid ini section name \"" + std::string(section) + "\"");
    if (k.empty() || hasLineBreak(k) || k.find('=') != std::string_view::npos || k.front() == '[' ||
        k.front() == ';')
        throw IniError("invalid ini key name \"" + std::string(key) + "\"");
    if (hasLineBreak(value))
        throw IniError("ini value for \"" + std::string(key) + "\" contains a line break");
    // Trimmed as makeLine would do on reading, so the comparison with the stored value below is
    // fair.
    std::string v(ini::trim(value));

    auto range = findSection(sec);
    if (!range) {
        // A blank line separates the new section from the text above, unless the document is empty
        // or already ends in one.
        if (!lines_.empty() && !ini::trim(lines_.back().text).empty()) lines_.push_back(makeLine(""));
        std::string header = "[";
        header.append(sec).append("]");
        lines_.push_back(makeLine(std::move(header)));
        lines_.push_back(makeLine(std::string(k) + "=" + v));
        return;
    }
    // Tracks the place after the section's last nonblank line. With [a], x=1, a blank line and
    // [b], a new key goes to index 2, so the blank line stays in front of [b].
    size_t insertAt = range->first + 1;
    for (size_t i = range->first + 1; i < range->second; ++i) {
        Line& l = lines_[i];
        if (l.kind == Kind::Key && ini::equalNoCase(l.name, k)) {
            // An equal value leaves the line alone, including its spacing, so that update can find
            // nothing to write.
            if (l.value != v) l = makeLine(l.name + "=" + v);  // keep the stored spelling of the key
            return;
        }
        if (!ini::trim(l.text).empty()) insertAt = i + 1;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), makeLine(std::string(k) + "=" + v));
}

bool IniDocument::deleteKey(std::string_view section, std::string_view key) {
    auto range = findSection(section);
    if (!range) return false;
    std::string_view k = ini::trim(key);
    bool removed = false;
    // Walks backwards so that erasing doesn't shift lines still to be checked, and stops before
    // the header. All duplicates go, since a remaining one would otherwise become the key's value.
    for (size_t i = range->second; i-- > range->first + 1;) {
        if (lines_[i].kind == Kind::Key && ini::equalNoCase(lines_[i].name, k)) {
            lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
    }
    return removed;
}

bool IniDocument::eraseSection(std::string_view section) {
    bool removed = false;
    // Repeats until no section of that name is left, because findSection returns only the first.
    // Comments and blank lines inside the range go too.
    while (auto range = findSection(section)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(range->first),
                     lines_.begin() + static_cast<std::ptrdiff_t>(range->second));
        removed = true;
    }
    return removed;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Reads errno, so it has to be called before another system call can change it.
std::string errnoText(const std::string& what, const std::string& file) {
    return what + " \"" + file + "\": " + std::strerror(errno);
}

// Sole owner of a file descriptor: closes it on destruction and before taking another, also when
// an exception passes. For a locked file, closing also ends the lock.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

std::string readAll(int fd, const std::string& file) {
    std::string data;
    char buf[16384];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the read before any data came; trying again loses nothing.
            if (errno == EINTR) continue;
            throw IniError(errnoText("cannot read", file));
        }
        if (n == 0) break;
        data.append(buf, static_cast<size_t>(n));
    }
    return data;
}

void writeAll(int fd, std::string_view data, const std::string& file) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw IniError(errnoText("cannot write", file));
        }
        // write may take only part of the data, so the loop goes on with the rest.
        data.remove_prefix(static_cast<size_t>(n));
    }
}

// The file a write must replace: a symbolic link is followed so that the link stays.
std::string writeTarget(const std::string& file) {
    struct stat st;
    if (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // With a null buffer realpath allocates the result, which has to be freed here once it is
        // copied.
        if (char* real = ::realpath(file.c_str(), nullptr)) {
            std::string r(real);
            std::free(real);
            return r;
        }
    }
    return file;
}

// The folder part of a path: "a.ini" gives ".", "/a.ini" gives "/", and "/x/a.ini" gives "/x".
std::string directoryOf(const std::string& file) {
    size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return file.substr(0, slash);
}

}  // namespace

// Takes no lock: a writer replaces the file by rename, so the opened descriptor keeps showing one
// complete content.
IniDocument IniFile::load() const {
    Fd fd(::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // A file or folder that doesn't exist counts as an empty document; other failures throw.
        if (errno == ENOENT || errno == ENOTDIR) return IniDocument();
        throw IniError(errnoText("cannot open", fileName_));
    }
    return IniDocument::parse(readAll(fd.get(), fileName_));
}

// Turns every failure into an empty document, so the read methods answer with defaults instead of
// throwing.
IniDocument IniFile::loadOrEmpty() const noexcept {
    try {
        return load();
    } catch (...) {
        return IniDocument();
    }
}

// Each read opens and parses the whole file, so it sees the latest write; two reads in a row may
// see different contents. For many values, load once and ask the document.
std::string IniFile::readString(std::string_view s, std::string_view k, std::string_view def) const {
    return loadOrEmpty().readString(s, k, def);
}
int IniFile::readInteger(std::string_view s, std::string_view k, int def) const {
    return loadOrEmpty().readInteger(s, k, def);
}
double IniFile::readFloat(std::string_view s, std::string_view k, double def) const {
    return loadOrEmpty().readFloat(s, k, def);
}
bool IniFile::readBool(std::string_view s, std::string_view k, bool def) const {
    return loadOrEmpty().readBool(s, k, def);
}
double IniFile::readDate(std::string_view s, std::string_view k, double def) const {
    return loadOrEmpty().readDate(s, k, def);
}
double IniFile::readDateTime(std::string_view s, std::string_view k, double def) const {
    return loadOrEmpty().readDateTime(s, k, def);
}
bool IniFile::valueExists(std::string_view s, std::string_view k) const { return loadOrEmpty().valueExists(s, k); }
bool IniFile::sectionExists(std::string_view s) const { return loadOrEmpty().sectionExists(s); }
std::vector<std::string> IniFile::readSections() const { return loadOrEmpty().sections(); }
std::vector<std::string> IniFile::readSection(std::string_view s) const { return loadOrEmpty().keys(s); }
std::vector<std::pair<std::string, std::string>> IniFile::readSectionValues(std::string_view s) const {
    return loadOrEmpty().sectionValues(s);
}

void IniFile::writeString(std::string_view s, std::string_view k, std::string_view v) {
    update([&](IniDocument& d) { d.setValue(s, k, v); });
}
void IniFile::writeInteger(std::string_view s, std::string_view k, int v) { writeString(s, k, std::to_string(v)); }
void IniFile::writeFloat(std::string_view s, std::string_view k, double v) {
    writeString(s, k, ini::formatFloat(v));
}
// Stored as a number because readBool parses an integer.
void IniFile::writeBool(std::string_view s, std::string_view k, bool v) { writeString(s, k, v ? "1" : "0"); }
void IniFile::writeDate(std::string_view s, std::string_view k, double v) {
    writeString(s, k, ini::formatDate(v));
}
void IniFile::writeDateTime(std::string_view s, std::string_view k, double v) {
    writeString(s, k, ini::formatDateTime(v));
}
void IniFile::deleteKey(std::string_view s, std::string_view k) {
    update([&](IniDocument& d) { d.deleteKey(s, k); });
}
void IniFile::eraseSection(std::string_view s) {
    update([&](IniDocument& d) { d.eraseSection(s); });
}

// Reads, changes and replaces the file as one step under an exclusive lock, so two writers that
// both use update can't lose each other's changes. The lock is advisory: programs that don't take
// it are not held back.
void IniFile::update(const std::function<void(IniDocument&)>& change) {
    if (fileName_.empty()) throw IniError("no ini file name");
    const std::string target = writeTarget(fileName_);

    // Lock the file itself. A writer that replaced it meanwhile leaves us holding the lock of
    // the old inode: then open the new file and lock again.
    Fd lock;
    struct stat locked;
    bool created = false;  // by us, to have something to lock: removed again if nothing is written
    for (int attempt = 0;; ++attempt) {
        // Reset on every attempt: a file created in an earlier round may since have been replaced
        // by another writer's, which must not be unlinked as ours.
        created = false;
        // Read access is enough, since the new content goes to a temporary file.
        lock.reset(::open(target.c_str(), O_RDONLY | O_CLOEXEC));
        if (lock.get() < 0 && errno == ENOENT) {
            // O_EXCL makes sure that success means this call created the file, which is what
            // created records.
            lock.reset(::open(target.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            created = lock.get() >= 0;
            // A new file is for whoever may use its folder (the shared data folder's group), not
            // for the umask: it takes the folder's read and write bits, never others' write.
            struct stat folder;
            if (created && ::stat(directoryOf(target).c_str(), &folder) == 0)
                (void)::fchmod(lock.get(), folder.st_mode & 0664);
            if (!created && errno == EEXIST) continue;
        }
        if (lock.get() < 0) throw IniError(errnoText("cannot open", target));
        while (::flock(lock.get(), LOCK_EX) != 0) {
            if (errno != EINTR) throw IniError(errnoText("cannot lock", target));
        }
        struct stat current;
        if (::fstat(lock.get(), &locked) != 0) throw IniError(errnoText("cannot stat", target));
        // The lock belongs to the inode, not the name. If another writer renamed a new file into
        // place while this one waited, the numbers differ and the loop opens the path again.
        if (::stat(target.c_str(), &current) == 0 && current.st_dev == locked.st_dev &&
            current.st_ino == locked.st_ino)
            break;
        if (attempt > 1000) throw IniError("cannot lock \"" + target + "\": it keeps being replaced");
    }

    // Read through the locked descriptor and only after the check above, so the change applies to
    // the latest content.
    const std::string before = readAll(lock.get(), target);
    IniDocument doc = IniDocument::parse(before);
    try {
        change(doc);
    } catch (...) {
        if (created) ::unlink(target.c_str());
        throw;
    }
    const std::string after = doc.serialize();
    // Compares the complete text, so setting a value that is already there normally leaves the
    // file and its time stamp alone.
    if (after == before) {
        if (created) ::unlink(target.c_str());
        return;
    }

    // Placed beside the target because rename can only replace a file within one file system.
    // mkostemp writes the chosen name into tmp, which the later calls use.
    std::string tmp = target + ".XXXXXX";
    Fd out(::mkostemp(tmp.data(), O_CLOEXEC));
    if (out.get() < 0) throw IniError(errnoText("cannot create a temporary file for", target));
    try {
        writeAll(out.get(), after, tmp);
        // mkostemp creates the file for its owner only, so the mode of the locked file is copied
        // over before the swap.
        if (::fchmod(out.get(), locked.st_mode & 07777) != 0) throw IniError(errnoText("cannot set mode of", tmp));
        // The data must reach the disk before the rename; otherwise a crash could leave the name
        // pointing at an incomplete file.
        if (::fsync(out.get()) != 0) throw IniError(errnoText("cannot flush", tmp));
        out.reset();
        // Readers see either the old file or the new one. The lock on the old inode is held until
        // return; a writer waiting for it then notices the new inode and starts over.
        if (::rename(tmp.c_str(), target.c_str()) != 0) throw IniError(errnoText("cannot replace", target));
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    // Flushing the folder makes the rename itself durable. A failure here is ignored because the
    // file has already been replaced.
    Fd dir(::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
}

}  // namespace platform
