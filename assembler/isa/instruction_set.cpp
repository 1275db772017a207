// The instruction set built from the table: each class with its inherited
// facts resolved, and the lookup of a mnemonic by its packed lower-cased key.
#include "assembler/isa/instruction_set.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assembler/core/ascii_text.hpp"
#include "assembler/isa/instruction_table.hpp"

namespace orrery::isa {

const InstructionSet& InstructionSet::builtin() {
    static const InstructionSet set;
    return set;
}

namespace {

// The table is checked by the core's tests; a build that breaks it stops
// here rather than reading past it.
[[noreturn]] void broken_table(const char* what, const char* name) {
    std::fprintf(stderr, "instruction table: %s: %s\n", what, name);
    std::abort();
}

bool reads_labels(const Format& format) {
    for (std::size_t i = 0; i < format.step_count; ++i)
        if (format.steps[i].slot >= 0 && format.steps[i].kind == Resolve::target) return true;
    return false;
}

}  // namespace

InstructionSet::InstructionSet() {
    auto rows = instruction_table();
    classes_.reserve(rows.size());
    for (const InstructionRow& row : rows) {
        InstructionClass cls{};
        cls.row = &row;
        cls.name = row.name;
        cls.index = static_cast<int>(classes_.size());
        cls.base = -1;
        if (row.base) {
            for (const auto& earlier : classes_)
                if (std::strcmp(earlier.name, row.base) == 0) cls.base = earlier.index;
            if (cls.base < 0) broken_table("base not defined before its class", row.name);
        }
        const InstructionClass* base = cls.base >= 0 ? &classes_[static_cast<std::size_t>(cls.base)] : nullptr;
        if (!base && !(row.mnemonic && row.abi_count && row.bytes_fmt && row.binding && row.format))
            broken_table("the root must set every fact a class inherits", row.name);
        cls.key = asmcore::ascii_lower(row.mnemonic ? row.mnemonic : row.name);
        cls.mnemonic = row.mnemonic ? row.mnemonic : base->mnemonic;
        // A class derived from NopAbi itself starts a group of its own: one
        // that named none would silently join NopAbi's.
        if (!row.family && base && std::strcmp(base->name, "NopAbi") == 0)
            broken_table("a class derived from NopAbi names its family", row.name);
        cls.family = row.family ? *row.family : (base ? base->family : Family::none);
        // What a class inherits, by the table's own rule.
        const auto index = static_cast<std::size_t>(cls.index);
        cls.abi_count = class_abi_count(index);
        cls.bytes_fmt = class_bytes_fmt(index).data();
        auto layout = asmcore::WordLayout::compile(cls.bytes_fmt);
        if (!layout) broken_table("unknown layout", row.name);
        cls.layout = *layout;
        for (std::size_t k = 0; k < kConstantCount; ++k) {
            const auto constant = static_cast<Constant>(k);
            if (class_has_constant(index, constant)) cls.constants[k] = class_constant(index, constant);
        }
        cls.binding = &class_binding(index);
        cls.format = &class_format(index);
        cls.encoder_base = cls.format->extends_base ? static_cast<int>(encoder_base_row(index)) : -1;
        if (cls.format->extends_base && cls.encoder_base < 0) broken_table("extends no base", row.name);
        cls.uses_labels = cls.encoder_base >= 0 ? classes_[static_cast<std::size_t>(cls.encoder_base)].uses_labels
                                                : reads_labels(*cls.format);
        if (std::strcmp(row.name, "CommentFlag") == 0) comment_flag_ = cls.index;
        if (std::strcmp(row.name, "SectionFlag") == 0) section_flag_ = cls.index;
        classes_.push_back(std::move(cls));
    }
    slots_.fill(-1);
    for (const auto& cls : classes_) {
        PackedKey key;
        if (!pack(cls.key, key) || find(cls.key)) broken_table("key too long or not unique", cls.name);
        std::size_t slot = slot_of(key);
        while (slots_[slot] >= 0) slot = (slot + 1) % kSlots;
        slots_[slot] = static_cast<std::int16_t>(cls.index);
        keys_[slot] = key;
    }
}

namespace {


}  // namespace

// A mnemonic of up to 15 characters, as two words with the bytes past it zero.
bool InstructionSet::pack(std::string_view text, PackedKey& key) {
    std::size_t n = text.size();
    if (n >= 16) return false;
    std::uint64_t low, high;
    {
        unsigned char bytes[16] = {};
        std::memcpy(bytes, text.data(), n);
        std::memcpy(&low, bytes, 8);
        std::memcpy(&high, bytes + 8, 8);
        if constexpr (std::endian::native != std::endian::little) {
            low = __builtin_bswap64(low);
            high = __builtin_bswap64(high);
        }
    }
    high |= static_cast<std::uint64_t>(n) << 56;  // "nop" and "nop\0" differ
    key.low = asmcore::ascii_lower_bytes(low);
    key.high = asmcore::ascii_lower_bytes(high);  // the length byte is below 16: unchanged
    return true;
}

std::size_t InstructionSet::slot_of(const PackedKey& key) {
    std::uint64_t h = key.low * 0x9E3779B97F4A7C15ULL ^ (key.high + 0x632BE59BD9B4E019ULL) * 0xC2B2AE3D27D4EB4FULL;
    return static_cast<std::size_t>(h >> 55) % kSlots;
}

[[gnu::flatten]] const InstructionClass* InstructionSet::find_mnemonic(std::string_view token) const {
    PackedKey key;
    if (!pack(token, key)) return nullptr;
    for (std::size_t slot = slot_of(key); slots_[slot] >= 0; slot = (slot + 1) % kSlots)
        if (keys_[slot] == key) return &classes_[static_cast<std::size_t>(slots_[slot])];
    return nullptr;
}

const InstructionClass* InstructionSet::find(std::string_view key) const {
    for (char c : key)
        if (c >= 'A' && c <= 'Z') return nullptr;  // keys are lower case
    return find_mnemonic(key);
}

}  // namespace orrery::isa
