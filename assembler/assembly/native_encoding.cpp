#include "assembler/assembly/native_encoding.hpp"

#include <array>
#include <span>

#include "assembler/core/operands.hpp"
#include "assembler/core/word_layout.hpp"
#include "assembler/isa/encode.hpp"
#include "assembler/isa/packing_fault.hpp"

namespace orrery::assembly {
namespace {

using asmcore::AsmError;
using asmcore::ErrorKind;
using asmcore::Number;
using asmcore::ReadStatus;

// Field values of one instruction.
struct FieldBuffer {
    std::array<Number, isa::kMaxClassFields> values;
    std::size_t count = 0;
};

class NativeEncoding {
public:
    using Int = Number;

    NativeEncoding(const EncodingInput& in, FieldBuffer& fields) : in_(in), fields_(fields) {}

    Int lit(long long v) const { return v; }
    Int lit_unsigned(unsigned long long v) const { return static_cast<Number>(v); }

    Int reg(int slot) { return keep(slot, read_register(slot)); }
    Int event(int slot) { return keep(slot, failed() ? 0 : read_event(slot, slot_text(slot))); }
    Int imm(int slot) { return keep(slot, read_immediate(slot)); }
    Int cache(int slot) { return keep(slot, read_cache_address(slot)); }
    Int target(int slot) { return keep(slot, read_target(slot)); }

    Int constant(isa::Constant k) const {
        // A constant the class does not define reads as 0 and is not an error.
        const auto& v = in_.cls.constants[static_cast<std::size_t>(k)];
        return v ? *v : 0;
    }

    void fields(std::span<const Int> values) {
        if (failed()) return;
        for (Int v : values) fields_.values[fields_.count++] = v;
    }

    // The three-word forms: the base's word, then zero words.
    void extend_with_zero_words() {
        // Runs the base class's formula on this same context, so slots, constants and diagnostics
        // still come from the extended class.
        isa::encode(isa::InstructionSet::builtin().at(in_.cls.encoder_base), *this);
        if (failed()) return;
        // With 5 fields per word and an `abi_count` of 3, the base supplies 5 values and 10 zeros
        // follow, which gives the 15 that `encode_native` expects.
        std::size_t zeros = in_.cls.layout.count * static_cast<std::size_t>(in_.cls.abi_count - 1);
        for (std::size_t i = 0; i < zeros && fields_.count < fields_.values.size(); ++i)
            fields_.values[fields_.count++] = 0;
    }

    bool failed() const { return error_.has_value(); }
    std::optional<AsmError>& error() { return error_; }

    std::string diagnostic() const {
        return asmcore::line_diagnostic(in_.line, in_.cls.mnemonic, in_.operands, in_.operand_count);
    }

    // Each binding slot's value as resolved, for wording a packing failure.
    const std::array<Number, isa::kMaxSlots>& slot_values() const { return slot_values_; }

private:
    Int keep(int slot, Int value) {
        slot_values_[static_cast<std::size_t>(slot)] = value;
        return value;
    }

    Int read_register(int slot) {
        if (failed()) return 0;
        const isa::Slot& s = in_.cls.binding->slots[static_cast<std::size_t>(slot)];
        std::string_view text = slot_text(slot);
        if (int n = 0; asmcore::read_register(text, s.upper, n)) return n;
        // The reason names the text as it was looked up: upper-cased.
        std::string shown(text);
        if (s.upper)
            for (char& c : shown)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        fail(slot, asmcore::kRegisterNotFound, shown);
        return 0;
    }

    Int read_immediate(int slot) {
        if (failed()) return 0;
        std::string_view text = slot_text(slot);
        if (!text.empty() && text[0] == '!') return read_event(slot, text);
        return read_number(slot, asmcore::read_immediate(text), asmcore::kImmediateUnreadable, text);
    }

    Int read_cache_address(int slot) {
        if (failed()) return 0;
        const asmcore::CacheAddressRead read = asmcore::read_cache_address(slot_text(slot));
        return read_number(slot, read.number, asmcore::kCacheAddressUnreadable, read.named);
    }

    Int read_target(int slot) {
        if (failed()) return 0;
        std::string_view text = slot_text(slot);
        auto lookup = [this](std::string_view key) {
            const auto found = in_.labels.find(key);
            using asmcore::ReadStatus;
            const ReadStatus status = found.status == LabelLookup::Status::found     ? ReadStatus::ok
                                      : found.status == LabelLookup::Status::missing ? ReadStatus::unreadable
                                                                                     : ReadStatus::needs_exact;
            return asmcore::NumberRead{status, found.address};
        };
        return read_number(slot, asmcore::read_jump_target(text, lookup, in_.header_length),
                           asmcore::kJumpTargetUnreadable, text);
    }

    std::string_view slot_text(int slot) const {
        const isa::Slot& s = in_.cls.binding->slots[static_cast<std::size_t>(slot)];
        return s.operand >= 0 ? in_.operands[s.operand] : std::string_view(s.fixed);
    }

