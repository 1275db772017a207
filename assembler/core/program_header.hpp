// The instruction lines put in front of every program (the module's
// Abi.header_instructions, as it defines them), and the text they make.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace orrery::asmcore {

inline constexpr std::string_view kHeaderInstructions[] = {"caps 1 %PCD", "caps 2 %PDL", "caps 4 %PAL"};

// The header's lines, each ended by a line feed, as compile puts them in front.
inline constexpr auto kHeaderTextBytes = [] {
    std::array<char, 64> text{};
    std::size_t n = 0;
    for (std::string_view line : kHeaderInstructions) {
        for (char c : line) text[n++] = c;
        text[n++] = '\n';
    }
    return std::pair{text, n};
}();
inline constexpr std::string_view kHeaderText{kHeaderTextBytes.first.data(), kHeaderTextBytes.second};
inline constexpr std::size_t kHeaderLength = std::size(kHeaderInstructions);

}  // namespace orrery::asmcore
