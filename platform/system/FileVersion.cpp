#include "platform/system/FileVersion.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

namespace {

// The marker's prefix is assembled at run time, so that a program that reads versions does not
// carry the prefix itself and so never seems to have a marker when it has none.
std::string markerPrefix() {
    std::string p = "\x7f" "BENTHORA-FILE-VERSION";
    p += '=';
    return p;
}

std::optional<FileVersionWords> parseWords(std::string_view s) {
    FileVersionWords w;
    uint16_t* parts[4] = {&w.major, &w.minor, &w.release, &w.build};
    size_t i = 0;
    for (int n = 0; n < 4; ++n) {
        if (n > 0) {
            if (i >= s.size() || s[i] != '.') return std::nullopt;
            ++i;
        }
        unsigned v = 0;
        size_t start = i;
        while (i < s.size() && i - start < 5 && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
        if (i == start || v > 0xFFFF) return std::nullopt;
        *parts[n] = static_cast<uint16_t>(v);
    }
    if (i >= s.size() || s[i] != '\n') return std::nullopt;
    return w;
}

uint32_t le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

}  // namespace

bool readFileVersion(const std::string& fileName, FileVersionWords& words) {
    words = {};
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string_view all(data.data(), data.size());

    const std::string prefix = markerPrefix();
    for (size_t at = all.find(prefix); at != std::string_view::npos; at = all.find(prefix, at + 1)) {
        if (auto w = parseWords(all.substr(at + prefix.size(), 32))) {
            words = *w;
            return true;
        }
    }
    // A Windows executable: the fixed file information block (signature FEEF04BD, structure
    // version 1.0) holds the file version as two 32-bit words, most significant first.
    // Made at run time for the same reason as the marker prefix.
    volatile uint32_t signatureLess1 = 0xFEEF04BC;
    const uint32_t sig = signatureLess1 + 1;
    const char signature[8] = {static_cast<char>(sig & 0xFF), static_cast<char>((sig >> 8) & 0xFF),
                               static_cast<char>((sig >> 16) & 0xFF), static_cast<char>(sig >> 24), 0, 0, 1, 0};
    size_t at = all.find(std::string_view(signature, sizeof signature));
    if (at != std::string_view::npos && at + 16 <= all.size()) {
        uint32_t ms = le32(all.data() + at + 8), ls = le32(all.data() + at + 12);
        words.major = static_cast<uint16_t>(ms >> 16);
        words.minor = static_cast<uint16_t>(ms & 0xFFFF);
        words.release = static_cast<uint16_t>(ls >> 16);
        words.build = static_cast<uint16_t>(ls & 0xFFFF);
        return true;
    }
    return false;
}

}  // namespace platform
