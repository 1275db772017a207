/*
 * Turns register and event names into numbers through linear table searches, with an empty
 * optional for unknown names because 0 is a valid register; event expressions are split into terms
 * that go through the same event lookup.
 */
#include "assembler/core/operand_names.hpp"

namespace orrery::asmcore {
namespace {

template <std::size_t N>
std::optional<int> find(const NamedValue (&table)[N], std::string_view text) {
    for (const auto& entry : table)
        if (text == entry.name) return entry.value;
    return std::nullopt;
}

}  // namespace

std::optional<int> register_number(std::string_view text) {
    // Every register name is "%" plus two to three characters.
    if (text.size() < 3 || text.size() > 4 || text[0] != '%') return std::nullopt;
    // Answers "%A0" to "%A7" without a search; "%A8" falls through to the table and is not found
    // there.
    if (text.size() == 3 && text[1] == 'A' && text[2] >= '0' && text[2] <= '7') return text[2] - '0';
    return find(kRegisters, text);
}

std::optional<int> event_bit(std::string_view text) {
    if (text.size() < 3 || text.size() > 5 || text[0] != '!') return std::nullopt;
    return find(kEvents, text);
}

EventExpression read_event_expression(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text)
        if (c != ' ') compact.push_back(c);
    std::uint32_t mask = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t bar = compact.find('|', start);
        std::string_view term(compact.data() + start,
                              (bar == std::string::npos ? compact.size() : bar) - start);
        auto bit = event_bit(term);
        // Empty text or a trailing "|" gives an empty term, which fails here. The term is copied
        // because it views the local string.
        if (!bit) return {false, 0, std::string(term)};
        // "!E0 | !E3" gives 1 | 8 = 9; repeated events change nothing.
        mask |= static_cast<std::uint32_t>(*bit);
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    return {true, mask, {}};
}

}  // namespace orrery::asmcore
