#include "assembler/isa/instruction_set.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace orrery::isa {
namespace {

std::size_t key_hash(std::string_view key) {
    std::uint32_t h = 2166136261u;
    for (char c : key) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

const InstructionSet& InstructionSet::builtin() {
    static const InstructionSet set;
    return set;
}

InstructionSet::InstructionSet() {
    std::vector<const InstructionRow*> rows;
    for (auto family : {basic_rows(), arith_rows(), memory_rows(), jump_rows(), loop_rows(),
                        capture_setup_rows(), readout_rows(), synth_rows(), playback_rows(),
                        ddr_rows(), capture_rows()})
        for (const auto& row : family) rows.push_back(&row);
    std::sort(rows.begin(), rows.end(),
              [](const InstructionRow* a, const InstructionRow* b) { return a->order < b->order; });

    classes_.reserve(rows.size());
    for (const InstructionRow* row : rows) {
        InstructionClass cls{};
        cls.row = row;
        cls.index = static_cast<int>(classes_.size());
        cls.base = -1;
        if (row->base) {
            for (const auto& earlier : classes_)
                if (std::strcmp(earlier.row->class_name, row->base) == 0) cls.base = earlier.index;
            if (cls.base < 0) throw std::logic_error("base defined after its class");
        }
        const InstructionClass* base = cls.base >= 0 ? &classes_[static_cast<std::size_t>(cls.base)] : nullptr;
        cls.key = lower(row->mnemonic ? row->mnemonic : row->class_name);
        cls.mnemonic = row->mnemonic ? row->mnemonic : base->mnemonic;
        cls.abi_count = row->abi_count ? *row->abi_count : base->abi_count;
        cls.bytes_fmt = row->bytes_fmt ? row->bytes_fmt : base->bytes_fmt;
        cls.layout = *asmcore::WordLayout::compile(cls.bytes_fmt);
        for (std::size_t k = 0; k < kConstantCount; ++k)
            cls.constants[k] = row->constants[k] ? row->constants[k] : (base ? base->constants[k] : std::nullopt);
        cls.binding = row->binding ? row->binding : base->binding;
        if (row->encoder == Encoder::inherit) {
            cls.encoder = base->encoder;
            cls.encoder_base = base->encoder_base;
        } else {
            cls.encoder = row->encoder;
            cls.encoder_base = row->encoder == Encoder::extend_with_zero_words ? cls.base : -1;
        }
        auto reads_labels = [](Encoder e) {
            return e == Encoder::jali || e == Encoder::blti || e == Encoder::jeqi || e == Encoder::csei ||
                   e == Encoder::lopi;
        };
        cls.uses_labels = reads_labels(cls.encoder) ||
                          (cls.encoder_base >= 0 && classes_[static_cast<std::size_t>(cls.encoder_base)].uses_labels);
        if (std::strcmp(row->class_name, "CommentFlag") == 0) comment_flag_ = cls.index;
        if (std::strcmp(row->class_name, "SectionFlag") == 0) section_flag_ = cls.index;
        classes_.push_back(std::move(cls));
    }
    slots_.fill(-1);
    for (const auto& cls : classes_) {
        if (find(cls.key)) throw std::logic_error("duplicate key");
        std::size_t slot = key_hash(cls.key) % kSlots;
        while (slots_[slot] >= 0) slot = (slot + 1) % kSlots;
        slots_[slot] = static_cast<std::int16_t>(cls.index);
    }
}

const InstructionClass* InstructionSet::find(std::string_view key) const {
    for (std::size_t slot = key_hash(key) % kSlots; slots_[slot] >= 0; slot = (slot + 1) % kSlots) {
        const InstructionClass& cls = classes_[static_cast<std::size_t>(slots_[slot])];
        if (cls.key == key) return &cls;
    }
    return nullptr;
}

}  // namespace orrery::isa
