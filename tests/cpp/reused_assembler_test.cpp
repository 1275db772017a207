// An assembler kept from one program to the next, as the module keeps one,
// must give every program what a new assembler gives: the same outcome and
// message, the same bytes, the same label table, whatever came before it (a
// longer or shorter program, a failing one, or one that defined the labels
// this one jumps to). Programs are built from generated lines of every kind
// with a fixed seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/cpp/assembly_run.hpp"

namespace orrery::asmtest {
namespace {

struct Outcome {
    AssemblyRun run;
    LabelDictionary labels;
};

Outcome assemble_by(assembly::ProgramAssembler& assembler, const std::string& body) {
    Outcome out{assemble_with(assembler, program_text(body)), {}};
    out.labels = replayed(assembler.labels());
    return out;
}

// Lines of every kind, the ones host code would finish among them.
const std::vector<std::string> kPlain = {
    "addi %A5, %A7, 0x12B7D", "movi %A2, 2034686", "mov %A1, %A5", "sub %A6, %A6, %A7", "witi 97026",
    "wtg", "swi 51347, &0xD6", "sw %A7, &14", "cap 7, 0x1", "fmai 196609, 300068568, 56976",
    "slli %A4, %A5, 26", "nop", "  add   %A2,%A4 ,%A1", "movi %A3, 2147483647", "plyiddr 4329066, 0xE, 62697, 1850, 2, 2, 0, 2", "capi16 41020, 996, 984, 0x216, 2", "lopi 100, $3",
};
const std::vector<std::string> kGeneral = {
    "movi %a2, 5", "addi %A1, %A1, 0b101", "fmsi 0x123456789, 0, 0", "witi -1", "mov %WA, %A1", "witi 0x1_F",
    "sectionflag .named", ".$7", "commentflag", "none",
};
const std::vector<std::string> kFailing = {
    "movi %A1, 0x1FFFFFFFF", "mov %A1, %A9", "zzz", "addi %A1, %A1", "jali .nowhere", "addi %A1, %A2, -1",
};

std::string program(std::uint32_t seed, int lines, bool with_failures) {
    std::mt19937 random(seed);
    std::mt19937 relabel(seed + 1000);
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    // Jump targets are filled in once the labels are counted: all of them
    // exist, before or after the jump.
    std::vector<std::string> text;
    std::vector<std::size_t> jumps;
    int labels = 0;
    for (int i = 0; i < lines; ++i) {
        unsigned roll = random() % 100;
        if (roll < 6) {
            // Now and then a label written again: jumps take its last
            // address. Drawn apart, so the rest of the program stays as it was.
            bool again = labels > 0 && relabel() % 8 == 0;
            text.push_back(".l" + std::to_string(again ? relabel() % static_cast<unsigned>(labels) : labels++));
        } else if (roll < 14) {
            jumps.push_back(text.size());
            text.emplace_back();
        } else if (roll < 16) {
            text.push_back("jali $" + std::to_string(random() % static_cast<unsigned>(i + 4)));
        } else if (roll < 18) {
            text.push_back("# a comment, with, separators");
        } else if (roll < 19) {
            text.emplace_back();
        } else if (roll < 22) {
            text.push_back(pick(kGeneral));
        } else if (with_failures && roll < 23) {
            text.push_back(pick(kFailing));
        } else {
            text.push_back(pick(kPlain));
        }
    }
    for (std::size_t at : jumps)
        text[at] = labels ? "jeqi 5, .l" + std::to_string(random() % static_cast<unsigned>(labels)) : "nop";
    std::string body;
    for (const std::string& line : text) body += line + "\n";
    return body + "stop";
}

TEST(ReusedAssembler, ReadsItsNextProgramAfresh) {
    std::string body;
    for (int i = 0; i < 100; ++i) body += ".l" + std::to_string(i) + "\nmovi %A1, 7\njeqi 5, .l" + std::to_string(i / 2) + "\n";
    const std::vector<std::string> programs = {
        body, program(8, 300, true) + "\nzzz", body, program(9, 2000, false), "jeqi 5, .l7\nnop\n",
        program(10, 40, false), body + "jali .l3\n", program(11, 600, true), body, program(12, 30000, false), body,
    };
    assembly::ProgramAssembler reused;
    for (std::size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE("program " + std::to_string(i));
        assembly::ProgramAssembler fresh;
        Outcome expected = assemble_by(fresh, programs[i]);
        Outcome again = assemble_by(reused, programs[i]);
        EXPECT_EQ(again.run.outcome.status, expected.run.outcome.status);
        EXPECT_EQ(again.run.message(), expected.run.message());
        if (expected.run.ok()) {
            EXPECT_EQ(again.run.code, expected.run.code);
        }
        EXPECT_EQ(again.labels, expected.labels);  // written up to a failure as well
        reused.empty_labels();
    }
}

}  // namespace
}  // namespace orrery::asmtest
