// Checks of the instruction table as data: definition order, inheritance,
// registration keys, word layouts and word counts, and that each family's
// word format yields one value per layout letter.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assembler/assembly/native_encoding.hpp"
#include "assembler/isa/encode.hpp"
#include "assembler/isa/instruction_set.hpp"
#include "tests/cpp/assembly_run.hpp"

namespace orrery::isa {
namespace {

const InstructionSet& set() { return InstructionSet::builtin(); }

// Definition order of the module body; later definitions of a key would
// lose to earlier ones, so the order is part of the interface.
constexpr const char* kDefinitionOrder[] = {
    "BaseAbi", "CommentFlag", "SectionFlag", "NopAbi", "StopAbi", "MovAbi", "MoviAbi", "DbgAbi",
    "SwiAbi", "SwAbi", "LwAbi", "AddAbi", "AddiAbi", "SubAbi", "SubiAbi", "MulAbi", "MuliAbi",
    "SllAbi", "SlliAbi", "SrlAbi", "SrliAbi", "NotAbi", "AndAbi", "AndiAbi", "OrAbi", "OriAbi",
    "XorAbi", "XoriAbi", "EqAbi", "EqiAbi", "SltuAbi", "SltiuAbi", "JalAbi", "JaliAbi", "JrAbi",
    "JAbi", "BltAbi", "BltiAbi", "BeqAbi", "BeqiAbi", "BnqiAbi", "JeqAbi", "JeqiAbi", "JjAbi",
    "JjiAbi", "CseAbi", "CseiAbi", "JswAbi", "WtgAbi", "WitAbi", "WitiAbi", "WntAbi", "LopAbi",
    "LopiAbi", "LopdAbi", "LopidAbi", "LoptAbi", "LopitAbi", "LopqAbi", "LopiqAbi", "JmovAbi",
    "ElwAbi", "EclrAbi", "NlwAbi", "NswAbi", "WjrAbi", "CapSetAbi", "CapAbi", "CapiAbi",
    "Capi16Abi", "CapjAbi", "CapijAbi", "PthAbi", "ProtAbi", "FmsAbi", "FmsiAbi", "FmaAbi",
    "FmaiAbi", "PlyAbi", "PlyiAbi", "PlyicAbi", "PlyiDDRAbi", "LodiDDRAbi", "FrstAbi", "DrstAbi",
};

// Every instruction class derives from NopAbi except these.
const std::map<std::string, std::string> kOtherBases = {
    {"CommentFlag", "BaseAbi"}, {"SectionFlag", "BaseAbi"}, {"NopAbi", "BaseAbi"},
    {"SubAbi", "AddAbi"}, {"MulAbi", "AddAbi"}, {"SllAbi", "AddAbi"}, {"SrlAbi", "AddAbi"},
    {"AndAbi", "AddAbi"}, {"OrAbi", "AddAbi"}, {"XorAbi", "AddAbi"}, {"EqAbi", "AddAbi"},
    {"SltuAbi", "AddAbi"}, {"SubiAbi", "AddiAbi"}, {"MuliAbi", "AddiAbi"}, {"SlliAbi", "AddiAbi"},
    {"SrliAbi", "AddiAbi"}, {"AndiAbi", "AddiAbi"}, {"OriAbi", "AddiAbi"}, {"XoriAbi", "AddiAbi"},
    {"EqiAbi", "AddiAbi"}, {"SltiuAbi", "AddiAbi"}, {"JrAbi", "JalAbi"}, {"JAbi", "JaliAbi"},
    {"JjiAbi", "JaliAbi"}, {"BeqAbi", "BltAbi"}, {"BeqiAbi", "BltiAbi"}, {"BnqiAbi", "BltiAbi"},
    {"JjAbi", "JeqAbi"}, {"LopdAbi", "LopAbi"}, {"LoptAbi", "LopAbi"}, {"LopqAbi", "LopAbi"},
    {"LopidAbi", "LopiAbi"}, {"LopitAbi", "LopiAbi"}, {"LopiqAbi", "LopiAbi"}, {"CapjAbi", "CapAbi"},
    {"CapijAbi", "CapiAbi"}, {"FmaAbi", "FmsAbi"}, {"FmaiAbi", "FmsiAbi"}, {"PlyicAbi", "PlyiAbi"},
    {"LodiDDRAbi", "PlyiDDRAbi"},
};

// Keys whose layout is not the default "iBBBB", and word counts other than 1.
const std::map<std::string, std::string> kLayouts = {
    {"drst", "IBBBB"}, {"plyi", "IBBBB"}, {"plyic", "IBBBB"},
    {"jali", "IHBB"}, {"j", "IHBB"}, {"jji", "IHBB"}, {"blti", "IHBB"}, {"beqi", "IHBB"},
    {"bnqi", "IHBB"}, {"jeqi", "IHBB"}, {"csei", "IHBB"}, {"lopi", "IHBB"}, {"lopid", "IHBB"},
    {"lopit", "IHBB"}, {"lopiq", "IHBB"}, {"pth", "IHBB"}, {"fmsi", "IHBB"}, {"fmai", "IHBB"},
    {"plyiddr", "IHBB"}, {"lodiddr", "IHBB"},
    {"caps", "iHBB"}, {"prot", "iHBB"}, {"capi", "HHHBB"}, {"capij", "HHHBB"}, {"capi16", "BBBBBHB"},
};
const std::map<std::string, int> kWordCounts = {
    {"none", 0}, {"commentflag", 0}, {"sectionflag", 0},
    {"pth", 2}, {"prot", 2}, {"fmsi", 2}, {"fmai", 2}, {"plyi", 2}, {"plyic", 2}, {"plyiddr", 2}, {"lodiddr", 2},
    {"jr", 3}, {"j", 3}, {"jj", 3}, {"jji", 3},
};

TEST(InstructionTable, HoldsTheClassesInDefinitionOrder) {
    auto classes = set().classes();
    ASSERT_EQ(classes.size(), std::size(kDefinitionOrder));
    for (std::size_t i = 0; i < classes.size(); ++i) {
        EXPECT_STREQ(classes[i].name, kDefinitionOrder[i]) << "position " << i;
        EXPECT_EQ(classes[i].index, static_cast<int>(i));
    }
    EXPECT_STREQ(set().at(set().comment_flag()).name, "CommentFlag");
    EXPECT_STREQ(set().at(set().section_flag()).name, "SectionFlag");
}

TEST(InstructionTable, EveryBaseIsDefinedBeforeItsDerivedClasses) {
    for (const auto& cls : set().classes()) {
        std::string name = cls.name;
        SCOPED_TRACE(name);
        if (name == "BaseAbi") {
            EXPECT_EQ(cls.base, -1);
            EXPECT_EQ(cls.row->base, nullptr);
            continue;
        }
        ASSERT_GE(cls.base, 0);
        EXPECT_LT(cls.base, cls.index);
        EXPECT_STREQ(set().at(cls.base).name, cls.row->base);
        auto other = kOtherBases.find(name);
        EXPECT_STREQ(cls.row->base, other == kOtherBases.end() ? "NopAbi" : other->second.c_str());
    }
}

TEST(InstructionTable, KeysAreUniqueLowerCaseAndFoundByLookup) {
    std::set<std::string> keys;
    for (const auto& cls : set().classes()) {
        SCOPED_TRACE(cls.name);
        EXPECT_TRUE(keys.insert(cls.key).second) << "duplicate key " << cls.key;
        for (char c : cls.key) { EXPECT_FALSE(c >= 'A' && c <= 'Z') << cls.key; }
        // Own mnemonic, else class name; an inherited mnemonic does not count.
        std::string expected = cls.row->mnemonic ? cls.row->mnemonic : cls.name;
        for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(cls.key, expected);
        EXPECT_EQ(set().find(cls.key), &cls);
    }
    EXPECT_EQ(set().find("commentflag")->mnemonic, std::string("none"));
    EXPECT_EQ(set().find("sectionflag")->mnemonic, std::string("none"));
    EXPECT_EQ(set().find("NOP"), nullptr) << "lookup takes lower-cased keys";
    EXPECT_EQ(set().find("nopx"), nullptr);
    EXPECT_EQ(set().find(""), nullptr);
}

TEST(InstructionTable, LayoutsAndWordCountsAreTheDocumentedOnes) {
    for (const auto& cls : set().classes()) {
        SCOPED_TRACE(cls.key);
        auto layout = kLayouts.find(cls.key);
        EXPECT_STREQ(cls.bytes_fmt, layout == kLayouts.end() ? "iBBBB" : layout->second.c_str());
        auto words = kWordCounts.find(cls.key);
        EXPECT_EQ(cls.abi_count, words == kWordCounts.end() ? 1 : words->second);
    }
}

TEST(InstructionTable, EveryWordLayoutTotalsEightBytes) {
    for (const auto& cls : set().classes()) {
        SCOPED_TRACE(cls.key);
        ASSERT_EQ(cls.layout.count, std::strlen(cls.bytes_fmt));
        unsigned total = 0;
        for (std::size_t i = 0; i < cls.layout.count; ++i) {
            ASSERT_NE(cls.layout.fields[i], nullptr);
            EXPECT_EQ(cls.layout.fields[i]->letter, cls.bytes_fmt[i]);
            total += cls.layout.fields[i]->width;
        }
        EXPECT_EQ(total, 8u);
        EXPECT_EQ(cls.layout.bytes, 8u);
    }
}

// A class that gives an inherited constant a new value is a family member:
// its base's binding and field-value step serve it; it adds nothing else.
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
        EXPECT_EQ(cls.row->format, nullptr);
        EXPECT_FALSE(cls.row->abi_count.has_value());
        EXPECT_EQ(cls.row->bytes_fmt, nullptr);
        EXPECT_EQ(cls.binding, base.binding);
        EXPECT_EQ(cls.format, base.format);
    }
    // sub to sltiu (18), beq/beqi/bnqi, lopd to lopiq (6), capj/capij, fma/fmai, plyic.
    EXPECT_EQ(members, 32);
}

