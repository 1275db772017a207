// The built-in instruction classes in definition order, each with what it
// inherits resolved from its chain, and the lookup by registration key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/core/word_layout.hpp"
#include "assembler/isa/instruction_row.hpp"

namespace orrery::isa {

struct InstructionClass {
    const InstructionRow* row;
    const char* name;     // the class's name in the module
    int index;
    int base;             // index of the base class, -1 for the root
    std::string key;      // registration key: own mnemonic or class name, lower case
    const char* mnemonic; // as inherited
    Family family;        // as inherited
    int abi_count;
    const char* bytes_fmt;
    asmcore::WordLayout layout;
    Constants constants;
    const Binding* binding;
    const Format* format;  // as inherited
    int encoder_base;     // for a format that extends its base: the class whose format comes first
    bool uses_labels;     // some operand is a jump target, read from the label table
};

class InstructionSet {
public:
    static const InstructionSet& builtin();

    std::span<const InstructionClass> classes() const { return classes_; }
    const InstructionClass& at(int index) const { return classes_[static_cast<std::size_t>(index)]; }
    // `key` must already be lower case.
    const InstructionClass* find(std::string_view key) const;
    // A mnemonic token as written: compared without regard to ASCII case.
    const InstructionClass* find_mnemonic(std::string_view token) const;

    int comment_flag() const { return comment_flag_; }
    int section_flag() const { return section_flag_; }

private:
    InstructionSet();
    std::vector<InstructionClass> classes_;
    // Open addressing over the keys, each packed lower-cased into 16 bytes
    // (every key is shorter): one probe and two compares for nearly every key.
    struct PackedKey {
        std::uint64_t low = 0, high = 0;
        bool operator==(const PackedKey&) const = default;
    };
    static bool pack(std::string_view text, PackedKey& key);
    static std::size_t slot_of(const PackedKey& key);
    static constexpr std::size_t kSlots = 512;
    std::array<std::int16_t, kSlots> slots_{};
    std::array<PackedKey, kSlots> keys_{};
    int comment_flag_ = -1;
    int section_flag_ = -1;
};

}  // namespace orrery::isa
