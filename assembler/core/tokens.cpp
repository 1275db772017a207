#include "assembler/core/tokens.hpp"

namespace orrery::asmcore {

void TokenList::split(std::string_view line) {
    tokens_.clear();
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end) {
        while (p < end && (*p == ' ' || *p == ',')) ++p;
        const char* start = p;
        while (p < end && *p != ' ' && *p != ',') ++p;
        if (p > start) tokens_.emplace_back(start, static_cast<std::size_t>(p - start));
    }
}

}  // namespace orrery::asmcore
