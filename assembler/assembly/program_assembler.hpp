// Two-pass assembly of a whole program: every line is parsed and every label
// recorded before any instruction is encoded. Lines that only the host can
// handle (host-derived or changed classes, text the native reader does not
// cover) are handed to a HostLines implementation in their place in order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <deque>
#include <vector>

#include "assembler/assembly/label_table.hpp"
#include "assembler/core/diagnostics.hpp"
#include "assembler/isa/instruction_set.hpp"

namespace orrery::assembly {

// What the host made of a line it parsed itself.
struct HostParse {
    enum class Kind : std::uint8_t { comment, section, instruction } kind;
    std::int64_t words = 0;       // abi_count
    bool has_label = false;       // section: the lower-cased flag, when it is text
    std::string label;
    std::uint32_t handle = 0;     // instruction: the host's reference to its object
};

class HostLines {
public:
    virtual ~HostLines() = default;
    // A built-in class whose lines may be assembled natively.
    virtual bool is_native(const isa::InstructionClass& cls) const = 0;
    // The host parses the line; false when it raised.
    virtual bool parse(std::int64_t line, std::string_view text, HostParse& out) = 0;
    // The host encodes an object it parsed; false when it raised.
    virtual bool encode(std::uint32_t handle, std::string& out) = 0;
    // A built-in line whose numbers need the host's exact integers.
    virtual bool encode_exact(const isa::InstructionClass& cls, std::int64_t line, std::string_view text,
                              std::string& out) = 0;
    // Where native lines look their jump targets up during encoding.
    virtual const LabelLookup& labels(const LabelTable& table) const = 0;
};

struct ProgramText {
    std::string_view header;  // the header lines, each followed by "\n"
    std::string_view body;    // the caller's text
    std::int64_t header_length;
    std::string_view comment_tag;
    std::string_view section_tag;
};

struct AssemblyOutcome {
    enum class Status : std::uint8_t { ok, failed, host_raised } status;
    std::optional<asmcore::AsmError> error;
};

class ProgramAssembler {
public:
    explicit ProgramAssembler(HostLines* host = nullptr) : host_(host) {}

    AssemblyOutcome assemble(const ProgramText& program, std::string& machine_code);
    const LabelTable& labels() const { return labels_; }
    LabelTable& labels() { return labels_; }

private:
    struct Entry {
        int cls;                 // built-in class index, or -1 for a host object
        std::uint32_t handle;
        std::int64_t line;
        std::string_view text;
    };

    AssemblyOutcome parse_line(std::int64_t line, std::string_view text);
    AssemblyOutcome host_line(std::int64_t line, std::string_view text);
    AssemblyOutcome encode_all(const ProgramText& program, std::string& machine_code);

    HostLines* host_;
    LabelTable labels_;
    std::vector<Entry> entries_;
    std::deque<std::string> cleaned_lines_;  // lines that held a carriage return
    std::int64_t address_ = 0;
    std::int64_t native_words_ = 0;
    std::string_view comment_tag_, section_tag_;
};

}  // namespace orrery::assembly
