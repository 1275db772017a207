// The core alone assembling the programs of bench/program.py (the shipped
// header, no host), reported as ns per source line: `assemble_kept` as
// Abi.compile has it do, one assembler kept from one program to the next
// with its memory, fresh machine code for each;
// `assemble_program` with a fresh assembler for each program, as a caller
// that assembles once would (its arrays come fresh from the C library, which
// for the longer programs maps them anew and faults every page in).
//
//   for n in 1000 10000 20000 64000; do python3 bench/program.py $n > build/bench/program-$n.seq; done
//   export ORRERY_ASM_BENCH_PROGRAM='build/bench/program-{lines}.seq'
//   build/bench/orrery_asm_core_bench --benchmark_repetitions=30 --benchmark_min_time=0.05
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
//
// Many short repetitions in random order, and their minimum: what
// compile_bench.py reports too, and on a shared machine the figure that
// moves least from run to run.
//
// The programs are read from files so that this and bench/compile_bench.py
// measure the very same text; "{lines}" in the path stands for the size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "assembler/assembly/program_assembler.hpp"
#include "assembler/core/program_header.hpp"

namespace {

using orrery::assembly::AssemblyOutcome;
using orrery::assembly::ProgramAssembler;
using orrery::assembly::ProgramText;

constexpr std::string_view kHeader = orrery::asmcore::kHeaderText;
constexpr std::int64_t kSizes[] = {1000, 10000, 20000, 64000};

std::string program_path(std::int64_t lines) {
    const char* pattern = std::getenv("ORRERY_ASM_BENCH_PROGRAM");
    if (!pattern || !*pattern) return {};
    std::string path(pattern);
    static constexpr std::string_view kPlaceholder = "{lines}";
    if (auto at = path.find(kPlaceholder); at != std::string::npos)
        path.replace(at, kPlaceholder.size(), std::to_string(lines));
    return path;
}

// Each program is read once, whatever the number of repetitions.
const std::string* program(std::int64_t lines) {
    static std::map<std::int64_t, std::string> texts;
    if (auto it = texts.find(lines); it != texts.end()) return &it->second;
    std::ifstream file(program_path(lines), std::ios::binary);
    if (!file) return nullptr;
    std::ostringstream text;
    text << file.rdbuf();
    return &texts.emplace(lines, std::move(text).str()).first->second;
}

ProgramText program_text(std::string_view body) {
    ProgramText text{};
    text.header = kHeader;
    text.body = body;
    text.header_length = 3;
    text.comment_tag = "#";
    text.section_tag = ".";
    text.ascii = std::all_of(body.begin(), body.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return text;
}

template <bool kKept>
void assemble(benchmark::State& state) {
    const std::int64_t lines = state.range(0);
    const std::string* body = program(lines);
    if (!body) {
        state.SkipWithError(("no program at '" + program_path(lines) +
                             "': set ORRERY_ASM_BENCH_PROGRAM to a path with {lines}")
                                .c_str());
        return;
    }
    const auto actual_lines = static_cast<std::int64_t>(std::count(body->begin(), body->end(), '\n'));
    const ProgramText text = program_text(*body);
    {
        ProgramAssembler assembler;
        orrery::asmcore::MachineCode code;
        auto outcome = assembler.assemble(text, code);
        if (outcome.status != AssemblyOutcome::Status::ok) {
            state.SkipWithError(("the program does not assemble: " +
                                 (outcome.error ? outcome.error->message : std::string("host raised")))
                                    .c_str());
            return;
        }
    }
    ProgramAssembler kept;  // assemble_kept's
    for (auto _ : state) {
        std::optional<ProgramAssembler> fresh;  // assemble_program's
        ProgramAssembler& assembler = kKept ? kept : fresh.emplace();
        orrery::asmcore::MachineCode code;
        auto outcome = assembler.assemble(text, code);
        if constexpr (kKept) assembler.empty_labels();  // as the module empties it once it has copied it
        benchmark::DoNotOptimize(outcome);
        benchmark::DoNotOptimize(code.data());
    }
    // An inverted rate: seconds per line, which the console shows as "ns".
    state.counters["per_line"] = benchmark::Counter(
        static_cast<double>(actual_lines),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["lines"] = static_cast<double>(actual_lines);
}

const bool registered = [] {
    for (auto* bench : {benchmark::RegisterBenchmark("assemble_kept", assemble<true>),
                        benchmark::RegisterBenchmark("assemble_program", assemble<false>)}) {
        for (std::int64_t lines : kSizes) bench->Arg(lines);
        bench->UseRealTime()->Unit(benchmark::kMicrosecond);
        // With --benchmark_repetitions, the minimum too, as compile_bench.py reports.
        bench->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
