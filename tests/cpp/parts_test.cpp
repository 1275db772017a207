// A long program read in parallel parts must come out as it does read line
// by line: the same outcome and message, the same bytes, the same label
// table. Programs are built from generated lines of every kind (plain,
// jumps to labels before and after them, labels, comments, failures,
// lines only the general path reads) with a fixed seed; parts of a single
// line each make every line a boundary somewhere.
#include <gtest/gtest.h>

#include <algorithm>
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

Outcome assemble_split(const assembly::ProgramText& text, std::size_t parts, std::size_t part_length) {
    assembly::ProgramAssembler assembler;
    assembler.split_into(parts, part_length);
    Outcome out{assemble_with(assembler, text), {}};
    out.labels = replayed(assembler.labels());
    return out;
}

Outcome assemble_split(const std::string& body, std::size_t parts, std::size_t part_length) {
    return assemble_split(program_text(body), parts, part_length);
}

void expect_same(const Outcome& whole, const Outcome& parts) {
    EXPECT_EQ(parts.run.outcome.status, whole.run.outcome.status);
    EXPECT_EQ(parts.run.message(), whole.run.message());
    if (whole.run.ok()) {
        EXPECT_EQ(parts.run.code, whole.run.code);
    }
    EXPECT_EQ(parts.labels, whole.labels);  // written up to a failure as well
}

// Lines the quick lane reads, and lines it leaves to the general path.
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

TEST(ReadingInParts, AgreesWithReadingLineByLine) {
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        for (bool failures : {false, true}) {
            std::string body = program(seed, 60 + static_cast<int>(seed) * 7, failures);
            Outcome whole = assemble_split(body, 1, 0);
            if (!failures) {
                ASSERT_TRUE(whole.run.ok()) << whole.run.message();
            }
            for (std::size_t parts : {2u, 3u, 8u, 64u}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(parts) + " parts" +
                             (failures ? ", with failures" : ""));
                expect_same(whole, assemble_split(body, parts, 1));
            }
        }
    }
}

TEST(ReadingInParts, WhereverTheLastProgramsPutTheCuts) {
    // Paces of earlier programs move the cuts up to twice an even share
    // either way: a part per line or a few, parts that were slow or quick.
    const std::vector<std::vector<std::int64_t>> paces = {
        {1, 1000, 1, 1000, 1, 1000, 1, 1000}, {1000, 1, 1, 1, 1, 1, 1, 1}, {1, 2, 3, 4, 5, 6, 7, 8}};
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        std::string body = program(seed, 300, seed % 2 == 0);
        Outcome whole = assemble_split(body, 1, 0);
        for (const auto& ns : paces) {
            for (std::size_t part_length : {1u, 200u}) {
                SCOPED_TRACE("seed " + std::to_string(seed) + ", paces from " + std::to_string(ns[0]) +
                             ", parts of " + std::to_string(part_length));
                assembly::ProgramAssembler assembler;
                assembler.split_into(8, part_length);
                for (std::size_t k = 0; k < ns.size(); ++k) assembler.part_paces().note(k, 1000, ns[k]);
                Outcome parts{assemble_with(assembler, program_text(body)), {}};
                parts.labels = replayed(assembler.labels());
                expect_same(whole, parts);
            }
        }
    }
}

TEST(ReadingInParts, ACarriageReturnAnywhereSendsTheBodyTheGeneralWay) {
    // Lines are read without it where it is found: "movi %A1, 5" with one
    // in its number is "movi %A1, 5"; one between words joins them.
    for (std::uint32_t seed = 1; seed <= 10; ++seed) {
        std::string body = program(seed, 200, false);
        std::mt19937 random(seed);
        body.insert(body.size() / 2 + random() % (body.size() / 2), "\r");
        SCOPED_TRACE("seed " + std::to_string(seed));
        Outcome whole = assemble_split(body, 1, 0);
        for (std::size_t parts : {2u, 8u}) expect_same(whole, assemble_split(body, parts, 1));
    }
}

TEST(ReadingInParts, EdgesOfTheBody) {
    // A body that ends in a line feed, one that is a single line, labels
    // at part boundaries and at the end, and a failure on the last line.
    const std::vector<std::string> bodies = {
        "nop\nnop\nnop\n", "nop", "\n\n\n", ".a\n.b\nnop\n.c\n.d", "nop\n.x\njali .x\njali .y\n.y\n",
        "nop\nnop\nmov %A1, %A9", "nop\nzzz\nnop\nnop",
        "-\n\nNopAb",
        "nop\n" + std::string(40, ' ') + "nop",  // the last line longer than the rest
        ".l\n.L\njali .l\n.$3\njali $3\nnop\n",
        // A jump to a label of its own part that a later part writes again.
        ".a\njali .a\nnop\nnop\n.a\nnop\n", ".a\n.a\njali .a\nnop\nnop\nnop\n",
        // Carriage returns in a late line, in the last line and throughout.
        "nop\nnop\nnop\nnop\nno\rp\nnop\n", "nop\nnop\nnop\nnop\r", "nop\r\n.a\r\njali .a\r\n",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body);
        Outcome whole = assemble_split(body, 1, 0);
        for (std::size_t parts : {2u, 3u, 16u}) expect_same(whole, assemble_split(body, parts, 1));
    }
}

TEST(ReadingInParts, AfterAHeaderThatWritesLabels) {
    // A header that ends in a label leaves the key of the body's first
    // instruction written already; "sectionflag $9" writes a key before
    // its instruction is reached. Parts are then taken one after the other.
    const std::vector<std::string> headers = {
        "caps 1 %PCD\n.top\n", "sectionflag $9\ncaps 1 %PCD\n", ".a\n.b\n", "caps 1 %PCD\nsectionflag $1\n",
    };
    for (const std::string& header : headers) {
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            std::string body = program(seed, 120, seed % 2 == 0) + "\njali .top\njali .b\njali $9";
            assembly::ProgramText text = program_text(body);
            text.header = header;
            text.header_length = std::count(header.begin(), header.end(), '\n');
            SCOPED_TRACE(header + ", seed " + std::to_string(seed));
            Outcome whole = assemble_split(text, 1, 0);
            for (std::size_t parts : {2u, 8u}) expect_same(whole, assemble_split(text, parts, 1));
        }
    }
}

// An assembler keeps its memory (arrays, label slots, each part's arrays)
// from one program to the next and nothing else: every program comes out as
// from a new assembler, whatever came before it, a longer or shorter
// program, a failing one, or one that defined the labels this one jumps to.
TEST(ReadingInParts, AnAssemblerReadsItsNextProgramAfresh) {
    std::string body;
    for (int i = 0; i < 100; ++i) body += ".l" + std::to_string(i) + "\nmovi %A1, 7\njeqi 5, .l" + std::to_string(i / 2) + "\n";
    const std::vector<std::string> programs = {
        body, program(8, 300, true) + "\nzzz", body, program(9, 2000, false), "jeqi 5, .l7\nnop\n",
        program(10, 40, false), body + "jali .l3\n", program(11, 600, true), body,
    };
    for (std::size_t parts : {4, 8}) {
        assembly::ProgramAssembler assembler;
        assembler.split_into(parts, 1);
        assembler.keep_part_memory();
        for (std::size_t i = 0; i < programs.size(); ++i) {
            SCOPED_TRACE("program " + std::to_string(i) + " in " + std::to_string(parts) + " parts");
            Outcome again{assemble_with(assembler, program_text(programs[i])), {}};
            again.labels = replayed(assembler.labels());
            expect_same(assemble_split(programs[i], parts, 1), again);
        }
    }
}

}  // namespace
}  // namespace orrery::asmtest
