#include "assembler/assembly/quick_line.hpp"

#include <bit>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <vector>

#include "assembler/core/ascii_text.hpp"
#include "assembler/core/number.hpp"
#include "assembler/core/operand_names.hpp"
#include "assembler/isa/encode.hpp"

namespace orrery::assembly {
namespace {

// Operand values are taken below 2**40 in magnitude: the families shift by
// at most 16 bits and add a few fields, so their arithmetic stays far inside
// 64 bits and gives what exact integers would.
constexpr std::int64_t kQuickLimit = std::int64_t{1} << 40;
constexpr std::size_t kMaxFields = 16;
constexpr std::size_t kMaxSlots = 9;

enum class Read : std::uint8_t { skip, reg, reg_upper, imm, cache, target };

struct PackedField {
    std::uint8_t width;
    std::int64_t low;
    std::uint64_t span;  // high - low: one unsigned compare checks the range
};

// How a class's operands are read and its fields packed, worked out once by
// running its encoder on a probe that notes what each binding slot is
// resolved as.
}  // namespace

struct QuickPlan {
    bool usable = false;
    std::uint8_t named = 0;
    std::array<Read, QuickLane::kMaxOperands> reads{};
    std::array<std::int8_t, kMaxSlots> slot_operand{};  // -1: the slot's fixed text
    std::array<std::int64_t, kMaxSlots> slot_fixed{};
    std::uint8_t field_count = 0;
    std::array<PackedField, kMaxFields> fields{};
};

namespace {

using Plan = QuickPlan;

inline bool stops(char c) { return c == ' ' || c == ',' || c == '\n'; }

// Short decimal and "0x" literals directly; every other notation through
// the general reader.
bool read_number(std::string_view text, std::int64_t& value) {
    auto read = asmcore::read_immediate(text);
    if (read.status != asmcore::ReadStatus::ok || read.value >= kQuickLimit || read.value <= -kQuickLimit)
        return false;
    value = static_cast<std::int64_t>(read.value);
    return true;
}

class Probe {
public:
    using Int = std::int64_t;
    Probe(const isa::InstructionClass& cls, Plan& plan) : cls_(cls), plan_(plan) {}

    Int lit(long long v) const { return v; }
    Int lit_unsigned(unsigned long long v) {
        if (v > static_cast<unsigned long long>(std::numeric_limits<Int>::max())) ok_ = false;
        return 0;
    }
    Int reg(int slot) { return note(slot, cls_.binding->slots[static_cast<std::size_t>(slot)].upper ? Read::reg_upper : Read::reg); }
    Int imm(int slot) { return note(slot, Read::imm); }
    Int cache(int slot) { return note(slot, Read::cache); }
    Int event(int) { return refuse(); }
    Int target(int slot) { return note(slot, Read::target); }
    Int constant(isa::Constant) const { return 0; }
    void fields(std::initializer_list<Int> values) { count_ += values.size(); }
    void extend_with_zero_words() {
        isa::encode(isa::InstructionSet::builtin().at(cls_.encoder_base).encoder, *this);
        count_ += cls_.layout.count * static_cast<std::size_t>(cls_.abi_count - 1);
    }

    bool ok() const { return ok_; }
    std::size_t field_count() const { return count_; }

private:
    Int refuse() {
        ok_ = false;
        return 0;
    }
    Int note(int slot_index, Read read) {
        auto index = static_cast<std::size_t>(slot_index);
        if (index >= kMaxSlots) return refuse();
        const isa::Slot& slot = cls_.binding->slots[index];
        if (slot.operand < 0) {  // a fixed text, read now
            std::int64_t v = 0;
            std::string_view text = slot.fixed ? slot.fixed : "";
            if (read == Read::reg || read == Read::reg_upper) {
                auto n = asmcore::register_number(text);
                if (!n || slot.upper) return refuse();
                v = *n;
            } else if (read == Read::target) {
                return refuse();
            } else if (read == Read::cache) {
                if (text.empty() || text[0] != '&' || !read_number(text.substr(1), v)) return refuse();
            } else if (text.empty() || text[0] == '!' || !read_number(text, v)) {
                return refuse();
            }
            plan_.slot_operand[index] = -1;
            plan_.slot_fixed[index] = v;
            return 0;
        }
        // Upper-casing changes only registers here; a literal or cache
        // address stored upper-cased is the general path's.
        auto operand = static_cast<std::size_t>(slot.operand);
        if (operand >= QuickLane::kMaxOperands || (slot.upper && read != Read::reg_upper)) return refuse();
        if (plan_.reads[operand] != Read::skip && plan_.reads[operand] != read) return refuse();
        plan_.reads[operand] = read;
        plan_.slot_operand[index] = static_cast<std::int8_t>(operand);
        return 0;
    }

