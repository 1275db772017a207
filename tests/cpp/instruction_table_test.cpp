// Checks of the instruction table as data: its classes against the shared
// table tests/data/instructions.txt, and every word format against its
// classes' layouts (words filled, terms apart, steps used, bits read back).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assembler/assembly/native_encoding.hpp"
#include "assembler/isa/decode.hpp"
#include "assembler/isa/instruction_set.hpp"
#include "assembler/isa/instruction_table.hpp"
#include "tests/cpp/assembly_run.hpp"

namespace orrery::isa {
namespace {

const InstructionSet& set() { return InstructionSet::builtin(); }

// One row of instructions.txt; its header says what each column means.
struct SharedRow {
    int lineno;
    std::string name, base, key, mnemonic, words, bytes_fmt, builds, constants, operands, kinds;
};

std::string trim(const std::string& s) {
    auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::vector<SharedRow> shared_rows() {
    std::ifstream in(std::string(ORRERY_ASM_TEST_DATA) + "/instructions.txt");
    std::vector<SharedRow> rows;
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        ++lineno;
        if (trim(line).empty() || line[0] == '#') continue;
        std::vector<std::string> cells;
        for (std::size_t start = 0;;) {
            std::size_t bar = line.find(" | ", start);
            cells.push_back(trim(line.substr(start, bar - start)));
            if (bar == std::string::npos) break;
            start = bar + 3;
        }
        if (cells.size() != 10) {
            ADD_FAILURE() << "instructions.txt:" << lineno << ": " << line;
            continue;
        }
        rows.push_back({lineno, cells[0], cells[1], cells[2], cells[3], cells[4], cells[5], cells[6], cells[7],
                        cells[8], cells[9]});
    }
    return rows;
}

std::string own_constants(const InstructionRow& row) {
    std::string out;
    for (std::size_t k = 0; k < kConstantCount; ++k) {
        if (!row.constants[k]) continue;
        if (!out.empty()) out += ' ';
        out += std::string(kConstantNames[k]) + "=" + std::to_string(*row.constants[k]);
    }
    return out.empty() ? "-" : out;
}

// "op_id=0x24 op_code=0xAA" with values in decimal.
std::string decimal_constants(const std::string& text) {
    if (text == "-") return text;
    std::istringstream in(text);
    std::string item, out;
    while (in >> item) {
        auto eq = item.find('=');
        if (!out.empty()) out += ' ';
        out += item.substr(0, eq + 1) + std::to_string(std::stoll(item.substr(eq + 1), nullptr, 0));
    }
    return out;
}

std::string operand_names(const Binding& b) {
    std::string out;
    for (std::size_t i = 0; i < b.named; ++i) out += (i ? " " : "") + std::string(b.names[i]);
    return out.empty() ? "-" : out;
}

TEST(InstructionTable, HoldsTheSharedTablesClassesInItsOrder) {
    auto rows = shared_rows();
    auto classes = set().classes();
    ASSERT_EQ(classes.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SharedRow& want = rows[i];
        const InstructionClass& cls = classes[i];
        SCOPED_TRACE("instructions.txt:" + std::to_string(want.lineno));
        EXPECT_EQ(cls.name, want.name);
        EXPECT_EQ(cls.base < 0 ? "-" : set().at(cls.base).name, want.base);
        EXPECT_EQ(cls.key, want.key);
        EXPECT_EQ(cls.mnemonic, want.mnemonic);
        EXPECT_EQ(std::to_string(cls.abi_count), want.words);
        EXPECT_EQ(cls.bytes_fmt, want.bytes_fmt);
        EXPECT_EQ(cls.binding->style == BindStyle::unsupported ? "refused" : "yes", want.builds);
        EXPECT_EQ(own_constants(*cls.row), decimal_constants(want.constants));
        // No built-in class inherits a constant.
        EXPECT_EQ(cls.constants, cls.row->constants);
        EXPECT_EQ(operand_names(*cls.binding), want.operands);
    }
    EXPECT_STREQ(set().at(set().comment_flag()).name, "CommentFlag");
    EXPECT_STREQ(set().at(set().section_flag()).name, "SectionFlag");
}

TEST(InstructionTable, FindsEveryClassByItsKey) {
    for (const auto& cls : set().classes()) EXPECT_EQ(set().find(cls.key), &cls) << cls.key;
    EXPECT_EQ(set().find("NOP"), nullptr) << "lookup takes lower-cased keys";
    EXPECT_EQ(set().find("nopx"), nullptr);
    EXPECT_EQ(set().find(""), nullptr);
}

// A class that gives an inherited constant a new value is a family member:
// its base's binding and format serve it; it adds nothing else.
TEST(InstructionTable, ClassesThatOnlyChangeConstantsInheritEverythingElse) {
    int members = 0;
    for (const auto& cls : set().classes()) {
        if (cls.base < 0) continue;
        const auto& base = set().at(cls.base);
        bool changes_constant = false;
        for (std::size_t k = 0; k < kConstantCount; ++k)
            if (cls.row->constants[k] && base.constants[k] && *cls.row->constants[k] != *base.constants[k])
                changes_constant = true;
        if (!changes_constant) continue;
        ++members;
        SCOPED_TRACE(cls.key);
        EXPECT_FALSE(cls.row->binding.has_value());
        EXPECT_FALSE(cls.row->format.has_value());
        EXPECT_FALSE(cls.row->abi_count.has_value());
        EXPECT_EQ(cls.row->bytes_fmt, nullptr);
    }
    // The shared table's count: rows that give a constant of their base another value.
    std::map<std::string, std::string> constants_of;
    int expected = 0;
    for (const SharedRow& row : shared_rows()) {
        constants_of[row.name] = row.constants;
        const std::string base = " " + constants_of[row.base] + " ";
        std::istringstream own(row.constants);
        for (std::string item; own >> item;) {
            if (item.find('=') == std::string::npos) continue;  // "-": none
            const std::string name = " " + item.substr(0, item.find('=') + 1);
            if (base.find(name) != std::string::npos && base.find(" " + item + " ") == std::string::npos) {
                ++expected;
                break;
            }
        }
    }
    EXPECT_EQ(members, expected);
}

// The format that gives a class's first word: its own, or its base's.
const Format& word_format(const InstructionClass& cls) {
    return cls.encoder_base >= 0 ? *set().at(cls.encoder_base).format : *cls.format;
}

unsigned field_width(const InstructionClass& cls, std::size_t k) {
    return 8u * cls.layout.fields[k % cls.layout.count]->width;
}

TEST(WordFormat, UsesEveryStepAndResolvesEachSlotOnce) {
    for (const auto& cls : set().classes()) {
        SCOPED_TRACE(cls.key);
        const Format& format = word_format(cls);
        std::set<int> slots;
        for (std::size_t i = 0; i < format.step_count; ++i) {
            const Step& step = format.steps[i];
            bool used = false;
            for (std::size_t k = 0; k < format.field_count; ++k)
                for (std::size_t t = 0; t < format.fields[k].count; ++t)
                    used = used || format.fields[k].terms[t].step == static_cast<int>(i);
            EXPECT_TRUE(used) << "step " << i;
            if (step.slot < 0) continue;
            EXPECT_LT(step.slot, cls.binding->slot_count) << "step " << i;
            EXPECT_TRUE(slots.insert(step.slot).second) << "slot " << int(step.slot) << " resolved twice";
        }
    }
}

// The highest value an operand slot may take: every bit its terms hold (a
// signed 64-bit or signed-field operand: -1), cut to what its kind allows.
asmcore::Number highest_value(const InstructionClass& cls, const Format& format, std::size_t step) {
    std::uint64_t held = 0;
    bool all_ones = false;
    for (std::size_t k = 0; k < format.field_count; ++k)
        for (std::size_t t = 0; t < format.fields[k].count; ++t) {
            const Term& term = format.fields[k].terms[t];
            if (term.step != static_cast<int>(step)) continue;
            TermBits place = term_bits(format.fields[k], t, field_width(cls, k));
            held |= term.masked ? term.mask : term.shift >= 0 ? place.bits >> term.shift : place.bits << -term.shift;
            all_ones = all_ones || place.operand_top >= 63 ||
                       (place.to_top && cls.layout.fields[k % cls.layout.count]->low < 0);
        }
    asmcore::Number ones = all_ones ? -1 : static_cast<asmcore::Number>(held);
    switch (format.steps[step].kind) {
        case Resolve::reg: return ones < 0 ? 15 : ones & 15;
        case Resolve::event: return ones < 0 ? 0xFFFF : ones & 0xFFFF;
        default: return ones;
    }
}

// Words made from operands at their highest values decode, and give back
// the same words: every operand bit is read back from where it was put.
TEST(WordFormat, OperandsAtTheirHighestValuesReadBack) {
    int checked = 0;
    for (const auto& cls : set().classes()) {
        if (cls.abi_count < 1 || cls.binding->style != BindStyle::store) continue;
        SCOPED_TRACE(cls.key);
        const Format& format = word_format(cls);
        DecodedInstruction in;
        in.cls = &cls;
        for (std::size_t i = 0; i < format.step_count; ++i)
            if (format.steps[i].slot >= 0)
                in.values[static_cast<std::size_t>(format.steps[i].slot)] = highest_value(cls, format, i);
        auto words = encode_values(cls, in);
        ASSERT_TRUE(words.has_value());
        DecodeResult out = decode_instruction(std::span<const std::uint64_t>(words->data(), cls.abi_count));
        ASSERT_EQ(out.status, DecodeResult::Status::decoded);
        EXPECT_EQ(encode_values(*out.instruction.cls, out.instruction), words);
        if (out.instruction.cls == &cls)
            for (std::size_t i = 0; i < format.step_count; ++i) {
                auto slot = static_cast<std::size_t>(format.steps[i].slot);
                if (format.steps[i].slot >= 0 && cls.binding->slots[slot].operand >= 0) {
                    EXPECT_EQ(out.instruction.values[slot], in.values[slot]) << "slot " << slot;
                }
            }
        ++checked;
    }
    EXPECT_GT(checked, 50);
}

const char* sample_text(Resolve kind) {
    switch (kind) {
        case Resolve::reg: return "%A1";
        case Resolve::imm: return "1";
        case Resolve::event: return "!E0";
        case Resolve::cache: return "&1";
        case Resolve::target: return "$0";
    }
    return "";
}

// Sample operand texts for a class: one of the kind each operand slot is
// resolved as, `target` for jump targets, "0" for operands nothing reads.
std::vector<std::string> sample_operands(const InstructionClass& cls, const std::string& target) {
    std::vector<std::string> texts(cls.binding->named, "0");
    const Format& format = word_format(cls);
    for (std::size_t i = 0; i < format.step_count; ++i) {
        const Step& step = format.steps[i];
        if (step.slot < 0) continue;
        const Slot& s = cls.binding->slots[static_cast<std::size_t>(step.slot)];
        if (s.operand < 0) continue;  // a fixed text of the class
        auto index = static_cast<std::size_t>(s.operand);
        if (texts.size() <= index) texts.resize(index + 1, "0");
        texts[index] = step.kind == Resolve::target ? target : sample_text(step.kind);
    }
    return texts;
}

// The native encoder packs abi_count words for sample operands of every
// class (a wrong number of values fails packing).
TEST(WordFormat, EncodesSampleOperandsNatively) {
    assembly::LabelTable labels;
    labels.write_position(0, 0);
    for (const auto& cls : set().classes()) {
        SCOPED_TRACE(cls.key);
        std::vector<std::string> texts = sample_operands(cls, "$0");
        std::vector<std::string_view> operands(texts.begin(), texts.end());
        asmcore::MachineCode out;
        auto error = assembly::encode_native({cls, operands.data(), operands.size(), 3, labels, 3}, out);
        ASSERT_FALSE(error.has_value()) << error->message;
        EXPECT_EQ(out.size(), 8u * static_cast<std::size_t>(cls.abi_count));
    }
}

// Jump targets are resolved once every line is parsed, whichever family
// reads them; a class that reads none needs no label table.
TEST(WordFormat, EveryJumpTargetMayNameALaterLabel) {
    int jumps = 0;
    for (const auto& cls : set().classes()) {
        if (!cls.uses_labels) continue;
        SCOPED_TRACE(cls.key);
        ++jumps;
        std::string line = cls.key;
        for (const auto& text : sample_operands(cls, ".Later")) line += " " + text;
        asmtest::AssemblyRun run = asmtest::assemble_body(line + "\nnop\n.later\nstop");
        EXPECT_TRUE(run.ok()) << line << ": " << run.message();
        EXPECT_EQ(run.code.size(), 8u * static_cast<std::size_t>(3 + cls.abi_count + 2));
    }
    // jali j jji blti beqi bnqi jeqi csei lopi lopid lopit lopiq
    EXPECT_EQ(jumps, 12);
}

}  // namespace
}  // namespace orrery::isa
