// Machine code back to program text: the header words become a comment, jump
// targets become section labels or "$" positions, and whatever no source line
// can express becomes a comment showing its raw words, with a warning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orrery::assembly {

struct DisassembledLine {
    std::int64_t address;              // word address in the input, from its first word
    std::vector<std::uint64_t> words;  // the input words this line stands for (none for labels)
    std::string text;
};

struct Disassembly {
    std::vector<DisassembledLine> lines;
    std::vector<std::string> warnings;
    std::string text;  // every line's text followed by "\n"
};

// Never fails: any byte string gives a program text; the text assembles to
// the same bytes whenever `warnings` is empty.
Disassembly disassemble(std::string_view machine_code);

}  // namespace orrery::assembly
