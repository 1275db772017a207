// One row per instruction class: what its own class body sets (mnemonic,
// word count, layout, constants, binding step, word format). Everything a
// class inherits is taken from its base's row by the instruction set.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "assembler/core/word_layout.hpp"
#include "assembler/isa/word_format.hpp"

namespace orrery::isa {

// Limits of a built-in class, which every reader of the table may rely on.
inline constexpr std::size_t kMaxOperands = 8;  // named operands of a binding step
inline constexpr std::size_t kMaxSlots = 9;     // attributes a binding step stores
inline constexpr std::size_t kMaxWords = 3;     // machine words of one instruction
// A class's key (its mnemonic, else its name): lower-cased, it packs into
// 16 bytes with its length in the last.
inline constexpr std::size_t kMaxKeyLength = 15;
// Field values of one instruction, over all its words.
inline constexpr std::size_t kMaxClassFields = kMaxWords * asmcore::kMaxLettersPerWord;

enum class BindStyle : std::uint8_t {
    ignore,       // binds nothing, accepts any operand texts
    store,        // stores named operands (and fixed texts) as attributes
    section,      // a section marker: `flag` from the first text, `idx` -1
    unsupported,  // named operands are checked, then the line is refused
};

// One attribute that the binding step stores.
struct Slot {
    const char* attribute;
    std::int8_t operand = -1;      // index of the operand text, or -1 for `fixed`
    const char* fixed = nullptr;   // fixed operand text
    bool upper = false;            // stored upper-cased
};

struct Binding {
    BindStyle style;
    std::array<const char*, kMaxOperands> names{};  // named operands, in declaration order
    std::uint8_t named = 0;
    std::array<Slot, kMaxSlots> slots{};
    std::uint8_t slot_count = 0;
};

// How `store` takes one slot: a named operand kept under its own name (a
// plain string), upper-cased, under another attribute, or a fixed text.
struct StoredSlot {
    const char* operand = nullptr;  // nullptr: a fixed text
    const char* attribute = nullptr;
    const char* fixed = nullptr;
    bool upper = false;
    constexpr StoredSlot(const char* name) : operand(name), attribute(name) {}
    constexpr StoredSlot(const char* op, const char* attr, const char* text, bool up)
        : operand(op), attribute(attr), fixed(text), upper(up) {}
};
constexpr StoredSlot upper(const char* name) { return {name, name, nullptr, true}; }
constexpr StoredSlot stored_as(const char* name, const char* attribute) { return {name, attribute, nullptr, false}; }
constexpr StoredSlot fixed(const char* attribute, const char* text) { return {nullptr, attribute, text, false}; }

// A binding step that stores its slots in the order given; the named
// operands are the non-fixed ones, in that order.
template <class... Slots>
constexpr Binding store(Slots... slots) {
    Binding b{BindStyle::store};
    std::initializer_list<StoredSlot> list = {StoredSlot(slots)...};
    for (StoredSlot s : list) {
        Slot slot{s.attribute, -1, s.fixed, s.upper};
        if (s.operand) {
            slot.operand = static_cast<std::int8_t>(b.named);
            b.names[b.named++] = s.operand;
        }
        b.slots[b.slot_count++] = slot;
    }
    return b;
}
// Checks its named operands, then refuses the line.
template <class... Names>
constexpr Binding unsupported(Names... names) {
    Binding b = store(names...);
    b.style = BindStyle::unsupported;
    return b;
}
inline constexpr Binding kIgnore{BindStyle::ignore};
inline constexpr Binding kSection{BindStyle::section};

using Constants = std::array<std::optional<long long>, kConstantCount>;

// The group of instructions a class belongs to, for its documentation; the
// line markers and the root belong to none.
enum class Family : std::uint8_t {
    none, basic, arith, memory, jump, loop, capture_setup, readout, synth, playback, ddr, capture,
};
inline constexpr const char* kFamilyTitles[] = {
    "Line markers", "Basic and data movement", "Arithmetic and logic", "Data cache and event registers",
    "Jumps and branches", "Loops and waits", "Capture set-up", "Readout processing", "Frequency synthesis",
    "Playback", "DDR playback", "Capture",
};
constexpr bool has_title(Family f) { return static_cast<std::size_t>(f) < std::size(kFamilyTitles); }
constexpr const char* family_title(Family f) { return has_title(f) ? kFamilyTitles[static_cast<std::size_t>(f)] : ""; }

struct InstructionRow {
    const char* name;
    const char* base;                // class name of the base, nullptr for the root
    // Set by every class derived from NopAbi itself, else inherited.
    std::optional<Family> family{};
    const char* mnemonic = nullptr;  // set in the class body, else inherited
    std::optional<int> abi_count{};
    const char* bytes_fmt = nullptr;
    Constants constants{};
    std::optional<Binding> binding{};  // own binding step, else inherited
    // Own `_raw`, else inherited. Optional rather than a null pointer: with
    // null checks on (UBSan) GCC cannot compare a pointer to an inline
    // constant with null at compile time, and class_format must.
    std::optional<const Format*> format{};
    // The class whose words this one's equal for equal operands: allowed
    // only when the row says so, and then that class's name is the one the
    // disassembler prints.
    const char* same_encoding_as = nullptr;
};

// Shorthands for the rows' constants.
constexpr Constants op(long long op_id) { return {op_id, std::nullopt, std::nullopt, std::nullopt}; }
constexpr Constants op(long long op_id, long long op_code) { return {op_id, op_code, std::nullopt, std::nullopt}; }
constexpr Constants loop_reg(long long v) { return {std::nullopt, std::nullopt, v, std::nullopt}; }
constexpr Constants enable_judg(long long v) { return {std::nullopt, std::nullopt, std::nullopt, v}; }

}  // namespace orrery::isa
