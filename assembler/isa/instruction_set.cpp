// The instruction set built from the table: each class with its inherited
// facts resolved, and the lookup of a mnemonic by its packed lower-cased key.
#include "assembler/isa/instruction_set.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "assembler/core/ascii_text.hpp"
#include "assembler/isa/instruction_table.hpp"

namespace orrery::isa {

const InstructionSet& InstructionSet::builtin() {
    static const InstructionSet set;
    return set;
}

namespace {

bool reads_labels(const Format& format) {
    for (std::size_t i = 0; i < format.step_count; ++i)
        if (format.steps[i].slot >= 0 && format.steps[i].kind == Resolve::target) return true;
    return false;
}

// The table's checks ran when it was compiled: every base comes before its
// class, every key is unique and short, every layout is known.
InstructionClass resolved_class(std::size_t index, std::span<const InstructionClass> earlier) {
    const InstructionRow& row = kClassRows[index];
    InstructionClass cls{};
    cls.row = &row;
    cls.name = row.name;
    cls.index = static_cast<int>(index);
    cls.base = kClassRows.base_row(index) == index ? -1 : static_cast<int>(kClassRows.base_row(index));
    cls.key = asmcore::ascii_lower(row.mnemonic ? row.mnemonic : row.name);
    cls.mnemonic = kClassRows.mnemonic(index);
    cls.family = kClassRows.family(index);
    cls.abi_count = kClassRows.abi_count(index);
    cls.bytes_fmt = kClassRows.bytes_fmt(index).data();
    cls.layout = *asmcore::WordLayout::compile(cls.bytes_fmt);
    for (std::size_t k = 0; k < kConstantCount; ++k) cls.constants[k] = kClassRows.constant(index, static_cast<Constant>(k));
    cls.binding = &kClassRows.binding(index);
    cls.format = &kClassRows.format(index);
    cls.encoder_base = cls.format->extends_base ? static_cast<int>(kClassRows.encoder_base_row(index)) : -1;
    cls.uses_labels = cls.encoder_base >= 0 ? earlier[static_cast<std::size_t>(cls.encoder_base)].uses_labels
                                            : reads_labels(*cls.format);
    return cls;
}

}  // namespace

InstructionSet::InstructionSet() {
    classes_.reserve(kClassRows.size());
    for (std::size_t index = 0; index < kClassRows.size(); ++index) {
        classes_.push_back(resolved_class(index, classes_));
        const std::string_view name = classes_.back().name;
        if (name == "CommentFlag") comment_flag_ = static_cast<int>(index);
        if (name == "SectionFlag") section_flag_ = static_cast<int>(index);
    }
    slots_.fill(-1);
    for (const auto& cls : classes_) {
        PackedKey key;
        pack(cls.key, key);
        std::size_t slot = slot_of(key);
        while (slots_[slot] >= 0) slot = (slot + 1) % kSlots;
        slots_[slot] = static_cast<std::int16_t>(cls.index);
        keys_[slot] = key;
    }
}

// A mnemonic of up to 15 characters, as two words with the bytes past it zero.
bool InstructionSet::pack(std::string_view text, PackedKey& key) {
    std::size_t n = text.size();
    if (n > kMaxKeyLength) return false;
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