TEST(InstructionTable, InheritanceIsResolved) {
    for (const auto& cls : set().classes()) {
        SCOPED_TRACE(cls.key);
        ASSERT_NE(cls.binding, nullptr);
        ASSERT_NE(cls.mnemonic, nullptr);
        ASSERT_NE(cls.format, nullptr);
        EXPECT_EQ(cls.format->extends_base, cls.encoder_base >= 0);
        if (cls.base < 0) continue;
        const auto& base = set().at(cls.base);
        if (!cls.row->mnemonic) { EXPECT_STREQ(cls.mnemonic, base.mnemonic); }
        for (std::size_t k = 0; k < kConstantCount; ++k)
            if (!cls.row->constants[k]) { EXPECT_EQ(cls.constants[k], base.constants[k]) << kConstantNames[k]; }
    }
    EXPECT_EQ(set().find("sub")->constants[static_cast<std::size_t>(Constant::op_id)], 9);
    EXPECT_EQ(set().find("sub")->constants[static_cast<std::size_t>(Constant::op_code)], 0x55);
    EXPECT_EQ(set().find("lopiq")->constants[static_cast<std::size_t>(Constant::loop_reg)], 3);
}

// Runs a class's field-value step with every operand resolving to 1,
// noting what each operand slot was resolved as and counting the values.
class OperandProbe {
public:
    using Int = asmcore::Number;

