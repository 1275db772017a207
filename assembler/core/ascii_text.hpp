// ASCII-only text operations for the native path. Text beyond ASCII never
// takes that path: the host's own (Unicode) operations handle it.
#pragma once

#include <string>
#include <string_view>

namespace orrery::asmcore {

inline bool is_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

inline bool has_ascii_upper(std::string_view s) {
    for (char c : s)
        if (c >= 'A' && c <= 'Z') return true;
    return false;
}

inline std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace orrery::asmcore
