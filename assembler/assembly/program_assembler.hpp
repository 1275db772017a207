// Two-pass assembly of a whole program: every line is parsed and every label
// recorded before any failure of encoding is reported. Lines that only the
// host can handle (host-derived or changed classes, text beyond ASCII) are
// handed to a HostLines implementation in their place in order.
//
// Encoding is done early where that cannot change the outcome: a built-in
// line that reads no jump target is encoded while it is parsed, as long as
// no host object precedes it; its failure is held back until every line is
// parsed. Lines with jump targets keep their place in the output and are
// encoded once the label table is complete.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "assembler/assembly/label_table.hpp"
#include "assembler/assembly/part_paces.hpp"
#include "assembler/assembly/quick_line.hpp"
#include "assembler/core/diagnostics.hpp"
#include "assembler/core/machine_code.hpp"
#include "assembler/core/tokens.hpp"
#include "assembler/core/unfilled_vector.hpp"
#include "assembler/core/worker_pool.hpp"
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
};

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
    ~ProgramAssembler();
    ProgramAssembler(const ProgramAssembler&) = delete;
    ProgramAssembler& operator=(const ProgramAssembler&) = delete;

    AssemblyOutcome assemble(const ProgramText& program, asmcore::MachineCode& machine_code);
    const LabelTable& labels() const { return labels_; }
    // The label table of the last assembly, handed over; the next assembly
    // starts a new one.
    LabelTable take_labels() { return std::move(labels_); }
    // A table that take_labels handed over earlier and nobody reads any
    // more: the next assembly writes its labels into its memory.
    void give_back(LabelTable table) { labels_ = std::move(table); }
    // Empties the label table once nothing reads it, so that a long
    // program's memory goes back now rather than with the next assembly.
    void empty_labels() { labels_.clear(); }

    // Keeps each part's arrays for the next program (see PartMemory), for an
    // assembler that assembles one program after another. An assembler that
    // assembles once gives them back as each part is placed: kept, they
    // would go back with the assembler, from the caller, each to another
    // thread's heap.
    void keep_part_memory() { keeps_part_memory_ = true; }

    // Ready for another program, for `host`. What the assembler kept of its
    // arrays (up to a few megabytes) is written again, in memory that the
    // threads reading the same parts wrote last time.
    void reuse(HostLines* host) {
        host_ = host;
        parts_ = parts_for(asmcore::WorkerPool::shared().threads());
        part_length_ = kPartLength;
    }

    // A long program's plain lines are read in up to `parts` parts of at
    // least `part_length` characters each (whole lines), in parallel (see
    // read_in_parts). By default one part for each thread of the shared
    // worker pool: more, smaller parts share the work out no better (a
    // thread that starts late still leaves its part to the others) and
    // cost each its own start, end and place.
    void split_into(std::size_t parts, std::size_t part_length) {
        parts_ = parts;
        part_length_ = part_length;
    }
    // How fast the parts of the programs before were read, which decides
    // where the next program is cut (tests set it to move the cuts).
    PartPaces& part_paces() { return paces_; }

