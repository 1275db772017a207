// Two-pass assembly of whole programs in the core alone: header, line
// splitting, word addresses, the label table's writes, and which failure
// an assembly reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cpp/assembly_run.hpp"

namespace orrery::asmtest {
namespace {

using asmcore::ErrorKind;
using Writes = LabelDictionary;

// One machine word as hex text, eight bytes long; of the words built here, the last byte tells the
// instruction: 00 for nop, FF for stop, 20 for jali.
const std::string kNop = "00 00 00 00 00 00 00 00";
const std::string kStop = "00 00 00 00 00 00 00 FF";
// A `j` fills three words, the first like jali's and then two of zeros. A zero word is the same
// text as a nop, so kNop serves for both.
const std::string kTwoZeroWords = kNop + " " + kNop;
// Only the fifth byte varies, so `address` must be exactly two hex digits: jali("05") gives 00 00
// 00 00 05 00 00 20.
std::string jali(const char* address) { return std::string("00 00 00 00 ") + address + " 00 00 20"; }
// Joins the words with single spaces and none at either end, so that the result compares as one
// string; an empty list gives an empty string.
std::string words(std::initializer_list<std::string> w) {
    std::string out;
    for (const auto& s : w) out += (out.empty() ? "" : " ") + s;
    return out;
}

// The header's three instructions take positions 0 to 2, one word each. A body therefore starts at
// position 3 and word address 3, and the addresses expected below count from there.
const Writes kHeaderWrites = {{"$0", 0}, {"$1", 1}, {"$2", 2}};
// The dictionary left by the header's writes and then `more`, in order.
Writes after_header(Writes more) {
    // Callers list the writes as the assembler makes them, repeats included, such as "$3" twice in
    // the worked example; as_dictionary then brings the list into the form that replayed() is
    // compared with.
    Writes all = kHeaderWrites;
    all.insert(all.end(), more.begin(), more.end());
    return as_dictionary(all);
}

constexpr const char* kWorkedExample = "# count up\n.loop\naddi %A1, %A1, 1\nnop\nstop\n";

// Follows one small program through code, label table and lookup. The comment and the label give
// no word, so the code is three header words plus addi, nop and stop: 6 words of 8 bytes, 48 in
// all.
TEST(ProgramAssembly, WorkedExample) {
    assembly::ProgramAssembler assembler;
    AssemblyRun run = assemble_with(assembler, kWorkedExample);
    ASSERT_TRUE(run.ok()) << run.message();
    EXPECT_EQ(run.code.size(), 48u);
    EXPECT_EQ(hex_bytes(run.code), words({"00 00 00 00 01 00 09 80", "00 00 00 00 02 00 0A 80",
                                          "00 00 00 00 04 00 0B 80", "01 00 00 00 01 AA 10 08", kNop, kStop}));
    // A label line writes the key of the coming position before its own name, and the instruction
    // after it writes that key again. So "$3" stands on both sides of ".loop", each time with
    // address 3.
    EXPECT_EQ(replayed(assembler.labels()),
              after_header({{"$3", 3}, {".loop", 3}, {"$3", 3}, {"$4", 4}, {"$5", 5}}));
    auto loop = assembler.labels().find(".loop");
    EXPECT_EQ(loop.status, assembly::LabelLookup::Status::found);
    EXPECT_EQ(loop.address, 3);
}

// The program in the middle fails only after it has written ".x" and its position keys. A key,
// byte or error that outlived it would show up when the worked example is assembled again and
// compared with its first result.
TEST(ProgramAssembly, AnAssemblerStartsAfreshForEveryProgram) {
    assembly::ProgramAssembler assembler;
    AssemblyRun first = assemble_with(assembler, kWorkedExample);
    Writes first_writes = replayed(assembler.labels());
    ASSERT_FALSE(assemble_with(assembler, ".x\nnop\nnop\nmov %A1, %A9").ok());
    AssemblyRun again = assemble_with(assembler, kWorkedExample);
    ASSERT_TRUE(again.ok()) << again.message();
    EXPECT_EQ(again.code, first.code);
    EXPECT_EQ(replayed(assembler.labels()), first_writes);
}

// A body that must assemble, with its expected words. The name becomes part of the test's name, so
// it may hold only letters, digits and underscores and must be unique in the suite.
struct Program {
    const char* name;
    std::string body;
    std::string hex;  // after the header
};

// GoogleTest finds this by argument type and uses it to show the parameter; PrintToString quotes
// the body and escapes it, which keeps carriage returns and tabs visible.
void PrintTo(const Program& p, std::ostream* os) { *os << ::testing::PrintToString(p.body); }

class AssembledProgram : public ::testing::TestWithParam<Program> {};

// The run must be ok before its bytes are compared, so a failing program shows its own message
// instead of a difference in hex.
TEST_P(AssembledProgram, GivesItsMachineCode) {
    AssemblyRun run = assemble_body(GetParam().body);
    ASSERT_TRUE(run.ok()) << run.message();
    EXPECT_EQ(body_hex(run), GetParam().hex);
}

// A jump to a dot label holds the label's word address, while a jump to "$n" holds the address of
// position n plus 3. In "j $4\nnop\njali $4" the j fills words 3 to 5 and the nop at position 4 is
// word 6, so both jumps hold 09. With "none" first, the nop is position 4 but still word 3, which
// gives 06. "sectionflag $9" stores address 3 under "$9", so the jump holds 06, but the one to
// ".far", also at 3, holds 03.
INSTANTIATE_TEST_SUITE_P(Programs, AssembledProgram, ::testing::Values(
    Program{"Empty", "", ""},
    Program{"OnlyCommentsAndEmptyLines", "# a\n\n   \n, ,\n#x\n", ""},
    Program{"CrLfEndsLinesLikeLf", "nop\r\nstop\r\n", words({kNop, kStop})},
    Program{"CarriageReturnsAreRemovedWithoutSplitting", "st\rop\r\r", kStop},
    Program{"LabelsAreCaseInsensitiveAndTheLaterWins",
            ".Loop\nnop\n.LOOP\nnop\njali .loop\njali .LoOp", words({kNop, kNop, jali("04"), jali("04")})},
    Program{"LabelResolvesBeforeItsDefinitionAndOnTheLastLineCountsAllWords",
            "jali .end\nnop\n.end", words({jali("05"), kNop})},
    Program{"LabelAfterAThreeWordJump", "j .x\n.x", words({jali("06"), kTwoZeroWords})},
    Program{"PositionsCountInstructionsNotWords", "j $4\nnop\njali $4",
            words({jali("09"), kTwoZeroWords, kNop, jali("09")})},
    Program{"NoneTakesAPositionButNoWord", "none\nnop\njali $4", words({kNop, jali("06")})},
    Program{"CommentflagTakesNoPosition", "commentflag x\nnop\njali $4", words({kNop, jali("07")})},
    Program{"SectionflagWritesTheKeyItNames", "sectionflag $9\njali $9", jali("06")},
    Program{"SectionflagLabelLowerCased", "sectionflag .Far\njali .far\nnop", words({jali("03"), kNop})},
    Program{"JumpsKeepTheirPlaceAmongOtherInstructions", "nop\njali .x\nstop\n.x\njali $3",
            words({kNop, jali("06"), kStop, jali("06")})}),
    [](const auto& info) { return std::string(info.param.name); });

// A body that must fail, with the kind of error and its exact text. The message is compared whole,
// including the space that follows the quoted line.
struct FailingProgram {
    const char* name;
    std::string body;
    ErrorKind kind;
    std::string message;
};

void PrintTo(const FailingProgram& p, std::ostream* os) { *os << ::testing::PrintToString(p.body); }

class FailingAssembly : public ::testing::TestWithParam<FailingProgram> {};

// Two passes decide which failure counts as first: a failure while parsing, even on a later line,
// comes before one that only encoding finds, and within a pass the earlier line wins.
TEST_P(FailingAssembly, ReportsTheFirstFailure) {
    AssemblyRun run = assemble_body(GetParam().body);
    ASSERT_EQ(run.outcome.status, assembly::AssemblyOutcome::Status::failed);
    // Must stop the test when there is no error, since the lines below dereference the optional.
    ASSERT_TRUE(run.outcome.error.has_value());
    EXPECT_EQ(run.outcome.error->kind, GetParam().kind);
    EXPECT_EQ(run.outcome.error->message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Programs, FailingAssembly, ::testing::Values(
    FailingProgram{"LoneCarriageReturnJoinsTokens", "nop\rstop", ErrorKind::syntax,
                   "in line 3: nopstop \nnopstop con`t be found"},
    FailingProgram{"UnknownMnemonicQuotesTheRawLine", "nop\n  Foo  %A0,,%A1 ", ErrorKind::syntax,
                   "in line 4:   Foo  %A0,,%A1  \nFoo con`t be found"},
    FailingProgram{"TabBeforeCommentIsPartOfTheToken", "\t# x", ErrorKind::syntax,
                   "in line 3: \t# x \n\t# con`t be found"},
    FailingProgram{"TabIsNoSeparator", "nop\t%A0", ErrorKind::syntax,
                   "in line 3: nop\t%A0 \nnop\t%A0 con`t be found"},
    FailingProgram{"WorkedExampleWithTooFewOperands", "# count up\n.loop\naddi %A1, %A1\nnop\nstop\n",
                   ErrorKind::syntax, "in line 5: addi %A1, %A1 \naddi [target], [src], [value]"},
    FailingProgram{"FirstParseFailureWins", "foo\nbar", ErrorKind::syntax, "in line 3: foo \nfoo con`t be found"},
    FailingProgram{"ParseFailureBeforeAnyEncodeFailure", "mov %A1, %A9\nmov %A1", ErrorKind::syntax,
                   "in line 4: mov %A1 \nmov [target], [src]"},
    FailingProgram{"IndexFailureIsAParseFailure", "jali .nowhere\nSectionFlag", ErrorKind::index,
                   "tuple index out of range"},
    FailingProgram{"EncodeFailuresInProgramOrder", "jali .nowhere\nmov %A1, %A9", ErrorKind::syntax,
                   "in line 3: jali .nowhere \nabi addr .nowhere con`t be format"},
    FailingProgram{"EncodeFailureAfterEveryLabelIsKnown", "jali .x\nmov %A1, %A9\n.x", ErrorKind::syntax,
                   "in line 4: mov %A1, %A9 \nreg %A9 con`t be found"},
    FailingProgram{"LineNumbersCountCrLfLines", "nop\r\n\r\nmov %A1, %A9\r\n", ErrorKind::syntax,
                   "in line 5: mov %A1, %A9 \nreg %A9 con`t be found"},
    FailingProgram{"LineNumbersOfJumpsCountCrLfLines", "nop\r\n\r\njali .nowhere\r\nnop\r\njali $3",
                   ErrorKind::syntax, "in line 5: jali .nowhere \nabi addr .nowhere con`t be format"},
    FailingProgram{"LineNumbersOfJumpsAfterACrLine", "no\rp\n#\njali .nowhere", ErrorKind::syntax,
                   "in line 5: jali .nowhere \nabi addr .nowhere con`t be format"},
    FailingProgram{"FirstEncodeFailureWins", "nop\nmov %A1, %A9\nmov %A1, %X2", ErrorKind::syntax,
                   "in line 4: mov %A1, %A9 \nreg %A9 con`t be found"},
    FailingProgram{"UnsupportedInstruction", "nop\ncse %A1\nfoo", ErrorKind::runtime,
                   "in line 4: cse %A1 \ncse is not supported"}),
    [](const auto& info) { return std::string(info.param.name); });

// Line numbers of messages deep in a long program, through comments, empty
// lines, section lines and line ends with carriage returns.
TEST(ProgramAssembly, LineNumbersDeepInAProgram) {
    // The loop adds 3000 lines, 500 of each kind, and the first body line counts as 3, so the line
    // appended next is 3003. One failure is a bad register and the other a jump target that stays
    // unknown until all labels are read; both must arrive at the same number.
    std::string body;
    const char* filler[] = {"nop\n", "# note\n", "\n", ".l\n", "stop\r\n", "jali $3\n"};
    for (int i = 0; i < 3000; ++i) body += filler[i % 6];
    AssemblyRun early = assemble_body(body + "mov %A1, %A9\n");
    EXPECT_EQ(early.message(), "in line 3003: mov %A1, %A9 \nreg %A9 con`t be found");
    AssemblyRun deferred = assemble_body(body + "blti %A1, 1, .nowhere\r\nnop");
    EXPECT_EQ(deferred.message(), "in line 3003: blti %A1, 1, .nowhere \nabi addr .nowhere con`t be format");
}

// The table keeps what was written up to the failing line: "foo" adds no "$4", and ".b" after it
// is not reached. In the second program the failure belongs to encoding, so ".b" is there although
// it stands below the bad jump. The second table must also be free of ".a" from the first.
TEST(ProgramAssembly, KeysWrittenBeforeAFailureStay) {
    assembly::ProgramAssembler assembler;
    ASSERT_FALSE(assemble_with(assembler, ".a\nnop\nfoo\n.b").ok());
    EXPECT_EQ(replayed(assembler.labels()), after_header({{"$3", 3}, {".a", 3}, {"$3", 3}}));

    // A failure while encoding comes after every line was parsed.
    ASSERT_FALSE(assemble_with(assembler, "jali .nowhere\n.b").ok());
    EXPECT_EQ(replayed(assembler.labels()), after_header({{"$3", 3}, {"$4", 4}, {".b", 4}}));
}

// A section line writes the current position's key and then its own, but moves neither position
// nor address on. After one nop both section lines therefore write "$4" with address 4. The name
// needs no leading dot and is stored in lower case, and the token after "$9" has no effect.
TEST(ProgramAssembly, SectionflagThroughTheRegistryDefinesItsLabelAsWritten) {
    assembly::ProgramAssembler assembler;
    ASSERT_TRUE(assemble_with(assembler, "nop\nsectionflag LBL\nSECTIONFLAG $9 extra").ok());
    EXPECT_EQ(replayed(assembler.labels()),
              after_header({{"$3", 3}, {"$4", 4}, {"lbl", 4}, {"$4", 4}, {"$9", 4}}));
}

// Lines at the edges of what the reader takes (notations, separators, values
// at and past their fields' limits, jumps filled once the labels are known):
// read from a cleaned copy, with a carriage return at the end, each must come
// out the same, bytes, failure and message alike.
class ReaderEdge : public ::testing::TestWithParam<const char*> {};

// The table holds no expected results: the plain reading of each text is the reference for the
// reading with a carriage return. A line that fails is thus as good a case as one that assembles.
TEST_P(ReaderEdge, CarriageReturnChangesNothing) {
    std::string body = GetParam();
    expect_carriage_return_changes_nothing(body, assemble_body(body));
}

// Several values come in pairs around a power of two, such as 1099511627775 and 1099511627776,
// which are 2^40 - 1 and 2^40. Tests are named by index because the texts hold characters that a
// test name may not, so a line inserted in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(Lines, ReaderEdge, ::testing::Values(
    "mov %a1, %a2", "movi %a3, 7", "add %a1, %A2, %A3", "mov %A8, %A1", "mov %A1, %PCD", "mov %pcd, %A1",
    "addi %A1, %A2, 0x", "addi %A1, %A2, 0X1F", "addi %A1, %A2, 0x_FF", "addi %A1, %A2, 0xfF", "addi %A1, %A2, 00012",
    "addi %A1, %A2, 0b101", "addi %A1, %A2, 0o17", "addi %A1, %A2, 1_000", "addi %A1, %A2, -5", "addi %A1, %A2, +5",
    "addi %A1, %A2, 1099511627775", "addi %A1, %A2, 1099511627776", "addi %A1, %A2, 0xFFFFFFFFFF",
    "addi %A1, %A2, 0x10000000000", "addi %A1, %A2, 4294967296", "addi %A1, %A2, 99999999999999999999999",
    "addi %A1, %A2, !E0", "addi %A1, %A2", "addi %A1,%A2,,3, extra, tokens", "  ,  ADDI %A1 %A2 3  ,",
    "addi\t%A1, %A2, 3", "addi %A1\t, %A2, 3", "sw %A1, &0x10", "sw %A1, &", "sw %A1, 16", "lw %A1, &-1",
    "swi 5, &7", "witi 0x1FFFFFFFF", "witi 4294967295", "plyi 1, 0x1234, 100, 0x2000, 3, 1000000, 90",
    "plyi 1, 0x1234, 100, 0x20000, 3, 1000000, 90", "capi16 5, 300, 200, 100, 1", "pth 1, -1", "wtg !E0",
    "nop extra", "#addi %A1, %A2, 3", "# comment\naddi %A9, %A1, 1", ".l1\njali .l1", "jali .L1\n.l1",
    "fmsi 0x30002, 1000000, 0x4000", "plyiddr 0x1000, 3, 0x0102, 10, 2, 1, 1, 2", "nop\n\nstop",
    // Jumps filled once the labels are known, with other lines read in between.
    "blti %A1, 5, .l1\naddi %A2, %A3, 9\n.l1", "beqi %A7, 0xFFFFFFFFFF, .l1\nmovi %A1, 2\n.l1",
    "bnqi %A2, 0x100000000, .l1\n.l1", "lopi 300, $2\nnop\nnop", "jeqi 9, .nowhere\nnop",
    "csei 4, .l1\n.l1\njali .l1"),
    [](const auto& info) { return "line" + std::to_string(info.index); });

}  // namespace
}  // namespace orrery::asmtest

