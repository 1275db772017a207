// Where a program is cut follows how fast each part was read before: a part
// read twice as fast gets twice the text, within a factor two of an even
// share either way, and one slow run moves a cut only halfway; each part
// is longer than the one before by what writing its labels takes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "assembler/assembly/part_paces.hpp"

namespace orrery::asmtest {
namespace {

using assembly::PartPaces;

// The share of the text each of `count` parts gets.
std::vector<double> shares(const PartPaces& paces, std::size_t count) {
    std::vector<double> ends(count);
    paces.cut(count, ends.data());
    std::vector<double> out;
    double from = 0;
    for (double end : ends) out.push_back(end - from), from = end;
    return out;
}

TEST(PartPaces, SharesFollowTheLastPaces) {
    struct Case {
        const char* what;
        std::vector<std::int64_t> ns;  // ticks per part, each of 1,000 bytes; 0: not read whole
        std::vector<double> shares;
    };
    const std::vector<Case> cases = {
        {"nothing known", {0, 0, 0, 0}, {0.25, 0.25, 0.25, 0.25}},
        {"the same pace", {500, 500, 500, 500}, {0.25, 0.25, 0.25, 0.25}},
        {"one part twice as quick", {500, 1000, 1000, 1000}, {0.4, 0.2, 0.2, 0.2}},
        // Speeds 1, ?, 2, 1: the unknown one goes at their mean, 4/3.
        {"a part not read whole goes at the mean pace", {1000, 0, 500, 1000}, {3.0 / 16, 4.0 / 16, 6.0 / 16, 3.0 / 16}},
        // Speeds 100, 1, 1, 1, mean 25.75: clamped to 51.5 and 12.875.
        {"within a factor two of the mean", {10, 1000, 1000, 1000}, {2.0 / 3.5, 0.5 / 3.5, 0.5 / 3.5, 0.5 / 3.5}},
        // Speeds 1, 1, 1, 0.001, mean 0.75 (and a bit): the last clamped to half of it.
        {"a very slow part keeps some text", {1000, 1000, 1000, 1000000}, {1 / 3.375, 1 / 3.375, 1 / 3.375, 0.375 / 3.375}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PartPaces paces;
        for (std::size_t k = 0; k < c.ns.size(); ++k) paces.note(k, 1000, c.ns[k]);
        std::vector<double> got = shares(paces, c.ns.size());
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.shares[k], 1e-4) << "part " << k;
    }
}

TEST(PartPaces, ASlowRunMovesTheCutHalfway) {
    PartPaces paces;
    paces.note(0, 1000, 1000);
    paces.note(1, 1000, 1000);
    paces.note(0, 1000, 3000);  // part 0 now at 2 ns a byte, part 1 still at 1
    EXPECT_NEAR(shares(paces, 2)[0], 1.0 / 3, 1e-9);
    paces = PartPaces{};
    EXPECT_NEAR(shares(paces, 2)[0], 0.5, 1e-9);
    // Parts beyond those known, and more parts than were read, get even shares.
    paces.note(PartPaces::kKnown, 1000, 1);
    EXPECT_NEAR(shares(paces, 3)[2], 1.0 / 3, 1e-9);
}

TEST(PartPaces, EachPartEndsAsTheLabelsBeforeItAreWritten) {
    // At 1 tick a byte, with 0.1 a byte for the caller to write a part's
    // labels, each part is a tenth longer than the one before.
    PartPaces paces;
    for (std::size_t k = 0; k < 3; ++k) paces.note(k, 1000, 1000);
    paces.note_labels(1000, 50);
    paces.note_labels(1000, 150);
    const double total = 1 + 1.1 + 1.21;
    std::vector<double> got = shares(paces, 3);
    EXPECT_NEAR(got[0], 1 / total, 1e-4);
    EXPECT_NEAR(got[1], 1.1 / total, 1e-4);
    EXPECT_NEAR(got[2], 1.21 / total, 1e-4);
}

TEST(PartPaces, PacesFarApartStillCutTheWholeText) {
    // A thread that lost its processor for milliseconds over a few bytes,
    // next to one that read a part in a tick, and a caller that lost its
    // own while timing labels: every end within the text, in order.
    PartPaces paces;
    for (std::size_t k = 0; k < PartPaces::kKnown; ++k) paces.note(k, k % 2 ? 1 : 1 << 20, k % 3 ? 1 : INT64_MAX / 2);
    paces.note_labels(1, INT64_MAX / 2);
    for (std::size_t count : {2u, 8u, 64u}) {
        std::vector<double> got = shares(paces, count);
        for (double share : got) {
            EXPECT_TRUE(std::isfinite(share));
            EXPECT_GT(share, 0);
        }
        std::vector<double> ends(count);
        paces.cut(count, ends.data());
        EXPECT_EQ(ends.back(), 1);
    }
}

}  // namespace
}  // namespace orrery::asmtest