    explicit OperandProbe(const InstructionClass& cls) : cls_(cls) {}

    Int lit(long long v) const { return v; }
    Int lit_unsigned(unsigned long long v) const { return static_cast<Int>(v); }
    Int reg(int slot) { return note(slot, Resolve::reg); }
    Int imm(int slot) { return note(slot, Resolve::imm); }
    Int event(int slot) { return note(slot, Resolve::event); }
    Int cache(int slot) { return note(slot, Resolve::cache); }
    Int target(int slot) { return note(slot, Resolve::target); }
    Int constant(Constant k) const { return cls_.constants[static_cast<std::size_t>(k)].value_or(0); }
    void fields(std::span<const Int> values) { field_count += values.size(); }
    void extend_with_zero_words() {
        extended = true;
        encode(set().at(cls_.encoder_base), *this);
    }

    std::map<int, Resolve> kinds;  // by slot
    std::size_t field_count = 0;
    bool extended = false;
    bool conflict = false;

private:
    Int note(int slot, Resolve kind) {
        auto [it, fresh] = kinds.emplace(slot, kind);
        if (!fresh && it->second != kind) conflict = true;
        return 1;
    }
    const InstructionClass& cls_;
};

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
std::vector<std::string> sample_operands(const InstructionClass& cls, const OperandProbe& probe,
                                         const std::string& target) {
    std::vector<std::string> texts(cls.binding->named, "0");
    for (auto [slot, kind] : probe.kinds) {
        const Slot& s = cls.binding->slots[static_cast<std::size_t>(slot)];
        if (s.operand < 0) continue;  // a fixed text of the class
        auto index = static_cast<std::size_t>(s.operand);
        if (texts.size() <= index) texts.resize(index + 1, "0");
        texts[index] = kind == Resolve::target ? target : sample_text(kind);
    }
    return texts;
}

