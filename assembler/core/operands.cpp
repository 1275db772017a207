#include "assembler/core/operands.hpp"

namespace orrery::asmcore {

EventRead read_event_expression(std::string_view text) {
    std::uint32_t mask = 0;
    auto failing = failing_event_term(text, [&mask](std::string_view term) {
        auto bit = event_bit(term);
        if (bit) mask |= static_cast<std::uint32_t>(*bit);
        return bit.has_value();
    });
    return {failing ? 0 : mask, std::move(failing)};
}

}  // namespace orrery::asmcore
