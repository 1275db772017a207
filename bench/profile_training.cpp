// The training run of the profiled core: an instrumented copy of the core
// assembles the programs named on the command line (bench/program.py's mix,
// seeded apart from the benchmarks') as the module does, one assembler kept
// from one program to the next, and the counts it leaves are what GCC lays
// out the real core by. Each program is assembled about two million lines'
// worth, short ones more often, so that the once-a-program work of short
// programs weighs as it does in use.
//
//   profile_training PROGRAM...
//
// Exits non-zero when a program does not assemble: a profile of the failure
// path would lay out the wrong code.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "assembler/assembly/program_assembler.hpp"

namespace {

using orrery::assembly::AssemblyOutcome;
using orrery::assembly::ProgramAssembler;
using orrery::assembly::ProgramText;

constexpr std::int64_t kLinesPerProgram = 2'000'000;

bool assemble_often(ProgramAssembler& assembler, const std::string& body) {
    ProgramText text{};
    text.header = "caps 1 %PCD\ncaps 2 %PDL\ncaps 4 %PAL\n";
    text.body = body;
    text.header_length = 3;
    text.comment_tag = "#";
    text.section_tag = ".";
    text.ascii = true;
    std::int64_t lines = 1;
    for (char c : body) lines += c == '\n';
    for (std::int64_t done = 0; done < kLinesPerProgram; done += lines) {
        orrery::asmcore::MachineCode code;
        if (assembler.assemble(text, code).status != AssemblyOutcome::Status::ok) return false;
        assembler.empty_labels();
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ProgramAssembler assembler;
    assembler.keep_part_memory();
    for (int i = 1; i < argc; ++i) {
        std::ifstream file(argv[i], std::ios::binary);
        std::ostringstream body;
        body << file.rdbuf();
        if (!file || !assemble_often(assembler, body.str())) {
            std::fprintf(stderr, "profile_training: %s does not assemble\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
