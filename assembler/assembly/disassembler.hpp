// Machine code back to program text: the header words become a comment, jump
// targets become section labels or "$" positions, and whatever no source line
// can express becomes a comment showing its raw words, with a warning.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orrery::assembly {

// Takes the lines and warnings as they are made, so that nothing holds the
// whole text twice. Each call may stop the work by returning false.
class DisassemblySink {
public:
    virtual ~DisassemblySink() = default;
    // `address` is the word address in the input, from its first word;
    // `words` the input words the line stands for (none for labels).
    virtual bool line(std::int64_t address, std::span<const std::uint64_t> words, std::string_view text) = 0;
    virtual bool warning(std::string_view text) = 0;
    // Asked every kPollWords words or so of each phase of the work.
    virtual bool go_on() { return true; }
};

inline constexpr std::int64_t kPollWords = std::int64_t{1} << 16;

// Any byte string gives a program text (ASCII, every line followed by "\n"),
// which assembles to the same bytes whenever no warning was given. False
// only when the sink stopped it.
bool disassemble(std::string_view machine_code, DisassemblySink& sink);

struct DisassembledLine {
    std::int64_t address;
    std::vector<std::uint64_t> words;
    std::string text;
};

struct Disassembly {
    std::vector<DisassembledLine> lines;
    std::vector<std::string> warnings;
    std::string text;  // every line's text followed by "\n"
};

// The whole disassembly at once, for the core's own tests and fuzzing.
Disassembly disassemble(std::string_view machine_code);

}  // namespace orrery::assembly
