// The reader never reads past the end of the text. A text that ends exactly
// where its page ends, with nothing mapped after it, must assemble as it
// does anywhere else.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/cpp/assembly_run.hpp"

namespace orrery::asmtest {
namespace {

// A text copied to end at a page boundary, the next page inaccessible.
class TextAtPageEnd {
public:
    TextAtPageEnd() {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* m = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return;
        memory_ = static_cast<char*>(m);
        if (mprotect(memory_ + page_, page_, PROT_NONE) != 0) {
            munmap(memory_, 2 * page_);
            memory_ = nullptr;
        }
    }
    ~TextAtPageEnd() {
        if (memory_) munmap(memory_, 2 * page_);
    }
    bool ready() const { return memory_ != nullptr; }
    std::string_view place(const std::string& text) {
        char* at = memory_ + page_ - text.size();
        std::memcpy(at, text.data(), text.size());
        return {at, text.size()};
    }

private:
    std::size_t page_ = 0;
    char* memory_ = nullptr;
};

TEST(TextAtPageEnd, AssemblesAsAnywhereElse) {
    TextAtPageEnd edge;
    ASSERT_TRUE(edge.ready());
    // Texts whose last byte is a line feed (the last line is empty), a
    // mnemonic, a number, a label, a jump target (looked up by a hash that
    // reads it in words: short, and longer than one word), a long token,
    // and a line of separators.
    const std::vector<std::string> bodies = {
        "nop\n", "nop\nnop", "movi %A1, 5", "addi %A1, %A2, 0x12", "jali .a\n.a", ".a\njali .a",
        ".abcdefghijklmno\njali .abcdefghijklmno", "j .Inopoowh\xff\xff\xff\n", "nop\n" + std::string(40, 'x'),
        "nop\n" + std::string(40, ' '), "# a comment, with, separators", "", "addi %A1, %A2, 17",
        "nop\nplyi 1, 0x1234, 100, 0x2000, 3, 1000000, 90",
        // Comments longer than a line's window, ended by a line feed or by the text.
        "# " + std::string(80, 'c'), " ,#" + std::string(80, 'c') + "\nnop", "nop\n#" + std::string(70, ' ') + "\n",
    };
    for (const std::string& body : bodies) {
        SCOPED_TRACE("\"" + body + "\"");
        AssemblyRun expected = assemble_body(body);
        assembly::ProgramText text = program_text(body);
        text.body = edge.place(body);
        assembly::ProgramAssembler at_edge;
        AssemblyRun got = assemble_with(at_edge, text);
        EXPECT_EQ(got.outcome.status, expected.outcome.status);
        EXPECT_EQ(got.message(), expected.message());
        if (expected.ok()) {
            EXPECT_EQ(got.code, expected.code);
        }
    }
}

}  // namespace
}  // namespace orrery::asmtest
