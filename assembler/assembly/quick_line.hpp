// The quick lane of program assembly. A line of a built-in class whose
// operands are plain (registers, short literals, cache addresses, jump
// targets) is read in one pass over its characters: each operand is read
// straight into its value as the class's encoder will ask for it, then the
// encoder runs on machine integers. Anything else, and every failure, is left to the general path,
// which then handles the line from its start: the quick lane has no side
// effect on a line it declines.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "assembler/assembly/label_table.hpp"
#include "assembler/isa/instruction_set.hpp"

namespace orrery::assembly {

struct QuickPlan;
class QuickMnemonics;

class QuickLane {
public:
    QuickLane();

    static constexpr std::size_t kMaxOperands = 8;  // named operands of any built-in class

    enum class Kind : std::uint8_t { declined, comment, section, instruction };
    // Two words, returned in registers: what else a line gave is asked of
    // the lane (cls(), label()).
    struct Line {
        Kind kind;
        const char* end;  // the line's line feed, or the end of the text
    };

    // Reads the line that starts at `p`. `comment_tag` and `section_tag` are
    // the one-character tags of comment and section lines.
    Line read(const char* p, const char* end, char comment_tag, char section_tag);
    // The class of the instruction read last.
    const isa::InstructionClass& cls() const { return *cls_; }
    // The first token of the section line read last, as written.
    std::string_view label() const { return label_; }

    // Writes the instruction read last at `out` (encoded_size bytes), its
    // jump targets looked up in `labels`; false when a value does not fit
    // its field or a target is not plainly found (the general path words
    // those).
    bool encode(std::uint8_t* out, const LabelLookup* labels = nullptr, std::int64_t header_length = 0) const;

    // The operands of the instruction read last, kept to encode it once the
    // label table is complete without reading its line again: for classes
    // of up to kKeptOperands operands, one of them a jump target at most.
    static constexpr std::size_t kKeptOperands = 3;
    struct Kept {
        const isa::InstructionClass* cls = nullptr;  // none: the line is read again
        std::array<std::int64_t, kKeptOperands> values{};
        std::string_view target;  // points into the program text
    };
    Kept keep() const;
    // As encode(), for the instruction kept in `kept`, which becomes the
    // instruction read last.
    bool encode(const Kept& kept, std::uint8_t* out, const LabelLookup* labels, std::int64_t header_length);

private:
    template <class Tokens>
    Line read_tokens(Tokens& tokens, char comment_tag, char section_tag);

    const isa::InstructionSet& set_;
    const QuickPlan* plans_;  // one per built-in class
    const QuickMnemonics* mnemonics_;
    const isa::InstructionClass* cls_ = nullptr;
    std::string_view label_;
    std::array<std::int64_t, kMaxOperands> values_{};
    std::array<std::string_view, kMaxOperands> targets_{};
};

}  // namespace orrery::assembly