    const isa::InstructionClass& cls_;
    Plan& plan_;
    std::size_t count_ = 0;
    bool ok_ = true;
};

std::vector<Plan> make_plans() {
    const auto& set = isa::InstructionSet::builtin();
    std::vector<Plan> plans(set.classes().size());
    for (const auto& cls : set.classes()) {
        Plan& plan = plans[static_cast<std::size_t>(cls.index)];
        auto style = cls.binding->style;
        // Section and comment markers and refused lines are the general path's.
        if ((style != isa::BindStyle::store && style != isa::BindStyle::ignore) ||
            cls.index == set.comment_flag() || cls.index == set.section_flag() || cls.abi_count < 0)
            continue;
        plan.named = cls.binding->named;
        Probe probe(cls, plan);
        isa::encode(cls.encoder, probe);
        std::size_t count = cls.layout.count * static_cast<std::size_t>(cls.abi_count);
        if (!probe.ok() || probe.field_count() != count || count > kMaxFields) continue;
        for (std::size_t i = 0; i < count; ++i) {
            const asmcore::FieldLetter& letter = *cls.layout.fields[i % cls.layout.count];
            auto clamp = [](asmcore::Number v) {
                if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
                if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
                return static_cast<std::int64_t>(v);
            };
            std::int64_t low = clamp(letter.low);
            plan.fields[i] = PackedField{letter.width, low,
                                         static_cast<std::uint64_t>(clamp(letter.high)) - static_cast<std::uint64_t>(low)};
        }
        plan.field_count = static_cast<std::uint8_t>(count);
        plan.usable = true;
    }
    return plans;
}

const Plan* plans() {
    static const std::vector<Plan> all = make_plans();
    return all.data();
}

// The encoders' context once the operands are read: every resolver returns
// the value read for its slot.
class Values {
public:
    using Int = std::int64_t;
    Values(const isa::InstructionClass& cls, const Plan& plan, const std::array<std::int64_t, QuickLane::kMaxOperands>& v,
           const std::array<std::string_view, QuickLane::kMaxOperands>& targets, const LabelLookup* labels,
           std::int64_t header_length)
        : cls_(cls), plan_(plan), values_(v), targets_(targets), labels_(labels), header_length_(header_length) {}

    Int lit(long long v) const { return v; }
    Int lit_unsigned(unsigned long long v) const { return static_cast<Int>(v); }  // the probe saw it fit
    Int reg(int slot) const { return at(slot); }
    Int imm(int slot) const { return at(slot); }
    Int cache(int slot) const { return at(slot); }
    Int event(int) const { return 0; }   // never: the probe refused the class
    // A jump target as the general path reads it, when it is written in
    // lower case and found.
    Int target(int slot) {
        std::string_view text = targets_[static_cast<std::size_t>(plan_.slot_operand[static_cast<std::size_t>(slot)])];
        if (!labels_ || text.empty() || (text[0] != '$' && text[0] != '.') || asmcore::has_ascii_upper(text)) {
            fits_ = false;
            return 0;
        }
        auto found = labels_->find(text);
        if (found.status != LabelLookup::Status::found || found.address >= kQuickLimit || found.address <= -kQuickLimit) {
            fits_ = false;
            return 0;
        }
        return text[0] == '$' ? found.address + header_length_ : found.address;
    }
    Int constant(isa::Constant k) const {
        const auto& v = cls_.constants[static_cast<std::size_t>(k)];
        return v ? *v : 0;
    }
    // Packs as the encoder hands the fields over: each field is stored as
    // eight little-endian bytes, the next field overwriting what lies beyond
    // its width.
    void fields(std::initializer_list<Int> values) {
        for (Int v : values) {  // the probe counted them: no more than field_count
            const PackedField& f = plan_.fields[count_++];
            fits_ &= static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(f.low) <= f.span;
            auto bits = static_cast<std::uint64_t>(v);
            if constexpr (std::endian::native != std::endian::little) bits = __builtin_bswap64(bits);
            std::memcpy(words_ + size_, &bits, 8);
            size_ += f.width;
        }
    }
    void extend_with_zero_words() {
        isa::encode(isa::InstructionSet::builtin().at(cls_.encoder_base).encoder, *this);
        while (count_ < plan_.field_count) fields({0});
    }
    bool fits() const { return fits_; }
    const std::uint8_t* words() const { return words_; }
    std::size_t size() const { return size_; }

private:
    Int at(int slot) const {
        auto operand = plan_.slot_operand[static_cast<std::size_t>(slot)];
        return operand >= 0 ? values_[static_cast<std::size_t>(operand)] : plan_.slot_fixed[static_cast<std::size_t>(slot)];
    }
    const isa::InstructionClass& cls_;
    const Plan& plan_;
    const std::array<std::int64_t, QuickLane::kMaxOperands>& values_;
    const std::array<std::string_view, QuickLane::kMaxOperands>& targets_;
    const LabelLookup* labels_;
    std::int64_t header_length_;
    std::uint8_t words_[kMaxFields * 8 + 8];
    std::size_t size_ = 0;
    std::size_t count_ = 0;
    bool fits_ = true;
};

constexpr std::array<std::uint8_t, 256> kHexDigits = [] {
    std::array<std::uint8_t, 256> t{};
    for (auto& d : t) d = 255;
    for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
    return t;
}();

// Reads one operand starting at `p` (not a separator); advances `p` to the
// character after it. False declines the line.
class OperandReader {
public:
    OperandReader(const char*& p, const char* end) : p_(p), end_(end) {}

