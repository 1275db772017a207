// The one reader of each kind of operand text: register, event expression,
// immediate (number.hpp), cache address and jump target. Each gives the
// value or says why the text does not read. The native reader's lane, the
// general path and the host's resolvers all read operands through these,
// so the rules of each kind are stated once.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "assembler/core/ascii_text.hpp"
#include "assembler/core/number.hpp"
#include "assembler/core/operand_names.hpp"

namespace orrery::asmcore {

// --- register ----------------------------------------------------------------

// The register names packed as their bytes in a little-endian word, with
// their length in the top byte ("%WS" and "%WS\0" have the same bytes), as
// read_register packs a token, in register order.
constexpr std::uint64_t pack_register(std::string_view text) {
    std::uint64_t bits = std::uint64_t{text.size()} << 56;
    for (std::size_t i = 0; i < text.size() && i < 4; ++i)
        bits |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    return bits;
}
inline constexpr std::array<std::uint64_t, 16> kRegisterBits = [] {
    std::array<std::uint64_t, 16> bits{};
    for (const auto& r : kRegisters) bits[static_cast<std::size_t>(r.value)] = pack_register(r.name);
    return bits;
}();

// The register number of a register name, matched exactly (case-sensitive,
// nothing trimmed), into `number`; with `upper`, of the text upper-cased
// first, as the classes that upper-case an operand ask. Every name is "%"
// and two or three more characters.
[[gnu::always_inline]] inline bool read_register(std::string_view text, bool upper, int& number) {
    if (text.size() - 3 > 1) return false;
    // Loads of the token's own bytes: three or four.
    std::uint16_t head;
    std::memcpy(&head, text.data(), 2);
    std::uint32_t word = std::endian::native == std::endian::little ? head : __builtin_bswap16(head);
    if (text.size() == 4) {
        std::uint16_t tail;
        std::memcpy(&tail, text.data() + 2, 2);
        word |= std::uint32_t{std::endian::native == std::endian::little ? tail : __builtin_bswap16(tail)} << 16;
    } else {
        word |= std::uint32_t{static_cast<unsigned char>(text[2])} << 16;
    }
    std::uint64_t bits = word | std::uint64_t{text.size()} << 56;
    if (upper) bits = ascii_upper_bytes(bits);  // the length byte is below 'a'
    // "%A0" to "%A7": the common case, by arithmetic.
    constexpr std::uint64_t kDigit = std::uint64_t{0xFF} << 16;
    const std::uint64_t digit = ((bits & kDigit) >> 16) - '0';
    if ((bits & ~kDigit) == (pack_register("%A0") & ~kDigit) && digit < 8) {
        number = static_cast<int>(digit);
        return true;
    }
    for (std::size_t r = 8; r < kRegisterBits.size(); ++r)
        if (kRegisterBits[r] == bits) {
            number = static_cast<int>(r);
            return true;
        }
    return false;
}

// --- event expression --------------------------------------------------------

// The mask of one event name, matched exactly.
inline std::optional<int> event_bit(std::string_view text) {
    if (text.size() == 3 && text[0] == '!' && text[1] == 'E' && text[2] >= '0' && text[2] <= '9')
        return 1 << (text[2] - '0');
    if (text.size() < 3 || text.size() > 5 || text[0] != '!') return std::nullopt;
    for (const auto& entry : kEvents)
        if (text == entry.name) return entry.value;
    return std::nullopt;
}

// The terms of an event expression: the text split at "|", blanks anywhere
// removed, empty terms kept. Gives each term to `is_name(term)` in order;
// the first that does not begin with "!" or that `is_name` refuses is the
// failing term, returned as it stands after blank removal. Always inlined:
// the lane reads every event operand by it, and a call per operand shows.
template <class IsName>
[[gnu::always_inline]] inline std::optional<std::string> failing_event_term(std::string_view text, IsName is_name) {
    // Text without a blank, as every token of a program line is, is read
    // where it stands: nothing is copied unless a term fails.
    std::string compact;
    if (text.find(' ') != std::string_view::npos) [[unlikely]] {
        for (char c : text)
            if (c != ' ') compact.push_back(c);
        text = compact;
    }
    while (true) {
        const std::size_t bar = text.find('|');
        const std::string_view term = text.substr(0, bar);
        if (term.empty() || term[0] != '!' || !is_name(term)) return std::string(term);
        if (bar == std::string_view::npos) return std::nullopt;
        text.remove_prefix(bar + 1);
    }
}

// The `is_name` of failing_event_term for the sequencer's event names: ORs
// each name's mask into `mask`.
inline auto event_mask_into(std::uint32_t& mask) {
    return [&mask](std::string_view term) {
        const std::optional<int> bit = event_bit(term);
        if (bit) mask |= static_cast<std::uint32_t>(*bit);
        return bit.has_value();
    };
}

struct EventRead {
    std::uint32_t mask;
    std::optional<std::string> failing_term;  // set when the expression does not read
};

// An event expression over the sequencer's event names: the OR of its
// terms' masks. Not inline: the packers call it rather than copy it.
EventRead read_event_expression(std::string_view text);

// --- cache address -----------------------------------------------------------

inline constexpr char kCacheAddressTag = '&';

struct CacheAddressRead {
    NumberRead number;
    std::string_view named;  // the text a failure names: all of it without "&", else what follows it
};

// "&" and an immediate in the notation of program text (no "!" form).
inline CacheAddressRead read_cache_address(std::string_view text) {
    if (text.empty() || text[0] != kCacheAddressTag) return {{ReadStatus::unreadable, 0}, text};
    const std::string_view rest = text.substr(1);
    return {read_immediate(rest), rest};
}

// --- jump target ---------------------------------------------------------------

enum class TargetForm : std::uint8_t {
    unreadable,  // neither "$" nor "." first
    position,    // "$n": the stored word address plus the header's length
    label,       // ".name": the stored word address
};

constexpr TargetForm target_form(std::string_view text) {
    if (text.empty()) return TargetForm::unreadable;
    return text[0] == '$' ? TargetForm::position : text[0] == '.' ? TargetForm::label : TargetForm::unreadable;
}

// A jump target looked up in a label table: `lookup(key)` takes the target
// lower-cased (ASCII) and gives the stored address as a NumberRead
// (unreadable for a key not in the table).
template <class Lookup>
NumberRead read_jump_target(std::string_view text, Lookup lookup, std::int64_t header_length) {
    const TargetForm form = target_form(text);
    if (form == TargetForm::unreadable) return {ReadStatus::unreadable, 0};
    NumberRead found;
    if (has_ascii_upper(text)) {
        char lowered[64];
        std::string longer;
        std::string_view key;
        if (text.size() <= sizeof lowered) {
            for (std::size_t k = 0; k < text.size(); ++k)
                lowered[k] = text[k] >= 'A' && text[k] <= 'Z' ? static_cast<char>(text[k] - 'A' + 'a') : text[k];
            key = std::string_view(lowered, text.size());
        } else {
            longer = ascii_lower(text);
            key = longer;
        }
        found = lookup(key);
    } else {
        found = lookup(text);
    }
    if (found.status == ReadStatus::ok && form == TargetForm::position) found.value += header_length;
    return found;
}

}  // namespace orrery::asmcore