TEST(InstructionTable, EveryFormatYieldsOneValuePerLayoutLetter) {
    assembly::LabelTable labels;
    labels.write_position(0, 0);
    for (const auto& cls : set().classes()) {
        SCOPED_TRACE(cls.key);
        OperandProbe probe(cls);
        encode(cls, probe);
        ASSERT_FALSE(probe.conflict) << "one operand resolved as two kinds";
        const std::size_t expected = cls.layout.count * static_cast<std::size_t>(cls.abi_count);
        if (!probe.extended) { EXPECT_EQ(probe.field_count, expected); }

        // The same step through the native encoder, with sample texts: it
        // packs abi_count words (a wrong number of values fails packing).
        std::vector<std::string> texts = sample_operands(cls, probe, "$0");
        std::vector<std::string_view> operands(texts.begin(), texts.end());
        asmcore::MachineCode out;
        auto error = assembly::encode_native({cls, operands.data(), operands.size(), 3, labels, 3}, out);
        ASSERT_FALSE(error.has_value()) << error->message;
        EXPECT_EQ(out.size(), 8u * static_cast<std::size_t>(cls.abi_count));
    }
}

// Jump targets are resolved once every line is parsed, whichever family
// reads them; a class that reads none needs no label table.
TEST(InstructionTable, EveryJumpTargetMayNameALaterLabel) {
    int jumps = 0;
    for (const auto& cls : set().classes()) {
        SCOPED_TRACE(cls.key);
        OperandProbe probe(cls);
        encode(cls, probe);
        bool reads_target = false;
        for (auto [slot, kind] : probe.kinds) reads_target = reads_target || kind == Resolve::target;
        EXPECT_EQ(cls.uses_labels, reads_target);
        if (!reads_target) continue;
        ++jumps;
        std::string line = cls.key;
        for (const auto& text : sample_operands(cls, probe, ".Later")) line += " " + text;
        asmtest::AssemblyRun run = asmtest::assemble_body(line + "\nnop\n.later\nstop");
        EXPECT_TRUE(run.ok()) << line << ": " << run.message();
        EXPECT_EQ(run.code.size(), 8u * static_cast<std::size_t>(3 + cls.abi_count + 2));
    }
    // jali j jji blti beqi bnqi jeqi csei lopi lopid lopit lopiq
    EXPECT_EQ(jumps, 12);
}

}  // namespace
}  // namespace orrery::isa
