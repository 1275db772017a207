// Section labels are found by their whole text, short or long: texts that
// share a beginning, differ only in their last character or cross the
// length kept beside the slot, each keep their own address, the latest
// written, through the table's growth; emptied, it holds none of them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "assembler/assembly/label_table.hpp"

namespace orrery::asmtest {
namespace {

using assembly::LabelLookup;
using assembly::LabelTable;

TEST(LabelTable, FindsEveryLabelByItsWholeText) {
    std::vector<std::string> texts = {".a", ".ab", ".abcdefghijklm", ".abcdefghijklmn", ".abcdefghijklmo",
                                      ".abcdefghijklmno", ".abcdefghijklmnop", ".abcdefghijklmnoq"};
    for (int i = 0; i < 1000; ++i) texts.push_back(".l" + std::string(static_cast<std::size_t>(i % 40), 'x') + std::to_string(i));
    LabelTable table;
    std::map<std::string, std::int64_t> latest;
    std::int64_t address = 0;
    for (int round = 0; round < 2; ++round)
        for (std::size_t i = round; i < texts.size(); i += 1 + static_cast<std::size_t>(round)) {
            table.write_label(texts[i], ++address);
            latest[texts[i]] = address;
        }
    for (const auto& [text, at] : latest) {
        auto found = table.find(text);
        ASSERT_EQ(found.status, LabelLookup::Status::found) << text;
        EXPECT_EQ(found.address, at) << text;
    }
    for (std::string missing : {".", ".abcdefghijkl", ".abcdefghijklmnopq", ".abcdefghijklmnoqr", ".l1000"})
        EXPECT_EQ(table.find(missing).status, LabelLookup::Status::missing) << missing;
}

// An emptied table keeps its memory for the next assembly, and nothing of
// what it held: a label written before is missing, whether the slots grew
// since or not, and written again it has its new address.
TEST(LabelTable, EmptiedFindsNothingItHeld) {
    LabelTable table;
    for (int i = 0; i < 500; ++i) table.write_label(".l" + std::to_string(i), i);
    for (int round = 0; round < 3; ++round) {
        table.clear();
        for (std::string text : {".l0", ".l17", ".l499", ".late"})
            EXPECT_EQ(table.find(text).status, LabelLookup::Status::missing) << text << " in round " << round;
        EXPECT_TRUE(table.label_writes().empty());
        table.write_label(".l17", 100 + round);
        for (int i = 0; i < 40 * round; ++i) table.write_label(".m" + std::to_string(i), i);  // grows in round 2
        auto found = table.find(".l17");
        ASSERT_EQ(found.status, LabelLookup::Status::found);
        EXPECT_EQ(found.address, 100 + round);
        EXPECT_EQ(table.find(".l18").status, LabelLookup::Status::missing);
    }
}

}  // namespace
}  // namespace orrery::asmtest
