// The literal rules of program text, as the one number reader applies them:
// which texts read, to what value, and which the core leaves to the host.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "assembler/core/number.hpp"

namespace orrery::asmcore {
namespace {

// __int128 has no stream operator; values in these tables fit in long long
// or are written as their two halves.
std::string show(Number v) {
    bool negative = v < 0;
    unsigned __int128 m = negative ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
        m /= 10;
    } while (m);
    return negative ? "-" + digits : digits;
}

std::string show(ReadStatus s) {
    switch (s) {
        case ReadStatus::ok: return "ok";
        case ReadStatus::unreadable: return "unreadable";
        case ReadStatus::needs_exact: return "needs_exact";
    }
    return "?";
}

struct Literal {
    std::string text;
    ReadStatus status;
    Number value = 0;
};

void PrintTo(const Literal& l, std::ostream* os) { *os << ::testing::PrintToString(l.text); }

constexpr auto ok = ReadStatus::ok;
constexpr auto unreadable = ReadStatus::unreadable;
constexpr auto needs_exact = ReadStatus::needs_exact;
const Number kTwo64 = static_cast<Number>(1) << 64;

void expect_read(NumberRead got, const Literal& want) {
    EXPECT_EQ(show(got.status), show(want.status));
    if (want.status == ok && got.status == ok) { EXPECT_EQ(show(got.value), show(want.value)); }
}

class ImmediateLiteral : public ::testing::TestWithParam<Literal> {};

TEST_P(ImmediateLiteral, Reads) { expect_read(read_immediate(GetParam().text), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Radix, ImmediateLiteral, ::testing::Values(
    Literal{"10", ok, 10}, Literal{"0", ok, 0}, Literal{"007", ok, 7}, Literal{"-0", ok, 0},
    Literal{"0x1F", ok, 31}, Literal{"0x1f", ok, 31}, Literal{"0b101", ok, 5}, Literal{"0o17", ok, 15},
    // The prefix is matched in lower case only; an upper-case one falls into decimal.
    Literal{"0X1F", unreadable}, Literal{"0B1", unreadable}, Literal{"0O7", unreadable},
    // The prefix chooses the radix before any digit is looked at.
    Literal{"0b12", unreadable}, Literal{"0o8", unreadable}, Literal{"0xG", unreadable},
    Literal{"0x", unreadable}, Literal{"0b", unreadable}, Literal{"0o", unreadable}));

INSTANTIATE_TEST_SUITE_P(Underscores, ImmediateLiteral, ::testing::Values(
    Literal{"1_000", ok, 1000}, Literal{"0xFF_FF", ok, 65535}, Literal{"0x_FF", ok, 255},
    Literal{"0b_1_0", ok, 2}, Literal{"0o_7_7", ok, 63}, Literal{"0_0", ok, 0},
    Literal{"_1", unreadable}, Literal{"1_", unreadable}, Literal{"1__0", unreadable},
    Literal{"0x__F", unreadable}, Literal{"0xFF_", unreadable}, Literal{"0x_", unreadable},
    Literal{"0_x1", unreadable}, Literal{"-_1", unreadable}));

INSTANTIATE_TEST_SUITE_P(WhiteSpaceAndSign, ImmediateLiteral, ::testing::Values(
    Literal{"5\t", ok, 5}, Literal{"\t5", ok, 5}, Literal{"\v5\f", ok, 5}, Literal{"\r5\n", ok, 5},
    Literal{"0x10\t", ok, 16}, Literal{" -1 ", ok, -1},
    Literal{"+10", ok, 10}, Literal{"-10", ok, -10},
    // A sign is decimal only, and only one, right before the digits.
    Literal{"-0x10", unreadable}, Literal{"+0x10", unreadable}, Literal{"0x-10", unreadable},
    Literal{"0x+10", unreadable}, Literal{"+-1", unreadable}, Literal{"- 1", unreadable},
    Literal{"1-", unreadable},
    // White space the host does not strip, and white space inside a number.
    Literal{"\x1c" "5", unreadable}, Literal{"1 0", unreadable}, Literal{"\t0x10", unreadable}));

INSTANTIATE_TEST_SUITE_P(Unreadable, ImmediateLiteral, ::testing::Values(
    Literal{"", unreadable}, Literal{" ", unreadable}, Literal{"-", unreadable}, Literal{"1.5", unreadable},
    Literal{"1e3", unreadable}, Literal{"zz", unreadable}, Literal{"!E0", unreadable},
    Literal{"%A1", unreadable}, Literal{"&1", unreadable}, Literal{std::string("1\0", 2), unreadable},
    // A bad character wins over a value too large for the core.
    Literal{"999999999999999999999999999999z", unreadable},
    Literal{"0x" + std::string(40, 'F') + "G", unreadable}));

INSTANTIATE_TEST_SUITE_P(Width, ImmediateLiteral, ::testing::Values(
    Literal{"18446744073709551615", ok, kTwo64 - 1}, Literal{"-18446744073709551615", ok, 1 - kTwo64},
    Literal{"0xFFFFFFFFFFFFFFFF", ok, kTwo64 - 1}, Literal{"0x1_0000_0000", ok, Number{1} << 32},
    Literal{"18446744073709551616", needs_exact}, Literal{"-18446744073709551616", needs_exact},
    Literal{"0x10000000000000000", needs_exact}, Literal{"0b1" + std::string(64, '0'), needs_exact},
    Literal{"0o2" + std::string(21, '0'), needs_exact},
    // Decimal digits are limited by count, not value, so the host's own
    // digit limit decides about long decimal texts.
    Literal{std::string(37, '0') + "1", ok, 1}, Literal{std::string(38, '0') + "1", needs_exact},
    Literal{"-" + std::string(38, '0') + "1", needs_exact},
    Literal{std::string(19, '0') + "_" + std::string(19, '0'), ok, 0}));

// int(text, radix) of the host, which the immediate reader stands on and the
// host-visible resolvers call with an explicit radix.
struct RadixLiteral {
    std::string text;
    int radix;
    ReadStatus status;
    Number value = 0;
};

void PrintTo(const RadixLiteral& l, std::ostream* os) { *os << ::testing::PrintToString(l.text) << " radix " << l.radix; }

class HostRadixLiteral : public ::testing::TestWithParam<RadixLiteral> {};

TEST_P(HostRadixLiteral, Reads) {
    const RadixLiteral& l = GetParam();
    expect_read(read_integer(l.text, l.radix), Literal{l.text, l.status, l.value});
}

INSTANTIATE_TEST_SUITE_P(Rules, HostRadixLiteral, ::testing::Values(
    RadixLiteral{"0X1F", 16, ok, 31}, RadixLiteral{"0B1", 2, ok, 1}, RadixLiteral{"0O7", 8, ok, 7},
    RadixLiteral{"-0x10", 16, ok, -16}, RadixLiteral{"+0x10", 16, ok, 16}, RadixLiteral{" 0x10 ", 16, ok, 16},
    RadixLiteral{"0b1", 16, ok, 0xB1}, RadixLiteral{"ff", 16, ok, 255}, RadixLiteral{"0o_7", 8, ok, 7},
    RadixLiteral{"0x", 16, unreadable}, RadixLiteral{"0x-10", 16, unreadable},
    RadixLiteral{"0xFF", 10, unreadable}, RadixLiteral{"0o7", 16, unreadable},
    RadixLiteral{"2", 2, unreadable}, RadixLiteral{"8", 8, unreadable}));

TEST(LongLiteral, TenThousandHexDigitsOfLeadingZerosReadAsTheirValue) {
    const std::string text = "0x" + std::string(9999, '0') + "2A";
    NumberRead r = read_immediate(text);
    ASSERT_EQ(show(r.status), "ok");
    EXPECT_EQ(show(r.value), "42");

    // Linear in the length: a thousand reads take a few milliseconds.
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) r = read_immediate(text);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_LT(elapsed, std::chrono::seconds(2));
    EXPECT_EQ(show(r.value), "42");
}

TEST(LongLiteral, TenThousandDecimalDigitsAreLeftToTheHost) {
    EXPECT_EQ(show(read_immediate(std::string(10000, '0')).status), "needs_exact");
    EXPECT_EQ(show(read_immediate(std::string(10000, '0') + "x").status), "unreadable");
}

}  // namespace
}  // namespace orrery::asmcore
