// libFuzzer entry over the core alone: any byte string is assembled as a
// program (no host), its machine code disassembled, and the bytes themselves
// disassembled when they are whole words. Besides "never crash", it checks
// what the core promises: no host outcome without a host, a message for every
// failure the host would not have finished, whole words at least as long as the header, and a disassembly
// without warnings that assembles back to the very bytes it came from; that
// a carriage return at the end changes nothing; and that an assembler used
// before gives what a new one gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assembler/assembly/disassembler.hpp"
#include "assembler/assembly/program_assembler.hpp"
#include "assembler/core/program_header.hpp"

namespace {

using orrery::assembly::AssemblyOutcome;
using Status = AssemblyOutcome::Status;
using orrery::asmcore::ErrorKind;

using orrery::asmcore::kHeaderText;
constexpr std::size_t kHeaderBytes = 24;

orrery::assembly::ProgramText program_text(std::string_view body) {
    orrery::assembly::ProgramText text{};
    text.header = kHeaderText;
    text.body = body;
    text.header_length = 3;
    text.comment_tag = "#";
    text.section_tag = ".";
    text.ascii = false;
    return text;
}

[[noreturn]] void finding(const char* what, std::string_view detail) {
    std::fprintf(stderr, "FINDING: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

struct Assembled {
    AssemblyOutcome outcome;
    std::string code;
    std::vector<std::pair<std::string, std::int64_t>> label_writes;
};

Assembled assemble_with(orrery::assembly::ProgramAssembler& assembler, std::string_view body) {
    orrery::asmcore::MachineCode code;
    Assembled run{assembler.assemble(program_text(body), code), {}, {}};
    run.code = std::string(code.view());
    orrery::assembly::LabelTable::ReplayCursor cursor;
    const auto& labels = assembler.labels();
    labels.replay(cursor, [&](const orrery::assembly::LabelTable::Write& w) {
        run.label_writes.emplace_back(w.position >= 0 ? "$" + std::to_string(w.position) : labels.label(w.label),
                                      w.address);
        return true;
    });
    if (run.outcome.status == Status::host_raised) finding("host_raised without a host", body);
    if (run.outcome.status == Status::failed) {
        if (!run.outcome.error) finding("failure without an error", body);
        // needs_exact hands the line to the host, which is absent here: no message is due.
        if (run.outcome.error->kind != ErrorKind::needs_exact && run.outcome.error->message.empty())
            finding("failure without a message", body);
    }
    if (run.outcome.status == Status::ok) {
        if (run.code.size() % 8 != 0) finding("machine code is not whole words", body);
        if (run.code.size() < kHeaderBytes) finding("machine code shorter than the header", body);
    }
    return run;
}

Assembled assemble(std::string_view body) {
    orrery::assembly::ProgramAssembler assembler;  // no host: the core alone
    return assemble_with(assembler, body);
}

// One assembler for every input, as the module keeps one from compile to
// compile: nothing the inputs before left in its memory may show.
Assembled assemble_again(std::string_view body) {
    static auto* kept = new orrery::assembly::ProgramAssembler;  // lives as long as the fuzzer
    return assemble_with(*kept, body);
}

std::string message(const Assembled& a) { return a.outcome.error ? a.outcome.error->message : std::string(); }

// A disassembly that raised no warning must assemble to the same bytes.
void check_round_trip(std::string_view machine_code) {
    orrery::assembly::Disassembly listing = orrery::assembly::disassemble(machine_code);
    if (!listing.warnings.empty()) return;
    Assembled again = assemble(listing.text);
    if (again.outcome.status != Status::ok)
        finding("a disassembly without warnings does not assemble",
                listing.text + "\n--- error: " + (again.outcome.error ? again.outcome.error->message : ""));
    if (again.code != machine_code) finding("a disassembly without warnings assembles to other bytes", listing.text);
}

// A carriage return is removed wherever it stands: with one at the end the
// program's lines are read from cleaned copies and must give the same outcome.
void check_carriage_return_changes_nothing(std::string_view text, const Assembled& plain) {
    Assembled cleaned = assemble(std::string(text) + "\r");
    if (cleaned.outcome.status != plain.outcome.status || message(cleaned) != message(plain) ||
        (plain.outcome.status == Status::ok && cleaned.code != plain.code))
        finding("a carriage return at the end changed the outcome", text);
}

void check_reused_assembler_agrees(std::string_view text, const Assembled& whole) {
    Assembled again = assemble_again(text);
    if (again.outcome.status != whole.outcome.status || message(again) != message(whole) ||
        (whole.outcome.status == Status::ok && again.code != whole.code) || again.label_writes != whole.label_writes)
        finding("an assembler used before and a new one disagree", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Assembled run = assemble(text);
    check_carriage_return_changes_nothing(text, run);
    check_reused_assembler_agrees(text, run);
    if (run.outcome.status == Status::ok) check_round_trip(run.code);
    if (size % 8 == 0) check_round_trip(text);
    else orrery::assembly::disassemble(text);  // partial words: only "never fails"
    return 0;
}