    Int read_event(int slot, std::string_view text) {
        asmcore::EventRead e = asmcore::read_event_expression(text);
        if (e.failing_term) {
            fail(slot, asmcore::kEventNotFound, *e.failing_term);
            return 0;
        }
        return e.mask;
    }

    Int read_number(int slot, asmcore::NumberRead r, asmcore::ReasonPieces reason, std::string_view text) {
        if (r.status == ReadStatus::ok) return r.value;
        // This error carries no message: it only tells the caller that the value needs the exact
        // path.
        if (r.status == ReadStatus::needs_exact)
            error_ = AsmError{ErrorKind::needs_exact, {}};
        else
            fail(slot, reason, text);
        return 0;
    }

    // The failure lies in the slot's operand text; a fixed text is no one's.
    void fail(int slot, asmcore::ReasonPieces reason, std::string_view text) {
        int operand = in_.cls.binding->slots[static_cast<std::size_t>(slot)].operand;
        // Operand positions in errors count from 1, and -1 means no operand is to blame.
        error_ = asmcore::operand_error(ErrorKind::syntax, in_.line, diagnostic(), reason, text,
                                        operand >= 0 ? operand + 1 : -1);
    }

    const EncodingInput& in_;
    FieldBuffer& fields_;
    std::optional<AsmError> error_;
    std::array<Number, isa::kMaxSlots> slot_values_{};
};

AsmError packing_failure(const EncodingInput& in, const NativeEncoding& ctx, const FieldBuffer& fields,
                         std::size_t field) {
    const auto& values = ctx.slot_values();
    auto out_of_range = [&](const isa::FieldOperand& op) -> std::optional<std::string> {
        Number v = values[static_cast<std::size_t>(op.slot)];
        if (v >= op.low && v <= op.high) return std::nullopt;
        return asmcore::decimal(v);
    };
    const asmcore::FieldLetter& letter = *in.cls.layout.fields[field % in.cls.layout.count];
    isa::PackingFault fault =
        isa::field_fault(in.cls, field, letter, asmcore::decimal(fields.values[field]), out_of_range);
    int operand = fault.slot >= 0 ? in.cls.binding->slots[static_cast<std::size_t>(fault.slot)].operand : -1;
    return asmcore::packing_error(in.line, ctx.diagnostic(), fault.text, operand >= 0 ? operand + 1 : -1);
}

}  // namespace

std::optional<AsmError> encode_native(const EncodingInput& in, std::uint8_t* out) {
    FieldBuffer fields;
    NativeEncoding ctx(in, fields);
    isa::encode(in.cls, ctx);
    if (ctx.failed()) return std::move(ctx.error());

    const auto& layout = in.cls.layout;
    std::size_t expected = layout.count * static_cast<std::size_t>(in.cls.abi_count);
    if (fields.count != expected)
        return asmcore::packing_error(in.line, ctx.diagnostic(), asmcore::count_failure_text(expected, fields.count),
                                      -1);
    std::size_t letter = 0;
    for (std::size_t i = 0; i < fields.count; ++i) {
        const asmcore::FieldLetter& field = *layout.fields[letter];
        if (!asmcore::pack_field(field, fields.values[i], out)) return packing_failure(in, ctx, fields, i);
        out += field.width;
        if (++letter == layout.count) letter = 0;
    }
    return std::nullopt;
}

std::optional<AsmError> encode_native(const EncodingInput& in, asmcore::MachineCode& out) {
    // Remembered so that a failed instruction can be cut off again, partly packed bytes included,
    // leaving the code at its former length.
    std::size_t start = out.size();
    auto error = encode_native(in, out.extend(encoded_size(in.cls)));
    if (error) out.truncate(start);
    return error;
}

std::optional<AsmError> check_binding(const isa::InstructionClass& cls, const std::string_view* operands,
                                      std::size_t operand_count, std::int64_t line) {
    const isa::Binding& b = *cls.binding;
    if (b.style == isa::BindStyle::section) {
        if (operand_count == 0) return asmcore::missing_section_label_error(line);
        return std::nullopt;
    }
    if (b.style == isa::BindStyle::ignore) return std::nullopt;
    // Tested before the unsupported style, so an unsupported instruction with too few operands
    // reports the count. Surplus operands pass here.
    if (operand_count < b.named) {
        auto diag = asmcore::line_diagnostic(line, cls.mnemonic, operands, operand_count);
        return asmcore::operand_count_error(line, std::move(diag), cls.mnemonic, b.names.data(), b.named);
    }
    if (b.style == isa::BindStyle::unsupported) {
        auto diag = asmcore::line_diagnostic(line, cls.mnemonic, operands, operand_count);
        return asmcore::operand_error(ErrorKind::runtime, line, std::move(diag), asmcore::kNotSupported, cls.mnemonic, 0);
    }
    return std::nullopt;
}

}  // namespace orrery::assembly
