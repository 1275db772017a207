// One program assembled by the core alone, with the shipped header, for the
// tests that look at its machine code, its outcome or its label writes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assembler/assembly/program_assembler.hpp"
#include "assembler/core/program_header.hpp"
#include "assembler/core/word_layout.hpp"

namespace orrery::asmtest {

using asmcore::kHeaderText;
// Each header instruction takes one word.
inline constexpr std::size_t kHeaderBytes = asmcore::kHeaderLength * asmcore::kWordBytes;

inline assembly::ProgramText program_text(std::string_view body) {
    assembly::ProgramText text{};
    text.header = kHeaderText;
    text.body = body;
    text.header_length = asmcore::kHeaderLength;
    text.comment_tag = "#";
    text.section_tag = ".";
    return text;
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

inline AssemblyRun assemble_with(assembly::ProgramAssembler& assembler, const assembly::ProgramText& text) {
    AssemblyRun run;
    asmcore::MachineCode code;
    run.outcome = assembler.assemble(text, code);
    run.code = std::string(code.view());
    return run;
}

inline AssemblyRun assemble_with(assembly::ProgramAssembler& assembler, std::string_view body) {
    return assemble_with(assembler, program_text(body));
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

// A carriage return is removed wherever it stands, so the same body with one
// at its end, whose lines are read from cleaned copies, must give the same
// outcome, failure kind and message, and on success the same bytes.
inline void expect_carriage_return_changes_nothing(const std::string& body, const AssemblyRun& quick) {
    AssemblyRun general = assemble_body(body + "\r");
    EXPECT_EQ(general.outcome.status, quick.outcome.status);
    EXPECT_EQ(general.outcome.error.has_value(), quick.outcome.error.has_value());
    if (general.outcome.error && quick.outcome.error) {
        EXPECT_EQ(general.outcome.error->kind, quick.outcome.error->kind);
    }
    EXPECT_EQ(general.message(), quick.message());
    if (quick.ok()) {  // after a failure the bytes mean nothing
        EXPECT_EQ(general.code, quick.code);
    }
}

// The machine code after the three header words.
inline std::string body_hex(const AssemblyRun& run) {
    if (run.code.size() < kHeaderBytes) return "<shorter than the header: " + hex_bytes(run.code) + ">";
    return hex_bytes(std::string_view(run.code).substr(kHeaderBytes));
}

// A dictionary that keeps its keys in first-insertion order, as the host's
// label table does: (key, word address).
using LabelDictionary = std::vector<std::pair<std::string, std::int64_t>>;

// The dictionary that the writes `writes`, applied in order, leave.
inline LabelDictionary as_dictionary(const LabelDictionary& writes) {
    LabelDictionary out;
    for (const auto& [key, address] : writes) {
        auto it = std::find_if(out.begin(), out.end(), [&, k = key](const auto& e) { return e.first == k; });
        if (it == out.end())
            out.emplace_back(key, address);
        else
            it->second = address;
    }
    return out;
}

// What the label table of the last assembly gives the host's dictionary.
inline LabelDictionary replayed(const assembly::LabelTable& table) {
    LabelDictionary writes;
    assembly::LabelTable::ReplayCursor cursor;
    table.replay(cursor, [&](const assembly::LabelTable::Write& w) {
        writes.emplace_back(w.position >= 0 ? "$" + std::to_string(w.position) : table.label(w.label), w.address);
        return true;
    });
    return as_dictionary(writes);
}

}  // namespace orrery::asmtest