namespace orrery::asmtest {
namespace {

// Lines ended by "\r\n" are read in one window like those ended by "\n":
// the same outcome, message, bytes and labels, jumps filled later included.
// A carriage return inside a line joins its neighbours, as removing it does.
TEST(ProgramAssembly, CarriageReturnLineFeedReadsAsLineFeed) {
    // Puts more than 70 bytes after the last line of each body, so that line is not read at the
    // very end of the text. The leading line feed is needed because the bodies end without one,
    // and "stop" would otherwise run into the "#".
    const std::string room = "\n#" + std::string(70, ' ') + "\n";
    const std::vector<std::string> bodies = {
        "movi %A1, 5\n.Loop\naddi %A1, %A1, -1\nblti %A1, 9, .loop\njali $2\nstop",
        "\n\n# comment\n.a\nnop\n.a\njeqi 3, .A\nzzz %A1",
        "mov %A1, %A9\nnop",
        "sw %A1, &0x10\neclr !E0|!E3\ncapi16 5, 300, 200, 100, 1",
        "j .far\n" + std::string(80, '#') + "\n.far",
    };
    for (const std::string& body : bodies) {
        std::string crlf;
        // Gives each line feed a carriage return in front. The bodies contain none of their own,
        // so the two texts differ only in their line ends.
        for (char c : body + room) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        SCOPED_TRACE(body);
        // Each text gets its own assembler, because both label tables must still be there for the
        // comparison at the end. That comparison also runs for the bodies that fail.
        assembly::ProgramAssembler lf_assembler, crlf_assembler;
        AssemblyRun lf = assemble_with(lf_assembler, body + room);
        AssemblyRun cr = assemble_with(crlf_assembler, crlf);
        EXPECT_EQ(cr.outcome.status, lf.outcome.status);
        EXPECT_EQ(cr.message(), lf.message());
        if (lf.ok()) {
            EXPECT_EQ(cr.code, lf.code);
        }
        EXPECT_EQ(replayed(crlf_assembler.labels()), replayed(lf_assembler.labels()));
    }
    // The first carriage return has no line feed behind it, so it is dropped and "nop" and "stop"
    // become one unknown mnemonic; the second one belongs to the line end and does not appear in
    // the quoted line.
    AssemblyRun joined = assemble_body("nop\rstop\r\n" + room);
    EXPECT_EQ(joined.message(), "in line 3: nopstop \nnopstop con`t be found");
}

}  // namespace
}  // namespace orrery::asmtest
