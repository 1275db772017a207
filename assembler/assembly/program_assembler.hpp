// Two-pass assembly of a whole program, on the calling thread: every line is
// parsed and every label recorded before any failure of encoding is
// reported. Lines that only the host can handle (host-derived or changed
// classes, text beyond ASCII) are handed to a HostLines implementation in
// their place in order.
//
// Encoding is done early where that cannot change the outcome: a built-in
// line that reads no jump target is encoded while it is parsed, as long as
// no host object precedes it; its failure is held back until every line is
// parsed. Lines with jump targets keep their place in the output and are
// encoded once the label table is complete.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assembler/assembly/label_table.hpp"
#include "assembler/assembly/line_reader.hpp"
#include "assembler/core/diagnostics.hpp"
#include "assembler/core/machine_code.hpp"
#include "assembler/core/tokens.hpp"
#include "assembler/isa/instruction_set.hpp"

namespace orrery::assembly {

// What the host made of a line it parsed itself.
struct HostParse {
    enum class Kind : std::uint8_t { comment, section, instruction } kind;
    std::int64_t words = 0;       // abi_count
    bool has_label = false;       // section: the lower-cased flag
    std::string label;
    std::uint32_t handle = 0;     // instruction: the host's reference to its object
};

class HostLines {
public:
    virtual ~HostLines() = default;
    // A built-in class whose lines may be assembled natively now.
    virtual bool is_native(const isa::InstructionClass& cls) const = 0;
    // The same for every class by index, kept current by the host.
    virtual const char* native_classes() const = 0;
    // False once host code has changed anything that lines encoded early
    // relied on (a class, the registry, Abi's settings).
    virtual bool early_encoding_valid() const = 0;
    // The host parses the line; false when it raised.
    virtual bool parse(std::int64_t line, std::string_view text, HostParse& out) = 0;
    // The host encodes an object it parsed; false when it raised.
    virtual bool encode(std::uint32_t handle, asmcore::MachineCode& out) = 0;
    // A built-in line that needs the host's exact integers (or that host
    // code changed the class of): built as an object and encoded.
    virtual bool encode_exact(const isa::InstructionClass& cls, std::int64_t line, std::string_view text,
                              asmcore::MachineCode& out) = 0;
    // Every line is parsed and every label recorded; encoding starts.
    // False when the host raised.
    virtual bool parsed_all() = 0;
    // Where native lines look their jump targets up during encoding.
    virtual const LabelLookup& labels(const LabelTable& table) const = 0;
    // Asked every kPollBytes of text read and every kPollLines instructions
    // encoded: false stops the assembly (the host raised, say for an
    // interrupt).
    virtual bool go_on() { return true; }
};

inline constexpr std::int64_t kPollLines = std::int64_t{1} << 16;
inline constexpr std::ptrdiff_t kPollBytes = std::ptrdiff_t{1} << 20;

struct ProgramText {
    std::string_view header;  // the header lines, each followed by "\n"
    std::string_view body;    // the caller's text
    std::int64_t header_length;
    std::string_view comment_tag;
    std::string_view section_tag;
    bool ascii = false;  // the whole text is known to be ASCII
};

struct AssemblyOutcome {
    enum class Status : std::uint8_t { ok, failed, host_raised } status;
    std::optional<asmcore::AsmError> error;
};

class ProgramAssembler {
public:
    explicit ProgramAssembler(HostLines* host = nullptr);
    ProgramAssembler(const ProgramAssembler&) = delete;
    ProgramAssembler& operator=(const ProgramAssembler&) = delete;

    AssemblyOutcome assemble(const ProgramText& program, asmcore::MachineCode& machine_code);
    const LabelTable& labels() const { return labels_; }
    // Ready for another program, for `host`: an assembler kept from one
    // compile to the next keeps its arrays (up to a megabyte each).
    void reuse(HostLines* host) { host_ = host; }
    // Empties the label table once nothing reads it, so that a long
    // program's memory goes back now rather than with the next assembly.
    void empty_labels();

private:
    // One instruction: a built-in line, found again in its text by where it
    // starts, or a host object. An entry's place in the list is its number
    // for the position keys. Eight bytes: a long program holds one a line.
    struct Entry {
        enum Source : std::uint8_t { header, body, cleaned, host };
        static constexpr std::uint8_t kEncoded = 0x80;  // its bytes are in place already
        std::uint32_t low;    // offset bits 0-31 in the part; a cleaned line's index; a host handle
        std::uint8_t high;    // offset bits 32-39
        std::uint8_t flags;   // the Source, and kEncoded
        std::int16_t cls;     // built-in class index, -1 for a host object

