// The instruction table's build-time checks, run on small tables that each
// hold one mistake: the fault named is the first one, and names the row.
#include <gtest/gtest.h>

#include <string>

#include "assembler/isa/basic.hpp"
#include "assembler/isa/instruction_table.hpp"

namespace orrery::isa {
namespace {

// Checks the text of the first fault found in small constexpr instruction tables. Most tables put
// a row with one mistake after shared rows for a root, a nop and a mov, and a few replace the nop
// row itself. A helper hands the rows and a list of operation codes to the checker and returns its
// message, which is empty when the table passes. Rows name their base by string, so their order in
// each array is part of the test. The second test supplies its own code lists, because there the
// fault lies in how codes are named or shared.
constexpr InstructionRow kRoot{.name = "BaseAbi", .base = nullptr, .mnemonic = "none", .abi_count = 0,
                               .bytes_fmt = "iBBBB", .binding = kIgnore, .format = &kNoFields};
constexpr InstructionRow kNop{.name = "NopAbi", .base = "BaseAbi", .family = Family::basic, .mnemonic = "nop",
                              .abi_count = 1, .format = &basic::kNop};
constexpr InstructionRow kMov{.name = "MovAbi", .base = "NopAbi", .family = Family::basic, .mnemonic = "mov",
                              .binding = store(upper("target"), upper("src")), .format = &basic::kMov};

// N is deduced from the array, so each table can have its own length. Callers that pass no codes
// are checked against kOperationCodes. The message is copied into a string, so it outlives the
// checker's result.
template <std::size_t N>
std::string fault_of(const InstructionRow (&rows)[N], std::span<const FamilyCodes> codes = kOperationCodes) {
    return std::string(first_table_fault(ClassRows<N>(rows), codes).view());
}

// One value short of the five fields in "iBBBB", yet exactly as many as "iBBB" has, so it serves
// two different mistakes below.
constexpr Format kFourFields = fixed_fields({0, 0, 0, 0});
constexpr Format kOverlapping = [] {
    Format f;
    Term a = f.reg(0), b = f.reg(1);
    // Both registers are shifted by 4 within the same field, so they claim the same bits.
    f.fill({0, 0, 0, (a << 4) + (b << 4), 0x02});
    return f;
}();
constexpr Format kShiftedOut = [] {
    Format f;
    Term a = f.imm(0);
    // The first field is the 32-bit "i"; shifted by 40, even the operand's lowest bit lands beyond
    // it.
    f.fill({a << 40, 0, 0, 0, 0x02});
    return f;
}();
constexpr Format kMaskPastField = [] {
    Format f;
    Term a = f.imm(0);
    // 0x1FF spans bits 0 to 8, but the fourth field is a single byte, so bit 8 falls outside.
    f.fill({0, 0, 0, a & 0x1FF, 0x02});
    return f;
}();

TEST(TableChecks, NameTheRowOfEachMistake) {
    // The row takes its format from MovAbi, so the constant has no effect on the encoding. This is
    // reported rather than the plain duplicate encoding it leads to.
    constexpr InstructionRow swp[] = {kRoot, kNop, kMov,
                                      {.name = "SwpAbi", .base = "MovAbi", .mnemonic = "swp", .constants = op(0x15)}};
    EXPECT_EQ(fault_of(swp), "SwpAbi sets op_id, which its format does not read: it encodes as MovAbi");

    constexpr InstructionRow alias[] = {kRoot, kNop, kMov, {.name = "MvAbi", .base = "MovAbi", .mnemonic = "mv"}};
    EXPECT_EQ(fault_of(alias), "MvAbi encodes as MovAbi: set .same_encoding_as = \"MovAbi\" if meant");
    // The same row as before with the duplicate declared; the empty message shows that this is
    // accepted.
    constexpr InstructionRow said[] = {kRoot, kNop, kMov,
                                       {.name = "MvAbi", .base = "MovAbi", .mnemonic = "mv",
                                        .same_encoding_as = "MovAbi"}};
    EXPECT_EQ(fault_of(said), "");
    // The reverse case: MovAbi does come earlier, but the kStop format gives this row a different
    // encoding.
    constexpr InstructionRow wrongly_said[] = {kRoot, kNop, kMov,
                                               {.name = "StopAbi", .base = "NopAbi", .family = Family::basic,
                                                .mnemonic = "stop", .format = &basic::kStop,
                                                .same_encoding_as = "MovAbi"}};
    EXPECT_EQ(fault_of(wrongly_said), "StopAbi: same_encoding_as names MovAbi, an earlier class it does not encode as");

    constexpr InstructionRow untitled[] = {kRoot, kNop,
                                           {.name = "NewAbi", .base = "NopAbi", .family = static_cast<Family>(40),
                                            .mnemonic = "new", .format = &basic::kStop}};
    EXPECT_EQ(fault_of(untitled), "NewAbi: its family has no title in kFamilyTitles");

    // MovAbi is in the table, but after the row that derives from it; being present somewhere is
    // not enough.
    constexpr InstructionRow later_base[] = {kRoot, {.name = "MvAbi", .base = "MovAbi", .mnemonic = "mv"}, kNop, kMov};
    EXPECT_EQ(fault_of(later_base), "MvAbi: its base MovAbi is not defined before it");

    // "MOV" clashes with "mov", so keys that differ only in case count as the same.
    constexpr InstructionRow twice[] = {kRoot, kNop, kMov,
                                        {.name = "Mov2Abi", .base = "NopAbi", .family = Family::basic,
                                         .mnemonic = "MOV", .format = &basic::kStop}};
    EXPECT_EQ(fault_of(twice), "Mov2Abi: its key is taken by MovAbi");
    // The mnemonic has 16 characters, one over the limit.
    constexpr InstructionRow long_key[] = {kRoot, kNop,
                                           {.name = "LongAbi", .base = "NopAbi", .family = Family::basic,
                                            .mnemonic = "sixteen_letters_", .format = &basic::kStop}};
    EXPECT_EQ(fault_of(long_key), "LongAbi: its key is longer than 15 characters");

    constexpr InstructionRow short_format[] = {kRoot,
                                               {.name = "NopAbi", .base = "BaseAbi", .family = Family::basic,
                                                .mnemonic = "nop", .abi_count = 1, .format = &kFourFields}};
    EXPECT_EQ(fault_of(short_format), "NopAbi: its format does not fill each field of its words");

    // "i" takes four bytes and each "B" one, so this layout covers 4 + 3 = 7 bytes of 8. The
    // four-value format matches its field count, leaving the size as the mistake.
    constexpr InstructionRow short_layout[] = {kRoot,
                                               {.name = "NopAbi", .base = "BaseAbi", .family = Family::basic,
                                                .mnemonic = "nop", .abi_count = 1, .bytes_fmt = "iBBB",
                                                .format = &kFourFields}};
    EXPECT_EQ(fault_of(short_layout), "NopAbi: its layout does not fill 8 bytes");

    constexpr InstructionRow overlap[] = {kRoot, kNop,
                                          {.name = "MovAbi", .base = "NopAbi", .family = Family::basic,
                                           .mnemonic = "mov", .binding = store("target", "src"),
                                           .format = &kOverlapping}};
    EXPECT_EQ(fault_of(overlap), "MovAbi: two terms of one field overlap");

    constexpr InstructionRow wide_mask[] = {kRoot, kNop,
                                            {.name = "MovAbi", .base = "NopAbi", .family = Family::basic,
                                             .mnemonic = "mov", .binding = store("src"), .format = &kMaskPastField}};
    EXPECT_EQ(fault_of(wide_mask), "MovAbi: a masked term's bits leave its field");
    constexpr InstructionRow shifted_out[] = {kRoot, kNop,
                                              {.name = "MovAbi", .base = "NopAbi", .family = Family::basic,
                                               .mnemonic = "mov", .binding = store("src"), .format = &kShiftedOut}};
    EXPECT_EQ(fault_of(shifted_out), "MovAbi: a term's operand lies outside its field");

    // Unlike the rows derived from MovAbi above, which leave the family out without this fault, a
    // row directly under NopAbi has to name one.
    constexpr InstructionRow no_family[] = {kRoot, kNop,
                                            {.name = "MovAbi", .base = "NopAbi", .mnemonic = "mov",
                                             .format = &basic::kStop}};
    EXPECT_EQ(fault_of(no_family), "MovAbi: a class derived from NopAbi names its family");
}

constexpr Format kSeven = fixed_fields({0, 0, 0, 0, 0x07});
constexpr OpCode kNopOnly[] = {{"nop", 0x00}};  // so that a new instruction may take 0x07
constexpr OpCode kTakesJal[] = {{"new", 0x21}};
// The entry starts at 0xBF and covers two codes, 0xBF and 0xC0, so only its second code reaches
// the mark.
constexpr OpCode kTakesMark[] = {{"new", 0xBF, 2}};

TEST(TableChecks, KeepOperationCodesApartAndNamed) {
    constexpr InstructionRow unnamed[] = {kRoot, kNop,
                                          {.name = "NewAbi", .base = "NopAbi", .family = Family::basic,
                                           .mnemonic = "new", .format = &kSeven}};
    // Replaces the default codes with a list that names nop's 0x00 but not 0x07, so the new row is
    // the one reported.
    const FamilyCodes nop_only[] = {family_codes("basic", kNopOnly)};
    EXPECT_EQ(fault_of(unnamed, nop_only), "NewAbi: byte 7 of its first word holds 0x07, which no family's kOpCodes names");

    // Both code lists below are checked against these same rows, so the differing messages come
    // from the lists alone.
    constexpr InstructionRow rows[] = {kRoot, kNop};
    const FamilyCodes colliding[] = {family_codes("jump", jump::kOpCodes), family_codes("new", kTakesJal)};
    EXPECT_EQ(fault_of(rows, colliding), "operation codes overlap: new's new 0x21 and jump's jal 0x21");
    const FamilyCodes marking[] = {family_codes("basic", basic::kOpCodes), family_codes("new", kTakesMark)};
    EXPECT_EQ(fault_of(rows, marking), "new's new takes 0xC0, the second words' mark");
}

}  // namespace
}  // namespace orrery::isa
