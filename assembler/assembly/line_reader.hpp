// The native reader's lane for the lines that assemble: a built-in line's
// operands are read straight into values, by the kind its class's word
// format asks for each, and the format's fields packed into their words. A line
// it cannot finish (any failure, a value only the host's exact integers
// hold) is declined without a side effect; the general path
// (native_encoding) then reads it again and words the failure exactly.
#pragma once

#include <cstdint>
#include <string_view>

#include "assembler/assembly/label_table.hpp"
#include "assembler/core/machine_code.hpp"
#include "assembler/isa/instruction_set.hpp"

namespace orrery::assembly {

struct LinePlan;

class LineReader {
public:
    LineReader();

    // What read() made of a line.
    struct Line {
        enum class Kind : std::uint8_t { declined, comment, section, instruction } kind;
        const char* end = nullptr;                  // the line's line feed
        const isa::InstructionClass* cls = nullptr;  // an instruction's class
        std::string_view label;                     // a section line's first token
        bool encoded = false;                       // an instruction's words are appended to `out`
    };
    // Reads the line at `p` in one pass, tokens and operands alike, when it
    // ends within a short window: a comment, a section line or an
    // instruction of a class marked in `native` (all, when null). With
    // `encode`, an instruction that reads no label is encoded and appended
    // to `out`. A declined line has had no effect.
    // With `carriage_returns`, a line may end in "\r\n" (read without the "\r").
    Line read(const char* p, const char* text_end, char comment_tag, char section_tag, const char* native,
              bool encode, bool carriage_returns, asmcore::MachineCode& out) const;

    // Writes the words of an instruction of `cls` with these operand texts
    // at `out` (encoded_size bytes), its jump targets looked up in `labels`
    // (none: the class must read no label); false when the general path must.
    bool encode(const isa::InstructionClass& cls, const std::string_view* operands, std::size_t operand_count,
                std::uint8_t* out, const LabelLookup* labels = nullptr, std::int64_t header_length = 0) const;

    // Whether encode() may take a line of `cls` with this many operand
    // texts: then its binding step needs no other check.
    bool takes(const isa::InstructionClass& cls, std::size_t operand_count) const;

    // The class registered under a mnemonic token as written (ASCII case
    // folded); the token's text may be read up to `readable_end`.
    const isa::InstructionClass* find_mnemonic(std::string_view token, const char* readable_end) const;

private:
    int find_short(std::string_view token, const char* readable_end) const;

    const LinePlan* plans_;  // one per built-in class
    struct ShortKeys;
    const ShortKeys* short_keys_;
};

}  // namespace orrery::assembly
