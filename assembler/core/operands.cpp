#include "assembler/core/operands.hpp"

namespace orrery::asmcore {

EventRead read_event_expression(std::string_view text) {
    std::uint32_t mask = 0;
    auto failing = failing_event_term(text, event_mask_into(mask));
    return {failing ? 0 : mask, std::move(failing)};
}

}  // namespace orrery::asmcore
