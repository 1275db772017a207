#include "assembler/isa/instruction_set.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace orrery::isa {
namespace {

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
        if (std::strcmp(row->class_name, "CommentFlag") == 0) comment_flag_ = cls.index;
        if (std::strcmp(row->class_name, "SectionFlag") == 0) section_flag_ = cls.index;
        classes_.push_back(std::move(cls));
    }
    for (const auto& cls : classes_) sorted_keys_.emplace_back(cls.key, cls.index);
    std::sort(sorted_keys_.begin(), sorted_keys_.end());
    for (std::size_t i = 1; i < sorted_keys_.size(); ++i)
        if (sorted_keys_[i].first == sorted_keys_[i - 1].first) throw std::logic_error("duplicate key");
}

const InstructionClass* InstructionSet::find(std::string_view key) const {
    auto it = std::lower_bound(sorted_keys_.begin(), sorted_keys_.end(), key,
                               [](const auto& entry, std::string_view k) { return entry.first < k; });
    if (it == sorted_keys_.end() || it->first != key) return nullptr;
    return &classes_[static_cast<std::size_t>(it->second)];
}

}  // namespace orrery::isa
