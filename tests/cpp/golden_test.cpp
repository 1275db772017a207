// The shared golden tables, assembled by the core alone: every line of
// valid.txt as a one-line program against its bytes, every line of
// errors.txt against its failure kind, moment and exact message.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cpp/assembly_run.hpp"

namespace orrery::asmtest {
namespace {

using asmcore::ErrorKind;

struct ValidCase {
    int lineno;
    std::string source;
    std::string hex;  // normalised: upper-case pairs joined by one blank
};

struct ErrorCase {
    int lineno;
    ErrorKind kind;
    bool at_parse;
    std::string source;
    std::string message;
};

void PrintTo(const ValidCase& c, std::ostream* os) { *os << "valid.txt:" << c.lineno << " \"" << c.source << '"'; }
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << "errors.txt:" << c.lineno << " \"" << c.source << '"'; }

struct Tables {
    std::vector<ValidCase> valid;
    std::vector<ErrorCase> errors;
    std::vector<std::string> problems;  // malformed lines, unreadable files
};

std::string trim_blanks(std::string s) {
    auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Case lines of a table: not blank, not a "#" comment; with their line numbers.
std::vector<std::pair<int, std::string>> case_lines(const std::string& name, std::vector<std::string>& problems) {
    std::ifstream in(std::string(ORRERY_ASM_TEST_DATA) + "/" + name, std::ios::binary);
    if (!in) {
        problems.push_back("cannot read " + name);
        return {};
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    std::vector<std::pair<int, std::string>> out;
    int lineno = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        ++lineno;
        if (!trim_blanks(line).empty() && line[0] != '#') out.emplace_back(lineno, line);
        start = end + 1;
    }
    return out;
}

bool normalise_hex(const std::string& text, std::string& out) {
    std::istringstream pairs(text);
    std::string pair;
    out.clear();
    while (pairs >> pair) {
        if (pair.size() != 2 || !std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return false;
        for (char& c : pair) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!out.empty()) out += ' ';
        out += pair;
    }
    return true;
}

Tables load_tables() {
    Tables t;
    for (auto& [lineno, line] : case_lines("valid.txt", t.problems)) {
        auto arrow = line.rfind("->");
        ValidCase c{lineno, {}, {}};
        if (arrow == std::string::npos || !normalise_hex(line.substr(arrow + 2), c.hex)) {
            t.problems.push_back("valid.txt:" + std::to_string(lineno) + ": " + line);
            continue;
        }
        c.source = trim_blanks(line.substr(0, arrow));
        t.valid.push_back(std::move(c));
    }
    const std::string sep = " | ";
    for (auto& [lineno, line] : case_lines("errors.txt", t.problems)) {
        auto bad = [&, n = lineno, l = line] { t.problems.push_back("errors.txt:" + std::to_string(n) + ": " + l); };
        auto first = line.find(sep);
        auto second = first == std::string::npos ? first : line.find(sep, first + sep.size());
        auto last = line.rfind(sep);
        if (second == std::string::npos || last <= second) {
            bad();
            continue;
        }
        std::string type = line.substr(0, first);
        std::string moment = line.substr(first + sep.size(), second - first - sep.size());
        ErrorCase c{lineno, ErrorKind::syntax, moment == "parse", line.substr(second + sep.size(), last - second - sep.size()), {}};
        if (type == "RuntimeError")
            c.kind = ErrorKind::runtime;
        else if (type == "IndexError")
            c.kind = ErrorKind::index;
        else if (type != "AsmSyntaxError")
            c.kind = ErrorKind::needs_exact;  // marks the line as malformed below
        if (c.kind == ErrorKind::needs_exact || (moment != "parse" && moment != "encode")) {
            bad();
            continue;
        }
        for (std::size_t i = last + sep.size(); i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
                c.message += '\n';
                ++i;
            } else {
                c.message += line[i];
            }
        }
        t.errors.push_back(std::move(c));
    }
    return t;
}

const Tables& tables() {
    static const Tables t = load_tables();
    return t;
}

TEST(GoldenTables, AreReadableAndWellFormed) {
    EXPECT_TRUE(tables().problems.empty()) << ::testing::PrintToString(tables().problems);
    EXPECT_FALSE(tables().valid.empty());
    EXPECT_FALSE(tables().errors.empty());
}

// A line the core hands to the host's exact integers cannot be checked here.
#define SKIP_IF_HOST_ONLY(run)                                                                  \
    if ((run).failed_as(ErrorKind::needs_exact))                                               \
    GTEST_SKIP() << "the core leaves this line to the host's exact integers (needs_exact)"

class ValidLine : public ::testing::TestWithParam<ValidCase> {};

// A line alone ends too close to the end of the text to be read in one
// window; a comment line after it makes room, so that both ways of reading
// a line meet every case.
const std::string kRoomAfter = "\n#" + std::string(70, ' ');

void expect_windowed_agrees(const std::string& source, const AssemblyRun& alone) {
    // Ended by "\n", and by "\r\n", whose "\r" is removed.
    for (const char* line_end : {"", "\r"}) {
        SCOPED_TRACE(*line_end ? "windowed, CRLF" : "windowed");
        AssemblyRun windowed = assemble_body(source + line_end + kRoomAfter);
        EXPECT_EQ(windowed.outcome.status, alone.outcome.status);
        EXPECT_EQ(windowed.message(), alone.message());
        if (alone.ok()) {
            EXPECT_EQ(windowed.code, alone.code);
        }
    }
}

TEST_P(ValidLine, AssemblesToItsBytes) {
    const ValidCase& c = GetParam();
    AssemblyRun run = assemble_body(c.source);
    expect_carriage_return_changes_nothing(c.source, run);
    expect_windowed_agrees(c.source, run);
    SKIP_IF_HOST_ONLY(run);
    ASSERT_TRUE(run.ok()) << run.message();
    EXPECT_EQ(hex_bytes(std::string_view(run.code).substr(0, kHeaderBytes)),
              "00 00 00 00 01 00 09 80 00 00 00 00 02 00 0A 80 00 00 00 00 04 00 0B 80");
    EXPECT_EQ(body_hex(run), c.hex);
}

class ErrorLine : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorLine, FailsWithItsMessage) {
    const ErrorCase& c = GetParam();
    AssemblyRun run = assemble_body(c.source);
    expect_carriage_return_changes_nothing(c.source, run);
    expect_windowed_agrees(c.source, run);
    SKIP_IF_HOST_ONLY(run);
    ASSERT_EQ(run.outcome.status, assembly::AssemblyOutcome::Status::failed);
    ASSERT_TRUE(run.outcome.error.has_value());
    EXPECT_EQ(run.outcome.error->kind, c.kind);
    EXPECT_EQ(run.outcome.error->message, c.message);