    bool number(std::int64_t& value) {
        const char* q = p_;
        std::uint64_t v = 0;
        std::size_t digits;
        if (*q == '0' && q + 1 < end_ && q[1] == 'x') {
            q += 2;
            const char* first = q;
            for (unsigned d; q < end_ && (d = kHexDigits[static_cast<unsigned char>(*q)]) < 16; ++q) v = v * 16 + d;
            digits = static_cast<std::size_t>(q - first);
            if (digits > 10) digits = 0;  // beyond 2**40: the general reader decides
        } else {
            for (unsigned d; q < end_ && (d = static_cast<unsigned char>(*q) - '0') <= 9; ++q) v = v * 10 + d;
            digits = static_cast<std::size_t>(q - p_);
            if (digits > 12) digits = 0;
        }
        if (digits && (q == end_ || stops(*q))) {
            p_ = q;
            value = static_cast<std::int64_t>(v);
            return value < kQuickLimit;
        }
        return read_number(token(), value);
    }

    bool reg(bool upper, std::int64_t& value) {
        const char* q = p_;
        if (end_ - q >= 3 && q[0] == '%' && (q[1] == 'A' || (upper && q[1] == 'a'))) {
            unsigned d = static_cast<unsigned char>(q[2]) - '0';
            if (d <= 7 && (q + 3 == end_ || stops(q[3]))) {
                p_ = q + 3;
                value = d;
                return true;
            }
        }
        std::string_view text = token();
        char upper_text[8];
        if (upper) {  // the binding step stores the text upper-cased
            if (text.size() > sizeof upper_text) return false;
            for (std::size_t i = 0; i < text.size(); ++i) {
                char c = text[i];
                upper_text[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
            }
            text = std::string_view(upper_text, text.size());
        }
        auto n = asmcore::register_number(text);
        if (!n) return false;
        value = *n;
        return true;
    }

    bool cache(std::int64_t& value) {
        if (*p_ != '&') return false;
        ++p_;
        if (p_ == end_ || stops(*p_)) return false;
        return number(value);
    }

    void skip() { token(); }

    std::string_view token() {
        const char* start = p_;
        while (p_ < end_ && !stops(*p_)) ++p_;
        return {start, static_cast<std::size_t>(p_ - start)};
    }

private:
    const char*& p_;
    const char* end_;
};

}  // namespace

QuickLane::QuickLane() : set_(isa::InstructionSet::builtin()), plans_(plans()) {}

QuickLane::Line QuickLane::read(const char* p, const char* end, char comment_tag, char section_tag) {
    constexpr Line declined{Kind::declined, nullptr, nullptr};
    while (p < end && (*p == ' ' || *p == ',')) ++p;
    if (p == end || *p == '\n') return {Kind::comment, p, nullptr};
    if (*p == comment_tag) {
        auto feed = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        return {Kind::comment, feed ? feed : end, nullptr};
    }
    if (*p == section_tag) return declined;

    const char* mnemonic = p;
    while (p < end && !stops(*p)) ++p;
    const isa::InstructionClass* cls =
        set_.find_mnemonic({mnemonic, static_cast<std::size_t>(p - mnemonic)});
    if (!cls) return declined;
    const Plan& plan = plans_[cls->index];
    if (!plan.usable) return declined;

    OperandReader reader(p, end);
    std::size_t n = 0;
    while (true) {
        while (p < end && (*p == ' ' || *p == ',')) ++p;
        if (p == end || *p == '\n') break;
        Read read = n < kMaxOperands ? plan.reads[n] : Read::skip;
        bool ok = true;
        switch (read) {
            case Read::skip: reader.skip(); break;
            case Read::reg: ok = reader.reg(false, values_[n]); break;
            case Read::reg_upper: ok = reader.reg(true, values_[n]); break;
            case Read::imm: ok = *p != '!' && reader.number(values_[n]); break;
            case Read::cache: ok = reader.cache(values_[n]); break;
            case Read::target: targets_[n] = reader.token(); break;
        }
        if (!ok) return declined;
        ++n;
    }
    if (n < plan.named) return declined;
    cls_ = cls;
    return {Kind::instruction, p, cls};
}

bool QuickLane::encode(std::uint8_t* out, const LabelLookup* labels, std::int64_t header_length) const {
    Values ctx(*cls_, plans_[cls_->index], values_, targets_, labels, header_length);
    isa::encode(cls_->encoder, ctx);
    if (!ctx.fits()) return false;
    if (ctx.size() == asmcore::kWordBytes)
        std::memcpy(out, ctx.words(), asmcore::kWordBytes);  // most instructions: one word
    else
        std::memcpy(out, ctx.words(), ctx.size());
    return true;
}

}  // namespace orrery::assembly