        Source source() const { return static_cast<Source>(flags & ~kEncoded); }
        bool encoded() const { return flags & kEncoded; }
    };
    static_assert(sizeof(Entry) == 8);
    static constexpr std::uint64_t kMaxPartSize = std::uint64_t{1} << 40;
    // The entry of a built-in line whose text starts at `text`: in the part
    // being read, or the last line cleaned of carriage returns.
    Entry line_entry(const char* text, int cls, bool encoded) const;
    // The same for a text known to lie in the part being read.
    Entry part_entry(const char* text, int cls, bool encoded) const {
        auto offset = static_cast<std::uint64_t>(text - run_.part.data());
        return {static_cast<std::uint32_t>(offset), static_cast<std::uint8_t>(offset >> 32),
                static_cast<std::uint8_t>(run_.part_source | (encoded ? Entry::kEncoded : 0)),
                static_cast<std::int16_t>(cls)};
    }
    std::string_view entry_text(const Entry& entry, const ProgramText& program) const;

    // Each step returns how it went; a failure's error is in run_.failure.
    using Status = AssemblyOutcome::Status;
    Status fail(asmcore::AsmError error) {
        run_.failure = std::move(error);
        return Status::failed;
    }
    // The phases of assemble(): ready for the program; each part's lines
    // read, counted on in `line`; memory given back once it is encoded.
    void begin(const ProgramText& program, asmcore::MachineCode& out);
    Status read_part(std::string_view part, Entry::Source source, bool ascii, std::int64_t& line,
                     asmcore::MachineCode& out);
    void finish();
    // One line whose tokens are in tokens_; the text may be read up to `readable_end`.
    Status read_line(std::int64_t line, std::string_view text, const char* readable_end, asmcore::MachineCode& out);
    void encode_early(const isa::InstructionClass& cls, std::int64_t line, Entry& entry, asmcore::MachineCode& out);
    // Books a line the reader took in one pass.
    void take(const LineReader::Line& read, const char* p, asmcore::MachineCode& out);
    // Out of take's way: a label costs a string and a slot.
    [[gnu::noinline]] void take_section(std::string_view label);
    // A line that held carriage returns, or one beyond ASCII: cleaned and
    // tokenized again, or handed to the host.
    Status read_unusual_line(std::int64_t line, std::string_view text, bool ascii, asmcore::MachineCode& out);
    Status host_line(std::int64_t line, std::string_view text);
    Status encode_rest(const ProgramText& program, asmcore::MachineCode& out);
    Status encode_all(const ProgramText& program, asmcore::MachineCode& out);
    Status encode_entry(const Entry& entry, const ProgramText& program, asmcore::MachineCode& out, std::size_t slot);
    // True once every kPollLines calls (instructions encoded), when the
    // host asks to stop.
    bool stop_requested() {
        if (--run_.poll_countdown > 0) [[likely]]
            return false;
        run_.poll_countdown = kPollLines;
        return host_ && !host_->go_on();
    }
    // How far an entry's text may be read: to the end of the part it is in.
    const char* readable_end(const Entry& entry, const ProgramText& program) const;
    // Line numbers are only needed for messages: counted on demand.
    std::int64_t line_of(const Entry& entry, const ProgramText& program) const;

    bool native(const isa::InstructionClass& cls) const { return !run_.native || run_.native[cls.index]; }
    bool is_comment(std::string_view first) const;
    bool is_section(std::string_view first) const;

    HostLines* host_;
    const isa::InstructionSet& set_;
    LabelTable labels_;
    std::vector<Entry> entries_;
    std::deque<std::string> cleaned_lines_;  // lines that held a carriage return
    std::vector<std::int64_t> cleaned_line_numbers_;
    asmcore::TokenList tokens_;
    LineReader reader_;
    asmcore::MachineCode scratch_;
    // Entries given their place early but not encoded yet, with that place.
    struct Reserved {
        std::size_t entry;
        std::size_t offset;  // in the machine code
    };
    std::vector<Reserved> reserved_;
    // One program's assembly, apart from the arrays above (which keep their
    // memory from one program to the next): set anew by assignment.
    struct Run {
        const char* native = nullptr;  // the host's built-in classes still as defined; null: all
        std::int64_t address = 0;
        std::int64_t poll_countdown = kPollLines;
        std::string_view comment_tag, section_tag;
        std::int64_t header_length = 0;
        std::string_view part;  // the part being read
        Entry::Source part_source = Entry::header;
        bool has_carriage_returns = false;
        bool one_character_tags = false;
        bool early = true;                      // no host object yet, no failure yet
        std::size_t early_failure_at = SIZE_MAX;  // entry whose early encoding failed
        bool host_objects = false;              // some entry is a host object
        std::optional<asmcore::AsmError> early_failure;
        std::optional<asmcore::AsmError> failure;
    } run_;
};

}  // namespace orrery::assembly