private:
    // One instruction: a built-in line's text, or a host object. An
    // entry's place in the list is its number for the position keys.
    struct Entry {
        const char* text;        // null for a host object
        std::uint32_t length;    // the host's handle for a host object
        std::int16_t cls;        // built-in class index, -1 for a host object
        bool encoded;            // its bytes are in place already
    };
    void add_entry(const Entry& entry) {
        entries_.push_back(entry);
        ++entry_count_;
    }

    // A part per thread; with no thread but the caller's, none.
    static std::size_t parts_for(std::size_t threads) { return threads > 1 ? threads : 1; }

    struct Part;
    struct PartMemory;
    // What a line is taken to be long on average: parts are made of at
    // least 64 of them, and room is made for them before they are counted.
    static constexpr std::size_t kLineLength = 16;
    // Notes a carriage return in `text`: no line goes the quick lane.
    void note_carriage_returns(std::string_view text);
    // Reads the body's plain lines from its start in parts, as quick_line
    // would one after the other, and takes their outcome in order up to the
    // first line a part left. Returns where reading goes on line by line;
    // `line` counts the lines taken. Finds whether the body holds a
    // carriage return; if it does, no part is taken.
    const char* read_in_parts(std::string_view body, std::int64_t& line, asmcore::MachineCode& out);
    void read_part(Part& part, const char* body_end) const noexcept;
    // Room in the label table for the labels of a body of `length`
    // characters, estimated from its first part.
    void make_room_for_labels(const Part& first, std::size_t length) noexcept;
    // Writes a part's labels, the part placed at `base_address` and `base_entry`.
    void write_labels(const Part& part, std::int64_t base_address, std::size_t base_entry);
    // Takes the first `count` parts: in parallel where the label table is
    // written in order from their first entry on, else one after the other
    // (take_part). Writes the labels the caller has not written yet and
    // works out where each part goes; returns how many are left to
    // place_part, 0 when all are taken.
    struct Placement;
    struct Placing;
    class PartLabels;
    std::size_t prepare_places(std::vector<Part>& parts, std::size_t count, asmcore::MachineCode& out,
                               Placing& placing);
    void place_part(Part& part, const Placement& at, const Placing& placing) noexcept;
    void take_part(Part& part, asmcore::MachineCode& out);
    // Fills the first `count` reserved places in parts, in parallel, where
    // the quick lane can; returns how many from the first are filled.
    std::size_t encode_reserved_in_parts(std::size_t count, const LabelLookup& lookup, asmcore::MachineCode& out);
    // Whether the places the parts filled stand (see place_parts).
    bool parts_fills_stand(const LabelLookup& lookup) const {
        return &lookup == &labels_ && labels_.label_writes().size() == label_writes_when_filled_;
    }

    AssemblyOutcome parse_line(std::int64_t line, std::string_view text, bool ascii, asmcore::MachineCode& out);
    // Where the line at `p` ends when the quick lane took it, else nullptr.
    const char* quick_line(const char* p, const char* end, asmcore::MachineCode& out);
    AssemblyOutcome host_line(std::int64_t line, std::string_view text);
    AssemblyOutcome encode_rest(const ProgramText& program, asmcore::MachineCode& out);
    AssemblyOutcome encode_all(const ProgramText& program, asmcore::MachineCode& out);
    AssemblyOutcome encode_entry(const Entry& entry, const ProgramText& program, asmcore::MachineCode& out,
                                 std::size_t slot, const QuickLane::Kept& kept = {});
    // Fills an entry's place by the quick lane, its jump targets looked up
    // in `lookup`, from the operands it kept or else by reading the line
    // again; false when the general path must.
    bool fill_quickly(QuickLane& lane, const Entry& entry, const QuickLane::Kept& kept, std::uint8_t* slot,
                      const LabelLookup& lookup) const;
    // Line numbers are only needed for messages: counted on demand.
    std::int64_t line_of(const Entry& entry, const ProgramText& program) const;

    bool native(const isa::InstructionClass& cls) const { return !native_ || native_[cls.index]; }

    HostLines* host_;
    const char* native_ = nullptr;
    const isa::InstructionSet& set_;
    LabelTable labels_;
    asmcore::UnfilledVector<Entry> entries_;
    std::size_t entry_count_ = 0;  // entries in use
    std::deque<std::string> cleaned_lines_;  // lines that held a carriage return
    std::vector<std::int64_t> cleaned_line_numbers_;
    asmcore::TokenList tokens_;
    QuickLane quick_;
    asmcore::MachineCode scratch_;
    std::size_t parts_;
    static constexpr std::size_t kPartLength = 64 * kLineLength;
    std::size_t part_length_ = kPartLength;
    std::int64_t address_ = 0;
    std::string_view comment_tag_, section_tag_;
    std::int64_t header_length_ = 0;
    bool has_carriage_returns_ = false;
    bool quick_lane_ = false;  // the program's tags are single characters, no line holds a carriage return
    bool early_ = true;                          // no host object yet, no failure yet
    std::size_t early_failure_at_ = SIZE_MAX;    // entry whose early encoding failed
    bool host_objects_ = false;                  // some entry is a host object
    // Entries given their place early but not encoded yet, with that place.
    struct Reserved {
        std::size_t entry;
        std::size_t offset;  // in the machine code
        bool filled;         // by its part once the parts' labels were written (see place_parts)
        QuickLane::Kept kept{};  // its operands as the quick lane read them, if it kept them
    };
    asmcore::UnfilledVector<Reserved> reserved_;
    // How many label writes the table held when parts filled places; the
    // fills stand while it holds no more.
    std::size_t label_writes_when_filled_ = SIZE_MAX;
    // reserved_[filled_from_, filled_to_) were all filled by their parts.
    std::size_t filled_from_ = 0, filled_to_ = 0;
    std::optional<asmcore::AsmError> early_failure_;
    // The arrays each part of a program read in parallel reads into, kept
    // for the part of the same number in the next program (see PartMemory).
    std::vector<std::unique_ptr<PartMemory>> part_memory_;
    PartPaces paces_;  // of the parts of the programs before
    bool keeps_part_memory_ = false;
};

}  // namespace orrery::assembly
