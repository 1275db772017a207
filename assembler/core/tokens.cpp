#include "assembler/core/tokens.hpp"

namespace orrery::asmcore {
namespace {

struct Separators {
    bool table[256] = {};
    constexpr Separators() {
        table[static_cast<unsigned char>(' ')] = true;
        table[static_cast<unsigned char>(',')] = true;
    }
};
constexpr Separators kSeparators;

inline bool separates(char c) { return kSeparators.table[static_cast<unsigned char>(c)]; }

}  // namespace

void TokenList::split(std::string_view line) {
    tokens_.clear();
    const char* p = line.data();
    const char* end = p + line.size();
    while (true) {
        while (p < end && separates(*p)) ++p;
        if (p == end) return;
        const char* start = p;
        while (p < end && !separates(*p)) ++p;
        tokens_.emplace_back(start, static_cast<std::size_t>(p - start));
    }
}

}  // namespace orrery::asmcore
