// Section labels are found by their whole text, short or long: texts that
// share a beginning, differ only in their last character or cross the
// length kept beside the slot, each keep their own address, the latest
// written, through the table's growth.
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

}  // namespace
}  // namespace orrery::asmtest