    // Its site: the caller's first line, one of its tokens, and a reason
    // that begins where the diagnostic's line ends.
    const asmcore::FaultSite& site = run.outcome.error->site;
    std::size_t tokens = 0;
    for (std::size_t i = 0; i < c.source.size(); ++i)
        tokens += c.source[i] != ' ' && c.source[i] != ',' && (i == 0 || c.source[i - 1] == ' ' || c.source[i - 1] == ',');
    EXPECT_EQ(site.line, 3);
    EXPECT_FALSE(site.fault.empty());
    EXPECT_GE(site.token, -1);
    EXPECT_LT(site.token, static_cast<int>(tokens));
    ASSERT_LE(site.reason_at, c.message.size());
    std::string_view before = std::string_view(c.message).substr(0, site.reason_at);
    if (site.fault == asmcore::kFaultPacking) {
        EXPECT_TRUE(before.ends_with(asmcore::kPackingSeparator)) << before;
    } else if (site.fault != asmcore::kFaultSectionLabel) {
        EXPECT_TRUE(before.ends_with(asmcore::kReasonBreak)) << before;
    }

    // Every line is parsed before any is encoded: a failure found while
    // parsing beats a bad mnemonic on the next line, one found while
    // encoding loses to it.
    AssemblyRun followed = assemble_body(c.source + "\nzzz");
    SKIP_IF_HOST_ONLY(followed);
    ASSERT_TRUE(followed.outcome.error.has_value());
    EXPECT_EQ(followed.message(), c.at_parse ? c.message : "in line 4: zzz \nzzz con`t be found");
}

std::string case_name(int lineno) { return "line" + std::to_string(lineno); }

INSTANTIATE_TEST_SUITE_P(Golden, ValidLine, ::testing::ValuesIn(tables().valid),
                         [](const auto& info) { return case_name(info.param.lineno); });
INSTANTIATE_TEST_SUITE_P(Golden, ErrorLine, ::testing::ValuesIn(tables().errors),
                         [](const auto& info) { return case_name(info.param.lineno); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ValidLine);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ErrorLine);

}  // namespace
}  // namespace orrery::asmtest
