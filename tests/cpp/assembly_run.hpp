// One program assembled by the core alone, with the shipped header, for the
// tests that look at its machine code, its outcome or its label writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assembler/assembly/program_assembler.hpp"

namespace orrery::asmtest {

inline constexpr std::string_view kHeaderText = "caps 1 %PCD\ncaps 2 %PDL\ncaps 4 %PAL\n";
inline constexpr std::size_t kHeaderBytes = 24;

inline assembly::ProgramText program_text(std::string_view body) {
    return {kHeaderText, body, 3, "#", "."};
}

struct AssemblyRun {
    assembly::AssemblyOutcome outcome;
    std::string code;

    bool ok() const { return outcome.status == assembly::AssemblyOutcome::Status::ok; }
    std::string message() const { return outcome.error ? outcome.error->message : std::string(); }
    bool failed_as(asmcore::ErrorKind kind) const {
        return outcome.status == assembly::AssemblyOutcome::Status::failed && outcome.error &&
               outcome.error->kind == kind;
    }
};

inline AssemblyRun assemble_with(assembly::ProgramAssembler& assembler, std::string_view body) {
    AssemblyRun run;
    run.outcome = assembler.assemble(program_text(body), run.code);
    return run;
}

inline AssemblyRun assemble_body(std::string_view body) {
    assembly::ProgramAssembler assembler;
    return assemble_with(assembler, body);
}

// "00 1F FF": upper-case pairs, byte 0 first, as the golden tables write them.
inline std::string hex_bytes(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) out += ' ';
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// The machine code after the three header words.
inline std::string body_hex(const AssemblyRun& run) {
    if (run.code.size() < kHeaderBytes) return "<shorter than the header: " + hex_bytes(run.code) + ">";
    return hex_bytes(std::string_view(run.code).substr(kHeaderBytes));
}

// The label writes of the last assembly as (key, word address), in order.
inline std::vector<std::pair<std::string, std::int64_t>> label_writes(const assembly::LabelTable& table) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& w : table.writes())
        out.emplace_back(w.position >= 0 ? "$" + std::to_string(w.position) : table.label(w.position),
                         w.address);
    return out;
}

}  // namespace orrery::asmtest
